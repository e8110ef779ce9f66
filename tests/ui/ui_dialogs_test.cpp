// The address check window and the password dialogs, driven offscreen. Modal dialogs are
// worked from the event loop while they run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "lists/clipboard_monitor.h"
#include "message_box/qt_messages.h"
#include "settings/controls.h"
#include "support/temp_dir.h"
#include "tray/tray_view.h"
#include "ui/application_identity.h"
#include "ui/check_address_window.h"
#include "ui/password_dialogs.h"
#include "ui/translations.h"

namespace korvane::ui {
namespace {

class UiTest : public testing::Test {
  protected:
    // Sets the offscreen platform before the one QApplication of the process is built, since Qt
    // picks its platform plugin when the application is constructed; every later test reuses that
    // application.
    static void SetUpTestSuite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // argc and argv are static because QApplication keeps referring to them for as long as it
        // lives, so locals of this function would dangle once it returned.
        static int argc = 1;
        static char name[] = "ui_dialogs_test";
        static char* argv[] = {name, nullptr};
        // Never destroyed: QTest's input devices are torn down at exit after it otherwise.
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }

    // Looks the child up by object name anywhere below the parent; a missing child records a
    // failure naming it and comes back as null.
    template <typename T>
    static T* Child(QWidget& parent, const char* name) {
        T* child = parent.findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Runs the step on the next modal window once it is open.
    static void WhenModal(std::function<void(QWidget*)> step) {
        // The timer lives on the heap because it must outlive this call. It fires every 5 ms from
        // whatever event loop is running, including the modal window's own loop, and acts on the
        // first tick that finds an active modal widget. It stops itself and is deleted only later,
        // since it is still inside its own timeout signal when it decides.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, step] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            poll->stop();
            poll->deleteLater();
            step(modal);
        });
        poll->start(5);
    }

    // Runs steps one after another on the event loop, each once the one before has returned.
    static void Later(std::vector<std::function<void()>> steps) {
        // An empty list ends the chain. Otherwise the first step is taken out of the copied list
        // and the remaining steps are queued again only after it returns, so a step that clicks OK
        // is finished before the next step looks at the dialog.
        if (steps.empty()) return;
        // A zero-delay timer runs only once an event loop turns. Steps queued just before a modal
        // Ask() therefore run inside that dialog's loop while it is shown.
        QTimer::singleShot(0, [steps]() mutable {
            auto step = steps.front();
            steps.erase(steps.begin());
            step();
            Later(std::move(steps));
        });
    }
};

class CheckWindowTest : public UiTest {
  protected:
    CheckWindowTest() {
        subnets.ParseSubnetList({"10.1.0.0/16"});
        resolver.addresses = {{"localhost", "127.0.0.1"}, {"www.abroad.example", "93.184.216.34"}};
        form.onShow = [this] { window.ShowFromCore(); };
    }
    QString Text(const char* name) { return Child<QLineEdit>(window, name)->text(); }
    QString Result() { return Child<QLabel>(window, "LabelResult")->text(); }
    QPixmap Picture() { return Child<QLabel>(window, "Image")->pixmap(); }

    // The window over the form alone, as the core's link would run its handlers.
    struct FormLink : core::WindowLink {
        explicit FormLink(lists::CheckAddressForm& form) : form(form) {}
        settings::Controls& controls() override { return unused; }
        lists::CheckAddressControls& checkControls() override { return form.controls; }
        const std::vector<std::string>& LogLines() const override { return noLines; }
        int LogSelectedIndex() const override { return -1; }
        bool Ended() const override { return false; }
        // Forwards only the five check-window commands to the form; any other command fails the
        // test. Escape reaches the form as key code 27, the ASCII escape character, and Enter as a
        // carriage return.
        void Run(const core::UiCommandCall& call) override {
            switch (call.command) {
                case core::UiCommand::EditAddressChange:
                    return form.EditAddressChange();
                case core::UiCommand::ButtonCheckClick:
                    return form.ButtonCheckClick();
                case core::UiCommand::CheckFormEscape:
                    return form.FormKeyPress(27);
                case core::UiCommand::CheckFormEnter:
                    return form.FormKeyPress('\r');
                case core::UiCommand::CheckFormClose:
                    return form.Hide();
                default:
                    FAIL() << "not a command of the check window";
            }
        }
        lists::CheckAddressForm& form;
        // Returned by controls(), which the check window is never expected to use; noLines gives
        // an empty log.
        settings::Controls unused;
        std::vector<std::string> noLines;
    };

