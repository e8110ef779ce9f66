#include "platform/iphelper_netlink.h"

#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <netlink/attr.h>
#include <netlink/errno.h>
#include <netlink/handlers.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "platform/netlink_request.h"
#include "platform/netlink_route6.h"

namespace korvane::platform {
namespace {

using MessageHandler = std::function<void(nlmsghdr*)>;

// A dump that a concurrent change interrupted is read again this often; after that the rows
// are taken as they are: a table that keeps changing has no stable snapshot, and every
// operation of the wall reads the table afresh anyway.
constexpr int kDumpAttempts = 3;

constexpr std::size_t kReceiveBufferSize = 64 * 1024;

// Route requests sent in one sendmsg; their answers are read before the next window goes out,
// so they always fit the socket's receive buffer. Only the last request of a window asks for an
// acknowledgement: the kernel handles a sendmsg's requests in order before it returns and
// answers every failure anyway, so the last one's acknowledgement closes the window, and the
// requests that got no answer before it succeeded. This spares an answer and a read per route.
constexpr std::size_t kRequestWindow = 256;
constexpr int kSocketBufferSize = 1024 * 1024;
// Batches of our own at least this large are sent without route notifications.
constexpr std::size_t kQuietBatch = 64;
// Deletions at least this large are sent spread over the address space (see SendOrder).
constexpr std::size_t kSpreadBatch = 64;

std::uint32_t ReverseBits(std::uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}

// The order in which a batch's requests go out. A large deletion goes spread over the address
// space, by bit-reversed destination: the kernel's route trie shrinks about five times faster
// so than in address order. Rows of one destination still meet in the order given. Additions
// go as given: the kernel takes them faster spread too, but lays the routes out in memory in
// the order they came, and a table laid out in address order is read back twice as fast.
std::vector<std::uint32_t> SendOrder(int type, std::span<const MIB_IPFORWARDROW> rows) {
    std::vector<std::uint32_t> order(rows.size());
    if (type != RTM_DELROUTE || rows.size() < kSpreadBatch) {
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        return order;
    }
    std::vector<std::uint64_t> keys(rows.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i)
        keys[i] = std::uint64_t{ReverseBits(ntohl(rows[i].dwForwardDest))} << 32 | i;
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<std::uint32_t>(keys[i]);
    return order;
}

std::uint32_t PrefixMask(int prefix) {
    return prefix <= 0 ? 0 : htonl(0xFFFFFFFFu << (32 - std::min(prefix, 32)));
}

int MaskPrefix(std::uint32_t mask) { return __builtin_popcount(mask); }

std::string AddressText(std::uint32_t address) {
    char buffer[INET_ADDRSTRLEN];
    in_addr value{address};
    inet_ntop(AF_INET, &value, buffer, sizeof buffer);
    return buffer;
}

// One rtnetlink attribute of 32 bits appended to a message under construction.
void PutU32(std::vector<char>& buffer, unsigned short type, std::uint32_t value) {
    PutAttribute(buffer, type, &value, sizeof value);
}

// RTM_NEWROUTE or RTM_DELROUTE for one row of the main table, appended to buffer.
void AppendRouteRequest(std::vector<char>& buffer, int type, int flags, std::uint32_t sequence,
                        std::uint32_t port, const MIB_IPFORWARDROW& row, unsigned char protocol) {
    rtmsg request{};
    request.rtm_family = AF_INET;
    request.rtm_dst_len = static_cast<unsigned char>(MaskPrefix(row.dwForwardMask));
    request.rtm_table = RT_TABLE_MAIN;
    request.rtm_protocol = protocol;
    if (type == RTM_DELROUTE) {
        request.rtm_scope = RT_SCOPE_NOWHERE;  // any scope, any type
        request.rtm_type = RTN_UNSPEC;
    } else {
        request.rtm_scope = row.dwForwardNextHop ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK;
        request.rtm_type = RTN_UNICAST;
    }
    const std::size_t start = StartRouteRequest(buffer, request);
    PutU32(buffer, RTA_TABLE, RT_TABLE_MAIN);
    PutU32(buffer, RTA_DST, row.dwForwardDest);
    PutU32(buffer, RTA_PRIORITY, row.dwForwardMetric1);
    if (row.dwForwardNextHop) PutU32(buffer, RTA_GATEWAY, row.dwForwardNextHop);
    if (row.dwForwardIfIndex) PutU32(buffer, RTA_OIF, row.dwForwardIfIndex);
    FinishRequest(buffer, start, type, flags, sequence, port);
}

std::uint32_t StatusOfErrno(int error) {
    switch (error) {
        case 0:
            return kNoError;
        case EPERM:
        case EACCES:
            return kErrorAccessDenied;
        case EEXIST:
            return kErrorAlreadyExists;
        case ESRCH:
        case ENOENT:
            return kErrorNotFound;
        case EINVAL:
        case ENODEV:
        case ERANGE:
            return kErrorInvalidParameter;
        case ENETUNREACH:
            return kErrorNetworkUnreachable;
        case EHOSTUNREACH:
            return kErrorHostUnreachable;
        case EOPNOTSUPP:
        case EAFNOSUPPORT:
        case EPROTONOSUPPORT:
            return kErrorNotSupported;
        case ENOMEM:
        case ENOBUFS:
            return kErrorNotEnoughMemory;
        default:
            return kErrorGenFailure;
    }
}

nla_policy RoutePolicy(int attribute) {
    nla_policy policy{};
    switch (attribute) {
        case RTA_DST:
        case RTA_GATEWAY:
        case RTA_OIF:
        case RTA_PRIORITY:
        case RTA_TABLE:
            policy.type = NLA_U32;
            break;
        default:
            break;
    }
    return policy;
}

struct Policies {
    nla_policy route[RTA_MAX + 1];
    nla_policy link[IFLA_MAX + 1]{};
    nla_policy linkInfo[IFLA_INFO_MAX + 1]{};
    nla_policy address[IFA_MAX + 1]{};
    Policies() {
        for (int i = 0; i <= RTA_MAX; ++i) route[i] = RoutePolicy(i);
        link[IFLA_IFNAME].type = NLA_STRING;
        link[IFLA_IFALIAS].type = NLA_STRING;
        link[IFLA_LINKINFO].type = NLA_NESTED;
        linkInfo[IFLA_INFO_KIND].type = NLA_STRING;
        address[IFA_LOCAL].type = NLA_U32;
        address[IFA_ADDRESS].type = NLA_U32;
    }
};
const Policies kPolicies;

std::uint32_t WindowsProtocol(unsigned char protocol) {
    if (protocol == kNetlinkRouteProtocol) return kProtoNtAutostatic;
    if (protocol == RTPROT_KERNEL) return kProtoLocal;
    return kProtoNetMgmt;
}

// The rows of one RTM_NEWROUTE message of the IPv4 main table: one per next hop.
void AppendRouteRows(nlmsghdr* header, std::vector<MIB_IPFORWARDROW>& rows) {
    if (header->nlmsg_type != RTM_NEWROUTE) return;
    nlattr* attrs[RTA_MAX + 1];
    if (nlmsg_parse(header, sizeof(rtmsg), attrs, RTA_MAX,
                    const_cast<nla_policy*>(kPolicies.route)) < 0)
        return;
    const auto* rtm = static_cast<const rtmsg*>(nlmsg_data(header));
    if (rtm->rtm_family != AF_INET || (rtm->rtm_flags & RTM_F_CLONED)) return;
    const std::uint32_t table = attrs[RTA_TABLE] ? nla_get_u32(attrs[RTA_TABLE]) : rtm->rtm_table;
    if (table != RT_TABLE_MAIN) return;

    MIB_IPFORWARDROW row;
    row.dwForwardDest = attrs[RTA_DST] ? nla_get_u32(attrs[RTA_DST]) : 0;
    row.dwForwardMask = PrefixMask(rtm->rtm_dst_len);
    row.dwForwardProto = WindowsProtocol(rtm->rtm_protocol);
    row.dwForwardMetric1 = attrs[RTA_PRIORITY] ? nla_get_u32(attrs[RTA_PRIORITY]) : 0;
    const bool deliverable = rtm->rtm_type == RTN_UNICAST || rtm->rtm_type == RTN_MULTICAST;
    auto append = [&](std::uint32_t nextHop, std::uint32_t ifIndex) {
        row.dwForwardNextHop = nextHop;
        row.dwForwardIfIndex = ifIndex;
        row.dwForwardType = !deliverable ? kRouteTypeInvalid
                            : nextHop    ? kRouteTypeIndirect
                                         : kRouteTypeDirect;
        rows.push_back(row);
    };

    if (!attrs[RTA_MULTIPATH]) {
        append(attrs[RTA_GATEWAY] ? nla_get_u32(attrs[RTA_GATEWAY]) : 0,
               attrs[RTA_OIF] ? nla_get_u32(attrs[RTA_OIF]) : 0);
        return;
    }
    auto* hop = static_cast<rtnexthop*>(nla_data(attrs[RTA_MULTIPATH]));
    int remaining = nla_len(attrs[RTA_MULTIPATH]);
    while (RTNH_OK(hop, remaining)) {
        nlattr* hopAttrs[RTA_MAX + 1];
        std::uint32_t gateway = 0;
        if (nla_parse(hopAttrs, RTA_MAX, reinterpret_cast<nlattr*>(RTNH_DATA(hop)),
                      hop->rtnh_len - static_cast<int>(sizeof(rtnexthop)),
                      const_cast<nla_policy*>(kPolicies.route)) == 0 &&
            hopAttrs[RTA_GATEWAY])
            gateway = nla_get_u32(hopAttrs[RTA_GATEWAY]);
        append(gateway, static_cast<std::uint32_t>(hop->rtnh_ifindex));
        remaining -= RTNH_ALIGN(hop->rtnh_len);
        hop = RTNH_NEXT(hop);
    }
}

// The rows of a table by identity (destination, mask, next hop, interface); the first of each.
class RowIndex {
  public:
    explicit RowIndex(const std::vector<MIB_IPFORWARDROW>& rows) {
        rows_.reserve(rows.size());
        for (const auto& row : rows) rows_.emplace(KeyOf(row), &row);
    }
    const MIB_IPFORWARDROW* Find(const MIB_IPFORWARDROW& row) const {
        const auto it = rows_.find(KeyOf(row));
        return it == rows_.end() ? nullptr : it->second;
    }

