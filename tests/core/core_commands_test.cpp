#include <gtest/gtest.h>

#include <algorithm>

#include "core/password.h"
#include "core_rig.h"
#include "lists/list_sources.h"

namespace korvane::test {
namespace {

using platform::MessageAnswer;
using tray::TrayMenuItem;

// A started core over the sim network with the real gateway and a one-line subnet list.
class CoreCommands : public ::testing::Test {
  protected:
    // Balloons are turned on so that tray balloons are recorded. The messages shown while starting
    // are cleared, so each test sees only the messages it caused.
    void SetUp() override {
        rig.Put("Version", "1.2b");
        rig.Put("GatewayAddress", "10.20.30.1");
        rig.Put("EnableBalloons", 1u);
        rig.WriteSubnetList();
        ASSERT_TRUE(rig.Start());
        rig.messages.shown.clear();
    }
    core::KorvaneCore& core() { return *rig.core; }
    // The box is ticked first because CheckBoxPasswordClick acts on the box state it finds. The
    // queued new password is then taken by the new-password dialog.
    void SetPassword(const std::string& password) {
        core().controls().CheckBoxPassword = true;
        rig.shell.newPasswords = {password};
        core().CheckBoxPasswordClick();
    }
    // Matches by prefix, so a caller can check a destination and gateway without knowing the rest
    // of the route text.
    bool HasRow(const std::string& prefix) const {
        const auto rows = rig.ipHelper.RouteTexts();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& row) { return row.starts_with(prefix); });
    }
    bool ExchangeDefaultRoute() const { return HasRow("0.0.0.0/0.0.0.0 via 10.20.30.1"); }

    CoreRig rig;
};

// The digest is upper-case hex. Input case matters, so "Abc" and "abc" give different digests.
TEST(CorePassword, DigestIsUpperCaseMd5OfTheBytes) {
    EXPECT_EQ(core::PasswordDigestText(""), "D495655882F9D46F63A4F23FEACB0C09");
    EXPECT_EQ(core::PasswordDigestText("abc"), "90DAD17FCFF9DC007EECF3757E79146E");
    EXPECT_NE(core::PasswordDigestText("Abc"), core::PasswordDigestText("abc"));
}

// Only a mismatch shows a message; the total stays at one. An empty pair counts as a cancel, not
// an accepted password.
TEST(CorePassword, NewPasswordDialogChecksBothEdits) {
    platform::ScriptedMessages messages;
    EXPECT_EQ(core::CheckNewPassword("a", "b", messages), core::NewPasswordResult::Mismatch);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Пароли не совпадают");
    EXPECT_EQ(messages.shown[0].caption, "Ошибка");
    EXPECT_EQ(core::CheckNewPassword("", "", messages), core::NewPasswordResult::Cancelled);
    EXPECT_EQ(core::CheckNewPassword("x", "x", messages), core::NewPasswordResult::Accepted);
    EXPECT_EQ(messages.shown.size(), 1u);
}

