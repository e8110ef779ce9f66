// DeactivateWall on the sim backend; every test checks the whole route table afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "support/mount_namespace.h"
#include "support/wall_sim_fixture.h"

namespace korvane::test {
namespace {

using plugins::PluginEntry;
using tray::TrayMenuItem;
using tray::TrayPicture;

// Adds nothing to WallSimTest. It groups the deactivation tests and gives them the fixture's sim,
// rig and helpers.
class WallDeactivationTest : public WallSimTest {};

// For each blocking method, activating with both lists and then deactivating must remove the
// subnet routes, both list routes and the blocking default route. Only kExchangeDefault and the
// protected rows remain.
TEST_F(WallDeactivationTest, EachBlockingMethodRestoresTheExchangeDefaultRoute) {
    for (int method : {0, 1, 2}) {
        SCOPED_TRACE(method);
        platform::SimIpHelper network(kWallSimNetwork);
        WallRig wall(network);
        wall.Start(Settings(method));
        wall.SetSubnets(kTestSubnets);
        wall.controls.CheckBoxUseWhiteList = true;
        wall.controls.MemoWhiteList = {"203.0.113.7"};
        wall.controls.memoWhiteList2 = {"198.18.0.1"};
        wall.wall.ActivateWall();
        // Clearing these after activation leaves only what DeactivateWall records.
        wall.plugins.calls.clear();
        wall.tray.balloons.clear();

        wall.wall.DeactivateWall();

        EXPECT_EQ(network.RouteTexts(), Sorted(ProtectedRowsAnd({kExchangeDefault})));
        EXPECT_TRUE(wall.messages.shown.empty());
        // The single notification is TurnWorldOn, with false and the exchange address 10.20.30.40.
        EXPECT_EQ(wall.plugins.calls,
                  (std::vector<PluginCall>{{PluginEntry::TurnWorldOn, false, "10.20.30.40"}}));
        EXPECT_FALSE(wall.tray.Checked(tray::TrayMenuItem::Activate));
        EXPECT_TRUE(wall.tray.Checked(tray::TrayMenuItem::Deactivate));
        EXPECT_EQ(wall.tray.Picture(), tray::TrayPicture::IconOff);
        EXPECT_EQ(wall.tray.Hint(),
                  "Korvane (деактивирована)\n\rПоследнее обновление: не было\n\r"
                  "Количество подсетей: 3");
        EXPECT_TRUE(wall.tray.balloons.empty());  // the menu command asks for it, not the wall
        // The renew timer is enabled again after deactivation.
        EXPECT_TRUE(wall.renewTimer.Enabled());
    }
}

// Method three changes no route on deactivation either. It sends TurnWorldOn as the last plugin
// call and re-enables the timer that was turned off beforehand.
TEST_F(WallDeactivationTest, MethodThreeTouchesNoRoute) {
    Start(3);
    rig.wall.ActivateWall();
    rig.renewTimer.SetEnabled(false);
    rig.wall.DeactivateWall();
    EXPECT_EQ(Table(), Sorted(InitialRows()));
    EXPECT_EQ(rig.plugins.calls.back(),
              (PluginCall{PluginEntry::TurnWorldOn, false, "10.20.30.40"}));
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Deactivate));
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::IconOff);
    EXPECT_TRUE(rig.renewTimer.Enabled());
}

// The probe replaces the plugin caller and records whether the renew timer was enabled at the
// moment of the plugin call. The test expects it to be off then and on again once DeactivateWall
// returns.
TEST_F(WallDeactivationTest, TimerIsStoppedWhileDeactivating) {
    Start(1);
    bool enabledDuringPluginCall = true;
    struct Probe : plugins::PluginCaller {
        platform::Timer* timer;
        bool* enabled;
        void CallEnabledPlugins(PluginEntry, bool, const std::string&) override {
            *enabled = timer->Enabled();
        }
    } probe;
    probe.timer = &rig.renewTimer;
    probe.enabled = &enabledDuringPluginCall;
    routing::WallParts parts = rig.Parts();
    // The parts are copied field by field from rig.Parts(). Only the last one, the plugin caller,
    // is swapped for the probe, so this Wall shares every other part with the rig.
    routing::WallParts probed{parts.ipHelper,
                              parts.routes,
                              parts.persistentRoutes,
                              parts.state,
                              parts.subnets,
                              parts.controls,
                              parts.tray,
                              parts.trayStatus,
                              parts.messages,
                              parts.renewPeriodTimer,
                              probe};
    routing::Wall wall(probed);
    wall.DeactivateWall();
    EXPECT_FALSE(enabledDuringPluginCall);
    EXPECT_TRUE(rig.renewTimer.Enabled());
}

