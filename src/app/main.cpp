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
#include "platform/command_line.h"
#include "platform/service.h"
#include "settings/program_version.h"

namespace {

// The exit status of a command line the program does not take, as shells and getopt use it.
constexpr int kExitUsage = 2;

std::filesystem::path RunningProgram() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvane;
    // Answered before anything else: no display, no lock, no settings needed.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const platform::CommandLine line = platform::ReadCommandLine(arguments);
    switch (line.request) {
        case platform::CommandLine::Request::Help:
            std::fputs(platform::ProgramUsage().c_str(), stdout);
            return 0;
        case platform::CommandLine::Request::Version:
            std::printf("korvane %s\n", settings::kProgramVersion);
            return 0;
        case platform::CommandLine::Request::Unknown:
            std::fprintf(stderr, "korvane: unknown switch \"%s\"\n%s", line.unknown.c_str(),
                         platform::ProgramUsage().c_str());
            return kExitUsage;
        case platform::CommandLine::Request::Run:
            break;
    }
    try {
        const std::filesystem::path programFile = RunningProgram();
        const platform::ServiceSwitches switches = platform::ParseServiceSwitches(arguments);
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
