/*
 * Holds the backend-independent parts of the IP helper: row identity, order and shape checks,
 * status texts, and a table read that retries while the table grows. The batch and IPv6 forms fall
 * back to single calls or to kErrorNotSupported. Backends override the virtual operations, and
 * CreateIpHelper picks netlink or sim by name.
 */
#include "platform/iphelper.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <tuple>

#include "platform/iphelper_netlink.h"
#include "platform/iphelper_sim.h"

namespace korvane::platform {

// Identity leaves out metric, type, protocol and the other fields, so two rows that differ only in
// metric count as the same row.
bool SameForwardRow(const MIB_IPFORWARDROW& a, const MIB_IPFORWARDROW& b) {
    return a.dwForwardDest == b.dwForwardDest && a.dwForwardMask == b.dwForwardMask &&
           a.dwForwardNextHop == b.dwForwardNextHop && a.dwForwardIfIndex == b.dwForwardIfIndex;
}

bool ForwardRowLess(const MIB_IPFORWARDROW& a, const MIB_IPFORWARDROW& b) {
    auto key = [](const MIB_IPFORWARDROW& row) {
        // Addresses are turned to host order so the tuple compares them as numbers; interface and
        // metric are compared as stored and break ties last.
        return std::make_tuple(ntohl(row.dwForwardDest), ntohl(row.dwForwardMask),
                               ntohl(row.dwForwardNextHop), row.dwForwardIfIndex,
                               row.dwForwardMetric1);
    };
    return key(a) < key(b);
}

std::uint32_t CheckForwardRowShape(const MIB_IPFORWARDROW& row) {
    const std::uint32_t hostBits = ~ntohl(row.dwForwardMask);
    const bool contiguous = (hostBits & (hostBits + 1)) == 0;
    // The destination test needs no byte swap, because AND gives the same bits in either byte
    // order.
    if (!contiguous || (row.dwForwardDest & ~row.dwForwardMask) != 0) return kErrorInvalidParameter;
    return kNoError;
}

std::string StandardSystemMessage(std::uint32_t code) {
    switch (code) {
        case kNoError:
            return "The operation completed successfully.";
        case kErrorAccessDenied:
            return "Access is denied. Changing the routing table needs root rights or the "
                   "CAP_NET_ADMIN capability.";
        case kErrorNotEnoughMemory:
            return "Not enough memory resources are available to process this command.";
        case kErrorGenFailure:
            return "A device attached to the system is not functioning.";
        case kErrorNotSupported:
            return "The request is not supported.";
        case kErrorInvalidParameter:
            return "The parameter is incorrect.";
        case kErrorBufferOverflow:
            return "The file name is too long.";
        case kErrorInsufficientBuffer:
            return "The data area passed to a system call is too small.";
        case kErrorAlreadyExists:
            return "Cannot create a file when that file already exists.";
        case kErrorNoData:
            return "The pipe is being closed.";
        case kErrorMoreData:
            return "More data is available.";
        case kErrorCanNotComplete:
            return "Cannot complete this function.";
        case kErrorNotFound:
            return "Element not found.";
        case kErrorNetworkUnreachable:
            return "The network location cannot be reached.";
        case kErrorHostUnreachable:
            return "The remote system is not reachable by the transport.";
        default:
            return "Unknown error " + std::to_string(code) + ".";
    }
}

std::uint32_t IpHelper::ReadIpForwardTable(std::vector<MIB_IPFORWARDROW>& rows, bool sorted,
                                           std::uint32_t& size) {
    // A table that grows between asking for its size and reading it is asked for again.
    constexpr int kAttempts = 3;
    size = 0;
    GetIpForwardTable(nullptr, &size, sorted);  // only the size counts
    std::uint32_t status = kNoError;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // At least one row is allocated, so rows.data() is not null and the call reads rows
        // instead of answering another size query.
        rows.assign(std::max<std::uint32_t>(size, 1), {});
        const auto capacity = static_cast<std::uint32_t>(rows.size());
        size = capacity;
        status = GetIpForwardTable(rows.data(), &size, sorted);
        // Keeps only the rows the call filled. On kErrorMoreData, size names the rows needed,
        // which may exceed the buffer, and the next attempt allocates that many.
        rows.resize(std::min(size, capacity));
        if (status != kErrorMoreData) break;
    }
    // After three growing reads, the rows that fit are taken as a success; on any other failure no
    // rows are kept.
    if (status == kErrorMoreData) return kNoError;
    if (status != kNoError) rows.clear();
    return status;
}