// Deactivating twice must give the same table, with kExchangeDefault recreated and no message.
TEST_F(WallDeactivationTest, RepeatedDeactivationRecreatesTheSameDefaultRoute) {
    Start(1);
    rig.wall.DeactivateWall();
    const std::vector<std::string> once = Table();
    EXPECT_EQ(once, Sorted(ProtectedRowsAnd({kExchangeDefault})));
    rig.wall.DeactivateWall();
    EXPECT_EQ(Table(), once);
    EXPECT_TRUE(rig.messages.shown.empty());
}

// The restored exchange default route gets metric 3 when VPN mode is on and the VPN adapter has
// its own default route. Otherwise it gets metric 2. The server's host route survives deactivation
// only in VPN mode.
TEST_F(WallDeactivationTest, VpnKeepsServerRouteAndMetricDependsOnAnotherDefaultRoute) {
    struct Case {
        const char* name;
        bool vpnDefaultRoute;  // the VPN connection's own default route exists
        bool useVpn;
        std::string metric;
    };
    for (const Case& c : {Case{"VPN default route", true, true, "3"},
                          Case{"no other default route", false, true, "2"},
                          Case{"other default route without VPN mode", true, false, "2"}}) {
        SCOPED_TRACE(c.name);
        platform::SimIpHelper network(kWallSimNetwork);
        network.Load("adapter 4 ppp0 10.99.1.2 255.255.255.255 description VPN\n");
        if (c.vpnDefaultRoute) network.Load("route 0.0.0.0 0.0.0.0 0.0.0.0 4 metric 1\n");
        WallRig wall(network);
        wall.Start(Settings(1));
        wall.SetSubnets(kTestSubnets);
        wall.state.UseVpn = c.useVpn;
        wall.state.VpnServerAddress = "10.99.0.5";
        wall.wall.ActivateWall();
        wall.wall.DeactivateWall();

        std::vector<std::string> rows = {
            "0.0.0.0/0.0.0.0 via 10.20.30.1 if 2 metric " + c.metric,
            "10.99.1.2/255.255.255.255 via 0.0.0.0 if 4 metric 0 proto 2",
        };
        if (c.useVpn) rows.push_back("10.99.0.5/255.255.255.255 via 10.20.30.1 if 2 metric 1");
        if (c.vpnDefaultRoute) rows.push_back("0.0.0.0/0.0.0.0 via 0.0.0.0 if 4 metric 1 proto 3");
        EXPECT_EQ(network.RouteTexts(), Sorted(ProtectedRowsAnd(rows)));
    }
}

TEST_F(WallDeactivationTest, UnreachableGatewayIsReportedWithItsCode) {
    WallSettings settings = Settings(1);
    settings.gatewayAddress = "10.77.0.1";  // not on eth0's network
    rig.Start(settings);
    // Set after Start, so the saved gateway replaces the one adopted at start-up.
    rig.state.ExchangeGateway =
        "10.77.0.1";  // as saved in the settings window, over the adopted one
    rig.SetSubnets(kTestSubnets);
    rig.wall.DeactivateWall();
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{"Проблема при создании правила маршрутизации. Проверьте "
                                        "значение шлюза по умолчанию а также содержимое белых "
                                        "списков. Код ошибки: 1231"}));
    // The DHCP default route through 10.20.30.1 is another gateway's now, so it stays.
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd({kDhcpDefault})));
    EXPECT_EQ(rig.plugins.calls.size(), 1u);
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Deactivate));
    // The restored default route is missing: the tray says so instead of "deactivated".
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::UnavailableDeactivated);
    // The status line counts one route that was not created.
    EXPECT_EQ(rig.tray.Hint().substr(0, rig.tray.Hint().find('\n')),
              "Korvane (деактивирование: 1 маршрут не создан)");
}

