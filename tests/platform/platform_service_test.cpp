/*
 * Tests the systemd service layer: parsing of the command-line switches, the unit text built from
 * a program path and an optional lists folder, and SystemdService's install, uninstall, account
 * lookup and service-mode detection. FakeSystemctl records each systemctl argument list instead of
 * running anything, and can make one verb fail, so a test checks both the calls made and what is
 * left in a temporary folder. ServiceInstallTest gives each test a fresh temporary directory whose
 * "systemd" subfolder is the unit folder. PackagedServiceTest adds a vendor folder that already
 * holds a unit, so installing and uninstalling there only enable and disable it.
 * RunServiceSwitches reports through ScriptedMessages, whose shown list the tests read back.
 */
#include <gtest/gtest.h>

#include "platform/service.h"
#include "support/temp_dir.h"

namespace korvane::platform {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// systemctl as a recorder: never the real one. `failOn` names a verb that fails.
struct FakeSystemctl {
    // The lambda captures this, so the recorder must outlive every SystemdService given this
    // runner; the fixture keeps both as members. The exit status is 1 only when the first
    // argument, the verb, equals failOn: with failOn set to "enable", {"enable",
    // "Korvane.service"} fails but {"daemon-reload"} succeeds.
    SystemctlRunner Runner() {
        return [this](const std::vector<std::string>& arguments) {
            calls.push_back(arguments);
            return arguments.front() == failOn ? 1 : 0;
        };
    }
    // Each call's whole argument list in call order, compared as a unit against the expected
    // Calls.
    Calls calls;
    // Read through this at every call, so it counts from the next call on even after the runner
    // was handed out.
    std::string failOn;
};

// A switch counts only when the whole argument is one prefix character (-, / or \) followed by the
// name in any case. "install" with no prefix, "--install" with two prefix characters and
// "-installer" with trailing text all fail. Flags are independent, so {"/INSTALL", "-Silent"} sets
// install and silent.
TEST(PlatformServiceTest, SwitchesAreWholeArgumentsWithAPrefixInAnyCase) {
    struct Case {
        std::vector<std::string> arguments;
        bool install, uninstall, silent;
    };
    const Case cases[] = {
        {{}, false, false, false},
        {{"-install"}, true, false, false},
        {{"/INSTALL", "-Silent"}, true, false, true},
        {{"\\uninstall"}, false, true, false},
        {{"install"}, false, false, false},
        {{"--install"}, false, false, false},
        {{"-installer"}, false, false, false},
        {{"-silent"}, false, false, true},
    };
    for (const Case& c : cases) {
        // Labels each failure with the case's first argument, or with nothing for the case that
        // has no arguments.
        SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments.front());
        ServiceSwitches switches = ParseServiceSwitches(c.arguments);
        EXPECT_EQ(switches.install, c.install);
        EXPECT_EQ(switches.uninstall, c.uninstall);
        EXPECT_EQ(switches.silent, c.silent);
    }
}

// Each blank becomes an underscore, so "Korvane wall 2" gives "Korvane_wall_2"; a name without
// blanks is returned unchanged.
TEST(PlatformServiceTest, ServiceNameReplacesBlanks) {
    EXPECT_EQ(ServiceNameOf("Korvane"), "Korvane");
    EXPECT_EQ(ServiceNameOf("Korvane wall 2"), "Korvane_wall_2");
}

// The lines a service manager acts on; the rest of the unit is hardening, checked by
// systemd-analyze in the program's tests.
TEST(PlatformServiceTest, UnitStartsTheProgramAtBootAsRootAndTellsWhenReady) {
    // Each expected line is searched with a newline in front, so it must begin a line of the unit
    // rather than sit inside another one.
    const std::string text = ServiceUnitText("/opt/korvane/korvane");
    for (const char* line :
         {"Description=Korvane\n", "Type=notify\n", "ExecStart=/opt/korvane/korvane\n",
          "User=root\n", "Restart=on-failure\n", "StateDirectory=korvane\n",
          "RuntimeDirectory=korvane\n", "CapabilityBoundingSet=CAP_NET_ADMIN\n",
          "ReadWritePaths=-/opt/korvane/Lists\n", "WantedBy=multi-user.target\n"})
        EXPECT_NE(text.find(std::string("\n") + line), std::string::npos) << line;
    // Any '{' left in the text would mean a template field that was never replaced.
    EXPECT_EQ(text.find('{'), std::string::npos) << "a placeholder left unfilled";
}

