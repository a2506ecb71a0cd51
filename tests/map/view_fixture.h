#pragma once
// The view as the map window's size event leaves it, for the geometry, projection and
// renderer tests.

#include <cstdint>

#include "map/geometry.h"
#include "map/view_state.h"

namespace hop::test {

// The whole 831 by 572 world in a client area of the given size, no turn, the globe radius
// for that size, and the zoom limited by zoom_limit_level.
inline view_t sized_view(std::int32_t client_w, std::int32_t client_h, std::int32_t globe_mode = 0,
                         std::int32_t limit_level = 3) {
    view_t v;
    v.world_width = default_world_width;
    v.world_height = default_world_height;
    v.client_width = client_w;
    v.client_height = client_h;
    v.zoom_limit_level = limit_level;
    v.globe_mode = globe_mode;
    update_globe_radius(v);
    reset_view(v);
    return v;
}

// Sets the visible window (world units) and its wrap flag, nothing else.
inline void set_window(view_t& v, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                       std::int32_t wraps = 0) {
    v.view_left = left;
    v.view_top = top;
    v.view_right = right;
    v.view_bottom = bottom;
    v.wraps = wraps;
}

} // namespace hop::test
