// The whole program on screen, offscreen: the settings window over the core on a simulated
// network and a private registry. The widgets must show the core's controls and hand edits back.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleHints>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "core/password.h"
#include "platform/iphelper.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"
#include "ui/banner.h"
#include "ui/shell.h"

// Takes the web addresses the program opens instead of a browser.
class OpenedUrls : public QObject {
    Q_OBJECT

  public:
    // Registers this object as the handler for http and https, so QDesktopServices::openUrl calls
    // Open instead of starting a browser. Each test creates it before StartedShell, so every
    // address the shell opens lands in urls.
    OpenedUrls() {
        QDesktopServices::setUrlHandler("http", this, "Open");
        QDesktopServices::setUrlHandler("https", this, "Open");
    }
    // Unsets both schemes so later tests fall back to the default handling. The object must
    // outlive any URL the shell opens during its test.
    ~OpenedUrls() override {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
    // Addresses in the order they were opened, which the tests compare with an ordered list.
    QStringList urls;

  public slots:
    // Reached by name through setUrlHandler, so it must stay a slot taking a const QUrl reference.
    void Open(const QUrl& url) { urls << url.toString(); }
};

// Scripted answers that also see the moment each box is shown.
class WatchedMessages : public korvane::platform::ScriptedMessages {
  public:
    // Runs onShow before ScriptedMessages answers, so a test sees the program's state while the
    // box is up rather than after it is dismissed.
    korvane::platform::MessageAnswer Show(const korvane::platform::Message& message) override {
        if (onShow) onShow();
        return ScriptedMessages::Show(message);
    }
    // Left empty, Show behaves exactly like ScriptedMessages.
    std::function<void()> onShow;
};

namespace korvane::ui {
namespace {

constexpr char kNetwork[] =
    "adapter 2 eth0 10.20.30.41 255.255.255.0 gateway 10.20.30.1 description Exchange link\n"
    "adapter 3 wlan0 192.168.7.23 255.255.255.0 gateway 192.168.7.1 description Foreign link\n"
    "route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 1\n";

// Each test gets a fresh temporary folder holding the network file, the registry and the program's
// list. The shell is built only when a test calls StartedShell, so a test can first change the
// registry, trayAvailable_ or versionFileUrl_.
class ShellTest : public testing::Test {
  protected:
    // The platform variable must be set before the QApplication exists, and argc and argv are
    // static because Qt requires them to stay valid for the application's whole lifetime.
    static void SetUpTestSuite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ui_shell_test";
        static char* argv[] = {name, nullptr};
        // Never destroyed: QTest's input devices are torn down at exit after it otherwise.
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }

    // Members initialise in declaration order, so dir_ already exists when its Write supplies the
    // IP helper's file and when the registry is rooted under it.
    ShellTest()
        : ipHelper_(platform::CreateIpHelper("sim", dir_.Write("network.txt", kNetwork).string())),
          registry_(dir_ / "registry") {
        // A subnet list with CRLF line endings, placed under the folder that StartedShell passes
        // as programFolder.
        dir_.Write("program/Lists/tarvel-list.lst", "10.1.0.0/16\r\n62.80.160.0/19\r\n");
    }

