#pragma once
// The command line of `hopscope` and `hopscope-qt`: one parser (getopt_long) that turns the
// words into a plain record, the texts of --help and --version, and the usage error. Both
// programs use it, so they accept the same options with the same words.

#include <optional>
#include <string>
#include <string_view>

#include "tracing/trace_engine.h"

namespace hop {

enum class program_mode {
    desktop, // no mode asked for
    help,    // --help
    version, // --version
    trace,   // --trace HOST
    render,  // --render OUT.png
};

struct trace_options {
    std::string host; // as typed: only its first word counts
    int probe_timeout_ms = default_probe_timeout_ms;
    bool loc_records = true; // DNS LOC records first, as the desktop program does by default
    bool json = false;       // one JSON object a row instead of tab-separated text
    bool fast = false;       // probe many TTLs at once (engine_options::fast)
    std::string save_file;   // --save FILE.trc: the finished trace written as a trace file
};

struct render_options {
    std::string out;
    bool globe = false;
    int width = 1024, height = 768;
    bool fit = true; // the flat map at 1:1 fills the picture's width or height; --no-fit: 831 by 572
    bool coastlines = true, rivers = true, boundaries = true, cities = false;
    int rotate = 0; // world units, as one rotate_view
    bool zoom_window = false;
    int left = 0, top = 0, right = 0, bottom = 0; // world units; left > right crosses the seam
    bool test_route = false;                      // the built-in route
    std::string open_file;                        // --open FILE.trc: the traces of a trace file
    trace_options trace;                          // a real trace first, when trace.host is set
};

struct command_line {
    program_mode mode = program_mode::desktop;
    trace_options trace; // for program_mode::trace
    render_options render;
    std::string config_file; // --config FILE: the desktop program's settings file; empty for the default
    std::string open_file;   // hopscope FILE.trc: the trace file the desktop program opens at start
};

struct parsed_command_line {
    command_line line;
    std::string error; // the usage error, in one line; empty when the words are good
};

// Parses argv[1..argc-1]; argv itself is left as it is.
parsed_command_line parse_command_line(int argc, char* const* argv);

// What --help prints.
std::string help_text();
// What --version prints: the program's name and version, then one line about it.
std::string version_text();

// Answers what needs neither a trace nor a map: a usage error (on standard error, exit 2,
// nothing on standard output), --help and --version (on standard output, exit 0). Returns
// the exit status, or none for the other modes.
std::optional<int> answer_text_modes(const parsed_command_line& parsed);

// Prints "hopscope: ERROR" and the hint to --help on standard error; returns 2.
int usage_error(std::string_view error);

} // namespace hop
