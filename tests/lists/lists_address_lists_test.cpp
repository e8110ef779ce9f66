// White list, black list and untouched destinations: files, add-host buttons, enabled states.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lists/address_lists.h"
#include "support/temp_dir.h"

namespace korvane::lists {
namespace {

// Fixture that wires AddressLists to fake controls, tray, messages and resolver, with its list
// files in a temporary "Lists" folder. Members are built in declaration order, so `lists`,
// declared last, is built after every object it is handed.
class AddressListsTest : public ::testing::Test {
  protected:
    AddressListsTest() {
        // The folder must exist up front: SaveLists does not create it, as the missing-folder test
        // shows.
        std::filesystem::create_directories(dir / "Lists");
        // Only this name resolves by default; tests that need more names add them to the resolver
        // themselves.
        resolver.addresses["www.example.org"] = "93.184.216.34";
    }

    test::TempDir dir;
    settings::Controls controls;
    tray::RecordingTrayView tray;
    platform::ScriptedMessages messages;
    platform::FakeResolver resolver;
    AddressLists lists{controls, tray, messages, resolver, ListFiles(dir / "Lists")};
};

// A white-list file with CRLF ends and a blank line, no white-list2 file, and an untouched file
// whose last line ends in a bare LF. Lines come back as written, blank ones included.
TEST_F(AddressListsTest, LoadReadsEachExistingFileWithAllItsLines) {
    dir.Write("Lists/white-list.lst", "# office\r\n10.1.2.3/32\r\n\r\nsome remark\r\n");
    dir.Write("Lists/untouch-dests.lst", "# kept routes\r\n10.0.0.0\r\n10.0.0.0 \n");
    controls.memoWhiteList2 = {"untouched by a missing file"};
    lists.LoadLists();

    EXPECT_EQ(controls.MemoWhiteList,
              (std::vector<std::string>{"# office", "10.1.2.3/32", "", "some remark"}));
    // A missing file is not an error: the memo keeps what it held instead of being cleared, and no
    // message is shown.
    EXPECT_EQ(controls.memoWhiteList2, std::vector<std::string>{"untouched by a missing file"});
    EXPECT_EQ(lists.UntouchedDestinations(),
              (std::vector<std::string>{"# kept routes", "10.0.0.0", "10.0.0.0 "}));
    EXPECT_TRUE(messages.shown.empty());
}

// Each line is written followed by CRLF. An empty list still produces a zero-byte file. An empty
// result from SaveLists means that nothing went wrong.
TEST_F(AddressListsTest, SaveWritesBothFilesEvenWhenEmpty) {
    controls.MemoWhiteList = {"# office", "10.1.2.3/32", "remark"};
    EXPECT_TRUE(lists.SaveLists().empty());
    EXPECT_EQ(dir.Read("Lists/white-list.lst"), "# office\r\n10.1.2.3/32\r\nremark\r\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "Lists/white-list2.lst"));
    EXPECT_EQ(dir.Read("Lists/white-list2.lst"), "");
    EXPECT_TRUE(messages.shown.empty());
}

// SaveLists reports problems as strings and shows nothing itself, so the caller can put them all
// into one message. The memo is left as it was, so the same content can be saved once the folder
// is back.
TEST_F(AddressListsTest, AMissingListsFolderGivesAClearMessageAndLosesNothing) {
    std::filesystem::remove_all(dir / "Lists");
    controls.MemoWhiteList = {"10.1.2.3/32"};
    const std::vector<std::string> problems = lists.SaveLists();
    ASSERT_EQ(problems.size(), 2u);  // one per list, for the save's one message
    // rfind(prefix, 0) == 0 is the "starts with" check: the text must open with the list's name.
    EXPECT_EQ(problems[0].rfind("Белый список не сохранён", 0), 0u);
    EXPECT_NE(problems[0].find("white-list.lst"), std::string::npos);
    EXPECT_EQ(problems[1].rfind("Черный список не сохранён", 0), 0u);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(controls.MemoWhiteList, std::vector<std::string>{"10.1.2.3/32"});
    EXPECT_FALSE(std::filesystem::exists(dir / "Lists"));  // the folder is not created

    std::filesystem::create_directories(dir / "Lists");  // the next save succeeds
    EXPECT_TRUE(lists.SaveLists().empty());
    EXPECT_EQ(dir.Read("Lists/white-list.lst"), "10.1.2.3/32\r\n");
}

// Both files fail to save and the old file keeps its bytes. Root is skipped because it ignores the
// folder's mode bits.
TEST_F(AddressListsTest, AReadOnlyListsFolderKeepsTheOldFiles) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    dir.Write("Lists/white-list.lst", "old\r\n");
    chmod((dir / "Lists").c_str(), 0555);
    controls.MemoWhiteList = {"new"};
    EXPECT_EQ(lists.SaveLists().size(), 2u);
    // Write permission is given back before any check, so the folder is writable again whatever
    // the expectations find.
    chmod((dir / "Lists").c_str(), 0755);
    EXPECT_EQ(dir.Read("Lists/white-list.lst"), "old\r\n");
}

// A folder where the file should be makes the load fail with one message that names the file, and
// the memo stays empty. The later save refuses only that list, so the folder's contents survive,
// while the black list is still written.
TEST_F(AddressListsTest, AFileThatCouldNotBeReadIsNeverOverwritten) {
    // A folder where the file should be cannot be read as a file, even by root.
    std::filesystem::create_directories(dir / "Lists/white-list.lst");
    dir.Write("Lists/white-list.lst/keep", "x");
    lists.LoadLists();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("white-list.lst"), std::string::npos);
    EXPECT_TRUE(controls.MemoWhiteList.empty());

