// ActivateWall with 10,000 subnets on the netlink backend, side by side with `ip -batch`
// installing the same routes; and re-activation (cleanup plus re-adding) side by side with
// `ip -batch` deleting and re-adding them. "UseStaticRoutes" is ticked and the persistent-routes
// key exists, as on an installed system. Runs in a private network namespace this program makes
// for itself before anything else.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lists/subnet_list.h"
#include "platform/iphelper_netlink.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/timer.h"
#include "plugins/plugin_caller.h"
#include "routing/persistent_routes.h"
#include "routing/route_operations.h"
#include "routing/wall.h"
#include "routing/wall_state.h"
#include "settings/controls.h"
#include "support/private_netns.h"
#include "tray/tray_status.h"
#include "tray/tray_view.h"

namespace {

using namespace korvane;
using bench::Shell;

// Also sets the size of the three batch files and of the counts CheckActivated expects.
constexpr int kSubnets = 10000;
constexpr char kGateway[] = "10.20.30.1";

// 20.1.1.0/24 ... : no octet is 0, so no destination contains "0.0.0.0".
std::string Subnet(int i) {
    return "20." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250) + ".0";
}

// Plugin calls made during activation do nothing, so the figures cover routes and registry alone.
struct NoPlugins : plugins::PluginCaller {
    void CallEnabledPlugins(plugins::PluginEntry, bool, const std::string&) override {}
};

// The exchange adapter kx0 (10.20.30.40/24, default route through 10.20.30.1), the second
// adapter ks0, and the wall on them with blocking method 1.
struct Rig {
    std::filesystem::path folder;
    // readdBatch deletes every route and only then adds them all again, matching a cleanup
    // followed by re-adding.
    std::filesystem::path addBatch, deleteBatch, readdBatch;
    std::unique_ptr<platform::NetlinkIpHelper> netlink;
    std::unique_ptr<platform::Registry> registry;
    std::unique_ptr<routing::PersistentRoutes> persistent;
    routing::WallState state;
    lists::SubnetList subnets;
    settings::Controls controls;
    tray::RecordingTrayView tray;
    tray::TrayStatus trayStatus{tray, controls};
    platform::ScriptedMessages messages;
    platform::ManualTimer renewTimer;
    NoPlugins plugins;
    std::unique_ptr<routing::RouteOperations> routes;
    std::unique_ptr<routing::Wall> wall;

    // Runs only after main has entered the private namespace.
    Rig() {
        char pattern[] = "/tmp/korvane-bench-XXXXXX";
        folder = mkdtemp(pattern);
        Shell("ip link set lo up");
        Shell(
            "ip link add kx0 type veth peer name kx0p && ip link add ks0 type veth peer name ks0p");
        Shell("ip addr add 10.20.30.40/24 dev kx0 && ip addr add 192.168.5.10/24 dev ks0");
        Shell(
            "ip link set kx0 up && ip link set kx0p up && ip link set ks0 up && ip link set ks0p "
            "up");
        // This default route exists before any benchmark and is counted in each route check.
        Shell("ip route add default via 10.20.30.1 dev kx0 metric 2");

        addBatch = folder / "add.batch";
        deleteBatch = folder / "delete.batch";
        readdBatch = folder / "readd.batch";
        std::ofstream add(addBatch), del(deleteBatch), readd(readdBatch);
        std::vector<std::string> lines;
        for (int i = 0; i < kSubnets; ++i) {
            const std::string route =
                Subnet(i) + "/24 via " + kGateway + " dev kx0 proto 222 metric 1\n";
            add << "route add " << route;
            del << "route del " << route;
            // Each subnet as x.x.x.0/24 text, parsed below into the wall's subnet list.
            lines.push_back(Subnet(i) + "/24");
        }
        for (int i = 0; i < kSubnets; ++i)
            readd << "route del " << Subnet(i) << "/24 via " << kGateway
                  << " dev kx0 proto 222 metric 1\n";
        for (int i = 0; i < kSubnets; ++i)
            readd << "route add " << Subnet(i) << "/24 via " << kGateway
                  << " dev kx0 proto 222 metric 1\n";
        subnets.ParseSubnetList(lines);

        netlink = std::make_unique<platform::NetlinkIpHelper>();
        registry = std::make_unique<platform::Registry>(folder);
        registry->CreateKey(platform::Hive::LocalMachine, routing::kPersistentRoutesKey);
        persistent = std::make_unique<routing::PersistentRoutes>(*registry);
        // Built after the interfaces are up, so the list holds kx0 and ks0 and FindByName("ks0")
        // can find the second adapter.
        state.Adapters = routing::TAdapterList(*netlink);
        state.LocalNetworks.Build(state.Adapters);
        state.ExchangeAdapterName = "kx0";
        state.SecondAdapterName = "ks0";
        state.SecondAdapter = state.Adapters.FindByName("ks0");
        state.ExchangeGateway = kGateway;
        controls.comboBlockByLoopback.itemIndex = routing::kBlockVirtualAdapter;
        // With the key created above, this matches an installed system; CheckActivated expects
        // kSubnets + 1 persistent values afterwards.
        controls.checkUseStaticRoutes = true;
        routes = std::make_unique<routing::RouteOperations>(*netlink, messages, *persistent, state,
                                                            controls);
        wall = std::make_unique<routing::Wall>(
            routing::WallParts{*netlink, *routes, *persistent, state, subnets, controls, tray,
                               trayStatus, messages, renewTimer, plugins});
    }
    ~Rig() { std::filesystem::remove_all(folder); }

