// The wall's IPv6 half on the sim backend: the exchange adapter eth0 learnt its IPv6 default
// route from a router (fe80::1) and has an on-link prefix; the second adapter eth1 has an IPv6
// default route of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/wall_sim_fixture.h"

namespace korvane::test {
namespace {

constexpr char kIpv6Network[] = R"(
route6 ::/0 fe80::1 2 metric 1024 proto 3
route6 2001:db8:1::/64 :: 2 metric 256 proto 2
route6 ::/0 2001:db8:5::1 3 metric 1024 proto 3
)";

const std::vector<std::string> kInitial6 = {
    "2001:db8:1::/64 via :: if 2 metric 256 proto 2",
    "::/0 via 2001:db8:5::1 if 3 metric 1024 proto 3",
    "::/0 via fe80::1 if 2 metric 1024 proto 3",
};

// Subnets, a white list and a black list of both families, the white list applied.
void SetLists(WallRig& rig) {
    rig.SetSubnets({"10.50.0.0/16", "2001:db8:aaaa::/48", "2001:db8:bbbb::7"});
    rig.controls.CheckBoxUseWhiteList = true;
    rig.controls.MemoWhiteList = {"# a friend abroad", "2001:db8:cccc::/64", "203.0.113.7"};
    rig.controls.memoWhiteList2 = {"2001:db8:dddd::/64", "2001:db8:aaaa::/48"};
}

class WallIpv6Test : public WallSimTest {
  protected:
    void SetUp() override { sim.Load(kIpv6Network); }
    void StartWithLists(int method) {
        Start(method);
        SetLists(rig);
    }
    std::vector<std::string> Table6() const { return sim.Route6Texts(); }
};

TEST_F(WallIpv6Test, EachMethodOutranksTheLearntDefaultAndRoutesTheLists) {
    const std::vector<std::string> throughExchange = {
        "2001:db8:aaaa::/48 via fe80::1 if 2 metric 1024",
        "2001:db8:bbbb::7/128 via fe80::1 if 2 metric 1024",
        "2001:db8:cccc::/64 via fe80::1 if 2 metric 1024",
    };
    struct Case {
        int method;
        std::vector<std::string> added;
    };
    const Case cases[] = {
        {0, Concat(throughExchange, {"::/0 unreachable metric 1"})},
        {1, Concat(throughExchange, {"::/0 unreachable metric 1"})},
        // The black list goes abroad, also a prefix the subnet list names.
        {2,
         {"2001:db8:bbbb::7/128 via fe80::1 if 2 metric 1024",
          "2001:db8:cccc::/64 via fe80::1 if 2 metric 1024",
          "2001:db8:aaaa::/48 via 2001:db8:5::1 if 3 metric 1024",
          "2001:db8:dddd::/64 via 2001:db8:5::1 if 3 metric 1024",
          "::/0 via 2001:db8:5::1 if 3 metric 1"}},
        {3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        platform::SimIpHelper network(kWallSimNetwork);
        network.Load(kIpv6Network);
        WallRig wall(network);
        wall.Start(Settings(c.method));
        SetLists(wall);

        wall.wall.ActivateWall();
        EXPECT_EQ(network.Route6Texts(), Sorted(Concat(kInitial6, c.added)));
        EXPECT_EQ(wall.wall.LastIpv6Outcome().refused, 0u);
        EXPECT_TRUE(wall.messages.shown.empty());

        // Re-applying changes nothing; deactivating leaves the table as it found it.
        wall.wall.ActivateWall();
        EXPECT_EQ(network.Route6Texts(), Sorted(Concat(kInitial6, c.added)));
        wall.wall.DeactivateWall();
        EXPECT_EQ(network.Route6Texts(), Sorted(kInitial6));
    }
}

TEST_F(WallIpv6Test, WithoutAnExchangeGatewayOnlyTheBlockingDefaultIsAdded) {
    sim.Routes6().erase(sim.Routes6().begin());  // no router on the exchange link
    StartWithLists(0);
    rig.wall.ActivateWall();
    EXPECT_EQ(Table6(), Sorted({"2001:db8:1::/64 via :: if 2 metric 256 proto 2",
                                "::/0 via 2001:db8:5::1 if 3 metric 1024 proto 3",
                                "::/0 unreachable metric 1"}));
}

TEST_F(WallIpv6Test, MethodTwoWithoutASecondGatewayBlocks) {
    std::erase_if(sim.Routes6(), [](const auto& row) { return row.InterfaceIndex == 3; });
    StartWithLists(2);
    rig.wall.ActivateWall();
    const std::vector<std::string> table = Table6();
    EXPECT_NE(std::find(table.begin(), table.end(), "::/0 unreachable metric 1"), table.end());
    for (const std::string& row : table) EXPECT_EQ(row.find("if 3"), std::string::npos) << row;
}

TEST_F(WallIpv6Test, SwitchingMethodsWhileOnReplacesTheWallsDefault) {
    StartWithLists(1);
    rig.wall.ActivateWall();
    rig.controls.comboBlockByLoopback.itemIndex = 2;
    rig.wall.ActivateWall();
    const std::vector<std::string> table = Table6();
    EXPECT_NE(std::find(table.begin(), table.end(), "::/0 via 2001:db8:5::1 if 3 metric 1"),
              table.end());
    EXPECT_EQ(std::find(table.begin(), table.end(), "::/0 unreachable metric 1"), table.end());
}

TEST_F(WallIpv6Test, ANewRouterOrALostRowIsMendedByTheMonitor) {
    StartWithLists(0);
    rig.wall.ActivateWall();
    rig.renewTimer.Fire();

    // The exchange link's router changes; another program deletes the wall's default.
    for (auto& row : sim.Routes6())
        if (row.InterfaceIndex == 2 && row.DestinationPrefix.length == 0)
            row.NextHop = *net::ParseAddress6("fe80::2");
    std::erase_if(sim.Routes6(), [](const auto& row) { return row.Unreachable; });
    rig.monitor.NetworkChanged();

    EXPECT_EQ(Table6(),
              Sorted({"2001:db8:1::/64 via :: if 2 metric 256 proto 2",
                      "::/0 via 2001:db8:5::1 if 3 metric 1024 proto 3",
                      "::/0 via fe80::2 if 2 metric 1024 proto 3", "::/0 unreachable metric 1",
                      "2001:db8:aaaa::/48 via fe80::2 if 2 metric 1024",
                      "2001:db8:bbbb::7/128 via fe80::2 if 2 metric 1024",
                      "2001:db8:cccc::/64 via fe80::2 if 2 metric 1024"}));
    EXPECT_TRUE(rig.messages.shown.empty());

    // With the wall off the monitor adds nothing.
    rig.wall.DeactivateWall();
    std::erase_if(sim.Routes6(), [](const auto& row) { return row.Protocol == 10002; });
    rig.monitor.NetworkChanged();
    rig.renewTimer.Fire();
    EXPECT_EQ(Table6().size(), 3u);
}

TEST_F(WallIpv6Test, RefusedRowsAreCountedWithTheirReason) {
    StartWithLists(0);
    sim.FailNext(platform::SimOperation::CreateIpForwardEntry, platform::kErrorAccessDenied, 1000);
    rig.wall.ActivateWall();
    EXPECT_EQ(rig.wall.LastIpv6Outcome().refused, 4u);  // three list routes and the default
    EXPECT_FALSE(rig.wall.LastIpv6Outcome().firstRefusal.empty());
}

// A refused IPv6 row leaves the table short of the state like a refused IPv4 one: the switch's
// account and the tray say so.
TEST_F(WallIpv6Test, RefusedIpv6RowsFallShortOfTheState) {
    Start(0);
    rig.SetSubnets({"2001:db8:aaaa::/48"});  // no IPv4 row to create
    sim.FailNext(platform::SimOperation::CreateIpForwardEntry, platform::kErrorAccessDenied, 2);
    rig.wall.ActivateWall();
    const routing::SwitchOutcome& outcome = rig.wall.LastSwitch();
    EXPECT_EQ(outcome.shortfall, routing::Shortfall::RoutesRefused);
    EXPECT_EQ(outcome.routes.creationsRefused, 2u);  // the list's route and the default
    EXPECT_NE(outcome.routes.firstRefusal.find("Access is denied"), std::string::npos);
    EXPECT_EQ(rig.tray.Hint().rfind("Korvane (активирование: 2 маршрута не созданы)", 0), 0u)
        << rig.tray.Hint();

    rig.wall.ActivateWall();  // the kernel takes them now
    EXPECT_TRUE(rig.wall.LastSwitch().Holds());
    EXPECT_EQ(rig.tray.Hint().rfind("Korvane (активирована)", 0), 0u) << rig.tray.Hint();
}

}  // namespace
}  // namespace korvane::test
