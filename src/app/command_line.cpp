/*
 * Turns the words of argv into a command_line with one program mode, or into the text of a
 * complaint. parse_command_line drives getopt_long; take_option checks and stores one value at a
 * time, and the combinations are judged after the last word is read, because options may come in
 * any order. The scan uses getopt's process-wide variables (optind, optopt, optarg, opterr), so
 * two parses must not overlap. answer_text_modes then deals with a complaint, the help or the
 * version, and use_data_dir passes the chosen folder on through the environment, which has to
 * happen before anything reads that variable.
 */
#include "app/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

#include "map/view_state.h"
#include "placement/home_position.h"
#include "tracing/destination.h"

#ifndef HOPSCOPE_VERSION
#error "HOPSCOPE_VERSION must be defined by the build"
#endif

namespace hop {

namespace {

// Bounds -w, --probe-timeout and --rtt alike. These limits are also written out as numbers in the
// complaints of take_option and in help_text, and nothing ties the copies together: change a
// constant and its texts in one go.
constexpr int max_probe_timeout_ms = 600000;
constexpr int max_picture_side = 16384;
constexpr int max_watch_rounds = 1000000;
// In milliseconds, while --interval is given in seconds: 50 is the 0.05 and 3600000 the 3600 that
// the complaint and the help name.
constexpr int min_watch_interval_ms = 50;
constexpr int max_watch_interval_ms = 3600000;

// getopt_long codes of the options: a short option's is its character; the long ones' lie
// above every character.
enum option_code : int {
    opt_help = 'h',
    opt_no_names = 'n',
    opt_max_ttl = 'm',
    opt_first_ttl = 'f',
    opt_wait = 'w',
    opt_icmp = 'I',
    opt_queries = 'q',
    opt_ipv4 = '4',
    opt_ipv6 = '6',
    opt_udp = 'U',
    opt_tcp = 'T',
    opt_port = 'p',
    // Has to stay the first and lowest of the long options' codes. It starts above every character
    // value, and parse_command_line tests optopt >= opt_version to tell a long option that was
    // handed an unwanted value from an unknown short letter.
    opt_version = 256,
    opt_trace,
    opt_render,
    opt_probe_timeout,
    opt_loc_records,
    opt_no_loc_records,
    opt_json,
    opt_tab,
    opt_fast,
    opt_serial,
    // From here to opt_open the order carries meaning: is_render_option tests this range, so an
    // option added between the two counts as a picture option, and one moved out stops being one.
    // opt_render and opt_save sit just outside it on purpose of that test.
    opt_globe,
    opt_flat,
    opt_size,
    opt_no_fit,
    opt_no_coastlines,
    opt_no_rivers,
    opt_no_boundaries,
    opt_cities,
    opt_no_cities,
    opt_rotate,
    opt_zoom_window,
    opt_test_route,
    opt_import,
    opt_open,
    opt_save,
    opt_config,
    opt_data_dir,
    opt_export,
    opt_output,
    opt_compare,
    opt_method,
    opt_flows,
    opt_geoip,
    opt_home,
    opt_locate,
    opt_name,
    opt_rtt,
    opt_watch,
    opt_count,
    opt_interval,
    opt_report,
};

// With a null flag field getopt_long returns the last field, the code. A long option that shares a
// short one's code, as "port" does with -p, needs no handling of its own. The order shows in the
// messages: ambiguous abbreviations are listed in it. The row of nulls ends the table for
// getopt_long, and the loops below skip it by its null name.
const option long_options[] = {
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {"trace", required_argument, nullptr, opt_trace},
    {"render", required_argument, nullptr, opt_render},
    {"probe-timeout", required_argument, nullptr, opt_probe_timeout},
    {"loc-records", no_argument, nullptr, opt_loc_records},
    {"no-loc-records", no_argument, nullptr, opt_no_loc_records},
    {"json", no_argument, nullptr, opt_json},
    {"tab", no_argument, nullptr, opt_tab},
    {"fast", no_argument, nullptr, opt_fast},
    {"serial", no_argument, nullptr, opt_serial},
    {"globe", no_argument, nullptr, opt_globe},
    {"flat", no_argument, nullptr, opt_flat},
    {"size", required_argument, nullptr, opt_size},
    {"no-fit", no_argument, nullptr, opt_no_fit},
    {"no-coastlines", no_argument, nullptr, opt_no_coastlines},
    {"no-rivers", no_argument, nullptr, opt_no_rivers},
    {"no-boundaries", no_argument, nullptr, opt_no_boundaries},
    {"cities", no_argument, nullptr, opt_cities},
    {"no-cities", no_argument, nullptr, opt_no_cities},
    {"rotate", required_argument, nullptr, opt_rotate},
    {"zoom-window", required_argument, nullptr, opt_zoom_window},
    {"test-route", no_argument, nullptr, opt_test_route},
    {"open", required_argument, nullptr, opt_open},
    {"import", required_argument, nullptr, opt_import},
    {"export", required_argument, nullptr, opt_export},
    {"output", required_argument, nullptr, opt_output},
    {"compare", required_argument, nullptr, opt_compare},
    {"save", required_argument, nullptr, opt_save},
    {"config", required_argument, nullptr, opt_config},
    {"data-dir", required_argument, nullptr, opt_data_dir},
    {"method", required_argument, nullptr, opt_method},
    {"port", required_argument, nullptr, opt_port},
    {"flows", required_argument, nullptr, opt_flows},
    {"geoip", required_argument, nullptr, opt_geoip},
    {"home", required_argument, nullptr, opt_home},
    {"locate", required_argument, nullptr, opt_locate},
    {"name", required_argument, nullptr, opt_name},
    {"rtt", required_argument, nullptr, opt_rtt},
    {"watch", required_argument, nullptr, opt_watch},
    {"count", required_argument, nullptr, opt_count},
    {"interval", required_argument, nullptr, opt_interval},
    {"report", no_argument, nullptr, opt_report},
    {nullptr, 0, nullptr, 0},
};

// Names an option for a complaint from its code alone, so the spelling the user typed is lost: -p
// and --port both come out as "--port", since the table has a row with that code. A code without a
// row, such as 'm', falls through to the last line and becomes "-m".
std::string option_name(int code) {
    if (code == opt_help) return "--help";
    for (const option& o : long_options)
        if (o.name != nullptr && o.val == code) return std::string("--") + o.name;
    return std::string{'-', static_cast<char>(code)};
}

// The short options, as getopt_long reads them: ':' first, so a missing value is told apart.
constexpr const char* short_options = ":hnI46UTm:f:w:q:p:";

// Tells which options make `hopscope HOST` print its trace here instead of going to the desktop
// program, and which are complained of when there is no HOST. --trace is left out because it
// brings its own HOST; --config and --data-dir are left out because they suit the desktop program
// too. A new trace option has to be added here by hand.
bool is_trace_option(int code) {
    switch (code) {
    case opt_probe_timeout:
    case opt_loc_records:
    case opt_no_loc_records:
    case opt_json:
    case opt_tab:
    case opt_fast:
    case opt_serial:
    case opt_save:
    case opt_geoip:
    case opt_home:
    case opt_no_names:
    case opt_max_ttl:
    case opt_first_ttl:
    case opt_wait:
    case opt_icmp:
    case opt_ipv4:
    case opt_ipv6:
    case opt_udp:
    case opt_tcp:
    case opt_method:
    case opt_flows:
    case opt_port:
    case opt_queries: return true;
    default: return false;
    }
}

// --open and --import fall in the range as well, so without --render or --export they end in the
// complaint "--open needs --render or --export" instead of opening the desktop program.
bool is_render_option(int code) { return code >= opt_globe && code <= opt_open; }

// --watch itself is not listed: these are the options that need it, and the first of them is named
// when it is missing.
bool is_watch_option(int code) { return code == opt_count || code == opt_interval || code == opt_report; }

// The trace options that mean nothing to a watch, whose rounds start at TTL 1, probe many
// TTLs at once and write no trace file.
bool is_trace_only_option(int code) {
    return code == opt_tab || code == opt_save || code == opt_first_ttl || code == opt_serial;
}

// The complaint about a file name that is missing or looks like an option; empty when good.
std::string file_value_error(std::string_view option, std::string_view what, const std::string& v) {
    // A lone "-" is refused here too, so the options checked by this function have no form for
    // standard input or output; --render, which has one, makes its own test.
    if (!v.empty() && !v.starts_with("-")) return {};
    return std::string(option) + " needs the name of " + std::string(what) + ", not \"" + v + "\" (write ./" + v +
           " for a name that starts with a dash)";
}

// Reads a whole decimal number within low..high and leaves `out` alone on failure. The text is
// copied because strtol needs a terminating zero, which a string_view need not have. The bounds
// are checked on the long before the cast, so both must fit an int.
bool parse_int(std::string_view text, long low, long high, int& out) {
    const std::string s(text);
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number look bad. With it cleared, "99999999999999999999" fails by errno, "" by end ==
    // s.c_str() and "12x" by the character left at end.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

// Exactly `count` integers in low..high separated by `sep` ("640x480", "1,2,3,4").
bool parse_ints(std::string_view text, char sep, std::size_t count, long low, long high, std::vector<int>& out) {
    out.clear();
    while (true) {
        const std::size_t at = text.find(sep);
        int v = 0;
        // For "640x480" the first turn finds 'x' at 3, reads "640" and drops four characters; the
        // second finds none and reads "480" to the end. A trailing separator leaves an empty last
        // piece, which parse_int refuses, so "640x" fails here and not at the count.
        if (!parse_int(text.substr(0, at), low, high, v)) return false;
        out.push_back(v);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    // The count is compared only now, so "1x2x3" is read in full and then refused for holding
    // three numbers. On success a caller may index `out` up to count - 1; on failure it may hold
    // fewer.
    return out.size() == count;
}

// The long options that `word` ("--no-c", "--size=3") abbreviates.
std::vector<std::string> options_starting(std::string_view word) {
    // The word must begin with "--", which unknown_option checks first; remove_prefix on a shorter
    // view is undefined. When there is no '=', find gives npos and substr keeps the whole word.
    word.remove_prefix(2);
    word = word.substr(0, word.find('='));
    std::vector<std::string> names;
    for (const option& o : long_options)
        if (o.name != nullptr && std::string_view(o.name).starts_with(word))
            names.push_back(std::string("--") + o.name);
    return names;
}

// Words the refusal of an option getopt_long did not take. It accepts an abbreviation that fits a
// single option by itself, so fewer than two matches here means the word is simply unknown.
// "--no-c" fits two and gives "option --no-c is ambiguous: it could be --no-coastlines,
// --no-cities".
std::string unknown_option(std::string_view word) {
    if (!word.starts_with("--")) return "unknown option " + std::string(word);
    const std::vector<std::string> names = options_starting(word);
    if (names.size() < 2) return "unknown option " + std::string(word);
    std::string text = "option " + std::string(word.substr(0, word.find('='))) + " is ambiguous: it could be";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? " " : ", ") + names[i];
    return text;
}

} // namespace

// Reads a round trip in milliseconds, 0 to 600000, and gives it in whole microseconds; `rtt_us` is
// untouched on failure. The result is 0 or more, which parse_command_line relies on: it takes a
// value of at least 0 as the sign that --rtt was given.
bool parse_rtt_ms(std::string_view text, std::int64_t& rtt_us) {
    double ms = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, ms, std::chars_format::fixed);
    // The test for empty text comes before front(), which is undefined on an empty view. The fixed
    // format knows no exponent, so "1e3" is read as 1 with "e3" left over and fails because `at`
    // is not the end.
    if (text.empty() || text.front() == '-' || error != std::errc() || at != end) return false;
    // Put as the negation of "in range" because a NaN compares false with everything: `ms < 0 ||
    // ms > max` would let it through to the cast below.
    if (!(ms >= 0.0 && ms <= max_probe_timeout_ms)) return false;
    // Rounds to the nearest microsecond instead of cutting off: 12.3456 ms is 12345.6 and becomes
    // 12346.
    rtt_us = static_cast<std::int64_t>(std::round(ms * 1000.0));
    return true;
}

namespace {

// Seconds, fractions allowed ("2", "0.5", ".25"), as whole milliseconds from `low_ms` to
// `high_ms`.
bool parse_seconds(std::string_view text, int low_ms, int high_ms, int& ms) {
    double seconds = 0;
    const char* end = text.data() + text.size();
    // from_chars reads the same in every locale, and takes no sign, blank or "inf" of its own.
    const auto [at, error] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
    if (text.empty() || text.front() == '-' || error != std::errc() || at != end) return false;
    // The limits apply to the rounded milliseconds, not to the text: with a lowest value of 50,
    // "0.0496" is 49.6, rounds to 50 and is taken. The cast waits until after the check, since
    // converting a double that does not fit an int is undefined.
    const double rounded = std::round(seconds * 1000.0);
    if (!(rounded >= low_ms && rounded <= high_ms)) return false;
    ms = static_cast<int>(rounded);
    return true;
}

// Answers getopt_long's ':' result, an option that stands last without its value. An option
// missing from the list still gets a usable sentence from the default case.
std::string missing_value(int code) {
    switch (code) {
    case opt_max_ttl: return "-m needs the largest TTL, 1 to 255";
    case opt_first_ttl: return "-f needs the first TTL, 1 to 255";
    case opt_wait: return "-w needs the probe wait in seconds";
    case opt_queries: return "-q needs the number of probes per hop, which can only be 1";
    case opt_trace: return "--trace needs a HOST";
    case opt_watch: return "--watch needs a HOST";
    case opt_count: return "--count needs the number of rounds";
    case opt_interval: return "--interval needs the seconds between rounds";
    case opt_render: return "--render needs the name of the picture file to write";
    case opt_open: return "--open needs the name of the trace file to draw";
    case opt_import: return "--import needs the name of the file of traceroute results";
    case opt_export: return "--export needs a FORMAT: csv, geojson, kml, png, svg or pdf";
    case opt_output: return "--output needs the name of the file to write";
    case opt_compare: return "--compare needs the name of a trace file";
    case opt_save: return "--save needs the name of the trace file to write";
    case opt_config: return "--config needs the name of a settings file";
    case opt_data_dir: return "--data-dir needs the folder that holds maps/ and cache_files/";
    case opt_probe_timeout: return "--probe-timeout needs a number of milliseconds";
    case opt_method: return "--method needs icmp, udp or tcp";
    case opt_flows: return "--flows needs the number of flows, 1 to 16";
    case opt_port: return option_name(opt_port) + " needs a port, 1 to 65535";
    case opt_geoip: return "--geoip needs the name of a MaxMind DB file";
    case opt_home: return "--home needs LAT,LON in decimal degrees, as 51.5,-0.12";
    case opt_locate: return "--locate needs an ADDRESS, or - to read lines of standard input";
    case opt_name: return "--name needs the HOSTNAME of the hop";
    case opt_rtt: return "--rtt needs the round trip in milliseconds";
    default: return option_name(code) + " needs a value";
    }
}

// Parses the value of one option into `line`; gives the complaint, or empty.
std::string take_option(int code, const char* value, command_line& line, bool& in_render, bool& in_export,
                        bool& in_compare) {
    render_options& r = line.render;
    std::vector<int> n;
    // optarg is null for an option that takes no value, and a std::string must not be built from
    // null. The copy also means that what is stored in `line` does not point into argv.
    const std::string v = value != nullptr ? value : "";
    // Each case overwrites what an earlier option stored, so the last one given wins: `--json
    // --tab` prints tabs and `-U -T` probes with TCP. A complaint leaves the fields stored before
    // it in place; the caller returns at once with the error set.
    switch (code) {
    case opt_trace:
        // A host name never starts with a dash; this is an option whose HOST is missing.
        if (v.starts_with("-")) return "--trace needs a HOST, not \"" + v + "\"";
        // A value of blanks alone is refused because a non-empty host later serves as the mark
        // that --trace was given. The whole value is stored, not just its first word.
        if (first_word(v).empty()) return "--trace needs a HOST, and \"" + v + "\" holds no name";
        line.trace.host = v;
        return {};
    case opt_watch:
        if (v.starts_with("-")) return "--watch needs a HOST, not \"" + v + "\"";
        if (first_word(v).empty()) return "--watch needs a HOST, and \"" + v + "\" holds no name";
        // The watched host is kept apart from trace.host, so that --watch and --trace can be told
        // apart and refused together. The other trace options go into line.trace in either case,
        // and parse_command_line joins the two at the end.
        line.watch.trace.host = v;
        return {};
    case opt_count:
        if (!parse_int(v, 1, max_watch_rounds, line.watch.count))
            return "--count takes the number of rounds, 1 to 1000000, not \"" + v + "\"";
        return {};
    case opt_interval:
        if (!parse_seconds(v, min_watch_interval_ms, max_watch_interval_ms, line.watch.interval_ms))
            return "--interval takes the seconds between rounds, 0.05 to 3600 (fractions allowed), not \"" + v + "\"";
        return {};
    case opt_report: line.watch.format = watch_format::report; return {};
    case opt_render:
        // "-" alone is standard output.
        if (v.empty() || (v.starts_with("-") && v != "-"))
            return "--render needs the name of the picture file to write, not \"" + v + "\" (write ./" + v +
                   " for a name that starts with a dash)";
        // Later checks ask this flag, not render.out, whether a picture was asked for; an export
        // puts its own file name into render.out.
        in_render = true;
        r.out = v;
        return {};
    case opt_probe_timeout:
        if (!parse_int(v, 1, max_probe_timeout_ms, line.trace.probe_timeout_ms))
            return "--probe-timeout takes whole milliseconds from 1 to 600000, not \"" + v + "\"";
        // Needed because a watch has a wait of its own: only a wait that was really given may
        // replace it, and the number alone does not show whether it was.
        line.trace.probe_timeout_given = true;
        return {};
    case opt_loc_records: line.trace.loc_records = true; return {};
    case opt_no_loc_records: line.trace.loc_records = false; return {};
    case opt_json: line.trace.format = trace_format::json; return {};
    case opt_tab: line.trace.format = trace_format::tab; return {};
    case opt_fast: line.trace.fast = true; return {};
    case opt_serial: line.trace.fast = false; return {};
    case opt_no_names: line.trace.reverse_names = false; return {};
    case opt_icmp: line.trace.probing.method = probe_method::icmp; return {};
    case opt_ipv4: line.trace.family = family_choice::ipv4; return {};
    case opt_ipv6: line.trace.family = family_choice::ipv6; return {};
    case opt_udp: line.trace.probing.method = probe_method::udp; return {};
    case opt_tcp: line.trace.probing.method = probe_method::tcp; return {};
    case opt_method:
        if (const auto method = parse_probe_method(v)) {
            line.trace.probing.method = *method;
            return {};
        }
        return "--method takes icmp, udp or tcp, not \"" + v + "\"";
    case opt_flows:
        if (!parse_int(v, 1, max_flows, line.trace.flows))
            return "--flows takes the number of flows, 1 to 16, not \"" + v + "\"";
        return {};
    case opt_port:
        // The UDP probes' range begins at PORT and has one port a flow.
        if (!parse_int(v, 1, 65535 - (max_flows - 1), line.trace.probing.port))
            return "--port takes a port from 1 to " + std::to_string(65535 - (max_flows - 1)) + ", not \"" + v + "\"";
        return {};
    case opt_max_ttl:
        if (!parse_int(v, 1, max_ttl_limit, line.trace.max_ttl))
            return "-m takes the largest TTL, 1 to 255, not \"" + v + "\"";
        return {};
    case opt_first_ttl:
        if (!parse_int(v, 1, max_ttl_limit, line.trace.first_ttl))
            return "-f takes the first TTL, 1 to 255, not \"" + v + "\"";
        return {};
    case opt_wait:
        // Shares its field with --probe-timeout, so the later of the two wins. "0.25" is stored as
        // 250; "0.0004" rounds to 0 and is refused.
        if (!parse_seconds(v, 1, max_probe_timeout_ms, line.trace.probe_timeout_ms))
            return "-w takes the probe wait in seconds, 0.001 to 600 (fractions allowed), not \"" + v + "\"";
        line.trace.probe_timeout_given = true;
        return {};
    case opt_queries:
        // Compares the text and not a number, so "01" is refused as well.
        if (v != "1")
            return "-q takes only 1, not \"" + v +
                   "\": the trace sends one probe per hop (--watch HOST sends rounds of them)";
        return {};
    case opt_globe: r.globe = true; return {};
    case opt_flat: r.globe = false; return {};
    case opt_size:
        if (!parse_ints(v, 'x', 2, 1, max_picture_side, n))
            return "--size takes WIDTHxHEIGHT, each 1 to 16384, not \"" + v + "\"";
        r.width = n[0];
        r.height = n[1];
        return {};
    case opt_no_fit: r.fit = false; return {};
    case opt_no_coastlines: r.coastlines = false; return {};
    case opt_no_rivers: r.rivers = false; return {};
    case opt_no_boundaries: r.boundaries = false; return {};
    case opt_cities: r.cities = true; return {};
    case opt_no_cities: r.cities = false; return {};
    case opt_rotate:
        // Negative turns work as a separate word, `--rotate -90`, because getopt_long takes the
        // next word as a required value even when it starts with a dash. For the same reason the
        // options for hosts and files look for a leading dash themselves: it usually means that
        // their value was left out.
        if (!parse_int(v, -default_world_width, default_world_width, r.rotate))
            return "--rotate takes world units from -831 to 831, not \"" + v + "\"";
        return {};
    case opt_zoom_window:
        // An empty window (TOP equal to BOTTOM, or LEFT equal to RIGHT) has no scale.
        if (!parse_ints(v, ',', 4, 0, default_world_width, n) || n[1] >= n[3] || n[3] > default_world_height ||
            n[0] == n[2])
            return "--zoom-window takes LEFT,TOP,RIGHT,BOTTOM in world units (0..831 by 0..572, TOP above "
                   "BOTTOM, LEFT not RIGHT), not \"" +
                   v + "\"";
        r.zoom_window = true;
        r.left = n[0];
        r.top = n[1];
        r.right = n[2];
        r.bottom = n[3];
        return {};
    case opt_test_route: r.test_route = true; return {};
    case opt_open:
        if (std::string e = file_value_error("--open", "the trace file to draw", v); !e.empty()) return e;
        r.open_file = v;
        return {};
    case opt_import:
        if (std::string e = file_value_error("--import", "the file of traceroute results", v); !e.empty()) return e;
        r.import_file = v;
        return {};
    case opt_export:
        // The format is kept as text, and parse_command_line asks export_kind_of again later. It
        // can count on an answer there because a format without a kind gets no further than this
        // line.
        if (!export_kind_of(v)) return "--export takes csv, geojson, kml, png, svg or pdf, not \"" + v + "\"";
        line.exports.format = v;
        in_export = true;
        return {};
    case opt_output:
        if (std::string e = file_value_error("--output", "the file to write", v); !e.empty()) return e;
        line.exports.output = v;
        return {};
    case opt_compare:
        if (std::string e = file_value_error("--compare", "a trace file", v); !e.empty()) return e;
        line.compare.first = v;
        in_compare = true;
        return {};
    case opt_save:
        if (std::string e = file_value_error("--save", "the trace file to write", v); !e.empty()) return e;
        line.trace.save_file = v;
        return {};
    case opt_config:
        if (v.empty() || v.starts_with("-"))
            return "--config needs the name of a settings file, not \"" + v + "\" (write ./" + v +
                   " for a name that starts with a dash)";
        line.config_file = v;
        return {};
    case opt_data_dir:
        if (v.empty() || v.starts_with("-"))
            return "--data-dir needs a folder, not \"" + v + "\" (write ./" + v +
                   " for a name that starts with a dash)";
        line.data_dir = v;
        return {};
    case opt_geoip:
        if (std::string e = file_value_error("--geoip", "a MaxMind DB file", v); !e.empty()) return e;
        line.trace.geoip_file = v;
        return {};
    case opt_home: {
        // No leading dash is refused here, unlike for file names: a southern latitude starts with
        // one.
        const home_reading reading = read_home_position(v);
        if (!reading.home) return "--home: " + reading.error;
        line.trace.home = reading.home;
        return {};
    }
    case opt_locate:
        // "-" is stored as the address itself, and the later checks compare against it to tell the
        // many lines of standard input from a single ADDRESS.
        if (v != "-" && !parse_address_text(v))
            return "--locate takes an ADDRESS, or - to read lines of standard input, not \"" + v + "\"";
        line.locate.address = v;
        return {};
    case opt_name:
        if (v.empty() || v.starts_with("-")) return "--name needs the HOSTNAME of the hop, not \"" + v + "\"";
        line.locate.name = v;
        return {};
    case opt_rtt:
        if (!parse_rtt_ms(v, line.locate.rtt_us))
            return "--rtt takes the round trip in milliseconds, 0 to 600000 (fractions allowed), not \"" + v + "\"";
        return {};
    default: return "unknown option " + option_name(code);
    }
}

// What is wrong with the sources of a picture or an export's traces, or empty: one real
// trace, or the traces of files (a trace file and an import file may go together).
std::string traces_error(const command_line& line) {
    // Runs after all options are read, so it sees their final state: `--globe --flat` with
    // --zoom-window passes, because the flat map was chosen last. --open together with --import is
    // let through on purpose, their traces being drawn together.
    const render_options& r = line.render;
    if (r.test_route && !line.trace.host.empty()) return "--trace and --test-route exclude each other";
    if (!r.open_file.empty() && !line.trace.host.empty()) return "--open and --trace exclude each other";
    if (!r.import_file.empty() && !line.trace.host.empty()) return "--import and --trace exclude each other";
    if (!r.open_file.empty() && r.test_route) return "--open and --test-route exclude each other";
    if (!r.import_file.empty() && r.test_route) return "--import and --test-route exclude each other";
    if (!line.trace.save_file.empty() && line.trace.host.empty()) return "--save needs --trace";
    if (r.globe && r.zoom_window) return "--zoom-window needs the flat map";
    return {};
}

// What is wrong with a watch's words, or empty.
std::string watch_error(const command_line& line, bool in_render, bool in_export, int first_watch_option,
                        int trace_only_option, int first_render_option) {
    // The caller comes here for --watch or for an option that needs it, so when the host is empty
    // first_watch_option holds a real code and can be named. The other checks may then take a
    // watched host for granted.
    if (line.watch.trace.host.empty()) return option_name(first_watch_option) + " needs --watch HOST";
    if (!line.trace.host.empty()) return "--watch and --trace exclude each other";
    if (in_render) return "--watch and --render exclude each other";
    if (in_export) return "--watch and --export exclude each other";
    if (first_render_option != 0) return option_name(first_render_option) + " needs --render or --export";
    if (!line.config_file.empty()) return "--config is for the desktop program; --watch keeps no settings";
    if (trace_only_option != 0) {
        const std::string name = option_name(trace_only_option);
        if (trace_only_option == opt_first_ttl) return name + " does not go with --watch: its rounds start at TTL 1";
        if (trace_only_option == opt_serial)
            return name + " does not go with --watch: its rounds probe all TTLs at once";
        return name + " does not go with --watch: it prints a table, --report or --json";
    }
    // --report is stored in watch.format but --json, which a trace shares, in trace.format. The
    // clash shows only while the two are still separate, so this has to run before
    // parse_command_line carries the JSON choice over.
    if (line.watch.format == watch_format::report && line.trace.format == trace_format::json)
        return "--report and --json exclude each other";
    if (line.trace.flows > 1) return "--flows does not go with --watch: its rounds follow one flow";
    return {};
}

// `options` with `host` in place of its own.
trace_options trace_with_host(trace_options options, const std::string& host) {
    options.host = host;
    return options;
}

} // namespace

// The names are matched exactly, so "PNG" is no format. The kind decides how the export goes on: a
// picture obeys the picture options and may show the test route, while text formats need real
// traces.
std::optional<export_kind> export_kind_of(std::string_view format) {
    if (format == "csv" || format == "geojson" || format == "kml") return export_kind::text;
    if (format == "png" || format == "svg" || format == "pdf") return export_kind::picture;
    return std::nullopt;
}

// Scans the options, then the words left over, and then tests for the modes one after another; the
// first that fits returns. The order of those blocks decides which complaint the user sees when
// several apply. When `error` is set, `line` may be half filled or already carry a mode, so
// callers must look at the error first.
parsed_command_line parse_command_line(int argc, char* const* argv) {
    parsed_command_line parsed;
    command_line& line = parsed.line;
    // No words at all is the plain start of the desktop program: the defaults with no error. It
    // also keeps an argc of 0 from reaching getopt_long.
    if (argc < 2) return parsed;

    // getopt_long reorders the words it is given; it gets a copy, so the caller's argv stays
    // as it was (the launcher hands it on to the other program).
    std::vector<char*> words(argv, argv + argc);
    // An argv ends in a null pointer that argc does not count, so the copy needs its own. Only
    // pointers are copied; the strings stay the caller's and must outlive this call.
    words.push_back(nullptr);
    opterr = 0; // complaints are ours, in the program's words
    // glibc takes 0 as the order to drop its hidden state as well, such as a half-read group of
    // short options left behind when an earlier parse returned on an error. The first call then
    // sets optind to a real index, so it must not be used as one before the loop.
    optind = 0; // start afresh, also for a second parse in the same process

    bool help = false, version = false, in_render = false, in_export = false, in_compare = false;
    // The first option of each group, kept so that a complaint can name one the user typed; 0
    // stands for none, as no option has that code. Which options belong to a group is up to the
    // is_..._option functions.
    int first_trace_option = 0, first_render_option = 0, first_watch_option = 0, trace_only_option = 0;
    bool output_given = false;
    int code = 0;
    while ((code = getopt_long(argc, words.data(), short_options, long_options, nullptr)) != -1) {
        // getopt_long steps past a long option before it refuses it, so the word to complain about
        // is words[optind - 1]. This holds for the last of the three cases, which is a long
        // option.
        if (code == '?') {
            // optopt holds the option's code when a long option got a value it takes none of,
            // the character of an unknown short option, or 0 for an unknown long option.
            if (optopt >= opt_version)
                parsed.error = option_name(optopt) + " takes no value";
            else if (optopt != 0)
                parsed.error = "unknown option " + option_name(optopt);
            else
                parsed.error = unknown_option(words[optind - 1]);
            return parsed;
        }
        if (code == ':') {
            parsed.error = missing_value(optopt);
            return parsed;
        }
        // Help and version are only noted here and acted on after the loop. A mistake in a later
        // option therefore still counts: `--help --bogus` ends in the complaint, not in the help.
        if (code == opt_help) {
            help = true;
            continue;
        }
        if (code == opt_version) {
            version = true;
            continue;
        }
        if (is_trace_option(code) && first_trace_option == 0) first_trace_option = code;
        if (is_render_option(code) && first_render_option == 0) first_render_option = code;
        if (is_watch_option(code) && first_watch_option == 0) first_watch_option = code;
        if (is_trace_only_option(code) && trace_only_option == 0) trace_only_option = code;
        if (code == opt_output) output_given = true;
        parsed.error = take_option(code, optarg, line, in_render, in_export, in_compare);
        if (!parsed.error.empty()) return parsed;
    }
    // --compare A.trc may have the second trace file as its word.
    if (in_compare && optind < argc) {
        const std::string word = words[optind];
        if (std::string e = file_value_error("--compare", "a second trace file", word); !e.empty()) {
            parsed.error = e;
            return parsed;
        }
        line.compare.second = word;
        ++optind;
    }
    // Without --trace or --render one word of its own: the trace file the desktop program
    // opens (a name ending in .trc, or a file that is there), or else the HOST to trace.
    const bool in_watch = !line.watch.trace.host.empty();
    // True while nothing else names the work to do, so that a bare word may be a file or a HOST.
    // Trace options do not clear it, which is how `hopscope -n HOST` works. Neither does --locate:
    // a stray word after its ADDRESS is taken as a file or HOST here and refused in the --locate
    // block.
    const bool desktop = line.trace.host.empty() && !in_watch && !in_render && !in_export && !in_compare &&
                         !output_given && first_render_option == 0;
    bool host_word = false;
    if (desktop && optind < argc) {
        const std::string word = words[optind];
        // With an error_code the check does not throw: a name that can't be looked up counts as no
        // file and is tried as a HOST. A file in the current folder wins over a host of the same
        // name, and a name in .trc is taken as a file without looking whether it exists.
        std::error_code error;
        if (word.ends_with(".trc") || std::filesystem::is_regular_file(word, error)) {
            line.open_file = word;
        } else {
            // Words with a dash can still arrive here: a lone "-", or anything that follows "--",
            // which ends the options.
            if (word.starts_with("-") || first_word(word).empty()) {
                parsed.error = "\"" + word + "\" is neither a HOST nor a trace file";
                return parsed;
            }
            line.trace.host = word;
            // `hopscope HOST` and `--trace HOST` fill the same field; this tells them apart, since
            // only the first may go to the desktop program and keep its --config.
            host_word = true;
        }
        ++optind;
    }
    // Whatever is left now has no use. The reason added names the mode that has already taken its
    // word: `hopscope a b`, with no file called a, traces a and answers that "b" is unexpected, as
    // only one HOST can be traced.
    if (optind < argc) {
        parsed.error = "unexpected argument \"" + std::string(words[optind]) + "\"";
        if (!line.trace.host.empty())
            parsed.error += ": only one HOST can be traced";
        else if (in_watch)
            parsed.error += ": only one HOST can be watched";
        else if (in_render)
            parsed.error += ": only one picture can be written";
        else if (in_export)
            parsed.error += ": the export is written to --output FILE";
        else if (in_compare)
            parsed.error += ": two trace files are compared at most";
        else if (desktop)
            parsed.error += ": only one trace file can be opened";
        return parsed;
    }

    // Help, and after it version, come before the checks of combinations, so both are shown even
    // next to options that exclude each other. Unknown options, bad values and surplus words have
    // been refused by now.
    if (help) {
        line.mode = program_mode::help;
        return parsed;
    }
    if (version) {
        line.mode = program_mode::version;
        return parsed;
    }
    // A non-empty address is the mark of --locate. --name and --rtt describe one hop, so they
    // clash with "-", where each input line brings its own, and without any address they are
    // refused by the block that follows.
    if (!line.locate.address.empty()) {
        if (in_render || in_export || !line.trace.host.empty() || !line.open_file.empty())
            parsed.error = "--locate explains one hop; it goes with no trace, picture or export";
        else if (line.locate.address == "-" && (line.locate.name || line.locate.rtt_us >= 0))
            parsed.error = "--name and --rtt are for one ADDRESS; with --locate - each line gives them";
        else
            line.mode = program_mode::locate;
        return parsed;
    }
    if (line.locate.name || line.locate.rtt_us >= 0) {
        parsed.error = std::string(line.locate.name ? "--name" : "--rtt") + " needs --locate ADDRESS";
        return parsed;
    }
    // The settings belong to the desktop program; the other modes keep none.
    if (!line.config_file.empty() && (in_render || in_export || (!line.trace.host.empty() && !host_word))) {
        parsed.error = std::string("--config is for the desktop program; ") +
                       (in_render   ? "--render"
                        : in_export ? "--export"
                                    : "--trace") +
                       " keeps no settings";
        return parsed;
    }
    // Such pairs can't be judged in take_option, where `--flows 4 -U` would be refused merely
    // because -U had not been read yet. ICMP is the method when none is given, so --flows 4 alone
    // ends here.
    if (line.trace.flows > 1 && line.trace.probing.method == probe_method::icmp) {
        parsed.error = "--flows is for UDP and TCP probes (--method udp or tcp)";
        return parsed;
    }
    if (line.trace.family == family_choice::ipv6 && line.trace.probing.method != probe_method::icmp) {
        parsed.error = "-6 is for ICMP probes (UDP and TCP probes go to IPv4 addresses only)";
        return parsed;
    }
    // 0 stands for "no port given": take_option accepts none below 1.
    if (line.trace.probing.port != 0 && line.trace.probing.method == probe_method::icmp) {
        parsed.error = "--port is for UDP and TCP probes (--method udp or tcp)";
        return parsed;
    }
    // Equal values are fine and probe a single TTL. The upper end may be the default: with the
    // largest TTL left at 29, `-f 40` is refused. A watch is not checked here, since it takes no
    // -f at all.
    if (!line.trace.host.empty() && line.trace.first_ttl > line.trace.max_ttl) {
        parsed.error = "-f " + std::to_string(line.trace.first_ttl) + " is above the largest TTL (-m " +
                       std::to_string(line.trace.max_ttl) + ")";
        return parsed;
    }
    if (in_render && in_export) {
        parsed.error = "--render and --export exclude each other";
        return parsed;
    }
    // Stands before the general test of --output, so that --compare with --output gets a message
    // that names both and not one that asks for --export.
    if (in_compare) {
        // The comparison reads its files and prints; it traces, draws and writes nothing.
        if (in_render || in_export || output_given)
            parsed.error = std::string("--compare and ") +
                           (in_render   ? "--render"
                            : in_export ? "--export"
                                        : "--output") +
                           " exclude each other";
        else if (!line.trace.host.empty())
            parsed.error = "--compare and --trace exclude each other";
        else if (first_render_option != 0)
            parsed.error = option_name(first_render_option) + " needs --render or --export";
        else if (first_trace_option != 0)
            parsed.error = option_name(first_trace_option) + " needs a HOST to trace";
        else if (!line.config_file.empty())
            parsed.error = "--config is for the desktop program; --compare keeps no settings";
        else
            line.mode = program_mode::compare;
        return parsed;
    }
    if (output_given && !in_export) {
        parsed.error = "--output needs --export";
        return parsed;
    }
    // Also entered without --watch when one of its options was given, just so that watch_error can
    // say what is missing. Past the error check a watched host is certain.
    if (in_watch || first_watch_option != 0) {
        parsed.error =
            watch_error(line, in_render, in_export, first_watch_option, trace_only_option, first_render_option);
        if (!parsed.error.empty()) return parsed;
        line.mode = program_mode::watch;
        // The source of the host lies inside the object being assigned. It works because
        // trace_with_host finishes its own copy, host included, before the assignment overwrites
        // anything.
        line.watch.trace = trace_with_host(line.trace, line.watch.trace.host);
        if (line.trace.probe_timeout_given) line.watch.probe_timeout_ms = line.trace.probe_timeout_ms;
        if (line.trace.format == trace_format::json) line.watch.format = watch_format::json;
        return parsed;
    }
    if (in_render) {
        line.mode = program_mode::render;
        // Copies the whole trace request, host and all, so the picture's options carry what a
        // trace drawn into it needs. It has to come after the scan: an option stored in line.trace
        // later would be missing from the copy.
        line.render.trace = line.trace;
        parsed.error = traces_error(line);
        return parsed;
    }
    if (in_export) {
        line.mode = program_mode::exports;
        line.render.trace = line.trace;
        line.render.out = line.exports.output;
        // An export borrows the picture's options for its trace, files and output name, and sets
        // picture_type only when a picture is to be drawn. The comparison is with an optional,
        // which equals a kind only when it holds one.
        const bool picture = export_kind_of(line.exports.format) == export_kind::picture;
        if (picture) line.render.picture_type = line.exports.format;
        parsed.error = traces_error(line);
        if (!parsed.error.empty()) return parsed;
        // Tests the lack of a file first, then the sources. Unlike --render, which may draw an
        // empty map, an export must have something to write; --test-route is enough for a picture
        // but not for a text format.
        if (line.exports.output.empty())
            parsed.error = "--export needs --output FILE, the file to write";
        else if (!picture && line.render.test_route)
            parsed.error = "--test-route is drawn only into a picture (--export png, svg or pdf)";
        else if (line.trace.host.empty() && line.render.open_file.empty() && line.render.import_file.empty() &&
                 !line.render.test_route)
            parsed.error = "--export needs traces: --trace HOST, --open FILE.trc or --import FILE";
        return parsed;
    }
    // The modes that draw have returned by now, so any picture option still noted has nothing to
    // apply to.
    if (first_render_option != 0) {
        parsed.error = option_name(first_render_option) + " needs --render or --export";
        return parsed;
    }
    if (!line.trace.host.empty()) {
        line.mode = program_mode::trace;
        // `hopscope HOST` alone goes to the desktop program where there is a display; a trace
        // option asks for the trace printed here.
        line.desktop_trace = host_word && first_trace_option == 0;
        // `hopscope --config F HOST` stays with the desktop program, since --config is no trace
        // option; adding -n makes it a printed trace, and the two no longer go together.
        if (!line.desktop_trace && !line.config_file.empty())
            parsed.error = "--config is for the desktop program; a printed trace keeps no settings";
        return parsed;
    }
    // Only the desktop start is left here, and it takes no trace options. The database and the
    // home position get a longer answer because the desktop program does know them, as settings;
    // the first trace option given decides which message appears.
    if (first_trace_option == opt_geoip || first_trace_option == opt_home)
        parsed.error = option_name(first_trace_option) +
                       " goes with --trace, --locate, --render or --export; the desktop program keeps its own "
                       "in the settings (Trace > " +
                       (first_trace_option == opt_home ? "Home Position" : "GeoIP Database") + "...)";
    else if (first_trace_option != 0)
        parsed.error = option_name(first_trace_option) + " needs a HOST to trace";
    // With no error this is the desktop start: the mode is as it was from the beginning, and
    // open_file holds the trace file if one was named.
    return parsed;
}

// Passes on just the part of the request that the probing needs. Host, flows, output format, save
// file and the sources for locating hops are not carried over, so callers must take those from the
// request. A new probing option needs a line here or it is read and then has no effect.
engine_options trace_engine_options(const trace_options& request) {
    engine_options options;
    options.probe_timeout_ms = request.probe_timeout_ms;
    options.fast = request.fast;
    options.first_ttl = request.first_ttl;
    options.max_ttl = request.max_ttl;
    options.reverse_names = request.reverse_names;
    options.family = request.family;
    options.probing = request.probing;
    return options;
}

// Looks only at whether one of the variables holds something, an empty one counting as unset; it
// does not try to reach the display. QT_QPA_PLATFORM is included because Qt can run on a platform
// named there without either of the other two.
bool display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

std::string help_text() {
    // A single string: the compiler joins the neighbouring literals, so every line has to bring
    // its own \n. The ranges and defaults in it are plain text, not taken from the constants or
    // the option fields, and must be kept in step with them by hand.
    return "Usage: hopscope [OPTION...] HOST\n"
           "       hopscope [OPTION...] [FILE.trc]\n"
           "       hopscope --render OUT.png [OPTION...]\n"
           "       hopscope --export FORMAT --output FILE [OPTION...]\n"
           "       hopscope --compare A.trc [B.trc]\n"
           "       hopscope --watch HOST [--count N] [--interval S] [OPTION...]\n"
           "Traces the network route to HOST and draws it on a map of the world.\n"
           "\n"
           "hopscope HOST traces HOST in the desktop program when there is a display\n"
           "(DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), and prints the trace here\n"
           "otherwise or when a trace option below is given. hopscope FILE.trc (or any\n"
           "file that exists) opens the desktop program with the file's traces loaded;\n"
           "hopscope alone opens it empty.\n"
           "\n"
           "Trace options:\n"
           "  --trace HOST        Trace HOST here, without a window (only its first word\n"
           "                      counts). Ctrl-C stops the trace and exits with status\n"
           "                      130 after what was traced.\n"
           "  -n                  Show addresses only; look up no hop names.\n"
           "  -4, -6              Trace the IPv4 (the default) or the IPv6 address of a\n"
           "                      name; an address given as such is traced as it is\n"
           "                      (an IPv6 one in brackets and with a %zone too).\n"
           "  -f FIRST            Start at TTL FIRST (1 to 255, default 1).\n"
           "  -m MAX              Probe at most up to TTL MAX (1 to 255, default 29).\n"
           "  -w SECONDS          Wait SECONDS for each probe's answer (fractions\n"
           "                      allowed, up to 600; default 5).\n"
           "  --probe-timeout MS  The same wait in milliseconds (1 to 600000).\n"
           "  --method METHOD     Probe with ICMP echo requests (icmp, the default), UDP\n"
           "                      datagrams (udp) or TCP SYNs (tcp). UDP and TCP probes\n"
           "                      keep their ports for the whole trace, so that a route\n"
           "                      spread over several paths is followed along one. They\n"
           "                      go to IPv4 addresses only.\n"
           "  -I, -U, -T          The same as --method icmp, udp and tcp.\n"
           "  -p, --port PORT     The UDP probes' port (default 33434) or the TCP\n"
           "                      probes' (default 443).\n"
           "  --flows N           Probe the route along N flows at once (1 to 16; UDP or\n"
           "                      TCP), each from its own port (and for UDP to the next\n"
           "                      port), and show the addresses each TTL answered with\n"
           "                      and where the flows' paths split.\n"
           "  -q 1                One probe per hop (no other number is taken).\n"
           "  --serial, --fast    One probe at a time, or up to 16 hops probed at once (the\n"
           "                      default); both give the same rows.\n"
           "  --no-loc-records, --loc-records\n"
           "                      Locate hops from the cache files alone, or first from\n"
           "                      their DNS LOC records (the default).\n"
           "  --tab               Print tab-separated rows for scripts: colour, name,\n"
           "                      address, location, time.\n"
           "  --json              Print one JSON object a row (JSON Lines), then one of\n"
           "                      kind \"end\" with the destination and the outcome. A\n"
           "                      hop's \"mpls\" and \"interface\" tell what its router\n"
           "                      said of itself in ICMP extensions (null without them).\n"
           "  --save FILE.trc     Also write the trace to FILE.trc as a trace file.\n"
           "  --geoip FILE        Locate hops the caches leave unplaced from the MaxMind DB\n"
           "                      file FILE instead of the installed GeoIP database.\n"
           "  --home LAT,LON      Where the trace is sent from, in decimal degrees: each\n"
           "                      hop's position is checked against its round trip from\n"
           "                      there (without it, against the route's surest hops).\n"
           "By default a table: hop, name, address, round trip in ms, location and how\n"
           "the hop was located. Exit status: 0 when the trace ran, 1 when it could not\n"
           "(the error is on standard error), 2 for a usage error, 130 after Ctrl-C.\n"
           "Tracing needs an ICMP socket: allow ping sockets for your group (sysctl\n"
           "net.ipv4.ping_group_range), run as root, or give hopscope-probe cap_net_raw.\n"
           "UDP and TCP probes go through hopscope-probe, which needs cap_net_raw (or\n"
           "root) for them.\n"
           "\n"
           "Locate options:\n"
           "  --locate ADDRESS    Explain where the hop at ADDRESS stands: each source's\n"
           "                      answer, the round-trip check and the result. --locate -\n"
           "                      reads lines \"ADDRESS [HOSTNAME [RTT_MS]]\" of standard\n"
           "                      input and answers each (JSON Lines with --json). The\n"
           "                      trace's --no-loc-records, --geoip, --home apply.\n"
           "  --name HOSTNAME     The hop's name; no reverse look-up is made.\n"
           "  --rtt MS            The hop's round trip in milliseconds.\n"
           "\n"
           "Watch options:\n"
           "  --watch HOST        Probe the whole route to HOST again and again, one round\n"
           "                      of probes a second, and keep each hop's figures. By\n"
           "                      default a line a round, and the report table at the\n"
           "                      end. Ctrl-C ends the watch; the table or the summary\n"
           "                      still comes (exit status 130). -n, -m, -w,\n"
           "                      --probe-timeout, --method (-I, -U, -T), -p and --json\n"
           "                      apply; the probe wait is 1 second unless -w or\n"
           "                      --probe-timeout says otherwise.\n"
           "  --count N           Stop after N rounds (1 to 1000000; default: until Ctrl-C).\n"
           "  --interval S        Start a round every S seconds (fractions allowed, 0.05 to\n"
           "                      3600; default 1). A round that takes longer is followed\n"
           "                      at once: one round at a time is in flight.\n"
           "  --report            Print only the report table, at the end. Its columns:\n"
           "                      TTL; Host, the name and address that answered (each\n"
           "                      address on a line of its own with its count in\n"
           "                      brackets when the route changed, \"(no answer)\" when\n"
           "                      none did); Loss%, the share of probes without answer;\n"
           "                      Sent and Recv, probes sent and answers received; Last,\n"
           "                      Avg, Best, Worst, the round trips in ms; StDev, their\n"
           "                      standard deviation in ms (\"-\" when nothing answered).\n"
           "  --json              With --watch: one JSON object a round\n"
           "                      ({\"kind\":\"round\",...}), one of kind \"route_change\"\n"
           "                      for each TTL that answered from a new address, then\n"
           "                      one of kind \"summary\" with each hop's figures (null\n"
           "                      where a hop never answered).\n"
           "\n"
           "Desktop options:\n"
           "  --config FILE       Keep the settings in FILE instead of\n"
           "                      $XDG_CONFIG_HOME/hopscope/hopscope.conf ($HOPSCOPE_CONFIG\n"
           "                      does the same).\n"
           "  --data-dir DIR      Read the maps and caches from DIR instead of the\n"
           "                      installed data ($HOPSCOPE_DATA_DIR does the same).\n"
           "\n"
           "Picture options:\n"
           "  --render OUT.png    Draw the map without a window into OUT.png (OUT.jpg or\n"
           "                      OUT.jpeg for JPEG; - for PNG on standard output).\n"
           "  --globe, --flat     Projection (default flat).\n"
           "  --size WxH          Picture size in pixels (default 1024x768); the flat map\n"
           "                      fills its width or height, keeping its shape.\n"
           "  --no-fit            Draw the flat map 831 by 572 pixels, whatever the size.\n"
           "  --no-coastlines, --no-rivers, --no-boundaries\n"
           "                      Leave a feature out.\n"
           "  --cities, --no-cities\n"
           "                      Draw the cities, or not (the default).\n"
           "  --rotate N          Turn the map east by N world units (831 a full turn).\n"
           "  --zoom-window L,T,R,B\n"
           "                      Show that window of the world in world units (831 by\n"
           "                      572; L above R crosses the 180 degree line). Flat only.\n"
           "  --test-route        Draw a built-in route of a dozen hops.\n"
           "  --open FILE.trc     Draw the traces of a trace file, located afresh.\n"
           "  --import FILE       Draw the traceroute results of RIPE Atlas or scamper\n"
           "                      (JSON), located as any trace; may go with --open.\n"
           "  --trace HOST        Trace HOST first, printing its rows, and draw it; the\n"
           "                      trace options apply.\n"
           "Exit status: 0 when the picture was written, 1 when it was not, 2 for a\n"
           "usage error.\n"
           "\n"
           "Export options:\n"
           "  --export FORMAT     Write the traces of --trace, --open or --import (all of\n"
           "                      them in one file) as csv, geojson or kml, or the map\n"
           "                      picture with them as png, svg or pdf (the picture\n"
           "                      options apply).\n"
           "  --output FILE       The file --export writes.\n"
           "\n"
           "Comparing routes:\n"
           "  --compare A.trc [B.trc]\n"
           "                      Compare the last trace of A.trc with the last of B.trc\n"
           "                      (or the last two traces of A.trc) hop by hop: print\n"
           "                      the hops that differ, then a summary line. Exit status:\n"
           "                      0 when compared, 1 when a file could not be read or\n"
           "                      holds too few traces.\n"
           "\n"
           "  -h, --help          Show this help and exit.\n"
           "  --version           Show the version and exit.\n"
           "\n"
           "Examples:\n"
           "  hopscope -n -m 15 example.net      print a trace of up to 15 hops\n"
           "  hopscope --json example.net > route.jsonl\n"
           "  hopscope --watch example.net --count 100 --report\n"
           "  hopscope --render map.png --globe --trace example.net\n"
           "  hopscope --export kml --output route.kml --open traces.trc\n";
}

std::string version_text() {
    // HOPSCOPE_VERSION is joined to its neighbours as a literal, so the build has to define it
    // with its quotes, as a string.
    return "hopscope " HOPSCOPE_VERSION
           "\n"
           "Traces the network route to a host and draws it on a map of the world.\n";
}

// Prints a complaint with a pointer to --help and returns the exit status for usage errors, so a
// caller can return the result directly. The precision form of %s is needed because a string_view
// need not end in a zero, and printf wants that length as an int.
int usage_error(std::string_view error) {
    std::fprintf(stderr, "hopscope: %.*s\nTry 'hopscope --help' for more information.\n",
                 static_cast<int>(error.size()), error.data());
    return 2;
}

// Returns an exit status when the program should stop, or nothing when it may go on, with or
// without --data-dir. Call it before anything reads HOPSCOPE_DATA_DIR and before other threads
// start, as setenv must not run while another thread reads the environment.
std::optional<int> use_data_dir(const command_line& line) {
    if (line.data_dir.empty()) return std::nullopt;
    std::error_code error;
    // Made absolute so that the value means the same folder to a process with another working
    // directory: "data" given in /srv becomes /srv/data. The error_code forms turn a failed
    // look-up into the message below instead of an exception.
    const std::filesystem::path dir = std::filesystem::absolute(line.data_dir, error);
    if (error || !std::filesystem::is_directory(dir, error)) {
        std::fprintf(stderr, "hopscope: --data-dir %s is not a folder\n", line.data_dir.c_str());
        return 2;
    }
    // Through the environment, so that hopscope-qt, started for the desktop program and the
    // picture, reads the same folder.
    ::setenv("HOPSCOPE_DATA_DIR", dir.lexically_normal().c_str(), 1);
    return std::nullopt;
}

// Returns an exit status when there was nothing to do but print, or nothing when another mode has
// to run. The error is tested before the mode, because the parser can leave both set.
std::optional<int> answer_text_modes(const parsed_command_line& parsed) {
    if (!parsed.error.empty()) return usage_error(parsed.error);
    std::string text;
    if (parsed.line.mode == program_mode::help)
        text = help_text();
    else if (parsed.line.mode == program_mode::version)
        text = version_text();
    else
        return std::nullopt;
    // The count fwrite returns is not looked at, because a short text may sit in the buffer and
    // fail only when it is flushed. The flush brings out such a late failure, and ferror still
    // reports one that happened during the write itself.
    std::fwrite(text.data(), 1, text.size(), stdout);
    // A full disk or a closed pipe is an error the caller of a script should see.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("hopscope: can't write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace hop
