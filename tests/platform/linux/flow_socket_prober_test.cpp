// UDP and TCP probes over raw sockets of the test's own, on a loopback of its own (needs
// root; skips without it): the answers of each kind, one flow's ports for every probe, and
// many threads through one prober.

#include "platform/linux/flow_socket_prober.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <set>
#include <vector>

#include "private_network.h"

namespace hop {
namespace {

const std::uint32_t loopback = inet_addr("127.0.0.1");

ip_address ip(const char* text) { return ip_address::from_network_order(inet_addr(text)); }

class FlowSocketProber : public testing::Test {
protected:
    void SetUp() override {
        if (!net_.ready()) GTEST_SKIP() << net_.why_not();
    }
    test::private_network net_;
};

TEST_F(FlowSocketProber, EachMethodIsAnsweredAsItsDestinationAnswers) {
    std::string error;
    auto udp = flow_socket_prober::open({probe_method::udp, 0, 2}, error);
    ASSERT_NE(udp, nullptr) << error;
    const int seen = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK, IPPROTO_UDP);
    ASSERT_GE(seen, 0) << std::strerror(errno);
    for (int ttl : {1, 5, 64}) {
        const probe_reply r = udp->send_echo(ip("127.0.0.1"), ttl, 0, 2000);
        EXPECT_EQ(r.kind, reply_kind::unreachable);
        EXPECT_EQ(r.icmp_code, 3);
        EXPECT_EQ(r.address, ip("127.0.0.1"));
        EXPECT_GT(r.rtt_us, 0);
    }
    // Every probe left from the flow's port to the range's port of flow 2.
    std::set<std::pair<int, int>> ports;
    std::uint8_t packet[256];
    int probes = 0;
    for (ssize_t n; (n = recv(seen, packet, sizeof packet, 0)) >= 28;) {
        ports.emplace(packet[20] << 8 | packet[21], packet[22] << 8 | packet[23]);
        ++probes;
    }
    close(seen);
    EXPECT_EQ(probes, 3);
    EXPECT_EQ(ports, (std::set<std::pair<int, int>>{{udp->source_port(), default_udp_port + 2}}));

    // TCP: a closed port resets, a listening one accepts.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = loopback;
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
    auto open_port = flow_socket_prober::open({probe_method::tcp, ntohs(at.sin_port), 0}, error);
    ASSERT_NE(open_port, nullptr) << error;
    const probe_reply accepted = open_port->send_echo(ip("127.0.0.1"), 64, 0, 2000);
    EXPECT_EQ(accepted.kind, reply_kind::echo_reply);
    EXPECT_EQ(accepted.icmp_code, 0);
    close(listener);
    const probe_reply reset = open_port->send_echo(ip("127.0.0.1"), 64, 0, 2000);
    EXPECT_EQ(reset.kind, reply_kind::echo_reply);
    EXPECT_EQ(reset.icmp_code, 1);

    // No route: a send error at once; a bad TTL is refused before anything is sent.
    EXPECT_EQ(udp->send_echo(ip("192.0.2.1"), 64, 0, 1000).error, ENETUNREACH);
    EXPECT_EQ(udp->send_echo(ip("127.0.0.1"), 0, 0, 1000).error, EINVAL);
    // The probes are IPv4 ones: an IPv6 destination is a send error of its family.
    for (flow_socket_prober* prober : {udp.get(), open_port.get()}) {
        const probe_reply r = prober->send_echo(*parse_ip6_address("::1"), 64, 0, 1000);
        EXPECT_EQ(r.kind, reply_kind::send_error);
        EXPECT_EQ(r.error, EAFNOSUPPORT);
    }
    EXPECT_EQ(flow_socket_prober::open({probe_method::icmp, 0, 0}, error), nullptr);
}

// Threads probing through one prober at once each get their own answer: two destinations,
// so a crossed answer shows in its address.
TEST_F(FlowSocketProber, ServesSeveralThreadsAtOnce) {
    std::string error;
    auto tcp = flow_socket_prober::open({probe_method::tcp, 0, 0}, error);
    ASSERT_NE(tcp, nullptr) << error;
    const ip_address other = ip("127.0.0.2");
    std::vector<std::future<int>> answered;
    for (int t = 0; t < 6; ++t)
        answered.push_back(std::async(std::launch::async, [&, t] {
            int n = 0;
            for (int i = 0; i < 20; ++i) {
                const ip_address to = t % 2 == 0 ? ip("127.0.0.1") : other;
                const probe_reply r = tcp->send_echo(to, 64, 0, 2000);
                n += r.kind == reply_kind::echo_reply && r.address == to;
            }
            return n;
        }));
    for (auto& a : answered) EXPECT_EQ(a.get(), 20);
}

} // namespace
} // namespace hop
