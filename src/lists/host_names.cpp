#include "lists/host_names.h"

#include <algorithm>

namespace korvane::lists {

namespace {

// URL schemes are case-insensitive: "HTTP://" is "http://".
bool StartsWithScheme(std::string_view text, std::string_view scheme) {
    return text.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), text.begin(), [](char lower, char c) {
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
    text = text.substr(0, text.find('/'));
    text = text.substr(0, text.find(':'));
    return std::string(text);
}

ResolvedHost ResolveHost(platform::Resolver& resolver, const std::string& host) {
    if (host.size() > kMaxHostNameLength) return {ResolveStatus::NameTooLong, {}};
    if (auto address = resolver.FirstIPv4(host)) return {ResolveStatus::Found, *address};
    return {ResolveStatus::NotFound, {}};
}

}  // namespace korvane::lists