    // Declaration order is construction order: the form needs the subnets and the resolver, the
    // link needs the form, and the window needs the link.
    lists::SubnetList subnets;
    platform::FakeResolver resolver;
    lists::CheckAddressForm form{subnets, resolver};
    FormLink link{form};
    CheckAddressWindow window{link};
};

TEST_F(CheckWindowTest, StartsHiddenInTheScreenCornerWithNothingChecked) {
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Проверка адреса");
    // At least its design size; larger only where the font needs it.
    EXPECT_GE(window.width(), 345);
    EXPECT_GE(window.height(), 138);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(Child<QPushButton>(window, "ButtonCheck")->isEnabled());
    EXPECT_EQ(Child<QPushButton>(window, "ButtonCheck")->text(), "Проверить");
    EXPECT_EQ(Text("EditDomain"), "нет");
    EXPECT_EQ(Text("EditIP"), "нет");
    EXPECT_EQ(Result(), "");
    // Before any check the picture is category 0; later tests expect 1 for a subnet address and 2
    // for an outside one.
    EXPECT_EQ(Picture().toImage(), CategoryPixmap(0).toImage());

    // The corner is found once the window is shown, with its frame.
    window.Refresh();
    // The wait lets the show and the placement events be processed, so that frameGeometry includes
    // the frame. With an available right edge of 1919, for example, the frame must end at 1899.
    form.Show();
    QTest::qWait(600);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    EXPECT_EQ(area.right() - frame.right(), 20);
    EXPECT_EQ(area.bottom() - frame.bottom(), 20);
}

// A larger font grows the window instead of clipping its texts.
TEST_F(CheckWindowTest, ALargerFontGrowsTheWindowAndKeepsTextsWhole) {
    // 1.8 times the point size; adjustSize then recomputes the window from its layout's size
    // hints.
    QFont large = window.font();
    large.setPointSizeF(large.pointSizeF() * 1.8);
    window.setFont(large);
    window.adjustSize();
    EXPECT_GT(window.width(), 345);
    for (const char* name : {"Label3", "Label2"}) {
        const auto* label = Child<QLabel>(window, name);
        // A label at least as wide as its size hint shows its whole text.
        EXPECT_GE(label->width(), label->sizeHint().width()) << name;
    }
    const auto* check = Child<QPushButton>(window, "ButtonCheck");
    EXPECT_GE(check->width(), check->sizeHint().width());
}

TEST_F(CheckWindowTest, TypingEnablesTheButtonAndAClickShowsTheResult) {
    form.Show();
    ASSERT_TRUE(window.isVisible());
    QLineEdit* edit = Child<QLineEdit>(window, "EditAddress");
    QPushButton* button = Child<QPushButton>(window, "ButtonCheck");
    // Each key press goes through EditAddressChange, which copies the text into the form's
    // controls and enables the button once it is non-empty.
    QTest::keyClicks(edit, "10.1.2.3");
    EXPECT_EQ(form.controls.EditAddress, "10.1.2.3");
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(Result(), "Тарвельский ресурс");
    EXPECT_EQ(Text("EditIP"), "10.1.2.3");
    EXPECT_EQ(Text("EditDomain"), "Не известен");
    EXPECT_EQ(Picture().toImage(), CategoryPixmap(1).toImage());

    edit->selectAll();
    // Emptying the edit disables the button again.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(CheckWindowTest, EnterChecksAndEscapeOrClosingOnlyHides) {
    form.Show();
    QLineEdit* edit = Child<QLineEdit>(window, "EditAddress");
    QTest::keyClicks(edit, "www.abroad.example");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Result(), "Зарубежный ресурс");
    EXPECT_EQ(Picture().toImage(), CategoryPixmap(2).toImage());

    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(form.controls.visible);

    form.Show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(edit->selectedText(), "www.abroad.example");  // ready to be typed over
    // Closing goes through CheckFormClose to form.Hide. The widget is not destroyed, so the
    // earlier results are still there when it is shown again.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(form.controls.visible);
    EXPECT_EQ(Text("EditIP"), "93.184.216.34");  // the same window, kept
}

