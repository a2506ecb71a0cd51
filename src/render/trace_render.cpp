#include "render/trace_render.h"

#include <cmath>
#include <variant>

#include "base/truncate.h"
#include "map/geometry.h"
#include "tracing/trace_sinks.h"
#include "tracing/trace_types.h"

namespace hop {

namespace {

constexpr int marker_radii[3] = {2, 4, 8};
constexpr int label_heights[3] = {9, 14, 18};
// The label layout's own figure for pi: it places every label, so it stays as it always was.
constexpr double label_pi = 3.141592;
constexpr int arc_steps = 40;
constexpr double units = map_units;
// The drawing calls of old took 16-bit signed coordinates, down to -32768. A route end
// further above the canvas than that (a tiny window far south with an end near the north
// pole) is folded back by the remainder of a division by 32769, which always lies in
// -32768..0: the line still leaves the canvas upward and every coordinate fits 16 bits.
constexpr std::int32_t far_north_fold = 32769;

// The screen point of a position, false when it is hidden (on the far side of the globe).
bool screen_point(map_position p, const projection& proj, std::int32_t& x, std::int32_t& y) {
    return std::visit([&](const auto& sibling) { return sibling.position_to_screen(p, x, y); }, proj);
}

// The route end as the flat map draws it: without the one-world-width carry when the
// carried pixel falls outside an unwrapped window (compared with its edges as plain numbers).
void flat_route_end(map_position p, const view_t& view, std::int32_t& x, std::int32_t& y) {
    const canvas_scales s = window_scales(view);
    double xw = 0, yw = 0;
    position_to_world(p.x, p.y, xw, yw, view);
    const double u = xw - view.view_left;
    double cx = xw, cy = yw;
    world_to_canvas(cx, cy, view, s);
    if (view.wraps == 0 && (cx < view.view_left || cx > view.view_right)) cx = u * s.sx;
    x = round_half(cx);
    const std::int32_t ry = round_half(cy);
    y = cy <= -far_north_fold ? ry % far_north_fold : ry;
}

void route(const flat_projection& proj, drawing_surface& dc, map_position a, map_position b, const pen_t&) {
    std::int32_t ax = 0, ay = 0, bx = 0, by = 0;
    flat_route_end(a, proj.view(), ax, ay);
    flat_route_end(b, proj.view(), bx, by);
    dc.move_to(ax, ay);
    dc.line_to(bx, by);
}

void route(const globe_projection& proj, drawing_surface& dc, map_position from, map_position to,
           const pen_t& route_pen) {
    const view_t& view = proj.view();
    const double w = view.world_width;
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
    if (!proj.turned_position_visible(from) && !proj.turned_position_visible(to)) return;

    const int cx = view.client_width / 2, cy = view.client_height / 2;
    const double r = view.globe_radius;
    const arc_frame_t f = arc_frame(angles(turned(from.x), from.y), angles(turned(to.x), to.y), r);
    // Ends that coincide or lie opposite each other span no single plane with the centre, and
    // an arccosine argument outside -1..1 has no angle: no arc to draw.
    const double a = f.angle;
    if (!(std::fabs(f.cos_angle) < 1.0 - 1e-12) || !std::isfinite(a) || a <= 0) return;

    const double h0 = r / 5;
    const double k = -4 * h0 / (a * a);
    dc.select_pen(route_pen);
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

int marker_radius(const projection& proj) { return marker_radii[projection_level(proj)]; }
int label_height(const projection& proj) { return label_heights[projection_level(proj)]; }

void draw_marker(drawing_surface& dc, std::int32_t x, std::int32_t y, const projection& proj) {
    std::int32_t sx = 0, sy = 0;
    if (!screen_point({x, y}, proj, sx, sy)) return;
    const int r = marker_radius(proj);
    dc.ellipse(sx - r, sy - r, sx + r, sy + r);
}

void draw_route(drawing_surface& dc, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                const projection& proj, const pen_t& route_pen) {
    std::visit([&](const auto& p) { route(p, dc, {x1, y1}, {x2, y2}, route_pen); }, proj);
}

void draw_label(drawing_surface& dc, std::string_view text, double angle, std::int32_t x, std::int32_t y,
                const projection& proj, colour_t colour) {
    std::int32_t sx = 0, sy = 0;
    if (!screen_point({x, y}, proj, sx, sy)) return;
    const int radius = marker_radius(proj);

    const int e0 = static_cast<int>(angle * 3600);
    int e = e0;
    font_t font;
    font.height = label_height(proj);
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

void draw_trace(const trace_t* trace, const map_canvas& objects, const projection& proj, drawing_surface& dc) {
    if (trace == nullptr || !trace->places) return;
    int fan = 0;
    for (const place_t* place = trace->places.get(); place != nullptr; place = place->next.get()) {
        std::int32_t walked = 0;
        for (const label_t* label = place->labels.get(); label != nullptr && walked < place->count;
             label = label->next.get(), ++walked) {
            draw_label(dc, label->text, (fan + place->fan_start) / 10.0, label->x, label->y, proj,
                       label_colour(label->by_loc));
            dc.select_pen(objects.hop_pen);
            dc.select_brush(objects.hop_brush);
            draw_marker(dc, label->x, label->y, proj);
            if (++fan > 10) fan = 1;
        }
        const place_t* next = place->next.get();
        if (next == nullptr || !place->labels || !next->labels) continue;
        const label_t& here = *place->labels;
        const label_t& there = *next->labels;
        dc.select_pen(objects.route_pen);
        draw_route(dc, here.x, here.y, there.x, there.y, proj, objects.route_pen);
        dc.select_pen(objects.hop_pen);
        dc.select_brush(objects.hop_brush);
        draw_marker(dc, here.x, here.y, proj);
    }
}

std::vector<map_position> route_places(const hop_t* first) {
    std::vector<map_position> places;
    for (const hop_t* row = first; row != nullptr; row = row->next.get()) {
        if (row->kind != row_kind::hop || !row->position) continue;
        const map_position at = row->position->at;
        if (!places.empty() && places.back().x == at.x && places.back().y == at.y) continue;
        places.push_back(at);
    }
    return places;
}

void draw_extra_routes(std::span<const extra_route> routes, const projection& proj, drawing_surface& dc) {
    for (const extra_route& route : routes) {
        // The faint routes of many traces are drawn unsmoothed: smoothing thousands of long
        // lines costs a full redraw many times over, and a faint line gains little from it.
        const bool smoothed = dc.set_line_smoothing(route.markers);
        dc.select_pen(route.pen);
        for (std::size_t i = 1; i < route.points.size(); ++i) {
            const map_position a = route.points[i - 1], b = route.points[i];
            draw_route(dc, a.x, a.y, b.x, b.y, proj, route.pen);
        }
        if (route.markers) {
            dc.select_brush({false, route.pen.colour});
            for (const map_position at : route.points) draw_marker(dc, at.x, at.y, proj);
        }
        dc.set_line_smoothing(smoothed);
    }
}

} // namespace hop
