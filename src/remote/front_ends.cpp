/*
 * Routes the core's view calls either to this process or to the front-ends attached over the
 * control socket. Three adapters stand in for the tray, the message boxes and the shell, and each
 * either passes a call to the real view or turns it into a message for one front-end or for all.
 * Received admits a peer only after a valid hello, then runs its commands with the sender pushed
 * on origins_, so that boxes and windows those commands raise reach that sender. Ask sends a box
 * and spins waitUntil until its pending_ entry is answered or cancelled, and commands from the
 * asking peer queue in held_ meanwhile. Publish broadcasts only what changed since published_.
 */
#include "remote/front_ends.h"

#include <utility>

#include "core/korvane_core.h"

namespace korvane::remote {

// This process's tray stays the holder of the state. Only balloons are mirrored here, because the
// rest of the tray reaches front-ends through Publish's diff rather than call by call.
class FrontEnds::Tray : public tray::TrayView {
  public:
    explicit Tray(FrontEnds& owner) : owner_(owner), inner_(owner.platform_.tray) {}
    void SetHint(const std::string& hint) override { inner_.SetHint(hint); }
    std::string Hint() const override { return inner_.Hint(); }
    void SetPicture(tray::TrayPicture picture) override { inner_.SetPicture(picture); }
    tray::TrayPicture Picture() const override { return inner_.Picture(); }
    void ShowBalloon(const tray::Balloon& balloon) override {
        inner_.ShowBalloon(balloon);
        // The answer to one user's command is shown to that user; the core's own news to all.
        const Json message = {{"type", "balloon"}, {"balloon", BalloonToJson(balloon)}};
        // origins_ is non-empty only while Command runs a front-end's command, and its last entry
        // is the sender. If that peer was forgotten meanwhile, the balloon goes to nobody rather
        // than being broadcast.
        if (!owner_.origins_.empty()) {
            const PeerId origin = owner_.origins_.back().peer;
            if (owner_.link_ && owner_.peers_.count(origin)) owner_.link_->Send(origin, message);
        } else {
            owner_.Broadcast(message);
        }
    }
    void SetChecked(tray::TrayMenuItem item, bool checked) override {
        inner_.SetChecked(item, checked);
    }
    bool Checked(tray::TrayMenuItem item) const override { return inner_.Checked(item); }
    void SetEnabled(tray::TrayMenuItem item, bool enabled) override {
        inner_.SetEnabled(item, enabled);
    }
    bool Enabled(tray::TrayMenuItem item) const override { return inner_.Enabled(item); }

  private:
    FrontEnds& owner_;
    tray::TrayView& inner_;
};

class FrontEnds::Boxes : public platform::Messages {
  public:
    explicit Boxes(FrontEnds& owner) : owner_(owner) {}
    // Nobody yields the answer a cancel would give, and OwnView shows the box here. Otherwise the
    // call blocks in Ask until the front-end answers. A missing, non-string or unknown answer name
    // also falls back to CancelAnswer, so a YesNoCancel box answered with "Maybe" returns Cancel.
    platform::MessageAnswer Show(const platform::Message& message) override {
        const Asked asked = owner_.WhoAnswers();
        if (asked.by == Asked::By::Nobody) return CancelAnswer(message);
        if (asked.by == Asked::By::OwnView) return owner_.platform_.messages.Show(message);
        const std::optional<Json> answer =
            owner_.Ask(asked.peer,
                       {{"type", "box"}, {"kind", "message"}, {"message", MessageToJson(message)}});
        std::optional<platform::MessageAnswer> chosen;
        if (answer && answer->contains("answer") && (*answer)["answer"].is_string())
            chosen = AnswerFromName((*answer)["answer"].get<std::string>());
        return chosen.value_or(CancelAnswer(message));
    }