TEST_F(CheckWindowTest, AClipboardURLWithoutBalloonsOpensTheWindowWithItsResult) {
    settings::Controls controls;
    controls.CheckBoxEnableBalloons = false;
    tray::RecordingTrayView tray;
    lists::ClipboardMonitor monitor(controls, tray, form, subnets, resolver);
    // The leading spaces and upper case are dropped before the check, as the expected edit text
    // shows. With balloons off, the window opens instead and the recording tray gets no balloon.
    monitor.CheckClipboardText("  HTTP://LOCALHOST/page");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Text("EditAddress"), "http://localhost/page");
    EXPECT_EQ(Result(), "Локальный ресурс");
    EXPECT_EQ(Text("EditIP"), "127.0.0.1");
    EXPECT_TRUE(Child<QPushButton>(window, "ButtonCheck")->isEnabled());
    EXPECT_TRUE(tray.balloons.empty());
}

TEST_F(UiTest, ThePromptHandsOverTheTypedTextOnlyOnOK) {
    PasswordPrompt prompt;
    EXPECT_EQ(prompt.windowTitle(), "Korvane");
    QLineEdit* edit = Child<QLineEdit>(prompt, "EditPassword");
    QPushButton* ok = Child<QPushButton>(prompt, "ButtonOK");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Child<QPushButton>(prompt, "ButtonCancel")->text(), "Отмена");

    // Starts true, so the expectation below fails if the first step never ran.
    bool okWasEnabledWhenEmpty = true;
    Later({[&] { okWasEnabledWhenEmpty = ok->isEnabled(); },
           [&] { edit->setText(QString::fromUtf8("Секрет1")); }, [&] { ok->click(); }});
    // Ask() blocks in the dialog's modal loop while the queued steps run; only OK hands back the
    // text.
    EXPECT_EQ(prompt.Ask(), std::optional<std::string>("Секрет1"));
    EXPECT_FALSE(okWasEnabledWhenEmpty);

    // Shown again: the edit is empty; Esc cancels.
    QString shownText = "?";
    // The "?" start value shows whether the step ran at all; an empty result means the edit was
    // cleared for this second showing.
    Later({[&] { shownText = edit->text(); }, [&] { QTest::keyClicks(edit, "x"); },
           [&] { QTest::keyClick(edit, Qt::Key_Escape); }});
    EXPECT_EQ(prompt.Ask(), std::nullopt);
    EXPECT_EQ(shownText, "");

    Later({[&] { QTest::keyClicks(edit, "x"); },
           [&] { Child<QPushButton>(prompt, "ButtonCancel")->click(); }});
    EXPECT_EQ(prompt.Ask(), std::nullopt);
}

