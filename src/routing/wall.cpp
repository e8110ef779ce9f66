#include "routing/wall.h"

#include <string>

#include "net/ipv4.h"
#include "routing/adapters.h"

namespace korvane::routing {

bool Wall::ActivateChecked() const { return parts_.tray.Checked(tray::TrayMenuItem::Activate); }

bool Wall::ActivationImpossible() const { return parts_.trayStatus.ActivationImpossible(); }

bool Wall::RefreshAdapters() {
    WallState& state = parts_.state;
    try {
        state.Adapters = TAdapterList(parts_.ipHelper);
    } catch (const EIpHlpError& error) {
        parts_.messages.Error(error.what());
        FallShort(Shortfall::AdaptersUnreadable);
        return false;
    }
    // An adapter may have got its address or a new network since the start; its own route
    // must survive the cleanup like those of the networks known then.
    state.LocalNetworks.Include(state.Adapters);
    state.ExchangeAdapter = state.Adapters.FindByName(state.ExchangeAdapterName);
    return true;
}

std::string Wall::WallDefaultNextHop() const {
    const WallState& state = parts_.state;
    if (!state.SecondAdapter) return {};
    switch (BlockingMethod(parts_.controls)) {
        case kBlockVirtualAdapter:
            return state.SecondAdapter->VirtualGateway;
        case kBlockOtherAdapter:
            return state.ForeignGateway;
        default:
            return {};
    }
}

void Wall::SetRequestedState(bool activated) {
    parts_.tray.SetChecked(tray::TrayMenuItem::Activate, activated);
    parts_.tray.SetChecked(tray::TrayMenuItem::Deactivate, !activated);
}

void Wall::ShowExchangeAdapterMissing() {
    // Also disables the switching commands; the gateway monitor re-applies the requested state
    // when the adapter is back.
    parts_.trayStatus.ShowActivationImpossible();
}

std::string Wall::ExchangeAdapterAddress() const {
    const AdapterRef& exchange = parts_.state.ExchangeAdapter;
    return exchange ? exchange->IpAddress : std::string();
}

void Wall::MendDefaultRoutes() {
    const WallState& state = parts_.state;
    if (BlockingMethod(parts_.controls) == kBlockDoNotManage || !ActivateChecked() ||
        !state.ExchangeAdapter)
        return;
    const Ipv6WallPlan plan = Ipv6Plan();
    if (ipv6_.Differs(plan)) ipv6Outcome_ = ipv6_.Apply(plan);

    const std::string wallNextHop = WallDefaultNextHop();
    if (wallNextHop.empty()) return;
    const std::uint32_t secondIndex = state.SecondAdapter->Index;
    const std::uint32_t nextHop = net::TextToAddress(wallNextHop);
    std::vector<platform::MIB_IPFORWARDROW> defaults;
    std::uint32_t size = 0;
    if (parts_.ipHelper.ReadIpForwardRowsTo(0, defaults, size) != platform::kNoError) return;
    bool present = false;
    std::vector<platform::MIB_IPFORWARDROW> outranking;
    for (const platform::MIB_IPFORWARDROW& row : defaults) {
        if (row.dwForwardMask != 0 || row.dwForwardIfIndex != secondIndex) continue;
        if (row.dwForwardNextHop == nextHop && row.dwForwardProto == platform::kProtoNtAutostatic)
            present = true;
        // The blocking adapter's DHCP client puts a default route of its own there, often
        // with a lower metric than the wall's: foreign traffic would leave through it.
        else if (BlockingMethod(parts_.controls) == kBlockVirtualAdapter &&
                 parts_.controls.CheckBoxGatewayMonitor)
            outranking.push_back(row);
    }
    if (!outranking.empty()) parts_.ipHelper.DeleteIpForwardEntries(outranking);
    // While the adapter's link or address is gone the route cannot come back; their return
    // is notified and mends it then.
    std::uint32_t reachedBy = 0;
    const bool reachable =
        parts_.ipHelper.GetBestInterface(nextHop, &reachedBy) == platform::kNoError &&
        reachedBy == secondIndex;
    if (!present && reachable) {
        parts_.routes.AddRoute("0.0.0.0", "0.0.0.0", wallNextHop, VpnMode(state) ? "2" : "1",
                               secondIndex);
    }
}

void Wall::DeactivateWall() {
    const SwitchRecord record(*this, false);
    if (!RefreshAdapters()) return;
    WallState& state = parts_.state;
    RouteOperations& routes = parts_.routes;
    parts_.tray.SetHint(std::string(tray::kHintDeactivating));
    parts_.renewPeriodTimer.SetEnabled(false);
    installed_.Clear();

    const bool managesRoutes = BlockingMethod(parts_.controls) != kBlockDoNotManage;
    // Only rows with the wall's tag go, so this is right whatever the method was.
    ipv6Outcome_ = ipv6_.Remove();
    if (managesRoutes) {
        PersistentRoutes::Batch batch(parts_.persistentRoutes);
        std::string blockingCopyHop;  // the hop of a blocking route's copy queued for removal
        routes.CleanupRoutes();
        // The wall's own default route survived the cleanup: it leads through another hop.
        const std::string wallNextHop = WallDefaultNextHop();
        if (!wallNextHop.empty()) {
            routes.DeleteRoutes("0.0.0.0", wallNextHop);
            // Its persistent copy would bring the blocking route back at the next system start;
            // it goes as the cleanup's copies go, unless persistent routes are to be kept.
            const settings::Controls& controls = parts_.controls;
            if (controls.checkUseStaticRoutes || !controls.checkDontDeleteStaticRoutes) {
                for (const char* metric : {"1", "2"}) {
                    if (!parts_.persistentRoutes.IsPersistentRoute("0.0.0.0", "0.0.0.0",
                                                                   wallNextHop, metric))
                        continue;
                    parts_.persistentRoutes.DeletePersistentRoute("0.0.0.0", "0.0.0.0", wallNextHop,
                                                                  metric);
                    blockingCopyHop = wallNextHop;
                }
            }
        }
        const bool otherDefaultRoute = routes.CleanupRoutes();
        if (state.ExchangeAdapter) {
            const std::string metric = otherDefaultRoute && VpnMode(state) ? "3" : "2";
            const std::uint32_t status = routes.AddRoute(
                "0.0.0.0", "0.0.0.0", state.ExchangeGateway, metric, state.ExchangeAdapter->Index);
            if (status != 0) {
                parts_.messages.Error(std::string(kRouteProblemMessage) +
                                      ". Код ошибки: " + std::to_string(status));
            }
        }
        // The wall is down now, but a blocking route left in the registry comes back with the
        // next system start: a failure the user must hear of, unlike other copies' failures.
        const std::string refused = batch.Commit();
        if (!refused.empty() && !blockingCopyHop.empty()) {
            parts_.messages.Error(
                "Постоянная копия блокирующего маршрута по умолчанию (0.0.0.0 через " +
                blockingCopyHop + ") не удалена из реестра: " + refused +
                "\n\nПосле перезапуска системы стена вернётся. Освободите место или разрешите "
                "запись в папку реестра и деактивируйте стену ещё раз.");
        }
    }

    parts_.plugins.CallEnabledPlugins(plugins::PluginEntry::TurnWorldOn,
                                      parts_.tray.Checked(tray::TrayMenuItem::WhiteListOn),
                                      ExchangeAdapterAddress());
    SetRequestedState(false);
    if (managesRoutes && !state.ExchangeAdapter) {
        ShowExchangeAdapterMissing();
    } else {
        parts_.trayStatus.ShowStatusSummary(tray::kStateDeactivated);
        parts_.tray.SetPicture(tray::TrayPicture::IconOff);
    }
    parts_.renewPeriodTimer.SetEnabled(true);
}

}  // namespace korvane::routing
