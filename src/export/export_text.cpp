#include "export/export_text.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace hop {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when there is
// none; `valid` then says how many of its bytes began one before it failed (at least 1).
std::size_t sequence_length(std::string_view text, std::size_t& valid) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    valid = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;  // no overlong forms
        if (lead == 0xF4) high = 0x8F; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size()) return 0;
        const unsigned char b = byte(i);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return 0;
        valid = i + 1;
    }
    return length;
}

// Calls `each(sequence)` for every character of `text` made valid UTF-8, U+FFFD standing for
// what is not.
template <class F>
void for_each_character(std::string_view text, F each) {
    while (!text.empty()) {
        std::size_t valid = 0;
        const std::size_t length = sequence_length(text, valid);
        if (length == 0) {
            each(replacement);
            text.remove_prefix(valid);
            continue;
        }
        each(text.substr(0, length));
        text.remove_prefix(length);
    }
}

} // namespace

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_character(text, [&](std::string_view c) { out += c; });
    return out;
}

std::string csv_field(std::string_view text) {
    const std::string valid = valid_utf8(text);
    if (valid.find_first_of(",\"\r\n") == std::string::npos) return valid;
    std::string out = "\"";
    for (const char c : valid) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for_each_character(text, [&](std::string_view c) {
        if (c.size() > 1) {
            out += c;
            return;
        }
        const auto u = static_cast<unsigned char>(c[0]);
        switch (c[0]) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
        }
        if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
            return;
        }
        out += c;
    });
    out += '"';
    return out;
}

std::string xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_character(text, [&](std::string_view c) {
        if (c == "\xEF\xBF\xBE" || c == "\xEF\xBF\xBF") {
            out += replacement;
            return;
        }
        if (c.size() > 1) {
            out += c;
            return;
        }
        switch (c[0]) {
        case '&': out += "&amp;"; return;
        case '<': out += "&lt;"; return;
        case '>': out += "&gt;"; return;
        case '"': out += "&quot;"; return;
        case '\'': out += "&apos;"; return;
        case '\r': out += "&#13;"; return;
        case '\t':
        case '\n': out += c; return;
        default: break;
        }
        if (static_cast<unsigned char>(c[0]) < 0x20) {
            out += replacement;
            return;
        }
        out += c;
    });
    return out;
}

std::string degrees_text(double degrees) {
    if (degrees == 0.0) degrees = 0.0; // minus zero
    // std::to_chars never looks at the locale. The shortest fixed form of any double is at
    // most 309 digits before the point or 327 characters after a "0.", so it always fits.
    char buffer[400];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, degrees, std::chars_format::fixed);
    return r.ec == std::errc{} ? std::string(buffer, r.ptr) : std::string();
}

std::string milliseconds_text(std::int64_t microseconds) {
    const bool negative = microseconds < 0;
    // Negated as an unsigned value, so the smallest int64 does not overflow.
    const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(microseconds)
                                             : static_cast<std::uint64_t>(microseconds);
    std::string out = concat(negative ? "-" : "", std::to_string(magnitude / 1000));
    const std::uint64_t fraction = magnitude % 1000;
    if (fraction == 0) return out;
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(fraction));
    std::string tail(digits);
    while (tail.back() == '0') tail.pop_back();
    return concat(out, ".", tail);
}

} // namespace hop
