// The built hopscope-probe on a loopback of the test's own (needs root: the helper opens a
// raw socket, and the namespace needs CAP_SYS_ADMIN). Without root every case skips.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../platform/linux/private_network.h"
#include "../platform/linux/stopped_probe.h"
#include "platform/linux/icmp6_socket_prober.h"
#include "platform/linux/icmp_socket_prober.h"
#include "platform/stop_scope.h"
#include "probe/helper_prober.h"
#include "probe/probe_protocol.h"

extern char** environ;

namespace hop {
namespace {

using namespace std::chrono_literals;

const std::uint32_t loopback = inet_addr("127.0.0.1");
const ip_address loopback_ip = ip_address::from_network_order(loopback);
const std::string helper_path = HOPSCOPE_PROBE_HELPER;

std::unique_ptr<helper_prober> start_helper() {
    std::string error;
    int socket_error = 0;
    auto prober = helper_prober::start(helper_path, error, socket_error);
    EXPECT_NE(prober, nullptr) << error;
    return prober;
}

// A line from /proc/PID/status, e.g. "CapEff", without its name.
std::string status_field(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    return "";
}

// Each case on a loopback of its own; without root it skips.
class ProbeHelper : public testing::Test {
protected:
    void SetUp() override {
        if (!net_.ready()) GTEST_SKIP() << net_.why_not();
    }
    test::private_network net_;
};

TEST_F(ProbeHelper, AnswersAnEchoOnTheLoopbackLikeTheInProcessSocket) {
    auto prober = start_helper();
    ASSERT_NE(prober, nullptr);
    std::string error;
    auto raw = icmp_socket_prober::open(icmp_socket_kind::raw, error);
    ASSERT_NE(raw, nullptr) << error;

    for (int ttl : {1, 64, 255}) {
        // The figures are compared by their least of a few tries, so that one probe delayed
        // by a busy machine (the sanitizer runs share two cores) does not decide the case.
        std::int64_t best_got = -1, best_reference = -1;
        for (int attempt = 0; attempt < 5; ++attempt) {
            const probe_reply got = prober->send_echo(ip_address::from_network_order(loopback), ttl, 8, 2000);
            const probe_reply reference = raw->send_echo(ip_address::from_network_order(loopback), ttl, 8, 2000);
            ASSERT_EQ(got.kind, reply_kind::echo_reply) << ttl;
            EXPECT_EQ(got.address, ip_address::from_network_order(loopback));
            ASSERT_EQ(reference.kind, reply_kind::echo_reply);
            EXPECT_GT(got.rtt_us, 0);
            if (best_got < 0 || got.rtt_us < best_got) best_got = got.rtt_us;
            if (best_reference < 0 || reference.rtt_us < best_reference) best_reference = reference.rtt_us;
        }
        // Both take the kernel's receive stamp; the helper's figure is the same order.
        EXPECT_LE(best_got, 10 * best_reference + 1000) << "reference " << best_reference;
    }
}

// The helper opened its ICMPv6 socket before it gave up its privileges: it probes IPv6 as
// the in-process raw socket does, and refuses what a socket of ours would.
TEST_F(ProbeHelper, AnswersAnIpv6EchoOnTheLoopbackLikeTheInProcessSocket) {
    auto prober = start_helper();
    ASSERT_NE(prober, nullptr);
    std::string error;
    auto raw = icmp6_socket_prober::open(icmp_socket_kind::raw, error);
    ASSERT_NE(raw, nullptr) << error;
    const ip_address loopback6 = *parse_ip6_address("::1");
    for (int hops : {1, 64, 255}) {
        const probe_reply got = prober->send_echo(loopback6, hops, 0, 2000);
        const probe_reply reference = raw->send_echo(loopback6, hops, 0, 2000);
        ASSERT_EQ(got.kind, reply_kind::echo_reply) << hops;
        EXPECT_EQ(got.address, loopback6);
        EXPECT_EQ(reference.kind, got.kind);
        EXPECT_EQ(reference.address, got.address);
        EXPECT_GT(got.rtt_us, 0);
    }
    // No route in this namespace: the helper's send fails as ours does.
    const ip_address unrouted = *parse_ip6_address("2001:db8::1");
    const probe_reply none = prober->send_echo(unrouted, 64, 0, 1000);
    EXPECT_EQ(none.kind, reply_kind::send_error);
    EXPECT_EQ(none.error, raw->send_echo(unrouted, 64, 0, 1000).error);
    EXPECT_EQ(none.error, ENETUNREACH);
    // Refused before a line is written, as by a socket of ours, and by the helper itself.
    EXPECT_EQ(prober->send_echo(*parse_ip6_address("fe80::1"), 64, 0, 1000).error, EINVAL);
    const probe_reply multicast = prober->send_echo(*parse_ip6_address("ff02::1"), 64, 0, 1000);
    EXPECT_EQ(multicast.kind, reply_kind::send_error);
    EXPECT_EQ(prober->send_error_text(multicast.error), "the probe helper does not probe multicast addresses");
}

TEST_F(ProbeHelper, HoldsNoPrivilegeOnceItServes) {
    auto prober = start_helper();
    ASSERT_NE(prober, nullptr);
    // Started by root, it kept its raw socket but no capability at all.
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(status_field(prober->pid(), set), "0000000000000000") << set;
    EXPECT_EQ(status_field(prober->pid(), "NoNewPrivs"), "1");
    EXPECT_EQ(prober->send_echo(ip_address::from_network_order(loopback), 64, 0, 2000).kind, reply_kind::echo_reply);
}

// Probes from several threads are in flight in the helper at once, and each answer reaches
// the thread that asked (two destinations, so a crossed answer shows in its address).
TEST_F(ProbeHelper, ServesSeveralThreadsAtOnceEachWithItsOwnAnswer) {
    auto prober = start_helper();
    ASSERT_NE(prober, nullptr);
    const std::uint32_t other = inet_addr("127.0.0.2"); // answered by lo as well
    // Nothing answers 192.0.2.1 here: there is no route, so it is a send error at once.
    const auto unrouted = prober->send_echo(ip_address::from_network_order(inet_addr("192.0.2.1")), 64, 0, 1000);
    EXPECT_EQ(unrouted.kind, reply_kind::send_error);
    EXPECT_EQ(unrouted.error, ENETUNREACH);

    ASSERT_TRUE(test::write_sysctl("net/ipv4/icmp_echo_ignore_all", "0"));
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::future<int>> answered;
    for (int t = 0; t < 6; ++t)
        answered.push_back(std::async(std::launch::async, [&, t] {
            int n = 0;
            for (int i = 0; i < 20; ++i) {
                const std::uint32_t to = t % 2 == 0 ? loopback : other;
                const probe_reply r = prober->send_echo(ip_address::from_network_order(to), 64, 0, 2000);
                n += r.kind == reply_kind::echo_reply && r.address == ip_address::from_network_order(to);
            }
            return n;
        }));
    for (auto& a : answered) EXPECT_EQ(a.get(), 20);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(ProbeHelper, SilentDestinationTimesOutAndAStopEndsTheWaitEarly) {
    ASSERT_TRUE(test::write_sysctl("net/ipv4/icmp_echo_ignore_all", "1"));
    auto prober = start_helper();
    ASSERT_NE(prober, nullptr);

    auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(prober->send_echo(ip_address::from_network_order(loopback), 64, 0, 300).kind, reply_kind::timeout);
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 600ms);

    const test::stopped_probe got = test::probe_and_stop(*prober, loopback);
    EXPECT_EQ(got.reply.kind, reply_kind::timeout);
    EXPECT_GE(got.late, 0ms);
    EXPECT_LT(got.late, 50ms) << std::chrono::duration_cast<std::chrono::milliseconds>(got.late).count() << " ms";
    for (int round = 0; round < 3; ++round) {
        const test::stopped_probe woken = test::probe_and_stop<stop_signal>(*prober, loopback);
        EXPECT_EQ(woken.reply.kind, reply_kind::timeout);
        EXPECT_LT(woken.late, test::woken_bound)
            << std::chrono::duration_cast<std::chrono::microseconds>(woken.late).count() << " us";
    }
    // The helper goes on serving after a given-up probe.
    ASSERT_TRUE(test::write_sysctl("net/ipv4/icmp_echo_ignore_all", "0"));
    EXPECT_EQ(prober->send_echo(ip_address::from_network_order(loopback), 64, 0, 2000).kind, reply_kind::echo_reply);
}

// UDP and TCP probes through the helper, on the loopback: the closed UDP port answers with a
// port unreachable, a closed TCP port with a RST, a listening one with a SYN-ACK. A raw socket
// of the test's own sees the probes as they leave: those of one flow all have the same ports,
// and a second flow has a port of its own.
TEST_F(ProbeHelper, UdpAndTcpProbesOfAFlowReachTheLoopbackFromOnePort) {
    const int seen = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK, IPPROTO_UDP);
    ASSERT_GE(seen, 0) << std::strerror(errno);
    const auto ports_seen = [&] {
        std::vector<std::pair<int, int>> ports;
        std::uint8_t packet[256];
        for (ssize_t n; (n = recv(seen, packet, sizeof packet, 0)) >= 28;)
            if (packet[9] == IPPROTO_UDP && (packet[16] == 127))
                ports.emplace_back(packet[20] << 8 | packet[21], packet[22] << 8 | packet[23]);
        return ports;
    };