// The scripted messages record each box the dialog raises instead of showing it.
TEST_F(UiTest, TheSetPasswordDialogKeepsAskingUntilBothEditsAgree) {
    platform::ScriptedMessages messages;
    SetPasswordDialog dialog(messages);
    EXPECT_EQ(dialog.windowTitle(), "Установка пароля");
    QLineEdit* password = Child<QLineEdit>(dialog, "EditNewPassword");
    QLineEdit* confirm = Child<QLineEdit>(dialog, "EditPasswordConfirm");
    QPushButton* ok = Child<QPushButton>(dialog, "Button1");
    EXPECT_EQ(confirm->echoMode(), QLineEdit::Password);

    bool stillOpen = false;
    QString afterMismatch = "?";
    // The first click, with texts that differ only in case, must leave the dialog open and clear
    // both edits. The second step sees that state before it clicks OK with matching texts.
    Later({[&] {
               password->setText("abc");
               confirm->setText("abC");
               ok->click();
           },
           [&] {
               stillOpen = dialog.isVisible();
               afterMismatch = password->text() + confirm->text();
               password->setText("abc");
               confirm->setText("abc");
               ok->click();
           }});
    EXPECT_EQ(dialog.Ask(), std::optional<std::string>("abc"));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(afterMismatch, "");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Пароли не совпадают");

    // Shown again: both edits empty; OK on two empty edits cancels, as does "Отмена".
    QString shownText = "?";
    // OK on two empty edits returns nothing and raises no mismatch box, so the count below stays
    // at one.
    Later({[&] { shownText = password->text() + confirm->text(); }, [&] { ok->click(); }});
    EXPECT_EQ(dialog.Ask(), std::nullopt);
    EXPECT_EQ(shownText, "");
    Later({[&] {
        password->setText("abc");
        confirm->setText("abc");
        // Button2 cancels even when both texts match.
        Child<QPushButton>(dialog, "Button2")->click();
    }});
    EXPECT_EQ(dialog.Ask(), std::nullopt);
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(UiTest, QtsOwnButtonsSpeakRussian) {
    // Needs the system's Qt translation files. The assertion message names the package to install.
    ASSERT_TRUE(InstallRussianQtTranslations(*QCoreApplication::instance()))
        << "Qt's Russian translations (qt6-translations-l10n) are not installed";
    QMessageBox box(QMessageBox::Question, "Korvane", "?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Mnemonic ampersands are removed and contains is used, so the check does not depend on where
    // the translation places its accelerator.
    EXPECT_TRUE(box.button(QMessageBox::Yes)->text().remove('&').contains("Да"));
    EXPECT_TRUE(box.button(QMessageBox::No)->text().remove('&').contains("Нет"));
    EXPECT_TRUE(box.button(QMessageBox::Cancel)->text().remove('&').contains("Отмена"));
}

TEST_F(UiTest, MessageBoxesTakeTheirDefaultButtonAndCountClosingAsCancelling) {
    message_box::QtMessages messages;
    platform::Message question{"Сбросить?", "Сброс пароля", platform::MessageIcon::Question,
                               platform::MessageButtons::YesNo};
    question.defaultButton = platform::MessageAnswer::No;
    QString caption, defaultText;
    // The box is inspected and answered from inside its own modal loop; if the cast fails, the
    // strings stay empty and the expectations below fail.
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        caption = modal->windowTitle();
        defaultText = box && box->defaultButton() ? box->defaultButton()->text() : QString();
        if (box) box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(messages.Show(question), platform::MessageAnswer::Yes);
    EXPECT_EQ(caption, "Сброс пароля");
    // The expected text is read from a fresh box's No button, so it matches whatever translation
    // is loaded.
    EXPECT_EQ(defaultText, QMessageBox().addButton(QMessageBox::No)->text());

    // Closing the window counts as the cancelling answer of each button set: No for Yes/No, Cancel
    // for Yes/No/Cancel, and Ok for a lone Ok.
    for (const auto& [buttons, closed] :
         {std::pair{platform::MessageButtons::YesNo, platform::MessageAnswer::No},
          std::pair{platform::MessageButtons::YesNoCancel, platform::MessageAnswer::Cancel},
          std::pair{platform::MessageButtons::Ok, platform::MessageAnswer::Ok}}) {
        WhenModal([](QWidget* modal) { modal->close(); });
        EXPECT_EQ(messages.Show({"text", "Korvane", platform::MessageIcon::None, buttons}), closed);
    }
}

// The windows carry the menu launcher's name and the installed icon (drawn by Qt's SVG icon
// engine, libqt6svg6).
TEST_F(UiTest, ApplicationIdentityNamesTheShippedLauncherAndTheThemesIcon) {
    const std::filesystem::path data = std::filesystem::path(KORVANE_SOURCE_DIR) / "data";
    EXPECT_TRUE(std::filesystem::exists(data / (std::string(kDesktopFileName) + ".desktop")));
    // A throwaway hicolor theme holding only the shipped SVG, declared scalable from 16 to 512
    // pixels.
    test::TempDir themes;
    std::filesystem::create_directories(themes / "hicolor/scalable/apps");
    std::filesystem::copy_file(data / "korvane.svg", themes / "hicolor/scalable/apps/korvane.svg");
    themes.Write("hicolor/index.theme",
                 "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
                 "[scalable/apps]\nSize=128\nMinSize=16\nMaxSize=512\nType=Scalable\n");
    // Saved and restored at the end, because the application and its icon theme settings are
    // shared by every test in this process.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();

    QIcon::setThemeSearchPaths({QString::fromStdString(themes.path().string())});
    QIcon::setThemeName("hicolor");
    SetApplicationIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), kDesktopFileName);
    EXPECT_EQ(QGuiApplication::windowIcon().name().toStdString(), kIconName);

    // Without it installed, the drawn globe: still an icon.
    QIcon::setThemeSearchPaths({QString::fromStdString((themes / "none").string())});
    // A search path with no theme in it makes the identity fall back to an icon with another name,
    // which is still not null.
    SetApplicationIdentity();
    EXPECT_NE(QGuiApplication::windowIcon().name().toStdString(), kIconName);
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());

    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(theme);
}

}  // namespace
}  // namespace korvane::ui
