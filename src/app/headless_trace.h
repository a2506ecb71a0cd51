#pragma once
// `hopscope --trace HOST [trace options]`: one trace through the real engine and store,
// without a window system, printing every row as it arrives.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "location/hop_location.h"
#include "location/location_table.h"
#include "tracing/trace_engine.h"
#include "tracing/trace_sinks.h"
#include "tracing/trace_store.h"

namespace hop {

enum class row_format {
    none,  // print nothing
    table, // the table a person reads (trace_table.h), under its heading
    tab,   // one tab-separated line a row: colour word, name, address, location, time
    json,  // one JSON object a row (trace_row_json)
};

// The printer's format for a trace's rows.
row_format row_format_for(trace_format format);

// Prints the output rows as they arrive, in `format`; for anything else a window would show
// it does nothing. The hop and timeout rows are numbered from `first_ttl` on.
class row_printer final : public no_windows {
public:
    explicit row_printer(row_format format = row_format::tab, int first_ttl = 1)
        : format_(format), ttl_(first_ttl - 1) {}

    void add_hop_row(const hop_t& hop) override;
    void add_message_row(std::string_view text, std::int32_t colour, row_kind kind) override;

    // The text of the last message row (an error), or empty.
    std::string last_message();

private:
    void print(const hop_row& row);
    void write(const std::string& line);
    row_format format_;
    int ttl_; // the TTL of the last hop or timeout row reported
    bool heading_written_ = false;
    std::string last_message_;
    std::mutex mutex_;
};

// Draws nothing: the trace mode has no map.
class no_picture final : public map_picture {
public:
    void draw_marker(const view_state&, map_position, bool) override {}
    void draw_route(const view_state&, map_position, map_position, bool) override {}
    void draw_label(const view_state&, std::string_view, int, map_position, colour_t, bool) override {}
    void redraw_map() override {}
};

// "black", "red", "blue", or 0xBBGGRR for any other row colour.
std::string colour_word(std::int32_t colour);

// Traces the route to `request.host` through the real engine, store and location resolution
// (the caches of the data directory; DNS LOC records first when asked), printing every row
// (and with --json a last line that says how the trace ended), and draws the hops into
// `picture`. SIGINT and SIGTERM stop the trace. Returns the exit status: 0 when the trace ran
// to its end, 128 + the signal's number when a signal stopped it (130 for Ctrl-C), 1 when it
// could not run (the destination did not resolve, no ICMP socket, a probe could not be sent;
// standard error says what failed), 2 when the host holds no name. With `request.save_file`
// the finished or stopped trace is written there as a trace file; a file that cannot be
// written says so on standard error and gives 1.
// `finished`, when given, is handed the store after a trace that ran (and was saved), and its
// status is the trace's.
int trace_and_print(view_state& view, map_picture& picture, const trace_options& request,
                    const std::function<int(trace_store&)>& finished = {});

// Reads the results of the import file `path` into the end of `store`'s trace list. What
// could not be read is said on standard error, one line each, and the rest imported.
// Gives 0 when at least one trace was imported (or the file held no result), else 1.
int import_into(trace_store& store, const std::string& path);

// The caches of the data directory into `table`. A cache that cannot be read is reported on
// standard error and the table goes on without it.
void load_headless_caches(location_table& table);

// The sources after the caches (router-name hints, GeoIP, the AS table) and the home position
// of `request`; a GeoIP file named with --geoip that cannot be read, and a bad line of the hint
// files, are said on standard error, one line each (the installed IP data missing is not).
extra_sources headless_sources(const trace_options& request);

// The address this machine would send from to `destination` (of its family), as the
// routing table picks it; none when there is no route.
std::optional<ip_address> source_address_to(const resolved_host& destination);

// The trace mode: trace_and_print without a map.
int run_headless_trace(const trace_options& request);

} // namespace hop
