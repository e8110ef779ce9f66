#pragma once
// Writing rtnetlink requests into a buffer that may hold a window of them.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korvane::platform {

// One attribute appended to the message under construction.
inline void PutAttribute(std::vector<char>& buffer, unsigned short type, const void* data,
                         std::size_t size) {
    rtattr attribute{};
    attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    attribute.rta_type = type;
    const std::size_t at = buffer.size();
    buffer.resize(at + RTA_SPACE(size));
    std::memcpy(buffer.data() + at, &attribute, sizeof attribute);
    std::memcpy(buffer.data() + at + RTA_LENGTH(0), data, size);
}

// Starts a route request at the buffer's end: its header's room and the rtmsg. Returns where it
// starts, for FinishRequest.
inline std::size_t StartRouteRequest(std::vector<char>& buffer, const rtmsg& message) {
    const std::size_t start = buffer.size();
    buffer.resize(start + NLMSG_SPACE(sizeof(rtmsg)));
    std::memcpy(buffer.data() + start + NLMSG_HDRLEN, &message, sizeof message);
    return start;
}

// Writes the header of the request begun at `start`, now that its length is known.
inline void FinishRequest(std::vector<char>& buffer, std::size_t start, int type, int flags,
                          std::uint32_t sequence, std::uint32_t port) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(buffer.size() - start);
    header.nlmsg_type = static_cast<unsigned short>(type);
    header.nlmsg_flags = static_cast<unsigned short>(NLM_F_REQUEST | flags);
    header.nlmsg_seq = sequence;
    header.nlmsg_pid = port;
    std::memcpy(buffer.data() + start, &header, sizeof header);
}

}  // namespace korvane::platform
