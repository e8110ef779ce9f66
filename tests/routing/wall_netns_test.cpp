// The wall end to end on the real kernel, inside a private network namespace: veth pairs stand
// for the exchange adapter (kx0, gateway 10.20.30.1) and a second adapter (ks0, 192.168.5.0/24).
// Each table is compared with what `ip -4 route show table main` prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/iphelper_netlink.h"
#include "support/kernel_notifications.h"
#include "support/netns.h"
#include "support/wall_rig.h"

namespace korvane::test {
namespace {

using tray::TrayMenuItem;

std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

const std::vector<std::string> kSubnets = {"10.50.0.0/16", "172.16.0.0/12", "10.0.0.0"};

// Rows every switch keeps: the adapters' own networks and the multicast route.
const std::vector<std::string> kProtected = {
    "10.20.30.0/24 dev kx0 proto kernel scope link src 10.20.30.40",
    "192.168.5.0/24 dev ks0 proto kernel scope link src 192.168.5.10",
    "224.0.0.0/4 dev kx0 scope link",
};
const std::vector<std::string> kSubnetRoutes = {
    "10.50.0.0/16 via 10.20.30.1 dev kx0 proto 222 metric 1",
    "172.16.0.0/12 via 10.20.30.1 dev kx0 proto 222 metric 1",
    "10.0.0.0/8 via 10.20.30.1 dev kx0 proto 222 metric 1",
};

std::vector<std::string> ProtectedAnd(std::vector<std::string> more) {
    more.insert(more.end(), kProtected.begin(), kProtected.end());
    return Sorted(more);
}

class WallNetnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KORVANE_REQUIRE_PRIVATE_NETNS();
        SetUpExchangeAndSecondLinks();
        // What else DHCP and the system put there: multicast, a route of the user's.
        Shell("ip route add 224.0.0.0/4 dev kx0");
        Shell("ip route add 198.51.100.0/24 via 10.20.30.1 dev kx0 metric 5");
        ipHelper = std::make_unique<platform::NetlinkIpHelper>();
        rig = std::make_unique<WallRig>(*ipHelper);
    }

    void Start(int blockingMethod) {
        WallSettings settings;
        settings.exchangeAdapterName = "kx0";
        settings.secondAdapterName = "ks0";
        settings.gatewayAddress = "10.20.30.1";
        settings.foreignGatewayAddress = "192.168.5.1";
        settings.blockingMethod = blockingMethod;
        rig->Start(settings);
        rig->SetSubnets(kSubnets);
        rig->controls.checkUseStaticRoutes = true;
        ASSERT_FALSE(rig->trayStatus.ActivationImpossible());
    }

    std::unique_ptr<platform::IpHelper> ipHelper;
    std::unique_ptr<WallRig> rig;
};

const std::vector<std::string> kInitial = {
    "default via 10.20.30.1 dev kx0 metric 2",
    "10.20.30.0/24 dev kx0 proto kernel scope link src 10.20.30.40",
    "192.168.5.0/24 dev ks0 proto kernel scope link src 192.168.5.10",
    "198.51.100.0/24 via 10.20.30.1 dev kx0 metric 5",
    "224.0.0.0/4 dev kx0 scope link",
};

TEST_F(WallNetnsTest, EachBlockingMethodActivatesAndDeactivates) {
    struct Case {
        int method;
        std::vector<std::string> activated;
        std::vector<std::string> deactivated;
    };
    const std::string restored = "default via 10.20.30.1 dev kx0 proto 222 metric 2";
    const Case cases[] = {
        {0, ProtectedAnd(kSubnetRoutes), ProtectedAnd({restored})},
        {1,
         ProtectedAnd({kSubnetRoutes[0], kSubnetRoutes[1], kSubnetRoutes[2],
                       "default via 192.168.5.254 dev ks0 proto 222 metric 1"}),
         ProtectedAnd({restored})},
        {2,
         ProtectedAnd({kSubnetRoutes[0], kSubnetRoutes[1], kSubnetRoutes[2],
                       "default via 192.168.5.1 dev ks0 proto 222 metric 1"}),
         ProtectedAnd({restored})},
        {3, Sorted(kInitial), Sorted(kInitial)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method);
        SetUp();
        Start(c.method);
        ASSERT_EQ(IpRoutes(), Sorted(kInitial));

        rig->wall.ActivateWall();
        EXPECT_EQ(IpRoutes(), c.activated);
        EXPECT_TRUE(rig->tray.Checked(tray::TrayMenuItem::Activate));

        rig->wall.DeactivateWall();
        EXPECT_EQ(IpRoutes(), c.deactivated);
        EXPECT_TRUE(rig->tray.Checked(tray::TrayMenuItem::Deactivate));
        EXPECT_TRUE(rig->messages.shown.empty());
        if (c.method < 3) {
            // The cleanup took every subnet route with its copy; the restored default stays.
            EXPECT_EQ(rig->PersistentRouteNames(),
                      std::vector<std::string>{"0.0.0.0,0.0.0.0,10.20.30.1,2"});
        }
    }
}

