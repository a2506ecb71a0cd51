/*
 * Formats an entry's position as text and counts its characters, the count by which the table
 * turns away entries whose text is too long.
 */
#include "location/location_text.h"

#include <charconv>
#include <cstring>

namespace hop {

namespace {

// "%8.2f": two decimals, right-aligned in at least 8 characters.
void append_magnitude(std::string& out, double value) {
    // The largest double has 309 digits before the point; sign, point and two decimals make 313,
    // so the buffer suffices.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (ec != std::errc{}) end = buf;
    const std::size_t n = static_cast<std::size_t>(end - buf);
    if (n < 8) out.append(8 - n, ' ');
    out.append(buf, n);
}

std::string_view word(const char* field, std::size_t size) { return {field, ::strnlen(field, size)}; }

} // namespace

std::string location_text(const entry_t& e) {
    std::string out;
    append_magnitude(out, e.latitude);
    out += degree_sign;
    out += ' ';
    out += word(e.lat_hemisphere, sizeof e.lat_hemisphere);
    out += ", ";
    append_magnitude(out, e.longitude);
    out += degree_sign;
    out += ' ';
    out += word(e.lon_hemisphere, sizeof e.lon_hemisphere);
    return out;
}

std::size_t location_text_length(const entry_t& e) {
    // The sign is two bytes in UTF-8 and occurs twice, so two bytes come off.
    return location_text(e).size() - 2 * (std::strlen(degree_sign) - 1);
}

} // namespace hop
