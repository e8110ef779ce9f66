#include "tray/balloon_line.h"

#include <algorithm>
#include <utility>

namespace korvane::tray {

void BalloonLine::Request(const Balloon& balloon, int displaySeconds) {
    // The display time removes the balloon early; it never keeps it longer than asked.
    const int seconds = displaySeconds > 0 ? std::min(balloon.timeoutSeconds, displaySeconds)
                                           : balloon.timeoutSeconds;
    wanted_ = balloon;
    wantedMilliseconds_ = std::max(seconds, 0) * 1000;
}

void BalloonLine::Flush() {
    // An answer still outstanding: the newest request goes out with the id it brings.
    if (!FlushDue()) return;
    const Balloon balloon = std::move(*wanted_);
    wanted_.reset();
    if (balloon.title.empty() && balloon.text.empty()) {
        if (shownId_ != 0) display_.Close(std::exchange(shownId_, 0));
        return;
    }
    awaitingId_ = true;
    display_.Show({balloon.title, balloon.text, wantedMilliseconds_, shownId_});
}

void BalloonLine::Shown(std::uint32_t id) {
    if (!awaitingId_) return;
    awaitingId_ = false;
    // A failed replacement leaves the old balloon where it was.
    if (id != 0) {
        shownId_ = id;
        if (onShown) onShown();
    }
    Flush();
}

void BalloonLine::Closed(std::uint32_t id) {
    if (id != 0 && id == shownId_) shownId_ = 0;
}

}  // namespace korvane::tray
