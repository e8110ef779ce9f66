// Tray mode: the settings window and the tray icon in the user's session; root's copy holds
// the machine's wall, anybody else is told how to get it.
#include <QApplication>
#include <cstdio>

#include "app/display.h"
#include "app/programs.h"
#include "app/wall_start.h"
#include "event_loop/stop_signals.h"
#include "event_loop/ui_thread.h"
#include "message_box/qt_messages.h"
#include "platform/autostart.h"
#include "platform/control_socket.h"
#include "platform/headless_messages.h"
#include "platform/iphelper.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "platform/runtime_folder.h"
#include "ui/shell.h"

namespace korvane::app {

int RunTray(const std::filesystem::path& programFile, int& argc, char** argv) {
    if (!DisplayNamed()) {
        std::fprintf(stderr,
                     "korvane: no display to show the tray icon on (DISPLAY is not set). Without "
                     "one Korvane runs as a service: sudo korvane -install\n");
        return 1;
    }
    FallBackToOffscreen();
    QApplication application(argc, argv);
    PrepareWidgets(application);
    QApplication::setApplicationName("Korvane");
    // The program lives in the tray: hiding its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    const bool onScreen = OnScreen();
    message_box::QtMessages boxes;
    platform::HeadlessMessages lines;
    platform::Messages& messages = onScreen ? static_cast<platform::Messages&>(boxes) : lines;

    const std::filesystem::path runtimeFolder = platform::RuntimeFolder();
    if (!MaySwitchRoutes()) {
        const bool anotherCopyRuns = platform::AnotherCopyRuns(runtimeFolder);
        if (anotherCopyRuns) BringRunningCopyForward(runtimeFolder);
        ShowStartError(messages, onScreen,
                       anotherCopyRuns ? "Копия программы уже запущена" : kNoRightText);
        return 1;
    }
    const auto wall = TakeWall(runtimeFolder, messages, onScreen, /*bringForward=*/true);
    if (!wall) return 1;
    auto ipHelper = platform::CreateIpHelperFromEnvironment();
    platform::Registry registry = platform::Registry::FromEnvironment();
    InstallBootRoutes(runtimeFolder, *ipHelper, registry);

    platform::SystemResolver resolver;
    ui::Shell shell({.ipHelper = *ipHelper,
                     .registry = registry,
                     .resolver = resolver,
                     .programFolder = programFile.parent_path() / "",
                     .programFile = programFile,
                     .serviceMode = false,
                     .autostartEntry = platform::AutostartEntryFile(),
                     .noScreen = !onScreen});
    // SIGTERM at shutdown ends the program as closing its hidden window does.
    event_loop::QuitOnStopSignals stopSignals;
    if (!shell.Start()) return 0;

    platform::ControlServer control(
        platform::ControlSocketPath(runtimeFolder), event_loop::MakePostToUiThread(),
        [&shell](const std::string& request) {
            if (shell.core().Ended()) return std::string();
            std::string answer = shell.core().HandleControlRequest(request);
            if (!shell.core().Ended()) shell.mainWindow().Refresh();
            return answer;
        });

    return QApplication::exec();
}

}  // namespace korvane::app
