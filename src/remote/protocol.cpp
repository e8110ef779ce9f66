/*
 * Defines the wire format that the core and its front-ends share. Each frame is a header of magic
 * bytes and a length, followed by a JSON object with a string type. The nlohmann macros convert
 * the settings and check-window controls to and from JSON. Small name tables turn tray pictures
 * and the message-box enums into strings. ChangedFields, the Patch functions and ApplyTray all
 * work on top-level keys, so a state change travels as a partial object and is merged into the
 * receiver's copy.
 */
#include "remote/protocol.h"

#include <array>
#include <utility>

namespace korvane::settings {

// The WITH_DEFAULT form takes any key missing from the JSON from a default-constructed object, so
// conversion from a partial object does not fail.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ComboState, items, itemIndex, text, enabled)

// Every field of Controls: a field missing here is not mirrored to the front-ends.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(
    Controls, ComboBoxTrayDoubleClick, CheckBoxGatewayMonitor, editRenewPeriod, CheckBoxAutorun,
    CheckBoxAutorunEnabled, CheckBoxAutoLock, CheckBoxClipboardMonitor, CheckBoxPassword,
    CheckBoxEnableBalloons, CheckBoxEnableBalloonsEnabled, EditBaloonShowTime,
    EditBaloonShowTimeEnabled, checkBoxEnablePopupsOnUpdate, checkUseStaticRoutes,
    checkDontDeleteStaticRoutes, editGateway, editForeignGateway, editForeignGatewayEnabled,
    comboAdapters, comboLoopbackAdapter, comboBlockByLoopback, comboVPNServer,
    btnCheckVPNServerEnabled, checkUseVPN, checkBoxLanMode, ComboBoxTarvelListURL,
    ComboBoxRefreshList, CheckBoxRoundTime, CheckBoxTries, EditRefreshTries,
    EditRefreshTriesEnabled, LabelSubnetsCount, LabelLastUpdated, LabelNextUpdate,
    CheckBoxUseWhiteList, MemoWhiteList, MemoWhiteListEnabled, EditUrl, EditUrlEnabled,
    ButtonAddUrlEnabled, LabelWhiteListUrlEnabled, memoWhiteList2, EditURL2, ButtonAddUrl2Enabled,
    blackListTabVisible, listboxPlugins, listboxPluginsChecked, listboxPluginsItemIndex,
    editPluginVersion, editPluginDateTime, editPluginAuthor, memoPluginDescription,
    btnPluginHelpEnabled, btnPluginConfigEnabled, LabelVersion)

}  // namespace korvane::settings

namespace korvane::lists {

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(CheckAddressControls, EditAddress,
                                                ButtonCheckEnabled, EditDomain, EditIP, LabelResult,
                                                Image, visible)

}  // namespace korvane::lists

namespace korvane::remote {

namespace {

// Reads the four length bytes that follow the magic, least significant first, in the order
// EncodeFrame writes them. Bytes 0x10 0x01 0x00 0x00 give 0x0110, which is 272.
std::uint32_t ReadLength(std::string_view header) {
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) {
        length = (length << 8) | static_cast<unsigned char>(header[4 + i]);
    }
    return length;
}

template <typename Enum, std::size_t N>
std::string_view NameOf(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value) {
    for (const auto& [known, name] : names) {
        if (known == value) return name;
    }
    return names.front().second;
}

template <typename Enum, std::size_t N>
std::optional<Enum> ValueOf(const std::array<std::pair<Enum, std::string_view>, N>& names,
                            std::string_view name) {
    for (const auto& [value, known] : names) {
        if (known == name) return value;
    }
    return std::nullopt;
}

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;
using tray::TrayPicture;

constexpr std::array<std::pair<MessageAnswer, std::string_view>, 4> kAnswers{{
    {MessageAnswer::Ok, "Ok"},
    {MessageAnswer::Cancel, "Cancel"},
    {MessageAnswer::Yes, "Yes"},
    {MessageAnswer::No, "No"},
}};
constexpr std::array<std::pair<MessageButtons, std::string_view>, 4> kButtons{{
    {MessageButtons::Ok, "Ok"},
    {MessageButtons::OkCancel, "OkCancel"},
    {MessageButtons::YesNo, "YesNo"},
    {MessageButtons::YesNoCancel, "YesNoCancel"},
}};
constexpr std::array<std::pair<MessageIcon, std::string_view>, 5> kIcons{{
    {MessageIcon::None, "None"},
    {MessageIcon::Information, "Information"},
    {MessageIcon::Warning, "Warning"},
    {MessageIcon::Error, "Error"},
    {MessageIcon::Question, "Question"},
}};
constexpr std::array<std::pair<TrayPicture, std::string_view>, 4> kPictures{{
    {TrayPicture::IconOn, "IconOn"},
    {TrayPicture::IconOff, "IconOff"},
    {TrayPicture::UnavailableActivated, "UnavailableActivated"},
    {TrayPicture::UnavailableDeactivated, "UnavailableDeactivated"},
}};

}  // namespace

