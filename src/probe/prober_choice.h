#pragma once
// Which prober a trace gets: the first of a ping socket, a raw socket of the process's own
// and the probe helper that works.

#include <memory>
#include <string>

#include "platform/icmp_prober.h"
#include "platform/probe_method.h"
#include "probe/helper_prober.h"

namespace hop {

// Opens the platform's ICMP socket (for IPv6 its ICMPv6 socket). On failure returns null and
// sets `error` to a text for the user, e.g. "Can't open ICMP socket: Operation not permitted".
std::unique_ptr<icmp_prober> open_icmp_prober(ip_family family, std::string& error);
inline std::unique_ptr<icmp_prober> open_icmp_prober(std::string& error) {
    return open_icmp_prober(ip_family::v4, error);
}

// The prober of `choice` for a trace to an address of `family`: open_icmp_prober's for ICMP;
// for UDP and TCP, which need raw sockets, the program's own (root) or the probe helper set to
// that method, flow and port. Those go to IPv4 only: an IPv6 probe of theirs is a send error.
// On failure returns null and sets `error`, e.g. "Can't open TCP probe socket: Operation not
// permitted (...)".
std::unique_ptr<icmp_prober> open_prober(ip_family family, const probe_method_choice& choice, std::string& error);
inline std::unique_ptr<icmp_prober> open_prober(const probe_method_choice& choice, std::string& error) {
    return open_prober(ip_family::v4, choice, error);
}

// The probe helper set to `choice` (UDP or TCP), for a trace of several flows, which it then
// serves all; null with `error` as open_prober says it.
std::unique_ptr<helper_prober> open_flows_helper(const probe_method_choice& choice, std::string& error);

// The one probe helper open_icmp_prober starts: the build's helper for a program of a build
// tree (named by the marker beside it), else hopscope-probe in the libexec/hopscope of the
// tree the program is installed in. Empty when the program's folder cannot be read.
std::string probe_helper_path();

} // namespace hop