// Activation writes four copies: three subnets and the blocking default route. After deactivation,
// only the restored exchange default route's copy with metric 2 is left.
TEST_F(WallDeactivationTest, StaticRoutesTickedLeavesOnlyTheRestoredDefaultPersistent) {
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        platform::SimIpHelper network(kWallSimNetwork);
        WallRig wall(network);
        wall.Start(Settings(method));
        wall.SetSubnets(kTestSubnets);
        wall.controls.checkUseStaticRoutes = true;
        wall.wall.ActivateWall();
        ASSERT_EQ(wall.PersistentRouteNames().size(), 4u);
        wall.wall.DeactivateWall();
        // The blocking default route loses its copy too, or it would come back at system start.
        EXPECT_EQ(wall.PersistentRouteNames(),
                  (std::vector<std::string>{"0.0.0.0,0.0.0.0,10.20.30.1,2"}));
        EXPECT_EQ(network.RouteTexts(), Sorted(ProtectedRowsAnd({kExchangeDefault})));
    }
}

// Both user names are written before activation, one of them with the same text as the blocking
// default route's copy. With "don't delete" ticked, both names stay in the registry, yet the table
// holds only kExchangeDefault and kUserRoute.
TEST_F(WallDeactivationTest, UsersPersistentRouteSurvivesWithDontDelete) {
    Start(1);
    for (const char* name :
         {"198.51.100.0,255.255.255.0,10.20.30.1,5", "0.0.0.0,0.0.0.0,192.168.5.254,1"}) {
        rig.registry.WriteString(platform::Hive::LocalMachine, routing::kPersistentRoutesKey, name,
                                 "");
    }
    rig.controls.checkDontDeleteStaticRoutes = true;
    rig.wall.ActivateWall();
    rig.wall.DeactivateWall();
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd({kExchangeDefault, kUserRoute})));
    EXPECT_EQ(Sorted(rig.PersistentRouteNames()), Sorted({"198.51.100.0,255.255.255.0,10.20.30.1,5",
                                                          "0.0.0.0,0.0.0.0,192.168.5.254,1"}));
}

// The registry folder refuses the change that removes the blocking route's copy: the routes
// are restored all the same, and one message says the wall would come back at system start.
TEST_F(WallDeactivationTest, ABlockingRouteCopyTheRegistryKeepsIsReported) {
    // The cases mount over the rig's directory, so the test needs a private mount namespace.
    KORVANE_REQUIRE_PRIVATE_MOUNTNS();
    struct Case {
        const char* name;
        bool readOnly;  // else full
        const char* cause;
    };
    for (const Case& c : {Case{"read-only", true, "Read-only file system"},
                          Case{"full", false, "No space left on device"}}) {
        SCOPED_TRACE(c.name);
        platform::SimIpHelper network(kWallSimNetwork);
        WallRig wall(network);
        std::optional<ScopedMount> disk;
        // The small disk is mounted before Start so the rig's files live on it. The read-only
        // mount comes only after activation, so the copies can still be written.
        if (!c.readOnly) disk.emplace(ScopedMount::SmallDisk(wall.dir.path()));
        wall.Start(Settings(1));
        wall.SetSubnets(kTestSubnets);
        wall.controls.checkUseStaticRoutes = true;
        wall.wall.ActivateWall();
        const std::string blockingCopy = "0.0.0.0,0.0.0.0,192.168.5.254,1";
        ASSERT_THAT(wall.PersistentRouteNames(), ::testing::Contains(blockingCopy));
        std::optional<ScopedMount> readOnly;
        if (c.readOnly) {
            readOnly.emplace(ScopedMount::ReadOnly(wall.dir.path()));
        } else {
            disk->FillUp();
        }
        // Cleared so the deactivation's single plugin call can be counted.
        wall.plugins.calls.clear();

        wall.wall.DeactivateWall();

        EXPECT_EQ(network.RouteTexts(), Sorted(ProtectedRowsAnd({kExchangeDefault})));
        EXPECT_THAT(wall.PersistentRouteNames(), ::testing::Contains(blockingCopy));
        ASSERT_EQ(wall.messages.shown.size(), 1u);
        const platform::Message& shown = wall.messages.shown[0];
        EXPECT_EQ(shown.caption, "Ошибка");
        EXPECT_THAT(shown.text,
                    ::testing::StartsWith("Постоянная копия блокирующего маршрута по умолчанию "
                                          "(0.0.0.0 через 192.168.5.254) не удалена из реестра: "));
        EXPECT_THAT(shown.text, ::testing::HasSubstr(c.cause));
        EXPECT_THAT(shown.text, ::testing::HasSubstr("После перезапуска системы стена вернётся"));
        EXPECT_EQ(wall.plugins.calls.size(), 1u);
        EXPECT_TRUE(wall.tray.Checked(tray::TrayMenuItem::Deactivate));

        // With room again, deactivating once more removes the copy, silently.
        if (c.readOnly) {
            // Removing the read-only mount, or making room on the disk, lets the next deactivation
            // remove the copy and write the restored default's copy. The message count stays at
            // one.
            readOnly.reset();
        } else {
            disk->MakeRoom();
        }
        wall.wall.DeactivateWall();
        EXPECT_THAT(wall.PersistentRouteNames(),
                    ::testing::AllOf(::testing::Not(::testing::Contains(blockingCopy)),
                                     ::testing::Contains("0.0.0.0,0.0.0.0,10.20.30.1,2")));
        EXPECT_EQ(wall.messages.shown.size(), 1u);
    }
}

