/*
 * Reads a hop's location text back into fields, checks typed coordinates, and records a corrected
 * position in both the user's update cache and the location table. Magnitudes travel as unsigned
 * text next to a hemisphere word; they become numbers only to be checked against the earth's
 * limits and to enter the table. write_update_entry ties the steps together: it settles the
 * address token, builds the line, appends it to the file and then inserts the same token, name and
 * position into the table. A failed append does not stop the insert, so a correction can take
 * effect for this run alone.
 */
#include "location/location_override.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "location/ip6_prefix.h"
#include "location/location_text.h"
#include "location/own_file.h"
#include "map/coordinate.h"
#include "tracing/trace_types.h"

namespace hop {

namespace {

// A fixed ASCII set, so the result does not depend on the locale and the bytes of a UTF-8
// character are never taken for blanks.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The blank-separated tokens of a text.
std::vector<std::string_view> tokens_of(std::string_view text) {
    // The tokens are views into text and stay valid only as long as the characters behind it do.
    std::vector<std::string_view> out;
    std::size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && is_blank(text[p])) ++p;
        const std::size_t start = p;
        while (p < text.size() && !is_blank(text[p])) ++p;
        // Blanks at the end of the text leave p equal to start, and no empty token is made of
        // them.
        if (p > start) out.push_back(text.substr(start, p - start));
    }
    return out;
}

// A magnitude token of the location text without its degree sign, or empty when it has none.
std::string_view without_degree_sign(std::string_view token) {
    const std::string_view utf8 = degree_sign;
    if (token.size() > utf8.size() && token.substr(token.size() - utf8.size()) == utf8)
        return token.substr(0, token.size() - utf8.size());
    // The UTF-8 sign must be tried first: it ends in this same 0xB0 byte, and cutting only that
    // would leave its 0xC2 lead byte on the number.
    if (token.size() > 1 && static_cast<unsigned char>(token.back()) == 0xB0) return token.substr(0, token.size() - 1);
    return {};
}