  private:
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::hash<std::uint64_t>()(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
        }
    };
    static Key KeyOf(const MIB_IPFORWARDROW& row) {
        return {(std::uint64_t{row.dwForwardDest} << 32) | row.dwForwardMask,
                (std::uint64_t{row.dwForwardNextHop} << 32) | row.dwForwardIfIndex};
    }
    std::unordered_map<Key, const MIB_IPFORWARDROW*, KeyHash> rows_;
};

struct Link {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    bool loopback = false;
};

void AppendLink(nlmsghdr* header, std::vector<Link>& links) {
    if (header->nlmsg_type != RTM_NEWLINK) return;
    nlattr* attrs[IFLA_MAX + 1];
    if (nlmsg_parse(header, sizeof(ifinfomsg), attrs, IFLA_MAX,
                    const_cast<nla_policy*>(kPolicies.link)) < 0 ||
        !attrs[IFLA_IFNAME])
        return;
    const auto* info = static_cast<const ifinfomsg*>(nlmsg_data(header));
    Link link;
    link.index = static_cast<std::uint32_t>(info->ifi_index);
    link.name = nla_get_string(attrs[IFLA_IFNAME]);
    link.loopback = (info->ifi_flags & IFF_LOOPBACK) != 0;
    std::string kind;
    nlattr* linkInfo[IFLA_INFO_MAX + 1];
    if (attrs[IFLA_LINKINFO] &&
        nla_parse_nested(linkInfo, IFLA_INFO_MAX, attrs[IFLA_LINKINFO],
                         const_cast<nla_policy*>(kPolicies.linkInfo)) == 0 &&
        linkInfo[IFLA_INFO_KIND])
        kind = nla_get_string(linkInfo[IFLA_INFO_KIND]);
    if (kind.empty() && info->ifi_type == ARPHRD_ETHER) kind = "ethernet";
    if (attrs[IFLA_IFALIAS] && *nla_get_string(attrs[IFLA_IFALIAS]))
        link.description = nla_get_string(attrs[IFLA_IFALIAS]);
    else
        link.description = kind.empty() ? link.name : link.name + " (" + kind + ")";
    links.push_back(link);
}

struct Address {
    std::uint32_t address = 0;
    int prefix = 0;
};

// The first primary IPv4 address of each interface (a secondary one when it has no other).
void AddAddress(nlmsghdr* header, std::map<std::uint32_t, Address>& first,
                std::map<std::uint32_t, bool>& primary) {
    if (header->nlmsg_type != RTM_NEWADDR) return;
    nlattr* attrs[IFA_MAX + 1];
    if (nlmsg_parse(header, sizeof(ifaddrmsg), attrs, IFA_MAX,
                    const_cast<nla_policy*>(kPolicies.address)) < 0)
        return;
    const auto* info = static_cast<const ifaddrmsg*>(nlmsg_data(header));
    nlattr* local = attrs[IFA_LOCAL] ? attrs[IFA_LOCAL] : attrs[IFA_ADDRESS];
    if (info->ifa_family != AF_INET || !local) return;
    const bool isPrimary = !(info->ifa_flags & IFA_F_SECONDARY);
    auto [it, added] = first.try_emplace(info->ifa_index);
    if (!added && (primary[info->ifa_index] || !isPrimary)) return;
    it->second = {nla_get_u32(local), info->ifa_prefixlen};
    primary[info->ifa_index] = isPrimary;
}

// The kernel dumps a table mostly in this order already; a sorted one needs no scratch copy.
void SortRows(std::vector<MIB_IPFORWARDROW>& rows) {
    if (!std::is_sorted(rows.begin(), rows.end(), ForwardRowLess))
        std::stable_sort(rows.begin(), rows.end(), ForwardRowLess);
}

}  // namespace