    messages.shown.clear();
    const std::vector<std::string> problems = lists.SaveLists();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("Белый список не сохранён", 0), 0u);
    EXPECT_EQ(dir.Read("Lists/white-list.lst/keep"), "x");
    EXPECT_TRUE(std::filesystem::exists(dir / "Lists/white-list2.lst"));  // the other one saved
}

TEST_F(AddressListsTest, WhiteListEntriesTakeOnlyEntryLines) {
    const std::vector<std::string> lines = {
        "# 10.0.0.0/8",    "10.0.0.0/8 office", "10.0.0.0-10.0.0.255", "",
        "  192.168.5.0  ", "host.example.org",  "172.16.0.0",          "1.2.3.4/32",
        "#1.2.3.4",
    };
    const std::vector<ListEntry> entries = WhiteListEntries(lines);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].address, "10.0.0.0");
    EXPECT_EQ(entries[0].mask, "255.255.255.0");
    EXPECT_EQ(entries[1].address, "192.168.5.0");
    EXPECT_EQ(entries[1].mask, "255.255.255.0");
    EXPECT_EQ(entries[2].address, "172.16.0.0");
    EXPECT_EQ(entries[2].mask, "255.255.0.0");
    EXPECT_EQ(entries[3].address, "1.2.3.4");
    EXPECT_EQ(entries[3].mask, "255.255.255.255");
}

TEST_F(AddressListsTest, UntouchedDestinationsMatchWholeLinesCaseIgnored) {
    const std::vector<std::string> untouched = {"10.0.0.0 ", "192.168.1.0", "Host"};
    EXPECT_FALSE(IsUntouchedDestination(untouched, "10.0.0.0"));
    EXPECT_TRUE(IsUntouchedDestination(untouched, "192.168.1.0"));
    EXPECT_FALSE(IsUntouchedDestination(untouched, "192.168.1.00"));
    EXPECT_TRUE(IsUntouchedDestination(untouched, "hOST"));
}

// Ticking the box first enables adding. Each add appends a comment holding the text exactly as
// typed, then one /32 line per IPv4 address and one /128 line per IPv6 address found. The IPv6
// literal "2001:DB8::37" comes out lower-cased.
TEST_F(AddressListsTest, AddingToTheWhiteListCommentsTheTypedText) {
    controls.CheckBoxUseWhiteList = true;
    lists.CheckBoxUseWhiteListClick();
    controls.MemoWhiteList = {"# earlier"};
    struct Row {
        std::string typed;
        std::vector<std::string> added;
    } rows[] = {
        {"http://www.example.org/some/page.html",
         {"# http://www.example.org/some/page.html", "93.184.216.34/32"}},
        {"10.1.2.3", {"# 10.1.2.3", "10.1.2.3/32"}},
        {"https://10.1.2.3:8080/x", {"# https://10.1.2.3:8080/x", "10.1.2.3/32"}},
        // Names resolve to both families; IPv6 addresses stand for themselves.
        {"dual.example.org", {"# dual.example.org", "93.184.216.35/32", "2001:db8::35/128"}},
        {"http://v6.example.org/", {"# http://v6.example.org/", "2001:db8::36/128"}},
        {"http://[2001:DB8::37]:80/", {"# http://[2001:DB8::37]:80/", "2001:db8::37/128"}},
    };
    // dual.example.org has both families, so its row gets two address lines, IPv4 first;
    // v6.example.org has only IPv6.
    resolver.addresses["dual.example.org"] = "93.184.216.35";
    resolver.addresses6 = {{"dual.example.org", "2001:db8::35"},
                           {"v6.example.org", "2001:db8::36"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        controls.EditUrl = row.typed;
        lists.EditUrlChange();
        ASSERT_TRUE(controls.ButtonAddUrlEnabled);
        const std::size_t before = controls.MemoWhiteList.size();
        lists.ButtonAddUrlClick();
        ASSERT_EQ(controls.MemoWhiteList.size(), before + row.added.size());
        EXPECT_EQ(std::vector<std::string>(controls.MemoWhiteList.begin() + before,
                                           controls.MemoWhiteList.end()),
                  row.added);
        EXPECT_EQ(controls.EditUrl, "");
        EXPECT_FALSE(controls.ButtonAddUrlEnabled);
    }
    EXPECT_EQ(controls.MemoWhiteList.front(), "# earlier");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "Lists/white-list.lst"));  // only saving writes
}

