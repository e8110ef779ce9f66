#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "net/ipv4.h"
#include "routing/wall.h"

namespace korvane::routing {

namespace {

// VPN mode needs the server's address and a usable exchange adapter: one with an address
// outside the cable modem's own 192.168.100 range.
bool VpnPreconditionMet(const WallState& state) {
    const AdapterRef& exchange = state.ExchangeAdapter;
    return !state.VpnServerAddress.empty() && exchange && exchange->IpAddress != "0.0.0.0" &&
           exchange->IpAddress.find("192.168.100") == std::string::npos;
}

}  // namespace

void Wall::ActivateWall() {
    const SwitchRecord record(*this, true);
    WallState& state = parts_.state;
    const settings::Controls& controls = parts_.controls;
    const std::string previousHint = parts_.tray.Hint();
    parts_.tray.SetHint(std::string(tray::kHintActivating));
    if (!RefreshAdapters()) {
        parts_.tray.SetHint(previousHint);
        return;
    }

    if (state.UseVpn && !VpnPreconditionMet(state)) {
        FallShort(Shortfall::VpnServerUnusable);
        parts_.trayStatus.ShowStatusSummary(tray::kStateDeactivated);
        parts_.trayStatus.ShowStatusBalloon(tray::kStateDeactivated);
        return;
    }
    if (parts_.subnets.Count() == 0) return FallShort(Shortfall::NoSubnetList);

    const int method = BlockingMethod(controls);
    if (method != kBlockDoNotManage) {
        if (!state.ExchangeAdapter) {
            // Nothing can be routed without the adapter: keep the request and wait for it.
            FallShort(Shortfall::ExchangeAdapterMissing);
            SetRequestedState(true);
            parts_.renewPeriodTimer.SetEnabled(true);
            ShowExchangeAdapterMissing();
            return;
        }
        RouteThroughExchange();
    }

    parts_.plugins.CallEnabledPlugins(plugins::PluginEntry::TurnWorldOff,
                                      parts_.tray.Checked(tray::TrayMenuItem::WhiteListOn),
                                      ExchangeAdapterAddress());
    SetRequestedState(true);
    parts_.trayStatus.ShowStatusSummary(tray::kStateActivated);
    if (controls.checkBoxEnablePopupsOnUpdate)
        parts_.trayStatus.ShowStatusBalloon(tray::kStateActivated);
    parts_.tray.SetPicture(tray::TrayPicture::IconOn);
}

void Wall::RouteThroughExchange() {
    WallState& state = parts_.state;
    RouteOperations& routes = parts_.routes;
    const TAdapterItem& exchange = *state.ExchangeAdapter;
    // One rewrite of the persistent routes for the whole activation.
    PersistentRoutes::Batch batch(parts_.persistentRoutes);
    if (state.LanMode) state.LanNetwork = net::NetworkAddress(exchange.IpAddress, exchange.IpMask);

    // Rows this activation creates again stay in place through the cleanup: re-applying the
    // wall never leaves a kept subnet without its route.
    const std::vector<ListRoute> whiteList = parts_.controls.CheckBoxUseWhiteList
                                                 ? ListRoutes(parts_.controls.MemoWhiteList)
                                                 : std::vector<ListRoute>();
    PlannedRoutes planned;
    for (const ListRoute& entry : whiteList)
        planned.Add({entry.address, entry.mask, state.ExchangeGateway, "", exchange.Index});
    ForEachSubnetRoute([&](const RouteRequest& request) { planned.Add(request); });

    routes.CleanupRoutes(planned);
    // The black list deletes exchange routes, maybe some found in place: those are sent again.
    const bool blackListed =
        parts_.controls.CheckBoxUseWhiteList && ApplyWhiteLists(whiteList, planned);
    const PlannedRoutes* inPlace = blackListed ? nullptr : &planned;

    // Only the last route tells: a failure in the middle of the list goes unreported.
    std::uint32_t lastResult = 0;
    std::vector<RouteRequest> chunk;
    std::vector<std::array<char, 16>> chunkTexts(kRoutesPerBatch);  // the chunk's destinations
    installed_.Clear();
    auto flush = [&] {
        if (chunk.empty()) return;
        const std::vector<std::uint32_t> results = routes.AddRoutes(chunk, inPlace);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            if (results[i] == 0) installed_.Add(chunk[i]);
        lastResult = results.back();
        chunk.clear();
    };
    ForEachSubnetRoute([&](RouteRequest request) {
        std::array<char, 16>& text = chunkTexts[chunk.size()];
        std::copy(request.destination.begin(), request.destination.end(), text.begin());
        request.destination = std::string_view(text.data(), request.destination.size());
        chunk.push_back(request);
        if (chunk.size() == kRoutesPerBatch) flush();
    });
    flush();
    // IPv6 has its own default route, so it is walled whatever became of the IPv4 routes.
    ipv6Outcome_ = ipv6_.Apply(Ipv6Plan());
    if (lastResult != 0) {
        parts_.messages.Error(kRouteProblemMessage);
        return;
    }

    if (VpnMode(state)) {
        routes.AddRoute(state.VpnServerAddress, "255.255.255.255", state.ExchangeGateway, "1",
                        exchange.Index);
    }
    parts_.renewPeriodTimer.SetEnabled(true);
    // Also removes a default route that untouched destinations or a persistent copy protected.
    routes.DeleteRoutes("0.0.0.0", state.ExchangeGateway);
    const std::string wallNextHop = WallDefaultNextHop();
    if (!wallNextHop.empty()) {
        routes.AddRoute("0.0.0.0", "0.0.0.0", wallNextHop, VpnMode(state) ? "2" : "1",
                        state.SecondAdapter->Index);
    }
}

template <typename Each>
void Wall::ForEachSubnetRoute(Each each) const {
    const WallState& state = parts_.state;
    const std::uint32_t exchangeIndex = state.ExchangeAdapter->Index;
    const std::vector<std::uint32_t>& addresses = parts_.subnets.AddressValues();
    const std::vector<std::uint32_t>& masks = parts_.subnets.MaskValues();
    char text[16];
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string_view address(text, net::FormatHostOrder(addresses[i], text));
        // The adapter's own network gets no route through the gateway.
        if (state.LanMode && address == state.LanNetwork) continue;
        const std::uint8_t prefix = static_cast<std::uint8_t>(std::popcount(masks[i]));
        each(RouteRequest{address, net::MaskTextOfPrefix(prefix), state.ExchangeGateway, "",
                          exchangeIndex});
    }
}