  private:
    FrontEnds& owner_;
};

// Window requests go to Target() when there is one, else to this process's shell. Visibility and
// tray availability are then read from the Peer record rather than from this process.
class FrontEnds::Shell : public core::ShellView {
  public:
    explicit Shell(FrontEnds& owner) : owner_(owner), inner_(owner.platform_.shell) {}
    bool MainWindowVisible() const override {
        const std::optional<PeerId> target = owner_.Target();
        if (!target) return inner_.MainWindowVisible();
        // Target only returns ids it found in peers_, so at() finds the entry here.
        return owner_.peers_.at(*target).windowVisible;
    }
    void ShowMainWindow() override {
        if (!Tell({{"type", "show"}, {"window", "settings"}})) return inner_.ShowMainWindow();
        // Records the visibility the front-end now has, so that MainWindowVisible answers without
        // a round trip.
        owner_.peers_.at(*owner_.Target()).windowVisible = true;
    }
    void HideMainWindow() override {
        if (!Tell({{"type", "hide"}, {"window", "settings"}})) return inner_.HideMainWindow();
        owner_.peers_.at(*owner_.Target()).windowVisible = false;
    }
    void SelectFirstPage() override {
        if (!Tell({{"type", "select-first-page"}})) inner_.SelectFirstPage();
    }
    void BringToFront() override {
        if (!Tell({{"type", "front"}})) inner_.BringToFront();
    }
    bool TrayAvailable() const override {
        const std::optional<PeerId> target = owner_.Target();
        if (!target) return inner_.TrayAvailable();
        return owner_.peers_.at(*target).trayAvailable;
    }
    void OpenUrl(const std::string& url) override {
        if (!Tell({{"type", "open"}, {"url", url}})) inner_.OpenUrl(url);
    }
    std::optional<std::string> AskPassword() override {
        return Password("password", [this] { return inner_.AskPassword(); });
    }
    std::optional<std::string> AskNewPassword() override {
        return Password("new-password", [this] { return inner_.AskNewPassword(); });
    }
    // Ended tells the front-ends and closes their connections before this process's shell ends the
    // program.
    void EndProgram() override {
        owner_.Ended();
        inner_.EndProgram();
    }

  private:
    // Returns false only when no front-end is the target, leaving the caller to use its own view.
    // With a target but no link set, nothing is sent and true is still returned, so the own view
    // is not used either.
    bool Tell(const Json& message) {
        const std::optional<PeerId> target = owner_.Target();
        if (!target) return false;
        owner_.Publish();  // the window shows the state the core has now
        if (owner_.link_) owner_.link_->Send(*target, message);
        return true;
    }
    template <typename Inner>
    std::optional<std::string> Password(const char* kind, Inner inner) {
        const Asked asked = owner_.WhoAnswers();
        if (asked.by == Asked::By::Nobody) return std::nullopt;
        if (asked.by == Asked::By::OwnView) return inner();
        const std::optional<Json> answer =
            owner_.Ask(asked.peer, {{"type", "box"}, {"kind", kind}});
        if (!answer || !answer->contains("text") || !(*answer)["text"].is_string())
            return std::nullopt;
        return (*answer)["text"].get<std::string>();
    }

