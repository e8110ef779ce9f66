/*
 * Turns route requests given as texts into IPv4 forwarding rows and hands them to the platform in
 * batches, replacing rows that already exist, and optionally records a persistent copy of each.
 * Cleanup reads the table, spares the rows the wall protects and those in a PlannedRoutes, and
 * deletes the rest together with their persistent copies inside one PersistentRoutes batch. During
 * cleanup, planned rows that the wall already made are marked, so that a following AddRoutes given
 * the same PlannedRoutes does not send them again. Every refusal goes through CountRefusal into
 * tally_, and refusedDeletions_ keeps a row retried by a later cleanup from being counted twice.
 */
#include "routing/route_operations.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>
#include <unordered_set>

#include "net/ipv4.h"

namespace korvane::routing {
namespace {

using platform::MIB_IPFORWARDROW;

// The metric text's integer value, 1 when it is no integer.
std::uint32_t MetricValue(std::string_view text) {
    // Parsed as a signed 32-bit integer: "12" gives 12, while "5a", "" and "3000000000" (out of
    // range) give 1.
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return 1;
    return static_cast<std::uint32_t>(value);
}

// Used for both the row's metric and the persistent copy's name, so the two agree.
std::string_view MetricText(std::string_view metric) { return metric.empty() ? "1" : metric; }

MIB_IPFORWARDROW RowOf(const RouteRequest& request, std::uint32_t interfaceIndex) {
    // Every field is set here, as nothing else initializes the row. The autostatic protocol is how
    // DeleteRows and CleanupRoutes recognize the wall's own rows.
    MIB_IPFORWARDROW row;
    row.dwForwardDest = net::TextToAddress(request.destination);
    row.dwForwardMask = net::TextToAddress(request.mask);
    row.dwForwardPolicy = 0;
    row.dwForwardNextHop = net::TextToAddress(request.gateway);
    row.dwForwardIfIndex = interfaceIndex;
    row.dwForwardType = platform::kRouteTypeDirect;
    row.dwForwardProto = platform::kProtoNtAutostatic;
    row.dwForwardAge = 0;
    row.dwForwardNextHopAS = 0;
    row.dwForwardMetric1 = MetricValue(MetricText(request.metric));
    return row;
}

// The value of an address text as AddressToText writes it; nothing for any other text.
std::optional<std::uint32_t> SpelledAddress(const std::string& text) {
    // Round trip: a text is kept only when converting its value back gives the very same text.
    // Comparing the values then matches exactly the rows whose written text equals it, and any
    // other text matches no row.
    if (!net::IsValidIPv4Text(text)) return std::nullopt;
    const std::uint32_t value = net::TextToAddress(text);
    if (net::AddressToText(value) != text) return std::nullopt;
    return value;
}

}  // namespace

void PlannedRoutes::Add(const RouteRequest& request) {
    // The key uses the request's interface index as given. Sorting waits for the first look-up, so
    // each Add costs one push.
    rows_.push_back(KeyOf(RowOf(request, request.interfaceIndex)));
    sorted_ = false;
}

std::size_t PlannedRoutes::Count() const {
    if (!sorted_) {
        // Sorting and removing duplicates move the rows, so every mark is reset. An Add after
        // marking therefore loses the marks at the next look-up.
        std::sort(rows_.begin(), rows_.end());
        rows_.erase(std::unique(rows_.begin(), rows_.end()), rows_.end());
        inPlace_.assign(rows_.size(), false);
        marked_ = 0;
        sorted_ = true;
    }
    return rows_.size();
}

std::ptrdiff_t PlannedRoutes::Find(const MIB_IPFORWARDROW& row) const {
    Count();
    const Key key = KeyOf(row);
    // Binary search on the Key ordering; -1 when the row is not planned.
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), key);
    return it != rows_.end() && *it == key ? it - rows_.begin() : -1;
}