    std::vector<std::unique_ptr<helper_prober>> flows;
    for (int flow = 0; flow < 2; ++flow) {
        flows.push_back(start_helper());
        ASSERT_NE(flows.back(), nullptr);
        flows.back()->set_method({probe_method::udp, 0, flow});
    }
    for (int ttl : {1, 2, 64}) {
        const probe_reply got = flows[0]->send_echo(loopback_ip, ttl, 0, 2000);
        EXPECT_EQ(got.kind, reply_kind::unreachable) << ttl;
        EXPECT_EQ(got.icmp_code, 3);
        EXPECT_EQ(got.address, loopback_ip);
        EXPECT_GT(got.rtt_us, 0);
    }
    EXPECT_EQ(flows[1]->send_echo(loopback_ip, 64, 0, 2000).kind, reply_kind::unreachable);
    // One helper serves any flow a probe names, from that flow's own port.
    EXPECT_EQ(flows[0]->send_flow(loopback_ip, 64, 0, 2000, 3).kind, reply_kind::unreachable);
    EXPECT_EQ(flows[0]->send_flow(loopback_ip, 64, 0, 2000, max_flows).error, EINVAL);
    const auto ports = ports_seen();
    close(seen);
    ASSERT_EQ(ports.size(), 5u);
    EXPECT_EQ(ports[4].second, default_udp_port + 3);
    EXPECT_NE(ports[4].first, ports[0].first);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ports[i], ports[0]);
    EXPECT_EQ(ports[0].second, default_udp_port);
    EXPECT_EQ(ports[3].second, default_udp_port + 1);
    EXPECT_NE(ports[3].first, ports[0].first);

