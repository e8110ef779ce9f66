#pragma once
// The front-end: a korvane in a user's session that found a copy holding the wall. It shows
// that core's tray icon, settings window, check window and boxes here and sends every action
// back; when the core goes away it says so once in the tray hint, disables its windows' controls
// and every menu item but its own exit, and tries again every retry period until the core is
// back, then attaches with a fresh snapshot. It switches no route itself.
#include <QLocalSocket>
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "core/update_check.h"
#include "event_loop/qt_timer.h"
#include "message_box/qt_messages.h"
#include "remote/core_mirror.h"
#include "remote/protocol.h"
#include "ui/check_address_window.h"
#include "ui/main_window.h"
#include "ui/qt_tray_view.h"

namespace korvane::ui {

// The tray hint while the core cannot be reached.
inline constexpr char kCoreLostHint[] = "Korvane: служба недоступна, ожидание её перезапуска";

struct FrontEndOptions {
    std::filesystem::path socketFile;
    // Message boxes go here instead of on screen when given (tests).
    platform::Messages* messages = nullptr;
    int retryMilliseconds = 2000;
};

class FrontEnd : public QObject {
    Q_OBJECT

  public:
    explicit FrontEnd(const FrontEndOptions& options);
    ~FrontEnd() override;

    // Shows the tray icon and attaches.
    void Start();

    bool Attached() const { return mirror_->Attached(); }
    remote::CoreMirror& mirror() { return *mirror_; }
    MainWindow& mainWindow() { return mainWindow_; }
    QtTrayView& tray() { return tray_; }
    CheckAddressWindow& checkWindow() { return *checkWindow_; }

  private:
    void Connect();
    void Read();
    void Lost();
    // Controls and menu while no core is attached: only the front-end's own exit works.
    void ShowDetached(bool detached);
    void Send(const remote::Json& message);
    void Refresh();
    void ClipboardChanged();
    void OfferWindowWithoutTray();

    FrontEndOptions options_;
    message_box::QtMessages qtMessages_;
    platform::Messages& messages_;
    QtTrayView tray_;
    MainWindow mainWindow_;
    std::unique_ptr<remote::CoreMirror> mirror_;
    // The version check and the site links belong to the user's session.
    event_loop::QtTimer checkUpdateTimer_;
    std::unique_ptr<platform::HttpGet> checkUpdateHttp_;
    std::unique_ptr<core::UpdateCheck> updateCheck_;
    std::unique_ptr<CheckAddressWindow> checkWindow_;
    QLocalSocket socket_;
    remote::FrameDecoder decoder_{remote::kMaxEventPayload};
    QTimer retry_;
    bool lostTold_ = false;
    bool windowOffered_ = false;
    bool finished_ = false;
};

}  // namespace korvane::ui
