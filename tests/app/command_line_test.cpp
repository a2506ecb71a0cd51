// The command line: what each set of words means, what is refused and why, and what the
// installed programs print for --help, --version and a usage error.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace hop {
namespace {

// Runs the parser on the words a user would type after the program's name. The words are taken by
// value, so the tables of the tests are not changed by the insertion or by the writable pointers
// handed to the parser.
parsed_command_line parse(std::vector<std::string> words) {
    // The name goes in before the pointers are taken, because inserting moves the strings and
    // would leave earlier pointers dangling.
    words.insert(words.begin(), "hopscope");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    // The argument list ends in a null pointer, as main's does. It is not counted in the argument
    // count, which is taken from words and not from argv.
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(words.size()), argv.data());
}

// Each row gives the words and then, by position, only as many expected values as it takes to
// reach the last one that differs from the defaults. A new field therefore belongs at the end of
// the struct: put in the middle, it would shift the values of the longer rows.
TEST(CommandLine, TraceOptions) {
    const trace_options defaults;
    using enum trace_format;
    struct row {
        std::vector<std::string> words;
        std::string host;
        // In milliseconds, whichever option set it. The -w rows give seconds, so 0.5 is expected
        // as 500 and 0.0014, which is 1.4 ms, as 1.
        int timeout_ms = 5000;
        bool loc = true;
        trace_format format = table;
        bool fast = true;
        // Both ends may be equal: -f 29 passes with the default largest TTL of 29, while -f 30 is
        // among the refused words further down.
        int first = 1, max = 29;
        bool names = true;
        // True only in the rows where the host stands alone or beside --config; one trace option
        // such as -n or --serial is enough to make it false.
        bool desktop = false; // the desktop program traces it when there is a display
        family_choice family = family_choice::ipv4;
    };
    // Where two options set the same thing, the rows give them in both orders or in the order that
    // shows the later one winning: --json then --tab expects tab, and -w 1 then --probe-timeout
    // 300 expects 300 ms.
    const std::vector<row> rows = {
        // DNS LOC records are looked up unless --no-loc-records says otherwise.
        {{"--trace", "dest.example"}, "dest.example"},
        {{"--trace", "dest.example", "--no-loc-records"}, "dest.example", 5000, false},
        {{"--no-loc-records", "--loc-records", "--trace=a"}, "a", 5000, true},
        {{"--loc-records", "--no-loc-records", "--trace", "a"}, "a", 5000, false},
        {{"--trace", "a", "--probe-timeout", "1", "--json"}, "a", 1, true, json},
        {{"--trace", "a", "--probe-timeout=600000"}, "a", 600000},
        {{"--trace", "a", "--tab"}, "a", 5000, true, tab},
        {{"--trace", "a", "--json", "--tab"}, "a", 5000, true, tab}, // the last one counts
        // The fast trace is the default; --serial probes one TTL at a time.
        {{"--serial", "--trace", "a"}, "a", 5000, true, table, false},
        {{"--serial", "--fast", "--trace", "a"}, "a", 5000, true, table, true},
        // Unambiguous abbreviations, as in every getopt_long program.
        {{"--tr", "a", "--probe", "300", "--js"}, "a", 300, true, json},
        // The host as typed; only its first word is traced later.
        {{"--trace", "  dest.example extra"}, "  dest.example extra"},
        // A HOST alone: the desktop program's trace where there is a display.
        {{"dest.example"}, "dest.example", 5000, true, table, true, 1, 29, true, true},
        {{"--config", "c.conf", "dest.example"}, "dest.example", 5000, true, table, true, 1, 29, true, true},
        // The short options of traceroute; any trace option prints the trace here.
        {{"-n", "dest.example"}, "dest.example", 5000, true, table, true, 1, 29, false},
        {{"-m", "15", "-f", "3", "dest.example"}, "dest.example", 5000, true, table, true, 3, 15},
        {{"-m255", "-f255", "d"}, "d", 5000, true, table, true, 255, 255},
        {{"-f", "29", "d"}, "d", 5000, true, table, true, 29, 29},
        {{"-nI", "-q", "1", "d"}, "d", 5000, true, table, true, 1, 29, false},
        {{"-w", "2", "d"}, "d", 2000},
        {{"-w", "0.5", "d"}, "d", 500},
        {{"-w", ".25", "d"}, "d", 250},
        {{"-w", "0.0014", "d"}, "d", 1}, // to the nearest millisecond
        {{"-w", "600", "d"}, "d", 600000},
        {{"-w", "1", "--probe-timeout", "300", "d"}, "d", 300}, // the last one counts
        {{"--tab", "d"}, "d", 5000, true, tab},
        {{"d", "--serial"}, "d", 5000, true, table, false},
        {{"--trace", "d", "-n", "-m", "4"}, "d", 5000, true, table, true, 1, 4, false},
        // The family of a name's address: IPv4 unless -6; the last one counts.
        {{"-6", "d"}, "d", 5000, true, table, true, 1, 29, true, false, family_choice::ipv6},
        {{"-6", "-4", "d"}, "d", 5000, true, table, true, 1, 29, true, false, family_choice::ipv4},
        {{"-n6", "--trace", "d"}, "d", 5000, true, table, true, 1, 29, false, false, family_choice::ipv6},
    };
    for (const row& r : rows) {
        const parsed_command_line p = parse(r.words);
        std::string said;
        for (const std::string& w : r.words) said += w + " ";
        // Puts the words of the row into each failure message of this pass of the loop, since the
        // line number alone would not tell which row failed.
        SCOPED_TRACE(said);
        // Refused words leave nothing worth comparing, so a wrong refusal ends the test here and
        // the rows after it do not run.
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.line.mode, program_mode::trace);
        EXPECT_EQ(p.line.trace.host, r.host);
        EXPECT_EQ(p.line.trace.probe_timeout_ms, r.timeout_ms);
        EXPECT_EQ(p.line.trace.loc_records, r.loc);
        EXPECT_EQ(p.line.trace.format, r.format);
        EXPECT_EQ(p.line.trace.fast, r.fast);
        EXPECT_EQ(p.line.trace.first_ttl, r.first);
        EXPECT_EQ(p.line.trace.max_ttl, r.max);
        EXPECT_EQ(p.line.trace.reverse_names, r.names);
        EXPECT_EQ(p.line.trace.family, r.family);
        EXPECT_EQ(p.line.desktop_trace, r.desktop);
        // The word must have been taken as a HOST and not as a trace file. For a lone word this
        // depends on the working directory: a file there called dest.example would be opened
        // instead, as the TraceFiles test shows for a file that exists.
        EXPECT_EQ(p.line.open_file, "");
        // What the engine is given.
        const engine_options e = trace_engine_options(p.line.trace);
        // The same expected values are checked a second time after trace_engine_options, so an
        // option that is parsed but not passed on to the engine fails here.
        EXPECT_EQ(e.probe_timeout_ms, r.timeout_ms);
        EXPECT_EQ(e.fast, r.fast);
        EXPECT_EQ(e.first_ttl, r.first);
        EXPECT_EQ(e.max_ttl, r.max);
        EXPECT_EQ(e.reverse_names, r.names);
        EXPECT_EQ(e.family, r.family);
    }
    // The rows write 5000 out as their default, and this ties the number to the struct itself. If
    // the default changes, both places need the new value.
    EXPECT_EQ(defaults.probe_timeout_ms, 5000);
}

