#pragma once
// The control socket's request framing: one request line, ended by a line feed (CR LF too) or
// by the client closing its sending side; bytes after the line end are ignored.
#include <string>
#include <string_view>

namespace korvane::platform {

struct RequestLine {
    enum class Status {
        NeedMore,  // no line end yet and still short enough
        Complete,  // `text` is the request, without its line end
        Invalid,   // empty, or longer than a request can be: closed unanswered
    };
    Status status = Status::NeedMore;
    std::string text;
};

// Looks at everything received so far; `peerClosed` when no more bytes will come.
RequestLine TakeRequestLine(std::string_view received, bool peerClosed);

}  // namespace korvane::platform
