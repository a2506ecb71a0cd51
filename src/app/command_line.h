#pragma once
// The command line of `hopscope` and `hopscope-qt`: one parser (getopt_long) that turns the
// words into a plain record, the texts of --help and --version, and the usage error. Both
// programs use it, so they accept the same options with the same words.

#include <optional>
#include <string>
#include <string_view>

#include "placement/candidate.h"
#include "tracing/trace_engine.h"

namespace hop {

enum class program_mode {
    desktop, // no mode asked for
    help,    // --help
    version, // --version
    trace,   // --trace HOST
    render,  // --render OUT.png
    exports, // --export FORMAT --output FILE
    compare, // --compare A.trc [B.trc]
    locate,  // --locate ADDRESS, or --locate - for lines on standard input
    watch,   // --watch HOST
};

// How the trace mode prints its rows.
enum class trace_format {
    table, // a table a person reads (the default)
    tab,   // --tab: one tab-separated line a row, for scripts
    json,  // --json: one JSON object a row (JSON Lines)
};

struct trace_options {
    std::string host; // as typed: only its first word counts
    int probe_timeout_ms = default_probe_timeout_ms;
    bool loc_records = true; // DNS LOC records first, as the desktop program does by default
    trace_format format = trace_format::table;
    bool fast = true;          // probe many TTLs at once (engine_options::fast); --serial: one at a time
    int first_ttl = 1;         // -f FIRST
    int max_ttl = max_probes;  // -m MAX
    bool reverse_names = true; // -n: none
    family_choice family = family_choice::ipv4; // -4, -6: the family of a name's address
    std::string save_file;                      // --save FILE.trc: the finished trace written as a trace file
    bool probe_timeout_given = false;           // -w or --probe-timeout was on the line
    // --method icmp|udp|tcp (-I, -U, -T) and --port PORT (-p): how the probes go out.
    probe_method_choice probing{};
    int flows = 1;                 // --flows N: the route probed along N flows at once (UDP or TCP)
    std::string geoip_file;        // --geoip FILE: the GeoIP database instead of the installed one
    std::optional<geo_point> home; // --home LAT,LON: the round trips are checked from there
};

// `--locate ADDRESS [--name HOSTNAME] [--rtt MS]`: one hop explained; `--locate -`: one hop a
// line of standard input.
struct locate_options {
    std::string address;             // "-" for standard input
    std::optional<std::string> name; // --name: no reverse look-up
    std::int64_t rtt_us = -1;        // --rtt MS; -1 when not given
};

// How the watch mode prints what it saw.
enum class watch_format {
    rounds, // a line a round while it runs, the report table at the end (the default)
    report, // --report: the report table alone, at the end
    json,   // --json: a JSON object a round, the summary object last
};

// --watch HOST: rounds of probes over the route. The host and the probe options (-n, -m,
// -w, --probe-timeout) are those of `trace`.
struct watch_request {
    int count = 0;               // --count N: 0 until stopped
    int interval_ms = 1000;      // --interval S
    int probe_timeout_ms = 1000; // the probe wait unless -w says
    watch_format format = watch_format::rounds;
    trace_options trace;
};

// The engine's options for a trace of `request`.
engine_options trace_engine_options(const trace_options& request);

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
    std::string import_file;                      // --import FILE: the results of another tool
    // --export png, svg or pdf: the picture's format whatever the name of `out`; empty for
    // the format its name asks for.
    std::string picture_type;
    trace_options trace; // a real trace first, when trace.host is set
};

// The formats of --export: the text ones are written by the trace list's exports, the
// picture ones draw the map as --render does.
enum class export_kind { text, picture };
// The kind of --export's FORMAT ("csv", "geojson", "kml"; "png", "svg", "pdf"), or none.
std::optional<export_kind> export_kind_of(std::string_view format);

struct export_options {
    std::string format; // as --export names it
    std::string output; // --output FILE
};

// --compare A.trc [B.trc]: the last trace of each file, or the last two of one file.
struct compare_options {
    std::string first;  // A.trc
    std::string second; // B.trc; empty when A holds both traces
};

struct command_line {
    program_mode mode = program_mode::desktop;
    compare_options compare; // for program_mode::compare
    export_options exports;  // for program_mode::exports, with the traces and picture of `render`
    trace_options trace;     // for program_mode::trace
    locate_options locate;   // for program_mode::locate, with trace's LOC, format, GeoIP and home
    watch_request watch;     // for program_mode::watch
    render_options render;
    std::string config_file; // --config FILE: the desktop program's settings file; empty for the default
    std::string open_file;   // hopscope FILE.trc: the trace file the desktop program opens at start
    std::string data_dir;    // --data-dir DIR: the folder of maps/ and cache_files/, for every mode
    // `hopscope HOST` alone, without a trace option: the desktop program traces HOST when
    // there is a display; trace.host is set and the mode is trace for the headless trace.
    bool desktop_trace = false;
};

// A round trip in milliseconds ("2", "0.1"; 0 to 600000, read the same in every locale) as
// whole microseconds; false when the text is no such number.
bool parse_rtt_ms(std::string_view text, std::int64_t& rtt_us);

// Whether there is a display to open the desktop program on: DISPLAY, WAYLAND_DISPLAY or a
// Qt platform named in QT_QPA_PLATFORM.
bool display_named();

struct parsed_command_line {
    command_line line;
    std::string error; // the usage error, in one line; empty when the words are good
};

// Parses argv[1..argc-1]; argv itself is left as it is. The one word that is no option is
// told apart by its name and by whether a file of that name exists.
parsed_command_line parse_command_line(int argc, char* const* argv);

// What --help prints.
std::string help_text();
// What --version prints: the program's name and version, then one line about it.
std::string version_text();

// --data-dir DIR given: makes DIR the data folder of this program and of the programs it
// starts ($HOPSCOPE_DATA_DIR), or says that DIR is no folder and gives the exit status 2.
std::optional<int> use_data_dir(const command_line& line);

// Answers what needs neither a trace nor a map: a usage error (on standard error, exit 2,
// nothing on standard output), --help and --version (on standard output, exit 0). Returns
// the exit status, or none for the other modes.
std::optional<int> answer_text_modes(const parsed_command_line& parsed);

// Prints "hopscope: ERROR" and the hint to --help on standard error; returns 2.
int usage_error(std::string_view error);

} // namespace hop
