#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/runtime_folder.h"

namespace korvane::platform {

namespace {

std::filesystem::path LockFile(const std::filesystem::path& runtimeFolder) {
    return runtimeFolder / (std::string(kInstanceName) + ".lock");
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& runtimeFolder) {
    try {
        EnsureRuntimeFolder(runtimeFolder);
    } catch (const RuntimeFolderError& error) {
        problem_ = error.what();
        return;
    }
    auto file = LockFile(runtimeFolder);
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        problem_ = "cannot open " + file.string() + ": " + std::strerror(errno);
        return;
    }
    // Readable by every user whatever the umask: their copies look at it to find the holder.
    fchmod(fd, 0644);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        problem_ = errno == EWOULDBLOCK
                       ? "another copy holds " + file.string()
                       : "cannot lock " + file.string() + ": " + std::strerror(errno);
        close(fd);
        return;
    }
    fd_ = fd;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) close(fd_);
}

bool AnotherCopyRuns(const std::filesystem::path& runtimeFolder) {
    const int fd = open(LockFile(runtimeFolder).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // no lock file: nobody has held it since boot
    // A shared lock is refused exactly while the holder's exclusive one stands.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

}  // namespace korvane::platform
