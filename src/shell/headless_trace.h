#pragma once
// `hopscope --trace HOST [--probe-timeout MS] [--loc-records]`: one trace through the real
// engine and store, without a window system, printing every row as it arrives.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "tracing/trace_engine.h"
#include "tracing/trace_sinks.h"

namespace hop {

// Prints the output rows, one tab-separated line each (colour word, name, address, location,
// time), as they arrive; when `print` is false, or for anything else a window would show,
// it does nothing.
class row_printer final : public output_rows, public trace_list_lines, public trace_shell {
public:
    explicit row_printer(bool print = true) : print_(print) {}

    void add_hop_row(const hop_t& hop) override;
    void add_message_row(std::string_view text, std::int32_t colour, row_kind kind) override;
    void clear_rows() override {}

    void append_line(std::string_view) override {}
    void remove_line(int) override {}
    void clear_lines() override {}
    void select_line(int) override {}
    void clear_selection() override {}

    void refresh_info() override {}
    void set_status_text(std::string_view) override {}
    void enable_menu_item(int, bool) override {}
    void mark_modified() override {}

private:
    void print(std::int32_t colour, std::string_view name, std::string_view address, std::string_view location,
               std::string_view time);
    bool print_;
    std::mutex mutex_;
};

// "black", "red", "blue", or 0xBBGGRR for any other row colour.
std::string colour_word(std::int32_t colour);

struct trace_request {
    std::string host; // as typed: only its first word counts
    int probe_timeout_ms = default_probe_timeout_ms;
    bool loc_records = false;
};

// Traces the route to `request.host` through the real engine, store and location resolution
// (the caches of the data directory; DNS LOC records first when asked), printing every row,
// and draws the hops into `picture`. SIGINT and SIGTERM stop the trace. Returns the exit
// status: 0 when the trace ran (to its end or until stopped), 1 when it could not run (the
// destination did not resolve, no ICMP socket, a probe could not be sent), 2 when the host
// holds no name.
int trace_and_print(view_state& view, map_picture& picture, const trace_request& request);

// The options of the trace mode, for the program's --help.
const char* headless_trace_help();

// `args` are the words after "--trace". Returns the exit status as trace_and_print does, and
// 2 for a usage error.
int run_headless_trace(int argc, char** argv);

} // namespace hop
