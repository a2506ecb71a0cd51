/*
 * Checks the text lines that carry probe requests to a helper and its answers back, from both
 * ends. Request tables go through parse_request, with accepted rows written back by
 * format_request; helper lines are built by the format functions and read again by
 * parse_helper_line. The formatters end a line with a newline while the parsers take it without
 * one, so round trips cut the last character first. Accepted rows sit on the limits of the grammar
 * and refused rows just past them, so moving a limit means changing both kinds of table.
 */
#include "probe/probe_protocol.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hop {
namespace {

ip_address ip(const char* text) {
    if (const auto v6 = parse_ip6_address(text)) return *v6;
    return ip_address::from_network_order(inet_addr(text));
}

// One request line and the fields it must parse into. The destination is kept without its zone,
// which goes into scope_id: "fe80::1%3" is expected as "fe80::1" with scope 3.
struct good_request {
    std::string line;
    std::uint32_t id;
    const char* destination;
    int ttl, tos, timeout_ms;
    bool loopback;
    // Last and defaulted, so that rows without a zone can leave it out and still check that the
    // parser reports 0.
    std::uint32_t scope_id = 0;
};

// A row passes only if its line is the exact text format_request would write, so new rows need
// canonical spelling: single spaces, no leading zeros, and IPv6 in its shortest form.
TEST(ProbeProtocolRequest, GoodLinesParseAndFormatBack) {
    const std::vector<good_request> cases{
        {"probe 0 127.0.0.1 1 0 1 loopback", 0, "127.0.0.1", 1, 0, 1, true},
        {"probe 7 203.0.113.2 29 8 5000", 7, "203.0.113.2", 29, 8, 5000, false},
        {"probe 4294967295 223.255.255.254 255 255 600000", 4294967295u, "223.255.255.254", 255, 255, 600000, false},
        {"probe 12 1.0.0.0 64 0 1", 12, "1.0.0.0", 64, 0, 1, false},
        // Asking for a loopback probe does not make a probe of another address one.
        {"probe 13 192.0.2.1 64 0 1 loopback", 13, "192.0.2.1", 64, 0, 1, true},
        {"probe 14 127.255.255.254 64 0 2000 loopback", 14, "127.255.255.254", 64, 0, 2000, true},
        // IPv6 in its canonical text; a link-local destination with its interface index.
        {"probe 15 2001:db8::1 64 0 1000", 15, "2001:db8::1", 64, 0, 1000, false},
        {"probe 16 ::1 1 0 1 loopback", 16, "::1", 1, 0, 1, true},
        {"probe 17 fe80::1%3 255 255 600000", 17, "fe80::1", 255, 255, 600000, false, 3},
        {"probe 18 2001:db8:ffff:ffff:ffff:ffff:ffff:ffff 29 0 5000", 18, "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", 29,
         0, 5000, false},
        {"probe 19 fe80::ffff:ffff:ffff:ffff%4294967295 1 0 1", 19, "fe80::ffff:ffff:ffff:ffff", 1, 0, 1, false,
         4294967295u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const parsed_request parsed = parse_request(c.line);
        // An ASSERT rather than an EXPECT, because the lines below dereference the optional. A
        // failure here ends the whole test, so the rows after it are not run.
        ASSERT_TRUE(parsed.request.has_value());
        // These lines name no method, and a line without one means an ICMP probe.
        EXPECT_EQ(parsed.request->method, probe_method::icmp);
        EXPECT_FALSE(parsed.cancel.has_value());
        EXPECT_EQ(parsed.request->id, c.id);
        EXPECT_EQ(parsed.request->destination, ip(c.destination));
        EXPECT_EQ(parsed.request->scope_id, c.scope_id);
        EXPECT_EQ(parsed.request->ttl, c.ttl);
        EXPECT_EQ(parsed.request->tos, c.tos);
        EXPECT_EQ(parsed.request->timeout_ms, c.timeout_ms);
        EXPECT_EQ(parsed.request->loopback, c.loopback);
        // Closes the round trip: the fields just checked must give back the same text, plus the
        // newline that parse_request does not take.
        EXPECT_EQ(format_request(*parsed.request), c.line + "\n");
    }
}

// After the timeout come the method word, the port and the flow, with "loopback" still last. The
// same order is needed when the request is written back.
TEST(ProbeProtocolRequest, UdpAndTcpRequestsNameTheirPortAndFlow) {
    struct method_case {
        std::string line;
        probe_method method;
        int port, flow;
        bool loopback;
    };
    // Covers the ends of both ranges: ports 1 and 65535, flows 0 and 15. Port 0, port 65536 and
    // flow 16 are in the table of refused lines.
    const std::vector<method_case> cases{
        {"probe 1 203.0.113.2 5 8 5000 udp 33434 0", probe_method::udp, 33434, 0, false},
        {"probe 2 203.0.113.2 5 8 5000 tcp 443 15", probe_method::tcp, 443, 15, false},
        {"probe 3 127.0.0.1 255 0 1 udp 65535 3 loopback", probe_method::udp, 65535, 3, true},
        {"probe 4294967295 223.255.255.254 255 255 600000 tcp 1 15 loopback", probe_method::tcp, 1, 15, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const parsed_request parsed = parse_request(c.line);
        ASSERT_TRUE(parsed.request.has_value());
        EXPECT_EQ(parsed.request->method, c.method);
        EXPECT_EQ(parsed.request->port, c.port);
        EXPECT_EQ(parsed.request->flow, c.flow);
        EXPECT_EQ(parsed.request->loopback, c.loopback);
        const std::string line = format_request(*parsed.request);
        EXPECT_EQ(line, c.line + "\n");
        // The size counted here includes the newline, and it has to stay strictly below
        // max_line_length.
        EXPECT_LT(line.size(), max_line_length);
    }
    // Out-of-bounds fields are written clamped, so that what is written parses.
    probe_request wild;
    wild.destination = ip("192.0.2.1");
    wild.timeout_ms = 10;
    wild.method = probe_method::tcp;
    wild.port = 70000;
    wild.flow = -3;
    // Port 70000 is cut to 65535 and flow -3 is raised to 0. The ID, TTL and TOS were not set
    // above and must still come out as values the parser accepts: 0, 1 and 0.
    EXPECT_EQ(format_request(wild), "probe 0 192.0.2.1 1 0 10 tcp 65535 0\n");
}

TEST(ProbeProtocolRequest, CancelNamesTheProbeToForget) {
    // The smallest ID, an ordinary one and the largest that 32 bits hold.
    for (const std::uint32_t id : {0u, 17u, 4294967295u}) {
        const std::string line = format_cancel(id);
        const parsed_request parsed = parse_request(std::string_view(line).substr(0, line.size() - 1));
        // Comparing the optional with a plain number also fails when it is empty, so no separate
        // has_value check is needed.
        EXPECT_EQ(parsed.cancel, id) << line;
        EXPECT_FALSE(parsed.request.has_value());
    }
}

// A line that must be refused and the error it must give. The ID is empty when the line fails
// before a valid ID has been read, as in "probe 01 ...", and filled in for errors found after it.
struct bad_request {
    std::string line;
    request_error error;
    std::optional<std::uint32_t> id; // the ID the refusal names
};

TEST(ProbeProtocolRequest, MalformedLinesAreRefusedWithTheirReason) {
    // Some rows depend on exact bytes. The explicit length 24 keeps the final NUL, which a plain
    // literal would lose; it spoils the timeout field. A trailing space after the TOS is an empty
    // timeout, but after a complete request it is an extra field. The row with 200 x's is 225
    // characters long and must report too_long, not extra_fields, while still naming ID 9. "icmp"
    // is refused as a word of its own, since ICMP is requested by naming no method.
    const std::vector<bad_request> cases{
        {"", request_error::bad_command, std::nullopt},
        {"ping 1 127.0.0.1 1 0 10", request_error::bad_command, std::nullopt},
        {"PROBE 1 127.0.0.1 1 0 10", request_error::bad_command, std::nullopt},
        {" probe 1 127.0.0.1 1 0 10", request_error::bad_command, std::nullopt},
        {"probe", request_error::bad_id, std::nullopt},
        {"probe -1 127.0.0.1 1 0 10", request_error::bad_id, std::nullopt},
        {"probe 4294967296 127.0.0.1 1 0 10", request_error::bad_id, std::nullopt},
        {"probe 01 127.0.0.1 1 0 10", request_error::bad_id, std::nullopt},
        {"probe +1 127.0.0.1 1 0 10", request_error::bad_id, std::nullopt},
        {"probe 1", request_error::bad_address, 1},
        {"probe 1  127.0.0.1 1 0 10", request_error::bad_address, 1},
        {"probe 2 127.0.0 1 0 10", request_error::bad_address, 2},
        {"probe 2 127.0.0.1.5 1 0 10", request_error::bad_address, 2},
        {"probe 2 256.0.0.1 1 0 10", request_error::bad_address, 2},
        {"probe 2 127.00.0.1 1 0 10", request_error::bad_address, 2},
        {"probe 2 127..0.1 1 0 10", request_error::bad_address, 2},
        {"probe 2 localhost 1 0 10", request_error::bad_address, 2},
        // IPv6 only in the one text to_text writes: lower case, "::" for the longest zero run,
        // no leading zeros, no brackets; a zone only as a non-zero decimal on a link-local one.
        {"probe 2 2001:DB8::1 1 0 10", request_error::bad_address, 2},
        {"probe 2 2001:db8:0:0:0:0:0:1 1 0 10", request_error::bad_address, 2},
        {"probe 2 2001:0db8::1 1 0 10", request_error::bad_address, 2},
        {"probe 2 [2001:db8::1] 1 0 10", request_error::bad_address, 2},
        {"probe 2 2001:db8::1::2 1 0 10", request_error::bad_address, 2},
        {"probe 2 2001:db8::1%3 1 0 10", request_error::bad_address, 2},
        {"probe 2 fe80::1%eth0 1 0 10", request_error::bad_address, 2},
        {"probe 2 fe80::1%0 1 0 10", request_error::bad_address, 2},
        {"probe 2 fe80::1%03 1 0 10", request_error::bad_address, 2},
        {"probe 2 fe80::1%4294967296 1 0 10", request_error::bad_address, 2},
        {"probe 2 fe80::1% 1 0 10", request_error::bad_address, 2},
        {"probe 3 127.0.0.1 0 0 10", request_error::bad_ttl, 3},
        {"probe 3 127.0.0.1 256 0 10", request_error::bad_ttl, 3},
        {"probe 3 127.0.0.1", request_error::bad_ttl, 3},
        {"probe 4 127.0.0.1 1 256 10", request_error::bad_tos, 4},
        {"probe 4 127.0.0.1 1", request_error::bad_tos, 4},
        {"probe 5 127.0.0.1 1 0 600001", request_error::bad_timeout, 5},
        {"probe 5 127.0.0.1 1 0 99999999999999999999999", request_error::bad_timeout, 5},
        {"probe 5 127.0.0.1 1 0 10\r", request_error::bad_timeout, 5},
        {"probe 5 127.0.0.1 1 0 ", request_error::bad_timeout, 5},
        {"probe 5 127.0.0.1 1 0", request_error::bad_timeout, 5},
        {"probe 6 127.0.0.1 1 0 10 ", request_error::extra_fields, 6},
        {"probe 6 127.0.0.1 1 0 10 x", request_error::extra_fields, 6},
        {std::string("probe 8 127.0.0.1 1 0 1\0", 24), request_error::bad_timeout, 8},
        {"probe 9 127.0.0.1 1 0 10 " + std::string(200, 'x'), request_error::too_long, 9},
        {"probe 6 127.0.0.1 1 0 10 loopbacks", request_error::extra_fields, 6},
        {"probe 6 127.0.0.1 1 0 10 loopback ", request_error::extra_fields, 6},
        {"probe 6 127.0.0.1 1 0 10 loopback loopback", request_error::extra_fields, 6},
        // The method's fields: the port and the flow within their bounds, in their place.
        {"probe 10 192.0.2.1 1 0 10 udp", request_error::bad_port, 10},
        {"probe 10 192.0.2.1 1 0 10 udp 0 0", request_error::bad_port, 10},
        {"probe 10 192.0.2.1 1 0 10 tcp 65536 0", request_error::bad_port, 10},
        {"probe 10 192.0.2.1 1 0 10 tcp 0443 0", request_error::bad_port, 10},
        {"probe 10 192.0.2.1 1 0 10 tcp 443", request_error::bad_flow, 10},
        {"probe 10 192.0.2.1 1 0 10 tcp 443 16", request_error::bad_flow, 10},
        {"probe 10 192.0.2.1 1 0 10 udp 33434 -1", request_error::bad_flow, 10},
        {"probe 10 192.0.2.1 1 0 10 udp 33434 0 x", request_error::extra_fields, 10},
        {"probe 10 192.0.2.1 1 0 10 icmp", request_error::extra_fields, 10},
        {"probe 10 192.0.2.1 1 0 10 UDP 33434 0", request_error::extra_fields, 10},
        {"probe 10 127.0.0.1 1 0 10 loopback udp 33434 0", request_error::extra_fields, 10},
        {"probe 10 127.0.0.1 1 0 10 udp 33434 0 loopback x", request_error::extra_fields, 10},
        {"cancel", request_error::bad_id, std::nullopt},
        {"cancel 01", request_error::bad_id, std::nullopt},
        {"cancel 5 6", request_error::extra_fields, 5},
        {"cancel 5 ", request_error::extra_fields, 5},
        {"cancel  5", request_error::bad_id, std::nullopt},
    };
    for (const auto& c : cases) {
        // The brackets make an empty line or a trailing space visible in the failure message.
        SCOPED_TRACE("[" + c.line + "]");
        const parsed_request parsed = parse_request(c.line);
        EXPECT_FALSE(parsed.request.has_value());
        EXPECT_EQ(parsed.refusal.error, c.error);
        // Both sides are optionals, so an expected nullopt matches only a refusal without an ID;
        // an ID of 0 would not pass for it.
        EXPECT_EQ(parsed.refusal.id, c.id);
    }
}

// Well-formed requests the helper will not send: destinations a trace has no business with,
// and timeouts too short to wait for anything.
TEST(ProbeProtocolRequest, RefusedDestinationsAndTimeoutsNameTheirReason) {
    // These lines are well formed, so the refusal comes from what they ask. The word "loopback"
    // lifts only the loopback refusal: multicast, broadcast and unspecified destinations stay
    // refused with it. That is why "::1 ... tcp 443 1 loopback" gets as far as bad_family, while
    // ff02::1 with tcp stops earlier at multicast. A timeout of 0 gives short_timeout here,
    // whereas 600001 is outside the grammar and gives bad_timeout.
    const std::vector<bad_request> cases{
        {"probe 1 224.0.0.1 64 0 1000", request_error::multicast, 1},
        {"probe 1 239.255.255.250 64 0 1000", request_error::multicast, 1},
        {"probe 1 230.1.2.3 64 0 1000 loopback", request_error::multicast, 1},
        {"probe 2 255.255.255.255 64 0 1000", request_error::broadcast, 2},
        {"probe 2 255.255.255.255 64 0 1000 loopback", request_error::broadcast, 2},
        {"probe 3 0.0.0.0 64 0 1000", request_error::unspecified, 3},
        {"probe 3 0.255.255.255 64 0 1000 loopback", request_error::unspecified, 3},
        {"probe 4 127.0.0.1 64 0 1000", request_error::loopback, 4},
        {"probe 4 127.255.255.255 64 0 1000", request_error::loopback, 4},
        {"probe 5 203.0.113.2 64 0 0", request_error::short_timeout, 5},
        {"probe 5 127.0.0.1 64 0 0 loopback", request_error::short_timeout, 5},
        {"probe 7 ff02::1 64 0 1000", request_error::multicast, 7},
        {"probe 7 ff0e::1 64 0 1000 loopback", request_error::multicast, 7},
        {"probe 7 :: 64 0 1000", request_error::unspecified, 7},
        {"probe 7 ::1 64 0 1000", request_error::loopback, 7},
        {"probe 7 ::ffff:192.0.2.1 64 0 1000", request_error::bad_address, 7},
        // A link-local destination needs its interface.
        {"probe 7 fe80::1 64 0 1000", request_error::bad_address, 7},
        // UDP and TCP probes go to IPv4 only; the IPv6 destination's own refusals come first.
        {"probe 8 2001:db8::1 64 0 1000 udp 33434 0", request_error::bad_family, 8},
        {"probe 8 ::1 64 0 1000 tcp 443 1 loopback", request_error::bad_family, 8},
        {"probe 8 fe80::1%2 64 0 1000 udp 33434 15", request_error::bad_family, 8},
        {"probe 8 ff02::1 64 0 1000 tcp 443 0", request_error::multicast, 8},
        // The form is checked before the destination: a bad TTL is told as such.
        {"probe 6 224.0.0.1 0 0 1000", request_error::bad_ttl, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.line + "]");
        const parsed_request parsed = parse_request(c.line);
        EXPECT_FALSE(parsed.request.has_value());
        EXPECT_EQ(parsed.refusal.error, c.error);
        // A request refused for its destination or timeout must still carry its ID, so that the
        // sender can tell which probe was turned down.
        EXPECT_EQ(parsed.refusal.id, c.id);
    }
}

// A line holds the ID, the kind, the address, the round trip in microseconds and one last number.
// That number is the ICMP code for unreachable and the error for send-error, so code 13 and error
// 101 both land in the same place.
TEST(ProbeProtocolAnswer, EveryKindRoundTrips) {
    // The size is fixed here and the loop below indexes lines with the same i, so a new case needs
    // this count raised and its text added at the same position.
    std::vector<probe_answer> answers(8);
    answers[0] = {1, {reply_kind::echo_reply, ip("203.0.113.2"), 0, 0, 1234}};
    answers[1] = {2, {reply_kind::time_exceeded, ip("192.0.2.2"), 0, 0, 87}};
    // 600000000 microseconds is the longest round trip a line can carry, equal to the longest
    // timeout a request may ask for, 600000 ms.
    answers[2] = {3, {reply_kind::unreachable, ip("198.51.100.6"), 13, 0, 600000000}};
    answers[3] = {4294967295u, {reply_kind::timeout, {}, 0, 0, 0}};
    answers[4] = {5, {reply_kind::send_error, {}, 0, 101, 0}};
    // 4095 is the highest error number the grammar takes; 4096 is among the lines refused at the
    // end.
    answers[5] = {0, {reply_kind::send_error, {}, 0, 4095, 0}};
    answers[6] = {6, {reply_kind::time_exceeded, ip("2001:db8:1::2"), 0, 0, 88}};
    // Only the longest run of zeros is shortened: the three zero groups after db8 become "::", and
    // the single one after ffff stays as 0.
    answers[7] = {7, {reply_kind::unreachable, ip("2001:db8::ffff:0:1"), 4, 0, 9}};
    const std::vector<std::string> lines{
        "1 echo-reply 203.0.113.2 1234 0\n",
        "2 time-exceeded 192.0.2.2 87 0\n",
        "3 unreachable 198.51.100.6 600000000 13\n",
        "4294967295 timeout 0.0.0.0 0 0\n",
        "5 send-error 0.0.0.0 0 101\n",
        "0 send-error 0.0.0.0 0 4095\n",
        "6 time-exceeded 2001:db8:1::2 88 0\n",
        "7 unreachable 2001:db8::ffff:0:1 9 4\n",
    };
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::string line = format_answer(answers[i]);
        EXPECT_EQ(line, lines[i]);
        const auto parsed = parse_helper_line(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(parsed.has_value()) << line;
        // The kind of line is settled before its answer fields are read, since a greeting or a
        // refusal would leave nothing meaningful to compare.
        ASSERT_EQ(parsed->what, helper_line::type::answer);
        const probe_reply& got = parsed->answer.reply;
        const probe_reply& want = answers[i].reply;
        EXPECT_EQ(parsed->answer.id, answers[i].id);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.address, want.address);
        EXPECT_EQ(got.icmp_code, want.icmp_code);
        EXPECT_EQ(got.error, want.error);
        EXPECT_EQ(got.rtt_us, want.rtt_us);
    }
}

// Values the grammar cannot carry are written inside its bounds, so a line always parses.
TEST(ProbeProtocolAnswer, OutOfBoundValuesAreClampedOnWriting) {
    // A negative round trip, as from a clock set back, is written as 0.
    EXPECT_EQ(format_answer({9, {reply_kind::echo_reply, ip("10.0.0.1"), 0, 0, -5}}), "9 echo-reply 10.0.0.1 0 0\n");
    EXPECT_EQ(format_answer({9, {reply_kind::echo_reply, ip("10.0.0.1"), 0, 0, 700000000000}}),
              "9 echo-reply 10.0.0.1 600000000 0\n");
    // Three values change here: the address and the round trip are dropped, since a send-error
    // carries neither, and error 0 becomes 1, because parse_helper_line refuses a send-error whose
    // number is 0.
    EXPECT_EQ(format_answer({9, {reply_kind::send_error, ip("10.0.0.1"), 0, 0, 55}}), "9 send-error 0.0.0.0 0 1\n");
    // A timeout line has one form after its ID, so the address, code 3, error 7 and round trip 55
    // all disappear.
    EXPECT_EQ(format_answer({9, {reply_kind::timeout, ip("10.0.0.1"), 3, 7, 55}}), "9 timeout 0.0.0.0 0 0\n");
}

TEST(ProbeProtocolHelperLine, GreetingsAndRefusalsRoundTrip) {
    auto parse = [](const std::string& line) { return parse_helper_line(line.substr(0, line.size() - 1)); };
    const auto ready = parse(format_ready());
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->what, helper_line::type::ready);
    const auto fatal = parse(format_fatal(1));
    ASSERT_TRUE(fatal);
    EXPECT_EQ(fatal->what, helper_line::type::fatal);
    EXPECT_EQ(fatal->fatal_error, 1);
    // Walks the error values from 0 up to last_request_error, so the enumerators must be
    // contiguous and that constant must name the highest. A new error added beyond it would not be
    // tried here.
    for (int e = 0; e <= static_cast<int>(last_request_error); ++e) {
        // Each error is tried without an ID and with one, since a refusal may come before the ID
        // could be read.
        for (const std::optional<std::uint32_t> id :
             {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{77}}) {
            const request_refusal refusal{id, static_cast<request_error>(e)};
            const std::string line = format_refusal(refusal);
            const auto parsed = parse(line);
            ASSERT_TRUE(parsed) << line;
            EXPECT_EQ(parsed->what, helper_line::type::refusal);
            EXPECT_EQ(parsed->refusal.id, id);
            EXPECT_EQ(parsed->refusal.error, refusal.error);
        }
    }
    // A round trip alone would still pass if writer and parser changed together, so this fixes the
    // text itself: "-" takes the place of the missing ID.
    EXPECT_EQ(format_refusal({std::nullopt, request_error::bad_id}), "- error bad-id\n");
    const auto setuid = parse(format_setuid_refusal());
    ASSERT_TRUE(setuid);
    // This refusal has a type of its own, distinct from the refusal of a single request.
    EXPECT_EQ(setuid->what, helper_line::type::setuid);
}

TEST(ProbeProtocolHelperLine, LinesOutsideTheGrammarAreNotTrusted) {
    for (const std::string line : {
             "",
             "ready ",
             "ready 1",
             "fatal",
             "fatal 0",
             "fatal 4096",
             "- error",
             "x error bad-id",
             "1 error nonsense",
             "1 echo-reply 10.0.0.1 5",
             "1 echo-reply 10.0.0.1 5 256",
             "1 reply 10.0.0.1 5 0",
             "1 timeout 10.0.0.1 0 0",
             "1 timeout 0.0.0.0 5 0",
             "1 timeout 0.0.0.0 0 3",
             "1 send-error 0.0.0.0 0 0",
             "1 send-error 0.0.0.0 0 4096",
             "1 echo-reply 10.0.0.1 600000001 0",
             "1  echo-reply 10.0.0.1 5 0",
             "1 echo-reply 10.0.0.1 5 0 0",
             "1 echo-reply 10.0.0.1 5 0\r",
             "01 echo-reply 10.0.0.1 5 0",
             // An answer's IPv6 address in its one text, and without a zone.
             "1 echo-reply 2001:DB8::1 5 0",
             "1 echo-reply 2001:db8:0::1 5 0",
             "1 echo-reply fe80::1%2 5 0",
             "1 timeout :: 0 0",
             "refused",
             "refused setgid",
             "refused setuid now",
         }) {
        EXPECT_FALSE(parse_helper_line(line).has_value()) << "[" << line << "]";
    }
}

} // namespace
} // namespace hop
