#pragma once
// Which prober a trace gets: the first of a ping socket, a raw socket of the process's own
// and the probe helper that works.

#include <memory>
#include <string>

#include "platform/icmp_prober.h"

namespace hop {

// Opens the platform's ICMP socket (for IPv6 its ICMPv6 socket). On failure returns null and
// sets `error` to a text for the user, e.g. "Can't open ICMP socket: Operation not permitted".
std::unique_ptr<icmp_prober> open_icmp_prober(ip_family family, std::string& error);
inline std::unique_ptr<icmp_prober> open_icmp_prober(std::string& error) {
    return open_icmp_prober(ip_family::v4, error);
}

// The one probe helper open_icmp_prober starts: the build's helper for a program of a build
// tree (named by the marker beside it), else hopscope-probe in the libexec/hopscope of the
// tree the program is installed in. Empty when the program's folder cannot be read.
std::string probe_helper_path();

} // namespace hop
