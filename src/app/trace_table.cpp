#include "app/trace_table.h"

#include <cinttypes>
#include <cstdio>

#include "tracing/row_text.h"

namespace hop {

namespace {

// The columns' widths; a longer text pushes the rest of its line to the right.
constexpr int name_width = 30;
constexpr int address_width = 15;
constexpr int rtt_width = 9;
constexpr int location_width = 18;

std::string line_of(const std::string& ttl, const std::string& name, const std::string& address, const std::string& rtt,
                    const std::string& location, const std::string& located_by) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%3s  %-*s  %-*s  %*s  %-*s  ", ttl.c_str(), name_width, name.c_str(),
                  address_width, address.c_str(), rtt_width, rtt.c_str(), location_width, location.c_str());
    // A long name would not fit the buffer: the parts then go in one after another.
    std::string line = buffer;
    if (line.size() >= sizeof buffer - 1)
        line = ttl + "  " + name + "  " + address + "  " + rtt + "  " + location + "  ";
    line += located_by;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

// Microseconds as milliseconds with three decimals, made from the integer so no rounding
// of a binary fraction shows.
std::string rtt_text(std::int64_t rtt_us) {
    if (rtt_us < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ".%03" PRId64, rtt_us / 1000, rtt_us % 1000);
    return text;
}

} // namespace

const char* located_by_text(location_source source) {
    switch (source) {
    case location_source::none: return "-";
    case location_source::update: return "update cache";
    case location_source::hosts: return "hosts cache";
    case location_source::networks: return "networks cache";
    case location_source::dns_loc: return "DNS LOC";
    }
    return "-";
}

std::string trace_table_heading() { return line_of("hop", "name", "address", "rtt ms", "location", "located by"); }

std::string trace_table_line(const hop_row& row, int ttl) {
    const std::string hop_number = std::to_string(ttl);
    if (row.kind == row_kind::timeout) return line_of(hop_number, "*", "", "", "", "");
    if (row.kind != row_kind::hop) return {};
    const bool located = row.position.has_value();
    return line_of(hop_number, row.name.empty() ? "-" : row.name, row_address_text(row), rtt_text(row.rtt_us),
                   located ? row.position->text : "-",
                   located_by_text(located ? row.position->source : location_source::none));
}

} // namespace hop
