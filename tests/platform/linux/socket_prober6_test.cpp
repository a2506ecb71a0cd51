// The ICMPv6 prober on real sockets, each test in a network namespace of its own: ::1, and a
// small network of three namespaces (this one, a router, a far host) joined by veth pairs,
// for real time exceeded and unreachable messages. These need root and skip without it.

#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "packet6_builder.h"
#include "platform/linux/icmp6_socket_prober.h"
#include "platform/stop_scope.h"
#include "private_network.h"
#include "stopped_probe.h"

namespace hop {
namespace {

using namespace std::chrono_literals;
using test::ip6;

const ip_address loopback6 = ip6("::1");

const char* kind_name(icmp_socket_kind kind) { return kind == icmp_socket_kind::raw ? "raw" : "datagram"; }

// Sets the namespace up so that a socket of `kind` is the one that opens for root (the one
// ping_group_range serves both families).
bool allow(icmp_socket_kind kind) {
    return test::write_sysctl("net/ipv4/ping_group_range", kind == icmp_socket_kind::datagram ? "0 0" : "1 0");
}

std::unique_ptr<icmp6_socket_prober> open_kind(icmp_socket_kind kind, std::string& error) {
    if (!allow(kind)) {
        error = "cannot set ping_group_range";
        return nullptr;
    }
    return icmp6_socket_prober::open(kind, error);
}

TEST(Icmp6Filter, PassesATypeWhenItsBitIsClear) {
    const std::uint8_t passed[] = {1, 2, 3, 129};
    const icmp6_type_filter ours = filter_passing(passed, sizeof passed);
    // The reference is the C library's Linux macros, which test for a clear bit.
    icmp6_filter reference;
    std::memcpy(&reference, &ours, sizeof reference);
    for (int type = 0; type < 256; ++type) {
        const bool wanted = type == 1 || type == 2 || type == 3 || type == 129;
        EXPECT_EQ(filter_passes(ours, static_cast<std::uint8_t>(type)), wanted) << type;
        EXPECT_EQ(ICMP6_FILTER_WILLPASS(type, &reference) != 0, wanted) << type;
    }
    // Word 4 holds types 128 to 159: only 129's bit is clear.
    EXPECT_EQ(ours.words[4], ~(1u << 1));
    EXPECT_EQ(ours.words[0], ~0b1110u);
}

// Without privileges only the datagram socket opens, and only where ping_group_range holds
// the caller's group; the raw socket's refusal is told in the program's words.
TEST(Unprivileged6, OpensADatagramSocketWhereTheGroupRangeAllowsIt) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    for (const char* range : {"1 0", "65534 65534"}) {
        SCOPED_TRACE(range);
        ASSERT_TRUE(test::write_sysctl("net/ipv4/ping_group_range", range));
        const bool allowed = std::string(range) != "1 0";
        const std::string seen = test::run_unprivileged([] {
            std::string error;
            auto prober = icmp6_socket_prober::open(std::nullopt, error);
            if (!prober) return error;
            const probe6_reply got = prober->send_echo6(ip6("::1"), 0, 64, 0, 2000);
            return std::string(kind_name(prober->kind())) + (got.kind == reply_kind::echo_reply ? " echo" : " no echo");
        });
        EXPECT_EQ(seen, allowed ? "datagram echo" : "Can't open ICMPv6 socket: Operation not permitted");
    }
}

class Loopback6 : public testing::TestWithParam<icmp_socket_kind> {};

TEST_P(Loopback6, AnswersWithAnEchoReplyAndANewSequenceEachTime) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    std::string error;
    auto prober = open_kind(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;
    EXPECT_EQ(prober->kind(), GetParam());
    for (int round = 0; round < 3; ++round) {
        const std::uint16_t sequence = prober->next_sequence();
        const probe6_reply got = prober->send_echo6(loopback6, 0, 64, 0, 2000);
        ASSERT_EQ(got.kind, reply_kind::echo_reply) << "round " << round;
        EXPECT_EQ(got.address, loopback6);
        EXPECT_EQ(got.icmp_type, 129);
        EXPECT_GE(got.rtt_us, 0);
        EXPECT_LT(got.rtt_us, 2000000);
        EXPECT_EQ(prober->next_sequence(), static_cast<std::uint16_t>(sequence + 1));
    }
}

TEST_P(Loopback6, RefusesAnIpv4DestinationAndAHopLimitOutsideOneTo255WithoutSending) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    std::string error;
    auto prober = open_kind(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;
    const std::uint16_t sequence = prober->next_sequence();
    const probe6_reply v4 = prober->send_echo6(ip_address::from_octets(127, 0, 0, 1), 0, 64, 0, 500);
    EXPECT_EQ(v4.kind, reply_kind::send_error);
    EXPECT_EQ(v4.error, EAFNOSUPPORT);
    EXPECT_EQ(prober->next_sequence(), sequence);
    for (const int hops : {0, -1, 256}) {
        const probe6_reply got = prober->send_echo6(loopback6, 0, hops, 0, 500);
        EXPECT_EQ(got.kind, reply_kind::send_error) << hops;
        EXPECT_EQ(got.error, EINVAL) << hops;
    }
    EXPECT_EQ(prober->send_echo6(loopback6, 0, 255, 0, 2000).kind, reply_kind::echo_reply);
}

// What went out on the wire, seen by a raw socket of the test's own: the request carries our
// identifier (the kernel's, on a datagram socket) and sequence, and a checksum the kernel
// filled in that is right over the pseudo-header.
TEST_P(Loopback6, TheKernelFillsInTheChecksum) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    const int watcher = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    ASSERT_GE(watcher, 0) << std::strerror(errno);
    const std::uint8_t requests[] = {128};
    const icmp6_type_filter filter = filter_passing(requests, 1);
    ASSERT_EQ(setsockopt(watcher, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter), 0);
    std::string error;
    auto prober = open_kind(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;

    const std::uint16_t sequence = prober->next_sequence();
    ASSERT_EQ(prober->send_echo6(loopback6, 0, 64, 0, 2000).kind, reply_kind::echo_reply);
    pollfd p{watcher, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    std::uint8_t seen[64];
    const ssize_t size = recv(watcher, seen, sizeof seen, MSG_DONTWAIT);
    close(watcher);
    ASSERT_EQ(size, 8);
    EXPECT_EQ(seen[0], 128);
    EXPECT_EQ(read_be16(seen + 4), prober->identifier());
    EXPECT_EQ(read_be16(seen + 6), sequence);
    EXPECT_NE(read_be16(seen + 2), 0);
    EXPECT_EQ(icmp6_checksum(loopback6, loopback6, seen, 8), 0);
}

TEST_P(Loopback6, StopRequestEndsTheWaitSoonAfterItIsMade) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(test::write_sysctl("net/ipv6/icmp/echo_ignore_all", "1"));
    std::string error;
    auto prober = open_kind(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;

    stop_signal stop;
    std::atomic<std::int64_t> requested_at{0};
    std::thread stopper([&] {
        std::this_thread::sleep_for(201ms);
        requested_at = std::chrono::steady_clock::now().time_since_epoch().count();
        stop.request();
    });
    probe6_reply got;
    {
        const stop_scope stoppable(stop);
        got = prober->send_echo6(loopback6, 0, 64, 0, 5000);
    }
    const auto returned = std::chrono::steady_clock::now().time_since_epoch().count();
    stopper.join();
    const auto late = std::chrono::steady_clock::duration(returned - requested_at.load());
    EXPECT_EQ(got.kind, reply_kind::timeout);
    EXPECT_GE(late, 0ms);
    EXPECT_LT(late, test::woken_bound) << std::chrono::duration_cast<std::chrono::microseconds>(late).count() << " us";
}

TEST_P(Loopback6, ProbesFromSeveralThreadsEachGetTheirOwnAnswer) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    std::string error;
    auto prober = open_kind(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;
    const std::uint16_t first = prober->next_sequence();
    constexpr int threads = 4, rounds = 10;
    std::vector<std::future<int>> answered;
    for (int t = 0; t < threads; ++t)
        answered.push_back(std::async(std::launch::async, [&] {
            int n = 0;
            for (int r = 0; r < rounds; ++r) {
                const probe6_reply got = prober->send_echo6(loopback6, 0, 64, 0, 2000);
                n += got.kind == reply_kind::echo_reply && got.address == loopback6 ? 1 : 0;
            }
            return n;
        }));
    for (auto& a : answered) EXPECT_EQ(a.get(), rounds);
    EXPECT_EQ(prober->next_sequence(), static_cast<std::uint16_t>(first + threads * rounds));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Loopback6, testing::Values(icmp_socket_kind::datagram, icmp_socket_kind::raw),
                         [](const auto& info) { return std::string(kind_name(info.param)); });

// This namespace (the client) - veth - router - veth - far host, addresses without duplicate
// address detection so that they are usable at once:
//   client 2001:db8:1::2  router 2001:db8:1::1 | 2001:db8:2::1  far 2001:db8:2::2
// The router forwards, has no route to 2001:db8:3::/64, refuses 2001:db8:4::/64 by a prohibit
// route and drops 2001:db8:5::/64 silently, and sends its errors without a rate limit.
class routed_network {
public:
    routed_network() {
        const std::string id = std::to_string(getpid()) + "-" + std::to_string(gettid());
        router_ = "hs6r-" + id;
        far_ = "hs6f-" + id;
        const std::string r = " -n " + router_, f = " -n " + far_;
        const std::vector<std::string> commands = {
            "ip netns add " + router_,
            "ip netns add " + far_,
            "ip link add c0 type veth peer name r0 netns " + router_,
            "ip" + r + " link add r1 type veth peer name f0 netns " + far_,
            "ip addr add 2001:db8:1::2/64 dev c0 nodad",
            "ip link set c0 up",
            "ip -6 route add default via 2001:db8:1::1",
            "ip" + r + " addr add 2001:db8:1::1/64 dev r0 nodad",
            "ip" + r + " addr add 2001:db8:2::1/64 dev r1 nodad",
            "ip" + r + " addr add fe80::1/64 dev r0 nodad",
            "ip" + r + " link set lo up",
            "ip" + r + " link set r0 up",
            "ip" + r + " link set r1 up",
            "ip" + r + " -6 route add prohibit 2001:db8:4::/64",
            "ip" + r + " -6 route add blackhole 2001:db8:5::/64",
            "ip netns exec " + router_ + " sysctl -qw net.ipv6.conf.all.forwarding=1",
            "ip netns exec " + router_ + " sysctl -qw net.ipv6.icmp.ratelimit=0",
            "ip" + f + " addr add 2001:db8:2::2/64 dev f0 nodad",
            "ip" + f + " link set lo up",
            "ip" + f + " link set f0 up",
            "ip" + f + " -6 route add default via 2001:db8:2::1",
        };
        for (const std::string& command : commands) {
            if (std::system((command + " 2>&1").c_str()) != 0) {
                why_ = "cannot build the network: " + command;
                return;
            }
        }
    }
    ~routed_network() {
        // Deleting the namespaces takes their veth pairs along.
        for (const std::string& name : {router_, far_})
            if (std::system(("ip netns del " + name + " 2>/dev/null").c_str()) != 0) continue;
    }
    routed_network(const routed_network&) = delete;
    routed_network& operator=(const routed_network&) = delete;
    bool ready() const { return why_.empty(); }
    const std::string& why_not() const { return why_; }

private:
    std::string router_, far_, why_;
};

// A probe that may be lost to neighbour discovery on the fresh links: a timeout is tried
// again, a few times; anything else is the answer.
probe6_reply probe_until_answered(icmp6_socket_prober& prober, const ip_address& to, std::uint32_t scope_id, int hops) {
    probe6_reply got;
    for (int attempt = 0; attempt < 4; ++attempt) {
        got = prober.send_echo6(to, scope_id, hops, 0, 1000);
        if (got.kind != reply_kind::timeout) break;
    }
    return got;
}

class Routed6 : public testing::TestWithParam<icmp_socket_kind> {};

TEST_P(Routed6, AGrowingHopLimitMeetsTheRouterThenTheHost) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    routed_network routed;
    ASSERT_TRUE(routed.ready()) << routed.why_not();
    std::string error;
    auto prober = open_kind(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;

    const ip_address far = ip6("2001:db8:2::2");
    const probe6_reply first = probe_until_answered(*prober, far, 0, 1);
    ASSERT_EQ(first.kind, reply_kind::time_exceeded);
    EXPECT_EQ(first.address, ip6("2001:db8:1::1"));
    EXPECT_EQ(first.icmp_type, 3);
    EXPECT_EQ(first.icmp_code, 0);
    const probe6_reply second = probe_until_answered(*prober, far, 0, 2);
    ASSERT_EQ(second.kind, reply_kind::echo_reply);
    EXPECT_EQ(second.address, far);
    // Once the neighbours are known, a first-hop probe is answered the first time.
    const probe6_reply again = prober->send_echo6(far, 0, 1, 0, 1000);
    EXPECT_EQ(again.kind, reply_kind::time_exceeded);
    EXPECT_EQ(again.address, ip6("2001:db8:1::1"));
}

TEST_P(Routed6, TheRouterSaysWhyItCannotDeliver) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    routed_network routed;
    ASSERT_TRUE(routed.ready()) << routed.why_not();
    std::string error;
    auto prober = open_kind(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;

    const struct {
        const char* to;
        reply_kind kind;
        std::uint8_t code;
    } rows[] = {
        {"2001:db8:3::5", reply_kind::unreachable, 0}, // no route
        {"2001:db8:4::5", reply_kind::unreachable, 1}, // administratively prohibited
        {"2001:db8:5::5", reply_kind::timeout, 0},     // dropped without a word
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.to);
        // A silent drop is a timeout whatever the neighbours do: one probe is enough there.
        const probe6_reply got = r.kind == reply_kind::timeout ? prober->send_echo6(ip6(r.to), 0, 64, 0, 500)
                                                               : probe_until_answered(*prober, ip6(r.to), 0, 64);
        EXPECT_EQ(got.kind, r.kind);
        if (r.kind == reply_kind::unreachable) {
            EXPECT_EQ(got.address, ip6("2001:db8:1::1"));
            EXPECT_EQ(got.icmp_type, 1);
            EXPECT_EQ(got.icmp_code, r.code);
        } else {
            EXPECT_TRUE(got.address.is_unspecified());
        }
    }
}

// A link-local destination is reached through the interface its zone names; without one it is
// refused before sending, by either kind of socket (a raw socket alone would pick a link by
// its routes, a ping socket refuses).
TEST_P(Routed6, ALinkLocalDestinationNeedsItsInterface) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    routed_network routed;
    ASSERT_TRUE(routed.ready()) << routed.why_not();
    std::string error;
    auto prober = open_kind(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;

    const ip6_literal router = parse_ip6_literal("fe80::1%c0").value();
    const unsigned index = if_nametoindex(router.zone.c_str());
    ASSERT_NE(index, 0u);
    const probe6_reply got = probe_until_answered(*prober, router.address, index, 64);
    EXPECT_EQ(got.kind, reply_kind::echo_reply);
    EXPECT_EQ(got.address, router.address);
    const std::uint16_t sequence = prober->next_sequence();
    const probe6_reply unscoped = prober->send_echo6(router.address, 0, 64, 0, 500);
    EXPECT_EQ(unscoped.kind, reply_kind::send_error);
    EXPECT_EQ(unscoped.error, EINVAL);
    EXPECT_EQ(prober->next_sequence(), sequence);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Routed6, testing::Values(icmp_socket_kind::datagram, icmp_socket_kind::raw),
                         [](const auto& info) { return std::string(kind_name(info.param)); });

} // namespace
} // namespace hop
