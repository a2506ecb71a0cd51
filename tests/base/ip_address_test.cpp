// The address value: its text both ways (IPv4 and IPv6), the byte orders the sockets and the
// table use, order and hashing, and the reverse look-up names.

#include "base/ip_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace hop {
namespace {

TEST(IpAddress, TextAndByteOrders) {
    const struct {
        const char* text;
        std::uint8_t a, b, c, d;
    } rows[] = {
        {"0.0.0.0", 0, 0, 0, 0},         {"192.0.2.1", 192, 0, 2, 1},
        {"10.200.3.45", 10, 200, 3, 45}, {"255.255.255.255", 255, 255, 255, 255},
        {"1.2.3.4", 1, 2, 3, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const ip_address address = ip_address::from_octets(r.a, r.b, r.c, r.d);
        EXPECT_EQ(to_text(address), r.text);
        EXPECT_EQ(parse_ip_address(r.text), address);
        EXPECT_EQ(address.host_order(),
                  std::uint32_t{r.a} << 24 | std::uint32_t{r.b} << 16 | std::uint32_t{r.c} << 8 | r.d);
        // The sockets' form is what inet_addr gives, and comes back unchanged.
        EXPECT_EQ(address.network_order(), ::inet_addr(r.text));
        EXPECT_EQ(ip_address::from_network_order(::inet_addr(r.text)), address);
        EXPECT_EQ(address.is_unspecified(), r.a == 0 && r.b == 0 && r.c == 0 && r.d == 0);
    }
}

TEST(IpAddress, ParseTakesOnlyFourPlainOctets) {
    const char* const refused[] = {
        "",       "1.2.3",  "1.2.3.4.5", "1.2.3.256", "01.2.3.4", "1.2.3.04", "1.2.3.4 ",   " 1.2.3.4",  "1..3.4",
        "1.2.3.", ".1.2.3", "a.b.c.d",   "1.2.3.4x",  "+1.2.3.4", "1.2.3.-4", "1000.2.3.4", "1.2.3.4\n", "999.1.1.1",
    };
    for (const char* text : refused) EXPECT_EQ(parse_ip_address(text), std::nullopt) << '"' << text << '"';
    // A text holding a NUL ends nowhere early.
    EXPECT_EQ(parse_ip_address(std::string("1.2.3.4\0", 8)), std::nullopt);
    EXPECT_EQ(parse_ip_address("0.10.100.200"), ip_address::from_octets(0, 10, 100, 200));
}

// The C library's reading of an IPv6 text, the reference the parser is held to.
std::optional<std::array<std::uint8_t, 16>> system_parse6(const std::string& text) {
    std::array<std::uint8_t, 16> bytes{};
    if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
    return bytes;
}

TEST(IpAddress, Ip6TextIsCanonicalAndParsesBack) {
    // Input text, the canonical text. Includes the examples of RFC 5952 sections 4.1 to 4.3
    // and 5: leading zeros dropped, the longest run shortened (the first of equal ones), a
    // single zero group kept, lower case, IPv4-mapped in dotted form.
    const struct {
        const char* text;
        const char* canonical;
    } rows[] = {
        {"::", "::"},
        {"::1", "::1"},
        {"1::", "1::"},
        {"2001:db8:0:0:0:0:2:1", "2001:db8::2:1"},
        {"2001:0db8:0000:0000:0000:0000:0002:0001", "2001:db8::2:1"},
        {"2001:db8::0001", "2001:db8::1"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        {"2001:db8::1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"2001:DB8::AAAA:bBbB", "2001:db8::aaaa:bbbb"},
        {"0:0:0:0:0:0:0:1", "::1"},
        {"1:0:0:0:0:0:0:0", "1::"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"1:0:3:4:5:6:7:8", "1:0:3:4:5:6:7:8"},
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
        {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
        {"fe80::1", "fe80::1"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"0:0:0:0:0:ffff:c000:0201", "::ffff:192.0.2.1"},
        {"::ffff:0.0.0.0", "::ffff:0.0.0.0"},
        {"::192.0.2.1", "::c000:201"},
        {"64:ff9b::192.0.2.33", "64:ff9b::c000:221"},
        {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const std::optional<ip_address> parsed = parse_ip6_address(r.text);
        ASSERT_TRUE(parsed);
        EXPECT_TRUE(parsed->is_v6());
        const auto reference = system_parse6(r.text);
        ASSERT_TRUE(reference);
        EXPECT_EQ(parsed->bytes(), *reference);
        EXPECT_EQ(to_text(*parsed), r.canonical);
        EXPECT_EQ(parse_ip6_address(r.canonical), parsed);
        // Only IPv6 text is IPv6; the IPv4 parser takes none of it.
        EXPECT_EQ(parse_ip_address(r.text), std::nullopt);
        // The IPv4 accessors say nothing of an IPv6 address.
        EXPECT_EQ(parsed->host_order(), 0u);
    }
}

TEST(IpAddress, Ip6ParseRefusesMalformedText) {
    const char* const refused[] = {
        "",
        ":",
        ":::",
        "1",
        "1:2:3:4:5:6:7",          // too few groups
        "1:2:3:4:5:6:7:8:9",      // too many
        "1:2:3:4:5:6:7:8::",      // "::" must stand for a group
        "::1:2:3:4:5:6:7:8",      //
        "1::2::3",                // two gaps
        "1:::2",                  //
        ":1::2",                  // a lone leading colon
        "1::2:",                  // a lone trailing colon
        "1:2:3:4:5:6:7:8:",       //
        "12345::1",               // five digits
        "g::1",                   // not hexadecimal
        "1::-1",                  //
        "1::+1",                  //
        "::ffff:1.2.3",           // a short IPv4 part
        "::ffff:1.2.3.256",       //
        "::ffff:01.2.3.4",        // leading zero in an octet
        "::1.2.3.4:1",            // an IPv4 part not at the end
        "1.2.3.4::",              //
        "1:2:3:4:5:6:7:1.2.3.4",  // nine groups with the IPv4 part
        "1:2:3:4:5:6:7::1.2.3.4", //
        "1.2.3.4",                // IPv4 text
        " ::1",                   // blanks
        "::1 ",                   //
        "[::1]",                  // brackets and zones are for literals
        "fe80::1%eth0",           //
        "::1/128",                //
    };
    for (const char* text : refused) {
        EXPECT_EQ(parse_ip6_address(text), std::nullopt) << '"' << text << '"';
        // The C library refuses them too (it takes neither brackets nor zones).
        EXPECT_EQ(system_parse6(text), std::nullopt) << '"' << text << '"';
    }
    EXPECT_EQ(parse_ip6_address(std::string("::1\0", 4)), std::nullopt);
}

TEST(IpAddress, Ip6LiteralsTakeBracketsAndALinkLocalZone) {
    const struct {
        const char* text;
        const char* address; // canonical; null when the literal is refused
        const char* zone;
    } rows[] = {
        {"::1", "::1", ""},
        {"[::1]", "::1", ""},
        {"[2001:db8::1]", "2001:db8::1", ""},
        {"fe80::1%eth0", "fe80::1", "eth0"},
        {"[fe80::1%eth0]", "fe80::1", "eth0"},
        {"fe80::1%2", "fe80::1", "2"},
        {"febf::1%veth-a.10", "febf::1", "veth-a.10"},
        {"FE80::ABCD%wlp3s0", "fe80::abcd", "wlp3s0"},
        {"fe80::1%", nullptr, nullptr},                 // an empty zone
        {"fe80::1%eth0%1", nullptr, nullptr},           //
        {"fe80::1%eth 0", nullptr, nullptr},            //
        {"fe80::1%a/b", nullptr, nullptr},              //
        {"fe80::1%abcdefghijklmnop", nullptr, nullptr}, // longer than an interface name
        {"2001:db8::1%eth0", nullptr, nullptr},         // a zone on a global address
        {"fec0::1%eth0", nullptr, nullptr},             // outside fe80::/10
        {"[::1", nullptr, nullptr},                     // unbalanced
        {"::1]", nullptr, nullptr},                     //
        {"[]", nullptr, nullptr},                       //
        {"[", nullptr, nullptr},                        //
        {"[[::1]]", nullptr, nullptr},                  //
        {"[::1]:80", nullptr, nullptr},                 // no port
        {"[fe80::1]%eth0", nullptr, nullptr},           // the zone goes inside
        {"[192.0.2.1]", nullptr, nullptr},              // IPv4 is not an IPv6 literal
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const std::optional<ip6_literal> got = parse_ip6_literal(r.text);
        if (r.address == nullptr) {
            EXPECT_EQ(got, std::nullopt);
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(to_text(got->address), r.address);
        EXPECT_EQ(got->zone, r.zone);
    }
}

TEST(IpAddress, FamiliesStayApartInEqualityOrderAndHash) {
    const ip_address v4 = ip_address::from_octets(192, 0, 2, 1);
    const ip_address mapped = parse_ip6_address("::ffff:192.0.2.1").value();
    const ip_address any6 = parse_ip6_address("::").value();
    // Same bytes on a dual-stack socket, yet different values.
    EXPECT_EQ(v4.bytes(), mapped.bytes());
    EXPECT_NE(v4, mapped);
    EXPECT_NE(ip_address{}, any6);
    EXPECT_TRUE(ip_address{}.is_unspecified());
    EXPECT_TRUE(any6.is_unspecified());
    EXPECT_FALSE(parse_ip6_address("::1")->is_unspecified());
    EXPECT_TRUE(mapped.is_v4_mapped());
    EXPECT_FALSE(v4.is_v4_mapped());
    EXPECT_FALSE(parse_ip6_address("::fffe:192.0.2.1")->is_v4_mapped());

    // Sorted: IPv4 numerically, then IPv6 byte by byte.
    std::vector<ip_address> sorted = {
        ip_address::from_octets(0, 0, 0, 0),
        ip_address::from_octets(9, 255, 255, 255),
        ip_address::from_octets(10, 0, 0, 0),
        ip_address::from_octets(255, 255, 255, 255),
        *parse_ip6_address("::"),
        *parse_ip6_address("::1"),
        *parse_ip6_address("::ffff:1.2.3.4"),
        *parse_ip6_address("2001:db8::1"),
        *parse_ip6_address("2001:db8:0:1::"),
        *parse_ip6_address("fe80::1"),
        *parse_ip6_address("ffff::"),
    };
    std::vector<ip_address> shuffled(sorted.rbegin(), sorted.rend());
    std::swap(shuffled[1], shuffled[6]);
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, sorted);
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) EXPECT_LT(sorted[i], sorted[i + 1]) << i;

    std::unordered_set<ip_address> set(sorted.begin(), sorted.end());
    set.insert(mapped);
    set.insert(v4);
    EXPECT_EQ(set.size(), sorted.size() + 2);
    EXPECT_EQ(set.count(*parse_ip6_address("2001:DB8::0:1")), 1u);
    EXPECT_NE(std::hash<ip_address>{}(v4), std::hash<ip_address>{}(mapped));
}

TEST(IpAddress, ReverseLookupNames) {
    const struct {
        ip_address address;
        const char* name;
    } rows[] = {
        {ip_address::from_octets(192, 0, 2, 1), "1.2.0.192.in-addr.arpa"},
        {ip_address::from_octets(10, 200, 3, 45), "45.3.200.10.in-addr.arpa"},
        {ip_address{}, "0.0.0.0.in-addr.arpa"},
        // RFC 3596 2.5's example.
        {*parse_ip6_address("4321:0:1:2:3:4:567:89ab"),
         "b.a.9.8.7.6.5.0.4.0.0.0.3.0.0.0.2.0.0.0.1.0.0.0.0.0.0.0.1.2.3.4.ip6.arpa"},
        {*parse_ip6_address("::1"), "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa"},
        {*parse_ip6_address("2001:db8::ff00:42:8329"),
         "9.2.3.8.2.4.0.0.0.0.f.f.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa"},
        // A mapped address is named as the IPv6 address it is.
        {*parse_ip6_address("::ffff:192.0.2.1"),
         "1.0.2.0.0.0.0.c.f.f.f.f.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa"},
    };
    for (const auto& r : rows) EXPECT_EQ(reverse_lookup_name(r.address), r.name) << to_text(r.address);
}

} // namespace
} // namespace hop
