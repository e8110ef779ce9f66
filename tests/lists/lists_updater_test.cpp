// The list download's state machine: schedule, retries, limit, pause, start-up tick, sources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "lists/list_updater.h"
#include "support/list_fakes.h"
#include "support/mount_namespace.h"
#include "support/temp_dir.h"
#include "tray/tray_status.h"

namespace korvane::lists {
namespace {

using std::chrono::milliseconds;
using test::LocalTime;

const std::string kGoodList = "# exchange networks\r\n62.80.160.0/19\r\n\r\n10.0.0.0\r\n";
// A reply that holds no subnet entry at all, so it counts as a failed fetch and leaves the current
// list, its file and its update time as they were.
const std::string kErrorPage = "<html><head><title>404 Not Found</title></head></html>\r\n";

// Every collaborator the updater needs is a member here and moves only by hand. A fetch answers
// only when a test calls Finish or Fail, and a timer ticks only on Fire, so each step of the state
// machine is taken explicitly.
class ListUpdaterTest : public ::testing::Test {
  protected:
    ListUpdaterTest() {
        setenv("LC_ALL", "C", 1);  // "%H:%M:%S" log times, '/' and ':' separators
        // The Lists folder must exist before a list file can be written there; one test removes it
        // to make the write fail.
        std::filesystem::create_directories(dir / "Lists");
        controls.ComboBoxTarvelListURL.text = "http://lists.example/tarvel-list.txt";
        controls.ComboBoxRefreshList = kRefreshDaily;
        // Every worked interval below is counted from this start time of 10:07:05. For example,
        // the next aligned hourly update at 11:00:00 is 52 min 55 s away.
        clock.Set(LocalTime(2026, 4, 14, 10, 7, 5));
    }

    // The log lines without their leading time.
    std::vector<std::string> LogTexts() const {
        std::vector<std::string> texts;
        // Each stored line begins with an eight-character "%H:%M:%S" time, so substr(8) keeps the
        // text from the leading ", " onward.
        for (const std::string& line : log.Lines()) texts.push_back(line.substr(8));
        return texts;
    }
    // This is the file the updater writes after an accepted fetch; the path is the one handed to
    // the updater below.
    std::string ListFileBytes() const { return dir.Read("Lists/tarvel-list.lst"); }
    bool ListFileExists() const { return std::filesystem::exists(dir / "Lists/tarvel-list.lst"); }
    // Runs a whole manual refresh: the click starts the fetch, and Finish answers it at once with
    // the given text, by default the two-entry list.
    void Accept(const std::string& text = kGoodList) {
        updater.ButtonRefreshClick();
        http.Finish(text);
    }

