// A core as the service runs it (headless, on the sim network, its own registry and runtime
// folder) with two front-ends attached over its control socket, all offscreen in this process:
// what one front-end does, the other sees; a box the core raises is answered where it was
// caused; a front-end that leaves mid-box cancels it; korvanectl still works beside them.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "core/korvane_core.h"
#include "event_loop/qt_timer.h"
#include "event_loop/ui_thread.h"
#include "platform/http.h"
#include "platform/iphelper.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "remote/control_endpoint.h"
#include "support/temp_dir.h"
#include "ui/front_end.h"

namespace korvane::ui {
namespace {

using tray::TrayMenuItem;

constexpr char kNetwork[] =
    "adapter 2 eth0 10.20.30.41 255.255.255.0 gateway 10.20.30.1 description Exchange link\n"
    "adapter 3 wlan0 192.168.7.23 255.255.255.0 gateway 192.168.7.1 description Foreign link\n"
    "route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 1\n";

// The service's side: the core over the front-ends' view and headless views of its own.
struct Service {
    explicit Service(const test::TempDir& dir)
        : ipHelper(platform::CreateIpHelper("sim", dir.Write("network.txt", kNetwork).string())),
          registry(dir / "registry"),
          frontEnds({.tray = tray,
                     .messages = headless,
                     .shell = shell,
                     .interactive = false,
                     .serviceMode = true,
                     .access = platform::AccessRule::OfThisProcess(),
                     .waitUntil = event_loop::WaitUntil,
                     .post = event_loop::MakePostToUiThread()}) {
        dir.Write("program/Lists/tarvel-list.lst", "10.1.0.0/16\r\n62.80.160.0/19\r\n");
        // A service somebody has configured.
        registry.WriteString(platform::Hive::LocalMachine, core::kSettingsKey, "Version", "1.2b");
        registry.WriteString(platform::Hive::LocalMachine, core::kSettingsKey, "Tarvel_Adapter",
                             "eth0");
        core = std::make_unique<core::KorvaneCore>(core::CorePlatform{
            *ipHelper,
            registry,
            frontEnds.messages(),
            frontEnds.tray(),
            frontEnds.shell(),
            refreshTimer,
            renewTimer,
            balloonTimer,
            clock,
            [] {
                return std::make_unique<platform::CurlHttpGet>(event_loop::MakePostToUiThread());
            },
            resolver,
            dir / "program/",
            dir / "program/korvane",
            true,
            {}});
        frontEnds.Attach(*core);
        EXPECT_TRUE(core->Start());
        std::filesystem::create_directories(dir / "runtime");
        endpoint = std::make_unique<remote::ControlEndpoint>(
            dir / "runtime/control", event_loop::MakePostToUiThread(), *core, frontEnds,
            platform::AccessRule::OfThisProcess());
        QObject::connect(QAbstractEventDispatcher::instance(),
                         &QAbstractEventDispatcher::aboutToBlock, &context,
                         [this] { frontEnds.Publish(); });
    }

    std::unique_ptr<platform::IpHelper> ipHelper;
    platform::Registry registry;
    platform::FakeResolver resolver;
    platform::ScriptedMessages headless;  // what would go to standard error
    tray::RecordingTrayView tray;
    core::RecordingShellView shell;
    event_loop::QtTimer refreshTimer, renewTimer, balloonTimer;
    platform::SystemClock clock;
    remote::FrontEnds frontEnds;
    std::unique_ptr<core::KorvaneCore> core;
    std::unique_ptr<remote::ControlEndpoint> endpoint;
    QObject context;
};

class ServiceFrontEndTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ui_front_end_test";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }

    ServiceFrontEndTest() : service(dir) {
        a = MakeFrontEnd(aMessages);
        b = MakeFrontEnd(bMessages);
        EXPECT_TRUE(QTest::qWaitFor([this] { return a->Attached() && b->Attached(); }, 5000));
    }

