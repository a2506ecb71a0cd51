#include "app/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "map/view_state.h"
#include "tracing/destination.h"

#ifndef HOPSCOPE_VERSION
#error "HOPSCOPE_VERSION must be defined by the build"
#endif

namespace hop {

namespace {

constexpr int max_probe_timeout_ms = 600000;
constexpr int max_picture_side = 16384;

// getopt_long codes of the long options; above every character so none is a short option.
enum option_code : int {
    opt_help = 'h',
    opt_version = 256,
    opt_trace,
    opt_render,
    opt_probe_timeout,
    opt_loc_records,
    opt_no_loc_records,
    opt_json,
    opt_fast,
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
    opt_open,
    opt_save,
    opt_config,
};

const option long_options[] = {
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {"trace", required_argument, nullptr, opt_trace},
    {"render", required_argument, nullptr, opt_render},
    {"probe-timeout", required_argument, nullptr, opt_probe_timeout},
    {"loc-records", no_argument, nullptr, opt_loc_records},
    {"no-loc-records", no_argument, nullptr, opt_no_loc_records},
    {"json", no_argument, nullptr, opt_json},
    {"fast", no_argument, nullptr, opt_fast},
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
    {"save", required_argument, nullptr, opt_save},
    {"config", required_argument, nullptr, opt_config},
    {nullptr, 0, nullptr, 0},
};

std::string option_name(int code) {
    if (code == opt_help) return "--help";
    for (const option& o : long_options)
        if (o.name != nullptr && o.val == code) return std::string("--") + o.name;
    return std::string{'-', static_cast<char>(code)};
}

bool is_trace_option(int code) {
    return code == opt_probe_timeout || code == opt_loc_records || code == opt_no_loc_records || code == opt_json ||
           code == opt_fast || code == opt_save;
}

bool is_render_option(int code) { return code >= opt_globe && code <= opt_open; }

// The complaint about a file name that is missing or looks like an option; empty when good.
std::string file_value_error(std::string_view option, std::string_view what, const std::string& v) {
    if (!v.empty() && !v.starts_with("-")) return {};
    return std::string(option) + " needs the name of " + std::string(what) + ", not \"" + v + "\" (write ./" + v +
           " for a name that starts with a dash)";
}

bool parse_int(std::string_view text, long low, long high, int& out) {
    const std::string s(text);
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
        if (!parse_int(text.substr(0, at), low, high, v)) return false;
        out.push_back(v);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return out.size() == count;
}

// The long options that `word` ("--no-c", "--size=3") abbreviates.
std::vector<std::string> options_starting(std::string_view word) {
    word.remove_prefix(2);
    word = word.substr(0, word.find('='));
    std::vector<std::string> names;
    for (const option& o : long_options)
        if (o.name != nullptr && std::string_view(o.name).starts_with(word))
            names.push_back(std::string("--") + o.name);
    return names;
}

std::string unknown_option(std::string_view word) {
    if (!word.starts_with("--")) return "unknown option " + std::string(word);
    const std::vector<std::string> names = options_starting(word);
    if (names.size() < 2) return "unknown option " + std::string(word);
    std::string text = "option " + std::string(word.substr(0, word.find('='))) + " is ambiguous: it could be";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? " " : ", ") + names[i];
    return text;
}

std::string missing_value(int code) {
    switch (code) {
    case opt_trace: return "--trace needs a HOST";
    case opt_render: return "--render needs the name of the picture file to write";
    case opt_open: return "--open needs the name of the trace file to draw";
    case opt_save: return "--save needs the name of the trace file to write";
    case opt_config: return "--config needs the name of a settings file";
    case opt_probe_timeout: return "--probe-timeout needs a number of milliseconds";
    default: return option_name(code) + " needs a value";
    }
}

// Parses the value of one option into `line`; gives the complaint, or empty.
std::string take_option(int code, const char* value, command_line& line, bool& in_render) {
    render_options& r = line.render;
    std::vector<int> n;
    const std::string v = value != nullptr ? value : "";
    switch (code) {
    case opt_trace:
        // A host name never starts with a dash; this is an option whose HOST is missing.
        if (v.starts_with("-")) return "--trace needs a HOST, not \"" + v + "\"";
        if (first_word(v).empty()) return "--trace needs a HOST, and \"" + v + "\" holds no name";
        line.trace.host = v;
        return {};
    case opt_render:
        // "-" alone is standard output.
        if (v.empty() || (v.starts_with("-") && v != "-"))
            return "--render needs the name of the picture file to write, not \"" + v + "\" (write ./" + v +
                   " for a name that starts with a dash)";
        in_render = true;
        r.out = v;
        return {};
    case opt_probe_timeout:
        if (!parse_int(v, 1, max_probe_timeout_ms, line.trace.probe_timeout_ms))
            return "--probe-timeout takes whole milliseconds from 1 to 600000, not \"" + v + "\"";
        return {};
    case opt_loc_records: line.trace.loc_records = true; return {};
    case opt_no_loc_records: line.trace.loc_records = false; return {};
    case opt_json: line.trace.json = true; return {};
    case opt_fast: line.trace.fast = true; return {};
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
    default: return "unknown option " + option_name(code);
    }
}

} // namespace

