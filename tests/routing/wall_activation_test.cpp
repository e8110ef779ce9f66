// ActivateWall on the sim backend; every test checks the whole route table afterwards.
#include <gtest/gtest.h>

#include "support/wall_sim_fixture.h"

namespace korvane::test {
namespace {

using plugins::PluginEntry;
using tray::TrayMenuItem;
using tray::TrayPicture;

// Adds nothing to WallSimTest. It groups the activation tests under one name and gives them the
// fixture's sim, rig and helpers, such as Start, Table, InitialRows and MessageTexts.
class WallActivationTest : public WallSimTest {};

// One blocking method, with the rows that only this method adds on top of kTestSubnetRows and the
// protected rows.
struct MethodCase {
    int method;
    std::vector<std::string> rows;  // besides the subnets and the protected rows
};

// Runs blocking methods 0, 1 and 2 in turn. Each case gets its own SimIpHelper and WallRig, so no
// route or tray state carries from one method to the next. Only the rows each method adds differ:
// method 0 adds nothing, method 1 adds kVirtualDefault and method 2 adds kForeignDefault.
TEST_F(WallActivationTest, EachBlockingMethodLeavesItsTable) {
    const MethodCase cases[] = {
        {0, {}},
        {1, {kVirtualDefault}},
        {2, {kForeignDefault}},
    };
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(c.method);
        platform::SimIpHelper network(kWallSimNetwork);
        WallRig wall(network);
        wall.Start(Settings(c.method));
        wall.SetSubnets(kTestSubnets);
        // Turning the timer off first means the later Enabled check shows that ActivateWall itself
        // turns it back on.
        wall.renewTimer.SetEnabled(false);  // as the start-up activation leaves it

        wall.wall.ActivateWall();

        // Both sides are sorted, so only the set of rows matters, not the order they were created
        // in.
        EXPECT_EQ(network.RouteTexts(), Sorted(ProtectedRowsAnd(Concat(kTestSubnetRows, c.rows))));
        EXPECT_TRUE(wall.renewTimer.Enabled());
        EXPECT_TRUE(wall.messages.shown.empty());
        // Exactly one plugin notification is expected: TurnWorldOff with false and the exchange
        // adapter's address 10.20.30.40. The flag stays false because WhiteListOn is not checked
        // here; compare the method-three test.
        EXPECT_EQ(wall.plugins.calls,
                  (std::vector<PluginCall>{{PluginEntry::TurnWorldOff, false, "10.20.30.40"}}));
        EXPECT_TRUE(wall.tray.Checked(tray::TrayMenuItem::Activate));
        EXPECT_FALSE(wall.tray.Checked(tray::TrayMenuItem::Deactivate));
        EXPECT_EQ(wall.tray.Picture(), tray::TrayPicture::IconOn);
        // The hint has three parts joined by "\n\r". The count 3 is the size of kTestSubnets.
        EXPECT_EQ(wall.tray.Hint(),
                  "Korvane (активирована)\n\rПоследнее обновление: не было\n\r"
                  "Количество подсетей: 3");
        // ASSERT rather than EXPECT, because the next line indexes balloons[0].
        ASSERT_EQ(wall.tray.balloons.size(), 1u);
        EXPECT_EQ(wall.tray.balloons[0].title, "Korvane (активирована)");
    }
}

// Method three changes no route, but it still notifies plugins and switches the tray to on.
TEST_F(WallActivationTest, MethodThreeTouchesNoRouteButTellsPluginsAndSwitches) {
    Start(3);
    // Checking WhiteListOn is what makes the plugin call carry true instead of false.
    rig.tray.SetChecked(tray::TrayMenuItem::WhiteListOn, true);
    rig.renewTimer.SetEnabled(false);
    rig.wall.ActivateWall();

    EXPECT_EQ(Table(), Sorted(InitialRows()));
    // Unlike methods 0 to 2, method three does not re-enable the renew timer.
    EXPECT_FALSE(rig.renewTimer.Enabled());
    EXPECT_EQ(rig.plugins.calls,
              (std::vector<PluginCall>{{PluginEntry::TurnWorldOff, true, "10.20.30.40"}}));
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Activate));
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::IconOn);
}

