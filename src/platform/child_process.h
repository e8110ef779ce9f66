#pragma once
// A helper program run as a child process with a private channel: one end of a stream socket
// pair, which the child finds as its file descriptor 3 (kChildChannelFd). The child gets no
// other descriptor of ours beyond standard input, output and error.
#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::platform {

inline constexpr int kChildChannelFd = 3;

class ProcessError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ExitStatus {
    bool signaled = false;
    int code = 0;    // when not signaled
    int signal = 0;  // when signaled
};

class ChildProcess {
  public:
    // Throws ProcessError when the program cannot be started.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    // A child still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Our end of the channel (close-on-exec, blocking).
    int Channel() const { return channel_; }
    // Readable once the child has ended.
    int ExitFd() const { return pidfd_; }
    void Kill();
    // Blocks until the child has ended; reaps it. Later calls return the same status.
    ExitStatus Wait();

  private:
    pid_t pid_ = -1;
    int channel_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    ExitStatus status_;
};

}  // namespace korvane::platform
