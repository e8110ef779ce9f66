#pragma once
// IPv6 prefixes of the lists and the wall: parsing "addr" and "addr/n", formatting, matching.
// An IPv6 line is told from an IPv4 one by its colon, so every IPv4 list line keeps its
// meaning.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::net {

using Address6 = std::array<std::uint8_t, 16>;

struct Prefix6 {
    Address6 address{};  // host bits beyond length are zero
    std::uint8_t length = 0;

    auto operator<=>(const Prefix6&) const = default;
    bool Contains(const Address6& other) const;
};

// "2001:db8::/32", "2001:db8::1" (a host, /128); blanks around are ignored. Host bits beyond
// the length are cleared, as the kernel takes only a prefix's network. Anything else: nothing.
std::optional<Prefix6> ParsePrefix6(std::string_view text);
// An IPv6 address alone, also in brackets ("[2001:db8::1]"); a zone ("%eth0") is dropped.
std::optional<Address6> ParseAddress6(std::string_view text);

std::string Address6Text(const Address6& address);
std::string Prefix6Text(const Prefix6& prefix);  // "2001:db8::/32"

}  // namespace korvane::net
