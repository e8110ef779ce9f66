#pragma once
// From a typed URL to a host and from a host to its first address of each family.
#include <string>
#include <string_view>

#include "platform/resolver.h"

namespace korvane::lists {

// Drops a leading "http://", "https://" or "ftp://" (case-insensitive), then everything from the
// first "/" and then from the first ":". "http://10.1.2.3:8080/x" gives "10.1.2.3". An IPv6
// address, bare or in brackets ("http://[2001:db8::1]:8080/"), is kept whole, brackets dropped.
std::string HostFromURL(std::string_view text);

inline constexpr std::size_t kMaxHostNameLength = 255;

enum class ResolveStatus { Found, NotFound, NameTooLong };

struct ResolvedHost {
    ResolveStatus status = ResolveStatus::NotFound;
    std::string address;   // dotted text; empty unless found
    std::string address6;  // IPv6 text; filled only by ResolveHostBothFamilies
    bool found() const { return status == ResolveStatus::Found; }
};

// A name longer than 255 characters is refused without asking the resolver. IPv4 only.
ResolvedHost ResolveHost(platform::Resolver& resolver, const std::string& host);
// Both families; found when either answers.
ResolvedHost ResolveHostBothFamilies(platform::Resolver& resolver, const std::string& host);

}  // namespace korvane::lists