    test::TempDir dir;
    settings::Controls controls;
    SubnetList subnets;
    UpdateLog log;
    test::FakeHttpGet http;
    platform::ManualTimer refreshTimer;
    platform::ManualTimer renewPeriodTimer;
    platform::ManualClock clock;
    test::FakeWall wall;
    tray::RecordingTrayView tray;
    platform::ScriptedMessages messages;
    // Declared last because members are constructed in declaration order. Every object it takes a
    // reference to already exists when it is built; moving it above them would hand it references
    // to objects not yet constructed.
    ListUpdater updater{{controls, subnets, log, http, refreshTimer, renewPeriodTimer, clock, wall,
                         tray, messages, dir / "Lists/tarvel-list.lst"}};
};

TEST_F(ListUpdaterTest, StartsIdleWithIntervalZero) {
    EXPECT_FALSE(refreshTimer.Enabled());
    EXPECT_EQ(refreshTimer.Interval(), 0);
    EXPECT_EQ(controls.LabelNextUpdate, "не задано");
}

// choice is the refresh period, aligned rounds the next update to the period's boundary, and
// interval is the expected milliseconds from now. With 15-minute alignment, a last update at
// 10:07:00 and now at 10:07:05.250, the next update is 10:15:00, which is 474750 ms away.
// Unaligned hourly from 9:30:00.700 keeps the .700 in the interval (1800700) but not in the label.
TEST_F(ListUpdaterTest, ScheduleSetsTheIntervalToTheNextUpdateAndShowsIt) {
    struct Row {
        const char* what;
        int choice;
        bool aligned;
        platform::TimePoint last, now;
        int interval;
        std::string label;
    } rows[] = {
        {"15 minutes aligned, same day", kRefresh15Minutes, true, LocalTime(2026, 4, 14, 10, 7, 0),
         LocalTime(2026, 4, 14, 10, 7, 5, 250), 474750, "10:15:00"},
        {"hourly, the milliseconds kept", kRefreshHourly, false,
         LocalTime(2026, 4, 14, 9, 30, 0, 700), LocalTime(2026, 4, 14, 10, 0, 0), 1800700,
         "10:30:00"},
        {"hour below 10 without a leading zero", kRefreshHourly, true,
         LocalTime(2026, 4, 14, 8, 10, 0), LocalTime(2026, 4, 14, 8, 10, 1), 2999000, "9:00:00"},
        {"daily aligned, computed before midnight", kRefreshDaily, true,
         LocalTime(2026, 4, 8, 23, 59, 30), LocalTime(2026, 4, 8, 23, 59, 30), 30000,
         "9/04/2026, 00:00:00"},
        {"daily", kRefreshDaily, false, LocalTime(2026, 4, 13, 12, 0, 0),
         LocalTime(2026, 4, 14, 11, 0, 0), 3600000, "12:00:00"},
    };
    // All rows run on one fixture, and ScheduleNextUpdate(true) re-arms the timer each time. The
    // label carries a date only when the next update falls on another day than now: 23:59:30 plus
    // 30000 ms gives midnight of the next day.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        controls.ComboBoxRefreshList = row.choice;
        controls.CheckBoxRoundTime = row.aligned;
        subnets.SetLastUpdateTime(row.last);
        clock.Set(row.now);
        updater.ScheduleNextUpdate(true);
        EXPECT_TRUE(refreshTimer.Enabled());
        EXPECT_EQ(refreshTimer.Interval(), row.interval);
        EXPECT_EQ(controls.LabelNextUpdate, row.label);
    }
}

TEST_F(ListUpdaterTest, AnOverdueUpdateIsDueInOneMillisecondAndKeepsTheLabel) {
    updater.ScheduleNextUpdate(true);  // no list yet: the last update is long past
    // An update already due gets a 1 ms interval, so the timer fires at once, and the label is not
    // rewritten; here it still has its initial text.
    EXPECT_EQ(refreshTimer.Interval(), 1);
    EXPECT_TRUE(refreshTimer.Enabled());
    EXPECT_EQ(controls.LabelNextUpdate, "не задано");

    controls.LabelNextUpdate = "11:00:00";
    subnets.SetLastUpdateTime(LocalTime(2026, 4, 14, 9, 0, 0));
    controls.ComboBoxRefreshList = kRefreshHourly;
    clock.Set(LocalTime(2026, 4, 14, 10, 0, 0));  // due exactly now
    updater.ScheduleNextUpdate(true);
    // The last update at 9:00 plus one hour equals now at 10:00, so due-now counts as overdue: the
    // interval is 1 ms again, and the hand-set "11:00:00" label stays.
    EXPECT_EQ(refreshTimer.Interval(), 1);
    EXPECT_EQ(controls.LabelNextUpdate, "11:00:00");
}

TEST_F(ListUpdaterTest, WithoutRestartAStoppedTimerStaysStopped) {
    subnets.SetLastUpdateTime(LocalTime(2026, 4, 14, 10, 0, 0));
    controls.ComboBoxRefreshList = kRefresh15Minutes;
    // The change handler recomputes the schedule without restarting. The interval becomes 10:15:00
    // minus 10:07:05, which is 475000 ms, and the label updates, yet the stopped timer stays
    // disabled.
    updater.ComboBoxRefreshListChange();
    EXPECT_FALSE(refreshTimer.Enabled());
    EXPECT_EQ(refreshTimer.Interval(), 475000);
    EXPECT_EQ(controls.LabelNextUpdate, "10:15:00");

    controls.ComboBoxRefreshList = kRefreshNever;  // shows "не задано", timer untouched
    updater.ComboBoxRefreshListChange();
    EXPECT_EQ(controls.LabelNextUpdate, "не задано");
    EXPECT_EQ(refreshTimer.Interval(), 475000);
}

TEST_F(ListUpdaterTest, RestartWithNeverStopsTheTimer) {
    updater.ScheduleNextUpdate(true);
    ASSERT_TRUE(refreshTimer.Enabled());
    // The out-of-range choice -1 is treated as no automatic refreshing; with restart it disables
    // the timer and resets the label.
    controls.ComboBoxRefreshList = -1;
    updater.ScheduleNextUpdate(true);
    EXPECT_FALSE(refreshTimer.Enabled());
    EXPECT_EQ(controls.LabelNextUpdate, "не задано");
}

TEST_F(ListUpdaterTest, AnAcceptedListReplacesTheListAndItsFileAndArmsTheSchedule) {
    dir.Write("Lists/tarvel-list.lst", "1.2.3.0/24\r\n");
    controls.CheckBoxRoundTime = true;
    // Aligned hourly refreshing: after acceptance at 10:07:05, the next update is 11:00:00.
    controls.ComboBoxRefreshList = kRefreshHourly;

    updater.ButtonRefreshClick();
    EXPECT_EQ(http.requested, std::vector<std::string>{"http://lists.example/tarvel-list.txt"});
    EXPECT_EQ(updater.CurrentListURL(), "http://lists.example/tarvel-list.txt");
    EXPECT_FALSE(refreshTimer.Enabled());  // stopped while the fetch runs
    http.Finish(kGoodList);

    // The stored list keeps only the addresses of the two entries, but the file gets the fetched
    // text byte for byte, comment and blank line included.
    EXPECT_EQ(subnets.SubnetAddresses(), (std::vector<std::string>{"62.80.160.0", "10.0.0.0"}));
    EXPECT_EQ(ListFileBytes(), "# exchange networks\r\n62.80.160.0/19\r\n\r\n10.0.0.0\r\n");
    ASSERT_TRUE(subnets.LastUpdateTime().has_value());
    // The last update time is the clock at acceptance, shown to the minute.
    EXPECT_EQ(*subnets.LastUpdateTime(), clock.Now());
    EXPECT_EQ(controls.LabelSubnetsCount, "2");
    EXPECT_EQ(controls.LabelLastUpdated, "10:07");
    EXPECT_TRUE(refreshTimer.Enabled());
    EXPECT_EQ(refreshTimer.Interval(), 52 * 60 * 1000 + 55 * 1000);
    EXPECT_EQ(controls.LabelNextUpdate, "11:00:00");
    // Two log lines are written, the attempt naming the URL and the success with the subnet count,
    // and the selection moves to the newest line.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                              ", попытка соединения с http://lists.example/tarvel-list.txt",
                              ", успешно загружено 2 подсетей"}));
    EXPECT_EQ(log.Lines()[0].substr(0, 8), "10:07:05");
    EXPECT_EQ(log.SelectedIndex(), 1);
    EXPECT_EQ(wall.activations, 0);  // the wall is off
    // The tray hint is rebuilt after acceptance from the deactivated state and the new labels.
    EXPECT_EQ(tray.Hint(), tray::StatusSummary(tray::kStateDeactivated, controls));
}

