// korvanectl: asks the running Korvane to switch the wall or tell its state. It says what came
// of a command in words (the protocol's answer line with --raw) and exits non-zero when the
// command changed nothing or the routing table does not hold what the state needs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/control_socket.h"
#include "platform/instance.h"
#include "platform/runtime_folder.h"
#include "settings/program_version.h"
#include "wall_state.h"

namespace {

using korvanectl::State;

enum class Goal { None, On, Off };

struct Command {
    std::string_view name;
    std::string_view request;
    Goal goal;  // the wall's state the command asks for, read back afterwards
    std::string_view help;
};

constexpr char kStateRequest[] = "27991";
// The state and what the table holds (newer programs): "27994 <bits>[ <why>]".
constexpr char kTableStateRequest[] = "27993";

constexpr Command kCommands[] = {
    {"activate", "27971", Goal::On, "switch the wall on (foreign traffic off)"},
    {"deactivate", "27972", Goal::Off,
     "switch the wall off (the program may ask for its password)"},
    {"state", kStateRequest, Goal::None,
     "tell whether the wall is on, the white list applied, the table short of it"},
    {"status", kTableStateRequest, Goal::None,
     "the same as labelled lines (--json: as one JSON object)"},
    {"intra", "27995", Goal::On, "switch to the intra-segment list and activate"},
    {"show", korvane::platform::kInstanceName, Goal::None, "bring the program's window forward"},
    {"exit", "MenuExit", Goal::None,
     "leave the program as \"Выгрузить\" does (it asks whether to switch the wall off)"},
};

// Exit statuses.
constexpr int kDone = 0;
constexpr int kNothingDone = 1;
constexpr int kUsageError = 2;

// Deactivation may wait for a password typed at the program's window.
constexpr auto kAnswerTimeout = std::chrono::minutes(2);

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: korvanectl [--raw] COMMAND\n"
                 "       korvanectl status [--json]\n"
                 "       korvanectl --help | --version\n"
                 "\n"
                 "Commands:\n");
    for (const Command& command : kCommands) {
        std::fprintf(out, "  %-11.*s%.*s\n", static_cast<int>(command.name.size()),
                     command.name.data(), static_cast<int>(command.help.size()),
                     command.help.data());
    }
    std::fprintf(out,
                 "\n"
                 "Options:\n"
                 "  --raw      print the program's answer line (\"27992 3\") instead of words\n"
                 "  --json     with status: one JSON object instead of lines\n"
                 "  -h, --help print this help\n"
                 "  --version  print the version\n"
                 "\n"
                 "Exit status: 0 done, 1 the command changed nothing, the routing table does\n"
                 "not hold what the state needs, or the program could not be reached, 2 wrong\n"
                 "usage. The program is reached through the socket \"control\" in\n"
                 "$KORVANE_RUNTIME_DIR (default /run/korvane; with\n"
                 "KORVANE_BACKEND=sim $XDG_RUNTIME_DIR/korvane). See korvanectl(1).\n");
}

// One line on what was wrong and where to read more, as systemctl does.
int UsageError(const std::string& problem) {
    std::fprintf(stderr, "korvanectl: %s\nTry \"korvanectl --help\" for more information.\n",
                 problem.c_str());
    return kUsageError;
}

class Program {
  public:
    explicit Program(std::filesystem::path socket) : socket_(std::move(socket)) {}

    std::string Ask(std::string_view request) const {
        return korvane::platform::SendControlRequest(socket_, std::string(request), kAnswerTimeout);
    }

  private:
    std::filesystem::path socket_;
};

// A follow-up request's answer; empty when the program is gone.
std::string Quietly(const Program& program, std::string_view request) {
    try {
        return program.Ask(request);
    } catch (const korvane::platform::ControlSocketError&) {
        return {};
    }
}

// The exit status of a command by the state it left, said on standard error where it failed.
int Verdict(Goal goal, const State& state) {
    const bool on = state.bits & 1;
    const std::string why = state.why.empty() ? std::string() : ": " + state.why;
    if (goal == Goal::On && !on) {
        std::fprintf(stderr, "korvanectl: the wall stays off%s\n",
                     !why.empty()     ? why.c_str()
                     : state.bits & 4 ? ": activation is impossible"
                                      : "");
        return kNothingDone;
    }
    if (goal == Goal::On && (state.bits & 4)) {
        std::fprintf(stderr, "korvanectl: the wall is requested but cannot be built%s\n",
                     why.empty() ? ": activation is impossible" : why.c_str());
        return kNothingDone;
    }
    if (goal == Goal::Off && on) {
        std::fprintf(stderr, "korvanectl: the wall stays on (password not given?)\n");
        return kNothingDone;
    }
    if (goal != Goal::None && (state.bits & korvanectl::kTableFallsShort)) {
        std::fprintf(stderr, "korvanectl: the routing table does not hold the %s state%s\n",
                     on ? "activated" : "deactivated", why.c_str());
        return kNothingDone;
    }
    return kDone;
}

