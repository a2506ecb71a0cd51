/*
 * Walks a route one TTL at a time, with one thread per unfinished flow. The replies of a round are
 * joined, checked for a send error and grouped by answering address; flows the destination
 * answered then drop out of the next round. Reply i belongs to entry i of the flow list
 * throughout, so both lists must keep their order until the round is over.
 */
#include "tracing/flow_paths.h"

#include <algorithm>
#include <thread>

#include "platform/probe_method.h"
#include "tracing/trace_engine.h"

namespace hop {

flow_hop group_flow_replies(int ttl, const std::vector<int>& flows, const std::vector<probe_reply>& replies) {
    flow_hop hop;
    hop.ttl = ttl;
    for (std::size_t i = 0; i < flows.size() && i < replies.size(); ++i) {
        const probe_reply& r = replies[i];
        if (!r.answered()) {
            hop.silent.push_back(flows[i]);
            continue;
        }
        auto it = std::find_if(hop.addresses.begin(), hop.addresses.end(),
                               [&](const flow_address& a) { return a.address == r.address; });
        if (it == hop.addresses.end()) {
            // Starting from this reply's own round trip matters: the default of 0 would win each
            // later minimum.
            hop.addresses.push_back({r.address, {}, r.rtt_us});
            // The push may have moved the elements, so the iterator is taken afresh.
            it = hop.addresses.end() - 1;
        }
        it->flows.push_back(flows[i]);
        it->best_rtt_us = std::min(it->best_rtt_us, r.rtt_us);
    }
    return hop;
}

flow_trace probe_flow_paths(flow_prober& prober, const ip_address& destination, int flows, int first_ttl, int max_ttl,
                            int timeout_ms) {
    flow_trace trace;
    flows = std::clamp(flows, 1, max_flows);
    std::vector<int> going; // the flows not yet at the destination
    for (int f = 0; f < flows; ++f) going.push_back(f);
    for (int ttl = std::max(first_ttl, 1); ttl <= std::min(max_ttl, max_ttl_limit) && !going.empty(); ++ttl) {
        // Each thread writes only its own slot, and the vector is not resized while they run, so
        // no lock is needed.
        std::vector<probe_reply> replies(going.size());
        std::vector<std::thread> threads;
        threads.reserve(going.size());
        for (std::size_t i = 0; i < going.size(); ++i)
            threads.emplace_back(
                [&, i] { replies[i] = prober.send_flow(destination, ttl & 0xff, probe_tos, timeout_ms, going[i]); });
        for (std::thread& t : threads) t.join();
        // Checked before grouping, so a TTL with a send error adds no hop, even if other flows
        // were answered there.
        for (const probe_reply& r : replies)
            if (r.kind == reply_kind::send_error) {
                trace.send_error = r;
                return trace;
            }
        trace.hops.push_back(group_flow_replies(ttl, going, replies));
        std::vector<int> still;
        // With flows 0, 1, 2 going and 1 answered by the destination, 0 and 2 remain, and reply 1
        // of the next round is flow 2's.
        for (std::size_t i = 0; i < going.size(); ++i) {
            if (replies[i].answered() && replies[i].address == destination)
                ++trace.reached;
            else
                still.push_back(going[i]);
        }
        going = std::move(still);
    }
    return trace;
}

} // namespace hop
