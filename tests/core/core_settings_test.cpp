/*
 * Tests how the core loads, repairs, saves and reapplies its settings. Each test builds a CoreRig,
 * seeds its registry or files, and calls Start(). Start() rebuilds the core over the same registry
 * and folder, so a second Start() on one rig reads back what the first saved. Tests then set the
 * controls, press Apply or OK or call SaveSettings(), and check stored values, shown messages,
 * timers and the sim route table. Two parameterised suites cover old stored versions and blocking
 * methods. The last tests cover a full disk, a missing or relocated lists folder, a failed adapter
 * enumeration and an unreadable hive.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <variant>

#include "core_rig.h"
#include "lists/list_sources.h"
#include "platform/atomic_file.h"
#include "support/ended_process.h"
#include "support/mount_namespace.h"
#include "support/rewrite_counter.h"

namespace korvane::test {
namespace {

using platform::MessageAnswer;
using platform::RegistryValue;

// Build string and DWORD registry values, so the expected tables compare directly with the
// optional that CoreRig::Value returns.
RegistryValue Text(const std::string& text) { return RegistryValue(text); }
RegistryValue Number(std::uint32_t number) { return RegistryValue(number); }

// A write interrupted by a kill leaves a temporary file named after its target. Start must sweep
// these both in the hive folder and in the Lists folder.
TEST(CoreSettings, StartRemovesWhatKilledWritesLeftBesideTheHiveAndTheLists) {
    CoreRig rig;
    const auto hiveFolder = rig.registry.HiveFile(platform::Hive::LocalMachine).parent_path();
    // One leftover sits beside the machine hive file and one beside the subnet list, the two
    // places the test expects start to clean.
    const std::filesystem::path stale[] = {
        hiveFolder / StaleTemporaryName("HKEY_LOCAL_MACHINE.reg"),
        rig.dir / ("program/Lists/" + StaleTemporaryName("tarvel-list.lst")),
    };
    // The hive folder may not exist before the first start, so it is made here to hold the
    // leftover.
    std::filesystem::create_directories(hiveFolder);
    for (const auto& file : stale) std::ofstream(file) << "half";
    // Start() returns true when the program goes on running, so a false here would mean the
    // cleanup ended the program.
    ASSERT_TRUE(rig.Start());
    for (const auto& file : stale) EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

// The settings key starts empty here, so start takes the first-start path: every default is
// written and no question is shown.
TEST(CoreSettings, FirstStartWritesEveryDefaultAndAsksNothing) {
    CoreRig rig;
    ASSERT_TRUE(rig.Start());

    // Tarvel_Adapter is eth0 because it is the first adapter in kCoreSimNetwork.
    const std::vector<std::pair<std::string, RegistryValue>> expected = {
        {"Version", Text("1.2b")},
        {"GatewayAddress", Text("192.0.2.1")},
        {"ForeignGatewayAddress", Text("192.168.0.1")},
        {"TarvelListURL", Text(std::string(lists::kDefaultListURL))},
        {"UseVPN", Number(0)},
        {"LanMode", Number(0)},
        {"EnablePopupsOnUpdate", Number(1)},
        {"BlockByLoopback", Number(0)},
        {"Tarvel_Adapter", Text("eth0")},
        {"ActivateOnStartup", Number(0)},
        {"MonitorClipboard", Number(0)},
        {"UseStaticRoutes", Number(1)},
        {"DontDeleteStaticRoutes", Number(0)},
        {"EnableBalloons", Number(0)},
        {"BalloonsShowTime", Number(15)},
        {"RoundTimeRefresh", Number(0)},
        {"ListAutoRefresh", Number(1)},
        {"TrayDoubleClick", Number(0)},
        {"EnableWhiteList", Number(0)},
        {"MonitorDefaultGateway", Number(1)},
        {"MonitorDefaultGatewayPeriod", Number(10)},
        {"DisableAutorefreshOnErrors", Number(1)},
        {"ConnectTriesBeforeStop", Number(10)},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(rig.Value(name), value) << name;
    }
    // These values have no default and must stay absent until the user sets them.
    for (const char* absent : {"Loopback_Adapter", "VPNServer", "VPNServerAddress", "Password"}) {
        EXPECT_FALSE(rig.Value(absent)) << absent;
    }
    // gtest evaluates the streamed text only when the check fails, so front() is read only when a
    // message exists.
    EXPECT_TRUE(rig.messages.shown.empty()) << rig.messages.shown.front().text;
    // Autorun defaults to off, so no Run entry is written at the first start.
    EXPECT_FALSE(
        rig.registry.ValueExists(platform::Hive::CurrentUser, core::kRunKey, core::kRunValue));

    const settings::Controls& controls = rig.core->controls();
    EXPECT_EQ(controls.LabelVersion, "1.2b");
    EXPECT_FALSE(controls.CheckBoxAutorun);
    EXPECT_FALSE(controls.CheckBoxPassword);
    // ListAutoRefresh is stored as 1, and the combo shows index 1.
    EXPECT_EQ(controls.ComboBoxRefreshList, 1);
    EXPECT_EQ(controls.comboAdapters.itemIndex, 0);
    EXPECT_EQ(rig.core->wallState().ExchangeAdapterName, "eth0");
    // Stored seconds become milliseconds: BalloonsShowTime 15 gives a balloon timer of 15000, and
    // MonitorDefaultGatewayPeriod 10 gives a renew timer of 10000.
    EXPECT_EQ(rig.balloonTimer.Interval(), 15000);
    EXPECT_EQ(rig.renewTimer.Interval(), 10000);
    EXPECT_TRUE(rig.renewTimer.Enabled());
    // The shell's first page is selected once at a normal start. When the old-version question is
    // asked, it is not selected at all (see the suite below).
    EXPECT_EQ(rig.shell.firstPageSelections, 1);
    // An enabled refresh timer with interval 10 is the start-up activation tick. ActivateOnStartup
    // defaults to 0, so that tick must not be armed.
    EXPECT_FALSE(rig.refreshTimer.Enabled() && rig.refreshTimer.Interval() == 10);
}

// One stored Version value and whether start should ask about an old version.
struct OldVersionCase {
    const char* name;
    // An empty optional means Version is not written at all.
    std::optional<std::string> version;  // nothing: the value is missing
    // Expected outcome: true when the old-version question should be shown.
    bool asked;
};

class CoreOldVersion : public ::testing::TestWithParam<OldVersionCase> {};

// GatewayAddress is written in every case, so the settings key is not empty. A missing Version
// then counts as an old install, not a first start.
TEST_P(CoreOldVersion, AskedExactlyForVersionsBelow098) {
    CoreRig rig;
    rig.Put("GatewayAddress", "10.20.30.1");
    if (GetParam().version) rig.Put("Version", *GetParam().version);
    // The scripted No keeps the old settings. Start then runs on, rewrites Version to 1.2b and
    // keeps the stored gateway.
    rig.messages.answers = {MessageAnswer::No};

    ASSERT_TRUE(rig.Start());
    // The question is recognised by its caption on the first shown message.
    const bool asked = !rig.messages.shown.empty() &&
                       rig.messages.shown.front().caption == "Найдена старая версия Korvane";
    EXPECT_EQ(asked, GetParam().asked);
    EXPECT_EQ(rig.Value("Version"), Text("1.2b"));
    EXPECT_EQ(rig.Value("GatewayAddress"), Text("10.20.30.1"));
    EXPECT_EQ(rig.shell.firstPageSelections, asked ? 0 : 1);

    // The question does not come back.
    rig.messages.shown.clear();
    // The second start reads the Version 1.2b written by the first, so the question must not come
    // again.
    ASSERT_TRUE(rig.Start());
    EXPECT_TRUE(rig.messages.shown.empty());
}

// The lambda names each instance after its case, for example Versions/CoreOldVersion.v097b.
INSTANTIATE_TEST_SUITE_P(Versions, CoreOldVersion,
                         ::testing::Values(OldVersionCase{"v097b", "0.97b", true},
                                           OldVersionCase{"missing", {}, true},
                                           OldVersionCase{"v098", "0.98", false},
                                           OldVersionCase{"v12b", "1.2b", false},
                                           OldVersionCase{"v10", "1.0", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Answering Yes deletes the whole settings key and ends the program, so Start() returns false.
TEST(CoreSettings, OldVersionAnsweredYesDeletesTheKeyAndEnds) {
    CoreRig rig;
    rig.Put("Version", "0.97");
    rig.registry.WriteDword(platform::Hive::LocalMachine, "Software\\Korvane\\Plugins\\X",
                            "Activated", 1);
    rig.messages.answers = {MessageAnswer::Yes};

    EXPECT_FALSE(rig.Start());
    EXPECT_EQ(rig.shell.programEnds, 1);
    // The key is removed as a whole, not just emptied.
    EXPECT_FALSE(rig.registry.KeyExists(platform::Hive::LocalMachine, core::kSettingsKey));
    const auto& question = rig.messages.shown.front();
    EXPECT_EQ(question.buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(question.icon, platform::MessageIcon::None);
    // The program ends before the monitor timer is armed.
    EXPECT_FALSE(rig.renewTimer.Enabled());
}

// "10.20.30" has only three octets. Start shows one error naming the gateway format and ends the
// program.
TEST(CoreSettings, InvalidGatewayEndsTheProgramWithoutRepairingIt) {
    CoreRig rig;
    rig.Put("Version", "1.2b");
    rig.Put("GatewayAddress", "10.20.30");

    EXPECT_FALSE(rig.Start());
    EXPECT_EQ(rig.shell.programEnds, 1);
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_EQ(rig.messages.shown[0].caption, "Ошибка");
    EXPECT_EQ(rig.messages.shown[0].text,
              "Основной шлюз имеет неверный формат (процесс настройки шлюза описан в "
              "документации)\n\nПрограмма будет завершена.");
    // The bad value is left as stored, not replaced with the default.
    EXPECT_EQ(rig.Value("GatewayAddress"), Text("10.20.30"));
}

// One stored BlockByLoopback value, an optional second adapter, and what start keeps and shows.
struct BlockingCase {
    const char* name;
    std::uint32_t stored;
    // An adapter name written to Loopback_Adapter, or nullptr to leave that value unset.
    const char* secondAdapter;  // "Loopback_Adapter", or nullptr
    // The value expected in BlockByLoopback after start, which is also the combo index shown.
    std::uint32_t kept;
    // Whether the black-list tab is visible after start.
    bool blackListTab;
};

class CoreBlockingMethod : public ::testing::TestWithParam<BlockingCase> {};

// Methods 1 and 2 need a second adapter that exists in the sim network. eth9 does not exist, so
// case 2 with eth9 falls to 0 just like a missing adapter. Method 3 is kept without any adapter.
TEST_P(CoreBlockingMethod, RewrittenToZeroWithoutASecondAdapterBelowThree) {
    CoreRig rig;
    rig.Put("Version", "1.2b");
    rig.Put("BlockByLoopback", GetParam().stored);
    if (GetParam().secondAdapter) rig.Put("Loopback_Adapter", GetParam().secondAdapter);

    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.Value("BlockByLoopback"), Number(GetParam().kept));
    const settings::Controls& controls = rig.core->controls();
    EXPECT_EQ(controls.comboBlockByLoopback.itemIndex, static_cast<int>(GetParam().kept));
    EXPECT_EQ(controls.blackListTabVisible, GetParam().blackListTab);
    // The second-adapter combo is enabled only when the kept method is not 0.
    EXPECT_EQ(controls.comboLoopbackAdapter.enabled, GetParam().kept > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, CoreBlockingMethod,
    ::testing::Values(BlockingCase{"twoWithoutAdapter", 2, nullptr, 0, false},
                      BlockingCase{"twoWithUnknownAdapter", 2, "eth9", 0, false},
                      BlockingCase{"oneWithoutAdapter", 1, nullptr, 0, false},
                      BlockingCase{"twoWithAdapter", 2, "eth1", 2, true},
                      BlockingCase{"threeWithoutAdapter", 3, nullptr, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Stored numbers outside a spin edit's range are shown clamped to that bound. For example, 40
// becomes 15, 0 becomes 1 and 1000 becomes 255. An unknown combo value shows as no selection (-1).
TEST(CoreSettings, OutOfRangeNumbersShowAsTheSpinEditsBoundsAndAreSavedSo) {
    CoreRig rig;
    rig.Put("Version", "1.2b");
    rig.Put("BalloonsShowTime", 40u);
    rig.Put("MonitorDefaultGatewayPeriod", 0u);
    rig.Put("ConnectTriesBeforeStop", 1000u);
    rig.Put("TrayDoubleClick", 7u);

    ASSERT_TRUE(rig.Start());
    const settings::Controls& controls = rig.core->controls();
    EXPECT_EQ(controls.EditBaloonShowTime, 15);
    EXPECT_EQ(rig.balloonTimer.Interval(), 15000);
    EXPECT_EQ(controls.editRenewPeriod, 1);
    // A renew period clamped to 1 second gives a 1000 ms renew timer.
    EXPECT_EQ(rig.renewTimer.Interval(), 1000);
    EXPECT_EQ(controls.EditRefreshTries, 255);
    EXPECT_EQ(controls.ComboBoxTrayDoubleClick, -1);

    // Saving writes the clamped control values back, so the out-of-range numbers are gone from the
    // registry.
    rig.core->SaveSettings();
    EXPECT_EQ(rig.Value("BalloonsShowTime"), Number(15));
    EXPECT_EQ(rig.Value("MonitorDefaultGatewayPeriod"), Number(1));
    EXPECT_EQ(rig.Value("ConnectTriesBeforeStop"), Number(255));
}

// A Password value that is present but empty ticks the password box. It gives an empty digest,
// opens the settings window with no prompt, and is removed on save.
TEST(CoreSettings, EmptyStoredPasswordTicksTheBoxButNeverPromptsAndIsDeletedOnSave) {
    CoreRig rig;
    rig.Put("Version", "1.2b");
    rig.Put("Password", "");

    ASSERT_TRUE(rig.Start());
    EXPECT_TRUE(rig.core->controls().CheckBoxPassword);
    EXPECT_EQ(rig.core->PasswordDigest(), "");
    rig.core->RunMenuCommand(tray::TrayMenuItem::Settings);
    EXPECT_EQ(rig.shell.passwordPrompts, 0);
    EXPECT_TRUE(rig.shell.visible);

    rig.core->SaveSettings();
    EXPECT_FALSE(rig.Value("Password"));
}

// Saving resets the list updater's failure count only when the list URL changes. A save with the
// same URL keeps the count.
TEST(CoreSettings, ChangingTheListUrlResetsTheFailureCountOnSave) {
    CoreRig rig;
    ASSERT_TRUE(rig.Start());
    lists::ListUpdater& updater = rig.core->listUpdater();
    // Two failed downloads give a failure count of 2.
    updater.ListUpdateFailed(lists::kReasonNoConnection);
    updater.ListUpdateFailed(lists::kReasonNoConnection);
    ASSERT_EQ(updater.FailedTries(), 2);

    rig.core->SaveSettings();
    EXPECT_EQ(updater.FailedTries(), 2);

    // A different preset from the list sources, so the save sees a changed URL.
    const std::string other(lists::kListSourcePresets[1]);
    rig.core->controls().ComboBoxTarvelListURL.text = other;
    rig.core->SaveSettings();
    EXPECT_EQ(updater.FailedTries(), 0);
    EXPECT_EQ(updater.CurrentListURL(), other);
    EXPECT_EQ(rig.Value("TarvelListURL"), Text(other));
}

// Every control set here is saved by Apply and must load back the same at the next Start on this
// rig.
TEST(CoreSettings, SavedControlsComeBackAtTheNextStart) {
    CoreRig rig;
    ASSERT_TRUE(rig.Start());
    settings::Controls& controls = rig.core->controls();
    controls.CheckBoxAutoLock = true;
    controls.ComboBoxRefreshList = 3;
    controls.ComboBoxTrayDoubleClick = 2;
    controls.CheckBoxClipboardMonitor = true;
    controls.CheckBoxEnableBalloons = true;
    controls.EditBaloonShowTime = 7;
    controls.checkBoxLanMode = true;
    controls.editGateway = "10.20.30.1";
    // Index 1 of the adapter combo is eth1 in kCoreSimNetwork, which is checked after the restart
    // as SecondAdapterName.
    controls.comboLoopbackAdapter.itemIndex = 1;
    controls.comboBlockByLoopback.itemIndex = 2;
    controls.CheckBoxTries = false;
    controls.EditRefreshTries = 4;
    controls.MemoWhiteList = {"8.8.8.8"};
    rig.core->ButtonApplyClick();
    // Apply takes effect at once: 7 seconds gives a 7000 ms balloon timer.
    EXPECT_EQ(rig.balloonTimer.Interval(), 7000);

    ASSERT_TRUE(rig.Start());
    const settings::Controls& loaded = rig.core->controls();
    EXPECT_TRUE(loaded.CheckBoxAutoLock);
    EXPECT_EQ(loaded.ComboBoxRefreshList, 3);
    EXPECT_EQ(loaded.ComboBoxTrayDoubleClick, 2);
    EXPECT_TRUE(loaded.CheckBoxClipboardMonitor);
    EXPECT_TRUE(loaded.CheckBoxEnableBalloons);
    EXPECT_EQ(loaded.EditBaloonShowTime, 7);
    EXPECT_TRUE(loaded.checkBoxLanMode);
    EXPECT_EQ(loaded.editGateway, "10.20.30.1");
    EXPECT_EQ(loaded.comboBlockByLoopback.itemIndex, 2);
    EXPECT_EQ(rig.core->wallState().SecondAdapterName, "eth1");
    EXPECT_FALSE(loaded.CheckBoxTries);
    EXPECT_EQ(loaded.EditRefreshTries, 4);
    EXPECT_EQ(loaded.MemoWhiteList, std::vector<std::string>{"8.8.8.8"});
    // "Активировать стену при запуске": Activate is marked and the start-up tick is armed.
    EXPECT_TRUE(rig.Activated());
    // CheckBoxAutoLock is saved as ActivateOnStartup. At the next start it marks Activate and arms
    // the start-up tick at 10 ms.
    EXPECT_TRUE(rig.refreshTimer.Enabled());
    EXPECT_EQ(rig.refreshTimer.Interval(), 10);
}

TEST(CoreSettings, ApplyRefusesAnEmptyOrMalformedGatewayAndSavesNothing) {
    for (const char* gateway : {"", "10.20.30.300"}) {
        CoreRig rig;
        ASSERT_TRUE(rig.Start());
        rig.core->controls().CheckBoxAutoLock = true;
        rig.core->controls().editGateway = gateway;
        rig.core->ButtonApplyClick();
        ASSERT_EQ(rig.messages.shown.size(), 1u) << gateway;
        EXPECT_EQ(rig.Value("ActivateOnStartup"), Number(0)) << gateway;
        // OK goes through the same check and saves nothing either.
        rig.core->ButtonOKClick();
        EXPECT_EQ(rig.Value("ActivateOnStartup"), Number(0)) << gateway;
    }
    // A fresh rig to check the exact text given for an empty gateway.
    CoreRig rig;
    ASSERT_TRUE(rig.Start());
    rig.core->controls().editGateway = "";
    rig.core->ButtonApplyClick();
    EXPECT_EQ(rig.MessageTexts(), std::vector<std::string>{"Не введен шлюз по умолчанию"});
}

// Apply on an active wall rebuilds its routes from the new controls. A white-listed host gets a
// single-host route through the stored gateway.
TEST(CoreSettings, ApplyReappliesAnActivatedWall) {
    CoreRig rig;
    rig.Put("GatewayAddress", "10.20.30.1");
    rig.Put("Version", "1.2b");
    rig.WriteSubnetList();
    ASSERT_TRUE(rig.Start());
    rig.core->RunMenuCommand(tray::TrayMenuItem::Activate);
    ASSERT_TRUE(rig.Activated());
    rig.core->controls().MemoWhiteList = {"203.0.113.7"};
    rig.core->controls().CheckBoxUseWhiteList = true;
    rig.core->ButtonApplyClick();
    const auto rows = rig.ipHelper.RouteTexts();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
        return row.starts_with("203.0.113.7/255.255.255.255 via 10.20.30.1");
    }));
}

// Choosing another exchange adapter is saved by Apply without ending the program. OK then asks for
// a restart and ends the program without touching the route table.
TEST(CoreSettings, OkAfterAnAdapterChoiceSavesAndEndsWithTheWallUntouched) {
    CoreRig rig;
    ASSERT_TRUE(rig.Start());
    const auto rowsBefore = rig.ipHelper.RouteTexts();
    rig.shell.visible = true;
    rig.core->controls().comboAdapters.itemIndex = 1;
    // comboAdaptersSelect takes the new index from the controls, here eth1.
    rig.core->comboAdaptersSelect();

    rig.core->ButtonApplyClick();
    EXPECT_EQ(rig.Value("Tarvel_Adapter"), Text("eth1"));
    EXPECT_EQ(rig.shell.programEnds, 0);

    rig.core->ButtonOKClick();
    EXPECT_EQ(rig.MessageTexts().back(), "Вам необходимо перезапустить korvane");
    EXPECT_EQ(rig.shell.programEnds, 1);
    // The route rows match those captured right after start, so ending the program removed no
    // route.
    EXPECT_EQ(rig.ipHelper.RouteTexts(), rowsBefore);
}

// OK with no change that needs a restart saves, hides the window and keeps the program running.
TEST(CoreSettings, OkWithoutRestartAppliesAndHidesTheWindow) {
    CoreRig rig;
    ASSERT_TRUE(rig.Start());
    rig.shell.visible = true;
    rig.core->controls().ComboBoxTrayDoubleClick = 3;
    rig.core->ButtonOKClick();
    EXPECT_FALSE(rig.shell.visible);
    EXPECT_EQ(rig.Value("TrayDoubleClick"), Number(3));
    EXPECT_EQ(rig.shell.programEnds, 0);
}

// Outside service mode, the autorun box writes or deletes the current user's Run value named
// Korvane, holding the program path.
TEST(CoreSettings, AutostartEntryFollowsTheBoxOutsideServiceMode) {
    CoreRig rig;
    ASSERT_TRUE(rig.Start());
    rig.core->controls().CheckBoxAutorun = true;
    rig.core->SaveSettings();
    EXPECT_EQ(rig.registry.ReadString(platform::Hive::CurrentUser, core::kRunKey, "Korvane"),
              (rig.dir.path() / "program/korvane").string());
    ASSERT_TRUE(rig.Start());
    EXPECT_TRUE(rig.core->controls().CheckBoxAutorun);

    rig.core->controls().CheckBoxAutorun = false;
    rig.core->SaveSettings();
    EXPECT_FALSE(rig.registry.ValueExists(platform::Hive::CurrentUser, core::kRunKey, "Korvane"));

    // In service mode an existing Run value still ticks the box, but the box is disabled. Saving
    // then deletes the value.
    rig.serviceMode = true;
    rig.registry.WriteString(platform::Hive::CurrentUser, core::kRunKey, "Korvane", "x");
    ASSERT_TRUE(rig.Start());
    EXPECT_TRUE(rig.core->controls().CheckBoxAutorun);
    EXPECT_FALSE(rig.core->controls().CheckBoxAutorunEnabled);
    rig.core->SaveSettings();
    EXPECT_FALSE(rig.registry.ValueExists(platform::Hive::CurrentUser, core::kRunKey, "Korvane"));
}

// When the rig names an autostart entry file, the box writes that file instead of a Run value and
// deletes it when unticked.
TEST(CoreSettings, AutostartEntryFileWhenTheProgramNamesOne) {
    CoreRig rig;
    rig.autostartEntry = rig.dir.path() / "autostart/korvane.desktop";
    ASSERT_TRUE(rig.Start());
    EXPECT_FALSE(rig.core->controls().CheckBoxAutorun);
    rig.core->controls().CheckBoxAutorun = true;
    rig.core->SaveSettings();
    ASSERT_TRUE(std::filesystem::exists(rig.autostartEntry));
    // The file must contain the program path.
    EXPECT_NE(platform::ReadWholeFile(rig.autostartEntry)
                  .find((rig.dir.path() / "program/korvane").string()),
              std::string::npos);
    EXPECT_FALSE(rig.registry.ValueExists(platform::Hive::CurrentUser, core::kRunKey, "Korvane"));

    ASSERT_TRUE(rig.Start());
    EXPECT_TRUE(rig.core->controls().CheckBoxAutorun);
    rig.core->controls().CheckBoxAutorun = false;
    rig.core->SaveSettings();
    EXPECT_FALSE(std::filesystem::exists(rig.autostartEntry));
}

// An empty sim network has no adapter. Start shows a message, stores no exchange adapter and marks
// activation impossible.
TEST(CoreSettings, NoAdapterAtFirstStartIsReportedAndLeavesNoExchangeAdapter) {
    CoreRig rig("");
    ASSERT_TRUE(rig.Start());
    const auto texts = rig.MessageTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Ни одного адаптера не найдено"), texts.end());
    EXPECT_FALSE(rig.Value("Tarvel_Adapter"));
    EXPECT_TRUE(rig.core->trayStatus().ActivationImpossible());
}

// A machine hive that cannot be parsed leaves the controls at their initial states, not the
// first-start defaults: the balloon time is 10 here against the default of 15.
TEST(CoreSettings, UnreadableSettingsHiveLeavesInitialStatesAndStillRuns) {
    CoreRig rig;
    rig.dir.Write("registry/HKEY_LOCAL_MACHINE.reg", "not a registry file\n");
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.core->controls().editGateway, "255.255.255.255");
    EXPECT_EQ(rig.core->controls().EditBaloonShowTime, 10);
}

// At start, the VPN server name is resolved first, and the stored address is used only when
// resolution fails. Save stores the name together with the address it resolves to.
TEST(CoreSettings, VpnServerResolvesAtStartFallsBackToTheStoredAddressAndSavesBoth) {
    CoreRig rig;
    rig.Put("Version", "1.2b");
    rig.Put("UseVPN", 1u);
    rig.Put("VPNServer", "vpn.test");
    rig.Put("VPNServerAddress", "198.51.100.9");
    rig.resolver.addresses["vpn.test"] = "198.51.100.7";
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.core->wallState().VpnServerAddress, "198.51.100.7");
    EXPECT_TRUE(rig.core->controls().comboVPNServer.enabled);

    rig.resolver.addresses.clear();
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.core->wallState().VpnServerAddress, "198.51.100.9");
    EXPECT_TRUE(rig.core->wallState().UseVpn);

    // Save resolves the new name, so the address written is the resolved one, not the one in use.
    rig.core->controls().comboVPNServer.text = "other.test";
    rig.resolver.addresses["other.test"] = "198.51.100.8";
    rig.core->SaveSettings();
    EXPECT_EQ(rig.Value("VPNServer"), Text("other.test"));
    EXPECT_EQ(rig.Value("VPNServerAddress"), Text("198.51.100.8"));

    // Neither the name nor a stored address: VPN mode is switched off and its controls too.
    rig.Put("VPNServerAddress", "");
    // With neither a resolved address nor a stored address, VPN mode and its controls are switched
    // off.
    rig.resolver.addresses.clear();
    ASSERT_TRUE(rig.Start());
    EXPECT_FALSE(rig.core->controls().checkUseVPN);
    EXPECT_FALSE(rig.core->controls().comboVPNServer.enabled);
    EXPECT_FALSE(rig.core->controls().btnCheckVPNServerEnabled);
}

// The adapter enumeration is failed once with code 31. Start reports it, keeps no adapter, marks
// activation impossible and still arms the monitor timer.
TEST(CoreSettings, FailingAdapterEnumerationAtStartIsShownAndTheProgramRunsOn) {
    CoreRig rig;
    rig.Put("Version", "1.2b");
    rig.Put("Tarvel_Adapter", "eth0");
    rig.ipHelper.FailNext(platform::SimOperation::GetAdaptersInfo, 31);
    ASSERT_TRUE(rig.Start());
    ASSERT_FALSE(rig.messages.shown.empty());
    EXPECT_EQ(rig.messages.shown.front().caption, "Ошибка");
    EXPECT_EQ(rig.core->wallState().Adapters.Count(), 0u);
    EXPECT_TRUE(rig.core->trayStatus().ActivationImpossible());
    EXPECT_TRUE(rig.renewTimer.Enabled());
}

// "Применить" on a full disk: the settings key, the interface metrics and the plug-in flags are
// one rewrite of the machine hive, which fails as a whole; the user gets one message naming
// every part that was not saved.
TEST(CoreSettings, ApplyOnAFullDiskChangesNothingAndSaysSoOnce) {
    // The rig folder is replaced by a small mounted disk, so writes can be made to fail with
    // ENOSPC.
    KORVANE_REQUIRE_PRIVATE_MOUNTNS();
    CoreRig rig;
    const ScopedMount disk = ScopedMount::SmallDisk(rig.dir.path());
    // Lists is recreated because the mount hides the folder the rig's constructor made.
    std::filesystem::create_directories(rig.dir / "program/Lists");
    ASSERT_TRUE(rig.Start());
    // Only messages from the Apply below are counted.
    rig.messages.shown.clear();
    // A snapshot of the hive, compared after the failed Apply to show that not one byte changed.
    const std::string hive = rig.dir.Read("registry/HKEY_LOCAL_MACHINE.reg");
    settings::Controls& controls = rig.core->controls();
    controls.EditBaloonShowTime = 5;
    controls.CheckBoxAutoLock = true;
    controls.MemoWhiteList = {"10.1.2.3/32"};
    controls.memoWhiteList2 = {"198.51.100.7/32"};
    // The disk is filled only after start, so start itself could still write.
    disk.FillUp();

    rig.core->ButtonApplyClick();

    ASSERT_EQ(rig.messages.shown.size(), 1u);
    const platform::Message& shown = rig.messages.shown[0];
    EXPECT_EQ(shown.caption, "Ошибка");
    EXPECT_THAT(shown.text, ::testing::StartsWith("Настройки не сохранены: "));
    EXPECT_THAT(shown.text, ::testing::HasSubstr("No space left on device"));
    EXPECT_THAT(shown.text, ::testing::HasSubstr("Белый список не сохранён"));
    EXPECT_THAT(shown.text, ::testing::HasSubstr("Черный список не сохранён"));
    // The hive file is unchanged, so none of the settings, metrics or plug-in flags were half
    // written.
    EXPECT_EQ(rig.dir.Read("registry/HKEY_LOCAL_MACHINE.reg"), hive);

    // With room again the same Apply saves everything, in one rewrite of the hive.
    disk.MakeRoom();
    rig.messages.shown.clear();
    // RewriteCounter counts replacements of the hive file. One rewrite shows that everything went
    // in together.
    RewriteCounter rewrites(rig.dir / "registry", "HKEY_LOCAL_MACHINE.reg");
    rig.core->ButtonApplyClick();
    EXPECT_EQ(rewrites.Count(), 1);
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(rig.Value("BalloonsShowTime"), Number(5));
    EXPECT_EQ(rig.Value("ActivateOnStartup"), Number(1));
    // Lists files are written with CRLF line ends.
    EXPECT_EQ(rig.dir.Read("program/Lists/white-list.lst"), "10.1.2.3/32\r\n");
}

// An accepted list whose file could not be written is told once and written at the next
// monitor tick that can.
TEST(CoreSettings, AnUnsavedListFileIsWrittenAtTheNextMonitorTick) {
    // A downloaded list that is applied but cannot be saved is reported once. Each later monitor
    // tick retries the write silently until it succeeds.
    CoreRig rig;
    ASSERT_TRUE(rig.Start());
    rig.messages.shown.clear();
    // Without the Lists folder the list file cannot be written.
    std::filesystem::remove_all(rig.dir / "program/Lists");
    rig.core->listUpdater().ButtonRefreshClick();
    // The HTTP fake is created by the core during ButtonRefreshClick, so rig.http is set here.
    // Finish delivers the body.
    rig.http->Finish("# exchange\r\n10.50.0.0/16\r\n");
    ASSERT_EQ(rig.core->subnets().Count(), 1u);
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_THAT(rig.messages.shown[0].text,
                ::testing::StartsWith("Список подсетей загружен и применён, но не сохранён в "
                                      "файл.\n"));

    // renewTimer is the monitor tick. The folder is still missing, so the write fails again
    // without a message.
    rig.renewTimer.Fire();  // still no folder: silent
    EXPECT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_TRUE(rig.core->listUpdater().ListFileUnsaved());

    std::filesystem::create_directories(rig.dir / "program/Lists");
    rig.renewTimer.Fire();
    // The saved file is the downloaded text as received, comment line included.
    EXPECT_EQ(rig.dir.Read("program/Lists/tarvel-list.lst"), "# exchange\r\n10.50.0.0/16\r\n");
    EXPECT_FALSE(rig.core->listUpdater().ListFileUnsaved());
    EXPECT_EQ(rig.messages.shown.size(), 1u);
}

// An installed program's lists are in the state folder: read, written and cleaned up there,
// never in the (read-only) program folder.
TEST(CoreSettings, ListsLiveInTheListsFolderTheProgramNames) {
    // A lists folder named by the rig replaces the program folder's Lists for reading, writing and
    // cleaning up leftovers.
    CoreRig rig;
    // The program folder's Lists is removed so that any write there would recreate it, which the
    // final check catches.
    std::filesystem::remove_all(rig.dir / "program/Lists");
    rig.listsFolder = rig.dir / "state/Lists/";
    rig.dir.Write("state/Lists/tarvel-list.lst", "10.50.0.0/16\r\n");
    rig.dir.Write("state/Lists/white-list.lst", "10.1.2.3/32\r\n");
    // A leftover temporary file in the named folder, which start must remove.
    rig.dir.Write("state/Lists/" + StaleTemporaryName("white-list2.lst"), "half");
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.core->ListsFolder(), rig.dir / "state/Lists/");
    EXPECT_EQ(rig.core->subnets().Count(), 1u);
    EXPECT_THAT(rig.core->controls().MemoWhiteList, ::testing::ElementsAre("10.1.2.3/32"));
    EXPECT_FALSE(std::filesystem::exists(rig.dir /
                                         ("state/Lists/" + StaleTemporaryName("white-list2.lst"))));

    rig.core->controls().memoWhiteList2 = {"198.51.100.7/32"};
    rig.messages.shown.clear();
    rig.core->ButtonApplyClick();
    // Saving white-list2.lst into the named folder must succeed silently.
    EXPECT_TRUE(rig.messages.shown.empty()) << rig.MessageTexts().front();
    EXPECT_EQ(rig.dir.Read("state/Lists/white-list2.lst"), "198.51.100.7/32\r\n");
    rig.core->listUpdater().ButtonRefreshClick();
    rig.http->Finish("10.60.0.0/16\r\n");
    EXPECT_EQ(rig.dir.Read("state/Lists/tarvel-list.lst"), "10.60.0.0/16\r\n");
    // Lists under the program folder were never recreated.
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "program/Lists"));
}

}  // namespace
}  // namespace korvane::test
