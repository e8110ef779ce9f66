#pragma once
// The external control requests as lines: a message number in decimal, or the instance name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::core {

// The external control requests and their answers (message numbers).
enum ControlMessage : int {
    kRequestActivate = 0x6D43,
    kRequestDeactivate = 0x6D44,
    kRequestState = 0x6D57,
    kRequestIntraSegment = 0x6D5B,
    // What the table holds besides the requested state; old clients never ask it.
    kRequestTableState = 0x6D59,
    kAnswerActivated = 0x6D4D,
    kAnswerDeactivated = 0x6D4E,
    kAnswerState = 0x6D58,
    kAnswerIntraSegment = 0x6D5C,
    kAnswerTableState = 0x6D5A,
};
// State bit of kAnswerTableState beside those of kAnswerState: the table does not hold what
// the requested state needs.
inline constexpr std::uint32_t kStateTableFallsShort = 8;
// The single-instance name; as a control request it brings the running copy forward.
inline constexpr char kInstanceName[] = "KORVANEUniqString";
// The control request of "Выгрузить": the exit question, the switch it asks for, the end.
inline constexpr char kExitRequest[] = "MenuExit";

struct ControlAnswer {
    int number = 0;
    std::uint32_t wParam = 0;
    bool operator==(const ControlAnswer&) const = default;
};

// What a request line asks for: one of the four requests, or (none) to bring the window
// forward.
struct ControlRequestLine {
    std::optional<ControlMessage> message;
    bool operator==(const ControlRequestLine&) const = default;
};

// Empty for a line that is no request.
std::optional<ControlRequestLine> ParseControlRequest(std::string_view line);
// The answer line: "<number> <wParam>".
std::string FormatControlAnswer(const ControlAnswer& answer);

}  // namespace korvane::core
