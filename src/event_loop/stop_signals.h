#pragma once
// A stop request from outside (SIGTERM from systemd or at shutdown, SIGINT from a terminal,
// SIGHUP) ends the event loop as stopping the service does: no question, no settings saved,
// the routes left as they are; the destructors then remove the socket and free the lock.
#include <QSocketNotifier>

#include "platform/termination_signals.h"

namespace korvane::event_loop {

class QuitOnStopSignals {
  public:
    QuitOnStopSignals();

    // The signal that ended the loop; 0 while none came.
    int Received() const { return received_; }

  private:
    platform::TerminationSignals signals_;
    QSocketNotifier notifier_;
    int received_ = 0;
};

}  // namespace korvane::event_loop