struct NetlinkIpHelper::Impl {
    nl_sock* socket = nullptr;
    nl_cb* callbacks = nullptr;

    // The request in flight.
    std::uint32_t sequence = 0;
    const MessageHandler* onMessage = nullptr;
    bool done = false;
    bool interrupted = false;
    int kernelError = 0;

    std::uint32_t lastError = 0;
    std::string lastCause;

    std::vector<char> answers = std::vector<char>(kReceiveBufferSize);
    // What a size query read, for the read that follows it at once: one dump, not two.
    std::optional<std::vector<MIB_IPFORWARDROW>> tableRead;
    std::size_t lastTableSize = 0;
    std::optional<std::vector<IP_ADAPTER_INFO>> adaptersRead;
    std::optional<std::vector<Link>> linksRead;

    // The kernel's notifications of route, address and link changes.
    int events = -1;
    // Route notifications were switched off for a batch of our own: anything may have changed.
    bool missedRoutes = false;

    Impl() {
        socket = nl_socket_alloc();
        callbacks = nl_cb_alloc(NL_CB_DEFAULT);
        if (!socket || !callbacks) throw std::runtime_error("netlink: out of memory");
        if (int error = nl_connect(socket, NETLINK_ROUTE); error < 0) {
            Release();
            throw std::runtime_error(std::string("netlink: cannot open the route socket: ") +
                                     nl_geterror(error));
        }
        // Acknowledgements are asked for explicitly, and every answer is checked below.
        nl_socket_disable_auto_ack(socket);
        // The kernel never sends a datagram larger than 32 KiB, so one read of a buffer this
        // size takes any answer whole, without peeking at its size first.
        nl_socket_disable_msg_peek(socket);
        if (int error = nl_socket_set_msg_buf_size(socket, kReceiveBufferSize); error < 0) {
            Release();
            throw std::runtime_error(std::string("netlink: ") + nl_geterror(error));
        }
        // Room for the acknowledgements of a request window; short acknowledgements, without
        // a copy of each request.
        nl_socket_set_buffer_size(socket, kSocketBufferSize, kSocketBufferSize);
        const int one = 1;
        setsockopt(nl_socket_get_fd(socket), SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);
        nl_cb_set(callbacks, NL_CB_SEQ_CHECK, NL_CB_CUSTOM, &Impl::CheckOrigin, this);
        nl_cb_set(callbacks, NL_CB_VALID, NL_CB_CUSTOM, &Impl::Valid, this);
        nl_cb_set(callbacks, NL_CB_FINISH, NL_CB_CUSTOM, &Impl::Finish, this);
        nl_cb_set(callbacks, NL_CB_ACK, NL_CB_CUSTOM, &Impl::Finish, this);
        nl_cb_set(callbacks, NL_CB_DUMP_INTR, NL_CB_CUSTOM, &Impl::Interrupted, this);
        nl_cb_err(callbacks, NL_CB_CUSTOM, &Impl::Error, this);
    }
    ~Impl() { Release(); }
    void Release() {
        if (events >= 0) close(events);
        events = -1;
        if (callbacks) nl_cb_put(callbacks);
        if (socket) nl_socket_free(socket);
        callbacks = nullptr;
        socket = nullptr;
    }

    // Answers to an earlier request that was abandoned, or from anyone but the kernel
    // answering us, are skipped.
    static int CheckOrigin(nl_msg* message, void* arg) {
        auto* self = static_cast<Impl*>(arg);
        const nlmsghdr* header = nlmsg_hdr(message);
        const bool ours = header->nlmsg_seq == self->sequence &&
                          header->nlmsg_pid == nl_socket_get_local_port(self->socket);
        return ours ? NL_OK : NL_SKIP;
    }
    static int Valid(nl_msg* message, void* arg) {
        auto* self = static_cast<Impl*>(arg);
        if (self->onMessage) (*self->onMessage)(nlmsg_hdr(message));
        return NL_OK;
    }
    static int Finish(nl_msg*, void* arg) {
        static_cast<Impl*>(arg)->done = true;
        return NL_STOP;
    }
    static int Interrupted(nl_msg*, void* arg) {
        static_cast<Impl*>(arg)->interrupted = true;
        return NL_OK;
    }
    static int Error(sockaddr_nl*, nlmsgerr* error, void* arg) {
        auto* self = static_cast<Impl*>(arg);
        self->kernelError = -error->error;
        self->done = true;
        return NL_STOP;
    }

    std::uint32_t Fail(std::uint32_t status, const std::string& cause) {
        lastError = status;
        lastCause = cause;
        return status;
    }

    // Sends the message (and frees it) and reads every answer to it until the dump ends or
    // the kernel acknowledges. 0, or the kernel's errno (> 0), or a libnl error (< 0).
    int Transact(nl_msg* message, const MessageHandler& handler) {
        sequence = 0;
        onMessage = &handler;
        done = false;
        interrupted = false;
        kernelError = 0;
        const int sent = nl_send_auto(socket, message);
        sequence = nlmsg_hdr(message)->nlmsg_seq;
        nlmsg_free(message);
        if (sent < 0) return sent;
        while (!done) {
            const int received = nl_recvmsgs(socket, callbacks);
            if (kernelError) break;
            if (received < 0 && received != -NLE_DUMP_INTR) return received;
        }
        onMessage = nullptr;
        return kernelError;
    }

    std::uint32_t Status(int result, const char* what) {
        if (result == 0) return kNoError;
        if (result > 0)
            return Fail(StatusOfErrno(result), std::string(what) + ": " + std::strerror(result));
        return Fail(kErrorGenFailure, std::string(what) + ": " + nl_geterror(result));
    }

