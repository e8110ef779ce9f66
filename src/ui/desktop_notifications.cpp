#include "ui/desktop_notifications.h"

#include <utility>

#ifdef KORVANE_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#endif

namespace korvane::ui {

namespace {
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// The desktops' usual name of the information icon.
constexpr char kInformationIcon[] = "dialog-information";
// The program's desktop entry, by which a desktop groups its notifications.
constexpr char kDesktopEntry[] = "example.korvane.Korvane";

#ifdef KORVANE_HAVE_QTDBUS
QDBusMessage Call(const char* method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                          QString::fromLatin1(kInterface),
                                          QString::fromLatin1(method));
}
#endif
}  // namespace

DesktopNotifications::DesktopNotifications() {
#ifdef KORVANE_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                QString::fromLatin1(kInterface), QStringLiteral("NotificationClosed"), this,
                SLOT(NotificationClosed(uint, uint)));
#endif
}

// Asked with the first balloon: the service may be started on demand, and not before the
// program has anything to say.
void DesktopNotifications::AskCapabilities() {
#ifdef KORVANE_HAVE_QTDBUS
    if (std::exchange(capabilitiesAsked_, true)) return;
    // A service without body markup shows the text as it stands; one with it needs it escaped.
    auto* call = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(Call("GetCapabilities")), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QStringList> reply = *done;
        if (!reply.isError()) bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    });
#endif
}

void DesktopNotifications::Show(const tray::ShownBalloon& balloon) {
#ifdef KORVANE_HAVE_QTDBUS
    AskCapabilities();
    const QString text = QString::fromStdString(balloon.text);
    QDBusMessage notify = Call("Notify");
    notify << QStringLiteral("Korvane") << static_cast<uint>(balloon.replaces)
           << QString::fromLatin1(kInformationIcon) << QString::fromStdString(balloon.title)
           << (bodyMarkup_ ? text.toHtmlEscaped() : text) << QStringList()
           << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},
                          {QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry)}}
           << balloon.timeoutMilliseconds;
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        // No notification service: no balloon, as on a desktop without one.
        if (onShown) onShown(reply.isError() ? 0 : reply.value());
    });
#else
    if (onShown) onShown(0);
#endif
}

void DesktopNotifications::Close(std::uint32_t id) {
#ifdef KORVANE_HAVE_QTDBUS
    QDBusMessage close = Call("CloseNotification");
    close << static_cast<uint>(id);
    // Gone already (expired, clicked away) is an error nobody needs to see.
    QDBusConnection::sessionBus().asyncCall(close);
#else
    (void)id;
#endif
}

void DesktopNotifications::NotificationClosed(uint id, uint) {
    if (onClosed) onClosed(id);
}

}  // namespace korvane::ui
