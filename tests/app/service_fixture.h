#pragma once
// A service-mode korvane of the test's own, started as systemd starts it: a copy of the
// program in a program folder with its lists (and plug-ins when asked), a registry, runtime
// folder and unit folder of its own, $INVOCATION_ID, and a notify socket the test reads.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/control_socket.h"
#include "platform/service.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace korvane::test {

class ServiceFixture {
  public:
    explicit ServiceFixture(const std::string& backend) : backend_(backend) {
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all &
                                                     ~std::filesystem::perms::others_write &
                                                     ~std::filesystem::perms::group_write);
        std::filesystem::create_directories(dir / "program/Lists");
        CopyFromBuild("korvane");
        // Installed for the user the test runs as, so that this user's copy is the service.
        dir.Write("systemd/Korvane.service",
                  "[Service]\nExecStart=" + (dir / "program/korvane").string() +
                      "\nUser=" + platform::CurrentUserName() + "\n");
        notify_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (dir / "notify").string();
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        bind(notify_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        timeval timeout{20, 0};
        setsockopt(notify_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
    ~ServiceFixture() { close(notify_); }

    // A hard link where the build and the temporary folder share a file system, else a copy.
    void CopyFromBuild(const std::string& name) {
        std::error_code noLink;
        std::filesystem::create_hard_link(BuiltProgram(name), dir / "program" / name, noLink);
        if (noLink) std::filesystem::copy_file(BuiltProgram(name), dir / "program" / name);
    }

    // The machine hive as REGEDIT4 text: "[key]" lines and "name"=value lines.
    void WriteHive(const std::string& body) {
        dir.Write("registry/HKEY_LOCAL_MACHINE.reg", "REGEDIT4\n\n" + body);
    }

    Environment ServiceEnvironment() const {
        return {{"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"QT_QPA_PLATFORM", std::nullopt},
                {"INVOCATION_ID", "0123456789abcdef0123456789abcdef"},
                {"NOTIFY_SOCKET", (dir / "notify").string()},
                {"KORVANE_BACKEND", backend_},
                {"KORVANE_SIM_NETWORK", (dir / "network.txt").string()},
                {"KORVANE_REGISTRY_DIR", (dir / "registry").string()},
                {"KORVANE_RUNTIME_DIR", (dir / "run").string()},
                {"KORVANE_SYSTEMD_DIR", (dir / "systemd").string()},
                {"XDG_CONFIG_HOME", (dir / "config").string()}};
    }

    // Starts the service (behind `prefix`, a command that runs the program named last).
    ProgramRun& Start(const Environment& changes = {}, std::vector<std::string> prefix = {}) {
        Environment environment = ServiceEnvironment();
        for (const auto& [name, value] : changes) environment[name] = value;
        prefix.push_back((dir / "program/korvane").string());
        service = std::make_unique<ProgramRun>(prefix, environment,
                                               dir / ("service-" + std::to_string(++runs_)));
        return *service;
    }

    // korvanectl run to its end against this service.
    ProgramResult Ctl(const std::string& command) {
        return RunProgram({BuiltProgram("korvanectl").string(), command},
                          {{"KORVANE_RUNTIME_DIR", (dir / "run").string()}},
                          dir / ("ctl-" + std::to_string(++runs_)));
    }

    // The next state line the program sent to systemd; "" when none came in time.
    std::string Notification() {
        char buffer[512];
        const ssize_t got = recv(notify_, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

    std::string Request(const std::string& line) {
        return platform::SendControlRequest(dir / "run/control", line, std::chrono::seconds(20));
    }

    // Another copy of the program beside the service, run to its end.
    ProgramResult RunCopy(const Environment& changes, std::vector<std::string> prefix = {}) {
        Environment environment = ServiceEnvironment();
        for (const auto& [name, value] : changes) environment[name] = value;
        prefix.push_back((dir / "program/korvane").string());
        return RunProgram(prefix, environment, dir / ("copy-" + std::to_string(++runs_)));
    }

    TempDir dir;
    std::unique_ptr<ProgramRun> service;

  private:
    std::string backend_;
    int notify_ = -1;
    int runs_ = 0;
};

// The settings of a machine whose exchange adapter is `exchange` (gateway 10.20.30.1) and
// whose second adapter is `second`, with the blocking method given and `more` value lines.
inline std::string WallSettings(const std::string& exchange, const std::string& second,
                                const std::string& foreignGateway, int blockingMethod,
                                const std::string& more = "") {
    return "[HKEY_LOCAL_MACHINE\\Software\\Korvane]\n"
           "\"Version\"=\"1.2b\"\n"
           "\"GatewayAddress\"=\"10.20.30.1\"\n"
           "\"ForeignGatewayAddress\"=\"" +
           foreignGateway +
           "\"\n"
           "\"Tarvel_Adapter\"=\"" +
           exchange +
           "\"\n"
           "\"Loopback_Adapter\"=\"" +
           second +
           "\"\n"
           "\"BlockByLoopback\"=dword:0000000" +
           std::to_string(blockingMethod) + "\n" + more + "\n";
}

// The sim network of the service tests (the exchange adapter eth0, the second adapter wlan0,
// a default route through the exchange) and a one-subnet list in the program folder.
inline void WriteSimNetworkAndList(ServiceFixture& fixture) {
    fixture.dir.Write(
        "network.txt",
        "adapter 2 eth0 10.20.30.41 255.255.255.0 gateway 10.20.30.1 description Exchange\n"
        "adapter 3 wlan0 192.168.7.23 255.255.255.0 gateway 192.168.7.1 description Second\n"
        "route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 1\n");
    fixture.dir.Write("program/Lists/tarvel-list.lst", "10.50.0.0/16\r\n");
}

}  // namespace korvane::test
