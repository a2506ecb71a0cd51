// The address value: its text both ways and the byte orders the sockets and the table use.

#include "base/ip_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

} // namespace
} // namespace hop
