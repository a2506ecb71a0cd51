#pragma once
// A trace of several flows: the same route probed TTL by TTL with UDP or TCP probes of
// several flows (each its own local port), all flows of a TTL at once, so that where a load
// balancer spreads the flows over several paths shows as a TTL answered by several
// addresses, each with the flows that met it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/icmp_prober.h"
#include "platform/probe_method.h"

namespace hop {

// Sends the probes of every flow through one source: a probe of flow `flow` (0 to
// max_flows - 1) with the given TTL, as icmp_prober::send_echo would send one of a single
// flow. Many threads may call it at once.
class flow_prober {
public:
    virtual ~flow_prober() = default;
    virtual probe_reply send_flow(const ip_address& destination, int ttl, int tos, int timeout_ms, int flow) = 0;
    virtual std::string send_error_text(int error) const = 0;
};

// One address that answered at a TTL and the flows (ascending) whose probes it answered.
struct flow_address {
    ip_address address;
    std::vector<int> flows;
    std::int64_t best_rtt_us = 0; // the least round trip among those answers
};

// What answered the flows probed at one TTL: the addresses in the order of their first flow,
// and the flows no answer came for.
struct flow_hop {
    int ttl = 0;
    std::vector<flow_address> addresses;
    std::vector<int> silent;
    // Several addresses at one TTL: the flows' paths differ here.
    bool split() const { return addresses.size() > 1; }
};

// The hop of `ttl` from the replies of the flows `flows` (reply i for flows[i]); a send error
// counts as no answer.
flow_hop group_flow_replies(int ttl, const std::vector<int>& flows, const std::vector<probe_reply>& replies);

struct flow_trace {
    std::vector<flow_hop> hops;
    int reached = 0;                       // the flows that reached the destination
    std::optional<probe_reply> send_error; // the first send error, which ended the trace
};

// Probes `flows` flows (1 to max_flows) to `destination` from `first_ttl` to `max_ttl`, all
// flows of a TTL at once; a flow that the destination has answered is not probed further,
// and the trace ends when every flow has reached it, or on the first send error.
flow_trace probe_flow_paths(flow_prober& prober, const ip_address& destination, int flows, int first_ttl, int max_ttl,
                            int timeout_ms);

} // namespace hop
