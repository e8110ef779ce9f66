#include "lists/list_updater.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/atomic_file.h"
#include "platform/locale_time.h"
#include "tray/tray_status.h"

namespace korvane::lists {
namespace {

constexpr int kStartupTickMs = 10;
constexpr int kAfterStartupMs = 30'000;
constexpr int kRetryMs = 5'000;
constexpr char kFileScheme[] = "file://";

std::tm LocalTime(platform::TimePoint when) {
    // The time is floored to whole seconds before conversion, so a moment 5.9 s past the minute
    // shows seconds "05".
    const std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm local{};
    // localtime_r fills the caller's struct instead of the static buffer std::localtime shares
    // between calls.
    localtime_r(&t, &local);
    return local;
}

// Log lines start with the time in the user's long time format.
std::string LongTimeText(platform::TimePoint when) {
    return platform::FormatLongTime(LocalTime(when));
}

// LabelNextUpdate: "h:mm:ss" on the current day, else "d/mm/yyyy, hh:mm:ss", with the user's
// date and time separators.
std::string NextUpdateCaption(platform::TimePoint next, platform::TimePoint now) {
    const platform::TimeConventions conventions = platform::TimeConventionsOfLocale();
    const char d = conventions.dateSeparator;
    const char t = conventions.timeSeparator;
    const std::tm n = LocalTime(next);
    const std::tm today = LocalTime(now);
    char text[64];
    // Year and day of year are compared in local time, so an update due just after midnight gets
    // the long form.
    if (n.tm_year == today.tm_year && n.tm_yday == today.tm_yday) {
        // The hour is not zero-padded: 09:05:07 with ":" as separator prints "9:05:07".
        std::snprintf(text, sizeof text, "%d%c%02d%c%02d", n.tm_hour, t, n.tm_min, t, n.tm_sec);
    } else {
        std::snprintf(text, sizeof text, "%d%c%02d%c%04d, %02d%c%02d%c%02d", n.tm_mday, d,
                      n.tm_mon + 1, d, n.tm_year + 1900, n.tm_hour, t, n.tm_min, t, n.tm_sec);
    }
    return text;
}

}  // namespace

ListUpdater::ListUpdater(Parts parts) : parts_(std::move(parts)), timer_(parts_.refreshTimer) {
    // The timer starts stopped; it runs only once ArmStartupActivation, ScheduleNextUpdate with
    // restart, or a failure retry enables it.
    timer_.SetEnabled(false);
    timer_.SetInterval(0);
    // The callbacks capture this, which is why copying is deleted and the destructor clears the
    // HTTP handlers.
    timer_.onTimer = [this] { TimerRefreshListTimer(); };
    parts_.http.onDoneString = [this](const std::string& text) { HTTPGetDoneString(text); };
    parts_.http.onError = [this] { HTTPGetError(); };
}

ListUpdater::~ListUpdater() {
    // After this the HTTP component holds no callbacks into this object.
    parts_.http.onDoneString = nullptr;
    parts_.http.onError = nullptr;
}

void ListUpdater::Log(const std::string& textAfterTime, platform::TimePoint when) {
    parts_.log.AddLogLine(LongTimeText(when) + textAfterTime, true);
}

void ListUpdater::SetTimerInterval(int milliseconds) {
    // Any interval set through here means a real fetch, so the start-up mark is cleared; otherwise
    // TimerRefreshListTimer would treat the next tick as the activation tick.
    startupTickPending_ = false;
    timer_.SetInterval(milliseconds);
}

void ListUpdater::ArmStartupActivation() {
    timer_.SetInterval(kStartupTickMs);
    startupTickPending_ = true;
    timer_.SetEnabled(true);
}

void ListUpdater::StartListDownload() {
    // Each attempt first retries any pending list file write, so a failed write is retried at
    // least as often as fetches happen.
    WriteUnsavedListFile();
    // The timer stays stopped while a fetch is under way. Success reschedules and restarts it;
    // failure re-enables it for the retry or leaves it stopped at the limit.
    timer_.SetEnabled(false);
    startupTickPending_ = false;
    const std::string url = currentListURL_;
    Log(", попытка соединения с " + url, parts_.clock.Now());

    if (url.starts_with(kFileScheme)) {
        std::string text;
        try {
            text = platform::ReadWholeFile(url.substr(sizeof kFileScheme - 1));
        } catch (const platform::FileError& failure) {
            // Ends the attempt: no log line, no retry; the schedule arms the timer again.
            parts_.messages.Error(failure.what());
            return;
        }
        // A file source then takes the same acceptance path as an HTTP reply.
        HTTPGetDoneString(text);
        return;
    }
    parts_.http.GetString(url);
}

void ListUpdater::HTTPGetDoneString(const std::string& text) {
    settings::Controls& controls = parts_.controls;
    // Parsed and written straight from the text, as the list file is read at start.
    if (!parts_.subnets.ParseSubnetListText(text)) {
        ListUpdateFailed(kReasonNoSubnets);
        return;
    }
    const platform::TimePoint now = parts_.clock.Now();
    controls.LabelSubnetsCount = SubnetsCountCaption(parts_.subnets.Count());
    // Every accepted list resets the count, so the limit only counts failures since the last
    // success.
    failedTries_ = 0;
    parts_.subnets.SetLastUpdateTime(now);
    controls.LabelLastUpdated = LastUpdatedCaption(parts_.subnets.LastUpdateTime(), now);

    // This is read before the write, because WriteListFileOrKeep sets or clears unsavedList_; it
    // tells whether the user already heard about an earlier write failure.
    const bool toldBefore = unsavedList_.has_value();
    std::string writeFailure;
    const bool written = WriteListFileOrKeep(ListFileBytes(text), writeFailure);
    // The schedule is restarted from the update time just set, so the next fetch is one period
    // after this one.
    ScheduleNextUpdate(true);
    if (parts_.wall.ActivateChecked()) parts_.wall.ActivateWall();
    Log(", успешно загружено " + std::to_string(parts_.subnets.Count()) + " подсетей", now);
    if (!written) Log(", ошибка. список не сохранён в файл: " + writeFailure, now);
    ShowListStatusInTray();
    parts_.log.SelectLastLine();
    // Once per run of failed writes: the retries that follow are silent.
    if (!written && !toldBefore) {
        parts_.messages.Error(
            "Список подсетей загружен и применён, но не сохранён в файл.\n" + writeFailure +
            "\n\nПлагины и следующий запуск программы видят прежний список. Файл будет "
            "записан снова при следующем обновлении или проверке шлюза, как только это станет "
            "возможно.");
    }
}

bool ListUpdater::WriteListFileOrKeep(std::string bytes, std::string& failure) {
    try {
        platform::WriteFileAtomically(parts_.listFile, bytes);
    } catch (const platform::FileError& error) {
        // The list is in use; the file keeps the last list it held until a write succeeds.
        failure = error.what();
        // The bytes are kept for the retry; each new accepted list replaces them, and a successful
        // write clears them.
        unsavedList_ = std::move(bytes);
        return false;
    }
    unsavedList_.reset();
    return true;
}

void ListUpdater::WriteUnsavedListFile() {
    if (!unsavedList_) return;
    std::string failure;
    // A failed retry is silent; only a success is logged.
    if (WriteListFileOrKeep(*unsavedList_, failure)) {
        Log(", список сохранён в файл " + parts_.listFile.string(), parts_.clock.Now());
    }
}

void ListUpdater::ShowListStatusInTray() {
    parts_.tray.SetHint(tray::StatusSummary(parts_.wall.StateLine(), parts_.controls));
}

bool ListUpdater::LoadListFileAtStart() {
    bool loaded = false;
    try {
        loaded = parts_.subnets.LoadSubnetList(parts_.listFile);
    } catch (const platform::FileError& failure) {
        parts_.messages.Error(std::string("Не удалось прочитать список подсетей; он будет "
                                          "загружен заново по расписанию.\n") +
                              failure.what());
        return false;
    }
    // A false result leaves the captions, log and tray hint unchanged.
    if (!loaded) return false;
    const platform::TimePoint now = parts_.clock.Now();
    parts_.controls.LabelSubnetsCount = SubnetsCountCaption(parts_.subnets.Count());
    parts_.controls.LabelLastUpdated = LastUpdatedCaption(parts_.subnets.LastUpdateTime(), now);
    Log(", загружен " + parts_.listFile.string(), now);
    ShowListStatusInTray();
    return true;
}

void ListUpdater::AdoptListURL(const std::string& comboText) {
    // An unchanged URL keeps its failure count, so saving the settings does not restart the limit.
    if (comboText == currentListURL_) return;
    currentListURL_ = comboText;
    failedTries_ = 0;
}

void ListUpdater::HTTPGetError() { ListUpdateFailed(kReasonNoConnection); }

void ListUpdater::ListUpdateFailed(const std::string& reason) {
    settings::Controls& controls = parts_.controls;
    ++failedTries_;  // eight bits: wraps from 255 to 0 when no limit applies
    // The spin edit holds 1 to 255 whatever was stored.
    const int limit = std::clamp(controls.EditRefreshTries, 1, 255);
    // With the limit box off, the count still grows but never stops the retries.
    const bool limitReached = controls.CheckBoxTries && failedTries_ >= limit;
    if (limitReached) {
        Log(", ошибка. достигнут лимит неудачных попыток", parts_.clock.Now());
        // Without the change handler, so LabelNextUpdate keeps its text. The timer is stopped
        // here too: a schedule armed while the fetch ran must not fetch under "Никогда".
        controls.ComboBoxRefreshList = kRefreshNever;
        timer_.SetEnabled(false);
    } else {
        Log(", ошибка. " + reason + ", попытка через 5 сек.", parts_.clock.Now());
        // SetTimerInterval clears the start-up mark, so the retry tick is a fetch.
        SetTimerInterval(kRetryMs);
        timer_.SetEnabled(true);
    }
    parts_.log.SelectLastLine();
}

void ListUpdater::TimerRefreshListTimer() {
    // The first tick after ArmStartupActivation only activates the wall. It stops the gateway
    // monitor's timer and keeps the refresh timer running at 30 s, so the next tick fetches.
    if (startupTickPending_) {
        startupTickPending_ = false;
        parts_.renewPeriodTimer.SetEnabled(false);
        timer_.SetInterval(kAfterStartupMs);
        parts_.wall.ActivateWall();
        return;
    }
    StartListDownload();
    // After a fetch starts, the gateway monitor's timer is switched back on if the start-up tick
    // had stopped it.
    if (!parts_.renewPeriodTimer.Enabled()) parts_.renewPeriodTimer.SetEnabled(true);
}

void ListUpdater::ScheduleNextUpdate(bool restart) {
    settings::Controls& controls = parts_.controls;
    if (restart) timer_.SetEnabled(false);
    const int choice = controls.ComboBoxRefreshList;
    // Choices outside the daily to 15-minute range, such as never, show "не задано" and set no
    // interval; with restart, the timer stays stopped.
    if (choice < kRefreshDaily || choice > kRefresh15Minutes) {
        controls.LabelNextUpdate = "не задано";
        return;
    }
    const platform::TimePoint now = parts_.clock.Now();
    const auto& last = parts_.subnets.LastUpdateTime();
    const platform::TimePoint next =
        last ? NextUpdateTime(choice, controls.CheckBoxRoundTime, *last) : platform::TimePoint{};
    if (next > now) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
        // Truncation to milliseconds gives 0 for a wait under 1 ms, and the floor of 1 keeps the
        // interval positive.
        SetTimerInterval(
            static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, wait.count())));
        controls.LabelNextUpdate = NextUpdateCaption(next, now);
    } else {
        // An update already due fires on the next millisecond, and LabelNextUpdate keeps its
        // previous text.
        SetTimerInterval(1);
    }
    // Without restart only the interval changes, and the timer's running state stays as it was.
    if (restart) timer_.SetEnabled(true);
}

