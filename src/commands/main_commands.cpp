/*
 * Turns a menu command's identifier into an ordered series of calls on the command_target, with
 * changes to the view, the options and the menu between them. A guarded command first asks
 * busy_refusal or file_refusal for a message; refused shows it and ends the command before
 * anything is touched. Commands that alter the picture call push_view before the change, so the
 * history holds the earlier state. The last function only does arithmetic: it splits a client area
 * into four panes.
 */
#include "commands/main_commands.h"

#include <algorithm>

namespace hop {

namespace id = command_id;

const char* busy_refusal(const busy_state& busy) {
    if (busy.tracing != 0) return tracing_refusal;
    if (busy.rotating != 0) return rotating_refusal;
    return file_refusal(busy);
}

const char* file_refusal(const busy_state& busy) { return busy.opening_file != 0 ? opening_refusal : nullptr; }

namespace {

// Serves both the lock-free shared_int options and the plain integer behind fast mode. Any nonzero
// value counts as on, so 5 becomes 0 and the next flip gives 1; the check mark is set from the
// same result and can't drift from it.
template <class Switch>
void flip(menu_state& menu, int item, Switch& option) {
    const bool on = option == 0;
    option = on ? 1 : 0;
    menu.check_item(item, on);
}

} // namespace

void toggle_option(menu_state& menu, int item, shared_int& option) { flip(menu, item, option); }
void toggle_option(menu_state& menu, int item, std::int32_t& option) { flip(menu, item, option); }

void show_flat_map(shared_view& view, command_target& target, menu_state& menu) {
    if (view.snapshot().globe_mode == 0) return;
    view.update([](view_t& v) { v.globe_mode = 0; });
    menu.check_item(id::globe, false);
    menu.check_item(id::flat_map, true);
    target.reset_view();
    target.update_scroll_bars();
}

void show_globe(shared_view& view, command_target& target, menu_state& menu) {
    if (view.snapshot().globe_mode == 1) return;
    view.update([](view_t& v) { v.globe_mode = 1; });
    menu.check_item(id::globe, true);
    menu.check_item(id::flat_map, false);
    target.reset_view();
    // Must follow reset_view, which sets the visible extent to the window's client size and would
    // overwrite the whole-world extent. The scroll bars come last because they depend on it.
    view.update([](view_t& v) {
        v.visible_width = v.world_width;
        v.visible_height = v.world_height;
    });
    target.update_scroll_bars();
}

// True means the caller must stop. run still returns true then, since the command was recognised.
bool main_commands::refused(const char* message) {
    if (message == nullptr) return false;
    target_.show_error(message);
    return true;
}

bool main_commands::run(int command) {
    command_target& t = target_;
    switch (command) {
    case id::new_traces:
        // Declined, New leaves the traces, the view and its history as they are.
        if (!t.may_discard_traces()) return true;
        t.new_traces();
        t.clear_view_history();
        t.redraw_map();
        return true;
    case id::open:
        // Stays set until open_traces returns, so a guarded command run meanwhile is refused with
        // opening_refusal.
        busy_.opening_file = 1;
        t.clear_view_history();
        t.open_traces();
        busy_.opening_file = 0;
        return true;
    case id::save: t.save_traces(); return true;
    case id::save_as: t.save_traces_as(); return true;
    case id::import_results:
    case id::export_traces:
    case id::print:
        // Each reads or adds to the trace list, which a running trace is writing.
        if (refused(busy_refusal(busy_))) return true;
        if (command == id::import_results)
            t.import_results();
        else if (command == id::export_traces)
            t.export_traces();
        else
            t.print_traces();
        return true;
    case id::quit: t.quit(); return true;
    case id::undo:
        if (refused(busy_refusal(busy_))) return true;
        t.undo_view();
        t.update_scroll_bars();
        t.redraw_map();
        return true;
    case id::reset_view:
        t.push_view();
        t.reset_view();
        t.redraw_map();
        t.update_scroll_bars();
        return true;
    case id::cities:
    case id::coastlines:
    case id::boundaries:
    case id::rivers: {
        options_t& o = view_.options;
        // All four operands are shared_int lvalues, so the reference binds to the option itself
        // and the toggle reaches it. The case labels leave only rivers for the last branch.
        shared_int& option = command == id::cities       ? o.show_cities
                             : command == id::coastlines ? o.show_coastlines
                             : command == id::boundaries ? o.show_boundaries
                                                         : o.show_rivers;
        t.push_view();
        toggle_option(menu_, command, option);
        t.redraw_map();
        return true;
    }
    case id::flat_map:
    case id::globe:
        // Tests only the file flag: the projection may change while a trace runs or the map turns.
        if (refused(file_refusal(busy_))) return true;
        t.push_view();
        if (command == id::flat_map)
            show_flat_map(view_.view, t, menu_);
        else
            show_globe(view_.view, t, menu_);
        t.redraw_map();
        t.update_scroll_bars();
        return true;
    case id::auto_rotation:
        t.push_view();
        t.start_rotation();
        return true;
    case id::stop_rotation:
        t.stop_rotation();
        menu_.enable_item(id::stop_rotation, false);
        menu_.enable_item(id::auto_rotation, true);
        return true;
    case id::start_trace:
        if (refused(busy_refusal(busy_))) return true;
        t.start_trace();
        return true;
    case id::clear_traces:
        if (!t.may_discard_traces()) return true;
        t.clear_traces();
        t.redraw_map();
        return true;
    case id::watch_route:
        if (refused(busy_refusal(busy_))) return true;
        t.watch_route();
        return true;
    // Has no busy guard, as it is meant for use while a trace runs.
    case id::stop_trace: t.request_stop(); return true;
    case id::loc_records: toggle_option(menu_, command, view_.options.use_loc_records); return true;
    case id::fast_trace:
        // Read by the next Start Trace; a trace already running keeps its way of probing.
        toggle_option(menu_, command, fast_mode_);
        return true;
    case id::help: t.show_help(); return true;
    case id::about: t.show_about(); return true;
    // Also reached by some identifiers in the command table, such as fit_map and home_position,
    // which have no case here.
    default: return false;
    }
}

main_layout_t main_layout(int w, int h, int s, int output_h) {
    const auto at_least_0 = [](int v) { return std::max(v, 0); };
    // Clamped before use: a height of -10 would otherwise make the map 10 taller than the space
    // above the status bar.
    output_h = at_least_0(output_h);
    main_layout_t l;
    const int map_width = at_least_0(w - panel_width);
    const int above_status = at_least_0(h - s);
    const int map_height = at_least_0(above_status - output_h);
    l.map = {0, 0, map_width, map_height};
    l.panel = {map_width, 0, panel_width, above_status};
    // For 1000 by 700 with a status bar of 20 and output of 120, the map is 795 by 560 and the
    // output starts at y 560. With a height of only 100, 80 remain above the status bar: the map
    // gets 0 and the output is cut to 80.
    l.output = {0, map_height, map_width, std::min(output_h, above_status)};
    l.status = {0, above_status, at_least_0(w), at_least_0(s)};
    return l;
}

} // namespace hop