    FrontEnds& owner_;
    core::ShellView& inner_;
};

// platform_ is declared first and is moved in before the adapters are built. Tray and Shell bind
// references to its views in their constructors.
FrontEnds::FrontEnds(FrontEndsPlatform platform)
    : platform_(std::move(platform)),
      tray_(std::make_unique<Tray>(*this)),
      boxes_(std::make_unique<Boxes>(*this)),
      shell_(std::make_unique<Shell>(*this)) {}

// Tasks posted by ResumeHeld hold a copy of alive_, so any that run after destruction do nothing.
FrontEnds::~FrontEnds() { *alive_ = false; }

tray::TrayView& FrontEnds::tray() { return *tray_; }
platform::Messages& FrontEnds::messages() { return *boxes_; }
core::ShellView& FrontEnds::shell() { return *shell_; }

void FrontEnds::Attach(core::KorvaneCore& core) {
    core_ = &core;
    lists::CheckAddressForm& form = core.checkAddressForm();
    // The captured previous handler runs only when no front-end is the target, which is how an
    // interactive process keeps showing the window itself.
    form.onShow = [this, inner = form.onShow] {
        if (const std::optional<PeerId> target = Target()) {
            Publish();
            if (link_) link_->Send(*target, {{"type", "show"}, {"window", "check"}});
        } else if (inner) {
            inner();
        }
    };
}

std::size_t FrontEnds::AttachedCount() const {
    std::size_t count = 0;
    for (const auto& [id, peer] : peers_) count += peer.attached ? 1 : 0;
    return count;
}

std::optional<PeerId> FrontEnds::Target() const {
    if (!origins_.empty()) {
        auto origin = peers_.find(origins_.back().peer);
        if (origin != peers_.end() && origin->second.attached) return origin->first;
        return std::nullopt;  // its front-end went away: nobody else is bothered
    }
    // With no command running, an interactive process shows windows itself. A headless one picks
    // the attached peer with the lowest id, since std::map iterates in key order: with peer 3
    // unattached and peer 5 attached, peer 5 is chosen.
    if (platform_.interactive) return std::nullopt;
    for (const auto& [id, peer] : peers_) {
        if (peer.attached) return id;
    }
    return std::nullopt;
}

// Peers still waiting to attach get nothing here; they receive the whole state in their snapshot
// instead.
void FrontEnds::Broadcast(const Json& message) {
    if (!link_) return;
    for (const auto& [id, peer] : peers_) {
        if (peer.attached) link_->Send(id, message);
    }
}

// Requires core_. These three sections are the keys Publish diffs one by one. The log stays out of
// this snapshot and is tracked by line count instead.
Json FrontEnds::State() const {
    return {{"tray", TrayToJson(platform_.tray)},
            {"controls", ControlsToJson(core_->controls())},
            {"check", CheckControlsToJson(core_->checkAddressForm().controls)}};
}

Json FrontEnds::LogSince(std::size_t from) const {
    const std::vector<std::string>& lines = core_->log().Lines();
    return {
        {"from", from},
        {"lines", std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.end())},
        {"selected", core_->log().SelectedIndex()}};
}

void FrontEnds::Publish() {
    // Nothing is recorded while no front-end is attached; Hello takes a fresh baseline when one
    // attaches.
    if (!core_ || ended_ || AttachedCount() == 0) return;
    const Json now = State();
    Json changes = Json::object();
    for (const auto& [section, value] : now.items()) {
        Json changed = ChangedFields(published_.value(section, Json::object()), value);
        if (!changed.empty()) changes[section] = std::move(changed);
    }
    const lists::UpdateLog& log = core_->log();
    if (log.Lines().size() != publishedLogLines_ || log.SelectedIndex() != publishedLogSelection_) {
        const std::size_t from = log.Lines().size() >= publishedLogLines_ ? publishedLogLines_ : 0;
        changes["log"] = LogSince(from);
    }
    // The baseline moves forward even when nothing was sent, so the next call diffs against this
    // state.
    published_ = now;
    publishedLogLines_ = log.Lines().size();
    publishedLogSelection_ = log.SelectedIndex();
    if (!changes.empty()) Broadcast({{"type", "changed"}, {"state", changes}});
}

void FrontEnds::PeerArrived(PeerId id, const platform::PeerCredentials& credentials) {
    // Access is decided once, from the connection's credentials, but it is only enforced at the
    // hello, where a refused peer is told why.
    peers_[id] = Peer{.allowed = platform_.access.Allows(credentials)};
}

void FrontEnds::PeerGone(PeerId id) { Forget(id); }

void FrontEnds::Forget(PeerId id) {
    // pending_ entries are kept: the Ask waiting on them still reads its entry, and marking it
    // gone ends that wait with no answer.
    peers_.erase(id);
    held_.erase(id);
    for (auto& [box, pending] : pending_) {
        if (pending.peer == id) pending.gone = true;
    }
}

void FrontEnds::Refuse(PeerId id, const std::string& reason) {
    if (!link_) return;
    // The refusal is queued before the close so that the peer can read it. After Forget, Received
    // drops anything further from this id.
    link_->Send(id, {{"type", "refused"}, {"reason", reason}});
    link_->CloseAfterSending(id);
    Forget(id);
}

