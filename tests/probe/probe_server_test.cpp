// The helper's request loop over a stand-in network and a clock of the test's own: what it
// sends, what it refuses, and its budget, with no packet leaving.

#include "probe/probe_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../platform/linux/packet6_builder.h"
#include "../platform/linux/packet_builder.h"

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
