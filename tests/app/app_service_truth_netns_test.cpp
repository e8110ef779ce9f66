// The service tells the requested state from what the table holds, on the real kernel inside a
// private network namespace: without the right to change routes it answers that it failed and
// why; a restart that finds the wall shows it and can take it down; and a service nobody has
// configured leaves the table as it found it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <thread>

#include "app/service_fixture.h"
#include "support/netns.h"

namespace korvane::test {
namespace {

using namespace std::chrono_literals;

std::string Output(const std::string& command) {
    std::string output;
    EXPECT_EQ(RunCommand(command, &output), 0) << command << ": " << output;
    return output;
}

// Both families, every table, as `ip` prints them.
std::string WholeTable() {
    return Output("ip route show table all") + "----\n" + Output("ip -6 route show table all");
}

// The table once the kernel has given the fresh links their IPv6 link-local addresses.
std::string SettledTable() {
    for (int tries = 0; tries < 50; ++tries) {
        if (Output("ip -6 addr show tentative").empty()) break;
        std::this_thread::sleep_for(100ms);
    }
    return WholeTable();
}

bool AnyRoute(const std::function<bool(const std::string&)>& test) {
    const auto routes = IpRoutes();
    return std::any_of(routes.begin(), routes.end(), test);
}

class ServiceTruthNetnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KORVANE_REQUIRE_PRIVATE_NETNS();
        SetUpExchangeAndSecondLinks();
        fixture = std::make_unique<ServiceFixture>("netlink");
        fixture->dir.Write("program/Lists/tarvel-list.lst", "10.50.0.0/16\r\n10.51.0.0/16\r\n");
    }

    ProgramRun& StartReady(std::vector<std::string> prefix = {}) {
        ProgramRun& service = fixture->Start({}, std::move(prefix));
        EXPECT_EQ(fixture->Notification(), "READY=1") << service.Err();
        return service;
    }

    void Stop(ProgramRun& service) {
        service.Signal(SIGTERM);
        ASSERT_EQ(service.Wait(20s), 0) << service.Err();
        ASSERT_EQ(fixture->Notification(), "STOPPING=1");
    }

    std::unique_ptr<ServiceFixture> fixture;
};

// A container or a drop-in took CAP_NET_ADMIN: every route is refused. Old callers get their
// old answers; korvanectl fails and names the count and the kernel's reason.
TEST_F(ServiceTruthNetnsTest, WithoutTheRightToChangeRoutesActivationFailsAndSaysWhy) {
    if (!std::filesystem::exists("/usr/sbin/capsh")) GTEST_SKIP() << "capsh (libcap2-bin) missing";
    fixture->WriteHive(WallSettings("kx0", "ks0", "192.168.5.1", 1));
    const std::string before = SettledTable();
    ProgramRun& service =
        StartReady({"/usr/sbin/capsh", "--drop=cap_net_admin", "--", "-c", "exec \"$0\""});

    // The list's two routes and the wall's IPv6 default route.
    const ProgramResult activate = fixture->Ctl("activate");
    EXPECT_EQ(activate.status, 1) << activate.out << activate.err;
    EXPECT_EQ(activate.out.rfind("on\nnot in the routing table: 3 of 3 route changes refused (not "
                                 "created): Access is denied.",
                                 0),
              0u)
        << activate.out;
    EXPECT_NE(activate.err.find("korvanectl: the routing table does not hold the activated "
                                "state: 3 of 3 route changes refused"),
              std::string::npos)
        << activate.err;
    EXPECT_NE(activate.err.find("Operation not permitted"), std::string::npos) << activate.err;

    EXPECT_EQ(fixture->Request("27971"), "27981 0");
    EXPECT_EQ(fixture->Request("27991"), "27992 1");
    EXPECT_EQ(fixture->Request("27993").rfind("27994 9 3 of 3 route changes refused", 0), 0u);
    EXPECT_EQ(WholeTable(), before);
    EXPECT_NE(service.Err().find("Ошибка: Проблема при создании правила маршрутизации"),
              std::string::npos)
        << service.Err();
}

// With the right, the same commands succeed: the check is on the table, not on the capability.
TEST_F(ServiceTruthNetnsTest, WithTheRightActivateAndDeactivateSucceed) {
    fixture->WriteHive(WallSettings("kx0", "ks0", "192.168.5.1", 1));
    StartReady();
    const ProgramResult activate = fixture->Ctl("activate");
    EXPECT_EQ(activate.status, 0) << activate.out << activate.err;
    EXPECT_EQ(activate.out, "on\n");
    const ProgramResult deactivate = fixture->Ctl("deactivate");
    EXPECT_EQ(deactivate.status, 0) << deactivate.out << deactivate.err;
    EXPECT_EQ(deactivate.out, "off\n");
}

