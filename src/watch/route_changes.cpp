/*
 * Compares each answered hop of a round with the address its TTL last answered from, and formats a
 * difference as text or JSON. Rounds must be noted in order, since each overwrites the remembered
 * addresses.
 */
#include "watch/route_changes.h"

#include <nlohmann/json.hpp>

#include "base/utc_time.h"

namespace hop {

std::vector<route_change> route_change_log::note(const watch_round& round, std::chrono::system_clock::time_point at) {
    std::vector<route_change> found;
    for (const round_hop& hop : round.hops) {
        // A TTL below 1 has no slot, and a silent hop must leave its slot untouched.
        if (hop.ttl < 1 || !hop.reply.answered()) continue;
        const auto index = static_cast<std::size_t>(hop.ttl - 1);
        if (last_.size() <= index) last_.resize(index + 1);
        // Bound after the resize, which may move the elements.
        std::optional<ip_address>& last = last_[index];
        if (last && *last != hop.reply.address)
            found.push_back(route_change{round.number, hop.ttl, *last, hop.reply.address, at});
        // Answers A, silence, B, A thus give two changes: A to B, then B to A.
        last = hop.reply.address;
    }
    all_.insert(all_.end(), found.begin(), found.end());
    return found;
}

std::string route_change_line(const route_change& change) {
    return "round " + std::to_string(change.round) + " (" + utc_time_text(change.at) + "): hop " +
           std::to_string(change.ttl) + " changed from " + to_text(change.from) + " to " + to_text(change.to);
}

std::string route_change_json(const route_change& change) {
    const nlohmann::json j = {{"kind", "route_change"},           {"round", change.round},
                              {"time", utc_time_text(change.at)}, {"ttl", change.ttl},
                              {"from", to_text(change.from)},     {"to", to_text(change.to)}};
    return j.dump();
}

} // namespace hop
