// The start-up adapter check and the gateway monitor on the sim backend.
#include <gtest/gtest.h>

#include "net/ipv4.h"
#include "support/wall_sim_fixture.h"

namespace korvane::test {
namespace {

using plugins::PluginEntry;
using tray::TrayMenuItem;
using tray::TrayPicture;

// Returns a copy of `rows` with every entry equal to any string in `gone` removed; an entry of
// `gone` that is absent, or repeated, changes nothing.
std::vector<std::string> Without(std::vector<std::string> rows,
                                 const std::vector<std::string>& gone) {
    for (const std::string& row : gone) std::erase(rows, row);
    return rows;
}

// Adds helpers to WallSimTest that act on its `sim` network and its `rig`; each test mutates `sim`
// and then drives `rig` through its renew timer or its monitor.
class WallGatewayMonitorTest : public WallSimTest {
  protected:
    // DHCP hands eth0 a new address and gateway and puts a default route through it.
    void RenewLease(const std::string& address, const std::string& gateway) {
        // The old adapter 2 is removed first, so the re-added eth0 carries only the new address
        // and gateway.
        sim.RemoveAdapter(2);
        sim.AddAdapter({"eth0", "Exchange", 2, address, "255.255.255.0", gateway});
        // This is the same default route a renewal puts back: metric 2 on interface 2 through the
        // new gateway.
        sim.Load("route 0.0.0.0 0.0.0.0 " + gateway + " 2 metric 2\n");
    }
    // Activate, Deactivate and both white-list items must share one enabled state, so the check
    // runs over all four.
    void ExpectSwitchingItemsEnabled(bool enabled) {
        for (tray::TrayMenuItem item :
             {tray::TrayMenuItem::Activate, tray::TrayMenuItem::Deactivate,
              tray::TrayMenuItem::WhiteListOn, tray::TrayMenuItem::WhiteListOff}) {
            EXPECT_EQ(rig.tray.Enabled(item), enabled);
        }
    }
};

TEST_F(WallGatewayMonitorTest, StartupCheckAdoptsTheAdaptersGateway) {
    WallSettings settings = Settings(1);
    settings.gatewayAddress = "10.20.30.254";
    rig.Start(settings);
    // The adopted gateway lands in both the state and the edit field.
    EXPECT_EQ(rig.state.ExchangeGateway, "10.20.30.1");
    EXPECT_EQ(rig.controls.editGateway, "10.20.30.1");
    EXPECT_FALSE(rig.trayStatus.ActivationImpossible());
    ASSERT_TRUE(rig.state.ExchangeAdapter);
    EXPECT_EQ(rig.controls.comboAdapters.itemIndex, 0);
    // Each adapter is listed as "address; name", and the exchange adapter, at index 0, is the one
    // selected.
    EXPECT_EQ(rig.controls.comboAdapters.items,
              (std::vector<std::string>{"10.20.30.40; Exchange", "192.168.5.10; Second"}));
    // Start-up does not activate, so the icon shows the wall off while switching stays enabled.
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::IconOff);
    ExpectSwitchingItemsEnabled(true);
}

TEST_F(WallGatewayMonitorTest, StartupCheckWithAnAdapterWithoutGatewayKeepsTheSetting) {
    sim.AddAdapter({"eth0", "Exchange", 2, "10.20.30.40", "255.255.255.0", ""});
    WallSettings settings = Settings(1);
    settings.gatewayAddress = "10.20.30.254";
    rig.Start(settings);
    EXPECT_EQ(rig.state.ExchangeGateway, "10.20.30.254");
    EXPECT_FALSE(rig.trayStatus.ActivationImpossible());
}

TEST_F(WallGatewayMonitorTest, StartupCheckUnusableAdapterMarksTheStartRequest) {
    struct Case {
        const char* name;
        std::string address;  // empty: no adapter of that name
        bool activateOnStartup;
    };
    for (const Case& c :
         {Case{"no address", "0.0.0.0", true}, Case{"modem range", "192.168.100.10", false},
          Case{"missing", "", true}}) {
        SCOPED_TRACE(c.name);
        // Each case builds its own network and rig, so the cases do not share state with each
        // other or with the fixture's rig.
        platform::SimIpHelper network(kWallSimNetwork);
        network.RemoveAdapter(2);
        if (!c.address.empty()) {
            network.AddAdapter({"eth0", "Exchange", 2, c.address, "255.255.255.0", "10.20.30.1"});
        }
        WallRig wall(network);
        // The start request, activate or not, is still recorded: it sets which item is checked and
        // which "unavailable" picture is shown.
        wall.controls.CheckBoxAutoLock = c.activateOnStartup;
        wall.Start(Settings(1));
        EXPECT_TRUE(wall.trayStatus.ActivationImpossible());
        EXPECT_EQ(wall.tray.Checked(tray::TrayMenuItem::Activate), c.activateOnStartup);
        EXPECT_EQ(wall.tray.Checked(tray::TrayMenuItem::Deactivate), !c.activateOnStartup);
        EXPECT_EQ(wall.tray.Picture(), c.activateOnStartup
                                           ? tray::TrayPicture::UnavailableActivated
                                           : tray::TrayPicture::UnavailableDeactivated);
        // While activation is impossible, the Activate item is disabled even when it is checked.
        EXPECT_FALSE(wall.tray.Enabled(tray::TrayMenuItem::Activate));
        EXPECT_EQ(wall.state.ExchangeGateway, "10.20.30.1");  // the setting, not adopted
    }
}

TEST_F(WallGatewayMonitorTest, UnusableAtStartActivatesOnTheFirstTickThatFindsItUsable) {
    // The adapter has no address at start, so activation is impossible and the autolock request
    // only waits.
    sim.AddAdapter({"eth0", "Exchange", 2, "0.0.0.0", "0.0.0.0", ""});
    rig.controls.CheckBoxAutoLock = true;
    rig.Start(Settings(1));
    rig.SetSubnets(kTestSubnets);
    // The adapter becomes usable between ticks; the next tick both clears the impossible state and
    // carries out the waiting activation.
    sim.AddAdapter({"eth0", "Exchange", 2, "10.20.30.40", "255.255.255.0", "10.20.30.1"});
    rig.renewTimer.Fire();

    EXPECT_FALSE(rig.trayStatus.ActivationImpossible());
    ExpectSwitchingItemsEnabled(true);
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::IconOn);
    // The table now holds the protected rows, the subnet routes and the wall's default route, and
    // no DHCP default.
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd(Concat(kTestSubnetRows, {kVirtualDefault}))));
    EXPECT_EQ(rig.log.Lines(),
              (std::vector<std::string>{
                  "Изменились интерфейсы:  Gateway = 10.20.30.1. IP = 10.20.30.40"}));
    // A value of -1 means no log line is selected after the change is written.
    EXPECT_EQ(rig.log.SelectedIndex(), -1);
}

