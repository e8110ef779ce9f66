#pragma once
// The three operations through which the wall changes the routing table. They read the wall
// state and the two static-route check boxes live, show their failures through Messages and
// never throw. Many routes at once go through AddRoutes, whose table changes reach the
// platform as one batch. They count the changes the platform refuses, so a switch can tell
// what it left in the table.
//
// With no exchange adapter named (a service nobody has configured yet) nothing is deleted:
// every route of the wall leads through that adapter, so any row then belongs to someone else.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/iphelper.h"
#include "platform/messages.h"
#include "routing/persistent_routes.h"
#include "routing/switch_outcome.h"
#include "routing/wall_state.h"
#include "settings/controls.h"

namespace korvane::routing {

// AddRoute's result when no interface leads to the gateway.
inline constexpr std::uint32_t kInterfaceNotFound = 10;

// The arguments of one AddRoute; the texts must outlive the call.
struct RouteRequest {
    std::string_view destination;
    std::string_view mask;
    std::string_view gateway;
    std::string_view metric;
    std::uint32_t interfaceIndex = 0;
};

// Rows an activation is about to create (destination, mask, next hop, interface, metric).
// The cleanup before it leaves such rows in place instead of deleting and re-creating them, so
// that re-applying the wall never leaves a moment in which they are missing, and marks those it
// found already made by the wall: creating them again would only replace them by themselves.
class PlannedRoutes {
  public:
    void Add(const RouteRequest& request);
    bool Contains(const platform::MIB_IPFORWARDROW& row) const { return Find(row) >= 0; }
    void MarkInPlace(const platform::MIB_IPFORWARDROW& row);
    bool InPlace(const platform::MIB_IPFORWARDROW& row) const;
    // Distinct rows.
    std::size_t Count() const;
    void Clear();

  private:
    struct Key {
        std::uint64_t destinationAndMask;
        std::uint64_t nextHopAndInterface;
        std::uint32_t metric;
        auto operator<=>(const Key&) const = default;
    };
    static Key KeyOf(const platform::MIB_IPFORWARDROW& row);
    std::ptrdiff_t Find(const platform::MIB_IPFORWARDROW& row) const;
    // Sorted at the first look-up: a million rows take 24 bytes each.
    mutable std::vector<Key> rows_;
    mutable std::vector<bool> inPlace_;
    mutable bool sorted_ = true;
    mutable std::size_t marked_ = 0;  // rows marked in place
};

class RouteOperations {
  public:
    RouteOperations(platform::IpHelper& ipHelper, platform::Messages& messages,
                    PersistentRoutes& persistentRoutes, const WallState& wall,
                    const settings::Controls& controls);

    // Creates or replaces one row. An empty metric means "1"; interface index 0 means: ask
    // the platform for the gateway's interface. 0 on success, otherwise a status.
    std::uint32_t AddRoute(const std::string& destination, const std::string& mask,
                           const std::string& gateway, const std::string& metric,
                           std::uint32_t interfaceIndex);
    // AddRoute for each request, in order; the results in order. Messages come in the order of
    // the requests, those of the interface look-ups first. Rows the cleanup found in place
    // count as replaced by themselves and are not sent again.
    std::vector<std::uint32_t> AddRoutes(std::span<const RouteRequest> requests,
                                         const PlannedRoutes* inPlace = nullptr);

    // Deletes the rows whose destination text equals destinationFilter and whose next hop
    // text equals nextHopFilter (an empty filter selects all), sparing 224.0.0.0 and the
    // local networks.
    void DeleteRoutes(const std::string& destinationFilter, const std::string& nextHopFilter);

    // Deletes every row the wall does not protect; true when a default route through another
    // next hop than ExchangeGateway was seen.
    bool CleanupRoutes();
    // The same, but rows in `planned` stay in the table (marked when the wall made them); their
    // persistent copies go like those of the deleted rows.
    bool CleanupRoutes(PlannedRoutes& planned);

    // The row creations and the deletions of the wall's own rows since the last ResetTally.
    const RouteTally& Tally() const { return tally_; }
    void ResetTally();

  private:
    bool NoExchangeAdapter() const {
        return wall_.ExchangeAdapterName.empty() && !wall_.ExchangeAdapter;
    }
    void CountRefusal(std::size_t& refusals, std::uint32_t status);
    // Deletes the rows, counting those of the wall's own.
    void DeleteRows(const std::vector<platform::MIB_IPFORWARDROW>& rows);
    // The whole table, or only the rows of one destination (network byte order).
    bool ReadRouteTable(std::vector<platform::MIB_IPFORWARDROW>& rows, bool sorted = true,
                        std::optional<std::uint32_t> onlyDestination = std::nullopt);

    platform::IpHelper& ipHelper_;
    platform::Messages& messages_;
    PersistentRoutes& persistentRoutes_;
    const WallState& wall_;
    const settings::Controls& controls_;
    RouteTally tally_;
    // The wall's rows whose deletion was refused since the last ResetTally.
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>>
        refusedDeletions_;
};

}  // namespace korvane::routing