// No new password is queued here, so the dialog cancels and the box goes back to unticked.
// Unticking the box never opens the dialog: the dialog count stays at 2 through both reset
// questions.
TEST_F(CoreCommands, PasswordBoxSetsKeepsAndRemovesTheDigest) {
    core().controls().CheckBoxPassword = true;  // ticked, dialog cancelled
    core().CheckBoxPasswordClick();
    EXPECT_FALSE(core().controls().CheckBoxPassword);
    EXPECT_EQ(core().PasswordDigest(), "");
    EXPECT_EQ(rig.shell.newPasswordDialogs, 1);

    SetPassword("secret");
    EXPECT_TRUE(core().controls().CheckBoxPassword);
    EXPECT_EQ(core().PasswordDigest(), core::PasswordDigestText("secret"));
    core().SaveSettings();
    // The registry holds the digest, not the password itself.
    EXPECT_EQ(rig.Value("Password"), platform::RegistryValue(core::PasswordDigestText("secret")));

    core().controls().CheckBoxPassword = false;  // unticked, answered No
    rig.messages.answers = {MessageAnswer::No};
    core().CheckBoxPasswordClick();
    EXPECT_TRUE(core().controls().CheckBoxPassword);
    EXPECT_EQ(core().PasswordDigest(), core::PasswordDigestText("secret"));
    EXPECT_EQ(rig.messages.shown.back().caption, "Сброс пароля");
    EXPECT_EQ(rig.messages.shown.back().defaultButton, MessageAnswer::No);
    EXPECT_EQ(rig.shell.newPasswordDialogs, 2);

    core().controls().CheckBoxPassword = false;  // unticked, answered Yes
    rig.messages.answers = {MessageAnswer::Yes};
    core().CheckBoxPasswordClick();
    EXPECT_EQ(core().PasswordDigest(), "");
    core().SaveSettings();
    // After a Yes and a save, no Password value is left in the registry.
    EXPECT_FALSE(rig.Value("Password"));
}

// Activating never prompts. A wrongly cased password and a cancelled prompt (nullopt) both keep
// the wall on. Only the third, correct prompt deactivates it and brings the exchange default route
// back.
TEST_F(CoreCommands, DeactivationAsksThePasswordActivationNever) {
    SetPassword("secret");
    core().RunMenuCommand(tray::TrayMenuItem::Activate);
    EXPECT_EQ(rig.shell.passwordPrompts, 0);
    ASSERT_TRUE(rig.Activated());
    EXPECT_FALSE(ExchangeDefaultRoute());

    rig.shell.typedPasswords = {"Secret"};
    core().RunMenuCommand(tray::TrayMenuItem::Deactivate);
    EXPECT_TRUE(rig.Activated());
    rig.shell.typedPasswords = {std::nullopt};
    core().RunMenuCommand(tray::TrayMenuItem::Deactivate);
    EXPECT_TRUE(rig.Activated());

    rig.shell.typedPasswords = {"secret"};
    core().RunMenuCommand(tray::TrayMenuItem::Deactivate);
    EXPECT_FALSE(rig.Activated());
    EXPECT_TRUE(ExchangeDefaultRoute());
    EXPECT_EQ(rig.shell.passwordPrompts, 3);
    EXPECT_EQ(rig.tray.balloons.back().title, "Korvane (деактивирована)");
}

// A wrong password leaves the window hidden and selects no page, so the selection count rises by
// exactly one.
TEST_F(CoreCommands, SettingsCommandShowsTheFirstPageBehindThePassword) {
    SetPassword("secret");
    const int selections = rig.shell.firstPageSelections;
    rig.shell.typedPasswords = {"wrong"};
    core().RunMenuCommand(tray::TrayMenuItem::Settings);
    EXPECT_FALSE(rig.shell.visible);
    rig.shell.typedPasswords = {"secret"};
    core().RunMenuCommand(tray::TrayMenuItem::Settings);
    EXPECT_TRUE(rig.shell.visible);
    EXPECT_EQ(rig.shell.firstPageSelections, selections + 1);
}

// One disabled Activate item blocks the menu, double-click action 3 and the control request alike.
// The request is still answered with kAnswerActivated and 0, and it is logged, but no balloon
// appears.
TEST_F(CoreCommands, DisabledItemsIgnoreEveryWayIn) {
    rig.tray.SetEnabled(tray::TrayMenuItem::Activate, false);
    core().RunMenuCommand(tray::TrayMenuItem::Activate);
    core().controls().ComboBoxTrayDoubleClick = 3;
    core().TrayIconDblClick();
    EXPECT_EQ(core().HandleControlMessage(core::kRequestActivate),
              (core::ControlAnswer{core::kAnswerActivated, 0}));
    EXPECT_FALSE(rig.Activated());
    EXPECT_TRUE(rig.tray.balloons.empty());
    EXPECT_EQ(core().log().Lines().back(), "Активация по запросу внешнего приложения");
    // Not selected: the selection stays where it was.
    EXPECT_NE(core().log().SelectedIndex(), static_cast<int>(core().log().Lines().size()) - 1);
}

