/*
 * Answers the two Resolver questions. SystemResolver asks getaddrinfo for one address family and
 * writes the first matching entry with inet_ntop. FakeResolver logs each name and answers from its
 * map for that family; failing that, it accepts only a literal address of that family, rewritten
 * in inet_ntop's form.
 */
#include "platform/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace korvane::platform {

namespace {

std::optional<std::string> FirstAddress(const std::string& host, int family) {
    addrinfo hints{};
    hints.ai_family = family;
    // SOCK_STREAM keeps getaddrinfo from returning one copy of each address per socket type; no
    // service is asked for, so no port is set.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Any failure code yields nothing, and found is freed only past this point, where getaddrinfo
    // succeeded.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    std::optional<std::string> address;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        // Entries of another family or without an address are skipped; the first one inet_ntop can
        // write wins and ends the loop.
        if (entry->ai_family != family || !entry->ai_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* numeric =
            family == AF_INET
                ? static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr)
                : static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr);
        if (inet_ntop(family, numeric, text, sizeof text)) {
            address = text;
            break;
        }
    }
    freeaddrinfo(found);
    return address;
}

// An address text of the family written as inet_ntop writes it, or nothing.
std::optional<std::string> Literal(const std::string& host, int family) {
    // 16 bytes hold an in6_addr and so also an in_addr; parsing and rewriting gives the canonical
    // text, so "::0001" comes back as "::1".
    unsigned char numeric[16];
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_pton(family, host.c_str(), numeric) == 1 &&
        inet_ntop(family, numeric, text, sizeof text))
        return std::string(text);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> SystemResolver::FirstIPv4(const std::string& host) {
    return FirstAddress(host, AF_INET);
}

std::optional<std::string> SystemResolver::FirstIPv6(const std::string& host) {
    return FirstAddress(host, AF_INET6);
}

std::optional<std::string> FakeResolver::FirstIPv4(const std::string& host) {
    // The name is recorded before the lookup, so asked also lists names that found nothing.
    asked.push_back(host);
    if (auto it = addresses.find(host); it != addresses.end()) return it->second;
    // A name missing from the table resolves only when it is a literal of this family; "example"
    // gives nothing.
    return Literal(host, AF_INET);
}

std::optional<std::string> FakeResolver::FirstIPv6(const std::string& host) {
    asked.push_back(host);
    if (auto it = addresses6.find(host); it != addresses6.end()) return it->second;
    return Literal(host, AF_INET6);
}

}  // namespace korvane::platform
