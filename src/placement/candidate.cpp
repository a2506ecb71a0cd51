/*
 * Converts the forms a hop's location takes into one candidate type and words the result for
 * display. The candidate_from overloads bring positions, name hints and row candidates into that
 * type, and row_candidate goes the other way. The two functions that take a hop_row build on these
 * to tell which source placed the hop and why candidates were judged as they were. Nothing here
 * keeps state.
 */
#include "placement/candidate.h"

#include <charconv>
#include <cmath>

namespace hop {

// Rates a candidate by its source alone. Only the hop_position overload of candidate_from uses it;
// hints and row candidates bring a confidence of their own.
placement_confidence confidence_of(candidate_source source) {
    switch (source) {
    case candidate_source::correction:
    case candidate_source::dns_loc:
    case candidate_source::hosts: return placement_confidence::high;
    case candidate_source::networks: return placement_confidence::medium;
    case candidate_source::router_name:
    case candidate_source::geoip: return placement_confidence::low;
    }
    return placement_confidence::low;
}

std::optional<candidate> candidate_from(const hop_position& position) {
    candidate c;
    switch (position.source) {
    // A position without a source yields no candidate, so callers must test the result before
    // using it.
    case location_source::none: return std::nullopt;
    case location_source::update: c.source = candidate_source::correction; break;
    case location_source::hosts: c.source = candidate_source::hosts; break;
    case location_source::networks: c.source = candidate_source::networks; break;
    case location_source::dns_loc: c.source = candidate_source::dns_loc; break;
    case location_source::router_name: c.source = candidate_source::router_name; break;
    case location_source::geoip: c.source = candidate_source::geoip; break;
    }
    c.confidence = confidence_of(c.source);
    c.at = {position.latitude, position.longitude};
    return c;
}

candidate candidate_from(const name_hint& hint) {
    candidate c;
    c.source = candidate_source::router_name;
    // Medium is the highest a name hint can reach; any other hint confidence becomes low.
    c.confidence =
        hint.confidence == hint_confidence::medium ? placement_confidence::medium : placement_confidence::low;
    c.at = {hint.latitude, hint.longitude};
    c.place = hint.place;
    c.code = hint.code;
    return c;
}

std::string located_by_text(const candidate& c) {
    switch (c.source) {
    case candidate_source::correction: return "your correction";
    case candidate_source::dns_loc: return "DNS LOC";
    case candidate_source::hosts: return "hosts cache";
    case candidate_source::networks: return "networks cache";
    // The code is shown with the source, so code "syd" reads "router name (syd)".
    case candidate_source::router_name: return "router name (" + c.code + ")";
    case candidate_source::geoip: return "GeoIP";
    }
    return {};
}

namespace {

// A magnitude with two decimals and its hemisphere letter: "33.87S".
std::string degrees_words(double value, char positive, char negative) {
    char buffer[32];
    // The sign is dropped because the letter carries it: -151.2 is written as 151.20. to_chars
    // adds no terminating null, so the string is cut at the end pointer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, 2);
    std::string text(buffer, end.ptr);
    // The sign is tested on the unrounded value, so -0.001 as a latitude reads "0.00S", while
    // exactly zero takes the positive letter.
    text += value < 0 ? negative : positive;
    return text;
}

} // namespace

// A place name wins over coordinates. Without one, a dns_loc candidate at -33.87, 151.21 reads
// "DNS LOC 33.87S 151.21E". A router name is worded "name hint" here, which leaves its code out.
std::string candidate_words(const candidate& c) {
    std::string text = c.source == candidate_source::router_name ? "name hint" : located_by_text(c);
    text += ' ';
    if (!c.place.empty()) return text + c.place;
    return text + degrees_words(c.at.latitude, 'N', 'S') + ' ' + degrees_words(c.at.longitude, 'E', 'W');
}

namespace {

// candidate_source has no counterpart for none, so none shares correction with update and comes
// back from location_source_of as update.
candidate_source candidate_source_of(location_source source) {
    switch (source) {
    case location_source::none:
    case location_source::update: return candidate_source::correction;
    case location_source::hosts: return candidate_source::hosts;
    case location_source::networks: return candidate_source::networks;
    case location_source::dns_loc: return candidate_source::dns_loc;
    case location_source::router_name: return candidate_source::router_name;
    case location_source::geoip: return candidate_source::geoip;
    }
    return candidate_source::correction;
}

placement_confidence placement_confidence_of(location_confidence confidence) {
    switch (confidence) {
    case location_confidence::high: return placement_confidence::high;
    case location_confidence::medium: return placement_confidence::medium;
    // None and low both end as low, so converting back cannot tell them apart.
    case location_confidence::none:
    case location_confidence::low: break;
    }
    return placement_confidence::low;
}

} // namespace

location_source location_source_of(candidate_source source) {
    switch (source) {
    case candidate_source::correction: return location_source::update;
    case candidate_source::dns_loc: return location_source::dns_loc;
    case candidate_source::hosts: return location_source::hosts;
    case candidate_source::networks: return location_source::networks;
    case candidate_source::router_name: return location_source::router_name;
    case candidate_source::geoip: return location_source::geoip;
    }
    return location_source::none;
}

location_confidence location_confidence_of(placement_confidence confidence) {
    switch (confidence) {
    case placement_confidence::high: return location_confidence::high;
    case placement_confidence::medium: return location_confidence::medium;
    case placement_confidence::low: return location_confidence::low;
    }
    return location_confidence::low;
}

// Keeps the confidence stored in the row instead of rating the source again, so a router name held
// at medium stays medium. The accepted flag and the reason are not carried over.
candidate candidate_from(const location_candidate& c) {
    candidate out;
    out.source = candidate_source_of(c.source);
    out.confidence = placement_confidence_of(c.confidence);
    out.at = {c.latitude, c.longitude};
    out.place = c.place;
    out.code = c.code;
    return out;
}

location_candidate row_candidate(const candidate& c) {
    location_candidate out;
    out.source = location_source_of(c.source);
    out.confidence = location_confidence_of(c.confidence);
    out.latitude = c.at.latitude;
    out.longitude = c.at.longitude;
    out.place = c.place;
    out.code = c.code;
    return out;
}

// Tries an accepted candidate first, then the row's position, and only then a text saying why
// there is no source to name.
std::string located_by_text(const hop_row& row) {
    if (row.location) {
        // The first accepted candidate in list order decides, even when the row also has a
        // position.
        for (const location_candidate& c : row.location->candidates)
            if (c.accepted) return located_by_text(candidate_from(c));
        if (row.position) {
            // A position whose source is none gives no candidate and falls through to the texts
            // below.
            if (const auto c = candidate_from(*row.position)) return located_by_text(*c);
        }
        // The refusal text appears only when neither an accepted candidate nor a position named a
        // source.
        return row.location->rtt_refused ? refused_by_rtt_text : not_located_text;
    }
    if (row.position) {
        if (const auto c = candidate_from(*row.position)) return located_by_text(*c);
    }
    return not_located_text;
}

// Joins the reasons of accepted and other candidates alike, in list order. Empty reasons are
// skipped before the separator is added, so "a", "" and "b" give two lines with no blank between
// them.
std::string located_by_tooltip(const hop_row& row) {
    std::string text;
    if (!row.location) return text;
    for (const location_candidate& c : row.location->candidates) {
        if (c.reason.empty()) continue;
        if (!text.empty()) text += '\n';
        text += c.reason;
    }
    return text;
}

} // namespace hop