    // One dump request, its answers read straight from the socket and handed to the handler
    // without a copy. 0 or the kernel's errno; *interrupted when a concurrent change cut in.
    int DumpOnce(int type, const void* payload, std::size_t size, const MessageHandler& handler,
                 bool* interrupted) {
        const int fd = nl_socket_get_fd(socket);
        const std::uint32_t port = nl_socket_get_local_port(socket);
        const std::uint32_t sequence = nl_socket_use_seq(socket);
        std::vector<char> request(NLMSG_SPACE(size));
        auto* header = reinterpret_cast<nlmsghdr*>(request.data());
        header->nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(size));
        header->nlmsg_type = static_cast<unsigned short>(type);
        header->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        header->nlmsg_seq = sequence;
        header->nlmsg_pid = port;
        std::memcpy(NLMSG_DATA(header), payload, size);
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(fd, request.data(), request.size(), 0,
                   reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
            return errno;
        return ReadDump(fd, sequence, port, *interrupted, [&](nlmsghdr* answer) {
            handler(answer);
            return true;
        });
    }

    // The answers to dump request `sequence` read from fd until its end, each row message
    // handed to keepReading, which may leave the dump early by returning false. Answers to an
    // abandoned request, or from anyone but the kernel answering `port` (0: any), are
    // skipped. 0 or the kernel's errno; `interrupted` when a concurrent change cut in.
    int ReadDump(int fd, std::uint32_t sequence, std::uint32_t port, bool& interrupted,
                 const std::function<bool(nlmsghdr*)>& keepReading) {
        for (;;) {
            const ssize_t received = recv(fd, answers.data(), answers.size(), 0);
            if (received < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            int left = static_cast<int>(received);
            for (auto* answer = reinterpret_cast<nlmsghdr*>(answers.data()); NLMSG_OK(answer, left);
                 answer = NLMSG_NEXT(answer, left)) {
                if (answer->nlmsg_seq != sequence || (port != 0 && answer->nlmsg_pid != port))
                    continue;
                if (answer->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
                if (answer->nlmsg_type == NLMSG_DONE) return 0;
                if (answer->nlmsg_type == NLMSG_ERROR) {
                    if (answer->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return EPROTO;
                    return -static_cast<const nlmsgerr*>(NLMSG_DATA(answer))->error;
                }
                if (!keepReading(answer)) return 0;
            }
        }
    }

    template <typename Header>
    std::uint32_t Dump(int type, const Header& request, const char* what,
                       const MessageHandler& handler, const std::function<void()>& restart) {
        for (int attempt = 1;; ++attempt) {
            restart();
            bool cut = false;
            const int result = DumpOnce(type, &request, sizeof request, handler, &cut);
            if (result != 0 || !cut || attempt == kDumpAttempts) return Status(result, what);
        }
    }

    std::uint32_t DumpRoutes(std::vector<MIB_IPFORWARDROW>& rows) {
        rtmsg request{};
        request.rtm_family = AF_INET;
        request.rtm_table = RT_TABLE_MAIN;
        const MessageHandler handler = [&](nlmsghdr* header) { AppendRouteRows(header, rows); };
        // Room for the last table and some more: growing a vector of a million rows would
        // hold it twice for a moment.
        rows.reserve(lastTableSize + lastTableSize / 8);
        const std::uint32_t status =
            Dump(RTM_GETROUTE, request, "RTM_GETROUTE", handler, [&] { rows.clear(); });
        lastTableSize = rows.size();
        return status;
    }

    // The rows through one interface: the kernel filters a dump it is asked for strictly, so
    // looking up a row of a quiet interface does not read the million rows of another. A
    // kernel that cannot filter gives the whole table, which serves as well.
    std::uint32_t DumpRoutesThrough(std::uint32_t interfaceIndex,
                                    std::vector<MIB_IPFORWARDROW>& rows) {
        const int fd = nl_socket_get_fd(socket);
        int strict = 1;
        if (interfaceIndex == 0 ||
            setsockopt(fd, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &strict, sizeof strict) != 0)
            return DumpRoutes(rows);
        struct {
            rtmsg message;
            rtattr attribute;
            std::uint32_t index;
        } request{};
        request.message.rtm_family = AF_INET;
        request.message.rtm_table = RT_TABLE_MAIN;
        request.attribute.rta_len = RTA_LENGTH(sizeof request.index);
        request.attribute.rta_type = RTA_OIF;
        request.index = interfaceIndex;
        const MessageHandler handler = [&](nlmsghdr* header) { AppendRouteRows(header, rows); };
        const std::uint32_t status =
            Dump(RTM_GETROUTE, request, "RTM_GETROUTE", handler, [&] { rows.clear(); });
        strict = 0;
        setsockopt(fd, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &strict, sizeof strict);
        return status == kNoError ? status : DumpRoutes(rows);
    }

    // The table as far as rows can meet it: the rows of their interface when they share one.
    std::uint32_t DumpRoutesMeeting(std::span<const MIB_IPFORWARDROW> rows,
                                    std::vector<MIB_IPFORWARDROW>& table) {
        const std::uint32_t interfaceIndex = rows.empty() ? 0 : rows.front().dwForwardIfIndex;
        for (const MIB_IPFORWARDROW& row : rows)
            if (row.dwForwardIfIndex != interfaceIndex) return DumpRoutes(table);
        return DumpRoutesThrough(interfaceIndex, table);
    }

    // The main table's rows of one destination. A table asked for strictly is dumped in the
    // order of its keys, the destinations in host order, so the dump is left as soon as a
    // later destination comes: the default routes are the first rows of a million.
    std::uint32_t DumpRoutesTo(std::uint32_t destination, std::vector<MIB_IPFORWARDROW>& rows) {
        const std::uint32_t status = DumpRoutesUpTo(ntohl(destination), rows);
        std::erase_if(
            rows, [&](const MIB_IPFORWARDROW& row) { return row.dwForwardDest != destination; });
        return status;
    }

    // The main table's rows up to destination `last` (host order) and maybe some after; the
    // whole table where the kernel cannot dump strictly. Each try runs on a socket of its own,
    // closed then, as a dump left unread would block the next one.
    std::uint32_t DumpRoutesUpTo(std::uint32_t last, std::vector<MIB_IPFORWARDROW>& rows) {
        int result = 0;
        for (int attempt = 1; attempt <= kDumpAttempts; ++attempt) {
            rows.clear();
            const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
            if (fd < 0) return DumpRoutes(rows);
            int strict = 1;
            if (setsockopt(fd, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &strict, sizeof strict) != 0) {
                close(fd);
                return DumpRoutes(rows);
            }
            bool interrupted = false;
            result = DumpUntil(fd, last, rows, interrupted);
            close(fd);
            if (result != 0 || !interrupted) break;
        }
        return Status(result, "RTM_GETROUTE");
    }

    // One strict dump of the main table on fd, read until its end or a destination after
    // `last` (host order). 0 or the kernel's errno.
    int DumpUntil(int fd, std::uint32_t last, std::vector<MIB_IPFORWARDROW>& rows,
                  bool& interrupted) {
        struct {
            nlmsghdr header;
            rtmsg message;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = RTM_GETROUTE;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = 1;
        request.message.rtm_family = AF_INET;
        request.message.rtm_table = RT_TABLE_MAIN;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                   sizeof kernel) < 0)
            return errno;
        return ReadDump(fd, request.header.nlmsg_seq, 0, interrupted, [&](nlmsghdr* answer) {
            const std::size_t before = rows.size();
            AppendRouteRows(answer, rows);
            return rows.size() == before || ntohl(rows.back().dwForwardDest) <= last;
        });
    }

    std::uint32_t DumpLinks(std::vector<Link>& links) {
        ifinfomsg request{};
        request.ifi_family = AF_UNSPEC;
        const MessageHandler handler = [&](nlmsghdr* header) { AppendLink(header, links); };
        std::uint32_t status =
            Dump(RTM_GETLINK, request, "RTM_GETLINK", handler, [&] { links.clear(); });
        std::sort(links.begin(), links.end(),
                  [](const Link& a, const Link& b) { return a.index < b.index; });
        return status;
    }

    std::uint32_t DumpAddresses(std::map<std::uint32_t, Address>& addresses) {
        ifaddrmsg request{};
        request.ifa_family = AF_INET;
        std::map<std::uint32_t, bool> primary;
        const MessageHandler handler = [&](nlmsghdr* header) {
            AddAddress(header, addresses, primary);
        };
        return Dump(RTM_GETADDR, request, "RTM_GETADDR", handler, [&] {
            addresses.clear();
            primary.clear();
        });
    }

    // Drops what the last size query read.
    void Forget() {
        tableRead.reset();
        adaptersRead.reset();
        linksRead.reset();
    }

    std::uint32_t Adapters(std::vector<IP_ADAPTER_INFO>& adapters) {
        std::vector<Link> links;
        std::map<std::uint32_t, Address> addresses;
        std::vector<MIB_IPFORWARDROW> routes;
        if (linksRead)
            links = std::move(*linksRead);
        else if (std::uint32_t status = DumpLinks(links))
            return status;
        if (std::uint32_t status = DumpAddresses(addresses)) return status;
        // Only default routes tell a gateway.
        if (std::uint32_t status = DumpRoutesTo(0, routes)) return status;
        adapters.clear();
        for (const Link& link : links) {
            if (link.loopback) continue;
            IP_ADAPTER_INFO adapter;
            adapter.AdapterName = link.name;
            adapter.Description = link.description;
            adapter.Index = link.index;
            if (auto it = addresses.find(link.index); it != addresses.end()) {
                adapter.IpAddress = AddressText(it->second.address);
                adapter.IpMask = AddressText(PrefixMask(it->second.prefix));
            }
            // The gateway: the next hop of the best default route through this interface.
            const MIB_IPFORWARDROW* best = nullptr;
            for (const auto& row : routes)
                if (row.dwForwardDest == 0 && row.dwForwardMask == 0 && row.dwForwardNextHop &&
                    row.dwForwardIfIndex == link.index &&
                    (!best || row.dwForwardMetric1 < best->dwForwardMetric1))
                    best = &row;
            if (best) adapter.Gateway = AddressText(best->dwForwardNextHop);
            adapters.push_back(adapter);
        }
        return kNoError;
    }

    static unsigned char LinuxProtocol(const MIB_IPFORWARDROW& row) {
        return row.dwForwardProto == kProtoNtAutostatic ? kNetlinkRouteProtocol : RTPROT_STATIC;
    }
    // Deleting a row the wall made names its protocol; any other row is matched by any.
    static unsigned char DeleteProtocol(const MIB_IPFORWARDROW& row) {
        return row.dwForwardProto == kProtoNtAutostatic ? kNetlinkRouteProtocol : RTPROT_UNSPEC;
    }

    // Sends one request per row, kRequestWindow of them to a sendmsg in SendOrder, and reads
    // the answers by their sequence numbers: 0 or the kernel's errno, per row.
    std::vector<int> SendRouteRequests(int type, int flags, std::span<const MIB_IPFORWARDROW> rows,
                                       unsigned char (*protocol)(const MIB_IPFORWARDROW&)) {
        return SendRequests(rows, SendOrder(type, rows),
                            [&](std::vector<char>& requests, const MIB_IPFORWARDROW& row, int ack,
                                std::uint32_t sequence, std::uint32_t port) {
                                AppendRouteRequest(requests, type, flags | ack, sequence, port, row,
                                                   protocol(row));
                            });
    }

    std::vector<int> SendRoute6Requests(int type, int flags,
                                        std::span<const MIB_IPFORWARD_ROW2> rows) {
        std::vector<std::uint32_t> order(rows.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        return SendRequests(rows, order,
                            [&](std::vector<char>& requests, const MIB_IPFORWARD_ROW2& row, int ack,
                                std::uint32_t sequence, std::uint32_t port) {
                                AppendRoute6Request(requests, type, flags | ack, sequence, port,
                                                    row, kNetlinkRouteProtocol);
                            });
    }

    // The requests `write` makes of the rows, in `order`, kRequestWindow to a sendmsg.
    template <typename Row, typename Write>
    std::vector<int> SendRequests(std::span<const Row> rows,
                                  const std::vector<std::uint32_t>& order, Write write) {
        std::vector<int> results(rows.size(), 0);
        const int fd = nl_socket_get_fd(socket);
        const std::uint32_t port = nl_socket_get_local_port(socket);
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        std::vector<char> requests;
        requests.reserve(kRequestWindow * 128);
        std::vector<int> window(kRequestWindow);
        // From the first request of a window on, every row gets `error`.
        const auto failFrom = [&](std::size_t first, int error) {
            for (std::size_t i = first; i < order.size(); ++i) results[order[i]] = error;
            return results;
        };
        for (std::size_t first = 0; first < rows.size(); first += kRequestWindow) {
            const std::size_t count = std::min(kRequestWindow, rows.size() - first);
            const std::uint32_t firstSequence = nl_socket_use_seq(socket);
            for (std::size_t i = 1; i < count; ++i) nl_socket_use_seq(socket);
            requests.clear();
            for (std::size_t i = 0; i < count; ++i) {
                const int ack = i + 1 == count ? NLM_F_ACK : 0;
                write(requests, rows[order[first + i]], ack,
                      firstSequence + static_cast<std::uint32_t>(i), port);
            }
            ssize_t sent;
            do {
                sent = sendto(fd, requests.data(), requests.size(), 0,
                              reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
            } while (sent < 0 && errno == EINTR);
            if (sent < 0) return failFrom(first, errno);
            std::fill_n(window.begin(), count, 0);
            const int error = ReadAcknowledgements(firstSequence, count, window.data());
            for (std::size_t i = 0; i < count; ++i) results[order[first + i]] = window[i];
            if (error) return failFrom(first + count, error);
        }
        return results;
    }

    // The answers to `count` requests from firstSequence on, into results, up to the last
    // one's acknowledgement; a request without an answer before it succeeded. Answers to
    // anything else (an abandoned request, another sender) are skipped. 0, or the errno of a
    // failed read; every request of the window without an answer then carries it, as a lost
    // answer cannot be told from none.
    int ReadAcknowledgements(std::uint32_t firstSequence, std::size_t count, int* results) {
        const int fd = nl_socket_get_fd(socket);
        const std::uint32_t port = nl_socket_get_local_port(socket);
        std::vector<bool> answered(count, false);
        while (!answered[count - 1]) {
            const ssize_t received = recv(fd, answers.data(), answers.size(), 0);
            if (received < 0) {
                if (errno == EINTR) continue;
                const int error = errno;
                for (std::size_t i = 0; i < count; ++i)
                    if (!answered[i]) results[i] = error;
                return error;
            }
            int left = static_cast<int>(received);
            for (auto* header = reinterpret_cast<nlmsghdr*>(answers.data()); NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
                const std::uint32_t offset = header->nlmsg_seq - firstSequence;
                if (header->nlmsg_pid != port || offset >= count || answered[offset] ||
                    header->nlmsg_type != NLMSG_ERROR ||
                    header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                    continue;
                results[offset] = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
                answered[offset] = true;
            }
        }
        return 0;
    }

    // A status per result; failures are remembered for SystemMessage.
    std::vector<std::uint32_t> Statuses(const std::vector<int>& results, const char* what) {
        std::vector<std::uint32_t> statuses;
        statuses.reserve(results.size());
        for (int result : results) statuses.push_back(Status(result, what));
        return statuses;
    }

    // The rows of a batch whose shape the kernel would refuse get kErrorInvalidParameter; the
    // others are returned with their positions.
    struct Sendable {
        std::vector<MIB_IPFORWARDROW> rows;
        std::vector<std::size_t> positions;
    };
    Sendable CheckShapes(std::span<const MIB_IPFORWARDROW> rows,
                         std::vector<std::uint32_t>& statuses) {
        Sendable sendable;
        statuses.assign(rows.size(), kNoError);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (std::uint32_t status = CheckForwardRowShape(rows[i])) {
                statuses[i] = Fail(status, "mask not contiguous or destination outside it");
            } else {
                sendable.rows.push_back(rows[i]);
                sendable.positions.push_back(i);
            }
        }
        return sendable;
    }

    std::vector<std::uint32_t> Create(std::span<const MIB_IPFORWARDROW> rows) {
        const QuietRoutes quiet(*this, rows.size());
        std::vector<std::uint32_t> statuses;
        const Sendable sendable = CheckShapes(rows, statuses);
        // The fast path: no row with this prefix and metric exists.
        const std::vector<int> results = SendRouteRequests(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL,
                                                           sendable.rows, LinuxProtocol);
        std::vector<std::size_t> clashes;
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i] == EEXIST)
                clashes.push_back(i);
            else
                statuses[sendable.positions[i]] = Status(results[i], "RTM_NEWROUTE");
        }
        if (clashes.empty()) return statuses;

        // Another row shares prefix and metric: "exists" only when it is this very row,
        // otherwise both rows live side by side.
        std::vector<MIB_IPFORWARDROW> clashing;
        for (std::size_t i : clashes) clashing.push_back(sendable.rows[i]);
        std::vector<MIB_IPFORWARDROW> table;
        if (std::uint32_t dumped = DumpRoutesMeeting(clashing, table)) {
            for (std::size_t i : clashes) statuses[sendable.positions[i]] = dumped;
            return statuses;
        }
        const RowIndex present(table);
        Sendable appends;
        for (std::size_t i : clashes) {
            const std::size_t position = sendable.positions[i];
            if (present.Find(sendable.rows[i])) {
                statuses[position] = Fail(kErrorAlreadyExists, "RTM_NEWROUTE: row exists");
            } else {
                appends.rows.push_back(sendable.rows[i]);
                appends.positions.push_back(position);
            }
        }
        const std::vector<std::uint32_t> appended =
            Statuses(SendRouteRequests(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_APPEND, appends.rows,
                                       LinuxProtocol),
                     "RTM_NEWROUTE");
        for (std::size_t i = 0; i < appended.size(); ++i)
            statuses[appends.positions[i]] = appended[i];
        return statuses;
    }

    std::vector<std::uint32_t> Set(std::span<const MIB_IPFORWARDROW> rows) {
        std::vector<std::uint32_t> statuses;
        const Sendable sendable = CheckShapes(rows, statuses);
        if (sendable.rows.empty()) return statuses;
        std::vector<MIB_IPFORWARDROW> table;
        if (std::uint32_t dumped = DumpRoutesMeeting(sendable.rows, table)) {
            for (std::size_t position : sendable.positions) statuses[position] = dumped;
            return statuses;
        }
        const RowIndex present(table);
        Sendable replacements;
        std::vector<MIB_IPFORWARDROW> replaced;
        for (std::size_t i = 0; i < sendable.rows.size(); ++i) {
            const MIB_IPFORWARDROW& row = sendable.rows[i];
            const MIB_IPFORWARDROW* existing = present.Find(row);
            if (!existing) {
                statuses[sendable.positions[i]] = Fail(kErrorNotFound, "no such row");
            } else if (existing->dwForwardMetric1 != row.dwForwardMetric1 ||
                       existing->dwForwardProto != row.dwForwardProto) {
                replacements.rows.push_back(row);
                replacements.positions.push_back(sendable.positions[i]);
                replaced.push_back(*existing);
            }
        }
        // The new row first, so that a refused change leaves the old one in place; appended
        // after the old one, so that deleting by the old values takes the old one.
        const std::vector<std::uint32_t> added =
            Statuses(SendRouteRequests(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_APPEND, replacements.rows,
                                       LinuxProtocol),
                     "RTM_NEWROUTE");
        Sendable removals;
        for (std::size_t i = 0; i < added.size(); ++i) {
            if (added[i] != kNoError) {
                statuses[replacements.positions[i]] = added[i];
            } else {
                removals.rows.push_back(replaced[i]);
                removals.positions.push_back(replacements.positions[i]);
            }
        }
        const std::vector<std::uint32_t> removed = Delete(removals.rows);
        for (std::size_t i = 0; i < removed.size(); ++i)
            statuses[removals.positions[i]] = removed[i];
        return statuses;
    }

    std::vector<std::uint32_t> Delete(std::span<const MIB_IPFORWARDROW> rows) {
        const QuietRoutes quiet(*this, rows.size());
        std::vector<std::uint32_t> statuses;
        const Sendable sendable = CheckShapes(rows, statuses);
        const std::vector<std::uint32_t> deleted = Statuses(
            SendRouteRequests(RTM_DELROUTE, 0, sendable.rows, DeleteProtocol), "RTM_DELROUTE");
        for (std::size_t i = 0; i < deleted.size(); ++i)
            statuses[sendable.positions[i]] = deleted[i];
        return statuses;
    }

    std::uint32_t DumpRoutes6(std::vector<MIB_IPFORWARD_ROW2>& rows) {
        rtmsg request{};
        request.rtm_family = AF_INET6;
        request.rtm_table = RT_TABLE_MAIN;
        const MessageHandler handler = [&](nlmsghdr* header) {
            AppendRoute6Rows(header, rows, kNetlinkRouteProtocol);
        };
        return Dump(RTM_GETROUTE, request, "RTM_GETROUTE", handler, [&] { rows.clear(); });
    }

    // IPv6 rows never clash in the kernel the way IPv4 ones do: a row of the same destination
    // and metric through another next hop joins it as a sibling, so EEXIST means this row.
    std::vector<std::uint32_t> Create6(std::span<const MIB_IPFORWARD_ROW2> rows) {
        const QuietRoutes quiet(*this, rows.size());
        return Statuses(SendRoute6Requests(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, rows),
                        "RTM_NEWROUTE");
    }

    std::vector<std::uint32_t> Delete6(std::span<const MIB_IPFORWARD_ROW2> rows) {
        const QuietRoutes quiet(*this, rows.size());
        return Statuses(SendRoute6Requests(RTM_DELROUTE, 0, rows), "RTM_DELROUTE");
    }

    // Joins the multicast groups of link, address and route changes, both families.
    bool Watch() {
        if (events >= 0) return true;
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd < 0) return false;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE |
                            RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return false;
        }
        events = fd;
        return true;
    }

    // While a large batch of our own runs, the kernel need not build a notification for each of
    // its routes: the route group is left for its duration and reported as unseen afterwards.
    class QuietRoutes {
      public:
        QuietRoutes(Impl& impl, std::size_t rows) : impl_(impl) {
            active_ =
                impl.events >= 0 && rows >= kQuietBatch && Membership(NETLINK_DROP_MEMBERSHIP);
        }
        ~QuietRoutes() {
            if (!active_) return;
            impl_.missedRoutes = true;
            Membership(NETLINK_ADD_MEMBERSHIP);
        }
        QuietRoutes(const QuietRoutes&) = delete;
        QuietRoutes& operator=(const QuietRoutes&) = delete;

      private:
        bool Membership(int option) const {
            bool done = true;
            for (const int group : {RTNLGRP_IPV4_ROUTE, RTNLGRP_IPV6_ROUTE})
                done = setsockopt(impl_.events, SOL_NETLINK, option, &group, sizeof group) == 0 &&
                       done;
            return done;
        }
        Impl& impl_;
        bool active_ = false;
    };

    NetworkChanges TakeChanges() {
        if (events < 0) return NetworkChanges::Unknown();
        NetworkChanges changes;
        changes.routesUnseen = std::exchange(missedRoutes, false);
        changes.any = changes.routesUnseen;
        const std::uint32_t ownPort = nl_socket_get_local_port(socket);
        for (;;) {
            const ssize_t received = recv(events, answers.data(), answers.size(), MSG_DONTWAIT);
            if (received < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) return changes;
                // ENOBUFS: notifications were lost, so anything may have happened.
                changes = NetworkChanges::Unknown();
                if (errno == ENOBUFS) continue;
                return changes;
            }
            int left = static_cast<int>(received);
            for (auto* header = reinterpret_cast<nlmsghdr*>(answers.data()); NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
                changes.any = true;
                switch (header->nlmsg_type) {
                    case RTM_NEWLINK:
                    case RTM_DELLINK:
                    case RTM_NEWADDR:
                    case RTM_DELADDR:
                        changes.routesAtRisk = true;
                        break;
                    case RTM_DELROUTE:
                        // The program's own deletions are meant.
                        if (header->nlmsg_pid != ownPort && InMainTable(header))
                            changes.routesAtRisk = true;
                        break;
                    case RTM_NEWROUTE:
                        // A DHCP client's or a router's default route may win over the wall's.
                        if (header->nlmsg_pid != ownPort && InMainTable(header) &&
                            static_cast<const rtmsg*>(NLMSG_DATA(header))->rtm_dst_len == 0)
                            changes.defaultsChanged = true;
                        break;
                    default:
                        break;
                }
            }
        }
    }

    static bool InMainTable(const nlmsghdr* header) {
        return header->nlmsg_len >= NLMSG_LENGTH(sizeof(rtmsg)) &&
               static_cast<const rtmsg*>(NLMSG_DATA(header))->rtm_table == RT_TABLE_MAIN;
    }

    std::uint32_t BestInterface(std::uint32_t destination, std::uint32_t* index) {
        rtmsg request{};
        request.rtm_family = AF_INET;
        request.rtm_dst_len = 32;
        nl_msg* message = nlmsg_alloc_simple(RTM_GETROUTE, NLM_F_ACK);
        if (!message || nlmsg_append(message, &request, sizeof request, NLMSG_ALIGNTO) < 0 ||
            nla_put_u32(message, RTA_DST, destination) < 0) {
            if (message) nlmsg_free(message);
            return Fail(kErrorNotEnoughMemory, "RTM_GETROUTE");
        }
        std::uint32_t found = 0;
        const MessageHandler handler = [&](nlmsghdr* header) {
            nlattr* attrs[RTA_MAX + 1];
            if (header->nlmsg_type == RTM_NEWROUTE &&
                nlmsg_parse(header, sizeof(rtmsg), attrs, RTA_MAX,
                            const_cast<nla_policy*>(kPolicies.route)) == 0 &&
                attrs[RTA_OIF])
                found = nla_get_u32(attrs[RTA_OIF]);
        };
        const int result = Transact(message, handler);
        switch (result) {
            case 0:
                break;
            // No usable route: unreachable, blackhole or prohibit.
            case ENETUNREACH:
            case EHOSTUNREACH:
            case EINVAL:
            case EACCES:
                return Fail(kErrorCanNotComplete,
                            std::string("RTM_GETROUTE: ") + std::strerror(result));
            default:
                return Status(result, "RTM_GETROUTE");
        }
        if (!found) return Fail(kErrorCanNotComplete, "RTM_GETROUTE: no interface");
        *index = found;
        return kNoError;
    }
};

