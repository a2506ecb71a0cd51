#pragma once
// Test doubles for what the side panel reaches: the main window's actions and the start-up
// progress, each recording its calls as short texts in order; and a trace store with no
// windows around it.

#include <string>
#include <string_view>
#include <vector>

#include "desktop/panel/button_bar.h"
#include "map/load_progress.h"
#include "tracing/hop_resolver.h"
#include "tracing/trace_sinks.h"
#include "tracing/trace_store.h"

namespace hop::test {

// "command ID", "request_stop", "stop_rotation", "error TEXT".
class recorded_actions final : public panel_actions {
public:
    std::vector<std::string> calls;
    void send_command(int id) override { calls.push_back("command " + std::to_string(id)); }
    void request_stop() override { calls.push_back("request_stop"); }
    void stop_rotation() override { calls.push_back("stop_rotation"); }
    void show_error(std::string_view text) override { calls.push_back("error " + std::string(text)); }
};

// "stage TEXT", "range LOW HIGH", "step N", "error TEXT".
class recorded_progress final : public load_progress {
public:
    std::vector<std::string> calls;
    void progress_stage(std::string_view text) override { calls.push_back("stage " + std::string(text)); }
    void progress_range(int low, int high) override {
        calls.push_back("range " + std::to_string(low) + " " + std::to_string(high));
    }
    void progress_step(int n) override { calls.push_back("step " + std::to_string(n)); }
    void show_error(std::string_view text) override { calls.push_back("error " + std::string(text)); }
};

class no_map final : public map_picture {
public:
    void draw_marker(const view_state&, map_position, bool) override {}
    void draw_route(const view_state&, map_position, map_position, bool) override {}
    void draw_label(const view_state&, std::string_view, int, map_position, colour_t, bool) override {}
    void redraw_map() override {}
};

// A store whose rows, lines, map and shell go nowhere.
struct quiet_store {
    view_state view;
    busy_state busy;
    null_hop_resolver resolver;
    no_windows windows;
    no_map map;
    trace_store store{view, busy, resolver, {windows, windows, map, windows}};
};

} // namespace hop::test
