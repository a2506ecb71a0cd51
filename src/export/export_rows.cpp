/*
 * Flattens each entry's linked chain of rows into numbered probes, then derives from them the
 * texts and the map geometry that the exports write. The value functions read through the row
 * pointers that export_traces stores, so the entries must still be alive when they run. For the
 * route, route_points gathers the points stored with the hops and route_pieces cuts their line at
 * the antimeridian.
 */
#include "export/export_rows.h"

#include <cmath>

#include "export/export_text.h"
#include "tracing/row_text.h"

namespace hop {

namespace {

bool is_hop(const export_hop& hop) { return hop.row->kind == row_kind::hop; }

} // namespace

std::vector<export_trace> export_traces(const std::vector<trace_entry>& entries) {
    std::vector<export_trace> traces;
    for (const trace_entry& entry : entries) {
        if (!entry.chain) continue;
        export_trace trace;
        // Counted from the traces kept so far, so entries without a chain leave no gap: chains in
        // the first and third entries give 1 and 2.
        trace.number = static_cast<int>(traces.size()) + 1;
        trace.destination = &entry.name;
        int ttl = 0;
        for (const hop_t* row = entry.chain.get(); row != nullptr; row = row->next.get()) {
            // Skipped before ttl is raised, so a message row does not shift the TTLs after it.
            if (row->kind != row_kind::hop && row->kind != row_kind::timeout) continue;
            export_hop hop;
            hop.ttl = ++ttl;
            hop.row = row;
            if (row->kind == row_kind::hop && row->position) hop.point = lon_lat_of(*row->position);
            trace.hops.push_back(hop);
        }
        traces.push_back(std::move(trace));
    }
    return traces;
}

std::string hop_name_value(const export_hop& hop) { return is_hop(hop) ? row_name_text(*hop.row) : std::string(); }

std::string hop_address_value(const export_hop& hop) {
    return is_hop(hop) ? row_address_text(*hop.row) : std::string();
}

std::string hop_rtt_value(const export_hop& hop) {
    // A negative time gives empty text, while 0 is a real time and is written "0".
    return is_hop(hop) && hop.row->rtt_us >= 0 ? milliseconds_text(hop.row->rtt_us) : std::string();
}

std::string hop_location_value(const export_hop& hop) {
    return is_hop(hop) && hop.row->position ? hop.row->position->text : std::string();
}

std::string hop_source_value(const export_hop& hop) {
    if (!is_hop(hop)) return {};
    return source_word(hop.row->position ? hop.row->position->source : location_source::none);
}

std::string hop_confidence_value(const export_hop& hop) {
    const hop_row& row = *hop.row;
    if (!row.position || !row.location) return {};
    return confidence_word(row.location->confidence);
}

std::string hop_asn_value(const export_hop& hop) {
    const hop_row& row = *hop.row;
    // Unlike the confidence, the number needs no position, so a hop that is not on the map can
    // still have one.
    if (!row.location || row.location->as_number == 0) return {};
    return std::to_string(row.location->as_number);
}

std::optional<lon_lat> lon_lat_of(const hop_position& position) {
    const double latitude = position.latitude;
    double longitude = position.longitude;
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || latitude < -90.0 || latitude > 90.0)
        return std::nullopt;
    // A longitude in range is kept, so 180 does not turn into -180. 200 goes to 380, 20, then
    // -160. fmod keeps the sign of its first argument, so -190 gives -10, which is raised to 350
    // and ends as 170.
    if (longitude < -180.0 || longitude > 180.0) {
        longitude = std::fmod(longitude + 180.0, 360.0);
        if (longitude < 0.0) longitude += 360.0;
        longitude -= 180.0;
    }
    return lon_lat{longitude, latitude};
}

std::vector<std::vector<lon_lat>> route_pieces(const std::vector<lon_lat>& points) {
    std::vector<std::vector<lon_lat>> pieces(1);
    const auto add = [&](lon_lat p) {
        if (pieces.back().empty() || !(pieces.back().back() == p)) pieces.back().push_back(p);
    };
    const auto next_piece = [&] {
        // A piece too short to draw is emptied and its slot reused, so only the last piece can be
        // short when the loop ends.
        if (pieces.back().size() < 2)
            pieces.back().clear();
        else
            pieces.emplace_back();
    };
    for (const lon_lat& q : points) {
        if (pieces.back().empty()) {
            add(q);
            continue;
        }
        const lon_lat p = pieces.back().back();
        double step = q.longitude - p.longitude;
        // From 170 to -170 the raw step of -340 becomes 20, going east. Two longitudes in range
        // differ by at most 360, so one correction is enough.
        if (step > 180.0) step -= 360.0;
        if (step <= -180.0) step += 360.0;
        const double end = p.longitude + step;
        if (end > 180.0 || end < -180.0) {
            const double side = end > 180.0 ? 180.0 : -180.0;
            // From longitude 170, latitude 0 to -170, latitude 10, end is 190 and the line meets
            // 180 halfway, at latitude 5. One piece ends at (180, 5) and the next begins at (-180,
            // 5).
            const double crossing = p.latitude + (side - p.longitude) / step * (q.latitude - p.latitude);
            add({side, crossing});
            next_piece();
            add({-side, crossing});
            add(q);
        } else {
            // On the antimeridian itself the point takes the side it was reached from.
            add({end, q.latitude});
        }
    }
    if (pieces.back().size() < 2) pieces.pop_back();
    return pieces;
}

std::vector<lon_lat> route_points(const export_trace& trace) {
    std::vector<lon_lat> points;
    for (const export_hop& hop : trace.hops)
        if (hop.point) points.push_back(*hop.point);
    return points;
}

} // namespace hop
