/*
 * Simulates the IpHelper interface over in-memory vectors. Load parses a text description into
 * adapters, IPv4 rows and IPv6 rows, and the overridden calls then read and change those vectors,
 * returning the statuses the header lists. IPv4 rows are found through a hash index that maps each
 * row's destination, mask, next hop and interface to its position; the index is rebuilt lazily
 * after any bulk change marks it stale. Every public operation first passes through Enter, which
 * counts the call and may hand back a failure queued by FailNext before any state is touched.
 * Changes are recorded in changes_ for TakeChanges to hand over.
 */
#include "platform/iphelper_sim.h"

#include <arpa/inet.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/atomic_file.h"

namespace korvane::platform {
namespace {

// Index of the loopback interface: no adapter may claim it, and GetNumberOfInterfaces counts it on
// top of the adapters.
constexpr std::uint32_t kLoopbackIndex = 1;

std::uint32_t ParseAddress(const std::string& text, int line) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        throw std::invalid_argument("network description, line " + std::to_string(line) + ": \"" +
                                    text + "\" is no IPv4 address");
    // s_addr is in network byte order. Every address and mask here stays in that order, so masking
    // two such values together is consistent without conversion.
    return address.s_addr;
}

std::uint32_t ParseNumber(const std::string& text, int line) {
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        // std::stoul also reports how many characters it used, which the check below needs in
        // order to reject trailing junk.
        value = std::stoul(text, &used);
    } catch (const std::exception&) {
        // A parse that fails outright (empty text, no digits, or out of range for unsigned long)
        // is folded into the same error as trailing characters.
        used = 0;
    }
    // Every character must be used: "12x" stops after two of its three characters, and "0x10"
    // parses only the leading "0" in base 10, so both fail.
    if (used == 0 || used != text.size() || value > 0xFFFFFFFFul)
        throw std::invalid_argument("network description, line " + std::to_string(line) + ": \"" +
                                    text + "\" is no number");
    return static_cast<std::uint32_t>(value);
}

std::string Text(std::uint32_t address) {
    char buffer[INET_ADDRSTRLEN];
    in_addr value{address};
    inet_ntop(AF_INET, &value, buffer, sizeof buffer);
    return buffer;
}

MIB_IPFORWARDROW ConnectedRow(const IP_ADAPTER_INFO& adapter) {
    MIB_IPFORWARDROW row;
    const std::uint32_t mask = ParseAddress(adapter.IpMask, 0);
    row.dwForwardDest = ParseAddress(adapter.IpAddress, 0) & mask;
    row.dwForwardMask = mask;
    row.dwForwardIfIndex = adapter.Index;
    row.dwForwardType = kRouteTypeDirect;
    row.dwForwardProto = kProtoLocal;
    return row;
}

}  // namespace

SimIpHelper::SimIpHelper(std::string_view description) { Load(description); }

SimIpHelper SimIpHelper::FromFile(const std::filesystem::path& file) {
    return SimIpHelper(ReadWholeFile(file));
}

