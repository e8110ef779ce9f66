/*
 * Builds the tray's hint and balloon texts from a state line and the list labels of the settings.
 * It keeps two substitutions: a shortfall line that Truthful puts in place of the state line it
 * was recorded for, and the line shown while activation is impossible. Both the summary and the
 * status balloon pass their state line through Truthful, so a recorded shortfall reaches each of
 * them.
 */
#include "tray/tray_status.h"

#include <utility>

namespace korvane::tray {

namespace {
constexpr std::string_view kLineBreak = "\n\r";  // line feed first, as the tray has always shown it
constexpr int kStatusBalloonSeconds = 10;
}  // namespace

std::string ListStatusText(const settings::Controls& controls) {
    std::string text = "Последнее обновление: ";
    text += controls.LabelLastUpdated;
    text += kLineBreak;
    text += "Количество подсетей: ";
    text += controls.LabelSubnetsCount;
    return text;
}

std::string StatusSummary(std::string_view stateLine, const settings::Controls& controls) {
    std::string summary(stateLine);
    summary += kLineBreak;
    summary += ListStatusText(controls);
    return summary;
}

void TrayStatus::ShowStatusSummary(std::string_view stateLine) {
    tray_.SetHint(StatusSummary(Truthful(stateLine), controls_));
}

void TrayStatus::SetShortfall(std::string_view stateLine, std::string line) {
    // An empty line also clears the state it stood for, so Truthful then matches nothing.
    shortfallOf_ = line.empty() ? std::string() : std::string(stateLine);
    shortfall_ = std::move(line);
}

// After SetShortfall(kStateActivated, "X"), Truthful(kStateActivated) gives "X" and
// Truthful(kStateDeactivated) gives its own argument; the view into shortfall_ lasts until the
// next SetShortfall.
std::string_view TrayStatus::Truthful(std::string_view stateLine) const {
    return !shortfall_.empty() && stateLine == shortfallOf_ ? std::string_view(shortfall_)
                                                            : stateLine;
}

void TrayStatus::SetActivationImpossibleLine(std::string_view line) {
    impossibleLine_ = line.empty() ? kStateActivationImpossible : line;
}

void TrayStatus::ShowRequestedStateSummary() {
    ShowStatusSummary(tray_.Checked(TrayMenuItem::Activate) ? kStateActivated : kStateDeactivated);
}

void TrayStatus::ShowStatusBalloon(std::string_view stateText) {
    // Passed through Truthful first, so StatusTitle names the shortfall line when one stands.
    statusTitle_ = std::string(Truthful(stateText));
    if (!controls_.CheckBoxEnableBalloons) return;
    tray_.ShowBalloon({statusTitle_, ListStatusText(controls_), kStatusBalloonSeconds});
}

void TrayStatus::ShowActivationImpossible() {
    SetSwitchingItemsEnabled(tray_, false);
    tray_.SetPicture(tray_.Checked(TrayMenuItem::Activate) ? TrayPicture::UnavailableActivated
                                                           : TrayPicture::UnavailableDeactivated);
    // Told once when the state begins: an activation that finds the adapter still missing (a
    // list download's, the start-up one) repeats the presentation but not the balloon.
    const bool news = !std::exchange(activationImpossible_, true);
    // The hint is set on every call; only the balloon waits for the state's first call.
    ShowStatusSummary(impossibleLine_);
    if (news && controls_.checkBoxEnablePopupsOnUpdate) ShowStatusBalloon(impossibleLine_);
}

void SetSwitchingItemsEnabled(TrayView& tray, bool enabled) {
    for (TrayMenuItem item : {TrayMenuItem::Activate, TrayMenuItem::Deactivate,
                              TrayMenuItem::WhiteListOn, TrayMenuItem::WhiteListOff}) {
        tray.SetEnabled(item, enabled);
    }
}

}  // namespace korvane::tray
