#include "ui/qt_tray_view.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>
#ifdef KORVANE_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusInterface>
#endif

#include "tray/tray_status.h"
#include "ui/tray_pictures.h"

namespace korvane::ui {

using tray::TrayMenuItem;

namespace {

// The status texts break lines with "\n\r", where a tooltip would show the CR as a blank.
QString Shown(const std::string& text, int length) {
    return QString::fromStdString(text).left(length).remove(QLatin1Char('\r'));
}

// The test Qt makes before it hands the icon to a StatusNotifierItem host instead of the
// XEmbed tray.
bool StatusNotifierHostRegistered() {
#ifdef KORVANE_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusInterface watcher("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.kde.StatusNotifierWatcher", bus);
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
#else
    return false;
#endif
}

}  // namespace

QtTrayView::QtTrayView() : singleClickActivates_(StatusNotifierHostRegistered()) {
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

    icon_.setContextMenu(&menu_);
    SetPicture(tray::TrayPicture::IconOff);
    SetHint(std::string(tray::kStateDeactivated));
    QObject::connect(&icon_, &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) { Activated(reason); });
}

void QtTrayView::Activated(QSystemTrayIcon::ActivationReason reason) {
    bool doubleClick = reason == QSystemTrayIcon::DoubleClick;
    if (singleClickActivates_ && reason == QSystemTrayIcon::Trigger) {
        // A user used to double-clicking sends two activations: the action runs once, so
        // "Активировать/деактивировать стену" does not switch the wall back at once.
        doubleClick =
            !lastActivation_.isValid() ||
            lastActivation_.elapsed() >= QGuiApplication::styleHints()->mouseDoubleClickInterval();
        lastActivation_.start();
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
    icon_.setToolTip(Shown(hint, kHintLength));
}

std::string QtTrayView::Hint() const { return hint_; }

void QtTrayView::SetPicture(tray::TrayPicture picture) {
    picture_ = picture;
    icon_.setIcon(TrayPictureIcon(picture));
}

// The system reports no "balloon shown" event here, so it is raised once the balloon is asked
// for, from the event loop so that the caller finishes first. An empty balloon would only take
// the shown one away, which Qt cannot do; the balloon's own time-out removes it instead.
void QtTrayView::ShowBalloon(const tray::Balloon& balloon) {
    const QString title = Shown(balloon.title, kBalloonTitleLength);
    const QString text = Shown(balloon.text, kBalloonTextLength);
    if (title.isEmpty() && text.isEmpty()) {
        return;
    }
    icon_.showMessage(title, text, QSystemTrayIcon::Information, balloon.timeoutSeconds * 1000);
    QTimer::singleShot(0, &menu_, [this] {
        if (onBalloonShown) onBalloonShown();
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
