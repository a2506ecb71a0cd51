/*
 * Keeps the stack behind Undo: it copies the view and the display switches into a snapshot before
 * a change, and on undo writes the newest one back and sets the menu's check marks to match. A new
 * snapshot field has to be added both where it is read and where it is written back, or undo
 * silently loses it.
 */
#include "commands/view_history.h"

#include <new>

namespace hop {

view_snapshot snapshot_of(const view_state& view) {
    // One copy of the whole view, so that a turn by the rotation thread cannot fall between two
    // fields.
    const view_t v = view.view.snapshot();
    const options_t& o = view.options;
    view_snapshot s;
    s.globe_mode = v.globe_mode;
    s.wraps = v.wraps;
    s.show_cities = o.show_cities;
    s.show_coastlines = o.show_coastlines;
    s.show_boundaries = o.show_boundaries;
    s.show_rivers = o.show_rivers;
    s.lon_offset = v.lon_offset;
    s.lat_offset = v.lat_offset;
    s.zoom = v.zoom;
    s.visible_width = v.visible_width;
    s.visible_height = v.visible_height;
    s.view_left = v.view_left;
    s.view_top = v.view_top;
    s.view_right = v.view_right;
    s.view_bottom = v.view_bottom;
    return s;
}

void restore_snapshot(const view_snapshot& s, view_state& view) {
    view.view.update([&](view_t& v) {
        v.globe_mode = s.globe_mode;
        v.wraps = s.wraps;
        v.lon_offset = s.lon_offset;
        v.lat_offset = s.lat_offset;
        v.zoom = s.zoom;
        v.visible_width = s.visible_width;
        v.visible_height = s.visible_height;
        v.view_left = s.view_left;
        v.view_top = s.view_top;
        v.view_right = s.view_right;
        v.view_bottom = s.view_bottom;
    });
    options_t& o = view.options;
    o.show_cities = s.show_cities;
    o.show_coastlines = s.show_coastlines;
    o.show_boundaries = s.show_boundaries;
    o.show_rivers = s.show_rivers;
}

bool view_history::push_view(const view_state& view, menu_state& menu) {
    const bool was_empty = snapshots_.empty();
    try {
        // If the vector cannot grow, push_back leaves it unchanged, so the older snapshots can
        // still be undone.
        snapshots_.push_back(snapshot_of(view));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (was_empty) menu.enable_item(command_id::undo, true);
    return true;
}

bool view_history::undo_view(view_state& view, menu_state& menu) {
    if (snapshots_.empty()) return false;
    // A copy, because pop_back destroys the element while the check marks below still need its
    // fields.
    const view_snapshot s = snapshots_.back();
    restore_snapshot(s, view);
    snapshots_.pop_back();
    if (snapshots_.empty()) menu.enable_item(command_id::undo, false);

    const bool globe = s.globe_mode != 0;
    menu.check_item(command_id::globe, globe);
    menu.check_item(command_id::flat_map, !globe);
    menu.check_item(command_id::cities, s.show_cities != 0);
    menu.check_item(command_id::coastlines, s.show_coastlines != 0);
    menu.check_item(command_id::boundaries, s.show_boundaries != 0);
    menu.check_item(command_id::rivers, s.show_rivers != 0);
    return true;
}

void view_history::clear_view_history() {
    snapshots_.clear();
    // clear() alone keeps the capacity; this asks the vector to give the memory back as well.
    snapshots_.shrink_to_fit();
}

void reset_view_command(view_history& history, view_state& view, menu_state& menu, zoom_notices& notices) {
    // The push comes first, to catch the view before the reset changes it. Its result is not used:
    // with no memory for a snapshot the reset still goes ahead.
    history.push_view(view, menu);
    reset_view(view.view, notices);
}

} // namespace hop
