/*
 * Translates between IPv6 route rows (MIB_IPFORWARD_ROW2) and rtnetlink route messages.
 * AppendRoute6Request writes one request at the end of a shared buffer: it reserves the header,
 * appends the rtmsg and attributes, and fills the header last, once the length is known.
 * AppendRoute6Rows reads one dump message, keeps only main-table IPv6 routes of the unicast and
 * unroutable types, and adds one row per next hop. The protocol byte is mapped both ways between
 * the caller's `ownProtocol` and kProtoNtAutostatic.
 */
#include "platform/netlink_route6.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/netlink_request.h"

namespace korvane::platform {
namespace {

// An all-zero next hop means "no gateway", so the request then carries no RTA_GATEWAY.
bool IsZero(const net::Address6& address) {
    for (std::uint8_t byte : address)
        if (byte) return false;
    return true;
}

// The attributes of a route message or of a next hop inside one; nullptr where absent or short.
struct Attributes {
    const rtattr* destination = nullptr;
    const rtattr* gateway = nullptr;
    const rtattr* interfaceIndex = nullptr;
    const rtattr* priority = nullptr;
    const rtattr* table = nullptr;
    const rtattr* multipath = nullptr;

    // RTA_OK and RTA_NEXT stop at the first truncated attribute. A field shorter than its reader
    // needs stays null, so U32 and Address never read past it. A repeated type keeps its last
    // copy. RTA_MULTIPATH is not size-checked here; RTNH_OK bounds its walk.
    Attributes(const rtattr* attribute, int length) {
        for (; RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            const std::size_t size = RTA_PAYLOAD(attribute);
            switch (attribute->rta_type) {
                case RTA_DST:
                    if (size >= 16) destination = attribute;
                    break;
                case RTA_GATEWAY:
                    if (size >= 16) gateway = attribute;
                    break;
                case RTA_OIF:
                    if (size >= 4) interfaceIndex = attribute;
                    break;
                case RTA_PRIORITY:
                    if (size >= 4) priority = attribute;
                    break;
                case RTA_TABLE:
                    if (size >= 4) table = attribute;
                    break;
                case RTA_MULTIPATH:
                    multipath = attribute;
                    break;
                default:
                    break;
            }
        }
    }
};

// An absent attribute reads as 0, so a route without RTA_PRIORITY gets metric 0 and one without
// RTA_OIF gets interface 0.
std::uint32_t U32(const rtattr* attribute) {
    std::uint32_t value = 0;
    if (attribute) std::memcpy(&value, RTA_DATA(attribute), sizeof value);
    return value;
}

// An absent attribute gives the all-zero address; for example, the default route ::/0 carries no
// RTA_DST and comes out as zero with length 0.
net::Address6 Address(const rtattr* attribute) {
    net::Address6 value{};
    if (attribute) std::memcpy(value.data(), RTA_DATA(attribute), value.size());
    return value;
}

}  // namespace

void AppendRoute6Request(std::vector<char>& buffer, int type, int flags, std::uint32_t sequence,
                         std::uint32_t port, const MIB_IPFORWARD_ROW2& row,
                         unsigned char ownProtocol) {
    const bool own = row.Protocol == kProtoNtAutostatic;
    rtmsg request{};
    request.rtm_family = AF_INET6;
    request.rtm_dst_len = row.DestinationPrefix.length;
    request.rtm_table = RT_TABLE_MAIN;
    // The wall's own rows are tagged with `ownProtocol`. Deleting anyone else's row sends
    // RTPROT_UNSPEC, so the kernel matches any protocol. Adding someone else's row marks it
    // static.
    request.rtm_protocol =
        own ? ownProtocol : (type == RTM_DELROUTE ? RTPROT_UNSPEC : RTPROT_STATIC);
    request.rtm_scope = RT_SCOPE_UNIVERSE;
    request.rtm_type = row.Unreachable ? RTN_UNREACHABLE : RTN_UNICAST;
    const std::size_t start = StartRouteRequest(buffer, request);
    const std::uint32_t table = RT_TABLE_MAIN;
    // rtm_table holds only 8 bits, so the table is also sent as a 32-bit RTA_TABLE attribute.
    PutAttribute(buffer, RTA_TABLE, &table, sizeof table);
    // All 16 bytes are always sent; rtm_dst_len tells the kernel how many of them count.
    PutAttribute(buffer, RTA_DST, row.DestinationPrefix.address.data(), 16);
    PutAttribute(buffer, RTA_PRIORITY, &row.Metric, sizeof row.Metric);
    // Unreachable routes take neither a gateway nor an interface.
    if (!row.Unreachable) {
        if (!IsZero(row.NextHop)) PutAttribute(buffer, RTA_GATEWAY, row.NextHop.data(), 16);
        if (row.InterfaceIndex)
            PutAttribute(buffer, RTA_OIF, &row.InterfaceIndex, sizeof row.InterfaceIndex);
    }
    // Must come after the last attribute, because nlmsg_len is the buffer size minus `start`.
    // Another request may only be appended after this call.
    FinishRequest(buffer, start, type, flags, sequence, port);
}

void AppendRoute6Rows(const nlmsghdr* header, std::vector<MIB_IPFORWARD_ROW2>& rows,
                      unsigned char ownProtocol) {
    // Rejects other message types, such as NLMSG_DONE, and messages too short to hold an rtmsg
    // before anything is read from them.
    if (header->nlmsg_type != RTM_NEWROUTE || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return;
    const auto* rtm = static_cast<const rtmsg*>(NLMSG_DATA(header));
    // Cloned entries are per-destination cache copies, not routes of the table.
    if (rtm->rtm_family != AF_INET6 || (rtm->rtm_flags & RTM_F_CLONED)) return;
    const Attributes attributes(RTM_RTA(rtm), static_cast<int>(RTM_PAYLOAD(header)));
    // The RTA_TABLE attribute takes precedence because rtm_table cannot hold table ids above 255.
    const std::uint32_t table = attributes.table ? U32(attributes.table) : rtm->rtm_table;
    if (table != RT_TABLE_MAIN || rtm->rtm_dst_len > 128) return;
    // Blackhole and prohibit routes are also read, and become Unreachable rows below.
    if (rtm->rtm_type != RTN_UNICAST && rtm->rtm_type != RTN_UNREACHABLE &&
        rtm->rtm_type != RTN_BLACKHOLE && rtm->rtm_type != RTN_PROHIBIT)
        return;

    MIB_IPFORWARD_ROW2 row;
    row.DestinationPrefix = {Address(attributes.destination), rtm->rtm_dst_len};
    row.Metric = U32(attributes.priority);
    // If `ownProtocol` equals RTPROT_KERNEL, the first branch wins and kernel routes read as the
    // wall's own.
    row.Protocol = rtm->rtm_protocol == ownProtocol     ? kProtoNtAutostatic
                   : rtm->rtm_protocol == RTPROT_KERNEL ? kProtoLocal
                                                        : kProtoNetMgmt;
    row.Unreachable = rtm->rtm_type != RTN_UNICAST;
    // A single-path route yields exactly one row.
    if (!attributes.multipath) {
        row.NextHop = Address(attributes.gateway);
        row.InterfaceIndex = U32(attributes.interfaceIndex);
        rows.push_back(row);
        return;
    }
    // Each rtnexthop yields a row sharing the prefix, metric and protocol. The gateway comes from
    // the attributes nested after the hop's header, and the interface from rtnh_ifindex.
    const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attributes.multipath));
    int remaining = static_cast<int>(RTA_PAYLOAD(attributes.multipath));
    while (RTNH_OK(hop, remaining)) {
        const Attributes hopAttributes(
            reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(hop) + RTNH_LENGTH(0)),
            hop->rtnh_len - static_cast<int>(RTNH_LENGTH(0)));
        row.NextHop = Address(hopAttributes.gateway);
        row.InterfaceIndex = static_cast<std::uint32_t>(hop->rtnh_ifindex);
        rows.push_back(row);
        // The walk advances by the aligned hop length. RTNH_OK ends it once `remaining` is shorter
        // than a hop header or the hop's declared length.
        remaining -= RTNH_ALIGN(hop->rtnh_len);
        hop = reinterpret_cast<const rtnexthop*>(reinterpret_cast<const char*>(hop) +
                                                 RTNH_ALIGN(hop->rtnh_len));
    }
}

}  // namespace korvane::platform