std::string EncodeFrame(const Json& message) {
    // The replace error handler substitutes invalid UTF-8 instead of throwing, so one bad byte in
    // a text does not stop a send. A 300-byte payload gets the length bytes 0x2C 0x01 0x00 0x00.
    const std::string payload = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string frame(kFrameMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return frame + payload;
}

// Returns one message per call once a whole frame is buffered. Nothing is returned either while
// more bytes are needed or after problem_ has been set.
std::optional<Json> FrameDecoder::Next() {
    if (Broken() || buffer_.size() < kFrameHeaderSize) return std::nullopt;
    const std::string_view header(buffer_.data(), kFrameHeaderSize);
    if (header.substr(0, kFrameMagic.size()) != kFrameMagic) {
        problem_ = "not a frame of this protocol";
        return std::nullopt;
    }
    const std::uint32_t length = ReadLength(header);
    // The length is checked from the header alone, so an oversized frame is rejected before any of
    // its body is waited for.
    if (length > maxPayload_) {
        problem_ = "message too long: " + std::to_string(length) + " bytes";
        return std::nullopt;
    }
    if (buffer_.size() < kFrameHeaderSize + length) return std::nullopt;
    // With exceptions off, bad JSON parses to a discarded value, which fails the object check
    // below. The frame's bytes are removed from the buffer in either case.
    Json message = Json::parse(buffer_.begin() + kFrameHeaderSize,
                               buffer_.begin() + kFrameHeaderSize + length, nullptr, false);
    buffer_.erase(0, kFrameHeaderSize + length);
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) {
        problem_ = "a message is not a JSON object with a type";
        return std::nullopt;
    }
    return message;
}

// Compares top-level keys only, so a changed nested value is sent whole and a key missing from now
// is not reported. For example, before {a:1,b:2} and now {a:1,b:3,c:4} give {b:3,c:4}.
Json ChangedFields(const Json& before, const Json& now) {
    Json changed = Json::object();
    for (const auto& [key, value] : now.items()) {
        auto old = before.find(key);
        if (old == before.end() || *old != value) changed[key] = value;
    }
    return changed;
}

Json ControlsToJson(const settings::Controls& controls) { return controls; }

void PatchControls(settings::Controls& controls, const Json& patch) {
    // The patch's top-level keys overwrite the current values, and the result is converted back,
    // so keys unknown to Controls are dropped. A wrongly typed value throws Json::exception before
    // controls is assigned.
    Json merged = controls;
    merged.update(patch);
    controls = merged.get<settings::Controls>();
}

Json CheckControlsToJson(const lists::CheckAddressControls& controls) { return controls; }

void PatchCheckControls(lists::CheckAddressControls& controls, const Json& patch) {
    Json merged = controls;
    merged.update(patch);
    controls = merged.get<lists::CheckAddressControls>();
}

