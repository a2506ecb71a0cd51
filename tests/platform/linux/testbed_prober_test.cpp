// The prober and the name services on the test network. This binary runs inside hs-client
// (testbed.sh exec hs-client ...), as root; the datagram-socket cases drop to an
// unprivileged user in a child process.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "packet_builder.h"
#include "platform/linux/icmp_socket_prober.h"
#include "platform/linux/system_name_service.h"
#include "private_network.h"

namespace hop {
namespace {

using test::ip;

const std::uint32_t destination = ip("203.0.113.2");
const char* const route[] = {"192.0.2.2",     "198.51.100.2",  "198.51.100.6",
                             "198.51.100.10", "198.51.100.14", "203.0.113.2"};

int testbed(const std::string& arguments) {
    return std::system((std::string(HOPSCOPE_TESTBED_SCRIPT) + " " + arguments).c_str());
}

// Keeps a router silent for the life of the guard.
class silenced {
public:
    explicit silenced(std::string router) : router_(std::move(router)) { ok_ = testbed("silence " + router_) == 0; }
    ~silenced() { testbed("unsilence " + router_); }
    bool ok() const { return ok_; }

private:
    std::string router_;
    bool ok_;
};

// Lets unprivileged users open ICMP datagram sockets in this namespace meanwhile.
class ping_sockets_for_nobody {
public:
    ping_sockets_for_nobody() : saved_(test::read_sysctl("net/ipv4/ping_group_range")) {
        ok_ = test::write_sysctl("net/ipv4/ping_group_range", "65534 65534");
    }
    ~ping_sockets_for_nobody() { test::write_sysctl("net/ipv4/ping_group_range", saved_); }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_;
};

// One line a probe: "expired 192.0.2.2", "echo 203.0.113.2", "unreachable ..." or "none".
std::string probe_lines(icmp_socket_kind kind, const std::vector<int>& ttls, int timeout_ms) {
    std::string error;
    auto prober = icmp_socket_prober::open(kind, error);
    if (!prober) return error;
    std::string out;
    for (const int ttl : ttls) {
        const probe_reply got = prober->send_echo(test::as_ip(destination), ttl, 8, timeout_ms);
        if (!got.answered())
            out += "none\n";
        else if (got.rtt_us < 0 || got.rtt_us > std::int64_t{timeout_ms} * 1000)
            out += "bad time " + std::to_string(got.rtt_us) + "\n";
        else {
            const char* kinds[] = {"echo", "expired", "unreachable"};
            out += std::string(kinds[static_cast<int>(got.kind)]) + " " + to_text(got.address) + "\n";
        }
    }
    return out;
}

struct mode {
    icmp_socket_kind kind;
    bool unprivileged;
};

std::string run(const mode& m, const std::vector<int>& ttls, int timeout_ms) {
    if (!m.unprivileged) return probe_lines(m.kind, ttls, timeout_ms);
    ping_sockets_for_nobody allowed;
    if (!allowed.ok()) return "cannot set ping_group_range";
    return test::run_unprivileged([&] { return probe_lines(m.kind, ttls, timeout_ms); });
}

class TestbedRoute : public testing::TestWithParam<mode> {};

TEST_P(TestbedRoute, EachTtlMeetsTheNextRouterAndTheLastTheDestination) {
    std::string expected;
    for (int i = 0; i < 5; ++i) expected += std::string("expired ") + route[i] + "\n";
    expected += std::string("echo ") + route[5] + "\n";
    EXPECT_EQ(run(GetParam(), {1, 2, 3, 4, 5, 6}, 2000), expected);
}

TEST_P(TestbedRoute, ASilentRouterTimesOutAndTheNextOneAnswers) {
    silenced quiet("r3");
    ASSERT_TRUE(quiet.ok());
    EXPECT_EQ(run(GetParam(), {3, 4}, 1500), std::string("none\nexpired ") + route[3] + "\n");
}

INSTANTIATE_TEST_SUITE_P(Sockets, TestbedRoute,
                         testing::Values(mode{icmp_socket_kind::raw, false}, mode{icmp_socket_kind::datagram, true}),
                         [](const auto& info) {
                             return std::string(info.param.kind == icmp_socket_kind::raw ? "raw_as_root"
                                                                                         : "datagram_as_nobody");
                         });

TEST(TestbedNames, ReverseNamesComeFromPtrRecordsOrAreNone) {
    auto names = make_system_name_service();
    const std::pair<const char*, std::optional<std::string>> rows[] = {
        {"192.0.2.2", "r1.hop.test"},    {"198.51.100.2", "r2.hop.test"},  {"198.51.100.6", std::nullopt},
        {"198.51.100.14", std::nullopt}, {"203.0.113.2", "dest.hop.test"},
    };
    for (const auto& [address, name] : rows) EXPECT_EQ(names->reverse_name(test::as_ip(ip(address))), name) << address;
}

TEST(TestbedNames, ResolveAsksTheConfiguredServer) {
    auto names = make_system_name_service();
    const std::pair<const char*, std::optional<std::uint32_t>> rows[] = {
        {"dest.hop.test", ip("203.0.113.2")},     {"dest", ip("203.0.113.2")}, // through the search domain
        {"silent.hop.test", ip("203.0.113.200")}, {"r3.hop.test", ip("198.51.100.6")},
        {"nosuch.hop.test", std::nullopt},
    };
    for (const auto& [host, address] : rows) {
        const auto got = names->resolve(host);
        EXPECT_EQ(got ? std::optional(got->address.network_order()) : std::nullopt, address) << host;
    }
}

TEST(TestbedNames, ManyThreadsAtOnceGetTheirOwnAnswers) {
    auto names = make_system_name_service();
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                const bool even = (i + static_cast<std::size_t>(round)) % 2 == 0;
                const auto name = names->reverse_name(test::as_ip(ip(even ? "192.0.2.2" : "198.51.100.10")));
                const auto address = names->resolve(even ? "r2.hop.test" : "dest.hop.test");
                if (name != (even ? "r1.hop.test" : "r4.hop.test") || !address ||
                    address->address != test::as_ip(ip(even ? "198.51.100.2" : "203.0.113.2")))
                    results[i] += "wrong answer in round " + std::to_string(round) + "; ";
            }
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "");
}

