/*
 * Finds plug-in libraries in the program folder and keeps modules_ in step with the listbox
 * controls: the displayed lines, the checked flags and the selected index all share one index.
 * Every library use goes through runner_.Run. Describe runs during scanning, TurnWorldOff and
 * TurnWorldOn run for the checked modules, and Config and Help run for the selected one. Each
 * UseOutcome becomes a user-facing text. The texts from one action are collected and shown
 * together in a single error box. Enable flags are kept as one registry key per plug-in Name, and
 * LoadEnableFlags reads them for the modules_ the last ScanPlugins found.
 */
#include "plugins/plugin_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "plugins/library_trust.h"

namespace korvane::plugins {
namespace {

// The DWORD value under each plug-in's key. Any nonzero value means checked.
constexpr const char* kActivated = "Activated";

// Names of the *.so entries of the folder, sorted; folders are not candidates.
std::vector<std::string> CandidateFiles(const std::filesystem::path& folder,
                                        std::error_code& error) {
    std::vector<std::string> names;
    // The loop stops at the first listing error and leaves it in `error`. The names gathered up to
    // that point are still sorted and returned.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        std::error_code statusError;
        if (!name.ends_with(".so") ||
            it->symlink_status(statusError).type() == std::filesystem::file_type::directory) {
            continue;
        }
        names.push_back(std::move(name));
    }
    // Sorting by file name fixes the order of the scan, and with it the listbox order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string PluginLabel(const TDLLModule& module) {
    return "Плагин " + module.Name + " (" + module.FileName + ")";
}

std::string SignalText(const std::string& number) {
    // A detail that is not a number makes atoi return 0. If strsignal gives null, only the number
    // is shown.
    const char* name = strsignal(std::atoi(number.c_str()));
    return "сигнал " + number + (name ? std::string(", ") + name : std::string());
}

// The end of a use the runner saw go wrong (crash, time-out, exit), said of `what`; empty for
// the outcomes the plug-in library itself gives.
std::string RunFailure(const UseResult& result, const std::string& what) {
    // The detail is a signal number for Crashed, seconds for TimedOut and an exit code for Exited.
    switch (result.outcome) {
        case UseOutcome::Crashed:
            return what + " завершился аварийно (" + SignalText(result.detail) + ")";
        case UseOutcome::TimedOut:
            return what + " не завершился за " + result.detail + " с и был прерван";
        case UseOutcome::Exited:
            return what + " завершил процесс с кодом " + result.detail;
        default:
            return {};
    }
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    // The separator goes only between lines, so {"a", "b"} gives "a\nb".
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace

std::string PluginKeyPath(const std::string& pluginName) {
    // The key comes from the plug-in's reported Name, not its file, so two libraries reporting the
    // same name share one key.
    return "Software\\Korvane\\Plugins\\" + pluginName;
}

PluginHost::PluginHost(std::filesystem::path programFolder, platform::Registry& registry,
                       platform::Messages& messages, settings::Controls& controls,
                       PluginRunner runner)
    : programFolder_(std::move(programFolder)),
      registry_(registry),
      messages_(messages),
      controls_(controls),
      runner_(std::move(runner)) {}

void PluginHost::ScanPlugins() {
    // All three controls are reset together so their indices cannot refer to modules_ from an
    // earlier scan.
    modules_.clear();
    controls_.listboxPlugins.clear();
    controls_.listboxPluginsChecked.clear();
    controls_.listboxPluginsItemIndex = -1;

    std::error_code listError;
    std::vector<std::string> files = CandidateFiles(programFolder_, listError);
    std::vector<std::string> problems;
    // An unreadable folder gives one problem and loads no plug-ins.
    if (listError) {
        problems.push_back("Плагины не загружены: не удалось прочитать папку программы " +
                           programFolder_.string() + ": " + listError.message() + ".");
        files.clear();
    }
    // The distrust reason matters only when there are candidates. A nonempty reason discards every
    // file.
    if (std::string reason = FolderDistrustReason(programFolder_);
        !files.empty() && !reason.empty()) {
        problems.push_back("Плагины не загружены: " + reason + " (" + programFolder_.string() +
                           ").");
        files.clear();
    }
    for (const std::string& file : files) {
        // Each file is described in its own runner use, with false and no address because Describe
        // has no switch arguments.
        const UseResult described =
            runner_.Run(programFolder_, {file, UseEntry::Describe, false, std::nullopt}, messages_);
        const std::string notLoaded = "Плагин " + file + " не загружен: ";
        // A runner failure stops the scan after one message, and the remaining files are not
        // tried.
        if (described.outcome == UseOutcome::RunnerFailed) {
            problems.push_back("Плагины не загружены: " + described.detail + ".");
            break;
        }
        if (described.outcome == UseOutcome::Untrusted) {
            problems.push_back(notLoaded + described.detail + ".");
            continue;
        }
        // A crash, a time-out or an exit during Describe is reported. The other non-Done outcomes
        // fall through to the silent skip below.
        if (std::string failure = RunFailure(described, "опрос библиотеки"); !failure.empty()) {
            problems.push_back(notLoaded + failure + ".");
            continue;
        }
        // Not loadable, not a plug-in, or its description failed: not a plug-in, silently.
        if (described.outcome != UseOutcome::Done) continue;
        const PluginTexts& texts = described.texts;
        modules_.push_back(
            {texts.name, file, texts.version, texts.dateTime, texts.author, texts.description});
        // The listbox shows the runner's prepared line while modules_ keeps the separate fields.
        // Every new plug-in starts unchecked.
        controls_.listboxPlugins.push_back(texts.line);
        controls_.listboxPluginsChecked.push_back(false);
    }
    Report(problems);
    // With the selection reset to -1, this clears the detail fields and disables Config and Help.
    listboxPluginsClick();
}

void PluginHost::LoadEnableFlags() {
    // The key is opened creating it, as the settings load does for every key it reads.
    platform::RegistryBatch missingKeys;
    for (const TDLLModule& module : modules_) {
        // Only absent keys are queued, and the queue is applied once. If every key exists, the
        // registry is not written.
        if (!registry_.KeyExists(platform::Hive::LocalMachine, PluginKeyPath(module.Name))) {
            missingKeys.CreateKey(PluginKeyPath(module.Name));
        }
    }
    if (!missingKeys.Empty()) registry_.Apply(platform::Hive::LocalMachine, missingKeys);

    // Earlier checks are thrown away. A missing or zero Activated value leaves a plug-in
    // unchecked.
    controls_.listboxPluginsChecked.assign(modules_.size(), false);
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        std::optional<std::uint32_t> activated = registry_.ReadDword(
            platform::Hive::LocalMachine, PluginKeyPath(modules_[i].Name), kActivated);
        controls_.listboxPluginsChecked[i] = activated.value_or(0) != 0;
    }
}

void PluginHost::WriteEnableFlags(platform::RegistryBatch& batch) const {
    // Plug-ins sharing a name share a value, the later one wins.
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        // IsChecked treats indices past the checked vector as unchecked, so such modules are
        // written as 0.
        batch.WriteDword(PluginKeyPath(modules_[i].Name), kActivated, IsChecked(i) ? 1 : 0);
    }
}

