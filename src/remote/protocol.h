#pragma once
// The front-end protocol on the control socket: frames of a 4-byte magic "kvne", a 4-byte
// little-endian payload length and a JSON object with a "type". The old one-line requests start
// with a digit or "K", never with "k", so the first byte tells the two apart. docs/protocol.md
// describes the messages.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lists/check_address_form.h"
#include "platform/messages.h"
#include "settings/controls.h"
#include "tray/tray_view.h"

namespace korvane::remote {

using Json = nlohmann::json;

inline constexpr int kProtocolVersion = 1;
inline constexpr std::string_view kFrameMagic = "kvne";
inline constexpr std::size_t kFrameHeaderSize = 8;
// What the core accepts from a front-end (commands carry at most the working copy's lists)...
inline constexpr std::size_t kMaxRequestPayload = 1 << 20;
// ...and what a front-end accepts from the core (a snapshot holds the whole update log).
inline constexpr std::size_t kMaxEventPayload = 16 << 20;

// The header and payload of one message.
std::string EncodeFrame(const Json& message);

// Splits a byte stream into messages. A wrong magic, an over-long frame or a payload that is not
// a JSON object with a text "type" breaks the stream for good: the peer is then dropped.
class FrameDecoder {
  public:
    explicit FrameDecoder(std::size_t maxPayload) : maxPayload_(maxPayload) {}

    void Feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next whole message, if one has arrived; nothing once Broken().
    std::optional<Json> Next();
    bool Broken() const { return !problem_.empty(); }
    const std::string& Problem() const { return problem_; }
    // Bytes of a message not yet complete.
    std::size_t Pending() const { return buffer_.size(); }

  private:
    std::size_t maxPayload_;
    std::string buffer_;
    std::string problem_;
};

// ---- The view's state as JSON ----

// Fields that differ between two objects (the values of `now`); keys only in `before` are
// not reported, since every state object always has all its keys.
Json ChangedFields(const Json& before, const Json& now);

Json ControlsToJson(const settings::Controls& controls);
// Applies the fields present in `patch`; throws Json::exception on a field of the wrong type.
void PatchControls(settings::Controls& controls, const Json& patch);
Json CheckControlsToJson(const lists::CheckAddressControls& controls);
void PatchCheckControls(lists::CheckAddressControls& controls, const Json& patch);

// The tray: {"hint", "picture", "checked": {item: bool}, "enabled": {item: bool}}.
Json TrayToJson(const tray::TrayView& tray);
void ApplyTray(tray::TrayView& tray, const Json& state);

Json MessageToJson(const platform::Message& message);
platform::Message MessageFromJson(const Json& json);
std::string_view AnswerName(platform::MessageAnswer answer);
std::optional<platform::MessageAnswer> AnswerFromName(std::string_view name);
// What a box that nobody can answer any more takes: the answer that keeps data where one would
// delete it, else Cancel where it has that button, else its default (else first) button.
platform::MessageAnswer CancelAnswer(const platform::Message& message);

Json BalloonToJson(const tray::Balloon& balloon);
tray::Balloon BalloonFromJson(const Json& json);

}  // namespace korvane::remote
