// The balloon rules without a desktop: what reaches a notification service and when.
#include <gtest/gtest.h>

#include <vector>

#include "tray/balloon_line.h"

namespace korvane::tray {
namespace {

// A Show, or a Close of the id `closed`.
struct Call {
    ShownBalloon shown;
    std::uint32_t closed = 0;
};

// Records the calls; answers each Show with the next id when told to, as D-Bus does later.
class RecordingDisplay : public BalloonDisplay {
  public:
    void Show(const ShownBalloon& balloon) override { calls.push_back({balloon}); }
    void Close(std::uint32_t id) override { calls.push_back({{}, id}); }
    std::vector<Call> calls;
};

class BalloonLineTest : public ::testing::Test {
  protected:
    BalloonLineTest() {
        line.onShown = [this] { ++shownEvents; };
    }
    // A request handled as the tray handles it: flushed once the event is done.
    void Ask(const Balloon& balloon, int displaySeconds = 5) {
        line.Request(balloon, displaySeconds);
        line.Flush();
    }
    ShownBalloon LastShown() const {
        EXPECT_EQ(display.calls.back().closed, 0u);
        return display.calls.back().shown;
    }
    std::uint32_t LastClosed() const { return display.calls.back().closed; }

    RecordingDisplay display;
    BalloonLine line{display};
    int shownEvents = 0;
};

const Balloon kActivated{"Korvane (активирована)", "Количество подсетей: 3", 10};
const Balloon kDeactivated{"Korvane (деактивирована)", "Количество подсетей: 3", 10};
const Balloon kRemoval{"", "", 15};

TEST_F(BalloonLineTest, TheTimeOnScreenIsTheShorterOfTheBalloonsAndTheConfiguredTime) {
    struct Case {
        int balloonSeconds, displaySeconds, expectedMilliseconds;
    };
    for (const Case& c : {Case{10, 5, 5000}, Case{10, 1, 1000}, Case{10, 15, 10000},
                          Case{10, 10, 10000}, Case{10, 0, 10000}}) {
        line.Request({"t", "x", c.balloonSeconds}, c.displaySeconds);
        line.Flush();
        EXPECT_EQ(LastShown().timeoutMilliseconds, c.expectedMilliseconds)
            << c.balloonSeconds << " s asked, " << c.displaySeconds << " s configured";
        line.Shown(1);
    }
}

TEST_F(BalloonLineTest, ANewBalloonReplacesTheOneOnScreen) {
    Ask(kActivated);
    EXPECT_EQ(LastShown(), (ShownBalloon{kActivated.title, kActivated.text, 5000, 0}));
    line.Shown(41);
    Ask(kDeactivated);
    EXPECT_EQ(LastShown().replaces, 41u);
    line.Shown(41);  // a service that replaced it keeps the id
    Ask(kActivated);
    EXPECT_EQ(LastShown().replaces, 41u);
    EXPECT_EQ(display.calls.size(), 3u);
    EXPECT_EQ(shownEvents, 2);  // the last answer has not come yet
}

TEST_F(BalloonLineTest, TheRequestsOfOneTurnShowOnlyTheLast) {
    // The menu's activation asks for the activation's balloon and then for the command's.
    line.Request(kDeactivated, 5);
    line.Request(kActivated, 5);
    EXPECT_TRUE(display.calls.empty());
    EXPECT_TRUE(line.FlushDue());
    line.Flush();
    ASSERT_EQ(display.calls.size(), 1u);
    EXPECT_EQ(LastShown().title, kActivated.title);
    EXPECT_FALSE(line.FlushDue());
}

TEST_F(BalloonLineTest, ABalloonAskedBeforeTheIdCameGoesOutWithThatId) {
    Ask(kActivated);
    Ask(kDeactivated);
    Ask(kActivated);  // only the newest waits
    ASSERT_EQ(display.calls.size(), 1u);
    line.Shown(7);
    ASSERT_EQ(display.calls.size(), 2u);
    EXPECT_EQ(LastShown(), (ShownBalloon{kActivated.title, kActivated.text, 5000, 7}));
    EXPECT_EQ(shownEvents, 1);
}

TEST_F(BalloonLineTest, ARemovalClosesTheShownBalloonOnce) {
    Ask(kRemoval);  // nothing on screen: nothing to close
    EXPECT_TRUE(display.calls.empty());
    Ask(kActivated);
    line.Shown(9);
    Ask(kRemoval);
    ASSERT_EQ(display.calls.size(), 2u);
    EXPECT_EQ(LastClosed(), 9u);
    Ask(kRemoval);
    EXPECT_EQ(display.calls.size(), 2u);
    Ask(kDeactivated);  // the next one stands alone
    EXPECT_EQ(LastShown().replaces, 0u);
}

TEST_F(BalloonLineTest, ARemovalAskedBeforeTheIdCameClosesItWhenItComes) {
    Ask(kActivated);
    Ask(kRemoval);
    ASSERT_EQ(display.calls.size(), 1u);
    line.Shown(12);
    ASSERT_EQ(display.calls.size(), 2u);
    EXPECT_EQ(LastClosed(), 12u);
    EXPECT_EQ(line.ShownId(), 0u);
}

TEST_F(BalloonLineTest, ABalloonTheServiceClosedIsNeitherReplacedNorClosedAgain) {
    Ask(kActivated);
    line.Shown(3);
    line.Closed(2);  // another program's notification
    EXPECT_EQ(line.ShownId(), 3u);
    line.Closed(3);  // expired or clicked away
    Ask(kRemoval);
    EXPECT_EQ(display.calls.size(), 1u);
    Ask(kDeactivated);
    EXPECT_EQ(LastShown().replaces, 0u);
}

TEST_F(BalloonLineTest, AFailedShowIsNoBalloonShownAndKeepsTheOldOne) {
    Ask(kActivated);
    line.Shown(5);
    Ask(kDeactivated);
    line.Shown(0);  // the service did not answer
    EXPECT_EQ(shownEvents, 1);
    EXPECT_EQ(line.ShownId(), 5u);
    line.Shown(8);  // no Show outstanding: an answer out of turn changes nothing
    EXPECT_EQ(line.ShownId(), 5u);
    EXPECT_EQ(shownEvents, 1);
}

}  // namespace
}  // namespace korvane::tray
