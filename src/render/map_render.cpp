#include "render/map_render.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <variant>
#include <vector>

#include "base/truncate.h"
#include "map/geometry.h"
#include "render/city_render.h"
#include "render/trace_render.h"

namespace hop {

namespace {

// The view a full repaint draws: one copy, taken after the projection has prepared it (the
// flat map chooses its level of detail from the zoom and keeps it in the view for the hops
// drawn later).
view_t frame_view(shared_view& view) {
    return view.update([](view_t& v) {
        std::visit([&v](const auto& p) { p.prepare_frame(v); }, projection_of(v));
        return v;
    });
}

void draw_background(const flat_projection&, drawing_surface&) {}
void draw_background(const globe_projection& p, drawing_surface& dc) {
    draw_globe_disc(p.view(), p.view().client_width / 2, p.view().client_height / 2, dc);
}

} // namespace

void draw_map(const map_layers& maps, view_state& state, const map_canvas& canvas, const trace_t* trace,
              drawing_surface& dc, std::span<const extra_route> extra) {
    const view_t view = frame_view(state.view);
    const projection proj = projection_of(view);
    const map_canvas& objects = canvas;
    dc.fill_rect(0, 0, view.client_width, view.client_height, black_brush.colour);
    std::visit([&dc](const auto& p) { draw_background(p, dc); }, proj);

    // The feature layers in drawing order: later layers cover earlier ones.
    struct layer {
        const shared_int& shown;
        const pen_t& pen;
        const std::array<map_level, 3>& levels;
    };
    const layer layers[] = {
        {state.options.show_coastlines, objects.coast_pen, maps.coastline_levels},
        {state.options.show_rivers, objects.river_pen, maps.river_levels},
        {state.options.show_boundaries, objects.boundary_pen, maps.boundary_levels},
    };
    const std::size_t level = projection_level(proj);
    for (const layer& l : layers) {
        if (!l.shown) continue;
        dc.select_pen(l.pen);
        const map_level& data = l.levels[level];
        draw_feature_level(data, 0, data.grid_size, proj, dc);
    }
    if (state.options.show_cities) {
        dc.select_pen(objects.city_pen);
        dc.select_brush(objects.city_brush);
        // The High level shows the Medium list; list 2 is never drawn.
        draw_cities(maps.city_lists[level == 0 ? 0 : 1], proj, dc);
    }
    draw_extra_routes(extra, proj, dc);
    draw_trace(trace, objects, proj, dc);
}

void draw_globe_disc(const view_t& view, int cx, int cy, drawing_surface& dc) {
    constexpr int ring_step = 5;
    // The shade follows a sine from 0 at the rim to 0.785 radians (the disc's own figure for
    // about pi / 4) at the centre, scaled by 128: it brightens fast at the rim, slowly inside.
    constexpr double shade_span = 0.785;
    constexpr double shade_range = 128;
    const int r = view.globe_radius;
    const double step = shade_span / r;
    auto shade = [](int d) { return rgb(0, static_cast<unsigned>(d / 2 + 30), static_cast<unsigned>(d + 30)); };
    // The ring at offset o from the rim takes the shade worked out after the ring before it:
    // the rim 0, then sin((o - 4) x step) for o = 5, 10, ...
    std::vector<colour_t> rings;
    if (r > 0) rings.reserve(static_cast<std::size_t>((r + ring_step - 1) / ring_step));
    int d = 0;
    for (int offset = 0; offset < r; offset += ring_step) {
        rings.push_back(shade(d));
        d = static_cast<int>(std::sin((offset + 1) * step) * shade_range);
    }
    dc.shaded_disc(cx, cy, r, ring_step, rings);
}

namespace {

// A polyline walk's start point, absent until the first point that counts.
struct start_point {
    bool set = false;
    std::int32_t x = 0, y = 0;
};

void line(drawing_surface& dc, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    dc.move_to(x1, y1);
    dc.line_to(x2, y2);
}

// The segment from the start point to a new point of a polyline, as each projection joins them.
// The flat map draws it only when both ends lie on the canvas, split at the seam where it
// crosses it; the globe joins every two visible points.
void join(const flat_projection& p, drawing_surface& dc, start_point& start, std::int32_t x, std::int32_t y) {
    if (start.set && inside_canvas(start.x, start.y, x, y, p.view())) {
        split_at_seam(start.x, start.y, x, y, p.view(), dc);
        line(dc, start.x, start.y, x, y);
    }
    start = {true, x, y};
}

void join(const globe_projection&, drawing_surface& dc, start_point& start, std::int32_t x, std::int32_t y) {
    if (start.set) line(dc, start.x, start.y, x, y);
    start = {true, x, y};
}

template <class Projection>
void walk_level(const map_level& level, std::int32_t first, std::int32_t end, const Projection& proj,
                drawing_surface& dc) {
    const view_t& view = proj.view();
    const std::int32_t n = level.grid_size;
    const std::int32_t s = level.cell_size;
    const double units = static_cast<double>(n) * s;
    const double ux = view.world_width / units;
    const double uy = view.world_height / units;
    const std::uint32_t* cell_starts = level.cell_starts.data();
    const std::uint32_t* point_starts = level.point_starts.data();
    const std::uint8_t* points = level.point_store.data();
    const std::size_t polylines = level.polyline_total();
    const std::size_t point_bytes = level.point_store.size();

    for (std::int32_t i = first; i < end; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            if (!proj.cell_visible(i, j, n, s)) continue;
            const std::size_t cell = static_cast<std::size_t>(i) * n + j;
            const std::uint32_t p_from = cell_starts[cell], p_to = cell_starts[cell + 1];
            if (p_to <= p_from || p_to > polylines) continue;
            for (std::uint32_t p = p_from; p < p_to; ++p) {
                const std::uint32_t at = point_starts[p], until = point_starts[p + 1];
                if (until <= at || until > point_bytes) continue;
                const std::int32_t count = static_cast<std::int32_t>((until - at) / 2);
                const std::uint8_t* pt = points + at;
                start_point start;
                for (std::int32_t k = 0; k < count; ++k, pt += 2) {
                    double x = (pt[0] + static_cast<double>(i) * s) * ux;
                    double y = (static_cast<double>(s) * (n - j) - pt[1]) * uy;
                    // A point hidden behind the globe is skipped; the start point stays.
                    if (!proj.world_to_screen(x, y)) continue;
                    join(proj, dc, start, round_half(x), round_half(y));
                }
            }
        }
    }
}

} // namespace

