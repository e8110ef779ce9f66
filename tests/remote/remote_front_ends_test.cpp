// The core's remote view without sockets: a core on the sim network built over the front-ends'
// seams, peers that are only recorders. Who may attach, what a front-end is sent, where a box
// goes and what happens when its front-end goes away.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "../core/core_rig.h"
#include "platform/peer_credentials.h"
#include "remote/front_ends.h"

namespace korvane::remote {
namespace {

// RecordingLink is a PeerLink that sends nothing. It keeps every message per peer in the order
// sent, and every peer it was asked to close, so a test can check what each front-end was sent
// without any socket.
class RecordingLink : public PeerLink {
  public:
    // A peer's first Send creates its entry, and later messages are appended, so the order within
    // a peer is the send order.
    void Send(PeerId peer, const Json& message) override { sent[peer].push_back(message); }
    // Only records the request; nothing is closed. Tests compare this vector to see which peers
    // the front-ends would drop, and in which order.
    void CloseAfterSending(PeerId peer) override { closed.push_back(peer); }
    // Returns the messages sent to one peer whose "type" field equals `type`, in send order. The
    // result is empty for a peer that was never sent anything.
    std::vector<Json> OfType(PeerId peer, const std::string& type) const {
        std::vector<Json> found;
        // Without this guard, at() below would throw for a peer with no entry.
        if (!sent.count(peer)) return found;
        for (const Json& message : sent.at(peer)) {
            if (message["type"] == type) found.push_back(message);
        }
        return found;
    }
    std::map<PeerId, std::vector<Json>> sent;
    std::vector<PeerId> closed;
};

// The uid and gid handed to the front-ends as `.access`. Credentials with this uid, or with this
// group as primary or supplementary group, or with uid 0, are let in by the first test.
constexpr uid_t kOwner = 4000;
constexpr gid_t kGroup = 4100;

class FrontEndsTest : public testing::Test {
  protected:
    // frontEnds is built from rig's tray, messages and shell, which is why rig is declared before
    // it. Blocking waits go to Wait, and posted tasks are queued in `posted` until a test calls
    // RunPosted.
    FrontEndsTest()
        : frontEnds({.tray = rig.tray,
                     .messages = rig.messages,
                     .shell = rig.shell,
                     .interactive = false,
                     .serviceMode = true,
                     .access = {kOwner, kGroup},
                     .waitUntil = [this](const std::function<bool()>& done) { Wait(done); },
                     .post = [this](std::function<void()> task) { posted.push_back(task); }}) {
        // The subnet list and these two settings are written before the core is built and started,
        // so they are in place when it reads them.
        rig.WriteSubnetList();
        // A service somebody has configured.
        rig.Put("Version", "1.2b");
        rig.Put("Tarvel_Adapter", "eth0");
        // The core is given the front-ends' messages, tray and shell seams rather than the rig's.
        // Every box, tray change and shell call therefore goes through FrontEnds. With nobody
        // attached, the tests find boxes in rig.messages instead.
        core = std::make_unique<core::KorvaneCore>(
            core::CorePlatform{rig.ipHelper,
                               rig.registry,
                               frontEnds.messages(),
                               frontEnds.tray(),
                               frontEnds.shell(),
                               rig.refreshTimer,
                               rig.renewTimer,
                               rig.balloonTimer,
                               rig.clock,
                               [] { return std::make_unique<test::FakeHttpGet>(); },
                               rig.resolver,
                               rig.dir.path() / "program/",
                               rig.dir.path() / "program/korvane",
                               true,
                               {}});
        // The core is attached and the recording link is set before Start, and every test expects
        // Start to succeed.
        frontEnds.Attach(*core);
        frontEnds.SetLink(&link);
        EXPECT_TRUE(core->Start());
    }

    // What arrives while a box is open: the queued events, in order.
    void Wait(const std::function<bool()>& done) {
        // Stands in for the nested event loop while a box is open: it runs the queued events one
        // at a time until done() holds.
        while (!done()) {
            if (whileWaiting.empty()) {
                // If the queue runs dry first, the test fails, and `waitingPeer` (0 unless a test
                // sets it) is reported gone. This lets the box finish instead of looping forever.
                ADD_FAILURE() << "a box waits and nothing more will come";
                return frontEnds.PeerGone(waitingPeer);
            }
            // The event is taken off the queue before it runs, because the event itself may push
            // more events or start another Wait.
            auto event = std::move(whileWaiting.front());
            whileWaiting.pop_front();
            event();
        }
    }

