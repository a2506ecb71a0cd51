#pragma once
// `hopscope --trace HOST --method udp|tcp --flows N`: the route probed along N flows at once,
// printed a TTL at a time with the addresses that answered and the flows each answered, so
// that where a load balancer splits the flows shows (a TTL of several addresses).

#include <string>

#include "app/command_line.h"
#include "tracing/flow_paths.h"

namespace hop {

// The printed trace of `trace` to `destination` (its name as asked, `address` its address), as the table a person reads or (json) one object a TTL and an end line. Each
// address is named by `name_of` (empty for none).
std::string format_flow_trace(const flow_trace& trace, const trace_options& request, const std::string& destination,
                              const ip_address& address, const std::function<std::string(const ip_address&)>& name_of);

// Resolves the host, probes its route along request.flows flows and prints the trace on
// standard output. Returns the exit status as trace_and_print does (0 when it ran, 1 when
// it could not, with standard error saying why).
int trace_flows(const trace_options& request);

} // namespace hop