// The state with what the table holds; from an older program the requested state alone.
// Prints why where there is none.
std::optional<State> ReadState(const Program& program) {
    const std::string answer = program.Ask(kTableStateRequest);
    std::optional<State> state = korvanectl::ParseState(answer, "27994 ", true);
    if (state) return state;
    const std::string requested = Quietly(program, kStateRequest);
    state = korvanectl::ParseState(requested, "27992 ", false);
    if (!state)
        std::fprintf(stderr, "korvanectl: %s\n",
                     requested.empty() ? "Korvane did not answer \"status\""
                                       : ("unexpected answer \"" + requested + "\"").c_str());
    return state;
}

int RunStatus(const Program& program, bool json) {
    const std::optional<State> state = ReadState(program);
    if (!state) return kNothingDone;
    const std::string text = json ? korvanectl::StatusJson(*state) : korvanectl::StatusText(*state);
    std::fputs(text.c_str(), stdout);
    return kDone;
}

int RunInWords(const Program& program, const Command& command) {
    const std::string answer = program.Ask(command.request);
    if (answer.empty()) {
        std::fprintf(stderr, "korvanectl: Korvane did not answer \"%s\"\n",
                     std::string(command.name).c_str());
        return kNothingDone;
    }
    if (command.name == "show") return kDone;
    if (command.name == "exit") {
        if (answer == "1") {
            std::printf("Korvane ended\n");
            return kDone;
        }
        std::fprintf(stderr, "korvanectl: Korvane goes on (cancelled, or password not given)\n");
        return kNothingDone;
    }
    // Every request is answered, also one that did nothing: the state afterwards tells.
    const bool switched = command.goal != Goal::None;
    std::optional<State> state =
        korvanectl::ParseState(Quietly(program, kTableStateRequest), "27994 ", true);
    if (!state) {
        // A program too old for the table-state request tells only the requested state.
        const std::string requested = switched ? Quietly(program, kStateRequest) : answer;
        if (requested.empty()) {
            std::fprintf(stderr,
                         "korvanectl: Korvane answered \"%s\" and then stopped; the wall's "
                         "state is unknown\n",
                         answer.c_str());
            return kNothingDone;
        }
        state = korvanectl::ParseState(requested, "27992 ", false);
        if (!state) {
            std::fprintf(stderr, "korvanectl: unexpected answer \"%s\"\n", requested.c_str());
            return kNothingDone;
        }
    }
    std::printf("%s\n", korvanectl::StateWords(*state).c_str());
    return Verdict(command.goal, *state);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> words(argv + 1, argv + argc);
    bool raw = false;
    bool json = false;
    std::optional<std::string_view> wanted;
    for (std::string_view word : words) {
        if (word == "--help" || word == "-h" || word == "help") {
            PrintUsage(stdout);
            return kDone;
        }
        if (word == "--version") {
            std::printf("korvanectl %s\n", korvane::settings::kProgramVersion);
            return kDone;
        }
        if (word == "--raw") {
            raw = true;
        } else if (word == "--json") {
            json = true;
        } else if (word.starts_with("-")) {
            return UsageError("unknown option \"" + std::string(word) + "\"");
        } else if (wanted) {
            return UsageError("one command at a time");
        } else {
            wanted = word;
        }
    }
    if (!wanted) return UsageError("no command given");
    if (json && *wanted != "status") return UsageError("--json goes only with status");
    if (json && raw) return UsageError("--json and --raw exclude each other");

    for (const Command& command : kCommands) {
        if (command.name != *wanted) continue;
        try {
            // Whoever may write in the folder could answer in the program's place.
            const std::filesystem::path folder = korvane::platform::RuntimeFolder();
            korvane::platform::CheckRuntimeFolderTrusted(folder);
            const Program program(korvane::platform::ControlSocketPath(folder));
            if (!raw && command.name == "status") return RunStatus(program, json);
            if (!raw) return RunInWords(program, command);
            const std::string answer = program.Ask(command.request);
            if (!answer.empty()) std::printf("%s\n", answer.c_str());
            return answer.empty() ? kNothingDone : kDone;
        } catch (const std::runtime_error& error) {  // the socket or the runtime folder
            std::fprintf(stderr, "korvanectl: %s\n", error.what());
            return kNothingDone;
        }
    }
    return UsageError("unknown command \"" + std::string(*wanted) + "\"");
}