parsed_command_line parse_command_line(int argc, char* const* argv) {
    parsed_command_line parsed;
    command_line& line = parsed.line;
    if (argc < 2) return parsed;

    // getopt_long reorders the words it is given; it gets a copy, so the caller's argv stays
    // as it was (the launcher hands it on to the other program).
    std::vector<char*> words(argv, argv + argc);
    words.push_back(nullptr);
    opterr = 0; // complaints are ours, in the program's words
    optind = 0; // start afresh, also for a second parse in the same process

    bool help = false, version = false, in_render = false;
    int first_trace_option = 0, first_render_option = 0;
    int code = 0;
    while ((code = getopt_long(argc, words.data(), ":h", long_options, nullptr)) != -1) {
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
        parsed.error = take_option(code, optarg, line, in_render);
        if (!parsed.error.empty()) return parsed;
    }
    // The desktop program takes one word of its own: the trace file to open.
    const bool desktop = line.trace.host.empty() && !in_render && first_render_option == 0;
    if (desktop && optind < argc) {
        line.open_file = words[optind];
        ++optind;
    }
    if (optind < argc) {
        parsed.error = "unexpected argument \"" + std::string(words[optind]) + "\"";
        if (!line.trace.host.empty())
            parsed.error += ": only one HOST can be traced";
        else if (in_render)
            parsed.error += ": only one picture can be written";
        else if (desktop)
            parsed.error += ": only one trace file can be opened";
        return parsed;
    }

    if (help) {
        line.mode = program_mode::help;
        return parsed;
    }
    if (version) {
        line.mode = program_mode::version;
        return parsed;
    }
    // The settings belong to the desktop program; the other modes keep none.
    if (!line.config_file.empty() && (in_render || !line.trace.host.empty())) {
        parsed.error = std::string("--config is for the desktop program; ") + (in_render ? "--render" : "--trace") +
                       " keeps no settings";
        return parsed;
    }
    if (in_render) {
        line.mode = program_mode::render;
        line.render.trace = line.trace;
        if (line.render.test_route && !line.trace.host.empty())
            parsed.error = "--trace and --test-route exclude each other";
        else if (!line.render.open_file.empty() && !line.trace.host.empty())
            parsed.error = "--open and --trace exclude each other";
        else if (!line.render.open_file.empty() && line.render.test_route)
            parsed.error = "--open and --test-route exclude each other";
        else if (!line.trace.save_file.empty() && line.trace.host.empty())
            parsed.error = "--save needs --trace";
        else if (line.render.globe && line.render.zoom_window)
            parsed.error = "--zoom-window needs the flat map";
        return parsed;
    }
    if (first_render_option != 0) {
        parsed.error = option_name(first_render_option) + " needs --render";
        return parsed;
    }
    if (!line.trace.host.empty()) {
        line.mode = program_mode::trace;
        return parsed;
    }
    if (first_trace_option != 0) parsed.error = option_name(first_trace_option) + " needs --trace";
    return parsed;
}

