/*
 * Sorts an address the user typed into one of four categories for the check window.
 * ClassifyAddress drops any user part, takes the host from the URL, and resolves it, trying IPv6
 * only when no IPv4 address is found. It then matches the address against the IPv4 or IPv6 entries
 * of the subnet list, and loopback counts as local. CategoryText and CategoryPicture turn the
 * result into the window's text and picture index.
 */
#include "lists/address_check.h"

#include <arpa/inet.h>

#include <optional>

#include "lists/host_names.h"
#include "net/ipv6.h"

namespace korvane::lists {

std::string_view CategoryText(AddressCategory category) {
    switch (category) {
        case AddressCategory::Exchange:
            return "Тарвельский ресурс";
        case AddressCategory::Foreign:
            return "Зарубежный ресурс";
        case AddressCategory::Local:
            return "Локальный ресурс";
        case AddressCategory::Unknown:
            break;
    }
    return "Неизвестный домен";
}

int CategoryPicture(AddressCategory category) {
    // Local is drawn with picture 1; every other category uses its enumerator's integer value as
    // the index.
    return category == AddressCategory::Local ? 1 : static_cast<int>(category);
}

long FirstMatchingSubnet(const SubnetList& subnets, std::uint32_t hostOrderAddress) {
    const std::vector<std::uint32_t>& addresses = subnets.AddressValues();
    const std::vector<std::uint32_t>& masks = subnets.MaskValues();
    // Only positions present in both vectors are compared.
    const std::size_t count = std::min(addresses.size(), masks.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (((hostOrderAddress ^ addresses[i]) & masks[i]) == 0) return static_cast<long>(i);
    }
    return -1;
}

long FirstMatchingSubnet6(const SubnetList& subnets, const net::Address6& address) {
    const std::vector<net::Prefix6>& prefixes = subnets.Ipv6Entries();
    for (std::size_t i = 0; i < prefixes.size(); ++i)
        if (prefixes[i].Contains(address)) return static_cast<long>(i);
    return -1;
}

AddressCheck ClassifyAddress(std::string_view text, const SubnetList& subnets,
                             platform::Resolver& resolver) {
    if (const auto at = text.find('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
    AddressCheck check;
    check.host = HostFromURL(text);
    const ResolvedHost resolved = ResolveHost(resolver, check.host);
    // A host without an IPv4 address may still have an IPv6 one.
    std::optional<net::Address6> address6;
    // IPv6 is tried only when the IPv4 lookup reported NotFound, not after other failures.
    if (resolved.status == ResolveStatus::NotFound) {
        if (const auto found = resolver.FirstIPv6(check.host))
            address6 = net::ParseAddress6(*found);
    }
    check.address = address6 ? net::Address6Text(*address6) : resolved.address;

    bool inExchange = false;
    bool local = false;
    in_addr numeric{};
    if (address6) {
        inExchange = FirstMatchingSubnet6(subnets, *address6) >= 0;
        local = *address6 == *net::ParseAddress6("::1");
        // A host typed as an IPv6 literal is not a name, so it is shown with the unknown-host
        // text.
        if (net::ParseAddress6(check.host)) check.host = "Не известен";
    } else if (!check.address.empty() && inet_pton(AF_INET, check.address.c_str(), &numeric) == 1) {
        // ntohl puts the parsed address in host order, the order FirstMatchingSubnet compares in.
        inExchange = FirstMatchingSubnet(subnets, ntohl(numeric.s_addr)) >= 0;
        local = check.address.starts_with("127.");
    }
    // A host given as a bare IPv4 address resolves to itself, so it too is shown as unknown.
    if (check.address == check.host) check.host = "Не известен";

    // An empty address means no lookup found anything. This case is checked before the local and
    // subnet results.
    if (check.address.empty()) {
        check.address = "Не найден";
        check.category = AddressCategory::Unknown;
    } else if (local) {
        check.category = AddressCategory::Local;
    } else {
        check.category = inExchange ? AddressCategory::Exchange : AddressCategory::Foreign;
    }
    return check;
}

}  // namespace korvane::lists
