// The wall on a dual-stack exchange on the real kernel: the exchange adapter kx0 learns its IPv6
// default route from router advertisements that radvd sends from a peer namespace of its own;
// the second adapter ks0 has a static IPv6 default route. Each decision is what
// `ip route get` says for a destination abroad, in the exchange and on the exchange's link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/iphelper_netlink.h"
#include "support/kernel_notifications.h"
#include "support/netns.h"
#include "support/temp_dir.h"
#include "support/wall_rig.h"

namespace korvane::test {
namespace {

constexpr char kAbroad6[] = "2001:db8:ffff::1";
constexpr char kExchange6[] = "2001:db8:aaaa::1";  // in the subnet list
constexpr char kOnLink6[] = "2001:db8:1::99";      // the exchange link's own prefix
// What `ip route get` says for a destination of an unreachable route.
constexpr char kBlocked[] = "No route to host";

// What `ip route get` prints for a destination, errors included, on one line.
std::string RouteGet(const std::string& destination) {
    std::string output;
    RunCommand("ip route get " + destination + " 2>&1 | head -1", &output);
    return output;
}

bool Eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

std::string Output(const std::string& command) {
    std::string output;
    RunCommand(command, &output);
    return output;
}

bool LearntDefaultPresent() { return !Output("ip -6 route show default proto ra").empty(); }

class WallIpv6NetnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KORVANE_REQUIRE_PRIVATE_NETNS();
        if (RunCommand("command -v radvd >/dev/null") != 0) GTEST_SKIP() << "radvd missing";
        SetUpExchangeAndSecondLinks();
        // The router's end of the exchange link lives in a namespace of its own.
        ASSERT_EQ(RunCommand("unshare -n sleep 600 >/dev/null 2>&1 & echo $!", &peer), 0);
        peer.erase(peer.find_last_not_of("\n") + 1);
        Shell("sleep 0.2 && ip link set kx0p netns " + peer);
        Shell(
            InPeer("ip link set lo up && ip link set kx0p up && "
                   "ip addr add 2001:db8:1::1/64 dev kx0p && "
                   "sysctl -qw net.ipv6.conf.all.forwarding=1"));
        Shell("sysctl -qw net.ipv6.conf.kx0.accept_ra=2");
        Shell("ip route replace default via 10.20.30.1 dev kx0 metric 2");
        Shell(
            "ip addr add 2001:db8:5::10/64 dev ks0 nodad && "
            "ip -6 route add default via 2001:db8:5::1 dev ks0 metric 2048");
        std::ofstream(dir.path() / "radvd.conf") << R"(interface kx0p {
    AdvSendAdvert on;
    MinRtrAdvInterval 3;
    MaxRtrAdvInterval 4;
    prefix 2001:db8:1::/64 { AdvOnLink on; AdvAutonomous on; };
};
)";
        const std::string radvd = "radvd -n -m stderr -C " + (dir.path() / "radvd.conf").string() +
                                  " -p " + (dir.path() / "radvd.pid").string();
        Shell(InPeer(radvd) + " >" + (dir.path() / "radvd.log").string() + " 2>&1 &");
        ASSERT_TRUE(Eventually(LearntDefaultPresent, std::chrono::seconds(20)))
            << Output("cat " + (dir.path() / "radvd.log").string());
        ASSERT_NE(RouteGet(kAbroad6).find("dev kx0"), std::string::npos) << RouteGet(kAbroad6);
        ipHelper = std::make_unique<platform::NetlinkIpHelper>();
    }
    void TearDown() override {
        if (!peer.empty()) RunCommand("kill " + peer);
    }

    std::string InPeer(const std::string& command) const {
        return "nsenter -t " + peer + " -n sh -c '" + command + "'";
    }

    std::unique_ptr<WallRig> Started(int method) {
        auto rig = std::make_unique<WallRig>(*ipHelper);
        WallSettings settings;
        settings.exchangeAdapterName = "kx0";
        settings.secondAdapterName = "ks0";
        settings.gatewayAddress = "10.20.30.1";
        settings.foreignGatewayAddress = "192.168.5.1";
        settings.blockingMethod = method;
        rig->Start(settings);
        rig->SetSubnets({"10.50.0.0/16", "2001:db8:aaaa::/48"});
        return rig;
    }

    // A router advertisement arrived after this call: the learnt route, deleted, is back.
    static bool AdvertisedAgain() {
        Shell("ip -6 route del default proto ra");
        return Eventually(LearntDefaultPresent, std::chrono::seconds(10));
    }

    TempDir dir;
    std::string peer;
    std::unique_ptr<platform::IpHelper> ipHelper;
};

