/*
 * Performs one use of a plug-in library inside the calling process and reports it as a UseResult.
 * UsePlugin opens the library through PluginLibrary, turns a refused or failed load into Untrusted
 * or NotLoadable, then either reads the five description texts (Describe) or calls one switch or
 * command entry (Call), catching every exception. The two tables give each entry and outcome its
 * wire name, looked up both ways for the runner's command line and its result record.
 */
#include "plugins/plugin_use.h"

#include <array>
#include <cstdint>
#include <exception>
#include <utility>

#include "plugins/korvane_plugin.h"
#include "plugins/plugin_library.h"

namespace korvane::plugins {
namespace {

// Table order has no meaning; lookups run linearly in both directions.
constexpr std::array<std::pair<UseEntry, const char*>, 5> kEntries = {{
    {UseEntry::Describe, "Describe"},
    {UseEntry::TurnWorldOff, "TurnWorldOff"},
    {UseEntry::TurnWorldOn, "TurnWorldOn"},
    {UseEntry::Config, "Config"},
    {UseEntry::Help, "Help"},
}};

constexpr std::array<std::pair<UseOutcome, const char*>, 10> kOutcomes = {{
    {UseOutcome::Done, "done"},
    {UseOutcome::Untrusted, "untrusted"},
    {UseOutcome::NotLoadable, "not-loadable"},
    {UseOutcome::NotAPlugin, "not-a-plugin"},
    {UseOutcome::MissingEntry, "missing-entry"},
    {UseOutcome::Exception, "exception"},
    {UseOutcome::Crashed, "crashed"},
    {UseOutcome::TimedOut, "timed-out"},
    {UseOutcome::Exited, "exited"},
    {UseOutcome::RunnerFailed, "runner-failed"},
}};

// A description text copied at once; false when the plug-in returned none.
bool CopyText(KorvaneGetTextFn getText, std::string& text) {
    // The returned text is copied into a std::string at once, so nothing refers to the plug-in's
    // memory once the library is freed.
    const char* returned = getText();
    if (!returned) return false;
    text = returned;
    return true;
}

// The name is the plug-in's registry key; without a name the flag would land in the key of all
// plug-ins, and a line break cannot be stored in a key name.
bool CanNameAKey(const std::string& name) {
    // An empty name, or one holding a carriage return or line feed, fails.
    return !name.empty() && name.find_first_of("\r\n") == std::string::npos;
}

UseResult Describe(const PluginLibrary& library) {
    auto getName = library.Entry<KorvaneGetTextFn>("GetName");
    auto getDescription = library.Entry<KorvaneGetTextFn>("GetDescription");
    auto getDateTime = library.Entry<KorvaneGetTextFn>("GetDateTime");
    auto getVersion = library.Entry<KorvaneGetTextFn>("GetVersion");
    auto getAuthor = library.Entry<KorvaneGetTextFn>("GetAuthor");
    // Stays NotAPlugin until every check passes; texts read before a failing one stay filled in.
    UseResult result{UseOutcome::NotAPlugin, {}, {}};
    // All five description entry points must be exported before any of them is called.
    if (!getName || !getDescription || !getDateTime || !getVersion || !getAuthor) return result;
    PluginTexts& texts = result.texts;
    // Short-circuit order: the first null text stops the calls there. GetName runs a second time
    // for the line text, and the key-name check comes only after all six calls.
    if (CopyText(getName, texts.name) && CopyText(getAuthor, texts.author) &&
        CopyText(getVersion, texts.version) && CopyText(getDateTime, texts.dateTime) &&
        CopyText(getDescription, texts.description) && CopyText(getName, texts.line) &&
        CanNameAKey(texts.name)) {
        result.outcome = UseOutcome::Done;
    }
    return result;
}

UseResult Call(const PluginLibrary& library, const UseRequest& request) {
    const char* name = EntryName(request.entry);
    if (request.entry == UseEntry::TurnWorldOff || request.entry == UseEntry::TurnWorldOn) {
        auto turnWorld = library.Entry<KorvaneSwitchFn>(name);
        if (!turnWorld) return {UseOutcome::MissingEntry, {}, {}};
        // The switch gets the white-list flag as a byte 0 or 1 and the address as a C string, null
        // when the request has none.
        const std::uint8_t whiteList = request.whiteListOn ? 1 : 0;
        turnWorld(whiteList, request.adapterAddress ? request.adapterAddress->c_str() : nullptr);
    } else {
        auto command = library.Entry<KorvaneCommandFn>(name);
        if (!command) return {UseOutcome::MissingEntry, {}, {}};
        command();
    }
    // The default result: Done, with no detail and no texts.
    return {};
}

}  // namespace

// Gives an empty text for a value the table lacks.
const char* EntryName(UseEntry entry) {
    for (const auto& [value, name] : kEntries)
        if (value == entry) return name;
    return "";
}

// Exact, case-sensitive match; anything else gives nullopt.
std::optional<UseEntry> EntryFromName(std::string_view name) {
    for (const auto& [value, text] : kEntries)
        if (name == text) return value;
    return std::nullopt;
}

const char* OutcomeName(UseOutcome outcome) {
    for (const auto& [value, name] : kOutcomes)
        if (value == outcome) return name;
    return "";
}

// Exact, case-sensitive match; anything else gives nullopt.
std::optional<UseOutcome> OutcomeFromName(std::string_view name) {
    for (const auto& [value, text] : kOutcomes)
        if (name == text) return value;
    return std::nullopt;
}

UseResult UsePlugin(const std::filesystem::path& folder, const UseRequest& request) {
    PluginLibrary library(folder, request.fileName);
    // Each status is named; only Loaded goes on to a call.
    switch (library.status()) {
        case PluginLibrary::Status::Untrusted:
            return {UseOutcome::Untrusted, library.error(), {}};
        case PluginLibrary::Status::NotLoadable:
            return {UseOutcome::NotLoadable, library.error(), {}};
        case PluginLibrary::Status::Loaded:
            break;
    }
    // Nothing may unwind out of a plug-in call; the library is freed on every path.
    try {
        // Returned from inside the try while the library is still loaded; it is freed as the
        // function returns.
        return request.entry == UseEntry::Describe ? Describe(library) : Call(library, request);
    } catch (const std::exception& exception) {
        return {UseOutcome::Exception, exception.what(), {}};
    } catch (...) {
        // A non-standard exception leaves the detail empty.
        return {UseOutcome::Exception, {}, {}};
    }
}

}  // namespace korvane::plugins
