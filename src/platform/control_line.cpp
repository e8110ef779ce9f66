#include "platform/control_line.h"

#include "platform/control_socket.h"

namespace korvane::platform {

namespace {

// A request and the CR of a CR LF line end.
constexpr std::size_t kMaxLineBytes = kMaxControlRequest + 1;

}  // namespace

// Decided by the bytes before the line end alone, so that a request sent in pieces is taken
// exactly as the same bytes sent at once.
RequestLine TakeRequestLine(std::string_view received, bool peerClosed) {
    const auto lineEnd = received.find('\n');
    if (lineEnd != std::string_view::npos) received = received.substr(0, lineEnd);
    if (received.size() > kMaxLineBytes) return {RequestLine::Status::Invalid, {}};
    if (lineEnd == std::string_view::npos && !peerClosed) return {};
    if (received.ends_with('\r')) received.remove_suffix(1);
    if (received.empty() || received.size() > kMaxControlRequest)
        return {RequestLine::Status::Invalid, {}};
    return {RequestLine::Status::Complete, std::string(received)};
}

}  // namespace korvane::platform
