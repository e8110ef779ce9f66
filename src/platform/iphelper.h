#pragma once
// The IP helper operations the wall uses for every adapter and route-table access, with the
// Windows status codes its logic relies on. Backends: "netlink" (this machine's IPv4 main
// table and interfaces) and "sim" (an in-memory network for tests and the sandbox run).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "net/ipv6.h"

namespace korvane::platform {

// Windows status codes.
inline constexpr std::uint32_t kNoError = 0;
inline constexpr std::uint32_t kErrorAccessDenied = 5;  // no right to change routes
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorGenFailure = 31;  // anything without a closer code
inline constexpr std::uint32_t kErrorNotSupported = 50;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorBufferOverflow = 111;      // GetAdaptersInfo: buffer too small
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;  // GetIpForwardTable: no buffer
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr std::uint32_t kErrorNoData = 232;    // no adapter information
inline constexpr std::uint32_t kErrorMoreData = 234;  // table grew: rows delivered in part
inline constexpr std::uint32_t kErrorCanNotComplete = 1003;
inline constexpr std::uint32_t kErrorNotFound = 1168;  // no such route row
inline constexpr std::uint32_t kErrorNetworkUnreachable = 1231;
inline constexpr std::uint32_t kErrorHostUnreachable = 1232;

// Route protocol of the rows the wall creates (PROTO_IP_NT_AUTOSTATIC).
inline constexpr std::uint32_t kProtoNtAutostatic = 10002;
// Route types.
inline constexpr std::uint32_t kRouteTypeInvalid = 2;   // unreachable, blackhole, prohibit
inline constexpr std::uint32_t kRouteTypeDirect = 3;    // no next hop (on-link)
inline constexpr std::uint32_t kRouteTypeIndirect = 4;  // through a gateway
// Route protocols of rows the wall did not create.
inline constexpr std::uint32_t kProtoLocal = 2;    // made by the system for an address
inline constexpr std::uint32_t kProtoNetMgmt = 3;  // static, boot, DHCP and the like

// One route-table row; addresses are in network byte order.
struct MIB_IPFORWARDROW {
    std::uint32_t dwForwardDest = 0;
    std::uint32_t dwForwardMask = 0;
    std::uint32_t dwForwardPolicy = 0;
    std::uint32_t dwForwardNextHop = 0;
    std::uint32_t dwForwardIfIndex = 0;
    std::uint32_t dwForwardType = 0;
    std::uint32_t dwForwardProto = 0;
    std::uint32_t dwForwardAge = 0;
    std::uint32_t dwForwardNextHopAS = 0;
    std::uint32_t dwForwardMetric1 = 0;
    std::uint32_t dwForwardMetric2 = 0xFFFFFFFFu;
    std::uint32_t dwForwardMetric3 = 0xFFFFFFFFu;
    std::uint32_t dwForwardMetric4 = 0xFFFFFFFFu;
    std::uint32_t dwForwardMetric5 = 0xFFFFFFFFu;

    bool operator==(const MIB_IPFORWARDROW&) const = default;
};

// One row of the IPv6 main table (the IPv6 half of Windows' MIB_IPFORWARD_ROW2). A next hop of
// all zeros means on-link, or none for an unreachable row.
struct MIB_IPFORWARD_ROW2 {
    net::Prefix6 DestinationPrefix;
    net::Address6 NextHop{};
    std::uint32_t InterfaceIndex = 0;
    std::uint32_t Metric = 0;
    std::uint32_t Protocol = 0;  // kProtoNtAutostatic for the wall's rows
    bool Unreachable = false;    // unreachable, blackhole or prohibit

    bool operator==(const MIB_IPFORWARD_ROW2&) const = default;
};

// One adapter record. Texts are dotted quads; IpAddress and IpMask are "0.0.0.0" when the
// adapter has no IPv4 address, Gateway is empty when it has none.
struct IP_ADAPTER_INFO {
    std::string AdapterName;  // the interface name on Linux
    std::string Description;
    std::uint32_t Index = 0;
    std::string IpAddress = "0.0.0.0";
    std::string IpMask = "0.0.0.0";
    std::string Gateway;

    bool operator==(const IP_ADAPTER_INFO&) const = default;
};

// What the kernel reported since it was last asked. Lost notifications count as every kind.
struct NetworkChanges {
    bool any = false;              // anything at all, also the program's own changes
    bool routesAtRisk = false;     // another deleted a route, a link or an address changed: rows
                                   // may be gone
    bool routesUnseen = false;     // a large batch of the program's own went without route
                                   // notifications: rows may be gone unnoticed
    bool defaultsChanged = false;  // another added a default route: it may outrank the wall's

    static NetworkChanges Unknown() { return {true, true, false, true}; }
};

class IpHelper {
  public:
    virtual ~IpHelper() = default;

    // Interfaces present, the loopback interface included.
    virtual std::uint32_t GetNumberOfInterfaces(std::uint32_t* count) = 0;

    // Adapter records, loopback excluded, in the platform's order. With buffer == nullptr or
    // *size (in records) too small: kErrorBufferOverflow and *size = the records needed.
    virtual std::uint32_t GetAdaptersInfo(IP_ADAPTER_INFO* buffer, std::uint32_t* size) = 0;