TEST_F(ListUpdaterTest, AnAcceptedListReappliesAnActivatedWall) {
    // With the wall's activate box checked, an accepted list reapplies the wall once, and the hint
    // shows the activated state with the new time and count.
    wall.activateChecked = true;
    Accept();
    EXPECT_EQ(wall.activations, 1);
    EXPECT_EQ(tray.Hint(),
              "Korvane (активирована)\n\rПоследнее обновление: 10:07\n\r"
              "Количество подсетей: 2");
}

TEST_F(ListUpdaterTest, BothFailureReasonsRetryInFiveSecondsAndLeaveTheListAlone) {
    // This first acceptance fixes a one-entry list whose file, update time and entries must all
    // survive both failures below.
    Accept("1.2.3.0/24\r\n");
    const std::string fileBefore = ListFileBytes();
    const auto updateBefore = subnets.LastUpdateTime();
    clock.Advance(milliseconds(60'000));

    updater.ButtonRefreshClick();
    // A connection failure logs its reason and arms the refresh timer for a 5000 ms retry in place
    // of the schedule.
    http.Fail();
    EXPECT_EQ(LogTexts().back(), ", ошибка. не могу соединится с сервером, попытка через 5 сек.");
    EXPECT_TRUE(refreshTimer.Enabled());
    EXPECT_EQ(refreshTimer.Interval(), 5000);

    refreshTimer.Fire();  // the retry
    // Three requests so far: the first acceptance, the failed click and this retry.
    ASSERT_EQ(http.requested.size(), 3u);
    // A reply with no entries is the second kind of failure; it is logged with its own reason and
    // also retried after 5000 ms.
    http.Finish(kErrorPage);
    EXPECT_EQ(LogTexts().back(), ", ошибка. подсетей не обнаружено, попытка через 5 сек.");
    EXPECT_EQ(refreshTimer.Interval(), 5000);
    EXPECT_EQ(log.SelectedIndex(), static_cast<int>(log.Lines().size()) - 1);

    EXPECT_EQ(subnets.SubnetAddresses(), std::vector<std::string>{"1.2.3.0"});
    EXPECT_EQ(ListFileBytes(), fileBefore);
    EXPECT_EQ(subnets.LastUpdateTime(), updateBefore);
    // Each failure adds to the count, so two in a row leave it at 2.
    EXPECT_EQ(updater.FailedTries(), 2);
}

TEST_F(ListUpdaterTest, TheLimitStopsAutomaticRefreshing) {
    // Limits of one and three run on the same fixture, so the requests are counted from
    // fetchesBefore.
    for (int limit : {1, 3}) {
        SCOPED_TRACE(limit);
        controls.ComboBoxRefreshList = kRefreshDaily;
        controls.CheckBoxTries = true;
        controls.EditRefreshTries = limit;
        controls.LabelNextUpdate = "12:00:00";
        // The tries box click restarts the failure count, so the previous round's failures don't
        // count toward this one.
        updater.CheckBoxTriesClick();
        const std::size_t fetchesBefore = http.requested.size();

        // The tick starts the first fetch. Each failure below the limit arms a 5000 ms retry, and
        // Fire turns that retry into the next fetch.
        updater.TimerRefreshListTimer();
        for (int attempt = 1; attempt <= limit; ++attempt) {
            http.Fail();
            if (attempt < limit) {
                EXPECT_EQ(refreshTimer.Interval(), 5000);
                refreshTimer.Fire();
            }
        }
        EXPECT_EQ(http.requested.size() - fetchesBefore, static_cast<std::size_t>(limit));
        // Reaching the limit logs the limit line in place of a retry, sets refreshing to never and
        // stops the timer, while the next-update label keeps its text.
        EXPECT_EQ(LogTexts().back(), ", ошибка. достигнут лимит неудачных попыток");
        EXPECT_EQ(controls.ComboBoxRefreshList, kRefreshNever);
        EXPECT_EQ(controls.LabelNextUpdate, "12:00:00");
        EXPECT_FALSE(refreshTimer.Enabled());
        // A further tick after the limit starts no fetch.
        refreshTimer.Fire();
        EXPECT_EQ(http.requested.size() - fetchesBefore, static_cast<std::size_t>(limit));
    }
}

TEST_F(ListUpdaterTest, WithoutTheLimitFailuresRetryForeverAndTheCountWraps) {
    controls.CheckBoxTries = false;
    controls.EditRefreshTries = 3;
    // Without the limit box, the stored limit of 3 plays no part.
    updater.StartListDownload();
    for (int i = 0; i < 256; ++i) {
        http.Fail();
        ASSERT_TRUE(refreshTimer.Enabled());
        refreshTimer.Fire();
    }
    EXPECT_EQ(updater.FailedTries(), 0);  // eight bits
    // There is one fetch from StartListDownload plus one per retry tick, 1 + 256 = 257. The count
    // went from 255 back to 0 at the 256th failure.
    EXPECT_EQ(http.requested.size(), 257u);
}

TEST_F(ListUpdaterTest, TheFailureCountRestartsOnAcceptanceRefreshAndTheTriesBox) {
    controls.CheckBoxTries = true;
    controls.EditRefreshTries = 3;
    updater.StartListDownload();
    http.Fail();
    refreshTimer.Fire();
    http.Fail();
    ASSERT_EQ(updater.FailedTries(), 2);
    // A manual refresh restarts the count from 2 to 0 and starts a new fetch.
    updater.ButtonRefreshClick();
    EXPECT_EQ(updater.FailedTries(), 0);
    // This fetch fails and the count becomes 1, until the tries box click below restarts it.
    http.Fail();
    controls.CheckBoxTries = false;
    // Unchecking the tries box resets the count and disables the limit's edit field; checking it
    // again enables the field.
    updater.CheckBoxTriesClick();
    EXPECT_EQ(updater.FailedTries(), 0);
    EXPECT_FALSE(controls.EditRefreshTriesEnabled);
    controls.CheckBoxTries = true;
    updater.CheckBoxTriesClick();
    EXPECT_TRUE(controls.EditRefreshTriesEnabled);
    // The pending retry fires, fails, retries again and succeeds, and acceptance resets the count.
    refreshTimer.Fire();
    http.Fail();
    refreshTimer.Fire();
    http.Finish(kGoodList);
    EXPECT_EQ(updater.FailedTries(), 0);
}

TEST_F(ListUpdaterTest, TheLimitAlsoStopsAScheduleArmedDuringTheFetch) {
    controls.CheckBoxTries = true;
    controls.EditRefreshTries = 1;
    updater.StartListDownload();
    updater.ScheduleNextUpdate(true);  // "Применить" while the fetch runs
    // The only allowed failure reaches the limit of 1, and it also stops the timer the schedule
    // armed during the fetch.
    http.Fail();
    EXPECT_EQ(controls.ComboBoxRefreshList, kRefreshNever);
    EXPECT_FALSE(refreshTimer.Enabled());
}

TEST_F(ListUpdaterTest, RefreshTwiceWritesTwoAttemptLinesButFetchesOnce) {
    controls.ComboBoxTarvelListURL.text = "http://other.example/list.txt";
    // Each click logs an attempt line, but a click while a fetch is pending requests nothing new;
    // the single answer gives one success line.
    updater.ButtonRefreshClick();
    updater.ButtonRefreshClick();
    EXPECT_EQ(http.requested, std::vector<std::string>{"http://other.example/list.txt"});
    http.Finish(kGoodList);
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{", попытка соединения с http://other.example/list.txt",
                                        ", попытка соединения с http://other.example/list.txt",
                                        ", успешно загружено 2 подсетей"}));
}

