#include "platform/linux/icmp_extensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "packet_builder.h"

namespace hop {
namespace {

using test::append;
using test::bytes;
using test::put16;

void put32(bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v >> 16));
    put16(b, static_cast<std::uint16_t>(v & 0xffff));
}

void add(bytes& b, std::initializer_list<std::uint8_t> more) {
    for (const std::uint8_t v : more) b.push_back(v);
}

bytes object(std::uint8_t class_num, std::uint8_t c_type, const bytes& payload) {
    bytes b;
    put16(b, static_cast<std::uint16_t>(4 + payload.size()));
    b.push_back(class_num);
    b.push_back(c_type);
    append(b, payload);
    return b;
}

// An extension structure of version 2 holding `objects`, its checksum filled in (or left 0).
bytes structure(const bytes& objects, bool checksum = true) {
    bytes b(4 + objects.size(), 0);
    b[0] = 0x20;
    std::copy(objects.begin(), objects.end(), b.begin() + 4);
    if (checksum) {
        const std::uint16_t sum = internet_checksum(b.data(), b.size());
        b[2] = static_cast<std::uint8_t>(sum >> 8);
        b[3] = static_cast<std::uint8_t>(sum & 0xff);
    }
    return b;
}

// A time exceeded (or unreachable) whose original datagram takes `original` bytes (the
// length field says so in words unless `length_field` is false), then `extensions`.
bytes message(std::uint8_t type, std::size_t original, const bytes& extensions, bool length_field = true) {
    bytes b(8 + original + extensions.size(), 0x45);
    std::fill(b.begin(), b.begin() + 8, 0);
    b[0] = type;
    b[5] = static_cast<std::uint8_t>(length_field ? original / 4 : 0);
    std::copy(extensions.begin(), extensions.end(), b.begin() + 8 + static_cast<std::ptrdiff_t>(original));
    return b;
}

bytes two_labels() {
    bytes p;
    put32(p, 16000u << 12 | 5u << 9 | 0u << 8 | 1);    // label 16000, TC 5, TTL 1
    put32(p, 299792u << 12 | 0u << 9 | 1u << 8 | 254); // label 299792, bottom, TTL 254
    return object(1, 1, p);
}

// The incoming interface with index, IPv4 address, name and MTU.
bytes full_interface() {
    bytes p;
    put32(p, 7);
    put16(p, 1); // AFI IPv4
    put16(p, 0);
    add(p, {192, 0, 2, 33});
    add(p, {8, 'e', 't', 'h', '0', 0, 0, 0});
    put32(p, 1500);
    return object(2, 0x0f, p);
}

TEST(IcmpExtensions, ReadsTheLabelStackAndTheInterface) {
    bytes objects = two_labels();
    append(objects, full_interface());
    const bytes m = message(11, 128, structure(objects));
    const auto got = parse_icmp_extensions(m.data(), m.size());
    ASSERT_TRUE(got);
    ASSERT_EQ(got->mpls.size(), 2u);
    EXPECT_EQ(got->mpls[0].label, 16000u);
    EXPECT_EQ(got->mpls[0].traffic_class, 5);
    EXPECT_FALSE(got->mpls[0].bottom);
    EXPECT_EQ(got->mpls[0].ttl, 1);
    EXPECT_EQ(got->mpls[1].label, 299792u);
    EXPECT_TRUE(got->mpls[1].bottom);
    EXPECT_EQ(got->mpls[1].ttl, 254);
    ASSERT_EQ(got->interfaces.size(), 1u);
    const interface_info& i = got->interfaces[0];
    EXPECT_EQ(i.which, interface_info::role::incoming);
    EXPECT_EQ(i.if_index, 7u);
    EXPECT_EQ(i.address, (std::vector<std::uint8_t>{192, 0, 2, 33}));
    EXPECT_EQ(i.name, "eth0");
    EXPECT_EQ(i.mtu, 1500u);
}