void SimIpHelper::Load(std::string_view description) {
    // Loading anything resets the change record, so the next TakeChanges reports Unknown rather
    // than a detailed set.
    changes_ = NetworkChanges::Unknown();
    std::istringstream lines{std::string(description)};
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Everything from the first "#" is dropped. Without one, find gives npos and substr keeps
        // the whole line.
        line = line.substr(0, line.find('#'));
        // Words and where each starts, so that a description can run to the line's end.
        std::vector<std::string> words;
        std::vector<std::size_t> starts;
        // Splits on blanks, tabs and carriage returns, so a description with CRLF line ends parses
        // the same as one with LF.
        for (std::size_t at = line.find_first_not_of(" \t\r"); at != std::string::npos;) {
            const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
            words.push_back(line.substr(at, end - at));
            starts.push_back(at);
            at = line.find_first_not_of(" \t\r", end);
        }
        // Lines that are blank or hold only a comment are skipped, but number still advances, so
        // errors name the right line.
        if (words.empty()) continue;
        auto fail = [&](const std::string& why) {
            throw std::invalid_argument("network description, line " + std::to_string(number) +
                                        ": " + why);
        };
        if (words[0] == "adapter") {
            if (words.size() < 5) fail("adapter <index> <name> <address> <mask> ... expected");
            IP_ADAPTER_INFO adapter;
            adapter.Index = ParseNumber(words[1], number);
            if (adapter.Index == kLoopbackIndex) fail("index 1 is the loopback interface");
            adapter.AdapterName = words[2];
            // Both addresses are parsed only to reject bad text; the adapter keeps them as
            // strings.
            ParseAddress(words[3], number);
            ParseAddress(words[4], number);
            adapter.IpAddress = words[3];
            adapter.IpMask = words[4];
            adapter.Description = adapter.AdapterName;
            for (std::size_t i = 5; i < words.size(); ++i) {
                if (words[i] == "gateway" && i + 1 < words.size()) {
                    ParseAddress(words[i + 1], number);
                    adapter.Gateway = words[++i];
                } else if (words[i] == "description" && i + 1 < words.size()) {
                    // Takes the rest of the line from the first description word, keeping its
                    // inner spacing, then trims trailing blanks: "description Main  uplink " gives
                    // "Main  uplink". Nothing after it is read as a keyword.
                    adapter.Description = line.substr(starts[i + 1]);
                    adapter.Description.erase(adapter.Description.find_last_not_of(" \t\r") + 1);
                    break;
                } else {
                    fail("unexpected \"" + words[i] + "\"");
                }
            }
            // AddAdapter also adds the connected row, so a later route line that repeats it is
            // refused as existing.
            AddAdapter(adapter);
        } else if (words[0] == "route") {
            if (words.size() < 5)
                fail("route <destination> <mask> <next hop> <interface> expected");
            MIB_IPFORWARDROW row;
            row.dwForwardDest = ParseAddress(words[1], number);
            row.dwForwardMask = ParseAddress(words[2], number);
            row.dwForwardNextHop = ParseAddress(words[3], number);
            row.dwForwardIfIndex = ParseNumber(words[4], number);
            // A zero next hop makes the row direct; any other address makes it indirect.
            row.dwForwardType = row.dwForwardNextHop ? kRouteTypeIndirect : kRouteTypeDirect;
            row.dwForwardProto = kProtoNetMgmt;
            row.dwForwardMetric1 = 1;
            // Options come in keyword/value pairs. The value is parsed as a number before the
            // keyword is checked, so "colour red" fails as "no number" rather than as
            // "unexpected".
            for (std::size_t i = 5; i < words.size(); i += 2) {
                if (i + 1 == words.size()) fail("\"" + words[i] + "\" needs a value");
                const std::uint32_t value = ParseNumber(words[i + 1], number);
                if (words[i] == "metric")
                    row.dwForwardMetric1 = value;
                else if (words[i] == "proto")
                    row.dwForwardProto = value;
                else
                    fail("unexpected \"" + words[i] + "\"");
            }
            // The interface must already be declared by an earlier adapter line. Unlike
            // CreateIpForwardEntry, this path makes no on-link check of the next hop.
            if (!FindAdapter(row.dwForwardIfIndex)) fail("no adapter " + words[4]);
            // Identity is destination, mask, next hop and interface, not metric, so two lines that
            // differ only in metric collide here.
            if (FindRow(row) != routes_.size()) fail("the row exists already");
            AddRow(row);
        } else if (words[0] == "route6") {
            if (words.size() < 4)
                fail("route6 <prefix> <next hop>|unreachable <interface> expected");
            MIB_IPFORWARD_ROW2 row;
            const std::optional<net::Prefix6> prefix = net::ParsePrefix6(words[1]);
            if (!prefix) fail("\"" + words[1] + "\" is no IPv6 prefix");
            row.DestinationPrefix = *prefix;
            // An unreachable row has no next hop and, below, need not name an existing adapter.
            row.Unreachable = words[2] == "unreachable";
            if (!row.Unreachable) {
                const std::optional<net::Address6> hop = net::ParseAddress6(words[2]);
                if (!hop) fail("\"" + words[2] + "\" is no IPv6 address");
                row.NextHop = *hop;
            }
            row.InterfaceIndex = ParseNumber(words[3], number);
            row.Protocol = kProtoNetMgmt;
            // IPv6 rows default to metric 1024, where IPv4 rows default to 1.
            row.Metric = 1024;
            for (std::size_t i = 4; i < words.size(); i += 2) {
                if (i + 1 == words.size()) fail("\"" + words[i] + "\" needs a value");
                const std::uint32_t value = ParseNumber(words[i + 1], number);
                if (words[i] == "metric")
                    row.Metric = value;
                else if (words[i] == "proto")
                    row.Protocol = value;
                else
                    fail("unexpected \"" + words[i] + "\"");
            }
            if (!row.Unreachable && !FindAdapter(row.InterfaceIndex))
                fail("no adapter " + words[3]);
            if (std::ranges::any_of(routes6_,
                                    [&](const auto& present) { return SameRow6(present, row); }))
                fail("the row exists already");
            routes6_.push_back(row);
            // Any route6 line switches IPv6 support on for the whole simulated system.
            ipv6_ = true;
        } else if (words[0] == "interfaces" && words.size() == 2) {
            // Only the exact two-word form is accepted; "interfaces" with any other word count
            // falls through to unknown item.
            interfaceCount_ = ParseNumber(words[1], number);
        } else {
            fail("unknown item \"" + words[0] + "\"");
        }
    }
}

