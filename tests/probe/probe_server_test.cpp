// The helper's request loop over a stand-in network and a clock of the test's own: what it
// sends, what it refuses, and its budget, with no packet leaving.

#include "probe/probe_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../platform/linux/packet6_builder.h"
#include "../platform/linux/packet_builder.h"
#include "base/byte_order.h"

namespace hop {
namespace {

using test::ip;

struct sent_probe {
    std::uint32_t destination;
    int ttl, tos;
    std::uint16_t identifier, sequence;
};

struct sent_probe6 {
    ip_address destination;
    std::uint32_t scope_id;
    int hop_limit, traffic_class;
    std::uint8_t type;
    std::uint16_t identifier, sequence;
};

class fake_network final : public probe_network {
public:
    int send6(const std::uint8_t* packet, std::size_t size, const ip_address& destination, std::uint32_t scope_id,
              int hop_limit, int traffic_class) override {
        EXPECT_GE(size, 8u);
        sent6.push_back({destination, scope_id, hop_limit, traffic_class, packet[0],
                         static_cast<std::uint16_t>(packet[4] << 8 | packet[5]),
                         static_cast<std::uint16_t>(packet[6] << 8 | packet[7])});
        return send_error;
    }
    std::vector<sent_probe6> sent6;
    int fd() const override { return -1; }
    int send(const std::uint8_t* packet, std::size_t size, std::uint32_t destination, int ttl, int tos) override {
        EXPECT_EQ(size, echo_request_size);
        sent.push_back({destination, ttl, tos, static_cast<std::uint16_t>(packet[4] << 8 | packet[5]),
                        static_cast<std::uint16_t>(packet[6] << 8 | packet[7])});
        return send_error;
    }
    ssize_t receive(datagram_buffer&) override {
        errno = EAGAIN;
        return -1;
    }
    std::vector<std::uint32_t> broadcast_addresses() override {
        ++broadcast_asked;
        return broadcasts;
    }

    int send_segment(std::uint8_t protocol, const std::uint8_t* segment, std::size_t size, std::uint32_t destination,
                     int ttl, int tos) override {
        segments.push_back({protocol, test::bytes(segment, segment + size), destination, ttl, tos});
        return send_error;
    }
    int source_for(std::uint32_t destination, std::uint32_t& source) override {
        if (destination == ip("198.51.100.1")) return ENETUNREACH; // no route there
        source = ip("10.0.0.1");
        return 0;
    }
    int flow_port(probe_method method, int flow, std::uint16_t& port) override {
        port = static_cast<std::uint16_t>((method == probe_method::tcp ? 50000 : 40000) + flow);
        return 0;
    }

    struct segment {
        std::uint8_t protocol;
        test::bytes bytes;
        std::uint32_t destination;
        int ttl, tos;
    };
    std::vector<segment> segments;
    std::vector<sent_probe> sent;
    int send_error = 0;
    std::vector<std::uint32_t> broadcasts;
    int broadcast_asked = 0;
};

constexpr std::int64_t ms = 1000000;
constexpr std::int64_t start_ns = 1000 * ms;

std::string probe_line(int id, const char* to = "192.0.2.1", int timeout_ms = 1000) {
    return "probe " + std::to_string(id) + " " + to + " 64 0 " + std::to_string(timeout_ms) + "\n";
}

class ProbeSession : public testing::Test {
protected:
    void take(const std::string& bytes, std::int64_t at_ns = start_ns) {
        session_.take_requests(bytes, {at_ns, at_ns + wall_offset_ns});
    }
    std::string said() {
        std::string out;
        out.swap(session_.output());
        return out;
    }

