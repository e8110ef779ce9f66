// The service on the real kernel, inside a private network namespace (veth pairs for the
// exchange adapter kx0 and a second adapter ks0): boxes nobody can answer take their default
// at once and the switch goes on, a stop request leaves the wall standing, and the persistent
// routes of the hive come back once per boot.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <sstream>

#include "app/service_fixture.h"
#include "support/netns.h"

namespace korvane::test {
namespace {

using namespace std::chrono_literals;

bool HasRoute(const std::string& route) {
    const auto routes = IpRoutes();
    return std::find(routes.begin(), routes.end(), route) != routes.end();
}

bool HasDefaultRoute() {
    const auto routes = IpRoutes();
    return std::any_of(routes.begin(), routes.end(),
                       [](const std::string& r) { return r.rfind("default", 0) == 0; });
}

const std::string kSubnetRoute = "10.50.0.0/16 via 10.20.30.1 dev kx0 proto 222 metric 1";

class ServiceNetnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KORVANE_REQUIRE_PRIVATE_NETNS();
        SetUpExchangeAndSecondLinks();
        fixture = std::make_unique<ServiceFixture>("netlink");
        fixture->dir.Write("program/Lists/tarvel-list.lst", "10.50.0.0/16\r\n");
    }

    ProgramRun& StartReady() {
        ProgramRun& service = fixture->Start();
        EXPECT_EQ(fixture->Notification(), "READY=1") << service.Err();
        return service;
    }

    std::unique_ptr<ServiceFixture> fixture;
};

// The last subnet of the list cannot be routed (host bits outside its mask, as the kernel
// refuses them): the error goes to the journal with its OK taken, activation stops routing
// there as after that OK (the cleanup took the default route already, the blocking one is not
// added), and the request is answered.
TEST_F(ServiceNetnsTest, RefusedRouteDuringActivationIsReportedAndTheRequestAnswered) {
    fixture->dir.Write("program/Lists/tarvel-list.lst", "10.50.0.0/16\r\n10.60.0.1/16\r\n");
    fixture->WriteHive(WallSettings("kx0", "ks0", "192.168.5.1", 1));
    ProgramRun& service = StartReady();
    EXPECT_EQ(fixture->Request("27971"), "27981 0");
    EXPECT_EQ(fixture->Request("27991"), "27992 1");
    EXPECT_TRUE(HasRoute(kSubnetRoute));
    EXPECT_FALSE(HasDefaultRoute());
    EXPECT_NE(service.Err().find("Ошибка: Проблема при создании правила маршрутизации. Проверьте "
                                 "значение шлюза по умолчанию а также содержимое белых списков\n"),
              std::string::npos)
        << service.Err();
}

// Grouplink is enabled but its filter set is missing: its box goes to the journal and the
// activation goes on as after its OK.
TEST_F(ServiceNetnsTest, PluginBoxDuringActivationDoesNotBlock) {
    fixture->CopyFromBuild("Grouplink.so");
    fixture->CopyFromBuild("korvane-plugin-runner");
    fixture->WriteHive(WallSettings("kx0", "ks0", "192.168.5.1", 0) +
                       "[HKEY_LOCAL_MACHINE\\Software\\Korvane\\Plugins\\Grouplink]\n"
                       "\"Activated\"=dword:00000001\n"
                       "\"OutIPListFName\"=\"" +
                       (fixture->dir / "missing/default.tmf").string() + "\"\n\n");
    ProgramRun& service = StartReady();
    EXPECT_EQ(fixture->Request("27971"), "27981 0");
    EXPECT_EQ(fixture->Request("27991"), "27992 1");
    EXPECT_TRUE(HasRoute(kSubnetRoute));
    EXPECT_FALSE(HasDefaultRoute());
    EXPECT_NE(service.Err().find("missing/default.tmf"), std::string::npos) << service.Err();
}

// The exchange adapter moved to another network while walled (the monitor is off, so the
// wall still knows the old gateway): the default route cannot be restored; the deactivation
// reports it and finishes.
TEST_F(ServiceNetnsTest, FailedDefaultRouteRestoreIsReportedAndDeactivationFinishes) {
    fixture->WriteHive(
        WallSettings("kx0", "ks0", "192.168.5.1", 0, "\"MonitorDefaultGateway\"=dword:00000000\n"));
    ProgramRun& service = StartReady();
    ASSERT_EQ(fixture->Request("27971"), "27981 0");
    const std::string before = service.Err();
    Shell("ip addr flush dev kx0 && ip addr add 10.20.40.7/24 dev kx0");
    EXPECT_EQ(fixture->Request("27972"), "27982 0");
    EXPECT_EQ(fixture->Request("27991"), "27992 0");
    EXPECT_FALSE(HasDefaultRoute());
    EXPECT_NE(
        service.Err().find("Ошибка: Проблема при создании правила маршрутизации", before.size()),
        std::string::npos)
        << service.Err();
}

TEST_F(ServiceNetnsTest, StopRequestLeavesTheWallStanding) {
    fixture->WriteHive(WallSettings("kx0", "ks0", "192.168.5.1", 0));
    ProgramRun& service = StartReady();
    ASSERT_EQ(fixture->Request("27971"), "27981 0");
    const auto walled = IpRoutes();
    ASSERT_TRUE(HasRoute(kSubnetRoute));
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(20s), 0) << service.Err();
    EXPECT_EQ(IpRoutes(), walled);
}

TEST_F(ServiceNetnsTest, PersistentRoutesAreInstalledOncePerBoot) {
    fixture->WriteHive(WallSettings("kx0", "ks0", "192.168.5.1", 0) +
                       "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\"
                       "Parameters\\PersistentRoutes]\n"
                       "\"10.77.0.0,255.255.0.0,10.20.30.1,7\"=\"\"\n"
                       "\"10.78.1.0,255.255.255.0,192.168.5.1,3\"=\"\"\n"
                       "\"10.79.0.0,255.255.0.0,10.99.0.1,1\"=\"\"\n\n");
    const std::vector<std::string> restored = {
        "10.77.0.0/16 via 10.20.30.1 dev kx0 proto static metric 7",
        "10.78.1.0/24 via 192.168.5.1 dev ks0 proto static metric 3"};
    {
        ProgramRun& service = StartReady();
        for (const std::string& route : restored) EXPECT_TRUE(HasRoute(route)) << route;
        EXPECT_NE(service.Err().find("persistent route 10.79.0.0,255.255.0.0,10.99.0.1,1 not "
                                     "installed"),
                  std::string::npos)
            << service.Err();
        service.Signal(SIGTERM);
        ASSERT_EQ(service.Wait(20s), 0) << service.Err();
        ASSERT_EQ(fixture->Notification(), "STOPPING=1");
    }
    // Someone removes them; a restart in the same boot leaves them gone.
    Shell("ip route del 10.77.0.0/16 && ip route del 10.78.1.0/24");
    ProgramRun& again = StartReady();
    for (const std::string& route : restored) EXPECT_FALSE(HasRoute(route)) << route;
    EXPECT_EQ(again.Err().find("persistent route"), std::string::npos) << again.Err();
}

}  // namespace
}  // namespace korvane::test
