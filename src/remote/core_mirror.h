#pragma once
// A front-end's picture of a core in another process: it mirrors the core's working copy, the
// check window's controls, the update log and the tray, and sends each window action to the
// core as a command carrying the edits made since. What the core asks of the front-end (a box,
// a password, a window shown) is done through the same seams the core uses in its own process.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/shell_view.h"
#include "core/window_link.h"
#include "platform/messages.h"
#include "remote/protocol.h"
#include "tray/tray_view.h"

namespace korvane::remote {

struct MirrorViews {
    tray::TrayView& tray;
    platform::Messages& messages;
    core::ShellView& shell;
};

class CoreMirror : public core::WindowLink {
  public:
    using Send = std::function<void(const Json& message)>;
    CoreMirror(MirrorViews views, Send send) : views_(views), send_(std::move(send)) {}

    // The first message on a new connection; forgets what an earlier connection said.
    Json Hello();
    // One message from the core.
    void Received(const Json& message);

    bool Attached() const { return attached_; }
    bool ServiceMode() const { return serviceMode_; }

    settings::Controls& controls() override { return controls_; }
    lists::CheckAddressControls& checkControls() override { return check_; }
    const std::vector<std::string>& LogLines() const override { return logLines_; }
    int LogSelectedIndex() const override { return logSelected_; }
    void Run(const core::UiCommandCall& call) override;
    bool Ended() const override { return ended_; }

    // The core asks for the check window.
    std::function<void()> onShowCheckWindow;
    // The core ended (every front-end ends with it), or refused this front-end.
    std::function<void()> onEnded;
    std::function<void(const std::string& reason)> onRefused;

  private:
    void ApplyState(const Json& state, bool whole);
    void AnswerBox(const Json& request);

    MirrorViews views_;
    Send send_;
    bool attached_ = false;
    bool serviceMode_ = false;
    bool ended_ = false;
    settings::Controls controls_;
    lists::CheckAddressControls check_;
    // The core's state as last heard, and fields sent but not yet confirmed by a reply.
    Json controlsBase_ = Json::object();
    Json checkBase_ = Json::object();
    std::map<std::string, long long> unconfirmedControls_;
    std::map<std::string, long long> unconfirmedCheck_;
    long long nextCommand_ = 1;
    std::vector<std::string> logLines_;
    int logSelected_ = -1;
};

}  // namespace korvane::remote