TEST_F(ListUpdaterTest, StartUpTickActivatesThenFetchesThirtySecondsLater) {
    renewPeriodTimer.SetEnabled(true);
    // Start-up arming puts a 10 ms interval on the refresh timer.
    updater.ArmStartupActivation();
    EXPECT_EQ(refreshTimer.Interval(), 10);
    // The first tick is the start-up activation. It activates the wall once, stops the
    // renew-period timer and re-arms the refresh timer for 30000 ms, with no fetch and no log
    // line.
    refreshTimer.Fire();
    EXPECT_EQ(wall.activations, 1);
    EXPECT_FALSE(renewPeriodTimer.Enabled());
    EXPECT_TRUE(refreshTimer.Enabled());
    EXPECT_EQ(refreshTimer.Interval(), 30000);
    EXPECT_TRUE(http.requested.empty());
    EXPECT_TRUE(log.Lines().empty());

    // The second tick is an ordinary fetch: the refresh timer stops while it runs, and the
    // renew-period timer is enabled again without a second activation.
    refreshTimer.Fire();
    EXPECT_EQ(http.requested.size(), 1u);
    EXPECT_FALSE(refreshTimer.Enabled());
    EXPECT_TRUE(renewPeriodTimer.Enabled());
    EXPECT_EQ(wall.activations, 1);
}

