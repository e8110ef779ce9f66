/*
 * Tests Registry, which keeps each hive as a REGEDIT4 text file in one folder
 * (HKEY_LOCAL_MACHINE.reg, HKEY_CURRENT_USER.reg) and reads and writes values by
 * backslash-separated key paths. RegistryKey opens a single key for repeated use, and
 * RegistryBatch gathers many changes that Apply writes in one rewrite of the hive file. Most tests
 * write through one instance and read through a fresh Registry on the same folder, so a value only
 * passes if it came back from the file. The remaining tests cover case-insensitive paths,
 * instances and processes sharing a file through its ".lock" companion, errors that point at a
 * file and line, how the folder is taken from the environment, and file modes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/registry.h"
#include "support/rewrite_counter.h"
#include "support/temp_dir.h"

namespace korvane::platform {
namespace {

using test::RewriteCounter;
using test::TempDir;
constexpr Hive kMachine = Hive::LocalMachine;
constexpr Hive kUser = Hive::CurrentUser;

TEST(RegistryTest, ValuesSurviveTheFileRoundTrip) {
    TempDir dir;
    {
        // The writer lives in its own scope, and the reads below use a new Registry on the same
        // folder, so every value checked must have made it into the file.
        Registry registry(dir.path());
        registry.WriteString(kMachine, "Software\\Korvane", "ListURL", "http://example.net/a.lst");
        // Backslashes and quotes are each written with a leading backslash, as the expected file
        // line further down shows.
        registry.WriteString(kMachine, "Software\\Korvane", "Path", "C:\\dir\\\"quoted\"");
        // A text with line breaks cannot sit on one quoted line, yet it still reads back byte for
        // byte.
        registry.WriteString(kMachine, "Software\\Korvane", "Memo", "line one\r\nline two\n");
        // The empty name is the key's default value, which the file writes as @=.
        registry.WriteString(kMachine, "Software\\Korvane", "", "default");
        registry.WriteString(kMachine, "Software\\Korvane", "Пароль", "тест");
        registry.WriteDword(kMachine, "Software\\Korvane", "Period", 10);
        // The largest DWORD, to show that the full 32-bit range survives the file.
        registry.WriteDword(kMachine, "Software\\Korvane", "Max", 0xFFFFFFFFu);
        registry.WriteString(kUser, "Software\\Run", "Korvane", "/opt/korvane");
    }
    Registry fresh(dir.path());
    EXPECT_EQ(fresh.ReadString(kMachine, "Software\\Korvane", "ListURL"),
              "http://example.net/a.lst");
    EXPECT_EQ(fresh.ReadString(kMachine, "Software\\Korvane", "Path"), "C:\\dir\\\"quoted\"");
    EXPECT_EQ(fresh.ReadString(kMachine, "Software\\Korvane", "Memo"), "line one\r\nline two\n");
    EXPECT_EQ(fresh.ReadString(kMachine, "Software\\Korvane", ""), "default");
    EXPECT_EQ(fresh.ReadString(kMachine, "Software\\Korvane", "Пароль"), "тест");
    EXPECT_EQ(fresh.ReadDword(kMachine, "Software\\Korvane", "Period"), 10u);
    EXPECT_EQ(fresh.ReadDword(kMachine, "Software\\Korvane", "Max"), 0xFFFFFFFFu);
    EXPECT_EQ(fresh.ReadString(kUser, "Software\\Run", "Korvane"), "/opt/korvane");
    EXPECT_FALSE(fresh.ValueExists(kUser, "Software\\Korvane", "Period"));  // hives are apart

    // A value of the other type reads as missing.
    EXPECT_EQ(fresh.ReadString(kMachine, "Software\\Korvane", "Period"), std::nullopt);
    EXPECT_EQ(fresh.ReadDword(kMachine, "Software\\Korvane", "Path"), std::nullopt);

    // The file starts with the REGEDIT4 header, and its lines end in a bare LF.
    const std::string text = dir.Read("HKEY_LOCAL_MACHINE.reg");
    EXPECT_TRUE(text.starts_with("REGEDIT4\n")) << text;
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Korvane]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Path\"=\"C:\\\\dir\\\\\\\"quoted\\\"\"\n"), std::string::npos) << text;
    // A DWORD is written as eight lowercase hex digits: 10 becomes 0000000a.
    EXPECT_NE(text.find("\"Period\"=dword:0000000a\n"), std::string::npos) << text;
    EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos) << text;
}

TEST(RegistryTest, EveryTextRoundTripsByteForByte) {
    using namespace std::string_literals;
    // Each text is stored as T0, T1 and so on. It must come back with the same size, so no NUL, CR
    // or trailing byte may be lost or added.
    const std::string texts[] = {
        "",
        "a\0b"s,                  // NUL, no line break: a quoted text
        "line one\r\n\0tail\n"s,  // line break and NUL: hex(1), cut at the NUL before
        "\n\0"s,                  // a NUL last
        "\0\0\r"s,
        "\r\n",
        "\\\"\x01\xff\n\"",
    };
    TempDir dir;
    {
        Registry registry(dir.path());
        for (std::size_t i = 0; i < std::size(texts); ++i)
            registry.WriteString(kMachine, "Software\\Korvane", "T" + std::to_string(i), texts[i]);
    }
    Registry fresh(dir.path());
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(i);
        const auto read = fresh.ReadString(kMachine, "Software\\Korvane", "T" + std::to_string(i));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->size(), texts[i].size());
        EXPECT_EQ(*read, texts[i]);
    }
}

TEST(RegistryTest, PathsAndNamesIgnoreCaseAndKeepTheirFirstSpelling) {
    TempDir dir;
    Registry registry(dir.path());
    registry.WriteDword(kMachine, "Software\\Korvane\\Plugins\\Grouplink", "Activated", 1);
    // The second and third writes spell the path and name differently. They land in the same key,
    // and the third overwrites Activated with 0.
    registry.WriteString(kMachine, "SOFTWARE\\korvane\\PLUGINS\\grouplink", "IPAddressGroup", "G");
    registry.WriteDword(kMachine, "software\\KORVANE\\plugins\\GROUPLINK", "ACTIVATED", 0);

    EXPECT_EQ(registry.ReadDword(kMachine, "SOFTWARE\\Korvane\\Plugins\\Grouplink", "activated"),
              0u);
    // Leading and trailing backslashes in a path are ignored.
    EXPECT_TRUE(registry.KeyExists(kMachine, "\\software\\korvane\\"));
    EXPECT_EQ(registry.SubkeyNames(kMachine, "SOFTWARE\\KORVANE\\PLUGINS"),
              std::vector<std::string>{"Grouplink"});
    // Names come back in their first spelling, in sorted order.
    EXPECT_EQ(registry.ValueNames(kMachine, "software\\korvane\\plugins\\grouplink"),
              (std::vector<std::string>{"Activated", "IPAddressGroup"}));

    const std::string text = dir.Read("HKEY_LOCAL_MACHINE.reg");
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Korvane\\Plugins\\Grouplink]\n"
                        "\"Activated\"=dword:00000000\n\"IPAddressGroup\"=\"G\"\n"),
              std::string::npos)
        << text;
    // No later spelling reaches the file: the key header keeps "Software".
    EXPECT_EQ(text.find("SOFTWARE"), std::string::npos) << text;
}

TEST(RegistryTest, OpenKeyWithAndWithoutCreating) {
    TempDir dir;
    Registry registry(dir.path());
    // A missing key opened without creating gives an empty result.
    EXPECT_FALSE(RegistryKey::Open(registry, kMachine, "Software\\Korvane", false));
    EXPECT_FALSE(std::filesystem::exists(registry.HiveFile(kMachine)));  // reads write nothing

    auto created = RegistryKey::Open(registry, kMachine, "Software\\Korvane", true);
    ASSERT_TRUE(created);
    // A created key is written at once, because a separate instance already sees it in the file.
    EXPECT_TRUE(Registry(dir.path()).KeyExists(kMachine, "Software\\Korvane"));  // in the file
    created->WriteString("Version", "1.2b");

    auto opened = RegistryKey::Open(registry, kMachine, "software\\korvane", false);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->ReadString("VERSION"), "1.2b");
    // DeleteValue returns true only when it removed something, and it ignores case like every
    // other name lookup.
    EXPECT_TRUE(opened->DeleteValue("version"));
    EXPECT_FALSE(opened->DeleteValue("version"));
    EXPECT_FALSE(opened->ValueExists("Version"));
    EXPECT_TRUE(registry.KeyExists(kMachine, "Software\\Korvane"));  // the key stays
}

TEST(RegistryTest, DeleteKeyTreeRemovesTheKeyAndEverythingBelowOnly) {
    TempDir dir;
    Registry registry(dir.path());
    registry.WriteDword(kMachine, "A\\B\\C\\D", "x", 1);
    registry.WriteDword(kMachine, "A\\B", "y", 2);
    registry.WriteDword(kMachine, "A\\B2", "z", 3);
    registry.WriteDword(kMachine, "A\\B C", "w", 4);

    // Matches a/b case-insensitively and takes everything below it. Its siblings B2 and "B C"
    // survive, so the match is on whole path parts, not on a text prefix. A second call finds
    // nothing and returns false.
    EXPECT_TRUE(registry.DeleteKeyTree(kMachine, "a\\b"));
    EXPECT_FALSE(registry.DeleteKeyTree(kMachine, "a\\b"));

    Registry fresh(dir.path());
    EXPECT_FALSE(fresh.KeyExists(kMachine, "A\\B"));
    EXPECT_FALSE(fresh.KeyExists(kMachine, "A\\B\\C"));
    EXPECT_FALSE(fresh.KeyExists(kMachine, "A\\B\\C\\D"));
    EXPECT_EQ(fresh.ReadDword(kMachine, "A\\B2", "z"), 3u);
    EXPECT_EQ(fresh.ReadDword(kMachine, "A\\B C", "w"), 4u);
    // Subkeys are listed in byte order: the space (0x20) in "B C" sorts before the "2" (0x32) in
    // "B2".
    EXPECT_EQ(fresh.SubkeyNames(kMachine, "A"), (std::vector<std::string>{"B C", "B2"}));
}

TEST(RegistryTest, ReadsSeeWritesOfOtherInstancesAndWritesKeepThem) {
    TempDir dir;
    Registry host(dir.path());
    Registry plugin(dir.path());
    host.WriteDword(kMachine, "Software\\Korvane", "A", 1);
    // The plug-in instance now holds a copy of the hive. The next read shows that this copy is
    // refreshed once the host changes the file.
    EXPECT_EQ(plugin.ReadDword(kMachine, "Software\\Korvane", "A"), 1u);  // now cached

    host.WriteDword(kMachine, "Software\\Korvane", "A", 2);
    EXPECT_EQ(plugin.ReadDword(kMachine, "Software\\Korvane", "A"), 2u);

    // The plug-in's write goes onto the host's latest file, not onto its own older copy.
    host.WriteDword(kMachine, "Software\\Korvane", "B", 3);
    plugin.WriteDword(kMachine, "Software\\Korvane", "C", 4);
    Registry fresh(dir.path());
    EXPECT_EQ(fresh.ReadDword(kMachine, "Software\\Korvane", "A"), 2u);
    EXPECT_EQ(fresh.ReadDword(kMachine, "Software\\Korvane", "B"), 3u);
    EXPECT_EQ(fresh.ReadDword(kMachine, "Software\\Korvane", "C"), 4u);
}

TEST(RegistryTest, TwoProcessesWritingOneKeyAtOnceLoseNothing) {
    TempDir dir;
    constexpr int kWrites = 150;
    // The key, and with it the hive file, exists before either child starts.
    Registry(dir.path()).CreateKey(kMachine, "Software\\Korvane");

    // The pipe is a start gate. Each child blocks in read until every write end is closed: each
    // child closes its inherited copy, and the parent closes its own after forking both. The read
    // then returns 0, and both children start together.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            char go;
            close(ready[1]);
            if (read(ready[0], &go, 1) != 0) _exit(3);  // both start when the pipe closes
            Registry registry(dir.path());
            try {
                for (int i = 0; i < kWrites; ++i) {
                    const std::string n = std::to_string(i);
                    // Each child writes its own names P0_i or P1_i, and both overwrite "Shared". A
                    // lost update would show as a missing P value below.
                    registry.WriteDword(kMachine, "Software\\Korvane",
                                        "P" + std::to_string(child) + "_" + n, i);
                    registry.WriteString(kMachine, "Software\\Korvane", "Shared",
                                         std::to_string(child));
                }
            } catch (...) {
                // _exit skips the exit handlers that the child inherited from the parent, and the
                // exit code carries the child's result back to waitpid.
                _exit(2);
            }
            _exit(0);
        }
    }
    close(ready[0]);
    close(ready[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    Registry registry(dir.path());
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(registry.ReadDword(kMachine, "Software\\Korvane",
                                         "P" + std::to_string(child) + "_" + std::to_string(i)),
                      static_cast<std::uint32_t>(i));
    // 2 children × 150 own values, plus the one "Shared" value, gives 301 names.
    EXPECT_EQ(registry.ValueNames(kMachine, "Software\\Korvane").size(), 2u * kWrites + 1);
}

TEST(RegistryTest, ABatchOfTenThousandWritesRewritesTheFileOnce) {
    TempDir dir;
    Registry registry(dir.path());
    registry.WriteDword(kMachine, "Software\\Korvane", "Kept", 7);
    const std::string key =
        "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\PersistentRoutes";

    // The counter starts after the "Kept" write, so only the batch's rewrites of hive files in
    // this folder are counted.
    RewriteCounter rewrites(dir.path());
    RegistryBatch batch;
    for (int i = 0; i < 10000; ++i)
        batch.WriteString(key,
                          "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) +
                              ".0,255.255.255.0,192.168.1.1,1",
                          "");
    registry.Apply(kMachine, batch);
    EXPECT_EQ(rewrites.Count(), 1);

    // Applying the same batch again changes no value, so the file is not rewritten.
    registry.Apply(kMachine, batch);  // nothing changes: no rewrite
    EXPECT_EQ(rewrites.Count(), 1);

    Registry fresh(dir.path());
    EXPECT_EQ(fresh.ValueNames(kMachine, key).size(), 10000u);
    EXPECT_TRUE(fresh.ValueExists(kMachine, key, "10.39.15.0,255.255.255.0,192.168.1.1,1"));
    EXPECT_EQ(fresh.ReadDword(kMachine, "Software\\Korvane", "Kept"), 7u);

    RegistryBatch removal;
    for (int i = 0; i < 10000; i += 2)
        removal.DeleteValue(key, "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) +
                                     ".0,255.255.255.0,192.168.1.1,1");
    // Applied through the fresh instance and read through the first one. It removes the 5000
    // even-numbered routes in one more rewrite.
    fresh.Apply(kMachine, removal);
    EXPECT_EQ(rewrites.Count(), 2);
    EXPECT_EQ(registry.ValueNames(kMachine, key).size(), 5000u);
}

TEST(RegistryTest, ABatchAppliesItsChangesInOrderAcrossKeys) {
    TempDir dir;
    Registry registry(dir.path());
    registry.WriteString(kMachine, "A\\Old", "gone", "x");
    RegistryBatch batch;
    batch.WriteString("A\\Sub", "first", "1");
    batch.WriteString("a\\sub", "Second", "2");  // the same key, spelled otherwise
    batch.DeleteValue("A\\Sub", "first");
    batch.DeleteKeyTree("A");                   // takes Sub and Old with it ...
    batch.WriteString("A\\Sub", "third", "3");  // ... and a later write makes Sub anew
    batch.WriteDword("B", "n", 5);
    batch.DeleteValue("C", "missing");  // a key that does not exist: nothing happens
    batch.WriteString("B", "MixedCase", "m");
    // After Apply, "first" was written and then deleted, "Second" went with the key tree, and only
    // "third" remains in a newly made A\Sub.
    registry.Apply(kMachine, batch);

    Registry fresh(dir.path());
    EXPECT_FALSE(fresh.KeyExists(kMachine, "A\\Old"));
    EXPECT_EQ(fresh.ValueNames(kMachine, "A\\Sub"), std::vector<std::string>{"third"});
    EXPECT_EQ(fresh.ReadDword(kMachine, "B", "n"), 5u);
    EXPECT_EQ(fresh.ValueNames(kMachine, "B"), (std::vector<std::string>{"MixedCase", "n"}));
    EXPECT_FALSE(fresh.KeyExists(kMachine, "C"));
}

// Names and texts of a batch share one buffer: each change keeps exactly its own bounds.
TEST(RegistryTest, ABatchKeepsEachNameAndTextApart) {
    TempDir dir;
    Registry registry(dir.path());
    RegistryBatch batch;
    batch.WriteString("K", "", "default");  // the key's default value
    batch.WriteString("K", "empty", "");
    batch.WriteDword("K", "max", 0xFFFFFFFFu);
    batch.WriteString("K", "a", "bc");
    batch.WriteString("K", "ab", "c");
    batch.WriteString("K", "line", "one\r\ntwo");
    registry.Apply(kMachine, batch);

    Registry fresh(dir.path());
    EXPECT_EQ(fresh.ReadString(kMachine, "K", ""), "default");
    EXPECT_EQ(fresh.ReadString(kMachine, "K", "empty"), "");
    EXPECT_EQ(fresh.ReadDword(kMachine, "K", "max"), 0xFFFFFFFFu);
    EXPECT_EQ(fresh.ReadString(kMachine, "K", "a"), "bc");
    EXPECT_EQ(fresh.ReadString(kMachine, "K", "ab"), "c");
    EXPECT_EQ(fresh.ReadString(kMachine, "K", "line"), "one\r\ntwo");
    EXPECT_EQ(fresh.ValueNames(kMachine, "K").size(), 6u);
}

TEST(RegistryTest, HandWrittenFilesWithEitherLineEndAreRead) {
    // These lines cover a ';' comment, blank lines, an uppercase DWORD, spaces around '=', a
    // lowercase hive name in a key header, and a hex(1) value continued with a trailing backslash.
    // The bytes 61,0d,0a,62,00 read as "a\r\nb", with the final NUL dropped.
    const std::string lines[] = {
        "REGEDIT4",
        "",
        "; a comment",
        "[HKEY_CURRENT_USER\\Software\\Korvane]",
        "@=\"default\"",
        "\"Count\"=DWORD:0000001F",
        "\"Note\" = \"a \\\"b\\\" c\"",
        "\"Memo\"=hex(1):61,0d,0a,\\",
        "  62,00",
        "",
        "[hkey_current_user\\Software\\Korvane\\Sub]",
    };
    for (const char* end : {"\n", "\r\n"}) {
        TempDir dir;
        std::string text;
        for (const std::string& line : lines) text += line + end;
        dir.Write("HKEY_CURRENT_USER.reg", text);
        Registry registry(dir.path());
        EXPECT_EQ(registry.ReadString(kUser, "Software\\Korvane", ""), "default");
        // Value names ignore case here too, and DWORD:0000001F reads as 31.
        EXPECT_EQ(registry.ReadDword(kUser, "Software\\Korvane", "count"), 31u);
        EXPECT_EQ(registry.ReadString(kUser, "Software\\Korvane", "Note"), "a \"b\" c");
        EXPECT_EQ(registry.ReadString(kUser, "Software\\Korvane", "Memo"), "a\r\nb");
        EXPECT_TRUE(registry.KeyExists(kUser, "Software\\Korvane\\Sub"));
    }
}

TEST(RegistryTest, ACorruptHiveFileIsReportedWithItsLineAndKept) {
    struct Case {
        std::string text;
        int line;
    };
    // Each case gives the line that the error must name. The ninth-from-last kind, a nine-digit
    // dword, is too long for a 32-bit value, and a key of the other hive is refused inside this
    // hive's file.
    const Case cases[] = {
        {"[HKEY_LOCAL_MACHINE\\Software]\n", 1},                          // no header
        {"REGEDIT4\n\n\"Orphan\"=\"x\"\n", 3},                            // value before a key
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=\"open\n", 3},  // unclosed text
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=dword:xyz\n", 3},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=dword:123456789\n", 3},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=hex:01,02\n", 3},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\n", 2},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\Software]\r\n", 2},  // another hive's key
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\x01\xff\xfe junk\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        const auto file = dir.Write("HKEY_LOCAL_MACHINE.reg", c.text);
        Registry registry(dir.path());
        // The message must hold the quoted file path followed by ", line N".
        const std::string where = "\"" + file.string() + "\", line " + std::to_string(c.line);
        try {
            registry.ReadString(kMachine, "Software", "A");
            ADD_FAILURE() << "no error";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
        }
        // Writes and key creation fail on a corrupt file too, rather than replacing it, and the
        // file keeps its exact bytes.
        EXPECT_THROW(registry.WriteDword(kMachine, "Software", "B", 1), RegistryError);
        EXPECT_THROW(RegistryKey::Open(registry, kMachine, "Software", true), RegistryError);
        EXPECT_EQ(dir.Read("HKEY_LOCAL_MACHINE.reg"), c.text);
    }
}

TEST(RegistryTest, AFailedBatchChangesNothing) {
    TempDir dir;
    Registry registry(dir.path());
    registry.WriteDword(kMachine, "Software\\Korvane", "A", 1);
    const std::string before = dir.Read("HKEY_LOCAL_MACHINE.reg");

    RegistryBatch batch;
    batch.WriteDword("Software\\Korvane", "A", 2);
    // The earlier change to A is not applied either: the batch is all or nothing.
    batch.WriteString("Software\\Korvane", "bad\nname", "x");  // no REGEDIT4 line can hold it
    EXPECT_THROW(registry.Apply(kMachine, batch), RegistryError);
    EXPECT_EQ(dir.Read("HKEY_LOCAL_MACHINE.reg"), before);
    EXPECT_EQ(registry.ReadDword(kMachine, "Software\\Korvane", "A"), 1u);
}

TEST(RegistryTest, AnUnwritableFolderGivesAClearError) {
    TempDir dir;
    const auto blocker = dir.Write("not-a-folder", "x");
    // The hive folder would lie under a regular file, so it cannot be created, and the error names
    // the hive file.
    Registry registry(blocker / "registry");
    try {
        registry.WriteDword(kMachine, "Software", "A", 1);
        ADD_FAILURE() << "no error";
    } catch (const RegistryError& e) {
        EXPECT_NE(std::string(e.what()).find("HKEY_LOCAL_MACHINE.reg"), std::string::npos)
            << e.what();
    }
}

TEST(RegistryTest, FoldersComeFromTheEnvironment) {
    // Builds a fresh Registry each time, so that the current environment is read.
    const auto hiveFolders = [] {
        const Registry registry = Registry::FromEnvironment();
        return std::make_pair(registry.HiveFile(kMachine), registry.HiveFile(kUser));
    };
    // KORVANE_REGISTRY_DIR sets the folder for both hives. Without it, the machine hive is under
    // /var/lib/korvane and the user hive under $XDG_CONFIG_HOME/korvane, or under
    // $HOME/.config/korvane when that is unset too.
    setenv("KORVANE_REGISTRY_DIR", "/tmp/reg", 1);
    EXPECT_EQ(hiveFolders(),
              std::make_pair(std::filesystem::path("/tmp/reg/HKEY_LOCAL_MACHINE.reg"),
                             std::filesystem::path("/tmp/reg/HKEY_CURRENT_USER.reg")));
    unsetenv("KORVANE_REGISTRY_DIR");
    setenv("XDG_CONFIG_HOME", "/tmp/config", 1);
    EXPECT_EQ(hiveFolders(),
              std::make_pair(std::filesystem::path("/var/lib/korvane/HKEY_LOCAL_MACHINE.reg"),
                             std::filesystem::path("/tmp/config/korvane/HKEY_CURRENT_USER.reg")));
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(hiveFolders().second,
              std::filesystem::path("/home/someone/.config/korvane/HKEY_CURRENT_USER.reg"));
}

// The machine hive holds the password's digest: written for its owner alone, also over a file
// that was readable by all, and such a file left from before is made private at start. The
// user's hive keeps the mode its user gave it.
TEST(RegistryTest, TheMachineHiveIsReadableByItsOwnerAlone) {
    TempDir dir;
    auto mode = [](const std::filesystem::path& file) {
        struct stat info {};
        EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
        // Keeps the permission bits, plus the set-id and sticky bits, and drops the file-type
        // bits.
        return info.st_mode & 07777;
    };
    Registry registry(dir.path());
    registry.WriteString(kMachine, "Software\\Korvane", "Password", "digest");
    registry.WriteString(kUser, "Software\\Korvane", "Left", "1");
    // Both the machine hive and its ".lock" companion are created with mode 0600.
    EXPECT_EQ(mode(registry.HiveFile(kMachine)), 0600u);
    EXPECT_EQ(mode(registry.HiveFile(kMachine).string() + ".lock"), 0600u);

    std::filesystem::permissions(registry.HiveFile(kMachine), std::filesystem::perms(0644));
    std::filesystem::permissions(registry.HiveFile(kUser), std::filesystem::perms(0640));
    // Rewriting a machine hive that was set to 0644 makes it 0600 again, while the user hive keeps
    // its 0640.
    registry.WriteString(kMachine, "Software\\Korvane", "Password", "other");
    registry.WriteString(kUser, "Software\\Korvane", "Left", "2");
    EXPECT_EQ(mode(registry.HiveFile(kMachine)), 0600u);
    EXPECT_EQ(mode(registry.HiveFile(kUser)), 0640u);

    std::filesystem::permissions(registry.HiveFile(kMachine), std::filesystem::perms(0644));
    std::filesystem::permissions(registry.HiveFile(kMachine).string() + ".lock",
                                 std::filesystem::perms(0666));
    // Makes the hive and its lock file 0600 again without changing any value.
    registry.KeepMachineHivePrivate();
    EXPECT_EQ(mode(registry.HiveFile(kMachine)), 0600u);
    EXPECT_EQ(mode(registry.HiveFile(kMachine).string() + ".lock"), 0600u);
    EXPECT_EQ(registry.ReadString(kMachine, "Software\\Korvane", "Password"), "other");
}

}  // namespace
}  // namespace korvane::platform
