/*
 * Parses IPv6 addresses and prefixes with inet_pton, formats them with inet_ntop, and matches
 * addresses against prefixes. ParsePrefix6 splits off an optional "/n" length, hands the address
 * part to ParseAddress6, and stores the result with its host bits cleared by Masked. Because
 * stored prefixes are already masked, Contains only needs to mask the other address and compare
 * all 16 bytes.
 */
#include "net/ipv6.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace korvane::net {
namespace {

std::string_view Trim(std::string_view text) {
    // Only spaces and tabs count as blanks here.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

Address6 Masked(Address6 address, std::uint8_t length) {
    for (std::size_t i = 0; i < address.size(); ++i) {
        // bits is how many prefix bits fall in byte i. Bytes wholly inside the length are kept,
        // the boundary byte keeps its top bits, and later bytes become 0. For length 36, byte 4
        // gets 0xFF00 >> 4, which is 0xF0 as a byte.
        const int bits = static_cast<int>(length) - static_cast<int>(i) * 8;
        if (bits >= 8) continue;
        address[i] &= bits <= 0 ? 0 : static_cast<std::uint8_t>(0xFF00u >> bits);
    }
    return address;
}

}  // namespace

bool Prefix6::Contains(const Address6& other) const { return Masked(other, length) == address; }

std::optional<Address6> ParseAddress6(std::string_view text) {
    text = Trim(text);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // A zone such as "%eth0" is dropped before parsing.
    text = text.substr(0, text.find('%'));
    // A colon is required, so IPv4 text never parses here. Rejecting INET6_ADDRSTRLEN or more
    // characters leaves room for the NUL in buffer.
    if (text.find(':') == std::string_view::npos || text.size() >= INET6_ADDRSTRLEN)
        return std::nullopt;
    char buffer[INET6_ADDRSTRLEN];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    Address6 address;
    if (inet_pton(AF_INET6, buffer, address.data()) != 1) return std::nullopt;
    return address;
}

std::optional<Prefix6> ParsePrefix6(std::string_view text) {
    text = Trim(text);
    const std::size_t slash = text.find('/');
    unsigned length = 128;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), length);
        // The digits must fill everything after the slash; an empty length, a sign, blanks or a
        // value above 128 fails.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
            length > 128)
            return std::nullopt;
        text = text.substr(0, slash);
    }
    // Brackets and zones, which ParseAddress6 would accept, are refused in a prefix.
    if (text.empty() || text.front() == '[' || text.find('%') != std::string_view::npos)
        return std::nullopt;
    const std::optional<Address6> address = ParseAddress6(text);
    if (!address) return std::nullopt;
    const auto prefixLength = static_cast<std::uint8_t>(length);
    return Prefix6{Masked(*address, prefixLength), prefixLength};
}

std::string Address6Text(const Address6& address) {
    char buffer[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, address.data(), buffer, sizeof buffer);
    return buffer;
}

std::string Prefix6Text(const Prefix6& prefix) {
    return Address6Text(prefix.address) + "/" + std::to_string(prefix.length);
}

}  // namespace korvane::net
