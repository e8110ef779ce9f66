/*
 * Checks how TrayStatus and the free StatusSummary present the wall's state in a recording tray
 * view: hint text, picture, balloons and which menu items stay enabled. The fixture holds one
 * Controls with fixed label texts, one RecordingTrayView and one TrayStatus built over both. Tests
 * change the controls or the view's marks, call the presenter, then read back what the view
 * recorded. The tests expect controls changed after construction to reach the presenter. For the
 * activation-impossible state, the order show, clear, show decides whether a new balloon is
 * raised.
 */
#include <gtest/gtest.h>

#include "tray/tray_status.h"

namespace korvane::routing {
namespace {

class TrayStatusTest : public ::testing::Test {
  protected:
    TrayStatusTest() {
        // Fixed labels let the expected summaries be written out in full: "12:30" and "1234"
        // appear verbatim in the strings below.
        controls.LabelLastUpdated = "12:30";
        controls.LabelSubnetsCount = "1234";
    }
    settings::Controls controls;
    tray::RecordingTrayView tray;
    // Declared after tray and controls, so both exist before the presenter is built over them;
    // members are initialised in declaration order.
    tray::TrayStatus status{tray, controls};
};

// The state line comes first, then "\n\r" (line feed, then carriage return) before each label
// line.
TEST_F(TrayStatusTest, SummaryPutsLineFeedBeforeCarriageReturn) {
    EXPECT_EQ(tray::StatusSummary(tray::kStateActivated, controls),
              "Korvane (активирована)\n\rПоследнее обновление: 12:30\n\r"
              "Количество подсетей: 1234");
}

// The title follows only the Activate check mark: unchecked gives the deactivated line, checked
// the activated one; the picture stays IconOff.
TEST_F(TrayStatusTest, RequestedStateSummaryFollowsActivateMark) {
    status.ShowRequestedStateSummary();
    EXPECT_EQ(tray.Hint(), tray::StatusSummary("Korvane (деактивирована)", controls));
    tray.SetChecked(tray::TrayMenuItem::Activate, true);
    status.ShowRequestedStateSummary();
    EXPECT_EQ(tray.Hint(), tray::StatusSummary("Korvane (активирована)", controls));
    EXPECT_EQ(tray.Picture(),
              tray::TrayPicture::IconOff);  // the picture is not the summary's business
}

// The balloon splits the summary: title is the state line, text is the two label lines without the
// leading separator, shown for 10 seconds; StatusTitle keeps that title.
TEST_F(TrayStatusTest, BalloonCarriesListStatusForTenSeconds) {
    status.ShowStatusBalloon(tray::kStateActivated);
    ASSERT_EQ(tray.balloons.size(), 1u);
    EXPECT_EQ(tray.balloons[0].title, "Korvane (активирована)");
    EXPECT_EQ(tray.balloons[0].text, "Последнее обновление: 12:30\n\rКоличество подсетей: 1234");
    EXPECT_EQ(tray.balloons[0].timeoutSeconds, 10);
    EXPECT_EQ(status.StatusTitle(), "Korvane (активирована)");
}

// With balloons off, nothing reaches the view, but StatusTitle still moves from the deactivated
// line to the activated one.
TEST_F(TrayStatusTest, BalloonsOffStillRemembersTitle) {
    controls.CheckBoxEnableBalloons = false;
    controls.CheckBoxEnableBalloonsEnabled = false;
    EXPECT_EQ(status.StatusTitle(), "Korvane (деактивирована)");
    status.ShowStatusBalloon(tray::kStateActivated);
    EXPECT_TRUE(tray.balloons.empty());
    EXPECT_EQ(status.StatusTitle(), "Korvane (активирована)");
}

TEST_F(TrayStatusTest, ActivationImpossibleDisablesSwitchingKeepsMarks) {
    struct Case {
        bool activateChecked;
        bool popups;
        tray::TrayPicture picture;
    };
    // Each case gets its own view and presenter so balloons and marks do not carry over; the
    // picture follows the Activate mark, and a balloon appears only when
    // checkBoxEnablePopupsOnUpdate is set.
    for (const Case& c : {Case{true, true, tray::TrayPicture::UnavailableActivated},
                          Case{false, true, tray::TrayPicture::UnavailableDeactivated},
                          Case{true, false, tray::TrayPicture::UnavailableActivated}}) {
        // The trace shows only the mark, so the first and third cases both print true and differ
        // only in popups.
        SCOPED_TRACE(c.activateChecked);
        tray::RecordingTrayView view;
        view.SetChecked(tray::TrayMenuItem::Activate, c.activateChecked);
        view.SetChecked(tray::TrayMenuItem::Deactivate, !c.activateChecked);
        controls.checkBoxEnablePopupsOnUpdate = c.popups;
        tray::TrayStatus presenter(view, controls);
        presenter.ShowActivationImpossible();

        EXPECT_TRUE(presenter.ActivationImpossible());
        EXPECT_EQ(view.Picture(), c.picture);
        EXPECT_EQ(view.Hint(), tray::StatusSummary("Korvane (активация невозможна)", controls));
        for (tray::TrayMenuItem item :
             {tray::TrayMenuItem::Activate, tray::TrayMenuItem::Deactivate,
              tray::TrayMenuItem::WhiteListOn, tray::TrayMenuItem::WhiteListOff}) {
            EXPECT_FALSE(view.Enabled(item));
        }
        EXPECT_TRUE(view.Enabled(tray::TrayMenuItem::Settings));
        EXPECT_TRUE(view.Enabled(tray::TrayMenuItem::MenuExit));
        EXPECT_EQ(view.Checked(tray::TrayMenuItem::Activate), c.activateChecked);
        EXPECT_EQ(view.Checked(tray::TrayMenuItem::Deactivate), !c.activateChecked);
        ASSERT_EQ(view.balloons.size(), c.popups ? 1u : 0u);
        if (c.popups) {
            EXPECT_EQ(view.balloons[0].title, "Korvane (активация невозможна)");
        }
    }
}

// A repeated show redraws picture and hint from the current Activate mark without a new balloon;
// after ClearActivationImpossible the next show raises one again: balloon counts go 1, 1, 2.
TEST_F(TrayStatusTest, ActivationImpossibleAgainRepeatsThePresentationButNotTheBalloon) {
    controls.checkBoxEnablePopupsOnUpdate = true;
    status.ShowActivationImpossible();
    ASSERT_EQ(tray.balloons.size(), 1u);
    // An activation requested meanwhile finds the adapter still missing.
    tray.SetChecked(tray::TrayMenuItem::Activate, true);
    // A hint set in between shows that the repeated show overwrites it with the
    // activation-impossible summary.
    tray.SetHint(std::string(tray::kHintActivating));
    status.ShowActivationImpossible();
    EXPECT_EQ(tray.balloons.size(), 1u);
    EXPECT_EQ(tray.Picture(), tray::TrayPicture::UnavailableActivated);
    EXPECT_EQ(tray.Hint(), tray::StatusSummary(tray::kStateActivationImpossible, controls));
    // Once the adapter was back, losing it again is news.
    status.ClearActivationImpossible();
    status.ShowActivationImpossible();
    EXPECT_EQ(tray.balloons.size(), 2u);
}

}  // namespace
}  // namespace korvane::routing
