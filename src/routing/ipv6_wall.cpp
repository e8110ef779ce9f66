/*
 * Builds the IPv6 rows the wall needs from a plan and the current forwarding table, then brings
 * the table to them. Compare reads the table once and has Wanted derive the needed rows from it.
 * It sorts the table's own-protocol rows by Key: rows still needed are kept and the rest are
 * removed, while needed rows missing from the table are added. Change sends removals before
 * additions and counts refusals. Apply, Remove (a null plan, so nothing is needed) and Differs all
 * go through Compare, so each call reads the table afresh.
 */
#include "routing/ipv6_wall.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace korvane::routing {
namespace {

using platform::MIB_IPFORWARD_ROW2;

// Ownership rests on the protocol alone, so any row of that protocol that is not wanted goes to
// removal.
bool IsOwn(const MIB_IPFORWARD_ROW2& row) { return row.Protocol == platform::kProtoNtAutostatic; }

// Row identity as the kernel keeps it; an unreachable row's interface is the kernel's choice.
auto Key(const MIB_IPFORWARD_ROW2& row) {
    // Zeroing the next hop and interface of an unreachable row lets a wanted unreachable row match
    // the kernel's copy wherever it was placed. A reachable row with a new gateway gets a new key,
    // and so becomes one removal plus one addition.
    return std::make_tuple(row.DestinationPrefix, row.Metric, row.Unreachable,
                           row.Unreachable ? net::Address6{} : row.NextHop,
                           row.Unreachable ? 0u : row.InterfaceIndex);
}

using RowKey = decltype(Key(std::declval<MIB_IPFORWARD_ROW2>()));

MIB_IPFORWARD_ROW2 OwnRow(const net::Prefix6& prefix, std::uint32_t metric) {
    MIB_IPFORWARD_ROW2 row;
    row.DestinationPrefix = prefix;
    row.Metric = metric;
    row.Protocol = platform::kProtoNtAutostatic;
    return row;
}

std::vector<MIB_IPFORWARD_ROW2> Wanted(const Ipv6WallPlan& plan,
                                       const std::vector<MIB_IPFORWARD_ROW2>& table) {
    std::vector<MIB_IPFORWARD_ROW2> rows;
    // With nothing wanted, Compare puts every own row up for removal.
    if (!plan.blocking) return rows;
    const std::optional<net::Address6> secondGateway =
        plan.secondIndex ? Ipv6Wall::Gateway(table, plan.secondIndex) : std::nullopt;

    // When method 2 is asked but the second adapter has no IPv6 default route, the wall's default
    // becomes unreachable, so it still outranks the learnt one.
    MIB_IPFORWARD_ROW2 wallDefault = OwnRow({}, kWallDefaultMetric6);
    if (plan.throughSecondAdapter && secondGateway) {
        wallDefault.NextHop = *secondGateway;
        wallDefault.InterfaceIndex = plan.secondIndex;
    } else {
        wallDefault.Unreachable = true;
    }
    rows.push_back(wallDefault);

    // A black-listed prefix goes abroad, not through the exchange.
    const std::set<net::Prefix6> foreign(plan.foreignPrefixes.begin(), plan.foreignPrefixes.end());
    // Without an exchange gateway no list rows are made. A prefix in both lists gets a row only
    // through the second adapter; if that adapter has no gateway either, the prefix gets no row
    // and follows the wall's default.
    if (const auto exchangeGateway = Ipv6Wall::Gateway(table, plan.exchangeIndex)) {
        for (const net::Prefix6& prefix : plan.exchangePrefixes) {
            if (foreign.contains(prefix)) continue;
            MIB_IPFORWARD_ROW2 row = OwnRow(prefix, kWallListMetric6);
            row.NextHop = *exchangeGateway;
            row.InterfaceIndex = plan.exchangeIndex;
            rows.push_back(row);
        }
    }
    if (plan.throughSecondAdapter && secondGateway) {
        for (const net::Prefix6& prefix : foreign) {
            MIB_IPFORWARD_ROW2 row = OwnRow(prefix, kWallListMetric6);
            row.NextHop = *secondGateway;
            row.InterfaceIndex = plan.secondIndex;
            rows.push_back(row);
        }
    }
    return rows;
}

}  // namespace