    // The IPv4 main table. With table == nullptr: kErrorInsufficientBuffer and *size = the rows
    // needed. With a buffer too small for a table that has grown meanwhile: kErrorMoreData,
    // the rows that fit, and *size = the rows needed. Sorted: by destination, mask, next hop,
    // interface and metric, as numbers in host order.
    virtual std::uint32_t GetIpForwardTable(MIB_IPFORWARDROW* table, std::uint32_t* size,
                                            bool sorted) = 0;

    // The whole table into `rows`, as a size query and a read into a buffer of that size
    // deliver it; a table that grows in between is asked for again, a few times, and then
    // taken in part (kNoError). `size` ends as GetIpForwardTable's last call left it. Backends
    // may hand over their own read instead: a million rows are 56 MB a copy.
    virtual std::uint32_t ReadIpForwardTable(std::vector<MIB_IPFORWARDROW>& rows, bool sorted,
                                             std::uint32_t& size);

    // The rows of the table whose destination is `destination` (network byte order), in the
    // table's order; `size` as ReadIpForwardTable leaves it. This form reads the whole table;
    // backends may read only as far as needed.
    virtual std::uint32_t ReadIpForwardRowsTo(std::uint32_t destination,
                                              std::vector<MIB_IPFORWARDROW>& rows,
                                              std::uint32_t& size);

    // kErrorAlreadyExists when a row with the same destination, mask, next hop and interface
    // exists already.
    virtual std::uint32_t CreateIpForwardEntry(const MIB_IPFORWARDROW& row) = 0;
    // Gives the existing row with that destination, mask, next hop and interface the other
    // values of row; kErrorNotFound when there is none.
    virtual std::uint32_t SetIpForwardEntry(const MIB_IPFORWARDROW& row) = 0;
    // Removes the row as read from the table; kErrorNotFound when it is gone.
    virtual std::uint32_t DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) = 0;
    // The interface a packet to destination (network byte order) would leave by.
    virtual std::uint32_t GetBestInterface(std::uint32_t destination, std::uint32_t* index) = 0;

    // The same operations for many rows: one status per row, in order, each what the single
    // operation would have given for it. The rows are applied in order; backends may send them
    // pipelined. These forms here call the single operations one by one.
    virtual std::vector<std::uint32_t> CreateIpForwardEntries(
        std::span<const MIB_IPFORWARDROW> rows);
    virtual std::vector<std::uint32_t> SetIpForwardEntries(std::span<const MIB_IPFORWARDROW> rows);
    virtual std::vector<std::uint32_t> DeleteIpForwardEntries(
        std::span<const MIB_IPFORWARDROW> rows);

    // The IPv6 main table, rows as read (no order). Backends without IPv6 give
    // kErrorNotSupported and no rows.
    virtual std::uint32_t GetIpForwardTable2(std::vector<MIB_IPFORWARD_ROW2>& rows);
    // Creates or deletes IPv6 rows, a status per row in order (kErrorAlreadyExists when the
    // destination, metric, next hop and interface are taken; kErrorNotFound when deleting a row
    // that is gone). Rows of protocol kProtoNtAutostatic carry the wall's tag in the table.
    virtual std::vector<std::uint32_t> CreateIpForwardEntries2(
        std::span<const MIB_IPFORWARD_ROW2> rows);
    virtual std::vector<std::uint32_t> DeleteIpForwardEntries2(
        std::span<const MIB_IPFORWARD_ROW2> rows);

    // Kernel notifications of route, address and link changes. WatchChanges starts listening;
    // false when the backend cannot, and then every TakeChanges reports that anything may have
    // changed. ChangeDescriptor becomes readable while notifications wait (-1: none to poll).
    virtual bool WatchChanges() { return false; }
    virtual int ChangeDescriptor() const { return -1; }
    // What changed since the last call; never blocks.
    virtual NetworkChanges TakeChanges() { return NetworkChanges::Unknown(); }

    // The status of the last operation that failed on this object (GetLastError).
    virtual std::uint32_t LastError() const = 0;
    // The system message text for a status (FormatMessage). Backends may add the underlying
    // cause of their last failure when code is LastError().
    virtual std::string SystemMessage(std::uint32_t code) const;
};

// Row identity (destination, mask, next hop, interface) and the sorted table's order.
bool SameForwardRow(const MIB_IPFORWARDROW& a, const MIB_IPFORWARDROW& b);
bool ForwardRowLess(const MIB_IPFORWARDROW& a, const MIB_IPFORWARDROW& b);
// kErrorInvalidParameter for a mask that is not contiguous or a destination with bits outside
// its mask, as the platform refuses them; else kNoError.
std::uint32_t CheckForwardRowShape(const MIB_IPFORWARDROW& row);

// The message texts of the statuses above; "Unknown error <code>." for others.
std::string StandardSystemMessage(std::uint32_t code);

// "netlink" or "sim"; throws std::invalid_argument for another name and std::runtime_error
// when the backend cannot start. The sim backend starts from the network description in the
// file simNetworkFile, or empty when that is empty.
std::unique_ptr<IpHelper> CreateIpHelper(const std::string& backend,
                                         const std::string& simNetworkFile = {});
// The backend named by $KORVANE_BACKEND (default "netlink"); sim reads $KORVANE_SIM_NETWORK.
std::unique_ptr<IpHelper> CreateIpHelperFromEnvironment();

}  // namespace korvane::platform
