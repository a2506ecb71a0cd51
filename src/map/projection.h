#pragma once
// The map's projection, chosen once from the view: the flat map or the globe. Both siblings
// answer the same questions the renderers ask (where a position or a world point lands on the
// screen, whether it is visible there, which cells and which level of detail to draw), so no
// renderer looks at globe_mode itself.

#include <cstddef>
#include <cstdint>
#include <variant>

#include "map/geometry.h"
#include "map/view_state.h"

namespace hop {

// The flat map: the visible window stretched over a W by H canvas from the top-left corner.
class flat_projection {
public:
    explicit flat_projection(const view_t& view);
    const view_t& view() const { return view_; }

    // The level of map data drawn, and the one marker and label sizes follow: detail_level.
    std::size_t level() const { return level_; }
    // Map position to canvas pixels, rounded; always visible.
    bool position_to_screen(map_position p, std::int32_t& x, std::int32_t& y) const;
    // World units to canvas pixels (reals); always visible. A point west of view_left is
    // carried one world width east (world_to_canvas).
    bool world_to_screen(double& x, double& y) const {
        world_to_canvas(x, y, view_, scales_);
        return true;
    }
    // Whether cell (i, j) of an N by N grid with cells of S units meets the window.
    bool cell_visible(std::int32_t i, std::int32_t j, std::int32_t n, std::int32_t s) const;
    // Flat frames choose their level of detail from the zoom.
    static void prepare_frame(view_t& view);

private:
    view_t view_;
    canvas_scales scales_;
    std::size_t level_;
};

// The globe: a sphere of radius R about the middle of the client area, showing the half of the
// turned world between W / 4 and 3W / 4.
class globe_projection {
public:
    explicit globe_projection(const view_t& view) : view_(view) {}
    const view_t& view() const { return view_; }

    // The globe always draws the Low level.
    std::size_t level() const { return 0; }
    // A map position to globe pixels, rounded; false on the far side. The visible window
    // spans the whole world and carries the turn, so the position's canvas point is already
    // the turned world point.
    bool position_to_screen(map_position p, std::int32_t& x, std::int32_t& y) const;
    // An unturned world point (map data) to globe pixels (reals): carried by the turn
    // (lon_offset, lat_offset), then world_to_globe; false, and the point left as turned, on
    // the far side.
    bool world_to_screen(double& x, double& y) const;
    // Every cell is drawn on the globe; hidden points are dropped one by one.
    bool cell_visible(std::int32_t, std::int32_t, std::int32_t, std::int32_t) const { return true; }
    // The globe keeps the level the flat map last chose.
    static void prepare_frame(view_t&) {}

    // Whether a map position, carried by lon_offset alone, lies on the visible half (the test
    // for the ends of a route arc).
    bool turned_position_visible(map_position p) const;

private:
    view_t view_;
};

// 1 when cell (i, j) of an N by N grid with cells of S units meets the visible window,
// borders included (the flat map's test; with wraps, either part of the window counts).
int cell_in_view(std::int32_t i, std::int32_t j, std::int32_t n, std::int32_t s, const view_t& view);

using projection = std::variant<flat_projection, globe_projection>;

// The projection of the view: the globe when globe_mode is set (any value but 0), else the
// flat map. The one place that reads globe_mode.
projection projection_of(const view_t& view);

// The projection's level of detail, and the view it was made from.
std::size_t projection_level(const projection& p);
const view_t& projection_view(const projection& p);

} // namespace hop