    // The tasks posted to the event loop, as it runs them once the current event is done.
    void RunPosted() {
        // A task may post further tasks; they are run in the same pass, oldest first.
        while (!posted.empty()) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }
    // Answers a recorded box message, echoing its "box" id so the front-ends can match the answer
    // to the open box.
    void Answer(PeerId peer, const Json& box, const std::string& answer) {
        frontEnds.Received(peer, {{"type", "answer"}, {"box", box["box"]}, {"answer", answer}});
    }

    // By default the peer has pid 0 and the core's own uid and gid, which is allowed. After
    // arriving, the peer sends a hello with the current kProtocolVersion.
    PeerId Attach(PeerId peer, platform::PeerCredentials who = {0, kOwner, kOwner, {}}) {
        frontEnds.PeerArrived(peer, who);
        frontEnds.Received(peer, {{"type", "hello"}, {"version", kProtocolVersion}});
        return peer;
    }
    void Command(PeerId peer, const std::string& name, Json extra = Json::object()) {
        // Command ids count up from 1 across the whole test, so replies can be matched to
        // commands. Fields in `extra` (argument, controls) are merged in and can replace these.
        Json message = {{"type", "command"}, {"id", ++commands}, {"command", name}};
        message.update(extra);
        frontEnds.Received(peer, message);
    }

