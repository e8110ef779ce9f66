#pragma once
// The balloon rules on a desktop's display of them: one balloon on screen at a time, a new one
// taking the place of the one there, the requests of one event-loop turn shown as their last,
// and the time on screen the shorter of the balloon's own time-out and the configured display
// time. The display is the desktop's notification service or the tray icon's own bubble.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tray/tray_view.h"

namespace korvane::tray {

struct ShownBalloon {
    std::string title;
    std::string text;
    int timeoutMilliseconds = 0;
    std::uint32_t replaces = 0;  // the id of the balloon on screen; 0: none
    bool operator==(const ShownBalloon&) const = default;
};

class BalloonDisplay {
  public:
    virtual ~BalloonDisplay() = default;
    // Puts a balloon on screen in place of `replaces`. The display answers through
    // BalloonLine::Shown with the id it gave the balloon (0: nothing shown), possibly later.
    virtual void Show(const ShownBalloon& balloon) = 0;
    // Takes the balloon with this id off the screen.
    virtual void Close(std::uint32_t id) = 0;
};

class BalloonLine {
  public:
    explicit BalloonLine(BalloonDisplay& display) : display_(display) {}

    // A balloon asked for; an empty title and text ask to take the shown one away. Nothing
    // reaches the display before Flush. `displaySeconds` is the configured display time.
    void Request(const Balloon& balloon, int displaySeconds);
    // Whether a request waits for Flush (the host flushes once the current event is handled).
    bool FlushDue() const { return wanted_.has_value() && !awaitingId_; }
    void Flush();
    // The display's answer to the last Show.
    void Shown(std::uint32_t id);
    // The display took a balloon away by itself (expired, clicked away).
    void Closed(std::uint32_t id);

    std::uint32_t ShownId() const { return shownId_; }
    // A balloon reached the screen: the "balloon shown" event.
    std::function<void()> onShown;

  private:
    BalloonDisplay& display_;
    std::optional<Balloon> wanted_;
    int wantedMilliseconds_ = 0;
    std::uint32_t shownId_ = 0;
    bool awaitingId_ = false;
};

}  // namespace korvane::tray
