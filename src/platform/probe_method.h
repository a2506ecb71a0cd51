#pragma once
// How a trace probes: ICMP echo requests (the default), UDP datagrams to a high port, or TCP
// SYNs to a chosen port. UDP and TCP probes of one flow keep the fields that routers hash for
// load balancing (addresses, protocol, ports) the same, so that every probe of a trace takes
// the same path; a trace of several flows gives each its own source port.

#include <cstdint>
#include <optional>
#include <string_view>

namespace hop {

enum class probe_method : std::uint8_t { icmp, udp, tcp };

// The first port of the UDP probes' range, as traceroute's; flow N of a trace probes the
// port N above it.
inline constexpr int default_udp_port = 33434;
inline constexpr int default_tcp_port = 443;
// The flows one trace may probe at once (--flows).
inline constexpr int max_flows = 16;

struct probe_method_choice {
    probe_method method = probe_method::icmp;
    int port = 0; // the destination port; 0 for the method's default (none for ICMP)
    int flow = 0; // 0 to max_flows - 1

    // The port a probe of this choice is sent to: for UDP the range's first port plus the
    // flow, for TCP the port itself; 0 for ICMP.
    int destination_port() const {
        if (method == probe_method::udp) return (port != 0 ? port : default_udp_port) + flow;
        if (method == probe_method::tcp) return port != 0 ? port : default_tcp_port;
        return 0;
    }
};

inline std::string_view probe_method_name(probe_method method) {
    switch (method) {
    case probe_method::udp: return "udp";
    case probe_method::tcp: return "tcp";
    default: return "icmp";
    }
}

inline std::optional<probe_method> parse_probe_method(std::string_view name) {
    if (name == "icmp") return probe_method::icmp;
    if (name == "udp") return probe_method::udp;
    if (name == "tcp") return probe_method::tcp;
    return std::nullopt;
}

} // namespace hop