std::string help_text() {
    return "Usage: hopscope [OPTION...] [FILE.trc]\n"
           "Traces the network route to a host and draws it on a map of the world.\n"
           "Without --trace or --render it opens the desktop program, which needs a display\n"
           "(DISPLAY or WAYLAND_DISPLAY, or a Qt platform in QT_QPA_PLATFORM). Given a trace\n"
           "file (FILE.trc) it opens with that file's traces loaded, as File > Open does; a\n"
           "file it cannot read is told in a message box and the program stays open.\n"
           "\n"
           "  --config FILE        Keep the desktop program's settings (window size, columns, map\n"
           "                       and trace options) in FILE instead of\n"
           "                       $XDG_CONFIG_HOME/hopscope/hopscope.conf (~/.config when\n"
           "                       XDG_CONFIG_HOME is unset); $HOPSCOPE_CONFIG does the same.\n"
           "                       FILE is written when the program closes.\n"
           "\n"
           "  --trace HOST         Trace the route to HOST without a window and print each row as it\n"
           "                       arrives: colour, name, address, location and time, separated by tabs.\n"
           "                       The colour is black (a hop), red (\"Timed out. Retrying... \" and\n"
           "                       errors), blue (\"Done\") or 0xBBGGRR. Only the first word of HOST\n"
           "                       counts. Ctrl-C or SIGTERM stops the trace at once, also while a\n"
           "                       name is being looked up.\n"
           "    --probe-timeout MS How long each probe waits for its answer, 1 to 600000 ms\n"
           "                       (default 5000).\n"
           "    --no-loc-records   Locate the hops from the cache files alone; by default the hops'\n"
           "                       DNS LOC records are looked up first (--loc-records).\n"
           "    --fast             Probe up to 16 hops at once, and wait less for a silent hop once\n"
           "                       hops beyond it have answered (ten of their round trips, at least\n"
           "                       5 ms). The rows are those of the default trace, one hop after\n"
           "                       another.\n"
           "    --json             Print one JSON object a row instead (JSON Lines): ttl, address,\n"
           "                       rtt_ms, latitude, longitude, source, name and kind (hop, timeout,\n"
           "                       message or done), then one object of kind \"end\" with the\n"
           "                       destination and the outcome.\n"
           "                       Exit status: 0 when the trace ran (also when stopped), 1 when it\n"
           "                       could not (the destination did not resolve, no ICMP socket, a\n"
           "                       probe could not be sent), 2 for a usage error.\n"
           "    --save FILE.trc    Write the finished (or stopped) trace to FILE.trc as a trace file\n"
           "                       the desktop program opens; exit status 1 with \"Can't write to\n"
           "                       file FILE.trc\" when it cannot be written.\n"
           "                       Tracing needs an ICMP socket: allow ping sockets for your group\n"
           "                       (sysctl net.ipv4.ping_group_range), run as root, or give the probe\n"
           "                       helper hopscope-probe its capability (setcap cap_net_raw+ep on it;\n"
           "                       the install does so when run as root).\n"
           "\n"
           "  --render OUT.png     Draw the map without a window and write it to OUT.png (OUT.jpg\n"
           "                       or OUT.jpeg for JPEG; - for PNG on standard output).\n"
           "    --globe, --flat    Projection (default flat).\n"
           "    --size WxH         Size of the picture in pixels (default 1024x768). The flat map\n"
           "                       fills its width or height, keeping its shape, from the top-left\n"
           "                       corner.\n"
           "    --no-fit           Draw the flat map 831 by 572 pixels, whatever the size.\n"
           "    --no-coastlines, --no-rivers, --no-boundaries\n"
           "                       Leave a feature out.\n"
           "    --cities, --no-cities\n"
           "                       Draw the cities, or not (default not).\n"
           "    --rotate N         Turn the map east by N world units (831 a full turn).\n"
           "    --zoom-window L,T,R,B\n"
           "                       Show only that window of the world (world units, 831 by 572;\n"
           "                       L greater than R crosses the 180 degree line). Flat map only.\n"
           "    --test-route       Draw a built-in route of a dozen hops around the world.\n"
           "    --open FILE.trc    Draw the traces of a trace file (written by --save or the desktop\n"
           "                       program), each route in turn; the last one is the plotted trace.\n"
           "                       The hops are located afresh (--no-loc-records: from the cache\n"
           "                       files alone). Exit status 1 with \"Can't read file FILE.trc\"\n"
           "                       when the file cannot be read whole.\n"
           "    --trace HOST       Trace the route to HOST first (printing each row as it arrives,\n"
           "                       as --trace does) and draw it; the trace options above apply.\n"
           "                       Exit status: 0 when the picture was written; 1 when the map\n"
           "                       data did not load, the trace failed or the file could not be\n"
           "                       written; 2 for a usage error.\n"
           "\n"
           "  -h, --help           Show this help and exit.\n"
           "  --version            Show the version and exit.\n";
}

std::string version_text() {
    return "hopscope " HOPSCOPE_VERSION
           "\n"
           "Traces the network route to a host and draws it on a map of the world.\n";
}

int usage_error(std::string_view error) {
    std::fprintf(stderr, "hopscope: %.*s\nTry 'hopscope --help' for more information.\n",
                 static_cast<int>(error.size()), error.data());
    return 2;
}

std::optional<int> answer_text_modes(const parsed_command_line& parsed) {
    if (!parsed.error.empty()) return usage_error(parsed.error);
    std::string text;
    if (parsed.line.mode == program_mode::help)
        text = help_text();
    else if (parsed.line.mode == program_mode::version)
        text = version_text();
    else
        return std::nullopt;
    std::fwrite(text.data(), 1, text.size(), stdout);
    // A full disk or a closed pipe is an error the caller of a script should see.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("hopscope: can't write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace hop