void SimIpHelper::AddAdapter(const IP_ADAPTER_INFO& adapter) {
    changes_ = NetworkChanges::Unknown();
    auto existing = std::find_if(adapters_.begin(), adapters_.end(),
                                 [&](const auto& a) { return a.Index == adapter.Index; });
    // Replacing an adapter first drops the connected row derived from its old address and mask, so
    // a renumbered adapter does not leave its old network behind. Other rows through it stay.
    if (existing != adapters_.end()) {
        if (existing->IpAddress != "0.0.0.0") {
            const std::size_t old = FindRow(ConnectedRow(*existing));
            if (old != routes_.size()) EraseRow(old);
        }
        *existing = adapter;
    } else {
        // Kept sorted by index, so GetAdaptersInfo returns adapters in index order.
        adapters_.push_back(adapter);
        std::sort(adapters_.begin(), adapters_.end(),
                  [](const auto& a, const auto& b) { return a.Index < b.Index; });
    }
    if (adapter.IpAddress != "0.0.0.0") {
        const MIB_IPFORWARDROW connected = ConnectedRow(adapter);
        // Added only when no row with this identity exists, so a matching row already present,
        // such as one from a route line, is kept rather than doubled.
        if (FindRow(connected) == routes_.size()) AddRow(connected);
    }
}

void SimIpHelper::RemoveAdapter(std::uint32_t index) {
    // IPv6 rows naming the index are removed too, unreachable ones included.
    std::erase_if(adapters_, [&](const auto& a) { return a.Index == index; });
    EraseRows([&](const auto& row) { return row.dwForwardIfIndex == index; });
    std::erase_if(routes6_, [&](const auto& row) { return row.InterfaceIndex == index; });
    changes_ = NetworkChanges::Unknown();
}

void SimIpHelper::DropRoutesThrough(std::uint32_t index) {
    EraseRows([&](const auto& row) {
        // Connected rows (protocol local) survive in both families; rows made by the wall or read
        // from the description go.
        return row.dwForwardIfIndex == index && row.dwForwardProto != kProtoLocal;
    });
    std::erase_if(routes6_, [&](const auto& row) {
        return row.InterfaceIndex == index && row.Protocol != kProtoLocal;
    });
    changes_ = NetworkChanges::Unknown();
}

std::uint32_t SimIpHelper::GetIpForwardTable2(std::vector<MIB_IPFORWARD_ROW2>& rows) {
    rows = routes6_;
    return ipv6_ ? kNoError : kErrorNotSupported;
}

std::vector<std::uint32_t> SimIpHelper::CreateIpForwardEntries2(
    std::span<const MIB_IPFORWARD_ROW2> rows) {
    // Without IPv6 the call is answered before Enter, so neither the call count nor the scripted
    // failures of CreateIpForwardEntry change.
    if (!ipv6_) return std::vector<std::uint32_t>(rows.size(), kErrorNotSupported);
    std::vector<std::uint32_t> statuses;
    for (const MIB_IPFORWARD_ROW2& row : rows) {
        // Each row counts as one call of CreateIpForwardEntry for counting and scripted failures:
        // a batch of three rows against two queued failures fails the first two rows and adds the
        // third.
        if (std::uint32_t failure = Enter(SimOperation::CreateIpForwardEntry)) {
            statuses.push_back(failure);
        } else if (!row.Unreachable && !FindAdapter(row.InterfaceIndex)) {
            statuses.push_back(Fail(kErrorInvalidParameter));
        } else if (std::ranges::find_if(routes6_, [&](const MIB_IPFORWARD_ROW2& present) {
                       return SameRow6(present, row);
                   }) != routes6_.end()) {
            statuses.push_back(Fail(kErrorAlreadyExists));
        } else {
            routes6_.push_back(row);
            statuses.push_back(kNoError);
        }
    }
    // Set for any non-empty batch, even one in which every row failed.
    if (!rows.empty()) changes_.any = true;
    return statuses;
}

