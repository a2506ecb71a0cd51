#pragma once
// Which prober a trace gets: the first of a ping socket, a raw socket of the process's own
// and the probe helper that works.

#include <memory>
#include <string>
#include <vector>

#include "platform/icmp_prober.h"

namespace hop {

// Opens the platform's ICMP socket. On failure returns null and sets `error` to a text for
// the user, e.g. "Can't open ICMP socket: Operation not permitted".
std::unique_ptr<icmp_prober> open_icmp_prober(std::string& error);

// Where open_icmp_prober looks for the helper, in order: beside the running program, in the
// installed tree's libexec/hopscope, in the build tree.
std::vector<std::string> probe_helper_candidates();

} // namespace hop
