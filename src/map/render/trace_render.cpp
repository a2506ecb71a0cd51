#include "map/render/trace_render.h"

#include <cmath>

#include "map/geometry.h"
#include "map/render/drawing_objects.h"
#include "tracing/trace_types.h"

namespace hop {

namespace {

constexpr int marker_radii[3] = {2, 4, 8};
constexpr int label_heights[3] = {9, 14, 18};
constexpr double label_pi = 3.141592;
constexpr int arc_steps = 40;
constexpr double units = 256.0 * 256.0;

std::size_t level_index(const view_state& view) {
    if (view.globe_mode != 0) return 0;
    const std::int32_t d = view.detail_level;
    return d < 0 ? 0 : (d > 2 ? 2 : static_cast<std::size_t>(d));
}

// The screen point of a position: the flat canvas, or the globe (false when hidden there).
// In globe mode the visible window spans the whole world and carries the turn, so the canvas
// position is already the turned world point.
bool screen_point(std::int32_t x, std::int32_t y, const view_state& view, std::int32_t& sx, std::int32_t& sy) {
    position_to_canvas(x, y, view);
    if (view.globe_mode == 0) {
        sx = x;
        sy = y;
        return true;
    }
    double gx = x, gy = y;
    if (!world_to_globe(gx, gy, view)) return false;
    sx = round_half(gx);
    sy = round_half(gy);
    return true;
}

// The route end as the flat map draws it: without the one-world-width carry when the
// carried pixel falls outside an unwrapped window (compared with its edges as plain numbers).
void flat_route_end(std::int32_t px, std::int32_t py, const view_state& view, std::int32_t& x, std::int32_t& y) {
    const double w = view.world_width, h = view.world_height;
    std::int32_t span_x = view.view_right - view.view_left;
    if (view.wraps == 1) span_x += view.world_width;
    const double sx = w / span_x;
    const double sy = h / (view.view_bottom - view.view_top);
    double xw = 0, yw = 0;
    position_to_world(px, py, xw, yw, view);
    double xp = xw - view.view_left;
    const double u = xp;
    const double yp = yw - view.view_top;
    if (xp < 0) xp += w;
    double cx = xp * sx;
    const double cy = yp * sy;
    if (view.wraps == 0 && (cx < view.view_left || cx > view.view_right)) cx = u * sx;
    x = round_half(cx);
    const std::int32_t ry = round_half(cy);
    y = cy <= -32769 ? ry % 32769 : ry;
}

void globe_route(drawing_surface& dc, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                 const view_state& view) {
    const double w = view.world_width, h = view.world_height;
    const double off = view.lon_offset / (w / units);
    auto turned = [&](std::int32_t x) {
        double t = x + off;
        if (t > units)
            t -= units;
        else if (t < 0)
            t += units;
        return t;
    };
    auto angles = [&](double xt, std::int32_t y) {
        const double longitude = xt / (units / 360.0) - 180.0;
        const double latitude = 90.0 - y / (units / 180.0);
        return globe_angles{deg_to_rad(180.0 - longitude), deg_to_rad(latitude)};
    };
    auto visible = [&](std::int32_t x, std::int32_t y) {
        double xw = x * w / units, yw = y * h / units;
        wrap_x_real(xw, view.lon_offset, view);
        return world_to_globe(xw, yw, view) == 1;
    };
    if (!visible(x1, y1) && !visible(x2, y2)) return;

    const int cx = view.client_width / 2, cy = view.client_height / 2;
    const double r = view.globe_radius;
    const arc_frame_t f = arc_frame(angles(turned(x1), y1), angles(turned(x2), y2), r);
    // Ends that coincide or lie opposite each other span no single plane with the centre, and
    // an arccosine argument outside -1..1 has no angle: no arc to draw.
    const double a = f.angle;
    if (!(std::fabs(f.cos_angle) < 1.0 - 1e-12) || !std::isfinite(a) || a <= 0) return;

    const double h0 = r / 5;
    const double k = -4 * h0 / (a * a);
    dc.select_pen(view.route_pen);
    bool started = false;
    std::int32_t sx = 0, sy = 0;
    for (int step = 0; step <= arc_steps; ++step) {
        const double p = step == arc_steps ? a : a * step / arc_steps;
        const double height = (p - a / 2) * (p - a / 2) * k + h0;
        vec3 v{0, std::cos(p) * (r + height), std::sin(p) * (r + height)};
        rotate_about_x(v, f.turn_x);
        rotate_about_z(v, f.turn_z);
        rotate_about_y(v, f.turn_y);
        // Beside the disc, or on its near side; points behind the globe are skipped.
        if (!(v.x * v.x + v.y * v.y >= r * r || v.z <= 0)) continue;
        const std::int32_t px = round_half(v.x + cx), py = round_half(cy - v.y);
        if (started) {
            dc.move_to(sx, sy);
            dc.line_to(px, py);
        }
        started = true;
        sx = px;
        sy = py;
    }
}

} // namespace

int marker_radius(const view_state& view) { return marker_radii[level_index(view)]; }
int label_height(const view_state& view) { return label_heights[level_index(view)]; }

void draw_marker(drawing_surface& dc, std::int32_t x, std::int32_t y, const view_state& view) {
    std::int32_t sx = 0, sy = 0;
    if (!screen_point(x, y, view, sx, sy)) return;
    const int r = marker_radius(view);
    dc.ellipse(sx - r, sy - r, sx + r, sy + r);
}

void draw_route(drawing_surface& dc, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                const view_state& view) {
    if (view.globe_mode != 0) {
        globe_route(dc, x1, y1, x2, y2, view);
        return;
    }
    std::int32_t ax = 0, ay = 0, bx = 0, by = 0;
    flat_route_end(x1, y1, view, ax, ay);
    flat_route_end(x2, y2, view, bx, by);
    dc.move_to(ax, ay);
    dc.line_to(bx, by);
}

void draw_label(drawing_surface& dc, std::string_view text, double angle, std::int32_t x, std::int32_t y,
                const view_state& view, colour_t colour) {
    std::int32_t sx = 0, sy = 0;
    if (!screen_point(x, y, view, sx, sy)) return;
    const int radius = marker_radius(view);

    const int e0 = static_cast<int>(angle * 3600);
    int e = e0;
    font_t font;
    font.height = label_height(view);
    font.escapement = e;
    font.face = label_face;
    const font_t kept = dc.select_font(font);
    dc.set_text_colour(colour);
    dc.set_text_align(text_align::left_top);
    dc.set_background_mode(background_mode::transparent);
    const text_metrics m = dc.metrics();
    if (900 < e && e < 2700) {
        // Text that would run leftward is turned half a turn and ends at its anchor instead.
        e -= 1800;
        font.escapement = e;
        dc.select_font(font);
        dc.set_text_align(text_align::right_top);
    }
    const double lh = m.height + m.external_leading;
    // Half a line toward the top of the text, so the text is centred on the ray from the marker.
    const double t = (90 - e / 10.0) / 180 * label_pi;
    const double x0 = sx - std::cos(t) * lh / 2;
    const double y0 = sy - std::sin(t) * lh / 2;
    const double f = e0 / 10.0 / 180 * label_pi;
    const double gap = radius + 5;
    dc.text_out(round_half(x0 + std::cos(f) * gap), round_half(y0 - std::sin(f) * gap), text);
    dc.select_font(kept);
}

void draw_trace(const view_state& view, drawing_surface& dc) {
    const trace_t* trace = view.current_trace.load();
    if (trace == nullptr || !trace->places) return;
    int fan = 0;
    for (const place_t* place = trace->places.get(); place != nullptr; place = place->next.get()) {
        std::int32_t walked = 0;
        for (const label_t* label = place->labels.get(); label != nullptr && walked < place->count;
             label = label->next.get(), ++walked) {
            draw_label(dc, label->text, (fan + place->fan_start) / 10.0, label->x, label->y, view,
                       label->by_loc == 1 ? loc_label_colour : table_label_colour);
            dc.select_pen(view.hop_pen);
            dc.select_brush(view.hop_brush);
            draw_marker(dc, label->x, label->y, view);
            if (++fan > 10) fan = 1;
        }
        const place_t* next = place->next.get();
        if (next == nullptr || !place->labels || !next->labels) continue;
        const label_t& here = *place->labels;
        const label_t& there = *next->labels;
        dc.select_pen(view.route_pen);
        draw_route(dc, here.x, here.y, there.x, there.y, view);
        dc.select_pen(view.hop_pen);
        dc.select_brush(view.hop_brush);
        draw_marker(dc, here.x, here.y, view);
    }
}

} // namespace hop
