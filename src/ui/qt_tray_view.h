#pragma once
// The tray icon: tray::TrayView on a QSystemTrayIcon with the popup menu PopupMenuTray.
// The logic owns every check mark; the view only shows them and reports commands.
#include <QElapsedTimer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <map>

#include "tray/tray_view.h"

class QAction;

namespace korvane::ui {

class QtTrayView : public tray::TrayView {
  public:
    // The limits the notification area sets, in characters.
    static constexpr int kHintLength = 127;
    static constexpr int kBalloonTitleLength = 63;
    static constexpr int kBalloonTextLength = 255;

    QtTrayView();

    void SetHint(const std::string& hint) override;
    std::string Hint() const override;
    // The tooltip as the notification area shows it.
    QString ShownHint() const { return icon_.toolTip(); }
    void SetPicture(tray::TrayPicture picture) override;
    tray::TrayPicture Picture() const override { return picture_; }
    void ShowBalloon(const tray::Balloon& balloon) override;
    void SetChecked(tray::TrayMenuItem item, bool checked) override;
    bool Checked(tray::TrayMenuItem item) const override;
    void SetEnabled(tray::TrayMenuItem item, bool enabled) override;
    bool Enabled(tray::TrayMenuItem item) const override;

    void Show() { icon_.show(); }
    void Hide() { icon_.hide(); }
    QMenu& Menu() { return menu_; }
    QAction* Action(tray::TrayMenuItem item) const { return actions_.at(item); }

    // The icon's activation as Qt reports it. Trays that speak StatusNotifierItem (KDE Plasma,
    // GNOME's AppIndicator extension) report a single click only, and that is then the
    // double-click of older trays.
    void Activated(QSystemTrayIcon::ActivationReason reason);
    bool SingleClickActivates() const { return singleClickActivates_; }
    void SetSingleClickActivates(bool single) { singleClickActivates_ = single; }

    // A menu item chosen (never for a disabled one), the icon double-clicked, a balloon shown.
    std::function<void(tray::TrayMenuItem)> onMenuItem;
    std::function<void()> onDoubleClick;
    std::function<void()> onBalloonShown;

  private:
    enum class Mark { None, Check, Radio };
    QAction* AddItem(tray::TrayMenuItem item, const char* objectName, const char* caption,
                     Mark mark);

    QSystemTrayIcon icon_;
    QMenu menu_;
    std::map<tray::TrayMenuItem, QAction*> actions_;
    std::map<tray::TrayMenuItem, bool> checked_;
    tray::TrayPicture picture_ = tray::TrayPicture::IconOff;
    std::string hint_;
    bool singleClickActivates_ = false;
    QElapsedTimer lastActivation_;
};

}  // namespace korvane::ui