bool Wall::ApplyWhiteLists(const std::vector<ListRoute>& whiteList, const PlannedRoutes& inPlace) {
    const WallState& state = parts_.state;
    RouteOperations& routes = parts_.routes;
    std::vector<RouteRequest> requests;
    for (const ListRoute& entry : whiteList)
        requests.push_back(
            {entry.address, entry.mask, state.ExchangeGateway, "", state.ExchangeAdapter->Index});
    routes.AddRoutes(requests, &inPlace);
    if (BlockingMethod(parts_.controls) <= kBlockVirtualAdapter) return false;
    const std::vector<ListRoute> blackList = ListRoutes(parts_.controls.memoWhiteList2);
    for (const ListRoute& entry : blackList) {
        routes.DeleteRoutes(entry.address, state.ExchangeGateway);
        // Without the second adapter the entry stays unrouted, like the default route of this
        // method.
        if (state.SecondAdapter) {
            routes.AddRoute(entry.address, entry.mask, state.ForeignGateway, "",
                            state.SecondAdapter->Index);
        }
    }
    return !blackList.empty();
}

Ipv6WallPlan Wall::Ipv6Plan() const {
    const WallState& state = parts_.state;
    const settings::Controls& controls = parts_.controls;
    const int method = BlockingMethod(controls);
    Ipv6WallPlan plan;
    plan.blocking = method != kBlockDoNotManage && state.ExchangeAdapter;
    if (!plan.blocking) return plan;
    plan.throughSecondAdapter = method == kBlockOtherAdapter;
    plan.exchangeIndex = state.ExchangeAdapter->Index;
    plan.secondIndex = state.SecondAdapter ? state.SecondAdapter->Index : 0;
    plan.exchangePrefixes = parts_.subnets.Ipv6Entries();
    if (controls.CheckBoxUseWhiteList) {
        for (const net::Prefix6& prefix : ListPrefixes6(controls.MemoWhiteList))
            plan.exchangePrefixes.push_back(prefix);
        if (method == kBlockOtherAdapter)
            plan.foreignPrefixes = ListPrefixes6(controls.memoWhiteList2);
    }
    return plan;
}

std::vector<net::Prefix6> Wall::ListPrefixes6(const std::vector<std::string>& lines) {
    std::vector<net::Prefix6> prefixes;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#' || net::ParseAddressSpec(line).ok) continue;
        if (const std::optional<net::Prefix6> prefix = net::ParsePrefix6(line))
            prefixes.push_back(*prefix);
    }
    return prefixes;
}

std::vector<Wall::ListRoute> Wall::ListRoutes(const std::vector<std::string>& lines) {
    std::vector<ListRoute> entries;
    for (const std::string& line : lines) {
        // Empty lines and comments are skipped, so are lines ParseAddressSpec rejects.
        if (line.empty() || line[0] == '#') continue;
        const net::AddressSpec entry = net::ParseAddressSpec(line);
        if (entry.ok) entries.push_back({entry.address, net::PrefixToMaskText(entry.prefix)});
    }
    return entries;
}

}  // namespace korvane::routing
