#pragma once
// What the last switch of the wall left in the routing table. The requested state (Activate's
// check mark) is what a person asked for; this record tells whether the table holds it, so that
// every answer to a person or a script can tell the two apart.
#include <cstddef>
#include <string>

namespace korvane::routing {

// Why a switch left the table short of the state it asked for.
enum class Shortfall {
    None,
    RoutesRefused,           // the platform refused routes the state needs
    ExchangeAdapterMissing,  // activation impossible: no usable exchange adapter
    NoSubnetList,
    VpnServerUnusable,   // VPN mode without the server's address or a usable exchange adapter
    AdaptersUnreadable,  // nothing was switched
};

// The route changes of one switch that decide whether the table holds its state: rows created
// (all of them), and the deletion of the wall's own rows.
struct RouteTally {
    std::size_t created = 0;
    std::size_t creationsRefused = 0;
    std::size_t deleted = 0;  // of the wall's own rows
    std::size_t deletionsRefused = 0;
    std::string firstRefusal;  // the platform's text for the first refusal

    std::size_t Requested() const { return created + deleted; }
    std::size_t Refused() const { return creationsRefused + deletionsRefused; }
};

struct SwitchOutcome {
    bool switched = false;  // a switch ran since the start
    bool activate = false;  // what it asked for
    Shortfall shortfall = Shortfall::None;
    RouteTally routes;

    bool Holds() const { return shortfall == Shortfall::None; }
};

// The tray's state line for an outcome that falls short of its state ("Korvane (активирование:
// 3 маршрута не созданы)"); empty where the tray already tells it another way (activation
// impossible, the VPN check) or nothing was switched.
std::string ShortfallStateLine(const SwitchOutcome& outcome);
// The same for a script, in English: "3 of 120 route changes refused: <platform's text>".
std::string ShortfallText(const SwitchOutcome& outcome);
// "1 маршрут", "3 маршрута", "5 маршрутов" with the verb agreeing ("не создан", "не созданы").
std::string RussianRouteCount(std::size_t count, const char* singularVerb, const char* pluralVerb);

}  // namespace korvane::routing