TEST_F(WallNetnsTest, MonitorFollowsADhcpGatewayChange) {
    Start(1);
    rig->wall.ActivateWall();
    const std::vector<std::string> activated =
        ProtectedAnd({kSubnetRoutes[0], kSubnetRoutes[1], kSubnetRoutes[2],
                      "default via 192.168.5.254 dev ks0 proto 222 metric 1"});
    ASSERT_EQ(IpRoutes(), activated);
    rig->renewTimer.Fire();  // nothing changed
    EXPECT_EQ(IpRoutes(), activated);
    EXPECT_TRUE(rig->log.Lines().empty());

    // The lease moves kx0 to another network and gateway, with its default route.
    Shell("ip addr flush dev kx0 && ip addr add 10.20.40.7/24 dev kx0");
    Shell("ip route add default via 10.20.40.1 dev kx0 metric 2");
    rig->renewTimer.Fire();

    EXPECT_EQ(rig->state.ExchangeGateway, "10.20.40.1");
    EXPECT_EQ(rig->log.Lines(),
              (std::vector<std::string>{
                  "Изменились интерфейсы:  Gateway = 10.20.40.1. IP = 10.20.40.7"}));
    EXPECT_EQ(IpRoutes(), Sorted({
                              "10.20.40.0/24 dev kx0 proto kernel scope link src 10.20.40.7",
                              "192.168.5.0/24 dev ks0 proto kernel scope link src 192.168.5.10",
                              "10.50.0.0/16 via 10.20.40.1 dev kx0 proto 222 metric 1",
                              "172.16.0.0/12 via 10.20.40.1 dev kx0 proto 222 metric 1",
                              "10.0.0.0/8 via 10.20.40.1 dev kx0 proto 222 metric 1",
                              "default via 192.168.5.254 dev ks0 proto 222 metric 1",
                          }));

    // A lease renewal puts the default route back; the next tick removes it again.
    Shell("ip route add default via 10.20.40.1 dev kx0 metric 2");
    rig->renewTimer.Fire();
    EXPECT_EQ(IpRoutes(), Sorted({
                              "10.20.40.0/24 dev kx0 proto kernel scope link src 10.20.40.7",
                              "192.168.5.0/24 dev ks0 proto kernel scope link src 192.168.5.10",
                              "10.50.0.0/16 via 10.20.40.1 dev kx0 proto 222 metric 1",
                              "172.16.0.0/12 via 10.20.40.1 dev kx0 proto 222 metric 1",
                              "10.0.0.0/8 via 10.20.40.1 dev kx0 proto 222 metric 1",
                              "default via 192.168.5.254 dev ks0 proto 222 metric 1",
                          }));
    EXPECT_TRUE(rig->messages.shown.empty());
}

