// What the core tells a script and the tray besides the requested state: refused routes, the
// wall a restart finds in the table, and a service nobody has configured, which waits.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_rig.h"

namespace korvane::test {
namespace {

using platform::SimOperation;
using tray::TrayMenuItem;

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

void PutWallSettings(CoreRig& rig, int blockingMethod) {
    rig.Put("Version", "1.2b");
    rig.Put("GatewayAddress", "10.20.30.1");
    rig.Put("ForeignGatewayAddress", "192.168.5.1");
    rig.Put("Tarvel_Adapter", "eth0");
    rig.Put("Loopback_Adapter", "eth1");
    rig.Put("BlockByLoopback", static_cast<std::uint32_t>(blockingMethod));
}

TEST(CoreTableState, RefusedRoutesAnswerNonZeroOnlyInTheNewRequest) {
    CoreRig rig;
    PutWallSettings(rig, 1);
    rig.WriteSubnetList();
    ASSERT_TRUE(rig.Start());
    core::KorvaneCore& core = *rig.core;
    EXPECT_EQ(core.HandleControlRequest("27993"), "27994 0");

    rig.ipHelper.FailNext(SimOperation::CreateIpForwardEntry, platform::kErrorAccessDenied, 1);
    // Old callers get the old answers.
    EXPECT_EQ(core.HandleControlRequest("27971"), "27981 0");
    EXPECT_EQ(core.HandleControlRequest("27991"), "27992 1");
    const std::string answer = core.HandleControlRequest("27993");
    EXPECT_EQ(
        answer.rfind("27994 9 1 of 1 route changes refused (not created): Access is denied", 0), 0u)
        << answer;
    EXPECT_EQ(answer.find('\n'), std::string::npos);
    EXPECT_EQ(FirstLine(rig.tray.Hint()), "Korvane (активирование: 1 маршрут не создан)");
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::UnavailableActivated);

    core.RunMenuCommand(TrayMenuItem::Activate);
    EXPECT_EQ(core.HandleControlRequest("27993"), "27994 1");
    EXPECT_EQ(FirstLine(rig.tray.Hint()), "Korvane (активирована)");
}

TEST(CoreTableState, ActivationWithoutASubnetListSaysWhy) {
    CoreRig rig;
    PutWallSettings(rig, 1);
    ASSERT_TRUE(rig.Start());
    rig.core->RunMenuCommand(TrayMenuItem::Activate);
    EXPECT_EQ(rig.core->HandleControlRequest("27993"),
              "27994 0 no subnet list: nothing to route through the exchange");
}

// A copy before this one left the wall (ActivateOnStartup off): the mark follows the table and
// "Деактивировать" takes the wall down.
TEST(CoreTableState, WallFoundAtStartIsShownOnAndDeactivates) {
    struct Case {
        int method;
        const char* network;
    };
    const Case cases[] = {
        {1,
         "adapter 2 eth0 10.20.30.40 255.255.255.0 description Exchange\n"
         "adapter 3 eth1 192.168.5.10 255.255.255.0 description Second\n"
         "route 10.50.0.0 255.255.0.0 10.20.30.1 2 metric 1 proto 10002\n"
         "route 0.0.0.0 0.0.0.0 192.168.5.254 3 metric 1 proto 10002\n"},
        {0,
         "adapter 2 eth0 10.20.30.40 255.255.255.0 description Exchange\n"
         "adapter 3 eth1 192.168.5.10 255.255.255.0 description Second\n"
         "route 10.50.0.0 255.255.0.0 10.20.30.1 2 metric 1 proto 10002\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        CoreRig rig(c.network);
        PutWallSettings(rig, c.method);
        rig.WriteSubnetList();
        ASSERT_TRUE(rig.Start());
        EXPECT_TRUE(rig.Activated());
        EXPECT_FALSE(rig.tray.Checked(TrayMenuItem::Deactivate));
        EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::IconOn);
        EXPECT_EQ(FirstLine(rig.tray.Hint()), "Korvane (активирована)");
        EXPECT_EQ(rig.core->HandleControlRequest("27991"), "27992 1");

        rig.core->RunMenuCommand(TrayMenuItem::Deactivate);
        const auto rows = rig.ipHelper.RouteTexts();
        EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const std::string& row) {
            return row.find("proto") == std::string::npos &&
                   !row.starts_with("0.0.0.0/0.0.0.0 via 10.20.30.1");
        })) << ::testing::PrintToString(rows);
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
            return row.starts_with("0.0.0.0/0.0.0.0 via 10.20.30.1 if 2");
        })) << ::testing::PrintToString(rows);
    }
}