void draw_feature_level(const map_level& level, std::int32_t first, std::int32_t end, const projection& proj,
                        drawing_surface& dc) {
    const std::int32_t n = level.grid_size;
    const std::int32_t s = level.cell_size;
    // A level that did not load has nothing to draw. The loader's blocks fit together; every
    // index is still checked where it is used, so a level made any other way cannot send the
    // walk outside its blocks.
    if (n <= 0 || s <= 0 || level.cell_count() != static_cast<std::size_t>(n) * static_cast<std::size_t>(n)) return;
    if (first < 0) first = 0;
    if (end > n) end = n;
    std::visit([&](const auto& p) { walk_level(level, first, end, p, dc); }, proj);
}

int inside_canvas(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, const view_t& view) {
    const std::int32_t w = canvas_pixels_x(view), h = canvas_pixels_y(view);
    auto in = [&](std::int32_t x, std::int32_t y) { return x >= 0 && x <= w && y >= 0 && y <= h; };
    return in(x1, y1) && in(x2, y2) ? 1 : 0;
}

void split_at_seam(std::int32_t& start_x, std::int32_t start_y, std::int32_t end_x, std::int32_t end_y,
                   const view_t& view, drawing_surface& dc) {
    if (std::abs(static_cast<std::int64_t>(start_x) - end_x) <= 100) return;
    // Canvas pixels are compared with the window's edges in world units as plain numbers (at
    // the drawing's scale, which is one pixel per unit unless the map is fitted to the window).
    const std::int32_t w = canvas_pixels_x(view), left = view.view_left, right = view.view_right;
    const double per_unit = view.world_width > 0 ? static_cast<double>(w) / view.world_width : 1.0;
    auto within = [per_unit](std::int32_t x, std::int32_t lo, std::int32_t hi) {
        return x >= lo * per_unit && x <= hi * per_unit;
    };
    bool pass = false;
    if (view.wraps == 1) {
        auto in_either = [&](std::int32_t x) { return within(x, 0, right) || within(x, left, w); };
        pass = in_either(start_x) && in_either(end_x);
    }
    if (!pass) pass = within(start_x, left, right) && within(end_x, left, right);
    if (!pass) return;
    if (start_x < end_x) {
        line(dc, start_x, start_y, 0, end_y);
        start_x = w;
    } else {
        line(dc, start_x, start_y, w, end_y);
        start_x = 0;
    }
}

} // namespace hop