    static constexpr std::int64_t wall_offset_ns = 1700000000LL * 1000 * ms;
    fake_network network_;
    probe_session session_{network_, 0x1234, 100, start_ns};
};

TEST_F(ProbeSession, SendsARequestAndAnswersItByItsId) {
    take("probe 7 192.0.2.1 9 8 1000\n");
    ASSERT_EQ(network_.sent.size(), 1u);
    EXPECT_EQ(network_.sent[0].destination, ip("192.0.2.1"));
    EXPECT_EQ(network_.sent[0].ttl, 9);
    EXPECT_EQ(network_.sent[0].tos, 8);
    EXPECT_EQ(network_.sent[0].identifier, 0x1234);
    EXPECT_EQ(network_.sent[0].sequence, 100);
    // A datagram for someone else's probe answers nothing; ours answers with its round trip.
    const auto other = test::ipv4(ip("192.0.2.1"), ip("10.0.0.1"), 1, test::echo_reply(0x1234, 99));
    session_.take_datagram(other.data(), other.size(), start_ns + wall_offset_ns + 2 * ms);
    EXPECT_EQ(said(), "");
    const auto reply = test::ipv4(ip("192.0.2.1"), ip("10.0.0.1"), 1, test::echo_reply(0x1234, 100));
    session_.take_datagram(reply.data(), reply.size(), start_ns + wall_offset_ns + 3 * ms + 500);
    EXPECT_EQ(said(), "7 echo-reply 192.0.2.1 3000 0\n");
    EXPECT_EQ(session_.in_flight(), 0u);

    network_.send_error = ENETUNREACH;
    take("probe 8 192.0.2.1 9 8 1000\n");
    EXPECT_EQ(said(), "8 send-error 0.0.0.0 0 " + std::to_string(ENETUNREACH) + "\n");
    EXPECT_EQ(session_.in_flight(), 0u);
}

// An IPv6 request goes out as an ICMPv6 echo request through the IPv6 socket, with its hop
// limit, traffic class and interface; only the ICMPv6 answer that quotes it answers it, and
// an IPv4 datagram never does.
TEST_F(ProbeSession, SendsAnIpv6RequestAndAnswersItFromAnIcmpv6Reply) {
    take("probe 3 2001:db8::9 7 32 1000\n");
    take("probe 4 fe80::1%5 1 0 1000\n");
    ASSERT_EQ(network_.sent6.size(), 2u);
    EXPECT_TRUE(network_.sent.empty());
    EXPECT_EQ(network_.sent6[0].destination, test::ip6("2001:db8::9"));
    EXPECT_EQ(network_.sent6[0].scope_id, 0u);
    EXPECT_EQ(network_.sent6[0].hop_limit, 7);
    EXPECT_EQ(network_.sent6[0].traffic_class, 32);
    EXPECT_EQ(network_.sent6[0].type, icmp6_type_echo_request);
    EXPECT_EQ(network_.sent6[0].identifier, 0x1234);
    EXPECT_EQ(network_.sent6[1].destination, test::ip6("fe80::1"));
    EXPECT_EQ(network_.sent6[1].scope_id, 5u);
    const std::uint16_t seq = network_.sent6[0].sequence;

    const ip_address router = test::ip6("2001:db8:1::1");
    const auto v4 = test::ipv4(ip("192.0.2.1"), ip("10.0.0.1"), 1, test::echo_reply(0x1234, seq));
    session_.take_datagram(v4.data(), v4.size(), start_ns + wall_offset_ns + ms);
    const auto other = test::echo6(icmp6_type_echo_reply, 0x1234, seq);
    session_.take_datagram6(other.data(), other.size(), router, start_ns + wall_offset_ns + ms);
    EXPECT_EQ(said(), "") << "an echo reply from another host than the destination";
    // A time exceeded that quotes our request.
    const auto quoted =
        test::ipv6(test::ip6("2001:db8::100"), test::ip6("2001:db8::9"), 58, test::echo6(128, 0x1234, seq));
    const auto expired = test::icmp6(icmp6_type_time_exceeded, 0, 0, quoted);
    session_.take_datagram6(expired.data(), expired.size(), router, start_ns + wall_offset_ns + 2 * ms + 700);
    EXPECT_EQ(said(), "3 time-exceeded 2001:db8:1::1 2000 0\n");
    EXPECT_EQ(session_.in_flight(), 1u);

    network_.send_error = ENETUNREACH;
    take("probe 5 2001:db8::9 9 0 1000\n");
    EXPECT_EQ(said(), "5 send-error 0.0.0.0 0 " + std::to_string(ENETUNREACH) + "\n");
}

TEST_F(ProbeSession, RefusesTheRequestBeyondItsInFlightLimitAsBusy) {
    std::string lines;
    for (int id = 1; id <= static_cast<int>(max_probes_in_flight) + 1; ++id) lines += probe_line(id);
    take(lines);
    EXPECT_EQ(network_.sent.size(), max_probes_in_flight);
    EXPECT_EQ(said(), std::to_string(max_probes_in_flight + 1) + " error busy\n");

    // A cancelled probe frees its place, and gets no answer.
    take("cancel 3\n" + probe_line(30) + probe_line(31));
    EXPECT_EQ(network_.sent.size(), max_probes_in_flight + 1);
    EXPECT_EQ(said(), "31 error busy\n");
    // So does one that timed out; its answer says so.
    session_.expire(start_ns + 1000 * ms);
    EXPECT_EQ(session_.in_flight(), 0u);
    const std::string timeouts = said();
    EXPECT_EQ(std::count(timeouts.begin(), timeouts.end(), '\n'), static_cast<long>(max_probes_in_flight));
    EXPECT_EQ(("\n" + timeouts).find("\n3 timeout"), std::string::npos) << timeouts;
    EXPECT_NE(("\n" + timeouts).find("\n30 timeout 0.0.0.0 0 0\n"), std::string::npos) << timeouts;
}

TEST_F(ProbeSession, RefusesTheRequestBeyondItsBudgetAsBusy) {
    // Each probe is cancelled at once, so that only the budget holds them back.
    auto sent_of = [&](int count, std::int64_t at_ns) {
        std::string lines;
        for (int i = 0; i < count; ++i) lines += probe_line(i) + "cancel " + std::to_string(i) + "\n";
        const std::size_t before = network_.sent.size();
        take(lines, at_ns);
        const std::string out = said();
        EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')),
                  count - (network_.sent.size() - before));
        EXPECT_EQ(out.find("error busy") == std::string::npos, network_.sent.size() - before == std::size_t(count))
            << out;
        return static_cast<int>(network_.sent.size() - before);
    };
    const std::int64_t one_probe_ns = 1000 * ms / probe_rate_per_second;
    EXPECT_EQ(sent_of(probe_burst + 5, start_ns), probe_burst);
    EXPECT_EQ(sent_of(5, start_ns + one_probe_ns - 1), 0);
    EXPECT_EQ(sent_of(5, start_ns + one_probe_ns), 1);
    EXPECT_EQ(sent_of(5, start_ns + 3 * one_probe_ns), 2);
    // A clock that goes back earns nothing.
    EXPECT_EQ(sent_of(5, start_ns), 0);
    // A long quiet spell earns no more than a first burst.
    EXPECT_EQ(sent_of(2 * probe_burst, start_ns + 3600 * 1000 * ms), probe_burst);
}

TEST_F(ProbeSession, RefusesTheInterfacesBroadcastAddressesAsTheyAreNow) {
    network_.broadcasts = {ip("192.0.2.255"), ip("198.51.100.127")};
    take(probe_line(1, "192.0.2.255") + probe_line(2, "198.51.100.127") + probe_line(3, "192.0.2.254") +
         probe_line(4, "224.0.0.1") + probe_line(5, "127.0.0.1"));
    EXPECT_EQ(said(), "1 error broadcast\n2 error broadcast\n4 error multicast\n5 error loopback\n");
    ASSERT_EQ(network_.sent.size(), 1u);
    EXPECT_EQ(network_.sent[0].destination, ip("192.0.2.254"));
    EXPECT_EQ(network_.broadcast_asked, 1);

    // An interface changed its address: the helper learns it within a second.
    network_.broadcasts = {ip("192.0.2.254")};
    take(probe_line(6, "192.0.2.254"), start_ns + 999 * ms);
    EXPECT_EQ(said(), "");
    take(probe_line(7, "192.0.2.254") + probe_line(8, "192.0.2.255"), start_ns + 1000 * ms);
    EXPECT_EQ(said(), "7 error broadcast\n");
    EXPECT_EQ(network_.sent.size(), 3u);
}

// What a router on the way sends back about `segment` (IP protocol `protocol`): its IPv4
// header, the ICMP error, our probe's IPv4 header and the segment's first eight bytes.
test::bytes error_about(std::uint8_t type, std::uint8_t code, std::uint8_t protocol, const test::bytes& segment,
                        std::uint32_t from, std::uint32_t probed) {
    const test::bytes quoted(segment.begin(), segment.begin() + 8);
    return test::ipv4(from, ip("10.0.0.1"), 1,
                      test::icmp_error(type, code, test::ipv4(ip("10.0.0.1"), probed, protocol, quoted)));
}

TEST_F(ProbeSession, SendsUdpProbesOfAFlowFromOnePortAndMatchesTheirErrors) {
    take(
        "probe 1 192.0.2.1 3 0 1000 udp 33434 0\nprobe 2 192.0.2.1 4 0 1000 udp 33434 0\n"
        "probe 3 192.0.2.1 4 0 1000 udp 33435 1\n");
    ASSERT_EQ(network_.segments.size(), 3u);
    EXPECT_TRUE(network_.sent.empty()); // no echo request among them
    const auto& first = network_.segments[0];
    const auto& second = network_.segments[1];
    EXPECT_EQ(first.protocol, protocol_udp);
    EXPECT_EQ(first.ttl, 3);
    EXPECT_EQ(second.ttl, 4);
    EXPECT_EQ(first.destination, ip("192.0.2.1"));
    // One flow: the same ports; the checksums (each valid) set the probes apart.
    EXPECT_EQ(test::bytes(first.bytes.begin(), first.bytes.begin() + 4),
              test::bytes(second.bytes.begin(), second.bytes.begin() + 4));
    EXPECT_EQ(first.bytes[0] << 8 | first.bytes[1], 40000);
    EXPECT_EQ(first.bytes[2] << 8 | first.bytes[3], 33434);
    EXPECT_NE(first.bytes[6] << 8 | first.bytes[7], second.bytes[6] << 8 | second.bytes[7]);
    for (const auto& s : network_.segments)
        EXPECT_EQ(transport_checksum(ip("10.0.0.1"), s.destination, protocol_udp, s.bytes.data(), s.bytes.size()), 0);
    // The second flow comes from its own port.
    EXPECT_EQ(network_.segments[2].bytes[0] << 8 | network_.segments[2].bytes[1], 40001);

    // Each error answers the probe it quotes, whichever came first.
    const auto second_error = error_about(11, 0, 17, second.bytes, ip("10.9.9.9"), ip("192.0.2.1"));
    session_.take_datagram(second_error.data(), second_error.size(), start_ns + wall_offset_ns + 4 * ms);
    const auto first_error = error_about(3, 3, 17, first.bytes, ip("192.0.2.1"), ip("192.0.2.1"));
    session_.take_datagram(first_error.data(), first_error.size(), start_ns + wall_offset_ns + 5 * ms);
    // An echo probe's reply does not answer a UDP probe.
    const auto echo = test::ipv4(ip("192.0.2.1"), ip("10.0.0.1"), 1, test::echo_reply(0x1234, 100));
    session_.take_datagram(echo.data(), echo.size(), start_ns + wall_offset_ns + 5 * ms);
    EXPECT_EQ(said(), "2 time-exceeded 10.9.9.9 4000 0\n1 unreachable 192.0.2.1 5000 3\n");
    EXPECT_EQ(session_.in_flight(), 1u);

    // No route to the destination: the probe never leaves.
    take("probe 4 198.51.100.1 4 0 1000 udp 33434 0\n");
    EXPECT_EQ(said(), "4 send-error 0.0.0.0 0 " + std::to_string(ENETUNREACH) + "\n");
    EXPECT_EQ(network_.segments.size(), 3u);
}

TEST_F(ProbeSession, SendsTcpSynsAndTakesTheDestinationsAnswer) {
    take("probe 1 192.0.2.1 9 0 1000 tcp 443 2\nprobe 2 192.0.2.1 10 0 1000 tcp 443 2\n");
    ASSERT_EQ(network_.segments.size(), 2u);
    const auto& syn = network_.segments[1];
    EXPECT_EQ(syn.protocol, protocol_tcp);
    EXPECT_EQ(syn.bytes[13], 0x02);
    EXPECT_EQ(syn.bytes[0] << 8 | syn.bytes[1], 50002);
    EXPECT_EQ(syn.bytes[2] << 8 | syn.bytes[3], 443);
    EXPECT_EQ(transport_checksum(ip("10.0.0.1"), syn.destination, protocol_tcp, syn.bytes.data(), syn.bytes.size()), 0);
    const std::uint32_t sequence = read_be32(syn.bytes.data() + 4);
    EXPECT_NE(sequence, read_be32(network_.segments[0].bytes.data() + 4));

    // The destination's SYN-ACK to the second probe, from its port to ours.
    test::bytes answer;
    test::put16(answer, 443);
    test::put16(answer, 50002);
    test::put16(answer, 0);
    test::put16(answer, 1);
    test::put16(answer, static_cast<std::uint16_t>((sequence + 1) >> 16));
    test::put16(answer, static_cast<std::uint16_t>((sequence + 1) & 0xffff));
    answer.push_back(5 << 4);
    answer.push_back(0x12);
    for (int i = 0; i < 6; ++i) answer.push_back(0);
    const auto segment = test::ipv4(ip("192.0.2.1"), ip("10.0.0.1"), 6, answer);
    // Read from the ICMP socket it is nothing; from the TCP socket it is the answer.
    session_.take_datagram(segment.data(), segment.size(), start_ns + wall_offset_ns + 2 * ms);
    EXPECT_EQ(said(), "");
    session_.take_tcp_segment(segment.data(), segment.size(), start_ns + wall_offset_ns + 2 * ms);
    EXPECT_EQ(said(), "2 echo-reply 192.0.2.1 2000 0\n");
    session_.take_tcp_segment(segment.data(), segment.size(), start_ns + wall_offset_ns + 3 * ms);
    EXPECT_EQ(said(), "");
    EXPECT_EQ(session_.in_flight(), 1u);
}

// A line may come in pieces, and one too long is refused by its ID without holding more of
// it than the protocol's longest line.
TEST_F(ProbeSession, JoinsALineReadInPiecesAndRefusesOneTooLong) {
    take("probe 1 192.0.2");
    take(".1 64 0 1000\nprobe 2 192.0.2.1 64 0 1000 " + std::string(100000, 'x'));
    EXPECT_EQ(network_.sent.size(), 1u);
    EXPECT_EQ(said(), "");
    take("\n");
    EXPECT_EQ(said(), "2 error too-long\n");
}

} // namespace
} // namespace hop
