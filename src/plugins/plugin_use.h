#pragma once
// One use of a plug-in library in the calling process: load it (after the trust check), make
// the calls of one entry, free it. The program does this only inside its plug-in runner, a
// process of its own per use, so that a plug-in that crashes or hangs takes only that process.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::plugins {

// Describe: the six description calls of the scan (GetName, GetAuthor, GetVersion,
// GetDateTime, GetDescription, GetName again for the line).
enum class UseEntry { Describe, TurnWorldOff, TurnWorldOn, Config, Help };

const char* EntryName(UseEntry entry);
std::optional<UseEntry> EntryFromName(std::string_view name);

struct UseRequest {
    std::string fileName;  // in the plug-in folder
    UseEntry entry = UseEntry::Describe;
    bool whiteListOn = false;                   // the switches only
    std::optional<std::string> adapterAddress;  // the switches only; nothing: a null pointer
};

struct PluginTexts {
    std::string name, author, version, dateTime, description, line;
};

enum class UseOutcome {
    Done,
    Untrusted,     // the trust rule refused the file or its folder; detail: why
    NotLoadable,   // detail: the loader's message
    NotAPlugin,    // Describe: a description entry point or text missing, or a name no key takes
    MissingEntry,  // the entry point asked for is not exported
    Exception,     // the call ended in a C++ exception; detail: its what()
    // Only from the runner, as the program sees it:
    Crashed,      // detail: the signal number
    TimedOut,     // no sign of life within the limit; detail: the limit in seconds
    Exited,       // the process ended without a result; detail: its exit code
    RunnerFailed  // the runner could not be started or spoke nonsense; detail: why
};

const char* OutcomeName(UseOutcome outcome);
std::optional<UseOutcome> OutcomeFromName(std::string_view name);

struct UseResult {
    UseOutcome outcome = UseOutcome::Done;
    std::string detail;
    PluginTexts texts;  // Describe, when Done
};

UseResult UsePlugin(const std::filesystem::path& folder, const UseRequest& request);

}  // namespace korvane::plugins
