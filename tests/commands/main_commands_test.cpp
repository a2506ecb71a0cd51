// The main window's commands without a window: the guards and their messages, the order of
// the operations each command runs, the check marks and greyed items it changes, and the
// layout arithmetic.

#include "commands/main_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "map/geometry.h"

namespace hop {
namespace {

namespace id = command_id;

// Records every call, to the target and to its menu, as one short text, in order.
class recording_target final : public command_target, public menu_state {
public:
    recording_target(view_state& view, const busy_state& busy) : view_(view), busy_(busy) {}
    std::vector<std::string> calls;

    void show_error(std::string_view text) override { calls.push_back("error " + std::string(text)); }
    void check_item(int item, bool checked) override {
        calls.push_back("check " + std::to_string(item) + (checked ? " on" : " off"));
    }
    void enable_item(int item, bool enabled) override {
        calls.push_back("enable " + std::to_string(item) + (enabled ? " on" : " off"));
    }
    void redraw_map() override { calls.push_back("redraw"); }
    void update_scroll_bars() override { calls.push_back("scroll"); }
    void reset_view() override {
        calls.push_back("reset");
        view_.view.update([](view_t& v) { hop::reset_view(v); });
    }
    void push_view() override { calls.push_back("push"); }
    void clear_view_history() override { calls.push_back("forget"); }
    void undo_view() override { calls.push_back("undo"); }
    // The answer the traces' question gives; each time it is asked, "discard?" is noted.
    bool discard_answer = true;
    bool may_discard_traces() override {
        calls.push_back("discard?");
        return discard_answer;
    }
    void new_traces() override { calls.push_back("new"); }
    void open_traces() override {
        calls.push_back(std::string("open while opening_file=") + std::to_string(busy_.opening_file.get()));
    }
    void save_traces() override { calls.push_back("save"); }
    void save_traces_as() override { calls.push_back("save as"); }
    void import_results() override { calls.push_back("import"); }
    void export_traces() override { calls.push_back("export"); }
    void print_traces() override { calls.push_back("print"); }
    void clear_traces() override { calls.push_back("clear"); }
    void start_trace() override { calls.push_back("trace"); }
    void watch_route() override { calls.push_back("watch"); }
    void request_stop() override { calls.push_back("stop"); }
    void start_rotation() override { calls.push_back("rotate"); }
    void stop_rotation() override { calls.push_back("stop rotation"); }
    void show_help() override { calls.push_back("help"); }
    void show_about() override { calls.push_back("about"); }
    void quit() override { calls.push_back("quit"); }

private:
    view_state& view_;
    const busy_state& busy_;
};

struct MainCommands : testing::Test {
    std::unique_ptr<view_state> view = std::make_unique<view_state>();
    busy_state busy;
    std::int32_t fast_mode = 0;
    recording_target target{*view, busy};
    main_commands commands{*view, busy, fast_mode, target, target};

