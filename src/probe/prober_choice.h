#pragma once
// Which prober a trace gets: the first of a ping socket, a raw socket of the process's own
// and the probe helper that works.

#include <memory>
#include <string>

#include "platform/icmp_prober.h"
#include "platform/probe_method.h"
#include "probe/helper_prober.h"

namespace hop {

// Opens the platform's ICMP socket. On failure returns null and sets `error` to a text for
// the user, e.g. "Can't open ICMP socket: Operation not permitted".
std::unique_ptr<icmp_prober> open_icmp_prober(std::string& error);

// The prober of `choice`: open_icmp_prober's for ICMP; for UDP and TCP, which need raw sockets,
// the probe helper set to that method, flow and port. On failure returns null and sets
// `error`, e.g. "Can't open TCP probe socket: Operation not permitted (...)".
std::unique_ptr<icmp_prober> open_prober(const probe_method_choice& choice, std::string& error);

// The probe helper set to `choice` (UDP or TCP), for a trace of several flows, which it then
// serves all; null with `error` as open_prober says it.
std::unique_ptr<helper_prober> open_flows_helper(const probe_method_choice& choice, std::string& error);

// The one probe helper open_icmp_prober starts: the build's helper for a program of a build
// tree (named by the marker beside it), else hopscope-probe in the libexec/hopscope of the
// tree the program is installed in. Empty when the program's folder cannot be read.
std::string probe_helper_path();

} // namespace hop
