#pragma once
// Where one hop of a trace stands: the user's correction of its address, else its DNS LOC
// record when the option is on, else the location table's longest matching prefix; its
// location text; its map position.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "asn/as_source.h"
#include "geoip/geoip_database.h"
#include "hints/name_hints.h"
#include "location/loc_record.h"
#include "location/location_table.h"
#include "placement/candidate.h"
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

// The sources asked after the caches and DNS LOC, for the hops those leave unplaced, and the
// point the round trips are checked from. Any of them may be absent.
struct extra_sources {
    const hint_table* hints = nullptr; // router-name hints
    std::shared_ptr<const geoip_source> geoip;
    std::shared_ptr<const as_source> as; // the AS of every hop
    std::optional<geo_point> home;       // none: the route's own high-confidence hops are anchors
};

// The installed sources: the installed router-name hints, the GeoIP database at geoip_path
// (empty: data_directory()/ip/dbip-city-ipv4.mmdb, and dbip-city-ipv6.mmdb for IPv6) and the AS table
// data_directory()/ip/asn.table, each opened at its first look-up. A file that cannot be
// opened makes its source absent, with one line: to `log` for the file the user named and the
// hint files' bad lines, to `installed_log` for the installed data (which a program may leave
// untold: the IP data is a package of its own that may not be installed). Either may be empty.
using log_line = std::function<void(const std::string&)>;
extra_sources installed_sources(const std::string& geoip_path, std::optional<geo_point> home, const log_line& log,
                                const log_line& installed_log);

// The default GeoIP databases (IPv4 and IPv6, a file each) and AS table of the installed data.
std::string installed_geoip_path();
std::string installed_geoip6_path();
std::string installed_as_table_path();

// The candidate of a GeoIP answer: low confidence, the city (else the country) as its place.
candidate candidate_from(const geoip_place& place);

// A position of a candidate as the rows show it: its map position and its location text in
// the caches' form.
hop_position position_of(const candidate& c, location_source source);

class location_resolver final : public hop_resolver {
public:
    // The table must outlive the resolver; loc may be null (no DNS look-ups).
    location_resolver(const location_table& table, std::unique_ptr<loc_lookup> loc)
        : table_(table), loc_(std::move(loc)) {}
    // Asks with the name the hop shows: a hop without a name goes by its dotted address,
    // which is never looked up in the DNS.
    std::optional<hop_position> resolve_hop(const hop_row& hop, bool use_loc_records) override;
    // With extra sources set: the caches' and LOC's answer, then, when they leave the hop
    // unplaced, its router-name hint and GeoIP, as candidates, and its AS. Without: resolve_hop.
    hop_location locate(const hop_row& hop, bool use_loc_records) override;
    // Places the hop on the first candidate the round-trip check allows; a position of the
    // caches or LOC is only flagged when the check rules it out, never replaced.
    void settle(hop_location& found, const hop_row& hop, int hop_number, std::vector<route_anchor>& anchors) override;

    // Sets the sources asked after the caches, before the first hop is located.
    void set_extra_sources(extra_sources extra) {
        extra_ = std::move(extra);
        has_extra_ = true;
    }

private:
    const location_table& table_;
    std::unique_ptr<loc_lookup> loc_;
    // Not an optional: GCC's optimiser warns of the optional's shared pointers as maybe unset.
    extra_sources extra_;
    bool has_extra_ = false;
};

// Decides a hop's position among the candidates `found.detail` holds (see
// location_resolver::settle), against `home` or, without one, `anchors`.
void settle_hop(hop_location& found, const hop_row& hop, int hop_number, const std::optional<geo_point>& home,
                std::vector<route_anchor>& anchors);

// A resolver with a location table of its own, for programs that need nothing else from
// the table than resolution (the headless trace).
class owning_location_resolver final : public hop_resolver {
public:
    explicit owning_location_resolver(std::unique_ptr<loc_lookup> loc) : resolver_(table_, std::move(loc)) {}
    location_table& table() { return table_; }
    std::optional<hop_position> resolve_hop(const hop_row& hop, bool use_loc_records) override {
        return resolver_.resolve_hop(hop, use_loc_records);
    }
    hop_location locate(const hop_row& hop, bool use_loc_records) override {
        return resolver_.locate(hop, use_loc_records);
    }
    void settle(hop_location& found, const hop_row& hop, int hop_number, std::vector<route_anchor>& anchors) override {
        resolver_.settle(found, hop, hop_number, anchors);
    }
    void set_extra_sources(extra_sources extra) { resolver_.set_extra_sources(std::move(extra)); }

private:
    location_table table_;
    location_resolver resolver_;
};

} // namespace hop