// How the probes go out: --method or traceroute's -I, -U and -T, and the port of UDP and TCP
// probes; the last word counts, and the engine is given the choice.
TEST(CommandLine, ProbeMethodAndPort) {
    // One table holds good and refused words. For a refused row the remaining fields keep their
    // defaults and are not looked at.
    struct method_row {
        std::vector<std::string> words;
        std::string error; // empty when the words are good
        probe_method method = probe_method::icmp;
        int port = 0;
        // Differs from port when none was given: port stays 0, while the probes go to 33434 for
        // UDP and 443 for TCP. With -p 80 both are 80, and ICMP has 0 in both.
        int sent_to = 0; // the port the first flow's probes go to
    };
    // Checks that depend on two options look at the final choice and not at the order of the
    // words: -6 followed by -T is refused, but -6 -4 -T passes because -4 came last. Likewise
    // --flows 1 passes with ICMP, where --flows 4 does not.
    const std::vector<method_row> rows = {
        {{"d"}, "", probe_method::icmp, 0, 0},
        {{"--method", "udp", "d"}, "", probe_method::udp, 0, 33434},
        {{"--method=tcp", "d"}, "", probe_method::tcp, 0, 443},
        {{"-T", "-p", "80", "d"}, "", probe_method::tcp, 80, 80},
        {{"-U", "--port", "5000", "d"}, "", probe_method::udp, 5000, 5000},
        {{"-UI", "d"}, "", probe_method::icmp, 0, 0},
        {{"--method", "icmp", "-T", "d"}, "", probe_method::tcp, 0, 443},
        {{"-p65520", "-U", "d"}, "", probe_method::udp, 65520, 65520},
        {{"--method", "UDP", "d"}, "--method takes icmp, udp or tcp, not \"UDP\""},
        {{"--method", "d"}, "--method takes icmp, udp or tcp, not \"d\""},
        {{"d", "--method"}, "--method needs icmp, udp or tcp"},
        {{"-T", "-p", "0", "d"}, "--port takes a port from 1 to 65520, not \"0\""},
        {{"-U", "-p", "65521", "d"}, "--port takes a port from 1 to 65520, not \"65521\""},
        {{"-T", "d", "-p"}, "--port needs a port, 1 to 65535"},
        {{"-p", "80", "d"}, "--port is for UDP and TCP probes (--method udp or tcp)"},
        {{"-T"}, "-T needs a HOST to trace"},
        {{"-U", "--flows", "0", "d"}, "--flows takes the number of flows, 1 to 16, not \"0\""},
        {{"-U", "--flows", "17", "d"}, "--flows takes the number of flows, 1 to 16, not \"17\""},
        {{"--flows", "4", "d"}, "--flows is for UDP and TCP probes (--method udp or tcp)"},
        {{"--flows", "1", "d"}, "", probe_method::icmp, 0, 0},
        {{"-T", "--flows", "16", "d"}, "", probe_method::tcp, 0, 443},
        // UDP and TCP probes are IPv4 ones; the last of -4 and -6 counts.
        {{"-6", "-U", "d"}, "-6 is for ICMP probes (UDP and TCP probes go to IPv4 addresses only)"},
        {{"-T", "-6", "--flows", "2", "d"}, "-6 is for ICMP probes (UDP and TCP probes go to IPv4 addresses only)"},
        {{"-6", "-4", "-T", "d"}, "", probe_method::tcp, 0, 443},
        {{"-6", "-I", "d"}, "", probe_method::icmp, 0, 0},
    };
    for (const method_row& r : rows) {
        const parsed_command_line p = parse(r.words);
        std::string said;
        for (const std::string& w : r.words) said += w + " ";
        SCOPED_TRACE(said);
        // The whole message is compared here, so a change of its wording must be made in the table
        // too. Good words expect an empty message.
        EXPECT_EQ(p.error, r.error);
        if (!r.error.empty()) continue;
        EXPECT_EQ(p.line.mode, program_mode::trace);
        // Only the row with the single word "d" is one word long, so it alone expects the desktop
        // program.
        EXPECT_EQ(p.line.desktop_trace, r.words.size() == 1); // with a trace option, printed here
        const engine_options e = trace_engine_options(p.line.trace);
        EXPECT_EQ(e.probing.method, r.method);
        EXPECT_EQ(e.probing.port, r.port);
        EXPECT_EQ(e.probing.destination_port(), r.sent_to);
    }
    // The number of flows has no column in the table; here a given value and the default of 1 are
    // checked.
    EXPECT_EQ(parse({"-U", "--flows", "8", "d"}).line.trace.flows, 8);
    EXPECT_EQ(parse({"-U", "d"}).line.trace.flows, 1);
}

// The watch keeps its own timeout and format beside the trace options it shares, such as the
// largest TTL, the names and the probe method. The rows mix both kinds to show that each ends up
// in its own place.
TEST(CommandLine, WatchOptions) {
    using enum watch_format;
    struct row {
        std::vector<std::string> words;
        // A count of 0 means that --count was not given. The interval is typed in seconds and kept
        // in milliseconds: 0.05 becomes 50, and 2.0004 is 2000.4 ms and becomes 2000.
        int count = 0, interval_ms = 1000, timeout_ms = 1000;
        // This names the enumerator watch_format::rounds, brought in by the using enum above, as
        // are report and json in the rows.
        watch_format format = rounds;
        int max = 29;
        bool names = true;
        probe_method method = probe_method::icmp;
        int port = 0;
    };
    // Options before and after --watch are both covered, because shared ones like -n may be read
    // before the parser knows that this is a watch.
    const std::vector<row> rows = {
        {{"--watch", "dest.example"}},
        {{"--watch", "dest.example", "--count", "100", "--report"}, 100, 1000, 1000, report},
        {{"--count=1", "--interval", "0.05", "--watch", "dest.example"}, 1, 50},
        {{"--watch", "dest.example", "--count", "1000000", "--interval", "3600"}, 1000000, 3600000},
        {{"--watch", "dest.example", "--interval", ".25", "--json"}, 0, 250, 1000, json},
        {{"--watch", "dest.example", "--interval", "2.0004"}, 0, 2000}, // to the nearest millisecond
        // The probe options of the trace apply; its 5 s wait does not, unless asked for.
        {{"-n", "-m", "12", "--watch", "dest.example", "-w", "0.3"}, 0, 1000, 300, rounds, 12, false},
        {{"--watch", "dest.example", "--probe-timeout", "5000", "-I", "-q", "1"}, 0, 1000, 5000},
        {{"--wat", "dest.example", "--cou", "7", "--rep"}, 7, 1000, 1000, report},
        // The probe method of the trace applies to the rounds too.
        {{"--watch", "dest.example", "-U"}, 0, 1000, 1000, rounds, 29, true, probe_method::udp},
        {{"-T", "-p", "80", "--watch", "dest.example"}, 0, 1000, 1000, rounds, 29, true, probe_method::tcp, 80},
        {{"--watch", "dest.example", "--method", "udp", "--port", "5000"},
         0,
         1000,
         1000,
         rounds,
         29,
         true,
         probe_method::udp,
         5000},
    };
    for (const row& r : rows) {
        std::string said;
        for (const std::string& w : r.words) said += w + " ";
        SCOPED_TRACE(said);
        const parsed_command_line p = parse(r.words);
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.line.mode, program_mode::watch);
        // The host is not a column of the table, so each row has to watch dest.example.
        EXPECT_EQ(p.line.watch.trace.host, "dest.example");
        EXPECT_EQ(p.line.watch.count, r.count);
        EXPECT_EQ(p.line.watch.interval_ms, r.interval_ms);
        // The watch's own wait, 1000 ms unless -w or --probe-timeout sets it. The trace's default
        // of 5000 must not show up here, which the first row would catch.
        EXPECT_EQ(p.line.watch.probe_timeout_ms, r.timeout_ms);
        EXPECT_EQ(p.line.watch.format, r.format);
        EXPECT_EQ(p.line.watch.trace.max_ttl, r.max);
        EXPECT_EQ(p.line.watch.trace.reverse_names, r.names);
        EXPECT_EQ(p.line.watch.trace.probing.method, r.method);
        EXPECT_EQ(p.line.watch.trace.probing.port, r.port);
        // Even the row without further options is a watch in the terminal, unlike a HOST alone.
        EXPECT_FALSE(p.line.desktop_trace);
    }
}

