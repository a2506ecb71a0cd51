// The command line: what each set of words means, what is refused and why, and what the
// installed programs print for --help, --version and a usage error.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace hop {
namespace {

parsed_command_line parse(std::vector<std::string> words) {
    words.insert(words.begin(), "hopscope");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(words.size()), argv.data());
}

TEST(CommandLine, TraceOptions) {
    const trace_options defaults;
    struct row {
        std::vector<std::string> words;
        std::string host;
        int timeout_ms;
        bool loc, json;
        bool fast = false;
    };
    const std::vector<row> rows = {
        // DNS LOC records are looked up unless --no-loc-records says otherwise.
        {{"--trace", "dest.example"}, "dest.example", defaults.probe_timeout_ms, true, false},
        {{"--trace", "dest.example", "--no-loc-records"}, "dest.example", 5000, false, false},
        {{"--no-loc-records", "--loc-records", "--trace=a"}, "a", 5000, true, false},
        {{"--loc-records", "--no-loc-records", "--trace", "a"}, "a", 5000, false, false},
        {{"--trace", "a", "--probe-timeout", "1", "--json"}, "a", 1, true, true},
        {{"--trace", "a", "--probe-timeout=600000"}, "a", 600000, true, false},
        {{"--fast", "--trace", "a"}, "a", 5000, true, false, true},
        // Unambiguous abbreviations, as in every getopt_long program.
        {{"--tr", "a", "--probe", "300", "--js"}, "a", 300, true, true},
        // The host as typed; only its first word is traced later.
        {{"--trace", "  dest.example extra"}, "  dest.example extra", 5000, true, false},
    };
    for (const row& r : rows) {
        const parsed_command_line p = parse(r.words);
        SCOPED_TRACE(r.words.front());
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.line.mode, program_mode::trace);
        EXPECT_EQ(p.line.trace.host, r.host);
        EXPECT_EQ(p.line.trace.probe_timeout_ms, r.timeout_ms);
        EXPECT_EQ(p.line.trace.loc_records, r.loc);
        EXPECT_EQ(p.line.trace.json, r.json);
        EXPECT_EQ(p.line.trace.fast, r.fast);
    }
    EXPECT_EQ(defaults.probe_timeout_ms, 5000);
}

TEST(CommandLine, RenderOptions) {
    parsed_command_line p = parse({"--render", "out.png", "--globe", "--size", "640x480", "--no-rivers", "--cities",
                                   "--rotate", "-200", "--test-route"});
    ASSERT_EQ(p.error, "");
    const render_options& o = p.line.render;
    EXPECT_EQ(p.line.mode, program_mode::render);
    EXPECT_EQ(o.out, "out.png");
    EXPECT_TRUE(o.globe);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_FALSE(o.rivers);
    EXPECT_TRUE(o.coastlines);
    EXPECT_TRUE(o.boundaries);
    EXPECT_TRUE(o.cities);
    EXPECT_EQ(o.rotate, -200);
    EXPECT_TRUE(o.test_route);
    EXPECT_TRUE(o.fit);
    EXPECT_FALSE(parse({"--render", "out.png", "--no-fit"}).line.render.fit);
    EXPECT_TRUE(o.trace.host.empty());

    p = parse({"--zoom-window", "700,10,100,200", "--render=z.png", "--globe", "--flat"});
    ASSERT_EQ(p.error, "");
    const render_options& z = p.line.render;
    EXPECT_FALSE(z.globe);
    EXPECT_TRUE(z.zoom_window);
    EXPECT_EQ(std::vector<int>({z.left, z.top, z.right, z.bottom}), std::vector<int>({700, 10, 100, 200}));

    // The trace drawn into the picture takes the trace options, LOC records on by default.
    p = parse({"--render", "t.png", "--trace", "dest.example", "--probe-timeout", "250", "--no-loc-records"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.line.mode, program_mode::render);
    EXPECT_EQ(p.line.render.trace.host, "dest.example");
    EXPECT_EQ(p.line.render.trace.probe_timeout_ms, 250);
    EXPECT_FALSE(p.line.render.trace.loc_records);
    EXPECT_TRUE(parse({"--render", "t.png", "--trace", "d"}).line.render.trace.loc_records);
}

TEST(CommandLine, ModesWithoutWork) {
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
    EXPECT_EQ(parse({"--config=./-odd.conf"}).line.config_file, "./-odd.conf");
    EXPECT_EQ(parse({}).line.config_file, "");
}

// Trace files: the desktop program's one word, the trace mode's --save, the picture mode's --open.
TEST(CommandLine, TraceFiles) {
    EXPECT_EQ(parse({"traces.trc"}).line.mode, program_mode::desktop);
    EXPECT_EQ(parse({"traces.trc"}).line.open_file, "traces.trc");
    const parsed_command_line with_config = parse({"old.trc", "--config", "c.conf"});
    EXPECT_EQ(with_config.error, "");
    EXPECT_EQ(with_config.line.open_file, "old.trc");
    EXPECT_EQ(with_config.line.config_file, "c.conf");
    EXPECT_EQ(parse({}).line.open_file, "");

    const parsed_command_line save = parse({"--trace", "h", "--save", "out.trc"});
    EXPECT_EQ(save.error, "");
    EXPECT_EQ(save.line.mode, program_mode::trace);
    EXPECT_EQ(save.line.trace.save_file, "out.trc");
    EXPECT_EQ(save.line.open_file, "");
    EXPECT_EQ(parse({"--render", "a.png", "--trace", "h", "--save", "o.trc"}).line.render.trace.save_file, "o.trc");

    const parsed_command_line open = parse({"--render", "a.png", "--open", "in.trc"});
    EXPECT_EQ(open.error, "");
    EXPECT_EQ(open.line.mode, program_mode::render);
    EXPECT_EQ(open.line.render.open_file, "in.trc");
    EXPECT_EQ(open.line.open_file, "");
}

TEST(CommandLine, RefusedWordsSayWhatIsWrong) {
    struct row {
        std::vector<std::string> words;
        const char* says;
    };
    const std::vector<row> rows = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"--no-c"}, "ambiguous"},
        {{"--trace", "a", "--json=yes"}, "--json takes no value"},
        {{"a.trc", "b.trc"}, "unexpected argument \"b.trc\": only one trace file"},
        {{"--save"}, "--save needs the name of the trace file"},
        {{"--trace", "a", "--save", "--json"}, "--save needs the name of the trace file"},
        {{"--save", "t.trc"}, "--save needs --trace"},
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
        {{"--json"}, "--json needs --trace"},
        {{"--no-loc-records"}, "--no-loc-records needs --trace"},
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
    };
    for (const row& r : rows) {
        const parsed_command_line p = parse(r.words);
        EXPECT_NE(p.error.find(r.says), std::string::npos)
            << "said \"" << p.error << "\", expected \"" << r.says << "\"";
    }
    // The range ends themselves are good.
    EXPECT_EQ(parse({"--render", "a.png", "--zoom-window", "0,0,831,572", "--rotate", "831"}).error, "");
    EXPECT_EQ(parse({"--render", "a.png", "--size", "16384x1", "--rotate", "-831"}).error, "");
}