TEST_F(AddressListsTest, AddingToTheBlackListCommentsTheHostFound) {
    controls.EditURL2 = "http://www.example.org/some/page.html";
    lists.EditURL2Change();
    EXPECT_TRUE(controls.ButtonAddUrl2Enabled);
    lists.ButtonAddUrl2Click();
    EXPECT_EQ(controls.memoWhiteList2,
              (std::vector<std::string>{"# www.example.org", "93.184.216.34/32"}));
    EXPECT_EQ(controls.EditURL2, "");
    EXPECT_FALSE(controls.ButtonAddUrl2Enabled);
}

// Runs the same failing add once for the white list and once for the black list.
TEST_F(AddressListsTest, AHostThatDoesNotResolveShowsTheTypedTextAndAddsNothing) {
    for (bool blackList : {false, true}) {
        SCOPED_TRACE(blackList);
        messages.shown.clear();
        // The scheme is dropped whatever its case; the name itself does not resolve.
        std::string& edit = blackList ? controls.EditURL2 : controls.EditUrl;
        edit = "HTTP://no.such.example/";
        blackList ? lists.ButtonAddUrl2Click() : lists.ButtonAddUrlClick();
        ASSERT_EQ(messages.shown.size(), 1u);
        // The message quotes the text as typed and ends in "\n\r", in that order.
        EXPECT_EQ(messages.shown[0].text,
                  "Домен HTTP://no.such.example/ не был найден в таблице DNS\n\r");
        // The edit keeps its text so it can be corrected; only a successful add clears it.
        EXPECT_EQ(edit, "HTTP://no.such.example/");
        EXPECT_TRUE(controls.MemoWhiteList.empty());
        EXPECT_TRUE(controls.memoWhiteList2.empty());
        // The resolver is asked for the bare host, with the upper-case scheme and the trailing
        // slash removed.
        EXPECT_EQ(resolver.asked.back(), "no.such.example");
    }
}

// A name of exactly 255 characters is resolved and added. One more character is refused with a
// message before the resolver is asked at all.
TEST_F(AddressListsTest, ANameOver255CharactersIsRefusedBeforeTheResolver) {
    const std::string longest(255, 'a');
    resolver.addresses[longest] = "10.9.9.9";
    controls.EditUrl = "http://" + longest + "/";
    lists.ButtonAddUrlClick();
    EXPECT_EQ(controls.MemoWhiteList.back(), "10.9.9.9/32");

    controls.EditUrl = "http://" + longest + "b/";
    resolver.asked.clear();
    lists.ButtonAddUrlClick();
    EXPECT_TRUE(resolver.asked.empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("длиннее 255 символов"), std::string::npos);
    // Two lines remain: the comment and the address line from the 255-character add.
    EXPECT_EQ(controls.MemoWhiteList.size(), 2u);
}

// The on, off, on sequence checks both directions and the return to on. The tray's On and Off
// items are always opposite, and the add button follows the box while the edit holds text.
TEST_F(AddressListsTest, TheWhiteListBoxSetsThePageAndTheTrayItems) {
    for (bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        controls.EditUrl = "www.example.org";
        controls.CheckBoxUseWhiteList = on;
        lists.CheckBoxUseWhiteListClick();
        EXPECT_EQ(controls.MemoWhiteListEnabled, on);
        EXPECT_EQ(controls.EditUrlEnabled, on);
        EXPECT_EQ(controls.LabelWhiteListUrlEnabled, on);
        EXPECT_EQ(controls.ButtonAddUrlEnabled, on);
        EXPECT_EQ(tray.Checked(tray::TrayMenuItem::WhiteListOn), on);
        EXPECT_EQ(tray.Checked(tray::TrayMenuItem::WhiteListOff), !on);
    }
    // Even with the box ticked, an empty edit leaves the button disabled.
    controls.EditUrl.clear();
    lists.EditUrlChange();
    EXPECT_FALSE(controls.ButtonAddUrlEnabled);  // ticked, but nothing to add
}

}  // namespace
}  // namespace korvane::lists