// After eth0 is removed, deactivation still removes the wall's rows but cannot recreate the
// exchange default route. kConnectedSecond is the only row left.
TEST_F(WallDeactivationTest, NoExchangeAdapterRemovesTheWallButCannotRestore) {
    Start(1);
    rig.wall.ActivateWall();
    sim.RemoveAdapter(2);  // eth0 unplugged: its rows go with it
    rig.plugins.calls.clear();

    rig.wall.DeactivateWall();

    EXPECT_EQ(Table(), Sorted({kConnectedSecond}));
    EXPECT_TRUE(rig.messages.shown.empty());
    // Without the adapter, the plugins are told its address as an empty string.
    EXPECT_EQ(rig.plugins.calls, (std::vector<PluginCall>{{PluginEntry::TurnWorldOn, false, ""}}));
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Deactivate));
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::UnavailableDeactivated);
    EXPECT_TRUE(rig.trayStatus.ActivationImpossible());
    EXPECT_FALSE(rig.tray.Enabled(tray::TrayMenuItem::Activate));
    EXPECT_TRUE(rig.renewTimer.Enabled());

    // Plugged in again: the monitor restores the requested (deactivated) state.
    sim.Load(R"(adapter 2 eth0 10.20.30.40 255.255.255.0 gateway 10.20.30.1
route 224.0.0.0 240.0.0.0 0.0.0.0 2 metric 1
)");
    // A timer tick after eth0 is loaded again restores kExchangeDefault and clears the
    // activation-impossible flag.
    rig.renewTimer.Fire();
    EXPECT_EQ(Table(), Sorted(ProtectedRowsAnd({kExchangeDefault})));
    EXPECT_FALSE(rig.trayStatus.ActivationImpossible());
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::IconOff);
}

// A failed adapter enumeration during deactivation shows the platform text and keeps the activated
// table, hint and tray state. No plugin is notified and the timer stays on.
TEST_F(WallDeactivationTest, AdapterEnumerationFailureIsShownAndChangesNothing) {
    Start(1);
    rig.wall.ActivateWall();
    const std::vector<std::string> activated = Table();
    const std::string hint = rig.tray.Hint();
    rig.plugins.calls.clear();
    sim.FailNext(platform::SimOperation::GetAdaptersInfo, platform::kErrorInvalidParameter);

    rig.wall.DeactivateWall();

    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{"Function GetAdaptersInfo. Invalid parameter"}));
    EXPECT_EQ(Table(), activated);
    EXPECT_TRUE(rig.plugins.calls.empty());
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Activate));
    EXPECT_EQ(rig.tray.Hint(), hint);
    EXPECT_TRUE(rig.renewTimer.Enabled());
}

}  // namespace
}  // namespace korvane::test
