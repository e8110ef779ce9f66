/*
 * Start arms the start wait, and each host report then runs Decide. Decide makes the icon at once
 * for a StatusNotifierItem host, or arms the settle timer for an XEmbed tray. Once the icon has a
 * host, later reports change only what Available answers.
 */
#include "tray/tray_presence.h"

namespace korvane::tray {

TrayPresence::TrayPresence(platform::Timer& settle, platform::Timer& startWait)
    : settle_(settle), startWait_(startWait) {
    settle_.SetInterval(kXEmbedSettleMilliseconds);
    // Fires once and makes the XEmbed icon only if no host took it during the settle.
    settle_.onTimer = [this] {
        settle_.SetEnabled(false);
        if (iconHost_ == TrayHost::None && xembedTray_) MakeIcon();
    };
    startWait_.SetInterval(kStartWaitMilliseconds);
    startWait_.onTimer = [this] { StartWaitOver(); };
}

void TrayPresence::Start() {
    if (started_) return;
    started_ = true;
    startWait_.SetEnabled(true);
    Decide();
}

void TrayPresence::SetStatusNotifierHost(bool present) {
    statusNotifierHost_ = present;
    Decide();
}

void TrayPresence::SetXEmbedTray(bool present) {
    xembedTray_ = present;
    if (!present) settle_.SetEnabled(false);
    Decide();
}

bool TrayPresence::Available() const {
    switch (iconHost_) {
        case TrayHost::StatusNotifierItem:
            return statusNotifierHost_;
        case TrayHost::XEmbed:
            return xembedTray_;
        case TrayHost::None:
            break;
    }
    return false;
}

void TrayPresence::Decide() {
    if (!started_ || iconHost_ != TrayHost::None) return;
    if (statusNotifierHost_) {
        settle_.SetEnabled(false);
        MakeIcon();
    } else if (xembedTray_ && !settle_.Enabled()) {
        settle_.SetEnabled(true);
    }
}

void TrayPresence::MakeIcon() {
    startWait_.SetEnabled(false);
    // Without onMakeIcon, or on a None answer, the start wait stops all the same and the next
    // report tries again.
    iconHost_ = onMakeIcon ? onMakeIcon() : TrayHost::None;
}

void TrayPresence::StartWaitOver() {
    startWait_.SetEnabled(false);
    // An XEmbed tray that is settling is a tray: its icon comes in a moment.
    if (iconHost_ != TrayHost::None || settle_.Enabled() || noTrayTold_) return;
    noTrayTold_ = true;
    if (onNoTray) onNoTray();
}

}  // namespace korvane::tray
