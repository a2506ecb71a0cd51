/*
 * Checks the UDP and TCP probe builders, and the parsers that decide whether a received IPv4
 * packet answers a given probe, on packets assembled byte by byte. A flow_key holds a probe's
 * method, addresses, ports and tag; a probe built from it is wrapped by error_about as a router's
 * ICMP error, while tcp_answer stands for the destination's own reply. The result is then parsed
 * against a key, which may be the same one or a slightly different one. Many rejected cases change
 * a single field of a matching packet, so that field alone must cause the refusal. In both case
 * tables an empty optional means the packet must be ignored.
 */
#include "platform/linux/flow_packet.h"

#include <gtest/gtest.h>

#include <set>

#include "base/byte_order.h"
#include "packet_builder.h"

namespace hop {
namespace {

using test::append;
using test::bytes;
using test::icmp_error;
using test::ip;
using test::ipv4;
using test::put16;

const std::uint32_t client = ip("192.0.2.1");
const std::uint32_t dest = ip("203.0.113.2");
const std::uint32_t router = ip("198.51.100.6");

// The default tag fits the 16-bit checksum field that carries it. A wider tag arrives as its low
// half: 0x12345 goes out as 0x2345.
flow_key udp_key(std::uint32_t tag = 0x1234) { return {probe_method::udp, client, dest, 40001, 33434, tag}; }

// Here the tag is the full 32-bit sequence number, so an answer to the default key must
// acknowledge 0x89abcdf0.
flow_key tcp_key(std::uint32_t tag = 0x89abcdef) { return {probe_method::tcp, client, dest, 40002, 443, tag}; }

bytes as_bytes(const std::uint8_t* p, std::size_t n) { return bytes(p, p + n); }

bytes udp_probe(const flow_key& k) {
    const auto p = build_udp_probe(k);
    return as_bytes(p.data(), p.size());
}

bytes tcp_probe(const flow_key& k) {
    const auto p = build_tcp_probe(k);
    return as_bytes(p.data(), p.size());
}

// What a router sends back: its own IPv4 header, the ICMP error and the quoted probe (its
// IPv4 header and the first `quoted` bytes of the segment).
bytes error_about(std::uint8_t type, std::uint8_t code, std::uint8_t protocol, const bytes& segment,
                  std::size_t quoted = 8, std::uint32_t to = dest, std::uint32_t from = router) {
    // The min keeps the end iterator inside the segment when more bytes are asked for than it has.
    bytes cut(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(std::min(quoted, segment.size())));
    // `to` is the destination the quote claims. Passing one other than the key's turns this into
    // an error about a different probe.
    bytes inner = ipv4(client, to, protocol, cut);
    // The quoted header names the probe's own length, not the quote's.
    inner[2] = static_cast<std::uint8_t>((20 + segment.size()) >> 8);
    // For a 24-byte TCP probe the total is 44, so bytes 2 and 3 hold 0 and 44 even when 8 bytes
    // are quoted. The parser therefore has to accept a quoted length larger than what follows.
    inner[3] = static_cast<std::uint8_t>((20 + segment.size()) & 0xff);
    return ipv4(from, client, 1, icmp_error(type, code, inner));
}

// A TCP segment from the destination's port to ours, with the given flags and numbers.
bytes tcp_answer(std::uint8_t flags, std::uint32_t ack, std::uint16_t from_port = 443, std::uint16_t to_port = 40002,
                 std::uint32_t from = dest) {
    // The header has no options and no data: 20 bytes, or 40 with the IPv4 header in front. The
    // case that cuts the packet to 39 relies on this.
    bytes tcp;
    put16(tcp, from_port);
    put16(tcp, to_port);
    put16(tcp, 0x1111); // its own sequence number
    put16(tcp, 0x2222);
    // The acknowledgement number goes out as two halves, high one first: 0x89abcdf0 becomes
    // 0x89ab, then 0xcdf0.
    put16(tcp, static_cast<std::uint16_t>(ack >> 16));
    put16(tcp, static_cast<std::uint16_t>(ack & 0xffff));
    // The upper four bits give the header length in 32-bit words: five words are 20 bytes.
    tcp.push_back(5 << 4);
    tcp.push_back(flags);
    put16(tcp, 1000); // window
    put16(tcp, 0);    // checksum, not looked at
    put16(tcp, 0);
    return ipv4(from, client, 6, tcp);
}

// Tags 0 and 0xffff are tested apart and must both come out as 1. In UDP over IPv4 a zero checksum
// means that none was computed, and in ones' complement arithmetic 0xffff is another form of zero.
TEST(FlowPacket, UdpProbeCarriesTheTagAsItsValidChecksum) {
    // The tag is the checksum the kernel of the destination checks: the whole segment with
    // its pseudo-header sums to zero, and the ports and length stay those of the flow.
    for (const std::uint32_t tag : {1u, 2u, 0x1234u, 0x8000u, 0xfffeu, 0x12345u}) {
        const flow_key k = udp_key(tag);
        const bytes p = udp_probe(k);
        ASSERT_EQ(p.size(), udp_probe_size);
        EXPECT_EQ(read_be16(p.data()), 40001);
        EXPECT_EQ(read_be16(p.data() + 2), 33434);
        EXPECT_EQ(read_be16(p.data() + 4), udp_probe_size);
        EXPECT_EQ(read_be16(p.data() + 6), static_cast<std::uint16_t>(tag)) << tag;
        // Summing a segment that already contains its correct checksum gives 0, so this verifies
        // the checksum without working it out a second time.
        EXPECT_EQ(transport_checksum(client, dest, protocol_udp, p.data(), p.size()), 0) << tag;
    }
    // A tag a checksum cannot carry as itself.
    for (const std::uint32_t tag : {0u, 0xffffu}) EXPECT_EQ(read_be16(udp_probe(udp_key(tag)).data() + 6), 1);
}

TEST(FlowPacket, ProbesOfAFlowDifferOnlyWhereRoutersDoNotHash) {
    // Routers hash the addresses, the protocol and the ports: the first four bytes of the
    // segment stay the same over a trace; the tags set the probes apart.
    const auto first8 = [](const bytes& b) {
        // Joins the eight bytes into one number, so that a set can count the distinct probe
        // starts.
        return static_cast<std::uint64_t>(read_be32(b.data())) << 32 | read_be32(b.data() + 4);
    };
    // Tag 7 is an arbitrary reference: the first four bytes must be the same whatever the tag.
    const std::uint32_t udp_ports = read_be32(udp_probe(udp_key(7)).data());
    std::set<std::uint64_t> udp;
    std::set<std::uint64_t> tcp;
    for (std::uint32_t tag = 1; tag <= 64; ++tag) {
        const bytes u = udp_probe(udp_key(tag));
        const bytes t = tcp_probe(tcp_key(0x10000000u + tag));
        EXPECT_EQ(read_be32(u.data()), udp_ports);
        EXPECT_EQ(read_be16(t.data()), 40002);
        EXPECT_EQ(read_be16(t.data() + 2), 443);
        udp.insert(first8(u));
        tcp.insert(first8(t));
    }
    EXPECT_EQ(udp.size(), 64u); // each tells itself apart within the quoted eight bytes
    EXPECT_EQ(tcp.size(), 64u);
}

// The sequence number lies at byte 4, the acknowledgement number at 8, the checksum at 16 and the
// MSS option at 20, as kind, length and a 16-bit value.
TEST(FlowPacket, TcpProbeIsAChecksummedSynWithItsTagAsSequence) {
    const flow_key k = tcp_key();
    const bytes p = tcp_probe(k);
    ASSERT_EQ(p.size(), tcp_probe_size);
    EXPECT_EQ(read_be32(p.data() + 4), k.tag);
    EXPECT_EQ(read_be32(p.data() + 8), 0u);
    EXPECT_EQ(p[12] >> 4, 6); // six words: the header and the MSS option
    EXPECT_EQ(p[13], 0x02);   // SYN alone
    EXPECT_EQ(p[20], 2);      // MSS
    EXPECT_EQ(read_be16(p.data() + 22), 1460);
    EXPECT_EQ(transport_checksum(client, dest, protocol_tcp, p.data(), p.size()), 0);
    // A different source address makes a different checksum: the pseudo-header counts.
    const flow_key other{probe_method::tcp, ip("192.0.2.9"), dest, 40002, 443, k.tag};
    EXPECT_NE(read_be16(tcp_probe(other).data() + 16), read_be16(p.data() + 16));
}

// An empty kind means the packet must not be matched; the code is then not compared.
struct error_case {
    const char* what;
    flow_key key;
    bytes packet;
    std::optional<answer_kind> kind;
    std::uint8_t code = 0;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of dumping the struct's bytes.
void PrintTo(const error_case& c, std::ostream* out) { *out << c.what; }

class ParseFlowError : public testing::TestWithParam<error_case> {};

TEST_P(ParseFlowError, MatchesOnlyAnErrorQuotingTheProbe) {
    const error_case& c = GetParam();
    const auto got = parse_flow_error(c.packet.data(), c.packet.size(), c.key);
    // Being an ASSERT, this ends the test on a mismatch, so past the next line both optionals hold
    // a value.
    ASSERT_EQ(got.has_value(), c.kind.has_value());
    if (!got) return;
    EXPECT_EQ(got->kind, *c.kind);
    EXPECT_EQ(got->from, router);
    EXPECT_EQ(got->code, c.code);
}

// The vector is taken by value, so the caller's packet stays as it was. `at` must lie inside it,
// as there is no bounds check.
bytes with_byte(bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
}

// Length fields inside the packet keep their old values, so they claim more than is left. A size
// above the current one would append zeros instead.
bytes cut_to(bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

// Offsets in error_about's packet: the outer header (20), the ICMP header (8), the quoted
// header (20), then the quoted segment.
constexpr std::size_t quoted_segment = 48;

// The changed bytes are offsets into a 56-byte packet: 3 is the low byte of the outer total
// length, 9 the outer protocol, 20 the ICMP type and 28 the quoted version and header length. A
// total length of 50 leaves 50 - 48 = 2 quoted segment bytes, although the buffer holds 8. Cutting
// to 40 leaves 12 of the quoted header's 20. Source port 40001 is 0x9c41, so 0x42 in its low byte
// makes it 40002. The other tags differ from the key's by one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFlowError,
    testing::Values(
        error_case{"udp time exceeded", udp_key(), error_about(11, 0, 17, udp_probe(udp_key())),
                   answer_kind::time_exceeded, 0},
        error_case{"udp port unreachable quoting the whole probe", udp_key(),
                   error_about(3, 3, 17, udp_probe(udp_key()), udp_probe_size), answer_kind::unreachable, 3},
        error_case{"tcp time exceeded", tcp_key(), error_about(11, 0, 6, tcp_probe(tcp_key())),
                   answer_kind::time_exceeded, 0},
        error_case{"tcp prohibited", tcp_key(), error_about(3, 13, 6, tcp_probe(tcp_key()), 24),
                   answer_kind::unreachable, 13},
        error_case{"another udp tag", udp_key(), error_about(11, 0, 17, udp_probe(udp_key(0x1235))), {}},
        error_case{"another tcp sequence", tcp_key(), error_about(11, 0, 6, tcp_probe(tcp_key(0x89abcdee))), {}},
        error_case{"the udp probe read as tcp", tcp_key(0x9c41829a), error_about(11, 0, 17, udp_probe(udp_key())), {}},
        error_case{
            "another destination", udp_key(), error_about(11, 0, 17, udp_probe(udp_key()), 8, ip("203.0.113.3")), {}},
        error_case{"another source port",
                   udp_key(),
                   with_byte(error_about(11, 0, 17, udp_probe(udp_key())), quoted_segment + 1, 0x42),
                   {}},
        error_case{"another destination port",
                   udp_key(),
                   with_byte(error_about(11, 0, 17, udp_probe(udp_key())), quoted_segment + 3, 0x42),
                   {}},
        error_case{"quote shorter than eight bytes",
                   udp_key(),
                   cut_to(error_about(11, 0, 17, udp_probe(udp_key())), quoted_segment + 7),
                   {}},
        error_case{
            "quote cut inside its header", udp_key(), cut_to(error_about(11, 0, 17, udp_probe(udp_key())), 40), {}},
        error_case{
            "an echo reply is no error", udp_key(), with_byte(error_about(11, 0, 17, udp_probe(udp_key())), 20, 0), {}},
        error_case{"not ICMP", udp_key(), with_byte(error_about(11, 0, 17, udp_probe(udp_key())), 9, 17), {}},
        error_case{"quoted header length below five words",
                   udp_key(),
                   with_byte(error_about(11, 0, 17, udp_probe(udp_key())), 28, 0x44),
                   {}},
        error_case{
            "quoted header of IPv6", udp_key(), with_byte(error_about(11, 0, 17, udp_probe(udp_key())), 28, 0x65), {}},
        error_case{"outer total length cuts the quote",
                   udp_key(),
                   with_byte(error_about(11, 0, 17, udp_probe(udp_key())), 3, 50),
                   {}},
        error_case{"empty", udp_key(), bytes{}, {}}));

struct answer_case {
    const char* what;
    bytes packet;
    std::optional<std::uint8_t> code; // set when it is the destination's answer
};

void PrintTo(const answer_case& c, std::ostream* out) { *out << c.what; }

class ParseTcpAnswer : public testing::TestWithParam<answer_case> {};

// A match is reported as an echo_reply from the destination, and the code tells the two apart: 0
// for a SYN-ACK, 1 for a reset.
TEST_P(ParseTcpAnswer, TakesTheDestinationsSynAckOrReset) {
    const answer_case& c = GetParam();
    const auto got = parse_tcp_answer(c.packet.data(), c.packet.size(), tcp_key());
    ASSERT_EQ(got.has_value(), c.code.has_value());
    if (!got) return;
    EXPECT_EQ(got->kind, answer_kind::echo_reply);
    EXPECT_EQ(got->from, dest);
    EXPECT_EQ(got->code, *c.code);
}

constexpr std::uint32_t acked = 0x89abcdf0; // the probe's sequence number + 1

// Flags are FIN 0x01, SYN 0x02, RST 0x04 and ACK 0x10, so 0x12 is SYN-ACK and 0x14 is RST-ACK. The
// reset without ACK carries the right number but is refused, since that field counts only with the
// flag set. 0x13 shows that an extra FIN spoils a SYN-ACK.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTcpAnswer,
    testing::Values(answer_case{"syn-ack", tcp_answer(0x12, acked), 0},
                    answer_case{"rst-ack", tcp_answer(0x14, acked), 1},
                    answer_case{"syn-ack acknowledging another probe", tcp_answer(0x12, acked + 1), {}},
                    answer_case{"rst without ack", tcp_answer(0x04, acked), {}},
                    answer_case{"a plain ack", tcp_answer(0x10, acked), {}},
                    answer_case{"syn-ack-fin", tcp_answer(0x13, acked), {}},
                    answer_case{"from another port", tcp_answer(0x12, acked, 444), {}},
                    answer_case{"to another port", tcp_answer(0x12, acked, 443, 40003), {}},
                    answer_case{"from another host", tcp_answer(0x12, acked, 443, 40002, router), {}},
                    answer_case{"cut inside the tcp header", cut_to(tcp_answer(0x12, acked), 39), {}},
                    answer_case{"udp", with_byte(tcp_answer(0x12, acked), 9, 17), {}}));

TEST(FlowPacket, TcpAnswerWrapsTheSequenceNumber) {
    // The expected acknowledgement is the tag plus one in 32 bits: 0xffffffff + 1 wraps to 0, the
    // number passed to tcp_answer.
    const flow_key k{probe_method::tcp, client, dest, 40002, 443, 0xffffffffu};
    const bytes syn_ack = tcp_answer(0x12, 0);
    EXPECT_TRUE(parse_tcp_answer(syn_ack.data(), syn_ack.size(), k));
    // This key differs from the one above in its method alone, so the method must be what refuses
    // the packet.
    const flow_key udp{probe_method::udp, client, dest, 40002, 443, 0xffffffffu};
    EXPECT_FALSE(parse_tcp_answer(syn_ack.data(), syn_ack.size(), udp));
}

} // namespace
} // namespace hop
