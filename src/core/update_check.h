#pragma once
// The one-shot check for a newer version, two minutes after start, and the site links of the
// page "О программе" and the banner. Plain C++ over the HTTP component, a timer, the message
// boxes and the windows.
#include <string>

#include "core/shell_view.h"
#include "platform/http.h"
#include "platform/messages.h"
#include "platform/timer.h"
#include "settings/controls.h"
#include "settings/program_links.h"

namespace korvane::core {

class UpdateCheck {
  public:
    static constexpr int kDelayMs = 120'000;
    static constexpr char kNewVersionText[] = "На сайте доступна новая версия программы";

    enum class State { Idle, Waiting, Fetching, Done };

    struct Parts {
        platform::HttpGet& http;  // HTTPCheckUpdate
        platform::Timer& timer;   // TimerCheckUpdate
        platform::Messages& messages;
        ShellView& shell;
        const settings::Controls& controls;  // LabelVersion is the running version
        std::string versionFileUrl = settings::kVersionFileUrl;
    };

    explicit UpdateCheck(const Parts& parts);
    ~UpdateCheck();
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // Arms the timer; the check then runs once in this program run.
    void Start();
    State state() const { return state_; }

    void TimerCheckUpdateTimer();
    void HTTPCheckUpdateDoneString(const std::string& text);

    void labelSiteClick();
    void labelForumClick();
    void BannerClick();

  private:
    Parts parts_;
    State state_ = State::Idle;
};

}  // namespace korvane::core
