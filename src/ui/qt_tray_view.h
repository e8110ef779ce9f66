#pragma once
// The tray icon: tray::TrayView on a QSystemTrayIcon with the popup menu PopupMenuTray.
// The logic owns every check mark; the view only shows them and reports commands. The icon is
// made once a notification area is there (TrayPresence), and balloons go through BalloonLine:
// as the desktop's notifications beside a StatusNotifierItem or without a tray, as Qt's own
// bubble beside an XEmbed icon.
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <map>
#include <memory>

#include "event_loop/qt_timer.h"
#include "tray/activation_clicks.h"
#include "tray/balloon_line.h"
#include "tray/tray_presence.h"
#include "tray/tray_view.h"

class QAction;

namespace korvane::ui {

class DesktopNotifications;
class TrayHosts;

class QtTrayView : public tray::TrayView {
  public:
    // The limits the notification area sets, in characters.
    static constexpr int kHintLength = 127;
    static constexpr int kBalloonTitleLength = 63;
    static constexpr int kBalloonTextLength = 255;
    // Balloons asked for within this time show as the last of them.
    static constexpr int kBalloonGatherMilliseconds = 50;

    QtTrayView();
    ~QtTrayView() override;

    void SetHint(const std::string& hint) override;
    std::string Hint() const override;
    // The tooltip as the notification area shows it.
    QString ShownHint() const { return shownHint_; }
    void SetPicture(tray::TrayPicture picture) override;
    tray::TrayPicture Picture() const override { return picture_; }
    void ShowBalloon(const tray::Balloon& balloon) override;
    void SetChecked(tray::TrayMenuItem item, bool checked) override;
    bool Checked(tray::TrayMenuItem item) const override;
    void SetEnabled(tray::TrayMenuItem item, bool enabled) override;
    bool Enabled(tray::TrayMenuItem item) const override;

    // The icon is wanted: it comes up as soon as a notification area is there, now or later.
    void Show();
    // The icon stands in a notification area.
    bool TrayAvailable() const { return presence_.Available(); }
    // No notification area came within the start wait (and none since).
    bool NoTray() const { return presence_.NoTrayTold() && !presence_.Available(); }
    tray::TrayHost IconHost() const { return presence_.IconHost(); }
    QMenu& Menu() { return menu_; }
    QAction* Action(tray::TrayMenuItem item) const { return actions_.at(item); }

    // The icon's activation as Qt reports it. Trays that speak StatusNotifierItem (KDE Plasma,
    // GNOME's AppIndicator extension, Xfce's status tray) report a single click only, and that
    // is then the double-click of older trays.
    void Activated(QSystemTrayIcon::ActivationReason reason);
    bool SingleClickActivates() const { return singleClickActivates_; }
    void SetSingleClickActivates(bool single) { singleClickActivates_ = single; }

    // A menu item chosen (never for a disabled one), the icon double-clicked, a balloon shown.
    std::function<void(tray::TrayMenuItem)> onMenuItem;
    std::function<void()> onDoubleClick;
    std::function<void()> onBalloonShown;
    // No notification area came within the start wait after Show.
    std::function<void()> onNoTray;
    // Once after Show: the icon is up, or no notification area came within the start wait.
    std::function<void()> onTrayDecided;
    // The configured balloon display time in seconds; unset: the balloon's own time-out.
    std::function<int()> balloonDisplaySeconds;

  private:
    enum class Mark { None, Check, Radio };
    QAction* AddItem(tray::TrayMenuItem item, const char* objectName, const char* caption,
                     Mark mark);
    tray::TrayHost MakeIcon();
    tray::BalloonLine& BalloonLineNow();
    void FlushBalloonsLater();
    void TrayDecided();

    QMenu menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::map<tray::TrayMenuItem, QAction*> actions_;
    std::map<tray::TrayMenuItem, bool> checked_;
    tray::TrayPicture picture_ = tray::TrayPicture::IconOff;
    std::string hint_;
    QString shownHint_;
    bool singleClickActivates_ = false;
    tray::ActivationClicks clicks_;

    event_loop::QtTimer settle_, startWait_;
    tray::TrayPresence presence_{settle_, startWait_};
    std::unique_ptr<TrayHosts> hosts_;

    class Bubble;
    std::unique_ptr<Bubble> bubble_;
    std::unique_ptr<DesktopNotifications> notifications_;
    std::unique_ptr<tray::BalloonLine> bubbleLine_, notificationLine_;
    bool flushQueued_ = false;
    bool trayDecided_ = false;
};

}  // namespace korvane::ui
