// The real plug-in host over a program folder of test libraries (and the real Grouplink.so):
// each library records its loading, unloading and calls into a log file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/registry.h"
#include "plugins/plugin_host.h"
#include "settings/controls.h"
#include "support/temp_dir.h"

namespace korvane::plugins {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The test libraries append their log lines to the file named here. It is set in the fixture's
// constructor, before any library is loaded.
constexpr const char* kLogVariable = "KORVANE_TEST_PLUGIN_LOG";
// Used by Chown as the other owner in the cases that need root.
constexpr uid_t kNobody = 65534;

// Permissions are set to 0755 explicitly instead of being left to the umask, because the scan
// refuses a folder that others can write to.
fs::path MakeFolder(const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    return folder;
}

// Only the file names, in the host's order, so that a test can compare the list as a whole.
std::vector<std::string> FileNames(const TDLLModuleList& modules) {
    std::vector<std::string> names;
    for (const TDLLModule& module : modules) names.push_back(module.FileName);
    return names;
}

class PluginsHostTest : public ::testing::Test {
  protected:
    // The third argument 1 overwrites any value left by an earlier test.
    PluginsHostTest() { setenv(kLogVariable, logFile.c_str(), 1); }
    // Unset so that code running after this fixture does not write into a removed temporary
    // folder.
    ~PluginsHostTest() override { unsetenv(kLogVariable); }

    // Copies a test library (or any file) into the program folder as fileName.
    fs::path Install(const fs::path& library, const std::string& fileName) {
        fs::path target = folder / fileName;
        // overwrite_existing lets a test install the same name again, which the changed-after-scan
        // loop relies on to undo the previous case's change.
        fs::copy_file(library, target, fs::copy_options::overwrite_existing);
        // 0755 because the scan refuses a library that its group or others can write to.
        fs::permissions(target, fs::perms(0755));
        return target;
    }
    // A plain library name installs "<name>.so"; a file name installs the same library under
    // another name, such as alpha as "zulu.so".
    fs::path InstallTest(const std::string& library, const std::string& fileName = "") {
        return Install(fs::path(KORVANE_TEST_LIBRARY_DIR) / (library + ".so"),
                       fileName.empty() ? library + ".so" : fileName);
    }

    // If the log file is missing, the stream fails and the result is empty; the tests rely on this
    // after ClearLog.
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(logFile);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Removing the file, rather than emptying it, makes the next Log() hold only lines written
    // after this point.
    void ClearLog() const { fs::remove(logFile); }

    // Takes a full key path so that a test can write under a different spelling of the plug-in
    // key.
    void WriteFlag(const std::string& keyPath, std::uint32_t value) {
        registry.WriteDword(Hive::LocalMachine, keyPath, "Activated", value);
    }
    std::optional<std::uint32_t> Flag(const std::string& name) const {
        return registry.ReadDword(Hive::LocalMachine, PluginKeyPath(name), "Activated");
    }

