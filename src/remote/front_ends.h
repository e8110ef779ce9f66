#pragma once
// The core's remote view: the front-ends attached over the control socket. It stands between
// the core and the views of this process (the Qt shell of a tray copy, or the headless pieces of
// the service) and implements the same seams: the tray's state and balloons go to every
// front-end, a box or a window the core raises goes to the front-end whose command raised it
// (else, where this process cannot show it, the first attached), and its answer comes back.
// While a box waits for its answer the core's other events keep being handled (a nested loop),
// but one question waits at a time: its front-end's further commands are held until it is
// answered, and a box another command would raise meanwhile is not asked (that command's reply
// says a question is open), so waits never pile up inside each other.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/shell_view.h"
#include "platform/messages.h"
#include "platform/peer_credentials.h"
#include "remote/peer_link.h"
#include "remote/protocol.h"
#include "tray/tray_view.h"

namespace korvane::core {
class KorvaneCore;
}

namespace korvane::remote {

struct FrontEndsPlatform {
    // This process's own views: they keep the state and show what no front-end is asked to.
    tray::TrayView& tray;
    platform::Messages& messages;
    core::ShellView& shell;
    // This process shows windows and boxes itself (a tray copy with a display).
    bool interactive = false;
    bool serviceMode = false;
    platform::AccessRule access;
    // Handles the process's events until `done` holds (the modal box's own loop).
    std::function<void(const std::function<bool()>& done)> waitUntil;
    // Runs a task on this thread once the events queued before it are handled (none: at once).
    std::function<void(std::function<void()>)> post;
};

// The reply's error for a command whose box could not be asked while another question waits.
inline constexpr char kQuestionOpenError[] = "a question is open; try again once it is answered";
// Commands a front-end may send while its own question waits; one more drops it.
inline constexpr std::size_t kMaxHeldCommands = 64;

class FrontEnds {
  public:
    explicit FrontEnds(FrontEndsPlatform platform);
    ~FrontEnds();
    FrontEnds(const FrontEnds&) = delete;
    FrontEnds& operator=(const FrontEnds&) = delete;

    // The seams the core is built over.
    tray::TrayView& tray();
    platform::Messages& messages();
    core::ShellView& shell();

    // The core built over the seams above; takes over its check form's show (the previous
    // handler is called where no front-end shows the window).
    void Attach(core::KorvaneCore& core);
    void SetLink(PeerLink* link) { link_ = link; }

    // From the session server, on the UI thread.
    void PeerArrived(PeerId peer, const platform::PeerCredentials& credentials);
    void Received(PeerId peer, const Json& message);
    void PeerGone(PeerId peer);

    // Sends what changed since the last call to every attached front-end. The program calls it
    // whenever its event loop has handled events; commands publish on their own.
    void Publish();

    // A stop request: every waiting question counts as cancelled, none is asked any more and no
    // command runs, so that the program can end at once.
    void CancelQuestions();
    bool QuestionOpen() const;

    std::size_t AttachedCount() const;
    // After a command from a front-end: the windows of this process refresh.
    std::function<void()> onCommandDone;

  private:
    class Tray;
    class Boxes;
    class Shell;
    struct Peer {
        bool allowed = false;
        bool attached = false;
        bool windowVisible = false;
        bool trayAvailable = true;
    };

    Json State() const;
    Json LogSince(std::size_t from) const;
    void Broadcast(const Json& message);
    // Where a box or window goes: the front-end whose command runs, else (when this process
    // cannot show it) the first attached; none: this process's own view.
    std::optional<PeerId> Target() const;
    void Refuse(PeerId peer, const std::string& reason);
    // Nothing more is sent to it or asked of it: its questions count as cancelled.
    void Forget(PeerId peer);
    void Hello(PeerId peer, const Json& message);
    void Command(PeerId peer, const Json& message);
    void Answer(PeerId peer, const Json& message);
    // Who answers a box the core raises now: a front-end, this process's own view, or nobody
    // (the box counts as cancelled: the program stops, or the command raising it is refused
    // because another question waits).
    struct Asked {
        enum class By { FrontEnd, OwnView, Nobody } by;
        PeerId peer = 0;
    };
    Asked WhoAnswers();
    // Sends a box request and waits for its answer; nothing when the peer went away first.
    std::optional<Json> Ask(PeerId peer, Json request);
    bool Asking(PeerId peer) const;
    // The commands a front-end sent while its question waited, once it is answered.
    void ResumeHeld(PeerId peer);
    void RunHeld(PeerId peer);
    void Ended();

    FrontEndsPlatform platform_;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<Boxes> boxes_;
    std::unique_ptr<Shell> shell_;
    core::KorvaneCore* core_ = nullptr;
    PeerLink* link_ = nullptr;
    std::map<PeerId, Peer> peers_;
    struct Origin {
        PeerId peer;
        bool refused = false;  // a box it raised was not asked
    };
    std::vector<Origin> origins_;  // the front-ends whose commands are running, innermost last
    std::map<PeerId, std::deque<Json>> held_;
    struct Pending {
        PeerId peer;
        std::optional<Json> answer;
        bool gone = false;
    };
    std::map<int, Pending> pending_;
    int nextBox_ = 1;
    Json published_;
    std::size_t publishedLogLines_ = 0;
    int publishedLogSelection_ = -1;
    bool ended_ = false;
    bool stopping_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane::remote
