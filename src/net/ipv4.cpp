/*
 * Parses and formats IPv4 addresses, list entries and masks. The parsers work in host order and
 * convert with htonl/ntohl only where an AddressValue is taken or given. ReadNumber,
 * ReadDottedOctet and ReadFourOctets form a small scanner that consumes text from the front.
 * ParseAddressSpecValue uses them to accept a.b.c.d, a.b.c.d/n and a.b.c.d-e.f.g.h, and a bare
 * address gets its prefix from ClassfulPrefix. Mask texts come from the kPartialOctet table and
 * are cached once by MaskTextOfPrefix.
 */
#include "net/ipv4.h"

#include <arpa/inet.h>

#include <array>
#include <cstdio>

namespace korvane::net {
namespace {

// Entry k is the octet with its top k bits set, e.g. entry 3 is 224 (11100000).
constexpr std::array<unsigned, 8> kPartialOctet = {0, 128, 192, 224, 240, 248, 252, 254};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One number read from the front of the remaining text. position is 0 when the number
// filled the whole text, else the 1-based position of the first character after it;
// 1 when no digit could be read.
struct Number {
    unsigned value = 0;
    std::size_t position = 1;
};

// Leading spaces and tabs are skipped. For "12.3" the value is 12 and the position is 3, pointing
// at the dot with 1-based counting; for "7" the position is 0.
Number ReadNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size() || !IsDigit(text[i])) return {};
    unsigned value = 0;
    while (i < text.size() && IsDigit(text[i])) {
        // Saturate: any value above 255 is rejected by every caller anyway.
        value = value > 100000 ? 100000 : value * 10 + static_cast<unsigned>(text[i] - '0');
        ++i;
    }
    return {value, i == text.size() ? 0 : i + 1};
}

// Reads an octet that must be followed by a dot, and removes both from text.
bool ReadDottedOctet(std::string_view& text, unsigned& octet) {
    Number n = ReadNumber(text);
    if (n.position < 2 || text[n.position - 1] != '.' || n.value > 255) return false;
    octet = n.value;
    text.remove_prefix(n.position);
    return true;
}

// Reads a.b.c and d; on success `rest` is what follows d's digits (empty when nothing).
bool ReadFourOctets(std::string_view& text, std::uint32_t& hostOrder, std::size_t& dPosition) {
    unsigned a, b, c;
    if (!ReadDottedOctet(text, a) || !ReadDottedOctet(text, b) || !ReadDottedOctet(text, c))
        return false;
    Number d = ReadNumber(text);
    // Position 0 (d ends the text) is accepted, as is any follower; only a missing digit or a
    // value above 255 fails.
    if (d.position == 1 || d.value > 255) return false;
    // Each octet is at most 255, so the shifts cannot spill into a neighbour.
    hostOrder = (a << 24) | (b << 16) | (c << 8) | d.value;
    dPosition = d.position;
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

AddressValue HostToNetwork(std::uint32_t hostOrder) { return htonl(hostOrder); }

}  // namespace

AddressValue TextToAddress(std::string_view text) {
    // The usual spelling, four decimal octets without leading zeros, read here: an activation
    // converts millions of them. Every other text goes to inet_addr.
    std::uint32_t hostOrder = 0;
    int octets = 0;
    std::size_t i = 0;
    while (octets < 4 && i < text.size()) {
        const std::size_t start = i;
        unsigned value = 0;
        // At most three digits per octet: "1234.0.0.1" reads 123, then finds '4' where a dot must
        // be and goes to inet_addr.
        while (i < text.size() && i - start < 3 && IsDigit(text[i]))
            value = value * 10 + static_cast<unsigned>(text[i++] - '0');
        const std::size_t digits = i - start;
        // A leading zero such as "010" leaves the fast path, since inet_addr reads it as octal.
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) break;
        hostOrder = (hostOrder << 8) | value;
        ++octets;
        if (octets < 4) {
            if (i == text.size() || text[i] != '.') break;
            ++i;
        }
    }
    if (octets == 4 && i == text.size()) return HostToNetwork(hostOrder);
    // The copy supplies the terminating NUL that inet_addr needs and a string_view lacks.
    std::string copy(text);
    return inet_addr(copy.c_str());
}

std::string AddressToText(AddressValue value) { return HostOrderToText(ntohl(value)); }

// Hand-written rather than snprintf: list parsing formats millions of addresses.
std::size_t FormatHostOrder(std::uint32_t hostOrder, char (&buffer)[16]) {
    char* out = buffer;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned octet = (hostOrder >> shift) & 0xFF;
        // Octet 5 writes only '5'; octet 105 writes '1', then 105/10%10 = '0', then '5'.
        if (octet >= 100) *out++ = static_cast<char>('0' + octet / 100);
        if (octet >= 10) *out++ = static_cast<char>('0' + octet / 10 % 10);
        *out++ = static_cast<char>('0' + octet % 10);
        if (shift > 0) *out++ = '.';
    }
    return static_cast<std::size_t>(out - buffer);
}

std::string HostOrderToText(std::uint32_t hostOrder) {
    char buffer[16];
    return std::string(buffer, FormatHostOrder(hostOrder, buffer));
}

