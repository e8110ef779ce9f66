/*
 * Tests the autostart entry. AutostartEntry writes, detects and removes a desktop-entry file at a
 * given path. AutostartEntryText builds the file's text from the program path and, optionally, an
 * installed command link. AutostartEntryFile picks the path from the XDG environment variables.
 * Every test except the environment one works inside its own TempDir.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/autostart.h"
#include "support/temp_dir.h"

namespace korvane::platform {
namespace {

// Write must create the missing parent folders. A second Write with the same program must still
// leave the entry present, and Remove must tolerate an entry that is already gone.
TEST(PlatformAutostartTest, EntryIsPresentExactlyBetweenWriteAndRemove) {
    test::TempDir dir;
    AutostartEntry entry(dir / "config/autostart/korvane.desktop");
    EXPECT_FALSE(entry.Exists());
    entry.Write("/opt/korvane/korvane");
    EXPECT_TRUE(entry.Exists());
    EXPECT_EQ(dir.Read("config/autostart/korvane.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Korvane\n"
              "Exec=/opt/korvane/korvane\n"
              "Icon=korvane\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    entry.Write("/opt/korvane/korvane");  // writing again keeps one entry
    EXPECT_TRUE(entry.Exists());
    entry.Remove();
    EXPECT_FALSE(entry.Exists());
    EXPECT_NO_THROW(entry.Remove());  // removing an absent entry is no error
}

TEST(PlatformAutostartTest, ProgramPathIsOneExecArgument) {
    // Cuts out the Exec value: find gives the index of "Exec=", and adding its five characters
    // gives the first value byte; the value runs to the next newline. Example: for "Exec=/a\n" at
    // offset 0, begin is 5 and the length is 7 - 5 = 2.
    auto exec = [](const std::string& program) {
        std::string text = AutostartEntryText(program);
        auto begin = text.find("Exec=") + 5;
        return text.substr(begin, text.find('\n', begin) - begin);
    };
    // A space forces quoting the whole path, while a percent sign in an unquoted path is doubled
    // so it is not read as a desktop-entry field code.
    EXPECT_EQ(exec("/opt/my tools/korvane"), "\"/opt/my tools/korvane\"");
    EXPECT_EQ(exec("/opt/100%/korvane"), "/opt/100%%/korvane");
    // quoted, the dollar is escaped once and the escaping backslash once more
    EXPECT_EQ(exec("/opt/$x/korvane"), "\"/opt/\\\\$x/korvane\"");
}

// Exec holds just the link's file name only when the link resolves to the program being written. A
// link to another copy, a link that does not exist, or an empty link path all fall back to the
// program's full path.
TEST(PlatformAutostartTest, InstalledProgramStartsByItsCommandName) {
    test::TempDir dir;
    const auto program = dir.Write("usr/lib/korvane/korvane", "program");
    dir.Write("usr/lib/other/korvane", "another copy");
    std::filesystem::create_directories(dir / "usr/bin");
    // The target is relative to usr/bin, so it only matches the program once resolved against the
    // link's folder.
    std::filesystem::create_symlink("../lib/korvane/korvane", dir / "usr/bin/korvane");
    auto exec = [](const std::string& text) {
        auto begin = text.find("Exec=") + 5;
        return text.substr(begin, text.find('\n', begin) - begin);
    };
    EXPECT_EQ(exec(AutostartEntryText(program, dir / "usr/bin/korvane")), "korvane");
    // A copy elsewhere, or no installed command: the full path, as the link leads elsewhere.
    EXPECT_EQ(exec(AutostartEntryText(dir / "usr/lib/other/korvane", dir / "usr/bin/korvane")),
              (dir / "usr/lib/other/korvane").string());
    EXPECT_EQ(exec(AutostartEntryText(program, dir / "usr/bin/missing")), program.string());
    EXPECT_EQ(exec(AutostartEntryText(program, "")), program.string());
}

// XDG_CONFIG_HOME wins when set; once it is unset the path falls back to HOME plus .config. Both
// calls change this process's environment for any later test.
TEST(PlatformAutostartTest, EntryFileFollowsXdgConfigHome) {
    setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
    EXPECT_EQ(AutostartEntryFile(), "/home/u/.cfg/autostart/korvane.desktop");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(AutostartEntryFile(), "/home/u/.config/autostart/korvane.desktop");
}

TEST(PlatformAutostartTest, UnwritableFolderIsAClearError) {
    test::TempDir dir;
    // A plain file named config blocks creating the config/autostart folder, so Write must throw
    // FileError and leave no entry behind.
    dir.Write("config", "a file, not a folder");
    AutostartEntry entry(dir / "config/autostart/korvane.desktop");
    EXPECT_THROW(entry.Write("/opt/korvane/korvane"), FileError);
    EXPECT_FALSE(entry.Exists());
}

}  // namespace
}  // namespace korvane::platform
