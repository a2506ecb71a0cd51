/*
 * Walks a hop's candidates in the caller's order until one is chosen, gathering a note for each
 * one passed over. route_placement repeats this along a trace and feeds its sure results back into
 * the reference that later hops are checked against, so hops must be placed in trace order.
 */
#include "placement/hop_placement.h"

#include "map/coordinate.h"

namespace hop {

placement place_hop(std::span<const candidate> candidates, std::int64_t rtt_us, const rtt_reference& reference) {
    placement result;
    for (const candidate& c : candidates) {
        if (!on_the_earth(c.at.latitude, c.at.longitude)) {
            // Only a damaged source gives one; it is told, never drawn.
            result.notes.push_back(candidate_words(c) + " refused: not a position on the earth");
            continue;
        }
        const rtt_verdict verdict = check_rtt(c.at, rtt_us, reference);
        if (verdict.allowed) {
            result.chosen = c;
            return result;
        }
        // Reached only by positions on the earth: even a user's correction is skipped above when
        // its coordinates are impossible.
        if (kept_when_doubted(c.source)) {
            result.chosen = c;
            result.doubted = true;
            result.notes.push_back(candidate_words(c) + " kept, though " + verdict.why);
            return result;
        }
        result.notes.push_back(candidate_words(c) + " refused: " + verdict.why);
        ++result.rtt_refusals;
    }
    return result;
}

std::string located_by_text(const placement& p) {
    if (p.chosen) return located_by_text(*p.chosen);
    return p.rtt_refusals > 0 ? refused_by_rtt_text : not_located_text;
}

std::string located_by_tooltip(const placement& p) {
    std::string text;
    for (const std::string& note : p.notes) {
        if (!text.empty()) text += '\n';
        text += note;
    }
    return text;
}

placement route_placement::place(int hop_number, std::int64_t rtt_us, std::span<const candidate> candidates) {
    placement result = place_hop(candidates, rtt_us, reference_);
    // check_rtt lets everything through at a negative time, so such a hop proves nothing and must
    // not become an anchor. Anchors at 3 ms bound a later 5 ms hop to 800 km.
    if (!reference_.home && result.chosen && !result.doubted && rtt_us >= 0 &&
        result.chosen->confidence == placement_confidence::high) {
        reference_.anchors.push_back({hop_number, result.chosen->at, rtt_us});
    }
    return result;
}

} // namespace hop
