// The front-end protocol's frames and state codec: a stream cut anywhere gives the same
// messages; anything that is not a frame of ours breaks the stream instead of being guessed at.
#include <gtest/gtest.h>

#include "remote/protocol.h"

namespace korvane::remote {
namespace {

// The second message has non-ASCII text, quotes and a newline. The stream is fed in chunks of 1, 3
// and 8 bytes, and then whole; every way of cutting it must give back the same two messages.
TEST(RemoteProtocolTest, MessagesComeBackWhateverTheStreamIsCutInto) {
    const Json first = {{"type", "hello"}, {"version", 1}};
    const Json second = {{"type", "command"}, {"text", "Деактивировать \"стену\"\n"}};
    const std::string stream = EncodeFrame(first) + EncodeFrame(second);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{8}, stream.size()}) {
        FrameDecoder decoder(kMaxRequestPayload);
        std::vector<Json> got;
        // The last piece may be shorter than `chunk`, because substr clamps at the end of the
        // string.
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            decoder.Feed(std::string_view(stream).substr(at, chunk));
            while (auto message = decoder.Next()) got.push_back(*message);
        }
        EXPECT_EQ(got, (std::vector<Json>{first, second})) << "chunk " << chunk;
        EXPECT_FALSE(decoder.Broken());
        // After both frames are taken, no bytes are left waiting.
        EXPECT_EQ(decoder.Pending(), 0u);
    }
}

// A frame is "kvne", then 4 length bytes, then the JSON dump. For {"type":"hello"}, a 16-byte
// dump, the frame is 24 bytes long and byte 4 is 16.
TEST(RemoteProtocolTest, FramesStartWithALowerCaseLetterUnlikeTheOldRequests) {
    const std::string frame = EncodeFrame({{"type", "hello"}});
    EXPECT_EQ(frame.substr(0, 4), "kvne");
    EXPECT_EQ(frame.size(), 8 + Json({{"type", "hello"}}).dump().size());
    EXPECT_EQ(static_cast<unsigned char>(frame[4]), Json({{"type", "hello"}}).dump().size());
}

// Builds `magic` followed by `length` in 4 bytes, lowest byte first. For example, length 2 gives
// the bytes 02 00 00 00.
std::string Header(std::uint32_t length, std::string magic = "kvne") {
    for (int i = 0; i < 4; ++i) magic.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return magic;
}

// Each bad prefix is followed by a valid frame. Once the stream is broken, that frame must not be
// recovered either.
TEST(RemoteProtocolTest, WhatIsNotOurFrameBreaksTheStream) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"an old one-line request", "27991\n\n\n\n"},
        {"a wrong magic", Header(2, "KVNE") + "{}"},
        {"an over-long frame, refused from its header", Header(kMaxRequestPayload + 1)},
        {"a payload that is not JSON", Header(5) + "{nope"},
        {"JSON that is not an object", Header(7) + "[1,2,3]"},
        {"an object without a type", Header(8) + "{\"a\":1}"},
        {"a type that is not text", Header(10) + "{\"type\":1}"},
    };
    for (const Case& c : cases) {
        FrameDecoder decoder(kMaxRequestPayload);
        decoder.Feed(c.bytes + EncodeFrame({{"type", "hello"}}));
        EXPECT_EQ(decoder.Next(), std::nullopt) << c.what;
        EXPECT_TRUE(decoder.Broken()) << c.what;
        EXPECT_EQ(decoder.Next(), std::nullopt) << c.what << ": nothing after a break";
    }
}

// With all but the last byte fed, nothing comes out, the stream is not broken, and every byte fed
// is held.
TEST(RemoteProtocolTest, AnUnfinishedFrameWaitsForTheRest) {
    FrameDecoder decoder(kMaxRequestPayload);
    const std::string frame = EncodeFrame({{"type", "answer"}, {"box", 3}});
    decoder.Feed(frame.substr(0, frame.size() - 1));
    EXPECT_EQ(decoder.Next(), std::nullopt);
    EXPECT_FALSE(decoder.Broken());
    EXPECT_EQ(decoder.Pending(), frame.size() - 1);
    decoder.Feed(frame.substr(frame.size() - 1));
    EXPECT_EQ(decoder.Next(), Json({{"type", "answer"}, {"box", 3}}));
}

