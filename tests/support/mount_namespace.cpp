/*
 * Enters a private mount namespace once per process and mounts read-only binds or small tmpfs
 * disks over test folders, which a lazy unmount undoes when the ScopedMount ends. Failures throw
 * runtime_error naming the step, the folder and the errno text.
 */
#include "support/mount_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace korvane::test {
namespace {

constexpr char kFiller[] = ".filler";

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& folder) {
    throw std::runtime_error(what + " " + folder.string() + ": " + std::strerror(errno));
}

}  // namespace

bool EnterPrivateMountNamespace(std::string* why) {
    // The statics keep the first attempt's result or its reason, so unshare is never retried.
    static bool entered = false;
    static std::string failure;
    if (!entered && failure.empty()) {
        if (unshare(CLONE_NEWNS) != 0) {
            failure = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure = std::string("making / private: ") + std::strerror(errno);
        } else {
            entered = true;
        }
    }
    if (!entered && why) *why = failure;
    return entered;
}

ScopedMount ScopedMount::ReadOnly(const std::filesystem::path& folder) {
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
        Fail("bind mount", folder);
    // Built before the remount, so if the remount throws, the bind is still unmounted.
    ScopedMount mounted(folder);
    if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        Fail("remount read-only", folder);
    return mounted;
}

ScopedMount ScopedMount::SmallDisk(const std::filesystem::path& folder, std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        Fail("mount tmpfs on", folder);
    return ScopedMount(folder);
}

void ScopedMount::FillUp() const {
    const int fd = open((folder_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) Fail("create filler in", folder_);
    const std::vector<char> block(4096, 'x');
    // Writes 4096-byte blocks until none fits, then halves the size (2048, 1024, ..., 1) so the
    // last bytes fill too.
    for (std::size_t size = block.size(); size > 0; size /= 2)
        while (write(fd, block.data(), size) > 0) {
        }
    close(fd);
}

void ScopedMount::MakeRoom() const { std::filesystem::remove(folder_ / kFiller); }

ScopedMount::~ScopedMount() {
    // A moved-from object has an empty folder and unmounts nothing; MNT_DETACH lets the unmount
    // succeed even with files still open.
    if (!folder_.empty()) umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace korvane::test
