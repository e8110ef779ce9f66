// The tray's account of the wall through the whole core: what a list download shows while
// activation is impossible.
#include <gtest/gtest.h>

#include "core_rig.h"
#include "tray/tray_status.h"

namespace korvane::test {
namespace {

using tray::TrayMenuItem;

TEST(CoreTrayStatus, AListDownloadWhileActivationIsImpossibleShowsTheRequestedStateAndNoBalloon) {
    for (const bool activateAtStart : {true, false}) {
        SCOPED_TRACE(activateAtStart);
        CoreRig rig;
        rig.Put("Version", "1.2b");
        rig.Put("GatewayAddress", "10.20.30.1");
        rig.Put("Tarvel_Adapter", "eth0");
        rig.Put("EnableBalloons", 1u);
        rig.Put("EnablePopupsOnUpdate", 1u);
        rig.Put("ActivateOnStartup", activateAtStart ? 1u : 0u);
        rig.WriteSubnetList();
        rig.ipHelper.RemoveAdapter(2);  // the exchange adapter is missing from the start
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.core->trayStatus().ActivationImpossible());
        if (activateAtStart) rig.refreshTimer.Fire();  // the start-up activation finds it missing
        ASSERT_EQ(rig.tray.balloons.size(), 1u);       // told once
        EXPECT_EQ(rig.tray.balloons[0].title, tray::kStateActivationImpossible);
        const tray::TrayPicture picture = rig.tray.Picture();

        rig.refreshTimer.Fire();  // the download 30 seconds after the start
        ASSERT_NE(rig.http, nullptr);
        rig.http->Finish("10.60.0.0/16\r\n10.61.0.0/16\r\n");

        EXPECT_EQ(rig.tray.Hint(), tray::StatusSummary(activateAtStart ? tray::kStateActivated
                                                                       : tray::kStateDeactivated,
                                                       rig.core->controls()));
        EXPECT_NE(rig.tray.Hint().find("Количество подсетей: 2"), std::string::npos);
        EXPECT_EQ(rig.tray.balloons.size(), 1u);
        EXPECT_EQ(rig.tray.Picture(), picture);
        EXPECT_FALSE(rig.tray.Enabled(TrayMenuItem::Activate));
        EXPECT_FALSE(rig.tray.Enabled(TrayMenuItem::WhiteListOn));
        EXPECT_TRUE(rig.core->trayStatus().ActivationImpossible());
    }
}

}  // namespace
}  // namespace korvane::test
