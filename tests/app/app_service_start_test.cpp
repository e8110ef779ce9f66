// Odd starts of the service: settings from an old version with nobody to ask, settings it
// refuses, and the modes of what it keeps (the password's digest among it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/service_fixture.h"
#include "core/password.h"
#include "platform/service.h"

namespace korvane::test {
namespace {

using namespace std::chrono_literals;

class ServiceStartTest : public ::testing::Test {
  protected:
    ServiceStartTest() : fixture("sim") { WriteSimNetworkAndList(fixture); }
    std::string Hive() const { return fixture.dir.Read("registry/HKEY_LOCAL_MACHINE.reg"); }
    mode_t HiveMode() const {
        struct stat info {};
        EXPECT_EQ(stat((fixture.dir / "registry/HKEY_LOCAL_MACHINE.reg").c_str(), &info), 0);
        return info.st_mode & 07777;
    }

    ServiceFixture fixture;
};

// A key without "Version" is an old version's: a person would be asked whether to delete it.
TEST_F(ServiceStartTest, OldSettingsWithNobodyToAskAreKeptAndTheServiceStaysUp) {
    const std::string digest = core::PasswordDigestText("secret");
    fixture.WriteHive(
        "[HKEY_LOCAL_MACHINE\\Software\\Korvane]\n\"GatewayAddress\"=\"10.20.30.1\"\n"
        "\"Tarvel_Adapter\"=\"eth0\"\n\"Loopback_Adapter\"=\"wlan0\"\n\"Password\"=\"" +
        digest + "\"\n");
    ProgramRun& service = fixture.Start();
    ASSERT_EQ(fixture.Notification(), "READY=1") << service.Err();
    EXPECT_EQ(fixture.Request("27991").rfind("27992 ", 0), 0u);
    EXPECT_NE(Hive().find("\"Password\"=\"" + digest + "\""), std::string::npos) << Hive();
    EXPECT_NE(Hive().find("\"GatewayAddress\"=\"10.20.30.1\""), std::string::npos) << Hive();
    EXPECT_NE(service.Err().find("Найдена старая версия Korvane"), std::string::npos)
        << service.Err();
    EXPECT_NE(service.Err().find("[Нет] (nobody to ask: nothing is deleted)"), std::string::npos)
        << service.Err();
    EXPECT_FALSE(service.Wait(200ms)) << "the service ended: " << service.Err();
}

// A gateway the program refuses ends every start alike: systemd must not loop on it, and shows
// the service as failed with the reason in the journal.
TEST_F(ServiceStartTest, RefusedSettingsEndTheStartWithAStatusThatIsNotRestarted) {
    fixture.WriteHive(
        "[HKEY_LOCAL_MACHINE\\Software\\Korvane]\n\"Version\"=\"1.2b\"\n"
        "\"GatewayAddress\"=\"10.20.30.999\"\n\"Tarvel_Adapter\"=\"eth0\"\n"
        "\"Loopback_Adapter\"=\"wlan0\"\n");
    ProgramRun& service = fixture.Start();
    EXPECT_EQ(service.Wait(20s), platform::kExitRefusedSettings) << service.Err();
    EXPECT_NE(service.Err().find("Основной шлюз имеет неверный формат"), std::string::npos)
        << service.Err();
    EXPECT_NE(service.Err().find("cannot start with these settings"), std::string::npos)
        << service.Err();
    const std::string unit = platform::ServiceUnitText("/opt/korvane/korvane");
    EXPECT_NE(unit.find("\nRestartPreventExitStatus=" +
                        std::to_string(platform::kExitRefusedSettings) + "\n"),
              std::string::npos)
        << unit;
}

// Hives written before by a looser program are made private at start.
TEST_F(ServiceStartTest, TheMachineHiveIsMadePrivateAtStart) {
    fixture.WriteHive(WallSettings("eth0", "wlan0", "192.168.7.1", 0) + "\"Password\"=\"" +
                      core::PasswordDigestText("secret") + "\"\n");
    std::filesystem::permissions(fixture.dir / "registry/HKEY_LOCAL_MACHINE.reg",
                                 std::filesystem::perms(0644));
    ProgramRun& service = fixture.Start();
    ASSERT_EQ(fixture.Notification(), "READY=1") << service.Err();
    EXPECT_EQ(HiveMode(), 0600u);
    ASSERT_EQ(fixture.Request("27971"), "27981 0");  // a save on the way
    EXPECT_EQ(HiveMode(), 0600u);
}

}  // namespace
}  // namespace korvane::test
