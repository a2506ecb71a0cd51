/*
 * Turns segmented longitude/latitude text into polylines in one pass over the buffer. Each line is
 * cut off the front and trimmed, then skipped, taken as a segment break, or read as two numbers by
 * take_number, which eats its input so that the second call starts at the latitude. Points gather
 * in one open polyline, which moves to the result at a break or at the end of the text.
 */
#include "gmt_dump.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace hop {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Reads one finite number from the front of s and drops it and the blanks after it.
bool take_number(std::string_view& s, double& value) {
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first != last && *first == '+') ++first; // from_chars refuses a leading plus
    auto [end, ec] = std::from_chars(first, last, value);
    // from_chars also accepts inf and nan, so the finite test is what refuses them.
    if (ec != std::errc() || end == first || !std::isfinite(value)) return false;
    if (end != last && !is_blank(*end) && *end != ',') return false;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    while (!s.empty() && (is_blank(s.front()) || s.front() == ',')) s.remove_prefix(1);
    return true;
}

} // namespace

gmt_dump_t parse_gmt_dump(const char* data, std::size_t size) {
    gmt_dump_t out;
    if (data == nullptr) size = 0;
    std::string_view text(data == nullptr ? "" : data, size);
    geo_polyline current;
    auto flush = [&] {
        if (!current.empty()) out.polylines.push_back(std::move(current));
        // A moved-from vector has no guaranteed contents, so it is cleared before reuse.
        current.clear();
    };
    std::size_t line_no = 0;
    while (!text.empty()) {
        ++line_no;
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '>') {
            flush();
            continue;
        }
        geo_point p;
        if (!take_number(line, p.lon) || !take_number(line, p.lat)) {
            out.error = "not a \"longitude latitude\" pair";
        } else if (p.lat < -90 || p.lat > 90) {
            out.error = "latitude outside -90 .. 90";
        } else if (p.lon < -360 || p.lon > 360) {
            out.error = "longitude outside -360 .. 360";
        }
        if (!out.error.empty()) {
            // Polylines closed before the bad line stay in the result; the open one is left out.
            out.error_line = line_no;
            return out;
        }
        // 190 becomes -170 and -190 becomes 170; one turn is enough after the range check above.
        if (p.lon > 180) p.lon -= 360;
        if (p.lon < -180) p.lon += 360;
        current.push_back(p);
    }
    flush();
    return out;
}

} // namespace hop
