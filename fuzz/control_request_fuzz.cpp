// Control requests come from any local program. The first byte picks how the rest arrives in
// pieces; taken piece by piece as the server reads them, the request must be the one the same
// bytes give at once, and a request line the core accepts must mean one request only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/control_request.h"
#include "platform/control_line.h"

using korvane::core::ParseControlRequest;
using korvane::platform::RequestLine;
using korvane::platform::TakeRequestLine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string received;
    RequestLine inPieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        received.append(bytes.substr(at, piece));
        inPieces = TakeRequestLine(received, false);
        if (inPieces.status != RequestLine::Status::NeedMore) break;
    }
    if (inPieces.status == RequestLine::Status::NeedMore)
        inPieces = TakeRequestLine(received, true);
    const RequestLine atOnce = TakeRequestLine(bytes, true);
    if (inPieces.status != atOnce.status || inPieces.text != atOnce.text) std::abort();

    if (atOnce.status != RequestLine::Status::Complete) return 0;
    if (atOnce.text.empty() || atOnce.text.find('\n') != std::string::npos) std::abort();
    if (const auto request = ParseControlRequest(atOnce.text)) {
        // Only digits or the instance name, and the same request when asked again.
        if (request->message && !std::all_of(atOnce.text.begin(), atOnce.text.end(),
                                             [](char c) { return c >= '0' && c <= '9'; }))
            std::abort();
        if (ParseControlRequest(request->message
                                    ? std::to_string(*request->message)
                                    : std::string(korvane::core::kInstanceName)) != request)
            std::abort();
    }
    return 0;
}