std::optional<net::Address6> Ipv6Wall::Gateway(const std::vector<MIB_IPFORWARD_ROW2>& table,
                                               std::uint32_t interfaceIndex) {
    const MIB_IPFORWARD_ROW2* best = nullptr;
    for (const MIB_IPFORWARD_ROW2& row : table) {
        // The wall's own rows are skipped so the gateway is the one learnt on the link. Of rows
        // with metrics 1024 and 256 on that interface, the 256 row wins; on a tie the first row
        // seen stays.
        if (IsOwn(row) || row.Unreachable || row.DestinationPrefix.length != 0 ||
            row.InterfaceIndex != interfaceIndex || row.NextHop == net::Address6{})
            continue;
        if (!best || row.Metric < best->Metric) best = &row;
    }
    if (!best) return std::nullopt;
    return best->NextHop;
}

Ipv6Wall::Difference Ipv6Wall::Compare(const Ipv6WallPlan* plan) {
    Difference difference;
    std::vector<MIB_IPFORWARD_ROW2> table;
    const std::uint32_t read = ipHelper_.GetIpForwardTable2(table);
    // Without IPv6 there is nothing to wall.
    if (read == platform::kErrorNotSupported) return difference;
    if (read != platform::kNoError) {
        difference.readFailed = true;
        return difference;
    }
    std::vector<MIB_IPFORWARD_ROW2> wanted;
    // A null plan leaves wanted empty.
    if (plan) wanted = Wanted(*plan, table);
    std::set<RowKey> wantedKeys;
    for (const MIB_IPFORWARD_ROW2& row : wanted) wantedKeys.insert(Key(row));
    std::set<RowKey> present;
    for (const MIB_IPFORWARD_ROW2& row : table) {
        if (!IsOwn(row)) continue;
        // Kept rows are never sent to the kernel; table rows with equal keys collapse into one
        // entry.
        if (wantedKeys.contains(Key(row)))
            present.insert(Key(row));
        else
            difference.remove.push_back(row);
    }
    for (const MIB_IPFORWARD_ROW2& row : wanted)
        if (!present.contains(Key(row))) difference.add.push_back(row);
    return difference;
}

Ipv6WallOutcome Ipv6Wall::Change(const Difference& difference) {
    Ipv6WallOutcome outcome;
    if (difference.readFailed) {
        // A failed read counts as one refused request carrying the last error's text, and no row
        // is touched.
        outcome.requested = outcome.refused = 1;
        outcome.firstRefusal = ipHelper_.SystemMessage(ipHelper_.LastError());
        return outcome;
    }
    const auto count = [&](const std::vector<std::uint32_t>& statuses, bool adding) {
        outcome.requested += statuses.size();
        for (std::uint32_t status : statuses) {
            // A row that is there already (adding) or gone already (removing) is what was meant;
            // another's row of the same prefix and metric keeps deciding for that prefix.
            if (status == platform::kNoError || status == platform::kErrorAlreadyExists ||
                (!adding && status == platform::kErrorNotFound))
                continue;
            // Only the first refusal's text is kept, while the count goes on.
            if (outcome.refused++ == 0) outcome.firstRefusal = ipHelper_.SystemMessage(status);
        }
    };
    // Removals first: the wall's new default route may take the old one's metric.
    count(ipHelper_.DeleteIpForwardEntries2(difference.remove), false);
    count(ipHelper_.CreateIpForwardEntries2(difference.add), true);
    return outcome;
}

Ipv6WallOutcome Ipv6Wall::Apply(const Ipv6WallPlan& plan) { return Change(Compare(&plan)); }

Ipv6WallOutcome Ipv6Wall::Remove() { return Change(Compare(nullptr)); }

bool Ipv6Wall::Differs(const Ipv6WallPlan& plan) {
    const Difference difference = Compare(&plan);
    // A failed read reports no difference, so no re-apply is decided on a table that could not be
    // seen.
    return !difference.readFailed && (!difference.add.empty() || !difference.remove.empty());
}

}  // namespace korvane::routing