void ListUpdater::ButtonRefreshClick() {
    // A manual refresh restarts the failure count and takes the URL as typed in the combo, even
    // before the settings are saved.
    failedTries_ = 0;
    currentListURL_ = parts_.controls.ComboBoxTarvelListURL.text;
    StartListDownload();
}

void ListUpdater::PauseRefreshingClick() {
    const int choice = parts_.controls.ComboBoxRefreshList;
    // Pausing works only while a periodic schedule is chosen; otherwise the click changes nothing,
    // tray mark included.
    if (choice < kRefreshDaily || choice > kRefresh15Minutes) return;
    if (!timer_.Paused()) {
        timer_.SetPaused(true);
        parts_.tray.SetChecked(tray::TrayMenuItem::PauseRefreshing, true);
        return;
    }
    timer_.SetPaused(false);
    parts_.tray.SetChecked(tray::TrayMenuItem::PauseRefreshing, false);
    // On resume the interval is recomputed from the last update time, since time passed during the
    // pause.
    ScheduleNextUpdate(false);
}

void ListUpdater::CheckBoxTriesClick() {
    // Toggling the limit box restarts the count, so the limit applies only to failures after the
    // change.
    failedTries_ = 0;
    parts_.controls.EditRefreshTriesEnabled = parts_.controls.CheckBoxTries;
}

}  // namespace korvane::lists