    // With no buffer the call only fills size, which is used here as the table's row count.
    std::size_t RouteCount() {
        std::uint32_t size = 0;
        netlink->GetIpForwardTable(nullptr, &size, false);
        return size;
    }
    std::size_t PersistentCount() {
        return registry->ValueNames(platform::Hive::LocalMachine, routing::kPersistentRoutesKey)
            .size();
    }
    // Two connected rows, the subnets and the wall's default route.
    void CheckActivated(benchmark::State& benchState) {
        // Fails as well when any message was shown during activation.
        if (RouteCount() != kSubnets + 3 || PersistentCount() != kSubnets + 1 ||
            !messages.shown.empty())
            benchState.SkipWithError("the activated table is not as expected");
    }
};

Rig* rig = nullptr;

void BM_ActivateWall_10000(benchmark::State& state) {
    for (auto _ : state) {
        // Deactivating untimed after the check means every timed ActivateWall starts on an
        // inactive wall.
        rig->wall->ActivateWall();
        state.PauseTiming();
        rig->CheckActivated(state);
        rig->wall->DeactivateWall();
        state.ResumeTiming();
    }
}

void BM_IpBatchAdd_10000(benchmark::State& state) {
    for (auto _ : state) {
        Shell("ip -batch " + rig->addBatch.string());
        state.PauseTiming();
        // kSubnets + 3 counts the two connected rows, the preset default route and the subnets.
        if (rig->RouteCount() != kSubnets + 3) state.SkipWithError("ip -batch did not add them");
        Shell("ip -batch " + rig->deleteBatch.string());
        state.ResumeTiming();
    }
}

void BM_ReactivateWall_10000(benchmark::State& state) {
    // Activated once untimed, so each timed call finds the wall active and redoes cleanup plus
    // re-adding; deactivating after the loop leaves the Rig as it was.
    rig->wall->ActivateWall();
    for (auto _ : state) {
        rig->wall->ActivateWall();
        state.PauseTiming();
        rig->CheckActivated(state);
        state.ResumeTiming();
    }
    rig->wall->DeactivateWall();
}

void BM_IpBatchDeleteReadd_10000(benchmark::State& state) {
    // Routes exist before the loop, so each timed readd batch deletes and re-adds them; the final
    // delete batch restores the table.
    Shell("ip -batch " + rig->addBatch.string());
    for (auto _ : state) {
        Shell("ip -batch " + rig->readdBatch.string());
        state.PauseTiming();
        if (rig->RouteCount() != kSubnets + 3) state.SkipWithError("ip -batch did not re-add them");
        state.ResumeTiming();
    }
    Shell("ip -batch " + rig->deleteBatch.string());
}

// Real time, since the ip commands run in child processes whose CPU time the benchmark's
// per-process CPU clock would not count.
BENCHMARK(BM_ActivateWall_10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_IpBatchAdd_10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ReactivateWall_10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_IpBatchDeleteReadd_10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

// rig is set only once the namespace exists, so the wall's routes land inside it.
int main(int argc, char** argv) {
    // Never this machine's routing table: a namespace of our own first, or nothing at all.
    return korvane::bench::RunWithRigInPrivateNamespace(argc, argv, rig);
}