// Three command lines are checked one after the other through the same variable: switches with a
// size and a rotation, a zoom window on the flat map, and a trace drawn into the picture.
TEST(CommandLine, RenderOptions) {
    parsed_command_line p = parse({"--render", "out.png", "--globe", "--size", "640x480", "--no-rivers", "--cities",
                                   "--rotate", "-200", "--test-route"});
    ASSERT_EQ(p.error, "");
    // Refers into p, which is assigned again below. What is read through this name after that
    // belongs to the later command line, so the checks of the first one have to stay above the
    // assignment.
    const render_options& o = p.line.render;
    EXPECT_EQ(p.line.mode, program_mode::render);
    EXPECT_EQ(o.out, "out.png");
    EXPECT_TRUE(o.globe);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_FALSE(o.rivers);
    // Not named on the command line, so the coastlines and boundaries show their defaults, while
    // --no-rivers and --cities beside them change only their own layers.
    EXPECT_TRUE(o.coastlines);
    EXPECT_TRUE(o.boundaries);
    EXPECT_TRUE(o.cities);
    // The value starts with a dash and is still taken as the number for --rotate, not as an
    // option.
    EXPECT_EQ(o.rotate, -200);
    EXPECT_TRUE(o.test_route);
    // Fitting is on unless --no-fit turns it off, which the next line shows on a command line of
    // its own.
    EXPECT_TRUE(o.fit);
    EXPECT_FALSE(parse({"--render", "out.png", "--no-fit"}).line.render.fit);
    EXPECT_TRUE(o.trace.host.empty());

    p = parse({"--zoom-window", "700,10,100,200", "--render=z.png", "--globe", "--flat"});
    ASSERT_EQ(p.error, "");
    const render_options& z = p.line.render;
    // The later --flat undoes --globe. The zoom window depends on that, since a window together
    // with the globe is refused.
    EXPECT_FALSE(z.globe);
    EXPECT_TRUE(z.zoom_window);
    // The order is left, top, right, bottom. Left 700 lies beyond right 100 and is accepted,
    // whereas a top beyond the bottom, or a left equal to the right, is refused.
    EXPECT_EQ(std::vector<int>({z.left, z.top, z.right, z.bottom}), std::vector<int>({700, 10, 100, 200}));

    // The trace drawn into the picture takes the trace options, LOC records on by default.
    p = parse({"--render", "t.png", "--trace", "dest.example", "--probe-timeout", "250", "--no-loc-records"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.line.mode, program_mode::render);
    // The trace belongs to the render options here, so its host and timeout are read from there
    // and not from the trace of the line itself.
    EXPECT_EQ(p.line.render.trace.host, "dest.example");
    EXPECT_EQ(p.line.render.trace.probe_timeout_ms, 250);
    EXPECT_FALSE(p.line.render.trace.loc_records);
    EXPECT_TRUE(parse({"--render", "t.png", "--trace", "d"}).line.render.trace.loc_records);
}

// --export FORMAT --output FILE: the text formats and the pictures, over the traces of a
// trace, a trace file and an import file; the picture options reach the picture.
TEST(CommandLine, ExportOptions) {
    // The strings after the words are, in order, the format, the output file, the traced host, the
    // trace file, the import file and the picture type. An empty one means that the option was not
    // given or, for the picture type, that the format is a text one.
    struct row {
        std::vector<std::string> words;
        std::string format, output, host, open, import, picture_type;
        int width = 1024;
    };
    const std::vector<row> rows = {
        {{"--export", "csv", "--output", "a.csv", "--open", "t.trc"}, "csv", "a.csv", "", "t.trc", "", ""},
        {{"--export=geojson", "--output=a.json", "--import", "r.json"}, "geojson", "a.json", "", "", "r.json", ""},
        // A trace file and an import file go into one export.
        {{"--import", "r.json", "--export", "kml", "--open", "t.trc", "--output", "k"},
         "kml",
         "k",
         "",
         "t.trc",
         "r.json",
         ""},
        {{"--export", "csv", "--output", "a.csv", "--trace", "h", "-n"}, "csv", "a.csv", "h", "", "", ""},
        // A picture's format is --export's, whatever the file's name.
        {{"--export", "svg", "--output", "m.png", "--open", "t.trc", "--size", "300x200"},
         "svg",
         "m.png",
         "",
         "t.trc",
         "",
         "svg",
         300},
        {{"--export", "pdf", "--output", "m.pdf", "--test-route"}, "pdf", "m.pdf", "", "", "", "pdf"},
        {{"--export", "png", "--output", "m.png", "--trace", "h"}, "png", "m.png", "h", "", "", "png"},
    };
    for (const row& r : rows) {
        // Uses the first two words as the label, so each row needs at least two.
        SCOPED_TRACE(r.words.front() + " " + r.words[1]);
        const parsed_command_line p = parse(r.words);
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.line.mode, program_mode::exports);
        EXPECT_EQ(p.line.exports.format, r.format);
        EXPECT_EQ(p.line.exports.output, r.output);
        // An export fills the render options as well: the output file is also the picture's file,
        // and the sources of the traces are read from there for text and picture formats alike.
        EXPECT_EQ(p.line.render.out, r.output);
        EXPECT_EQ(p.line.render.trace.host, r.host);
        EXPECT_EQ(p.line.render.open_file, r.open);
        EXPECT_EQ(p.line.render.import_file, r.import);
        // Taken from --export and not from the file name: svg written to m.png expects "svg". For
        // csv, geojson and kml it stays empty.
        EXPECT_EQ(p.line.render.picture_type, r.picture_type);
        // 1024 is the default width; the row with --size 300x200 shows that the picture options
        // reach an export.
        EXPECT_EQ(p.line.render.width, r.width);
    }
    // --import draws into a --render picture too.
    const parsed_command_line render = parse({"--render", "a.png", "--import", "r.json", "--open", "t.trc"});
    ASSERT_EQ(render.error, "");
    EXPECT_EQ(render.line.mode, program_mode::render);
    EXPECT_EQ(render.line.render.import_file, "r.json");
    // With --render there is no --export to name a format, so the type stays empty.
    EXPECT_EQ(render.line.render.picture_type, "");
    EXPECT_EQ(export_kind_of("kml"), export_kind::text);
    EXPECT_EQ(export_kind_of("pdf"), export_kind::picture);
    // An unknown format gives no kind at all, which keeps it apart from both text and picture.
    EXPECT_EQ(export_kind_of("jpeg"), std::nullopt);
}

// Covers one or two files and both places where the second may stand. With a single file the
// second name stays empty, and the two traces then come from that one file.
TEST(CommandLine, CompareOptions) {
    struct row {
        std::vector<std::string> words;
        std::string first, second;
    };
    // The value of --compare is the first file wherever it stands: in the last row b.trc is typed
    // first but expected as the second.
    const std::vector<row> rows = {
        {{"--compare", "a.trc", "b.trc"}, "a.trc", "b.trc"},
        {{"--compare=a.trc"}, "a.trc", ""},
        {{"b.trc", "--compare", "a.trc"}, "a.trc", "b.trc"}, // getopt takes the options first
    };
    for (const row& r : rows) {
        const parsed_command_line p = parse(r.words);
        ASSERT_EQ(p.error, "") << r.words.front();
        EXPECT_EQ(p.line.mode, program_mode::compare);
        EXPECT_EQ(p.line.compare.first, r.first);
        EXPECT_EQ(p.line.compare.second, r.second);
    }
}

