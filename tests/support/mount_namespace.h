#pragma once
// Disk faults for real: a read-only or a full folder, made by mounts in a private mount
// namespace of the test process, so the machine's own mounts never change.
#include <cstddef>
#include <filesystem>
#include <string>

namespace korvane::test {

// Moves this thread (and the processes it starts) into a fresh mount namespace whose mounts do
// not propagate back, the first time it is called. False, with the reason, where that is not
// possible.
bool EnterPrivateMountNamespace(std::string* why);

// A mount over a folder, undone when it goes out of scope (before the folder is removed).
class ScopedMount {
  public:
    // The folder as it is, but read-only.
    static ScopedMount ReadOnly(const std::filesystem::path& folder);
    // An empty file system of `bytes` over the folder.
    static ScopedMount SmallDisk(const std::filesystem::path& folder,
                                 std::size_t bytes = 256 * 1024);

    ScopedMount(ScopedMount&& other) noexcept : folder_(std::move(other.folder_)) {
        other.folder_.clear();
    }
    ScopedMount& operator=(ScopedMount&&) = delete;
    ~ScopedMount();

    // A small disk filled up so that no byte more fits, and emptied of the filler again.
    void FillUp() const;
    void MakeRoom() const;

  private:
    explicit ScopedMount(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

}  // namespace korvane::test

// Skips the current test unless it runs in a private mount namespace.
#define KORVANE_REQUIRE_PRIVATE_MOUNTNS()                                          \
    do {                                                                           \
        std::string korvane_mountns_why;                                           \
        if (!::korvane::test::EnterPrivateMountNamespace(&korvane_mountns_why))    \
            GTEST_SKIP() << "no private mount namespace: " << korvane_mountns_why; \
    } while (0)
