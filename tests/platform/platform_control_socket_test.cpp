/*
 * Tests the control socket server and the korvanectl client. ControlSocketTest starts a
 * ControlServer in a temp runtime folder and posts its handlers to a test UiQueue, so requests are
 * handled only while Await or RunUntil drains that queue on the test thread; blocking clients
 * therefore run on other threads through std::async. Raw clients and Connect write bytes straight
 * to the socket to probe framing, deadlines and connection caps. KorvanectlTest runs the built
 * korvanectl through a shell with KORVANE_RUNTIME_DIR set to the test folder and checks its exit
 * status and output against scripted answers. Tests acting as a second user do so only as root.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "platform/control_socket.h"
#include "support/temp_dir.h"
#include "support/ui_queue.h"

namespace korvane::platform {
namespace {

using namespace std::chrono_literals;

// A control server in a temp runtime folder whose handler runs on the test's own thread.
class ControlSocketTest : public ::testing::Test {
  protected:
    // Every server here listens at the path ControlSocketPath derives from the temp folder; the
    // mode test expects that path to be the folder's "control" file.
    std::filesystem::path socketFile() const { return ControlSocketPath(dir.path()); }

    // Each handled request is logged, and handledOnUiThread turns false for good if any request
    // runs off the thread that built the fixture. The post function only queues the task on ui, so
    // nothing is handled until the test drains the queue.
    void StartServer(std::function<std::string(const std::string&)> answer,
                     ControlLimits limits = {}) {
        // emplace destroys a server still held before the new one binds the same path.
        server.emplace(
            socketFile(), [this](std::function<void()> task) { ui.Post(std::move(task)); },
            [this, answer](const std::string& request) {
                requests.push_back(request);
                handledOnUiThread = handledOnUiThread && std::this_thread::get_id() == uiThread;
                return answer(request);
            },
            limits);
    }

    // The handler keeps every request unanswered; the test answers them later.
    void StartDeferringServer(ControlLimits limits = {}) {
        // The handler stores each ControlRequest instead of answering; the test later calls Answer
        // on the stored copies, and dropping the last copy unanswered closes its connection.
        server.emplace(
            socketFile(), [this](std::function<void()> task) { ui.Post(std::move(task)); },
            [this](const ControlRequest& request) { held.push_back(request); }, limits);
    }

    // Runs the UI thread's tasks until the client is done.
    template <typename T>
    T Await(std::future<T>& client) {
        // Polls the future every 10 ms and, between polls, runs every queued UI task, since the
        // client can only finish once its request was handled here. The ten-second deadline keeps
        // a hung server from stalling the run; a future still not ready then fails the
        // expectation, and get blocks until it is.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (client.wait_for(10ms) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline)
            ui.RunUntil([&] { return ui.Pending() == 0; });
        EXPECT_EQ(client.wait_for(0s), std::future_status::ready);
        return client.get();
    }

    // The blocking client call runs on another thread because the test thread must stay free to
    // run the handler.
    std::string Ask(const std::string& request) {
        auto answer = std::async(std::launch::async,
                                 [&] { return SendControlRequest(socketFile(), request, 10s); });
        return Await(answer);
    }

    // Writes raw bytes as a client would, optionally closing its sending side, and reads to EOF.
    std::future<std::string> RawClient(std::string bytes, bool closeSending) {
        // Captures bytes and the flag by value, since the caller's string may be gone when the
        // task runs.
        return std::async(std::launch::async, [this, bytes, closeSending] {
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // snprintf truncates a path longer than sun_path rather than writing past it.
            std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketFile().c_str());
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                close(fd);
                return std::string("connect failed");
            }
            (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            // Closing the sending side gives the server EOF, which is what ends a request that has
            // no newline.
            if (closeSending) shutdown(fd, SHUT_WR);
            std::string answer;
            char buffer[64];
            ssize_t got;
            while ((got = recv(fd, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, got);
            close(fd);
            return answer;
        });
    }

    test::TempDir dir;
    test::UiQueue ui;
    // Captured when the fixture is built, on the same thread that later drains ui.
    std::thread::id uiThread = std::this_thread::get_id();
    std::vector<std::string> requests;
    std::vector<ControlRequest> held;
    bool handledOnUiThread = true;
    std::optional<ControlServer> server;
};

TEST_F(ControlSocketTest, RequestIsHandledOnTheUiThreadAndAnsweredOnItsConnection) {
    StartServer([](const std::string& request) { return request == "27991" ? "27992 3" : "?"; });
    EXPECT_EQ(Ask("27991"), "27992 3");
    EXPECT_EQ(requests, std::vector<std::string>{"27991"});
    EXPECT_TRUE(handledOnUiThread);
}

TEST_F(ControlSocketTest, SocketIsInTheRuntimeFolderWithModeRwForOwnerAndGroup) {
    StartServer([](const std::string&) { return "0"; });
    struct stat info {};
    ASSERT_EQ(lstat((dir / "control").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0660u);
}

// Both clients connect before either is awaited, and each must get the answer to its own request,
// not the other's.
TEST_F(ControlSocketTest, EachConnectionGetsItsOwnAnswer) {
    StartServer([](const std::string& request) { return "answer " + request; });
    auto first = std::async(std::launch::async,
                            [&] { return SendControlRequest(socketFile(), "27971", 10s); });
    auto second = std::async(std::launch::async,
                             [&] { return SendControlRequest(socketFile(), "27972", 10s); });
    EXPECT_EQ(Await(first), "answer 27971");
    EXPECT_EQ(Await(second), "answer 27972");
}

TEST_F(ControlSocketTest, RequestFraming) {
    struct Case {
        std::string bytes;
        bool closeSending;
        std::string handled;  // "" when the request must not reach the handler
    };
    // A request ends at its first line end: a trailing carriage return is dropped and later bytes
    // are ignored. An empty line, a line longer than kMaxControlRequest, and 4096 bytes with no
    // line end on a connection left open all get dropped.
    const Case cases[] = {
        {"27991\n", false, "27991"},
        {"27991\r\n", false, "27991"},
        {"27991\nrest is ignored\n", false, "27991"},
        {"KORVANEUniqString", true, "KORVANEUniqString"},  // line ended by closing
        {"\n", false, ""},
        {std::string(kMaxControlRequest + 1, '7') + "\n", false, ""},
        {std::string(4096, '7'), false, ""},
    };
    StartServer([](const std::string& request) { return "got " + request; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 20));
        requests.clear();
        auto answer = RawClient(c.bytes, c.closeSending);
        // get blocks without draining ui, so a dropped case passes only if the server closes the
        // connection by itself.
        if (c.handled.empty()) {
            // dropped: the connection closes unanswered and nothing is posted
            EXPECT_EQ(answer.get(), "");
            EXPECT_EQ(ui.Pending(), 0u);
            EXPECT_TRUE(requests.empty());
        } else {
            // The server appends a newline that the handler's text lacked.
            EXPECT_EQ(Await(answer), "got " + c.handled + "\n");
            EXPECT_EQ(requests, std::vector<std::string>{c.handled});
        }
    }
}

// An empty handler answer sends nothing: the client sees the connection close and gets an empty
// string.
TEST_F(ControlSocketTest, EmptyAnswerClosesTheConnection) {
    StartServer([](const std::string&) { return ""; });
    EXPECT_EQ(Ask("27991"), "");
    EXPECT_EQ(requests.size(), 1u);
}

// No server was started, so nothing listens at the path; the error text must say the program is
// not running.
TEST_F(ControlSocketTest, NoProgramRunningIsAClearError) {
    try {
        SendControlRequest(socketFile(), "27991", 1s);
        FAIL() << "no server runs";
    } catch (const ControlSocketError& error) {
        EXPECT_NE(std::string(error.what()).find("not running"), std::string::npos) << error.what();
    }
}

TEST_F(ControlSocketTest, ClientGivesUpWhenNoAnswerComesInTime) {
    // Ask is not used here, so nothing drains ui; the handler never runs and the client must throw
    // after its 200 ms timeout instead of waiting on.
    StartServer([](const std::string&) { return "0"; });  // the UI thread never runs it
    EXPECT_THROW(SendControlRequest(socketFile(), "27991", 200ms), ControlSocketError);
}

// The server must take over a leftover socket file like this one instead of failing because the
// path exists.
TEST_F(ControlSocketTest, StaleSocketOfAnEndedCopyIsReplaced) {
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketFile().c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(fd);  // bound, never listened: what a killed copy leaves behind
    }
    StartServer([](const std::string&) { return "27992 0"; });
    EXPECT_EQ(Ask("27991"), "27992 0");
}

// A second server at a live socket's path must throw and leave the first one answering. A regular
// file at the path must also make construction throw, and its contents must stay untouched.
TEST_F(ControlSocketTest, LiveServerOrOtherFileAtThePathIsLeftAlone) {
    StartServer([](const std::string&) { return "first"; });
    auto noop = [](std::function<void()>) {};
    auto answer = [](const std::string&) { return std::string("second"); };
    EXPECT_THROW(ControlServer(socketFile(), noop, answer), ControlSocketError);
    EXPECT_EQ(Ask("27991"), "first");

    dir.Write("other", "a user's file");
    EXPECT_THROW(ControlServer(dir / "other", noop, answer), ControlSocketError);
    EXPECT_EQ(dir.Read("other"), "a user's file");
}

// The request is posted but the server is destroyed before ui runs it. Destruction must unlink the
// socket and close the pending connection unanswered, and the task still run later by Await must
// not reach the handler.
TEST_F(ControlSocketTest, StoppedServerRemovesItsSocketAndClosesPendingRequestsUnanswered) {
    StartServer([](const std::string&) { return "27981 0"; });
    auto answer = std::async(std::launch::async,
                             [&] { return SendControlRequest(socketFile(), "27971", 10s); });
    while (ui.Pending() == 0) std::this_thread::sleep_for(1ms);  // posted, not yet run
    server.reset();
    EXPECT_FALSE(std::filesystem::exists(socketFile()));
    EXPECT_EQ(Await(answer), "");
    EXPECT_TRUE(requests.empty());
}

// A connected client socket of the test's own.
int Connect(const std::filesystem::path& socketFile) {
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketFile.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return fd;
}

// Whether the server has closed the connection (all that was sent before is read away).
bool ClosedByServer(int fd, std::chrono::milliseconds wait = 0ms) {
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + wait;
    // Drains whatever the server sent and reports whether it closed. A poll result of 0 means
    // nothing is readable, so the connection is still open. Readable data is read away and the
    // loop polls again. recv returning 0 is EOF, and an error other than EAGAIN, such as a reset,
    // also counts as closed.
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Example: with a 50 ms wait and 20 ms already spent, poll waits 30 ms; with the default 0
        // ms, or once past the deadline, it only checks.
        if (poll(&ready, 1, std::max<int>(0, static_cast<int>(left.count()))) == 0) return false;
        ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got <= 0) return got == 0 || errno != EAGAIN;
    }
}

TEST_F(ControlSocketTest, ClientSendingItsRequestByteByByteDoesNotHoldUpOthers) {
    // The 20 s request deadline outlasts the test, so the slow client is never dropped for
    // lateness, yet the server must answer others while that line stays unfinished.
    StartServer([](const std::string&) { return "27992 1"; }, {.requestDeadline = 20s});
    int slow = Connect(socketFile());
    std::atomic<bool> done{false};
    // One byte every 200 ms and never a newline, so this request never completes.
    std::thread dribble([&] {
        while (!done) {
            (void)!send(slow, "2", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(200ms);
        }
    });
    auto started = std::chrono::steady_clock::now();
    auto answer = std::async(std::launch::async,
                             [&] { return SendControlRequest(socketFile(), "27991", 3s); });
    EXPECT_EQ(Await(answer), "27992 1");
    // Far below the client's 3 s timeout: the answer must not wait on the slow connection.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(ClosedByServer(slow));  // within its own deadline it keeps its place
    done = true;
    dribble.join();
    close(slow);
}

TEST_F(ControlSocketTest, RequestMustBeCompleteByItsDeadline) {
    // The client below keeps sending a byte, so only a deadline on the whole request, not an idle
    // timeout, can close it.
    StartServer([](const std::string&) { return "0"; }, {.requestDeadline = 300ms});
    int slow = Connect(socketFile());
    auto started = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - started < 5s) {
        (void)!send(slow, "2", 1, MSG_NOSIGNAL);  // a byte every 50 ms, never a line end
        closed = ClosedByServer(slow, 50ms);
    }
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(closed);
    // The lower bound leaves some timer slack under the 300 ms deadline; the upper bound shows the
    // server did not wait out the 5 s loop.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 3s);
    // An incomplete request is never posted to the handler.
    EXPECT_EQ(ui.Pending(), 0u);
    close(slow);
}

TEST_F(ControlSocketTest, IdleConnectionsBeyondTheCapAreDroppedOldestFirst) {
    // The request deadline is long enough that no idle connection expires; only the cap of 64 can
    // close them.
    const ControlLimits limits{.requestDeadline = 60s, .maxConnections = 64};
    StartServer([](const std::string&) { return "27992 0"; }, limits);
    std::vector<int> idle;
    // 200 idle connections far exceed the cap. Ask's connection takes one place, so 63 idle ones
    // stay open: indices 137 to 199, making firstOpen 200 - 63 = 137.
    for (int i = 0; i < 200; ++i) idle.push_back(Connect(socketFile()));
    EXPECT_EQ(Ask("27991"), "27992 0");
    // Room was made for the request: only the newest idle ones are still open.
    std::size_t open = 0, firstOpen = idle.size();
    for (std::size_t i = 0; i < idle.size(); ++i) {
        if (ClosedByServer(idle[i])) continue;
        ++open;
        firstOpen = std::min(firstOpen, i);
    }
    EXPECT_EQ(open, limits.maxConnections - 1);
    EXPECT_EQ(firstOpen, idle.size() - open);
    for (int fd : idle) close(fd);
}

TEST_F(ControlSocketTest, NewcomerIsTurnedAwayWhenEveryPlaceAwaitsItsAnswer) {
    // With a cap of two and both places holding requests that await an answer, nothing can be
    // evicted, so a third client is closed at once rather than queued.
    StartDeferringServer({.maxConnections = 2});
    auto first = RawClient("27971\n", false);
    auto second = RawClient("27972\n", false);
    // RunUntil drains ui until both requests reach the handler; the ASSERT stops the test if it
    // returns false.
    ASSERT_TRUE(ui.RunUntil([&] { return held.size() == 2; }));
    EXPECT_EQ(RawClient("27991\n", false).get(), "");  // closed at once, not queued
    // Answer is called on const copies, and each reply goes back on the connection its request
    // came from.
    for (const ControlRequest& request : held) request.Answer("answer to " + request.Text());
    EXPECT_EQ(first.get(), "answer to 27971\n");
    EXPECT_EQ(second.get(), "answer to 27972\n");
}

TEST_F(ControlSocketTest, ClientThatGaveUpFreesItsPlace) {
    // With one place, the next client can only be taken once the server notices the quitter's
    // close, even though the quitter's request is still held unanswered.
    StartDeferringServer({.maxConnections = 1});
    int quitter = Connect(socketFile());
    ASSERT_EQ(send(quitter, "27972\n", 6, MSG_NOSIGNAL), 6);
    ASSERT_TRUE(ui.RunUntil([&] { return held.size() == 1; }));
    close(quitter);
    auto next = RawClient("27991\n", false);
    ASSERT_TRUE(ui.RunUntil([&] { return held.size() == 2; }));
    held[1].Answer("27992 0");
    EXPECT_EQ(next.get(), "27992 0\n");
    held[0].Answer("lost");  // its client is gone: nothing happens
}

TEST_F(ControlSocketTest, HandlerMayAnswerLaterAndKnowsWhoAsked) {
    StartDeferringServer();
    auto later = RawClient("27972\n", false);
    auto dropped = RawClient("27971\n", false);
    ASSERT_TRUE(ui.RunUntil([&] { return held.size() == 2; }));
    // The two clients race, so each held request is identified by its text.
    const ControlRequest& deactivate = held[0].Text() == "27972" ? held[0] : held[1];
    // Peer gives the client's credentials; both clients belong to this process, so uid and pid
    // match it.
    EXPECT_EQ(deactivate.Peer().uid, geteuid());
    EXPECT_EQ(deactivate.Peer().pid, getpid());
    // The deferring handler has sent nothing, so the client is still waiting after 100 ms.
    EXPECT_EQ(later.wait_for(100ms), std::future_status::timeout);  // nothing sent yet

    deactivate.Answer("27982 0");
    // Only the first Answer reaches the client; the second must neither add to nor break the
    // reply.
    deactivate.Answer("second answers are ignored");
    EXPECT_EQ(later.get(), "27982 0\n");
    held.clear();  // the other request's last copy goes unanswered: its connection closes
    EXPECT_EQ(dropped.get(), "");
}

TEST_F(ControlSocketTest, ClientThatDoesNotReadItsAnswerCostsOnlyItself) {
    // 4 << 20 is 4,194,304 bytes. The 8 MiB queue limit lets the whole answer be queued, so only
    // the 300 ms write deadline can drop it.
    const std::string huge(4 << 20, 'x');  // far more than the socket buffers hold
    StartServer([&](const std::string& request) { return request == "27971" ? huge : "27992 0"; },
                {.writeDeadline = 300ms, .maxQueuedBytes = 8 << 20});
    int stuck = Connect(socketFile());
    // The stuck client sends its request but reads nothing until well after the deadline.
    ASSERT_EQ(send(stuck, "27971\n", 6, MSG_NOSIGNAL), 6);
    ASSERT_TRUE(ui.RunUntil([&] { return requests.size() == 1; }));
    // The other client is answered while the huge answer is still unsent, so one reader's backlog
    // does not block the rest.
    EXPECT_EQ(Ask("27991"), "27992 0");

    std::this_thread::sleep_for(500ms);  // past the write deadline
    std::size_t read = 0;
    char buffer[65536];
    ssize_t got;
    while ((got = recv(stuck, buffer, sizeof(buffer), 0)) > 0) read += got;
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, huge.size());  // dropped, not waited for
    close(stuck);
}

TEST_F(ControlSocketTest, AnswerLargerThanTheQueueIsNotSent) {
    // 2048 bytes exceed the 1024-byte queue limit, so nothing is sent and the client sees the
    // connection close, an empty result.
    StartServer([](const std::string&) { return std::string(2048, 'x'); },
                {.maxQueuedBytes = 1024});
    EXPECT_EQ(Ask("27991"), "");
}

TEST_F(ControlSocketTest, StoppedServerLeavesASocketThatTookItsPlace) {
    StartServer([](const std::string&) { return "0"; });
    // With the socket removed and a regular file put at its path, stopping the server must leave
    // that file, which is not the socket the server made.
    std::filesystem::remove(socketFile());
    dir.Write("control", "a newer copy's");
    server.reset();
    EXPECT_EQ(dir.Read("control"), "a newer copy's");
}

// korvanectl run as its own program against this test's server.
struct CtlRun {
    // The exit code taken by WEXITSTATUS, or -1 when popen failed.
    int status;
    // Standard output, with standard error merged unless Run was told otherwise.
    std::string output;
};

class KorvanectlTest : public ControlSocketTest {
  protected:
    // Standard output, with standard error unless told otherwise; `asUser`: under that user and
    // group id instead of ours; `folder`: another runtime folder than the test's.
    std::future<CtlRun> Run(const std::string& arguments, bool withErrors = true,
                            std::optional<uid_t> asUser = {},
                            std::optional<std::filesystem::path> folder = {}) {
        // The runtime folder is passed in KORVANE_RUNTIME_DIR, single-quoted for the shell.
        std::string command = "KORVANE_RUNTIME_DIR='" + folder.value_or(dir.path()).string() + "' ";
        // setpriv sets the real and effective uid and gid to the given id and drops supplementary
        // groups, so the run keeps none of our group rights.
        if (asUser)
            command += "setpriv --reuid=" + std::to_string(*asUser) +
                       " --regid=" + std::to_string(*asUser) + " --clear-groups ";
        // KORVANE_PROGRAM_DIR joins the adjacent literals at compile time. 2>&1 sends errors into
        // the pipe too, while 2>/dev/null keeps standard output alone.
        command += "'" KORVANE_PROGRAM_DIR "korvanectl' " + arguments +
                   (withErrors ? " 2>&1" : " 2>/dev/null");
        // The command runs on another thread because korvanectl waits for answers that only come
        // once the test thread drains ui in Await.
        return std::async(std::launch::async, [command] {
            CtlRun run{-1, ""};
            FILE* pipe = popen(command.c_str(), "r");
            if (!pipe) return run;
            char buffer[256];
            while (std::fgets(buffer, sizeof(buffer), pipe)) run.output += buffer;
            // pclose returns the wait status, from which WEXITSTATUS takes the exit code.
            run.status = WEXITSTATUS(pclose(pipe));
            return run;
        });
    }
};

TEST_F(KorvanectlTest, EachCommandSendsItsRequestAndRawPrintsTheAnswer) {
    // Each subcommand paired with the request it must send; with --raw the server's answer line is
    // printed as received.
    const std::pair<std::string, std::string> commands[] = {
        {"activate", "27971"}, {"deactivate", "27972"},       {"state", "27991"},
        {"intra", "27995"},    {"show", "KORVANEUniqString"}, {"status", "27993"},
    };
    StartServer([](const std::string& request) { return "answer to " + request; });
    for (const auto& [command, request] : commands) {
        SCOPED_TRACE(command);
        auto run = Run("--raw " + command);
        CtlRun result = Await(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "answer to " + request + "\n");
    }
}

TEST_F(KorvanectlTest, FailuresExitNonZeroWithAMessage) {
    // No server yet: exit status 1 and a message that the program is not running.
    auto notRunning = Run("state");
    CtlRun result = Await(notRunning);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("korvanectl: Korvane is not running"), std::string::npos)
        << result.output;

    StartServer([](const std::string&) { return "0"; });
    // A usage error is one line and a pointer to the help, on standard error only.
    const std::pair<const char*, std::string> bad[] = {
        {"", "no command given"},
        {"reboot", "unknown command \"reboot\""},
        {"state extra", "one command at a time"},
        {"--bogus state", "unknown option \"--bogus\""},
        {"--raw", "no command given"},
        {"--json state", "--json goes only with status"},
        {"--raw status --json", "--json and --raw exclude each other"},
    };
    // Usage errors exit 2 with the exact two-line text. Run again with standard error discarded,
    // they print nothing, so no part goes to standard output.
    for (const auto& [arguments, problem] : bad) {
        SCOPED_TRACE(arguments);
        auto run = Run(arguments);
        result = Await(run);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output,
                  "korvanectl: " + problem + "\nTry \"korvanectl --help\" for more information.\n");
        auto quiet = Run(arguments, false);
        EXPECT_EQ(Await(quiet).output, "");
    }
    // No usage error may reach the server.
    EXPECT_TRUE(requests.empty());
}

// A program that answers as Korvane does: the state bits change only when a switch may happen.
struct FakeWall {
    // The bits reported to state queries. Activate and intra set bit 1 and deactivate clears it,
    // but neither changes anything while bit 4 is set.
    unsigned bits = 0;
    // When false, deactivate still answers normally but bit 1 stays set.
    bool passwordGiven = true;
    std::string Answer(const std::string& request) {
        if (request == "27971" || request == "27995") {
            if (!(bits & 4)) bits |= 1;
            return request == "27971" ? "27981 0" : "27996 0";
        }
        if (request == "27972") {
            if (!(bits & 4) && passwordGiven) bits &= ~1u;
            return "27982 0";
        }
        if (request == "27991") return "27992 " + std::to_string(bits);
        if (request == "KORVANEUniqString") return "0";
        // Unknown requests get an empty answer, so their connection closes unanswered.
        return "";
    }
};

// korvanectl sends the command, then a state query, and prints the bits in words: bit 1 as on or
// off, bit 2 as the white list, bit 4 as activation impossible. It exits 1 when a command leaves
// the opposite state. Example: deactivate from 1 without the password keeps bit 1, so it prints on
// and exits 1.
TEST_F(KorvanectlTest, SaysInWordsWhatCameOfTheCommand) {
    struct Case {
        const char* command;
        unsigned bits;
        bool passwordGiven;
        const char* printed;
        int status;
    } cases[] = {
        {"activate", 0, true, "on\n", 0},
        {"activate", 2, true, "on\nwhite list on\n", 0},
        {"activate", 4, true, "off\nactivation impossible\n", 1},
        {"intra", 0, true, "on\n", 0},
        {"deactivate", 3, true, "off\nwhite list on\n", 0},
        {"deactivate", 1, false, "on\n", 1},  // the password prompt was cancelled
        {"state", 0, true, "off\n", 0},
        {"state", 5, true, "on\nactivation impossible\n", 0},
        {"show", 0, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + std::to_string(c.bits));
        FakeWall wall{c.bits, c.passwordGiven};
        // Each case gets a fresh server over its own wall; the reset at the end frees the socket
        // path for the next case.
        StartServer([&wall](const std::string& request) { return wall.Answer(request); });
        auto run = Run(c.command, false);
        CtlRun result = Await(run);
        EXPECT_EQ(result.output, c.printed);
        EXPECT_EQ(result.status, c.status);
        server.reset();
    }
}

// A newer program also answers what the table holds ("27994 <bits>[ <why>]"): a switch the
// table does not hold fails, and says why.
TEST_F(KorvanectlTest, TellsWhatTheTableHoldsWhereTheProgramSaysIt) {
    const std::string refused =
        "1 of 3 route changes refused (not created): Access is denied. (Operation not permitted)";
    struct Case {
        const char* command;
        std::string tableAnswer;
        const char* printed;
        int status;
        const char* complaint;  // on standard error
    } cases[] = {
        {"activate", "27994 1", "on\n", 0, ""},
        {"activate", "27994 9 " + refused, "", 1,
         "korvanectl: the routing table does not hold the activated state: "},
        {"activate", "27994 5 activation impossible: no adapter", "on\nactivation impossible\n", 1,
         "korvanectl: the wall is requested but cannot be built: activation impossible: no "
         "adapter\n"},
        {"activate", "27994 0 no subnet list: nothing to route", "off\n", 1,
         "korvanectl: the wall stays off: no subnet list: nothing to route\n"},
        {"deactivate", "27994 8 " + refused, "", 1,
         "korvanectl: the routing table does not hold the deactivated state: "},
        {"deactivate", "27994 0", "off\n", 0, ""},
        {"state", "27994 9 " + refused, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " with " + c.tableAnswer);
        StartServer([&c](const std::string& request) -> std::string {
            if (request == "27993") return c.tableAnswer;
            if (request == "27971") return "27981 0";
            if (request == "27972") return "27982 0";
            if (request == "27991") return "27992 0";
            return "";
        });
        auto quiet = Run(c.command, false);
        CtlRun result = Await(quiet);
        // A state query reports a table mismatch but still exits 0; only activate and deactivate
        // fail on it.
        EXPECT_EQ(result.status, c.status);
        // Takes the bits after the six characters of "27994 ". Example: "27994 9 ..." gives "9";
        // "27994 1" has no later space, so find returns npos and substr takes the rest, "1".
        const std::string bits = c.tableAnswer.substr(6, c.tableAnswer.find(' ', 6) - 6);
        // With bit 8 set, only the line carrying the refusal reason is checked, not the whole
        // output.
        if (std::stoi(bits) & 8) {
            EXPECT_NE(result.output.find("not in the routing table: " + refused + "\n"),
                      std::string::npos)
                << result.output;
        } else {
            EXPECT_EQ(result.output, c.printed);
        }
        // The quiet output is kept to compare with a run that also captures standard error; cases
        // with no complaint must print exactly the same.
        const std::string printed = result.output;
        auto loud = Run(c.command);
        result = Await(loud);
        if (*c.complaint == '\0') {
            EXPECT_EQ(result.output, printed);
        } else {
            EXPECT_NE(result.output.find(c.complaint), std::string::npos) << result.output;
        }
        server.reset();
    }
}

// `status` labels every fact; `status --json` gives the same as one object a script can read,
// with the reason exactly as the program gave it.
TEST_F(KorvanectlTest, StatusTellsEveryFactInLinesAndInJson) {
    // The reason holds quotes, a backslash and a tab, so the JSON must escape them and still parse
    // back to the same text.
    const std::string refused = "1 of 3 route changes refused: \"Access\" is \\denied\t(EPERM)";
    struct Case {
        std::string tableAnswer;  // to 27993; empty: an older program that closes unanswered
        std::string stateAnswer;  // to 27991
        int status;
        std::string lines;      // all of standard output without --json
        nlohmann::json object;  // standard output with --json; null: none
    } cases[] = {
        {"27994 1",
         "27992 1",
         0,
         "wall:           on (requested)\nrouting table:  holds the activated state\n"
         "white list:     off\nactivation:     possible\n",
         {{"wall_requested", "on"},
          {"table_holds_state", true},
          {"white_list", false},
          {"activation_possible", true},
          {"reason", nullptr},
          {"state_bits", 1}}},
        {"27994 9 " + refused,
         "27992 1",
         0,
         "wall:           on (requested)\nrouting table:  does not hold the activated state\n"
         "white list:     off\nactivation:     possible\nreason:         " +
             refused + "\n",
         {{"wall_requested", "on"},
          {"table_holds_state", false},
          {"white_list", false},
          {"activation_possible", true},
          {"reason", refused},
          {"state_bits", 9}}},
        {"27994 6 activation impossible: no adapter",
         "27992 6",
         0,
         "wall:           off (requested)\nrouting table:  holds the deactivated state\n"
         "white list:     on\nactivation:     impossible\n"
         "reason:         activation impossible: no adapter\n",
         {{"wall_requested", "off"},
          {"table_holds_state", true},
          {"white_list", true},
          {"activation_possible", false},
          {"reason", "activation impossible: no adapter"},
          {"state_bits", 6}}},
        {"",
         "27992 3",
         0,
         "wall:           on (requested)\nrouting table:  not told (an older Korvane)\n"
         "white list:     on\nactivation:     possible\n",
         {{"wall_requested", "on"},
          {"table_holds_state", nullptr},
          {"white_list", true},
          {"activation_possible", true},
          {"reason", nullptr},
          {"state_bits", 3}}},
        {"", "bogus", 1, "", nullptr},
        {"27994 x", "", 1, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tableAnswer + " / " + c.stateAnswer);
        // An empty table answer closes that request unanswered, which korvanectl reports as an
        // older program; the remaining facts still come from the state answer.
        StartServer([&c](const std::string& request) -> std::string {
            if (request == "27993") return c.tableAnswer;
            if (request == "27991") return c.stateAnswer;
            return "";
        });
        auto lines = Run("status", false);
        CtlRun result = Await(lines);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.lines);
        auto json = Run("status --json", false);
        result = Await(json);
        EXPECT_EQ(result.status, c.status);
        if (c.object.is_null()) {
            EXPECT_EQ(result.output, "");
        } else {
            // The --json output must be exactly one line holding one object.
            EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1)
                << result.output;
            // With exceptions off, parse yields a discarded value on bad text, which never equals
            // the expected object, so malformed output fails here instead of throwing.
            EXPECT_EQ(nlohmann::json::parse(result.output, nullptr, false), c.object)
                << result.output;
        }
        // Failing cases print nothing to standard output but must explain on standard error.
        if (c.status != 0) {
            auto loud = Run("status");
            EXPECT_NE(Await(loud).output.find("korvanectl: "), std::string::npos);
        }
        server.reset();
    }
}

// The socket let the user in but the program's access rule did not: korvanectl says how to join
// the group rather than that nobody answered, whatever the command.
TEST_F(KorvanectlTest, RefusedByTheProgramSaysHowToJoinTheGroup) {
    // Every request gets kControlRefusedAnswer, so each command, raw or not, must exit 1 with the
    // same join-the-group hint.
    StartServer([](const std::string&) { return std::string(kControlRefusedAnswer); });
    // The user name expected in the usermod part of the hint.
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    const std::string said =
        "korvanectl: Korvane is running, but you lack the right to control "
        "it. Members of the group \"korvane\" may: ask an administrator to "
        "add you (usermod -aG korvane " +
        std::string(me->pw_name) + "), then log in again.\n";
    for (const char* command : {"state", "activate", "status", "status --json", "--raw show"}) {
        SCOPED_TRACE(command);
        auto run = Run(command);
        CtlRun result = Await(run);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, said);
    }
}

// The program ends between the command's answer and the state query that follows it.
TEST_F(KorvanectlTest, AProgramThatStopsAfterAnsweringIsSaidToHaveStopped) {
    for (const char* command : {"activate", "deactivate", "intra"}) {
        SCOPED_TRACE(command);
        // Only the state query after the command is closed unanswered; korvanectl must say the
        // program stopped after its answer and not call that answer unexpected.
        StartServer([](const std::string& request) -> std::string {
            return request == "27991" ? "" : "27981 0";  // ending: closed unanswered
        });
        auto run = Run(command);
        CtlRun result = Await(run);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find("Korvane answered \"27981 0\" and then stopped"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(result.output.find("unexpected answer"), std::string::npos) << result.output;
        server.reset();
    }
}

TEST_F(KorvanectlTest, HelpAndVersionNeedNoProgram) {
    // Help is recognised as an option, as a command and after --raw, and must print usage without
    // any server.
    for (const char* help : {"--help", "-h", "help", "--raw --help"}) {
        SCOPED_TRACE(help);
        auto run = Run(help, false);
        CtlRun result = Await(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output.rfind("usage: korvanectl", 0), 0u) << result.output;
        EXPECT_NE(result.output.find("deactivate"), std::string::npos);
    }
    auto run = Run("--version", false);
    CtlRun result = Await(run);
    EXPECT_EQ(result.status, 0);
    // The expected version text comes from the same build macro the program uses.
    EXPECT_EQ(result.output, std::string("korvanectl ") + KORVANE_VERSION_TEXT + "\n");
    EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace korvane::platform

namespace korvane::platform {
namespace {

constexpr uid_t kOtherUser = 54321;  // an id no account here uses

// Another user's program in a folder that user made first, writable by all, answering every
// request with "27982 0" in Korvane's place. Killed with the object.
class SpoofServer {
  public:
    // The child drops to kOtherUser, makes the folder with mode 0777, binds and listens, then
    // writes one byte to the pipe. The parent blocks reading that byte, so Started is true only
    // once the socket is listening.
    explicit SpoofServer(const std::filesystem::path& folder) {
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // With the umask cleared, mkdir's 0777 is not reduced, and the folder stays writable
            // by all.
            umask(0);
            // setgid comes first, because once setuid gives up root, changing the group would no
            // longer be allowed.
            if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(1);
            if (mkdir(folder.c_str(), 0777) != 0) _exit(1);
            int listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof(address.sun_path), "%s",
                          (folder / "control").c_str());
            if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                listen(listener, 4) != 0)
                _exit(1);
            (void)!write(ready[1], "r", 1);
            // Answers each connection with the same line, whatever it read, until the destructor
            // kills the child.
            for (;;) {
                int client = accept(listener, nullptr, nullptr);
                char buffer[64];
                (void)!recv(client, buffer, sizeof(buffer), 0);
                (void)!send(client, "27982 0\n", 8, MSG_NOSIGNAL);
                close(client);
            }
        }
        // The parent closes its write end so that a child exiting early makes read return 0
        // instead of blocking forever.
        close(ready[1]);
        char byte;
        started_ = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~SpoofServer() {
        // SIGKILL ends the endless accept loop, and waitpid reaps the child so no zombie remains.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool Started() const { return started_; }

  private:
    pid_t pid_;
    bool started_ = false;
};

TEST_F(KorvanectlTest, AnswerFromAFolderSomeoneElseMadeIsNotBelieved) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
    // A sticky world-writable parent, as /tmp is.
    const auto shared = dir / "tmp";
    // The folder is made with mode 0 and then given 01777 by chmod, because mkdir's mode is
    // reduced by the umask, which would strip the write bits.
    ASSERT_EQ(mkdir(shared.c_str(), 0), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    // The temp folder must be searchable by the other user, or the child could not reach the
    // shared folder.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const auto folder = shared / "korvane-0";
    SpoofServer spoof(folder);
    ASSERT_TRUE(spoof.Started());
    // The socket itself would answer...
    EXPECT_EQ(SendControlRequest(folder / "control", "27991", 5s), "27982 0");
    // ...but korvanectl does not ask a socket in a folder it cannot trust.
    auto run = Run("deactivate", true, std::nullopt, folder);
    CtlRun result = Await(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output.find("27982"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("belongs to uid 54321, not to you"), std::string::npos)
        << result.output;
}

// As root, the server runs as root and korvanectl as kOtherUser, and each folder mode refuses it
// at a different step. As any other user, the socket's own mode is cleared so that even its owner
// is refused.
TEST_F(KorvanectlTest, UserWithoutTheRightIsToldTheProgramRunsAndHowToGetIt) {
    StartServer([](const std::string&) { return "27992 0"; });
    struct Case {
        mode_t folderMode;
        std::string said;
    };
    std::vector<Case> cases;
    std::optional<uid_t> user;
    if (geteuid() == 0) {
        // root's program, its socket for root and its group; an ordinary user asks
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        user = kOtherUser;
        // The group named is the one of what refuses: the socket belongs to the control group
        // where it exists, the folder to root's.
        struct stat socketInfo {};
        ASSERT_EQ(stat(socketFile().c_str(), &socketInfo), 0);
        const group* owner = getgrgid(socketInfo.st_gid);
        ASSERT_NE(owner, nullptr);
        // Where ControlGroupId returns non-zero, the socket's group must be the control group,
        // otherwise root's.
        EXPECT_EQ(std::string(owner->gr_name), platform::ControlGroupId() ? "korvane" : "root");
        const auto how = [](const std::string& name) {
            return "Members of the group \"" + name +
                   "\" may: ask an administrator to add you (usermod -aG " + name +
                   " 54321), then log in again.";
        };
        // With 0755 the user reaches the socket but its mode refuses the connect, so the message
        // names the socket and its group. With 0750 and 0700 the folder refuses first and is named
        // instead, and 0700 leaves no group to join.
        cases = {{0755, "Korvane is running, but you lack the right to control it (" +
                            socketFile().string() + ": Permission denied). " + how(owner->gr_name)},
                 {0750, "you lack the right to reach Korvane (" + dir.path().string() +
                            ": Permission denied). " + how("root")},
                 // root alone may get in: root is named once
                 {0700, "you lack the right to reach Korvane (" + dir.path().string() +
                            ": Permission denied). Run this as root.\n"}};
    } else {
        ASSERT_EQ(chmod(socketFile().c_str(), 0), 0);  // the owner without the right
        cases = {{0700, "Korvane is running, but you lack the right to control it"}};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderMode);
        ASSERT_EQ(chmod(dir.path().c_str(), c.folderMode), 0);
        auto run = Run("state", true, user);
        CtlRun result = Await(run);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
    }
    // No refused attempt may reach the handler.
    EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace korvane::platform
