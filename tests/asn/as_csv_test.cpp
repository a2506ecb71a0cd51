/*
 * Checks how parse_as_csv turns rows of first address, last address, AS number and organisation
 * into ranges. One test reads good text and compares the ranges field by field; the other puts one
 * bad row at a time between two good ones and compares the error text. An empty error means the
 * text was accepted.
 */
#include "asn/as_csv.h"

#include <gtest/gtest.h>

namespace hop {
namespace {

// An IPv4 address fills the first four of the sixteen bytes and the rest are zero, so comparing
// whole arrays also checks that the parser leaves the tail zero.
std::array<std::uint8_t, 16> v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return {a, b, c, d}; }

TEST(AsCsv, ReadsQuotedNamesBothFamiliesAndLineEnds) {
    // Six lines give five ranges: the blank second line is skipped without an error, and the last
    // row counts although no line end follows it.
    const as_csv_result r = parse_as_csv(
        "1.0.0.0,1.0.0.255,13335,\"Cloudflare, Inc.\"\r\n"
        "\n"
        "1.0.4.0,1.0.7.255,38803,Gtelecom Pty Ltd\n"
        "5.0.0.0,5.0.0.0,1,\"Say \"\"hi\"\"\"\n"
        "2001:db8::1,2001:db8::ff,4294967295,\n"
        "6.0.0.0,6.0.0.1,0,last line without an end");
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.ranges.size(), 5u);
    EXPECT_EQ(r.ranges[0].first, v4(1, 0, 0, 0));
    EXPECT_EQ(r.ranges[0].last, v4(1, 0, 0, 255));
    EXPECT_EQ(r.ranges[0].number, 13335u);
    EXPECT_EQ(r.ranges[0].organisation, "Cloudflare, Inc.");
    EXPECT_EQ(r.ranges[1].organisation, "Gtelecom Pty Ltd");
    // Inside a quoted field two quotes stand for one.
    EXPECT_EQ(r.ranges[2].organisation, "Say \"hi\"");
    EXPECT_EQ(r.ranges[3].family, as_family::ipv6);
    const std::array<std::uint8_t, 16> first6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(r.ranges[3].first, first6);
    EXPECT_EQ(r.ranges[3].last[15], 0xff);
    // The largest 32-bit number is accepted; 4294967296, one more, is refused in the next test.
    EXPECT_EQ(r.ranges[3].number, 4294967295u);
    EXPECT_EQ(r.ranges[3].organisation, "");
    EXPECT_EQ(r.ranges[4].organisation, "last line without an end");
}

TEST(AsCsv, ABadRowIsNamedByItsLineAndStopsTheRead) {
    const std::string name256(256, 'n');
    struct {
        std::string row;
        std::string error;
    } cases[] = {
        {"1.0.0.0,1.0.0.255,13335", "line 2: fewer than four fields"},
        {"1.0.0.0,1.0.0.255,13335,a,b", "line 2: more than four fields"},
        {"1.0.0.0,1.0.0.255,13335,a,", "line 2: more than four fields"},
        {"1.0.0.0,1.0.0.256,1,a", "line 2: \"1.0.0.256\" is not an IP address"},
        {"one,1.0.0.1,1,a", "line 2: \"one\" is not an IP address"},
        {"1.0.0.0,::1,1,a", "line 2: the first and last address are of different families"},
        {"1.0.0.9,1.0.0.1,1,a", "line 2: the range ends before it starts"},
        {"::9,::1,1,a", "line 2: the range ends before it starts"},
        {"1.0.0.0,1.0.0.1,4294967296,a", "line 2: \"4294967296\" is not an AS number"},
        {"1.0.0.0,1.0.0.1,-1,a", "line 2: \"-1\" is not an AS number"},
        {"1.0.0.0,1.0.0.1,,a", "line 2: \"\" is not an AS number"},
        {"1.0.0.0,1.0.0.1,1,\"open", "line 2: a quoted field has no closing quote"},
        {"1.0.0.0,1.0.0.1,1,\"a\"b", "line 2: a quoted field goes on after its closing quote"},
        {"1.0.0.0,1.0.0.1,1,a\"b", "line 2: a quote inside an unquoted field"},
        {"1.0.0.0,1.0.0.1,1,tab\there", "line 2: the organisation's name holds a control character"},
        {"1.0.0.0,1.0.0.1,1," + name256, "line 2: the organisation's name is longer than 255 bytes"},
    };
    for (const auto& c : cases) {
        const as_csv_result r = parse_as_csv("2.0.0.0,2.0.0.255,1,fine\n" + c.row + "\n3.0.0.0,3.0.0.1,1,after\n");
        EXPECT_EQ(r.error, c.error) << c.row;
        EXPECT_EQ(r.ranges.size(), 1u) << c.row;
    }
    // The longest name allowed is kept.
    EXPECT_EQ(parse_as_csv("1.0.0.0,1.0.0.1,1," + std::string(255, 'n')).error, "");
}

} // namespace
} // namespace hop
