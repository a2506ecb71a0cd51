/*
 * Builds a GeoJSON FeatureCollection by joining strings: for each trace a Point feature for every
 * hop with a point, then one feature for the route if it has any pieces. The helpers return
 * finished JSON fragments that are joined without further escaping, so a text has to go through
 * json_string first. Coordinates come from hop.point, whose longitude is already within range.
 */
#include <string>

#include "export/export_rows.h"
#include "export/export_text.h"
#include "export/trace_export.h"

namespace hop {

namespace {

// A value of the properties: a JSON string, or null when empty.
std::string string_or_null(const std::string& value) { return value.empty() ? "null" : json_string(value); }

std::string position_text(const lon_lat& p) {
    return concat("[", degrees_text(p.longitude), ",", degrees_text(p.latitude), "]");
}

std::string line_text(const std::vector<lon_lat>& line) {
    std::string out = "[";
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (i > 0) out += ',';
        out += position_text(line[i]);
    }
    out += ']';
    return out;
}

// The properties every feature of a trace begins with.
std::string trace_properties(const export_trace& trace) {
    return concat("\"trace\":", std::to_string(trace.number), ",\"destination\":", json_string(*trace.destination));
}

// The hop must have a point, since it is read without a test; format_geojson checks that before
// the call.
std::string point_feature(const export_trace& trace, const export_hop& hop) {
    // Written as a bare JSON number, so an empty text has to become null or the JSON would be
    // broken. The AS number, by contrast, is written as a string.
    const std::string rtt = hop_rtt_value(hop);
    return concat("{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":", position_text(*hop.point),
                  "},\"properties\":{", trace_properties(trace), ",\"ttl\":", std::to_string(hop.ttl),
                  ",\"name\":", json_string(hop_name_value(hop)), ",\"address\":", json_string(hop_address_value(hop)),
                  ",\"rtt_ms\":", rtt.empty() ? std::string("null") : rtt,
                  ",\"location\":", string_or_null(hop_location_value(hop)),
                  ",\"source\":", json_string(hop_source_value(hop)),
                  ",\"confidence\":", string_or_null(hop_confidence_value(hop)),
                  ",\"asn\":", string_or_null(hop_asn_value(hop)), "}}");
}

std::string route_feature(const export_trace& trace, const std::vector<std::vector<lon_lat>>& pieces) {
    std::string geometry;
    // Two or more pieces come from a route cut at the antimeridian. The caller leaves out an empty
    // list, which would end up here as a MultiLineString without lines.
    if (pieces.size() == 1) {
        geometry = concat("{\"type\":\"LineString\",\"coordinates\":", line_text(pieces.front()), "}");
    } else {
        geometry = "{\"type\":\"MultiLineString\",\"coordinates\":[";
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) geometry += ',';
            geometry += line_text(pieces[i]);
        }
        geometry += "]}";
    }
    return concat("{\"type\":\"Feature\",\"geometry\":", geometry, ",\"properties\":{", trace_properties(trace), "}}");
}

} // namespace

std::string format_geojson(const std::vector<trace_entry>& entries) {
    std::string out = "{\"type\":\"FeatureCollection\",\"features\":[";
    bool first = true;
    // The separator goes in front of each feature, so no comma trails the last one, and with no
    // features the array is empty but still valid.
    const auto add = [&](const std::string& feature) {
        out += first ? "\n" : ",\n";
        out += feature;
        first = false;
    };
    for (const export_trace& trace : export_traces(entries)) {
        for (const export_hop& hop : trace.hops)
            if (hop.point) add(point_feature(trace, hop));
        const std::vector<std::vector<lon_lat>> pieces = route_pieces(route_points(trace));
        if (!pieces.empty()) add(route_feature(trace, pieces));
    }
    out += "\n]}\n";
    return out;
}

} // namespace hop
