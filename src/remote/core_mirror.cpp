/*
 * Keeps a front-end's working copy of the core's controls and check controls in step with the core
 * across the connection. For each group a base holds the last value known to the core, and a map
 * holds fields sent but not yet confirmed, keyed to the id of the command that carried them. Run
 * sends local edits with a command; Received applies snapshots and changes, drops confirmed fields
 * on a reply and drives the views. Commands go out only after a snapshot has attached the mirror,
 * and nothing is sent once the core has ended.
 */
#include "remote/core_mirror.h"

namespace korvane::remote {

namespace {

// Takes the core's value of every field in `patch`, except those this front-end has sent and
// the core has not yet confirmed (the user's typing is not undone by an older state).
template <typename Controls, typename Patcher>
void Merge(Controls& local, Json& base, const Json& patch,
           const std::map<std::string, long long>& unconfirmed, Patcher patcher) {
    Json accepted = Json::object();
    for (const auto& [key, value] : patch.items()) {
        // The base always takes the core's value, so a later edit is measured against it even
        // while the field is held back locally.
        base[key] = value;
        if (!unconfirmed.count(key)) accepted[key] = value;
    }
    // Held-back fields keep the user's value until their command is confirmed.
    if (!accepted.empty()) patcher(local, accepted);
}

// Fields of the local copy that differ from the core's; they become the core's state once sent.
Json TakeEdits(const Json& now, Json& base, std::map<std::string, long long>& unconfirmed,
               long long command) {
    // Only fields whose current value differs from the base are sent.
    Json edits = ChangedFields(base, now);
    for (const auto& [key, value] : edits.items()) {
        base[key] = value;
        unconfirmed[key] = command;
    }
    return edits;
}

void Confirm(std::map<std::string, long long>& unconfirmed, long long command) {
    // One reply confirms its command and every earlier one: with fields sent under ids 3 and 5,
    // reply 4 clears the first and keeps the second.
    std::erase_if(unconfirmed, [command](const auto& entry) { return entry.second <= command; });
}

}  // namespace

Json CoreMirror::Hello() {
    // Reset for a new connection; until the snapshot arrives Run sends nothing.
    attached_ = false;
    unconfirmedControls_.clear();
    unconfirmedCheck_.clear();
    return {{"type", "hello"},
            {"version", kProtocolVersion},
            {"trayAvailable", views_.shell.TrayAvailable()}};
}

void CoreMirror::Run(const core::UiCommandCall& call) {
    if (!attached_ || ended_) return;
    // The id is taken before it is known whether anything is sent, so sent ids may skip numbers.
    const long long id = nextCommand_++;
    Json controls = TakeEdits(ControlsToJson(controls_), controlsBase_, unconfirmedControls_, id);
    Json check = TakeEdits(CheckControlsToJson(check_), checkBase_, unconfirmedCheck_, id);
    // Nothing to send: no command and no edits in either group.
    if (call.command == core::UiCommand::None && controls.empty() && check.empty()) return;
    Json command = {{"type", "command"},
                    {"id", id},
                    {"command", core::UiCommandName(call.command)},
                    {"windowVisible", views_.shell.MainWindowVisible()}};
    if (call.argument) command["argument"] = *call.argument;
    if (!controls.empty()) command["controls"] = std::move(controls);
    if (!check.empty()) command["check"] = std::move(check);
    send_(command);
}

void CoreMirror::ApplyState(const Json& state, bool whole) {
    if (auto tray = state.find("tray"); tray != state.end()) ApplyTray(views_.tray, *tray);
    if (auto controls = state.find("controls"); controls != state.end()) {
        // A whole state starts a fresh base, so fields missing from the snapshot no longer count
        // as known to the core.
        if (whole) controlsBase_ = Json::object();
        Merge(controls_, controlsBase_, *controls, unconfirmedControls_, PatchControls);
    }
    if (auto check = state.find("check"); check != state.end()) {
        if (whole) checkBase_ = Json::object();
        Merge(check_, checkBase_, *check, unconfirmedCheck_, PatchCheckControls);
    }
    if (auto log = state.find("log"); log != state.end()) {
        const std::size_t from = log->value("from", std::size_t{0});
        // from is where the new lines start: with 10 lines held, from 8 with three lines leaves
        // 11. A from beyond the held lines drops the batch, though the selection is still taken.
        if (from <= logLines_.size()) {
            logLines_.resize(from);
            for (const Json& line : log->value("lines", Json::array())) {
                logLines_.push_back(line.get<std::string>());
            }
        }
        logSelected_ = log->value("selected", -1);
    }
}

void CoreMirror::AnswerBox(const Json& request) {
    const Json box = request.value("box", Json());
    const std::string kind = request.value("kind", "");
    Json answer = {{"type", "answer"}, {"box", box}};
    if (kind == "message") {
        answer["answer"] =
            AnswerName(views_.messages.Show(MessageFromJson(request.value("message", Json()))));
    } else if (kind == "password" || kind == "new-password") {
        const std::optional<std::string> text =
            kind == "password" ? views_.shell.AskPassword() : views_.shell.AskNewPassword();
        // A cancelled password prompt answers with null.
        answer["text"] = text ? Json(*text) : Json();
    } else {
        // An unknown kind gets no answer at all.
        return;
    }
    // The echoed box value tells the core which box this answers.
    if (!ended_) send_(answer);
}

void CoreMirror::Received(const Json& message) {
    const std::string type = message.value("type", "");
    if (type == "welcome") {
        serviceMode_ = message.value("serviceMode", false);
    } else if (type == "snapshot") {
        ApplyState(message.value("state", Json::object()), true);
        attached_ = true;  // commands only once the working copy is the core's
    } else if (type == "changed") {
        ApplyState(message.value("state", Json::object()), false);
    } else if (type == "reply") {
        const Json id = message.value("id", Json());
        // Only an integer id confirms anything.
        if (id.is_number_integer()) {
            Confirm(unconfirmedControls_, id.get<long long>());
            Confirm(unconfirmedCheck_, id.get<long long>());
        }
    } else if (type == "balloon") {
        views_.tray.ShowBalloon(BalloonFromJson(message.value("balloon", Json::object())));
    } else if (type == "show") {
        if (message.value("window", "") == "check") {
            if (onShowCheckWindow) onShowCheckWindow();
        } else {
            views_.shell.ShowMainWindow();
        }
    } else if (type == "hide") {
        views_.shell.HideMainWindow();
    } else if (type == "select-first-page") {
        views_.shell.SelectFirstPage();
    } else if (type == "front") {
        views_.shell.BringToFront();
    } else if (type == "open") {
        views_.shell.OpenUrl(message.value("url", ""));
    } else if (type == "box") {
        AnswerBox(message);
    } else if (type == "ended") {
        ended_ = true;
        if (onEnded) onEnded();
        return;
    } else if (type == "refused") {
        attached_ = false;
        if (onRefused) onRefused(message.value("reason", ""));
        return;
    }
    // Every message other than ended and refused, unknown types included, ends in a change
    // notification.
    Changed();
}

}  // namespace korvane::remote