void FrontEnds::Received(PeerId id, const Json& message) {
    auto found = peers_.find(id);
    // Ids that never arrived, or that were already forgotten or refused, are ignored.
    if (found == peers_.end()) return;
    const std::string type = message.value("type", "");
    if (!found->second.attached) {
        if (type == "hello") return Hello(id, message);
        return Refuse(id, "the first message must be a hello");
    }
    if (type == "command") {
        std::deque<Json>& held = held_[id];
        // A command waits when earlier ones are already held, which keeps their order, or when
        // this peer has a box open. operator[] above creates an empty queue, so it is erased on
        // the fast path; held_ then keeps only peers with commands waiting, which ResumeHeld
        // checks.
        if (held.empty() && !Asking(id)) {
            held_.erase(id);
            return Command(id, message);
        }
        // Its question first; a peer that keeps sending regardless is dropped.
        if (held.size() >= kMaxHeldCommands) {
            held_.erase(id);
            return Refuse(id, "too many commands while a question is open");
        }
        held.push_back(message);
        return;
    }
    if (type == "answer") return Answer(id, message);
    // Unknown types are skipped, so that a newer front-end's extras do no harm.
}

void FrontEnds::Hello(PeerId id, const Json& message) {
    const Json version = message.value("version", Json());
    // The checks run in order (version, access, then ending), so a refusal names the first problem
    // found.
    if (!version.is_number_integer() || version.get<long long>() != kProtocolVersion)
        return Refuse(id, "protocol version " + std::to_string(kProtocolVersion) + " expected");
    if (!peers_.at(id).allowed) return Refuse(id, platform::AccessRefusedText());
    const Json tray = message.value("trayAvailable", Json(true));
    // Only an explicit false turns the tray off. A missing key, or a non-boolean such as the
    // string "no", counts as available.
    peers_.at(id).trayAvailable = !tray.is_boolean() || tray.get<bool>();
    if (ended_ || !core_) return Refuse(id, "Korvane is ending");
    Publish();  // the others first, so that the snapshot is the published state
    // The peer is marked attached only after that Publish, so it gets no changed message. The
    // baseline is then retaken, so that its snapshot and later diffs start from the same state.
    peers_.at(id).attached = true;
    published_ = State();
    publishedLogLines_ = core_->log().Lines().size();
    publishedLogSelection_ = core_->log().SelectedIndex();
    Json state = published_;
    state["log"] = LogSince(0);
    // welcome comes before snapshot, so the front-end learns the protocol version and service mode
    // before it applies any state.
    link_->Send(id, {{"type", "welcome"},
                     {"version", kProtocolVersion},
                     {"serviceMode", platform_.serviceMode}});
    link_->Send(id, {{"type", "snapshot"}, {"state", std::move(state)}});
}

void FrontEnds::Command(PeerId id, const Json& message) {
    // The id is echoed as sent, even when absent or not a number, so that the front-end can match
    // the reply to its command.
    Json reply = {{"type", "reply"}, {"id", message.value("id", Json())}};
    const std::optional<core::UiCommand> command = core::UiCommandFromName(
        message.value("command", Json()).is_string() ? message["command"].get<std::string>()
                                                     : std::string());
    if (!command) {
        reply["error"] = "unknown command";
        return link_->Send(id, reply);
    }
    if (stopping_) {
        reply["error"] = "Korvane is stopping";
        return link_->Send(id, reply);
    }
    // The front-end's edits are patched in before the command runs, so the command sees them. A
    // wrongly typed field makes nlohmann throw (windowVisible sent as a string, for example), and
    // the catch below turns that into an error reply.
    core::UiCommandCall call{*command, std::nullopt};
    try {
        if (auto argument = message.find("argument");
            argument != message.end() && argument->is_string())
            call.argument = argument->get<std::string>();
        if (auto patch = message.find("controls"); patch != message.end())
            PatchControls(core_->controls(), *patch);
        if (auto patch = message.find("check"); patch != message.end())
            PatchCheckControls(core_->checkAddressForm().controls, *patch);
        if (auto visible = message.find("windowVisible"); visible != message.end())
            peers_.at(id).windowVisible = visible->get<bool>();
    } catch (const Json::exception& error) {
        reply["error"] = std::string("malformed command: ") + error.what();
        return link_->Send(id, reply);
    }
    // While the command runs, balloons, boxes and windows it raises go to this peer. WhoAnswers
    // sets refused when another question is already open.
    origins_.push_back({id});
    core_->RunUiCommand(call);
    if (origins_.back().refused) reply["error"] = kQuestionOpenError;
    origins_.pop_back();
    // If the command ended the program, the front-ends were already told and are being closed, so
    // no reply or publish follows.
    if (ended_) return;
    if (onCommandDone) onCommandDone();
    // The sender may have been forgotten during the command, for example by disconnecting while
    // one of its boxes waited.
    if (peers_.count(id)) link_->Send(id, reply);
    Publish();
}