void PlannedRoutes::MarkInPlace(const MIB_IPFORWARDROW& row) {
    const std::ptrdiff_t at = Find(row);
    // Unplanned rows are ignored, and a row is marked at most once, so marked_ counts distinct
    // rows.
    if (at < 0 || inPlace_[static_cast<std::size_t>(at)]) return;
    inPlace_[static_cast<std::size_t>(at)] = true;
    ++marked_;
}

bool PlannedRoutes::InPlace(const MIB_IPFORWARDROW& row) const {
    if (marked_ == 0) return false;  // a first activation: no look-up for any of its rows
    const std::ptrdiff_t at = Find(row);
    return at >= 0 && inPlace_[static_cast<std::size_t>(at)];
}

// An empty list counts as sorted, so the next look-up does not sort.
void PlannedRoutes::Clear() {
    rows_.clear();
    inPlace_.clear();
    marked_ = 0;
    sorted_ = true;
}

PlannedRoutes::Key PlannedRoutes::KeyOf(const MIB_IPFORWARDROW& row) {
    // Packs destination over mask and next hop over interface, so the key compares destination,
    // mask, next hop, interface, then metric. Type and protocol are not part of it.
    return {(std::uint64_t{row.dwForwardDest} << 32) | row.dwForwardMask,
            (std::uint64_t{row.dwForwardNextHop} << 32) | row.dwForwardIfIndex,
            row.dwForwardMetric1};
}

RouteOperations::RouteOperations(platform::IpHelper& ipHelper, platform::Messages& messages,
                                 PersistentRoutes& persistentRoutes, const WallState& wall,
                                 const settings::Controls& controls)
    : ipHelper_(ipHelper),
      messages_(messages),
      persistentRoutes_(persistentRoutes),
      wall_(wall),
      controls_(controls) {}

std::uint32_t RouteOperations::AddRoute(const std::string& destination, const std::string& mask,
                                        const std::string& gateway, const std::string& metric,
                                        std::uint32_t interfaceIndex) {
    const RouteRequest request{destination, mask, gateway, metric, interfaceIndex};
    // One request makes a one-element result, so front() exists.
    return AddRoutes({&request, 1}).front();
}

