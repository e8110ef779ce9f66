// The korvane program. Its switches come first and need no display; then it runs as the
// service (headless, started by systemd) or as the tray program of the user's session. The
// routing backend and the settings store are named by the environment (the sandbox sets a
// simulated network and a private registry).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/programs.h"
#include "platform/service.h"
#include "settings/program_version.h"

namespace {

std::filesystem::path RunningProgram() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvane;
    // Answered before anything else: no display, no lock, no settings needed.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("korvane %s\n", settings::kProgramVersion);
        return 0;
    }
    try {
        const std::filesystem::path programFile = RunningProgram();
        const platform::ServiceSwitches switches =
            platform::ParseServiceSwitches(std::vector<std::string>(argv + 1, argv + argc));
        platform::SystemdService service(platform::kServiceDisplayName, platform::SystemdFolder(),
                                         platform::FindSystemctl(),
                                         platform::SystemdVendorFolders());
        if (switches.install || switches.uninstall)
            return app::RunSwitches(switches, service, programFile, argc, argv);
        if (platform::DetectServiceMode(switches, service, platform::CurrentUserName()))
            return app::RunService(programFile, argc, argv);
        return app::RunTray(programFile, argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvane: %s\n", error.what());
        return 1;
    }
}