    // TCP: a port nobody listens on resets, a listening one accepts.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = loopback;
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
    auto tcp = start_helper();
    ASSERT_NE(tcp, nullptr);
    tcp->set_method({probe_method::tcp, ntohs(at.sin_port), 0});
    const probe_reply accepted = tcp->send_echo(loopback_ip, 64, 0, 2000);
    EXPECT_EQ(accepted.kind, reply_kind::echo_reply);
    EXPECT_EQ(accepted.icmp_code, 0);
    EXPECT_EQ(accepted.address, loopback_ip);
    close(listener);
    const probe_reply reset = tcp->send_echo(loopback_ip, 64, 0, 2000);
    EXPECT_EQ(reset.kind, reply_kind::echo_reply);
    EXPECT_EQ(reset.icmp_code, 1);
}

// A program that may open raw sockets itself serves the same probes on a thread of its own:
// no helper process, the same answers, and closing it ends that thread at once.
TEST_F(ProbeHelper, ServedHereAnswersAsTheHelperDoes) {
    const auto opened = std::chrono::steady_clock::now();
    auto here = helper_prober::serve_here(probe_method::udp);
    ASSERT_NE(here, nullptr) << std::strerror(errno);
    EXPECT_EQ(here->pid(), -1);
    EXPECT_EQ(here->send_echo(loopback_ip, 64, 0, 2000).kind, reply_kind::echo_reply);
    here->set_method({probe_method::udp, 0, 0});
    const probe_reply udp = here->send_echo(loopback_ip, 64, 0, 2000);
    EXPECT_EQ(udp.kind, reply_kind::unreachable);
    EXPECT_EQ(udp.icmp_code, 3);
    // Only the method's socket is opened: TCP probes of this one are refused by the system.
    here->set_method({probe_method::tcp, 0, 0});
    EXPECT_EQ(here->send_echo(loopback_ip, 64, 0, 2000).error, EPERM);
    auto tcp = helper_prober::serve_here(probe_method::tcp);
    ASSERT_NE(tcp, nullptr);
    tcp->set_method({probe_method::tcp, 0, 0});
    EXPECT_EQ(tcp->send_echo(loopback_ip, 64, 0, 2000).kind, reply_kind::echo_reply);
    tcp.reset();
    // The helper's own checks hold here too.
    EXPECT_EQ(here->send_echo(ip_address::from_network_order(inet_addr("224.0.0.1")), 64, 0, 2000).error,
              helper_refused_error + static_cast<int>(request_error::multicast));
    // UDP and TCP probes go to IPv4 only: one to IPv6 is refused as such; this helper has no
    // ICMPv6 socket, so an ICMP probe to IPv6 is a send error of its family.
    const ip_address loopback6 = *parse_ip6_address("::1");
    here->set_method({probe_method::udp, 0, 0});
    EXPECT_EQ(here->send_echo(loopback6, 64, 0, 2000).error,
              helper_refused_error + static_cast<int>(request_error::bad_family));
    here->set_method({probe_method::icmp, 0, 0});
    EXPECT_EQ(here->send_echo(loopback6, 64, 0, 2000).error, EAFNOSUPPORT);
    here.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - opened, 500ms);
}

