#pragma once
// SIGTERM, SIGINT and SIGHUP as an event of the program's loop: the handler only writes the
// signal's number into a pipe whose reading end the loop watches, so the program ends in order
// and its destructors run (the control socket is removed, the lock released). One per process.
namespace korvane::platform {

class TerminationSignals {
  public:
    // Installs the handlers; throws std::system_error when the pipe cannot be made.
    TerminationSignals();
    // Puts the default actions back.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable once a signal has come; watch it in the event loop.
    int ReadFd() const { return readFd_; }
    // The signal that came, taken from the pipe; 0 when none is waiting.
    int Take();

  private:
    int readFd_ = -1;
};

}  // namespace korvane::platform
