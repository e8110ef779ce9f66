/*
 * Encodes and parses the length-prefixed records of the runner channel. EncodeRecord writes the
 * count line and each "length:bytes" field; RecordReader buffers raw bytes, and Next parses from
 * the buffer's start each time and erases only a complete record, so a record split over several
 * reads is parsed again once the rest arrives. WriteRecord and ReadRecord are blocking wrappers
 * over one socket end.
 */
#include "plugins/runner_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace korvane::plugins {
namespace {

// Past these limits input is malformed rather than incomplete: 16 fields, 16 MiB per field.
constexpr std::size_t kMaxFields = 16;
constexpr std::size_t kMaxFieldBytes = 16 * 1024 * 1024;

// A decimal number ending at `stop` from `pos`; pos moves past the stop character.
std::optional<std::size_t> Number(std::string_view text, std::size_t& pos, char stop, bool& bad) {
    const std::size_t end = text.find(stop, pos);
    if (end == text.npos) {
        // Without the stop character the number may still be arriving; more than 20 waiting
        // characters, the digits of the largest 64-bit value, cannot be one.
        if (text.size() - pos > 20) bad = true;  // no number is that long
        return std::nullopt;
    }
    std::size_t value = 0;
    const auto [last, error] = std::from_chars(text.data() + pos, text.data() + end, value);
    // Rejects an empty number, a sign or any other non-digit before the stop, and overflow.
    if (error != std::errc() || last != text.data() + end || end == pos) {
        bad = true;
        return std::nullopt;
    }
    pos = end + 1;
    return value;
}

}  // namespace

std::string EncodeRecord(const ChannelRecord& record) {
    // Example: {"answer", "2"} becomes "2\n6:answer1:2".
    std::string out = std::to_string(record.size()) + "\n";
    for (const std::string& field : record) out += std::to_string(field.size()) + ":" + field;
    return out;
}

std::optional<ChannelRecord> RecordReader::Next() {
    if (malformed_) return std::nullopt;
    std::size_t pos = 0;
    const std::optional<std::size_t> count = Number(buffer_, pos, '\n', malformed_);
    if (!count) return std::nullopt;
    if (*count > kMaxFields) {
        malformed_ = true;
        return std::nullopt;
    }
    ChannelRecord record;
    for (std::size_t i = 0; i < *count; ++i) {
        const std::optional<std::size_t> size = Number(buffer_, pos, ':', malformed_);
        if (!size) return std::nullopt;
        if (*size > kMaxFieldBytes) {
            malformed_ = true;
            return std::nullopt;
        }
        // A field not yet wholly in the buffer: nothing is erased, and the next call starts over
        // from the count.
        if (buffer_.size() - pos < *size) return std::nullopt;
        record.push_back(buffer_.substr(pos, *size));
        pos += *size;
    }
    // Only now is the record consumed; bytes after it stay for the next call.
    buffer_.erase(0, pos);
    return record;
}

bool WriteRecord(int fd, const ChannelRecord& record) {
    const std::string bytes = EncodeRecord(record);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return rather than SIGPIPE; the loop
        // resends what a short send left over.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<ChannelRecord> ReadRecord(int fd, RecordReader& reader) {
    for (;;) {
        // Records already buffered are handed out before any new read.
        if (std::optional<ChannelRecord> record = reader.Next()) return record;
        if (reader.Malformed()) return std::nullopt;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error means the other side is gone.
        if (n <= 0) return std::nullopt;
        reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

}  // namespace korvane::plugins
