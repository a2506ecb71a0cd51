/*
 * Places a trace's hops on the map in two steps. The locate step takes one position from the
 * location table or DNS and, once extra sources are set, records it as a candidate, or gathers
 * hint and GeoIP candidates when there is none. The settle step then tests those candidates
 * against round-trip times and writes the verdict back. Without home coordinates, confident hops
 * join a list of anchors that the caller passes from one settle call to the next, so hops settled
 * earlier influence later ones.
 */
#include "location/hop_location.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "location/location_text.h"
#include "placement/hop_placement.h"
#include "platform/data_dir.h"
#include "tracing/row_text.h"

namespace hop {

namespace {

// An entry keeps an angle as a magnitude plus a hemisphere word, and only the word's first letter
// decides the sign: 33.9 with "South" gives -33.9. Any other first letter leaves the value as it
// is.
double signed_latitude(const entry_t& e) { return e.lat_hemisphere[0] == 'S' ? -e.latitude : e.latitude; }
double signed_longitude(const entry_t& e) { return e.lon_hemisphere[0] == 'W' ? -e.longitude : e.longitude; }

location_source source_of(const entry_t& e) {
    // A user's correction is reported under the same source as an update entry, so callers can't
    // tell the two apart from the position alone.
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
    // The DNS is reached only here, after the correction test, so a corrected address costs no
    // query. The entry pointer then refers into from_dns, which therefore has to live until the
    // position is built.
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
    // from_dns is filled only when its record is also the entry in use, so testing it is enough to
    // tell a LOC answer from a table entry.
    found.source = from_dns ? location_source::dns_loc : source_of(*entry);
    found.text = location_text(*entry);
    return found;
}

} // namespace

std::optional<hop_position> resolve_hop(ip_address address, std::string& name, bool use_loc_records,
                                        const location_table& table, loc_lookup* loc) {
    // The table look-up is passed as a callable so that the same order of preference serves
    // look-ups by address and by text.
    return resolve_with(address, name, use_loc_records, loc, [&] { return table.find_entry(address); });
}

std::optional<hop_position> location_resolver::resolve_hop(const hop_row& hop, bool use_loc_records) {
    // A local copy: a name that the reverse look-up fills in stays here and doesn't reach the
    // caller's row.
    std::string name = row_name_text(hop);
    // An address a trace file gave that is no dotted IPv4 address (a prefix, leading zeros)
    // is looked up by its text, which the table reads as it reads its own files.
    if (hop.from_file && hop.from_file->address != to_text(hop.address)) {
        const std::string& text = hop.from_file->address;
        return resolve_with(hop.address, name, use_loc_records, loc_.get(), [&] { return table_.find_entry(text); });
    }
    // The qualifier is needed: unqualified, the call would find this member function instead of
    // the namespace's.
    return hop::resolve_hop(hop.address, name, use_loc_records, table_, loc_.get());
}

std::string installed_geoip_path() { return data_directory() + "/ip/dbip-city-ipv4.mmdb"; }
std::string installed_geoip6_path() { return data_directory() + "/ip/dbip-city-ipv6.mmdb"; }
std::string installed_as_table_path() { return data_directory() + "/ip/asn.table"; }

extra_sources installed_sources(const std::string& geoip_path, std::optional<geo_point> home, const log_line& log,
                                const log_line& installed_log) {
    extra_sources extra;
    std::vector<std::string> messages;
    extra.hints = &installed_hint_table(&messages);
    if (log) {
        for (const std::string& message : messages) log(message);
    }
    // Calling an empty std::function throws, so an empty log is replaced by one that does nothing
    // before a source receives it.
    const auto or_silent = [](const log_line& line) { return line ? line : log_line([](const std::string&) {}); };
    // Only the installed database comes with a separate IPv6 path; a file named by the user is
    // passed alone and reports to the user's log.
    extra.geoip = geoip_path.empty() ? std::make_shared<const geoip_source>(
                                           installed_geoip_path(), or_silent(installed_log), installed_geoip6_path())
                                     : std::make_shared<const geoip_source>(geoip_path, or_silent(log));
    extra.as = std::make_shared<const as_source>(installed_as_table_path(), or_silent(installed_log));
    extra.home = home;
    return extra;
}

candidate candidate_from(const geoip_place& place) {
    candidate c;
    c.source = candidate_source::geoip;
    c.confidence = confidence_of(candidate_source::geoip);
    c.at = {place.latitude, place.longitude};
    c.place = !place.city.empty() ? place.city : place.country;
    return c;
}

// Reverses the signed helpers above: -33.9, 151.2 is split into 33.9 "South" and 151.2 "East",
// because the map and text functions take an entry. Zero counts as north or east. The result
// itself keeps the signed degrees.
hop_position position_of(const candidate& c, location_source source) {
    entry_t e;
    e.latitude = std::fabs(c.at.latitude);
    e.longitude = std::fabs(c.at.longitude);
    std::strcpy(e.lat_hemisphere, c.at.latitude < 0 ? "South" : "North");
    std::strcpy(e.lon_hemisphere, c.at.longitude < 0 ? "West" : "East");
    hop_position p;
    to_map_position(e, p.at.x, p.at.y);
    p.latitude = c.at.latitude;
    p.longitude = c.at.longitude;
    p.source = source;
    p.text = location_text(e);
    return p;
}

hop_location location_resolver::locate(const hop_row& hop, bool use_loc_records) {
    hop_location found;
    found.position = resolve_hop(hop, use_loc_records);
    // No detail is attached here, and settle_hop returns at once for a hop without one.
    if (!has_extra_) return found;
    auto detail = std::make_shared<hop_location_detail>();
    if (found.position) {
        if (const auto c = candidate_from(*found.position)) detail->candidates.push_back(row_candidate(*c));
    } else {
        // The caches and LOC left the hop unplaced: its name, then GeoIP.
        if (extra_.hints != nullptr && !hop.name.empty()) {
            if (const auto hint = extra_.hints->hint_for(hop.name))
                detail->candidates.push_back(row_candidate(candidate_from(*hint)));
        }
        // GeoIP is asked even when a hint was found, since the round-trip check may refuse the
        // hint. The order of insertion is the order in which candidates are tried.
        if (extra_.geoip) {
            if (const auto place = extra_.geoip->geoip_lookup(hop.address))
                detail->candidates.push_back(row_candidate(candidate_from(*place)));
        }
    }
    if (extra_.as) {
        if (const auto as = extra_.as->as_of(hop.address)) {
            detail->as_number = as->number;
            detail->as_name = std::string(as->organisation);
        }
    }
    found.detail = std::move(detail);
    return found;
}

void location_resolver::settle(hop_location& found, const hop_row& hop, int hop_number,
                               std::vector<route_anchor>& anchors) {
    if (!has_extra_) return;
    settle_hop(found, hop, hop_number, extra_.home, anchors);
}

void settle_hop(hop_location& found, const hop_row& hop, int hop_number, const std::optional<geo_point>& home,
                std::vector<route_anchor>& anchors) {
    if (!found.detail) return;
    // Works on a copy and swaps it in at the end, so anyone else sharing the old detail doesn't
    // see it change.
    auto detail = std::make_shared<hop_location_detail>(*found.detail);
    std::vector<candidate> candidates;
    candidates.reserve(detail->candidates.size());
    // Keeps the order of detail->candidates, so one index serves both lists below.
    for (const location_candidate& c : detail->candidates) candidates.push_back(candidate_from(c));

    rtt_reference reference;
    reference.home = home;
    // Anchors matter only without a home; with one they are neither read here nor added to below.
    if (!home) {
        for (const route_anchor& a : anchors)
            reference.anchors.push_back({a.hop_number, {a.latitude, a.longitude}, a.rtt_us});
    }
    const placement decided = place_hop(candidates, hop.rtt_us, reference);

    // place_hop notes every candidate it refuses, in order, and then the doubt of the one
    // it keeps: the candidates before the chosen one are the refused ones.
    const std::size_t refused = decided.notes.size() - (decided.doubted ? 1 : 0);
    // Example: a refused hint followed by a doubted GeoIP place gives two notes and refused = 1.
    // Candidate 0 takes note 0 as its reason, and candidate 1 is accepted with note 1 as its
    // doubt.
    for (std::size_t i = 0; i < detail->candidates.size(); ++i) {
        location_candidate& c = detail->candidates[i];
        c.accepted = decided.chosen && i == refused;
        c.reason = i < refused || (c.accepted && decided.doubted) ? decided.notes[i] : std::string();
    }
    // Candidates after the chosen one were not tried.
    if (decided.chosen) detail->candidates.resize(refused + 1);
    detail->doubted = decided.doubted;
    detail->rtt_refused = decided.rtt_refusals > 0;
    detail->confidence =
        decided.chosen ? location_confidence_of(decided.chosen->confidence) : location_confidence::none;

    if (!decided.chosen && found.position) {
        // A cache's position off the earth is still the cache's: kept, with the note.
        detail->candidates.front().accepted = true;
        detail->confidence = detail->candidates.front().confidence;
    } else if (!decided.chosen) {
        found.position.reset();
    } else if (!kept_when_doubted(decided.chosen->source) || !found.position) {
        // Reached when the hop had no position or the chosen source isn't one that is kept.
        // Otherwise the position from resolve_hop stands, with its own text.
        found.position = position_of(*decided.chosen, location_source_of(decided.chosen->source));
    }
    // Only a high-confidence, undoubted place with a measured round trip (zero counts, negative
    // doesn't) may become an anchor, because an error in it would carry over to later hops. It is
    // added after place_hop has run, so a hop is never checked against itself.
    if (!home && decided.chosen && !decided.doubted && hop.rtt_us >= 0 &&
        decided.chosen->confidence == placement_confidence::high) {
        anchors.push_back({hop_number, decided.chosen->at.latitude, decided.chosen->at.longitude, hop.rtt_us});
    }
    found.detail = std::move(detail);
}

} // namespace hop
