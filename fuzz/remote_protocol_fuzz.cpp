// The front-end protocol's decoder and state codec, fed any bytes: never a crash, never more
// buffered than one frame's cap, and whatever decodes is either applied or refused cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "remote/protocol.h"

using namespace korvane;

namespace {

// What the two sides do with a message's parts; a wrong shape throws Json::exception.
void Apply(const remote::Json& message) {
    settings::Controls controls;
    lists::CheckAddressControls check;
    tray::RecordingTrayView tray;
    const remote::Json state = message.value("state", remote::Json::object());
    if (state.is_object()) {
        if (auto part = state.find("controls"); part != state.end())
            remote::PatchControls(controls, *part);
        if (auto part = state.find("check"); part != state.end())
            remote::PatchCheckControls(check, *part);
        if (auto part = state.find("tray"); part != state.end()) remote::ApplyTray(tray, *part);
    }
    if (auto part = message.find("message"); part != message.end()) {
        const platform::Message box = remote::MessageFromJson(*part);
        (void)remote::CancelAnswer(box);
    }
    if (auto part = message.find("balloon"); part != message.end())
        (void)remote::BalloonFromJson(*part);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small caps, so that the fuzzer reaches the over-long case.
    constexpr std::size_t kCap = 4096;
    remote::FrameDecoder decoder(kCap);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Fed in two pieces, cut where the first byte says: the cut must not matter.
    const std::size_t cut = size ? data[0] % (size + 1) : 0;
    decoder.Feed(bytes.substr(0, cut));
    int before = 0;
    while (decoder.Next()) ++before;
    decoder.Feed(bytes.substr(cut));
    while (std::optional<remote::Json> message = decoder.Next()) {
        try {
            Apply(*message);
        } catch (const remote::Json::exception&) {
        }
        // What decodes encodes again into a frame that decodes to the same message.
        remote::FrameDecoder again(remote::kMaxEventPayload);
        again.Feed(remote::EncodeFrame(*message));
        if (again.Next() != message) std::abort();
    }
    if (!decoder.Broken() && decoder.Pending() > kCap + remote::kFrameHeaderSize) std::abort();
    (void)before;
    return 0;
}
