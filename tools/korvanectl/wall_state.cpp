/*
 * Parses the program's "<prefix><bits>" answer lines into a State and prints that State three
 * ways: one fact a line, labelled status lines, and one JSON line. The printers only read the
 * bits, reason and tableTold set by ParseState. The text and JSON status share TableHoldsState, so
 * both report the routing table alike.
 */
#include "wall_state.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace korvanectl {

std::optional<State> ParseState(const std::string& answer, std::string_view prefix, bool detail) {
    if (!answer.starts_with(prefix)) return std::nullopt;
    char* end = nullptr;
    // Base 10 from just after the prefix, e.g. "27994 9 no route" with prefix "27994 " gives bits
    // 9 and leaves end at " no route".
    const unsigned long bits = std::strtoul(answer.c_str() + prefix.size(), &end, 10);
    // No digits read means no number: reject rather than take bits 0.
    if (end == answer.c_str() + prefix.size()) return std::nullopt;
    State state{static_cast<unsigned>(bits), {}, detail};
    if (*end == '\0') return state;
    // Trailing text passes only with detail and after a space; "5x" is rejected.
    if (!detail || *end != ' ') return std::nullopt;
    // The reason is all text after that space, e.g. "no route".
    state.why = end + 1;
    return state;
}

std::string StateWords(const State& state) {
    // Each further set bit adds a line: bits 9 give "on" then the routing table line with why.
    std::string words = state.bits & kWallOn ? "on" : "off";
    if (state.bits & kWhiteListOn) words += "\nwhite list on";
    if (state.bits & kActivationImpossible) words += "\nactivation impossible";
    if (state.bits & kTableFallsShort) words += "\nnot in the routing table: " + state.why;
    return words;
}

namespace {

// What the table holds: yes, no, or nothing when the program does not say.
std::optional<bool> TableHoldsState(const State& state) {
    // Without detail the answer said nothing about the table, so no guess is made.
    if (!state.tableTold) return std::nullopt;
    return !(state.bits & kTableFallsShort);
}

}  // namespace

std::string StatusText(const State& state) {
    const bool on = state.bits & kWallOn;
    const std::optional<bool> holds = TableHoldsState(state);
    std::string text;
    text += std::string("wall:           ") + (on ? "on" : "off") + " (requested)\n";
    // For bits 9 with tableTold this reads "does not hold the activated state".
    text += std::string("routing table:  ") +
            (!holds ? "not told (an older Korvane)"
                    : std::string(*holds ? "holds" : "does not hold") + " the " +
                          (on ? "activated" : "deactivated") + " state") +
            "\n";
    text += std::string("white list:     ") + (state.bits & kWhiteListOn ? "on" : "off") + "\n";
    text += std::string("activation:     ") +
            (state.bits & kActivationImpossible ? "impossible" : "possible") + "\n";
    if (!state.why.empty()) text += "reason:         " + state.why + "\n";
    return text;
}

std::string StatusJson(const State& state) {
    const std::optional<bool> holds = TableHoldsState(state);
    // An untold table and an empty reason become JSON null, not false or "".
    nlohmann::json status = {
        {"wall_requested", state.bits & kWallOn ? "on" : "off"},
        {"table_holds_state", holds ? nlohmann::json(*holds) : nlohmann::json()},
        {"white_list", static_cast<bool>(state.bits & kWhiteListOn)},
        {"activation_possible", !(state.bits & kActivationImpossible)},
        {"reason", state.why.empty() ? nlohmann::json() : nlohmann::json(state.why)},
        {"state_bits", state.bits},
    };
    // Reasons come from the kernel and the program: never let a stray byte break the line.
    return status.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace korvanectl