NetlinkIpHelper::NetlinkIpHelper() : impl_(std::make_unique<Impl>()) {}
NetlinkIpHelper::~NetlinkIpHelper() = default;

std::uint32_t NetlinkIpHelper::GetNumberOfInterfaces(std::uint32_t* count) {
    impl_->Forget();
    std::vector<Link> links;
    if (std::uint32_t status = impl_->DumpLinks(links)) return status;
    *count = static_cast<std::uint32_t>(links.size());
    impl_->linksRead = std::move(links);  // the adapter records usually follow
    return kNoError;
}

std::uint32_t NetlinkIpHelper::GetAdaptersInfo(IP_ADAPTER_INFO* buffer, std::uint32_t* size) {
    std::optional<std::vector<IP_ADAPTER_INFO>> read = std::move(impl_->adaptersRead);
    std::optional<std::vector<Link>> links = std::move(impl_->linksRead);
    impl_->Forget();
    if (!size) return impl_->Fail(kErrorInvalidParameter, "no size");
    std::vector<IP_ADAPTER_INFO> adapters;
    if (read) {
        adapters = std::move(*read);
    } else {
        impl_->linksRead = std::move(links);
        if (std::uint32_t status = impl_->Adapters(adapters)) return status;
        impl_->Forget();
    }
    if (adapters.empty()) return impl_->Fail(kErrorNoData, "no adapter");
    const auto needed = static_cast<std::uint32_t>(adapters.size());
    if (!buffer || *size < needed) {
        *size = needed;
        impl_->adaptersRead = std::move(adapters);  // for the call with a buffer that follows
        return impl_->Fail(kErrorBufferOverflow, "buffer too small");
    }
    std::copy(adapters.begin(), adapters.end(), buffer);
    *size = needed;
    return kNoError;
}

