/*
 * Installs IPv4 unicast routes in the main table straight over an rtnetlink socket, as a reference
 * for how fast the kernel takes routes with no helper in between. Routes go out in windows of 64
 * RTM_NEWROUTE requests, built side by side in one vector and sent with a single send. The
 * function then reads replies until every request in the window is acknowledged, and only then
 * builds the next window. For 10,000 routes that makes 157 sends: 156 full windows and a last one
 * of 16. A negative reply or any socket failure throws.
 */
#pragma once
// The kernel's limit for installing routes from user space, as a peer for the benchmarks: raw
// rtnetlink RTM_NEWROUTE requests, 64 to a sendmsg, each acknowledged, acks read by sequence.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace korvane::bench {

// prefix goes into rtm_dst_len; destination is copied into RTA_DST unchanged.
struct RawRoute {
    std::uint32_t destination;  // network byte order
    unsigned char prefix;
};

// Installs every route via gateway on interface ifIndex (protocol 222, metric 1); throws when
// the kernel refuses one.
inline void InstallRoutesBatched(const std::vector<RawRoute>& routes, std::uint32_t gateway,
                                 std::uint32_t ifIndex) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) throw std::runtime_error("no netlink socket");
    const int one = 1;
    // With capped acks, error replies leave out the request payload, so each ack stays small and
    // many fit in one recv.
    setsockopt(fd, SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);
    constexpr std::size_t kWindow = 64;
    struct Request {
        nlmsghdr header;
        rtmsg route;
        // Four 4-byte attributes at RTA_SPACE(4) bytes each. nlmsg_len covers the whole struct, so
        // each request begins where the one before it ends.
        char attributes[4 * RTA_SPACE(4)];
    };
    std::vector<Request> window(kWindow);
    char answers[64 * 1024];
    std::uint32_t sequence = 1;
    for (std::size_t first = 0; first < routes.size(); first += kWindow) {
        const std::size_t count = std::min(kWindow, routes.size() - first);
        for (std::size_t i = 0; i < count; ++i) {
            Request& r = window[i];
            std::memset(&r, 0, sizeof r);
            r.header.nlmsg_len = sizeof r;
            r.header.nlmsg_type = RTM_NEWROUTE;
            // NLM_F_EXCL turns a route that already exists into an error reply, which throws.
            // NLM_F_ACK asks for a reply to every request, and the loop below counts those
            // replies.
            r.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
            r.header.nlmsg_seq = sequence + static_cast<std::uint32_t>(i);
            r.route = {AF_INET, routes[first + i].prefix, 0,           0, RT_TABLE_MAIN,
                       222,     RT_SCOPE_UNIVERSE,        RTN_UNICAST, 0};
            // Destination and gateway arrive in network byte order; ifIndex and the metric 1 are
            // written in host order.
            const std::uint32_t values[4] = {routes[first + i].destination, gateway, ifIndex, 1};
            const unsigned short types[4] = {RTA_DST, RTA_GATEWAY, RTA_OIF, RTA_PRIORITY};
            for (int a = 0; a < 4; ++a) {
                auto* attribute = reinterpret_cast<rtattr*>(r.attributes + a * RTA_SPACE(4));
                attribute->rta_len = RTA_LENGTH(4);
                attribute->rta_type = types[a];
                std::memcpy(RTA_DATA(attribute), &values[a], 4);
            }
        }
        if (send(fd, window.data(), count * sizeof(Request), 0) < 0)
            throw std::runtime_error("send failed");
        std::size_t acknowledged = 0;
        // Each NLMSG_ERROR reply with error 0 counts as one ack and other types are skipped; recv
        // repeats until the window's count is reached.
        while (acknowledged < count) {
            int got = static_cast<int>(recv(fd, answers, sizeof answers, 0));
            if (got < 0) throw std::runtime_error("recv failed");
            for (auto* h = reinterpret_cast<nlmsghdr*>(answers); NLMSG_OK(h, got);
                 h = NLMSG_NEXT(h, got)) {
                if (h->nlmsg_type != NLMSG_ERROR) continue;
                if (static_cast<nlmsgerr*>(NLMSG_DATA(h))->error != 0)
                    throw std::runtime_error("the kernel refused a route");
                ++acknowledged;
            }
        }
        sequence += static_cast<std::uint32_t>(count);
    }
    close(fd);
}

}  // namespace korvane::bench