// A decimal number read with '.' as the mark, whatever the locale; none unless the whole
// text is the number.
std::optional<double> decimal_value(std::string_view text) {
    double v = 0;
    // from_chars skips no leading blanks and stops at the first character that does not fit, so
    // callers trim first and the end is compared below: "12x" stops at the x, and "1e2" at the e
    // because the fixed format takes no exponent.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// inet_pton needs a terminated string, which a view does not promise, hence the copy. It takes
// only four decimal parts, so a shortened form such as "10.1" is refused.
bool valid_ipv4(std::string_view address) {
    const std::string text(address);
    in_addr parsed{};
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

// The address as the update cache writes it: a dotted IPv4 address as it is, an IPv6 one as
// the name of its /128 prefix (ip6_prefix.h); none for anything else.
std::optional<std::string> cache_address(std::string_view address) {
    if (valid_ipv4(address)) return std::string(address);
    if (const std::optional<ip_address> v6 = parse_ip6_address(address)) return ip6_prefix_name(*v6, 128);
    return std::nullopt;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Setting bit 0x20 lower-cases an ASCII letter: 'N' (0x4E) becomes 'n' (0x6E). The word must be a
// non-null string that starts with a letter.
char letter_of(const char* word) { return static_cast<char>(word[0] | 0x20); }

// The magnitude of a position text, when it is a number on the earth for its axis.
bool on_earth(const position_texts& p, double& latitude, double& longitude) {
    // Trimming is needed because cut_hundredths pads short magnitudes with blanks, which
    // decimal_value would refuse. The two outputs are written only when both values pass.
    const auto lat = decimal_value(trimmed(p.latitude));
    const auto lon = decimal_value(trimmed(p.longitude));
    if (!lat || !lon || *lat < 0 || *lon < 0 || !on_the_earth(*lat, *lon)) return false;
    latitude = *lat;
    longitude = *lon;
    return true;
}

// Appends `line` to the user's update cache at `path` in one write. Empty on success, else
// why not.
std::string append_line(const std::string& path, std::string line) {
    own_file file;
    const own_file_status status = file.open_for_appending(path);
    if (status != own_file_status::ok) return own_file_problem("", status, file.error());
    // From here the descriptor belongs to this function, and each path below runs on to the close.
    const int fd = file.release();
    // A hand-edited file may end without a line end; the new line must not join that line.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // Starts as a line end, so an empty file or a failed read adds no extra line end.
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n') line.insert(line.begin(), '\n');
    std::string error;
    // An added line end and the line itself go out in the same write, so they are not split over
    // two calls.
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0)
        error = std::strerror(errno);
    else if (static_cast<std::size_t>(n) != line.size())
        error = "the disk is full";
    // Closing can report a write error that was held back until now; an earlier error is kept, as
    // it came first.
    if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
    return error;
}

} // namespace

std::optional<shown_location> parse_location_text(std::string_view text) {
    if (text == unresolved_text) return std::nullopt;
    const std::vector<std::string_view> tokens = tokens_of(text);
    const std::size_t comma = text.find(',');
    // "   37.87° South,   145.14° East" gives the four tokens "37.87°", "South,", "145.14°" and
    // "East"; the comma stays on the latitude word.
    if (tokens.size() != 4 || comma == std::string_view::npos) return std::nullopt;
    const std::string_view lat = without_degree_sign(tokens[0]);
    const std::string_view lon = without_degree_sign(tokens[2]);
    const std::string_view lat_word = tokens[1], lon_word = tokens[3];
    if (lat_word != "North," && lat_word != "South,") return std::nullopt;
    if (lon_word != east_word && lon_word != west_word) return std::nullopt;
    // An empty view means the degree sign was missing. check_coordinate_field lets empty text
    // pass, so it is tested separately; a minus sign fails the check as neither digit nor dot.
    if (!check_coordinate_field(lat, coordinate_axis::latitude) || lat.empty()) return std::nullopt;
    if (!check_coordinate_field(lon, coordinate_axis::longitude) || lon.empty()) return std::nullopt;
    shown_location out;
    // The first token holds only digits, dots and the sign by now, so the first comma in the text
    // is the one that ends the latitude word.
    out.latitude_half = std::string(text.substr(0, comma));
    std::string_view second = text.substr(comma + 1);
    if (!second.empty() && second.front() == ' ') second.remove_prefix(1); // the blank after the comma
    out.longitude_half = std::string(second);
    out.latitude = std::string(lat);
    out.longitude = std::string(lon);
    // The first letter is enough, as both words were compared in full above.
    out.north = lat_word.front() == 'N';
    out.east = lon_word.front() == 'E';
    return out;
}

bool check_coordinate_field(std::string_view text, coordinate_axis axis) {
    if (text.size() > coordinate_field_chars) return false;
    int dots = 0;
    bool digit = false;
    for (const char c : text) {
        if (c == '.') {
            if (++dots > 1) return false;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    if (!digit) return true; // empty, or a lone '.': value 0
    const auto value = decimal_value(text);
    if (!value) return false;
    // The limits themselves pass: 90 is a latitude, 90.01 is not.
    return *value <= (axis == coordinate_axis::latitude ? 90.0 : 180.0);
}

std::string coordinate_text(std::string_view field) {
    for (const char c : field)
        if (c >= '0' && c <= '9') return std::string(field);
    // Without this, a field with no digit would fail decimal_value and update_cache_line would
    // give no line.
    return "0";
}

std::string cut_hundredths(double magnitude) {
    if (!std::isfinite(magnitude) || magnitude < 0) magnitude = 0;
    // Large enough for any finite double in fixed form: the largest has 309 digits, and the
    // smallest need fewer than 330 characters.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed);
    std::string_view digits(buf, ec == std::errc{} ? static_cast<std::size_t>(end - buf) : 0);
    if (digits.empty()) digits = "0";
    const std::size_t dot = std::min(digits.find('.'), digits.size());
    const std::string_view whole = digits.substr(0, dot);
    const std::string_view fraction = dot < digits.size() ? digits.substr(dot + 1) : std::string_view();
    // "%5.2f": at least five characters, blanks first.
    std::string out(whole.size() + 3 < 5 ? 5 - (whole.size() + 3) : 0, ' ');
    out.append(whole);
    out.push_back('.');
    // Copying digits is what cuts instead of rounding: 33.8688 gives "33.86". A missing digit
    // becomes '0', so 151.2 gives "151.20".
    for (std::size_t i = 0; i < 2; ++i) out.push_back(i < fraction.size() ? fraction[i] : '0');
    return out;
}

position_texts city_position_texts(double latitude, double longitude) {
    position_texts p;
    // The sign moves into the word before the magnitude is cut, so -0.001 reads "0.00" South; zero
    // itself counts as North, and likewise East.
    p.latitude_word = latitude < 0 ? south_word : north_word;
    p.latitude = cut_hundredths(std::fabs(latitude));
    p.longitude_word = longitude < 0 ? west_word : east_word;
    p.longitude = cut_hundredths(std::fabs(longitude));
    return p;
}

std::string override_question(std::string_view host, const position_texts& p) {
    std::string q = "Are you sure you want to set ";
    q += host;
    q += " to ";
    q += p.latitude;
    q += degree_sign;
    q += ' ';
    q += p.latitude_word;
    q += ' ';
    q += p.longitude;
    q += degree_sign;
    q += ' ';
    q += p.longitude_word;
    q += '?';
    return q;
}

// The room for the name depends on the length of address, so callers pass the token the line will
// carry: an IPv6 prefix name is longer than the address text it stands for.
std::string update_cache_name(std::string_view name, std::string_view address, const position_texts& p) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x20 || u == 0x7F) ? '_' : c;
    }
    if (out.empty()) out = std::string(address);
    // Room for the other five fields, their blanks and the two letters.
    const std::size_t others = address.size() + trimmed(p.latitude).size() + trimmed(p.longitude).size() + 7;
    // With an address of 8 characters, "37.81" and "144.96", others is 8 + 5 + 6 + 7 = 26, which
    // leaves 228 for the name. The fallback of 1 keeps the field from vanishing.
    const std::size_t room = others < update_line_max ? update_line_max - others : 1;
    if (out.size() > room) {
        std::size_t keep = room;
        // Not inside a UTF-8 character: back up over its continuation bytes.
        while (keep > 0 && (static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80) --keep;
        // If backing up reached the start, the bytes were no valid UTF-8, and the plain cut is
        // used.
        out.resize(keep > 0 ? keep : room);
    }
    return out;
}

std::optional<std::string> update_cache_line(std::string_view address, std::string_view name, const position_texts& p) {
    double lat = 0, lon = 0;
    const std::optional<std::string> token = cache_address(address);
    if (!token || !on_earth(p, lat, lon)) return std::nullopt;
    std::string line(*token);
    line += ' ';
    line += update_cache_name(name, *token, p);
    line += ' ';
    // The padding blank is dropped so that exactly one blank separates the fields.
    line += trimmed(p.latitude);
    line += ' ';
    line += letter_of(p.latitude_word);
    line += ' ';
    line += trimmed(p.longitude);
    line += ' ';
    line += letter_of(p.longitude_word);
    line += '\n';
    return line;
}

correction_result write_update_entry(location_table& table, const std::string& cache_path, std::string_view host,
                                     std::string_view address, const position_texts& p) {
    // The status starts as refused, so the early returns below set only the message.
    correction_result result;
    double lat = 0, lon = 0;
    const std::optional<std::string> token = cache_address(address);
    if (!token) {
        result.message = "The position of " + std::string(host) + " cannot be corrected: \"" + std::string(address) +
                         "\" is not an IPv4 address.";
        return result;
    }
    const std::optional<std::string> line = update_cache_line(address, host, p);
    // The address has already passed, so a missing line means a bad position. The second check
    // also supplies lat and lon as numbers for the table.
    if (!line || !on_earth(p, lat, lon)) {
        result.message = "The position " + p.latitude + " " + p.latitude_word + " " + p.longitude + " " +
                         p.longitude_word + " is not on the earth.";
        return result;
    }
    const std::string error =
        cache_path.empty() ? "no folder of the user's is known: HOME is not set" : append_line(cache_path, *line);
    // The table takes the name as the file keeps it, so a restart reads back the same entry.
    const std::string name = update_cache_name(host, *token, p);
    // The magnitudes go in unsigned with their words beside them. A replaced entry counts as
    // success just like a new one.
    const add_result added =
        table.insert(*token, name, lat, p.latitude_word, lon, p.longitude_word, cache_file::correction);
    if (added == add_result::rejected || added == add_result::no_memory) {
        result.message = added == add_result::no_memory
                             ? "Can't Allocate memory for cache entry"
                             : "The new position of " + std::string(host) + " was not taken.";
        return result;
    }
    if (error.empty()) {
        result.status = correction_status::written;
    } else {
        result.status = correction_status::not_appended;
        result.message = "Can't open " + cache_path + " for appending (" + error + "). The new position of " +
                         std::string(host) + " is used until Hopscope ends, but it is not kept for the next start.";
    }
    return result;
}

} // namespace hop
