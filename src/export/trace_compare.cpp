/*
 * Compares two traces TTL by TTL and sums up the result in one line. Each trace becomes a map from
 * TTL to address text, the two maps give an ordered list of the TTLs that differ, and the round
 * trips of the last hops that answered give the change in time.
 */
#include "export/trace_compare.h"

#include <cmath>
#include <cstdint>
#include <map>

namespace hop {

namespace {

// What a probe answered: the hop's address text, or empty for a timeout.
std::map<int, std::string> answers(const export_trace& trace) {
    std::map<int, std::string> by_ttl;
    for (const export_hop& hop : trace.hops) by_ttl[hop.ttl] = hop_address_value(hop);
    return by_ttl;
}

// The round trip of the trace's last hop that answered, when it was timed.
std::optional<std::int64_t> destination_rtt(const export_trace& trace) {
    for (auto hop = trace.hops.rbegin(); hop != trace.hops.rend(); ++hop) {
        // Timeouts at the end are passed over, so the time can be that of a hop before the
        // destination.
        if (hop->row == nullptr || hop->row->kind != row_kind::hop) continue;
        // An untimed last answer ends the search, as an earlier hop's time would belong to another
        // place in the trace.
        if (hop->row->rtt_us < 0) return std::nullopt;
        return hop->row->rtt_us;
    }
    return std::nullopt;
}

} // namespace

trace_comparison compare_traces(const export_trace& before, const export_trace& after) {
    trace_comparison result;
    const std::map<int, std::string> a = answers(before), b = answers(after);
    std::map<int, bool> changed; // every TTL of either, in order
    for (const auto& [ttl, address] : a) {
        const auto other = b.find(ttl);
        // Two timeouts at one TTL are equal, both being empty, but a TTL that the other trace
        // lacks differs even from a timeout.
        changed[ttl] = other == b.end() || other->second != address;
    }
    for (const auto& [ttl, address] : b)
        if (!a.contains(ttl)) changed[ttl] = true;
    for (const auto& [ttl, differs] : changed)
        if (differs) result.changed_ttls.push_back(ttl);

    const std::size_t n = result.changed_ttls.size();
    if (n == 0) {
        result.summary = "No hops changed";
    } else {
        result.summary = std::to_string(n) + (n == 1 ? " hop changed " : " hops changed ");
        const int first = result.changed_ttls.front();
        result.summary += first <= 1 ? "from hop 1" : "after hop " + std::to_string(first - 1);
    }
    const std::optional<std::int64_t> was = destination_rtt(before), now = destination_rtt(after);
    if (was && now) {
        result.destination_change_us = *now - *was;
        // llround takes halves away from zero, so -2500 gives -3 ms, while -400 gives 0 and is
        // shown as "+0 ms".
        const long long ms = std::llround(static_cast<double>(*result.destination_change_us) / 1000.0);
        result.summary +=
            "; " + std::string(ms < 0 ? "-" : "+") + std::to_string(ms < 0 ? -ms : ms) + " ms at the destination";
    }
    return result;
}

} // namespace hop