void PluginHost::SaveEnableFlags() {
    platform::RegistryBatch flags;
    WriteEnableFlags(flags);
    // With no modules the batch stays empty and the registry is left untouched.
    if (!flags.Empty()) registry_.Apply(platform::Hive::LocalMachine, flags);
}

void PluginHost::CallEnabledPlugins(PluginEntry entry, bool whiteListOn,
                                    const std::string& adapterAddress) {
    const bool turnOff = entry == PluginEntry::TurnWorldOff;
    // fileName starts empty and is filled in for each module inside the loop.
    UseRequest request{
        {}, turnOff ? UseEntry::TurnWorldOff : UseEntry::TurnWorldOn, whiteListOn, adapterAddress};
    // An unknown address: an empty text for TurnWorldOff, no text at all for TurnWorldOn.
    if (adapterAddress.empty() && !turnOff) request.adapterAddress.reset();

    std::vector<std::string> problems;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        if (!IsChecked(i)) continue;
        request.fileName = modules_[i].FileName;
        // Modules are called in modules_ order. A failure does not stop the rest, and all problems
        // appear in one box.
        std::string problem = Call(modules_[i], request);
        if (!problem.empty()) problems.push_back(std::move(problem));
    }
    Report(problems);
}

std::string PluginHost::Call(const TDLLModule& module, const UseRequest& request) {
    const UseResult result = runner_.Run(programFolder_, request, messages_);
    const std::string entryName = EntryName(request.entry);
    const std::string notCalled = PluginLabel(module) + " не вызван: ";
    switch (result.outcome) {
        case UseOutcome::Done:
            // Done is silent, because the entry's return value is not examined.
            return {};
        case UseOutcome::Untrusted:
            return notCalled + result.detail + ".";
        case UseOutcome::NotLoadable:
        case UseOutcome::NotAPlugin:
            return notCalled + "не удалось загрузить библиотеку: " + result.detail + ".";
        case UseOutcome::MissingEntry:
            return notCalled + "в библиотеке нет функции " + entryName + ".";
        case UseOutcome::RunnerFailed:
            return notCalled + result.detail + ".";
        case UseOutcome::Exception:
            return PluginLabel(module) + ": вызов " + entryName + " завершился ошибкой" +
                   (result.detail.empty() ? "" : ": " + result.detail) + ".";
        case UseOutcome::Crashed:
        case UseOutcome::TimedOut:
        case UseOutcome::Exited:
            break;
    }
    // Only Crashed, TimedOut and Exited reach here. For example, Exited with detail "3" gives the
    // label, then "вызов " plus the entry name, then "завершил процесс с кодом 3.".
    return PluginLabel(module) + ": " + RunFailure(result, "вызов " + entryName) + ".";
}