std::vector<std::uint32_t> RouteOperations::AddRoutes(std::span<const RouteRequest> requests,
                                                      const PlannedRoutes* inPlace) {
    std::vector<std::uint32_t> results(requests.size(), platform::kNoError);
    std::vector<MIB_IPFORWARDROW> rows;
    std::vector<std::size_t> positions;  // of each row's request
    rows.reserve(requests.size());
    positions.reserve(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Index 0 asks the platform for the gateway's interface; each failure gets its own message
        // first.
        std::uint32_t index = requests[i].interfaceIndex;
        if (index == 0) {
            const std::uint32_t status =
                ipHelper_.GetBestInterface(net::TextToAddress(requests[i].gateway), &index);
            if (status == platform::kErrorNotSupported)
                messages_.Error(
                    "Function GetBestInterface is not supported by the operating system.");
            else if (status == platform::kErrorCanNotComplete)
                messages_.Error("Can't complete function GetBestInterface");
            else if (status != platform::kNoError)
                messages_.Error(ipHelper_.SystemMessage(ipHelper_.LastError()));
            // Any failing status, and also a success that reports index 0, ends in "Interface is
            // not found." and kInterfaceNotFound.
            if (status != platform::kNoError) index = 0;
            if (index == 0) {
                messages_.Error("Interface is not found.");
                results[i] = kInterfaceNotFound;
                continue;
            }
        }
        rows.push_back(RowOf(requests[i], index));
        // Links each surviving row back to its request, so results and messages keep request
        // order.
        positions.push_back(i);
    }
    // Taken before the in-place rows are dropped: cleanup deleted their persistent copies too, so
    // they are written again below.
    std::vector<std::size_t> copies = positions;  // every request with a row gets its copy
    if (inPlace) {
        // Compacts rows and positions in place, keeping their order.
        std::size_t kept = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (inPlace->InPlace(rows[r])) continue;  // result 0, as its replacement would give
            rows[kept] = rows[r];
            positions[kept++] = positions[r];
        }
        rows.resize(kept);
        positions.resize(kept);
    }

    // Rows that exist already are replaced; that counts as success, whatever the replacement
    // gives.
    const std::vector<std::uint32_t> created = ipHelper_.CreateIpForwardEntries(rows);
    // Counts every request, including those with no interface or found in place.
    tally_.created += requests.size();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Creation refusals are counted right after the creation call, while their text is still
        // the platform's last failure, and before the lookup failures. The first refusal's text is
        // therefore a platform one whenever a creation was refused.
        if (created[r] != platform::kNoError && created[r] != platform::kErrorAlreadyExists)
            CountRefusal(tally_.creationsRefused, created[r]);
    }
    for (std::size_t i = 0; i < requests.size(); ++i)
        if (results[i] == kInterfaceNotFound) CountRefusal(tally_.creationsRefused, results[i]);
    std::vector<MIB_IPFORWARDROW> existing;
    std::vector<std::size_t> existingPositions;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Already-existing rows go to replacement and keep result 0. Every other row takes its
        // creation status.
        if (created[r] == platform::kErrorAlreadyExists) {
            existing.push_back(rows[r]);
            existingPositions.push_back(positions[r]);
        } else {
            results[positions[r]] = created[r];
        }
    }
    const std::vector<std::uint32_t> replaced = ipHelper_.SetIpForwardEntries(existing);
    // Replacement failures only produce messages and are not counted as refusals.
    for (std::size_t e = 0; e < existing.size(); ++e) {
        if (replaced[e] == platform::kNoError) continue;
        messages_.Error(std::string(requests[existingPositions[e]].destination) + " : " +
                        std::to_string(replaced[e]) + " : " + ipHelper_.SystemMessage(replaced[e]));
    }

    if (controls_.checkUseStaticRoutes) {
        // All copies go into one registry rewrite, applied when the block ends; the batch's error
        // text is dropped.
        PersistentRoutes::Batch batch(persistentRoutes_);
        // Requests whose interface was not found have no position here, so no copy is written for
        // them.
        for (std::size_t position : copies) {
            const RouteRequest& request = requests[position];
            persistentRoutes_.WritePersistentRoute(request.destination, request.mask,
                                                   request.gateway, MetricText(request.metric));
        }
    }
    return results;
}

void RouteOperations::CountRefusal(std::size_t& refusals, std::uint32_t status) {
    // Every refusal is counted, but only the first since ResetTally gives the text.
    ++refusals;
    if (!tally_.firstRefusal.empty()) return;
    // The platform's text names the cause only while the status is its last failure.
    tally_.firstRefusal = status == kInterfaceNotFound ? std::string("Interface is not found.")
                                                       : ipHelper_.SystemMessage(status);
}

void RouteOperations::ResetTally() {
    tally_ = {};
    refusedDeletions_.clear();
}

void RouteOperations::DeleteRows(const std::vector<MIB_IPFORWARDROW>& rows) {
    // One platform call for all rows. Only autostatic rows, the wall's own, enter the tally.
    const std::vector<std::uint32_t> statuses = ipHelper_.DeleteIpForwardEntries(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].dwForwardProto != platform::kProtoNtAutostatic) continue;
        // A later cleanup of the same switch tries a refused row again: it counts once.
        const auto key = std::tuple(rows[i].dwForwardDest, rows[i].dwForwardMask,
                                    rows[i].dwForwardNextHop, rows[i].dwForwardIfIndex);
        // Skips the look-up entirely while nothing has been refused.
        const bool again = !refusedDeletions_.empty() && refusedDeletions_.contains(key);
        // A row already gone is what the deletion wanted.
        const bool refused =
            statuses[i] != platform::kNoError && statuses[i] != platform::kErrorNotFound;
        if (!again) {
            ++tally_.deleted;
            if (refused) {
                refusedDeletions_.insert(key);
                CountRefusal(tally_.deletionsRefused, statuses[i]);
            }
        } else if (!refused) {
            refusedDeletions_.erase(key);
            --tally_.deletionsRefused;
        }
    }
}

