// Service mode: the wall from system start without any display. A Qt Core event loop carries
// the core's timers, HTTP replies and control requests, and the update check as in tray mode;
// systemd hears when the start is done and when the program stops.
#include <QCoreApplication>
#include <cstdio>

#include "app/program_files.h"
#include "app/programs.h"
#include "app/publish_after_events.h"
#include "app/service_views.h"
#include "app/wall_start.h"
#include "core/korvane_core.h"
#include "core/update_check.h"
#include "event_loop/qt_timer.h"
#include "event_loop/stop_signals.h"
#include "event_loop/ui_thread.h"
#include "platform/autostart.h"
#include "platform/control_socket.h"
#include "platform/headless_messages.h"
#include "platform/iphelper.h"
#include "platform/peer_credentials.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "platform/runtime_folder.h"
#include "platform/service.h"
#include "platform/service_manager.h"
#include "remote/control_endpoint.h"

namespace korvane::app {

int RunService(const std::filesystem::path& programFile, int& argc, char** argv) {
    if (!platform::StartedByServiceManager()) {
        std::fprintf(stderr,
                     "korvane: this account runs Korvane as the service \"%s\", which only "
                     "systemd starts (sudo systemctl start %s); this copy ends\n",
                     platform::kServiceDisplayName,
                     platform::ServiceNameOf(platform::kServiceDisplayName).c_str());
        return 1;
    }
    QCoreApplication application(argc, argv);
    platform::HeadlessMessages messages;  // the journal takes standard error

    const std::filesystem::path runtimeFolder = platform::RuntimeFolder();
    const auto wall = TakeWall(runtimeFolder, messages, false);
    if (!wall) return 1;
    auto ipHelper = platform::CreateIpHelperFromEnvironment();
    platform::Registry registry = platform::Registry::FromEnvironment();
    registry.KeepMachineHivePrivate();
    InstallBootRoutes(runtimeFolder, *ipHelper, registry);
    const platform::ProgramLayout layout = PrepareProgramFiles(programFile, registry);

    platform::SystemResolver resolver;
    platform::SystemClock clock;
    ServiceTrayView tray;
    ServiceShellView shell;
    // The users' front-ends show the tray, windows and boxes; with none attached, these views.
    remote::FrontEnds frontEnds({.tray = tray,
                                 .messages = messages,
                                 .shell = shell,
                                 .interactive = false,
                                 .serviceMode = true,
                                 .access = platform::AccessRule::OfThisProcess(),
                                 .waitUntil = event_loop::WaitUntil,
                                 .post = event_loop::MakePostToUiThread()});
    event_loop::QtTimer refreshListTimer, renewPeriodTimer, balloonShowTimer;
    const platform::PostToUiThread post = event_loop::MakePostToUiThread();
    core::CorePlatform corePlatform(
        *ipHelper, registry, frontEnds.messages(), frontEnds.tray(), frontEnds.shell(),
        refreshListTimer, renewPeriodTimer, balloonShowTimer, clock,
        [post] { return std::make_unique<platform::CurlHttpGet>(post); }, resolver,
        layout.programFolder, programFile, /*serviceMode=*/true, platform::AutostartEntryFile());
    corePlatform.listsFolder = layout.listsFolder;
    core::KorvaneCore core(corePlatform);

    platform::CurlHttpGet checkUpdateHttp(post);
    event_loop::QtTimer checkUpdateTimer;
    core::UpdateCheck updateCheck(
        {checkUpdateHttp, checkUpdateTimer, messages, shell, core.controls()});

    // A stop request from systemd ends the loop: no question, nothing saved, routes kept.
    event_loop::QuitOnStopSignals stopSignals([&frontEnds] { frontEnds.CancelQuestions(); });
    if (!core.Start()) {
        // Only refused settings end the start here (a person would have been told why);
        // starting again cannot help, and systemd shows the service as failed.
        std::fprintf(stderr, "korvane: the service cannot start with these settings\n");
        return platform::kExitRefusedSettings;
    }
    updateCheck.Start();
    frontEnds.Attach(core);
    remote::ControlEndpoint control(platform::ControlSocketPath(runtimeFolder), post, core,
                                    frontEnds, platform::AccessRule::OfThisProcess());
    const PublishAfterEvents publish(frontEnds);
    platform::NotifyServiceManager("READY=1");
    const int status = QCoreApplication::exec();
    platform::NotifyServiceManager("STOPPING=1");
    if (stopSignals.Received())
        std::fprintf(stderr, "korvane: stopped by signal %d; the routes stay as they are\n",
                     stopSignals.Received());
    return status;
}

}  // namespace korvane::app
