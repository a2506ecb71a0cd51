#pragma once
// Trace files (*.trc): every trace of the trace list with its rows, as blank-separated ASCII
// tokens, each followed by exactly one blank and no line breaks:
//
//   COUNT  then per trace:  DESTINATION ROWS  then per row:  COLOUR NAME [ADDRESS TIME]
//
// The address and the time are written for hops only, the address in its text (dotted IPv4,
// or IPv6 as RFC 5952 writes it); a message row is its colour and its
// text ("Done", or "Timed out. Retrying... " with its own blanks). Locations and positions are
// not kept: reading a file resolves every hop afresh.
//
// The reader trusts nothing in the file. It stops at the first thing that is not a trace file
// (the text ends early, a count or colour that is not a number, a token over 255 characters
// or holding a control character) and keeps the traces read completely before it: a trace
// cut part-way is dropped whole, so the trace list and the chains stay one to one. A trace
// without hop rows adds nothing to the list.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// How far a read has come, for a window that shows it and may cut the look-ups short. Any
// thread may read it while the read runs.
struct trace_read_progress {
    std::atomic<int> hops{0};    // hops to locate, known once the text has been read
    std::atomic<int> located{0}; // of them, those located so far
    // Set by the watcher: the look-ups not yet answered give up (stop_scope), so the hops
    // left are located without the DNS, from the location table alone.
    std::atomic<bool> cancel{false};
};

struct trace_read_options {
    // Hops located at once, each on a thread of its own (1: one after another on the
    // reading thread). The store's resolver must allow that many calls at once.
    int lookups_at_once = 1;
    trace_read_progress* progress = nullptr;
    // The caller holds the store's writing state (begin_writing) around the read, so that
    // nothing changes the trace list meanwhile; the read then does not refuse for it.
    bool store_held = false;
};

// The hops located at once by the desktop's Open: a LOC look-up mostly waits for its server.
inline constexpr int open_lookups_at_once = 16;

// The traces of a file read whole and their hops located, not yet in the store: reading and
// locating may run on one thread, the adding (whose calls reach the windows) on another, in
// parts, so that a window can go on between them.
class located_traces {
public:
    located_traces();
    ~located_traces();
    located_traces(located_traces&&) noexcept;
    located_traces& operator=(located_traces&&) noexcept;

    // Adds the next traces to the store in the file's order, as read_trace_text does, until
    // `budget` has passed (one trace at least); true once every trace is in.
    bool add_to(trace_store& store, std::chrono::steady_clock::duration budget);
    // The traces not yet added.
    std::size_t left() const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
    friend trace_file_status locate_trace_text(trace_store&, const char*, std::size_t, const trace_read_options&,
                                               located_traces&);
};

// The first half of read_trace_text: reads the text and locates the hops into `out`, changing
// nothing in the store.
trace_file_status locate_trace_text(trace_store& store, const char* data, std::size_t size,
                                    const trace_read_options& options, located_traces& out);
// The same for the trace file at `path`, read as read_trace_file reads it.
trace_file_status locate_trace_file(trace_store& store, const std::string& path, const trace_read_options& options,
                                    located_traces& out);

// Reads the text of a trace file into the store as it stands (nothing is cleared first):
// the text is read to its end (or to the damage), every hop of the traces complete in it is
// located (store.locate_hop, several at once as `options` says), and then each trace gets
// its name appended to the trace list and its rows added through begin_trace_build,
// add_located_hop (drawn into the map picture only) and add_message, in the file's order.
// Anything after the counted traces is ignored.
trace_file_status read_trace_text(trace_store& store, const char* data, std::size_t size,
                                  const trace_read_options& options = {});

// Reads the trace file at `path` (a regular file of at most trace_file_limit bytes; a FIFO or
// a device is refused at once) with read_trace_text.
trace_file_status read_trace_file(trace_store& store, const std::string& path, const trace_read_options& options = {});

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
