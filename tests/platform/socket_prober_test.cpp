// The prober on real sockets, each test in a network namespace of its own so that the
// kernel's ICMP settings can be chosen freely. These need root and skip without it.

#include "platform/linux/icmp_socket_prober.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "packet_builder.h"
#include "private_network.h"

namespace hop {
namespace {

using namespace std::chrono_literals;
using test::bytes;
using test::ip;

const std::uint32_t loopback = ip("127.0.0.1");
const std::uint32_t other_host = ip("127.0.0.2");

const char* kind_name(icmp_socket_kind kind) {
    return kind == icmp_socket_kind::raw ? "raw" : "datagram";
}

// Sets the namespace up so that a socket of `kind` is the one that opens for root.
bool allow(icmp_socket_kind kind) {
    // The setting is an inclusive range of group ids that may open ICMP datagram sockets. "0 0"
    // admits root's group; "1 0" has its low end above its high end, so it admits no group and
    // leaves root only the raw socket.
    return test::write_sysctl("net/ipv4/ping_group_range",
                              kind == icmp_socket_kind::datagram ? "0 0" : "1 0");
}

class loopback_echo : public testing::TestWithParam<icmp_socket_kind> {};

TEST_P(loopback_echo, answers_with_an_echo_reply_and_a_new_sequence_each_time) {
    // The namespace has to exist before the setting is written and the socket opened: a socket
    // belongs to the namespace it was created in, and the setting is kept per namespace.
    test::private_network net;
    if (!net.ready())
        GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(allow(GetParam()));
    std::string error;
    auto prober = icmp_socket_prober::open(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;
    EXPECT_EQ(prober->kind(), GetParam());

    for (int round = 0; round < 3; ++round) {
        // Reading the sequence doesn't use it up; a probe does. That is why the check after the
        // probe expects exactly one more than the value read here.
        const std::uint16_t sequence = prober->next_sequence();
        const auto got = prober->probe(loopback, 64, 8, 2000);
        ASSERT_TRUE(got) << "round " << round;
        EXPECT_EQ(got->answer.kind, answer_kind::echo_reply);
        EXPECT_EQ(got->answer.from, loopback);
        EXPECT_GE(got->round_trip_ms, 0);
        // The sum is computed as an int, so the cast is needed for the wrap: after 65535 the
        // expected value is 0, not 65536.
        EXPECT_EQ(prober->next_sequence(), static_cast<std::uint16_t>(sequence + 1));
    }
    const probe_reply reply = prober->send_echo(loopback, 64, 8, 2000);
    EXPECT_TRUE(reply.answered);
    EXPECT_EQ(reply.address, loopback);
}

TEST_P(loopback_echo, refuses_a_ttl_outside_one_to_255_without_sending) {
    test::private_network net;
    if (!net.ready())
        GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(allow(GetParam()));
    std::string error;
    auto prober = icmp_socket_prober::open(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;
    // The values sit just outside both ends of the range: 0 and -1 below it, 256 one above what
    // the header's single TTL byte can hold.
    for (const int ttl : {0, -1, 256})
        EXPECT_FALSE(prober->send_echo(loopback, ttl, 8, 500).answered) << ttl;
    // The highest valid TTL must still work, on the same prober that has just refused three
    // others.
    EXPECT_TRUE(prober->send_echo(loopback, 255, 8, 2000).answered);
}

TEST_P(loopback_echo, probes_from_several_threads_each_get_their_own_answer) {
    test::private_network net;
    if (!net.ready())
        GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(allow(GetParam()));
    std::string error;
    auto prober = icmp_socket_prober::open(GetParam(), error);
    ASSERT_NE(prober, nullptr) << error;
    // Taken before any thread starts, as the base for the total checked at the end.
    const std::uint16_t first = prober->next_sequence();
    constexpr int threads = 4, rounds = 10;
    // A future from `std::async` waits in its destructor, so the threads end before the prober and
    // the constants they capture by reference go away.
    std::vector<std::future<int>> answered;
    for (int t = 0; t < threads; ++t)
        answered.push_back(std::async(std::launch::async, [&] {
            int n = 0;
            for (int r = 0; r < rounds; ++r)
                n += prober->send_echo(loopback, 64, 8, 2000).answered ? 1 : 0;
            return n;
        }));
    // `get()` also waits for each thread, so no probe is still running when the sequence is read
    // below.
    for (auto& a : answered)
        EXPECT_EQ(a.get(), rounds);
    // With 4 threads of 10 probes the sequence must have moved by 40. Two threads sharing a number
    // would leave it short.
    EXPECT_EQ(prober->next_sequence(), static_cast<std::uint16_t>(first + threads * rounds));
}

INSTANTIATE_TEST_SUITE_P(kinds, loopback_echo,
                         testing::Values(icmp_socket_kind::raw, icmp_socket_kind::datagram),
                         [](const auto& info) { return std::string(kind_name(info.param)); });

struct open_case {
    const char* what;
    const char* ping_group_range;
    bool unprivileged;
    std::string expected; // the socket kind that opens, or the error text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `open_case`; otherwise failures would print the struct's raw bytes.
void PrintTo(const open_case& c, std::ostream* out) { *out << c.what; }

class open_prober : public testing::TestWithParam<open_case> {};

TEST_P(open_prober, prefers_datagram_then_raw_then_says_why_not) {
    const open_case& c = GetParam();
    test::private_network net;
    if (!net.ready())
        GTEST_SKIP() << net.why_not();
    // Written before `attempt` runs, while the test still has root's rights; the unprivileged
    // cases couldn't change it themselves.
    ASSERT_TRUE(test::write_sysctl("net/ipv4/ping_group_range", c.ping_group_range));
    // Everything worth checking is folded into one string, so a single comparison covers it: "raw"
    // for a working raw socket, "raw without answer" for one that opens but gets no reply, or the
    // error text.
    auto attempt = [] {
        std::string error;
        auto prober = open_icmp_prober(error);
        if (!prober)
            return error;
        auto* linux_prober = dynamic_cast<icmp_socket_prober*>(prober.get());
        std::string out = kind_name(linux_prober->kind());
        // The socket must work too, not only open.
        if (!prober->send_echo(loopback, 64, 8, 2000).answered)
            out += " without answer";
        return out;
    };
    const std::string got = c.unprivileged ? test::run_unprivileged(attempt) : attempt();
    EXPECT_EQ(got, c.expected) << c.what;
}

// Root could open either kind under "0 0", so that case shows the preference for datagram. "0
// 1000" is a real range that leaves out 65534 and must fail just like the empty one. Tests are
// named by index because the descriptions hold spaces and commas, which test names can't.
INSTANTIATE_TEST_SUITE_P(
    privileges, open_prober,
    testing::Values(
        open_case{"root, ping sockets barred", "1 0", false, "raw"},
        open_case{"root, ping sockets allowed", "0 0", false, "datagram"},
        open_case{"nobody, ping sockets allowed", "65534 65534", true, "datagram"},
        open_case{"nobody, ping sockets barred", "1 0", true,
                  "Can't open ICMP socket: Operation not permitted"},
        open_case{"nobody, a range without its group", "0 1000", true,
                  "Can't open ICMP socket: Operation not permitted"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Stands in for the network: waits for our echo request, then answers it with a series of
// messages that must all be ignored and, after a pause, possibly the real answer.
enum class final_answer { echo_from_destination, expired_from_router, unreachable_from_router, none };

// `id` and `seq` are in host byte order, put together from the packet's bytes by
// `wait_for_request`.
struct seen_request {
    std::uint8_t tos = 0;
    std::uint8_t ttl = 0;
    std::uint16_t id = 0;
    std::uint16_t seq = 0;
};

// Binding sets the source address of what the socket sends; 0 means any address, which suits
// listening. `source` goes into the address unconverted, so it must already be in network byte
// order. The caller owns the descriptor, which is negative if the socket couldn't be opened.
int raw_socket_from(std::uint32_t source) {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = source;
    if (fd >= 0)
        (void)bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    return fd;
}

// `message` starts at the ICMP header; the kernel puts the IPv4 header in front, with the address
// the socket is bound to as its source.
void send_to(int fd, const bytes& message, std::uint32_t to) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = to;
    (void)sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&where),
                 sizeof where);
}

std::optional<seen_request> wait_for_request(int fd) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 3 seconds start afresh after each packet that is skipped. A timeout or a poll error
        // ends the wait with no request.
        if (poll(&p, 1, 3000) <= 0)
            return std::nullopt;
        std::uint8_t b[1500];
        const ssize_t n = recv(fd, b, sizeof b, 0);
        // 28 bytes are the shortest IPv4 header, 20, plus the 8 of an ICMP echo header. A failed
        // `recv` returns -1 and is skipped here too.
        if (n < 28)
            continue;
        // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes.
        const std::size_t header = static_cast<std::size_t>(b[0] & 0x0f) * 4;
        // Checked again with the actual header length, since IP options can make it longer than
        // 20. Type 8 is an echo request; other ICMP traffic is passed over.
        if (static_cast<std::size_t>(n) < header + 8 || b[header] != 8)
            continue;
        // The two-byte fields arrive high byte first: 0x12, 0x34 becomes 0x1234.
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
            if (fd >= 0)
                close(fd);
    }
    // A copy would close the same descriptors a second time.
    responder(const responder&) = delete;
    responder& operator=(const responder&) = delete;

    bool ready() const { return listen_ >= 0 && from_dest_ >= 0 && from_router_ >= 0; }

    // Borrows the id and sequence of the request it saw, so that each decoy is wrong in just one
    // respect. Returns the request whatever `last` is, or nothing, with no message sent, if none
    // came.
    std::optional<seen_request> respond(final_answer last) {
        std::optional<seen_request> seen = wait_for_request(listen_);
        if (!seen)
            return seen;
        const std::uint16_t id = seen->id, seq = seen->seq;
        // An ICMP error carries the packet that caused it, and only this quoted part ties the
        // error to a probe. Protocol 1 is ICMP.
        auto quote = [](std::uint32_t to, std::uint16_t i, std::uint16_t s) {
            return test::ipv4(loopback, to, 1, test::echo_request(i, s));
        };
        // XOR with a nonzero constant always changes the id: 0x1234 becomes 0x486e.
        send_to(from_dest_, test::echo_reply(id ^ 0x5a5a, seq), loopback); // someone else's
        send_to(from_dest_, test::echo_reply(id, seq - 1), loopback);      // an earlier probe
        send_to(from_router_, test::echo_reply(id, seq), loopback);        // not the destination
        // An error about the previous probe: right id and destination, wrong sequence. For
        // sequence 0, the 16-bit parameter of `quote` turns -1 into 65535.
        send_to(from_router_, test::icmp_error(11, 0, quote(loopback, id, seq - 1)), loopback);
        // Id and sequence both fit, but the quoted packet was bound for another host.
        send_to(from_router_, test::icmp_error(11, 0, quote(ip("127.0.0.9"), id, seq)), loopback);
        // Puts a measurable gap between decoys and real answer; the test demands a round trip of
        // at least this long.
        std::this_thread::sleep_for(300ms);
        switch (last) {
        case final_answer::echo_from_destination:
            send_to(from_dest_, test::echo_reply(id, seq), loopback);
            break;
        case final_answer::expired_from_router:
            // Type 11, code 0: the TTL ran out on the way.
            send_to(from_router_, test::icmp_error(11, 0, quote(loopback, id, seq)), loopback);
            break;
        case final_answer::unreachable_from_router:
            // Type 3, code 1: host unreachable.
            send_to(from_router_, test::icmp_error(3, 1, quote(loopback, id, seq)), loopback);
            break;
        case final_answer::none:
            break;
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
    // Empty when the probe must run into its timeout; `from` is then not looked at.
    std::optional<answer_kind> kind_seen;
    std::uint32_t from;
};

std::string matching_name(const matching_case& c) {
    // Indexed by the value of `final_answer`, so the order must follow that enum:
    // `unreachable_from_router` is 2 and picks "unreachable".
    static const char* const last[] = {"echo", "expired", "unreachable", "nothing"};
    return std::string(kind_name(c.kind)) + "_" + last[static_cast<int>(c.last)];
}

void PrintTo(const matching_case& c, std::ostream* out) { *out << matching_name(c); }

class answer_matching : public testing::TestWithParam<matching_case> {};

TEST_P(answer_matching, ignores_everything_but_the_answer_to_this_probe) {
    const matching_case& c = GetParam();
    test::private_network net;
    if (!net.ready())
        GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(allow(c.kind));
    // The kernel stays quiet; the responder plays every part.
    ASSERT_TRUE(test::write_sysctl("net/ipv4/icmp_echo_ignore_all", "1"));
    std::string error;
    auto prober = icmp_socket_prober::open(c.kind, error);
    ASSERT_NE(prober, nullptr) << error;

    responder network;
    ASSERT_TRUE(network.ready());
    // Runs beside the probe, which blocks until it has an answer or times out.
    auto answering = std::async(std::launch::async, [&] { return network.respond(c.last); });
    // Even the shorter timeout, used when no answer is due, outlasts the 300 ms pause. TTL 17 and
    // type of service 8 are looked for again in the request the responder saw.
    const auto got = prober->probe(loopback, 17, 8, c.kind_seen ? 3000 : 1000);
    const auto seen = answering.get();

    ASSERT_TRUE(seen) << "the request never showed up";
    EXPECT_EQ(seen->ttl, 17);
    EXPECT_EQ(seen->tos, 8);
    // On a datagram socket the kernel fills in the id itself, so this shows that the prober knows
    // the one really on the wire.
    EXPECT_EQ(seen->id, prober->identifier());
    // Fails both ways: on a decoy taken for an answer, and on a real answer missed. It also guards
    // the dereference of `kind_seen` below.
    ASSERT_EQ(got.has_value(), c.kind_seen.has_value());
    if (got) {
        EXPECT_EQ(got->answer.kind, *c.kind_seen);
        EXPECT_EQ(got->answer.from, c.from);
        // Anything taken before the pause was one of the decoys.
        EXPECT_GE(got->round_trip_ms, 300);
    }
}

INSTANTIATE_TEST_SUITE_P(
    decoys, answer_matching,
    testing::Values(
        matching_case{icmp_socket_kind::raw, final_answer::echo_from_destination, answer_kind::echo_reply, loopback},
        matching_case{icmp_socket_kind::raw, final_answer::expired_from_router, answer_kind::time_exceeded, other_host},
        matching_case{icmp_socket_kind::raw, final_answer::unreachable_from_router, answer_kind::unreachable, other_host},
        matching_case{icmp_socket_kind::raw, final_answer::none, std::nullopt, 0},
        matching_case{icmp_socket_kind::datagram, final_answer::echo_from_destination, answer_kind::echo_reply, loopback},
        matching_case{icmp_socket_kind::datagram, final_answer::expired_from_router, answer_kind::time_exceeded, other_host},
        matching_case{icmp_socket_kind::datagram, final_answer::unreachable_from_router, answer_kind::unreachable, other_host},
        matching_case{icmp_socket_kind::datagram, final_answer::none, std::nullopt, 0}),
    [](const auto& info) { return matching_name(info.param); });

} // namespace
} // namespace hop