std::uint32_t NetlinkIpHelper::GetIpForwardTable(MIB_IPFORWARDROW* table, std::uint32_t* size,
                                                 bool sorted) {
    std::optional<std::vector<MIB_IPFORWARDROW>> read = std::move(impl_->tableRead);
    impl_->Forget();
    if (!size) return impl_->Fail(kErrorInvalidParameter, "no size");
    std::vector<MIB_IPFORWARDROW> rows;
    if (read)
        rows = std::move(*read);
    else if (std::uint32_t status = impl_->DumpRoutes(rows))
        return status;
    const auto needed = static_cast<std::uint32_t>(rows.size());
    if (!table) {
        *size = needed;
        impl_->tableRead = std::move(rows);  // for the call with a buffer that follows
        return impl_->Fail(kErrorInsufficientBuffer, "no buffer");
    }
    if (sorted) SortRows(rows);
    const std::uint32_t delivered = std::min(*size, needed);
    std::copy_n(rows.begin(), delivered, table);
    *size = needed;
    return delivered < needed ? impl_->Fail(kErrorMoreData, "the table has grown") : kNoError;
}

std::uint32_t NetlinkIpHelper::ReadIpForwardTable(std::vector<MIB_IPFORWARDROW>& rows, bool sorted,
                                                  std::uint32_t& size) {
    std::optional<std::vector<MIB_IPFORWARDROW>> read = std::move(impl_->tableRead);
    impl_->Forget();
    size = 0;
    if (read) {
        rows = std::move(*read);
    } else if (std::uint32_t status = impl_->DumpRoutes(rows)) {
        rows.clear();
        return status;
    }
    if (sorted) SortRows(rows);
    size = static_cast<std::uint32_t>(rows.size());
    return kNoError;
}