    // Members are built in declaration order: folder, logFile and registry use temp, and host
    // needs all of the others, so temp must come first and host last.
    test::TempDir temp;
    fs::path folder = MakeFolder(temp / "bin");
    fs::path logFile = temp / "calls.log";
    platform::Registry registry{MakeFolder(temp / "registry")};
    platform::ScriptedMessages messages;
    settings::Controls controls;
    // The runner program is the one built with the product and is found in the program's build
    // folder.
    PluginRunner runner{{fs::path(KORVANE_PROGRAM_DIR) / kPluginRunnerFile}};
    PluginHost host{folder, registry, messages, controls, runner};
};

// Of everything installed, only alpha.so and beta.so are kept. The other test libraries, the file
// that is not a library, the file with a suffix after ".so" and the folder named "folder.so" are
// all dropped without a message. The modules come out sorted by file name, although beta was
// installed first.
TEST_F(PluginsHostTest, ScanKeepsPluginsInNameOrderAndSkipsOtherFilesSilently) {
    InstallTest("beta");
    InstallTest("alpha");
    InstallTest("unrelated");
    InstallTest("no_author");
    InstallTest("null_name");
    InstallTest("bad_name");
    temp.Write("bin/garbage.so", "not a library");
    Install(fs::path(KORVANE_TEST_LIBRARY_DIR) / "alpha.so", "alpha.so.1");
    fs::create_directory(folder / "folder.so");

    host.ScanPlugins();

    EXPECT_THAT(FileNames(host.Modules()), ElementsAre("alpha.so", "beta.so"));
    const TDLLModule& alpha = host.Modules()[0];
    EXPECT_EQ(alpha.Name, "Alpha");
    EXPECT_EQ(alpha.Version, "1.0 Alpha");
    EXPECT_EQ(alpha.DateTime, "Dec 11 2026 04:00:00");
    EXPECT_EQ(alpha.Author, "Author of Alpha");
    EXPECT_EQ(alpha.Description, "Description of Alpha");
    EXPECT_THAT(controls.listboxPlugins, ElementsAre("Alpha", "Beta"));
    // After a scan nothing is checked or selected, so the index is -1 and both buttons are
    // disabled.
    EXPECT_THAT(controls.listboxPluginsChecked, ElementsAre(false, false));
    EXPECT_EQ(controls.listboxPluginsItemIndex, -1);
    EXPECT_FALSE(controls.btnPluginConfigEnabled);
    EXPECT_FALSE(controls.btnPluginHelpEnabled);
    EXPECT_THAT(messages.shown, IsEmpty());
    // Every library is loaded once and freed before the next one is loaded.
    EXPECT_THAT(Log(),
                ElementsAre("alpha.so load", "alpha.so unload", "bad_name.so load",
                            "bad_name.so unload", "beta.so load", "beta.so unload",
                            "no_author.so load", "no_author.so unload", "null_name.so load",
                            "null_name.so unload", "unrelated.so load", "unrelated.so unload"));
}

TEST_F(PluginsHostTest, EmptyFolderLeavesAnEmptyPageWithoutMessages) {
    temp.Write("bin/readme.txt", "no plug-ins here");
    // A stale selection is reset to -1 even when nothing is found.
    controls.listboxPluginsItemIndex = 0;
    host.ScanPlugins();
    EXPECT_THAT(host.Modules(), IsEmpty());
    EXPECT_THAT(controls.listboxPlugins, IsEmpty());
    EXPECT_EQ(controls.listboxPluginsItemIndex, -1);
    EXPECT_FALSE(controls.btnPluginConfigEnabled);
    EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(PluginsHostTest, EnableFlagsRoundTripThroughTheRegistry) {
    InstallTest("alpha");
    InstallTest("beta");
    InstallTest("no_turn_on");
    host.ScanPlugins();
    // The plug-in library spells the key in capitals; it is the same key.
    WriteFlag("SOFTWARE\\KORVANE\\PLUGINS\\beta", 7);
    // The flag is written as a string instead of a DWORD.
    registry.WriteString(Hive::LocalMachine, PluginKeyPath("NoTurnOn"), "Activated", "1");

    // Every mark starts as true, so the result shows that LoadEnableFlags sets each one.
    controls.listboxPluginsChecked = {true, true, true};
    host.LoadEnableFlags();

    // Missing value: unchecked, key created; nonzero: checked; not an integer: unchecked.
    EXPECT_THAT(controls.listboxPluginsChecked, ElementsAre(false, true, false));
    EXPECT_TRUE(registry.KeyExists(Hive::LocalMachine, PluginKeyPath("Alpha")));
    // Loading creates the key for a plug-in that has none, but writes no value into it.
    EXPECT_FALSE(Flag("Alpha").has_value());

    controls.listboxPluginsChecked = {true, false, true};
    // Each line's mark is written as 1 or 0.
    host.SaveEnableFlags();
    EXPECT_EQ(Flag("Alpha"), 1u);
    EXPECT_EQ(Flag("Beta"), 0u);
    EXPECT_EQ(Flag("NoTurnOn"), 1u);

    // A second host over the same folder and registry reads back the saved marks, as after a
    // restart.
    settings::Controls restarted;
    PluginHost next(folder, registry, messages, restarted, runner);
    next.ScanPlugins();
    next.LoadEnableFlags();
    EXPECT_THAT(restarted.listboxPluginsChecked, ElementsAre(true, false, true));
    EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(PluginsHostTest, PluginsWithTheSameNameShareOneFlag) {
    InstallTest("alpha");
    InstallTest("alpha", "alpha_twin.so");
    host.ScanPlugins();
    // Both files describe themselves as "Alpha", so both use the same registry key.
    ASSERT_THAT(controls.listboxPlugins, ElementsAre("Alpha", "Alpha"));

    WriteFlag(PluginKeyPath("Alpha"), 1);
    host.LoadEnableFlags();
    EXPECT_THAT(controls.listboxPluginsChecked, ElementsAre(true, true));

    // The later line's mark is the one kept.
    controls.listboxPluginsChecked = {true, false};
    host.SaveEnableFlags();
    // Lines are saved in order, so the second line's false overwrites the first line's true.
    EXPECT_EQ(Flag("Alpha"), 0u);
    controls.listboxPluginsChecked = {false, true};
    host.SaveEnableFlags();
    EXPECT_EQ(Flag("Alpha"), 1u);
}

struct SwitchCase {
    PluginEntry entry;
    bool whiteListOn;
    std::string adapterAddress;
    // The text the plug-in writes to the log: the call name, 1 or 0 for whiteListOn, then the
    // address in brackets or null.
    std::string recorded;  // what the plug-in saw
};

TEST_F(PluginsHostTest, CallsCheckedPluginsInOrderWithTheirArguments) {
    InstallTest("alpha");
    InstallTest("beta");
    InstallTest("alpha", "charlie.so");
    InstallTest("unrelated");
    host.ScanPlugins();
    // TurnWorldOff with an empty address logs "[]", while TurnWorldOn with an empty address logs
    // null, so the two entries pass an empty address differently.
    const std::vector<SwitchCase> cases = {
        {PluginEntry::TurnWorldOff, true, "10.1.2.3", "TurnWorldOff 1 [10.1.2.3]"},
        {PluginEntry::TurnWorldOff, false, "", "TurnWorldOff 0 []"},
        {PluginEntry::TurnWorldOn, true, "192.168.0.7", "TurnWorldOn 1 [192.168.0.7]"},
        {PluginEntry::TurnWorldOn, false, "", "TurnWorldOn 0 null"},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.recorded);
        ClearLog();
        // charlie.so is alpha under another name, and beta is unchecked. unrelated.so is not
        // listed, so three marks cover all the lines.
        controls.listboxPluginsChecked = {true, false, true};
        host.CallEnabledPlugins(c.entry, c.whiteListOn, c.adapterAddress);
        EXPECT_THAT(
            Log(), ElementsAre("alpha.so load", "alpha.so " + c.recorded, "alpha.so unload",
                               "charlie.so load", "charlie.so " + c.recorded, "charlie.so unload"));
    }
    EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(PluginsHostTest, NothingIsCalledWhenNoLineIsChecked) {
    InstallTest("alpha");
    host.ScanPlugins();
    ClearLog();
    host.CallEnabledPlugins(PluginEntry::TurnWorldOff, true, "10.0.0.1");
    EXPECT_THAT(Log(), IsEmpty());
}

TEST_F(PluginsHostTest, PluginLackingTurnWorldOnIsReportedAndTheNextOneStillCalled) {
    // The "a_" prefix sorts the file before alpha.so, so the missing function is met first.
    InstallTest("no_turn_on", "a_no_turn_on.so");
    InstallTest("alpha");
    host.ScanPlugins();
    ASSERT_THAT(controls.listboxPlugins, ElementsAre("NoTurnOn", "Alpha"));
    controls.listboxPluginsChecked = {true, true};
    ClearLog();

    host.CallEnabledPlugins(PluginEntry::TurnWorldOn, true, "10.0.0.1");

    // The library is still loaded and freed when its entry is missing, and the next checked
    // plug-in is called anyway.
    EXPECT_THAT(Log(),
                ElementsAre("a_no_turn_on.so load", "a_no_turn_on.so unload", "alpha.so load",
                            "alpha.so TurnWorldOn 1 [10.0.0.1]", "alpha.so unload"));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Ошибка");
    EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(messages.shown[0].text,
              "Плагин NoTurnOn (a_no_turn_on.so) не вызван: в библиотеке нет функции "
              "TurnWorldOn.");

    // Its TurnWorldOff is there and is called.
    ClearLog();
    // This library does have TurnWorldOff, so no new message is added.
    host.CallEnabledPlugins(PluginEntry::TurnWorldOff, false, "10.0.0.1");
    EXPECT_THAT(Log(),
                ElementsAre("a_no_turn_on.so load", "a_no_turn_on.so TurnWorldOff 0 [10.0.0.1]",
                            "a_no_turn_on.so unload", "alpha.so load",
                            "alpha.so TurnWorldOff 0 [10.0.0.1]", "alpha.so unload"));
    EXPECT_EQ(messages.shown.size(), 1u);
}

// The text of the plug-in's exception ends up in the report, and the library is still unloaded
// before the next one is loaded.
TEST_F(PluginsHostTest, FailingCallIsReportedAndTheLibraryFreed) {
    InstallTest("throwing");
    InstallTest("alpha", "zulu.so");
    host.ScanPlugins();
    controls.listboxPluginsChecked = {true, true};
    ClearLog();

    host.CallEnabledPlugins(PluginEntry::TurnWorldOff, true, "10.0.0.1");

    EXPECT_THAT(Log(), ElementsAre("throwing.so load", "throwing.so TurnWorldOff 1 [10.0.0.1]",
                                   "throwing.so unload", "zulu.so load",
                                   "zulu.so TurnWorldOff 1 [10.0.0.1]", "zulu.so unload"));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "Плагин Throwing (throwing.so): вызов TurnWorldOff завершился ошибкой: plug-in "
              "failure.");
}

// A plug-in that crashes, aborts, hangs or ends the process in its call takes only its runner
// with it: the user is told in the "Ошибка" box, and the plug-ins after it are still called.
struct CallFault {
    const char* library;
    std::string expectedText;
    bool unloadRuns = false;  // exit() still runs the library's clean-up
};

// Prints the library name in test output, so each parameter case is easy to identify.
void PrintTo(const CallFault& c, std::ostream* out) { *out << c.library; }

class PluginsHostFaultTest : public PluginsHostTest,
                             public ::testing::WithParamInterface<CallFault> {
  protected:
    // Short, so that a hanging plug-in costs the test two seconds; long enough for a runner to
    // start on a busy machine.
    PluginRunner quickRunner{{fs::path(KORVANE_PROGRAM_DIR) / kPluginRunnerFile, false,
                              std::chrono::milliseconds(2000)}};
    PluginHost quickHost{folder, registry, messages, controls, quickRunner};
};

TEST_P(PluginsHostFaultTest, AFaultingCallIsThatPluginsFailureAndTheProgramGoesOn) {
    // Each case installs one faulting library, which sorts before zulu.so, so zulu's call shows
    // that the host went on after the fault.
    const CallFault& c = GetParam();
    InstallTest(c.library);
    InstallTest("alpha", "zulu.so");
    quickHost.ScanPlugins();
    ASSERT_EQ(quickHost.Modules().size(), 2u);
    controls.listboxPluginsChecked = {true, true};
    ClearLog();

    const auto started = std::chrono::steady_clock::now();
    quickHost.CallEnabledPlugins(PluginEntry::TurnWorldOff, true, "10.0.0.1");
    const auto took = std::chrono::steady_clock::now() - started;

    // Five seconds leaves room for the 2-second limit that ends the hanging case.
    EXPECT_LT(took, std::chrono::seconds(5));
    const std::string library = std::string(c.library) + ".so";
    std::vector<std::string> expectedLog = {library + " load",
                                            library + " TurnWorldOff 1 [10.0.0.1]"};
    // Only in the exiting case does the library's unload line appear.
    if (c.unloadRuns) expectedLog.push_back(library + " unload");
    expectedLog.insert(expectedLog.end(),
                       {"zulu.so load", "zulu.so TurnWorldOff 1 [10.0.0.1]", "zulu.so unload"});
    EXPECT_EQ(Log(), expectedLog);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Ошибка");
    EXPECT_EQ(messages.shown[0].text, c.expectedText);

    // Config fails the same way, in its own box.
    messages.shown.clear();
    controls.listboxPluginsItemIndex = 0;
    quickHost.btnPluginConfigClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    std::string configText = c.expectedText;
    // 12 is the length of "TurnWorldOff": the Config report has the same text with only the call
    // name changed.
    configText.replace(configText.find("TurnWorldOff"), 12, "Config");
    EXPECT_EQ(messages.shown[0].text, configText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginsHostFaultTest,
    ::testing::Values(
        CallFault{"segfaulting",
                  "Плагин Segfaulting (segfaulting.so): вызов TurnWorldOff завершился аварийно "
                  "(сигнал 11, Segmentation fault)."},
        CallFault{"aborting",
                  "Плагин Aborting (aborting.so): вызов TurnWorldOff завершился аварийно "
                  "(сигнал 6, Aborted)."},
        CallFault{"hanging",
                  "Плагин Hanging (hanging.so): вызов TurnWorldOff не завершился за 2 с и был "
                  "прерван."},
        CallFault{"exiting",
                  "Плагин Exiting (exiting.so): вызов TurnWorldOff завершил процесс с кодом 3.",
                  true}));

// Faults during the scan leave the library out of the list. Both are reported in one box, one line
// each, joined by a newline in file-name order.
TEST_F(PluginsHostFaultTest, LibrariesThatCrashOrHangWhileDescribedAreReportedAtTheScan) {
    InstallTest("crash_on_load");
    InstallTest("hang_in_name");
    InstallTest("alpha", "zulu.so");

    quickHost.ScanPlugins();

    EXPECT_THAT(FileNames(quickHost.Modules()), ElementsAre("zulu.so"));
    EXPECT_THAT(controls.listboxPlugins, ElementsAre("Alpha"));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Ошибка");
    EXPECT_EQ(messages.shown[0].text,
              "Плагин crash_on_load.so не загружен: опрос библиотеки завершился аварийно "
              "(сигнал 11, Segmentation fault).\n"
              "Плагин hang_in_name.so не загружен: опрос библиотеки не завершился за 2 с и был "
              "прерван.");
}

#ifdef KORVANE_TEST_EVENT_LOOP_PLUGIN
// With windows of its own the runner's event loop says it is alive, so a plug-in waiting in its
// dialog for longer than the silence limit is not taken for a hanging one.
TEST_F(PluginsHostFaultTest, APluginWaitingInItsEventLoopIsNotCutOff) {
    // The offscreen platform lets the runner create its application without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    InstallTest("event_loop");
    // Room for making the application on a busy machine; the loop lasts more than twice as long.
    PluginRunner windowed{
        {fs::path(KORVANE_PROGRAM_DIR) / kPluginRunnerFile, true, std::chrono::milliseconds(2000)}};
    PluginHost host(folder, registry, messages, controls, windowed);
    host.ScanPlugins();
    controls.listboxPluginsItemIndex = 0;
    ClearLog();

    // The call has to last at least 4000 ms, twice the 2000 ms limit, without being cut off or
    // reported.
    const auto started = std::chrono::steady_clock::now();
    host.btnPluginConfigClick();

    // Qt may end a coarse 5 s timer up to 5 % early: still twice the limit.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));
    EXPECT_THAT(messages.shown, IsEmpty());
    EXPECT_THAT(Log(), ElementsAre("event_loop.so load", "event_loop.so Config",
                                   "event_loop.so event loop ended", "event_loop.so unload"));
}
#endif

// A child the plug-in leaves behind may hold the runner's channel open; the call is over when
// the runner is.
TEST_F(PluginsHostFaultTest, AChildThePluginLeavesBehindDoesNotHoldTheCall) {
    InstallTest("forking");
    quickHost.ScanPlugins();
    controls.listboxPluginsChecked = {true};

    const auto started = std::chrono::steady_clock::now();
    // Ending well under the 2000 ms limit shows that the call finished when the runner exited, not
    // when the time limit ran out.
    quickHost.CallEnabledPlugins(PluginEntry::TurnWorldOff, false, "10.0.0.1");

    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(PluginsHostTest, APluginsQuestionReachesTheProgramAndItsAnswerThePlugin) {
    InstallTest("asking");
    host.ScanPlugins();
    controls.listboxPluginsChecked = {true};
    // Answers are handed out in order, one per question shown, so TurnWorldOff's question gets No
    // and TurnWorldOn's gets Yes.
    messages.answers = {platform::MessageAnswer::No, platform::MessageAnswer::Yes};
    ClearLog();

    host.CallEnabledPlugins(PluginEntry::TurnWorldOff, false, "10.0.0.1");
    host.CallEnabledPlugins(PluginEntry::TurnWorldOn, false, "10.0.0.1");

    ASSERT_EQ(messages.shown.size(), 2u);
    const platform::Message& asked = messages.shown[0];
    EXPECT_EQ(asked.text, "Update the filter set?");
    EXPECT_EQ(asked.caption, "Asking");
    EXPECT_EQ(asked.icon, platform::MessageIcon::Question);
    EXPECT_EQ(asked.buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(asked.defaultButton, platform::MessageAnswer::No);
    // The log lines hold the value each call received back; other lines may come in between.
    EXPECT_THAT(Log(), ::testing::IsSupersetOf(
                           {"asking.so TurnWorldOff answer 7", "asking.so TurnWorldOn answer 6"}));
}

TEST_F(PluginsHostTest, AMissingRunnerIsReportedOnceAndNothingIsLoaded) {
    InstallTest("alpha");
    InstallTest("beta");
    // The runner path does not exist, so no runner can be started.
    PluginRunner missing{{temp / "no-runner"}};
    PluginHost withoutRunner(folder, registry, messages, controls, missing);

    withoutRunner.ScanPlugins();

    EXPECT_THAT(withoutRunner.Modules(), IsEmpty());
    // Nothing was loaded, and one message names the runner path that could not be started.
    EXPECT_THAT(Log(), IsEmpty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_THAT(messages.shown[0].text,
                ::testing::StartsWith("Плагины не загружены: Cannot start " +
                                      (temp / "no-runner").string()));
}

// A listed library changed after the scan: it is not loaded (or cannot be), the user is told,
// and the plug-ins after it are still called.
struct ChangedAfterScan {
    const char* name;
    std::function<void(const fs::path& library)> change;
    std::string expectedText;
};

TEST_F(PluginsHostTest, LibraryChangedAfterTheScanIsReportedAndSkipped) {
    // Each case changes alpha.so after the scan. Removal fails the check on the file, junk fails
    // the load and is matched only up to the loader's own text, and 0666 is refused because others
    // can write to the file.
    const std::vector<ChangedAfterScan> cases = {
        {"removed", [](const fs::path& library) { fs::remove(library); },
         "Плагин Alpha (alpha.so) не вызван: файл не удалось проверить: No such file or "
         "directory."},
        {"no longer a library",
         [](const fs::path& library) { std::ofstream(library, std::ios::trunc) << "junk"; },
         "Плагин Alpha (alpha.so) не вызван: не удалось загрузить библиотеку: "},
        {"made writable by others",
         [](const fs::path& library) { fs::permissions(library, fs::perms(0666)); },
         "Плагин Alpha (alpha.so) не вызван: файл доступен для записи другим пользователям."},
    };
    // Each case gets its own host, controls and messages so that reports do not mix. InstallTest
    // overwrites alpha.so to undo the previous case's change; the registry is shared across cases.
    for (const ChangedAfterScan& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path library = InstallTest("alpha");
        InstallTest("beta");
        settings::Controls pageControls;
        platform::ScriptedMessages shown;
        PluginHost scanned(folder, registry, shown, pageControls, runner);
        scanned.ScanPlugins();
        pageControls.listboxPluginsChecked = {true, true};
        // The change comes after the scan and before the call, so the library must be checked
        // again at call time.
        c.change(library);
        ClearLog();

        scanned.CallEnabledPlugins(PluginEntry::TurnWorldOff, false, "10.0.0.1");

        EXPECT_THAT(Log(), ElementsAre("beta.so load", "beta.so TurnWorldOff 0 [10.0.0.1]",
                                       "beta.so unload"));
        ASSERT_EQ(shown.shown.size(), 1u);
        EXPECT_THAT(shown.shown[0].text, ::testing::StartsWith(c.expectedText));
        EXPECT_EQ(shown.shown[0].caption, "Ошибка");
    }
}

TEST_F(PluginsHostTest, DetailsFollowTheSelectedLine) {
    InstallTest("alpha");
    InstallTest("beta");
    host.ScanPlugins();

    // Index 1 is Beta in the name-sorted list.
    controls.listboxPluginsItemIndex = 1;
    host.listboxPluginsClick();
    EXPECT_EQ(controls.editPluginVersion, "1.0 Beta");
    EXPECT_EQ(controls.editPluginDateTime, "Dec 11 2026 04:00:00");
    EXPECT_EQ(controls.editPluginAuthor, "Author of Beta");
    EXPECT_EQ(controls.memoPluginDescription, "Description of Beta");
    EXPECT_TRUE(controls.btnPluginConfigEnabled);
    EXPECT_TRUE(controls.btnPluginHelpEnabled);

    // -1 means no selection, and 2 is past the end of the two modules; both clear the details and
    // disable the buttons.
    for (int none : {-1, 2}) {
        controls.listboxPluginsItemIndex = none;
        host.listboxPluginsClick();
        EXPECT_EQ(controls.editPluginVersion, "");
        EXPECT_EQ(controls.editPluginDateTime, "");
        EXPECT_EQ(controls.editPluginAuthor, "");
        EXPECT_EQ(controls.memoPluginDescription, "");
        EXPECT_FALSE(controls.btnPluginConfigEnabled);
        EXPECT_FALSE(controls.btnPluginHelpEnabled);
    }
}

TEST_F(PluginsHostTest, ConfigAndHelpCallTheSelectedPlugin) {
    InstallTest("alpha");
    InstallTest("beta");
    InstallTest("no_turn_on");
    host.ScanPlugins();
    ClearLog();

    controls.listboxPluginsItemIndex = 1;
    // Each button loads the selected library for that one call and frees it afterwards.
    host.btnPluginConfigClick();
    host.btnPluginHelpClick();
    EXPECT_THAT(Log(), ElementsAre("beta.so load", "beta.so Config", "beta.so unload",
                                   "beta.so load", "beta.so Help", "beta.so unload"));
    EXPECT_THAT(messages.shown, IsEmpty());

    ClearLog();
    // With no selection, neither button loads anything.
    controls.listboxPluginsItemIndex = -1;
    host.btnPluginConfigClick();
    host.btnPluginHelpClick();
    EXPECT_THAT(Log(), IsEmpty());

    // no_turn_on lacks Config and Help as well, and each button reports its own missing function.
    controls.listboxPluginsItemIndex = 2;
    host.btnPluginConfigClick();
    host.btnPluginHelpClick();
    EXPECT_THAT(Log(), ElementsAre("no_turn_on.so load", "no_turn_on.so unload",
                                   "no_turn_on.so load", "no_turn_on.so unload"));
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text,
              "Плагин NoTurnOn (no_turn_on.so) не вызван: в библиотеке нет функции Config.");
    EXPECT_EQ(messages.shown[1].text,
              "Плагин NoTurnOn (no_turn_on.so) не вызван: в библиотеке нет функции Help.");
}

// Unsafe places at the scan: the library is skipped without being loaded, and one message
// says which file and why.
struct UnsafeCase {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& beta)> spoil;
    std::vector<std::string> expectedFiles;
    std::string expectedText;  // "%F" stands for the program folder
    // Cases that chown need root; without root they are skipped.
    bool needsRoot = false;
};

void PrintTo(const UnsafeCase& c, std::ostream* out) { *out << c.name; }

class PluginsHostUnsafeTest : public PluginsHostTest,
                              public ::testing::WithParamInterface<UnsafeCase> {};

// Each case spoils beta.so or the folder before the scan.
TEST_P(PluginsHostUnsafeTest, UnsafeLibrariesAreSkippedAndReported) {
    const UnsafeCase& c = GetParam();
    if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    InstallTest("alpha");
    fs::path beta = InstallTest("beta");
    c.spoil(folder, beta);

    host.ScanPlugins();

    std::string expectedText = c.expectedText;
    // "%F" is replaced by the real folder path before the comparison.
    if (auto at = expectedText.find("%F"); at != std::string::npos) {
        expectedText.replace(at, 2, folder.string());
    }
    EXPECT_THAT(FileNames(host.Modules()), ::testing::ContainerEq(c.expectedFiles));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Ошибка");
    EXPECT_EQ(messages.shown[0].text, expectedText);
    // No log line mentions beta.so, which shows that the refused library was never loaded.
    for (const std::string& line : Log()) EXPECT_THAT(line, ::testing::Not(HasSubstr("beta.so")));
}

void Chown(const fs::path& path, uid_t owner) {
    // lchown changes a symlink itself instead of following it, and a group of -1 leaves the group
    // unchanged.
    ASSERT_EQ(lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginsHostUnsafeTest,
    ::testing::Values(
        UnsafeCase{
            "file_world_writable",
            [](const fs::path&, const fs::path& beta) { fs::permissions(beta, fs::perms(0757)); },
            {"alpha.so"},
            "Плагин beta.so не загружен: файл доступен для записи другим пользователям."},
        UnsafeCase{
            "file_group_writable",
            [](const fs::path&, const fs::path& beta) { fs::permissions(beta, fs::perms(0775)); },
            {"alpha.so"},
            "Плагин beta.so не загружен: файл доступен для записи другим пользователям."},
        UnsafeCase{"file_of_another_user",
                   [](const fs::path&, const fs::path& beta) { Chown(beta, kNobody); },
                   {"alpha.so"},
                   "Плагин beta.so не загружен: файл принадлежит другому пользователю.",
                   true},
        UnsafeCase{"symlink_out_of_the_folder",
                   [](const fs::path& folder, const fs::path& beta) {
                       // beta.so is moved out of the program folder and replaced by a symlink to
                       // it; the scan refuses anything that is not a regular file, even when the
                       // target is intact.
                       fs::path outside = folder.parent_path() / "elsewhere.so";
                       fs::rename(beta, outside);
                       fs::create_symlink(outside, beta);
                   },
                   {"alpha.so"},
                   "Плагин beta.so не загружен: это не обычный файл."},
        UnsafeCase{"folder_world_writable",
                   [](const fs::path& folder, const fs::path&) {
                       // A refused folder stops the whole scan: no modules, and a single message
                       // that names the folder.
                       fs::permissions(folder, fs::perms(0777));
                   },
                   {},
                   "Плагины не загружены: папка программы доступна для записи другим "
                   "пользователям (%F)."},
        UnsafeCase{"folder_group_writable",
                   [](const fs::path& folder, const fs::path&) {
                       fs::permissions(folder, fs::perms(0775));
                   },
                   {},
                   "Плагины не загружены: папка программы доступна для записи другим "
                   "пользователям (%F)."},
        UnsafeCase{"folder_of_another_user",
                   [](const fs::path& folder, const fs::path&) { Chown(folder, kNobody); },
                   {},
                   "Плагины не загружены: папка программы принадлежит другому пользователю "
                   "(%F).",
                   true}));

// The delivered plug-in beside a test plug-in, sharing the host's registry, with no display.
class PluginsHostGrouplinkTest : public PluginsHostTest {
  protected:
    void SetUp() override {
        const fs::path grouplink = fs::path(KORVANE_PROGRAM_DIR) / "Grouplink.so";
        // When the plug-in has not been built, the test is skipped.
        if (!fs::exists(grouplink)) GTEST_SKIP() << grouplink << " is not built";
        Install(grouplink, "Grouplink.so");
        InstallTest("alpha", "zulu.so");
        // The plug-in is pointed at the folder of the host's LocalMachine hive, so both read and
        // write the same keys.
        setenv("KORVANE_REGISTRY_DIR", registry.HiveFile(Hive::LocalMachine).parent_path().c_str(),
               1);
        // Both display variables are cleared so that the plug-in runs headless.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        host.ScanPlugins();
        ASSERT_THAT(FileNames(host.Modules()), ElementsAre("Grouplink.so", "zulu.so"));
        // Loading the flags creates the plug-in's key, which the first test checks.
        host.LoadEnableFlags();
        controls.listboxPluginsChecked = {true, true};
        // Cleared so that only lines from the test's own calls remain.
        ClearLog();
    }
    // Also runs after GTEST_SKIP in SetUp, so the variable is always cleared.
    void TearDown() override { unsetenv("KORVANE_REGISTRY_DIR"); }

    // Both switches reach the plug-in after Grouplink, whatever Grouplink did.
    void ExpectZuluCalledAfterIt(const std::string& turnWorldOff, const std::string& turnWorldOn) {
        // zulu.so is the only library that writes to the log, so the log must hold exactly its two
        // calls.
        EXPECT_THAT(Log(), ElementsAre("zulu.so load", "zulu.so " + turnWorldOff, "zulu.so unload",
                                       "zulu.so load", "zulu.so " + turnWorldOn, "zulu.so unload"));
    }
};

TEST_F(PluginsHostGrouplinkTest, DescribesItselfAndSwitchesHeadlessWithoutAListFile) {
    const TDLLModule& grouplink = host.Modules()[0];
    EXPECT_EQ(grouplink.Name, "Grouplink");
    EXPECT_EQ(controls.listboxPlugins[0], "Grouplink");
    EXPECT_FALSE(grouplink.Version.empty());
    EXPECT_FALSE(grouplink.DateTime.empty());
    EXPECT_FALSE(grouplink.Description.empty());
    EXPECT_TRUE(registry.KeyExists(Hive::LocalMachine, PluginKeyPath("Grouplink")));

    // No list file exists under bin/Lists, so each switch makes the plug-in show its own error.
    host.CallEnabledPlugins(PluginEntry::TurnWorldOff, true, "10.0.0.1");
    host.CallEnabledPlugins(PluginEntry::TurnWorldOn, false, "");

    // Grouplink's own box on its failure (no list file) comes back from the runner and is
    // shown through the program's messages, once per switch; the host itself reports nothing.
    ASSERT_EQ(messages.shown.size(), 2u);
    for (const platform::Message& shown : messages.shown) {
        EXPECT_EQ(shown.caption, "Grouplink");
        EXPECT_EQ(shown.icon, platform::MessageIcon::Error);
        EXPECT_EQ(shown.buttons, platform::MessageButtons::Ok);
        EXPECT_THAT(shown.text, HasSubstr("Lists/tarvel-list.lst"));
    }
    ExpectZuluCalledAfterIt("TurnWorldOff 1 [10.0.0.1]", "TurnWorldOn 0 null");
}

TEST_F(PluginsHostGrouplinkTest, ConfigAndHelpWithoutADisplayReachTheProgramsMessages) {
    controls.listboxPluginsItemIndex = 0;
    host.btnPluginHelpClick();
    host.btnPluginConfigClick();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].caption, "Grouplink");
    EXPECT_EQ(messages.shown[0].text, "No Help available et!");
    EXPECT_EQ(messages.shown[1].caption, "Grouplink");
    EXPECT_THAT(messages.shown[1].text, HasSubstr("needs a display"));
}

TEST_F(PluginsHostGrouplinkTest, UpdatesTheFilterSetNamedInTheKeyItSharesWithTheHost) {
    // The plug-in finds the filter-set path and the group name in its own registry key.
    const fs::path filterSet = temp / "filters.tmf";
    temp.Write("filters.tmf", "<TrafficMonitor>\r\n</TrafficMonitor>\r\n");
    registry.WriteString(Hive::LocalMachine, PluginKeyPath("Grouplink"), "OutIPListFName",
                         filterSet.string());
    registry.WriteString(Hive::LocalMachine, PluginKeyPath("Grouplink"), "IPAddressGroup",
                         "Exchange");

    // Written under bin/Lists, where the plug-in looks when no lists folder is given.
    temp.Write("bin/Lists/tarvel-list.lst", "10.0.0.0/8\r\n");
    host.CallEnabledPlugins(PluginEntry::TurnWorldOff, true, "10.0.0.1");
    EXPECT_THAT(temp.Read("filters.tmf"), HasSubstr("<Descr>Exchange</Descr>"));
    EXPECT_THAT(temp.Read("filters.tmf"), HasSubstr("<Addr>10.0.0.0,10.255.255.255</Addr>"));

    // TurnWorldOn gets a null address here and updates all the same.
    temp.Write("bin/Lists/tarvel-list.lst", "192.168.0.0/16\r\n");
    host.CallEnabledPlugins(PluginEntry::TurnWorldOn, false, "");
    const std::string updated = temp.Read("filters.tmf");
    EXPECT_THAT(updated, HasSubstr("<Addr>192.168.0.0,192.168.255.255</Addr>"));
    EXPECT_THAT(updated, ::testing::Not(HasSubstr("10.0.0.0")));
    // The update also leaves a copy of the new filter set in filters.reload beside it.
    EXPECT_EQ(temp.Read("filters.reload"), updated);

    EXPECT_EQ(Flag("Grouplink"), std::nullopt);  // Grouplink leaves the enable flag alone
    EXPECT_THAT(messages.shown, IsEmpty());
    ExpectZuluCalledAfterIt("TurnWorldOff 1 [10.0.0.1]", "TurnWorldOn 0 null");
}

TEST_F(PluginsHostGrouplinkTest, ReadsTheListFromTheFolderTheHostNames) {
    // An installed host: read-only program folder, lists in the state folder.
    const fs::path filterSet = temp / "filters.tmf";
    temp.Write("filters.tmf", "<TrafficMonitor/>");
    registry.WriteString(Hive::LocalMachine, PluginKeyPath("Grouplink"), "OutIPListFName",
                         filterSet.string());
    temp.Write("bin/Lists/tarvel-list.lst", "10.0.0.0/8\r\n");
    temp.Write("state/Lists/tarvel-list.lst", "172.16.0.0/12\r\n");
    PluginRunner::Options options = runner.options();
    // The lists folder set in the runner's options makes the plug-in read state/Lists instead of
    // bin/Lists.
    options.listsFolder = temp / "state/Lists/";
    PluginHost installed{folder, registry, messages, controls, PluginRunner(options)};
    installed.ScanPlugins();
    installed.LoadEnableFlags();
    // Only the plug-in is checked; the other library is not called.
    controls.listboxPluginsChecked = {true, false};

    installed.CallEnabledPlugins(PluginEntry::TurnWorldOff, true, "10.0.0.1");
    EXPECT_THAT(temp.Read("filters.tmf"), HasSubstr("<Addr>172.16.0.0,172.31.255.255</Addr>"));
    EXPECT_THAT(temp.Read("filters.tmf"), ::testing::Not(HasSubstr("10.0.0.0")));
    EXPECT_THAT(messages.shown, IsEmpty());
}

}  // namespace
}  // namespace korvane::plugins