// Lines `ip monitor route` printed while `action` ran.
std::vector<std::string> RouteEventsDuring(const std::function<void()>& action) {
    const std::string log = "/tmp/korvane-route-monitor-" + std::to_string(getpid());
    std::string pid;
    EXPECT_EQ(RunCommand("ip monitor route >" + log + " 2>&1 & echo $!", &pid), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // subscribed by then
    action();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RunCommand("kill " + pid);
    std::string output;
    RunCommand("cat " + log + "; rm -f " + log, &output);
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Lines of `events` that delete a route to one of the destinations (as `ip` prints them).
std::vector<std::string> Deletions(const std::vector<std::string>& events,
                                   const std::vector<std::string>& destinations) {
    std::vector<std::string> found;
    for (const std::string& line : events)
        for (const std::string& destination : destinations)
            if (line.rfind("Deleted " + destination + " ", 0) == 0) found.push_back(line);
    return found;
}

TEST_F(WallNetnsTest, ReactivationNeverDeletesASubnetItKeeps) {
    Start(1);
    rig->SetSubnets({"10.50.0.0/16", "172.16.0.0/12", "10.60.0.0/16"});
    rig->wall.ActivateWall();
    // The refreshed list keeps two subnets, drops one and brings a new one.
    rig->SetSubnets({"172.16.0.0/12", "10.50.0.0/16", "10.70.0.0/16"});
    const auto events = RouteEventsDuring([&] { rig->wall.ActivateWall(); });

    EXPECT_EQ(Deletions(events, {"10.50.0.0/16", "172.16.0.0/12"}), std::vector<std::string>{});
    EXPECT_EQ(Deletions(events, {"10.60.0.0/16"}).size(), 1u) << testing::PrintToString(events);
    EXPECT_EQ(IpRoutes(), ProtectedAnd({
                              "10.50.0.0/16 via 10.20.30.1 dev kx0 proto 222 metric 1",
                              "172.16.0.0/12 via 10.20.30.1 dev kx0 proto 222 metric 1",
                              "10.70.0.0/16 via 10.20.30.1 dev kx0 proto 222 metric 1",
                              "default via 192.168.5.254 dev ks0 proto 222 metric 1",
                          }));
    EXPECT_EQ(Sorted(rig->PersistentRouteNames()),
              Sorted({"10.50.0.0,255.255.0.0,10.20.30.1,1", "172.16.0.0,255.240.0.0,10.20.30.1,1",
                      "10.70.0.0,255.255.0.0,10.20.30.1,1", "0.0.0.0,0.0.0.0,192.168.5.254,1"}));
    EXPECT_TRUE(rig->messages.shown.empty());
}

TEST_F(WallNetnsTest, RoutesTheKernelDropsComeBackWithinASecond) {
    Start(1);
    // Enough subnets that the wall's own batch goes without route notifications.
    std::vector<std::string> subnets;
    for (int i = 0; i < 300; ++i)
        subnets.push_back("10." + std::to_string(60 + i / 250) + "." + std::to_string(i % 250) +
                          ".0/24");
    rig->SetSubnets(subnets);
    rig->wall.ActivateWall();
    const std::vector<std::string> activated = IpRoutes();
    ASSERT_EQ(activated.size(), kProtected.size() + 300 + 1);
    // The activation's own notifications find the wall in place.
    NotifiedWithinASecond(*rig, *ipHelper, [] { return false; });
    ASSERT_EQ(rig->plugins.calls.size(), 1u);

    const char* const drops[] = {
        "ip link set kx0 down && ip link set kx0 up",
        "ip addr flush dev kx0 && ip addr add 10.20.30.40/24 dev kx0",
    };
    // The multicast route through kx0 is not the wall's: it stays gone.
    std::vector<std::string> restored = activated;
    std::erase(restored, "224.0.0.0/4 dev kx0 scope link");
    for (const char* drop : drops) {
        SCOPED_TRACE(drop);
        Shell(drop);
        ASSERT_NE(IpRoutes(), restored);  // the kernel took the subnet routes with it
        EXPECT_TRUE(NotifiedWithinASecond(*rig, *ipHelper, [&] { return IpRoutes() == restored; }))
            << testing::PrintToString(IpRoutes());
        EXPECT_TRUE(rig->tray.Checked(tray::TrayMenuItem::Activate));
    }
    EXPECT_TRUE(rig->messages.shown.empty());
    // Each re-application told the plug-ins, as an activation does.
    EXPECT_EQ(rig->plugins.calls.size(), 3u);
}

TEST_F(WallNetnsTest, ALeaseRenewalIsNotifiedSoTheNextTickStillLooks) {
    Start(1);
    rig->wall.ActivateWall();
    rig->renewTimer.Fire();  // takes in the activation's own changes
    rig->renewTimer.Fire();  // a quiet tick
    Shell("ip route add default via 10.20.30.1 dev kx0 metric 2");
    rig->renewTimer.Fire();
    EXPECT_EQ(IpRoutes(), ProtectedAnd({kSubnetRoutes[0], kSubnetRoutes[1], kSubnetRoutes[2],
                                        "default via 192.168.5.254 dev ks0 proto 222 metric 1"}));
}

}  // namespace
}  // namespace korvane::test