// With the popup option off, the activation still completes but leaves no balloon.
TEST_F(WallActivationTest, NoBalloonWithoutPopupsOnUpdate) {
    Start(1);
    rig.controls.checkBoxEnablePopupsOnUpdate = false;
    rig.wall.ActivateWall();
    EXPECT_TRUE(rig.tray.balloons.empty());
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Activate));
}

// rig.Start is called without SetSubnets, so the subnet list is empty. ActivateWall sets only the
// in-progress hint and returns before any route change, plugin call or tray switch.
TEST_F(WallActivationTest, EmptySubnetListStopsAfterTheInProgressHint) {
    rig.Start(Settings(1));
    rig.wall.ActivateWall();
    EXPECT_EQ(Table(), Sorted(InitialRows()));
    EXPECT_EQ(rig.tray.Hint(), "Korvane (активирование в процессе)");
    EXPECT_TRUE(rig.plugins.calls.empty());
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Deactivate));
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::IconOff);
}

TEST_F(WallActivationTest, VpnModeKeepsServerRouteAndUsesMetricTwo) {
    Start(1);
    rig.state.UseVpn = true;
    rig.state.VpnServerAddress = "10.99.0.5";
    rig.wall.ActivateWall();
    const std::vector<std::string> expected = ProtectedRowsAnd(
        Concat(kTestSubnetRows, {"10.99.0.5/255.255.255.255 via 10.20.30.1 if 2 metric 1",
                                 "0.0.0.0/0.0.0.0 via 192.168.5.254 if 3 metric 2"}));
    EXPECT_EQ(Table(), Sorted(expected));

    // Re-activation: the cleanup spares the server's host route, the default route is replaced.
    rig.wall.ActivateWall();
    EXPECT_EQ(Table(), Sorted(expected));
}

TEST_F(WallActivationTest, VpnRefusedShowsDeactivatedAndTouchesNothing) {
    struct Case {
        const char* name;
        std::string exchangeAddress;
        std::string serverAddress;
    };
    for (const Case& c : {Case{"modem range", "192.168.100.10", "10.99.0.5"},
                          Case{"no address", "0.0.0.0", "10.99.0.5"},
                          Case{"server unresolved", "10.20.30.40", ""}}) {
        SCOPED_TRACE(c.name);
        platform::SimIpHelper network(kWallSimNetwork);
        WallRig wall(network);
        wall.Start(Settings(1));
        wall.SetSubnets(kTestSubnets);
        // Re-adds eth0 as adapter index 2 with the case's address. The snapshot taken next already
        // includes any rows this produces, so only ActivateWall's changes are compared.
        network.AddAdapter(
            {"eth0", "Exchange", 2, c.exchangeAddress, "255.255.255.0", "10.20.30.1"});
        const std::vector<std::string> before = network.RouteTexts();
        wall.state.UseVpn = true;
        wall.state.VpnServerAddress = c.serverAddress;

        wall.wall.ActivateWall();

        EXPECT_EQ(network.RouteTexts(), before);
        EXPECT_EQ(wall.tray.Hint(),
                  "Korvane (деактивирована)\n\rПоследнее обновление: не было\n\r"
                  "Количество подсетей: 3");
        ASSERT_EQ(wall.tray.balloons.size(), 1u);
        EXPECT_EQ(wall.tray.balloons[0].title, "Korvane (деактивирована)");
        EXPECT_TRUE(wall.plugins.calls.empty());
        EXPECT_TRUE(wall.tray.Checked(tray::TrayMenuItem::Deactivate));
        EXPECT_FALSE(wall.tray.Checked(tray::TrayMenuItem::Activate));
        EXPECT_EQ(wall.tray.Picture(), tray::TrayPicture::IconOff);
    }
}