// --help and --version win over a trace or a picture on the same line. No program is started here,
// only the chosen mode is compared.
TEST(CommandLine, ModesWithoutWork) {
    // No words at all choose the desktop program; whether there is a display is not the parser's
    // concern.
    EXPECT_EQ(parse({}).line.mode, program_mode::desktop);
    EXPECT_EQ(parse({"--help"}).line.mode, program_mode::help);
    EXPECT_EQ(parse({"-h"}).line.mode, program_mode::help);
    EXPECT_EQ(parse({"--trace", "a", "--help"}).line.mode, program_mode::help);
    EXPECT_EQ(parse({"--version"}).line.mode, program_mode::version);
    EXPECT_EQ(parse({"--render", "a.png", "--version"}).line.mode, program_mode::version);
}

TEST(CommandLine, ConfigFileForTheDesktopProgram) {
    const parsed_command_line p = parse({"--config", "/tmp/other.conf"});
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.line.mode, program_mode::desktop);
    EXPECT_EQ(p.line.config_file, "/tmp/other.conf");
    // A name that starts with a dash has to be written with ./ in front, since a value beginning
    // with a dash is refused for a file name.
    EXPECT_EQ(parse({"--config=./-odd.conf"}).line.config_file, "./-odd.conf");
    EXPECT_EQ(parse({}).line.config_file, "");
}

// --data-dir names the data folder for every mode; a name that is no folder ends the program
// with status 2 before anything is read, and a folder without maps is where the picture looks.
TEST(CommandLine, DataFolderForEveryMode) {
    // One line for the desktop program, one for a picture and one for a trace. Only the parsing is
    // checked, so /srv/maps need not exist; what the program does with a missing folder is checked
    // by DataFolderIsReadOrRefused.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"--data-dir", "/srv/maps"},
                                               {"--render", "a.png", "--data-dir", "/srv/maps"},
                                               {"-n", "h", "--data-dir=/srv/maps"}}) {
        const parsed_command_line p = parse(words);
        EXPECT_EQ(p.error, "") << words.front();
        EXPECT_EQ(p.line.data_dir, "/srv/maps") << words.front();
    }
    // A dash at the start is taken for a forgotten value. The message repeats the word and shows
    // how to write a folder that really has such a name.
    EXPECT_EQ(parse({"--data-dir", "-x"}).error,
              "--data-dir needs a folder, not \"-x\" (write ./-x for a name that starts with a dash)");
}

// Trace files: the desktop program's one word, the trace mode's --save, the picture mode's --open.
TEST(CommandLine, TraceFiles) {
    // The ending .trc is enough to make a word a trace file, whether or not the file exists.
    EXPECT_EQ(parse({"traces.trc"}).line.mode, program_mode::desktop);
    EXPECT_EQ(parse({"traces.trc"}).line.open_file, "traces.trc");
    const parsed_command_line with_config = parse({"old.trc", "--config", "c.conf"});
    EXPECT_EQ(with_config.error, "");
    // The operand comes before the option here, and both must be kept.
    EXPECT_EQ(with_config.line.open_file, "old.trc");
    EXPECT_EQ(with_config.line.config_file, "c.conf");
    EXPECT_EQ(parse({}).line.open_file, "");
    // A file that is there opens whatever its name; a word that is no file and does not end
    // in .trc is a HOST.
    const std::filesystem::path saved =
        std::filesystem::temp_directory_path() / ("hopscope_words_" + std::to_string(::getpid()));
    { std::ofstream(saved) << "x"; }
    // The file has been written, and its name does not end in .trc, so only its presence can make
    // the word a trace file.
    const parsed_command_line there = parse({saved.string()});
    EXPECT_EQ(there.line.mode, program_mode::desktop);
    EXPECT_EQ(there.line.open_file, saved.string());
    std::filesystem::remove(saved);
    // The same word as above, now without its file, is a HOST. The removal has to stay between the
    // two checks.
    EXPECT_EQ(parse({saved.string()}).line.trace.host, saved.string());
    EXPECT_EQ(parse({"missing.trc"}).line.open_file, "missing.trc");

    const parsed_command_line save = parse({"--trace", "h", "--save", "out.trc"});
    EXPECT_EQ(save.error, "");
    EXPECT_EQ(save.line.mode, program_mode::trace);
    EXPECT_EQ(save.line.trace.save_file, "out.trc");
    // This field is the desktop program's file to open; the name given to --save must not appear
    // in it.
    EXPECT_EQ(save.line.open_file, "");
    EXPECT_EQ(parse({"--render", "a.png", "--trace", "h", "--save", "o.trc"}).line.render.trace.save_file, "o.trc");

    const parsed_command_line open = parse({"--render", "a.png", "--open", "in.trc"});
    EXPECT_EQ(open.error, "");
    EXPECT_EQ(open.line.mode, program_mode::render);
    // The picture's trace file has a field of its own, and the desktop program's field stays
    // empty, which the last check confirms.
    EXPECT_EQ(open.line.render.open_file, "in.trc");
    EXPECT_EQ(open.line.open_file, "");
}