TEST(CoreTableState, NoWallInTheTableStartsOff) {
    CoreRig rig;  // a DHCP default route through the exchange, nothing of the program's
    PutWallSettings(rig, 0);
    rig.WriteSubnetList();
    ASSERT_TRUE(rig.Start());
    EXPECT_FALSE(rig.Activated());
    EXPECT_EQ(rig.tray.Picture(), tray::TrayPicture::IconOff);
}

// A service whose exchange adapter nobody chose stores none, touches no route whatever it is
// asked, and says what to do; the first choice, applied, takes effect without a restart.
TEST(CoreTableState, UnconfiguredServiceWaitsForTheAdapterChoice) {
    CoreRig rig;
    rig.serviceMode = true;
    rig.WriteSubnetList();
    const auto before = rig.ipHelper.RouteTexts();
    ASSERT_TRUE(rig.Start());
    core::KorvaneCore& core = *rig.core;
    EXPECT_FALSE(rig.Value("Tarvel_Adapter"));
    EXPECT_TRUE(core.trayStatus().ActivationImpossible());
    EXPECT_EQ(FirstLine(rig.tray.Hint()), tray::kStateAdapterNotChosen);
    EXPECT_EQ(core.HandleControlRequest("27993"),
              "27994 4 " + std::string(core::kAdapterNotChosenText));

    core.HandleControlRequest("27971");
    rig.renewTimer.Fire();
    // A list download meanwhile keeps telling what to do.
    core.listUpdater().StartListDownload();
    ASSERT_NE(rig.http, nullptr);
    rig.http->Finish("10.50.0.0/16\r\n10.60.0.0/16\r\n");
    EXPECT_EQ(FirstLine(rig.tray.Hint()), tray::kStateAdapterNotChosen);
    core.wall().ActivateWall();    // "Выгрузить", answer No
    core.wall().DeactivateWall();  // answer Yes
    EXPECT_EQ(rig.ipHelper.RouteTexts(), before);
    EXPECT_EQ(rig.ipHelper.Calls(SimOperation::CreateIpForwardEntry), 0);
    EXPECT_EQ(rig.ipHelper.Calls(SimOperation::DeleteIpForwardEntry), 0);

    core.controls().comboAdapters.itemIndex = 0;
    core.comboAdaptersSelect();
    core.ButtonApplyClick();
    EXPECT_FALSE(core.RestartNeeded());
    ASSERT_TRUE(rig.Value("Tarvel_Adapter"));
    EXPECT_EQ(std::get<std::string>(*rig.Value("Tarvel_Adapter")), "eth0");
    rig.renewTimer.Fire();
    EXPECT_FALSE(core.trayStatus().ActivationImpossible());
    EXPECT_EQ(FirstLine(rig.tray.Hint()), "Korvane (деактивирована)");
    EXPECT_TRUE(rig.tray.Enabled(TrayMenuItem::Activate));
}

// The tray program run by a person keeps the first start: the first adapter is stored.
TEST(CoreTableState, TrayProgramStoresTheFirstAdapterAtItsFirstStart) {
    CoreRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Value("Tarvel_Adapter"));
    EXPECT_EQ(std::get<std::string>(*rig.Value("Tarvel_Adapter")), "eth0");
    EXPECT_FALSE(rig.core->trayStatus().ActivationImpossible());
}

}  // namespace
}  // namespace korvane::test
