// Requests of other programs: they run the tray menu's commands, so a disabled command does
// nothing and switching off asks for the password; every request is answered.
#include <algorithm>
#include <utility>

#include "core/korvane_core.h"
#include "lists/list_sources.h"

namespace korvane::core {

using tray::TrayMenuItem;

// Bit 1 when Activate is checked, 2 when the white list is on, 4 when Activate is disabled;
// activated with the white list on and Activate enabled gives 3.
std::uint32_t KorvaneCore::StateBits() const {
    const tray::TrayView& tray = platform_.tray;
    std::uint32_t bits = 0;
    if (tray.Checked(tray::TrayMenuItem::Activate)) bits |= 1;
    if (tray.Checked(tray::TrayMenuItem::WhiteListOn)) bits |= 2;
    if (!tray.Enabled(tray::TrayMenuItem::Activate)) bits |= 4;
    return bits;
}

ControlAnswer KorvaneCore::TableStateAnswer(std::string* why) const {
    const routing::SwitchOutcome& last = wall_->LastSwitch();
    const bool requested = wall_->ActivateChecked();
    std::string reason;
    bool fallsShort = false;
    // When activation is impossible the reason is the missing or unchosen exchange adapter, and it
    // falls short only if activation is requested.
    if (trayStatus_.ActivationImpossible()) {
        routing::SwitchOutcome missing;
        missing.shortfall = routing::Shortfall::ExchangeAdapterMissing;
        reason = wallState_.ExchangeAdapterName.empty() ? kAdapterNotChosenText
                                                        : routing::ShortfallText(missing);
        fallsShort = requested;
    } else if (last.switched && !last.Holds()) {
        reason = routing::ShortfallText(last);
        fallsShort = last.activate == requested;
    }
    // One line: the platform's texts may hold line breaks.
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    // The reason is handed out even when fallsShort is false, so a caller can get a why with bit 8
    // clear.
    if (why) *why = std::move(reason);
    return {kAnswerTableState, StateBits() | (fallsShort ? kStateTableFallsShort : 0u)};
}

ControlAnswer KorvaneCore::HandleControlMessage(ControlMessage request) {
    switch (request) {
        case kRequestActivate:
            // Through RunMenuCommand, so a disabled Activate item does nothing, yet the request is
            // still logged and answered.
            RunMenuCommand(tray::TrayMenuItem::Activate);
            log_.AddLogLine("Активация по запросу внешнего приложения", false);
            return {kAnswerActivated, 0};
        case kRequestDeactivate:
            RunMenuCommand(tray::TrayMenuItem::Deactivate);
            log_.AddLogLine("Деативация по запросу внешнего приложения", false);
            return {kAnswerDeactivated, 0};
        case kRequestState:
            return {kAnswerState, StateBits()};
        case kRequestTableState:
            return TableStateAnswer();
        case kRequestIntraSegment: {
            // Failed tries are reset and both the updater and the settings combo box point at the
            // intra-segment list before the download starts.
            updater_->ResetFailedTries();
            updater_->SetCurrentListURL(std::string(lists::kIntraSegmentListURL));
            controls_.ComboBoxTarvelListURL.text = updater_->CurrentListURL();
            RunMenuCommand(tray::TrayMenuItem::Activate);
            updater_->StartListDownload();
            RunMenuCommand(tray::TrayMenuItem::Activate);
            log_.AddLogLine("Активация с переключением на внутрисегментный список адресов", false);
            return {kAnswerIntraSegment, 0};
        }
        default:
            break;
    }
    return {};
}

std::string KorvaneCore::HandleControlRequest(const std::string& line) {
    if (line == kExitRequest) {
        RunMenuCommand(tray::TrayMenuItem::MenuExit);
        // The exit question may be cancelled, so the answer reports whether the program really
        // ended.
        return ended_ ? "1" : "0";
    }
    const std::optional<ControlRequestLine> request = ParseControlRequest(line);
    // Unparsable lines get no answer at all.
    if (!request) return "";
    // A line with no message is the instance name; it is always answered "0".
    if (!request->message) {
        // Without a tray icon a closed window could never come back otherwise.
        if (!platform_.shell.TrayAvailable() && !platform_.shell.MainWindowVisible()) {
            RunMenuCommand(tray::TrayMenuItem::Settings);
        } else {
            platform_.shell.BringToFront();
        }
        return "0";
    }
    if (request->message == kRequestTableState) {
        std::string why;
        const std::string line = FormatControlAnswer(TableStateAnswer(&why));
        // The only answer that can carry text after the numbers, e.g. "27994 9 <why>" for an
        // activated table that falls short.
        return why.empty() ? line : line + " " + why;
    }
    return FormatControlAnswer(HandleControlMessage(*request->message));
}

}  // namespace korvane::core