TEST_F(ListUpdaterTest, AScheduledUpdateTenMillisecondsAwayIsAFetchNotAnActivation) {
    subnets.SetLastUpdateTime(LocalTime(2026, 4, 14, 10, 0, 0));
    controls.ComboBoxRefreshList = kRefresh15Minutes;
    // The next update is 10:15:00, so 10 ms before it the schedule sets the same 10 ms interval
    // that start-up arming uses. The tick still fetches and does not activate, so the updater
    // tells the two apart by its state, not by the interval.
    clock.Set(LocalTime(2026, 4, 14, 10, 15, 0) - milliseconds(10));
    updater.ScheduleNextUpdate(true);
    ASSERT_EQ(refreshTimer.Interval(), 10);
    refreshTimer.Fire();
    EXPECT_EQ(wall.activations, 0);
    EXPECT_EQ(http.requested.size(), 1u);
}

TEST_F(ListUpdaterTest, PauseWithholdsEveryTickUntilResumed) {
    updater.StartListDownload();
    http.Fail();  // a retry is pending
    // Pausing checks the tray's pause item, and the pending retry tick then starts no fetch.
    updater.PauseRefreshingClick();
    EXPECT_TRUE(updater.Paused());
    EXPECT_TRUE(tray.Checked(tray::TrayMenuItem::PauseRefreshing));
    refreshTimer.Fire();
    EXPECT_EQ(http.requested.size(), 1u);

    updater.PauseRefreshingClick();  // resume: the schedule replaces the 5-second retry
    EXPECT_FALSE(updater.Paused());
    EXPECT_FALSE(tray.Checked(tray::TrayMenuItem::PauseRefreshing));
    // Resuming schedules afresh; with no list the update is overdue, so the interval is 1 ms, and
    // that tick fetches.
    EXPECT_EQ(refreshTimer.Interval(), 1);  // overdue: no list yet
    refreshTimer.Fire();
    EXPECT_EQ(http.requested.size(), 2u);
}

