/*
 * Reads the routing tables to tell whether the wall is in place. A tagged IPv6 default route
 * decides at once. In IPv4, a tagged default route that leads away from both the exchange gateway
 * and the exchange interface decides. With kBlockRemoveDefaultRoute, tagged subnet routes with no
 * default route left also count.
 */
#include "routing/wall_in_table.h"

#include <vector>

#include "net/ipv4.h"

namespace korvane::routing {

bool WallFoundInTable(platform::IpHelper& ipHelper, const WallState& state, int blockingMethod) {
    if (blockingMethod == kBlockDoNotManage || state.ExchangeAdapterName.empty()) return false;
    // The wall's own IPv6 default route stands only while the wall is on, whatever the method.
    std::vector<platform::MIB_IPFORWARD_ROW2> rows6;
    if (ipHelper.GetIpForwardTable2(rows6) == platform::kNoError) {
        for (const platform::MIB_IPFORWARD_ROW2& row : rows6)
            if (row.Protocol == platform::kProtoNtAutostatic && row.DestinationPrefix.length == 0)
                return true;
    }
    std::vector<platform::MIB_IPFORWARDROW> rows;
    std::uint32_t size = 0;
    // An unreadable IPv4 table counts as no wall.
    if (ipHelper.ReadIpForwardTable(rows, false, size) != platform::kNoError) return false;

    const std::uint32_t exchangeGateway = net::TextToAddress(state.ExchangeGateway);
    // Without the adapter the index is 0, so only a gateway match can mark a tagged default route
    // as the one deactivation restores.
    const std::uint32_t exchangeIndex = state.ExchangeAdapter ? state.ExchangeAdapter->Index : 0;
    bool anyDefaultRoute = false;
    bool wallRoutes = false;
    for (const platform::MIB_IPFORWARDROW& row : rows) {
        const bool ours = row.dwForwardProto == platform::kProtoNtAutostatic;
        const bool isDefault = row.dwForwardDest == 0 && row.dwForwardMask == 0;
        anyDefaultRoute = anyDefaultRoute || isDefault;
        if (!ours) continue;
        if (!isDefault) {
            wallRoutes = true;
            continue;
        }
        // The default route a deactivation restores carries the number too.
        const bool throughExchange =
            row.dwForwardNextHop == exchangeGateway || row.dwForwardIfIndex == exchangeIndex;
        if (!throughExchange) return true;
    }
    return blockingMethod == kBlockRemoveDefaultRoute && wallRoutes && !anyDefaultRoute;
}

}  // namespace korvane::routing
