/*
 * Finds where a hop stands and records it as text, signed degrees and map coordinates. A DNS
 * record is tried first when the option is on and a look-up object is given, and the table is
 * searched by address only if that yields nothing. Both ways end in one entry, so the steps after
 * it are shared.
 */
#include "location/hop_location.h"

#include <cmath>
#include <optional>

#include "location/location_text.h"

namespace hop {

namespace {

// An entry holds the size of the angle and a hemisphere word; the word's first letter decides the
// sign, so 33.5 with 'S' gives -33.5.
double signed_latitude(const entry_t& e) { return e.lat_hemisphere[0] == 'S' ? -e.latitude : e.latitude; }
double signed_longitude(const entry_t& e) { return e.lon_hemisphere[0] == 'W' ? -e.longitude : e.longitude; }

location_source source_of(const entry_t& e) {
    switch (e.from) {
    case cache_file::update: return location_source::update;
    case cache_file::hosts: return location_source::hosts;
    case cache_file::networks: return location_source::networks;
    case cache_file::none: break;
    }
    return location_source::none;
}

} // namespace

void to_map_position(const entry_t& e, std::int32_t& x, std::int32_t& y) {
    const map_position p = position_from_degrees(signed_longitude(e), signed_latitude(e));
    x = p.x;
    y = p.y;
}

void resolve_hop(std::int32_t& x, std::int32_t& y, hop_t& hop, const view_state& view, const location_table& table,
                 loc_lookup* loc) {
    hop.located = false;
    hop.source = location_source::none;
    // Declared outside the if block because entry may point into it until the end of the function.
    std::optional<entry_t> from_dns;
    const entry_t* entry = nullptr;
    if (view.options.use_loc_records.get() != 0 && loc != nullptr) {
        from_dns = loc->get_loc(hop);
        if (from_dns) entry = &*from_dns;
    }
    hop.by_loc = entry != nullptr ? 1 : 0;
    if (entry == nullptr) entry = table.find_entry(hop.address);
    if (entry == nullptr) return;
    hop.location = location_text(*entry);
    hop.located = true;
    hop.latitude = signed_latitude(*entry);
    hop.longitude = signed_longitude(*entry);
    hop.source = from_dns ? location_source::dns_loc : source_of(*entry);
    to_map_position(*entry, x, y);
}

void location_resolver::resolve_hop(std::int32_t& x, std::int32_t& y, hop_t& hop, const view_state& view) {
    // The hop:: prefix is needed: an unqualified call would find this member, which hides the free
    // function.
    hop::resolve_hop(x, y, hop, view, table_, loc_.get());
}

} // namespace hop