// "ActivateOnStartup" off; the copy before left the wall (a restart, a crash): the next start
// shows it on, changes nothing, and "Деактивировать" takes it down. A start after that finds
// no wall.
TEST_F(ServiceTruthNetnsTest, RestartThatFindsTheWallShowsItAndDeactivates) {
    for (int method : {1, 0}) {
        SCOPED_TRACE(method);
        SetUpExchangeAndSecondLinks();
        fixture = std::make_unique<ServiceFixture>("netlink");
        fixture->dir.Write("program/Lists/tarvel-list.lst", "10.50.0.0/16\r\n");
        fixture->WriteHive(WallSettings("kx0", "ks0", "192.168.5.1", method));
        {
            ProgramRun& service = StartReady();
            ASSERT_EQ(fixture->Request("27971"), "27981 0");
            Stop(service);
        }
        const auto walled = IpRoutes();
        ASSERT_FALSE(
            AnyRoute([](const std::string& r) { return r.starts_with("default via 10.20.30.1"); }));
        {
            ProgramRun& service = StartReady();
            EXPECT_EQ(fixture->Request("27991"), "27992 1") << service.Err();
            EXPECT_EQ(IpRoutes(), walled);
            const ProgramResult deactivate = fixture->Ctl("deactivate");
            EXPECT_EQ(deactivate.status, 0) << deactivate.out << deactivate.err;
            EXPECT_TRUE(AnyRoute([](const std::string& r) {
                return r.starts_with("default via 10.20.30.1 dev kx0");
            }));
            EXPECT_FALSE(AnyRoute([](const std::string& r) {
                return r.find("proto 222") != std::string::npos &&
                       !r.starts_with("default via 10.20.30.1 dev kx0");
            })) << ::testing::PrintToString(IpRoutes());
            Stop(service);
        }
        ProgramRun& service = StartReady();
        EXPECT_EQ(fixture->Request("27991"), "27992 0") << service.Err();
        Stop(service);
    }
}

// A fresh machine: the service starts before anybody chose the exchange adapter. Whatever it
// is asked (also to leave with deactivation), the tables stay byte for byte as they were, and
// it says what to do.
TEST_F(ServiceTruthNetnsTest, UnconfiguredServiceLeavesTheTableAsItWas) {
    Shell("ip route add 10.99.0.0/16 via 192.168.5.1 dev ks0");  // someone else's route
    const std::string empty;
    const std::string eager =
        "[HKEY_LOCAL_MACHINE\\Software\\Korvane]\n\"Version\"=\"1.2b\"\n"
        "\"ActivateOnStartup\"=dword:00000001\n"
        "\"MonitorDefaultGatewayPeriod\"=dword:00000001\n\n";
    for (const std::string* hive : {&empty, &eager}) {
        SCOPED_TRACE(*hive);
        fixture = std::make_unique<ServiceFixture>("netlink");
        fixture->dir.Write("program/Lists/tarvel-list.lst", "10.50.0.0/16\r\n");
        if (!hive->empty()) fixture->WriteHive(*hive);
        const std::string before = SettledTable();
        ProgramRun& service = StartReady();
        std::this_thread::sleep_for(2500ms);  // monitor ticks, the start-up activation
        fixture->Request("27971");
        const std::string table = fixture->Request("27993");
        EXPECT_NE(table.find(" the exchange adapter is not chosen yet: choose"), std::string::npos)
            << table;
        const ProgramResult activate = fixture->Ctl("activate");
        EXPECT_EQ(activate.status, 1);
        EXPECT_NE(activate.err.find("the exchange adapter is not chosen yet"), std::string::npos)
            << activate.err;
        EXPECT_EQ(fixture->Request("MenuExit"), "1");  // answered Yes: deactivation
        EXPECT_EQ(service.Wait(20s), 0) << service.Err();
        EXPECT_EQ(WholeTable(), before);
        const std::string stored = fixture->dir.Read("registry/HKEY_LOCAL_MACHINE.reg");
        EXPECT_EQ(stored.find("Tarvel_Adapter"), std::string::npos) << stored;
    }
}

}  // namespace
}  // namespace korvane::test
