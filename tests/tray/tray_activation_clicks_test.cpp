// Activations of a StatusNotifierItem: clicks within the double-click interval run one action.
#include <gtest/gtest.h>

#include <vector>

#include "tray/activation_clicks.h"

namespace korvane::tray {
namespace {

using std::chrono::milliseconds;

TEST(ActivationClicksTest, ClicksWithinTheIntervalOfTheLastOneRunNothing) {
    struct Case {
        const char* what;
        milliseconds interval;
        std::vector<int> clicksAt;  // milliseconds after the first
        std::vector<bool> runs;
    };
    // A click runs only when at least the interval has passed since the previous click, not since
    // the last click that ran. So in the triple click at 0, 300 and 600 ms, the third click is 600
    // ms after the first but only 300 after the second, and runs nothing. Clicks exactly 400 ms
    // apart do run.
    const std::vector<Case> cases = {
        {"one click", milliseconds(400), {0}, {true}},
        {"a double-click", milliseconds(400), {0, 180}, {true, false}},
        {"a slow double-click on a desktop set to 800 ms",
         milliseconds(800),
         {0, 600},
         {true, false}},
        {"two clicks apart", milliseconds(400), {0, 600}, {true, true}},
        {"exactly the interval apart", milliseconds(400), {0, 400}, {true, true}},
        {"a triple click, each close to the last",
         milliseconds(400),
         {0, 300, 600},
         {true, false, false}},
        {"a double-click, then another",
         milliseconds(400),
         {0, 200, 1000, 1200},
         {true, false, true, false}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh ActivationClicks, so no click from an earlier case counts.
        ActivationClicks clicks;
        const ActivationClicks::TimePoint start{milliseconds(5'000'000)};
        for (std::size_t i = 0; i < c.clicksAt.size(); ++i) {
            // The message names the case and the click number, starting at 1, so a failure points
            // at the click that went wrong.
            EXPECT_EQ(clicks.Take(start + milliseconds(c.clicksAt[i]), c.interval), c.runs[i])
                << c.what << ", click " << i + 1;
        }
    }
}

}  // namespace
}  // namespace korvane::tray
