// Tray mode: the settings window and the tray icon in the user's session. Where a copy holds
// the wall already this one is its front-end; else root's copy holds the machine's wall, and
// anybody else is told how to get it.
#include <QApplication>
#include <cstdio>

#include "app/display.h"
#include "app/program_files.h"
#include "app/programs.h"
#include "app/publish_after_events.h"
#include "app/wall_start.h"
#include "event_loop/stop_signals.h"
#include "event_loop/ui_thread.h"
#include "message_box/qt_messages.h"
#include "platform/autostart.h"
#include "platform/control_socket.h"
#include "platform/headless_messages.h"
#include "platform/iphelper.h"
#include "platform/peer_credentials.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "platform/runtime_folder.h"
#include "remote/control_endpoint.h"
#include "remote/probe.h"
#include "ui/front_end.h"
#include "ui/shell.h"

namespace korvane::app {

namespace {

int RunFrontEnd(const std::filesystem::path& socketFile) {
    ui::FrontEnd frontEnd({.socketFile = socketFile});
    frontEnd.Start();
    return QApplication::exec();
}

}  // namespace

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
    const std::filesystem::path socketFile = platform::ControlSocketPath(runtimeFolder);
    // A copy holds the wall already: this one becomes its window in this session.
    switch (remote::ProbeCore(socketFile)) {
        case remote::CoreProbe::Listening:
            return RunFrontEnd(socketFile);
        case remote::CoreProbe::AccessDenied:
            ShowStartError(messages, onScreen, platform::AccessRefusedText());
            return 1;
        case remote::CoreProbe::Nobody:
            break;
    }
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
    const platform::ProgramLayout layout = PrepareProgramFiles(programFile, registry);

    platform::SystemResolver resolver;
    ui::Shell shell({.ipHelper = *ipHelper,
                     .registry = registry,
                     .resolver = resolver,
                     .programFolder = layout.programFolder,
                     .programFile = programFile,
                     .listsFolder = layout.listsFolder,
                     .serviceMode = false,
                     .autostartEntry = platform::AutostartEntryFile(),
                     .noScreen = !onScreen});
    // SIGTERM at shutdown ends the program as closing its hidden window does.
    event_loop::QuitOnStopSignals stopSignals([&shell] { shell.frontEnds().CancelQuestions(); });
    if (!shell.Start()) return 0;

    remote::ControlEndpoint control(socketFile, event_loop::MakePostToUiThread(), shell.core(),
                                    shell.frontEnds(), platform::AccessRule::OfThisProcess(),
                                    [&shell] { shell.Refresh(); });
    const PublishAfterEvents publish(shell.frontEnds());

    return QApplication::exec();
}

}  // namespace korvane::app
