/*
 * Converts message boxes in both directions between platform::Message's enums and the integers of
 * the C plug-in contract. Each direction is one switch. The To-contract functions list every
 * enumerator and send their fallback case to a shared return. The From-contract functions send any
 * unknown integer to a default. Unknown integers are therefore lost in a round trip: icon 9
 * becomes None, which goes back out as 0.
 */
#pragma once
// Message boxes across the plug-in boundary: platform::Message and the integers of
// KorvaneShowMessage (korvane_plugin.h), both ways.
#include <cstdint>
#include <optional>

#include "platform/messages.h"
#include "plugins/korvane_plugin.h"

namespace korvane::plugins {

// None breaks out of the switch to reach the same KORVANE_ICON_NONE return.
inline std::int32_t ContractIcon(platform::MessageIcon icon) {
    switch (icon) {
        case platform::MessageIcon::Information:
            return KORVANE_ICON_INFORMATION;
        case platform::MessageIcon::Warning:
            return KORVANE_ICON_WARNING;
        case platform::MessageIcon::Error:
            return KORVANE_ICON_ERROR;
        case platform::MessageIcon::Question:
            return KORVANE_ICON_QUESTION;
        case platform::MessageIcon::None:
            break;
    }
    return KORVANE_ICON_NONE;
}

// Any number outside 1 to 4, negative ones included, gives no icon.
inline platform::MessageIcon IconFromContract(std::int32_t icon) {
    switch (icon) {
        case KORVANE_ICON_INFORMATION:
            return platform::MessageIcon::Information;
        case KORVANE_ICON_WARNING:
            return platform::MessageIcon::Warning;
        case KORVANE_ICON_ERROR:
            return platform::MessageIcon::Error;
        case KORVANE_ICON_QUESTION:
            return platform::MessageIcon::Question;
        default:
            return platform::MessageIcon::None;
    }
}

// Ok leaves the switch and takes the shared return, like None in ContractIcon.
inline std::int32_t ContractButtons(platform::MessageButtons buttons) {
    switch (buttons) {
        case platform::MessageButtons::OkCancel:
            return KORVANE_BUTTONS_OK_CANCEL;
        case platform::MessageButtons::YesNo:
            return KORVANE_BUTTONS_YES_NO;
        case platform::MessageButtons::YesNoCancel:
            return KORVANE_BUTTONS_YES_NO_CANCEL;
        case platform::MessageButtons::Ok:
            break;
    }
    return KORVANE_BUTTONS_OK;
}

// Unknown numbers fall back to a single OK button. This matches the runner's fallback answer of Ok
// for anything that is not a Yes/No set.
inline platform::MessageButtons ButtonsFromContract(std::int32_t buttons) {
    switch (buttons) {
        case KORVANE_BUTTONS_OK_CANCEL:
            return platform::MessageButtons::OkCancel;
        case KORVANE_BUTTONS_YES_NO:
            return platform::MessageButtons::YesNo;
        case KORVANE_BUTTONS_YES_NO_CANCEL:
            return platform::MessageButtons::YesNoCancel;
        default:
            return platform::MessageButtons::Ok;
    }
}

// Ok takes the shared return, which is 1. 0 is never returned, because 0 means "no default" only
// as an input.
inline std::int32_t ContractAnswer(platform::MessageAnswer answer) {
    switch (answer) {
        case platform::MessageAnswer::Cancel:
            return KORVANE_ANSWER_CANCEL;
        case platform::MessageAnswer::Yes:
            return KORVANE_ANSWER_YES;
        case platform::MessageAnswer::No:
            return KORVANE_ANSWER_NO;
        case platform::MessageAnswer::Ok:
            break;
    }
    return KORVANE_ANSWER_OK;
}

// Unknown numbers (0 included) are no answer: as a default button, the first one.
inline std::optional<platform::MessageAnswer> AnswerFromContract(std::int32_t answer) {
    // Examples: 6 gives Yes, 7 gives No, and 3 (unused) gives nullopt, just like 0.
    switch (answer) {
        case KORVANE_ANSWER_OK:
            return platform::MessageAnswer::Ok;
        case KORVANE_ANSWER_CANCEL:
            return platform::MessageAnswer::Cancel;
        case KORVANE_ANSWER_YES:
            return platform::MessageAnswer::Yes;
        case KORVANE_ANSWER_NO:
            return platform::MessageAnswer::No;
        default:
            return std::nullopt;
    }
}

}  // namespace korvane::plugins
