// Which prober a trace gets, on real sockets in a network namespace of the test's own, for
// root and for the unprivileged user. These need root and skip without it.

#include "probe/prober_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "../platform/linux/packet_builder.h"
#include "../platform/linux/private_network.h"
#include "platform/linux/icmp_socket_prober.h"

namespace hop {
namespace {

const std::uint32_t loopback = test::ip("127.0.0.1");

const char* kind_name(icmp_socket_kind kind) { return kind == icmp_socket_kind::raw ? "raw" : "datagram"; }

struct open_case {
    const char* what;
    const char* ping_group_range;
    bool unprivileged;
    std::string expected; // the socket kind that opens, or the error text
};

void PrintTo(const open_case& c, std::ostream* out) { *out << c.what; }

const std::string no_socket_message =
    "Can't open ICMP socket: Operation not permitted (to probe through the helper, run as root: "
    "setcap cap_net_raw+ep " HOPSCOPE_PROBE_HELPER ")";

class OpenProber : public testing::TestWithParam<open_case> {};

TEST_P(OpenProber, PrefersDatagramThenRawThenSaysWhyNot) {
    const open_case& c = GetParam();
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(test::write_sysctl("net/ipv4/ping_group_range", c.ping_group_range));
    auto attempt = [] {
        std::string error;
        auto prober = open_icmp_prober(error);
        if (!prober) return error;
        auto* linux_prober = dynamic_cast<icmp_socket_prober*>(prober.get());
        std::string out = kind_name(linux_prober->kind());
        // The socket must work too, not only open.
        if (!prober->send_echo(loopback, 64, 8, 2000).answered()) out += " without answer";
        return out;
    };
    const std::string got = c.unprivileged ? test::run_unprivileged(attempt) : attempt();
    EXPECT_EQ(got, c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Privileges, OpenProber,
    testing::Values(open_case{"root, ping sockets barred", "1 0", false, "raw"},
                    open_case{"root, ping sockets allowed", "0 0", false, "datagram"},
                    open_case{"nobody, ping sockets allowed", "65534 65534", true, "datagram"},
                    // The build tree's helper has no capability: the message says how to give it one.
                    open_case{"nobody, ping sockets barred", "1 0", true, no_socket_message},
                    open_case{"nobody, a range without its group", "0 1000", true, no_socket_message}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
} // namespace hop
