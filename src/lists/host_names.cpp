/*
 * Extracts a host from typed URL text and resolves it through the platform resolver. Both
 * resolvers apply the length limit before any lookup. They differ only in whether an IPv6 answer
 * is also requested.
 */
#include "lists/host_names.h"

#include <algorithm>

#include "net/ipv6.h"

namespace korvane::lists {

namespace {

// URL schemes are case-insensitive: "HTTP://" is "http://".
bool StartsWithScheme(std::string_view text, std::string_view scheme) {
    return text.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), text.begin(), [](char lower, char c) {
               // The scheme literals are already lower case, so only the text's letters need
               // folding.
               return lower == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
           });
}

}  // namespace

std::string HostFromURL(std::string_view text) {
    for (std::string_view scheme : {"http://", "https://", "ftp://"}) {
        if (StartsWithScheme(text, scheme)) {
            text.remove_prefix(scheme.size());
            break;
        }
    }
    // The text is cut at the first "/" before brackets are examined, so "[2001:db8::1]:8080/x"
    // becomes "[2001:db8::1]:8080".
    text = text.substr(0, text.find('/'));
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        // An opening bracket with no closing one falls through to the checks below.
        if (close != std::string_view::npos) return std::string(text.substr(1, close - 1));
    }
    // A bare IPv6 address is recognised before the port cut, because cutting at the first ":"
    // would keep only its first group.
    if (net::ParseAddress6(text)) return std::string(text);
    text = text.substr(0, text.find(':'));
    return std::string(text);
}

ResolvedHost ResolveHost(platform::Resolver& resolver, const std::string& host) {
    ResolvedHost resolved;
    if (host.size() > kMaxHostNameLength) {
        resolved.status = ResolveStatus::NameTooLong;
    } else if (auto address = resolver.FirstIPv4(host)) {
        resolved.status = ResolveStatus::Found;
        resolved.address = *address;
    }
    return resolved;
}

ResolvedHost ResolveHostBothFamilies(platform::Resolver& resolver, const std::string& host) {
    ResolvedHost resolved;
    if (host.size() > kMaxHostNameLength) {
        resolved.status = ResolveStatus::NameTooLong;
        return resolved;
    }
    // Both families are always asked; a family with no answer leaves its field empty.
    resolved.address = resolver.FirstIPv4(host).value_or("");
    resolved.address6 = resolver.FirstIPv6(host).value_or("");
    if (!resolved.address.empty() || !resolved.address6.empty())
        resolved.status = ResolveStatus::Found;
    return resolved;
}

}  // namespace korvane::lists