std::uint32_t NetlinkIpHelper::ReadIpForwardRowsTo(std::uint32_t destination,
                                                   std::vector<MIB_IPFORWARDROW>& rows,
                                                   std::uint32_t& size) {
    impl_->Forget();
    const std::uint32_t status = impl_->DumpRoutesTo(destination, rows);
    if (status != kNoError) rows.clear();
    size = static_cast<std::uint32_t>(rows.size());
    return status;
}

std::uint32_t NetlinkIpHelper::CreateIpForwardEntry(const MIB_IPFORWARDROW& row) {
    return CreateIpForwardEntries({&row, 1}).front();
}

std::uint32_t NetlinkIpHelper::SetIpForwardEntry(const MIB_IPFORWARDROW& row) {
    return SetIpForwardEntries({&row, 1}).front();
}

std::uint32_t NetlinkIpHelper::DeleteIpForwardEntry(const MIB_IPFORWARDROW& row) {
    return DeleteIpForwardEntries({&row, 1}).front();
}

std::vector<std::uint32_t> NetlinkIpHelper::CreateIpForwardEntries(
    std::span<const MIB_IPFORWARDROW> rows) {
    impl_->Forget();
    return impl_->Create(rows);
}

std::vector<std::uint32_t> NetlinkIpHelper::SetIpForwardEntries(
    std::span<const MIB_IPFORWARDROW> rows) {
    impl_->Forget();
    return impl_->Set(rows);
}

