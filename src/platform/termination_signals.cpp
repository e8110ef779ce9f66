/*
 * Turns termination signals into pipe bytes. The constructor makes the pipe and installs OnSignal
 * for each signal in kSignals. The handler writes the signal number into the global write end, and
 * Take reads it from readFd_. The destructor undoes both steps.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace korvane::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler reaches only what is global.
int gWriteFd = -1;

void OnSignal(int number) {
    // The write may change errno, and restoring it keeps the interrupted code's errno intact.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t written = write(gWriteFd, &byte, 1);  // a full pipe has enough
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    readFd_ = fds[0];
    // The write end is global and not a member, so only one instance can work at a time.
    gWriteFd = fds[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // With SA_RESTART, calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals) sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // The default actions come back before the write end is closed, so no handler can run against
    // a closed or reused descriptor.
    for (int number : kSignals) signal(number, SIG_DFL);
    close(gWriteFd);
    gWriteFd = -1;
    close(readFd_);
}

int TerminationSignals::Take() {
    unsigned char byte = 0;
    // Because the pipe is non-blocking, an empty pipe makes read fail at once, and that gives 0.
    return read(readFd_, &byte, 1) == 1 ? byte : 0;
}

}  // namespace korvane::platform
