#pragma once
// The placement of one hop over its ordered candidates, and of a trace's hops one after the
// other (each placed hop of high confidence becoming an anchor for those after it).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "placement/candidate.h"
#include "placement/rtt_check.h"

namespace hop {

struct placement {
    std::optional<candidate> chosen; // none: not located, or every candidate refused
    // The chosen candidate's position is one the round-trip time rules out; it is kept
    // because its source is never replaced.
    bool doubted = false;
    // A line for each candidate refused, in the order tried, and one for a doubted position
    // kept: "name hint Sydney refused: 2 ms allows 200 km".
    std::vector<std::string> notes;
    // How many of the notes are refusals by the round-trip time (the others are positions
    // off the earth, which only a damaged source gives).
    int rtt_refusals = 0;
};

// The first candidate the check allows wins. A candidate of a source that is kept when
// doubted wins whether or not the check allows it (and is flagged when it does not); a
// refused candidate is noted and the next is tried.
placement place_hop(std::span<const candidate> candidates, std::int64_t rtt_us, const rtt_reference& reference);

// The "Located by" column: the chosen source's text; "refused by RTT" when none was chosen
// and the round-trip time refused one at least; else "not located".
std::string located_by_text(const placement& p);
// The column's tooltip: the notes, one a line; empty when there are none.
std::string located_by_tooltip(const placement& p);

// A trace's hops placed in order. With a home position every hop is checked against it;
// without one, each hop placed by a high-confidence source at a known round trip, and not
// doubted, is an anchor for the hops after it.
class route_placement {
public:
    explicit route_placement(std::optional<geo_point> home) { reference_.home = home; }
    placement place(int hop_number, std::int64_t rtt_us, std::span<const candidate> candidates);
    const rtt_reference& reference() const { return reference_; }

private:
    rtt_reference reference_;
};

} // namespace hop
