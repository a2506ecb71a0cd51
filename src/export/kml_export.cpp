/*
 * Builds a KML document by appending to one string: a Folder for each trace, holding a Placemark
 * for each located hop and then one for the route. Each put_ helper closes the elements it opens,
 * while format_kml opens and closes the Folder and puts head and tail around the whole.
 */
#include <string>

#include "export/export_rows.h"
#include "export/export_text.h"
#include "export/trace_export.h"

namespace hop {

namespace {

// KML colours are aabbggrr: the route in opaque red.
constexpr const char* head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
    "<Document>\n"
    "<name>Hopscope traces</name>\n"
    "<Style id=\"route\"><LineStyle><color>ff0000ff</color><width>3</width></LineStyle></Style>\n";
constexpr const char* tail = "</Document>\n</kml>\n";

// KML parts the numbers of one point with commas and the points of a line with spaces, so no space
// may follow the comma.
std::string coordinates_text(const lon_lat& p) {
    return concat(degrees_text(p.longitude), ",", degrees_text(p.latitude));
}

// The name goes into the attribute unescaped, so it must be a plain word like those put_hop
// passes. The value is escaped here, so callers hand over raw text; an empty one still gets its
// element.
void put_data(std::string& out, const char* name, const std::string& value) {
    out += concat("<Data name=\"", name, "\"><value>", xml_text(value), "</value></Data>\n");
}

// Reads hop.point without a test, so it may only be called for a hop that has one.
void put_hop(std::string& out, const export_trace& trace, const export_hop& hop) {
    out += concat("<Placemark>\n<name>", xml_text(hop_name_value(hop)), "</name>\n<ExtendedData>\n");
    put_data(out, "trace", std::to_string(trace.number));
    put_data(out, "destination", *trace.destination);
    put_data(out, "ttl", std::to_string(hop.ttl));
    put_data(out, "address", hop_address_value(hop));
    put_data(out, "rtt_ms", hop_rtt_value(hop));
    put_data(out, "location", hop_location_value(hop));
    put_data(out, "source", hop_source_value(hop));
    put_data(out, "confidence", hop_confidence_value(hop));
    put_data(out, "asn", hop_asn_value(hop));
    out += concat("</ExtendedData>\n<Point><coordinates>", coordinates_text(*hop.point),
                  "</coordinates></Point>\n</Placemark>\n");
}

// The route through the located hops. A globe viewer joins two points by the shorter way
// round, so the route needs no cut at the antimeridian; repeated places are left out as in
// the other formats.
void put_route(std::string& out, const export_trace& trace) {
    std::vector<lon_lat> points;
    // Only neighbours are merged: places A, A, B, A become A, B, A, so a route that comes back to
    // a place keeps its return.
    for (const lon_lat& p : route_points(trace))
        if (points.empty() || !(points.back() == p)) points.push_back(p);
    if (points.size() < 2) return;
    out += concat("<Placemark>\n<name>", xml_text(*trace.destination),
                  "</name>\n<styleUrl>#route</styleUrl>\n<LineString><tessellate>1</tessellate><coordinates>");
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) out += ' ';
        out += coordinates_text(points[i]);
    }
    out += "</coordinates></LineString>\n</Placemark>\n";
}

} // namespace

std::string format_kml(const std::vector<trace_entry>& entries) {
    std::string out = head;
    for (const export_trace& trace : export_traces(entries)) {
        out += concat("<Folder>\n<name>", xml_text(*trace.destination), "</name>\n");
        for (const export_hop& hop : trace.hops)
            if (hop.point) put_hop(out, trace, hop);
        put_route(out, trace);
        out += "</Folder>\n";
    }
    out += tail;
    return out;
}

} // namespace hop