std::uint32_t IpHelper::ReadIpForwardRowsTo(std::uint32_t destination,
                                            std::vector<MIB_IPFORWARDROW>& rows,
                                            std::uint32_t& size) {
    const std::uint32_t status = ReadIpForwardTable(rows, false, size);
    // Filtering happens after the read, so the status and size are those of the whole table.
    std::erase_if(rows,
                  [&](const MIB_IPFORWARDROW& row) { return row.dwForwardDest != destination; });
    return status;
}

// Each batch form keeps one status per input row in order, so statuses[i] belongs to rows[i].
std::vector<std::uint32_t> IpHelper::CreateIpForwardEntries(
    std::span<const MIB_IPFORWARDROW> rows) {
    std::vector<std::uint32_t> statuses;
    statuses.reserve(rows.size());
    for (const auto& row : rows) statuses.push_back(CreateIpForwardEntry(row));
    return statuses;
}

std::vector<std::uint32_t> IpHelper::SetIpForwardEntries(std::span<const MIB_IPFORWARDROW> rows) {
    std::vector<std::uint32_t> statuses;
    statuses.reserve(rows.size());
    for (const auto& row : rows) statuses.push_back(SetIpForwardEntry(row));
    return statuses;
}

std::vector<std::uint32_t> IpHelper::DeleteIpForwardEntries(
    std::span<const MIB_IPFORWARDROW> rows) {
    std::vector<std::uint32_t> statuses;
    statuses.reserve(rows.size());
    for (const auto& row : rows) statuses.push_back(DeleteIpForwardEntry(row));
    return statuses;
}

std::uint32_t IpHelper::GetIpForwardTable2(std::vector<MIB_IPFORWARD_ROW2>& rows) {
    // Without IPv6 the rows are emptied, and each IPv6 batch gives kErrorNotSupported for every
    // row.
    rows.clear();
    return kErrorNotSupported;
}

std::vector<std::uint32_t> IpHelper::CreateIpForwardEntries2(
    std::span<const MIB_IPFORWARD_ROW2> rows) {
    return std::vector<std::uint32_t>(rows.size(), kErrorNotSupported);
}

std::vector<std::uint32_t> IpHelper::DeleteIpForwardEntries2(
    std::span<const MIB_IPFORWARD_ROW2> rows) {
    return std::vector<std::uint32_t>(rows.size(), kErrorNotSupported);
}

std::string IpHelper::SystemMessage(std::uint32_t code) const {
    return StandardSystemMessage(code);
}

std::unique_ptr<IpHelper> CreateIpHelper(const std::string& backend,
                                         const std::string& simNetworkFile) {
    // Names are matched exactly, so any other spelling throws.
    if (backend == "netlink") return std::make_unique<NetlinkIpHelper>();
    if (backend == "sim") {
        if (simNetworkFile.empty()) return std::make_unique<SimIpHelper>();
        return std::make_unique<SimIpHelper>(SimIpHelper::FromFile(simNetworkFile));
    }
    throw std::invalid_argument("unknown network backend \"" + backend +
                                "\" (expected \"netlink\" or \"sim\")");
}

std::unique_ptr<IpHelper> CreateIpHelperFromEnvironment() {
    const char* backend = std::getenv("KORVANE_BACKEND");
    const char* network = std::getenv("KORVANE_SIM_NETWORK");
    // An empty $KORVANE_BACKEND counts as unset and gives netlink. An unset $KORVANE_SIM_NETWORK
    // becomes "", so sim starts with an empty network.
    return CreateIpHelper(backend && *backend ? backend : "netlink", network ? network : "");
}

}  // namespace korvane::platform