    void SetUp() override {
        view->view.update([](view_t& v) {
            v.world_width = default_world_width;
            v.world_height = default_world_height;
            v.client_width = 626;
            v.client_height = 430;
            v.zoom_limit_level = 3;
        });
    }
    std::vector<std::string> run(int command) {
        target.calls.clear();
        EXPECT_TRUE(commands.run(command)) << command;
        return target.calls;
    }
};

using calls = std::vector<std::string>;

// Each busy flag alone against every guarded command: the busy guard (Undo, Start Trace)
// answers all three flags, the file guard (Flat Map, Globe) only opening_file. A refused
// command shows its message and does nothing else: no snapshot, no redraw.
TEST_F(MainCommands, GuardsRefuseWithTheirMessageAndNothingElse) {
    struct row {
        const char* flag;
        int command;
        const char* refusal; // null: the command runs
    };
    const std::vector<row> rows = {
        {"tracing", id::undo, tracing_refusal},
        {"tracing", id::start_trace, tracing_refusal},
        {"tracing", id::flat_map, nullptr},
        {"tracing", id::globe, nullptr},
        {"rotating", id::undo, rotating_refusal},
        {"rotating", id::start_trace, rotating_refusal},
        {"rotating", id::flat_map, nullptr},
        {"rotating", id::globe, nullptr},
        {"opening_file", id::undo, opening_refusal},
        {"opening_file", id::start_trace, opening_refusal},
        {"opening_file", id::flat_map, opening_refusal},
        {"opening_file", id::globe, opening_refusal},
        // Import, Export and Print read or add to the trace list a trace is writing.
        {"tracing", id::import_results, tracing_refusal},
        {"tracing", id::export_traces, tracing_refusal},
        {"tracing", id::print, tracing_refusal},
        {"rotating", id::print, rotating_refusal},
        {"opening_file", id::export_traces, opening_refusal},
        // A watch probes as a trace does: refused while anything is busy.
        {"tracing", id::watch_route, tracing_refusal},
        {"rotating", id::watch_route, rotating_refusal},
        {"opening_file", id::watch_route, opening_refusal},
    };
    for (const row& r : rows) {
        busy.tracing = std::string(r.flag) == "tracing";
        busy.rotating = std::string(r.flag) == "rotating";
        busy.opening_file = std::string(r.flag) == "opening_file";
        const calls got = run(r.command);
        if (r.refusal != nullptr) {
            EXPECT_EQ(got, calls{std::string("error ") + r.refusal}) << r.flag << " " << r.command;
        } else {
            ASSERT_FALSE(got.empty()) << r.flag << " " << r.command;
            EXPECT_EQ(got.front(), "push") << r.flag << " " << r.command;
        }
    }
    EXPECT_STREQ(tracing_refusal, "Trace currently running");
    EXPECT_STREQ(rotating_refusal, "Map is still begin rotated");
    EXPECT_STREQ(opening_refusal, "Opening a file");
}

TEST_F(MainCommands, OneMessageInOrderOfPrecedence) {
    busy.tracing = 1;
    busy.rotating = 1;
    busy.opening_file = 1;
    EXPECT_EQ(run(id::start_trace), calls{"error Trace currently running"});
    EXPECT_EQ(run(id::undo), calls{"error Trace currently running"});
    // The file guard asks opening_file alone.
    EXPECT_EQ(run(id::globe), calls{"error Opening a file"});
    busy.tracing = 0;
    EXPECT_EQ(run(id::undo), calls{"error Map is still begin rotated"});
    busy.rotating = 0;
    EXPECT_EQ(run(id::undo), calls{"error Opening a file"});
    busy.opening_file = 0;
    EXPECT_EQ(run(id::undo), (calls{"undo", "scroll", "redraw"}));
    EXPECT_EQ(run(id::start_trace), calls{"trace"});
    EXPECT_EQ(run(id::watch_route), calls{"watch"});
}

// What each unguarded command runs, in order.
TEST_F(MainCommands, EachCommandRunsItsOperationsInOrder) {
    struct row {
        int command;
        calls expected;
    };
    const std::vector<row> rows = {
        {id::new_traces, {"discard?", "new", "forget", "redraw"}},
        {id::open, {"forget", "open while opening_file=1"}},
        {id::save, {"save"}},
        {id::save_as, {"save as"}},
        {id::import_results, {"import"}},
        {id::export_traces, {"export"}},
        {id::print, {"print"}},
        {id::quit, {"quit"}},
        {id::reset_view, {"push", "reset", "redraw", "scroll"}},
        {id::cities, {"push", "check 30001 on", "redraw"}},
        {id::coastlines, {"push", "check 30002 off", "redraw"}},
        {id::boundaries, {"push", "check 30003 off", "redraw"}},
        {id::rivers, {"push", "check 30004 off", "redraw"}},
        {id::auto_rotation, {"push", "rotate"}},
        {id::stop_rotation, {"stop rotation", "enable 30008 off", "enable 30007 on"}},
        {id::clear_traces, {"discard?", "clear", "redraw"}},
        {id::stop_trace, {"stop"}},
        // No snapshot and no redraw for the DNS LOC switch.
        {id::loc_records, {"check 40004 off"}},
        {id::fast_trace, {"check 40005 on"}},
        {id::help, {"help"}},
        {id::about, {"about"}},
    };
    view->options.show_coastlines = 1;
    view->options.show_boundaries = 1;
    view->options.show_rivers = 1;
    view->options.use_loc_records = 1;
    for (const row& r : rows) EXPECT_EQ(run(r.command), r.expected) << r.command;
    EXPECT_EQ(busy.opening_file, 0);
    EXPECT_EQ(view->options.show_cities, 1);
    EXPECT_EQ(view->options.show_coastlines, 0);
    EXPECT_EQ(view->options.use_loc_records, 0);
    EXPECT_EQ(fast_mode, 1);
    // A second toggle turns each back.
    EXPECT_EQ(run(id::cities), (calls{"push", "check 30001 off", "redraw"}));
    EXPECT_EQ(run(id::fast_trace), calls{"check 40005 off"});
    EXPECT_EQ(fast_mode, 0);
    EXPECT_FALSE(commands.run(10009));
    EXPECT_FALSE(commands.run(0));
}

// New and Clear Trace(s) ask whether the traces held may go; declined, neither drops them,
// forgets the view history or redraws.
TEST_F(MainCommands, NewAndClearKeepTheTracesWhenTheyMayNotGo) {
    target.discard_answer = false;
    EXPECT_EQ(run(id::new_traces), calls{"discard?"});
    EXPECT_EQ(run(id::clear_traces), calls{"discard?"});
    // Open and Quit ask in their own steps (after the file dialog, on closing the window).
    EXPECT_EQ(run(id::open), (calls{"forget", "open while opening_file=1"}));
    EXPECT_EQ(run(id::quit), calls{"quit"});
}

TEST_F(MainCommands, ProjectionSwitchesAndTheirCheckMarks) {
    // The globe: both marks, the view reset, then the whole world as the visible extent.
    view->view.update([](view_t& v) { v.visible_width = 100; });
    EXPECT_EQ(run(id::globe),
              (calls{"push", "check 30006 on", "check 30005 off", "reset", "scroll", "redraw", "scroll"}));
    view_t v = view->view.snapshot();
    EXPECT_EQ(v.globe_mode, 1);
    EXPECT_EQ(v.visible_width, default_world_width);
    EXPECT_EQ(v.visible_height, default_world_height);
    // The shown projection again: only the snapshot, the redraw and the scroll bars.
    EXPECT_EQ(run(id::globe), (calls{"push", "redraw", "scroll"}));
    EXPECT_EQ(run(id::flat_map),
              (calls{"push", "check 30006 off", "check 30005 on", "reset", "scroll", "redraw", "scroll"}));
    v = view->view.snapshot();
    EXPECT_EQ(v.globe_mode, 0);
    // The flat map's extent is the client size after its reset.
    EXPECT_EQ(v.visible_width, 626);
    EXPECT_EQ(run(id::flat_map), (calls{"push", "redraw", "scroll"}));
}

TEST(MainLayout, ChildrenOfTheClientArea) {
    struct row {
        int w, h, s;
        main_layout_t expected;
    };
    const std::vector<row> rows = {
        // The first size of a full-HD screen's window, and a small one.
        {1920, 1030, 22, {{0, 0, 1715, 888}, {1715, 0, 205, 1008}, {0, 888, 1715, 120}, {0, 1008, 1920, 22}}},
        {831, 600, 20, {{0, 0, 626, 460}, {626, 0, 205, 580}, {0, 460, 626, 120}, {0, 580, 831, 20}}},
        // Exactly the strips: the map has no room left.
        {205, 142, 22, {{0, 0, 0, 0}, {0, 0, 205, 120}, {0, 0, 0, 120}, {0, 120, 205, 22}}},
        // Smaller than the strips: sizes held at 0, never negative.
        {100, 60, 22, {{0, 0, 0, 0}, {0, 0, 205, 38}, {0, 0, 0, 38}, {0, 38, 100, 22}}},
        {0, 10, 22, {{0, 0, 0, 0}, {0, 0, 205, 0}, {0, 0, 0, 0}, {0, 0, 0, 22}}},
    };
    for (const row& r : rows) {
        const main_layout_t got = main_layout(r.w, r.h, r.s);
        EXPECT_EQ(got.map, r.expected.map) << r.w << "x" << r.h;
        EXPECT_EQ(got.panel, r.expected.panel) << r.w << "x" << r.h;
        EXPECT_EQ(got.output, r.expected.output) << r.w << "x" << r.h;
        EXPECT_EQ(got.status, r.expected.status) << r.w << "x" << r.h;
    }
}

// A trace output window dragged to another height: the map gives or takes the difference;
// a height beyond the room leaves the map none, one below 0 is taken as 0.
TEST(MainLayout, OutputHeightTheUserChose) {
    struct row {
        int output_h;
        pane_rect map, output;
    };
    const std::vector<row> rows = {
        {200, {0, 0, 626, 380}, {0, 380, 626, 200}},
        {40, {0, 0, 626, 540}, {0, 540, 626, 40}},
        {700, {0, 0, 626, 0}, {0, 0, 626, 580}},
        {-5, {0, 0, 626, 580}, {0, 580, 626, 0}},
    };
    for (const row& r : rows) {
        const main_layout_t got = main_layout(831, 600, 20, r.output_h);
        EXPECT_EQ(got.map, r.map) << r.output_h;
        EXPECT_EQ(got.output, r.output) << r.output_h;
        // The side panel and the status bar stay where they are.
        EXPECT_EQ(got.panel, (pane_rect{626, 0, 205, 580})) << r.output_h;
        EXPECT_EQ(got.status, (pane_rect{0, 580, 831, 20})) << r.output_h;
    }
}

} // namespace
} // namespace hop
