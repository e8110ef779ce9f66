#pragma once
// When the tray icon goes up. A session's panel may come after the program (an autostart
// entry racing the panel at login), so the icon waits for a notification area instead of
// giving up. A StatusNotifierItem host is taken at once; an XEmbed tray alone only after a
// short wait, because panels that offer both bring them up moments apart and the icon keeps
// the protocol it was made with. With no notification area at all within the start wait, the
// program falls back to its window.
#include <functional>

#include "platform/timer.h"

namespace korvane::tray {

enum class TrayHost { None, StatusNotifierItem, XEmbed };

class TrayPresence {
  public:
    static constexpr int kXEmbedSettleMilliseconds = 1500;
    static constexpr int kStartWaitMilliseconds = 5000;

    // `settle` and `startWait` are this object's own timers.
    TrayPresence(platform::Timer& settle, platform::Timer& startWait);

    // The icon is wanted from now on: the start wait begins.
    void Start();
    void SetStatusNotifierHost(bool present);
    void SetXEmbedTray(bool present);

    // The host the icon was made for; None until it is.
    TrayHost IconHost() const { return iconHost_; }
    // The icon stands in a notification area now.
    bool Available() const;
    bool NoTrayTold() const { return noTrayTold_; }

    // Make the icon now; the answer is the host it was made for (the toolkit's own look may
    // differ from ours by a moment).
    std::function<TrayHost()> onMakeIcon;
    // No notification area came within the start wait (told once).
    std::function<void()> onNoTray;

  private:
    void Decide();
    void MakeIcon();
    void StartWaitOver();

    platform::Timer& settle_;
    platform::Timer& startWait_;
    bool started_ = false;
    bool statusNotifierHost_ = false;
    bool xembedTray_ = false;
    bool noTrayTold_ = false;
    TrayHost iconHost_ = TrayHost::None;
};

}  // namespace korvane::tray