// Adapter 2 is the exchange adapter of the sim network. The monitor notices it is gone only when
// renewTimer fires, and after that ActivateClick shows just the activated balloon.
TEST_F(CoreCommands, ActivationWithAnImpossibleWallOnlyShowsTheBalloon) {
    rig.ipHelper.RemoveAdapter(2);
    rig.renewTimer.Fire();  // the monitor sees the exchange adapter gone
    ASSERT_TRUE(core().trayStatus().ActivationImpossible());
    rig.tray.balloons.clear();
    core().ActivateClick();
    ASSERT_EQ(rig.tray.balloons.size(), 1u);
    EXPECT_EQ(rig.tray.balloons[0].title, "Korvane (активирована)");
}

// Actions 0 and -1 do nothing. Action 1 shows the check-address form. Action 2 shows the window
// behind the password. Action 3 switches the wall, and only switching it off asks the password.
TEST_F(CoreCommands, DoubleClickActions) {
    settings::Controls& controls = core().controls();
    controls.ComboBoxTrayDoubleClick = 0;
    core().TrayIconDblClick();
    controls.ComboBoxTrayDoubleClick = -1;
    core().TrayIconDblClick();
    EXPECT_FALSE(rig.shell.visible);
    EXPECT_FALSE(core().checkAddressForm().controls.visible);

    controls.ComboBoxTrayDoubleClick = 1;
    core().TrayIconDblClick();
    EXPECT_TRUE(core().checkAddressForm().controls.visible);

    SetPassword("secret");
    controls.ComboBoxTrayDoubleClick = 2;
    rig.shell.typedPasswords = {"secret"};
    core().TrayIconDblClick();
    EXPECT_TRUE(rig.shell.visible);
    EXPECT_EQ(rig.shell.passwordPrompts, 1);
    // A second double-click while the window is shown brings it to the front without another
    // prompt.
    core().TrayIconDblClick();  // shown: raised, no prompt
    EXPECT_EQ(rig.shell.passwordPrompts, 1);
    EXPECT_EQ(rig.shell.broughtToFront, 1);

    controls.ComboBoxTrayDoubleClick = 3;
    core().TrayIconDblClick();
    EXPECT_TRUE(rig.Activated());
    rig.shell.typedPasswords = {"secret"};
    core().TrayIconDblClick();
    EXPECT_FALSE(rig.Activated());
}

// Turning the white list on changes the box and both menu marks, but a white-list route is added
// only while activated. The route uses a host mask through the exchange gateway.
TEST_F(CoreCommands, WhiteListFromTheTrayReappliesOnlyAnActivatedWall) {
    core().controls().MemoWhiteList = {"203.0.113.7"};
    const std::string whiteRow = "203.0.113.7/255.255.255.255 via 10.20.30.1";

    core().RunMenuCommand(tray::TrayMenuItem::WhiteListOn);
    EXPECT_TRUE(core().controls().CheckBoxUseWhiteList);
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::WhiteListOn));
    EXPECT_FALSE(rig.tray.Checked(tray::TrayMenuItem::WhiteListOff));
    EXPECT_FALSE(HasRow(whiteRow));

    core().RunMenuCommand(tray::TrayMenuItem::Activate);
    EXPECT_TRUE(HasRow(whiteRow));
    core().RunMenuCommand(tray::TrayMenuItem::WhiteListOff);
    EXPECT_FALSE(core().controls().CheckBoxUseWhiteList);
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::WhiteListOff));
    EXPECT_FALSE(HasRow(whiteRow));
}

