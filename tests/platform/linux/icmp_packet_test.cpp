/*
 * Checks how ICMP answers are matched to one probe, identified by destination, identifier and
 * sequence number. The same key runs through three table-driven suites: replies with or without an
 * IP header in front, errors as the socket's error queue reports them, and replies that carry
 * extension structures. Small builders make a well-formed packet and then change one property, so
 * that a refusal can be put down to it. An expected kind left empty means that the parser must
 * return nothing. Separate tests cover the checksum and the layout of the echo request.
 */
#include "platform/linux/icmp_packet.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "extension_builder.h"
#include "packet_builder.h"

namespace hop {
namespace {

using test::bytes;
using test::echo_reply;
using test::echo_request;
using test::icmp_error;
using test::ip;
using test::ipv4;

const std::uint32_t dest = ip("203.0.113.2");
const std::uint32_t router = ip("198.51.100.6");
const std::uint32_t client = ip("192.0.2.1");
constexpr std::uint16_t our_id = 0x1234;
constexpr std::uint16_t our_seq = 7;
// Has to stay below `dest`: objects in one file are initialized in the order they are written.
// te_ours further down depends on the addresses above in the same way.
const probe_key key{dest, our_id, our_seq};

// What a router quotes: the IPv4 header of our probe and its first eight bytes.
bytes our_probe_quoted(std::uint16_t id = our_id, std::uint16_t seq = our_seq, std::uint32_t to = dest,
                       std::uint8_t protocol = 1, int words = 5) {
    // The addresses run from client to target, as in the probe when it was sent, not as in the
    // error that quotes it. `words` is the header length in 32-bit words: 5 gives 20 bytes, 7 adds
    // 8 bytes of options.
    return ipv4(client, to, protocol, echo_request(id, seq), words);
}

bytes truncated(bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

// Overwrites the big-endian total length at offset 2 and leaves the buffer's size alone, so the
// header and the number of bytes received disagree. The buffer needs at least four bytes.
bytes with_total_length(bytes b, std::uint16_t total) {
    b[2] = static_cast<std::uint8_t>(total >> 8);
    b[3] = static_cast<std::uint8_t>(total & 0xff);
    return b;
}

// The first byte holds the version in its high half and the header length in words in its low
// half: 0x4f is IPv4 with 15 words, or 60 bytes.
bytes with_first_byte(bytes b, std::uint8_t first) {
    b[0] = first;
    return b;
}

// Without a `kind` the packet must be refused, and `from` and `code` are then not compared.
struct reply_case {
    const char* what;
    bytes packet;
    icmp_framing framing;
    std::uint32_t sender; // only for icmp_only framing
    std::optional<answer_kind> kind;
    std::uint32_t from = 0;
    std::uint8_t code = 0;
};

void PrintTo(const reply_case& c, std::ostream* out) { *out << c.what; }

class ParseReply : public testing::TestWithParam<reply_case> {};

TEST_P(ParseReply, FindsOnlyTheAnswerToOurProbe) {
    const reply_case& c = GetParam();
    const auto got = parse_icmp_reply(c.packet.data(), c.packet.size(), key, c.framing, c.sender);
    // Fatal on a mismatch, so that past this line a result implies an expected kind and *c.kind
    // below can be read.
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.what;
    if (got) {
        EXPECT_EQ(got->kind, *c.kind) << c.what;
        EXPECT_EQ(got->from, c.from) << c.what;
        EXPECT_EQ(got->code, c.code) << c.what;
    }
}

const auto raw = icmp_framing::ip_header;
const auto dgram = icmp_framing::icmp_only;
const auto echo = answer_kind::echo_reply;
const auto expired = answer_kind::time_exceeded;
const auto unreachable = answer_kind::unreachable;
// The bare ICMP message without an outer IP header: raw cases wrap it with ipv4(), datagram cases
// pass it as it is.
const bytes te_ours = icmp_error(11, 0, our_probe_quoted());

// The sender is 0 here because the address comes from the outer IP header. The cuts add up header
// sizes: 8 + 20 + 4 keeps the ICMP header, the quoted IP header and four bytes of the probe, which
// end before its identifier at offset 4. A total length of 24 leaves four ICMP bytes after the
// 20-byte header, too few even though the buffer holds more. First byte 0x44 claims 16 bytes of
// header, under the minimum of 20.
INSTANTIATE_TEST_SUITE_P(RawSocket, ParseReply,
    testing::Values(
        reply_case{"echo reply from the destination", ipv4(dest, client, 1, echo_reply(our_id, our_seq)), raw, 0, echo, dest},
        reply_case{"another process's echo reply", ipv4(dest, client, 1, echo_reply(our_id + 1, our_seq)), raw, 0, {}},
        reply_case{"reply to an earlier probe", ipv4(dest, client, 1, echo_reply(our_id, our_seq - 1)), raw, 0, {}},
        reply_case{"our key, but not from the destination", ipv4(router, client, 1, echo_reply(our_id, our_seq)), raw, 0, {}},
        reply_case{"our own echo request looped back", ipv4(client, dest, 1, echo_request(our_id, our_seq)), raw, 0, {}},
        reply_case{"time-exceeded quoting our probe", ipv4(router, client, 1, te_ours), raw, 0, expired, router},
        reply_case{"unreachable quoting our probe", ipv4(dest, client, 1, icmp_error(3, 3, our_probe_quoted())), raw, 0, unreachable, dest, 3},
        reply_case{"quote with IP options", ipv4(router, client, 1, icmp_error(11, 0, our_probe_quoted(our_id, our_seq, dest, 1, 7))), raw, 0, expired, router},
        reply_case{"outer header with IP options", ipv4(router, client, 1, te_ours, 6), raw, 0, expired, router},
        reply_case{"time-exceeded quoting someone else", ipv4(router, client, 1, icmp_error(11, 0, our_probe_quoted(0x4321))), raw, 0, {}},
        reply_case{"time-exceeded quoting an earlier probe", ipv4(router, client, 1, icmp_error(11, 0, our_probe_quoted(our_id, our_seq - 1))), raw, 0, {}},
        reply_case{"quote of a probe to another host", ipv4(router, client, 1, icmp_error(11, 0, our_probe_quoted(our_id, our_seq, ip("203.0.113.9")))), raw, 0, {}},
        reply_case{"quote of a UDP datagram", ipv4(router, client, 1, icmp_error(11, 0, our_probe_quoted(our_id, our_seq, dest, 17))), raw, 0, {}},
        reply_case{"parameter problem quoting our probe", ipv4(router, client, 1, icmp_error(12, 0, our_probe_quoted())), raw, 0, {}},
        reply_case{"quote cut after four bytes of the probe", ipv4(router, client, 1, truncated(te_ours, 8 + 20 + 4)), raw, 0, {}},
        reply_case{"quote cut inside its IP header", ipv4(router, client, 1, truncated(te_ours, 8 + 12)), raw, 0, {}},
        reply_case{"quote claims options it lacks", ipv4(router, client, 1, icmp_error(11, 0, with_first_byte(our_probe_quoted(), 0x4f))), raw, 0, {}},
        reply_case{"ICMP header cut short", truncated(ipv4(dest, client, 1, echo_reply(our_id, our_seq)), 24), raw, 0, {}},
        reply_case{"IP header cut short", truncated(ipv4(dest, client, 1, echo_reply(our_id, our_seq)), 12), raw, 0, {}},
        reply_case{"empty buffer", bytes{}, raw, 0, {}},
        reply_case{"header length beyond the buffer", with_first_byte(ipv4(dest, client, 1, echo_reply(our_id, our_seq)), 0x4f), raw, 0, {}},
        reply_case{"header length below five words", with_first_byte(ipv4(dest, client, 1, echo_reply(our_id, our_seq)), 0x44), raw, 0, {}},
        reply_case{"IPv6 version nibble", with_first_byte(ipv4(dest, client, 1, echo_reply(our_id, our_seq)), 0x65), raw, 0, {}},
        reply_case{"not ICMP", ipv4(dest, client, 17, echo_reply(our_id, our_seq)), raw, 0, {}},
        reply_case{"total length below the header", with_total_length(ipv4(dest, client, 1, echo_reply(our_id, our_seq)), 12), raw, 0, {}},
        reply_case{"total length cuts the ICMP header", with_total_length(ipv4(dest, client, 1, echo_reply(our_id, our_seq)), 24), raw, 0, {}},
        reply_case{"bytes past the total length ignored", [] { auto b = ipv4(dest, client, 1, echo_reply(our_id, our_seq)); b.push_back(0xee); return b; }(), raw, 0, echo, dest}));

// With no IP header to read, the sender passed in decides whether an echo reply came from the
// destination, and it becomes `from` in an accepted answer. In the last case the parser meets
// 0x45, the start of an IPv4 header, where the ICMP type belongs; as a type that is 69, which is
// no answer.
INSTANTIATE_TEST_SUITE_P(
    DatagramSocket, ParseReply,
    testing::Values(
        reply_case{"echo reply from the destination", echo_reply(our_id, our_seq), dgram, dest, echo, dest},
        reply_case{"our key from another host", echo_reply(our_id, our_seq), dgram, router, {}},
        reply_case{"reply to an earlier probe", echo_reply(our_id, our_seq + 1), dgram, dest, {}},
        reply_case{"time-exceeded quoting our probe", te_ours, dgram, router, expired, router},
        reply_case{"seven bytes", truncated(echo_reply(our_id, our_seq), 7), dgram, dest, {}},
        reply_case{
            "an IP header where ICMP belongs", ipv4(dest, client, 1, echo_reply(our_id, our_seq)), dgram, dest, {}}));

// The size of 100 is deliberately not zero: a null pointer has to be refused on its own account,
// in both framings.
TEST(ParseReply, NullBufferIsNothing) {
    EXPECT_FALSE(parse_icmp_reply(nullptr, 100, key, raw, 0));
    EXPECT_FALSE(parse_icmp_reply(nullptr, 100, key, dgram, dest));
}

struct queued_case {
    const char* what;
    bytes quoted;
    queued_error error;
    std::optional<answer_kind> kind;
    std::uint32_t from = 0;
    std::uint8_t code = 0;
    std::int32_t error_number = 0;
};

void PrintTo(const queued_case& c, std::ostream* out) { *out << c.what; }

// An error as a router or host causes it, with code 0. `offender` is the address that sent the
// ICMP error and `original` the destination of the packet it is about; the latter has to be passed
// separately because the quoted bytes here start at the ICMP header.
queued_error from_icmp(std::uint8_t type, std::optional<std::uint32_t> offender = router, std::uint32_t original = dest,
                       std::uint8_t origin = origin_icmp) {
    return queued_error{origin, type, 0, offender, original};
}

class ParseQueued : public testing::TestWithParam<queued_case> {};

TEST_P(ParseQueued, FindsOnlyErrorsAboutOurProbe) {
    const queued_case& c = GetParam();
    const auto got = parse_queued_error(c.quoted.data(), c.quoted.size(), c.error, key);
    // As in ParseReply, a mismatch has to stop the test before the optionals are dereferenced.
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.what;
    if (got) {
        EXPECT_EQ(got->kind, *c.kind) << c.what;
        EXPECT_EQ(got->from, c.from) << c.what;
        EXPECT_EQ(got->code, c.code) << c.what;
        EXPECT_EQ(got->error, c.error_number) << c.what;
    }
}

// An error raised on this host has no offender and no ICMP type, only an errno. An accepted one is
// therefore expected with `from` 0 and the errno in `error`.
queued_error local_error(int error_number, std::uint32_t original = dest) {
    return queued_error{origin_local, 0, 0, std::nullopt, original, error_number};
}

// An error counts only if identifier, sequence number and original destination all match, whether
// it came by ICMP or arose locally. An ICMP error without an offender is dropped, as there is
// nobody to name as the sender. The quote cut to 6 bytes still holds the identifier at offsets 4
// and 5 but ends before the sequence number at 6 and 7.
INSTANTIATE_TEST_SUITE_P(
    ErrorQueue, ParseQueued,
    testing::Values(
        queued_case{"time-exceeded from a router", echo_request(our_id, our_seq), from_icmp(11), expired, router},
        queued_case{"unreachable from the destination", echo_request(our_id, our_seq), from_icmp(3, dest), unreachable,
                    dest},
        queued_case{"no offender given", echo_request(our_id, our_seq), from_icmp(11, std::nullopt), {}},
        queued_case{"port unreachable keeps its code", echo_request(our_id, our_seq),
                    queued_error{origin_icmp, 3, 3, dest, dest}, unreachable, dest, 3},
        queued_case{
            "a local error without an errno", echo_request(our_id, our_seq), from_icmp(11, router, dest, 1), {}},
        queued_case{"a local error about our probe is a send error", echo_request(our_id, our_seq),
                    local_error(EMSGSIZE), answer_kind::send_error, 0, 0, EMSGSIZE},
        queued_case{"a local error about another probe", echo_request(our_id, our_seq - 1), local_error(EMSGSIZE), {}},
        queued_case{"a local error about another host",
                    echo_request(our_id, our_seq),
                    local_error(EMSGSIZE, ip("203.0.113.9")),
                    {}},
        queued_case{"source quench", echo_request(our_id, our_seq), from_icmp(4), {}},
        queued_case{"about an earlier probe", echo_request(our_id, our_seq - 1), from_icmp(11), {}},
        queued_case{"about another identifier", echo_request(our_id ^ 1, our_seq), from_icmp(11), {}},
        queued_case{"about a probe to another host",
                    echo_request(our_id, our_seq),
                    from_icmp(11, router, ip("203.0.113.9")),
                    {}},
        queued_case{"quoting an echo reply", echo_reply(our_id, our_seq), from_icmp(11), {}},
        queued_case{"quote cut short", truncated(echo_request(our_id, our_seq), 6), from_icmp(11), {}}));

TEST(InternetChecksum, MatchesKnownSums) {
    // The worked example of RFC 1071, an odd length, and an all-ones word.
    const bytes rfc{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    // The words add up to 0x2ddf0; folding the carry back in gives 0xddf2, whose complement is
    // 0x220d.
    EXPECT_EQ(internet_checksum(rfc.data(), rfc.size()), 0x220d);
    const bytes odd{0x01};
    // A last odd byte counts as the high half of a word padded with zero: 0x0100, complemented to
    // 0xfeff.
    EXPECT_EQ(internet_checksum(odd.data(), odd.size()), 0xfeff);
    const bytes carry{0xff, 0xff, 0x00, 0x01};
    // 0xffff + 0x0001 overflows to 0x10000. The carry is added back at the low end, giving 0x0001
    // and the complement 0xfffe; dropping it would give 0xffff.
    EXPECT_EQ(internet_checksum(carry.data(), carry.size()), 0xfffe);
}

TEST(BuildEchoRequest, LaysOutTypeKeyAndAValidChecksum) {
    // The second and third pairs make the sum overflow 16 bits: 0x0800 + 0x1234 + 0xfffe is
    // 0x11a32, so the carry has to be folded in.
    for (const auto& [id, seq] : {std::pair<std::uint16_t, std::uint16_t>{0, 0}, {0x1234, 0xfffe}, {0xffff, 1}}) {
        const auto p = build_echo_request(id, seq);
        EXPECT_EQ(p[0], 8);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ((p[4] << 8) | p[5], id);
        EXPECT_EQ((p[6] << 8) | p[7], seq);
        // Summing a message together with its own correct checksum gives 0, so the expected
        // checksum need not be worked out for each pair.
        EXPECT_EQ(internet_checksum(p.data(), p.size()), 0) << id << " " << seq;
    }
}

// A quote of our probe padded to `original` bytes, then `extensions` (a structure or nothing).
bytes quote_with(std::size_t original, const bytes& extensions, std::uint16_t seq = our_seq) {
    // The quoted probe is 20 + 8 = 28 bytes. `original` has to be at least that, or the resize
    // would cut into the probe and it would no longer match the key.
    bytes b = our_probe_quoted(our_id, seq);
    b.resize(original, 0);
    test::append(b, extensions);
    return b;
}

// A time exceeded or unreachable whose length field gives `words` of original datagram.
bytes error_with(std::uint8_t type, std::uint8_t words, const bytes& quoted) {
    // The length field counts 32-bit words, so 32 stands for 128 bytes and 40 for 160. It has to
    // agree with the size given to quote_with; 0 means that no length is given.
    return test::icmp(type, 0, words, 0, quoted);
}

struct carried_case {
    const char* what;
    bytes packet; // with the IPv4 header, as a raw socket hands it over
    std::size_t labels = 0;
    std::optional<std::uint32_t> index; // of the interface carried; none without one
};

void PrintTo(const carried_case& c, std::ostream* out) { *out << c.what; }

class CarriedExtensions : public testing::TestWithParam<carried_case> {};

TEST_P(CarriedExtensions, AnswersCarryWhatTheRouterSaid) {
    const carried_case& c = GetParam();
    // The same answer goes through both framings, as the extensions must not depend on whether the
    // IP header is there.
    for (const icmp_framing framing : {raw, dgram}) {
        SCOPED_TRACE(framing == raw ? "raw" : "icmp only");
        const bytes& all = c.packet;
        // Drops a 20-byte outer header, so packets in this suite must be built without outer IP
        // options.
        const bytes icmp_only(all.begin() + 20, all.end());
        const auto got = framing == raw ? parse_icmp_reply(all.data(), all.size(), key, raw, 0)
                                        : parse_icmp_reply(icmp_only.data(), icmp_only.size(), key, dgram, router);
        ASSERT_TRUE(got);
        const reply_extensions& e = got->extensions;
        ASSERT_EQ(e.label_count, c.labels);
        if (c.labels == 2) {
            EXPECT_EQ(e.labels[0].value, 16000u);
            EXPECT_EQ(e.labels[0].exp, 5);
            EXPECT_FALSE(e.labels[0].bottom);
            EXPECT_EQ(e.labels[1].value, 299792u);
            EXPECT_TRUE(e.labels[1].bottom);
            EXPECT_EQ(e.labels[1].ttl, 254);
        }
        ASSERT_EQ(e.has_interface, c.index.has_value());
        if (c.index) {
            EXPECT_EQ(e.index, *c.index);
            EXPECT_EQ(e.name_text(), "eth0");
            EXPECT_EQ(to_text(e.address), "192.0.2.33");
            EXPECT_TRUE(e.has_mtu);
            EXPECT_EQ(e.mtu, 1500u);
        }
    }
}

bytes labels_and_interface() {
    bytes objects = test::two_labels();
    test::append(objects, test::full_interface());
    return objects;
}

// The bad checksum and the plain error still have to be accepted as answers, since the test
// asserts a result before it looks at the extensions: an unreadable structure costs the
// extensions, not the reply. The third case gives no length, so its structure is found at 128
// bytes by its checksum.
INSTANTIATE_TEST_SUITE_P(
    Extensions, CarriedExtensions,
    testing::Values(
        carried_case{"labels and interface in a time exceeded",
                     ipv4(router, client, 1, error_with(11, 32, quote_with(128, test::structure(labels_and_interface())))),
                     2, 7},
        carried_case{"labels in an unreachable with a longer quote",
                     ipv4(dest, client, 1, error_with(3, 40, quote_with(160, test::structure(test::two_labels())))), 2,
                     std::nullopt},
        carried_case{"an interface at 128 bytes without a length field",
                     ipv4(router, client, 1, error_with(11, 0, quote_with(128, test::structure(test::full_interface())))),
                     0, 7},
        carried_case{"a bad checksum carries nothing",
                     [] {
                         bytes s = test::structure(labels_and_interface());
                         // Flips one bit of the structure's checksum, which fills its bytes 2 and
                         // 3, and leaves the objects as they were.
                         s[2] ^= 1;
                         return ipv4(router, client, 1, error_with(11, 32, quote_with(128, s)));
                     }(),
                     0, std::nullopt},
        carried_case{"a plain time exceeded carries nothing", ipv4(router, client, 1, icmp_error(11, 0, our_probe_quoted())),
                     0, std::nullopt}));

// The error queue hands over the quote from our ICMP header on, the kernel's offset of the
// structure beside it.
TEST(ParseQueued, CarriesExtensionsWhereTheKernelFoundThem) {
    // Zeros fill the space after the echo request, so the structure starts exactly `at` bytes into
    // the quote.
    const auto quoted = [](std::size_t at, const bytes& structure) {
        bytes b = echo_request(our_id, our_seq);
        b.resize(at, 0);
        test::append(b, structure);
        return b;
    };
    const auto carried = [](const bytes& q, std::uint16_t at) {
        queued_error e = from_icmp(11);
        // An offset of 0 means that the kernel reported none, and the parser falls back to the
        // fixed place.
        e.extensions_at = at;
        const auto got = parse_queued_error(q.data(), q.size(), e, key);
        EXPECT_TRUE(got);
        return got ? got->extensions : reply_extensions{};
    };
    const bytes checked = test::structure(labels_and_interface());
    const bytes unchecked = test::structure(labels_and_interface(), false);
    struct row {
        const char* what;
        bytes quote;
        std::uint16_t at;
        bool read;
    };
    // The fallback is 128 - 20 = 108, because the quote lacks the 20-byte IP header. A structure
    // at 140 can thus be reached only through the offset, and there it may lack a checksum; at the
    // fallback it may not. In the third row the offset points into zero padding, and the structure
    // at 140 must not be searched for.
    const row rows[] = {
        {"at the kernel's offset", quoted(140, checked), 140, true},
        {"at the kernel's offset, no checksum", quoted(140, unchecked), 140, true},
        {"elsewhere than the kernel's offset", quoted(140, checked), 108, false},
        {"108 bytes in (128 with the quoted header) without an offset", quoted(108, checked), 0, true},
        {"there without an offset, no checksum", quoted(108, unchecked), 0, false},
        {"no structure at all", echo_request(our_id, our_seq), 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const reply_extensions e = carried(r.quote, r.at);
        EXPECT_EQ(!e.empty(), r.read);
        if (r.read) {
            EXPECT_EQ(e.label_count, 2);
            EXPECT_EQ(e.labels[1].value, 299792u);
            EXPECT_EQ(e.index, 7u);
        }
    }
}

} // namespace
} // namespace hop
