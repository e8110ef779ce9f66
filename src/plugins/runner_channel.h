#pragma once
// The channel between the program and its plug-in runner: records of byte-string fields over a
// stream socket. A record is "<field count>\n" followed by each field as "<length>:<bytes>".
//
// Runner to program: {"box", text, caption, icon, buttons, default} (answered by
// {"answer", n}), {"alive"} while the runner's event loop runs, and one {"result", ...} at the
// end (RunnerResultRecord).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::plugins {

using ChannelRecord = std::vector<std::string>;

std::string EncodeRecord(const ChannelRecord& record);

// Takes bytes as they arrive and hands out whole records.
class RecordReader {
  public:
    void Feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next whole record, or nothing yet. Malformed input (bad numbers, absurd sizes) stops
    // the reader for good.
    std::optional<ChannelRecord> Next();
    bool Malformed() const { return malformed_; }

  private:
    std::string buffer_;
    bool malformed_ = false;
};

// Blocking use of one end, for the runner: false when the other side is gone.
bool WriteRecord(int fd, const ChannelRecord& record);
std::optional<ChannelRecord> ReadRecord(int fd, RecordReader& reader);

}  // namespace korvane::plugins
