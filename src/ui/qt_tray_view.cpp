#include "ui/qt_tray_view.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/xsettings.h"
#include "tray/tray_status.h"
#include "ui/desktop_notifications.h"
#include "ui/tray_hosts.h"
#include "ui/tray_pictures.h"
#include "ui/x11_selections.h"

namespace korvane::ui {

using tray::TrayMenuItem;

namespace {

// The status texts break lines with "\n\r", where a tooltip would show the CR as a blank.
QString Shown(const std::string& text, int length) {
    return QString::fromStdString(text).left(length).remove(QLatin1Char('\r'));
}

bool Offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

// The desktop's double-click interval: the one its settings manager publishes on X11 (Xfce,
// GNOME, MATE), which Qt without a desktop's platform theme does not read, else Qt's.
std::chrono::milliseconds DoubleClickInterval() {
    if (const std::optional<std::string> settings =
            SelectionOwnerProperty(ScreenSelection("_XSETTINGS_S"), "_XSETTINGS_SETTINGS")) {
        const std::optional<std::int32_t> time =
            platform::XSettingsInteger(*settings, "Net/DoubleClickTime");
        if (time && *time > 0) return std::chrono::milliseconds(*time);
    }
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

}  // namespace

// Qt's own balloon beside an XEmbed icon. An empty one takes the shown one away; the bubble is
// on screen as soon as it is asked for.
class QtTrayView::Bubble : public tray::BalloonDisplay {
  public:
    explicit Bubble(QtTrayView& view) : view_(view) {}
    void Show(const tray::ShownBalloon& balloon) override {
        if (view_.icon_) {
            view_.icon_->showMessage(QString::fromStdString(balloon.title),
                                     QString::fromStdString(balloon.text),
                                     QSystemTrayIcon::Information, balloon.timeoutMilliseconds);
        }
        view_.bubbleLine_->Shown(1);
    }
    void Close(std::uint32_t) override {
        if (view_.icon_) view_.icon_->showMessage(QString(), QString());
    }

  private:
    QtTrayView& view_;
};

QtTrayView::QtTrayView() {
    menu_.setObjectName("PopupMenuTray");
    AddItem(TrayMenuItem::PauseRefreshing, "PauseRefreshing", "Приостановить автообновление списка",
            Mark::Check);
    menu_.addSeparator();
    // The white-list pair are radio items: one of them is always the marked one.
    auto* whiteList = new QActionGroup(&menu_);
    whiteList->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    whiteList->addAction(AddItem(TrayMenuItem::WhiteListOn, "WhiteListOn",
                                 "Активизировать белый список", Mark::Radio));
    whiteList->addAction(AddItem(TrayMenuItem::WhiteListOff, "WhiteListOff",
                                 "Деактивировать белый список", Mark::Radio));
    menu_.addSeparator();
    AddItem(TrayMenuItem::Activate, "Activate", "Активировать", Mark::Check);
    AddItem(TrayMenuItem::Deactivate, "Deactivate", "Деактивировать", Mark::Check);
    menu_.addSeparator();
    AddItem(TrayMenuItem::N4, "N4", "Проверить URL...", Mark::None);
    AddItem(TrayMenuItem::Settings, "Settings", "Настройки...", Mark::None);
    menu_.addSeparator();
    AddItem(TrayMenuItem::MenuExit, "MenuExit", "Выгрузить", Mark::None);
    SetChecked(TrayMenuItem::Deactivate, true);
    SetPicture(tray::TrayPicture::IconOff);
    SetHint(std::string(tray::kStateDeactivated));

    bubble_ = std::make_unique<Bubble>(*this);
    bubbleLine_ = std::make_unique<tray::BalloonLine>(*bubble_);
    // Nobody sees an offscreen program's notifications; it gets none on the session bus.
    if (!Offscreen()) {
        notifications_ = std::make_unique<DesktopNotifications>();
        notificationLine_ = std::make_unique<tray::BalloonLine>(*notifications_);
        notifications_->onShown = [this](std::uint32_t id) { notificationLine_->Shown(id); };
        notifications_->onClosed = [this](std::uint32_t id) { notificationLine_->Closed(id); };
    }
    for (tray::BalloonLine* line : {bubbleLine_.get(), notificationLine_.get()}) {
        if (!line) continue;
        line->onShown = [this] {
            if (onBalloonShown) onBalloonShown();
        };
    }
    presence_.onMakeIcon = [this] {
        const tray::TrayHost host = MakeIcon();
        // Told from the event loop: the caller may be in the middle of its own start.
        QTimer::singleShot(0, &menu_, [this] { TrayDecided(); });
        return host;
    };
    presence_.onNoTray = [this] {
        if (onNoTray) onNoTray();
        TrayDecided();
    };
}

void QtTrayView::TrayDecided() {
    if (std::exchange(trayDecided_, true)) return;
    if (onTrayDecided) onTrayDecided();
}

QtTrayView::~QtTrayView() = default;

void QtTrayView::Show() {
    if (Offscreen() || hosts_) return;
    hosts_ = std::make_unique<TrayHosts>();
    hosts_->onStatusNotifierHost = [this](bool present) {
        presence_.SetStatusNotifierHost(present);
    };
    hosts_->onXEmbedTray = [this](bool present) { presence_.SetXEmbedTray(present); };
    presence_.Start();
    hosts_->Start();
}

// Qt picks the item's protocol when the icon is made, by whether a StatusNotifierItem host is
// registered at that moment, and keeps it for the whole process.
tray::TrayHost QtTrayView::MakeIcon() {
    const bool statusNotifierItem = TrayHosts::StatusNotifierHostRegistered();
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setContextMenu(&menu_);
    icon_->setIcon(TrayPictureIcon(picture_));
    icon_->setToolTip(shownHint_);
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) { Activated(reason); });
    icon_->show();
    singleClickActivates_ = statusNotifierItem;
    return statusNotifierItem ? tray::TrayHost::StatusNotifierItem : tray::TrayHost::XEmbed;
}

