/*
 * Tests how LayoutOf decides whether a program runs from its installed folder, where its list
 * files then live, and how SeedLists fills the state folder's Lists from the shipped ones. The
 * fixture builds a small tree under a temporary folder: a program file, two shipped lists and an
 * empty state folder. Installed() supplies the install paths that LayoutOf compares the program's
 * folder against. SeedLists reads a ProgramLayout and returns its problems as strings instead of
 * throwing, so each test checks both the returned vector and the files left on disk.
 */
#include <gtest/gtest.h>

#include "platform/program_layout.h"
#include "support/temp_dir.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

class ProgramLayoutTest : public ::testing::Test {
  protected:
    // The shipped lists end in CRLF, so the seeding test can show that copies keep every byte; the
    // state folder exists but has no Lists folder yet.
    void SetUp() override {
        dir.Write("usr/lib/korvane/korvane", "program");
        dir.Write("usr/share/korvane/Lists/untouch-dests.lst", "shipped dests\r\n");
        dir.Write("usr/share/korvane/Lists/white-list.lst", "shipped white\r\n");
        fs::create_directories(dir / "var/lib/korvane");
    }
    // The paths are given in the order of the InstallPaths members: program folder, shipped lists
    // folder, then a bin path. A program counts as installed when its folder is the first of
    // these.
    InstallPaths Installed() const {
        return {dir / "usr/lib/korvane", dir / "usr/share/korvane/Lists", dir / "usr/bin/korvane"};
    }
    ProgramLayout InstalledLayout() const {
        return LayoutOf(dir / "usr/lib/korvane/korvane", dir / "var/lib/korvane", Installed());
    }

    test::TempDir dir;
};

TEST_F(ProgramLayoutTest, InstalledProgramKeepsItsListsInTheStateFolder) {
    const ProgramLayout layout = InstalledLayout();
    EXPECT_TRUE(layout.installed);
    // programFolder and listsFolder carry a trailing separator, which path equality treats as an
    // extra empty element, so these expectations must end in "/" while shippedLists must not.
    EXPECT_EQ(layout.programFolder, dir / "usr/lib/korvane/");
    EXPECT_EQ(layout.listsFolder, dir / "var/lib/korvane/Lists/");
    EXPECT_EQ(layout.shippedLists, dir / "usr/share/korvane/Lists");
}

TEST_F(ProgramLayoutTest, AnyOtherProgramFolderHoldsItsOwnLists) {
    struct Case {
        const char* name;
        fs::path program;
    };
    // Only the build-tree program is written to disk; the /opt and sub-folder programs do not
    // exist, so the outcome cannot depend on whether the program file is present.
    dir.Write("build/bin/korvane", "program");
    const Case cases[] = {
        {"build tree", dir / "build/bin/korvane"},
        {"a folder under /opt", "/opt/korvane/korvane"},
        {"a sub-folder of the installed one", dir / "usr/lib/korvane/old/korvane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For a program that is not installed, the lists sit beside it, no shipped lists are
        // known, and SeedLists neither reports a problem nor creates anything.
        const ProgramLayout layout = LayoutOf(c.program, dir / "var/lib/korvane", Installed());
        EXPECT_FALSE(layout.installed);
        EXPECT_EQ(layout.listsFolder, c.program.parent_path() / "Lists/");
        EXPECT_TRUE(layout.shippedLists.empty());
        EXPECT_TRUE(SeedLists(layout).empty());
        EXPECT_FALSE(fs::exists(c.program.parent_path() / "Lists"));  // never created
    }
    // Nothing compiled in: never installed.
    EXPECT_FALSE(LayoutOf(dir / "usr/lib/korvane/korvane", dir / "var", {}).installed);
}

TEST_F(ProgramLayoutTest, InstalledFolderIsRecognisedThroughALinkToIt) {
    // /lib is a link to /usr/lib on merged systems; /proc/self/exe may name either.
    fs::create_directory_symlink(dir / "usr/lib", dir / "lib");
    // Names the same file through the link, and still counts as installed, so the comparison has
    // to see through links rather than match the path text.
    const ProgramLayout layout =
        LayoutOf(dir / "lib/korvane/korvane", dir / "var/lib/korvane", Installed());
    EXPECT_TRUE(layout.installed);
    EXPECT_EQ(layout.listsFolder, dir / "var/lib/korvane/Lists/");
}

TEST_F(ProgramLayoutTest, FirstStartCopiesTheShippedListsAndLaterStartsKeepTheUsers) {
    const ProgramLayout layout = InstalledLayout();
    // On this first call, seeding makes the Lists folder in the state folder and copies both
    // shipped files byte for byte, CRLF included.
    EXPECT_TRUE(SeedLists(layout).empty());
    EXPECT_EQ(dir.Read("var/lib/korvane/Lists/untouch-dests.lst"), "shipped dests\r\n");
    EXPECT_EQ(dir.Read("var/lib/korvane/Lists/white-list.lst"), "shipped white\r\n");

    // The user's edits, a list the user emptied, and a new list shipped by an upgrade.
    dir.Write("var/lib/korvane/Lists/white-list.lst", "10.1.2.3/32\r\n");
    // An empty file still counts as the user's list. Together with the checks below, this shows
    // that SeedLists copies only lists that are missing from the state folder.
    dir.Write("var/lib/korvane/Lists/untouch-dests.lst", "");
    dir.Write("usr/share/korvane/Lists/white-list2.lst", "shipped black\r\n");
    // A newer shipped version of a list the user already has is not copied over it.
    dir.Write("usr/share/korvane/Lists/untouch-dests.lst", "upgraded dests\r\n");
    EXPECT_TRUE(SeedLists(layout).empty());
    EXPECT_EQ(dir.Read("var/lib/korvane/Lists/white-list.lst"), "10.1.2.3/32\r\n");
    EXPECT_EQ(dir.Read("var/lib/korvane/Lists/untouch-dests.lst"), "");
    EXPECT_EQ(dir.Read("var/lib/korvane/Lists/white-list2.lst"), "shipped black\r\n");
}

TEST_F(ProgramLayoutTest, SeedingProblemsAreReportedNotThrown) {
    // A file where the state folder should be: no folder can be made there, not even by root.
    fs::remove(dir / "var/lib/korvane");
    // A regular file where the state folder should be makes creating the Lists folder fail,
    // whoever runs the test.
    dir.Write("var/lib/korvane", "not a folder");
    const std::vector<std::string> problems = SeedLists(InstalledLayout());
    // Exactly one problem is reported, and it names the Lists folder that could not be made.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("var/lib/korvane/Lists"), std::string::npos) << problems[0];
}

TEST_F(ProgramLayoutTest, MissingShippedListsAreOneProblem) {
    fs::remove_all(dir / "usr/share/korvane/Lists");
    const std::vector<std::string> problems = SeedLists(InstalledLayout());
    // The missing shipped folder is reported once, yet the state Lists folder is still made, so it
    // is created before the shipped lists are read.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("usr/share/korvane/Lists"), std::string::npos) << problems[0];
    EXPECT_TRUE(fs::is_directory(dir / "var/lib/korvane/Lists"));
}

}  // namespace
}  // namespace korvane::platform
