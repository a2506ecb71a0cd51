// Which prober a trace gets, on real sockets in a network namespace of the test's own, for
// root and for the unprivileged user. These need root and skip without it.
//
// The unprivileged user runs a copy of this test program with a copy of the helper, laid out
// as an installed tree (bin/ and libexec/hopscope/) in a folder anyone may enter: the build
// tree may be where that user cannot reach it.

#include "probe/prober_choice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../platform/linux/packet_builder.h"
#include "../platform/linux/private_network.h"
#include "open_folder.h"
#include "platform/linux/icmp6_socket_prober.h"
#include "platform/linux/icmp_socket_prober.h"

namespace hop {
namespace {

const std::uint32_t loopback = test::ip("127.0.0.1");

const char* kind_name(icmp_socket_kind kind) { return kind == icmp_socket_kind::raw ? "raw" : "datagram"; }

// UDP and TCP probes: whether the prober opens and the loopback answers its probe as the
// method's destination does (a port unreachable, a RST), or the error text.
std::string attempt_method(probe_method method) {
    std::string error;
    auto prober = open_prober({method, 0, 0}, error);
    if (!prober) return error;
    const probe_reply r = prober->send_echo(test::as_ip(loopback), 64, 0, 2000);
    if (method == probe_method::udp && r.kind == reply_kind::unreachable && r.icmp_code == 3) return "answered";
    if (method == probe_method::tcp && r.kind == reply_kind::echo_reply && r.icmp_code == 1) return "answered";
    return "no answer of its kind";
}

// The socket kind that opens (and answers), or the error text.
std::string attempt() {
    std::string error;
    auto prober = open_icmp_prober(error);
    if (!prober) return error;
    auto* linux_prober = dynamic_cast<icmp_socket_prober*>(prober.get());
    std::string out = kind_name(linux_prober->kind());
    // The socket must work too, not only open.
    if (!prober->send_echo(test::as_ip(loopback), 64, 8, 2000).answered()) out += " without answer";
    return out;
}

// The same for IPv6: the ICMPv6 socket kind that opens and answers ::1, or the error text.
std::string attempt6() {
    std::string error;
    auto prober = open_icmp_prober(ip_family::v6, error);
    if (!prober) return error;
    auto* linux_prober = dynamic_cast<icmp6_socket_prober*>(prober.get());
    if (linux_prober == nullptr) return "not an ICMPv6 socket";
    std::string out = kind_name(linux_prober->kind());
    if (!prober->send_echo(*parse_ip6_address("::1"), 64, 0, 2000).answered()) out += " without answer";
    return out;
}

// Started as the copy, the program only makes its attempt, says what it got, and ends.
constexpr const char* attempt_only = "HOPSCOPE_TEST_OPEN_PROBER_ONLY=icmp";
constexpr const char* attempt6_only = "HOPSCOPE_TEST_OPEN_PROBER_ONLY=6";
[[maybe_unused]] const bool attempted_only = [] {
    const char* only = std::getenv("HOPSCOPE_TEST_OPEN_PROBER_ONLY");
    if (only == nullptr) return false;
    const std::string which = only;
    std::fputs((which == "udp"   ? attempt_method(probe_method::udp)
                : which == "tcp" ? attempt_method(probe_method::tcp)
                : which == "6"   ? attempt6()
                                 : attempt())
                   .c_str(),
               stdout);
    std::exit(0);
}();

struct open_case {
    const char* what;
    const char* ping_group_range;
    bool unprivileged;
    std::string expected; // the socket kind that opens, or the error text; HELPER for the helper's path
};

void PrintTo(const open_case& c, std::ostream* out) { *out << c.what; }

const std::string no_socket_message =
    "Can't open ICMP socket: Operation not permitted (to probe through the helper, "
    "run as root: setcap cap_net_raw+ep HELPER)";

class OpenProber : public testing::TestWithParam<open_case> {};

TEST_P(OpenProber, PrefersDatagramThenRawThenSaysWhyNot) {
    const open_case& c = GetParam();
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(test::write_sysctl("net/ipv4/ping_group_range", c.ping_group_range));
    if (!c.unprivileged) {
        EXPECT_EQ(attempt(), c.expected) << c.what;
        return;
    }
    const test::open_folder folder;
    ASSERT_TRUE(folder.ready());
    const std::string program = folder.copy("/proc/self/exe", "bin/test_prober_choice", 0755);
    const std::string helper = folder.copy(HOPSCOPE_PROBE_HELPER, "libexec/hopscope/hopscope-probe", 0755);
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(helper.empty());
    const std::string got = test::run_unprivileged([&] {
        int status = 0;
        std::string out = test::run_program(program, {}, {attempt_only}, status);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "the copy failed: " + out;
    });
    std::string expected = c.expected;
    if (const auto at = expected.find("HELPER"); at != std::string::npos) expected.replace(at, 6, helper);
    EXPECT_EQ(got, expected) << c.what;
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

// IPv6 in the same order: the ICMPv6 ping socket (which the same ping_group_range allows),
// the raw ICMPv6 socket, and the probe helper, which probes IPv6 too.
TEST(OpenProber6, PrefersDatagramThenRawThenTheHelper) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(test::write_sysctl("net/ipv4/ping_group_range", "1 0"));
    EXPECT_EQ(attempt6(), "raw");
    // The opener of a method choice opens the ICMPv6 socket for an IPv6 trace of ICMP probes.
    std::string error;
    const auto chosen = open_prober(ip_family::v6, {probe_method::icmp, 0, 0}, error);
    EXPECT_NE(dynamic_cast<icmp6_socket_prober*>(chosen.get()), nullptr) << error;
    ASSERT_TRUE(test::write_sysctl("net/ipv4/ping_group_range", "0 0"));
    EXPECT_EQ(attempt6(), "datagram");
    ASSERT_TRUE(test::write_sysctl("net/ipv4/ping_group_range", "1 0"));
    const test::open_folder folder;
    ASSERT_TRUE(folder.ready());
    const std::string program = folder.copy("/proc/self/exe", "bin/test_prober_choice", 0755);
    const std::string helper = folder.copy(HOPSCOPE_PROBE_HELPER, "libexec/hopscope/hopscope-probe", 0755);
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(helper.empty());
    const std::string got = test::run_unprivileged([&] {
        int status = 0;
        std::string out = test::run_program(program, {}, {attempt6_only}, status);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "the copy failed: " + out;
    });
    EXPECT_EQ(got,
              "Can't open ICMPv6 socket: Operation not permitted (to probe through the helper, run as root: "
              "setcap cap_net_raw+ep " +
                  helper + ")");
}

// UDP and TCP probes go through the helper for root and for everyone else; the build's
// helper has no capability, so the unprivileged user is told how to give it one, and ping
// sockets, which serve ICMP alone, change nothing.
TEST(OpenProber, UdpAndTcpGoThroughTheHelperOrSayWhatItNeeds) {
    test::private_network net;
    if (!net.ready()) GTEST_SKIP() << net.why_not();
    ASSERT_TRUE(test::write_sysctl("net/ipv4/ping_group_range", "0 2147483647"));
    EXPECT_EQ(attempt_method(probe_method::udp), "answered");
    EXPECT_EQ(attempt_method(probe_method::tcp), "answered");

    const test::open_folder folder;
    ASSERT_TRUE(folder.ready());
    const std::string program = folder.copy("/proc/self/exe", "bin/test_prober_choice", 0755);
    const std::string helper = folder.copy(HOPSCOPE_PROBE_HELPER, "libexec/hopscope/hopscope-probe", 0755);
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(helper.empty());
    for (const char* method : {"udp", "tcp"}) {
        const std::string got = test::run_unprivileged([&] {
            int status = 0;
            std::string out =
                test::run_program(program, {}, {std::string("HOPSCOPE_TEST_OPEN_PROBER_ONLY=") + method}, status);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "the copy failed: " + out;
        });
        const std::string name = std::string(method) == "udp" ? "UDP" : "TCP";
        EXPECT_EQ(got, "Can't open " + name +
                           " probe socket: Operation not permitted (to probe through the helper, run as root: "
                           "setcap cap_net_raw+ep " +
                           helper + ")");
    }
}

} // namespace
} // namespace hop
