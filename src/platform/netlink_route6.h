#pragma once
// IPv6 route messages of the main table: requests written and dump answers read, for the
// netlink backend.
#include <linux/netlink.h>

#include <cstdint>
#include <vector>

#include "platform/iphelper.h"

namespace korvane::platform {

// RTM_NEWROUTE or RTM_DELROUTE for one IPv6 row, appended to buffer. The wall's rows (protocol
// kProtoNtAutostatic) carry `ownProtocol`; a deletion of another's row matches any protocol.
void AppendRoute6Request(std::vector<char>& buffer, int type, int flags, std::uint32_t sequence,
                         std::uint32_t port, const MIB_IPFORWARD_ROW2& row,
                         unsigned char ownProtocol);

// The rows of one RTM_NEWROUTE message of the IPv6 main table, one per next hop; other
// messages add nothing.
void AppendRoute6Rows(const nlmsghdr* header, std::vector<MIB_IPFORWARD_ROW2>& rows,
                      unsigned char ownProtocol);

}  // namespace korvane::platform
