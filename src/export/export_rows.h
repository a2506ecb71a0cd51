#pragma once
// What the export formats share: the rows of the traces that are exported, the values each
// format writes for them, and the route's geometry on the earth.

#include <optional>
#include <string>
#include <vector>

#include "tracing/trace_store.h"
#include "tracing/trace_types.h"

namespace hop {

// A place on the earth in degrees, as GeoJSON and KML give it: longitude first, within
// [-180, 180]; latitude within [-90, 90].
struct lon_lat {
    double longitude = 0.0;
    double latitude = 0.0;
    friend bool operator==(const lon_lat&, const lon_lat&) = default;
};

// One probe of a trace: a hop, or a probe that timed out.
struct export_hop {
    int ttl = 0; // the probe's TTL: its place in the trace, timeouts counted
    const hop_row* row = nullptr;
    // Where the hop stands on the earth; none for a timeout, an unresolved hop, or a position
    // that is no place (a latitude beyond a pole).
    std::optional<lon_lat> point;
};

// One trace of the trace list that has rows.
struct export_trace {
    int number = 0; // 1 for the first trace exported
    const std::string* destination = nullptr;
    std::vector<export_hop> hops;
};

// The traces of `entries` that have a chain, in order, each with its hops and timeouts.
// Message rows ("Done", the engine's errors) report no probe and are left out. The
// entries must outlive the result.
std::vector<export_trace> export_traces(const std::vector<trace_entry>& entries);

// The values written for a probe, the same in every format; empty where there is none.
std::string hop_name_value(const export_hop& hop);     // the name, or the dotted address
std::string hop_address_value(const export_hop& hop);  // as the trace views show it
std::string hop_rtt_value(const export_hop& hop);      // milliseconds, exact to the microsecond
std::string hop_location_value(const export_hop& hop); // the location text
// "none" for an unresolved hop, else "update", "hosts", "networks", "dns-loc", "router-name"
// or "geoip".
std::string hop_source_value(const export_hop& hop);
// How sure the position is ("high", "medium", "low") and the hop's AS number, as the hop's
// location detail tells them; empty where it does not (a hop without a position, an AS not
// known, a resolver that told no more). Every format has their fields.
std::string hop_confidence_value(const export_hop& hop);
std::string hop_asn_value(const export_hop& hop);

// The point of a position: its longitude brought into [-180, 180] (200 east is 160 west);
// none when the latitude is beyond a pole or a number is not finite.
std::optional<lon_lat> lon_lat_of(const hop_position& position);

// The route through `points`, in order, as the pieces of it that do not cross the
// antimeridian. Each step goes the shorter way round the earth (east when both ways are
// equal); a step over 180 degrees ends its piece on the antimeridian and begins the next one
// there, on the other side, at the latitude where the straight line in degrees meets it. A
// point the same as the one before it is dropped, and so is a piece of fewer than two points:
// a route of one place has no pieces.
std::vector<std::vector<lon_lat>> route_pieces(const std::vector<lon_lat>& points);

// The points of a trace's located hops, in order.
std::vector<lon_lat> route_points(const export_trace& trace);

} // namespace hop