    std::filesystem::path Socket() const { return dir / "runtime/control"; }
    std::unique_ptr<FrontEnd> MakeFrontEnd(platform::Messages& messages) {
        auto frontEnd = std::make_unique<FrontEnd>(FrontEndOptions{
            .socketFile = Socket(), .messages = &messages, .retryMilliseconds = 100});
        frontEnd->Start();
        return frontEnd;
    }
    template <typename T>
    static T* Child(FrontEnd& frontEnd, const char* name) {
        T* child = frontEnd.mainWindow().findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    test::TempDir dir;
    Service service;
    platform::ScriptedMessages aMessages, bMessages;
    std::unique_ptr<FrontEnd> a, b;
};

TEST_F(ServiceFrontEndTest, BothFrontEndsShowTheCoresStateAndOnesCommandReachesTheOther) {
    for (FrontEnd* frontEnd : {a.get(), b.get()}) {
        EXPECT_EQ(frontEnd->tray().Hint(), service.tray.Hint());
        EXPECT_EQ(frontEnd->tray().Picture(), service.tray.Picture());
        EXPECT_EQ(Child<QLineEdit>(*frontEnd, "editGateway")->text().toStdString(),
                  service.core->controls().editGateway);
        EXPECT_EQ(frontEnd->mirror().LogLines(), service.core->log().Lines());
    }
    ASSERT_FALSE(b->tray().Checked(TrayMenuItem::WhiteListOn));

    a->tray().Action(TrayMenuItem::WhiteListOn)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return b->tray().Checked(TrayMenuItem::WhiteListOn); }));
    EXPECT_TRUE(service.tray.Checked(TrayMenuItem::WhiteListOn));
    EXPECT_FALSE(b->tray().Checked(TrayMenuItem::WhiteListOff));
    EXPECT_TRUE(Child<QCheckBox>(*b, "CheckBoxUseWhiteList")->isChecked());

    // A tick in B's settings window reaches the core and A's window without any button.
    QCheckBox* autoLock = Child<QCheckBox>(*b, "CheckBoxAutoLock");
    const bool before = autoLock->isChecked();
    autoLock->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Child<QCheckBox>(*a, "CheckBoxAutoLock")->isChecked() != before; }));
    EXPECT_NE(service.core->controls().CheckBoxAutoLock, before);

    // korvanectl, beside them on the same socket.
    QProcess korvanectl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KORVANE_RUNTIME_DIR", QString::fromStdString((dir / "runtime").string()));
    korvanectl.setProcessEnvironment(environment);
    korvanectl.start(KORVANE_PROGRAM_DIR "korvanectl", {"activate"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return korvanectl.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(korvanectl.exitCode(), 0) << korvanectl.readAllStandardError().toStdString();
    EXPECT_TRUE(service.tray.Checked(TrayMenuItem::Activate));
    EXPECT_TRUE(QTest::qWaitFor([this] {
        return a->tray().Checked(TrayMenuItem::Activate) &&
               b->tray().Checked(TrayMenuItem::Activate);
    }));
    EXPECT_EQ(a->tray().Hint(), service.tray.Hint());
}

TEST_F(ServiceFrontEndTest, TheExitQuestionIsAnsweredInTheFrontEndThatAskedAndTheCoreGoesOn) {
    aMessages.answers = {platform::MessageAnswer::Cancel};
    Child<QPushButton>(*a, "ButtonExit")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !aMessages.shown.empty(); }));
    EXPECT_EQ(aMessages.shown[0].caption, "Завершение работы Korvane");
    QTest::qWait(100);
    EXPECT_FALSE(service.core->Ended());
    EXPECT_TRUE(bMessages.shown.empty());
    EXPECT_TRUE(service.headless.shown.empty());

    // The core still serves: B's command goes through.
    b->tray().Action(TrayMenuItem::WhiteListOn)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return a->tray().Checked(TrayMenuItem::WhiteListOn); }));

    // "Выгрузить" answered Yes in B: the wall is switched off, the core ends and both
    // front-ends end with it.
    bMessages.answers = {platform::MessageAnswer::Yes};
    b->tray().Action(TrayMenuItem::MenuExit)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return service.core->Ended(); }));
    EXPECT_EQ(service.shell.programEnds, 1);
    EXPECT_TRUE(service.tray.Checked(TrayMenuItem::Deactivate));
    EXPECT_TRUE(QTest::qWaitFor([this] { return a->mirror().Ended() && b->mirror().Ended(); }));
    EXPECT_EQ(aMessages.shown.size(), 1u);
}