TEST_F(WallGatewayMonitorTest, TickWithoutChangeDoesNothing) {
    Start(1);
    rig.wall.ActivateWall();
    const std::vector<std::string> table = Table();
    const std::size_t balloons = rig.tray.balloons.size();
    rig.renewTimer.Fire();
    EXPECT_EQ(Table(), table);
    EXPECT_TRUE(rig.log.Lines().empty());
    // The one plug-in call is the activation's; a tick that finds no change makes none.
    EXPECT_EQ(rig.plugins.calls.size(), 1u);
    EXPECT_EQ(rig.tray.balloons.size(), balloons);
}

TEST_F(WallGatewayMonitorTest, DhcpGatewayChangeIsAdoptedAndTheWallReapplied) {
    Start(1);
    rig.wall.ActivateWall();
    // The balloons are cleared so that the count below covers only this tick's balloons.
    rig.tray.balloons.clear();
    RenewLease("10.20.40.7", "10.20.40.1");

    rig.renewTimer.Fire();

    EXPECT_EQ(rig.state.ExchangeGateway, "10.20.40.1");
    EXPECT_EQ(rig.controls.editGateway, "10.20.40.1");
    EXPECT_EQ(rig.log.Lines(),
              (std::vector<std::string>{
                  "Изменились интерфейсы:  Gateway = 10.20.40.1. IP = 10.20.40.7"}));
    // The activation-impossible balloon comes first, then the activation's own.
    ASSERT_EQ(rig.tray.balloons.size(), 2u);
    EXPECT_EQ(rig.tray.balloons[0].title, "Korvane (активация невозможна)");
    EXPECT_EQ(rig.tray.balloons[1].title, "Korvane (активирована)");
    EXPECT_EQ(Table(), Sorted({
                           "10.20.40.0/255.255.255.0 via 0.0.0.0 if 2 metric 0 proto 2",
                           kConnectedSecond,
                           "10.50.0.0/255.255.0.0 via 10.20.40.1 if 2 metric 1",
                           "172.16.0.0/255.240.0.0 via 10.20.40.1 if 2 metric 1",
                           "80.91.160.0/255.255.224.0 via 10.20.40.1 if 2 metric 1",
                           kVirtualDefault,
                       }));
    // The re-activation tells the plug-ins the exchange adapter's new address.
    EXPECT_EQ(rig.plugins.calls.back(),
              (PluginCall{PluginEntry::TurnWorldOff, false, "10.20.40.7"}));
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::IconOn);
    ExpectSwitchingItemsEnabled(true);
    EXPECT_FALSE(rig.trayStatus.ActivationImpossible());
}

