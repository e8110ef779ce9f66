#pragma once
// A stop request from outside (SIGTERM from systemd or at shutdown, SIGINT from a terminal,
// SIGHUP) ends the event loop as stopping the service does: no question, no settings saved,
// the routes left as they are; the destructors then remove the socket and free the lock.
#include <QSocketNotifier>
#include <functional>

#include "platform/termination_signals.h"

namespace korvane::event_loop {

class QuitOnStopSignals {
  public:
    // `beforeQuit` lets whatever waits inside the loop (an open question) give up first.
    explicit QuitOnStopSignals(std::function<void()> beforeQuit = {});

    // The signal that ended the loop; 0 while none came.
    int Received() const { return received_; }

  private:
    platform::TerminationSignals signals_;
    std::function<void()> beforeQuit_;
    QSocketNotifier notifier_;
    int received_ = 0;
};

}  // namespace korvane::event_loop
