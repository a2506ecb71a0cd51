#pragma once
// The view history behind Undo: a stack of copies of the view fields, each taken just before
// a change of what the map shows (zoom, scroll, turn, display switches, flat map or globe),
// newest on top. It has no size limit and lives in memory only.
//
// Left out of a snapshot, and so never undone: the DNS LOC option, the detail level, the zoom
// limit, the globe radius, the client size and the world size, the traces and the busy flags.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "commands/menu_state.h"
#include "commands/menu_table.h"
#include "map/geometry.h"
#include "map/view_state.h"

namespace hop {

// The view fields one Undo step gives back.
struct view_snapshot {
    std::int32_t globe_mode = 0;
    std::int32_t wraps = 0;
    std::int32_t show_cities = 0;
    std::int32_t show_coastlines = 0;
    std::int32_t show_boundaries = 0;
    std::int32_t show_rivers = 0;
    std::int32_t lon_offset = 0;
    std::int32_t lat_offset = 0;
    std::int32_t zoom = 0;
    std::int32_t visible_width = 0;
    std::int32_t visible_height = 0;
    std::int32_t view_left = 0;
    std::int32_t view_top = 0;
    std::int32_t view_right = 0;
    std::int32_t view_bottom = 0;
    friend bool operator==(const view_snapshot&, const view_snapshot&) = default;
};

// The snapshot fields of `view` as they are now (the view's part read as one value).
view_snapshot snapshot_of(const view_state& view);
// Writes every field of `snapshot` back into `view` (the view's part changed as one value);
// the other fields stay as they are.
void restore_snapshot(const view_snapshot& snapshot, view_state& view);

// The history greys and enables Undo on the main window's menu, and sets the check marks of
// the four display switches, Flat Map and Globe.
class view_history {
public:
    // Saves the current view as the newest snapshot; the push onto an empty history enables
    // Undo. False when no memory was left for it: the history is as it was, and the change
    // about to come cannot be undone.
    bool push_view(const view_state& view, menu_state& menu);
    // Restores the newest snapshot into `view` and removes it, greys Undo when that emptied
    // the history, and puts the check marks of Flat Map, Globe and the four display switches
    // in line with the restored fields. Nothing at all with an empty history (false). Neither
    // redraws nor touches the scroll bars: the caller does.
    bool undo_view(view_state& view, menu_state& menu);
    // Releases every snapshot. The Undo item is left as it is.
    void clear_view_history();

    bool empty() const { return snapshots_.empty(); }
    std::size_t size() const { return snapshots_.size(); }

private:
    std::vector<view_snapshot> snapshots_; // oldest first, newest at the back
};

// Reset View: a snapshot for Undo, then the whole world with no turn (reset_view, whose zoom
// notices go to `notices`). The caller redraws the map and updates the scroll bars.
void reset_view_command(view_history& history, view_state& view, menu_state& menu, zoom_notices& notices);

} // namespace hop
