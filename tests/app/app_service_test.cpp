// The program in service mode as systemd runs it, headless on the simulated network, driven
// over its control socket: ready and stopping reported, a stop request leaving everything as
// it is, "Выгрузить" answered by its default, and every other copy refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "app/service_fixture.h"
#include "core/password.h"

namespace korvane::test {
namespace {

using namespace std::chrono_literals;

class ServiceTest : public ::testing::Test {
  protected:
    ServiceTest() : fixture("sim") {
        WriteSimNetworkAndList(fixture);
        fixture.WriteHive(WallSettings("eth0", "wlan0", "192.168.7.1", 0));
    }
    // The machine hive. A settings save also writes the VPN server's values, which the start
    // leaves out while none is set.
    std::string Hive() const { return fixture.dir.Read("registry/HKEY_LOCAL_MACHINE.reg"); }

    ServiceFixture fixture;
};

TEST_F(ServiceTest, RunsHeadlessTellsSystemdAndAStopRequestLeavesEverythingAsItIs) {
    ProgramRun& service = fixture.Start();
    ASSERT_EQ(fixture.Notification(), "READY=1") << service.Err();
    EXPECT_EQ(fixture.Request("27991"), "27992 0");
    EXPECT_EQ(fixture.Request("27971"), "27981 0");
    EXPECT_EQ(fixture.Request("27991"), "27992 1");
    EXPECT_EQ(fixture.Request("KORVANEUniqString"), "0");  // no window, but an answer
    const auto hive = Hive();

    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(20s), 0) << service.Err();
    EXPECT_EQ(fixture.Notification(), "STOPPING=1");
    EXPECT_EQ(Hive(), hive) << "settings saved on a stop request";
    EXPECT_EQ(hive.find("VPNServerAddress"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(fixture.dir / "run/control"));
    EXPECT_NE(service.Err().find("stopped by signal 15; the routes stay as they are"),
              std::string::npos)
        << service.Err();
}

TEST_F(ServiceTest, ExitRequestTakesTheDefaultAnswerDeactivatesSavesAndEnds) {
    ProgramRun& service = fixture.Start();
    ASSERT_EQ(fixture.Notification(), "READY=1") << service.Err();
    ASSERT_EQ(fixture.Request("27971"), "27981 0");
    const auto hive = Hive();

    EXPECT_EQ(fixture.Request("MenuExit"), "1");
    EXPECT_EQ(service.Wait(20s), 0) << service.Err();  // exit status 0: systemd leaves it
    EXPECT_EQ(fixture.Notification(), "STOPPING=1");
    EXPECT_NE(service.Err().find("Завершение работы Korvane: Деактивировать ли Korvane при "
                                 "выходе? Нажмите \"Да\" чтобы выйти с деактивацией стены"),
              std::string::npos)
        << service.Err();
    EXPECT_NE(service.Err().find("\"Отмена\" - не закрывать Korvane [Да]\n"), std::string::npos)
        << service.Err();
    EXPECT_NE(Hive(), hive);
    EXPECT_NE(Hive().find("\"VPNServerAddress\"=\"\""), std::string::npos) << "settings not saved";
}

// Nobody can type the settings password into a service: the prompt counts as cancelled, the
// guarded command does nothing, and the request is answered all the same.
TEST_F(ServiceTest, PasswordPromptWithNobodyToAnswerCountsAsCancelled) {
    fixture.WriteHive(
        WallSettings("eth0", "wlan0", "192.168.7.1", 0,
                     "\"Password\"=\"" + core::PasswordDigestText("secret") + "\"\n"));
    ProgramRun& service = fixture.Start();
    ASSERT_EQ(fixture.Notification(), "READY=1") << service.Err();
    ASSERT_EQ(fixture.Request("27971"), "27981 0");
    EXPECT_EQ(fixture.Request("27972"), "27982 0");
    EXPECT_EQ(fixture.Request("27991"), "27992 1");
    EXPECT_NE(service.Err().find("Korvane: nobody to ask for the password: cancelled\n"),
              std::string::npos)
        << service.Err();
}

TEST_F(ServiceTest, AnotherCopyBecomesTheServicesWindowOrIsToldWhatToDo) {
    ProgramRun& service = fixture.Start();
    ASSERT_EQ(fixture.Notification(), "READY=1") << service.Err();

    // A second service copy is refused.
    const ProgramResult second = fixture.RunCopy({});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("Ошибка: Копия программы уже запущена\n"), std::string::npos)
        << second.err;