// traceroute's fastest of ten ICMP probes with `ttl` from here, in microseconds, and the
// address that answered them; -1 when it gave no figure.
std::pair<std::int64_t, std::string> traceroute_fastest_us(int ttl) {
    const std::string command = "traceroute -I -n -q 10 -N 1 -f " + std::to_string(ttl) + " -m " + std::to_string(ttl) +
                                " " + dotted(destination) + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return {-1, ""};
    char line[512];
    double fastest_ms = -1;
    std::string from;
    while (std::fgets(line, sizeof line, out) != nullptr) {
        // " 3  198.51.100.6  0.031 ms  0.012 ms ...": the hop number, the address, the times.
        std::istringstream words(line);
        int hop = 0;
        if (!(words >> hop) || hop != ttl || !(words >> from)) continue;
        std::string word;
        double value = 0;
        while (words >> word) {
            if (std::sscanf(word.c_str(), "%lf", &value) == 1 && (words >> word) && word == "ms" &&
                (fastest_ms < 0 || value < fastest_ms))
                fastest_ms = value;
        }
    }
    pclose(out);
    return {fastest_ms < 0 ? -1 : static_cast<std::int64_t>(fastest_ms * 1000.0 + 0.5), from};
}

// Each hop's round-trip time in microseconds against traceroute's for the same hop: the
// fastest of five probes within four times traceroute's fastest of ten (plus 200 us for the
// wake-up of a busy machine), and not below a twentieth of it. A time in the wrong unit is a
// thousand times off. The lower bound is loose because the two clocks differ: ours is read by
// the kernel on arrival, traceroute's in user space after a wake-up, which on a loaded machine
// has made traceroute's fastest four times ours (14 us against 61 us).
TEST_P(TestbedRoute, RoundTripTimesAgreeWithPingForEachHop) {
    const mode m = GetParam();
    const auto fastest = [&](int ttl) -> std::int64_t {
        const auto probe = [&] {
            std::string error;
            auto prober = icmp_socket_prober::open(m.kind, error);
            if (!prober) return std::string("none");
            std::int64_t best = -1;
            for (int i = 0; i < 5; ++i) {
                const probe_reply got = prober->send_echo(test::as_ip(destination), ttl, 8, 2000);
                if (got.answered() && (best < 0 || got.rtt_us < best)) best = got.rtt_us;
            }
            return std::to_string(best);
        };
        if (!m.unprivileged) return std::stoll(probe());
        ping_sockets_for_nobody allowed;
        const std::string text = test::run_unprivileged(probe);
        return text.empty() || text[0] == 'c' || text[0] == 'n' ? -1 : std::stoll(text);
    };
    for (int ttl = 1; ttl <= 6; ++ttl) {
        const char* address = route[ttl - 1];
        const std::int64_t ours = fastest(ttl);
        const auto [reference, answered_by] = traceroute_fastest_us(ttl);
        SCOPED_TRACE(std::string(address) + ": ours " + std::to_string(ours) + " us, traceroute " +
                     std::to_string(reference) + " us");
        ASSERT_EQ(answered_by, address);
        ASSERT_GT(reference, 0);
        ASSERT_GE(ours, 0);
        EXPECT_LE(ours, 4 * reference + 200);
        EXPECT_GE(ours, reference / 20);
    }
}

} // namespace
} // namespace hop
