#pragma once
// The tray's account of the wall's state: the status summary hint, the status balloon and the
// activation-impossible presentation.
#include <string>
#include <string_view>

#include "settings/controls.h"
#include "tray/tray_view.h"

namespace korvane::tray {

inline constexpr std::string_view kStateActivated = "Korvane (активирована)";
inline constexpr std::string_view kStateDeactivated = "Korvane (деактивирована)";
inline constexpr std::string_view kStateActivationImpossible = "Korvane (активация невозможна)";
inline constexpr std::string_view kHintActivating = "Korvane (активирование в процессе)";
inline constexpr std::string_view kHintDeactivating = "Korvane (деактивирование в процессе)";
// The activation-impossible state of a copy whose exchange adapter nobody has chosen yet.
inline constexpr std::string_view kStateAdapterNotChosen =
    "Korvane (не настроена: выберите адаптер Tarvel в окне настроек)";

// "Последнее обновление: <LabelLastUpdated>\n\rКоличество подсетей: <LabelSubnetsCount>".
std::string ListStatusText(const settings::Controls& controls);
// The state line, "\n\r" and the list status text: the full hint of a state.
std::string StatusSummary(std::string_view stateLine, const settings::Controls& controls);

class TrayStatus {
  public:
    TrayStatus(TrayView& tray, const settings::Controls& controls)
        : tray_(tray), controls_(controls) {}

    // Sets the hint to the status summary of the state line.
    void ShowStatusSummary(std::string_view stateLine);
    // While the table falls short of a switched state, `line` stands for that state's line
    // (kStateActivated or kStateDeactivated) in every summary and balloon; an empty line: the
    // table holds it.
    void SetShortfall(std::string_view stateLine, std::string line);
    // The line to show for a state line: the shortfall's where one stands for it.
    std::string_view Truthful(std::string_view stateLine) const;
    // The state line of the activation-impossible presentation; empty: the usual one.
    void SetActivationImpossibleLine(std::string_view line);
    // The summary of the requested state, by Activate's mark (list loads and downloads).
    void ShowRequestedStateSummary();
    // Remembers the title; shows the balloon only when balloons are enabled.
    void ShowStatusBalloon(std::string_view stateText);
    // Disables the switching items, shows the unavailable picture by Activate's mark, sets the
    // flag, the hint and (popups on update ticked) the balloon. Check marks stay as they are.
    void ShowActivationImpossible();

    bool ActivationImpossible() const { return activationImpossible_; }
    const std::string& ActivationImpossibleLine() const { return impossibleLine_; }
    void ClearActivationImpossible() { activationImpossible_ = false; }
    const std::string& StatusTitle() const { return statusTitle_; }

  private:
    TrayView& tray_;
    const settings::Controls& controls_;
    bool activationImpossible_ = false;
    std::string statusTitle_{kStateDeactivated};
    std::string shortfallOf_;  // the state line the shortfall stands for
    std::string shortfall_;
    std::string impossibleLine_{kStateActivationImpossible};
};

// Activate, Deactivate, WhiteListOn, WhiteListOff: enabled or disabled together.
void SetSwitchingItemsEnabled(TrayView& tray, bool enabled);

}  // namespace korvane::tray
