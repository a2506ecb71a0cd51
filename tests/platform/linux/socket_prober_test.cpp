// The prober on real sockets, each test in a network namespace of its own so that the
// kernel's ICMP settings can be chosen freely. These need root and skip without it.

#include <gtest/gtest.h>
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
#include <thread>
#include <vector>

#include "extension_builder.h"
#include "packet_builder.h"
#include "platform/linux/icmp_socket_prober.h"
#include "platform/stop_scope.h"
#include "private_network.h"
#include "stopped_probe.h"

namespace hop {
namespace {

using namespace std::chrono_literals;
using test::bytes;
using test::ip;

const std::uint32_t loopback = ip("127.0.0.1");
const std::uint32_t other_host = ip("127.0.0.2");

const char* kind_name(icmp_socket_kind kind) { return kind == icmp_socket_kind::raw ? "raw" : "datagram"; }

// Sets the namespace up so that a socket of `kind` is the one that opens for root.
bool allow(icmp_socket_kind kind) {
    return test::write_sysctl("net/ipv4/ping_group_range", kind == icmp_socket_kind::datagram ? "0 0" : "1 0");
}

class LoopbackEcho : public testing::TestWithParam<icmp_socket_kind> {};

TEST_P(LoopbackEcho, AnswersWithAnEchoReplyAndANewSequenceEachTime) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(allow(GetParam()));
    std::string error;
    auto prober = icmp_socket_prober::open(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;
    EXPECT_EQ(prober->kind(), GetParam());

    for (int round = 0; round < 3; ++round) {
        const std::uint16_t sequence = prober->next_sequence();
        const probe_reply got = prober->send_echo(test::as_ip(loopback), 64, 8, 2000);
        ASSERT_EQ(got.kind, reply_kind::echo_reply) << "round " << round;
        EXPECT_EQ(got.address, test::as_ip(loopback));
        EXPECT_GE(got.rtt_us, 0);
        EXPECT_EQ(prober->next_sequence(), static_cast<std::uint16_t>(sequence + 1));
    }
}

TEST_P(LoopbackEcho, RefusesATtlOutsideOneTo255WithoutSending) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(allow(GetParam()));
    std::string error;
    auto prober = icmp_socket_prober::open(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;
    for (const int ttl : {0, -1, 256}) {
        const probe_reply got = prober->send_echo(test::as_ip(loopback), ttl, 8, 500);
        EXPECT_EQ(got.kind, reply_kind::send_error) << ttl;
        EXPECT_EQ(got.error, EINVAL) << ttl;
    }
    EXPECT_TRUE(prober->send_echo(test::as_ip(loopback), 255, 8, 2000).answered());
}

TEST_P(LoopbackEcho, ProbesFromSeveralThreadsEachGetTheirOwnAnswer) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(allow(GetParam()));
    std::string error;
    auto prober = icmp_socket_prober::open(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;
    const std::uint16_t first = prober->next_sequence();
    constexpr int threads = 4, rounds = 10;
    std::vector<std::future<int>> answered;
    for (int t = 0; t < threads; ++t)
        answered.push_back(std::async(std::launch::async, [&] {
            int n = 0;
            for (int r = 0; r < rounds; ++r)
                n += prober->send_echo(test::as_ip(loopback), 64, 8, 2000).answered() ? 1 : 0;
            return n;
        }));
    for (auto& a : answered) EXPECT_EQ(a.get(), rounds);
    EXPECT_EQ(prober->next_sequence(), static_cast<std::uint16_t>(first + threads * rounds));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LoopbackEcho, testing::Values(icmp_socket_kind::raw, icmp_socket_kind::datagram),
                         [](const auto& info) { return std::string(kind_name(info.param)); });

// Stands in for the network: waits for our echo request, then answers it with a series of
// messages that must all be ignored and, after a pause, possibly the real answer.
enum class final_answer { echo_from_destination, expired_from_router, unreachable_from_router, none };

struct seen_request {
    std::uint8_t tos = 0;
    std::uint8_t ttl = 0;
    std::uint16_t id = 0;
    std::uint16_t seq = 0;
};

int raw_socket_from(std::uint32_t source) {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = source;
    if (fd >= 0) (void)bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    return fd;
}

void send_to(int fd, const bytes& message, std::uint32_t to) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = to;
    (void)sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&where), sizeof where);
}

