// What a switch left in the table, told apart from the requested state: refused routes counted
// with the platform's text, the tray's words for them, and the wall a restart finds.
#include <gtest/gtest.h>

#include "routing/switch_outcome.h"
#include "routing/wall_in_table.h"
#include "support/wall_sim_fixture.h"

namespace korvane::test {
namespace {

using platform::SimOperation;
using routing::Shortfall;
using tray::TrayMenuItem;
using tray::TrayPicture;

constexpr char kListStatus[] = "\n\rПоследнее обновление: не было\n\rКоличество подсетей: 3";

TEST(RussianRouteCountTest, NounAndVerbAgreeWithTheNumber) {
    const std::pair<std::size_t, const char*> cases[] = {
        {1, "1 маршрут не создан"},       {2, "2 маршрута не созданы"},
        {4, "4 маршрута не созданы"},     {5, "5 маршрутов не созданы"},
        {11, "11 маршрутов не созданы"},  {12, "12 маршрутов не созданы"},
        {14, "14 маршрутов не созданы"},  {21, "21 маршрут не создан"},
        {22, "22 маршрута не созданы"},   {111, "111 маршрутов не созданы"},
        {1001, "1001 маршрут не создан"}, {0, "0 маршрутов не созданы"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(routing::RussianRouteCount(count, "не создан", "не созданы"), text);
}

class WallOutcomeTest : public WallSimTest {};

// Without the right to change routes every creation is refused: the mark stays requested, but
// the tray, its balloon and the record say what the table holds, with the platform's text.
TEST_F(WallOutcomeTest, RefusedCreationsAreCountedAndToldInTheTray) {
    Start(1);
    rig.controls.checkBoxEnablePopupsOnUpdate = true;
    sim.FailNext(SimOperation::CreateIpForwardEntry, platform::kErrorAccessDenied, 3);
    rig.wall.ActivateWall();

    const routing::SwitchOutcome& outcome = rig.wall.LastSwitch();
    EXPECT_EQ(outcome.shortfall, Shortfall::RoutesRefused);
    EXPECT_TRUE(outcome.activate);
    EXPECT_EQ(outcome.routes.created, 3u);  // the activation stops after the list's routes
    EXPECT_EQ(outcome.routes.creationsRefused, 3u);
    EXPECT_NE(outcome.routes.firstRefusal.find("Access is denied"), std::string::npos);
    EXPECT_TRUE(rig.tray.Checked(TrayMenuItem::Activate));
    EXPECT_EQ(rig.tray.Hint(),
              std::string("Korvane (активирование: 3 маршрута не созданы)") + kListStatus);
    EXPECT_EQ(rig.tray.Picture(), TrayPicture::UnavailableActivated);
    ASSERT_FALSE(rig.tray.balloons.empty());
    EXPECT_EQ(rig.tray.balloons.back().title, "Korvane (активирование: 3 маршрута не созданы)");
    EXPECT_EQ(routing::ShortfallText(outcome).rfind("3 of 3 route changes refused (not created): "
                                                    "Access is denied",
                                                    0),
              0u)
        << routing::ShortfallText(outcome);
    // Whatever shows the requested state later says the same.
    rig.trayStatus.ShowRequestedStateSummary();
    EXPECT_EQ(rig.tray.Hint(),
              std::string("Korvane (активирование: 3 маршрута не созданы)") + kListStatus);
    EXPECT_EQ(rig.wall.StateLine(), "Korvane (активирование: 3 маршрута не созданы)");

    // Once the table takes the wall, the shortfall is gone from every account.
    rig.wall.ActivateWall();
    EXPECT_TRUE(rig.wall.LastSwitch().Holds());
    EXPECT_EQ(rig.tray.Hint(), std::string("Korvane (активирована)") + kListStatus);
    EXPECT_EQ(rig.tray.Picture(), TrayPicture::IconOn);
    EXPECT_EQ(rig.wall.StateLine(), "Korvane (активирована)");
}

// Only the last route of a list refused: one route short, told as such.
TEST_F(WallOutcomeTest, OneRefusalAmongManyIsCounted) {
    Start(0);
    rig.SetSubnets({"10.50.0.0/16", "172.16.0.0/12", "10.60.0.1/16"});  // host bits: refused
    rig.wall.ActivateWall();
    EXPECT_EQ(rig.wall.LastSwitch().routes.creationsRefused, 1u);
    EXPECT_EQ(rig.tray.Hint().substr(0, rig.tray.Hint().find('\n')),
              "Korvane (активирование: 1 маршрут не создан)");
}

// The wall's own rows that cannot be deleted keep the wall standing: deactivation says so.
TEST_F(WallOutcomeTest, RefusedDeletionsOfTheWallsRowsAreToldAfterDeactivation) {
    Start(1);
    rig.wall.ActivateWall();
    ASSERT_TRUE(rig.wall.LastSwitch().Holds());
    sim.FailNext(SimOperation::DeleteIpForwardEntry, platform::kErrorAccessDenied, 100);
    rig.wall.DeactivateWall();

    const routing::SwitchOutcome& outcome = rig.wall.LastSwitch();
    EXPECT_FALSE(outcome.activate);
    EXPECT_EQ(outcome.shortfall, Shortfall::RoutesRefused);
    EXPECT_EQ(outcome.routes.deletionsRefused, 4u);  // three subnets and the blocking route
    EXPECT_EQ(outcome.routes.creationsRefused, 0u);
    EXPECT_FALSE(rig.tray.Checked(TrayMenuItem::Activate));
    EXPECT_EQ(rig.tray.Hint().substr(0, rig.tray.Hint().find('\n')),
              "Korvane (деактивирование: 4 маршрута не удалены)");
    EXPECT_EQ(rig.tray.Picture(), TrayPicture::UnavailableDeactivated);
}

// Activation without a subnet list builds nothing: recorded; where the wall was requested on
// already, the tray says the table lacks it.
TEST_F(WallOutcomeTest, NoSubnetListIsRecordedAndToldWhereTheWallIsRequested) {
    rig.Start(Settings(1));
    rig.wall.ActivateWall();
    EXPECT_EQ(rig.wall.LastSwitch().shortfall, Shortfall::NoSubnetList);
    EXPECT_EQ(rig.tray.Hint(), "Korvane (активирование в процессе)");
    EXPECT_EQ(Table(), Sorted(InitialRows()));

    // Requested on already (activation at start): the tray says the table lacks the wall.
    rig.tray.SetChecked(TrayMenuItem::Activate, true);
    rig.wall.ActivateWall();
    EXPECT_EQ(rig.tray.Hint().rfind("Korvane (активирование: нет списка подсетей)", 0), 0u)
        << rig.tray.Hint();
    EXPECT_EQ(rig.tray.Picture(), TrayPicture::UnavailableActivated);
}

// No exchange adapter named (a service nobody configured): no switch changes a route.
TEST_F(WallOutcomeTest, NoExchangeAdapterNamedTouchesNoRoute) {
    WallSettings settings = Settings(1);
    settings.exchangeAdapterName.clear();
    rig.Start(settings);
    rig.SetSubnets(kTestSubnets);
    const auto before = Table();
    rig.wall.ActivateWall();
    rig.wall.DeactivateWall();
    rig.monitor.TimerRenewPeriodTimer();
    EXPECT_EQ(Table(), before);
    EXPECT_EQ(sim.Calls(SimOperation::DeleteIpForwardEntry), 0);
    EXPECT_EQ(sim.Calls(SimOperation::CreateIpForwardEntry), 0);
    EXPECT_TRUE(rig.trayStatus.ActivationImpossible());
}

struct TableCase {
    const char* name;
    int method;
    const char* extraRoutes;  // sim description lines
    bool found;
};

TEST(WallFoundInTableTest, TheBlockingRouteOfTheProgramTellsTheWall) {
    const TableCase cases[] = {
        {"virtual default, ours", 1, "route 0.0.0.0 0.0.0.0 192.168.5.254 3 metric 1 proto 10002\n",
         true},
        {"foreign default, ours", 2, "route 0.0.0.0 0.0.0.0 192.168.5.1 3 metric 1 proto 10002\n",
         true},
        {"the same default, someone else's", 1,
         "route 0.0.0.0 0.0.0.0 192.168.5.254 3 metric 1 proto 3\n", false},
        {"restored exchange default, ours", 1,
         "route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 2 proto 10002\n", false},
        {"subnets only, a DHCP default", 0,
         "route 10.50.0.0 255.255.0.0 10.20.30.1 2 metric 1 proto 10002\n"
         "route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 2 proto 3\n",
         false},
        {"method 0: subnets and no default", 0,
         "route 10.50.0.0 255.255.0.0 10.20.30.1 2 metric 1 proto 10002\n", true},
        {"method 0: no route of ours, no default", 0, "", false},
        {"method 3 never", 3, "route 0.0.0.0 0.0.0.0 192.168.5.254 3 metric 1 proto 10002\n",
         false},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SimIpHelper sim(
            "adapter 2 eth0 10.20.30.40 255.255.255.0 description Exchange\n"
            "adapter 3 eth1 192.168.5.10 255.255.255.0 description Second\n" +
            std::string(c.extraRoutes));
        WallRig rig(sim);
        WallSettings settings;
        settings.secondAdapterName = "eth1";
        settings.gatewayAddress = "10.20.30.1";
        settings.foreignGatewayAddress = "192.168.5.1";
        settings.blockingMethod = c.method;
        rig.Start(settings);
        EXPECT_EQ(routing::WallFoundInTable(sim, rig.state, c.method), c.found);
        rig.state.ExchangeAdapterName.clear();
        EXPECT_FALSE(routing::WallFoundInTable(sim, rig.state, c.method));
    }
}

}  // namespace
}  // namespace korvane::test
