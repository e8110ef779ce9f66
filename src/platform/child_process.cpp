/*
 * Starts a helper with posix_spawn and gives it one end of a socket pair as descriptor 3, with
 * every descriptor above 3 closed in the child. A pidfd then watches the child. A constructed
 * object owns the channel, the pidfd and a child that is not yet reaped. Kill and Wait may be
 * called in any order, and the destructor kills and reaps a child that Wait has not yet collected.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace korvane::platform {
namespace {

[[noreturn]] void Fail(const std::string& what, int error) {
    throw ProcessError(what + ": " + std::strerror(error));
}

// The spawn's file actions and attributes, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        Fail("Cannot make a channel for " + program.string(), errno);
    channel_ = ends[0];
    // Above the channel's number, so that dup2 always makes a fresh, inheritable copy.
    const int childEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, kChildChannelFd + 1);
    // Saved before close, which may overwrite errno.
    const int dupError = errno;
    close(ends[1]);
    if (childEnd < 0) {
        close(channel_);
        Fail("Cannot make a channel for " + program.string(), dupError);
    }

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, childEnd, kChildChannelFd);
    // In the child this closes the spare duplicate and every inherited descriptor above 3;
    // descriptors 0 to 2 pass unchanged.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, kChildChannelFd + 1);
    // The child starts with default signal handling whatever the program changed.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv0 = {program.string()};
    argv0.insert(argv0.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // posix_spawn wants non-const char pointers; argv0 owns the strings until the call returns.
    for (std::string& argument : argv0) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // posix_spawn returns the error number instead of setting errno.
    const int spawnError = posix_spawn(&pid_, program.c_str(), &setup.actions, &setup.attributes,
                                       argv.data(), environ);
    // The child now has its own copy. If ours stayed open, reading the channel would not see end
    // of stream once the child ends.
    close(childEnd);
    if (spawnError != 0) {
        close(channel_);
        Fail("Cannot start " + program.string(), spawnError);
    }
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
        const int error = errno;
        // The child is killed and reaped because a constructor that throws never runs the
        // destructor, which would otherwise do it.
        Kill();
        Wait();
        close(channel_);
        Fail("Cannot watch " + program.string(), error);
    }
}

ChildProcess::~ChildProcess() {
    if (!reaped_) {
        Kill();
        Wait();
    }
    if (pidfd_ >= 0) close(pidfd_);
    if (channel_ >= 0) close(channel_);
}

void ChildProcess::Kill() {
    // Once reaped, the pid may belong to another process, so it is only signalled before that.
    if (!reaped_) kill(pid_, SIGKILL);
}

ExitStatus ChildProcess::Wait() {
    if (reaped_) return status_;
    int status = 0;
    // Retried when interrupted; any other failure, such as ECHILD, ends the wait with code -1.
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            // Someone else reaped it: nothing is known of its end.
            status_ = {false, -1, 0};
            reaped_ = true;
            return status_;
        }
    }
    if (WIFSIGNALED(status)) {
        status_ = {true, 0, WTERMSIG(status)};
    } else {
        status_ = {false, WEXITSTATUS(status), 0};
    }
    reaped_ = true;
    return status_;
}

}  // namespace korvane::platform
