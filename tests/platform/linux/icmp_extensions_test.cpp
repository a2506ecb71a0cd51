/*
 * Feeds hand-built ICMP messages to parse_icmp_extensions and checks the MPLS labels and interface
 * descriptions it reads from the structure behind the quoted datagram. Messages are built from the
 * inside out: payload bytes go into an object, objects into a structure, and the structure behind
 * a quote of a given size. The parameterized cases alter or misdescribe such a message and expect
 * no result at all. The last test passes parsed results on to to_reply_extensions to check which
 * parts a reply keeps.
 */
#include "platform/linux/icmp_extensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "extension_builder.h"
#include "packet_builder.h"

namespace hop {
namespace {

using test::add;
using test::append;
using test::bytes;
using test::full_interface;
using test::message;
using test::object;
using test::put16;
using test::put32;
using test::structure;
using test::two_labels;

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
    // The top two bits of the C-Type give the role, the low bits say which sub-objects follow.
    // 0x80 | 0x04 | 0x01 is role 2, outgoing, with an address and an MTU, so the payload is 4 + 16
    // + 4 = 24 bytes and no index may be reported.
    bytes objects = object(2, 0x80 | 0x04 | 0x01, p);
    // Braces make this one byte of value 64, not 64 bytes. It is the name's length octet, which
    // counts itself, so 63 characters follow.
    bytes named{64};
    for (int i = 0; i < 63; ++i) named.push_back('a' + i % 26);
    append(objects, object(2, 0xc0 | 0x02, named));
    // With 256 quoted bytes the structure starts at 8 + 256, so the parser has to follow the
    // length field instead of looking at 128.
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

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the packet's
// bytes, so it has to stay in the namespace of none_case.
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

// The structure starts at 8 + 128 = 136 with the version in its top four bits; its checksum is at
// 138 and 139. Cutting four bytes off the end leaves the object's declared length running past the
// data. The name length 6 fails because the octet and its characters must fill whole 32-bit words.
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
    // 132 bytes are 33 words, so the structure lies four bytes past the 128 mark and only the
    // length field leads to it.
    EXPECT_TRUE(parse_icmp_extensions(unchecked.data(), unchecked.size()));
    // A bad interface object ends the reading; what came before it stays.
    bytes objects = two_labels();
    // C-Type 0x01 announces an MTU, but the payload is empty. The well-formed interface object
    // after it is then never reached.
    append(objects, object(2, 0x01, {}));
    append(objects, full_interface());
    const bytes m = message(11, 128, structure(objects));
    const auto partial = parse_icmp_extensions(m.data(), m.size());
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->mpls.size(), 2u);
    EXPECT_TRUE(partial->interfaces.empty());
}

// What a probe reply keeps: the top labels of a deep stack, the incoming interface before
// the others, an IPv6 address, a name cut to what the reply holds.
TEST(IcmpExtensions, WhatAReplyKeeps) {
    // An interface object with nothing but an index. The role goes into the top two bits, so role
    // 2 gives C-Type 0x88.
    const auto interface = [](std::uint8_t role, std::uint32_t index) {
        bytes p;
        put32(p, index);
        return object(2, static_cast<std::uint8_t>(role << 6 | 0x08), p);
    };
    // ASSERT macros need a function returning void, so a failed parse is recorded with EXPECT_TRUE
    // and an empty reply stands in for the missing result.
    const auto kept = [](const bytes& objects) {
        const bytes m = message(11, 128, structure(objects));
        const auto parsed = parse_icmp_extensions(m.data(), m.size());
        EXPECT_TRUE(parsed);
        return parsed ? to_reply_extensions(*parsed) : reply_extensions{};
    };

    bytes outgoing_first = interface(2, 9);
    append(outgoing_first, interface(0, 3));
    const reply_extensions incoming = kept(outgoing_first);
    EXPECT_TRUE(incoming.has_interface);
    EXPECT_EQ(incoming.index, 3u);
    EXPECT_FALSE(incoming.has_mtu);
    EXPECT_TRUE(incoming.address.is_unspecified());
    EXPECT_EQ(incoming.name_size, 0);
    // With no incoming interface, the next hop's index 11, listed first, is kept rather than the
    // outgoing 9.
    bytes no_incoming = interface(3, 11);
    append(no_incoming, interface(2, 9));
    EXPECT_EQ(kept(no_incoming).index, 11u);

    bytes stack;
    // The label fills the upper 20 bits and the TTL of 1 the lowest byte; the bottom bit stays
    // clear even in the tenth entry. Counting up from 100 lets the loop below show that the kept
    // labels are the top ones, in order.
    for (std::uint32_t i = 0; i < 10; ++i) put32(stack, (100 + i) << 12 | 1);
    const reply_extensions deep = kept(object(1, 1, stack));
    ASSERT_EQ(deep.label_count, reply_extensions::max_labels);
    for (std::size_t i = 0; i < deep.label_count; ++i) EXPECT_EQ(deep.labels[i].value, 100 + i);
    EXPECT_FALSE(deep.has_interface);

    bytes v6;
    put16(v6, 2); // AFI IPv6
    put16(v6, 0);
    add(v6, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x21});
    v6.push_back(64);
    for (int i = 0; i < 63; ++i) v6.push_back(static_cast<std::uint8_t>('a' + i % 26));
    // 0x06 is the address bit 0x04 plus the name bit 0x02 with role 0, incoming. Bit 0x08 is
    // clear, so has_index must stay false although an interface is present.
    const reply_extensions named = kept(object(2, 0x06, v6));
    EXPECT_EQ(to_text(named.address), "2001:db8::21");
    EXPECT_FALSE(named.has_index);
    EXPECT_EQ(named.name_text().size(), 63u);
    EXPECT_EQ(named.name_text().substr(0, 3), "abc");
}

} // namespace
} // namespace hop