std::vector<std::uint32_t> NetlinkIpHelper::DeleteIpForwardEntries(
    std::span<const MIB_IPFORWARDROW> rows) {
    impl_->Forget();
    return impl_->Delete(rows);
}

std::uint32_t NetlinkIpHelper::GetBestInterface(std::uint32_t destination, std::uint32_t* index) {
    impl_->Forget();
    if (!index) return impl_->Fail(kErrorInvalidParameter, "no index");
    return impl_->BestInterface(destination, index);
}

std::uint32_t NetlinkIpHelper::GetIpForwardTable2(std::vector<MIB_IPFORWARD_ROW2>& rows) {
    // A kernel without IPv6 (ipv6.disable=1) answers an IPv6 dump with every family's rows.
    if (access("/proc/sys/net/ipv6", F_OK) != 0) {
        rows.clear();
        return kErrorNotSupported;
    }
    return impl_->DumpRoutes6(rows);
}

std::vector<std::uint32_t> NetlinkIpHelper::CreateIpForwardEntries2(
    std::span<const MIB_IPFORWARD_ROW2> rows) {
    return impl_->Create6(rows);
}

std::vector<std::uint32_t> NetlinkIpHelper::DeleteIpForwardEntries2(
    std::span<const MIB_IPFORWARD_ROW2> rows) {
    return impl_->Delete6(rows);
}

bool NetlinkIpHelper::WatchChanges() { return impl_->Watch(); }

int NetlinkIpHelper::ChangeDescriptor() const { return impl_->events; }

NetworkChanges NetlinkIpHelper::TakeChanges() { return impl_->TakeChanges(); }

std::uint32_t NetlinkIpHelper::LastError() const { return impl_->lastError; }

std::string NetlinkIpHelper::SystemMessage(std::uint32_t code) const {
    std::string text = StandardSystemMessage(code);
    if (code == impl_->lastError && !impl_->lastCause.empty())
        text += " (" + impl_->lastCause + ")";
    return text;
}

}  // namespace korvane::platform
