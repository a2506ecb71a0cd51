#pragma once
// The texts the engine makes for a hop from what the network and the name service gave.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hop {

inline constexpr std::size_t host_name_max_chars = 255;

// Whether a reverse name can stand as a hop's name: one token of printable ASCII (no
// blanks, no control characters) of 1 to 255 characters. Anything else would corrupt the
// blank-separated trace file or the output rows.
bool is_clean_host_name(std::string_view name);

// The hop's name: its reverse name when that is clean, otherwise the dotted address.
std::string hop_display_name(const std::optional<std::string>& reverse_name, std::string_view dotted_address);

// A round-trip time as the output shows it: right-aligned in four places, then "ms".
std::string time_text(int round_trip_ms);

// The whole milliseconds of a round-trip time in microseconds (the fraction dropped), held
// to the int range.
int rtt_whole_ms(std::int64_t rtt_us);

} // namespace hop
