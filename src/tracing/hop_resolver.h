#pragma once
// What the trace store asks of location resolution for each hop it adds or rebuilds.

#include <optional>

#include "tracing/trace_types.h"

namespace hop {

class hop_resolver {
public:
    virtual ~hop_resolver() = default;
    // Where `hop` stands, or none when no position is known for it. `use_loc_records` says
    // whether DNS LOC records may be asked (the option of the same name).
    virtual std::optional<hop_position> resolve_hop(const hop_row& hop, bool use_loc_records) = 0;
};

// Knows no position for any hop: every hop stays unresolved.
class null_hop_resolver final : public hop_resolver {
public:
    std::optional<hop_position> resolve_hop(const hop_row&, bool) override { return std::nullopt; }
};

} // namespace hop