bool IsValidIPv4Text(std::string_view text) {
    std::uint32_t ignored;
    std::size_t dPosition;
    // Only the four octets are checked, so whatever follows the fourth one does not affect the
    // result.
    return ReadFourOctets(text, ignored, dPosition);
}

bool ParseAddressSpecValue(std::string_view entry, std::uint32_t& hostOrderAddress,
                           std::uint8_t& prefix) {
    const std::string_view trimmed = Trim(entry);
    std::string_view rest = trimmed;
    std::uint32_t a;
    std::size_t dPosition;
    if (!ReadFourOctets(rest, a, dPosition)) return false;

    // d ended the trimmed text, so the entry is a bare address and its prefix follows the class
    // rule.
    if (dPosition == 0) {
        hostOrderAddress = a;
        prefix = ClassfulPrefix(trimmed);
        return true;
    }
    // rest still starts at d, and dPosition - 1 is the index of the character after d's digits;
    // removing dPosition characters drops d and that character.
    const char follower = rest[dPosition - 1];
    rest.remove_prefix(dPosition);
    if (follower == '/') {
        Number n = ReadNumber(rest);
        if (n.position != 0 || n.value > 32) return false;
        hostOrderAddress = a;
        prefix = static_cast<std::uint8_t>(n.value);
        return true;
    }
    if (follower == '-') {
        std::uint32_t b;
        std::size_t ignored;
        if (!ReadFourOctets(rest, b, ignored)) return false;  // text after h is ignored
        std::uint32_t x = a ^ b;
        int bits = 32;
        int steps = 0;
        do {
            --bits;
            x >>= 1;
            ++steps;
        } while ((x & 1) && steps < 32);
        hostOrderAddress = (a & b) & ~1u;
        prefix = static_cast<std::uint8_t>(bits);
        return true;
    }
    return false;
}

AddressSpec ParseAddressSpec(std::string_view entry) {
    std::uint32_t address;
    std::uint8_t prefix;
    // On failure the default AddressSpec is returned, with ok false, an empty address and prefix
    // 0.
    if (!ParseAddressSpecValue(entry, address, prefix)) return {};
    return {true, HostOrderToText(address), prefix};
}

std::uint8_t ClassfulPrefix(std::string_view text) {
    if (text.size() < 2 || text.substr(text.size() - 2) != ".0") return 32;
    const unsigned first = ReadNumber(text).value;
    if (first <= 127) return 8;
    if (first <= 191) return 16;
    if (first <= 223) return 24;
    return 8;
}

std::uint32_t PrefixToMaskHostOrder(std::uint8_t prefix) {
    if (prefix >= 32) return 0xFFFFFFFFu;
    // Prefixes 0 and 32 or more are handled apart, because shifting a 32-bit value by 32 is
    // undefined; 20 gives 0xFFFFF000.
    return prefix == 0 ? 0u : 0xFFFFFFFFu << (32 - prefix);
}

std::string PrefixToMaskText(std::uint8_t prefix) {
    if (prefix >= 32) return "255.255.255.255";
    const unsigned t = kPartialOctet[prefix % 8];
    char buffer[16];
    switch (prefix / 8) {
        case 0:
            std::snprintf(buffer, sizeof buffer, "%u.0.0.0", t);
            break;
        case 1:
            std::snprintf(buffer, sizeof buffer, "255.%u.0.0", t);
            break;
        case 2:
            std::snprintf(buffer, sizeof buffer, "255.255.%u.0", t);
            break;
        default:
            std::snprintf(buffer, sizeof buffer, "255.255.255.%u", t);
            break;
    }
    return buffer;
}

const std::string& MaskTextOfPrefix(std::uint8_t prefix) {
    // Built on the first call; C++ initialises a function-local static only once, even with
    // concurrent callers.
    static const std::array<std::string, 33> masks = [] {
        std::array<std::string, 33> texts;
        for (std::uint8_t p = 0; p <= 32; ++p) texts[p] = PrefixToMaskText(p);
        return texts;
    }();
    // Prefixes above 32 map to the /32 text.
    return masks[prefix > 32 ? 32 : prefix];
}

std::uint8_t MaskTextToPrefix(std::string_view mask) {
    std::uint8_t prefix = 0;
    for (int octet = 0; octet < 4; ++octet) {
        Number n = ReadNumber(mask);
        // Each leading 255 adds 8 and drops the octet and its dot; position 0 means the octet
        // ended the text, so all of it is removed.
        if (n.value == 255) {
            prefix += 8;
            mask.remove_prefix(n.position == 0 ? mask.size() : n.position);
            continue;
        }
        for (std::uint8_t k = 1; k < kPartialOctet.size(); ++k)
            if (n.value == kPartialOctet[k]) prefix += k;
        break;
    }
    return prefix;
}

AddressValue NetworkOf(AddressValue value, std::uint8_t prefix) {
    // The host-order mask is converted to network order so that it lines up with value's bytes.
    return value & HostToNetwork(PrefixToMaskHostOrder(prefix));
}

std::string NetworkAddress(std::string_view ipText, std::string_view maskText) {
    return AddressToText(TextToAddress(ipText) & TextToAddress(maskText));
}

}  // namespace korvane::net