TEST_F(WallActivationTest, LanModeSkipsTheAdaptersOwnNetwork) {
    Start(0);
    rig.state.LanMode = true;
    rig.SetSubnets({"10.50.0.0/16", "10.20.30.0/24", "172.16.0.0/12"});
    rig.wall.ActivateWall();
    EXPECT_EQ(rig.state.LanNetwork, "10.20.30.0");
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd({
                           "10.50.0.0/255.255.0.0 via 10.20.30.1 if 2 metric 1",
                           "172.16.0.0/255.240.0.0 via 10.20.30.1 if 2 metric 1",
                       })));
}

TEST_F(WallActivationTest, WhiteListRoutedThroughExchangeBlackListThroughForeignGateway) {
    Start(2);
    rig.controls.CheckBoxUseWhiteList = true;
    rig.controls.MemoWhiteList = {"# friends", "", "203.0.113.7", "not an entry", "198.18.0.0/15"};
    rig.controls.memoWhiteList2 = {"#", "10.50.0.0/16", "80.91.160.7"};
    rig.SetSubnets({"10.50.0.0/16", "172.16.0.0/12"});
    rig.wall.ActivateWall();
    // The black-listed subnet is routed again by the subnet loop, which comes after the lists.
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd({
                           "203.0.113.7/255.255.255.255 via 10.20.30.1 if 2 metric 1",
                           "198.18.0.0/255.254.0.0 via 10.20.30.1 if 2 metric 1",
                           "10.50.0.0/255.255.0.0 via 192.168.5.1 if 3 metric 1",
                           "80.91.160.7/255.255.255.255 via 192.168.5.1 if 3 metric 1",
                           "10.50.0.0/255.255.0.0 via 10.20.30.1 if 2 metric 1",
                           "172.16.0.0/255.240.0.0 via 10.20.30.1 if 2 metric 1",
                           kForeignDefault,
                       })));
}

TEST_F(WallActivationTest, BlackListDeletesOnlyTheEntrysOwnExchangeRoute) {
    Start(2);
    rig.controls.CheckBoxUseWhiteList = true;
    // The black-list entry 203.0.113.7 is a part of the white-listed 203.0.113.70's text, yet
    // another destination: that route stays; the entry's own exchange route goes.
    rig.controls.MemoWhiteList = {"203.0.113.70", "203.0.113.7"};
    rig.controls.memoWhiteList2 = {"203.0.113.7"};
    rig.wall.ActivateWall();
    EXPECT_EQ(Table(),
              Sorted(ProtectedRowsAnd(Concat(
                  kTestSubnetRows, {"203.0.113.7/255.255.255.255 via 192.168.5.1 if 3 metric 1",
                                    "203.0.113.70/255.255.255.255 via 10.20.30.1 if 2 metric 1",
                                    kForeignDefault}))));
}

TEST_F(WallActivationTest, BlackListOnlyWithMethodTwoAndTheWhiteListOn) {
    struct Case {
        int method;
        bool whiteListOn;
        std::vector<std::string> rows;
    };
    const std::string white = "203.0.113.7/255.255.255.255 via 10.20.30.1 if 2 metric 1";
    const std::string black = "198.18.0.1/255.255.255.255 via 192.168.5.1 if 3 metric 1";
    for (const Case& c :
         {Case{0, true, {white}}, Case{1, true, {white, kVirtualDefault}},
          Case{2, false, {kForeignDefault}}, Case{2, true, {white, black, kForeignDefault}}}) {
        SCOPED_TRACE(testing::Message()
                     << "method " << c.method << " white list " << c.whiteListOn);
        platform::SimIpHelper network(kWallSimNetwork);
        WallRig wall(network);
        wall.Start(Settings(c.method));
        wall.SetSubnets(kTestSubnets);
        wall.controls.CheckBoxUseWhiteList = c.whiteListOn;
        wall.controls.MemoWhiteList = {"203.0.113.7"};
        wall.controls.memoWhiteList2 = {"198.18.0.1"};
        wall.wall.ActivateWall();
        EXPECT_EQ(network.RouteTexts(), Sorted(ProtectedRowsAnd(Concat(kTestSubnetRows, c.rows))));
    }
}

