/*
 * Formats a hop's name and round-trip time, falling back to the dotted address when the reverse
 * name is missing or unfit.
 */
#include "tracing/hop_name.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace hop {

bool is_clean_host_name(std::string_view name) {
    if (name.empty() || name.size() > host_name_max_chars) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F;
    });
}

std::string hop_display_name(const std::optional<std::string>& reverse_name, std::string_view dotted_address) {
    if (reverse_name && is_clean_host_name(*reverse_name)) return *reverse_name;
    return std::string(dotted_address);
}

int rtt_whole_ms(std::int64_t rtt_us) {
    // Division truncates, so 1999 gives 1; clamping before the cast keeps huge values from
    // wrapping.
    const std::int64_t ms = rtt_us / 1000;
    return static_cast<int>(std::clamp<std::int64_t>(ms, INT_MIN, INT_MAX));
}

std::string time_text(int round_trip_ms) {
    char text[24];
    // Four is a minimum width: 7 gets three leading spaces, 12345 simply widens.
    std::snprintf(text, sizeof text, "%4dms", round_trip_ms);
    return text;
}

} // namespace hop
