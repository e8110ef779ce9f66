#include "routing/gateway_monitor.h"

#include <algorithm>
#include <string>
#include <utility>

#include "net/ipv4.h"
#include "routing/adapters.h"

namespace korvane::routing {

GatewayMonitor::GatewayMonitor(const WallParts& parts, Wall& wall, lists::UpdateLog& log)
    : parts_(parts), wall_(wall), log_(log) {
    parts_.renewPeriodTimer.onTimer = [this] { TimerRenewPeriodTimer(); };
    parts_.ipHelper.WatchChanges();
}

GatewayMonitor::Inputs GatewayMonitor::CurrentInputs() const {
    const WallState& state = parts_.state;
    return {parts_.trayStatus.ActivationImpossible(),
            state.ExchangeAdapter.get(),
            state.ExchangeAdapterName,
            state.ExchangeGateway,
            wall_.ActivateChecked(),
            parts_.controls.CheckBoxGatewayMonitor,
            ManagesRoutes()};
}

void GatewayMonitor::TakeChanges() {
    const platform::NetworkChanges fresh = parts_.ipHelper.TakeChanges();
    changes_.any = changes_.any || fresh.any;
    changes_.routesAtRisk = changes_.routesAtRisk || fresh.routesAtRisk;
    changes_.routesUnseen = changes_.routesUnseen || fresh.routesUnseen;
    changes_.defaultsChanged = changes_.defaultsChanged || fresh.defaultsChanged;
}

void GatewayMonitor::NetworkChanged() {
    TakeChanges();
    ReapplyIfDropped();
}

void GatewayMonitor::ReapplyIfDropped() {
    if (!changes_.routesAtRisk && !changes_.defaultsChanged) return;
    const bool routesAtRisk = std::exchange(changes_.routesAtRisk, false);
    changes_.defaultsChanged = false;
    if (!ManagesRoutes() || !wall_.ActivateChecked() || parts_.trayStatus.ActivationImpossible() ||
        !parts_.state.ExchangeAdapter)
        return;
    // Cheap: a new default route only needs the wall's own defaults looked at.
    wall_.MendDefaultRoutes();
    if (!routesAtRisk) return;
    // While the exchange link is down its routes cannot come back; its return is notified.
    if (WallRoutesInPlace() || !ExchangeGatewayReachable()) return;
    wall_.ActivateWall();
}

bool GatewayMonitor::WallRoutesInPlace() {
    const PlannedRoutes& installed = wall_.InstalledRoutes();
    const std::size_t expected = installed.Count();
    if (expected == 0) return true;
    std::vector<platform::MIB_IPFORWARDROW> rows;
    std::uint32_t size = 0;
    if (parts_.ipHelper.ReadIpForwardTable(rows, false, size) != platform::kNoError) return true;
    std::size_t present = 0;
    for (const auto& row : rows)
        if (installed.Contains(row)) ++present;
    return present >= expected;
}

bool GatewayMonitor::ExchangeGatewayReachable() {
    std::uint32_t index = 0;
    return parts_.ipHelper.GetBestInterface(net::TextToAddress(parts_.state.ExchangeGateway),
                                            &index) == platform::kNoError &&
           index == parts_.state.ExchangeAdapter->Index;
}

bool GatewayMonitor::ManagesRoutes() const {
    return BlockingMethod(parts_.controls) != kBlockDoNotManage;
}

void GatewayMonitor::StartupAdapterCheck() {
    WallState& state = parts_.state;
    parts_.trayStatus.ClearActivationImpossible();
    state.ExchangeAdapter = state.Adapters.FindByName(state.ExchangeAdapterName);
    FillAdapterCombos(parts_.controls, state.Adapters, state.ExchangeAdapter, state.SecondAdapter);

    const AdapterRef& exchange = state.ExchangeAdapter;
    if (exchange && exchange->IpAddress != "0.0.0.0" &&
        exchange->IpAddress.find("192.168.100.") == std::string::npos) {
        if (!exchange->Gateway.empty()) {
            state.ExchangeGateway = exchange->Gateway;
            parts_.controls.editGateway = exchange->Gateway;
        }
        return;
    }
    // "Activate at start" (CheckBoxAutoLock) still marks the request, so the first tick that
    // finds the adapter usable activates the wall.
    const bool activate = parts_.controls.CheckBoxAutoLock;
    parts_.tray.SetChecked(tray::TrayMenuItem::Activate, activate);
    parts_.tray.SetChecked(tray::TrayMenuItem::Deactivate, !activate);
    parts_.trayStatus.ShowActivationImpossible();
}

void GatewayMonitor::TimerRenewPeriodTimer() {
    // Nothing changed since the last tick: it would find what that one left.
    TakeChanges();
    if (ticked_ && !changes_.any && CurrentInputs() == lastTick_) return;
    changes_.any = false;
    ticked_ = TimerTick();
    lastTick_ = CurrentInputs();
    // Notifications left out during a large batch of the wall's own are looked into here,
    // not right after the batch: a table read as large as the wall then would find it whole
    // but for a rare change by hand in those moments.
    if (std::exchange(changes_.routesUnseen, false)) changes_.routesAtRisk = true;
    ReapplyIfDropped();
}

bool GatewayMonitor::TimerTick() {
    WallState& state = parts_.state;
    TAdapterList fresh;
    try {
        fresh.Refresh(parts_.ipHelper);
    } catch (const EIpHlpError&) {
        return false;  // the next tick tries again
    }
    const AdapterRef found = fresh.FindByName(state.ExchangeAdapterName);

    if (found) {
        const bool newGateway = !found->Gateway.empty() && found->Gateway != state.ExchangeGateway;
        const bool changed = parts_.trayStatus.ActivationImpossible() || !state.ExchangeAdapter ||
                             found->Index != state.ExchangeAdapter->Index || newGateway;
        if (changed) AdoptChangedAdapter(std::move(fresh), found);
    } else if (!parts_.trayStatus.ActivationImpossible()) {
        if (ManagesRoutes()) {
            parts_.routes.CleanupRoutes();
            parts_.routes.DeleteRoutes("0.0.0.0", state.ExchangeGateway);
        }
        parts_.trayStatus.ShowActivationImpossible();
    }

    // A DHCP lease renewal puts the default route through the exchange gateway back.
    if (ManagesRoutes() && wall_.ActivateChecked() && parts_.controls.CheckBoxGatewayMonitor) {
        parts_.routes.DeleteRoutes("0.0.0.0", state.ExchangeGateway);
    }
    if (!parts_.trayStatus.ActivationImpossible()) wall_.MendDefaultRoutes();
    return true;
}

void GatewayMonitor::AdoptChangedAdapter(TAdapterList fresh, const AdapterRef& found) {
    WallState& state = parts_.state;
    if (!found->Gateway.empty() && found->Gateway != state.ExchangeGateway) {
        // Not written to the settings: the setting stays the fallback for an adapter without one.
        state.ExchangeGateway = found->Gateway;
        parts_.controls.editGateway = found->Gateway;
    }
    const std::string line =
        "Изменились интерфейсы:  Gateway = " + found->Gateway + ". IP = " + found->IpAddress;
    if (!parts_.trayStatus.ActivationImpossible()) parts_.trayStatus.ShowActivationImpossible();
    log_.AddLogLine(line, false);

    parts_.trayStatus.ClearActivationImpossible();
    state.ExchangeAdapter = found;
    state.SecondAdapter = fresh.FindByName(state.SecondAdapterName);
    state.Adapters = std::move(fresh);
    FillAdapterCombos(parts_.controls, state.Adapters, state.ExchangeAdapter, state.SecondAdapter);
    tray::SetSwitchingItemsEnabled(parts_.tray, true);

    if (wall_.ActivateChecked()) {
        wall_.ActivateWall();
    } else {
        wall_.DeactivateWall();
    }
}

}  // namespace korvane::routing
