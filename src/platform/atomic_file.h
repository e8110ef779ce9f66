#pragma once
// Files we write are replaced atomically: a temporary file beside the target, fsync, rename.
// A failure leaves the old file as it was and throws FileError naming the file and the cause.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane::platform {

class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);
// The same for bytes made piece by piece: produce hands each piece to the sink it is given, so
// that a large file is never held whole. An exception from produce leaves the old file too.
// The new file keeps the mode of the one it replaces (a new one gets 0644) unless `mode` is given.
using ByteSink = std::function<void(std::string_view)>;
void WriteFileAtomically(const std::filesystem::path& file,
                         const std::function<void(const ByteSink&)>& produce,
                         std::optional<mode_t> mode = std::nullopt);

// The temporary files of writes whose process was killed stay behind. They are named
// ".<file>.korvane-tmp.<pid>.XXXXXX"; this removes those in `folder` whose process is gone
// and returns how many. Anything else, and a write still going on, is left alone.
std::size_t RemoveStaleTemporaries(const std::filesystem::path& folder);

// Whole file as bytes; throws FileError when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& file);
// The rest of an open file; `file` names it in the error.
std::string ReadOpenFile(int fd, const std::filesystem::path& file);

}  // namespace korvane::platform
