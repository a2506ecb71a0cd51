#pragma once
// The JSON Lines form of a trace (`hopscope --trace HOST --json`): one object a row as it
// arrives, then one object that says how the trace ended.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utc_time.h"
#include "tracing/trace_engine.h"
#include "tracing/trace_types.h"

namespace hop {

// The version of the lines' form, in the last line; it grows when a field changes meaning
// or goes.
inline constexpr int trace_json_schema = 2;

// One row as one line of JSON, without the newline:
//   {"kind":"hop","ttl":3,"name":"r3.example","address":"192.0.2.7","rtt_ms":1.234,
//    "latitude":51.5,"longitude":-0.12,"source":"dns-loc","confidence":"high","asn":64500,
//    "as_name":"Example","candidates":[{"source":"dns-loc","position":{"latitude":51.5,
//    "longitude":-0.12},"place":null,"accepted":true,"reason":null}]}
// "confidence" is "high", "medium" or "low" for a hop with a position, else null; "asn" and
// "as_name" null when the AS is not known; "candidates" the positions the sources offered, in
// the order tried, each accepted or refused with its reason (null for a row not a hop).
// Last, what the router said of itself in its answer's ICMP extensions, null without them:
//   "mpls":[{"label":24001,"exp":0,"s":1,"ttl":1}],
//   "interface":{"index":2,"name":"eth0","address":"192.0.2.1","mtu":1500}
// (the interface the probe came in by, else the first the router named; each of its fields
// null where the router left it out).
// `ttl` is the TTL of the probe the row reports; message and done rows report no probe and
// have null there, as do unknown times, positions and addresses. A timeout, message or done
// row has no name (null) and its text in "message". Bytes of a text that are not UTF-8
// become U+FFFD, so the line is always valid JSON.
std::string trace_row_json(const hop_row& row, int ttl);

// What the last line tells about the trace.
struct trace_summary {
    std::string destination;                  // as traced: the first word of the HOST
    std::optional<ip_address> address;        // what it resolved to; none when it did not
    std::optional<ip_address> source_address; // where the probes left from, when known
    std::chrono::system_clock::time_point started;
    trace_outcome outcome = trace_outcome::none;
};

// The last line: {"kind":"end","schema":2,"destination":{"name":...,"address":...},
// "family":"ipv4","source_address":...,"started":"2027-01-01T04:19:52.123Z","outcome":...}.
// "family" is "ipv4" or "ipv6", the family of the destination's address. Addresses are in
// their canonical text (RFC 5952 for IPv6); unknown ones and an unknown family are null.
std::string trace_end_json(const trace_summary& summary);

// "completed", "stopped", "unresolved", "no-icmp", ...
const char* outcome_word(trace_outcome outcome);
// "hop", "timeout", "message", "done"
const char* kind_word(row_kind kind);

} // namespace hop
