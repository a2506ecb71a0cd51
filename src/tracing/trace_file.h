#pragma once
// Trace files (*.trc): every trace of the trace list with its rows, as blank-separated ASCII
// tokens, each followed by exactly one blank and no line breaks:
//
//   COUNT  then per trace:  DESTINATION ROWS  then per row:  COLOUR NAME [ADDRESS TIME]
//
// The address and the time are written for hops only; a message row is its colour and its
// text ("Done", or "Timed out. Retrying... " with its own blanks). Locations and positions are
// not kept: reading a file resolves every hop afresh.
//
// The reader trusts nothing in the file. It stops at the first thing that is not a trace file
// (the text ends early, a count or colour that is not a number, a token over 255 characters
// or holding a control character) and keeps the traces read completely before it: a trace
// cut part-way is dropped whole, so the trace list and the chains stay one to one. A trace
// without hop rows adds nothing to the list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_bytes.h"
#include "tracing/trace_store.h"

namespace hop {

enum class trace_file_status {
    ok,
    cannot_open,  // no such file, not a regular file, or it could not be read
    too_large,    // larger than trace_file_limit; nothing read
    damaged,      // the text stops being a trace file somewhere; the traces before it are kept
    cannot_write, // the new file could not be written whole; the old file is as it was
    busy,         // a trace is being written into the store; nothing read or written
};

// The largest trace file read: many thousands of traces.
inline constexpr std::uint64_t trace_file_limit = 16 * mebibyte;
// The longest token a trace file may hold.
inline constexpr std::size_t trace_token_max = 255;

inline constexpr const char* trace_file_extension = "trc";

// The text of a trace file holding the traces of `entries` that have a chain, in order.
// Rows the format cannot hold (the engine's error messages, whose blanks would split them
// into words) are left out, and the row count counts the rows written. A hop named "Done"
// is written like the message, without address and time, since a reader takes that word for
// the message whatever follows.
std::string format_trace_file(const std::vector<trace_entry>& entries);

// Reads the text of a trace file into the store as it stands (nothing is cleared first):
// each trace complete in the text gets its name appended to the trace list and its rows
// added through begin_trace_build, add_hop (drawn into the map picture only) and add_message.
// Anything after the counted traces is ignored.
trace_file_status read_trace_text(trace_store& store, const char* data, std::size_t size);

// Reads the trace file at `path` (a regular file of at most trace_file_limit bytes; a FIFO or
// a device is refused at once) with read_trace_text.
trace_file_status read_trace_file(trace_store& store, const std::string& path);

// Writes the store's traces to `path`. The text goes to a temporary file in the same folder,
// is flushed to the disk and then renamed over `path`, so a failure part-way (a full disk, a
// crash) leaves the old file whole. A failed write removes its temporary file; one a crash
// left behind is removed at the next save of the same file (only when the process that made
// it no longer runs, and the file is the writer's own). A file that exists keeps its
// permissions, and one the writer may not write is refused; a symbolic link is followed and
// its target replaced.
trace_file_status write_trace_file(const trace_store& store, const std::string& path);

// Replaces the file at `path` with `text` in the same way, for the program's other files
// (exports): ok or cannot_write.
trace_file_status replace_file_text(const std::string& path, const std::string& text);

// What the user is told of a failed read or write of the file called `title`:
// "Can't read file %s", "Can't write to file %s", or "Trace currently running". Empty for ok.
std::string trace_file_message(trace_file_status status, std::string_view title);

} // namespace hop