    // Reads the fixture's fields at call time and replaces any earlier shell. A failing Start is
    // recorded as a non-fatal failure, and the shell is still returned.
    Shell& StartedShell() {
        shell_ = std::make_unique<Shell>(ShellPlatform{
            .ipHelper = *ipHelper_,
            .registry = registry_,
            .resolver = resolver_,
            .programFolder = dir_ / "program/",
            .programFile = dir_ / "program/korvane",
            .autostartEntry = dir_ / "autostart/korvane.desktop",
            .messages = &messages_,
            .versionFileUrl = versionFileUrl_,
            .trayAvailable = trayAvailable_,
        });
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(shell_->Start());
        return *shell_;
    }
    // Searches the whole main window tree by object name. A missing widget is reported with its
    // name and yields nullptr.
    template <typename T>
    T* Child(const char* name) {
        T* child = shell_->mainWindow().findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Reads a DWORD from the program's key in the private registry. When the value is absent, the
    // resulting nullopt compares unequal to any number in EXPECT_EQ.
    std::optional<std::uint32_t> Setting(const char* name) {
        return registry_.ReadDword(platform::Hive::LocalMachine, "Software\\Korvane", name);
    }

    test::TempDir dir_;
    std::unique_ptr<platform::IpHelper> ipHelper_;
    platform::Registry registry_;
    platform::FakeResolver resolver_;
    WatchedMessages messages_;
    // Points at a port from ClosedLocalPort, so an update check in any test fails to connect
    // instead of leaving the machine. The update test swaps in a local server.
    std::string versionFileUrl_ = "http://127.0.0.1:" + std::to_string(test::ClosedLocalPort());
    // Only the no-tray test sets this to false, before StartedShell.
    bool trayAvailable_ = true;
    std::unique_ptr<Shell> shell_;
};

TEST_F(ShellTest, TheWindowShowsTheSettingsTheCoreLoaded) {
    Shell& shell = StartedShell();
    const settings::Controls& controls = shell.core().controls();
    EXPECT_FALSE(shell.mainWindow().isVisible());  // the program starts as a tray icon
    EXPECT_EQ(shell.mainWindow().windowTitle(), "Korvane");

    auto* pages = Child<QTabWidget>("PageControl1");
    QStringList titles;
    for (int i = 0; i < pages->count(); ++i) titles << pages->tabText(i);
    EXPECT_EQ(titles, QStringList({"Параметры", "Адаптеры", "Список подсетей", "Белый список",
                                   "Плагины", "Черный список", "О программе"}));
    EXPECT_EQ(pages->currentIndex(), 0);
    // Tab 5, the black list, is shown or hidden exactly as the core's blackListTabVisible says.
    EXPECT_EQ(pages->isTabVisible(5), controls.blackListTabVisible);

    EXPECT_EQ(Child<QLineEdit>("editGateway")->text().toStdString(), controls.editGateway);
    EXPECT_EQ(Child<QLineEdit>("editForeignGateway")->text(), "192.168.0.1");
    // Index 1 of the refresh combo is the "Ежедневно" entry checked on the next line.
    EXPECT_EQ(Child<QComboBox>("ComboBoxRefreshList")->currentIndex(), 1);
    EXPECT_EQ(Child<QComboBox>("ComboBoxRefreshList")->currentText(), "Ежедневно");
    EXPECT_EQ(Child<QComboBox>("ComboBoxTrayDoubleClick")->currentIndex(), 0);
    EXPECT_TRUE(Child<QCheckBox>("CheckBoxGatewayMonitor")->isChecked());
    EXPECT_EQ(Child<QSpinBox>("editRenewPeriod")->value(), 10);
    EXPECT_EQ(Child<QLabel>("LabelVersion")->text(), "1.2b");
    EXPECT_EQ(Child<QLabel>("LabelSubnetsCount")->text().toStdString(), controls.LabelSubnetsCount);

    auto* adapters = Child<QComboBox>("comboAdapters");
    // ASSERT so that the index comparison below is made between lists of equal length.
    ASSERT_EQ(adapters->count(), static_cast<int>(controls.comboAdapters.items.size()));
    EXPECT_GT(adapters->count(), 0);
    EXPECT_EQ(adapters->currentIndex(), controls.comboAdapters.itemIndex);

    EXPECT_EQ(Child<QPushButton>("ButtonOK")->text(), "ОК");
    // gtest evaluates the streamed message only on failure, so front() is called only when shown
    // is not empty.
    EXPECT_TRUE(messages_.shown.empty()) << messages_.shown.front().text;
}

// Clicks and setValue go through the widgets' signals, so the core's controls change at once
// without Apply. Apply then stores them under registry names that differ from the control names,
// for example CheckBoxAutoLock as ActivateOnStartup.
TEST_F(ShellTest, EditsReachTheCoreAndApplyStoresThem) {
    Shell& shell = StartedShell();
    settings::Controls& controls = shell.core().controls();

    Child<QCheckBox>("CheckBoxAutoLock")->click();
    EXPECT_TRUE(controls.CheckBoxAutoLock);
    Child<QSpinBox>("editRenewPeriod")->setValue(42);
    EXPECT_EQ(controls.editRenewPeriod, 42);
    Child<QComboBox>("ComboBoxTrayDoubleClick")->setCurrentIndex(2);
    EXPECT_EQ(controls.ComboBoxTrayDoubleClick, 2);

    // Handlers that change other controls: the balloon box is usable only while the clipboard
    // is monitored, and the balloon time follows the balloon box.
    ASSERT_FALSE(controls.CheckBoxClipboardMonitor);
    // Disabled at start because the ASSERT above establishes that the clipboard is not monitored.
    EXPECT_FALSE(Child<QCheckBox>("CheckBoxEnableBalloons")->isEnabled());
    Child<QCheckBox>("CheckBoxClipboardMonitor")->click();
    EXPECT_TRUE(Child<QCheckBox>("CheckBoxEnableBalloons")->isEnabled());
    Child<QCheckBox>("CheckBoxEnableBalloons")->click();
    EXPECT_TRUE(controls.CheckBoxEnableBalloons);
    EXPECT_TRUE(Child<QSpinBox>("EditBaloonShowTime")->isEnabled());

    // The white-list page: the list and its URL edit follow the box; a URL enables "Добавить".
    EXPECT_FALSE(Child<QLineEdit>("EditUrl")->isEnabled());
    Child<QCheckBox>("CheckBoxUseWhiteList")->click();
    EXPECT_TRUE(Child<QLineEdit>("EditUrl")->isEnabled());
    // Stays disabled while EditUrl is empty; the text set next enables it.
    EXPECT_FALSE(Child<QPushButton>("ButtonAddUrl")->isEnabled());
    Child<QLineEdit>("EditUrl")->setText("www.example.org");
    EXPECT_EQ(controls.EditUrl, "www.example.org");
    EXPECT_TRUE(Child<QPushButton>("ButtonAddUrl")->isEnabled());

    Child<QPushButton>("ButtonApply")->click();
    EXPECT_EQ(Setting("ActivateOnStartup"), 1u);
    EXPECT_EQ(Setting("MonitorDefaultGatewayPeriod"), 42u);
    EXPECT_EQ(Setting("TrayDoubleClick"), 2u);
    EXPECT_EQ(Setting("MonitorClipboard"), 1u);
    EXPECT_EQ(Setting("EnableBalloons"), 1u);
    EXPECT_EQ(Setting("EnableWhiteList"), 1u);
}

TEST_F(ShellTest, TrayCommandsRunThroughTheCore) {
    Shell& shell = StartedShell();
    QtTrayView& tray = shell.tray();
    // The shell starts with the wall off.
    ASSERT_TRUE(tray.Checked(tray::TrayMenuItem::Deactivate));

    // trigger runs the action exactly as a click on the menu item would.
    tray.Action(tray::TrayMenuItem::Activate)->trigger();
    EXPECT_TRUE(tray.Checked(tray::TrayMenuItem::Activate));
    EXPECT_FALSE(tray.Checked(tray::TrayMenuItem::Deactivate));
    EXPECT_EQ(tray.Picture(), tray::TrayPicture::IconOn);

    tray.Action(tray::TrayMenuItem::Settings)->trigger();  // no password set: no prompt
    EXPECT_TRUE(shell.mainWindow().isVisible());

    // N4 opens the check window rather than the settings window.
    tray.Action(tray::TrayMenuItem::N4)->trigger();
    EXPECT_TRUE(shell.checkWindow().isVisible());
}

// Declared here because the tests above its definition already arm it.
void AnswerNextDialog(std::vector<std::pair<const char*, QString>> edits, const char* button);

TEST_F(ShellTest, AdapterPageControlsFollowTheirSwitches) {
    Shell& shell = StartedShell();
    // With index 0 in comboBlockByLoopback, the loopback, foreign gateway and VPN controls all
    // start disabled.
    ASSERT_EQ(shell.core().controls().comboBlockByLoopback.itemIndex, 0);
    auto* foreignGateway = Child<QLineEdit>("editForeignGateway");
    auto* loopback = Child<QComboBox>("comboLoopbackAdapter");
    auto* vpnServer = Child<QComboBox>("comboVPNServer");
    auto* checkVpn = Child<QPushButton>("btnCheckVPNServer");
    EXPECT_FALSE(foreignGateway->isEnabled());
    EXPECT_FALSE(loopback->isEnabled());
    EXPECT_FALSE(vpnServer->isEnabled());
    EXPECT_FALSE(checkVpn->isEnabled());
    ASSERT_EQ(vpnServer->count(), 1);  // the provider's server is preset
    EXPECT_EQ(vpnServer->itemText(0), "vpn.provider.example");

    // Index 1 enables only the loopback adapter. Index 2 also enables the foreign gateway and
    // shows the black list tab.
    Child<QComboBox>("comboBlockByLoopback")->setCurrentIndex(1);
    EXPECT_TRUE(loopback->isEnabled());
    EXPECT_FALSE(foreignGateway->isEnabled());
    Child<QComboBox>("comboBlockByLoopback")->setCurrentIndex(2);
    EXPECT_TRUE(foreignGateway->isEnabled());
    EXPECT_TRUE(Child<QTabWidget>("PageControl1")->isTabVisible(5));
    Child<QCheckBox>("checkUseVPN")->click();
    EXPECT_TRUE(vpnServer->isEnabled());
    EXPECT_TRUE(checkVpn->isEnabled());

    // Widths are only final once the window is shown, page 1 is current and pending layout events
    // have run.
    shell.mainWindow().ShowMainWindow();
    Child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QApplication::processEvents();
    // The server's name has room: the combo box takes the row beside its button.
    EXPECT_GT(vpnServer->width(), 2 * checkVpn->width());
}

// The width check allows at most 853 pixels: 853 * 3 / 2 is 1279 in integer arithmetic, while 854
// would give 1281.
TEST_F(ShellTest, TheWindowHasAFixedCompactSizeAndNoMaximiseButton) {
    Shell& shell = StartedShell();
    MainWindow& window = shell.mainWindow();
    Child<QComboBox>("comboBlockByLoopback")->setCurrentIndex(3);  // every page shown
    window.ShowMainWindow();
    QApplication::processEvents();
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.size(), window.minimumSize());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    // So that 150 % still fits a 1280 pixel wide screen.
    EXPECT_LT(window.width() * 3 / 2, 1280);
    // Whatever page is open, the window keeps its size.
    auto* tabs = Child<QTabWidget>("PageControl1");
    // Taken after the first layout, with every page made visible by index 3 above.
    const QSize size = window.size();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_EQ(window.size(), size) << tabs->tabText(i).toStdString();
    }
    // Every page fits: the tab bar shows all titles without scrolling.
    auto* pages = Child<QTabWidget>("PageControl1");
    EXPECT_FALSE(pages->usesScrollButtons());
    for (int i = 0; i < pages->count(); ++i) {
        EXPECT_LE(pages->tabBar()->tabRect(i).right(), pages->tabBar()->width()) << i;
    }
}

TEST_F(ShellTest, ListEditsUseAFixedPitchFont) {
    StartedShell();
    // Measured, not asked of the font's tags: some monospaced fonts carry no spacing tag.
    for (const char* name : {"MemoWhiteList", "memoWhiteList2"}) {
        // Each glyph's advance is compared with that of 'i', so narrow and wide characters and the
        // space must all measure the same.
        const QFontMetrics metrics(Child<QPlainTextEdit>(name)->font());
        for (QChar glyph : QString("W.1m "))
            EXPECT_EQ(metrics.horizontalAdvance(glyph), metrics.horizontalAdvance('i'))
                << name << " " << glyph.toLatin1();
    }
}

TEST_F(ShellTest, AboutPageLinksAndTheBannerOpenTheirSites) {
    OpenedUrls opened;
    StartedShell();
    auto* site = Child<QLabel>("labelSite");
    auto* forum = Child<QLabel>("labelForum");
    EXPECT_TRUE(site->text().contains(settings::kSiteUrl));
    // The link text carries the colour "navy".
    EXPECT_TRUE(site->text().contains("navy"));
    EXPECT_EQ(site->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(forum->text().contains("/forum/index.php?showforum=35"));
    // Emitting linkActivated directly stands in for a click on the link, without needing the
    // label's geometry.
    emit site->linkActivated(settings::kSiteUrl);
    emit forum->linkActivated(settings::kForumUrl);

    auto* banner = Child<Banner>("Banner");
    // The banner picture must be exactly 468 by 60.
    EXPECT_EQ(banner->picture().size(), QSize(468, 60));
    EXPECT_EQ(banner->cursor().shape(), Qt::PointingHandCursor);
    // Shown first so that the simulated mouse click reaches a visible widget.
    shell_->mainWindow().ShowMainWindow();
    QTest::mouseClick(banner, Qt::LeftButton);
    // The order is that of the actions: site, forum, then banner.
    EXPECT_EQ(opened.urls,
              QStringList({settings::kSiteUrl, settings::kForumUrl, settings::kBannerUrl}));
}

TEST_F(ShellTest, ANewerVersionIsToldWithTheWindowShownAndTheSiteOpened) {
    OpenedUrls opened;
    // Answers "1.3", which the test expects to be newer than the "1.2b" shown in LabelVersion.
    test::LocalHttpServer server(test::HttpResponse("200 OK", "1.3\r\n"));
    versionFileUrl_ = server.Url("/version.txt");
    Shell& shell = StartedShell();
    bool shownAtNotice = false;
    // Records visibility at the moment the message box appears, because afterwards the window is
    // hidden again.
    messages_.onShow = [&] { shownAtNotice = shell.mainWindow().isVisible(); };
    ASSERT_EQ(shell.updateCheck().state(), core::UpdateCheck::State::Waiting);
    // Calls the timer's handler directly instead of waiting for the timer.
    shell.updateCheck().TimerCheckUpdateTimer();
    // Polls at most 1000 times 10 ms, about 10 seconds. qWait keeps processing events, so the HTTP
    // exchange can progress meanwhile.
    for (int i = 0; i < 1000 && shell.updateCheck().state() != core::UpdateCheck::State::Done; ++i)
        QTest::qWait(10);
    ASSERT_EQ(shell.updateCheck().state(), core::UpdateCheck::State::Done);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "На сайте доступна новая версия программы");
    EXPECT_TRUE(shownAtNotice);
    // Visible while the notice is up, hidden again afterwards, and the site opened once.
    EXPECT_FALSE(shell.mainWindow().isVisible());
    EXPECT_EQ(opened.urls, QStringList({settings::kSiteUrl}));
}

TEST_F(ShellTest, TrayMenuMarksAsDesktopsShowThem) {
    Shell& shell = StartedShell();
    QtTrayView& tray = shell.tray();
    for (auto item : {tray::TrayMenuItem::WhiteListOn, tray::TrayMenuItem::WhiteListOff}) {
        QAction* action = tray.Action(item);
        ASSERT_NE(action->actionGroup(), nullptr);
        EXPECT_TRUE(action->actionGroup()->isExclusive());  // drawn as a radio item
    }
    for (auto item :
         {tray::TrayMenuItem::N4, tray::TrayMenuItem::Settings, tray::TrayMenuItem::MenuExit}) {
        // Plain commands are not checkable, so the menu draws no box beside them.
        EXPECT_FALSE(tray.Action(item)->isCheckable());  // no empty box beside it
    }
    tray.Action(tray::TrayMenuItem::WhiteListOn)->trigger();
    EXPECT_TRUE(tray.Action(tray::TrayMenuItem::WhiteListOn)->isChecked());
    EXPECT_FALSE(tray.Action(tray::TrayMenuItem::WhiteListOff)->isChecked());
    EXPECT_TRUE(shell.core().controls().CheckBoxUseWhiteList);
    tray.Action(tray::TrayMenuItem::WhiteListOff)->trigger();
    EXPECT_FALSE(tray.Action(tray::TrayMenuItem::WhiteListOn)->isChecked());
    EXPECT_TRUE(tray.Action(tray::TrayMenuItem::WhiteListOff)->isChecked());

    // The status texts break lines with LF CR; the tooltip shows no stray CR.
    tray.Action(tray::TrayMenuItem::Activate)->trigger();
    // The raw hint keeps the LF CR pairs, while ShownHint removes each CR and leaves exactly two
    // line breaks.
    EXPECT_NE(tray.Hint().find("\n\r"), std::string::npos);
    EXPECT_FALSE(tray.ShownHint().contains('\r'));
    EXPECT_EQ(tray.ShownHint().count('\n'), 2);
}

TEST_F(ShellTest, TheDoubleClickActionRunsOnASingleClickWhereTraysSendNoDoubleClick) {
    Shell& shell = StartedShell();
    // Index 2 opens the settings window on the tray's double-click action.
    shell.core().controls().ComboBoxTrayDoubleClick = 2;  // "Открыть окно настроек"
    QtTrayView& tray = shell.tray();

    // With single-click activation off, a lone Trigger does nothing and only DoubleClick runs the
    // action.
    tray.SetSingleClickActivates(false);  // an XEmbed tray: the click before a double-click
    tray.Activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(shell.mainWindow().isVisible());
    tray.Activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(shell.mainWindow().isVisible());

    shell.mainWindow().hide();
    tray.SetSingleClickActivates(true);  // a StatusNotifierItem host
    tray.Activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(shell.mainWindow().isVisible());

    // A double-click there arrives as two activations: the wall is switched once, not back.
    shell.core().controls().ComboBoxTrayDoubleClick = 3;
    // Waiting longer than the double-click interval keeps the earlier Trigger from pairing with
    // the next ones.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    tray.Activated(QSystemTrayIcon::Trigger);
    // The two Triggers arrive within one interval and count as a single double-click, so the wall
    // is switched on and not back off.
    tray.Activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(tray.Checked(tray::TrayMenuItem::Activate));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    // After another full interval, a lone Trigger switches it off.
    tray.Activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(tray.Checked(tray::TrayMenuItem::Activate));
}

TEST_F(ShellTest, OneSwitchShowsOneBalloon) {
    // Version and a gateway matching the simulated network are stored in advance, with balloons
    // enabled.
    registry_.WriteString(platform::Hive::LocalMachine, "Software\\Korvane", "Version", "1.2b");
    registry_.WriteString(platform::Hive::LocalMachine, "Software\\Korvane", "GatewayAddress",
                          "10.20.30.1");
    registry_.WriteDword(platform::Hive::LocalMachine, "Software\\Korvane", "EnableBalloons", 1);
    Shell& shell = StartedShell();
    QtTrayView& tray = shell.tray();
    int shown = 0;
    // Keeps the handler the shell installed and calls it from the counting wrapper, so the shell's
    // own reaction to a shown balloon still happens.
    const auto timerStarter = tray.onBalloonShown;
    tray.onBalloonShown = [&] {
        ++shown;
        timerStarter();
    };
    // The activation's balloon and the command's own.
    tray.Action(tray::TrayMenuItem::Activate)->trigger();
    // Balloons are gathered for kBalloonGatherMilliseconds, so none shows synchronously with the
    // trigger.
    EXPECT_EQ(shown, 0);  // gathered first
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown > 0; }, 1000));
    // Waiting twice the gathering time makes sure the command's balloon and the activation's were
    // merged into one.
    QTest::qWait(QtTrayView::kBalloonGatherMilliseconds * 2);
    EXPECT_EQ(shown, 1);
    tray.Action(tray::TrayMenuItem::Deactivate)->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 2; }, 1000));
}

