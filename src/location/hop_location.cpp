#include "location/hop_location.h"

#include <cmath>
#include <optional>

#include "location/location_text.h"
#include "tracing/row_text.h"

namespace hop {

namespace {

double signed_latitude(const entry_t& e) { return e.lat_hemisphere[0] == 'S' ? -e.latitude : e.latitude; }
double signed_longitude(const entry_t& e) { return e.lon_hemisphere[0] == 'W' ? -e.longitude : e.longitude; }

location_source source_of(const entry_t& e) {
    switch (e.from) {
    case cache_file::update:
    case cache_file::correction: return location_source::update;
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

namespace {

// A user's correction of the hop's own address, when `from_table` finds one; else the LOC
// record when use_loc_records is on and `loc` has one; else what `from_table` finds.
template <class table_lookup>
std::optional<hop_position> resolve_with(ip_address address, std::string& name, bool use_loc_records, loc_lookup* loc,
                                         const table_lookup& from_table) {
    std::optional<entry_t> from_dns;
    const entry_t* in_table = from_table();
    const entry_t* entry = nullptr;
    // A correction is made for one whole address; it is then not asked of the DNS at all.
    if (in_table != nullptr && in_table->from == cache_file::correction &&
        (in_table->prefix_len == 4 || in_table->prefix_bits6 == 128))
        entry = in_table;
    if (entry == nullptr && use_loc_records && loc != nullptr) {
        from_dns = loc->get_loc(address, name);
        if (from_dns) entry = &*from_dns;
    }
    if (entry == nullptr) entry = in_table;
    if (entry == nullptr) return std::nullopt;
    hop_position found;
    to_map_position(*entry, found.at.x, found.at.y);
    found.latitude = signed_latitude(*entry);
    found.longitude = signed_longitude(*entry);
    found.source = from_dns ? location_source::dns_loc : source_of(*entry);
    found.text = location_text(*entry);
    return found;
}

} // namespace

std::optional<hop_position> resolve_hop(ip_address address, std::string& name, bool use_loc_records,
                                        const location_table& table, loc_lookup* loc) {
    return resolve_with(address, name, use_loc_records, loc, [&] { return table.find_entry(address); });
}

std::optional<hop_position> location_resolver::resolve_hop(const hop_row& hop, bool use_loc_records) {
    std::string name = row_name_text(hop);
    // An address a trace file gave that is no dotted IPv4 address (a prefix, leading zeros)
    // is looked up by its text, which the table reads as it reads its own files.
    if (hop.from_file && hop.from_file->address != to_text(hop.address)) {
        const std::string& text = hop.from_file->address;
        return resolve_with(hop.address, name, use_loc_records, loc_.get(), [&] { return table_.find_entry(text); });
    }
    return hop::resolve_hop(hop.address, name, use_loc_records, table_, loc_.get());
}

} // namespace hop
