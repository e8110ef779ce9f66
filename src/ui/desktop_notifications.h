#pragma once
// Balloons as the desktop's notifications (org.freedesktop.Notifications on the session bus),
// where the tray icon is a StatusNotifierItem or there is no tray: Qt's own balloon there would
// put the item into NeedsAttention and its tooltip to the balloon, and hide the wall's state.
#include <QObject>
#include <cstdint>
#include <functional>

#include "tray/balloon_line.h"

namespace korvane::ui {

class DesktopNotifications : public QObject, public tray::BalloonDisplay {
    Q_OBJECT

  public:
    DesktopNotifications();

    void Show(const tray::ShownBalloon& balloon) override;
    void Close(std::uint32_t id) override;

    // The answer to Show: the notification's id, 0 when none was shown.
    std::function<void(std::uint32_t)> onShown;
    // The service took a notification away by itself.
    std::function<void(std::uint32_t)> onClosed;

  private slots:
    void NotificationClosed(uint id, uint reason);

  private:
    void AskCapabilities();

    bool capabilitiesAsked_ = false;
    bool bodyMarkup_ = true;  // until the service says otherwise, as nearly all do
};

}  // namespace korvane::ui