void PluginHost::listboxPluginsClick() {
    const TDLLModule* selected = SelectedModule();
    // Without a selection, all four fields are emptied and both buttons are disabled.
    controls_.editPluginVersion = selected ? selected->Version : "";
    controls_.editPluginDateTime = selected ? selected->DateTime : "";
    controls_.editPluginAuthor = selected ? selected->Author : "";
    controls_.memoPluginDescription = selected ? selected->Description : "";
    controls_.btnPluginConfigEnabled = selected != nullptr;
    controls_.btnPluginHelpEnabled = selected != nullptr;
}

void PluginHost::btnPluginConfigClick() { CallCommand(UseEntry::Config); }

void PluginHost::btnPluginHelpClick() { CallCommand(UseEntry::Help); }

void PluginHost::CallCommand(UseEntry entry) {
    const TDLLModule* selected = SelectedModule();
    // An index that no longer points into modules_ does nothing, even if the buttons still appear
    // enabled.
    if (!selected) return;
    std::string problem = Call(*selected, {selected->FileName, entry, false, std::nullopt});
    if (!problem.empty()) Report({problem});
}

bool PluginHost::IsChecked(std::size_t index) const {
    // Indices past the checked vector count as unchecked and are never read out of range.
    return index < controls_.listboxPluginsChecked.size() && controls_.listboxPluginsChecked[index];
}

const TDLLModule* PluginHost::SelectedModule() const {
    int index = controls_.listboxPluginsItemIndex;
    // -1, or an index left over after a rescan found fewer plug-ins, gives null.
    if (index < 0 || static_cast<std::size_t>(index) >= modules_.size()) return nullptr;
    return &modules_[index];
}

void PluginHost::Report(const std::vector<std::string>& problems) {
    // An empty list shows nothing. Otherwise one error box lists one problem per line.
    if (!problems.empty()) messages_.Error(Join(problems));
}

}  // namespace korvane::plugins