// Three fields differ between the two sets of controls, so the patch has exactly three entries.
// Applying it makes the two equal, and diffing again gives an empty patch.
TEST(RemoteProtocolTest, ControlsTravelAsTheFieldsThatChanged) {
    settings::Controls core;
    settings::Controls edited = core;
    edited.editGateway = "10.0.0.1";
    edited.comboAdapters.items = {"eth0", "wlan0"};
    edited.listboxPluginsChecked = {true, false};
    const Json patch = ChangedFields(ControlsToJson(core), ControlsToJson(edited));
    EXPECT_EQ(patch.size(), 3u) << patch.dump();

    PatchControls(core, patch);
    EXPECT_EQ(ControlsToJson(core), ControlsToJson(edited));
    // The adapter items are also compared directly, not only through their JSON.
    EXPECT_EQ(core.comboAdapters.items, edited.comboAdapters.items);
    EXPECT_TRUE(ChangedFields(ControlsToJson(core), ControlsToJson(edited)).empty());
}

// Each patch gives a field a value of the wrong kind. PatchControls throws, and editGateway keeps
// its old value, even when the patch itself targets editGateway.
TEST(RemoteProtocolTest, APatchOfTheWrongShapeChangesNothing) {
    settings::Controls controls;
    controls.editGateway = "10.0.0.1";
    for (const char* patch : {R"({"editGateway": 5})", R"({"CheckBoxAutorun": "yes"})",
                              R"({"comboAdapters": {"items": [1]}})"}) {
        settings::Controls copy = controls;
        EXPECT_THROW(PatchControls(copy, Json::parse(patch)), Json::exception) << patch;
        EXPECT_EQ(copy.editGateway, "10.0.0.1");
    }
}

// The tray's hint, picture, check marks and enabled states go through JSON into a fresh view and
// come out equal.
TEST(RemoteProtocolTest, TheTrayTravelsWithEveryMarkAndPicture) {
    tray::RecordingTrayView core;
    core.SetHint("Korvane (активирована)");
    core.SetPicture(tray::TrayPicture::UnavailableActivated);
    core.SetChecked(tray::TrayMenuItem::Activate, true);
    core.SetEnabled(tray::TrayMenuItem::Deactivate, false);
    tray::RecordingTrayView mirror;
    ApplyTray(mirror, TrayToJson(core));
    EXPECT_EQ(TrayToJson(mirror), TrayToJson(core));
    EXPECT_EQ(mirror.Picture(), tray::TrayPicture::UnavailableActivated);
    EXPECT_FALSE(mirror.Enabled(tray::TrayMenuItem::Deactivate));
}

// The cases show which answer a box takes when nobody answers it. Cancel is used when the buttons
// include it, even over a Yes default (YesNoCancel). Otherwise the default button is used; with no
// default, Ok gives Ok and YesNo gives Yes.
TEST(RemoteProtocolTest, ABoxNobodyCanAnswerTakesCancelElseItsDefault) {
    using platform::MessageAnswer;
    using platform::MessageButtons;
    const std::vector<std::tuple<MessageButtons, std::optional<MessageAnswer>, MessageAnswer>>
        cases = {
            {MessageButtons::Ok, std::nullopt, MessageAnswer::Ok},
            {MessageButtons::OkCancel, std::nullopt, MessageAnswer::Cancel},
            {MessageButtons::YesNoCancel, MessageAnswer::Yes, MessageAnswer::Cancel},
            {MessageButtons::YesNo, MessageAnswer::No, MessageAnswer::No},
            {MessageButtons::YesNo, std::nullopt, MessageAnswer::Yes},
        };
    for (const auto& [buttons, defaultButton, expected] : cases) {
        platform::Message message{"?", "Korvane", platform::MessageIcon::Question, buttons,
                                  defaultButton};
        EXPECT_EQ(CancelAnswer(message), expected);
        // The message also survives a round trip through JSON with its buttons and default button
        // intact.
        const platform::Message back = MessageFromJson(MessageToJson(message));
        EXPECT_EQ(back.buttons, buttons);
        EXPECT_EQ(back.defaultButton, defaultButton);
    }
}

}  // namespace
}  // namespace korvane::remote