std::vector<std::uint32_t> SimIpHelper::DeleteIpForwardEntries2(
    std::span<const MIB_IPFORWARD_ROW2> rows) {
    std::vector<std::uint32_t> statuses;
    for (const MIB_IPFORWARD_ROW2& row : rows) {
        if (std::uint32_t failure = Enter(SimOperation::DeleteIpForwardEntry)) {
            statuses.push_back(failure);
            continue;
        }
        const auto found = std::ranges::find_if(
            routes6_, [&](const MIB_IPFORWARD_ROW2& present) { return SameRow6(present, row); });
        if (found == routes6_.end()) {
            statuses.push_back(Fail(kErrorNotFound));
        } else {
            // vector::erase keeps the remaining IPv6 rows in order, unlike the IPv4 EraseRow.
            routes6_.erase(found);
            statuses.push_back(kNoError);
        }
    }
    if (!rows.empty()) changes_.any = true;
    return statuses;
}

// Unreachable rows compare by prefix and metric alone; their next hop and interface are ignored.
bool SimIpHelper::SameRow6(const MIB_IPFORWARD_ROW2& a, const MIB_IPFORWARD_ROW2& b) {
    return a.DestinationPrefix == b.DestinationPrefix && a.Metric == b.Metric &&
           a.Unreachable == b.Unreachable &&
           (a.Unreachable || (a.NextHop == b.NextHop && a.InterfaceIndex == b.InterfaceIndex));
}

std::vector<std::string> SimIpHelper::Route6Texts() const {
    std::vector<std::string> texts;
    for (const MIB_IPFORWARD_ROW2& row : routes6_) {
        std::string text = net::Prefix6Text(row.DestinationPrefix);
        text += row.Unreachable ? " unreachable"
                                : " via " + net::Address6Text(row.NextHop) + " if " +
                                      std::to_string(row.InterfaceIndex);
        text += " metric " + std::to_string(row.Metric);
        // Rows carrying the wall's protocol are printed without a suffix, which keeps expected
        // texts in tests short.
        if (row.Protocol != kProtoNtAutostatic) text += " proto " + std::to_string(row.Protocol);
        texts.push_back(std::move(text));
    }
    std::ranges::sort(texts);
    return texts;
}

