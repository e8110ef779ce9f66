/*
 * Runs -install and -uninstall. It builds a QApplication only when a display is named. It reports
 * through message boxes when Qt's platform really shows windows, and through standard output and
 * error lines otherwise. It then checks for root and takes the wall, and for install checks trust
 * in the program before handing the work to RunServiceSwitches. Each refusal is reported and
 * returns 1.
 */
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <memory>

#include "app/display.h"
#include "app/programs.h"
#include "app/wall_start.h"
#include "message_box/qt_messages.h"
#include "platform/headless_messages.h"
#include "platform/install_trust.h"
#include "platform/peer_credentials.h"
#include "platform/program_layout.h"
#include "platform/registry.h"
#include "platform/runtime_folder.h"

namespace korvane::app {

int RunSwitches(const platform::ServiceSwitches& switches, platform::SystemdService& service,
                const std::filesystem::path& programFile, int& argc, char** argv) {
    // A display is used when there is one; none is needed.
    std::unique_ptr<QApplication> application;
    if (DisplayNamed()) {
        // This must be set before the QApplication is built, so an unreachable display leaves Qt
        // on offscreen instead of aborting.
        FallBackToOffscreen();
        application = std::make_unique<QApplication>(argc, argv);
        PrepareWidgets(*application);
    }
    // With no named display, or when Qt fell back to offscreen or minimal, reports go to standard
    // output and error.
    const bool onScreen = application && OnScreen();
    message_box::QtMessages boxes;
    platform::HeadlessMessages lines(stdout, stderr);
    platform::Messages& messages = onScreen ? static_cast<platform::Messages&>(boxes) : lines;

    // Root is checked before the wall is taken or any layout is read.
    if (geteuid() != 0) {
        platform::ReportServiceSwitchFailure(
            switches,
            std::string("Permission denied: run it as root (sudo korvane ") +
                (switches.install ? "-install" : "-uninstall") + ")",
            messages);
        return 1;
    }
    // Not while a copy holds the wall: the unit it runs from stays as it is.
    auto instance = TakeWall(platform::RuntimeFolder(), messages, onScreen);
    if (!instance) return 1;
    const platform::ProgramLayout layout = platform::LayoutOf(
        programFile,
        platform::Registry::FromEnvironment().HiveFile(platform::Hive::LocalMachine).parent_path());
    if (switches.install) {
        const std::string distrust =
            platform::InstallDistrustReason(programFile, layout.listsFolder);
        // An empty reason lets the install go on; any text is reported as the failure.
        if (!distrust.empty()) {
            platform::ReportServiceSwitchFailure(switches, distrust, messages);
            return 1;
        }
    }
    // The service runs in the control group, whose members' front-ends reach its socket.
    if (switches.install && !platform::EnsureControlGroup(platform::RunProgramOnPath))
        std::fprintf(stderr, "korvane: cannot create the group %s\n", platform::kControlGroupName);
    // A failure to create the group above only prints a line; the exit status follows
    // RunServiceSwitches alone.
    return platform::RunServiceSwitches(switches, service, programFile, messages,
                                        layout.listsFolder)
               ? 0
               : 1;
}

}  // namespace korvane::app