std::optional<seen_request> wait_for_request(int fd) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0) return std::nullopt;
        std::uint8_t b[1500];
        const ssize_t n = recv(fd, b, sizeof b, 0);
        if (n < 28) continue;
        const std::size_t header = static_cast<std::size_t>(b[0] & 0x0f) * 4;
        if (static_cast<std::size_t>(n) < header + 8 || b[header] != 8) continue;
        return seen_request{b[1], b[8], static_cast<std::uint16_t>((b[header + 4] << 8) | b[header + 5]),
                            static_cast<std::uint16_t>((b[header + 6] << 8) | b[header + 7])};
    }
}

// The responder's sockets are opened before the probe goes out, so none of it is missed.
class responder {
public:
    responder()
        : listen_(raw_socket_from(0)), from_dest_(raw_socket_from(loopback)),
          from_router_(raw_socket_from(other_host)) {}
    ~responder() {
        for (const int fd : {listen_, from_dest_, from_router_})
            if (fd >= 0) close(fd);
    }
    responder(const responder&) = delete;
    responder& operator=(const responder&) = delete;

    bool ready() const { return listen_ >= 0 && from_dest_ >= 0 && from_router_ >= 0; }

    std::optional<seen_request> respond(final_answer last) {
        std::optional<seen_request> seen = wait_for_request(listen_);
        if (!seen) return seen;
        const std::uint16_t id = seen->id, seq = seen->seq;
        auto quote = [](std::uint32_t to, std::uint16_t i, std::uint16_t s) {
            return test::ipv4(loopback, to, 1, test::echo_request(i, s));
        };
        send_to(from_dest_, test::echo_reply(id ^ 0x5a5a, seq), loopback); // someone else's
        send_to(from_dest_, test::echo_reply(id, seq - 1), loopback);      // an earlier probe
        send_to(from_router_, test::echo_reply(id, seq), loopback);        // not the destination
        send_to(from_router_, test::icmp_error(11, 0, quote(loopback, id, seq - 1)), loopback);
        send_to(from_router_, test::icmp_error(11, 0, quote(ip("127.0.0.9"), id, seq)), loopback);
        std::this_thread::sleep_for(300ms);
        switch (last) {
        case final_answer::echo_from_destination: send_to(from_dest_, test::echo_reply(id, seq), loopback); break;
        case final_answer::expired_from_router:
            send_to(from_router_, test::icmp_error(11, 0, quote(loopback, id, seq)), loopback);
            break;
        case final_answer::unreachable_from_router:
            send_to(from_router_, test::icmp_error(3, 1, quote(loopback, id, seq)), loopback);
            break;
        case final_answer::none: break;
        }
        return seen;
    }

private:
    int listen_;
    int from_dest_;
    int from_router_;
};

struct matching_case {
    icmp_socket_kind kind;
    final_answer last;
    std::optional<answer_kind> kind_seen;
    std::uint32_t from;
    std::uint8_t code = 0;
};

std::string matching_name(const matching_case& c) {
    static const char* const last[] = {"echo", "expired", "unreachable", "nothing"};
    return std::string(kind_name(c.kind)) + "_" + last[static_cast<int>(c.last)];
}

void PrintTo(const matching_case& c, std::ostream* out) { *out << matching_name(c); }

class AnswerMatching : public testing::TestWithParam<matching_case> {};

