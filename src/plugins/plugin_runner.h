#pragma once
// Runs one plug-in use (plugin_use.h) in a process of its own: the plug-in runner program, so
// that a plug-in that crashes, aborts or hangs costs only that process. The runner sends the
// plug-in's message boxes here, to be shown through the program's Messages, unless it may show
// windows itself; a runner whose event loop runs (a dialog or box open) says it is alive, and a
// runner silent for longer than the limit is killed.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "plugins/plugin_use.h"
#include "plugins/runner_channel.h"

namespace korvane::plugins {

// The runner's file name; the program finds it in its own folder.
inline constexpr char kPluginRunnerFile[] = "korvane-plugin-runner";

class PluginRunner {
  public:
    struct Options {
        std::filesystem::path program;  // the runner program
        // The runner shows the plug-in's windows and boxes on this display itself.
        bool showsWindows = false;
        // Longest time without a sign of life (the host's own boxes do not count).
        std::chrono::milliseconds silenceLimit{20'000};
        // The host's lists folder, told to the plug-in (platform::kListsFolderVariable).
        std::filesystem::path listsFolder = {};
    };

    explicit PluginRunner(Options options) : options_(std::move(options)) {}

    // The use's result; the plug-in's boxes are shown through `messages` while it runs.
    UseResult Run(const std::filesystem::path& folder, const UseRequest& request,
                  platform::Messages& messages) const;

    const Options& options() const { return options_; }

  private:
    Options options_;
};

// The runner's command line for a request:
// [--windows] [--lists listsFolder] folder file entry [whiteList [address]].
std::vector<std::string> RunnerArguments(const std::filesystem::path& folder,
                                         const UseRequest& request, bool showsWindows,
                                         const std::filesystem::path& listsFolder = {});

// The result record the runner ends with, and back.
ChannelRecord ResultRecord(const UseResult& result);
std::optional<UseResult> ResultFromRecord(const ChannelRecord& record);

}  // namespace korvane::plugins