TEST_F(ShellTest, WithoutATrayTheWindowOpensBehindThePasswordAndComesBackOnRequest) {
    registry_.WriteString(platform::Hive::LocalMachine, "Software\\Korvane", "Version", "1.2b");
    // Stores the digest of "geheim", so the program asks for a password before opening the window.
    registry_.WriteString(platform::Hive::LocalMachine, "Software\\Korvane", "Password",
                          core::PasswordDigestText("geheim"));
    trayAvailable_ = false;
    // Must be armed before StartedShell, because without a tray, Start opens the window behind a
    // modal password prompt.
    AnswerNextDialog({{"EditPassword", "geheim"}}, "ButtonOK");
    Shell& shell = StartedShell();
    EXPECT_TRUE(shell.mainWindow().isVisible());

    shell.mainWindow().close();  // hides it; no tray icon could bring it back
    EXPECT_FALSE(shell.mainWindow().isVisible());
    AnswerNextDialog({{"EditPassword", "wrong"}}, "ButtonOK");
    // The test sends "KORVANEUniqString" to ask for the window. The answer is "0" whether or not
    // the password was right; only visibility tells the difference.
    EXPECT_EQ(shell.core().HandleControlRequest("KORVANEUniqString"), "0");
    EXPECT_FALSE(shell.mainWindow().isVisible());
    AnswerNextDialog({{"EditPassword", "geheim"}}, "ButtonOK");
    EXPECT_EQ(shell.core().HandleControlRequest("KORVANEUniqString"), "0");
    EXPECT_TRUE(shell.mainWindow().isVisible());
}

