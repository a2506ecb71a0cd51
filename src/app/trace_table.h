#pragma once
// The table of `hopscope HOST` that a person reads: one line a probe, in columns, under a
// heading line.

#include <string>

#include "tracing/trace_types.h"

namespace hop {

// The heading line, with its newline.
std::string trace_table_heading();

// The line of a row, with its newline: a hop's TTL, name ("-" when it has none), address,
// round trip in milliseconds with three decimals, location text and how it was located; a
// timeout's TTL and "*". Empty for the rows the table does not show: errors, which go to
// standard error, and the end of the trace.
std::string trace_table_line(const hop_row& row, int ttl);

// How a hop was located, in words: "DNS LOC", "update cache", ...; "-" for not at all.
const char* located_by_text(location_source source);

} // namespace hop
