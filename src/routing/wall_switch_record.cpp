// The account of a switch: what it asked the platform for, what was refused, and the tray's
// words for a table that falls short of the state.
#include "routing/wall.h"

namespace korvane::routing {

Wall::SwitchRecord::SwitchRecord(Wall& wall, bool activate) : wall_(wall) {
    wall_.lastSwitch_ = SwitchOutcome();
    wall_.lastSwitch_.switched = true;
    wall_.lastSwitch_.activate = activate;
    wall_.parts_.routes.ResetTally();
    wall_.ipv6Outcome_ = {};
    // The switch shows its state as it goes; a shortfall of the last one no longer stands.
    wall_.parts_.trayStatus.SetShortfall({}, {});
}

Wall::SwitchRecord::~SwitchRecord() {
    SwitchOutcome& outcome = wall_.lastSwitch_;
    const WallParts& parts = wall_.parts_;
    outcome.routes = parts.routes.Tally();
    // The IPv6 half: rows added by an activation, the wall's rows removed by a deactivation.
    const Ipv6WallOutcome& ipv6 = wall_.ipv6Outcome_;
    (outcome.activate ? outcome.routes.created : outcome.routes.deleted) += ipv6.requested;
    (outcome.activate ? outcome.routes.creationsRefused : outcome.routes.deletionsRefused) +=
        ipv6.refused;
    if (outcome.routes.firstRefusal.empty()) outcome.routes.firstRefusal = ipv6.firstRefusal;
    if (outcome.shortfall == Shortfall::AdaptersUnreadable) return;  // the tray shows what it did
    if (outcome.Holds() && outcome.routes.Refused() > 0)
        outcome.shortfall = Shortfall::RoutesRefused;

    const std::string_view stateLine =
        outcome.activate ? tray::kStateActivated : tray::kStateDeactivated;
    std::string line = ShortfallStateLine(outcome);
    // A request that did not take leaves the table in the state the check mark still shows.
    if (wall_.ActivateChecked() != outcome.activate) line.clear();
    parts.trayStatus.SetShortfall(stateLine, line);
    if (line.empty()) return;
    parts.trayStatus.ShowStatusSummary(stateLine);
    parts.tray.SetPicture(outcome.activate ? tray::TrayPicture::UnavailableActivated
                                           : tray::TrayPicture::UnavailableDeactivated);
    if (parts.controls.checkBoxEnablePopupsOnUpdate) parts.trayStatus.ShowStatusBalloon(stateLine);
}

std::string Wall::StateLine() const {
    // A list load tells the requested state, also while activation is impossible; but a service
    // nobody has configured keeps saying what to do.
    if (ActivationImpossible() &&
        parts_.trayStatus.ActivationImpossibleLine() == tray::kStateAdapterNotChosen)
        return parts_.trayStatus.ActivationImpossibleLine();
    return std::string(parts_.trayStatus.Truthful(ActivateChecked() ? tray::kStateActivated
                                                                    : tray::kStateDeactivated));
}

}  // namespace korvane::routing
