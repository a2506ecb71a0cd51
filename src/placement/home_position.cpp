#include "placement/home_position.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace hop {

namespace {

constexpr const char* form_error = "Home position: expected LAT,LON in decimal degrees, as 51.5,-0.12";

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// One signed decimal number, the whole of s; none for anything else (an exponent, "inf",
// "nan", a second point, a sign without digits).
std::optional<double> read_degrees(std::string_view s) {
    s = trim_blanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars would take "inf" and "nan"; a number starts with a digit or its point.
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '.')) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

// The shortest text that reads back to value: in the reader's own form (never with an
// exponent) when fixed, else as std::to_chars gives it (for the messages).
std::string number_text(double value, bool fixed) {
    char buffer[400];
    const auto end = fixed ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                           : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end.ptr);
}

} // namespace

home_reading read_home_position(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
        return {std::nullopt, form_error};
    }
    const std::optional<double> latitude = read_degrees(text.substr(0, comma));
    const std::optional<double> longitude = read_degrees(text.substr(comma + 1));
    if (!latitude || !longitude) return {std::nullopt, form_error};
    if (*latitude < -90 || *latitude > 90) {
        return {std::nullopt, "Home position: latitude " + number_text(*latitude, false) + " is not within -90..90"};
    }
    if (*longitude < -180 || *longitude > 180) {
        return {std::nullopt,
                "Home position: longitude " + number_text(*longitude, false) + " is not within -180..180"};
    }
    return {geo_point{*latitude, *longitude}, {}};
}

std::string home_position_text(const geo_point& home) {
    return number_text(home.latitude, true) + "," + number_text(home.longitude, true);
}

} // namespace hop
