#pragma once
// The whole program on screen: the core over Qt's platform pieces, its settings window, tray
// icon, check window, timers and the clipboard. The program and the smoke test build the same.
#include <QSocketNotifier>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/korvane_core.h"
#include "core/update_check.h"
#include "core/window_link.h"
#include "event_loop/qt_timer.h"
#include "message_box/qt_messages.h"
#include "platform/headless_messages.h"
#include "platform/iphelper.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "remote/front_ends.h"
#include "ui/check_address_window.h"
#include "ui/main_window.h"
#include "ui/qt_tray_view.h"

namespace korvane::ui {

struct ShellPlatform {
    platform::IpHelper& ipHelper;
    platform::Registry& registry;
    platform::Resolver& resolver;
    std::filesystem::path programFolder;  // with a trailing '/'
    std::filesystem::path programFile;
    std::filesystem::path listsFolder = {};  // empty: Lists/ in the program folder
    bool serviceMode = false;
    std::filesystem::path autostartEntry;  // the XDG autostart entry; empty: the Run value
    // Message boxes go here instead of on screen when given (tests).
    platform::Messages* messages = nullptr;
    std::string versionFileUrl = settings::kVersionFileUrl;
    // Whether a notification area shows the icon; unset: as the tray finds one, now or when a
    // panel comes (tests fix it).
    std::optional<bool> trayAvailable = std::nullopt;
    // Nobody can see the windows (Qt's offscreen platform): boxes go to standard error with
    // their default answer and the password dialogs count as cancelled.
    bool noScreen = false;
    // Who may attach a front-end to this copy.
    platform::AccessRule access = platform::AccessRule::OfThisProcess();
};

// The text on this session's clipboard, if it holds text.
std::optional<std::string> ClipboardText();

class Shell {
  public:
    explicit Shell(const ShellPlatform& platform);
    ~Shell();

    // The main window's creation: the core's start sequence, then the tray icon. False when
    // the program ended on the way.
    bool Start();

    core::KorvaneCore& core() { return *core_; }
    core::WindowLink& link() { return *link_; }
    // The windows take the core's state (after a command that did not come through them).
    void Refresh();
    MainWindow& mainWindow() { return mainWindow_; }
    QtTrayView& tray() { return tray_; }
    CheckAddressWindow& checkWindow() { return *checkWindow_; }
    core::UpdateCheck& updateCheck() { return *updateCheck_; }
    // Front-ends in other sessions, attached over the control socket.
    remote::FrontEnds& frontEnds() { return frontEnds_; }

  private:
    void ClipboardChanged();

    message_box::QtMessages qtMessages_;
    platform::HeadlessMessages headlessMessages_;
    platform::Messages& messages_;
    QtTrayView tray_;
    MainWindow mainWindow_;
    event_loop::QtTimer refreshListTimer_;
    event_loop::QtTimer renewPeriodTimer_;
    event_loop::QtTimer balloonShowTimer_;
    event_loop::QtTimer checkUpdateTimer_;
    std::unique_ptr<platform::HttpGet> checkUpdateHttp_;
    platform::SystemClock clock_;
    remote::FrontEnds frontEnds_;
    std::unique_ptr<core::KorvaneCore> core_;
    std::unique_ptr<core::LocalWindowLink> link_;
    std::unique_ptr<CheckAddressWindow> checkWindow_;
    std::unique_ptr<core::UpdateCheck> updateCheck_;
    std::unique_ptr<QSocketNotifier> networkChanges_;
    bool trayDecided_ = false;  // the platform said whether there is a tray (tests)
};

}  // namespace korvane::ui
