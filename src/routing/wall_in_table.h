#pragma once
// Whether the routing table holds the wall a copy of the program left behind (a restart, a
// crash), told by the rows that carry the program's protocol number, never by gateway texts
// alone.
#include "platform/iphelper.h"
#include "routing/wall_state.h"

namespace korvane::routing {

// True when the table holds the wall's blocking default route (the program's protocol number,
// not through the exchange gateway), or its IPv6 default route, or, with blocking method 0, which
// adds none, the wall's routes while no default route is left at all. Never with method 3, without
// an exchange adapter named, or when the table cannot be read.
bool WallFoundInTable(platform::IpHelper& ipHelper, const WallState& state, int blockingMethod);

}  // namespace korvane::routing