bool RouteOperations::ReadRouteTable(std::vector<MIB_IPFORWARDROW>& rows, bool sorted,
                                     std::optional<std::uint32_t> onlyDestination) {
    std::uint32_t size = 0;
    // Reading one destination's rows avoids copying the whole table when only they matter.
    const std::uint32_t status = onlyDestination
                                     ? ipHelper_.ReadIpForwardRowsTo(*onlyDestination, rows, size)
                                     : ipHelper_.ReadIpForwardTable(rows, sorted, size);
    if (status != platform::kNoError) {
        // On failure the rows are emptied and a modal message shows the status, the size the
        // platform reported, and its text.
        rows.clear();
        messages_.Show({"Таблица роутинга не получена. Код ошибки: " + std::to_string(status) +
                            ". Size = " + std::to_string(size) +
                            ". Описание ошибки: " + ipHelper_.SystemMessage(status),
                        "Error", platform::MessageIcon::Error, platform::MessageButtons::Ok});
        return false;
    }
    return true;
}

void RouteOperations::DeleteRoutes(const std::string& destinationFilter,
                                   const std::string& nextHopFilter) {
    // With no exchange adapter named, nothing is deleted.
    if (NoExchangeAdapter()) return;
    // Texts compared as the values they spell; a text AddressToText never writes matches no row.
    const std::optional<std::uint32_t> destination = SpelledAddress(destinationFilter);
    const std::optional<std::uint32_t> nextHop = SpelledAddress(nextHopFilter);
    std::vector<MIB_IPFORWARDROW> rows;
    // The rows it deletes do not depend on their order; only those of the destination count.
    if (!ReadRouteTable(rows, false, destinationFilter.empty() ? std::nullopt : destination))
        return;
    std::vector<std::optional<std::uint32_t>> wallHops;
    // For the default route, only rows leading through one of the wall's gateways go. A gateway
    // text that is not spelled as AddressToText writes it gives an empty entry, which matches no
    // hop.
    if (destinationFilter == "0.0.0.0") {
        wallHops.push_back(SpelledAddress(wall_.ExchangeGateway));
        if (wall_.SecondAdapter)
            wallHops.push_back(SpelledAddress(wall_.SecondAdapter->VirtualGateway));
        wallHops.push_back(SpelledAddress(wall_.ForeignGateway));
    }
    const std::uint32_t multicast = net::TextToAddress("224.0.0.0");
    std::vector<MIB_IPFORWARDROW> doomed;
    for (const auto& row : rows) {
        // The whole destination: a part of it would also select 10.0.0.0 for "0.0.0.0".
        if (!destinationFilter.empty() && destination != row.dwForwardDest) continue;
        if (!nextHopFilter.empty() && nextHop != row.dwForwardNextHop) continue;
        if (destinationFilter == "0.0.0.0" &&
            std::find(wallHops.begin(), wallHops.end(), row.dwForwardNextHop) == wallHops.end())
            continue;
        if (row.dwForwardDest == multicast) continue;
        // Compares as texts, unlike CleanupRoutes, which compares the values.
        if (wall_.LocalNetworks.Contains(net::AddressToText(row.dwForwardDest),
                                         net::AddressToText(row.dwForwardMask)))
            continue;
        doomed.push_back(row);
    }
    DeleteRows(doomed);
}

bool RouteOperations::CleanupRoutes() {
    // With an empty plan, every unprotected row is deleted.
    PlannedRoutes none;
    return CleanupRoutes(none);
}

