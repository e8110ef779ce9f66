/*
 * Tests the two checks on the runtime folder. EnsureRuntimeFolder, used by the program, creates
 * the folder when it is missing and then vets it. CheckRuntimeFolderTrusted, used by a client,
 * refuses a missing folder. Both refuse a symbolic link, a non-folder, a folder that group or
 * others may write, and a folder owned by another uid. Their messages name the folder and
 * KORVANE_RUNTIME_DIR. The tests that need a second owner run only as root and fork a child that
 * switches to kOtherUser.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/runtime_folder.h"
#include "support/temp_dir.h"

namespace korvane::platform {
namespace {

constexpr uid_t kOtherUser = 54321;  // an id no account here uses

// Returns the message of a RuntimeFolderError, or "" when the call throws none. Any other
// exception passes through to the test.
std::string ErrorOf(const std::function<void()>& use) {
    try {
        use();
    } catch (const RuntimeFolderError& error) {
        return error.what();
    }
    return "";
}

// lstat reports the path itself rather than a link's target. The result is masked to the
// permission bits.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(PlatformRuntimeFolderTest, OnlyAFolderOfOurOwnThatNobodyElseMayWriteIsUsed) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* refusal;  // "" when the folder is fine
    };
    // The writable cases call mkdir with mode 0 and then chmod, so the umask cannot clear the
    // write bits the case needs.
    const Case cases[] = {
        {"private", [](const auto& f) { mkdir(f.c_str(), 0700); }, ""},
        {"readable", [](const auto& f) { mkdir(f.c_str(), 0755); }, ""},
        {"world-writable", [](const auto& f) { mkdir(f.c_str(), 0), chmod(f.c_str(), 0777); },
         "may be written by others (mode 0777)"},
        {"group-writable", [](const auto& f) { mkdir(f.c_str(), 0), chmod(f.c_str(), 0770); },
         "may be written by others (mode 0770)"},
        {"symlink",
         [](const auto& f) {
             mkdir((f.string() + "-target").c_str(), 0700);
             ASSERT_EQ(symlink((f.string() + "-target").c_str(), f.c_str()), 0);
         },
         "is a symbolic link"},
        {"file", [](const auto& f) { close(creat(f.c_str(), 0600)); }, "is not a folder"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = dir / c.name;
        c.make(folder);
        const std::string program = ErrorOf([&] { EnsureRuntimeFolder(folder); });
        const std::string client = ErrorOf([&] { CheckRuntimeFolderTrusted(folder); });
        // An empty refusal means that both checks must accept the folder.
        if (*c.refusal == '\0') {
            EXPECT_EQ(program, "");
            EXPECT_EQ(client, "");
            continue;
        }
        for (const std::string& error : {program, client}) {
            // Each message must contain the folder path, a space and the refusal text.
            EXPECT_NE(error.find(folder.string() + " " + c.refusal), std::string::npos) << error;
            EXPECT_NE(error.find("KORVANE_RUNTIME_DIR"), std::string::npos) << error;
        }
    }
}

TEST(PlatformRuntimeFolderTest, ClientFindingNoFolderSaysTheProgramIsNotRunning) {
    test::TempDir dir;
    // The client gets this exact message and creates no folder.
    EXPECT_EQ(ErrorOf([&] { CheckRuntimeFolderTrusted(dir / "korvane"); }),
              "Korvane is not running: there is no runtime folder " + (dir / "korvane").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "korvane"));
}

TEST(PlatformRuntimeFolderTest, MissingFolderIsMadeWithItsOwnModeWhateverTheUmask) {
    test::TempDir dir;
    // Whether the umask is 0077 or 0, the folder gets the same mode: 0755 when run as root and
    // 0700 otherwise.
    const mode_t saved = umask(0077);
    EnsureRuntimeFolder(dir / "run" / "korvane");
    umask(0);
    EnsureRuntimeFolder(dir / "again");
    umask(saved);
    const mode_t expected = geteuid() == 0 ? 0755 : 0700;
    EXPECT_EQ(ModeOf(dir / "run" / "korvane"), expected);
    EXPECT_EQ(ModeOf(dir / "again"), expected);
}

TEST(PlatformRuntimeFolderTest, FolderOfAnotherUserIsRefused) {
    // Only root can chown a folder to another uid.
    if (geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
    test::TempDir dir;
    // The other user got there first, as with /tmp/korvane-<uid>.
    const auto folder = dir / "korvane-1000";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);

    const std::string expected = "belongs to uid 54321, not to you";
    EXPECT_NE(ErrorOf([&] { EnsureRuntimeFolder(folder); }).find(expected), std::string::npos);
    EXPECT_NE(ErrorOf([&] { CheckRuntimeFolderTrusted(folder); }).find(expected),
              std::string::npos);
}

// What a user's client makes of root's folder: trusted for asking, not for running in.
TEST(PlatformRuntimeFolderTest, UserTrustsRootsFolderButDoesNotRunInIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a folder of root and a second user";
    test::TempDir dir;
    // The temporary folder is opened to 0755 so that the child, once it runs as the other user,
    // can reach "run".
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "run").c_str(), 0755), 0);
    pid_t child = fork();
    if (child == 0) {
        // setgid comes before setuid, because after setuid the process can no longer change its
        // group. Exit code 3 means the switch failed, 1 means the client refused the folder, and 2
        // means the program's refusal lacked the root message.
        if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(3);
        if (!ErrorOf([&] { CheckRuntimeFolderTrusted(dir / "run"); }).empty()) _exit(1);
        const std::string error = ErrorOf([&] { EnsureRuntimeFolder(dir / "run"); });
        _exit(error.find("belongs to root (uid 0)") != std::string::npos ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace korvane::platform
