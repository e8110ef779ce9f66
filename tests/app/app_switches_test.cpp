// -install and -uninstall as a user types them, without a display: the real program with a
// unit folder of the test's own and a systemctl on PATH that only writes down its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "platform/instance.h"
#include "settings/program_version.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace korvane::test {
namespace {

// Each test gets a fresh TempDir that holds a fake systemctl in bin, a systemd unit folder and a
// runtime folder. Each program run also gets its own folder name, numbered by runs.
class SwitchesTest : public ::testing::Test {
  protected:
    SwitchesTest() {
        // The script appends its argument line to calls, one folder above bin. The tests can then
        // compare the whole sequence of systemctl calls.
        dir.Write("bin/systemctl", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/../calls\"\n");
        // Opening the script and the folder to everyone lets the program reach them even when run
        // as another user through setpriv.
        std::filesystem::permissions(dir / "bin/systemctl", std::filesystem::perms::all);
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    }

    // The display variables get no value, so the program is run without a display. The unit and
    // runtime folders point into the temp dir. bin comes first in PATH, so the fake systemctl is
    // found before any real one.
    Environment Headless() const {
        return {{"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"QT_QPA_PLATFORM", std::nullopt},
                {"KORVANE_SYSTEMD_DIR", (dir / "systemd").string()},
                {"KORVANE_RUNTIME_DIR", (dir / "run").string()},
                {"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}};
    }
    // prefix is taken by value and grows into prefix, then program, then switches. A wrapper
    // command given as prefix therefore runs the program.
    ProgramResult Korvane(std::vector<std::string> switches, std::vector<std::string> prefix = {}) {
        prefix.push_back(BuiltProgram("korvane").string());
        prefix.insert(prefix.end(), switches.begin(), switches.end());
        return RunProgram(prefix, Headless(), dir / ("run-" + std::to_string(++runs)));
    }
    bool UnitInstalled() const { return std::filesystem::exists(dir / "systemd/Korvane.service"); }

    TempDir dir;
    int runs = 0;
};

// Install, a second install, a silent uninstall and an uninstall of a missing unit, in that order,
// each depending on what the one before left behind.
TEST_F(SwitchesTest, InstallAndUninstallReportOnStandardOutputAndTellSystemctl) {
    ProgramResult installed = Korvane({"-install"});
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(installed.out, "Korvane: Service installed successfully\n");
    EXPECT_EQ(installed.err, "");
    ASSERT_TRUE(UnitInstalled());
    EXPECT_NE(
        dir.Read("systemd/Korvane.service").find("ExecStart=" + BuiltProgram("korvane").string()),
        std::string::npos);

    // The slash form in upper case is accepted as -install. With the unit already present the
    // install fails, and -silent still lets the error reach standard error.
    ProgramResult again = Korvane({"/INSTALL", "-silent"});
    EXPECT_NE(again.status, 0);
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("Service \"Korvane\" failed to install with error: "),
              std::string::npos)
        << again.err;

    ProgramResult silent = Korvane({"-uninstall", "-silent"});
    EXPECT_EQ(silent.status, 0) << silent.err;
    EXPECT_EQ(silent.out + silent.err, "");
    EXPECT_FALSE(UnitInstalled());
    // Exactly four lines: the failed second install told systemctl nothing.
    EXPECT_EQ(
        dir.Read("calls"),
        "daemon-reload\nenable Korvane.service\ndisable --now Korvane.service\ndaemon-reload\n");

    // With no unit left, uninstalling fails with a non-zero status.
    ProgramResult missing = Korvane({"-uninstall"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("Service \"Korvane\" failed to uninstall with error: "),
              std::string::npos)
        << missing.err;
}

// Help and version end at once; anything the program does not take is a usage error that never
// starts it (no unit written, systemctl not told).
TEST_F(SwitchesTest, HelpVersionAndUnknownSwitchesEndWithoutStarting) {
    // Output is compared with starts_with, so an empty out or err in a case checks nothing for
    // that stream.
    struct Case {
        std::vector<std::string> switches;
        int status;
        std::string out;  // the start of standard output
        const char* err;  // the start of standard error
    };
    // Every status-2 case must print the full usage line somewhere on standard error.
    const std::string usage = "Usage: korvane [-install | -uninstall] [-silent]\n";
    const std::string version = std::string("korvane ") + settings::kProgramVersion + "\n";
    // Help wins over -install and over an unknown switch that comes before it. "-style fusion" and
    // "-platform offscreen" are taken as pairs. "-platform" without a value, "--instal", a stray
    // "now" and an empty argument are all refused.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: korvane", ""},
        {{"-h"}, 0, "Usage: korvane", ""},
        {{"/HELP"}, 0, "Usage: korvane", ""},
        {{"-install", "--help"}, 0, "Usage: korvane", ""},
        {{"-bogus", "-h"}, 0, "Usage: korvane", ""},
        {{"--version"}, 0, version, ""},
        {{"-style", "fusion", "--version"}, 0, version, ""},
        {{"-x"}, 2, "", "korvane: unknown switch \"-x\"\nUsage: korvane"},
        {{"--instal"}, 2, "", "korvane: unknown switch \"--instal\"\nUsage: korvane"},
        {{"-install", "now"}, 2, "", "korvane: unknown switch \"now\"\nUsage: korvane"},
        {{"-platform", "offscreen", "-z"}, 2, "", "korvane: unknown switch \"-z\"\n"},
        {{"-platform"}, 2, "", "korvane: unknown switch \"-platform\"\n"},
        {{""}, 2, "", "korvane: unknown switch \"\"\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Brackets make the empty argument show as "[] " in failure messages.
        for (const std::string& argument : c.switches) shown += "[" + argument + "] ";
        const ProgramResult result = Korvane(c.switches);
        EXPECT_EQ(result.status, c.status) << shown << result.err;
        EXPECT_TRUE(result.out.starts_with(c.out)) << shown << result.out;
        EXPECT_TRUE(result.err.starts_with(c.err)) << shown << result.err;
        // Help output must also mention --version.
        if (c.status == 0 && c.out.starts_with("Usage")) {
            EXPECT_NE(result.out.find("--version"), std::string::npos) << shown;
        }
        if (c.status == 2) {
            EXPECT_NE(result.err.find(usage), std::string::npos) << shown;
        }
    }
    // None of the thirteen runs, including the two that carried -install, wrote a unit or ran
    // systemctl.
    EXPECT_FALSE(UnitInstalled());
    EXPECT_FALSE(std::filesystem::exists(dir / "calls")) << "systemctl was not told anything";
}

TEST_F(SwitchesTest, RefusedWhileAnotherCopyRuns) {
    // Runs that are not root end before taking the lock, so the lock message can only be reached
    // as root.
    if (geteuid() != 0) GTEST_SKIP() << "only root gets as far as the lock";
    // Holding the instance lock on the program's own runtime folder makes the program see another
    // copy running.
    platform::SingleInstance running(dir / "run");
    ASSERT_TRUE(running.IsOnlyCopy()) << running.Problem();
    for (const char* name : {"-install", "-uninstall"}) {
        ProgramResult refused = Korvane({name});
        EXPECT_EQ(refused.status, 1) << name;
        EXPECT_NE(refused.err.find("Ошибка: Копия программы уже запущена\n"), std::string::npos)
            << refused.err;
        EXPECT_FALSE(UnitInstalled());
        EXPECT_EQ(dir.Read("calls"), "");
    }
}

TEST_F(SwitchesTest, InstallByANormalUserSaysToUseRoot) {
    std::vector<std::string> asUser;
    // As root, setpriv drops to another uid and gid and clears the groups so the program meets the
    // permission refusal. A normal user runs the program directly.
    if (geteuid() == 0)
        asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    ProgramResult refused = Korvane({"-install"}, asUser);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("failed to install with error: \"Permission denied: run it as root "
                               "(sudo korvane -install)\""),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(UnitInstalled());
    EXPECT_EQ(dir.Read("calls"), "");
}

// The unit as a packager checks it; skipped where systemd-analyze is not installed.
TEST_F(SwitchesTest, UnitPassesSystemdAnalyzeWithLowExposure) {
    // Both systemd-analyze checks run on the unit file written in the temp dir, not on an
    // installed system.
    if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
    ASSERT_EQ(Korvane({"-install", "-silent"}).status, 0);
    const std::string unit = (dir / "systemd/Korvane.service").string();

    ProgramResult verify =
        RunProgram({"/usr/bin/systemd-analyze", "verify", unit}, {}, dir / "verify");
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.err, "");

    ProgramResult security =
        RunProgram({"/usr/bin/systemd-analyze", "security", "--offline=true", "--no-pager", unit},
                   {}, dir / "security");
    // The capture takes one digit after the point. std::stod turns it into the level, which must
    // be at most 4.0.
    std::smatch level;
    ASSERT_TRUE(std::regex_search(security.out, level,
                                  std::regex("Overall exposure level for Korvane.service: "
                                             "([0-9]+\\.[0-9])")))
        << security.out << security.err;
    EXPECT_LE(std::stod(level[1]), 4.0) << security.out;
    // Printed so the exposure level shows in the test output even when the test passes.
    std::printf("exposure %s\n", level[1].str().c_str());
}

// Root's unit must not run a program another user can replace.
TEST_F(SwitchesTest, InstallFromAFolderAnotherUserOwnsIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    // The test's own uid for the folder owner. The expected message must name this same number.
    constexpr uid_t kStranger = 4242;
    // The fixture opened the temp dir to everyone. Setting 0755 removes that, so only the
    // stranger-owned folder is left to trigger the refusal.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    std::filesystem::create_directories(dir / "users/korvane");
    // A copy, not a link, so the program's own path lies inside the stranger's folder.
    std::filesystem::copy_file(BuiltProgram("korvane"), dir / "users/korvane/korvane");
    ASSERT_EQ(chown((dir / "users/korvane").c_str(), kStranger, kStranger), 0);
    const std::vector<std::string> command = {(dir / "users/korvane/korvane").string(), "-install"};
    // Runs the copy directly, because Korvane() always runs the built program.
    const ProgramResult result = RunProgram(command, Headless(), dir / "refused");
    EXPECT_NE(result.status, 0);
    EXPECT_FALSE(UnitInstalled());
    EXPECT_NE(result.err.find((dir / "users/korvane").string() + " belongs to user 4242"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "calls")) << "systemctl was not told anything";
}

}  // namespace
}  // namespace korvane::test