// Only the peer the box was sent to may answer it, and numbers of boxes already closed are
// ignored. A second answer that arrives before the wait notices replaces the first.
void FrontEnds::Answer(PeerId id, const Json& message) {
    const Json box = message.value("box", Json());
    if (!box.is_number_integer()) return;
    auto pending = pending_.find(box.get<int>());
    if (pending == pending_.end() || pending->second.peer != id) return;
    pending->second.answer = message;
}

bool FrontEnds::QuestionOpen() const { return !pending_.empty(); }

bool FrontEnds::Asking(PeerId id) const {
    for (const auto& [box, pending] : pending_) {
        if (pending.peer == id && !pending.gone) return true;
    }
    return false;
}

FrontEnds::Asked FrontEnds::WhoAnswers() {
    if (stopping_) return {Asked::By::Nobody};
    if (QuestionOpen()) {
        // Never a wait inside a wait: a front-end's command is refused; the core's own boxes
        // (timers, the control socket) go where they go with nobody attached.
        if (origins_.empty()) return {Asked::By::OwnView};
        origins_.back().refused = true;
        return {Asked::By::Nobody};
    }
    // With no question open, the box follows Target. A command from peer 4 sends its box to 4,
    // while a timer's box in a headless process goes to the first attached peer.
    const std::optional<PeerId> target = Target();
    if (!target) return {Asked::By::OwnView};
    return {Asked::By::FrontEnd, *target};
}

void FrontEnds::CancelQuestions() {
    // stopping_ ends any wait in Ask at its next check, makes WhoAnswers answer Nobody and makes
    // Command refuse. Held commands are dropped rather than run.
    stopping_ = true;
    held_.clear();
}

void FrontEnds::ResumeHeld(PeerId id) {
    if (!held_.count(id)) return;
    // Without post, the held commands run at once, before Ask returns to its caller. With post,
    // they run later from the event loop instead of nested inside the call that asked.
    if (!platform_.post) return RunHeld(id);
    platform_.post([this, alive = alive_, id] {
        if (*alive) RunHeld(id);
    });
}

void FrontEnds::RunHeld(PeerId id) {
    // Stops as soon as a replayed command opens a new question for this peer. The rest stay held
    // until that Ask resumes them.
    while (!stopping_ && !ended_ && !Asking(id)) {
        auto held = held_.find(id);
        if (held == held_.end()) return;
        if (held->second.empty()) {
            held_.erase(held);
            return;
        }
        const Json message = std::move(held->second.front());
        held->second.pop_front();
        Command(id, message);
    }
}

std::optional<Json> FrontEnds::Ask(PeerId id, Json request) {
    // Box numbers start at 1 and only grow, so an answer to a box that has already closed cannot
    // match a new one. Publish runs first so that the box appears over the current state.
    if (!link_ || !platform_.waitUntil || ended_) return std::nullopt;
    const int box = nextBox_++;
    request["box"] = box;
    Publish();
    pending_[box] = Pending{id, std::nullopt, false};
    link_->Send(id, request);
    // What the loop handles meanwhile runs on its own, not as part of the waiting commands.
    std::vector<Origin> waiting = std::exchange(origins_, {});
    // Returns when the answer arrives, the peer is forgotten, the program ends or CancelQuestions
    // runs; only the first of these yields an answer.
    platform_.waitUntil([this, box] {
        const Pending& pending = pending_.at(box);
        return pending.answer || pending.gone || ended_ || stopping_;
    });
    origins_ = std::move(waiting);
    std::optional<Json> answer = pending_.at(box).answer;
    // The entry is erased only here, so QuestionOpen stays true for the whole wait.
    pending_.erase(box);
    ResumeHeld(id);
    return answer;
}

void FrontEnds::Ended() {
    // Runs once. Attached peers get the ended message, then every connection, attached or not, is
    // closed once its queued data is written.
    if (ended_) return;
    Broadcast({{"type", "ended"}});
    ended_ = true;
    if (!link_) return;
    for (const auto& [id, peer] : peers_) link_->CloseAfterSending(id);
}

}  // namespace korvane::remote