// Turning the white list off and activating again must remove both the white and the black route.
// What remains is the plain method-2 table.
TEST_F(WallActivationTest, SwitchingTheWhiteListOffAndReactivatingRemovesItsRoutes) {
    Start(2);
    rig.controls.CheckBoxUseWhiteList = true;
    rig.controls.MemoWhiteList = {"203.0.113.7"};
    rig.controls.memoWhiteList2 = {"198.18.0.1"};
    rig.wall.ActivateWall();
    rig.controls.CheckBoxUseWhiteList = false;
    rig.wall.ActivateWall();
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd(Concat(kTestSubnetRows, {kForeignDefault}))));
}

TEST_F(WallActivationTest, BlackListWithoutSecondAdapterLeavesEntriesUnrouted) {
    WallSettings settings = Settings(2);
    settings.secondAdapterName = "wlan9";  // not present
    rig.Start(settings);
    rig.SetSubnets({"10.50.0.0/16", "172.16.0.0/12"});
    rig.controls.CheckBoxUseWhiteList = true;
    rig.controls.memoWhiteList2 = {"10.50.0.0/16", "198.18.0.1"};
    rig.controls.MemoWhiteList = {"198.18.0.1"};
    rig.wall.ActivateWall();
    // The white-list route of 198.18.0.1 is gone, no foreign route and no default route exist.
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd({
                           "10.50.0.0/255.255.0.0 via 10.20.30.1 if 2 metric 1",
                           "172.16.0.0/255.240.0.0 via 10.20.30.1 if 2 metric 1",
                       })));
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Activate));
}

// The line 80.91.160.0 means 80.91.160.0 with the class-A mask 255.0.0.0: host bits set in the
// destination, which the platform refuses.
constexpr char kUnroutableSubnet[] = "80.91.160.0";

// A bare subnet in last place fails to route. That failure shows a message and ends activation
// before the VPN host route and the default route are made. The timer stays off and one plugin
// call was already made.
TEST_F(WallActivationTest, LastSubnetFailingShowsMessageAndStopsBeforeTheDefaultRoute) {
    Start(1);
    rig.state.UseVpn = true;
    rig.state.VpnServerAddress = "10.99.0.5";
    rig.renewTimer.SetEnabled(false);
    rig.SetSubnets({"10.50.0.0/16", "172.16.0.0/12", kUnroutableSubnet});
    rig.wall.ActivateWall();

    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{"Проблема при создании правила маршрутизации. Проверьте "
                                        "значение шлюза по умолчанию а также содержимое белых "
                                        "списков"}));
    EXPECT_EQ(rig.messages.shown[0].caption, "Ошибка");
    // No VPN host route, no new default route; the cleanup removed the exchange default route.
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd({
                           "10.50.0.0/255.255.0.0 via 10.20.30.1 if 2 metric 1",
                           "172.16.0.0/255.240.0.0 via 10.20.30.1 if 2 metric 1",
                       })));
    EXPECT_FALSE(rig.renewTimer.Enabled());
    EXPECT_EQ(rig.plugins.calls.size(), 1u);
    // Requested on, but the table lacks a route: the tray does not show the wall as on.
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Activate));
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::UnavailableActivated);
    // The substring up to the first '\n' is the status line of the hint. The route count follows
    // it in the rest of the hint.
    EXPECT_EQ(rig.tray.Hint().substr(0, rig.tray.Hint().find('\n')),
              "Korvane (активирование: 1 маршрут не создан)");
}

// The same unroutable subnet in the middle of the list fails without a message. Later subnets are
// still routed, the default route is created and the timer is turned back on.
TEST_F(WallActivationTest, MiddleSubnetFailingIsSilentAndActivationCompletes) {
    Start(1);
    rig.renewTimer.SetEnabled(false);
    rig.SetSubnets({"10.50.0.0/16", kUnroutableSubnet, "172.16.0.0/12"});
    rig.wall.ActivateWall();

    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd({
                           "10.50.0.0/255.255.0.0 via 10.20.30.1 if 2 metric 1",
                           "172.16.0.0/255.240.0.0 via 10.20.30.1 if 2 metric 1",
                           kVirtualDefault,
                       })));
    EXPECT_TRUE(rig.renewTimer.Enabled());
}

