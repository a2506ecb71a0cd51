#pragma once
// What the trace store asks of location resolution for each hop it adds or rebuilds.

#include <cstdint>

#include "map/view_state.h"
#include "tracing/trace_types.h"

namespace hop {

class hop_resolver {
public:
    virtual ~hop_resolver() = default;
    // On entry hop.location is empty. Sets hop.location and hop.by_loc and writes x and y
    // when a position is found; otherwise leaves location empty and x, y untouched.
    virtual void resolve_hop(std::int32_t& x, std::int32_t& y, hop_t& hop, const view_state& view) = 0;
};

// Knows no position for any hop: every hop stays unresolved.
class null_hop_resolver final : public hop_resolver {
public:
    void resolve_hop(std::int32_t&, std::int32_t&, hop_t& hop, const view_state&) override { hop.by_loc = 0; }
};

} // namespace hop
