#pragma once
// `hopscope --locate ADDRESS [--name HOSTNAME] [--rtt MS] [--home LAT,LON] [--json]`: where
// one hop stands and why: each source's answer, the round-trip check and the result.
// `--locate -` answers one hop a line of standard input ("ADDRESS [HOSTNAME [RTT_MS]]").

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "location/hop_location.h"
#include "location/location_table.h"

namespace hop {

// One hop to explain.
struct locate_request {
    ip_address address;
    std::optional<std::string> name; // none: looked up (reverse) when a name service is given
    std::int64_t rtt_us = -1;
};

// A line of standard input read as "ADDRESS [HOSTNAME [RTT_MS]]" (blanks between the words);
// `error` says what is wrong when the line is no such request.
struct locate_line {
    std::optional<locate_request> request;
    std::string error;
};
// The longest line of standard input `--locate -` reads (an address, a name of at most 253
// characters and a round trip fit many times over); a longer one is an error line.
inline constexpr std::size_t locate_line_limit = 1024;
locate_line read_locate_line(std::string_view line);

// What each source said of the hop and what was made of it.
struct locate_answer {
    locate_request request;
    std::string name;                     // the name used (given, looked up, or empty)
    const entry_t* cache_entry = nullptr; // the caches' answer (correction, update, hosts, networks)
    bool loc_asked = false;
    std::optional<hop_position> loc; // the DNS LOC record's position
    std::optional<name_hint> hint;
    std::optional<geoip_place> geoip;
    hop_row row; // the hop, located and checked as a trace's first hop is
};

// Asks every source of `request` (LOC only when loc_lookup is given) and places the hop.
locate_answer explain_hop(const locate_request& request, const location_table& table, loc_lookup* loc,
                          name_service* names, const extra_sources& extra);

// The answer as lines a person reads, and as one JSON object (without the newline).
std::string locate_text(const locate_answer& answer, const extra_sources& extra);
std::string locate_json(const locate_answer& answer);
// The JSON object of a line that could not be read: {"kind":"error","line":N,"message":...}.
std::string locate_error_json(int line_number, const std::string& message);

// The locate mode: one ADDRESS, or the lines of `in` for "-". Returns the exit status: 0 when
// every hop was answered, 1 when a line could not be read (the others are answered).
int run_locate(const command_line& line, std::istream& in);

} // namespace hop