TEST_F(WallIpv6NetnsTest, NoForeignIpv6DestinationIsReachedThroughTheExchange) {
    struct Case {
        int method;
        const char* abroad;  // what the route to a destination abroad must say
    };
    const Case cases[] = {
        {0, kBlocked},
        {1, kBlocked},
        {2, "via 2001:db8:5::1 dev ks0"},
        {3, "dev kx0"},
    };
    const std::string before = Output("ip -6 route show | sed 's/ expires [0-9]*sec//'");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method);
        auto rig = Started(c.method);
        rig->wall.ActivateWall();
        EXPECT_NE(RouteGet(kAbroad6).find(c.abroad), std::string::npos) << RouteGet(kAbroad6);
        EXPECT_NE(RouteGet(kOnLink6).find("dev kx0"), std::string::npos) << RouteGet(kOnLink6);
        EXPECT_EQ(RouteGet(kOnLink6).find(" via "), std::string::npos) << RouteGet(kOnLink6);
        if (c.method < 3) {
            EXPECT_NE(RouteGet(kExchange6).find("via fe80::"), std::string::npos);
            EXPECT_NE(RouteGet(kExchange6).find("dev kx0 proto 222"), std::string::npos)
                << RouteGet(kExchange6);
        }
        // The router keeps advertising; the wall holds.
        ASSERT_TRUE(AdvertisedAgain());
        EXPECT_NE(RouteGet(kAbroad6).find(c.abroad), std::string::npos) << RouteGet(kAbroad6);

        rig->wall.DeactivateWall();
        EXPECT_EQ(Output("ip -6 route show proto 222"), "");
        EXPECT_NE(RouteGet(kAbroad6).find("dev kx0"), std::string::npos) << RouteGet(kAbroad6);
        EXPECT_EQ(Output("ip -6 route show | sed 's/ expires [0-9]*sec//'"), before);
        EXPECT_TRUE(rig->messages.shown.empty());
    }
}

TEST_F(WallIpv6NetnsTest, TheSecondAdaptersBounceAndItsDhcpDefaultDoNotOpenTheWall) {
    auto rig = Started(1);
    rig->wall.ActivateWall();
    ASSERT_NE(RouteGet("203.0.113.1").find("via 192.168.5.254 dev ks0"), std::string::npos);
    rig->monitor.NetworkChanged();  // the activation's own notifications

    // The link goes down and up, and its DHCP client adds a default route of its own, with a
    // lower metric than the wall's.
    Shell(
        "ip link set ks0 down && ip link set ks0 up && "
        "ip route add default via 192.168.5.1 dev ks0 metric 0");
    ASSERT_NE(RouteGet("203.0.113.1").find("via 192.168.5.1 dev ks0"), std::string::npos);
    EXPECT_TRUE(NotifiedWithinASecond(*rig, *ipHelper, [] {
        return RouteGet("203.0.113.1").find("via 192.168.5.254 dev ks0") != std::string::npos;
    })) << RouteGet("203.0.113.1");
    EXPECT_EQ(Output("ip -4 route show default"),
              "default via 192.168.5.254 dev ks0 proto 222 metric 1 \n");
    EXPECT_NE(RouteGet(kAbroad6).find(kBlocked), std::string::npos);
    EXPECT_TRUE(rig->messages.shown.empty());

    // A router that withdraws the wall's IPv6 default, in effect: the route is back at once.
    Shell("ip -6 route del default proto 222");
    EXPECT_TRUE(NotifiedWithinASecond(*rig, *ipHelper, [] {
        return RouteGet(kAbroad6).find(kBlocked) != std::string::npos;
    })) << RouteGet(kAbroad6);
}

}  // namespace
}  // namespace korvane::test
