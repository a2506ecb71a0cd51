#pragma once
// A position offered for a hop by one location source, and what the "Located by" column and
// its tooltip say about the position a hop was given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hints/name_hints.h"
#include "tracing/trace_types.h"

namespace hop {

// Where a candidate position came from, in the order the sources are asked.
enum class candidate_source : std::uint8_t {
    correction,  // the user's own correction (the update cache)
    dns_loc,     // the DNS LOC record of the hop's name
    hosts,       // the hosts cache
    networks,    // the networks cache
    router_name, // a place read from the hop's reverse name
    geoip,       // a GeoIP database
};

enum class placement_confidence : std::uint8_t { low, medium, high };

// The confidence a source's position has: the user's correction, DNS LOC and the hosts cache
// high, the networks cache medium, GeoIP low. A router name is medium when a rule of the
// name's operator read it and low for a generic hint; this gives low, the generic case.
placement_confidence confidence_of(candidate_source source);

// The sources that were there before router names and GeoIP: their positions are checked
// against the round-trip time, but a failed check only flags them, never replaces them (a
// correction stays the user's).
inline bool kept_when_doubted(candidate_source source) {
    return source == candidate_source::correction || source == candidate_source::dns_loc ||
           source == candidate_source::hosts || source == candidate_source::networks;
}

struct geo_point {
    double latitude = 0;  // degrees, north positive
    double longitude = 0; // degrees, east positive
};

struct candidate {
    candidate_source source = candidate_source::networks;
    placement_confidence confidence = placement_confidence::medium;
    geo_point at;
    std::string place; // the place's name where the source gives one ("Sydney"), else empty
    std::string code;  // a router name's code as read ("lhr"); empty for the other sources
};

// A candidate of the position the location table or a DNS LOC record gave (an update-cache
// entry is the user's correction). None for location_source::none.
std::optional<candidate> candidate_from(const hop_position& position);

// A candidate of a router-name hint: medium when a rule of the name's operator read it, low for
// the generic hint; the place and the code as the hint read them.
candidate candidate_from(const name_hint& hint);

// The "Located by" text of a source: "your correction", "DNS LOC", "hosts cache", "networks
// cache", "router name (CODE)", "GeoIP".
std::string located_by_text(const candidate& c);

// How a refusal or a doubt names the candidate: "name hint Sydney", "GeoIP Sydney",
// "networks cache 33.87S 151.21E" (the position where the candidate has no place name).
std::string candidate_words(const candidate& c);

inline constexpr const char* refused_by_rtt_text = "refused by RTT";
inline constexpr const char* not_located_text = "not located";

// A row's candidate and back: the sources and confidences of the two are the same.
candidate candidate_from(const location_candidate& c);
location_candidate row_candidate(const candidate& c);
location_source location_source_of(candidate_source source);
location_confidence location_confidence_of(placement_confidence confidence);

// The "Located by" text of a row: its chosen candidate's text; "refused by RTT" when it has
// none and the round trip refused one; "not located" when it has none. A row of a resolver
// that kept no detail is told by its position's source alone.
std::string located_by_text(const hop_row& row);
// The refused candidates' reasons, and a doubt of the position kept, one a line.
std::string located_by_tooltip(const hop_row& row);

} // namespace hop
