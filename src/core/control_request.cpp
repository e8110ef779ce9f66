/*
 * Turns a control line into a request and an answer into its two-number line.
 */
#include "core/control_request.h"

#include <charconv>

namespace korvane::core {

std::optional<ControlRequestLine> ParseControlRequest(std::string_view line) {
    if (line == kInstanceName) return ControlRequestLine{};
    int number = 0;
    const char* end = line.data() + line.size();
    const auto [parsedTo, error] = std::from_chars(line.data(), end, number);
    // The whole line must be one decimal number: "27991 " and "" fail, and answer numbers fall to
    // the default.
    if (error != std::errc() || parsedTo != end) return std::nullopt;
    switch (number) {
        case kRequestActivate:
        case kRequestDeactivate:
        case kRequestState:
        case kRequestIntraSegment:
        case kRequestTableState:
            return ControlRequestLine{static_cast<ControlMessage>(number)};
        default:
            return std::nullopt;
    }
}

std::string FormatControlAnswer(const ControlAnswer& answer) {
    // {kAnswerState, 3} gives "27992 3"; a default answer gives "0 0".
    return std::to_string(answer.number) + " " + std::to_string(answer.wParam);
}

}  // namespace korvane::core