// Words that must not be accepted, each with a part of the message it must bring. They cover
// missing values, values out of range or malformed, options that exclude each other and options
// without the mode they belong to.
TEST(CommandLine, RefusedWordsSayWhatIsWrong) {
    struct row {
        std::vector<std::string> words;
        // Only a part of the message: it has to be long enough to tell this error from another,
        // but it leaves the rest of the wording free.
        const char* says;
    };
    // Many rows stand just outside a range: 0 and 256 for a TTL, 0.049 s and 3600.001 s for the
    // interval, 832 and 573 for the corners of the window. Others pin the reading of words: --no-c
    // is ambiguous because it begins both --no-coastlines and --no-cities, and an option name
    // after --save or --trace counts as a missing value, not as the value.
    const std::vector<row> rows = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"--no-c"}, "ambiguous"},
        {{"--trace", "a", "--json=yes"}, "--json takes no value"},
        {{"a.trc", "b.trc"}, "unexpected argument \"b.trc\": only one trace file"},
        {{"--save"}, "--save needs the name of the trace file"},
        {{"--trace", "a", "--save", "--json"}, "--save needs the name of the trace file"},
        {{"--save", "t.trc"}, "--save needs a HOST to trace"},
        {{"--render", "a.png", "--save", "t.trc"}, "--save needs --trace"},
        {{"--open", "t.trc"}, "--open needs --render"},
        {{"--render", "a.png", "--open"}, "--open needs the name of the trace file"},
        {{"--render", "a.png", "--open", "-t.trc"}, "--open needs the name of the trace file"},
        {{"--render", "a.png", "--open", "t.trc", "--trace", "h"}, "--open and --trace exclude each other"},
        {{"--render", "a.png", "--open", "t.trc", "--test-route"}, "--open and --test-route exclude each other"},
        {{"t.trc", "--trace", "h"}, "only one HOST"},
        {{"--trace"}, "--trace needs a HOST"},
        {{"--trace", "--json"}, "--trace needs a HOST"},
        {{"--trace", "   "}, "holds no name"},
        {{"--trace", "a", "b"}, "only one HOST"},
        {{"--trace", "a", "--probe-timeout"}, "--probe-timeout needs a number"},
        {{"--trace", "a", "--probe-timeout", "0"}, "from 1 to 600000"},
        {{"--trace", "a", "--probe-timeout", "600001"}, "from 1 to 600000"},
        {{"--trace", "a", "--probe-timeout", "-5"}, "from 1 to 600000"},
        {{"--trace", "a", "--probe-timeout", "5s"}, "from 1 to 600000"},
        {{"--trace", "a", "--globe"}, "--globe needs --render"},
        {{"--json"}, "--json needs a HOST to trace"},
        {{"--no-loc-records"}, "--no-loc-records needs a HOST to trace"},
        {{"-n"}, "-n needs a HOST to trace"},
        {{"-n", "t.trc"}, "-n needs a HOST to trace"},
        {{"a", "b"}, "unexpected argument \"b\": only one HOST"},
        {{"--", "-odd"}, "\"-odd\" is neither a HOST nor a trace file"},
        {{"-m"}, "-m needs the largest TTL, 1 to 255"},
        {{"d", "-m", "0"}, "-m takes the largest TTL, 1 to 255, not \"0\""},
        {{"d", "-m", "256"}, "-m takes the largest TTL, 1 to 255"},
        {{"d", "-m", "x"}, "-m takes the largest TTL"},
        {{"d", "-f", "0"}, "-f takes the first TTL, 1 to 255, not \"0\""},
        {{"d", "-f"}, "-f needs the first TTL"},
        {{"d", "-f", "30"}, "-f 30 is above the largest TTL (-m 29)"},
        {{"d", "-f", "10", "-m", "9"}, "-f 10 is above the largest TTL (-m 9)"},
        {{"--render", "a.png", "--trace", "d", "-f", "30"}, "-f 30 is above the largest TTL (-m 29)"},
        {{"d", "-w"}, "-w needs the probe wait in seconds"},
        {{"d", "-w", "0"}, "-w takes the probe wait in seconds, 0.001 to 600"},
        {{"d", "-w", "0.0004"}, "-w takes the probe wait in seconds"},
        {{"d", "-w", "600.001"}, "-w takes the probe wait in seconds"},
        {{"d", "-w", "-1"}, "-w takes the probe wait in seconds"},
        {{"d", "-w", "1s"}, "-w takes the probe wait in seconds"},
        {{"d", "-w", "1,5"}, "-w takes the probe wait in seconds"},
        {{"d", "-w", "inf"}, "-w takes the probe wait in seconds"},
        {{"d", "-w", "1e3"}, "-w takes the probe wait in seconds"},
        {{"d", "-q", "3"}, "-q takes only 1, not \"3\": the trace sends one probe per hop (--watch HOST sends rounds"},
        {{"--watch"}, "--watch needs a HOST"},
        {{"--watch", "--count", "3"}, "--watch needs a HOST, not \"--count\""},
        {{"--watch", " "}, "--watch needs a HOST, and \" \" holds no name"},
        {{"--watch", "a", "b"}, "unexpected argument \"b\": only one HOST can be watched"},
        {{"--count", "3", "a"}, "--count needs --watch HOST"},
        {{"--report"}, "--report needs --watch HOST"},
        {{"--trace", "a", "--interval", "2"}, "--interval needs --watch HOST"},
        {{"--watch", "a", "--count"}, "--count needs the number of rounds"},
        {{"--watch", "a", "--count", "0"}, "--count takes the number of rounds, 1 to 1000000, not \"0\""},
        {{"--watch", "a", "--count", "1000001"}, "--count takes the number of rounds, 1 to 1000000"},
        {{"--watch", "a", "--count", "2.5"}, "--count takes the number of rounds"},
        {{"--watch", "a", "--interval"}, "--interval needs the seconds between rounds"},
        {{"--watch", "a", "--interval", "0.049"}, "--interval takes the seconds between rounds, 0.05 to 3600"},
        {{"--watch", "a", "--interval", "3600.001"}, "--interval takes the seconds between rounds"},
        {{"--watch", "a", "--interval", "-1"}, "--interval takes the seconds between rounds"},
        {{"--watch", "a", "--interval", "1s"}, "--interval takes the seconds between rounds"},
        {{"--watch", "a", "--interval", "nan"}, "--interval takes the seconds between rounds"},
        {{"--watch", "a", "--trace", "b"}, "--watch and --trace exclude each other"},
        {{"--watch", "a", "-U", "--flows", "4"}, "--flows does not go with --watch: its rounds follow one flow"},
        {{"--watch", "a", "-p", "80"}, "--port is for UDP and TCP probes (--method udp or tcp)"},
        {{"--watch", "a", "--render", "x.png"}, "--watch and --render exclude each other"},
        {{"--watch", "a", "--export", "csv", "--output", "x.csv"}, "--watch and --export exclude each other"},
        {{"--watch", "a", "--globe"}, "--globe needs --render or --export"},
        {{"--watch", "a", "--config", "c.conf"}, "--config is for the desktop program; --watch"},
        {{"--watch", "a", "-f", "2"}, "-f does not go with --watch"},
        {{"--serial", "--watch", "a"}, "--serial does not go with --watch: its rounds probe all TTLs at once"},
        {{"--watch", "a", "--tab"}, "--tab does not go with --watch"},
        {{"--watch", "a", "--save", "t.trc"}, "--save does not go with --watch"},
        {{"--watch", "a", "--report", "--json"}, "--report and --json exclude each other"},
        {{"--watch", "a", "--output", "x"}, "--output needs --export"},
        {{"d", "-q"}, "-q needs the number of probes per hop"},
        {{"d", "-x"}, "unknown option -x"},
        {{"-n", "--config", "c.conf", "d"}, "--config is for the desktop program"},
        {{"--render"}, "picture file"},
        {{"--render", "--globe"}, "picture file"},
        {{"--render", "a.png", "b.png"}, "only one picture"},
        {{"--render", "a.png", "--size"}, "--size needs a value"},
        {{"--render", "a.png", "--size", "640"}, "WIDTHxHEIGHT"},
        {{"--render", "a.png", "--size", "0x480"}, "WIDTHxHEIGHT"},
        {{"--render", "a.png", "--size", "640x480x2"}, "WIDTHxHEIGHT"},
        {{"--render", "a.png", "--size", "99999x480"}, "WIDTHxHEIGHT"},
        {{"--render", "a.png", "--rotate", "832"}, "--rotate"},
        {{"--render", "a.png", "--rotate", "12abc"}, "--rotate"},
        {{"--render", "a.png", "--zoom-window", "1,2,3"}, "LEFT,TOP"},
        {{"--render", "a.png", "--zoom-window", "10,200,100,100"}, "LEFT,TOP"},
        // An empty window: top equal to bottom, or left equal to right.
        {{"--render", "a.png", "--zoom-window", "10,100,200,100"}, "LEFT,TOP"},
        {{"--render", "a.png", "--zoom-window", "10,0,10,100"}, "LEFT,TOP"},
        {{"--render", "a.png", "--zoom-window", "0,0,100,573"}, "LEFT,TOP"},
        {{"--render", "a.png", "--zoom-window", "0,0,832,100"}, "LEFT,TOP"},
        {{"--render", "a.png", "--globe", "--zoom-window", "0,0,100,60"}, "flat map"},
        {{"--render", "a.png", "--test-route", "--trace", "example.net"}, "exclude"},
        {{"--config"}, "--config needs the name of a settings file"},
        {{"--config", "--trace"}, "--config needs the name of a settings file"},
        {{"--config", ""}, "--config needs the name of a settings file"},
        {{"--trace", "a", "--config", "f.conf"}, "--config is for the desktop program; --trace"},
        {{"--config", "f.conf", "--render", "a.png"}, "--config is for the desktop program; --render"},
        {{"--export"}, "--export needs a FORMAT: csv, geojson, kml, png, svg or pdf"},
        {{"--export", "xls", "--output", "a"}, "--export takes csv, geojson, kml, png, svg or pdf, not \"xls\""},
        {{"--export", "csv", "--open", "t.trc"}, "--export needs --output FILE"},
        {{"--export", "csv", "--output", "a.csv"}, "--export needs traces: --trace HOST, --open"},
        {{"--export", "csv", "--output", "a.csv", "--test-route"}, "--test-route is drawn only into a picture"},
        {{"--export", "csv", "--output", "-a.csv", "--open", "t.trc"}, "--output needs the name of the file"},
        {{"--export", "csv", "--output", "a", "--open", "t.trc", "b"}, "unexpected argument \"b\": the export"},
        {{"--output", "a.csv", "--open", "t.trc"}, "--output needs --export"},
        {{"--export", "csv", "--render", "a.png", "--open", "t.trc"}, "--render and --export exclude each other"},
        {{"--export", "csv", "--output", "a", "--import", "r.json", "--trace", "h"},
         "--import and --trace exclude each other"},
        {{"--render", "a.png", "--import", "r.json", "--test-route"}, "--import and --test-route exclude each other"},
        {{"--import", "r.json"}, "--import needs --render or --export"},
        {{"--render", "a.png", "--import"}, "--import needs the name of the file of traceroute results"},
        {{"--config", "f.conf", "--export", "csv", "--output", "a", "--open", "t"},
         "--config is for the desktop program; --export"},
        {{"--compare"}, "--compare needs the name of a trace file"},
        {{"--compare", "-a.trc"}, "--compare needs the name of a trace file, not \"-a.trc\""},
        {{"--compare", "a.trc", "b.trc", "c.trc"}, "unexpected argument \"c.trc\": two trace files are compared"},
        {{"--compare", "a.trc", "--render", "a.png"}, "--compare and --render exclude each other"},
        {{"--compare", "a.trc", "--export", "csv", "--output", "x"}, "--compare and --export exclude each other"},
        {{"--compare", "a.trc", "--trace", "h"}, "--compare and --trace exclude each other"},
        {{"--compare", "a.trc", "--globe"}, "--globe needs --render or --export"},
        {{"--compare", "a.trc", "-n"}, "-n needs a HOST to trace"},
        {{"--compare", "a.trc", "--config", "c"}, "--config is for the desktop program"},
    };
    for (const row& r : rows) {
        const parsed_command_line p = parse(r.words);
        // Words that were accepted by mistake fail too: their message is empty, and no text of the
        // table can be found in it.
        EXPECT_NE(p.error.find(r.says), std::string::npos)
            << "said \"" << p.error << "\", expected \"" << r.says << "\"";
    }
    // The range ends themselves are good.
    EXPECT_EQ(parse({"--render", "a.png", "--zoom-window", "0,0,831,572", "--rotate", "831"}).error, "");
    // The widest picture and the lowest rotation tried here pass, while 99999 for the width and
    // 832 for the rotation are refused above.
    EXPECT_EQ(parse({"--render", "a.png", "--size", "16384x1", "--rotate", "-831"}).error, "");
}