// A front-end of our own making, byte by byte, so that it can vanish at the worst moment. It
// blocks: run it on a thread or in a child process, while this thread handles the core's events.
class RawPeer {
  public:
    explicit RawPeer(const std::filesystem::path& socketFile) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketFile.c_str(), sizeof(address.sun_path) - 1);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawPeer() { Close(); }
    bool Connected() const { return connected_; }
    bool Send(const remote::Json& message) {
        const std::string frame = remote::EncodeFrame(message);
        return send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(frame.size());
    }
    // The next message of the type, within five seconds.
    std::optional<remote::Json> WaitFor(const std::string& type) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            while (auto message = decoder_.Next()) {
                if ((*message)["type"] == type) return message;
            }
            pollfd ready{fd_, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline || poll(&ready, 1, 100) < 0)
                return std::nullopt;
            char buffer[65536];
            if (!(ready.revents & POLLIN)) continue;
            const ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
            if (got <= 0) return std::nullopt;
            decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    remote::FrameDecoder decoder_{remote::kMaxEventPayload};
};

TEST_F(ServiceFrontEndTest, AFrontEndThatDisconnectsWhileItsBoxIsOpenCancelsIt) {
    std::atomic<bool> done = false;
    std::optional<remote::Json> box;
    std::thread leaving([&] {
        RawPeer peer(Socket());
        peer.Send({{"type", "hello"}, {"version", remote::kProtocolVersion}});
        if (peer.WaitFor("snapshot"))
            peer.Send({{"type", "command"}, {"id", 1}, {"command", "ButtonExitClick"}});
        box = peer.WaitFor("box");
        done = true;
    });  // and the peer is gone with the box open
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
    leaving.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(box);
    EXPECT_EQ((*box)["message"]["caption"], "Завершение работы Korvane");

    // Cancelled: the core goes on, nobody else was asked, and the others are served.
    b->tray().Action(TrayMenuItem::WhiteListOn)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return a->tray().Checked(TrayMenuItem::WhiteListOn); }));
    EXPECT_FALSE(service.core->Ended());
    EXPECT_TRUE(aMessages.shown.empty());
    EXPECT_TRUE(bMessages.shown.empty());
    EXPECT_TRUE(service.headless.shown.empty());
    EXPECT_EQ(service.frontEnds.AttachedCount(), 2u);
}

TEST_F(ServiceFrontEndTest, AFrontEndWhoseCoreGoesAwaySaysSoOnceAndAttachesAgain) {
    service.endpoint.reset();  // the service stops...
    ASSERT_TRUE(QTest::qWaitFor([this] { return a->tray().Hint() == kCoreLostHint; }));
    EXPECT_FALSE(a->Attached());
    service.tray.SetHint("Korvane (активирована)");
    service.endpoint = std::make_unique<remote::ControlEndpoint>(  // ...and is back
        Socket(), event_loop::MakePostToUiThread(), *service.core, service.frontEnds,
        platform::AccessRule::OfThisProcess());
    ASSERT_TRUE(QTest::qWaitFor([this] { return a->Attached() && b->Attached(); }, 5000));
    EXPECT_EQ(a->tray().Hint(), "Korvane (активирована)");
    EXPECT_EQ(b->tray().Hint(), "Korvane (активирована)");
}

// The core stays away for many retry periods: the front-end keeps trying, shows only its own
// exit meanwhile, and comes back with the core's state of now.
TEST_F(ServiceFrontEndTest, WhileTheCoreIsAwayOnlyExitWorksAndTheFrontEndKeepsTrying) {
    service.endpoint.reset();
    ASSERT_TRUE(QTest::qWaitFor([this] { return a->tray().Hint() == kCoreLostHint; }));
    QTest::qWait(1000);  // ten retries find nobody
    EXPECT_FALSE(a->Attached());
    EXPECT_FALSE(a->mainWindow().isEnabled());
    EXPECT_FALSE(a->checkWindow().isEnabled());
    for (const auto& [item, name] : tray::kTrayMenuItemNames)
        EXPECT_EQ(a->tray().Enabled(item), item == TrayMenuItem::MenuExit) << name;

    service.core->RunMenuCommand(TrayMenuItem::Activate);  // the core moved on meanwhile
    service.endpoint = std::make_unique<remote::ControlEndpoint>(
        Socket(), event_loop::MakePostToUiThread(), *service.core, service.frontEnds,
        platform::AccessRule::OfThisProcess());
    ASSERT_TRUE(QTest::qWaitFor([this] { return a->Attached() && b->Attached(); }, 3000));
    EXPECT_TRUE(a->mainWindow().isEnabled());
    EXPECT_TRUE(a->checkWindow().isEnabled());
    EXPECT_NE(a->tray().Hint(), kCoreLostHint);
    for (const auto& [item, name] : tray::kTrayMenuItemNames) {
        EXPECT_EQ(a->tray().Enabled(item), service.tray.Enabled(item)) << name;
        EXPECT_EQ(a->tray().Checked(item), service.tray.Checked(item)) << name;
    }
    EXPECT_TRUE(a->tray().Checked(TrayMenuItem::Activate));
}