TEST_F(ListUpdaterTest, PauseBlocksTheStartUpTick) {
    updater.ArmStartupActivation();
    // Pausing before the start-up tick means that tick never activates the wall.
    updater.PauseRefreshingClick();
    refreshTimer.Fire();
    EXPECT_EQ(wall.activations, 0);
}

TEST_F(ListUpdaterTest, AFetchCompletingWhilePausedArmsTheScheduleButNoTickArrives) {
    updater.ButtonRefreshClick();
    updater.PauseRefreshingClick();
    // A fetch that completes while paused still arms the scheduled timer. Only the tick is
    // withheld, and after resuming, the next tick fetches.
    http.Finish(kGoodList);
    EXPECT_TRUE(updater.TimerRefreshList().Enabled());
    refreshTimer.Fire();
    EXPECT_EQ(http.requested.size(), 1u);
    updater.PauseRefreshingClick();
    refreshTimer.Fire();
    EXPECT_EQ(http.requested.size(), 2u);
}

TEST_F(ListUpdaterTest, PauseDoesNothingWithoutAutomaticRefreshing) {
    // With refreshing set to never or to the out-of-range -1 there is nothing to pause, so the
    // click leaves the state and the tray item unchecked.
    for (int choice : {static_cast<int>(kRefreshNever), -1}) {
        controls.ComboBoxRefreshList = choice;
        updater.PauseRefreshingClick();
        EXPECT_FALSE(updater.Paused());
        EXPECT_FALSE(tray.Checked(tray::TrayMenuItem::PauseRefreshing));
    }
}

TEST_F(ListUpdaterTest, RefreshNowWorksWhilePaused) {
    updater.PauseRefreshingClick();
    // Pausing withholds only timer ticks; a manual refresh fetches at once.
    updater.ButtonRefreshClick();
    EXPECT_EQ(http.requested.size(), 1u);
}

