/*
 * Turns a SwitchOutcome into two texts, a short Russian state line and an English description of
 * what the switch fell short of. Both switch on the shortfall kind and, for refused routes, read
 * the counts and first refusal text in the tally.
 */
#include "routing/switch_outcome.h"

namespace korvane::routing {

// Picks the noun's form from the last digits: a final 1 other than in 11 takes the first form, a
// final 2–4 other than in 12–14 takes the second, and everything else takes the third. The verb is
// singular only with the first form: 21 gives "21 маршрут" with singularVerb, 3 gives "3 маршрута"
// with pluralVerb, and 12 gives "12 маршрутов" with pluralVerb.
std::string RussianRouteCount(std::size_t count, const char* singularVerb, const char* pluralVerb) {
    const std::size_t lastTwo = count % 100;
    const std::size_t last = count % 10;
    const char* noun = "маршрутов";
    if (last == 1 && lastTwo != 11)
        noun = "маршрут";
    else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        noun = "маршрута";
    const bool singular = last == 1 && lastTwo != 11;
    return std::to_string(count) + " " + noun + " " + (singular ? singularVerb : pluralVerb);
}

std::string ShortfallStateLine(const SwitchOutcome& outcome) {
    const std::string opening =
        outcome.activate ? "Korvane (активирование: " : "Korvane (деактивирование: ";
    // Only refused routes and a missing subnet list give a state line; every other kind gives an
    // empty one.
    switch (outcome.shortfall) {
        case Shortfall::RoutesRefused: {
            const RouteTally& routes = outcome.routes;
            std::string counts;
            if (routes.creationsRefused)
                counts = RussianRouteCount(routes.creationsRefused, "не создан", "не созданы");
            // Lists the creations first, and joins the two counts with ", " only when both are
            // present.
            if (routes.deletionsRefused) {
                if (!counts.empty()) counts += ", ";
                counts += RussianRouteCount(routes.deletionsRefused, "не удалён", "не удалены");
            }
            return opening + counts + ")";
        }
        case Shortfall::NoSubnetList:
            return opening + "нет списка подсетей)";
        default:
            return {};
    }
}

std::string ShortfallText(const SwitchOutcome& outcome) {
    switch (outcome.shortfall) {
        case Shortfall::None:
            return {};
        case Shortfall::RoutesRefused: {
            const RouteTally& routes = outcome.routes;
            std::string text = std::to_string(routes.Refused()) + " of " +
                               std::to_string(routes.Requested()) + " route changes refused";
            // With both kinds refused, both counts are given; otherwise the wording names the kind
            // that has a non-zero count.
            if (routes.creationsRefused && routes.deletionsRefused) {
                text += " (" + std::to_string(routes.creationsRefused) + " not created, " +
                        std::to_string(routes.deletionsRefused) + " not deleted)";
            } else {
                text += routes.creationsRefused ? " (not created)" : " (not deleted)";
            }
            // The first refusal's text since the tally was last reset names one cause.
            return text + ": " + routes.firstRefusal;
        }
        case Shortfall::ExchangeAdapterMissing:
            return "activation impossible: the exchange adapter is missing or has no usable "
                   "address";
        case Shortfall::NoSubnetList:
            return "no subnet list: nothing to route through the exchange";
        case Shortfall::VpnServerUnusable:
            return "VPN mode without the VPN server's address or a usable exchange adapter";
        case Shortfall::AdaptersUnreadable:
            return "the adapters could not be read; nothing was switched";
    }
    // Reached only for a value that matches none of the cases.
    return {};
}

}  // namespace korvane::routing