// Before anything is switched on, "27991" is answered with "27992 0". With the white list and the
// wall both on the state is 3. With the white list off and the exchange adapter gone the state is
// 5.
TEST_F(CoreCommands, StateBitsFollowTheMenuMarks) {
    EXPECT_EQ(core().HandleControlRequest("27991"), "27992 0");
    core().RunMenuCommand(tray::TrayMenuItem::WhiteListOn);
    core().RunMenuCommand(tray::TrayMenuItem::Activate);
    EXPECT_EQ(core().HandleControlMessage(core::kRequestState),
              (core::ControlAnswer{core::kAnswerState, 3}));
    core().RunMenuCommand(tray::TrayMenuItem::WhiteListOff);
    rig.ipHelper.RemoveAdapter(2);
    rig.renewTimer.Fire();
    EXPECT_EQ(core().StateBits(), 5u);
}

// No typed password is queued, so the prompt is cancelled. The wall stays on, but the request is
// still answered "27982 0" and logged.
TEST_F(CoreCommands, DeactivateRequestWithACancelledPromptKeepsTheWallAndAnswers) {
    core().RunMenuCommand(tray::TrayMenuItem::Activate);
    SetPassword("secret");
    EXPECT_EQ(core().HandleControlRequest("27972"), "27982 0");
    EXPECT_TRUE(rig.Activated());
    EXPECT_EQ(rig.shell.passwordPrompts, 1);
    EXPECT_EQ(core().log().Lines().back(), "Деативация по запросу внешнего приложения");
}

// A failed update is recorded first so that the request can be seen resetting FailedTries to 0.
// The new list URL goes to the field and to the HTTP fetch, but it is not written to the registry.
TEST_F(CoreCommands, IntraSegmentRequestSwitchesTheListAndActivatesAtOnce) {
    core().listUpdater().ListUpdateFailed(lists::kReasonNoConnection);
    EXPECT_EQ(core().HandleControlRequest("27995"), "27996 0");
    const std::string intra(lists::kIntraSegmentListURL);
    EXPECT_TRUE(rig.Activated());
    EXPECT_EQ(core().listUpdater().FailedTries(), 0);
    EXPECT_EQ(core().controls().ComboBoxTarvelListURL.text, intra);
    ASSERT_NE(rig.http, nullptr);
    EXPECT_EQ(rig.http->requested.back(), intra);
    EXPECT_EQ(core().log().Lines().back(),
              "Активация с переключением на внутрисегментный список адресов");
    EXPECT_FALSE(rig.Value("TarvelListURL") == platform::RegistryValue(intra));

    // Finishing the fetch with a new subnet adds that subnet's route through the gateway, which
    // shows the wall was applied again.
    rig.http->Finish("10.60.0.0/16\r\n");  // the accepted list re-applies the wall
    EXPECT_TRUE(HasRow("10.60.0.0/255.255.0.0 via 10.20.30.1"));
}

// A trailing character, a leading sign or space, an empty line and an unknown number all get an
// empty answer and change nothing. The instance string gets "0" and raises the window.
TEST_F(CoreCommands, RequestLinesOtherThanTheFourNumbersGetNoAnswer) {
    for (const char* line : {"", "27971x", "12345", "-27971", " 27971"}) {
        EXPECT_EQ(core().HandleControlRequest(line), "") << line;
    }
    EXPECT_FALSE(rig.Activated());
    EXPECT_EQ(core().HandleControlRequest("KORVANEUniqString"), "0");
    EXPECT_EQ(rig.shell.broughtToFront, 1);
    EXPECT_EQ(core().HandleControlRequest("27971"), "27981 0");
    EXPECT_TRUE(rig.Activated());
}

