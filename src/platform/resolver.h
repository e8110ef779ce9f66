#pragma once
// Host-name resolution: the first IPv4 address of a name, as dotted text, and its first IPv6
// address.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane::platform {

class Resolver {
  public:
    virtual ~Resolver() = default;
    // The first IPv4 address of the name; a dotted-decimal address resolves to itself.
    virtual std::optional<std::string> FirstIPv4(const std::string& host) = 0;
    // The first IPv6 address of the name; an IPv6 address resolves to itself.
    virtual std::optional<std::string> FirstIPv6(const std::string& host) = 0;
};

// getaddrinfo, one family per call. Blocks the calling thread while the name is looked up.
class SystemResolver : public Resolver {
  public:
    std::optional<std::string> FirstIPv4(const std::string& host) override;
    std::optional<std::string> FirstIPv6(const std::string& host) override;
};

// Test double: answers from its table; a dotted-decimal address resolves to itself.
// Records every name it was asked for.
class FakeResolver : public Resolver {
  public:
    std::optional<std::string> FirstIPv4(const std::string& host) override;
    std::optional<std::string> FirstIPv6(const std::string& host) override;

    std::map<std::string, std::string> addresses;
    std::map<std::string, std::string> addresses6;
    std::vector<std::string> asked;
};

}  // namespace korvane::platform
