#pragma once
// Where one hop of a trace stands: the user's correction of its address, else its DNS LOC
// record when the option is on, else the location table's longest matching prefix; its
// location text; its map position.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "location/loc_record.h"
#include "location/location_table.h"
#include "tracing/hop_resolver.h"
#include "tracing/trace_types.h"

namespace hop {

// The map position of an entry: x from 0 at 180 W to 65536 at 180 E, y from 0 at 90 N to
// 65536 at 90 S, rounded by adding 0.5 and truncating. Values past the 32-bit range (only
// a hand-edited cache can give them) are held at its ends.
void to_map_position(const entry_t& e, std::int32_t& x, std::int32_t& y);

// Where the hop at `address` called `name` stands: the user's correction of that address
// when the table holds one (cache_file::correction); else its DNS LOC record when
// use_loc_records is on and `loc` has one; else the table entry of its address's longest
// stored prefix;
// with the position, its source (dns_loc, or the cache file of the table entry) and its
// location text. None when neither knows the hop. With use_loc_records off, `loc` is never
// asked; when it is asked, an empty name may come back filled in by reverse look-up.
std::optional<hop_position> resolve_hop(ip_address address, std::string& name, bool use_loc_records,
                                        const location_table& table, loc_lookup* loc);

class location_resolver final : public hop_resolver {
public:
    // The table must outlive the resolver; loc may be null (no DNS look-ups).
    location_resolver(const location_table& table, std::unique_ptr<loc_lookup> loc)
        : table_(table), loc_(std::move(loc)) {}
    // Asks with the name the hop shows: a hop without a name goes by its dotted address,
    // which is never looked up in the DNS.
    std::optional<hop_position> resolve_hop(const hop_row& hop, bool use_loc_records) override;

private:
    const location_table& table_;
    std::unique_ptr<loc_lookup> loc_;
};

// A resolver with a location table of its own, for programs that need nothing else from
// the table than resolution (the headless trace).
class owning_location_resolver final : public hop_resolver {
public:
    explicit owning_location_resolver(std::unique_ptr<loc_lookup> loc) : resolver_(table_, std::move(loc)) {}
    location_table& table() { return table_; }
    std::optional<hop_position> resolve_hop(const hop_row& hop, bool use_loc_records) override {
        return resolver_.resolve_hop(hop, use_loc_records);
    }

private:
    location_table table_;
    location_resolver resolver_;
};

} // namespace hop