// Checked and enabled marks are keyed by the names in kTrayMenuItemNames, which ApplyTray maps
// back with TrayMenuItemFromName.
Json TrayToJson(const tray::TrayView& tray) {
    Json checked = Json::object();
    Json enabled = Json::object();
    for (const auto& [item, name] : tray::kTrayMenuItemNames) {
        checked[std::string(name)] = tray.Checked(item);
        enabled[std::string(name)] = tray.Enabled(item);
    }
    return {{"hint", tray.Hint()},
            {"picture", NameOf(kPictures, tray.Picture())},
            {"checked", checked},
            {"enabled", enabled}};
}

// Accepts a full or a partial state. Absent keys leave the tray as it is, and unknown picture or
// item names are skipped.
void ApplyTray(tray::TrayView& tray, const Json& state) {
    if (auto hint = state.find("hint"); hint != state.end()) tray.SetHint(hint->get<std::string>());
    if (auto picture = state.find("picture"); picture != state.end()) {
        if (auto value = ValueOf(kPictures, picture->get<std::string>())) tray.SetPicture(*value);
    }
    for (const char* section : {"checked", "enabled"}) {
        auto marks = state.find(section);
        if (marks == state.end()) continue;
        for (const auto& [name, on] : marks->items()) {
            const std::optional<tray::TrayMenuItem> item = tray::TrayMenuItemFromName(name);
            if (!item) continue;
            // The two sections are told apart by their first letter: 'c' for checked, otherwise
            // enabled.
            if (section[0] == 'c') {
                tray.SetChecked(*item, on.get<bool>());
            } else {
                tray.SetEnabled(*item, on.get<bool>());
            }
        }
    }
}

Json MessageToJson(const platform::Message& message) {
    Json json = {{"text", message.text},
                 {"caption", message.caption},
                 {"icon", NameOf(kIcons, message.icon)},
                 {"buttons", NameOf(kButtons, message.buttons)}};
    if (message.defaultButton) json["default"] = NameOf(kAnswers, *message.defaultButton);
    return json;
}

// A missing or unknown icon falls back to None, and the buttons fall back to Ok. A default with an
// unknown name leaves defaultButton empty.
platform::Message MessageFromJson(const Json& json) {
    platform::Message message;
    message.text = json.value("text", "");
    message.caption = json.value("caption", "");
    message.icon = ValueOf(kIcons, json.value("icon", "")).value_or(MessageIcon::None);
    message.buttons = ValueOf(kButtons, json.value("buttons", "")).value_or(MessageButtons::Ok);
    if (json.contains("default"))
        message.defaultButton = ValueOf(kAnswers, json.value("default", ""));
    return message;
}

std::string_view AnswerName(platform::MessageAnswer answer) { return NameOf(kAnswers, answer); }

std::optional<platform::MessageAnswer> AnswerFromName(std::string_view name) {
    return ValueOf(kAnswers, name);
}

// Gives the answer used when nobody answers. That is keepingAnswer if set, otherwise Cancel where
// the buttons offer it. For YesNo it is the default button, or Yes when there is none, and
// otherwise Ok.
platform::MessageAnswer CancelAnswer(const platform::Message& message) {
    if (message.keepingAnswer) return *message.keepingAnswer;
    switch (message.buttons) {
        case MessageButtons::OkCancel:
        case MessageButtons::YesNoCancel:
            return MessageAnswer::Cancel;
        case MessageButtons::YesNo:
            return message.defaultButton.value_or(MessageAnswer::Yes);
        case MessageButtons::Ok:
            break;
    }
    return MessageAnswer::Ok;
}

Json BalloonToJson(const tray::Balloon& balloon) {
    return {{"title", balloon.title}, {"text", balloon.text}, {"timeout", balloon.timeoutSeconds}};
}

tray::Balloon BalloonFromJson(const Json& json) {
    // Missing fields give an empty title and text and a 10-second timeout.
    return {json.value("title", ""), json.value("text", ""), json.value("timeout", 10)};
}

}  // namespace korvane::remote