// A helper that has gone away turns every probe into a send error, at once.
TEST_F(ProbeHelper, DeadHelperIsASendError) {
    auto prober = start_helper();
    ASSERT_NE(prober, nullptr);
    ASSERT_EQ(kill(prober->pid(), SIGKILL), 0);
    std::this_thread::sleep_for(100ms);
    const probe_reply got = prober->send_echo(ip_address::from_network_order(loopback), 64, 0, 5000);
    EXPECT_EQ(got.kind, reply_kind::send_error);
    EXPECT_EQ(got.error, EPIPE);
}

// A program standing in for the helper, written to a temporary file.
class fake_helper {
public:
    explicit fake_helper(const std::string& script) {
        char name[] = "/tmp/hopscope-fake-probe-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        const std::string text = "#!/bin/sh\n" + script + "\n";
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        fchmod(fd, 0700);
        close(fd);
    }
    ~fake_helper() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A helper that answers outside the protocol is not trusted: its probes are send errors. One
// that does not end with its input is ended, so closing the prober never hangs, also after a
// request could not be written to it.
TEST(ProbeHelperClient, DistrustsAStrangeHelperAndEndsOneThatHangs) {
    struct hanging_case {
        const char* what;
        std::string script;
        std::chrono::milliseconds settle; // before the probe, for the helper to get ready
    };
    const hanging_case cases[] = {
        {"answers outside the protocol", "echo ready; read line; echo '1 echo-reply 10.0.0.1'; exec sleep 30", 0ms},
        // It takes no more requests (its end of the socket is shut for reading, so our write
        // fails) and never ends: closing the prober must still end it, not wait for it.
        {"takes no requests",
         "echo ready; exec /usr/bin/python3 -c 'import socket, time\n"
         "socket.socket(fileno=0).shutdown(socket.SHUT_RD)\n"
         "time.sleep(30)'",
         200ms},
    };
    for (const hanging_case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_helper helper(c.script);
        std::string error;
        int socket_error = 0;
        auto prober = helper_prober::start(helper.path(), error, socket_error);
        ASSERT_NE(prober, nullptr) << error;
        std::this_thread::sleep_for(c.settle);
        const probe_reply got = prober->send_echo(ip_address::from_network_order(loopback), 64, 0, 5000);
        EXPECT_EQ(got.kind, reply_kind::send_error);
        EXPECT_EQ(got.error, EPIPE);
        const auto closing = std::chrono::steady_clock::now();
        prober.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - closing, 2s);
    }
    {
        fake_helper barred("echo 'fatal 1'");
        std::string error;
        int socket_error = 0;
        EXPECT_EQ(helper_prober::start(barred.path(), error, socket_error), nullptr);
        EXPECT_EQ(socket_error, EPERM);
        EXPECT_EQ(error, "The probe helper " + barred.path() + " can't open its ICMP socket: Operation not permitted");
    }
    {
        fake_helper setuid("echo 'refused setuid'");
        std::string error;
        int socket_error = 0;
        EXPECT_EQ(helper_prober::start(setuid.path(), error, socket_error), nullptr);
        EXPECT_EQ(socket_error, 0);
        EXPECT_EQ(error, "The probe helper " + setuid.path() +
                             " refuses to run setuid or setgid: as root, clear the bit and give it the capability "
                             "instead (chmod ug-s " +
                             setuid.path() + "; setcap cap_net_raw+ep " + setuid.path() + ")");
    }
}