TEST_F(WallGatewayMonitorTest, DhcpGatewayChangeWhileDeactivatedRestoresThroughTheNewGateway) {
    Start(1);
    rig.wall.DeactivateWall();
    RenewLease("10.20.40.7", "10.20.40.1");
    // With the wall off, the tick restores a default route through the new gateway and switches
    // the world on with the new address.
    rig.renewTimer.Fire();
    EXPECT_EQ(Table(), Sorted({
                           "10.20.40.0/255.255.255.0 via 0.0.0.0 if 2 metric 0 proto 2",
                           kConnectedSecond,
                           "0.0.0.0/0.0.0.0 via 10.20.40.1 if 2 metric 2",
                       }));
    EXPECT_EQ(rig.plugins.calls.back(),
              (PluginCall{PluginEntry::TurnWorldOn, false, "10.20.40.7"}));
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Deactivate));
}

TEST_F(WallGatewayMonitorTest, UnplugThenReplugReactivates) {
    Start(1);
    rig.wall.ActivateWall();
    sim.RemoveAdapter(2);

    // The first tick after the unplug enters the unavailable state but keeps the Activate request
    // checked.
    rig.renewTimer.Fire();
    // The cleanup kept the wall's default route: it leads through another gateway.
    EXPECT_EQ(Table(), Sorted({kConnectedSecond, kVirtualDefault}));
    EXPECT_TRUE(rig.trayStatus.ActivationImpossible());
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::UnavailableActivated);
    ExpectSwitchingItemsEnabled(false);
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Activate));

    rig.renewTimer.Fire();  // still missing: nothing new happens
    // A second tick with the adapter still missing adds no new balloon and writes no log line.
    EXPECT_EQ(rig.tray.balloons.back().title, "Korvane (активация невозможна)");
    EXPECT_TRUE(rig.log.Lines().empty());

    // The adapter returns together with a DHCP default route; the reactivating tick must remove
    // that route again.
    sim.Load(R"(adapter 2 eth0 10.20.30.40 255.255.255.0 gateway 10.20.30.1
route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 2
)");
    rig.renewTimer.Fire();
    EXPECT_FALSE(rig.trayStatus.ActivationImpossible());
    ExpectSwitchingItemsEnabled(true);
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::IconOn);
    EXPECT_EQ(Table(), Sorted({kConnectedExchange, kConnectedSecond, kTestSubnetRows[0],
                               kTestSubnetRows[1], kTestSubnetRows[2], kVirtualDefault}));
    // The return is logged once, as an interface change.
    EXPECT_EQ(rig.log.Lines().size(), 1u);
}