void QtTrayView::Activated(QSystemTrayIcon::ActivationReason reason) {
    bool doubleClick = reason == QSystemTrayIcon::DoubleClick;
    if (singleClickActivates_ && reason == QSystemTrayIcon::Trigger) {
        doubleClick = clicks_.Take(std::chrono::steady_clock::now(), DoubleClickInterval());
    }
    if (doubleClick && onDoubleClick) onDoubleClick();
}

QAction* QtTrayView::AddItem(TrayMenuItem item, const char* objectName, const char* caption,
                             Mark mark) {
    QAction* action = menu_.addAction(QString::fromUtf8(caption));
    action->setObjectName(objectName);
    action->setCheckable(mark != Mark::None);
    actions_[item] = action;
    checked_[item] = false;
    // Qt flips marks on a click (a radio item its partner's too); the logic decides the marks,
    // so put them back.
    QObject::connect(action, &QAction::triggered, [this, item] {
        for (const auto& [each, eachAction] : actions_) eachAction->setChecked(checked_[each]);
        if (onMenuItem) onMenuItem(item);
    });
    return action;
}

void QtTrayView::SetHint(const std::string& hint) {
    hint_ = QString::fromStdString(hint).left(kHintLength).toStdString();
    shownHint_ = Shown(hint, kHintLength);
    if (icon_) icon_->setToolTip(shownHint_);
}

std::string QtTrayView::Hint() const { return hint_; }

void QtTrayView::SetPicture(tray::TrayPicture picture) {
    picture_ = picture;
    if (icon_) icon_->setIcon(TrayPictureIcon(picture));
}

// Beside a StatusNotifierItem, or with no tray, the desktop's notifications: Qt's balloon would
// take the item's status and tooltip for itself.
tray::BalloonLine& QtTrayView::BalloonLineNow() {
    if (!notificationLine_ || presence_.IconHost() == tray::TrayHost::XEmbed) return *bubbleLine_;
    return *notificationLine_;
}

// The requests of one moment go out as their last, so one switch shows one balloon: a command
// asks for the activation's balloon and then its own, and a front-end gets the core's two in
// separate reads. The "balloon shown" event follows the display's answer.
void QtTrayView::ShowBalloon(const tray::Balloon& balloon) {
    const int displaySeconds = balloonDisplaySeconds ? balloonDisplaySeconds() : 0;
    BalloonLineNow().Request(
        {Shown(balloon.title, kBalloonTitleLength).toStdString(),
         Shown(balloon.text, kBalloonTextLength).toStdString(), balloon.timeoutSeconds},
        displaySeconds);
    FlushBalloonsLater();
}

void QtTrayView::FlushBalloonsLater() {
    if (flushQueued_) return;
    flushQueued_ = true;
    QTimer::singleShot(kBalloonGatherMilliseconds, &menu_, [this] {
        flushQueued_ = false;
        for (tray::BalloonLine* line : {bubbleLine_.get(), notificationLine_.get()}) {
            if (line) line->Flush();
        }
    });
}

void QtTrayView::SetChecked(tray::TrayMenuItem item, bool checked) {
    checked_[item] = checked;
    actions_.at(item)->setChecked(checked);
}

bool QtTrayView::Checked(tray::TrayMenuItem item) const { return checked_.at(item); }

void QtTrayView::SetEnabled(tray::TrayMenuItem item, bool enabled) {
    actions_.at(item)->setEnabled(enabled);
}

bool QtTrayView::Enabled(tray::TrayMenuItem item) const { return actions_.at(item)->isEnabled(); }

}  // namespace korvane::ui