    // Declared in this order on purpose: rig must exist before frontEnds reads it. core, declared
    // after frontEnds, is destroyed before the front-ends whose seams it holds.
    test::CoreRig rig;
    RecordingLink link;
    FrontEnds frontEnds;
    std::unique_ptr<core::KorvaneCore> core;
    // The events Wait runs while a box is open. Each test pushes here what its front-ends do
    // during that box.
    std::deque<std::function<void()>> whileWaiting;
    // Tasks handed to `.post`, held until RunPosted runs them.
    std::deque<std::function<void()>> posted;
    PeerId waitingPeer = 0;
    // The id of the last command sent, so the next Command uses one more.
    int commands = 0;
};

// Five peers with distinct pids, ids 1 to 5: the first four qualify as root, as owner or through
// the group, and only the stranger is refused and closed.
TEST_F(FrontEndsTest, RootTheOwnerAndGroupMembersAttachOthersAreToldWhatToDo) {
    const std::vector<std::pair<platform::PeerCredentials, bool>> cases = {
        {{1, 0, 0, {}}, true},                  // root
        {{2, kOwner, kOwner, {}}, true},        // the user the core runs as
        {{3, 4242, kGroup, {}}, true},          // the group as primary group
        {{4, 4243, 4243, {27, kGroup}}, true},  // the group among the others
        {{5, 4244, 4244, {27, 100}}, false},    // a stranger
    };
    PeerId peer = 0;
    for (const auto& [who, allowed] : cases) {
        // Each case gets a fresh peer id, so OfType sees only that case's messages.
        Attach(++peer, who);
        EXPECT_EQ(link.OfType(peer, "welcome").size(), allowed ? 1u : 0u) << "uid " << who.uid;
        EXPECT_EQ(link.OfType(peer, "snapshot").size(), allowed ? 1u : 0u) << "uid " << who.uid;
        const std::vector<Json> refused = link.OfType(peer, "refused");
        ASSERT_EQ(refused.size(), allowed ? 0u : 1u) << "uid " << who.uid;
        if (!allowed) {
            EXPECT_EQ(refused[0]["reason"], platform::AccessRefusedText());
            EXPECT_NE(platform::AccessRefusedText().find("sudo usermod -aG korvane $USER"),
                      std::string::npos);
            // Only the stranger is in `closed`. Allowed peers before it were never closed.
            EXPECT_EQ(link.closed, std::vector<PeerId>{peer});
        }
    }
    // Four of the five cases are allowed, and all four stay attached.
    EXPECT_EQ(frontEnds.AttachedCount(), 4u);
}

// Neither peer attaches: one sends a hello with a version one higher than kProtocolVersion, the
// other sends a command before any hello.
TEST_F(FrontEndsTest, AWrongVersionOrAnythingBeforeTheHelloIsRefused) {
    frontEnds.PeerArrived(1, {0, kOwner, kOwner, {}});
    frontEnds.Received(1, {{"type", "hello"}, {"version", kProtocolVersion + 1}});
    frontEnds.PeerArrived(2, {0, kOwner, kOwner, {}});
    frontEnds.Received(2, {{"type", "command"}, {"id", 1}, {"command", "ButtonExitClick"}});
    EXPECT_EQ(link.OfType(1, "refused").size(), 1u);
    EXPECT_EQ(link.OfType(2, "refused").size(), 1u);
    EXPECT_EQ(frontEnds.AttachedCount(), 0u);
    // The exit command from a peer without a hello was not run.
    EXPECT_FALSE(core->Ended());
}

TEST_F(FrontEndsTest, TheSnapshotHoldsTheStateAndLaterOnlyWhatChangedIsSent) {
    core->log().AddLogLine("first line", false);
    Attach(1);
    const Json snapshot = link.OfType(1, "snapshot").at(0)["state"];
    EXPECT_EQ(snapshot["tray"]["hint"], rig.tray.Hint());
    EXPECT_EQ(snapshot["controls"]["editGateway"], core->controls().editGateway);
    EXPECT_EQ(snapshot["log"]["from"], 0);
    EXPECT_EQ(snapshot["log"]["lines"].back(), "first line");

    // A Publish with nothing new sends no "changed" message at all.
    frontEnds.Publish();
    EXPECT_TRUE(link.OfType(1, "changed").empty()) << "nothing changed";

    core->log().AddLogLine("second line", true);
    rig.tray.SetHint("Korvane (активирована)");
    frontEnds.Publish();
    const std::vector<Json> changed = link.OfType(1, "changed");
    ASSERT_EQ(changed.size(), 1u);
    const Json state = changed[0]["state"];
    // Only the hint changed, so the tray part holds that single field.
    EXPECT_EQ(state["tray"], Json({{"hint", "Korvane (активирована)"}}));
    EXPECT_EQ(state["log"]["lines"], Json::array({"second line"}));
    // "from" is the index of the first new line. If the snapshot held N lines, the second line
    // arrives with from = N.
    EXPECT_EQ(state["log"]["from"], snapshot["log"]["lines"].size());
    // Controls did not change, so that key is left out entirely.
    EXPECT_FALSE(state.contains("controls"));
}

TEST_F(FrontEndsTest, ACommandRunsTheHandlerWithTheFrontEndsEditsAndEveryoneSeesTheResult) {
    Attach(1);
    Attach(2);
    // The "controls" field carries the front-end's edits, which are applied to the core's controls
    // along with running the handler; EditUrl becoming "x" shows this.
    Command(1, "TrayMenuItemClick",
            {{"argument", "WhiteListOn"}, {"controls", {{"EditUrl", "x"}}}});
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::WhiteListOn));
    EXPECT_TRUE(core->controls().CheckBoxUseWhiteList);
    EXPECT_EQ(core->controls().EditUrl, "x");
    // The reply, with the command's id, goes only to the sender. Peer 2 sees the result only
    // through "changed".
    EXPECT_EQ(link.OfType(1, "reply").at(0)["id"], 1);
    EXPECT_TRUE(link.OfType(2, "reply").empty());
    for (PeerId peer : {1, 2}) {
        const Json state = link.OfType(peer, "changed").back()["state"];
        EXPECT_EQ(state["tray"]["checked"]["WhiteListOn"], true) << peer;
        EXPECT_EQ(state["controls"]["CheckBoxUseWhiteList"], true) << peer;
    }
}