TEST_F(WallGatewayMonitorTest, LeaseRenewalDefaultRouteRemovedOnlyWithGatewayMonitor) {
    for (bool gatewayMonitor : {true, false}) {
        SCOPED_TRACE(gatewayMonitor);
        platform::SimIpHelper network(kWallSimNetwork);
        WallRig wall(network);
        wall.Start(Settings(0));
        wall.SetSubnets(kTestSubnets);
        // The monitor checkbox is set after Start and before activation, and only the renewal tick
        // reads it.
        wall.controls.CheckBoxGatewayMonitor = gatewayMonitor;
        wall.wall.ActivateWall();
        network.Load("route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 2\n");  // the renewal puts it back

        wall.renewTimer.Fire();

        std::vector<std::string> rows = kTestSubnetRows;
        // With the monitor off, the renewed DHCP default stays beside the wall's routes.
        if (!gatewayMonitor) rows.push_back(kDhcpDefault);
        EXPECT_EQ(network.RouteTexts(), Sorted(ProtectedRowsAnd(rows)));
        EXPECT_EQ(wall.plugins.calls.size(), 1u);  // no change, no re-activation
    }
}

TEST_F(WallGatewayMonitorTest, DeactivatedWallKeepsItsDefaultRouteOnEveryTick) {
    Start(0);
    rig.wall.DeactivateWall();
    rig.renewTimer.Fire();
    rig.renewTimer.Fire();
    // Ticks on a deactivated method-0 wall keep the restored exchange default and add or remove
    // nothing.
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd({kExchangeDefault})));
}

TEST_F(WallGatewayMonitorTest, MethodThreeMonitorLeavesTheTableAlone) {
    Start(3);
    rig.wall.ActivateWall();
    rig.renewTimer.Fire();  // the DHCP default route is not the wall's business with method 3
    EXPECT_EQ(Table(), Sorted(InitialRows()));

    const std::string usersForeignRoute =
        "198.18.0.0/255.254.0.0 via 192.168.5.1 if 3 metric 1 proto 3";
    // A user's route through the second adapter must survive the loss of adapter 2 under method 3.
    sim.Load("route 198.18.0.0 255.254.0.0 192.168.5.1 3\n");
    sim.RemoveAdapter(2);
    rig.renewTimer.Fire();
    // Only the second adapter's connected row and the user's route remain.
    EXPECT_EQ(Table(), Sorted({kConnectedSecond, usersForeignRoute}));
    EXPECT_TRUE(rig.trayStatus.ActivationImpossible());
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::UnavailableActivated);
}

TEST_F(WallGatewayMonitorTest, AdapterEnumerationFailureEndsTheTickSilently) {
    Start(0);
    rig.wall.ActivateWall();
    const std::vector<std::string> activated = Table();
    // Only the next adapter enumeration fails, and it fails with an invalid-parameter error.
    sim.FailNext(platform::SimOperation::GetAdaptersInfo, platform::kErrorInvalidParameter);
    sim.Load("route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 2\n");
    rig.renewTimer.Fire();
    // The failure shows no message and does not mark activation impossible.
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_FALSE(rig.trayStatus.ActivationImpossible());
    // The whole tick ended: even the renewed default route is still there.
    EXPECT_EQ(Table(), Sorted(Concat(activated, {kDhcpDefault})));
    // The following tick can enumerate again, so it removes the renewed default and the wall's
    // table returns.
    rig.renewTimer.Fire();
    EXPECT_EQ(Table(), activated);
}

TEST_F(WallGatewayMonitorTest, AQuietTickReadsNothingAndAChangeMakesTheNextOneLook) {
    Start(1);
    rig.wall.ActivateWall();
    // Without this tick the quiet ticks below would still see the activation's changes as pending.
    rig.renewTimer.Fire();  // takes in the activation's own changes
    const int adapterReads = sim.Calls(platform::SimOperation::GetAdaptersInfo);
    const int tableReads = sim.Calls(platform::SimOperation::GetIpForwardTable);
    rig.renewTimer.Fire();
    rig.renewTimer.Fire();
    // Quiet ticks read neither the adapters nor the route table.
    EXPECT_EQ(sim.Calls(platform::SimOperation::GetAdaptersInfo), adapterReads);
    EXPECT_EQ(sim.Calls(platform::SimOperation::GetIpForwardTable), tableReads);

    // A lease renewal is a change of the network: the next tick looks and removes its route.
    const std::vector<std::string> activated = Table();
    sim.Load(std::string("route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 2\n"));
    rig.renewTimer.Fire();
    EXPECT_EQ(Table(), activated);

    // So is a change of what the tick compares with, though the network stayed as it was.
    rig.renewTimer.Fire();
    // The network is unchanged here; only the stored gateway the tick compares against is altered.
    rig.state.ExchangeGateway = "10.20.30.254";
    rig.renewTimer.Fire();
    EXPECT_EQ(rig.state.ExchangeGateway, "10.20.30.1");
    EXPECT_EQ(rig.log.Lines().size(), 1u);
}

