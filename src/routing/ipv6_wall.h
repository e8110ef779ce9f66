#pragma once
// The wall's IPv6 half. Router advertisements put the learnt default route back every few
// minutes, so the wall does not delete it: it outranks it with a default route of its own
// (metric 1, the program's protocol) — unreachable, or through the second adapter's IPv6
// gateway — and routes the exchange's IPv6 prefixes through the exchange adapter's IPv6
// gateway (the next hop of that adapter's own default route, link-local ones included).
//
// Every row the wall makes carries its protocol, so the table itself says what the wall
// added: switching is a difference against those rows (kept rows are never touched) and
// removal takes them and nothing else.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/ipv6.h"
#include "platform/iphelper.h"

namespace korvane::routing {

// The wall's default route wins over any learnt (1024) or usual static one.
inline constexpr std::uint32_t kWallDefaultMetric6 = 1;
// List routes take the kernel's usual metric, so a prefix on the adapter's own link (announced
// with 256) stays on-link when a list names it too.
inline constexpr std::uint32_t kWallListMetric6 = 1024;

struct Ipv6WallPlan {
    bool blocking = false;              // methods 0 to 2: the wall's own default route
    bool throughSecondAdapter = false;  // method 2: that default leads to the second adapter
    std::uint32_t exchangeIndex = 0;
    std::uint32_t secondIndex = 0;               // 0: none
    std::vector<net::Prefix6> exchangePrefixes;  // the subnet list's and the white list's
    std::vector<net::Prefix6> foreignPrefixes;   // the black list's, through the second adapter
};

// What a switch did to the table.
struct Ipv6WallOutcome {
    std::size_t requested = 0;  // rows asked to be added or removed
    std::size_t refused = 0;    // rows the kernel would not take or give up
    std::string firstRefusal;   // its text
};

class Ipv6Wall {
  public:
    explicit Ipv6Wall(platform::IpHelper& ipHelper) : ipHelper_(ipHelper) {}

    // Brings the wall's rows to what the plan needs in the table as it is now.
    Ipv6WallOutcome Apply(const Ipv6WallPlan& plan);
    // Removes every row of the wall.
    Ipv6WallOutcome Remove();
    // The table does not hold what the plan needs (a row gone, a new router on the link).
    bool Differs(const Ipv6WallPlan& plan);

    // The next hop of an interface's own default route with the lowest metric.
    static std::optional<net::Address6> Gateway(
        const std::vector<platform::MIB_IPFORWARD_ROW2>& table, std::uint32_t interfaceIndex);

  private:
    struct Difference {
        std::vector<platform::MIB_IPFORWARD_ROW2> add;
        std::vector<platform::MIB_IPFORWARD_ROW2> remove;
        bool readFailed = false;
    };
    Difference Compare(const Ipv6WallPlan* plan);
    Ipv6WallOutcome Change(const Difference& difference);

    platform::IpHelper& ipHelper_;
};

}  // namespace korvane::routing
