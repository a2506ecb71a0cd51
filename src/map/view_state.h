#pragma once
// What part of the world is shown, how and at what size (the view, read and changed as one
// value by every thread), and what the map draws (the display options). Also map positions,
// the integer earth coordinate of hops and cities. The loaded map data is map/map_layers.h's,
// the pens and the picture render/map_canvas.h's, the busy flags tracing/busy_state.h's and
// the plotted trace the trace store's.

#include <cstdint>
#include <mutex>

#include "base/shared_int.h"

namespace hop {

// Map position: x = 0 at 180 degrees west growing east, y = 0 at 90 degrees north growing
// south, 65536 units per 360 degrees of longitude and per 180 degrees of latitude.
struct map_position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const map_position&, const map_position&) = default;
};

constexpr std::int32_t map_units = 256 * 256;

// Degrees east and north positive; each coordinate rounded by adding 0.5 and truncating
// (a value beyond the 32-bit range is held at its end).
map_position position_from_degrees(double longitude, double latitude);

constexpr std::int32_t default_world_width = 831;
constexpr std::int32_t default_world_height = 572;

// The view: projection, visible window, turn, zoom and sizes. A plain value that the geometry
// operations read and change; the program shares one through shared_view.
struct view_t {
    std::int32_t globe_mode = 0; // 0 flat map, 1 globe
    std::int32_t wraps = 0;      // 1 when the window runs past the east edge; view_right is then stored less W
    std::int32_t world_width = 0;
    std::int32_t world_height = 0;
    std::int32_t visible_width = 0; // world units covered by the client area's width
    std::int32_t visible_height = 0;
    std::int32_t client_width = 0; // map window client size in pixels
    std::int32_t client_height = 0;
    std::int32_t lon_offset = 0; // turn by scrolling and globe turning, world units, 0 to W
    std::int32_t lat_offset = 0; // vertical offset, world units, no wrap
    std::int32_t zoom = 0;
    std::int32_t detail_level = 0;     // flat-map level drawn: 0 Low, 1 Medium, 2 High
    std::int32_t zoom_limit_level = 0; // index into zoom_table: 3 with all levels loaded
    std::int32_t globe_radius = 0;     // pixels
    std::int32_t view_left = 0;        // the visible window, world units
    std::int32_t view_top = 0;
    std::int32_t view_right = 0;
    std::int32_t view_bottom = 0;
    // The flat map's drawing in pixels, from the client area's top-left corner: the visible
    // window is stretched over it. 0 stands for W by H (one pixel per world unit at zoom 1).
    std::int32_t canvas_width = 0;
    std::int32_t canvas_height = 0;
    friend bool operator==(const view_t&, const view_t&) = default;
};

// The view as the threads share it. The UI thread zooms, scrolls, resizes and switches the
// projection, the rotation thread turns the globe, and a trace worker draws new hops: each
// takes a whole copy or changes the view as a whole under one small lock, so a drawer never
// sees half of a change (a window moved but its wrap flag not yet, say).
class shared_view {
public:
    view_t snapshot() const {
        std::lock_guard guard(lock_);
        return value_;
    }

    // Runs fn(view_t&) with the lock held and returns what fn returns. fn only computes: it
    // must not wait, draw or call out to the user (update_zoom's notices are given after).
    template <class F>
    decltype(auto) update(F&& fn) {
        std::lock_guard guard(lock_);
        return fn(value_);
    }

private:
    mutable std::mutex lock_;
    view_t value_;
};

// What the map draws; each switch is read and written whole on its own.
struct options_t {
    shared_int show_cities;
    shared_int show_coastlines;
    shared_int show_boundaries;
    shared_int show_rivers;
    shared_int use_loc_records; // look for DNS LOC records before the location table
};

// The view and the display options, shared by the windows, the trace store and the rotation.
struct view_state {
    shared_view view;
    options_t options;
};

} // namespace hop
