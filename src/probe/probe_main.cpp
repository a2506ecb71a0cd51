// hopscope-probe: the only program of Hopscope that may carry CAP_NET_RAW. It opens its raw
// sockets (ICMP and ICMPv6, and UDP and TCP for those probes) before anything else runs, then
// gives up every privilege, and only then reads requests (probe_protocol.h) on standard input
// and answers on standard output. It ends when standard input ends, which is also what happens
// when the program that started it dies.
// Made setuid or setgid, it refuses to run before it does anything else.

#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/linux/icmp6_socket_prober.h"
#include "platform/linux/icmp_socket_io.h"
#include "probe/drop_privileges.h"
#include "probe/probe_protocol.h"
#include "probe/probe_server.h"

namespace {

bool write_all(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main() {
    if (hop::started_setuid(hop::current_ids())) {
        std::fprintf(stderr,
                     "hopscope-probe: refusing to run setuid or setgid; give it the capability instead "
                     "(setcap cap_net_raw+ep) and clear the bit (chmod ug-s)\n");
        write_all(hop::format_setuid_refusal());
        return 1;
    }
    // The sockets are the one thing done with privileges. Without IPv6 (a kernel without it)
    // the helper still probes IPv4, and every IPv6 probe is a send error; without the UDP or
    // the TCP one it still serves ICMP probes, and those others are then send errors.
    const int raw = hop::open_raw_icmp_socket();
    const int open_error = errno;
    const int raw6 = raw >= 0 ? hop::open_raw_icmp6_socket() : -1;
    const int raw_udp = raw < 0 ? -1 : hop::open_raw_probe_socket(IPPROTO_UDP);
    const int raw_tcp = raw < 0 ? -1 : hop::open_raw_probe_socket(IPPROTO_TCP);

    std::string error;
    if (!hop::drop_privileges(error)) {
        std::fprintf(stderr, "hopscope-probe: can't drop privileges (%s)\n", error.c_str());
        return 1;
    }
    // A reader that has gone away shows as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);

    if (raw < 0) {
        write_all(hop::format_fatal(open_error));
        return 1;
    }
    if (!write_all(hop::format_ready())) return 1;
    return hop::serve_probes(STDIN_FILENO, STDOUT_FILENO, raw, raw6, raw_udp, raw_tcp);
}