bool RouteOperations::CleanupRoutes(PlannedRoutes& planned) {
    if (NoExchangeAdapter()) return false;
    // One read of the persistent routes and one rewrite of them for the whole table.
    PersistentRoutes::Batch batch(persistentRoutes_);
    std::vector<MIB_IPFORWARDROW> rows;
    if (!ReadRouteTable(rows)) return false;

    // The wall's texts compared as the values they spell: a row's text equals one of them
    // exactly when its value does. A million rows then need no text each.
    const std::optional<std::uint32_t> exchangeGateway = SpelledAddress(wall_.ExchangeGateway);
    const std::optional<std::uint32_t> vpnServer = SpelledAddress(wall_.VpnServerAddress);
    std::unordered_set<std::uint32_t> untouched;
    for (const std::string& destination : wall_.UntouchedDestinations)
        if (const auto value = SpelledAddress(destination)) untouched.insert(*value);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> localNetworks;
    for (const auto& item : wall_.LocalNetworks.Items()) {
        const auto network = SpelledAddress(item.Network);
        const auto mask = SpelledAddress(item.Mask);
        // A local network is used only when both its texts are spelled as AddressToText writes
        // them.
        if (network && mask) localNetworks.emplace_back(*network, *mask);
    }
    const std::uint32_t multicast = net::TextToAddress("224.0.0.0");

    // Persistent routes are spared only when the wall writes no copies and the user asked to keep
    // static routes.
    const bool sparePersistent =
        !controls_.checkUseStaticRoutes && controls_.checkDontDeleteStaticRoutes;
    bool foreignDefaultRoute = false;
    std::vector<MIB_IPFORWARDROW> doomed;
    for (const auto& row : rows) {
        // With an unusable ExchangeGateway, no row counts as leading through the exchange.
        const bool throughExchange = exchangeGateway == row.dwForwardNextHop;
        // A default route through another hop is never deleted here, only reported in the result.
        if (row.dwForwardDest == 0 && !throughExchange) {
            foreignDefaultRoute = true;
            continue;
        }
        if (row.dwForwardDest == multicast) continue;
        // The host route to the VPN server through the exchange stays in VPN mode.
        if (wall_.UseVpn && vpnServer == row.dwForwardDest && throughExchange) continue;
        // A local network matches only by the exact destination and mask pair.
        if (std::find(localNetworks.begin(), localNetworks.end(),
                      std::pair{row.dwForwardDest, row.dwForwardMask}) != localNetworks.end())
            continue;
        if (untouched.contains(row.dwForwardDest)) continue;
        const bool kept = planned.Contains(row);
        const bool wallMade = row.dwForwardProto == platform::kProtoNtAutostatic;
        // Its copy would be written again under the very same name right after (and with
        // copies written, none are spared: the texts are not needed).
        if (kept && controls_.checkUseStaticRoutes && throughExchange) {
            if (wallMade) planned.MarkInPlace(row);
            continue;
        }
        // Texts are built only for rows that reached this point.
        const std::string dest = net::AddressToText(row.dwForwardDest);
        const std::string mask = net::AddressToText(row.dwForwardMask);
        const std::string hop = net::AddressToText(row.dwForwardNextHop);
        const std::string metric = std::to_string(row.dwForwardMetric1);
        // A spared persistent route keeps both its row and its copy.
        if (sparePersistent && persistentRoutes_.IsPersistentRoute(dest, mask, hop, metric))
            continue;
        // A kept row that the wall did not make stays unmarked, so AddRoutes sends it again and
        // replaces it.
        if (!kept)
            doomed.push_back(row);
        else if (wallMade)
            planned.MarkInPlace(row);
        // Also runs for kept rows: their copy goes here and is written again by AddRoutes when
        // copies are on.
        persistentRoutes_.DeletePersistentRoute(dest, mask, hop, metric);
    }
    // All deletions go in one call after the walk, so refusals are counted in table order.
    DeleteRows(doomed);
    return foreignDefaultRoute;
}

}  // namespace korvane::routing