// Without a tray, the instance request shows the hidden window behind the password. The queue
// gives a wrong answer first and the right one second.
TEST_F(CoreCommands, WithoutATrayTheInstanceRequestShowsTheHiddenWindowBehindThePassword) {
    SetPassword("secret");
    rig.shell.trayAvailable = false;
    rig.shell.typedPasswords = {"wrong", "secret"};
    EXPECT_EQ(core().HandleControlRequest("KORVANEUniqString"), "0");
    EXPECT_FALSE(rig.shell.visible);
    EXPECT_EQ(core().HandleControlRequest("KORVANEUniqString"), "0");
    EXPECT_TRUE(rig.shell.visible);
    EXPECT_EQ(rig.shell.passwordPrompts, 2);
    // Shown already: brought forward, no prompt.
    EXPECT_EQ(core().HandleControlRequest("KORVANEUniqString"), "0");
    EXPECT_EQ(rig.shell.passwordPrompts, 2);
    EXPECT_EQ(rig.shell.broughtToFront, 1);
}

// "Выгрузить" by request: the answer says whether the program ends.
TEST_F(CoreCommands, ExitRequestRunsTheExitQuestionAndTellsWhetherTheProgramEnds) {
    // The wall is on before the exit question, so its state after each answer shows what that
    // answer did.
    core().RunMenuCommand(tray::TrayMenuItem::Activate);
    rig.messages.answers = {MessageAnswer::Cancel};
    // Cancel answers "0" and keeps both the wall and the program.
    EXPECT_EQ(core().HandleControlRequest("MenuExit"), "0");
    EXPECT_TRUE(rig.Activated());
    EXPECT_EQ(rig.shell.programEnds, 0);

    rig.messages.answers = {MessageAnswer::Yes};
    // Yes answers "1", switches the wall off and ends the program.
    EXPECT_EQ(core().HandleControlRequest("MenuExit"), "1");
    EXPECT_FALSE(rig.Activated());
    EXPECT_EQ(rig.shell.programEnds, 1);
    EXPECT_EQ(rig.messages.shown.back().caption, "Завершение работы Korvane");
}

// One exit-question answer, whether the wall is on before it, and what must hold after it.
struct ExitCase {
    const char* name;
    MessageAnswer answer;
    bool startActivated;
    bool ends;
    bool exchangeDefaultRoute;  // after the answer
};

// Reuses the CoreCommands SetUp, so each parameter starts from the same started core.
class CoreExit : public CoreCommands, public ::testing::WithParamInterface<ExitCase> {};

// The double-click action is set to 2 before exit. The registry then holds 2 only if the settings
// were saved, and the test expects that only when the program ends.
TEST_P(CoreExit, AnswerSwitchesTheWallThenSavesAndEnds) {
    if (GetParam().startActivated) core().RunMenuCommand(tray::TrayMenuItem::Activate);
    core().controls().ComboBoxTrayDoubleClick = 2;
    rig.messages.answers = {GetParam().answer};
    core().RunMenuCommand(tray::TrayMenuItem::MenuExit);

    const platform::Message& question = rig.messages.shown.back();
    EXPECT_EQ(question.caption, "Завершение работы Korvane");
    EXPECT_EQ(question.buttons, platform::MessageButtons::YesNoCancel);
    EXPECT_EQ(question.icon, platform::MessageIcon::Question);
    EXPECT_EQ(question.text,
              "Деактивировать ли Korvane при выходе?\n\r\rНажмите \"Да\" чтобы выйти с "
              "деактивацией стены, \"Нет\" чтобы оставить забугор отключенным.\n\r\"Отмена\" - "
              "не закрывать Korvane\n\r\r");
    EXPECT_EQ(rig.shell.programEnds, GetParam().ends ? 1 : 0);
    EXPECT_EQ(ExchangeDefaultRoute(), GetParam().exchangeDefaultRoute);
    EXPECT_EQ(rig.Value("TrayDoubleClick") == platform::RegistryValue(std::uint32_t{2}),
              GetParam().ends);
}