// An editGateway given as a number gets an error reply. An unknown name gets "unknown command".
// Neither changes the gateway or raises a box.
TEST_F(FrontEndsTest, AMalformedCommandIsAnsweredWithAnErrorAndChangesNothing) {
    Attach(1);
    const std::string gateway = core->controls().editGateway;
    Command(1, "ButtonApplyClick", {{"controls", {{"editGateway", 7}}}});
    Command(1, "NoSuchHandler");
    const std::vector<Json> replies = link.OfType(1, "reply");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[0].contains("error"));
    EXPECT_EQ(replies[1]["error"], "unknown command");
    EXPECT_EQ(core->controls().editGateway, gateway);
    EXPECT_TRUE(rig.messages.shown.empty());
}

TEST_F(FrontEndsTest, ABoxGoesToTheFrontEndWhoseCommandRaisedItAndItsAnswerIsTaken) {
    Attach(1);
    Attach(2);
    // Runs while the exit box is open. By then peer 2, whose command raised the box, holds it.
    whileWaiting.push_back([this] {
        const Json box = link.OfType(2, "box").at(0);
        EXPECT_EQ(box["message"]["caption"], "Завершение работы Korvane");
        // Another front-end's command is handled while the box is open.
        Command(1, "TrayMenuItemClick", {{"argument", "WhiteListOn"}});
        frontEnds.Received(2, {{"type", "answer"}, {"box", box["box"]}, {"answer", "Yes"}});
    });
    // Command returns only after the box is answered, because the core's wait is routed to Wait,
    // which runs the event above.
    Command(2, "ButtonExitClick");
    EXPECT_TRUE(link.OfType(1, "box").empty());
    EXPECT_TRUE(core->Ended());
    EXPECT_EQ(rig.shell.programEnds, 1);
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Deactivate));
    for (PeerId peer : {1, 2}) EXPECT_EQ(link.OfType(peer, "ended").size(), 1u) << peer;
    // Ending the core sends "ended" to both peers and closes them in id order.
    EXPECT_EQ(link.closed, (std::vector<PeerId>{1, 2}));
}

// The exit box is asked of peer 1. When peer 1 leaves while the box is open, the box is cancelled,
// the exit does not happen and nobody else is asked.
TEST_F(FrontEndsTest, AFrontEndThatGoesAwayWhileItsBoxIsOpenCancelsIt) {
    Attach(1);
    Attach(2);
    whileWaiting.push_back([this] {
        EXPECT_EQ(link.OfType(1, "box").size(), 1u);
        frontEnds.PeerGone(1);
    });
    Command(1, "ButtonExitClick");
    EXPECT_FALSE(core->Ended());
    EXPECT_EQ(rig.shell.programEnds, 0);
    EXPECT_TRUE(rig.messages.shown.empty()) << "nobody else is asked";
    EXPECT_TRUE(link.OfType(2, "box").empty());
    // Only peer 2 is left attached.
    EXPECT_EQ(frontEnds.AttachedCount(), 1u);
}

TEST_F(FrontEndsTest, WithNoFrontEndAttachedABoxGoesToTheHeadlessView) {
    core->RunUiCommand({core::UiCommand::ButtonExitClick, std::nullopt});
    ASSERT_EQ(rig.messages.shown.size(), 1u) << "no front-end: this process's own messages";
    EXPECT_TRUE(core->Ended()) << "the scripted stand-in answered Yes";
}

// A request from another program (HandleControlRequest) raises a password box. It goes to peer 1,
// the first attached front-end, and never to peer 2.
TEST_F(FrontEndsTest, AnotherProgramsRequestAsksThePasswordOfTheFirstFrontEnd) {
    rig.shell.newPasswords.push_back("secret");
    core->controls().CheckBoxPassword = true;
    // With nobody attached, the new password is taken from rig.shell.newPasswords, which was
    // queued just above.
    core->CheckBoxPasswordClick();  // set while nobody is attached
    core->RunMenuCommand(tray::TrayMenuItem::Activate);
    ASSERT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Activate));
    Attach(1);
    Attach(2);
    whileWaiting.push_back([this] {
        const Json box = link.OfType(1, "box").at(0);
        EXPECT_EQ(box["kind"], "password");
        frontEnds.Received(1, {{"type", "answer"}, {"box", box["box"]}, {"text", "secret"}});
    });
    // The answer to the control request comes only after the password box is answered.
    EXPECT_EQ(core->HandleControlRequest("27972"), "27982 0");
    EXPECT_TRUE(link.OfType(2, "box").empty());
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::Deactivate));
}