    // A tray copy of a user who may reach the service attaches to it and runs on.
    Environment trayCopy = fixture.ServiceEnvironment();
    trayCopy["INVOCATION_ID"] = std::nullopt;
    trayCopy["KORVANE_SYSTEMD_DIR"] = (fixture.dir / "none").string();
    trayCopy["QT_QPA_PLATFORM"] = "offscreen";
    ProgramRun frontEnd({(fixture.dir / "program/korvane").string()}, trayCopy,
                        fixture.dir / "front-end");
    EXPECT_EQ(frontEnd.Wait(2s), std::nullopt) << frontEnd.Err();
    EXPECT_EQ(frontEnd.Err().find("Копия программы уже запущена"), std::string::npos);
    frontEnd.Signal(SIGTERM);

    // A user outside the group, on the real backend: told how to get the right.
    if (geteuid() == 0) {
        const ProgramResult user = fixture.RunCopy(
            {{"INVOCATION_ID", std::nullopt},
             {"KORVANE_SYSTEMD_DIR", (fixture.dir / "none").string()},
             {"KORVANE_BACKEND", "netlink"},
             {"QT_QPA_PLATFORM", "offscreen"}},
            {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        EXPECT_EQ(user.status, 1);
        EXPECT_NE(user.err.find("sudo usermod -aG korvane $USER"), std::string::npos) << user.err;
    }
    EXPECT_EQ(fixture.Request("27991"), "27992 0");  // the service went on untouched
}

// A tray copy where nobody sees its windows: its boxes go to standard error with their default
// answer, so a request that raises one is still answered.
TEST_F(ServiceTest, TrayCopyOnTheOffscreenPlatformNeverWaitsForABox) {
    fixture.dir.Write("program/Lists/tarvel-list.lst", "10.50.0.0/16\r\n10.60.0.1/16\r\n");
    ProgramRun& tray = fixture.Start({{"INVOCATION_ID", std::nullopt},
                                      {"KORVANE_SYSTEMD_DIR", (fixture.dir / "none").string()},
                                      {"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(WaitForFile(fixture.dir / "run/control", 20s)) << tray.Err();
    EXPECT_EQ(fixture.Request("27971"), "27981 0");
    EXPECT_NE(tray.Err().find("Ошибка: Проблема при создании правила маршрутизации"),
              std::string::npos)
        << tray.Err();
    tray.Signal(SIGTERM);
    EXPECT_EQ(tray.Wait(20s), 0) << tray.Err();
}

TEST_F(ServiceTest, ServiceCopyNotStartedBySystemdEndsWithTheReason) {
    const ProgramResult copy = fixture.RunCopy({{"INVOCATION_ID", std::nullopt}});
    EXPECT_EQ(copy.status, 1);
    EXPECT_NE(copy.err.find("only systemd starts (sudo systemctl start Korvane)"),
              std::string::npos)
        << copy.err;
    EXPECT_FALSE(std::filesystem::exists(fixture.dir / "run/control"));
}

// Without the service and without root: one box (here its line) saying what to do.
TEST_F(ServiceTest, NormalUserWithoutTheServiceIsToldWhatToDo) {
    std::vector<std::string> asUser;
    if (geteuid() == 0)
        asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const ProgramResult user =
        fixture.RunCopy({{"INVOCATION_ID", std::nullopt},
                         {"KORVANE_SYSTEMD_DIR", (fixture.dir / "none").string()},
                         {"KORVANE_BACKEND", "netlink"},
                         {"QT_QPA_PLATFORM", "offscreen"}},
                        asUser);
    EXPECT_EQ(user.status, 1);
    EXPECT_NE(user.err.find("Ошибка: Для переключения маршрутов Korvane нужны права "
                            "администратора. Установите службу командой sudo korvane -install "),
              std::string::npos)
        << user.err;
    EXPECT_EQ(user.err.find("Permission denied"), std::string::npos) << user.err;
}

}  // namespace
}  // namespace korvane::test
