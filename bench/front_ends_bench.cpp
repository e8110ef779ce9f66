// What the front-ends cost the core's event loop: after every batch of events the core compares
// its state with what it last sent. Beside it, the same loop with no front-end attached (its
// early return), and a change of one log line as it is sent. The update log grows by a line per
// list update and is never trimmed, so it is measured short and long.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "core/korvane_core.h"
#include "platform/iphelper_sim.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "remote/front_ends.h"

using namespace korvane;

namespace {

class NoHttp : public platform::HttpGet {
  public:
    void GetString(const std::string&) override {}
    bool Busy() const override { return false; }
};

class CountingLink : public remote::PeerLink {
  public:
    void Send(remote::PeerId, const remote::Json&) override { ++sent; }
    void CloseAfterSending(remote::PeerId) override {}
    long sent = 0;
};

// A started core on a small sim network, built over the front-ends' view.
struct Rig {
    explicit Rig(int logLines)
        : folder(MakeFolder()),
          ipHelper(
              "adapter 2 eth0 10.20.30.40 255.255.255.0 gateway 10.20.30.1 description E\n"
              "route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 2\n"),
          registry(folder / "registry"),
          frontEnds({tray, messages, shell, false, true, {0, std::nullopt}, {}, {}}) {
        std::filesystem::create_directories(folder / "program/Lists");
        core = std::make_unique<core::KorvaneCore>(core::CorePlatform(
            ipHelper, registry, frontEnds.messages(), frontEnds.tray(), frontEnds.shell(),
            timers[0], timers[1], timers[2], clock, [] { return std::make_unique<NoHttp>(); },
            resolver, folder / "program/", folder / "program/korvane", true, {}));
        frontEnds.Attach(*core);
        frontEnds.SetLink(&link);
        core->Start();
        for (int i = 0; i < logLines; ++i)
            core->log().AddLogLine("12:00:00 Список подсетей загружен: 2417 подсетей", false);
    }
    ~Rig() {
        core.reset();
        std::filesystem::remove_all(folder);
    }
    void AttachTwo() {
        for (remote::PeerId peer : {1, 2}) {
            frontEnds.PeerArrived(peer, {});
            frontEnds.Received(peer, {{"type", "hello"}, {"version", remote::kProtocolVersion}});
        }
    }
    static std::filesystem::path MakeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-bench-XXXXXX");
        return mkdtemp(pattern.data());
    }

    std::filesystem::path folder;
    platform::SimIpHelper ipHelper;
    platform::Registry registry;
    platform::ScriptedMessages messages;
    tray::RecordingTrayView tray;
    core::RecordingShellView shell;
    platform::ManualTimer timers[3];
    platform::ManualClock clock;
    platform::FakeResolver resolver;
    CountingLink link;
    remote::FrontEnds frontEnds;
    std::unique_ptr<core::KorvaneCore> core;
};

void BM_PublishNobodyAttached(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    for (auto _ : state) rig.frontEnds.Publish();
}

void BM_PublishNothingChanged(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    rig.AttachTwo();
    for (auto _ : state) rig.frontEnds.Publish();
    state.counters["sent"] = static_cast<double>(rig.link.sent);
}

void BM_PublishOneLogLine(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    rig.AttachTwo();
    for (auto _ : state) {
        rig.core->log().AddLogLine("12:15:00 Список подсетей загружен: 2417 подсетей", true);
        rig.frontEnds.Publish();
    }
}

}  // namespace

BENCHMARK(BM_PublishNobodyAttached)->Arg(100)->Arg(30000);
BENCHMARK(BM_PublishNothingChanged)->Arg(100)->Arg(30000);
BENCHMARK(BM_PublishOneLogLine)->Arg(100)->Arg(30000);
BENCHMARK_MAIN();