// The new-password box and, later, the password boxes all go to peer 1, the front-end whose
// command needs them.
TEST_F(FrontEndsTest, ASettingsPasswordIsAskedOfTheFrontEndThatWantsTheWindow) {
    Attach(1);
    // The set-password dialog of the front-end gives the new password.
    whileWaiting.push_back([this] {
        const Json box = link.OfType(1, "box").at(0);
        EXPECT_EQ(box["kind"], "new-password");
        frontEnds.Received(1, {{"type", "answer"}, {"box", box["box"]}, {"text", "secret"}});
    });
    Command(1, "CheckBoxPasswordClick", {{"controls", {{"CheckBoxPassword", true}}}});
    EXPECT_FALSE(core->PasswordDigest().empty());

    // A wrong password keeps the window closed; the right one opens it in that session.
    for (const char* typed : {"wrong", "secret"}) {
        whileWaiting.push_back([this, typed] {
            const Json box = link.OfType(1, "box").back();
            EXPECT_EQ(box["kind"], "password");
            frontEnds.Received(1, {{"type", "answer"}, {"box", box["box"]}, {"text", typed}});
        });
        Command(1, "TrayMenuItemClick", {{"argument", "Settings"}});
    }
    // Only the pass with the right password sends "show".
    const std::vector<Json> shows = link.OfType(1, "show");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0]["window"], "settings");
    EXPECT_FALSE(rig.shell.visible) << "the service shows no window of its own";
}

// ---- One question at a time ----

const Json kEmptyGateway = {{"controls", {{"editGateway", ""}}}};

// An Apply with an empty gateway edit (kEmptyGateway) raises a box. While that box waits for peer
// 1, nothing is nested inside it, but other work goes on.
TEST_F(FrontEndsTest, WhileAQuestionWaitsNoOtherIsNestedAndEverythingElseGoesOn) {
    Attach(1);
    Attach(2);
    whileWaiting.push_back([this] {
        ASSERT_EQ(link.OfType(1, "box").size(), 1u);
        // The asker's further commands wait for its answer instead of raising boxes in the box.
        for (int i = 0; i < 7; ++i) Command(1, "ButtonApplyClick", kEmptyGateway);
        EXPECT_EQ(link.OfType(1, "box").size(), 1u);
        EXPECT_TRUE(link.OfType(1, "reply").empty());
        // The control socket, a newcomer and another front-end's commands are served; a box
        // the other front-end's command would raise is not asked.
        EXPECT_EQ(core->HandleControlRequest("27991").rfind("27992 ", 0), 0u);
        Attach(3);
        EXPECT_EQ(link.OfType(3, "snapshot").size(), 1u);
        Command(2, "TrayMenuItemClick", {{"argument", "WhiteListOn"}});
        // This Apply would raise a box. It is refused with kQuestionOpenError, as checked below,
        // rather than being asked of anybody.
        Command(2, "ButtonApplyClick", kEmptyGateway);
        EXPECT_TRUE(link.OfType(2, "box").empty());
        // The asker goes away: its question and held commands go with it.
        frontEnds.PeerGone(1);
    });
    Command(1, "ButtonApplyClick", kEmptyGateway);
    // Whatever was posted during the box runs now. Afterwards no question is open, and peer 1's
    // held Applies raised no further boxes, since peer 1 has gone.
    RunPosted();
    EXPECT_FALSE(frontEnds.QuestionOpen());
    EXPECT_EQ(link.OfType(1, "box").size(), 1u);
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::WhiteListOn));
    const std::vector<Json> replies = link.OfType(2, "reply");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_FALSE(replies[0].contains("error"));
    EXPECT_EQ(replies[1]["error"], kQuestionOpenError);
    EXPECT_TRUE(rig.messages.shown.empty()) << "nobody else was asked";
    // Every queued event was run; none were left over.
    EXPECT_TRUE(whileWaiting.empty());
}

