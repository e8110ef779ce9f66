/*
 * Starts the plug-in runner as a child process for one use, serves its channel and turns what
 * comes back into a UseResult. Run builds the command line with RunnerArguments, then a Session
 * polls both the child's exit descriptor and the channel: it shows each box record through
 * Messages and writes the answer back, keeps the result record, and kills the child after
 * silenceLimit with no traffic. Run then waits for the child and ranks the endings: time-out
 * first, then a channel or poll failure, then a signal, then a result with exit code 0, else the
 * exit code. ResultRecord and ResultFromRecord are the two ends of the nine-field result record.
 */
#include "plugins/plugin_runner.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/child_process.h"
#include "plugins/contract_messages.h"

namespace korvane::plugins {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the digits of a numeric field; text that from_chars cannot read leaves the value at 0.
std::int32_t Integer(const std::string& text) {
    std::int32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A failure of the runner itself; it carries no texts.
UseResult RunnerFailed(const std::string& why) { return {UseOutcome::RunnerFailed, why, {}}; }

// Reads what the runner sends until it ends, falls silent for too long or the channel closes.
class Session {
  public:
    Session(platform::ChildProcess& child, platform::Messages& messages,
            std::chrono::milliseconds silenceLimit)
        : child_(child), messages_(messages), silenceLimit_(silenceLimit) {}

    // False when the runner was silent for too long (it is killed then).
    bool Serve() {
        Clock::time_point deadline = Clock::now() + silenceLimit_;
        bool channelOpen = true;
        for (;;) {
            // A closed channel is left out: it would report its hang-up for ever.
            pollfd fds[2] = {{child_.ExitFd(), POLLIN, 0},
                             {channelOpen ? child_.Channel() : -1, POLLIN, 0}};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Checked before polling, so a spent window kills the child instead of polling with a
            // timeout of 0 or -1, which would wait without end.
            if (left.count() <= 0) {
                child_.Kill();
                return false;
            }
            const int ready = poll(fds, 2, static_cast<int>(left.count()));
            // A signal interrupting poll is not a failure; the loop works out the time left and
            // polls again.
            if (ready < 0 && errno == EINTR) continue;
            // This returns true although nothing was answered, so Run reports RunnerFailed and not
            // a time-out.
            if (ready < 0) {
                failure_ =
                    std::string("ожидание исполнителя плагинов прервано: ") + std::strerror(errno);
                child_.Kill();
                return true;
            }
            // The channel is served before the exit descriptor, so pending data is read before the
            // child's end is acted on.
            if (channelOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                // End (hang-up, error or a recv of 0) drops the channel from polling; Nothing
                // keeps it.
                channelOpen = Read() != ReadState::End;
                // Malformed data or a malformed result ends the session at once.
                if (!failure_.empty()) {
                    child_.Kill();
                    return true;
                }
                // Any traffic, an "alive" record or a box the user answered slowly, opens a fresh
                // silence window, so time spent in messages_.Show never counts as silence.
                deadline = Clock::now() + silenceLimit_;
                continue;
            }
            if (fds[0].revents & POLLIN) {
                // Ended: what it wrote before is still in the channel. A child of the plug-in
                // may hold the channel open, so only what is there now counts.
                while (channelOpen && failure_.empty()) {
                    const ReadState state = Read();
                    // Nothing or End stops the drain; only Data asks for another read.
                    channelOpen = state == ReadState::Data;
                }
                return true;
            }
        }
    }

    // Set by the last "result" record seen; empty when the runner sent none.
    const std::optional<UseResult>& result() const { return result_; }
    // Nonsense on the channel or a failing poll.
    const std::string& failure() const { return failure_; }

  private:
    // Data: bytes were read; Nothing: none waiting yet, or the read was interrupted; End: the peer
    // closed or recv failed.
    enum class ReadState { Data, Nothing, End };

    // One read without waiting; every whole record handled.
    ReadState Read() {
        char buffer[65536];
        const ssize_t n = recv(child_.Channel(), buffer, sizeof buffer, MSG_DONTWAIT);
        // MSG_DONTWAIT keeps the read from blocking when poll woke for a hang-up or error only.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadState::Nothing;
        if (n <= 0) return ReadState::End;
        reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        while (std::optional<ChannelRecord> record = reader_.Next()) Handle(*record);
        if (reader_.Malformed()) failure_ = "исполнитель плагинов прислал искажённые данные";
        return ReadState::Data;
    }

    void Handle(const ChannelRecord& record) {
        if (record.empty()) return;
        // A box has exactly six fields: tag, text, caption, then icon, buttons and default as
        // contract numbers; a record of any other size is ignored.
        if (record[0] == "box" && record.size() == 6) {
            platform::Message message{record[1], record[2], IconFromContract(Integer(record[3])),
                                      ButtonsFromContract(Integer(record[4])),
                                      AnswerFromContract(Integer(record[5]))};
            // This blocks until the user answers; the runner waits for the answer record
            // meanwhile.
            const platform::MessageAnswer answer = messages_.Show(message);
            // A runner gone meanwhile shows up as the channel's end.
            WriteRecord(child_.Channel(), {"answer", std::to_string(ContractAnswer(answer))});
        } else if (record[0] == "result") {
            // A later result record replaces an earlier one.
            result_ = ResultFromRecord(record);
            if (!result_) failure_ = "исполнитель плагинов прислал искажённый результат";
        }
        // "alive": the caller's deadline moves on.
    }

    platform::ChildProcess& child_;
    platform::Messages& messages_;
    std::chrono::milliseconds silenceLimit_;
    RecordReader reader_;
    std::optional<UseResult> result_;
    std::string failure_;
};

}  // namespace

// Option flags come first, then the positional fields; the white-list flag and address follow only
// for the two switches. Example: no windows, no lists folder, TurnWorldOn with whiteListOn true
// and no address gives folder, file, "TurnWorldOn", "1".
std::vector<std::string> RunnerArguments(const std::filesystem::path& folder,
                                         const UseRequest& request, bool showsWindows,
                                         const std::filesystem::path& listsFolder) {
    std::vector<std::string> arguments;
    if (showsWindows) arguments.push_back("--windows");
    if (!listsFolder.empty()) {
        arguments.push_back("--lists");
        arguments.push_back(listsFolder.string());
    }
    arguments.push_back(folder.string());
    arguments.push_back(request.fileName);
    arguments.push_back(EntryName(request.entry));
    if (request.entry == UseEntry::TurnWorldOff || request.entry == UseEntry::TurnWorldOn) {
        arguments.push_back(request.whiteListOn ? "1" : "0");
        if (request.adapterAddress) arguments.push_back(*request.adapterAddress);
    }
    return arguments;
}

// Nine fields: the tag, the outcome name, the detail, then the six texts in PluginTexts order.
ChannelRecord ResultRecord(const UseResult& result) {
    const PluginTexts& t = result.texts;
    return {"result",      OutcomeName(result.outcome),
            result.detail, t.name,
            t.author,      t.version,
            t.dateTime,    t.description,
            t.line};
}

std::optional<UseResult> ResultFromRecord(const ChannelRecord& record) {
    // A wrong field count, a wrong tag or an unknown outcome name gives nothing, which the session
    // reports as a malformed result.
    if (record.size() != 9 || record[0] != "result") return std::nullopt;
    const std::optional<UseOutcome> outcome = OutcomeFromName(record[1]);
    if (!outcome) return std::nullopt;
    return UseResult{
        *outcome, record[2], {record[3], record[4], record[5], record[6], record[7], record[8]}};
}

UseResult PluginRunner::Run(const std::filesystem::path& folder, const UseRequest& request,
                            platform::Messages& messages) const {
    // Held in an optional because starting the process can throw, and the session needs it only
    // once it runs.
    std::optional<platform::ChildProcess> child;
    try {
        child.emplace(options_.program, RunnerArguments(folder, request, options_.showsWindows,
                                                        options_.listsFolder));
    } catch (const platform::ProcessError& error) {
        // The ProcessError text becomes the detail; no session is started.
        return RunnerFailed(error.what());
    }
    Session session(*child, messages, options_.silenceLimit);
    const bool answered = session.Serve();
    // Waited for on every path, a kill included, so the child is reaped before the outcome is
    // chosen.
    const platform::ExitStatus status = child->Wait();
    // Ranked first because the kill leaves a signal status, which must not read as a crash.
    if (!answered) {
        const auto seconds = std::chrono::duration<double>(options_.silenceLimit).count();
        char text[32];
        // %g gives the shortest form: a limit of 20000 ms gives "20", 1500 ms gives "1.5".
        std::snprintf(text, sizeof text, "%g", seconds);
        return {UseOutcome::TimedOut, text, {}};
    }
    // Nonsense on the channel outranks whatever the exit status says.
    if (!session.failure().empty()) return RunnerFailed(session.failure());
    if (status.signaled) return {UseOutcome::Crashed, std::to_string(status.signal), {}};
    // A result counts only with exit code 0; a result followed by a non-zero exit reads as Exited
    // with that code.
    if (session.result() && status.code == 0) return *session.result();
    // Also reached when the runner exits with 0 but sent no result record.
    return {UseOutcome::Exited, std::to_string(status.code), {}};
}

}  // namespace korvane::plugins
