#include "location/hop_location.h"

#include <cmath>
#include <optional>

#include "location/location_text.h"

namespace hop {

void to_map_position(const entry_t& e, std::int32_t& x, std::int32_t& y) {
    const double latitude = e.lat_hemisphere[0] == 'S' ? -e.latitude : e.latitude;
    const double longitude = e.lon_hemisphere[0] == 'W' ? -e.longitude : e.longitude;
    const map_position p = position_from_degrees(longitude, latitude);
    x = p.x;
    y = p.y;
}

void resolve_hop(std::int32_t& x, std::int32_t& y, hop_t& hop, const view_state& view, const location_table& table,
                 loc_lookup* loc) {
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
    to_map_position(*entry, x, y);
}

void location_resolver::resolve_hop(std::int32_t& x, std::int32_t& y, hop_t& hop, const view_state& view) {
    hop::resolve_hop(x, y, hop, view, table_, loc_.get());
}

} // namespace hop