// With the period a user's front-end has: the core back after two failed retries is found
// within the next period.
TEST_F(ServiceFrontEndTest, AFrontEndWithTheUsualPeriodAttachesAgainWithinThreeSeconds) {
    auto usual =
        std::make_unique<FrontEnd>(FrontEndOptions{.socketFile = Socket(), .messages = &aMessages});
    usual->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return usual->Attached(); }, 5000));
    service.endpoint.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !usual->Attached(); }, 5000));
    QTest::qWait(4500);
    service.endpoint = std::make_unique<remote::ControlEndpoint>(
        Socket(), event_loop::MakePostToUiThread(), *service.core, service.frontEnds,
        platform::AccessRule::OfThisProcess());
    EXPECT_TRUE(QTest::qWaitFor([&] { return usual->Attached(); }, 3000));
}

// ---- A user who is neither root nor in the group (root only: a test user is made) ----

std::optional<passwd> TestUser() {
    constexpr const char* kName = "korvane-test-user";
    if (!getpwnam(kName)) {
        const std::string add = std::string("useradd --system --no-create-home --shell ") +
                                "/usr/sbin/nologin " + kName + " >/dev/null 2>&1";
        if (std::system(add.c_str()) != 0) return std::nullopt;
    }
    const passwd* user = getpwnam(kName);
    return user ? std::optional<passwd>(*user) : std::nullopt;
}

// Runs `body` in a child process as the user; its exit status.
int AsUser(const passwd& user, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0)
            _exit(99);
        _exit(body());
    }
    int status = 0;
    if (!QTest::qWaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 20000)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ServiceFrontEndTest, AUserOutsideTheGroupIsRefusedAndToldWhatToDo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a test user";
    const std::optional<passwd> user = TestUser();
    if (!user) GTEST_SKIP() << "useradd is not available";
    chmod(dir.path().c_str(), 0755);
    chmod((dir / "runtime").c_str(), 0755);

    // The socket's mode keeps the user out: the program says what to do and ends. The user runs
    // a copy of it, since the build tree may be closed to others (a clone under /root).
    const std::filesystem::path program = dir / "for-the-user/korvane";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(KORVANE_PROGRAM_DIR "korvane", program);
    std::filesystem::permissions(program.parent_path(), std::filesystem::perms(0755));
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    const std::string errors = dir.Write("errors.txt", "").string();
    chmod(errors.c_str(), 0666);
    const int refusedProgram = AsUser(*user, [&] {
        const int out = open(errors.c_str(), O_WRONLY | O_TRUNC);
        dup2(out, STDERR_FILENO);
        setenv("KORVANE_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(program.c_str(), "korvane", nullptr);
        return 98;
    });
    EXPECT_EQ(refusedProgram, 1);
    EXPECT_NE(dir.Read("errors.txt").find("sudo usermod -aG korvane $USER"), std::string::npos)
        << dir.Read("errors.txt");

    // With the socket opened to everyone, the server's own check refuses the user.
    ASSERT_EQ(chmod(Socket().c_str(), 0666), 0);
    const int refusedPeer = AsUser(*user, [&] {
        RawPeer peer(Socket());
        if (!peer.Connected() ||
            !peer.Send({{"type", "hello"}, {"version", remote::kProtocolVersion}}))
            return 2;
        const std::optional<remote::Json> refused = peer.WaitFor("refused");
        if (!refused) return 3;
        return (*refused)["reason"] == platform::AccessRefusedText() ? 0 : 4;
    });
    EXPECT_EQ(refusedPeer, 0);
    const int refusedRequest = AsUser(*user, [&] {
        try {
            platform::SendControlRequest(Socket(), "27971", std::chrono::seconds(3));
            return 5;
        } catch (const platform::ControlSocketError& error) {
            const std::string said = error.what();
            return said.find("usermod -aG korvane korvane-test-user") != std::string::npos ? 0 : 6;
        }
    });
    EXPECT_EQ(refusedRequest, 0) << "a line request is refused with how to join the group";
    EXPECT_FALSE(service.tray.Checked(TrayMenuItem::Activate));
    EXPECT_EQ(service.frontEnds.AttachedCount(), 2u);
}

}  // namespace
}  // namespace korvane::ui
