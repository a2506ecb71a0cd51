#pragma once
// What the trace store asks of location resolution for each hop it adds or rebuilds.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tracing/trace_types.h"

namespace hop {

// An earlier hop of the route whose position a later hop's round trip is checked against: a
// hop placed by a high-confidence source, at a known round trip, not in doubt.
struct route_anchor {
    int hop_number = 0; // its TTL
    double latitude = 0.0;
    double longitude = 0.0;
    std::int64_t rtt_us = 0;
};

// Everything resolution found of one hop: the position (none while unplaced) and, from a
// resolver that tells more, the detail the row keeps.
struct hop_location {
    std::optional<hop_position> position;
    std::shared_ptr<const hop_location_detail> detail;
};

class hop_resolver {
public:
    virtual ~hop_resolver() = default;
    // Where `hop` stands, or none when no position is known for it. `use_loc_records` says
    // whether DNS LOC records may be asked (the option of the same name).
    virtual std::optional<hop_position> resolve_hop(const hop_row& hop, bool use_loc_records) = 0;
    // Asks every source of the hop. May run on any thread, several at a time, and in any
    // order of the hops; settle then decides, in route order. This one asks resolve_hop only.
    virtual hop_location locate(const hop_row& hop, bool use_loc_records) {
        return {resolve_hop(hop, use_loc_records), nullptr};
    }
    // Decides, for the hops of one route in TTL order, where `found` stands: the candidates
    // are checked against the round trip of `hop` (the home position, else `anchors`), and a
    // hop placed with high confidence is added to `anchors`. This one keeps `found` as it is.
    virtual void settle(hop_location& found, const hop_row& hop, int hop_number, std::vector<route_anchor>& anchors) {
        (void)found;
        (void)hop;
        (void)hop_number;
        (void)anchors;
    }
};

// Knows no position for any hop: every hop stays unresolved.
class null_hop_resolver final : public hop_resolver {
public:
    std::optional<hop_position> resolve_hop(const hop_row&, bool) override { return std::nullopt; }
};

} // namespace hop