// Types into the next modal dialog once it is open, then presses its button.
void AnswerNextDialog(std::vector<std::pair<const char*, QString>> edits, const char* button) {
    // Polls every 5 ms from the event loop, which keeps running inside a modal dialog. A modal
    // widget without the named button is ignored. Once the right dialog is found, the timer stops
    // and deletes itself, fills each named edit and clicks the button. The lambda captures by
    // value because it runs after this function returns, so it must be armed before the action
    // that opens the dialog.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, edits, button] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->findChild<QPushButton*>(button)) return;
        poll->stop();
        poll->deleteLater();
        for (const auto& [name, text] : edits) dialog->findChild<QLineEdit*>(name)->setText(text);
        dialog->findChild<QPushButton*>(button)->click();
    });
    poll->start(5);
}

TEST_F(ShellTest, ThePasswordBoxSetsAPasswordThroughItsDialogAndTheTrayThenAsksForIt) {
    Shell& shell = StartedShell();
    // Button1 confirms the new password dialog, and both edits carry the same text.
    AnswerNextDialog({{"EditNewPassword", "geheim"}, {"EditPasswordConfirm", "geheim"}}, "Button1");
    Child<QCheckBox>("CheckBoxPassword")->click();
    EXPECT_EQ(shell.core().PasswordDigest(), core::PasswordDigestText("geheim"));
    EXPECT_TRUE(Child<QCheckBox>("CheckBoxPassword")->isChecked());

    // A wrong password at the prompt: the settings window stays hidden.
    shell.mainWindow().hide();
    // "Geheim" differs from the stored password only in case, and the window must still stay
    // hidden.
    AnswerNextDialog({{"EditPassword", "Geheim"}}, "ButtonOK");
    shell.tray().Action(tray::TrayMenuItem::Settings)->trigger();
    EXPECT_FALSE(shell.mainWindow().isVisible());
    AnswerNextDialog({{"EditPassword", "geheim"}}, "ButtonOK");
    shell.tray().Action(tray::TrayMenuItem::Settings)->trigger();
    EXPECT_TRUE(shell.mainWindow().isVisible());

    // Cancelling a new password leaves the box unticked and no password set.
    messages_.answers.push_back(platform::MessageAnswer::Yes);  // "Сброс пароля"
    // Unticking with that answer clears the stored digest.
    Child<QCheckBox>("CheckBoxPassword")->click();
    EXPECT_EQ(shell.core().PasswordDigest(), "");
    // Button2 dismisses the new password dialog without setting anything.
    AnswerNextDialog({}, "Button2");
    Child<QCheckBox>("CheckBoxPassword")->click();
    EXPECT_FALSE(Child<QCheckBox>("CheckBoxPassword")->isChecked());
    EXPECT_EQ(shell.core().PasswordDigest(), "");
    // The box undone by the program still reacts to the user's next click.
    AnswerNextDialog({{"EditNewPassword", "neu"}, {"EditPasswordConfirm", "neu"}}, "Button1");
    // After the program untied the box itself, a new click must still open the dialog and set the
    // password.
    Child<QCheckBox>("CheckBoxPassword")->click();
    EXPECT_EQ(shell.core().PasswordDigest(), core::PasswordDigestText("neu"));
}

}  // namespace
}  // namespace korvane::ui

#include "ui_shell_test.moc"