std::vector<std::string> SimIpHelper::RouteTexts() const {
    std::vector<std::string> texts;
    for (const auto& row : routes_) {
        std::string text = Text(row.dwForwardDest) + "/" + Text(row.dwForwardMask) + " via " +
                           Text(row.dwForwardNextHop) + " if " +
                           std::to_string(row.dwForwardIfIndex) + " metric " +
                           std::to_string(row.dwForwardMetric1);
        if (row.dwForwardProto != kProtoNtAutostatic)
            text += " proto " + std::to_string(row.dwForwardProto);
        texts.push_back(text);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

bool SimIpHelper::HasRoute(const std::string& destination, const std::string& mask,
                           const std::string& nextHop) const {
    // Compares dotted text only, so interface, metric and protocol are ignored; any one matching
    // row gives true.
    return std::any_of(routes_.begin(), routes_.end(), [&](const auto& row) {
        return Text(row.dwForwardDest) == destination && Text(row.dwForwardMask) == mask &&
               Text(row.dwForwardNextHop) == nextHop;
    });
}

void SimIpHelper::FailNext(SimOperation operation, std::uint32_t status, int times) {
    // One FIFO queue per operation; failures_ gains an entry for a slot the first time it is used.
    auto& queue = failures_[Slot(operation)];
    queue.insert(queue.end(), times, status);
}

std::uint32_t SimIpHelper::Enter(SimOperation operation) {
    // Counted before any scripted failure is taken, so Calls includes failed calls.
    ++calls_[Slot(operation)];
    auto& queue = failures_[Slot(operation)];
    if (queue.empty()) return kNoError;
    const std::uint32_t status = queue.front();
    queue.erase(queue.begin());
    // A queued kNoError is consumed without failing, and the call then goes on as usual.
    return Fail(status);
}

std::uint32_t SimIpHelper::Fail(std::uint32_t status) {
    // Success never clears lastError_, which keeps the most recent failure.
    if (status != kNoError) lastError_ = status;
    return status;
}

const IP_ADAPTER_INFO* SimIpHelper::FindAdapter(std::uint32_t index) const {
    for (const auto& adapter : adapters_)
        if (adapter.Index == index) return &adapter;
    return nullptr;
}

std::uint32_t SimIpHelper::CheckRow(const MIB_IPFORWARDROW& row) const {
    if (std::uint32_t status = CheckForwardRowShape(row)) return status;
    const IP_ADAPTER_INFO* adapter = FindAdapter(row.dwForwardIfIndex);
    if (!adapter) return kErrorInvalidParameter;
    // A direct row needs only an existing interface, even one without an address.
    if (row.dwForwardNextHop == 0) return kNoError;
    if (adapter->IpAddress == "0.0.0.0") return kErrorNetworkUnreachable;
    const std::uint32_t mask = ParseAddress(adapter->IpMask, 0);
    const bool onLink =
        (row.dwForwardNextHop & mask) == (ParseAddress(adapter->IpAddress, 0) & mask);
    return onLink ? kNoError : kErrorNetworkUnreachable;
}

SimIpHelper::RowKey SimIpHelper::KeyOf(const MIB_IPFORWARDROW& row) {
    // Packs the four identity fields into two 64-bit words without loss, so equal keys mean equal
    // identities; metric, type and protocol are left out.
    return {(std::uint64_t{row.dwForwardDest} << 32) | row.dwForwardMask,
            (std::uint64_t{row.dwForwardNextHop} << 32) | row.dwForwardIfIndex};
}

std::size_t SimIpHelper::FindRow(const MIB_IPFORWARDROW& row) {
    // Rebuilt from scratch after Routes() or EraseRows. Where identities repeat, emplace keeps the
    // first position.
    if (indexStale_) {
        index_.clear();
        for (std::size_t i = 0; i < routes_.size(); ++i) index_.emplace(KeyOf(routes_[i]), i);
        indexStale_ = false;
    }
    auto it = index_.find(KeyOf(row));
    return it == index_.end() ? routes_.size() : it->second;
}

void SimIpHelper::AddRow(const MIB_IPFORWARDROW& row) {
    routes_.push_back(row);
    // While the index is stale there is nothing to update; the next FindRow rebuilds it with this
    // row included.
    if (!indexStale_) index_.emplace(KeyOf(row), routes_.size() - 1);
}

void SimIpHelper::EraseRow(std::size_t position) {
    if (!indexStale_) index_.erase(KeyOf(routes_[position]));
    // The last row moves into the gap and its index entry is redirected. This keeps erasure
    // constant-time at the cost of table order.
    if (position + 1 != routes_.size()) {
        routes_[position] = routes_.back();
        if (!indexStale_) index_[KeyOf(routes_[position])] = position;
    }
    routes_.pop_back();
}

template <typename Predicate>
void SimIpHelper::EraseRows(Predicate predicate) {
    std::erase_if(routes_, predicate);
    // erase_if shifts every later row, so the index is dropped for a rebuild rather than patched.
    indexStale_ = true;
}

std::uint32_t SimIpHelper::GetNumberOfInterfaces(std::uint32_t* count) {
    if (std::uint32_t status = Enter(SimOperation::GetNumberOfInterfaces)) return status;
    *count = interfaceCount_ ? interfaceCount_ : static_cast<std::uint32_t>(adapters_.size() + 1);
    return kNoError;
}

std::uint32_t SimIpHelper::GetAdaptersInfo(IP_ADAPTER_INFO* buffer, std::uint32_t* size) {
    if (std::uint32_t status = Enter(SimOperation::GetAdaptersInfo)) return status;
    if (!size) return Fail(kErrorInvalidParameter);
    // With no adapters, kErrorNoData is returned before any size is reported.
    if (adapters_.empty()) return Fail(kErrorNoData);
    const auto needed = static_cast<std::uint32_t>(adapters_.size());
    // Sizes count entries, not bytes. A null buffer or too small a count gets the needed count
    // back with kErrorBufferOverflow, as a size query.
    if (!buffer || *size < needed) {
        *size = needed;
        return Fail(kErrorBufferOverflow);
    }
    std::copy(adapters_.begin(), adapters_.end(), buffer);
    *size = needed;
    return kNoError;
}

std::uint32_t SimIpHelper::GetIpForwardTable(MIB_IPFORWARDROW* table, std::uint32_t* size,
                                             bool sorted) {
    if (std::uint32_t status = Enter(SimOperation::GetIpForwardTable)) return status;
    if (!size) return Fail(kErrorInvalidParameter);
    const auto needed = static_cast<std::uint32_t>(routes_.size());
    // Without a table only the size is reported, with kErrorInsufficientBuffer rather than the
    // kErrorBufferOverflow of GetAdaptersInfo.
    if (!table) {
        *size = needed;
        return Fail(kErrorInsufficientBuffer);
    }
    std::vector<MIB_IPFORWARDROW> rows = routes_;
    // Sorting a copy leaves routes_ and the positions in index_ untouched; stable_sort keeps equal
    // rows in table order.
    if (sorted) std::stable_sort(rows.begin(), rows.end(), ForwardRowLess);
    // A short buffer still receives what fits: with five rows and *size 3, three rows are copied,
    // *size becomes 5 and kErrorMoreData is returned.
    const std::uint32_t delivered = std::min(*size, needed);
    std::copy_n(rows.begin(), delivered, table);
    *size = needed;
    return delivered < needed ? Fail(kErrorMoreData) : kNoError;
}

std::uint32_t SimIpHelper::CreateIpForwardEntry(const MIB_IPFORWARDROW& row) {
    if (std::uint32_t status = Enter(SimOperation::CreateIpForwardEntry)) return status;
    if (std::uint32_t status = CheckRow(row)) return Fail(status);
    // Identity ignores metric, so a row that differs from an existing one only in metric gives
    // kErrorAlreadyExists.
    if (FindRow(row) != routes_.size()) return Fail(kErrorAlreadyExists);
    AddRow(row);
    changes_.any = true;
    return kNoError;
}

std::uint32_t SimIpHelper::SetIpForwardEntry(const MIB_IPFORWARDROW& row) {
    if (std::uint32_t status = Enter(SimOperation::SetIpForwardEntry)) return status;
    if (std::uint32_t status = CheckRow(row)) return Fail(status);
    const std::size_t existing = FindRow(row);
    if (existing == routes_.size()) return Fail(kErrorNotFound);
    // The replacement has the same key, so its index entry stays valid. Only metric, type,
    // protocol and other fields outside the identity can change.
    routes_[existing] = row;
    changes_.any = true;
    return kNoError;
}

std::uint32_t SimIpHelper::DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) {
    if (std::uint32_t status = Enter(SimOperation::DeleteIpForwardEntry)) return status;
    const std::size_t existing = FindRow(row);
    if (existing == routes_.size()) return Fail(kErrorNotFound);
    EraseRow(existing);
    // Deletion resets the change record to Unknown, where creation and update only set any.
    changes_ = NetworkChanges::Unknown();
    return kNoError;
}

std::uint32_t SimIpHelper::GetBestInterface(std::uint32_t destination, std::uint32_t* index) {
    if (std::uint32_t status = Enter(SimOperation::GetBestInterface)) return status;
    if (!index) return Fail(kErrorInvalidParameter);
    const MIB_IPFORWARDROW* best = nullptr;
    for (const auto& row : routes_) {
        if ((destination & row.dwForwardMask) != (row.dwForwardDest & row.dwForwardMask)) continue;
        if (row.dwForwardType == kRouteTypeInvalid) continue;
        // Prefix length is the number of mask bits, which is the same in either byte order; in the
        // example above, 24 beats 0.
        const int length = std::popcount(row.dwForwardMask);
        const int bestLength = best ? std::popcount(best->dwForwardMask) : -1;
        // Strict comparisons keep the earlier row on a full tie. IPv6 rows are never consulted.
        if (length > bestLength ||
            (length == bestLength && row.dwForwardMetric1 < best->dwForwardMetric1))
            best = &row;
    }
    if (!best) return Fail(kErrorCanNotComplete);
    *index = best->dwForwardIfIndex;
    return kNoError;
}

}  // namespace korvane::platform
