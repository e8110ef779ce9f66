#pragma once
// A StatusNotifierItem host has no double-click: it sends one activation per click, and the
// program runs the double-click action for it. A user used to double-clicking sends two; the
// second within the desktop's double-click interval belongs to the first, so the action runs
// once and "Активировать/деактивировать стену" does not switch the wall straight back.
#include <chrono>
#include <optional>

namespace korvane::tray {

class ActivationClicks {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Whether this activation runs the action.
    bool Take(TimePoint now, std::chrono::milliseconds doubleClickInterval) {
        const bool runs = !last_ || now - *last_ >= doubleClickInterval;
        last_ = now;
        return runs;
    }

  private:
    std::optional<TimePoint> last_;
};

}  // namespace korvane::tray