TEST_F(ListUpdaterTest, FileSources) {
    const auto withEntries = dir.Write("src/good.txt", "# local copy\n1.2.3.0/24\n");
    const auto withoutEntries = dir.Write("src/bad.txt", "# nothing here\r\nnot a subnet\r\n");

    controls.ComboBoxTarvelListURL.text = "file://" + withoutEntries.string();
    updater.ButtonRefreshClick();
    EXPECT_EQ(LogTexts().back(), ", ошибка. подсетей не обнаружено, попытка через 5 сек.");
    EXPECT_FALSE(ListFileExists());

    controls.ComboBoxTarvelListURL.text = "file://" + withEntries.string();
    // The file's LF line ends are written to the list file as CRLF, and no HTTP request is made.
    updater.ButtonRefreshClick();
    EXPECT_EQ(LogTexts().back(), ", успешно загружено 1 подсетей");
    EXPECT_EQ(ListFileBytes(), "# local copy\r\n1.2.3.0/24\r\n");
    EXPECT_TRUE(http.requested.empty());

    const std::size_t linesBefore = log.Lines().size();
    controls.ComboBoxTarvelListURL.text = "file://" + (dir / "src/missing.txt").string();
    // An unreadable file shows one error box naming it, logs only the attempt line, arms no retry
    // and keeps the one-entry list from before.
    updater.ButtonRefreshClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Ошибка");
    EXPECT_NE(messages.shown[0].text.find("missing.txt"), std::string::npos);
    EXPECT_EQ(log.Lines().size(), linesBefore + 1);  // the attempt line only
    EXPECT_FALSE(refreshTimer.Enabled());
    EXPECT_EQ(subnets.Count(), 1u);
}

TEST_F(ListUpdaterTest, TheFileSchemeIsCaseSensitive) {
    controls.ComboBoxTarvelListURL.text = "FILE:///tmp/list.txt";
    updater.ButtonRefreshClick();
    EXPECT_EQ(http.requested, std::vector<std::string>{"FILE:///tmp/list.txt"});
}

TEST_F(ListUpdaterTest, AListFileThatCannotBeWrittenIsLoggedAndTheNewListStillServes) {
    // Removing the Lists folder makes the list file write fail.
    std::filesystem::remove_all(dir / "Lists");
    wall.activateChecked = true;
    // The write failure comes after acceptance, so the new list still serves, the wall is
    // reapplied and the schedule armed.
    Accept();
    EXPECT_EQ(subnets.Count(), 2u);
    EXPECT_EQ(wall.activations, 1);
    EXPECT_TRUE(refreshTimer.Enabled());
    // Three lines are logged: the attempt, the success, then the write error naming the file,
    // shown with the error picture.
    const auto texts = LogTexts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], ", успешно загружено 2 подсетей");
    EXPECT_EQ(texts[2].rfind(", ошибка. список не сохранён в файл: ", 0), 0u) << texts[2];
    EXPECT_NE(texts[2].find("tarvel-list.lst"), std::string::npos);
    EXPECT_EQ(LogPictureFor(log.Lines()[2]), LogPicture::ImageError);
}

// A full disk under the list file: the user is told once, the new list serves, and the file
// is written at the next fetch once there is room, whatever lists came in between.
TEST_F(ListUpdaterTest, AListFileOnAFullDiskIsToldOnceAndWrittenAtTheNextFetch) {
    KORVANE_REQUIRE_PRIVATE_MOUNTNS();
    // A small disk is mounted over the Lists folder for this test's scope, and the old file is
    // written before the disk is filled.
    const test::ScopedMount disk = test::ScopedMount::SmallDisk(dir / "Lists");
    dir.Write("Lists/tarvel-list.lst", "10.0.0.0/8\r\n");
    disk.FillUp();

    // The failed write is told in one error box carrying the system's "No space left on device"
    // text, while the two-entry list takes effect and the old file stays.
    Accept();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Ошибка");
    EXPECT_THAT(messages.shown[0].text, ::testing::HasSubstr("No space left on device"));
    EXPECT_EQ(subnets.Count(), 2u);
    EXPECT_EQ(ListFileBytes(), "10.0.0.0/8\r\n");

    const std::string newer = "62.80.160.0/19\r\n";
    Accept(newer);  // still full: logged, not told again
    EXPECT_EQ(messages.shown.size(), 1u);
    // An explicit retry of the pending write fails again on the full disk and changes nothing.
    updater.WriteUnsavedListFile();
    EXPECT_EQ(ListFileBytes(), "10.0.0.0/8\r\n");

    disk.MakeRoom();
    // With room made, starting a refresh writes the pending list before any reply: the newer one,
    // not the first. The unsaved mark clears and a saved line naming the file is logged.
    updater.ButtonRefreshClick();  // the fetch has not even answered yet
    EXPECT_EQ(ListFileBytes(), newer);
    EXPECT_FALSE(updater.ListFileUnsaved());
    EXPECT_THAT(LogTexts(), ::testing::Contains(", список сохранён в файл " +
                                                (dir / "Lists/tarvel-list.lst").string()));

    // A failure after a success is told again.
    disk.FillUp();
    // This acceptance's write fails on the refilled disk, so the box is shown a second time.
    http.Finish(kGoodList);
    EXPECT_EQ(messages.shown.size(), 2u);
}