TEST(PlatformServiceTest, ProgramPathIsOneWordOfExecStart) {
    auto execStart = [](const std::string& program) {
        std::string text = ServiceUnitText(program);
        // 10 is the length of "ExecStart=", so begin points just past it and substr takes the rest
        // of that line.
        auto begin = text.find("ExecStart=") + 10;
        return text.substr(begin, text.find('\n', begin) - begin);
    };
    // A blank would split the path into two words, so the path is wrapped in double quotes.
    EXPECT_EQ(execStart("/opt/my tools/korvane"), "\"/opt/my tools/korvane\"");
    // Without a blank there are no quotes; % is doubled and $ is doubled so systemd keeps them
    // literal instead of expanding a specifier or a variable.
    EXPECT_EQ(execStart("/opt/100%/$HOME/korvane"), "/opt/100%%/$$HOME/korvane");
    // Inside the quotes, a double quote and a backslash are each escaped with a backslash.
    EXPECT_EQ(execStart("/opt/a\"b\\c/korvane"), "\"/opt/a\\\"b\\\\c/korvane\"");

    const std::string text = ServiceUnitText("/opt/my 100%/korvane");
    // With no lists folder given, it is the program's folder plus "/Lists". The "-" prefix, which
    // lets the path be absent, goes inside the quotes that the blank requires, and % is still
    // doubled.
    EXPECT_NE(text.find("\nReadWritePaths=\"-/opt/my 100%%/Lists\"\n"), std::string::npos) << text;
}

// A lists folder passed separately becomes ReadWritePaths with or without its trailing slash.
// ExecStart still names only the program.
TEST(PlatformServiceTest, ListsFolderApartFromTheProgramIsTheWritableOne) {
    for (const char* lists : {"/var/lib/korvane/Lists/", "/var/lib/korvane/Lists"}) {
        const std::string text = ServiceUnitText("/usr/lib/korvane/korvane", lists);
        EXPECT_NE(text.find("\nExecStart=/usr/lib/korvane/korvane\n"), std::string::npos);
        EXPECT_NE(text.find("\nReadWritePaths=-/var/lib/korvane/Lists\n"), std::string::npos)
            << text;
    }
}

class ServiceInstallTest : public ::testing::Test {
  protected:
    std::filesystem::path folder() const { return dir / "systemd"; }
    // Each call builds a new SystemdService for the temporary unit folder, wired to the fixture's
    // recorder.
    SystemdService Service() { return SystemdService("Korvane", folder(), systemctl.Runner()); }

    test::TempDir dir;
    FakeSystemctl systemctl;
    ScriptedMessages messages;
};

TEST_F(ServiceInstallTest, InstallWritesTheUnitAndEnablesIt) {
    SystemdService service = Service();
    // No unit file exists yet, so there is no account to read.
    EXPECT_FALSE(service.Account());
    service.Install("/opt/korvane/korvane");
    EXPECT_EQ(service.UnitFile(), folder() / "Korvane.service");
    EXPECT_EQ(dir.Read("systemd/Korvane.service"), ServiceUnitText("/opt/korvane/korvane"));
    // daemon-reload comes first so that systemd knows the new unit before enable acts on it.
    EXPECT_EQ(systemctl.calls, (Calls{{"daemon-reload"}, {"enable", "Korvane.service"}}));
    // The account is read from the User= line of the unit just written.
    EXPECT_EQ(service.Account(), "root");
}

TEST_F(ServiceInstallTest, UninstallDisablesAndRemovesTheUnit) {
    SystemdService service = Service();
    service.Install("/opt/korvane/korvane");
    // Cleared so that only the calls made by Uninstall are compared.
    systemctl.calls.clear();
    service.Uninstall();
    EXPECT_FALSE(std::filesystem::exists(service.UnitFile()));
    // "disable --now" also stops a running service; daemon-reload comes after the file is removed
    // so that systemd drops the unit.
    EXPECT_EQ(systemctl.calls, (Calls{{"disable", "--now", "Korvane.service"}, {"daemon-reload"}}));
    EXPECT_FALSE(service.Account());
}