TEST_F(WallGatewayMonitorTest, RoutesTheKernelDropsAreReappliedOnceTheGatewayIsReachable) {
    Start(1);
    rig.wall.ActivateWall();
    rig.monitor.NetworkChanged();  // the activation's own changes: the wall is in place
    ASSERT_EQ(rig.plugins.calls.size(), 1u);
    const std::vector<std::string> activated = Table();

    // The link went down: the kernel took every route through it, its own network's too.
    sim.DropRoutesThrough(2);
    // Rows on interface 2 that the drop left are erased as well, so even the exchange's connected
    // row is gone.
    std::erase_if(sim.Routes(), [](const auto& row) { return row.dwForwardIfIndex == 2; });
    rig.monitor.NetworkChanged();
    EXPECT_EQ(rig.plugins.calls.size(), 1u);  // nothing can be routed yet: it waits

    // The link is back with its network; the wall's routes follow at once.
    sim.AddAdapter({"eth0", "Exchange", 2, "10.20.30.40", "255.255.255.0", "10.20.30.1"});
    rig.monitor.NetworkChanged();
    EXPECT_EQ(Table(), Without(activated, {kMulticast}));  // not the wall's: stays gone
    // The second plug-in call is the re-application, made as soon as the gateway is reachable
    // again.
    EXPECT_EQ(rig.plugins.calls.size(), 2u);
    EXPECT_TRUE(rig.tray.Checked(TrayMenuItem::Activate));
    EXPECT_TRUE(rig.messages.shown.empty());

    // A notification that leaves the wall whole changes nothing.
    sim.Load(std::string("route 198.18.0.0 255.254.0.0 192.168.5.1 3\n"));
    rig.monitor.NetworkChanged();
    EXPECT_EQ(rig.plugins.calls.size(), 2u);
}

TEST_F(WallGatewayMonitorTest, RouteChangesLeftUnseenAreLookedIntoAtTheNextTick) {
    Start(1);
    rig.wall.ActivateWall();
    rig.renewTimer.Fire();
    const std::vector<std::string> activated = Table();
    // A wall route went while the notifications were left out.
    std::erase_if(sim.Routes(), [](const auto& row) {
        return row.dwForwardDest == net::TextToAddress("10.50.0.0");
    });
    // After these two calls the notification below does not restore the deleted route, as the next
    // check shows.
    sim.TakeChanges();
    sim.LeaveRouteChangesUnseen();
    rig.monitor.NetworkChanged();
    EXPECT_NE(Table(), activated);
    // The timer tick looks at the table anyway and re-applies the wall, which costs one more
    // plug-in call.
    rig.renewTimer.Fire();
    EXPECT_EQ(Table(), activated);
    EXPECT_EQ(rig.plugins.calls.size(), 2u);
}

TEST_F(WallGatewayMonitorTest, DroppedRoutesOfADeactivatedWallStayDropped) {
    Start(1);
    rig.wall.ActivateWall();
    // The wall is off, so the routes the kernel drops include the restored default route.
    rig.wall.DeactivateWall();
    const std::size_t calls = rig.plugins.calls.size();
    sim.DropRoutesThrough(2);  // the restored default route with them
    const std::vector<std::string> dropped = Table();
    rig.monitor.NetworkChanged();
    EXPECT_EQ(Table(), dropped);
    // With the wall deactivated, the notification re-adds nothing and makes no plug-in call.
    EXPECT_EQ(rig.plugins.calls.size(), calls);
}

}  // namespace
}  // namespace korvane::test
