// The korvane program. Its switches come first and need no display; then it runs as the
// service (headless, started by systemd) or as the tray program of the user's session. The
// routing backend and the settings store are named by the environment (the sandbox sets a
// simulated network and a private registry).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/programs.h"
#include "platform/service.h"

namespace {

std::filesystem::path RunningProgram() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvane;
    try {
        const std::filesystem::path programFile = RunningProgram();
        const platform::ServiceSwitches switches =
            platform::ParseServiceSwitches(std::vector<std::string>(argv + 1, argv + argc));
        platform::SystemdService service(platform::kServiceDisplayName, platform::SystemdFolder(),
                                         platform::FindSystemctl());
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
