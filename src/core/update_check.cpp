#include "core/update_check.h"

namespace korvane::core {

UpdateCheck::UpdateCheck(const Parts& parts) : parts_(parts) {
    parts_.timer.SetEnabled(false);
    parts_.timer.SetInterval(kDelayMs);
    parts_.timer.onTimer = [this] { TimerCheckUpdateTimer(); };
    parts_.http.onDoneString = [this](const std::string& text) { HTTPCheckUpdateDoneString(text); };
    // Without an answer there is nothing to tell, and no second attempt.
    parts_.http.onError = [this] { state_ = State::Done; };
}

UpdateCheck::~UpdateCheck() {
    parts_.timer.onTimer = nullptr;
    parts_.http.onDoneString = nullptr;
    parts_.http.onError = nullptr;
}

void UpdateCheck::Start() {
    if (state_ != State::Idle) return;
    state_ = State::Waiting;
    parts_.timer.SetEnabled(true);
}

void UpdateCheck::TimerCheckUpdateTimer() {
    parts_.timer.SetEnabled(false);
    if (state_ != State::Waiting) return;
    state_ = State::Fetching;
    parts_.http.GetString(parts_.versionFileUrl);
}

// Any other text counts as newer: a trailing line break, an error page or an older version.
void UpdateCheck::HTTPCheckUpdateDoneString(const std::string& text) {
    state_ = State::Done;
    if (text == parts_.controls.LabelVersion) return;
    const bool shownForNotice = !parts_.shell.MainWindowVisible();
    if (shownForNotice) parts_.shell.ShowMainWindow();
    parts_.messages.Notice(kNewVersionText);
    labelSiteClick();
    if (shownForNotice) parts_.shell.HideMainWindow();
}

void UpdateCheck::labelSiteClick() { parts_.shell.OpenUrl(settings::kSiteUrl); }

void UpdateCheck::labelForumClick() { parts_.shell.OpenUrl(settings::kForumUrl); }

void UpdateCheck::BannerClick() { parts_.shell.OpenUrl(settings::kBannerUrl); }

}  // namespace korvane::core
