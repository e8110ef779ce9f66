/*
 * Replaces a file by writing a temporary in the same folder and renaming it over the target. The
 * temporary's name is ".", the file name, a mark, the writer's process id and mkstemp's six random
 * characters. WriterOf reads that id back, so RemoveStaleTemporaries can delete temporaries whose
 * writer no longer runs. ReadWholeFile opens a file and reads it whole through ReadOpenFile.
 * Failures throw FileError with the system's error text.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace korvane::platform {
namespace {

constexpr std::string_view kTemporaryMark = ".korvane-tmp.";

std::string TemporaryTemplate(const std::filesystem::path& file) {
    // The temporary stays in the target's folder, so the later rename stays on one filesystem.
    return (file.parent_path() / ("." + file.filename().string() + std::string(kTemporaryMark) +
                                  std::to_string(getpid()) + ".XXXXXX"))
        .string();
}

// The process id in a name of ours, or 0.
pid_t WriterOf(std::string_view name) {
    const auto mark = name.rfind(kTemporaryMark);
    if (!name.starts_with('.') || mark == std::string_view::npos) return 0;
    std::string_view rest = name.substr(mark + kTemporaryMark.size());  // "<pid>.XXXXXX"
    const auto dot = rest.find('.');
    // The name must end in a dot followed by exactly six characters, matching mkstemp's suffix.
    if (dot == std::string_view::npos || rest.size() - dot - 1 != 6) return 0;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + dot, pid);
    // Only a positive id that fills everything before that dot counts; anything else gives 0.
    return error == std::errc() && end == rest.data() + dot && pid > 0 ? pid : 0;
}

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file, int error) {
    throw FileError(what + " \"" + file.string() + "\": " + std::strerror(error));
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    WriteFileAtomically(file, [&](const ByteSink& sink) { sink(bytes); });
}

void WriteFileAtomically(const std::filesystem::path& file,
                         const std::function<void(const ByteSink&)>& produce,
                         std::optional<mode_t> mode) {
    std::string temp = TemporaryTemplate(file);
    // mkstemp fills in the six X characters in place, which is why the string's own buffer is
    // passed.
    const int fd = mkstemp(temp.data());
    if (fd < 0) Fail("Cannot create a temporary file for", file, errno);

    // Keep the mode of the file we replace; a new file gets the usual 0644.
    struct stat old {};
    if (!mode) mode = stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    // mkstemp creates the file with mode 0600, so the intended mode is set explicitly.
    fchmod(fd, *mode);

    auto abandon = [&] {
        close(fd);
        unlink(temp.c_str());
    };
    // Partial writes continue from where they stopped and EINTR retries. A zero-byte write is
    // reported as ENOSPC so the loop cannot spin.
    const ByteSink sink = [&](std::string_view bytes) {
        const char* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t n = write(fd, data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail("Cannot write", file, n < 0 ? errno : ENOSPC);
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    };
    // Any exception, a write failure thrown inside sink included, closes and unlinks the temporary
    // before it is rethrown.
    try {
        produce(sink);
    } catch (...) {
        abandon();
        throw;
    }
    // fsync runs before the rename so the new name never points at unwritten data; a close error
    // is reported too.
    if (fsync(fd) != 0 || close(fd) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        Fail("Cannot write", file, error);
    }
    // On failure the temporary is removed, and the target keeps its old content.
    if (rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        Fail("Cannot replace", file, error);
    }
}

std::size_t RemoveStaleTemporaries(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    // The error_code overload makes an unreadable folder yield no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const pid_t writer = WriterOf(name);
        // kill with signal 0 only probes the process; anything but ESRCH, such as EPERM for
        // another user's process, counts as alive.
        if (writer == 0 || kill(writer, 0) == 0 || errno != ESRCH) continue;  // a live writer
        struct stat info {};
        // lstat does not follow links, so only a regular file is unlinked.
        if (lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            unlink(entry.path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

std::string ReadOpenFile(int fd, const std::filesystem::path& file) {
    std::string bytes;
    // Room for the whole file at once: growing by doubling would hold a large one twice.
    struct stat st {};
    // Empty or non-regular files are read without a reservation; the extra byte leaves room beyond
    // the stat size.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("Cannot read", file, errno);  // a folder fails here with EISDIR
        // read returns 0 at end of file.
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ReadWholeFile(const std::filesystem::path& file) {
    // O_CLOEXEC keeps the descriptor from leaking into programs started by exec.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("Cannot open", file, errno);
    // The descriptor is closed on both the normal and the throwing path.
    try {
        std::string bytes = ReadOpenFile(fd, file);
        close(fd);
        return bytes;
    } catch (...) {
        close(fd);
        throw;
    }
}

}  // namespace korvane::platform
