// When the tray icon goes up, with the panel's arrival played by hand.
#include "tray/tray_presence.h"

#include <gtest/gtest.h>

namespace korvane::tray {
namespace {

class TrayPresenceTest : public ::testing::Test {
  protected:
    TrayPresenceTest() {
        presence.onMakeIcon = [this] {
            ++iconsMade;
            // The toolkit picks the item protocol when a host is registered at that moment.
            return statusNotifierHostNow ? TrayHost::StatusNotifierItem : TrayHost::XEmbed;
        };
        presence.onNoTray = [this] { ++noTrayTold; };
    }
    void SetStatusNotifierHost(bool present) {
        statusNotifierHostNow = present;
        presence.SetStatusNotifierHost(present);
    }

    platform::ManualTimer settle, startWait;
    TrayPresence presence{settle, startWait};
    bool statusNotifierHostNow = false;
    int iconsMade = 0;
    int noTrayTold = 0;
};

TEST_F(TrayPresenceTest, AHostAlreadyThereGetsTheIconAtOnce) {
    SetStatusNotifierHost(true);
    EXPECT_EQ(iconsMade, 0);  // not before the icon is wanted
    presence.Start();
    EXPECT_EQ(iconsMade, 1);
    EXPECT_EQ(presence.IconHost(), TrayHost::StatusNotifierItem);
    EXPECT_TRUE(presence.Available());
    EXPECT_FALSE(startWait.Enabled());
    startWait.Fire();
    EXPECT_EQ(noTrayTold, 0);
}

TEST_F(TrayPresenceTest, APanelStartedAfterTheProgramStillGetsTheIcon) {
    presence.Start();
    EXPECT_EQ(iconsMade, 0);
    EXPECT_FALSE(presence.Available());
    EXPECT_TRUE(startWait.Enabled());
    EXPECT_EQ(startWait.Interval(), TrayPresence::kStartWaitMilliseconds);
    // The panel comes two seconds later, its StatusNotifierItem host with it.
    SetStatusNotifierHost(true);
    EXPECT_EQ(iconsMade, 1);
    EXPECT_EQ(presence.IconHost(), TrayHost::StatusNotifierItem);
    startWait.Fire();
    EXPECT_EQ(noTrayTold, 0);
}

TEST_F(TrayPresenceTest, AnXEmbedTrayWaitsForAStatusNotifierHostComingWithIt) {
    presence.Start();
    presence.SetXEmbedTray(true);
    EXPECT_EQ(iconsMade, 0);
    EXPECT_TRUE(settle.Enabled());
    SetStatusNotifierHost(true);  // the same panel's host, a moment later
    EXPECT_EQ(iconsMade, 1);
    EXPECT_EQ(presence.IconHost(), TrayHost::StatusNotifierItem);
    EXPECT_FALSE(settle.Enabled());
}

TEST_F(TrayPresenceTest, AnXEmbedTrayAloneGetsTheIconAfterTheSettlingWait) {
    presence.Start();
    presence.SetXEmbedTray(true);
    startWait.Fire();  // settling: that is a tray, not none
    EXPECT_EQ(noTrayTold, 0);
    settle.Fire();
    EXPECT_EQ(iconsMade, 1);
    EXPECT_EQ(presence.IconHost(), TrayHost::XEmbed);
    EXPECT_TRUE(presence.Available());
    // The icon keeps its protocol: a host coming later changes nothing.
    SetStatusNotifierHost(true);
    EXPECT_EQ(iconsMade, 1);
    presence.SetXEmbedTray(false);  // the panel restarts
    EXPECT_FALSE(presence.Available());
    presence.SetXEmbedTray(true);
    EXPECT_TRUE(presence.Available());
    EXPECT_EQ(iconsMade, 1);
}

TEST_F(TrayPresenceTest, AnXEmbedTrayGoneWhileSettlingGetsNoIcon) {
    presence.Start();
    presence.SetXEmbedTray(true);
    presence.SetXEmbedTray(false);
    EXPECT_FALSE(settle.Enabled());
    settle.Fire();
    EXPECT_EQ(iconsMade, 0);
}

TEST_F(TrayPresenceTest, NoTrayWithinTheStartWaitIsToldOnceAndALateTrayStillGetsTheIcon) {
    presence.Start();
    startWait.Fire();
    EXPECT_EQ(noTrayTold, 1);
    EXPECT_TRUE(presence.NoTrayTold());
    startWait.Fire();
    EXPECT_EQ(noTrayTold, 1);
    SetStatusNotifierHost(true);
    EXPECT_EQ(iconsMade, 1);
    EXPECT_TRUE(presence.Available());
}

TEST_F(TrayPresenceTest, TheIconGoesWithTheProtocolTheToolkitPicked) {
    presence.Start();
    presence.SetXEmbedTray(true);
    statusNotifierHostNow = true;  // registered, but its signal not seen yet
    settle.Fire();
    EXPECT_EQ(presence.IconHost(), TrayHost::StatusNotifierItem);
    EXPECT_FALSE(presence.Available());  // not yet seen here
    presence.SetStatusNotifierHost(true);
    EXPECT_TRUE(presence.Available());
    EXPECT_EQ(iconsMade, 1);
}

}  // namespace
}  // namespace korvane::tray