TEST_P(AnswerMatching, IgnoresEverythingButTheAnswerToThisProbe) {
    const matching_case& c = GetParam();
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(allow(c.kind));
    // The kernel stays quiet; the responder plays every part.
    ASSERT_TRUE(test::write_sysctl("net/ipv4/icmp_echo_ignore_all", "1"));
    std::string error;
    auto prober = icmp_socket_prober::open(c.kind, error);
    ASSERT_NE(prober, nullptr) << error;

    responder network;
    ASSERT_TRUE(network.ready());
    auto answering = std::async(std::launch::async, [&] { return network.respond(c.last); });
    const probe_reply got = prober->send_echo(test::as_ip(loopback), 17, 8, c.kind_seen ? 3000 : 1000);
    const auto seen = answering.get();

    ASSERT_TRUE(seen) << "the request never showed up";
    EXPECT_EQ(seen->ttl, 17);
    EXPECT_EQ(seen->tos, 8);
    EXPECT_EQ(seen->id, prober->identifier());
    ASSERT_EQ(got.answered(), c.kind_seen.has_value());
    if (c.kind_seen) {
        EXPECT_EQ(got.kind, *c.kind_seen);
        EXPECT_EQ(got.address, test::as_ip(c.from));
        EXPECT_EQ(got.icmp_code, c.code);
        // The answer left the responder 300 ms after the request: the time is that pause
        // (anything taken before it was one of the decoys), counted in microseconds.
        EXPECT_GE(got.rtt_us, 300000);
        EXPECT_LT(got.rtt_us, 300000 + 150000);
    } else {
        EXPECT_EQ(got.kind, reply_kind::timeout);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Decoys, AnswerMatching,
    testing::Values(
        matching_case{icmp_socket_kind::raw, final_answer::echo_from_destination, answer_kind::echo_reply, loopback},
        matching_case{icmp_socket_kind::raw, final_answer::expired_from_router, answer_kind::time_exceeded, other_host},
        matching_case{icmp_socket_kind::raw, final_answer::unreachable_from_router, answer_kind::unreachable,
                      other_host, 1},
        matching_case{icmp_socket_kind::raw, final_answer::none, std::nullopt, 0},
        matching_case{icmp_socket_kind::datagram, final_answer::echo_from_destination, answer_kind::echo_reply,
                      loopback},
        matching_case{icmp_socket_kind::datagram, final_answer::expired_from_router, answer_kind::time_exceeded,
                      other_host},
        matching_case{icmp_socket_kind::datagram, final_answer::unreachable_from_router, answer_kind::unreachable,
                      other_host, 1},
        matching_case{icmp_socket_kind::datagram, final_answer::none, std::nullopt, 0}),
    [](const auto& info) { return matching_name(info.param); });

// A router's time exceeded with MPLS labels and an interface in its extensions: a raw socket
// hands over the whole message; a ping socket's error queue the quote from our ICMP header on,
// extensions included, and where the kernel found them when the length field gave it. Either
// way the reply carries what the router said.
class RouterExtensions : public testing::TestWithParam<std::tuple<icmp_socket_kind, bool>> {};

TEST_P(RouterExtensions, ReachTheReply) {
    const auto [kind, length_field] = GetParam();
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(allow(kind));
    ASSERT_TRUE(test::write_sysctl("net/ipv4/icmp_echo_ignore_all", "1"));
    std::string error;
    auto prober = icmp_socket_prober::open(kind, error);
    ASSERT_NE(prober, nullptr) << error;
    const int listen = raw_socket_from(0);
    const int router = raw_socket_from(other_host);
    ASSERT_GE(listen, 0);
    ASSERT_GE(router, 0);
    auto answering = std::async(std::launch::async, [&, length_field = length_field] {
        const auto seen = wait_for_request(listen);
        if (!seen) return false;
        bytes quote = test::ipv4(loopback, loopback, 1, test::echo_request(seen->id, seen->seq));
        // With the length field, a quote longer than 128 bytes: only the field (the kernel's
        // offset, for a ping socket) tells where the structure starts.
        quote.resize(length_field ? 160 : 128, 0);
        bytes objects = test::two_labels();
        test::append(objects, test::full_interface());
        test::append(quote, test::structure(objects));
        send_to(router, test::icmp(11, 0, length_field ? 40 : 0, 0, quote), loopback);
        return true;
    });
    const probe_reply got = prober->send_echo(test::as_ip(loopback), 5, 0, 3000);
    ASSERT_TRUE(answering.get()) << "the request never showed up";
    close(listen);
    close(router);
    ASSERT_EQ(got.kind, reply_kind::time_exceeded);
    EXPECT_EQ(got.address, test::as_ip(other_host));
    const reply_extensions& e = got.extensions;
    ASSERT_EQ(e.label_count, 2);
    EXPECT_EQ(e.labels[0].value, 16000u);
    EXPECT_EQ(e.labels[1].value, 299792u);
    EXPECT_TRUE(e.labels[1].bottom);
    ASSERT_TRUE(e.has_interface);
    EXPECT_EQ(e.index, 7u);
    EXPECT_EQ(e.name_text(), "eth0");
    EXPECT_EQ(to_text(e.address), "192.0.2.33");
    EXPECT_EQ(e.mtu, 1500u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RouterExtensions,
                         testing::Combine(testing::Values(icmp_socket_kind::raw, icmp_socket_kind::datagram),
                                          testing::Bool()),
                         [](const auto& info) {
                             return std::string(kind_name(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_length_field" : "_at_128");
                         });

// A probe the system refuses to send is a send error with the system's reason, at once,
// for both kinds of socket; not a timeout.
struct refusal_case {
    const char* what;
    icmp_socket_kind kind;
    const char* firewall; // nft rules for an output chain, or none
    std::uint32_t to;
    int error;
};

void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.what; }

class RefusedSend : public testing::TestWithParam<refusal_case> {};

TEST_P(RefusedSend, IsASendErrorWithItsErrno) {
    const refusal_case& c = GetParam();
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(allow(c.kind));
    if (c.firewall != nullptr) {
        // nft runs in a child, which starts in this thread's network namespace.
        const std::string rules = std::string(
                                      "table ip hs_refuse {\n chain out {\n  type filter hook output "
                                      "priority 0; policy accept;\n  ") +
                                  c.firewall + "\n }\n}\n";
        ASSERT_EQ(std::system(("printf '%s' '" + rules + "' | nft -f -").c_str()), 0) << "nft is needed for this case";
    }
    std::string error;
    auto prober = icmp_socket_prober::open(c.kind, error);
    ASSERT_NE(prober, nullptr) << error;
    const auto started = std::chrono::steady_clock::now();
    const probe_reply got = prober->send_echo(test::as_ip(c.to), 64, 8, 3000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << "waited for an answer";
    EXPECT_EQ(got.kind, reply_kind::send_error);
    EXPECT_EQ(got.error, c.error) << std::strerror(got.error);
    EXPECT_EQ(got.address, ip_address());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RefusedSend,
    testing::Values(
        // The namespace has loopback only: nothing routes to the documentation range.
        refusal_case{"raw_no_route", icmp_socket_kind::raw, nullptr, ip("203.0.113.2"), ENETUNREACH},
        refusal_case{"datagram_no_route", icmp_socket_kind::datagram, nullptr, ip("203.0.113.2"), ENETUNREACH},
        refusal_case{"raw_firewall_drop", icmp_socket_kind::raw, "icmp type echo-request drop", loopback, EPERM},
        refusal_case{"datagram_firewall_drop", icmp_socket_kind::datagram, "icmp type echo-request drop", loopback,
                     EPERM}),
    [](const auto& info) { return std::string(info.param.what); });

// A stop requested on the probing thread ends the wait within a few polling slices of the
// request, long before the probe's timeout.
TEST_P(LoopbackEcho, StopRequestEndsTheWaitSoonAfterItIsMade) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(allow(GetParam()));
    ASSERT_TRUE(test::write_sysctl("net/ipv4/icmp_echo_ignore_all", "1"));
    std::string error;
    auto prober = icmp_socket_prober::open(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;

    const test::stopped_probe got = test::probe_and_stop(*prober, loopback);
    EXPECT_EQ(got.reply.kind, reply_kind::timeout);
    EXPECT_GE(got.late, 0ms);
    EXPECT_LT(got.late, 100ms) << std::chrono::duration_cast<std::chrono::milliseconds>(got.late).count() << " ms";
    // A stop_signal's descriptor wakes the wait at once, every time: no 20 ms slice of
    // waiting (the bound leaves room for a loaded machine and stays below one slice).
    for (int round = 0; round < 3; ++round) {
        const test::stopped_probe woken = test::probe_and_stop<stop_signal>(*prober, loopback);
        EXPECT_EQ(woken.reply.kind, reply_kind::timeout);
        EXPECT_LT(woken.late, test::woken_bound)
            << std::chrono::duration_cast<std::chrono::microseconds>(woken.late).count() << " us";
    }
}

} // namespace
} // namespace hop