// When enable fails, Install throws ServiceError and removes the unit file it wrote, so a failed
// install leaves nothing behind.
TEST_F(ServiceInstallTest, FailedEnableLeavesNoUnitBehind) {
    systemctl.failOn = "enable";
    SystemdService service = Service();
    EXPECT_THROW(service.Install("/opt/korvane/korvane"), ServiceError);
    EXPECT_FALSE(std::filesystem::exists(service.UnitFile()));
}

// An empty runner means no systemctl calls at all; the unit file is still written and removed, and
// the account is read from it.
TEST_F(ServiceInstallTest, WithoutSystemctlOnlyTheUnitFileIsWritten) {
    SystemdService service("Korvane", folder(), {});
    service.Install("/opt/korvane/korvane");
    EXPECT_EQ(service.Account(), "root");
    service.Uninstall();
    EXPECT_FALSE(std::filesystem::exists(service.UnitFile()));
}

TEST_F(ServiceInstallTest, SwitchesReportTheirOutcome) {
    SystemdService service = Service();
    const std::string program = "/opt/korvane/korvane";
    // Not silent, so the success message is shown, with the service name as its caption.
    EXPECT_TRUE(RunServiceSwitches({.install = true}, service, program, messages));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Service installed successfully");
    EXPECT_EQ(messages.shown[0].caption, "Korvane");

    // a second install fails: reported even when silent, the unit stays as it was
    EXPECT_FALSE(
        RunServiceSwitches({.install = true, .silent = true}, service, "/other", messages));
    // The second install fails while a unit is already in place. Silent does not hide an error,
    // and the unit keeps the text for the first program rather than "/other".
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(
        messages.shown[1].text.rfind("Service \"Korvane\" failed to install with error: \"", 0), 0u)
        << messages.shown[1].text;
    EXPECT_EQ(messages.shown[1].icon, MessageIcon::Error);
    EXPECT_EQ(dir.Read("systemd/Korvane.service"), ServiceUnitText(program));

    EXPECT_TRUE(
        RunServiceSwitches({.uninstall = true, .silent = true}, service, program, messages));
    // A silent success adds no message, so the count stays at 2.
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(service.UnitFile()));

    // The unit is already gone, so a second uninstall fails and is reported.
    EXPECT_FALSE(RunServiceSwitches({.uninstall = true}, service, program, messages));
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(
        messages.shown[2].text.rfind("Service \"Korvane\" failed to uninstall with error: \"", 0),
        0u)
        << messages.shown[2].text;
}

// An install or uninstall switch means service mode for any user. Without a switch, service mode
// needs an installed unit whose User= matches the current user, compared case-insensitively, so
// "ROOT" matches root.
TEST_F(ServiceInstallTest, ServiceModeWhenSwitchedOrRunningAsTheServiceAccount) {
    SystemdService service = Service();
    EXPECT_TRUE(DetectServiceMode({.install = true}, service, "alice"));
    EXPECT_TRUE(DetectServiceMode({.uninstall = true}, service, "alice"));
    EXPECT_FALSE(DetectServiceMode({}, service, "root"));  // not installed

    service.Install("/opt/korvane/korvane");
    EXPECT_TRUE(DetectServiceMode({}, service, "root"));
    EXPECT_TRUE(DetectServiceMode({}, service, "ROOT"));
    EXPECT_FALSE(DetectServiceMode({}, service, "alice"));

    // The account is read from the unit file at each call, so rewriting the file to User=alice
    // changes the answer at once.
    dir.Write("systemd/Korvane.service", "[Service]\nExecStart=/opt/korvane/korvane\nUser=alice\n");
    EXPECT_TRUE(DetectServiceMode({}, service, "alice"));
    EXPECT_FALSE(DetectServiceMode({}, service, "root"));
}

