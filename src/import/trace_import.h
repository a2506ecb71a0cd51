#pragma once
// Importing traceroute results that other tools measured: RIPE Atlas results (the JSON of
// its result format, firmware 4400 on; a file holding one JSON array of results, or one
// result a line) and scamper's JSON (sc_warts2json: one object a line, of which the "trace"
// objects are the results). Each result becomes a trace the program holds like any other:
// one row a hop, "Timed out. Retrying... " where nothing answered, "Done" when the
// destination answered; the store locates the hops as it locates any.
//
// The reader trusts nothing in the file. A result it cannot read (not JSON, of another
// measurement type, a field missing or of the wrong kind, an address family not supported
// yet) is left out with a message naming its line (and its number in an array), and the
// others are imported. Nothing is written anywhere.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_bytes.h"
#include "tracing/trace_store.h"
#include "tracing/trace_types.h"

namespace hop {

// The largest file imported: a day of a measurement of a thousand probes is well below.
inline constexpr std::uint64_t import_file_limit = 256 * mebibyte;
// The most messages kept for one file; a last message counts the rest.
inline constexpr std::size_t import_message_max = 100;

// One imported result: its name in the trace list ("SOURCE>DESTINATION": the RIPE Atlas
// probe as "probe-ID", a scamper trace's source address; the destination's name, else its
// address) and its rows as the store takes them (no positions).
struct imported_trace {
    std::string name;
    std::vector<hop_row> rows;
};

struct import_result {
    std::vector<imported_trace> traces;
    // What could not be read, one message each, in the order of the file.
    std::vector<std::string> messages;
    // The results the file held and the ones left out (a message says why for each).
    std::size_t results = 0;
    std::size_t left_out = 0;
};

// Reads the results of an import file's text.
import_result parse_import(std::string_view text);

enum class import_status {
    ok,          // read (what could not be read is in the result's messages)
    cannot_open, // no such file, not a regular file, or it could not be read
    too_large,   // larger than import_file_limit; nothing read
};

// Reads the regular file at `path` (at most import_file_limit bytes) with parse_import.
import_status read_import_file(const std::string& path, import_result& out);

// What the user is told of a file that was not read at all: "Can't read file TITLE", or the
// reader's message for a file over its limit. Empty for ok.
std::string import_file_message(import_status status, const std::string& path, std::string_view title);

// Adds the imported traces to the end of the store's trace list, each as the trace file
// reader adds a trace (the name appended, the rows added with add_hop, drawn into the map
// picture only, and add_message). A trace without a hop row adds nothing. False, adding
// nothing, while a trace is written into the store.
bool add_imported_traces(trace_store& store, const import_result& result);

} // namespace hop
