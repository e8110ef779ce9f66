#pragma once
// The wall's state as the program's answer lines tell it, and the ways korvanectl prints it.
#include <optional>
#include <string>
#include <string_view>

namespace korvanectl {

// State bits of "27992 <bits>" and "27994 <bits>".
inline constexpr unsigned kWallOn = 1;
inline constexpr unsigned kWhiteListOn = 2;
inline constexpr unsigned kActivationImpossible = 4;
// Only in "27994": the routing table does not hold what the requested state needs.
inline constexpr unsigned kTableFallsShort = 8;

struct State {
    unsigned bits = 0;
    std::string why;  // why the table or the last switch falls short; empty: it does not
    // Whether the program told what the table holds (false: only the requested state).
    bool tableTold = true;
};

// A "<prefix><bits>" answer, and with `detail` the text after the bits.
std::optional<State> ParseState(const std::string& answer, std::string_view prefix, bool detail);

// One fact a line, for `state` and the switching commands: "on", "white list on", ...
std::string StateWords(const State& state);

// Labelled lines, one fact each, for `status`.
std::string StatusText(const State& state);

// One JSON object on one line, for `status --json`.
std::string StatusJson(const State& state);

}  // namespace korvanectl
