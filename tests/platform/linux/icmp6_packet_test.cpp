// ICMPv6 echo requests and the parsing of what comes back, on hand-made packets.

#include "platform/linux/icmp6_packet.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "packet6_builder.h"

namespace hop {
namespace {

using test::bytes6;
using test::echo6;
using test::icmp6;
using test::ip6;
using test::ipv6;

// The key below is matched against these: an echo reply has to come from `dest`, while an error
// may come from `router` as well, provided it quotes a packet sent to `dest`.
const ip_address dest = ip6("2001:db8:2::2");
const ip_address router = ip6("2001:db8:1::1");
const ip_address client = ip6("2001:db8::10");
constexpr std::uint16_t our_id = 0x1234;
constexpr std::uint16_t our_seq = 7;
// Destination, identifier and sequence must all agree before a message counts as an answer to this
// probe.
const probe6_key key{dest, our_id, our_seq};

// What a router quotes: our packet's IPv6 header and the echo request (with a little data).
bytes6 quoted(std::uint16_t id = our_id, std::uint16_t seq = our_seq, const ip_address& to = dest,
              std::uint8_t next_header = 58, std::uint8_t type = 128) {
    // The defaults describe our own probe, and each argument falsifies one field of the quote.
    bytes6 request = echo6(type, id, seq);
    // Four data bytes after the 8-byte echo header make the quote 40 + 12 = 52 bytes. Cutting it
    // to 48 therefore drops just the data, and 47 loses the last byte of the sequence number.
    request.insert(request.end(), {'h', 'o', 'p', 's'});
    return ipv6(client, to, next_header, request);
}

// Meant for shortening: a size above the current one would append zeros instead.
bytes6 cut(bytes6 b, std::size_t size) {
    b.resize(size);
    return b;
}

// Works on a copy; `at` must be inside the message, as nothing checks it.
bytes6 with_byte(bytes6 b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
}

TEST(Icmp6Packet, EchoRequestLayoutAndChecksum) {
    const std::uint8_t payload[] = {1, 2, 3, 4, 5};
    const auto packet = build_echo6_request(0xBEEF, 0x0102, payload, sizeof payload);
    // Type 128, code 0, a checksum left at zero, then identifier and sequence with the high byte
    // first, then the payload unchanged.
    const bytes6 expected{128, 0, 0, 0, 0xbe, 0xef, 0x01, 0x02, 1, 2, 3, 4, 5};
    EXPECT_EQ(packet, expected);
    EXPECT_EQ(build_echo6_request(1, 2), (bytes6{128, 0, 0, 0, 0, 1, 0, 2}));
    // An oversized payload is cut, not refused: the message ends at 1240 bytes, which is 8 of
    // header and 1232 of data, so that with the 40-byte IPv6 header it fits IPv6's minimum MTU of
    // 1280.
    const bytes6 big(2000, 0xaa);
    EXPECT_EQ(build_echo6_request(1, 2, big.data(), big.size()).size(), 1280u - 40u);

    // The reference: the echo request of RFC 4443's layout from ::1 to ::1 with identifier
    // 0x1234, sequence 1 and no data sums, by hand, to 0xffff - (0x0001*2 (addresses) +
    // 0x0008 (length) + 0x003a (next header) + 0x8000 + 0x1234 + 0x0001) = 0xffff - 0x9279 = 0x6d86.
    const ip_address loopback = ip6("::1");
    auto request = build_echo6_request(0x1234, 1);
    const std::uint16_t sum = icmp6_checksum(loopback, loopback, request.data(), request.size());
    EXPECT_EQ(sum, 0x6d86);
    // The checksum field is bytes 2 and 3, high byte first. It had to be zero while the sum was
    // computed, which is how build_echo6_request leaves it.
    request[2] = static_cast<std::uint8_t>(sum >> 8);
    request[3] = static_cast<std::uint8_t>(sum & 0xff);
    // Filled in, the message sums to zero, and any changed byte or address breaks it.
    EXPECT_EQ(icmp6_checksum(loopback, loopback, request.data(), request.size()), 0);
    // ICMPv6 sums a pseudo-header holding both addresses, so a source of ::2 instead of ::1 shifts
    // the result by one.
    EXPECT_NE(icmp6_checksum(ip6("::2"), loopback, request.data(), request.size()), 0);
    // Flips the lowest bit of the sequence number, 1 to 0, with the addresses correct again.
    request[7] ^= 1;
    EXPECT_NE(icmp6_checksum(loopback, loopback, request.data(), request.size()), 0);
    // An odd length is padded with a zero byte: same sum as the even message with a zero.
    const std::uint8_t odd[] = {1, 2, 3}, even[] = {1, 2, 3, 0};
    EXPECT_EQ(icmp6_checksum(loopback, dest, odd, 3) + 0, icmp6_checksum(loopback, dest, even, 3) + 0);
}

// The message begins at the ICMPv6 header, with no IPv6 header before it, so the sender has to be
// given separately. Code and mtu are compared only when a kind is expected.
struct reply6_case {
    const char* what;
    bytes6 message;
    ip_address sender;
    std::optional<icmp6_kind> kind; // none: ignored
    std::uint8_t code = 0;
    std::uint32_t mtu = 0;
};

// Lets GoogleTest name a failing case by its text instead of dumping the struct's bytes.
void PrintTo(const reply6_case& c, std::ostream* out) { *out << c.what; }

class ParseReply6 : public testing::TestWithParam<reply6_case> {};

TEST_P(ParseReply6, AnswersOnlyOurProbe) {
    const reply6_case& c = GetParam();
    const auto got = parse_icmp6_reply(c.message.data(), c.message.size(), key, c.sender);
    if (!c.kind) {
        // The streamed text is evaluated only if the expectation fails, which means `got` holds a
        // value, so the dereference never meets an empty optional.
        EXPECT_FALSE(got) << "taken as kind " << int(got->kind);
        return;
    }
    // An ASSERT, so that the lines below do not dereference an empty result.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, *c.kind);
    EXPECT_EQ(got->from, c.sender);
    EXPECT_EQ(got->code, c.code);
    EXPECT_EQ(got->mtu, c.mtu);
    // The error field is for a local send failure; a message from the network leaves it at 0.
    EXPECT_EQ(got->error, 0);
}

// Types 1, 2, 3 and 129 can match, and for the first three the answer depends on the quote. It
// must be an IPv6 packet to `dest` whose next header is directly 58, holding an echo request (128)
// with our identifier and sequence; a next header of 0 is an extension header and is refused.
// Cutting the quote to 39 breaks its 40-byte IPv6 header. The 1400 sits in the word after the
// checksum and must come back as the mtu.
INSTANTIATE_TEST_SUITE_P(
    Messages, ParseReply6,
    testing::Values(
        reply6_case{"echo reply", echo6(129, our_id, our_seq), dest, icmp6_kind::echo_reply},
        reply6_case{"echo reply from another host", echo6(129, our_id, our_seq), router, std::nullopt},
        reply6_case{"echo reply, other identifier", echo6(129, our_id + 1, our_seq), dest, std::nullopt},
        reply6_case{"echo reply, earlier sequence", echo6(129, our_id, our_seq - 1), dest, std::nullopt},
        reply6_case{"echo reply with a code", with_byte(echo6(129, our_id, our_seq), 1, 1), dest, std::nullopt},
        reply6_case{"our own echo request looped back", echo6(128, our_id, our_seq), dest, std::nullopt},
        reply6_case{"echo reply cut short", cut(echo6(129, our_id, our_seq), 7), dest, std::nullopt},
        reply6_case{"time exceeded in transit", icmp6(3, 0, 0, quoted()), router, icmp6_kind::time_exceeded},
        reply6_case{"time exceeded in reassembly", icmp6(3, 1, 0, quoted()), router, icmp6_kind::time_exceeded, 1},
        reply6_case{"no route", icmp6(1, 0, 0, quoted()), router, icmp6_kind::unreachable, 0},
        reply6_case{"administratively prohibited", icmp6(1, 1, 0, quoted()), router, icmp6_kind::unreachable, 1},
        reply6_case{"beyond scope of source", icmp6(1, 2, 0, quoted()), router, icmp6_kind::unreachable, 2},
        reply6_case{"address unreachable", icmp6(1, 3, 0, quoted()), router, icmp6_kind::unreachable, 3},
        reply6_case{"port unreachable", icmp6(1, 4, 0, quoted()), dest, icmp6_kind::unreachable, 4},
        reply6_case{"source address failed policy", icmp6(1, 5, 0, quoted()), router, icmp6_kind::unreachable, 5},
        reply6_case{"reject route", icmp6(1, 6, 0, quoted()), router, icmp6_kind::unreachable, 6},
        reply6_case{"error in source routing header", icmp6(1, 7, 0, quoted()), router, icmp6_kind::unreachable, 7},
        reply6_case{"packet too big", icmp6(2, 0, 1400, quoted()), router, icmp6_kind::packet_too_big, 0, 1400},
        reply6_case{"error quoting only the eight bytes needed", icmp6(3, 0, 0, cut(quoted(), 48)), router,
                    icmp6_kind::time_exceeded},
        reply6_case{"error quote cut inside the echo header", icmp6(3, 0, 0, cut(quoted(), 47)), router, std::nullopt},
        reply6_case{"error quote cut inside the IPv6 header", icmp6(3, 0, 0, cut(quoted(), 39)), router, std::nullopt},
        reply6_case{"error without a quote", icmp6(3, 0, 0), router, std::nullopt},
        reply6_case{"error header cut short", cut(icmp6(3, 0, 0, quoted()), 6), router, std::nullopt},
        reply6_case{"quote of another probe's sequence", icmp6(3, 0, 0, quoted(our_id, our_seq + 1)), router,
                    std::nullopt},
        reply6_case{"quote of another identifier", icmp6(3, 0, 0, quoted(0x4321)), router, std::nullopt},
        reply6_case{"quote of a packet to elsewhere", icmp6(3, 0, 0, quoted(our_id, our_seq, router)), router,
                    std::nullopt},
        reply6_case{"quote of a UDP packet", icmp6(1, 4, 0, quoted(our_id, our_seq, dest, 17)), dest, std::nullopt},
        reply6_case{"quote with an extension header first", icmp6(3, 0, 0, quoted(our_id, our_seq, dest, 0)), router,
                    std::nullopt},
        reply6_case{"quote of an echo reply, not a request", icmp6(3, 0, 0, quoted(our_id, our_seq, dest, 58, 129)),
                    router, std::nullopt},
        reply6_case{"quote that is IPv4", icmp6(3, 0, 0, with_byte(quoted(), 0, 0x45)), router, std::nullopt},
        reply6_case{"parameter problem", icmp6(4, 0, 0, quoted()), router, std::nullopt},
        reply6_case{"neighbour advertisement", icmp6(136, 0, 0, quoted()), router, std::nullopt},
        reply6_case{"an informational type beside echo", icmp6(130, 0, 0, quoted()), router, std::nullopt}));

TEST(Icmp6Packet, IgnoresASenderOrDestinationOfTheWrongFamily) {
    // This reply is accepted when it comes from `dest`, as the first case of the table shows, so
    // each refusal below is due to the changed sender, key or pointer.
    const bytes6 reply = echo6(129, our_id, our_seq);
    EXPECT_FALSE(parse_icmp6_reply(reply.data(), reply.size(), key, ip_address::from_octets(192, 0, 2, 1)));
    const probe6_key v4_key{ip_address::from_octets(0, 0, 0, 0), our_id, our_seq};
    EXPECT_FALSE(parse_icmp6_reply(reply.data(), reply.size(), v4_key, ip_address{}));
    EXPECT_FALSE(parse_icmp6_reply(nullptr, 8, key, dest));
}

TEST(Icmp6Packet, QueuedErrors) {
    // Unlike quoted(), this starts at the echo header: parse_queued_error6 gets the destination in
    // the error record, not from a quoted IPv6 header.
    const bytes6 ours = echo6(128, our_id, our_seq);
    // The record's values are, in order, origin, type, code, the MTU where one applies, offender,
    // destination and errno. A local error needs no offender but does need an errno. An ICMPv6
    // error needs an IPv6 offender, and its errno does not decide the match.
    const struct {
        const char* what;
        queued_error6 error;
        bytes6 quoted;
        std::optional<icmp6_kind> kind;
    } rows[] = {
        {"time exceeded", {origin_icmp6, 3, 0, 0, router, dest, EHOSTUNREACH}, ours, icmp6_kind::time_exceeded},
        {"unreachable, port", {origin_icmp6, 1, 4, 0, dest, dest, ECONNREFUSED}, ours, icmp6_kind::unreachable},
        {"packet too big", {origin_icmp6, 2, 0, 1400, router, dest, EMSGSIZE}, ours, icmp6_kind::packet_too_big},
        {"local message too long",
         {origin_local6, 0, 0, 1280, std::nullopt, dest, EMSGSIZE},
         ours,
         icmp6_kind::send_error},
        {"local without an errno", {origin_local6, 0, 0, 0, std::nullopt, dest, 0}, ours, std::nullopt},
        {"no offender", {origin_icmp6, 3, 0, 0, std::nullopt, dest, EHOSTUNREACH}, ours, std::nullopt},
        {"an IPv4 offender",
         {origin_icmp6, 3, 0, 0, ip_address::from_octets(192, 0, 2, 1), dest, 0},
         ours,
         std::nullopt},
        {"IPv4 origin", {2, 11, 0, 0, router, dest, EHOSTUNREACH}, ours, std::nullopt},
        {"parameter problem", {origin_icmp6, 4, 0, 0, router, dest, EPROTO}, ours, std::nullopt},
        {"another destination", {origin_icmp6, 3, 0, 0, router, router, EHOSTUNREACH}, ours, std::nullopt},
        {"another sequence", {origin_icmp6, 3, 0, 0, router, dest, 0}, echo6(128, our_id, our_seq + 1), std::nullopt},
        {"quote cut short", {origin_icmp6, 3, 0, 0, router, dest, 0}, cut(ours, 7), std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const auto got = parse_queued_error6(r.quoted.data(), r.quoted.size(), r.error, key);
        // The continue moves on to the next row; a return here would silently skip the remaining
        // ones.
        if (!r.kind) {
            EXPECT_FALSE(got);
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(got->kind, *r.kind);
        // A local failure has no sender, so `from` stays unspecified and the errno is passed on.
        // For errors from the network it is the reverse: the offender becomes `from` and the row's
        // errno, such as EHOSTUNREACH, is dropped.
        if (*r.kind == icmp6_kind::send_error) {
            EXPECT_EQ(got->error, r.error.error);
            EXPECT_TRUE(got->from.is_unspecified());
        } else {
            EXPECT_EQ(got->from, *r.error.offender);
            EXPECT_EQ(got->code, r.error.code);
            EXPECT_EQ(got->error, 0);
            // 1400 is the value in the table's one packet_too_big row; adding such a row with
            // another MTU means changing this line too.
            EXPECT_EQ(got->mtu, *r.kind == icmp6_kind::packet_too_big ? 1400u : 0u);
        }
    }
}

} // namespace
} // namespace hop
