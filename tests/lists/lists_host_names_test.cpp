// HostFromURL, ResolveHost and the system resolver on names that need no outside DNS.
#include <gtest/gtest.h>

#include "lists/host_names.h"

namespace korvane::lists {
namespace {

TEST(ListsHostNames, HostFromURLTable) {
    const std::pair<std::string, std::string> rows[] = {
        {"http://www.example.org/page.html", "www.example.org"},
        {"https://www.example.org", "www.example.org"},
        {"ftp://files.example.org:21/pub", "files.example.org"},
        {"http://10.1.2.3:8080/list.txt", "10.1.2.3"},
        {"10.1.2.3/24", "10.1.2.3"},
        {"www.example.org:443", "www.example.org"},
        // Schemes are case-insensitive; the host keeps its letters.
        {"HTTP://10.1.2.3/", "10.1.2.3"},
        {"Https://WWW.Example.org:8080/x", "WWW.Example.org"},
        {"fTp://files.example.org/", "files.example.org"},
        {"HTTPS:/host/", "HTTPS"},  // not a scheme without both slashes
        // IPv6 addresses stay whole; brackets and the port go.
        {"http://[2001:db8::1]:8080/x", "2001:db8::1"},
        {"[2001:db8::1]", "2001:db8::1"},
        {"2001:db8::1", "2001:db8::1"},
        {"2001:db8::1/64", "2001:db8::1"},
        {"http://", ""},
        {"", ""},
        {"user:secret@host/", "user"},  // "@" is the address check's business
    };
    for (const auto& [text, host] : rows) EXPECT_EQ(HostFromURL(text), host) << text;
}

TEST(ListsHostNames, BothFamiliesAreFoundApart) {
    platform::FakeResolver resolver;
    resolver.addresses = {{"dual.example", "198.51.100.7"}};
    resolver.addresses6 = {{"dual.example", "2001:db8::7"}, {"v6.example", "2001:db8::8"}};
    const ResolvedHost dual = ResolveHostBothFamilies(resolver, "dual.example");
    EXPECT_TRUE(dual.found());
    EXPECT_EQ(dual.address, "198.51.100.7");
    EXPECT_EQ(dual.address6, "2001:db8::7");
    const ResolvedHost v6 = ResolveHostBothFamilies(resolver, "v6.example");
    EXPECT_TRUE(v6.found());
    EXPECT_EQ(v6.address, "");
    // The IPv4-only look-up (the VPN server's) does not take an IPv6-only host.
    EXPECT_FALSE(ResolveHost(resolver, "v6.example").found());
    EXPECT_FALSE(ResolveHostBothFamilies(resolver, "none.example").found());
    EXPECT_EQ(ResolveHostBothFamilies(resolver, std::string(256, 'x')).status,
              ResolveStatus::NameTooLong);
}

TEST(ListsHostNames, TheNameLengthLimitIs255) {
    platform::FakeResolver resolver;
    resolver.addresses[std::string(255, 'x')] = "10.0.0.1";
    EXPECT_EQ(ResolveHost(resolver, std::string(255, 'x')).address, "10.0.0.1");
    const ResolvedHost tooLong = ResolveHost(resolver, std::string(256, 'x'));
    EXPECT_EQ(tooLong.status, ResolveStatus::NameTooLong);
    EXPECT_TRUE(tooLong.address.empty());
    EXPECT_EQ(resolver.asked.size(), 1u);
}

TEST(ListsHostNames, SystemResolverOnLocalNames) {
    platform::SystemResolver resolver;
    EXPECT_EQ(ResolveHost(resolver, "10.1.2.3").address, "10.1.2.3");
    const ResolvedHost local = ResolveHost(resolver, "localhost");
    ASSERT_TRUE(local.found());
    EXPECT_EQ(local.address.rfind("127.", 0), 0u);
    EXPECT_FALSE(ResolveHost(resolver, "").found());
}

}  // namespace
}  // namespace korvane::lists
