/*
 * Checks that a SingleInstance holding a lock file in a runtime folder keeps every later copy out
 * until it is destroyed, whether that later copy runs in a forked child or in the same process.
 * Copies in different folders do not see each other, a missing folder is made, and a folder that
 * cannot be made refuses the start with a Problem naming the path. RuntimeFolder is checked
 * against three environment variables, which the test saves and puts back. The lock file must end
 * up mode 0644 even under umask 077.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/instance.h"
#include "platform/runtime_folder.h"
#include "support/temp_dir.h"

namespace korvane::platform {
namespace {

// Whether a freshly forked process may start as the only copy.
bool OtherProcessMayStart(const std::filesystem::path& folder) {
    // fork makes the child a separate process, so its SingleInstance competes with the parent's as
    // another program would; the child reports its answer as exit status 0 or 1.
    pid_t child = fork();
    // _exit skips atexit handlers and stdio flushing, so the child does not tear down or report
    // the test state it copied from the parent.
    if (child == 0) _exit(SingleInstance(folder).IsOnlyCopy() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    // If the child died by a signal instead of exiting, WEXITSTATUS would mean nothing, so this
    // check flags it.
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status) == 0;
}

TEST(PlatformInstanceTest, SecondProcessIsRefusedWhileTheFirstRuns) {
    test::TempDir dir;
    // The optional lets the test end the first copy partway through with reset while the folder
    // outlives it.
    std::optional<SingleInstance> first(std::in_place, dir.path());
    ASSERT_TRUE(first->IsOnlyCopy()) << first->Problem();
    EXPECT_TRUE(std::filesystem::exists(dir / "KORVANEUniqString.lock"));
    EXPECT_FALSE(OtherProcessMayStart(dir.path()));
    EXPECT_TRUE(AnotherCopyRuns(dir.path()));

    first.reset();  // the first copy ends
    // Once the holder is gone, no copy is reported and a new process may start.
    EXPECT_FALSE(AnotherCopyRuns(dir.path()));
    EXPECT_TRUE(OtherProcessMayStart(dir.path()));
    // A folder that was never made counts as no copy running.
    EXPECT_FALSE(AnotherCopyRuns(dir / "never-made"));
}

TEST(PlatformInstanceTest, SecondCopyInTheSameProcessIsRefused) {
    test::TempDir dir;
    SingleInstance first(dir.path());
    // Both objects live in one process, which the fork cases cannot show.
    SingleInstance second(dir.path());
    EXPECT_TRUE(first.IsOnlyCopy());
    EXPECT_FALSE(second.IsOnlyCopy());
    EXPECT_NE(second.Problem().find("another copy"), std::string::npos) << second.Problem();
}

TEST(PlatformInstanceTest, CopiesInDifferentRuntimeFoldersDoNotMeet) {
    test::TempDir dir;
    SingleInstance first(dir / "user1");
    ASSERT_TRUE(first.IsOnlyCopy()) << first.Problem();
    EXPECT_TRUE(OtherProcessMayStart(dir / "user2"));
}

TEST(PlatformInstanceTest, MissingRuntimeFolderIsCreated) {
    test::TempDir dir;
    SingleInstance only(dir / "run" / "korvane");
    EXPECT_TRUE(only.IsOnlyCopy()) << only.Problem();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "run" / "korvane"));
}

TEST(PlatformInstanceTest, UnusableRuntimeFolderRefusesTheStartWithItsReason) {
    test::TempDir dir;
    dir.Write("file", "not a folder");
    // A regular file stands where a folder is needed, so the runtime folder cannot be made; the
    // Problem must name that file.
    SingleInstance copy(dir / "file" / "korvane");
    EXPECT_FALSE(copy.IsOnlyCopy());
    EXPECT_NE(copy.Problem().find((dir / "file").string()), std::string::npos) << copy.Problem();
}

// The real wall has one folder per machine, whoever asks; the simulated one is the user's.
TEST(PlatformInstanceTest, RuntimeFolderIsTheMachinesUnlessOverriddenOrSimulated) {
    struct Case {
        const char* runtimeDir;
        const char* backend;
        const char* xdg;
        std::string folder;
    };
    // Each row gives KORVANE_RUNTIME_DIR, KORVANE_BACKEND and XDG_RUNTIME_DIR, then the expected
    // folder, and a null means unset. The override wins whatever else is set; otherwise only the
    // sim backend uses the user's XDG folder, or /tmp/korvane-<uid> without one, and any other
    // backend or none gets /run/korvane.
    const Case cases[] = {
        {"/tmp/korvane-sandbox", "sim", "/run/user/1000", "/tmp/korvane-sandbox"},
        {"/tmp/korvane-sandbox", nullptr, nullptr, "/tmp/korvane-sandbox"},
        {nullptr, nullptr, "/run/user/1000", "/run/korvane"},
        {nullptr, "netlink", "/run/user/1000", "/run/korvane"},
        {nullptr, "sim", "/run/user/1000", "/run/user/1000/korvane"},
        {nullptr, "sim", nullptr, "/tmp/korvane-" + std::to_string(getuid())},
    };
    const char* names[] = {"KORVANE_RUNTIME_DIR", "KORVANE_BACKEND", "XDG_RUNTIME_DIR"};
    // Values present before the test are kept so the final loop restores the caller's environment
    // for later tests.
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i)
        if (const char* value = std::getenv(names[i])) saved[i] = value;
    for (const Case& c : cases) {
        const char* values[] = {c.runtimeDir, c.backend, c.xdg};
        for (int i = 0; i < 3; ++i) {
            if (values[i]) {
                setenv(names[i], values[i], 1);
            } else {
                unsetenv(names[i]);
            }
        }
        EXPECT_EQ(RuntimeFolder(), c.folder);
    }
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) {
            setenv(names[i], saved[i]->c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
}

// Every user's copy opens the lock file to find the holder, whatever umask the holder has.
TEST(PlatformInstanceTest, TheLockFileIsReadableByAllUnderAStrictUmask) {
    test::TempDir dir;
    // umask 077 would strip the group and other read bits from a normally created file; restoring
    // it at once leaves the rest of the process unaffected.
    const mode_t before = umask(077);
    SingleInstance instance(dir.path());
    umask(before);
    ASSERT_TRUE(instance.IsOnlyCopy()) << instance.Problem();
    struct stat info {};
    ASSERT_EQ(stat((dir / "KORVANEUniqString.lock").c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits, leaving owner read-write and read for everyone
    // else.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace korvane::platform
