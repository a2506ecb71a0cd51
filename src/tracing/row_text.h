#pragma once
// The texts of a trace row as the output window, the headless printer, the JSON rows, the
// trace file and the map labels show them, made from the row's data.

#include <string>
#include <string_view>

#include "tracing/trace_types.h"

namespace hop {

// A message row shows " " in each cell after its message.
inline constexpr const char* blank_cell = " ";

// A hop: its name, or the dotted address when it has none. A message row: the message.
std::string row_name_text(const hop_row& row);
// A hop: the dotted address, or the address text its trace file gave.
std::string row_address_text(const hop_row& row);
// A hop: its location text, or "Unresolved".
std::string row_location_text(const hop_row& row);
// A hop: its round trip as "%4dms" of whole milliseconds, or the time text its trace file
// gave.
std::string row_time_text(const hop_row& row);

// Where a position came from, as the JSON rows and the exports name it: "none", "update",
// "hosts", "networks", "dns-loc", "router-name", "geoip".
const char* source_word(location_source source);

// A confidence as the JSON rows and the exports name it: "high", "medium", "low"; "none".
const char* confidence_word(location_confidence confidence);

// What a hop's router said of itself in its answer's ICMP extensions, on one line:
// "MPLS label 24001 exp 0 S 1 TTL 1, label 16 exp 0 S 0 TTL 1; interface eth0, index 2,
// 192.0.2.1, MTU 1500" (each part only where the router gave it); empty without extensions.
std::string row_extensions_text(const hop_row& row);

// A message row of `kind` showing `text` in `colour`.
hop_row message_row(std::string_view text, std::int32_t colour, row_kind kind);

} // namespace hop
