#include "app/trace_table.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>

#include "tracing/row_text.h"

namespace hop {

namespace {

// The columns' widths in characters; a longer text pushes the rest of its line to the right.
// A location text is 31 characters ("   37.87° South,   145.14° East").
constexpr std::size_t name_width = 30;
constexpr std::size_t address_width = 15;
constexpr std::size_t rtt_width = 9;
constexpr std::size_t location_width = 31;

// Characters of UTF-8 text: every byte but the continuation bytes (the degree sign is two
// bytes and one character).
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

std::string blanks_for(const std::string& text, std::size_t width) {
    const std::size_t n = characters(text);
    return std::string(n < width ? width - n : 0, ' ');
}

std::string line_of(const std::string& ttl, const std::string& name, const std::string& address, const std::string& rtt,
                    const std::string& location, const std::string& located_by) {
    std::string line = blanks_for(ttl, 3) + ttl + "  ";
    line += name + blanks_for(name, name_width) + "  ";
    line += address + blanks_for(address, address_width) + "  ";
    line += blanks_for(rtt, rtt_width) + rtt + "  ";
    line += location + blanks_for(location, location_width) + "  ";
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
    case location_source::router_name: return "router name";
    case location_source::geoip: return "GeoIP";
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
