/*
 * Turns trace entries into one CSV text: the header, then one record for each probe that
 * export_traces keeps, timeouts included. Names, addresses and other free text pass through
 * csv_field, while numbers and the kind hold nothing that needs quoting.
 */
#include <string>

#include "export/export_rows.h"
#include "export/export_text.h"
#include "export/trace_export.h"

namespace hop {

namespace {

constexpr const char* header =
    "trace,destination,ttl,kind,name,address,rtt_ms,latitude,longitude,location,source,"
    "confidence,asn";

} // namespace

std::string format_csv(const std::vector<trace_entry>& entries) {
    std::string out = header;
    out += "\r\n";
    for (const export_trace& trace : export_traces(entries)) {
        const std::string destination = csv_field(*trace.destination);
        for (const export_hop& hop : trace.hops) {
            const bool is_hop = hop.row->kind == row_kind::hop;
            // This is the raw position, not hop.point, so a longitude of 200 is written as 200
            // here, where the map formats write -160.
            const std::optional<hop_position>& position = hop.row->position;
            // The order must match the columns in header, so a new column goes into both at the
            // same place.
            const std::string fields[] = {
                std::to_string(trace.number),
                destination,
                std::to_string(hop.ttl),
                is_hop ? "hop" : "timeout",
                csv_field(hop_name_value(hop)),
                csv_field(hop_address_value(hop)),
                hop_rtt_value(hop),
                is_hop && position ? degrees_text(position->latitude) : std::string(),
                is_hop && position ? degrees_text(position->longitude) : std::string(),
                csv_field(hop_location_value(hop)),
                hop_source_value(hop),
                csv_field(hop_confidence_value(hop)),
                csv_field(hop_asn_value(hop)),
            };
            bool first = true;
            for (const std::string& field : fields) {
                if (!first) out += ',';
                first = false;
                out += field;
            }
            out += "\r\n";
        }
    }
    return out;
}

} // namespace hop