TEST_F(ListUpdaterTest, TheListFileLoadedAtStartIsLoggedAndShown) {
    const auto file = dir.Write("Lists/tarvel-list.lst", "# list\r\n62.80.160.0/19\r\n");
    const auto written = LocalTime(2026, 4, 2, 18, 45, 0);
    // The file's write time is set so the last-update label can be checked against it.
    std::filesystem::last_write_time(file,
                                     std::filesystem::file_time_type::clock::from_sys(written));
    wall.activateChecked = true;

    // Loading at start takes the last update from the file's write time, shown with its date,
    // unlike the same-day time of an accepted fetch. It logs one line with the OK picture and,
    // with the wall box checked, shows the activated hint.
    EXPECT_TRUE(updater.LoadListFileAtStart());
    EXPECT_EQ(subnets.Count(), 1u);
    EXPECT_EQ(LogTexts(), std::vector<std::string>{", загружен " + file.string()});
    EXPECT_EQ(log.SelectedIndex(), 0);
    EXPECT_EQ(LogPictureFor(log.Lines()[0]), LogPicture::ImageOK);
    EXPECT_EQ(controls.LabelSubnetsCount, "1");
    EXPECT_EQ(controls.LabelLastUpdated, "2/04/2026, 18:45");
    EXPECT_EQ(tray.Hint(), tray::StatusSummary(tray::kStateActivated, controls));
}

TEST_F(ListUpdaterTest, NoListLoadedAtStartLeavesEverythingAsItWas) {
    EXPECT_FALSE(updater.LoadListFileAtStart());  // no file
    dir.Write("Lists/tarvel-list.lst", "# nothing but comments\r\n");
    // A file of comments alone loads nothing and shows no message.
    EXPECT_FALSE(updater.LoadListFileAtStart());
    EXPECT_TRUE(messages.shown.empty());

    std::filesystem::remove(dir / "Lists/tarvel-list.lst");
    std::filesystem::create_directories(dir / "Lists/tarvel-list.lst");  // cannot be read
    // A list path that is a folder cannot be read, so the load returns false again, with one box
    // naming the file.
    EXPECT_FALSE(updater.LoadListFileAtStart());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("tarvel-list.lst"), std::string::npos);

    // None of the three failed loads logs anything, changes the list or its update time, or moves
    // the labels and hint from their initial values.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(subnets.Count(), 0u);
    EXPECT_FALSE(subnets.LastUpdateTime().has_value());
    EXPECT_EQ(controls.LabelSubnetsCount, "0");
    EXPECT_EQ(controls.LabelLastUpdated, "не было");
    EXPECT_EQ(tray.Hint(), "Korvane (деактивирована)");
}

TEST_F(ListUpdaterTest, SavingAnotherListURLRestartsTheFailureCount) {
    updater.SetCurrentListURL("http://a.example/list.txt");
    updater.StartListDownload();
    http.Fail();
    // Adopting the URL already in use keeps the count at 1. The comparison is case-sensitive, so a
    // host differing only in case counts as another URL and restarts the count.
    updater.AdoptListURL("http://a.example/list.txt");
    EXPECT_EQ(updater.FailedTries(), 1);
    updater.AdoptListURL("http://A.example/list.txt");
    EXPECT_EQ(updater.FailedTries(), 0);
    EXPECT_EQ(updater.CurrentListURL(), "http://A.example/list.txt");
}

TEST_F(ListUpdaterTest, AStoredLimitOutsideTheSpinEditsRangeCountsAsItsBound) {
    controls.CheckBoxTries = true;
    controls.EditRefreshTries = 0;  // shown as 1
    updater.StartListDownload();
    // The stored 0 counts as the limit 1, so the first failure already reaches it.
    http.Fail();
    EXPECT_EQ(LogTexts().back(), ", ошибка. достигнут лимит неудачных попыток");
}

}  // namespace
}  // namespace korvane::lists