TEST(IcmpExtensions, InterfaceSubObjectsAsTheCTypeAnnounces) {
    // The outgoing interface with an IPv6 address and an MTU only; a name that fills its 64
    // bytes.
    bytes p;
    put16(p, 2); // AFI IPv6
    put16(p, 0);
    for (int i = 0; i < 16; ++i) p.push_back(static_cast<std::uint8_t>(0x20 + i));
    put32(p, 9000);
    bytes objects = object(2, 0x80 | 0x04 | 0x01, p);
    bytes named{64};
    for (int i = 0; i < 63; ++i) named.push_back('a' + i % 26);
    append(objects, object(2, 0xc0 | 0x02, named));
    const bytes m = message(3, 256, structure(objects));
    const auto got = parse_icmp_extensions(m.data(), m.size());
    ASSERT_TRUE(got);
    ASSERT_EQ(got->interfaces.size(), 2u);
    EXPECT_EQ(got->interfaces[0].which, interface_info::role::outgoing);
    EXPECT_FALSE(got->interfaces[0].if_index);
    EXPECT_EQ(got->interfaces[0].address.size(), 16u);
    EXPECT_EQ(got->interfaces[0].address[15], 0x2f);
    EXPECT_EQ(got->interfaces[0].mtu, 9000u);
    EXPECT_EQ(got->interfaces[1].which, interface_info::role::next_hop);
    EXPECT_EQ(got->interfaces[1].name.size(), 63u);
    EXPECT_TRUE(got->interfaces[1].address.empty());
}

struct none_case {
    const char* what;
    bytes packet;
};

void PrintTo(const none_case& c, std::ostream* out) { *out << c.what; }

class NoExtensions : public testing::TestWithParam<none_case> {};

TEST_P(NoExtensions, AreFoundWhereThereAreNoneToRead) {
    const none_case& c = GetParam();
    EXPECT_FALSE(parse_icmp_extensions(c.packet.data(), c.packet.size())) << c.what;
}

bytes with_byte(bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
}

bytes cut(bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

const bytes labelled = message(11, 128, structure(two_labels()));

INSTANTIATE_TEST_SUITE_P(
    Cases, NoExtensions,
    testing::Values(none_case{"a bad checksum", with_byte(labelled, 8 + 128 + 3, 0x55)},
                    none_case{"version 1", with_byte(labelled, 8 + 128, 0x10)},
                    none_case{"an echo reply", with_byte(labelled, 0, 0)},
                    none_case{"an original datagram under 128 bytes", message(11, 64, structure(two_labels()))},
                    none_case{"nothing past the original datagram", message(11, 128, {})},
                    none_case{"the object longer than the structure", cut(labelled, labelled.size() - 4)},
                    none_case{"an unknown class only", message(11, 128, structure(object(9, 1, {1, 2, 3, 4})))},
                    none_case{"no length field, and no checksum",
                              message(11, 128, structure(two_labels(), false), false)},
                    none_case{"a name length that is no multiple of four",
                              message(11, 128, structure(object(2, 0x02, {6, 'e', 't', 'h', '0', 0})))},
                    none_case{"an address of an unknown family",
                              message(11, 128, structure(object(2, 0x04, {0, 9, 0, 0, 1, 2, 3, 4})))},
                    none_case{"an MTU announced but missing", message(11, 128, structure(object(2, 0x01, {})))},
                    none_case{"shorter than an ICMP header", bytes{11, 0, 0}}));

TEST(IcmpExtensions, WithoutALengthFieldTheStructureAt128BytesNeedsItsChecksum) {
    const bytes legacy = message(11, 128, structure(two_labels()), false);
    const auto got = parse_icmp_extensions(legacy.data(), legacy.size());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->mpls.size(), 2u);
    // With the length field, a checksum of 0 is no checksum computed.
    const bytes unchecked = message(11, 132, structure(two_labels(), false));
    EXPECT_TRUE(parse_icmp_extensions(unchecked.data(), unchecked.size()));
    // A bad interface object ends the reading; what came before it stays.
    bytes objects = two_labels();
    append(objects, object(2, 0x01, {}));
    append(objects, full_interface());
    const bytes m = message(11, 128, structure(objects));
    const auto partial = parse_icmp_extensions(m.data(), m.size());
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->mpls.size(), 2u);
    EXPECT_TRUE(partial->interfaces.empty());
}

} // namespace
} // namespace hop