// Commands held during a question run one by one, in order, after it is answered. Each may raise
// its own box, which is then asked in its turn.
TEST_F(FrontEndsTest, HeldCommandsRunInOrderOnceTheQuestionIsAnsweredEachAskingInTurn) {
    Attach(1);
    whileWaiting.push_back([this] {
        Command(1, "ButtonApplyClick", kEmptyGateway);
        Command(1, "TrayMenuItemClick", {{"argument", "WhiteListOn"}});
        Answer(1, link.OfType(1, "box").at(0), "Ok");
    });
    // Runs when the held Apply raises the second box. The held tray command still waits behind it.
    whileWaiting.push_back([this] {
        ASSERT_EQ(link.OfType(1, "box").size(), 2u) << "the held command's own box, after";
        EXPECT_FALSE(rig.tray.Checked(tray::TrayMenuItem::WhiteListOn)) << "not before its turn";
        Answer(1, link.OfType(1, "box").at(1), "Ok");
    });
    Command(1, "ButtonApplyClick", kEmptyGateway);
    // When Command returns, only the first command has been answered. The two held commands run
    // from RunPosted.
    EXPECT_EQ(link.OfType(1, "reply").size(), 1u);
    RunPosted();
    const std::vector<Json> replies = link.OfType(1, "reply");
    ASSERT_EQ(replies.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Replies carry ids 1, 2, 3 in the order the commands were sent.
        EXPECT_EQ(replies[i]["id"], i + 1);
        EXPECT_FALSE(replies[i].contains("error")) << i;
    }
    EXPECT_TRUE(rig.tray.Checked(tray::TrayMenuItem::WhiteListOn));
}

// kMaxHeldCommands + 1 commands sent during the question are one too many. The peer is refused and
// closed, and its question closes with it.
TEST_F(FrontEndsTest, AFrontEndThatKeepsSendingWhileItsQuestionWaitsIsDropped) {
    Attach(1);
    whileWaiting.push_back([this] {
        for (std::size_t i = 0; i <= kMaxHeldCommands; ++i) Command(1, "None");
    });
    Command(1, "ButtonApplyClick", kEmptyGateway);
    EXPECT_EQ(link.OfType(1, "refused").size(), 1u);
    EXPECT_EQ(link.closed, std::vector<PeerId>{1});
    EXPECT_EQ(frontEnds.AttachedCount(), 0u);
    EXPECT_FALSE(frontEnds.QuestionOpen());
}

// CancelQuestions during the exit box cancels the box, so the core does not end and the held tray
// command never runs. Every later command gets the stopping error.
TEST_F(FrontEndsTest, AStopRequestCancelsTheWaitingQuestionAndRunsNothingMore) {
    Attach(1);
    Attach(2);
    whileWaiting.push_back([this] {
        Command(1, "TrayMenuItemClick", {{"argument", "WhiteListOn"}});  // held
        frontEnds.CancelQuestions();
    });
    Command(1, "ButtonExitClick");
    RunPosted();
    EXPECT_FALSE(core->Ended()) << "a cancelled exit question ends nothing";
    Command(2, "TrayMenuItemClick", {{"argument", "WhiteListOn"}});
    EXPECT_FALSE(rig.tray.Checked(tray::TrayMenuItem::WhiteListOn));
    EXPECT_EQ(link.OfType(2, "reply").at(0)["error"], "Korvane is stopping");
    // Nobody is asked any more, not even this process's own view.
    core->RunUiCommand({core::UiCommand::ButtonExitClick, std::nullopt});
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(link.OfType(2, "box").size(), 0u);
}

// A box the core raises on its own, while peer 1's question waits, is shown by the rig's messages.
// It is never sent to peer 2.
TEST_F(FrontEndsTest, TheCoresOwnBoxWhileAQuestionWaitsGoesToThisProcesssView) {
    Attach(1);
    Attach(2);
    whileWaiting.push_back([this] {
        // A timer's or another program's box: nobody is attached for it.
        core->RunUiCommand({core::UiCommand::ButtonApplyClick, std::nullopt});
        frontEnds.PeerGone(1);
    });
    // Set on the core directly, since this command carries no controls field.
    core->controls().editGateway = "";
    Command(1, "ButtonApplyClick");
    EXPECT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_TRUE(link.OfType(2, "box").empty());
}

}  // namespace
}  // namespace korvane::remote