// Calls the parser directly instead of through the helper, which keeps its argument list to itself
// and so could not show a changed order.
TEST(CommandLine, LeavesTheCallersWordsInOrder) {
    // getopt_long moves operands behind the options; the launcher hands argv on unchanged.
    std::vector<std::string> words = {"hopscope", "stray", "--render", "a.png", "--globe"};
    // "stray" stands before the options in these words, the case in which getopt_long would move
    // it to the end.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // A copy of the pointers, taken before the call. The comparison below is between addresses, so
    // swapped entries are noticed even if their texts were equal.
    const std::vector<char*> before = argv;
    // The result is not used; only the order of the argument list matters, whatever the parser
    // says about these words.
    parse_command_line(static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(argv, before);
}

// The programs as built, run the way a user runs them.
const std::string hopscope = HOPSCOPE_PROGRAM;

TEST(CommandLineProgram, HelpAndVersionOnStandardOutput) {
    testing::program_run run = testing::run_program(hopscope, {"--help"});
    EXPECT_EQ(run.status, 0);
    // The test is linked with the same function, so the program must print exactly this text and
    // add nothing to it.
    EXPECT_EQ(run.out, help_text());
    EXPECT_EQ(run.err, "");
    for (const char* option : {"--trace HOST", "--render OUT.png", "--no-loc-records", "--json", "--tab", "--serial",
                               "-n ", "-f FIRST", "-m MAX", "-w SECONDS", "-I, -U, -T", "--method METHOD",
                               "-p, --port PORT", "-q 1", "--version", "--config FILE"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    // It fits a terminal of 80 columns and ends with examples of whole command lines.
    std::vector<std::string> lines;
    // Cuts the output at each newline. Text after the last newline would not be collected, and the
    // loop ends when no newline is left.
    for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.out.substr(at, end - at));
    // The size counts bytes, which equals columns as long as the help is plain ASCII.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    ASSERT_GE(lines.size(), 3u);
    // The heading must be a whole line of its own; a line that only contains the word is not
    // found.
    const auto examples = std::find(lines.begin(), lines.end(), "Examples:");
    ASSERT_NE(examples, lines.end());
    // The distance includes the heading, so 3 means at least two examples.
    EXPECT_GE(lines.end() - examples, 3);
    // Runs to the last line of the help, so the examples must be its last section, with no blank
    // line or other text after them. rfind with position 0 matches only at the start of the line.
    for (auto line = examples + 1; line != lines.end(); ++line) EXPECT_EQ(line->rfind("  hopscope ", 0), 0u) << *line;

    run = testing::run_program(hopscope, {"--version"});
    EXPECT_EQ(run.status, 0);
    // The macro is a string literal that the compiler joins to the one before it. Only the first
    // line is compared with the version; the whole output is compared next.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "hopscope " HOPSCOPE_PROJECT_VERSION);
    EXPECT_EQ(run.out, version_text());
    EXPECT_EQ(run.err, "");
}

// Every option the parser takes has a line of the help that starts with it, as the shell's
// completion and the manual page read the help: a line that starts (after blanks) with a
// dash names options up to the first word that is not one.
TEST(CommandLine, EveryOptionStartsALineOfTheHelp) {
    // Collects the options that start a line of the help, without their commas or value names.
    std::set<std::string> listed;
    std::istringstream help(help_text());
    for (std::string line; std::getline(help, line);) {
        std::istringstream words(line);
        // Stops at the first word without a dash: "-p, --port PORT" gives "-p," and "--port" and
        // ends at PORT. An option mentioned later in a description is therefore not counted.
        for (std::string word; words >> word && word.starts_with("-");) {
            // The comma between a short and a long name sticks to the word and has to go before it
            // is stored.
            if (word.ends_with(",")) word.pop_back();
            listed.insert(word);
        }
    }
    // Kept by hand: a new option is checked only once it is added here. The loop goes from this
    // list to the help and to the parser, so an option that stands only in the help is not
    // noticed.
    for (const char* option : {"-h",
                               "--help",
                               "--version",
                               "--trace",
                               "--render",
                               "--probe-timeout",
                               "--loc-records",
                               "--no-loc-records",
                               "--json",
                               "--tab",
                               "--fast",
                               "--serial",
                               "--globe",
                               "--flat",
                               "--size",
                               "--no-coastlines",
                               "--no-rivers",
                               "--no-boundaries",
                               "--cities",
                               "--no-cities",
                               "--rotate",
                               "--zoom-window",
                               "--test-route",
                               "--open",
                               "--import",
                               "--export",
                               "--output",
                               "--compare",
                               "--save",
                               "--config",
                               "--geoip",
                               "--home",
                               "--locate",
                               "--name",
                               "--rtt",
                               "--watch",
                               "--count",
                               "--interval",
                               "--report",
                               "-n",
                               "-f",
                               "-m",
                               "-w",
                               "-I",
                               "-4",
                               "-6",
                               "-U",
                               "-T",
                               "--method",
                               "-p",
                               "--port",
                               "--flows",
                               "-q"}) {
        EXPECT_TRUE(listed.count(option)) << option << " starts no line of the help";
        // And it is one the parser takes (with a value where it needs one).
        const parsed_command_line p = parse({option, "1", "d"});
        // Other errors are fine here, because the words are the same for each option and do not
        // suit them all: "--count 1 d", for instance, is refused for want of --watch. Only a
        // message saying that the option is unknown counts as a failure.
        EXPECT_EQ(p.error.find("unknown option"), std::string::npos) << option << ": " << p.error;
    }
}

// Runs the built program on words the parser refuses. The message has to go to standard error with
// the program's name in front and the hint to --help behind it, and standard output stays empty so
// that a redirected result holds no error text.
TEST(CommandLineProgram, UsageErrorsOnStandardErrorWithStatusTwo) {
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"--bogus"},
                                               {"--trace"},
                                               {"--trace", "a", "--probe-timeout", "0"},
                                               {"--render", "a.png", "--zoom-window", "10,100,200,100"}}) {
        const testing::program_run run = testing::run_program(hopscope, words);
        // Status 2 marks a usage error and keeps it apart from status 1, which the data folder
        // test expects when the words are good but the work fails.
        EXPECT_EQ(run.status, 2) << words.front();
        EXPECT_EQ(run.out, "") << words.front();
        EXPECT_EQ(run.err.rfind("hopscope: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Try 'hopscope --help' for more information.\n"), std::string::npos) << run.err;
    }
}

