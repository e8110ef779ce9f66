/*
 * Tracks whether the session has a notification area by two separate routes, each reported through
 * its own callback. On the session bus it watches the StatusNotifierWatcher name and the watcher's
 * host signals; on each such event it asks the watcher's IsStatusNotifierHostRegistered property
 * without blocking and passes the answer to onStatusNotifierHost. On X11 it reads at Start whether
 * the tray manager's selection has an owner, then polls once a second and calls onXEmbedTray only
 * when that changes. Set the callbacks before Start, since the X11 state is reported inside it.
 */
#include "ui/tray_hosts.h"

#include <QGuiApplication>

#include "ui/x11_selections.h"
#ifdef KORVANE_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#endif

namespace korvane::ui {

namespace {
constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kWatcherInterface[] = "org.kde.StatusNotifierWatcher";

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
}  // namespace

TrayHosts::TrayHosts() = default;

void TrayHosts::Start() {
    // A second Start would add another service watcher, duplicate the signal connections and
    // restart the poll, so it does nothing.
    if (started_) return;
    started_ = true;
#ifdef KORVANE_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Owner changes cover the watcher appearing, for example a panel starting after the
        // program, and going away; each change leads to a fresh property query.
        auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                &TrayHosts::AskStatusNotifierHost);
        // From any sender: the watcher may announce its host before the bus has told us who
        // owns the watcher's name.
        for (const char* signal :
             {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
            bus.connect(QString(), QString::fromLatin1(kWatcherPath),
                        QString::fromLatin1(kWatcherInterface), QString::fromLatin1(signal), this,
                        SLOT(AskStatusNotifierHost()));
        }
        // Asks once now so the present state is reported even if no change ever comes.
        AskStatusNotifierHost();
    }
#endif
    // Only the xcb platform has an X11 tray selection to read.
    if (OnX11()) {
        xembedTray_ = XEmbedTrayPresent();
        // Reported synchronously here, so a callback set after Start misses this first answer.
        if (onXEmbedTray) onXEmbedTray(xembedTray_);
        xembedPoll_.setInterval(1000);
        connect(&xembedPoll_, &QTimer::timeout, this, [this] {
            const bool present = XEmbedTrayPresent();
            // Only changes are reported; a tray that stays present or absent calls nothing each
            // second.
            if (present == xembedTray_) return;
            xembedTray_ = present;
            if (onXEmbedTray) onXEmbedTray(present);
        });
        xembedPoll_.start();
    }
}

bool TrayHosts::StatusNotifierHostRegistered() {
#ifdef KORVANE_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus connection or without the watcher's name there can be no host, so this returns
    // false without a property call.
    if (!bus.isConnected() ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcherService)))
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QString::fromLatin1(kWatcherInterface)
        << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks the caller for up to 2000 ms; an error reply or a timeout leaves the reply invalid
    // and the answer false.
    const QDBusReply<QDBusVariant> reply = bus.call(ask, QDBus::Block, 2000);
    return reply.isValid() && reply.value().variant().toBool();
#else
    return false;
#endif
}

void TrayHosts::AskStatusNotifierHost() {
#ifdef KORVANE_HAVE_QTDBUS
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QString::fromLatin1(kWatcherInterface)
        << QStringLiteral("IsStatusNotifierHostRegistered");
    // The same property request, sent asynchronously with the same 2000 ms timeout so the caller
    // does not wait.
    auto* call =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask, 2000), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        // Each finished pending call frees itself; overlapping queries each report once, in the
        // order they finish.
        done->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *done;
        // No watcher on the bus answers with an error: no host.
        const bool registered = !reply.isError() && reply.value().variant().toBool();
        if (onStatusNotifierHost) onStatusNotifierHost(registered);
    });
#endif
}

bool TrayHosts::XEmbedTrayPresent() {
    // On screen 0 this asks for the owner of "_NET_SYSTEM_TRAY_S0".
    return SelectionOwned(ScreenSelection("_NET_SYSTEM_TRAY_S"));
}

}  // namespace korvane::ui
