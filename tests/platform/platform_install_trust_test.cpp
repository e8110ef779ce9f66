// What -install lets root's unit run: the program and the lists folder only where no other user
// can change them or a folder on the way to them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/install_trust.h"
#include "support/temp_dir.h"

namespace korvane::platform {
namespace {

// A user id other than root that the root-only cases hand files to; the expected reasons quote it
// as "user 4242".
constexpr uid_t kStranger = 4242;

// Each test gets a fresh temporary tree holding opt/korvane/korvane with mode 0755 and an empty
// opt/korvane/Lists folder, and that unchanged tree is the trusted baseline every case starts
// from.
class InstallTrustTest : public ::testing::Test {
  protected:
    InstallTrustTest() {
        // The temporary root is set to 0755 first, so the baseline does not depend on the mode the
        // temporary folder was made with.
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
        dir.Write("opt/korvane/korvane", "program");
        std::filesystem::permissions(dir / "opt/korvane/korvane", std::filesystem::perms(0755));
        std::filesystem::create_directories(dir / "opt/korvane/Lists");
    }
    std::filesystem::path Program() const { return dir / "opt/korvane/korvane"; }
    std::filesystem::path Lists() const { return dir / "opt/korvane/Lists"; }

    test::TempDir dir;
};

TEST_F(InstallTrustTest, AProgramOnlyRootCanChangeIsTrusted) {
    // An empty string means trusted; any refusal comes back as non-empty text.
    EXPECT_EQ(InstallDistrustReason(Program(), Lists()), "");
    EXPECT_EQ(InstallDistrustReason(Program(), dir / "opt/korvane/not-yet"), "")
        << "a lists folder still to be made is judged by the folders it is made in";
    // An empty lists path is also expected to pass.
    EXPECT_EQ(InstallDistrustReason(Program(), {}), "");
}

TEST_F(InstallTrustTest, AnythingAnotherUserCouldChangeIsRefusedWithTheReason) {
    // Handing a file to another user needs root, so without it the whole case table is skipped
    // rather than failed.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    struct Case {
        const char* what;
        std::filesystem::path changed;
        uid_t owner;
        mode_t mode;
        const char* reason;
    };
    const Case cases[] = {
        {"the program's folder belongs to a user", "opt/korvane", kStranger, 0755,
         "belongs to user 4242"},
        {"the program belongs to a user", "opt/korvane/korvane", kStranger, 0755,
         "belongs to user 4242"},
        {"a folder on the way belongs to a user", "opt", kStranger, 0755, "belongs to user 4242"},
        {"the program's folder is writable by the group", "opt/korvane", 0, 0775,
         "may be written by other users"},
        {"the program is writable by all", "opt/korvane/korvane", 0, 0757,
         "may be written by other users"},
        {"the lists folder belongs to a user", "opt/korvane/Lists", kStranger, 0755,
         "belongs to user 4242"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct stat before {};
        // Owner, group and mode are saved before the change so the end of the loop can restore
        // them; each later row relies on the tree being back at its baseline.
        ASSERT_EQ(lstat((dir / c.changed).c_str(), &before), 0);
        ASSERT_EQ(chown((dir / c.changed).c_str(), c.owner, 0), 0);
        ASSERT_EQ(chmod((dir / c.changed).c_str(), c.mode), 0);
        const std::string reason = InstallDistrustReason(Program(), Lists());
        // The reason must quote the full changed path followed by the phrase, e.g. ".../opt
        // belongs to user 4242" when the folder opt was handed to the stranger.
        EXPECT_NE(reason.find((dir / c.changed).string() + " " + c.reason), std::string::npos)
            << reason;
        // Every refusal also states the consequence for a unit run by root.
        EXPECT_NE(reason.find("could run code as root"), std::string::npos) << reason;
        ASSERT_EQ(chown((dir / c.changed).c_str(), before.st_uid, before.st_gid), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits that stat adds to st_mode.
        ASSERT_EQ(chmod((dir / c.changed).c_str(), before.st_mode & 07777), 0);
        // Checking the restored tree shows each refusal came from that row's change alone, not
        // from one left behind by an earlier row.
        EXPECT_EQ(InstallDistrustReason(Program(), Lists()), "") << "put back";
    }
}

TEST_F(InstallTrustTest, AProgramNamedThroughALinkIsRefused) {
    // The link sits in a trusted folder and points at the trusted program, so being a link is the
    // only thing left to refuse.
    std::filesystem::create_symlink(Program(), dir / "opt/korvane/link");
    const std::string reason = InstallDistrustReason(dir / "opt/korvane/link", Lists());
    EXPECT_NE(reason.find("is a symbolic link"), std::string::npos) << reason;
}

TEST_F(InstallTrustTest, AStickyFolderOnTheWayIsNoDanger) {
    // 01777 is world-writable with the sticky bit; on a folder on the way to the program this is
    // expected to pass.
    std::filesystem::permissions(dir / "opt", std::filesystem::perms(01777));
    EXPECT_EQ(InstallDistrustReason(Program(), Lists()), "");
    // The same mode on the lists folder itself is refused.
    std::filesystem::permissions(Lists(), std::filesystem::perms(01777));
    EXPECT_NE(InstallDistrustReason(Program(), Lists()).find("may be written"), std::string::npos)
        << "others could put files in the lists folder itself";
}

}  // namespace
}  // namespace korvane::platform