TEST(CommandLineProgram, NoDisplayForTheDesktopProgram) {
    // The desktop program with nowhere to show its window: it says so, with the usage.
    std::vector<std::pair<std::string, std::string>> kept;
    // The variables are taken out of this process's own environment, which the programs it starts
    // inherit. All three have to go, or a display on the developer's machine would change the
    // outcome.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        // The value is copied into a string before the variable is removed, because the pointer
        // from getenv may not outlive the removal.
        if (const char* value = std::getenv(name)) kept.emplace_back(name, value);
        ::unsetenv(name);
    }
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{}, {"--config", "/nonexistent/hopscope.conf"}}) {
        // Tried with no words and with --config, since both choose the desktop program. The
        // settings file need not exist for this.
        const testing::program_run run = testing::run_program(hopscope, words);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("hopscope: no display", 0), 0u) << run.err;
        // The whole help follows the message, unlike other usage errors, which only point to
        // --help.
        EXPECT_NE(run.err.find(help_text()), std::string::npos) << run.err;
    }
    // Puts the environment back for the tests that run later in this process. Only EXPECT checks
    // stand above, which do not leave the function, so this line is reached after a failure too.
    for (const auto& [name, value] : kept) ::setenv(name.c_str(), value.c_str(), 1);
}

TEST(CommandLineProgram, AnswersWithoutTheQtProgram) {
    // A copy of the launcher alone in a folder: no hopscope-qt beside it to hand over to.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hopscope_alone_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path alone = dir / "hopscope";
    // Overwriting lets the test run when a folder of an earlier run with the same process id was
    // left behind.
    std::filesystem::copy_file(hopscope, alone, std::filesystem::copy_options::overwrite_existing);

    EXPECT_EQ(testing::run_program(alone, {"--help"}).status, 0);
    EXPECT_EQ(testing::run_program(alone, {"--version"}).status, 0);
    // A usage error is found before any hand-over: --size without a picture gives status 2 and not
    // 127.
    EXPECT_EQ(testing::run_program(alone, {"--size", "1x1"}).status, 2);
    // What needs Qt is handed over, and says so when it cannot be.
    const testing::program_run render = testing::run_program(alone, {"--render", "x.png"});
    // 127 is the status when the program to hand over to cannot be started, and the message names
    // it.
    EXPECT_EQ(render.status, 127);
    EXPECT_NE(render.err.find("hopscope-qt"), std::string::npos) << render.err;
    // A text export is written here; a picture export is handed over.
    const std::string results = (dir / "r.json").string(), csv = (dir / "r.csv").string();
    std::ofstream(results) << R"({"type":"trace","src":"192.0.2.1","dst":"192.0.2.9","stop_reason":"COMPLETED",)"
                              R"("hops":[{"addr":"192.0.2.9","probe_ttl":1,"rtt":1.5}]})"
                           << '\n';
    const testing::program_run text =
        testing::run_program(alone, {"--export", "csv", "--output", csv, "--import", results});
    // Success without hopscope-qt shows that the launcher does text exports itself.
    EXPECT_EQ(text.status, 0) << text.err;
    std::ifstream written(csv);
    const std::string rows{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
    // The leading line break makes the match start at the beginning of a row, and the row has to
    // be the hop of the result above, with its address and 1.5 ms.
    EXPECT_NE(rows.find("\r\n1,192.0.2.1>192.0.2.9,1,hop,192.0.2.9,192.0.2.9,1.5,"), std::string::npos) << rows;
    // The same source as the text export, so the different outcome comes from the picture format
    // alone.
    const testing::program_run picture =
        testing::run_program(alone, {"--export", "png", "--output", (dir / "r.png").string(), "--import", results});
    EXPECT_EQ(picture.status, 127);
    // The failed hand-over must not leave an empty or half-written picture behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "r.png"));
    // Two traces are compared here too.
    const std::string traces = (dir / "t.trc").string();
    std::ofstream(traces) << "2 a 1 0 x 192.0.2.1 1ms b 1 0 y 192.0.2.2 3ms ";
    // One file that holds both traces is enough for --compare.
    const testing::program_run compared = testing::run_program(alone, {"--compare", traces});
    EXPECT_EQ(compared.status, 0) << compared.err;
    EXPECT_NE(compared.out.find("1 hop changed from hop 1; +2 ms at the destination"), std::string::npos)
        << compared.out;
    std::filesystem::remove_all(dir);
}

// `hopscope HOST` alone is the desktop program's trace where there is a display, handed to
// hopscope-qt; without a display, or with a trace option, the launcher traces by itself. A
// copy of the launcher alone shows which: the hand-over fails with status 127.
TEST(CommandLineProgram, HostAloneGoesToTheDesktopWhereThereIsADisplay) {
    // The process id in the name keeps test runs that go on at the same time out of each other's
    // folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hopscope_host_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path alone = dir / "hopscope";
    std::filesystem::copy_file(hopscope, alone, std::filesystem::copy_options::overwrite_existing);
    std::vector<std::pair<std::string, std::string>> kept;
    // Removed first so that the rows alone decide whether there is a display: each one sets or
    // clears QT_QPA_PLATFORM, while the other two variables stay unset throughout.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (const char* value = std::getenv(name)) kept.emplace_back(name, value);
        ::unsetenv(name);
    }
    struct row {
        // The offscreen platform counts as a display for the launcher, so the test needs no real
        // screen.
        const char* display; // QT_QPA_PLATFORM, or none
        std::vector<std::string> words;
        bool handed_over;
    };
    // The first and the last row have the same words and differ only in the display. The rows
    // between them have a display and one trace option each, so both conditions are tested apart
    // from one another.
    for (const row& r : std::vector<row>{{"offscreen", {"127.0.0.1"}, true},
                                         {"offscreen", {"-n", "127.0.0.1"}, false},
                                         {"offscreen", {"127.0.0.1", "--tab"}, false},
                                         {"offscreen", {"--trace", "127.0.0.1"}, false},
                                         {nullptr, {"127.0.0.1"}, false}}) {
        if (r.display != nullptr)
            ::setenv("QT_QPA_PLATFORM", r.display, 1);
        else
            ::unsetenv("QT_QPA_PLATFORM");
        // The program is the copy without its neighbour, so a hand-over cannot succeed and shows
        // itself by its status and message.
        const testing::program_run run = testing::run_program(alone, r.words);
        SCOPED_TRACE(r.words.front() + (r.display != nullptr ? " with a display" : " without a display"));
        if (r.handed_over) {
            EXPECT_EQ(run.status, 127);
            EXPECT_NE(run.err.find("hopscope-qt"), std::string::npos) << run.err;
        } else {
            // Traced here: 0, or 1 where no ICMP socket opens; never the hand-over.
            EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << " " << run.err;
            EXPECT_EQ(run.err.find("hopscope-qt"), std::string::npos) << run.err;
            // The address can be looked for only when a trace ran; with status 1 the run may have
            // printed none.
            if (run.status == 0) {
                EXPECT_NE(run.out.find("127.0.0.1"), std::string::npos) << run.out;
            }
        }
    }
    ::unsetenv("QT_QPA_PLATFORM");
    // Only variables that were set at the start are in this list. QT_QPA_PLATFORM is cleared first
    // because the rows change it, and would otherwise keep a row's value if it had none before.
    for (const auto& [name, value] : kept) ::setenv(name.c_str(), value.c_str(), 1);
    std::filesystem::remove_all(dir);
}

