#include "placement/candidate.h"

#include <charconv>
#include <cmath>

namespace hop {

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
    case location_source::none: return std::nullopt;
    case location_source::update: c.source = candidate_source::correction; break;
    case location_source::hosts: c.source = candidate_source::hosts; break;
    case location_source::networks: c.source = candidate_source::networks; break;
    case location_source::dns_loc: c.source = candidate_source::dns_loc; break;
    }
    c.confidence = confidence_of(c.source);
    c.at = {position.latitude, position.longitude};
    return c;
}

candidate candidate_from(const name_hint& hint) {
    candidate c;
    c.source = candidate_source::router_name;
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
    case candidate_source::router_name: return "router name (" + c.code + ")";
    case candidate_source::geoip: return "GeoIP";
    }
    return {};
}

namespace {

// A magnitude with two decimals and its hemisphere letter: "33.87S".
std::string degrees_words(double value, char positive, char negative) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, 2);
    std::string text(buffer, end.ptr);
    text += value < 0 ? negative : positive;
    return text;
}

} // namespace

std::string candidate_words(const candidate& c) {
    std::string text = c.source == candidate_source::router_name ? "name hint" : located_by_text(c);
    text += ' ';
    if (!c.place.empty()) return text + c.place;
    return text + degrees_words(c.at.latitude, 'N', 'S') + ' ' + degrees_words(c.at.longitude, 'E', 'W');
}

} // namespace hop