// The package ships the unit in the vendor folder: -install and -uninstall switch it on and
// off, never write a copy over it nor remove it.
class PackagedServiceTest : public ServiceInstallTest {
  protected:
    void SetUp() override {
        // Written in SetUp, before any test builds its service, so the packaged unit is found from
        // the start.
        dir.Write("vendor/Korvane.service", ServiceUnitText("/usr/lib/korvane/korvane"));
    }
    SystemdService Service() {
        // This hides the base Service(). The search list starts with a folder that does not exist,
        // so the lookup has to go on to the vendor folder.
        return SystemdService("Korvane", folder(), systemctl.Runner(),
                              {dir / "missing", dir / "vendor"});
    }
};

TEST_F(PackagedServiceTest, CountsAsInstalledForServiceMode) {
    SystemdService service = Service();
    // The packaged unit lives in the vendor folder, not in the unit folder that -install writes
    // to.
    EXPECT_EQ(service.PackagedUnitFile(), dir / "vendor/Korvane.service");
    EXPECT_EQ(service.Account(), "root");
    EXPECT_TRUE(DetectServiceMode({}, service, "root"));
    EXPECT_FALSE(DetectServiceMode({}, service, "alice"));
    // A unit of -install's folder overrides the package's, as systemd takes it.
    dir.Write("systemd/Korvane.service", "[Service]\nUser=alice\n");
    // Only the User= line is needed for this; the account now comes from the unit in the -install
    // folder.
    EXPECT_EQ(service.Account(), "alice");
}

TEST_F(PackagedServiceTest, InstallEnablesItAndUninstallDisablesItLeavingTheFile) {
    SystemdService service = Service();
    EXPECT_TRUE(
        RunServiceSwitches({.install = true}, service, "/usr/lib/korvane/korvane", messages));
    // Install enables the packaged unit and writes no copy into the unit folder.
    EXPECT_FALSE(std::filesystem::exists(service.UnitFile()));
    EXPECT_EQ(systemctl.calls, (Calls{{"daemon-reload"}, {"enable", "Korvane.service"}}));
    systemctl.calls.clear();
    EXPECT_TRUE(
        RunServiceSwitches({.uninstall = true}, service, "/usr/lib/korvane/korvane", messages));
    // No daemon-reload follows, since no unit file was removed.
    EXPECT_EQ(systemctl.calls, (Calls{{"disable", "--now", "Korvane.service"}}));
    EXPECT_TRUE(std::filesystem::exists(dir / "vendor/Korvane.service"));
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "Service installed successfully");
    EXPECT_EQ(messages.shown[1].text, "Service uninstalled successfully");
}

// The report names the systemctl command that failed, and the packaged file is kept.
TEST_F(PackagedServiceTest, FailedEnableIsReported) {
    systemctl.failOn = "enable";
    SystemdService service = Service();
    EXPECT_FALSE(
        RunServiceSwitches({.install = true}, service, "/usr/lib/korvane/korvane", messages));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("systemctl enable Korvane.service failed"),
              std::string::npos)
        << messages.shown[0].text;
    EXPECT_TRUE(std::filesystem::exists(dir / "vendor/Korvane.service"));
}

// A start that keeps failing is given up and shown as failed; one that cannot succeed (refused
// settings) is not retried; what the service writes is its own.
TEST(PlatformServiceTest, UnitGivesUpFailingStartsAndKeepsItsFilesPrivate) {
    const std::string text = ServiceUnitText("/opt/korvane/korvane");
    // The position of the [Service] header splits the text: settings that belong to [Unit] must
    // come before it, and service settings after it.
    const std::size_t service = text.find("\n[Service]\n");
    ASSERT_NE(service, std::string::npos);
    for (const char* line : {"StartLimitIntervalSec=600\n", "StartLimitBurst=5\n"})
        EXPECT_LT(text.find(std::string("\n") + line), service) << line << " in [Unit]";
    for (const std::string& line :
         {"RestartPreventExitStatus=" + std::to_string(kExitRefusedSettings) + "\n",
          std::string("StateDirectoryMode=0750\n"), std::string("UMask=0077\n")})
        EXPECT_NE(text.find("\n" + line, service), std::string::npos) << line;
    // No looser UMask may appear anywhere in the unit.
    EXPECT_EQ(text.find("UMask=0022"), std::string::npos);
}

}  // namespace
}  // namespace korvane::platform