TEST(CommandLineProgram, DataFolderIsReadOrRefused) {
    // The folder is refused before the picture is begun, so the output file plays no part here.
    const testing::program_run missing =
        testing::run_program(hopscope, {"--render", "/dev/null", "--data-dir", "/nonexistent/hopscope-data"});
    EXPECT_EQ(missing.status, 2);
    // The whole of standard error is this one line, without the hint to --help that follows a
    // mistake in the words themselves.
    EXPECT_EQ(missing.err, "hopscope: --data-dir /nonexistent/hopscope-data is not a folder\n");

    // A folder that exists but holds no maps, named by process id so that runs do not share it.
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("hopscope_data_" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    const std::filesystem::path picture = empty / "out.png";
    const testing::program_run drawn =
        testing::run_program(hopscope, {"--render", picture.string(), "--data-dir", empty.string()});
    // The words were good and the work failed, hence 1, where the missing folder above gave 2.
    EXPECT_EQ(drawn.status, 1);
    // The message has to name the maps folder inside the given one, which shows that the program
    // looked there and did not fall back to another data folder.
    EXPECT_NE(drawn.err.find("Low level map files in " + empty.string() + "/maps"), std::string::npos) << drawn.err;
    EXPECT_FALSE(std::filesystem::exists(picture));
    std::filesystem::remove_all(empty);
}

} // namespace
} // namespace hop

namespace hop {
namespace {

// Covers what --locate accepts, the --home and --geoip options it shares with other modes, and the
// messages for words that do not fit.
TEST(CommandLine, LocateOptions) {
    struct row {
        std::vector<std::string> words;
        std::string address;
        // An optional, so a name that was not given differs from an empty one.
        std::optional<std::string> name;
        // In microseconds, while --rtt is typed in milliseconds: 2.5 becomes 2500. Not given is
        // -1, because 0 is a value that may be typed, as the row with --rtt 0 shows.
        std::int64_t rtt_us;
        bool loc;
    };
    for (const row& r : std::vector<row>{
             {{"--locate", "192.0.2.1"}, "192.0.2.1", std::nullopt, -1, true},
             {{"--locate", "2001:db8::1", "--name", "r6.example"}, "2001:db8::1", "r6.example", -1, true},
             {{"--locate", "192.0.2.1", "--name", "r1.example", "--rtt", "2.5"}, "192.0.2.1", "r1.example", 2500, true},
             {{"--rtt", "0", "--locate=198.51.100.7", "--no-loc-records", "--json"},
              "198.51.100.7",
              std::nullopt,
              0,
              false},
             {{"--locate", "-", "--home", "51.5,-0.12", "--geoip", "city.mmdb"}, "-", std::nullopt, -1, true},
             {{"--locate", "2001:db8::7", "--name", "r1.example"}, "2001:db8::7", "r1.example", -1, true},
         }) {
        const parsed_command_line p = parse(r.words);
        SCOPED_TRACE(r.words[0] + " " + r.words[1]);
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.line.mode, program_mode::locate);
        EXPECT_EQ(p.line.locate.address, r.address);
        EXPECT_EQ(p.line.locate.name, r.name);
        EXPECT_EQ(p.line.locate.rtt_us, r.rtt_us);
        // The switch for LOC records is read from the line's trace options; the locate options
        // have only the address, the name and the round trip checked here.
        EXPECT_EQ(p.line.trace.loc_records, r.loc);
    }
    // Blanks around either number are accepted, and the minus sign of the longitude is not
    // mistaken for an option.
    const parsed_command_line home = parse({"--locate", "-", "--home", " 51.5 , -0.12", "--geoip", "city.mmdb"});
    // Must be an ASSERT: the lines below look into the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(home.line.trace.home);
    EXPECT_DOUBLE_EQ(home.line.trace.home->latitude, 51.5);
    EXPECT_DOUBLE_EQ(home.line.trace.home->longitude, -0.12);
    EXPECT_EQ(home.line.trace.geoip_file, "city.mmdb");
    // --geoip and --home go with a trace too, and reach the picture's trace.
    const parsed_command_line trace = parse({"--trace", "h", "--home", "10,20", "--geoip", "g.mmdb"});
    EXPECT_EQ(trace.line.mode, program_mode::trace);
    EXPECT_EQ(trace.line.trace.geoip_file, "g.mmdb");
    // HOST alone with --home is a trace printed here, not the desktop program's.
    const parsed_command_line host = parse({"h", "--home", "10,20"});
    EXPECT_EQ(host.line.mode, program_mode::trace);
    // --home counts as a trace option here, so the host is no longer handed to the desktop program
    // even though it is the only operand.
    EXPECT_FALSE(host.line.desktop_trace);
    const parsed_command_line render = parse({"--render", "a.png", "--trace", "h", "--home", "10,20"});
    // The picture's trace is a separate set of options, and the position has to arrive there as
    // well.
    ASSERT_TRUE(render.line.render.trace.home);
    EXPECT_DOUBLE_EQ(render.line.render.trace.home->longitude, 20);

    // Unlike the table of refused words above, each pair holds the complete message. The rows
    // cover addresses that are none, round trips out of range or written with an exponent, options
    // without their mode and positions out of range or incomplete.
    for (const auto& [words, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--locate", "r1.example"},
              "--locate takes an ADDRESS, or - to read lines of standard input, not \"r1.example\""},
             {{"--locate", "2001:db8::1::2"},
              "--locate takes an ADDRESS, or - to read lines of standard input, not \"2001:db8::1::2\""},
             {{"--locate"}, "--locate needs an ADDRESS, or - to read lines of standard input"},
             {{"--locate", "192.0.2.1", "--rtt", "-1"},
              "--rtt takes the round trip in milliseconds, 0 to 600000 (fractions allowed), not \"-1\""},
             {{"--locate", "192.0.2.1", "--rtt", "1e3"},
              "--rtt takes the round trip in milliseconds, 0 to 600000 (fractions allowed), not \"1e3\""},
             {{"--locate", "-", "--name", "r1"},
              "--name and --rtt are for one ADDRESS; with --locate - each line gives them"},
             {{"--name", "r1"}, "--name needs --locate ADDRESS"},
             {{"--trace", "h", "--rtt", "3"}, "--rtt needs --locate ADDRESS"},
             {{"--locate", "192.0.2.1", "--trace", "h"},
              "--locate explains one hop; it goes with no trace, picture or export"},
             {{"--home", "91,0", "--trace", "h"}, "--home: Home position: latitude 91 is not within -90..90"},
             {{"--home", "51.5", "--trace", "h"},
              "--home: Home position: expected LAT,LON in decimal degrees, as 51.5,-0.12"},
             {{"--home", "1,2"},
              "--home goes with --trace, --locate, --render or --export; the desktop program keeps its own in the "
              "settings (Trace > Home Position...)"},
             {{"--geoip", "g.mmdb", "two.trc"},
              "--geoip goes with --trace, --locate, --render or --export; the desktop program keeps its own in the "
              "settings (Trace > GeoIP Database...)"},
             {{"--geoip", "-x", "--trace", "h"},
              "--geoip needs the name of a MaxMind DB file, not \"-x\" (write ./-x for a name that starts with a "
              "dash)"},
         }) {
        SCOPED_TRACE(words[0]);
        // Compared as a whole, so a change in the wording, including the hints about the desktop
        // program's settings, has to be made here too.
        EXPECT_EQ(parse(words).error, error);
    }
}

} // namespace
} // namespace hop