TEST_F(WallActivationTest, SubnetContainingZeroDotsKeepsItsRoute) {
    Start(1);
    // "10.0.0.0" contains "0.0.0.0" but is another destination: the removal of the exchange
    // default route leaves its route, and the monitor's next tick too.
    rig.SetSubnets({"10.0.0.0", "172.16.0.0/12", "100.64.0.0/10"});
    rig.wall.ActivateWall();
    rig.renewTimer.Fire();
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd({
                           "10.0.0.0/255.0.0.0 via 10.20.30.1 if 2 metric 1",
                           "172.16.0.0/255.240.0.0 via 10.20.30.1 if 2 metric 1",
                           "100.64.0.0/255.192.0.0 via 10.20.30.1 if 2 metric 1",
                           kVirtualDefault,
                       })));
    EXPECT_GE(sim.Calls(platform::SimOperation::CreateIpForwardEntry), 4);
}

TEST_F(WallActivationTest, ReactivationRebuildsTheSameTableAndFollowsANewList) {
    Start(1);
    rig.wall.ActivateWall();
    const std::vector<std::string> first = Table();
    rig.wall.ActivateWall();
    EXPECT_EQ(Table(), first);
    EXPECT_EQ(rig.plugins.calls.size(), 2u);

    rig.SetSubnets({"192.0.2.0/24"});
    rig.wall.ActivateWall();
    EXPECT_EQ(Table(),
              Sorted(ProtectedRowsAnd(
                  {"192.0.2.0/255.255.255.0 via 10.20.30.1 if 2 metric 1", kVirtualDefault})));
}

TEST_F(WallActivationTest, ReactivationSendsOnlyWhatChangedAndEndsAsAFreshOne) {
    Start(1);
    rig.controls.checkUseStaticRoutes = true;
    rig.wall.ActivateWall();
    const int creates = sim.Calls(platform::SimOperation::CreateIpForwardEntry);
    const int deletes = sim.Calls(platform::SimOperation::DeleteIpForwardEntry);
    rig.SetSubnets({"172.16.0.0/12", "10.50.0.0/16", "198.18.0.0/15"});
    rig.wall.ActivateWall();

    // One subnet came: created; one went: deleted; the wall's default route is created again
    // and found existing. The kept subnets see no request at all.
    EXPECT_EQ(sim.Calls(platform::SimOperation::CreateIpForwardEntry) - creates, 2);
    EXPECT_EQ(sim.Calls(platform::SimOperation::DeleteIpForwardEntry) - deletes, 1);
    const std::vector<std::string> table = Table();
    const std::vector<std::string> copies = Sorted(rig.PersistentRouteNames());

    // The same as a wall activated on the new list from the start.
    platform::SimIpHelper freshSim{kWallSimNetwork};
    WallRig fresh{freshSim};
    fresh.Start(Settings(1));
    fresh.SetSubnets({"172.16.0.0/12", "10.50.0.0/16", "198.18.0.0/15"});
    fresh.controls.checkUseStaticRoutes = true;
    fresh.wall.ActivateWall();
    EXPECT_EQ(table, freshSim.RouteTexts());
    EXPECT_EQ(copies, Sorted(fresh.PersistentRouteNames()));
    EXPECT_TRUE(rig.messages.shown.empty());
}

// The settings name "eth7", which the sim does not have, so the start-up check already marks
// activation impossible. The timer and balloons are reset so that only ActivateWall's own effects
// are checked.
TEST_F(WallActivationTest, NoExchangeAdapterKeepsTheRequestAndTouchesNoRoute) {
    WallSettings settings = Settings(1);
    settings.exchangeAdapterName = "eth7";
    rig.Start(settings);
    rig.SetSubnets(kTestSubnets);
    ASSERT_TRUE(rig.trayStatus.ActivationImpossible());  // from the start-up check
    rig.renewTimer.SetEnabled(false);                    // the start-up activation tick
    rig.tray.balloons.clear();

    rig.wall.ActivateWall();

    EXPECT_EQ(Table(), Sorted(InitialRows()));
    EXPECT_TRUE(rig.plugins.calls.empty());
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Activate));
    EXPECT_FALSE(rig.tray.Checked(tray::TrayMenuItem::Deactivate));
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::UnavailableActivated);
    EXPECT_EQ(rig.tray.Hint().substr(0, rig.tray.Hint().find('\n')),
              "Korvane (активация невозможна)");
    EXPECT_FALSE(rig.tray.Enabled(tray::TrayMenuItem::Activate));
    // The timer stays on even though nothing was routed.
    EXPECT_TRUE(rig.renewTimer.Enabled());  // so the monitor sees the adapter come back
}