// The built helper spoken to directly through two pipes.
class direct_helper {
public:
    direct_helper() {
        int to_helper[2], from_helper[2];
        if (pipe2(to_helper, O_CLOEXEC) != 0 || pipe2(from_helper, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_helper[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_helper[1], 1);
        char* const argv[] = {const_cast<char*>(helper_path.c_str()), nullptr};
        if (posix_spawn(&pid_, helper_path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(to_helper[0]);
        close(from_helper[1]);
        in_ = to_helper[1];
        out_ = from_helper[0];
    }
    ~direct_helper() {
        close_input();
        if (out_ >= 0) close(out_);
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    direct_helper(const direct_helper&) = delete;
    direct_helper& operator=(const direct_helper&) = delete;

    pid_t pid() const { return pid_; }
    bool write_text(const std::string& text) const {
        return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void close_input() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }
    // The helper's lines until it has said `count` of them (without their newlines), or what
    // came within `limit`.
    std::vector<std::string> read_lines(std::size_t count, std::chrono::milliseconds limit = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) < count &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char chunk[4096];
                const ssize_t n = read(out_, chunk, sizeof chunk);
                if (n <= 0) break;
                text_.append(chunk, static_cast<std::size_t>(n));
            }
        }
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; lines.size() < count && (end = text_.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(text_.substr(start, end - start));
        text_.erase(0, start);
        return lines;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string text_;
};

// The helper spoken to directly: its greeting, refusals for malformed lines (named by ID when
// it can be read) and for an unasked loopback probe, answers by ID, and its end when its
// input ends.
TEST_F(ProbeHelper, RefusesMalformedLinesAndEndsWithItsInput) {
    direct_helper helper;
    ASSERT_GT(helper.pid(), 0);
    const std::string requests =
        "probe 1 127.0.0.1 64 0 2000 loopback\n"
        "hello\n"
        "probe 2 127.0.0.1 0 0 10 loopback\n"
        "probe x 127.0.0.1 1 0 10\n"
        "probe 3 127.0.0.1 1 0 10 " +
        std::string(5000, 'z') +
        "\n"
        "\n"
        "probe 6 127.0.0.1 1 0 2000\n"
        "probe 4 127.0.0.1 1 0 2000 loopback\n";
    ASSERT_TRUE(helper.write_text(requests));
    // Refusals come as the lines are read; the two echoes when their replies arrive.
    const std::vector<std::string> lines = helper.read_lines(9);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "ready");
    std::vector<std::string> refusals, answers;
    for (std::size_t i = 1; i < lines.size(); ++i)
        (lines[i].find(" error ") != std::string::npos ? refusals : answers).push_back(lines[i]);
    EXPECT_EQ(refusals, (std::vector<std::string>{"- error bad-command", "2 error bad-ttl", "- error bad-id",
                                                  "3 error too-long", "- error bad-command", "6 error loopback"}));
    ASSERT_EQ(answers.size(), 2u);
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers[0].rfind("1 echo-reply 127.0.0.1 ", 0), 0u) << answers[0];
    EXPECT_EQ(answers[1].rfind("4 echo-reply 127.0.0.1 ", 0), 0u) << answers[1];

    // With a probe still in flight, the end of its input ends the helper at once.
    ASSERT_TRUE(helper.write_text("probe 5 192.0.2.1 64 0 5000\n"));
    helper.close_input();
    const auto closed = std::chrono::steady_clock::now();
    int status = -1;
    while (waitpid(helper.pid(), &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - closed < 3s)
        std::this_thread::sleep_for(5ms);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 500ms);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A client may keep max_probes_in_flight probes waiting and send probe_burst of them at
// once: the request beyond either is refused as busy, and nothing else is.
TEST_F(ProbeHelper, RefusesTheRequestBeyondItsInFlightLimitAndItsBudgetAsBusy) {
    ASSERT_TRUE(test::write_sysctl("net/ipv4/icmp_echo_ignore_all", "1")); // every probe stays in flight
    direct_helper helper;
    ASSERT_GT(helper.pid(), 0);
    ASSERT_EQ(helper.read_lines(1), std::vector<std::string>{"ready"});
    const auto started = std::chrono::steady_clock::now();
    const int limit = static_cast<int>(max_probes_in_flight);
    std::string requests;
    for (int id = 1; id <= limit + 1; ++id)
        requests += "probe " + std::to_string(id) + " 127.0.0.1 64 0 5000 loopback\n";
    ASSERT_TRUE(helper.write_text(requests));
    EXPECT_EQ(helper.read_lines(1), std::vector<std::string>{std::to_string(limit + 1) + " error busy"});
    EXPECT_EQ(helper.read_lines(1, 200ms), std::vector<std::string>{}); // the others wait for their answers

    // Each further probe cancelled at once, so that only the budget holds them back; it has
    // room for probe_burst - limit more, and for those it earned meanwhile.
    const int more = probe_burst + 50;
    requests.clear();
    for (int id = 100; id < 100 + more; ++id)
        requests +=
            "probe " + std::to_string(id) + " 127.0.0.1 64 0 5000 loopback\ncancel " + std::to_string(id) + "\n";
    ASSERT_TRUE(helper.write_text("cancel 1\n"));
    ASSERT_TRUE(helper.write_text(requests));
    const std::vector<std::string> refused = helper.read_lines(static_cast<std::size_t>(more), 500ms);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (const std::string& line : refused) EXPECT_NE(line.find(" error busy"), std::string::npos) << line;
    const int sent = more - static_cast<int>(refused.size());
    EXPECT_GE(sent, probe_burst - limit);
    EXPECT_LE(sent, probe_burst - limit + 1 + static_cast<int>(seconds * probe_rate_per_second));
}

// A probe the helper will not send comes back as a send error whose text says why, in the
// words the trace's row shows.
TEST_F(ProbeHelper, ARefusedProbeSaysWhyThroughTheClient) {
    auto prober = start_helper();
    ASSERT_NE(prober, nullptr);
    struct refused_case {
        const char* destination;
        int timeout_ms;
        const char* why;
    };
    const refused_case cases[] = {
        {"224.0.0.1", 1000, "the probe helper does not probe multicast addresses"},
        {"239.255.255.250", 1000, "the probe helper does not probe multicast addresses"},
        {"255.255.255.255", 1000, "the probe helper does not probe broadcast addresses"},
        {"0.0.0.0", 1000, "the probe helper does not probe addresses in 0.0.0.0/8"},
        {"203.0.113.2", 0, "the probe helper needs a probe timeout of at least 1 ms"},
    };
    for (const refused_case& c : cases) {
        const probe_reply got =
            prober->send_echo(ip_address::from_network_order(inet_addr(c.destination)), 64, 0, c.timeout_ms);
        EXPECT_EQ(got.kind, reply_kind::send_error) << c.destination;
        EXPECT_EQ(prober->send_error_text(got.error), c.why) << c.destination;
    }
    // The system's own errors keep the system's text.
    EXPECT_EQ(prober->send_error_text(ENETUNREACH), "Network is unreachable");
}

// A probe whose wait was stopped no longer counts against the helper's in-flight limit: more
// stopped probes than the limit, and the next probe is still answered.
TEST_F(ProbeHelper, StoppedProbesFreeTheirPlaceInTheHelper) {
    ASSERT_TRUE(test::write_sysctl("net/ipv4/icmp_echo_ignore_all", "1"));
    auto prober = start_helper();
    ASSERT_NE(prober, nullptr);
    {
        std::atomic<bool> stop{true};
        const stop_scope stopped(stop);
        for (std::size_t i = 0; i < 2 * max_probes_in_flight; ++i)
            EXPECT_EQ(prober->send_echo(ip_address::from_network_order(loopback), 64, 0, 5000).kind,
                      reply_kind::timeout);
    }
    ASSERT_TRUE(test::write_sysctl("net/ipv4/icmp_echo_ignore_all", "0"));
    const probe_reply got = prober->send_echo(ip_address::from_network_order(loopback), 64, 0, 2000);
    EXPECT_EQ(got.kind, reply_kind::echo_reply) << prober->send_error_text(got.error);
}

} // namespace
} // namespace hop
