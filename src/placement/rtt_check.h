#pragma once
// The round-trip-time check of a hop's position. A reply cannot have travelled faster than
// light in fibre, about 200 km a millisecond, so a hop whose round trip took T ms stands at
// most T x 100 km from the point the trace was sent from (the home position). Without a home
// position, a hop placed by a high-confidence source is an anchor: the hop and the anchor are
// both within their own round trips of the sender, so they are at most
// (T_anchor + T_hop) x 100 km apart.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "placement/candidate.h"

namespace hop {

// Kilometres of distance a millisecond of round-trip time allows.
inline constexpr double km_per_rtt_ms = 100.0;
// The least round trip the check counts. A reply under a millisecond says the hop is near,
// but the positions checked are those of a town, not of a building, and a trace file keeps
// whole milliseconds only: a time under 1 ms counts as 1 ms, 100 km.
inline constexpr std::int64_t least_counted_rtt_us = 1000;

// The kilometres a round trip of rtt_us allows (never less than least_counted_rtt_us).
double rtt_allowance_km(std::int64_t rtt_us);

// A hop placed earlier by a high-confidence source, with the round trip it was seen at.
struct rtt_anchor {
    int hop_number = 0; // the hop's number in the trace (its TTL), for the texts
    geo_point at;
    std::int64_t rtt_us = 0;
};

// What a position is checked against: the home position when the user set one, else the
// anchors (earlier hops of the trace, in any order).
struct rtt_reference {
    std::optional<geo_point> home;
    std::vector<rtt_anchor> anchors;
};

struct rtt_verdict {
    bool allowed = true;
    // When refused: the allowance broken, and the words for it ("2 ms allows 200 km", "2 ms
    // and hop 3's 1 ms allow 300 km"). With anchors, the one named is the refusing anchor of
    // the smallest allowance.
    double allowed_km = 0;
    double distance_km = 0;
    std::string why;
};

// Checks a position of a hop seen at rtt_us (negative: not known, a timed-out row; nothing is
// checked). With a home position only the home is asked; without one, every anchor with a
// known round trip is, and each is a sound bound of its own, so a position any of them rules
// out is refused. Without either nothing is checked.
rtt_verdict check_rtt(const geo_point& position, std::int64_t rtt_us, const rtt_reference& reference);

// A round trip in the words of the texts: "2 ms", "2.5 ms", "under 1 ms".
std::string rtt_words(std::int64_t rtt_us);

} // namespace hop
