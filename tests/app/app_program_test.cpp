// The korvane program itself: sim network, private registry and runtime folder, no display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/control_socket.h"
#include "support/ended_process.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// Simulated adapters and routes, read by the sim backend through KORVANE_SIM_NETWORK; the default
// route uses enp3s0's gateway, the same one the settings name.
constexpr char kNetwork[] = R"(adapter 2 enp3s0 10.20.30.41 255.255.255.0 gateway 10.20.30.1
adapter 3 wlan0 192.168.7.23 255.255.255.0 gateway 192.168.7.1
route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 1
)";

// A REGEDIT4 text hive, written as HKEY_LOCAL_MACHINE.reg in the private registry folder.
constexpr char kSettings[] =
    "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Korvane]\n"
    "\"Version\"=\"1.2b\"\n\"GatewayAddress\"=\"10.20.30.1\"\n"
    "\"Tarvel_Adapter\"=\"enp3s0\"\n";

class ProgramTest : public ::testing::Test {
  protected:
    ProgramTest() {
        dir.Write("network.txt", kNetwork);
        dir.Write("registry/HKEY_LOCAL_MACHINE.reg", kSettings);
    }
    ~ProgramTest() override {
        if (pid_ > 0) {
            // Kill and reap, so that no test leaves a running or zombie child even after a failed
            // assertion.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::filesystem::path socketFile() const { return dir / "run" / "control"; }

    void Start() {
        // The environment is changed only in the child, so the test process keeps its own; every
        // folder points into the temporary directory.
        pid_ = fork();
        if (pid_ == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("KORVANE_BACKEND", "sim", 1);
            setenv("KORVANE_SIM_NETWORK", (dir / "network.txt").c_str(), 1);
            setenv("KORVANE_REGISTRY_DIR", (dir / "registry").c_str(), 1);
            setenv("KORVANE_RUNTIME_DIR", (dir / "run").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
            execl(KORVANE_PROGRAM_DIR "korvane", "korvane", nullptr);
            // _exit keeps the child from running the test process's exit handlers when exec fails.
            _exit(127);
        }
    }

    // The answer to a state request once the program listens; "" when it never did.
    std::string StateWhenReady() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            try {
                // A missing or refusing socket throws; the loop retries every 50 ms until the
                // 30-second deadline.
                return platform::SendControlRequest(socketFile(), "27991", 5s);
            } catch (const platform::ControlSocketError&) {
                std::this_thread::sleep_for(50ms);
            }
        }
        return "";
    }

    // The exit status, or -1 when the program did not end in time or was killed.
    int WaitForEnd() {
        // 200 polls of 50 ms give the program about 10 seconds to end.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Cleared so the destructor does not kill a process that has already been reaped.
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }

    test::TempDir dir;
    pid_t pid_ = 0;
};

TEST_F(ProgramTest, StopRequestEndsTheProgramInOrderWithoutLeavingItsSocket) {
    Start();
    // rfind at position 0 checks that the reply begins with "27992 ".
    ASSERT_EQ(StateWhenReady().rfind("27992 ", 0), 0u);
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(WaitForEnd(), 0);
    EXPECT_FALSE(std::filesystem::exists(socketFile()));
}

TEST_F(ProgramTest, StartRemovesTemporariesThatAKilledRunLeftBesideTheHive) {
    // A child that has exited and been reaped leaves a pid with no live process, so the temporary
    // named after it belongs to a finished writer.
    pid_t ended = fork();  // a writer that is gone for certain
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const std::string stale =
        "registry/.HKEY_LOCAL_MACHINE.reg.korvane-tmp." + std::to_string(ended) + ".Qw3rTy";
    dir.Write(stale, "REGEDIT4\n\n[HKEY_LOCAL_MACH");
    Start();
    ASSERT_NE(StateWhenReady(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / stale));
}

}  // namespace
}  // namespace korvane
