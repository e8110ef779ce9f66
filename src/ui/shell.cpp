#include "ui/shell.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSocketNotifier>

#include "event_loop/ui_thread.h"
#include "platform/http.h"

namespace korvane::ui {
namespace {

// The plug-in runner shows the plug-ins' windows itself only where this program's boxes appear
// on a screen; otherwise the boxes come back through Messages (injected, service, offscreen).
bool PluginWindowsOnScreen(const ShellPlatform& platform) {
    const QString screen = QGuiApplication::platformName();
    return !platform.messages && !platform.serviceMode && screen != QLatin1String("offscreen") &&
           screen != QLatin1String("minimal");
}

}  // namespace

Shell::Shell(const ShellPlatform& platform)
    : messages_(platform.messages   ? *platform.messages
                : platform.noScreen ? static_cast<platform::Messages&>(headlessMessages_)
                                    : qtMessages_),
      mainWindow_(messages_),
      frontEnds_({.tray = tray_,
                  .messages = messages_,
                  .shell = mainWindow_,
                  .interactive = !platform.serviceMode && !platform.noScreen,
                  .serviceMode = platform.serviceMode,
                  .access = platform.access,
                  .waitUntil = event_loop::WaitUntil,
                  .post = event_loop::MakePostToUiThread()}) {
    mainWindow_.SetNoScreen(platform.noScreen);
    trayDecided_ = platform.trayAvailable.has_value();
    qtMessages_.SetParent(&mainWindow_);
    core::CorePlatform corePlatform(
        platform.ipHelper, platform.registry, frontEnds_.messages(), frontEnds_.tray(),
        frontEnds_.shell(), refreshListTimer_, renewPeriodTimer_, balloonShowTimer_, clock_,
        [post = event_loop::MakePostToUiThread()] {
            return std::make_unique<platform::CurlHttpGet>(post);
        },
        platform.resolver, platform.programFolder, platform.programFile, platform.serviceMode,
        platform.autostartEntry);
    corePlatform.pluginWindows = PluginWindowsOnScreen(platform);
    corePlatform.listsFolder = platform.listsFolder;
    core_ = std::make_unique<core::KorvaneCore>(corePlatform);
    link_ = std::make_unique<core::LocalWindowLink>(*core_);
    checkWindow_ = std::make_unique<CheckAddressWindow>(*link_);
    core_->checkAddressForm().onShow = [this] { checkWindow_->ShowFromCore(); };
    checkUpdateHttp_ = std::make_unique<platform::CurlHttpGet>(event_loop::MakePostToUiThread());
    updateCheck_ = std::make_unique<core::UpdateCheck>(
        core::UpdateCheck::Parts{*checkUpdateHttp_, checkUpdateTimer_, messages_, mainWindow_,
                                 core_->controls(), platform.versionFileUrl});
    mainWindow_.SetTrayAvailability([this] { return tray_.TrayAvailable(); });
    if (platform.trayAvailable) mainWindow_.SetTrayAvailable(*platform.trayAvailable);
    // The kernel's notifications reach the gateway monitor on this thread.
    if (const int descriptor = platform.ipHelper.ChangeDescriptor(); descriptor >= 0) {
        networkChanges_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        QObject::connect(networkChanges_.get(), &QSocketNotifier::activated, &mainWindow_, [this] {
            core_->gatewayMonitor().NetworkChanged();
            mainWindow_.Refresh();
        });
    }
    mainWindow_.Attach(*link_);
    mainWindow_.AttachLinks(*updateCheck_);
    frontEnds_.Attach(*core_);
    frontEnds_.onCommandDone = [this] { Refresh(); };

    // Every tray command may change the settings window's controls.
    tray_.onMenuItem = [this](tray::TrayMenuItem item) {
        core_->RunUiCommand(
            {core::UiCommand::TrayMenuItemClick, std::string(tray::TrayMenuItemName(item))});
        Refresh();
    };
    tray_.onDoubleClick = [this] {
        core_->RunUiCommand({core::UiCommand::TrayIconDblClick, std::nullopt});
        Refresh();
    };
    // A balloon stays for the configured display time, then the timer takes it away; one
    // already running is not restarted by the next balloon.
    tray_.balloonDisplaySeconds = [this] { return balloonShowTimer_.Interval() / 1000; };
    tray_.onBalloonShown = [this] { balloonShowTimer_.SetEnabled(true); };
    balloonShowTimer_.onTimer = [this] {
        balloonShowTimer_.SetEnabled(false);
        if (core_->controls().CheckBoxEnableBalloons) tray_.ShowBalloon({"", "", 15});
    };
}

Shell::~Shell() {
    // The core's subsystems may call back into the widgets while they go.
    tray_.onMenuItem = nullptr;
    tray_.onDoubleClick = nullptr;
    tray_.onBalloonShown = nullptr;
    tray_.onNoTray = nullptr;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->disconnect(&mainWindow_);
}

bool Shell::Start() {
    if (!core_->Start()) return false;
    updateCheck_->Start();
    mainWindow_.Refresh();
    // Without a notification area the window is the only way in, behind the password. The
    // icon comes up as soon as one does: at login the panel may start after the program, so
    // only the tray's start wait tells that there is none. Qt's offscreen platform never has
    // one.
    const auto openWindow = [this] {
        if (core_->Ended()) return;
        core_->RunMenuCommand(tray::TrayMenuItem::Settings);
        Refresh();
    };
    if (trayDecided_ || QGuiApplication::platformName() == QLatin1String("offscreen")) {
        if (!mainWindow_.TrayAvailable()) openWindow();
    } else {
        tray_.onNoTray = openWindow;
        tray_.Show();
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        QObject::connect(clipboard, &QClipboard::dataChanged, &mainWindow_,
                         [this] { ClipboardChanged(); });
        // A URL already on the clipboard at start is looked at too.
        ClipboardChanged();
    }
    return true;
}

void Shell::Refresh() {
    if (core_->Ended()) return;
    mainWindow_.Refresh();
    checkWindow_->Refresh();
}

void Shell::ClipboardChanged() {
    core_->RunUiCommand({core::UiCommand::ClipboardChanged, ClipboardText()});
    Refresh();
}

std::optional<std::string> ClipboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

}  // namespace korvane::ui
