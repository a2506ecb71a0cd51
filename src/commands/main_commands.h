#pragma once
// The main window's commands as plain logic over the view, the options and the busy flags:
// the guards that refuse a command while a trace runs, the map turns by itself or a file is
// being opened; which operations each command runs and in which order; the check marks and
// greyed items it changes; and the layout arithmetic of the main window's children. The
// window only forwards to this, so all of it is tested without widgets.

#include <cstdint>
#include <string_view>

#include "commands/menu_state.h"
#include "commands/menu_table.h"
#include "map/view_state.h"
#include "tracing/busy_state.h"

namespace hop {

// The messages of a refused command, in order of precedence.
inline constexpr const char* tracing_refusal = "Trace currently running";
inline constexpr const char* rotating_refusal = "Map is still begin rotated";
inline constexpr const char* opening_refusal = "Opening a file";

// What the commands reach besides the menu (a menu_state of its own): the message box, the
// map window, the view history, the traces and files, the rotation, help and about,
// quitting. The main window implements it; pieces not built yet (the view history, trace
// files, rotation, help, about) are hooks there until they come.
class command_target {
public:
    virtual ~command_target() = default;

    virtual void show_error(std::string_view text) = 0;

    virtual void redraw_map() = 0;
    virtual void update_scroll_bars() = 0;
    // Whole world, no turn, visible extent = the map window's client size.
    virtual void reset_view() = 0;

    virtual void push_view() = 0;
    virtual void clear_view_history() = 0;
    virtual void undo_view() = 0;

    // Whether the traces held may go: true when nothing unsaved is held, else the user's
    // answer to the question that offers to save them first (false: keep everything).
    virtual bool may_discard_traces() = 0;
    virtual void new_traces() = 0;
    virtual void open_traces() = 0;
    virtual void save_traces() = 0;
    virtual void save_traces_as() = 0;
    // Asks for a file of other tools' traceroute results and adds them to the trace list.
    virtual void import_results() = 0;
    // Asks for a file and writes the traces (CSV, GeoJSON, KML) or the map (PNG, SVG, PDF).
    virtual void export_traces() = 0;
    // Prints the map and the hops of the traces held.
    virtual void print_traces() = 0;
    virtual void clear_traces() = 0;
    virtual void start_trace() = 0;
    // Asks for a destination and watches the route to it until stopped.
    virtual void watch_route() = 0;
    virtual void request_stop() = 0;

    virtual void start_rotation() = 0;
    virtual void stop_rotation() = 0;
    virtual void show_help() = 0;
    virtual void show_about() = 0;
    virtual void quit() = 0;
};

// The busy guard: the message of the first busy flag set (tracing, rotating, opening_file),
// or null when none is. The file guard tests opening_file alone.
const char* busy_refusal(const busy_state& busy);
const char* file_refusal(const busy_state& busy);

// Flips `option` between 0 and 1 and sets the check mark of item `id` to match.
void toggle_option(menu_state& menu, int id, shared_int& option);
void toggle_option(menu_state& menu, int id, std::int32_t& option);

// The flat map, or the globe (its visible extent the whole world); nothing when that
// projection is already shown.
void show_flat_map(shared_view& view, command_target& target, menu_state& menu);
void show_globe(shared_view& view, command_target& target, menu_state& menu);

class main_commands {
public:
    // `fast_mode` is the settings' "Fast Mode" that the Fast Trace item toggles; `menu` is
    // the menu whose check marks and greyed items the commands change.
    main_commands(view_state& view, busy_state& busy, std::int32_t& fast_mode, command_target& target, menu_state& menu)
        : view_(view), busy_(busy), fast_mode_(fast_mode), target_(target), menu_(menu) {}

    // Runs command `id` as the menu, an accelerator or the button bar sends it. A refused
    // command shows its one message and changes nothing else. Returns false for an
    // identifier that is no command.
    bool run(int id);

private:
    bool refused(const char* message);

    view_state& view_;
    busy_state& busy_;
    std::int32_t& fast_mode_;
    command_target& target_;
    menu_state& menu_;
};

// ---- Layout ----

inline constexpr int panel_width = 205;
inline constexpr int output_height = 120;

struct pane_rect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const pane_rect&, const pane_rect&) = default;
};

struct main_layout_t {
    pane_rect map, panel, output, status;
    friend bool operator==(const main_layout_t&, const main_layout_t&) = default;
};

// The children of a client area w by h whose status bar is s high: the map at the top left,
// the side panel 205 wide on the right down to the status bar, the trace output window
// `output_h` high (120 unless the user dragged it; below 0 taken as 0) under the map, the
// status bar along the bottom. A client area too small for the strips gives sizes held at 0,
// never negative; each pane then starts where the one before it ends.
main_layout_t main_layout(int w, int h, int s, int output_h = output_height);

} // namespace hop
