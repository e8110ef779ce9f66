// A front-end's mirror of a core elsewhere: it commands only once it holds the core's state,
// sends only what the user changed, and an older state from the core does not undo typing it
// has not yet confirmed.
#include <gtest/gtest.h>

#include "remote/core_mirror.h"

namespace korvane::remote {
namespace {

// Each test builds a mirror over recording views and collects every message it sends in sent.
class CoreMirrorTest : public testing::Test {
  protected:
    CoreMirrorTest()
        : mirror({tray, messages, shell}, [this](const Json& m) { sent.push_back(m); }) {}

    void Attach(settings::Controls core = {}) {
        mirror.Received({{"type", "welcome"}, {"version", kProtocolVersion}});
        mirror.Received({{"type", "snapshot"},
                         {"state",
                          {{"controls", ControlsToJson(core)},
                           {"log", {{"from", 0}, {"lines", {"a", "b"}}, {"selected", 1}}}}}});
    }

    // Changed wraps raw JSON as a "changed" message, so a test can send any partial state.
    void Changed(const char* state) {
        mirror.Received({{"type", "changed"}, {"state", Json::parse(state)}});
    }

    tray::RecordingTrayView tray;
    platform::ScriptedMessages messages;
    core::RecordingShellView shell;
    std::vector<Json> sent;
    // Declared last, so the views and sent already exist when the constructor hands them to it.
    CoreMirror mirror;
};

// A command sent before the welcome, or after the welcome but before the snapshot, is dropped
// rather than queued, so sent stays empty until Attach.
TEST_F(CoreMirrorTest, NothingIsCommandedBeforeTheCoresStateArrived) {
    EXPECT_EQ(mirror.Hello()["version"], kProtocolVersion);
    mirror.Run({core::UiCommand::ButtonApplyClick, std::nullopt});
    mirror.Received({{"type", "welcome"}, {"version", kProtocolVersion}});
    mirror.Run({core::UiCommand::ButtonApplyClick, std::nullopt});
    EXPECT_TRUE(sent.empty());
    Attach();
    mirror.Run({core::UiCommand::ButtonApplyClick, std::nullopt});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].contains("controls")) << "nothing was edited";
}

TEST_F(CoreMirrorTest, OnlyEditsTravelAndTypingSurvivesAnOlderState) {
    settings::Controls core;
    core.editGateway = "10.20.30.1";
    Attach(core);
    EXPECT_EQ(mirror.controls().editGateway, "10.20.30.1");

    mirror.controls().editGateway = "10.20.30.9";
    // Even a None command sends a message when the controls differ from the core's. The message
    // carries only the changed field.
    mirror.Run({core::UiCommand::None, std::nullopt});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["controls"], Json({{"editGateway", "10.20.30.9"}}));
    mirror.Run({core::UiCommand::None, std::nullopt});
    EXPECT_EQ(sent.size(), 1u) << "an edit alone, once sent, is not sent again";

    // The core's news from before the edit arrived there: the typing stays, the rest is taken.
    Changed(R"({"controls": {"editGateway": "10.20.30.1", "EditUrl": "x"}})");
    // The edit is not yet confirmed, so the older value from the core is ignored for editGateway
    // while EditUrl is still taken.
    EXPECT_EQ(mirror.controls().editGateway, "10.20.30.9");
    EXPECT_EQ(mirror.controls().EditUrl, "x");

    // Once the core confirmed the edit, its word counts again (a handler may have changed it).
    mirror.Received({{"type", "reply"}, {"id", sent[0]["id"]}});
    // After the reply with the edit's id, the pending edit is released and the core's value wins.
    Changed(R"({"controls": {"editGateway": "1.1.1.1"}})");
    EXPECT_EQ(mirror.controls().editGateway, "1.1.1.1");
}

TEST_F(CoreMirrorTest, TheLogFollowsFromWhereTheCoreSaysItChanged) {
    Attach();
    // With from 2 the line is added after "a" and "b". With from 0 everything from the start is
    // replaced, leaving only "z".
    Changed(R"({"log": {"from": 2, "lines": ["c"], "selected": 2}})");
    EXPECT_EQ(mirror.LogLines(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(mirror.LogSelectedIndex(), 2);
    Changed(R"({"log": {"from": 0, "lines": ["z"], "selected": -1}})");
    EXPECT_EQ(mirror.LogLines(), std::vector<std::string>{"z"});
}

TEST_F(CoreMirrorTest, BoxesAreAnsweredThroughThisSessionsViews) {
    Attach();
    messages.answers = {platform::MessageAnswer::No};
    shell.typedPasswords = {"secret"};
    mirror.Received({{"type", "box"},
                     {"box", 7},
                     {"kind", "message"},
                     {"message", MessageToJson({"?", "Korvane", platform::MessageIcon::Question,
                                                platform::MessageButtons::YesNo})}});
    mirror.Received({{"type", "box"}, {"box", 8}, {"kind", "password"}});
    mirror.Received({{"type", "box"}, {"box", 9}, {"kind", "new-password"}});
    // Each answer names its box id. The message answer is sent by name, the password box gets the
    // typed text, and box 9 answers with null text.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], Json({{"type", "answer"}, {"box", 7}, {"answer", "No"}}));
    EXPECT_EQ(sent[1], Json({{"type", "answer"}, {"box", 8}, {"text", "secret"}}));
    EXPECT_EQ(sent[2], Json({{"type", "answer"}, {"box", 9}, {"text", nullptr}}));
    // The buttons given in the JSON reach the message view unchanged.
    EXPECT_EQ(messages.shown.at(0).buttons, platform::MessageButtons::YesNo);
}

TEST_F(CoreMirrorTest, TheCoresEndOrRefusalIsPassedOn) {
    std::string refusal;
    bool ended = false;
    mirror.onRefused = [&](const std::string& reason) { refusal = reason; };
    mirror.onEnded = [&] { ended = true; };
    // A refusal before the handshake passes its reason on and leaves the mirror unattached.
    mirror.Received({{"type", "refused"}, {"reason", "sudo usermod -aG korvane $USER"}});
    EXPECT_EQ(refusal, "sudo usermod -aG korvane $USER");
    EXPECT_FALSE(mirror.Attached());
    Attach();
    mirror.Received({{"type", "ended"}});
    EXPECT_TRUE(ended);
    EXPECT_TRUE(mirror.Ended());
    mirror.Run({core::UiCommand::ButtonApplyClick, std::nullopt});
    // The list is still empty, so neither the refusal nor the handshake sent anything, and a Run
    // after the end sends nothing either.
    EXPECT_TRUE(sent.empty()) << "an ended core is sent nothing";
}

}  // namespace
}  // namespace korvane::remote