// In noWhileOff the wall starts off but ends with no exchange default route, so No switches the
// wall on before ending. Cancel leaves the route as it was.
INSTANTIATE_TEST_SUITE_P(
    Answers, CoreExit,
    ::testing::Values(ExitCase{"yesWhileOn", MessageAnswer::Yes, true, true, true},
                      ExitCase{"noWhileOff", MessageAnswer::No, false, true, false},
                      ExitCase{"cancelWhileOn", MessageAnswer::Cancel, true, false, false},
                      ExitCase{"cancelWhileOff", MessageAnswer::Cancel, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// From the tray, a wrong password stops the exit before any question. The window's exit button
// asks no password: prompts stay at 1, and the question still shows.
TEST_F(CoreCommands, ExitFromTheTrayAsksThePasswordFromTheWindowNot) {
    SetPassword("secret");
    rig.shell.typedPasswords = {"wrong"};
    core().RunMenuCommand(tray::TrayMenuItem::MenuExit);
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(rig.shell.programEnds, 0);

    rig.shell.visible = true;
    rig.messages.answers = {MessageAnswer::Cancel};
    core().ButtonExitClick();
    EXPECT_EQ(rig.shell.passwordPrompts, 1);
    EXPECT_EQ(rig.messages.shown.size(), 1u);
}

}  // namespace
}  // namespace korvane::test

namespace korvane::test {
namespace {

// ActivateOnStartup switches the wall on during Start. The list routes appear only at the first
// refreshTimer tick, and only once, after which the interval becomes 30000 ms.
TEST(CoreStart, ActivateOnStartupSwitchesTheWallOnAtTheFirstTick) {
    CoreRig rig;
    rig.Put("Version", "1.2b");
    rig.Put("GatewayAddress", "10.20.30.1");
    rig.Put("ActivateOnStartup", 1u);
    rig.WriteSubnetList();
    ASSERT_TRUE(rig.Start());
    EXPECT_TRUE(rig.Activated());
    EXPECT_FALSE(rig.tray.Checked(tray::TrayMenuItem::Deactivate));
    const auto before = rig.ipHelper.RouteTexts();
    EXPECT_EQ(std::count_if(before.begin(), before.end(),
                            [](const std::string& row) { return row.starts_with("10.50.0.0/"); }),
              0);

    rig.refreshTimer.Fire();
    const auto after = rig.ipHelper.RouteTexts();
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const std::string& row) {
                                return row.starts_with("10.50.0.0/255.255.0.0 via 10.20.30.1");
                            }),
              1);
    EXPECT_EQ(rig.refreshTimer.Interval(), 30000);  // the first fetch follows
}

// A list fetched while its file could not be written (the folder gone, as good as a full disk)
// is written at the next switch, before the plug-ins read the file, and at each monitor tick.
TEST_F(CoreCommands, AListFileNotWrittenIsWrittenAgainAtTheNextSwitchAndTick) {
    const std::string source = rig.dir.Write("source.lst", "62.80.160.0/19\r\n").string();
    const std::filesystem::path file = rig.dir / "program/Lists/tarvel-list.lst";
    core().controls().ComboBoxTarvelListURL.text = "file://" + source;
    // Each case is a different way to retry writing the list file.
    struct Case {
        const char* what;
        std::function<void()> retry;
    } cases[] = {
        {"activation", [this] { core().RunMenuCommand(TrayMenuItem::Activate); }},
        {"deactivation", [this] { core().RunMenuCommand(TrayMenuItem::Deactivate); }},
        {"monitor tick", [this] { rig.renewTimer.Fire(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With the Lists folder removed, the refresh fetches the list but cannot write its file.
        std::filesystem::remove_all(rig.dir / "program/Lists");
        core().RunUiCommand({core::UiCommand::ButtonRefreshClick, std::nullopt});
        ASSERT_FALSE(std::filesystem::exists(file));
        // The folder is created again so the retry has somewhere to write. The retry must then
        // write the list that was already fetched.
        std::filesystem::create_directories(rig.dir / "program/Lists");  // room again
        c.retry();
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_NE(rig.dir.Read("program/Lists/tarvel-list.lst").find("62.80.160.0/19"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace korvane::test
