#pragma once
// Watches the session for notification areas: a StatusNotifierItem host registered with the
// session bus's org.kde.StatusNotifierWatcher, and the X11 system tray (XEmbed). Never asks
// Qt's own tray check, which Qt answers once per process and then keeps.
#include <QObject>
#include <QTimer>
#include <functional>

namespace korvane::ui {

class TrayHosts : public QObject {
    Q_OBJECT

  public:
    TrayHosts();
    // Reports the present state, then every change.
    void Start();

    // Whether a StatusNotifierItem host is registered now (a blocking bus call).
    static bool StatusNotifierHostRegistered();

    std::function<void(bool)> onStatusNotifierHost;
    std::function<void(bool)> onXEmbedTray;

  private slots:
    void AskStatusNotifierHost();

  private:
    // The tray manager's selection has an owner (polled: the X server tells nobody but the
    // old owner when it changes hands).
    static bool XEmbedTrayPresent();

    bool started_ = false;
    QTimer xembedPoll_;
    bool xembedTray_ = false;
};

}  // namespace korvane::ui