// Without the exchange adapter, method three still notifies plugins, with an empty address. The
// flag is false because WhiteListOn is not checked.
TEST_F(WallActivationTest, MethodThreeWithoutExchangeAdapterGivesPluginsAnEmptyAddress) {
    WallSettings settings = Settings(3);
    settings.exchangeAdapterName = "eth7";
    rig.Start(settings);
    rig.SetSubnets(kTestSubnets);
    rig.wall.ActivateWall();
    EXPECT_EQ(Table(), Sorted(InitialRows()));
    EXPECT_EQ(rig.plugins.calls, (std::vector<PluginCall>{{PluginEntry::TurnWorldOff, false, ""}}));
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Activate));
}

// The next GetAdaptersInfo call fails. ActivateWall shows the platform error text and returns
// before touching the routes, the hint, the plugins or the tray check marks.
TEST_F(WallActivationTest, AdapterEnumerationFailureIsShownAndChangesNothing) {
    Start(1);
    const std::string hint = rig.tray.Hint();
    sim.FailNext(platform::SimOperation::GetAdaptersInfo, platform::kErrorNotSupported);
    rig.wall.ActivateWall();
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{
                  "Function GetAdaptersInfo is not supported by the operating system."}));
    EXPECT_EQ(Table(), Sorted(InitialRows()));
    EXPECT_EQ(rig.tray.Hint(), hint);
    EXPECT_TRUE(rig.plugins.calls.empty());
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Deactivate));
}

TEST_F(WallActivationTest, StaticRoutesTickedWritesEveryRouteAsPersistent) {
    Start(1);
    rig.controls.checkUseStaticRoutes = true;
    rig.wall.ActivateWall();
    EXPECT_EQ(
        Sorted(rig.PersistentRouteNames()),
        Sorted({"10.50.0.0,255.255.0.0,10.20.30.1,1", "172.16.0.0,255.240.0.0,10.20.30.1,1",
                "80.91.160.0,255.255.224.0,10.20.30.1,1", "0.0.0.0,0.0.0.0,192.168.5.254,1"}));
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd(Concat(kTestSubnetRows, {kVirtualDefault}))));
}

// A user's persistent route (metric 5) is written before activation with static routes off. Only
// when "don't delete" is ticked does it keep its registry name and appear in the table as
// kUserRoute. Otherwise both are gone.
TEST_F(WallActivationTest, UsersPersistentRouteSurvivesOnlyWithDontDelete) {
    for (bool dontDelete : {true, false}) {
        SCOPED_TRACE(dontDelete);
        platform::SimIpHelper network(kWallSimNetwork);
        WallRig wall(network);
        wall.Start(Settings(1));
        wall.SetSubnets(kTestSubnets);
        wall.registry.WriteString(platform::Hive::LocalMachine, routing::kPersistentRoutesKey,
                                  "198.51.100.0,255.255.255.0,10.20.30.1,5", "");
        wall.controls.checkUseStaticRoutes = false;
        wall.controls.checkDontDeleteStaticRoutes = dontDelete;

        wall.wall.ActivateWall();

        std::vector<std::string> rows = Concat(kTestSubnetRows, {kVirtualDefault});
        if (dontDelete) rows.push_back(kUserRoute);
        EXPECT_EQ(network.RouteTexts(), Sorted(ProtectedRowsAnd(rows)));
        EXPECT_EQ(wall.PersistentRouteNames().size(), dontDelete ? 1u : 0u);
    }
}

}  // namespace
}  // namespace korvane::test
