// The cost of hosting a plug-in use in the plug-in runner (a process per use) beside the same
// use in this process, as the program did before: the switch every activation makes
// (TurnWorldOff) and the description read at start, for Grouplink updating a filter set from a
// 2,000-subnet list and for a plug-in that does nothing. Compare the pairs' real times; run with
//   --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/messages.h"
#include "platform/registry.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_runner.h"
#include "plugins/plugin_use.h"

namespace {

namespace fs = std::filesystem;
using namespace korvane;

// A program folder with Grouplink.so and the null plug-in, a list, a filter set and a registry.
struct Folder {
    fs::path root =
        fs::temp_directory_path() / ("korvane-plugin-bench-" + std::to_string(getpid()));
    fs::path program = root / "bin";

    Folder() {
        fs::create_directories(program / "Lists");
        fs::permissions(program, fs::perms(0755));
        for (const char* library : {"Grouplink.so"})
            fs::copy_file(fs::path(KORVANE_PROGRAM_DIR) / library, program / library);
        fs::copy_file(KORVANE_NULL_PLUGIN, program / "null.so");
        std::ofstream list(program / "Lists/tarvel-list.lst", std::ios::binary);
        for (int i = 0; i < 2000; ++i) list << (10 + i / 250) << "." << (i % 250) << ".0.0/16\r\n";
        std::ofstream(root / "filters.tmf", std::ios::binary)
            << "<TrafficMonitor>\r\n</TrafficMonitor>\r\n";
        setenv("KORVANE_REGISTRY_DIR", (root / "registry").c_str(), 1);
        platform::Registry registry(root / "registry");
        registry.WriteString(platform::Hive::LocalMachine, plugins::PluginKeyPath("Grouplink"),
                             "OutIPListFName", (root / "filters.tmf").string());
    }
    ~Folder() { fs::remove_all(root); }
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

plugins::UseRequest Request(const char* library, plugins::UseEntry entry) {
    return {library, entry, true, std::string("10.20.30.40")};
}

void InProcess(benchmark::State& state, const char* library, plugins::UseEntry entry) {
    const Folder& folder = TheFolder();
    for (auto _ : state) {
        const plugins::UseResult result =
            plugins::UsePlugin(folder.program, Request(library, entry));
        if (result.outcome != plugins::UseOutcome::Done) state.SkipWithError(result.detail.c_str());
    }
}

void InRunner(benchmark::State& state, const char* library, plugins::UseEntry entry) {
    const Folder& folder = TheFolder();
    const plugins::PluginRunner runner(
        {fs::path(KORVANE_PROGRAM_DIR) / plugins::kPluginRunnerFile, false});
    platform::ScriptedMessages messages;
    for (auto _ : state) {
        const plugins::UseResult result =
            runner.Run(folder.program, Request(library, entry), messages);
        if (result.outcome != plugins::UseOutcome::Done) state.SkipWithError(result.detail.c_str());
    }
    if (!messages.shown.empty()) state.SkipWithError(messages.shown.front().text.c_str());
}

using plugins::UseEntry;
BENCHMARK_CAPTURE(InProcess, Grouplink_TurnWorldOff, "Grouplink.so", UseEntry::TurnWorldOff);
BENCHMARK_CAPTURE(InRunner, Grouplink_TurnWorldOff, "Grouplink.so", UseEntry::TurnWorldOff);
BENCHMARK_CAPTURE(InProcess, Grouplink_Describe, "Grouplink.so", UseEntry::Describe);
BENCHMARK_CAPTURE(InRunner, Grouplink_Describe, "Grouplink.so", UseEntry::Describe);
BENCHMARK_CAPTURE(InProcess, Null_TurnWorldOff, "null.so", UseEntry::TurnWorldOff);
BENCHMARK_CAPTURE(InRunner, Null_TurnWorldOff, "null.so", UseEntry::TurnWorldOff);

}  // namespace

BENCHMARK_MAIN();
