#pragma once
// The JSON Lines form of a trace (`hopscope --trace HOST --json`): one object a row as it
// arrives, then one object that says how the trace ended.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tracing/trace_engine.h"
#include "tracing/trace_types.h"

namespace hop {

// One row as one line of JSON, without the newline:
//   {"kind":"hop","ttl":3,"name":"r3.example","address":"192.0.2.7","rtt_ms":1.234,
//    "latitude":51.5,"longitude":-0.12,"source":"dns-loc"}
// `ttl` is the TTL of the probe the row reports (its place in the trace, counting timeouts);
// message and done rows report no probe and have null there, as do unknown times, positions
// and addresses. Bytes of the name that are not UTF-8 become U+FFFD, so the line is always
// valid JSON.
std::string trace_row_json(const hop_row& row, int ttl);

// The last line: {"kind":"end","destination":{"name":...,"address":...},"outcome":...}.
// The address is null when the destination did not resolve.
std::string trace_end_json(std::string_view destination, std::optional<std::uint32_t> address, trace_outcome outcome);

// "completed", "stopped", "unresolved", "no-icmp", ...
const char* outcome_word(trace_outcome outcome);
// "none", "update", "hosts", "networks", "dns-loc"
const char* source_word(location_source source);
// "hop", "timeout", "message", "done"
const char* kind_word(row_kind kind);

} // namespace hop
