/*
 * Checks the IPv6 parsing used for list entries and addresses, and how SubnetList splits the two
 * families. ParsePrefix6 takes a prefix or a bare host and normalises it, checked through
 * Prefix6Text. ParseAddress6 is looser and takes brackets and a zone. Contains decides membership
 * at the prefix boundary bit by bit. The last test runs a mixed list through ParseSubnetList to
 * show which lines join which family and when a parse replaces the list.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lists/subnet_list.h"
#include "net/ipv6.h"

namespace korvane::net {
namespace {

TEST(Ipv6Test, ParsePrefix6TakesPrefixesAndHosts) {
    struct Row {
        std::string text;
        std::optional<std::string> prefix;  // as Prefix6Text writes it; none: refused
    };
    // Prefixes come back with the bits past the length cleared and the hex in lower case, so
    // 2001:db8:1:2::/48 loses the 2. In 2001:db8::a/127, a is 1010 in binary and keeps its value
    // because only the last bit is cleared. A bare host becomes /128.
    const Row rows[] = {
        {"2001:db8::/32", "2001:db8::/32"},
        {" 2001:db8::1 \t", "2001:db8::1/128"},
        {"2001:db8:1:2::/48", "2001:db8:1::/48"},  // host bits cleared, as the kernel wants
        {"2001:db8::/0", "::/0"},
        {"::/0", "::/0"},
        {"fe80::1/64", "fe80::/64"},
        {"2001:DB8::A/127", "2001:db8::a/127"},
        {"::ffff:10.1.2.3", "::ffff:10.1.2.3/128"},
        {"2001:db8::/129", std::nullopt},
        {"2001:db8::/", std::nullopt},
        {"2001:db8::/3x", std::nullopt},
        {"2001:db8::/-1", std::nullopt},
        {"2001:db8:::1", std::nullopt},
        {"[2001:db8::1]", std::nullopt},  // a list takes no URL spelling
        {"fe80::1%eth0", std::nullopt},   // nor a zone
        {"10.0.0.0/8", std::nullopt},
        {"# 2001:db8::/32", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<Prefix6> parsed = ParsePrefix6(row.text);
        ASSERT_EQ(parsed.has_value(), row.prefix.has_value());
        if (parsed) EXPECT_EQ(Prefix6Text(*parsed), *row.prefix);
    }
}

TEST(Ipv6Test, ParseAddress6TakesBracketsAndDropsTheZone) {
    // Unlike ParsePrefix6, this parser accepts a bracketed address and a zone, dropping both from
    // the result.
    EXPECT_EQ(Address6Text(*ParseAddress6("[2001:db8::1]")), "2001:db8::1");
    EXPECT_EQ(Address6Text(*ParseAddress6("fe80::1%kx0")), "fe80::1");
    EXPECT_FALSE(ParseAddress6("[2001:db8::1"));
    EXPECT_FALSE(ParseAddress6("10.1.2.3"));
    EXPECT_FALSE(ParseAddress6("exchange.example"));
}

TEST(Ipv6Test, PrefixContainsOnlyItsAddresses) {
    // Bit 33 is the top bit of the third group: 8000 and ffff have it set and 7fff does not, so
    // only the first two addresses fall inside.
    const Prefix6 prefix = *ParsePrefix6("2001:db8:8000::/33");
    EXPECT_TRUE(prefix.Contains(*ParseAddress6("2001:db8:8000::1")));
    EXPECT_TRUE(prefix.Contains(*ParseAddress6("2001:db8:ffff:ffff::")));
    EXPECT_FALSE(prefix.Contains(*ParseAddress6("2001:db8:7fff::1")));
    EXPECT_TRUE(ParsePrefix6("::/0")->Contains(*ParseAddress6("2a00::1")));
}

// Every line an IPv4 list skipped stays skipped; IPv6 entries join the list apart.
TEST(Ipv6Test, SubnetListKeepsBothFamiliesInListOrder) {
    lists::SubnetList list;
    // Of these six lines, two are IPv4 entries and two are IPv6 entries. The other two, including
    // an IPv6 prefix with bad hex, are skipped, so Count is 4 and each family holds 2.
    ASSERT_TRUE(list.ParseSubnetList({"10.0.0.0/8", "2001:db8::/32", "garbage: not an entry",
                                      "2001:db8:ffff::1", "192.168.0.0/16", "2001:zz::/16"}));
    EXPECT_EQ(list.Count(), 4u);
    EXPECT_EQ(list.AddressValues().size(), 2u);
    ASSERT_EQ(list.Ipv6Entries().size(), 2u);
    EXPECT_EQ(Prefix6Text(list.Ipv6Entries()[0]), "2001:db8::/32");
    EXPECT_EQ(Prefix6Text(list.Ipv6Entries()[1]), "2001:db8:ffff::1/128");

    // A list of IPv6 entries alone is a list; a text without entries replaces nothing.
    ASSERT_TRUE(list.ParseSubnetList({"2001:db8::/32"}));
    EXPECT_EQ(list.Count(), 1u);
    // Without any entry the parse returns false, and the one-entry list stays.
    EXPECT_FALSE(list.ParseSubnetList({"# 2001:db8::/32", "x:y"}));
    EXPECT_EQ(list.Count(), 1u);
}

}  // namespace
}  // namespace korvane::net