TEST(CommandLine, LeavesTheCallersWordsInOrder) {
    // getopt_long moves operands behind the options; the launcher hands argv on unchanged.
    std::vector<std::string> words = {"hopscope", "stray", "--render", "a.png", "--globe"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::vector<char*> before = argv;
    parse_command_line(static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(argv, before);
}

// The programs as built, run the way a user runs them.
const std::string hopscope = HOPSCOPE_PROGRAM;

TEST(CommandLineProgram, HelpAndVersionOnStandardOutput) {
    testing::program_run run = testing::run_program(hopscope, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, help_text());
    EXPECT_EQ(run.err, "");
    for (const char* option :
         {"--trace HOST", "--render OUT.png", "--no-loc-records", "--json", "--version", "--config FILE"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;

    run = testing::run_program(hopscope, {"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "hopscope " HOPSCOPE_PROJECT_VERSION);
    EXPECT_EQ(run.out, version_text());
    EXPECT_EQ(run.err, "");
}

TEST(CommandLineProgram, UsageErrorsOnStandardErrorWithStatusTwo) {
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"--bogus"},
                                               {"--trace"},
                                               {"--trace", "a", "--probe-timeout", "0"},
                                               {"--render", "a.png", "--zoom-window", "10,100,200,100"}}) {
        const testing::program_run run = testing::run_program(hopscope, words);
        EXPECT_EQ(run.status, 2) << words.front();
        EXPECT_EQ(run.out, "") << words.front();
        EXPECT_EQ(run.err.rfind("hopscope: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Try 'hopscope --help' for more information.\n"), std::string::npos) << run.err;
    }
}

TEST(CommandLineProgram, NoDisplayForTheDesktopProgram) {
    // The desktop program with nowhere to show its window: it says so, with the usage.
    std::vector<std::pair<std::string, std::string>> kept;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (const char* value = std::getenv(name)) kept.emplace_back(name, value);
        ::unsetenv(name);
    }
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{}, {"--config", "/nonexistent/hopscope.conf"}}) {
        const testing::program_run run = testing::run_program(hopscope, words);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("hopscope: no display", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(help_text()), std::string::npos) << run.err;
    }
    for (const auto& [name, value] : kept) ::setenv(name.c_str(), value.c_str(), 1);
}

TEST(CommandLineProgram, AnswersWithoutTheQtProgram) {
    // A copy of the launcher alone in a folder: no hopscope-qt beside it to hand over to.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hopscope_alone_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path alone = dir / "hopscope";
    std::filesystem::copy_file(hopscope, alone, std::filesystem::copy_options::overwrite_existing);

    EXPECT_EQ(testing::run_program(alone, {"--help"}).status, 0);
    EXPECT_EQ(testing::run_program(alone, {"--version"}).status, 0);
    EXPECT_EQ(testing::run_program(alone, {"--size", "1x1"}).status, 2);
    // What needs Qt is handed over, and says so when it cannot be.
    const testing::program_run render = testing::run_program(alone, {"--render", "x.png"});
    EXPECT_EQ(render.status, 127);
    EXPECT_NE(render.err.find("hopscope-qt"), std::string::npos) << render.err;
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace hop
