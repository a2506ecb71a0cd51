/*
 * Converts points between degrees, world units, canvas pixels and globe pixels, and keeps the
 * window of the world that a view shows. The shared state is view_t: the window's four edges in
 * world units, and wraps, which is 1 when the window runs over the world's east edge and on from
 * the west. Rotating, shifting or setting the window changes only the edges, offsets and wraps.
 * Zoom, detail level and visible extent therefore stay as they were until update_zoom,
 * choose_detail_level and update_visible_extent run, and choose_detail_level must follow
 * update_zoom because it reads the zoom. The vector functions at the end serve arcs and distances
 * on the sphere and use no view.
 */
#include "map/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace hop {

namespace {

double width_of(const view_t& view) { return static_cast<double>(view.world_width); }
double height_of(const view_t& view) { return static_cast<double>(view.world_height); }

// Arcsine arguments leave -1..1 beyond the limb and, by rounding, on the rim; clamping keeps
// every pixel mapped to a finite point. 0/0 (a zero radius) reads as 0.
double clamp_unit(double v) {
    if (v > 1.0) return 1.0;
    if (v < -1.0) return -1.0;
    // NaN fails both comparisons above, so it needs this test of its own.
    if (std::isnan(v)) return 0.0;
    return v;
}

// The 16-bit signed reading of a coordinate (a pixel position from a mouse message).
std::int32_t as_int16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

// True when the rectangle P..Q already has the world's aspect ratio exactly.
bool has_aspect(point_t p, point_t q, double ratio) {
    const std::int32_t dx = q.x - p.x;
    const std::int32_t dy = q.y - p.y;
    // The differences are signed: with a ratio of 2, dx 100 and dy 50 match, but dx 100 and dy -50
    // give -2 and do not.
    return dy != 0 && static_cast<double>(dx) / static_cast<double>(dy) == ratio;
}

} // namespace

// World x runs east from 180° W and world y runs south from the north pole. At a quarter of the
// width, x gives 90 - 180 = -90, returned as longitude 90 with 'W'. The angles returned are not
// negative; the letters carry the sign, and zero counts as E and N.
degrees_t world_to_degrees(double x, double y, const view_t& view) {
    const double lon = x / (width_of(view) / 360.0) - 180.0;
    const double lat = 90.0 - y / (height_of(view) / 180.0);
    degrees_t d;
    d.longitude = lon >= 0 ? lon : -lon;
    d.east_west = lon >= 0 ? 'E' : 'W';
    d.latitude = lat >= 0 ? lat : -lat;
    d.north_south = lat >= 0 ? 'N' : 'S';
    return d;
}

void position_to_world(std::int32_t px, std::int32_t py, double& x, double& y, const view_t& view) {
    x = static_cast<double>(px) * width_of(view) / map_units;
    y = static_cast<double>(py) * height_of(view) / map_units;
}

// Corrects by one world width at most, so x must start within 0..W and delta may not exceed W
// either way. Both 0 and W are left standing though they are the same meridian; rotate_view relies
// on telling them apart.
void wrap_x(std::int32_t& x, std::int32_t delta, const view_t& view) {
    const std::int32_t w = view.world_width;
    x += delta;
    if (x > w)
        x -= w;
    else if (x < 0)
        x += w;
}

void wrap_x_real(double& x, std::int32_t delta, const view_t& view) {
    const double w = width_of(view);
    x += delta;
    if (x > w)
        x -= w;
    else if (x < 0)
        x += w;
}

std::int32_t canvas_pixels_x(const view_t& view) {
    return view.canvas_width > 0 ? view.canvas_width : view.world_width;
}

std::int32_t canvas_pixels_y(const view_t& view) {
    return view.canvas_height > 0 ? view.canvas_height : view.world_height;
}

// With fit, the canvas is the largest one of the world's shape that goes into the client area: a
// 1600x800 world in an 800x600 client takes the scale min(0.5, 0.75) and becomes 800x400. Without
// fit, or before the sizes are known, it is as large as the world.
void size_canvas(view_t& view, bool fit) {
    view.canvas_width = view.world_width;
    view.canvas_height = view.world_height;
    if (!fit || view.world_width <= 0 || view.world_height <= 0 || view.client_width <= 0 || view.client_height <= 0)
        return;
    const double scale = std::min(static_cast<double>(view.client_width) / view.world_width,
                                  static_cast<double>(view.client_height) / view.world_height);
    // At least 1, because canvas_pixels_x and canvas_pixels_y take 0 as not set and would fall
    // back to the world's size.
    view.canvas_width = std::max(1, round_half(view.world_width * scale));
    view.canvas_height = std::max(1, round_half(view.world_height * scale));
}

std::int32_t drawn_width(const view_t& view) { return std::min(view.client_width, canvas_pixels_x(view)); }
std::int32_t drawn_height(const view_t& view) { return std::min(view.client_height, canvas_pixels_y(view)); }

// Pixels per world unit along each axis. A wrapped window has its right edge at or before its
// left, so one world width is added: with W = 1000, left 900 and right 100 span 200. An empty span
// would divide by zero, so the window must have a width and a height.
canvas_scales window_scales(const view_t& view) {
    std::int32_t span_x = view.view_right - view.view_left;
    if (view.wraps == 1) span_x += view.world_width;
    const std::int32_t span_y = view.view_bottom - view.view_top;
    return {static_cast<double>(canvas_pixels_x(view)) / span_x, static_cast<double>(canvas_pixels_y(view)) / span_y};
}

void world_to_canvas(double& x, double& y, const view_t& view) { world_to_canvas(x, y, view, window_scales(view)); }

// Goes through world units as doubles and rounds once at the end, so no rounding error is
// magnified by the scale.
void position_to_canvas(std::int32_t& x, std::int32_t& y, const view_t& view) {
    double wx = 0, wy = 0;
    position_to_world(x, y, wx, wy, view);
    world_to_canvas(wx, wy, view);
    x = round_half(wx);
    y = round_half(wy);
}

// In a wrapped window, pixels beyond the seam come out past W and are brought back by one world
// width, so the x returned may be less than view_left.
void canvas_to_world(std::int32_t& x, std::int32_t& y, const view_t& view) {
    const canvas_scales s = window_scales(view);
    double wx = x / s.sx + view.view_left;
    const double wy = y / s.sy + view.view_top;
    if (wx > width_of(view)) wx -= width_of(view);
    x = round_half(wx);
    y = round_half(wy);
}

// Returns 0 and leaves x and y untouched for a point in the half of the world facing away, edges
// included. Otherwise x and y become client pixels: the world's middle lands on the globe's
// centre. Since world y grows downward, b is positive to the south, as screen y is.
int world_to_globe(double& x, double& y, const view_t& view) {
    const double w = width_of(view);
    const double h = height_of(view);
    if (!(w / 4.0 < x && x < 3.0 * w / 4.0)) return 0;
    const double a = (x - w / 2.0) / w * globe_full_turn;
    const double b = (y - h / 2.0) / (h / 2.0) * globe_quarter_turn;
    const double r = view.globe_radius;
    x = std::sin(a) * std::cos(b) * r + view.client_width / 2;
    y = std::sin(b) * r + view.client_height / 2;
    return 1;
}

// Returns 1 for a pixel on the disc and undoes world_to_globe; returns 0 for one outside it, where
// x and y still get a position carried on beyond the limb. That y can lie outside the world's
// height.
int globe_to_world(std::int32_t& x, std::int32_t& y, const view_t& view) {
    const double w = width_of(view);
    const double half_h = height_of(view) / 2.0;
    const double r = view.globe_radius;
    // The same whole-number halves as in world_to_globe, so both agree on the centre pixel. dy is
    // turned to grow upward.
    const double dx = static_cast<double>(x - view.client_width / 2);
    const double dy = static_cast<double>(view.client_height / 2 - y);

    if (dx * dx + dy * dy <= r * r) {
        const double b = std::asin(clamp_unit(dy / r));
        const double a = std::asin(clamp_unit(dx / std::cos(b) / r));
        x = round_half(a / globe_full_turn * w + w / 2.0);
        y = round_half(half_h - half_h * b / globe_quarter_turn);
        return 1;
    }

    // dx may be 0 here, but then dy is not, as the centre itself counts as on the disc; the
    // infinite quotient gives a quarter turn.
    const double a0 = std::atan(dy / dx);
    const double abs_a0 = std::fabs(a0);
    double c;
    // atan knows only the slope, so the signs of dx and dy choose the quadrant: c runs
    // counter-clockwise from the right through a full turn.
    if (dx >= 0 && dy >= 0)
        c = a0;
    else if (dx < 0 && dy >= 0)
        c = limb_half_turn - abs_a0;
    else if (dx < 0 && dy < 0)
        c = abs_a0 + limb_half_turn;
    else
        c = limb_full_turn - abs_a0;
    const double b = dy < 0 ? -abs_a0 : abs_a0;
    // How far the pixel lies beyond the limb. It is turned into the angles s and t, which are
    // added to the latitude b and to the longitude of the limb on that side.
    const double e = std::sqrt(dx * dx + dy * dy) - r;
    const double s = std::asin(clamp_unit(std::sin(c) * e / r));
    const double t = std::asin(clamp_unit(std::cos(c) * e / std::cos(s) / r));
    const double limb_lon = std::cos(c) >= 0 ? std::asin(1.0) : std::asin(-1.0);
    x = round_half((limb_lon + t) / globe_full_turn * w + w / 2.0);
    y = round_half(half_h - (half_h * b / globe_quarter_turn + limb_half_turn * half_h * s / globe_quarter_turn));
    return 0;
}

// A third of the width, unless that globe would be taller than the client area: 900x500 gives 300,
// whose diameter 600 exceeds 500, so the radius becomes 500 / 3 = 166.
void update_globe_radius(view_t& view) {
    std::int32_t r = view.client_width / 3;
    if (2 * r > view.client_height) r = view.client_height / 3;
    view.globe_radius = r;
}

// The window's edges move against lon_offset. With W = 1000, turning the whole world 0..1000 by
// 100 gives left 900 and right 900 with wraps 1, which still spans 0 + 1000.
void rotate_view(view_t& view, std::int32_t delta) {
    const std::int32_t w = view.world_width;
    std::int32_t lon = view.lon_offset;
    std::int32_t left = view.view_left;
    std::int32_t right = view.view_right;
    wrap_x(lon, delta, view);
    wrap_x(left, -delta, view);
    wrap_x(right, -delta, view);
    std::int32_t wraps = 1;
    if (right > left) {
        wraps = 0;
    } else if (left == w) {
        // An edge lying exactly on the seam needs no wrapping: 1000..200 is the same window as
        // 0..200, and 800..0 the same as 800..1000.
        left = 0;
        wraps = 0;
    } else if (right == 0) {
        right = w;
        wraps = 0;
    }
    view.lon_offset = lon;
    view.view_left = left;
    view.view_right = right;
    view.wraps = wraps;
}

void shift_view(view_t& view, std::int32_t delta) {
    view.lat_offset += delta;
    view.view_top -= delta;
    view.view_bottom -= delta;
}

// Zoom is the magnification in area: a window half the world's width and height has zoom 4. When
// it exceeds the limit of the view's level, the window is enlarged to that limit, and the result
// says whether the last level or a lower one stopped it.
zoom_cut update_zoom(view_t& view) {
    const double w = width_of(view);
    const double h = height_of(view);
    std::int32_t span_x = view.view_right - view.view_left;
    if (view.wraps == 1) span_x += view.world_width;
    const std::int32_t span_y = view.view_bottom - view.view_top;
    // An empty span counts as one unit, which keeps the zoom finite.
    const double sx = span_x == 0 ? w : w / span_x;
    const double sy = span_y == 0 ? h : h / span_y;
    view.zoom = trunc_int32(sx * sy);

    // A level outside the table (no Low level loaded) is read as the nearest entry.
    const std::size_t level = static_cast<std::size_t>(std::clamp(view.zoom_limit_level, 0, 3));
    const double limit = zoom_table[level];
    if (view.zoom <= limit) return zoom_cut::none;

    view.zoom = static_cast<std::int32_t>(limit);
    const zoom_cut cut = view.zoom_limit_level == 3 ? zoom_cut::at_limit : zoom_cut::level_missing;

    const double ratio = w / h;
    // Works out to W divided by the root of the limit. With W = 2000, H = 1000 and a limit of 100
    // it is 200, and cut_h is 100, so the zoom is 10 * 10 = 100.
    const std::int32_t cut_w = round_half(std::sqrt(h * w * ratio / limit));
    std::int32_t right = view.view_left + cut_w;
    if (right > view.world_width) right -= view.world_width;
    const std::int32_t cut_h = static_cast<std::int32_t>(std::trunc(cut_w / ratio));
    std::int32_t top = view.view_top;
    std::int32_t bottom = top + cut_h;
    // The cut window keeps its left and top edges unless it would pass the bottom of the world;
    // then it is moved up, as latitude does not wrap.
    if (bottom > view.world_height) {
        bottom = view.world_height;
        top = bottom - cut_h;
        point_t q{right, bottom};
        fit_width({view.view_left, top}, q, view);
        right = q.x;
    }
    view.view_right = right;
    view.view_top = top;
    view.view_bottom = bottom;
    // The cut window wraps exactly when its east edge passed W, whatever it did before
    // (a narrow refit, or a cut that ends short of the seam, must not leave wraps set).
    view.wraps = right < view.view_left ? 1 : 0;
    return cut;
}

void tell_zoom_cut(zoom_cut cut, zoom_notices& notices) {
    switch (cut) {
    case zoom_cut::none: return;
    case zoom_cut::at_limit: notices.show_error(zoom_limit_text); return;
    case zoom_cut::level_missing: notices.show_zoom_error(); return;
    }
}

// The notice is given after the update has returned, not from within it.
void update_zoom(shared_view& view, zoom_notices& notices) {
    tell_zoom_cut(view.update([](view_t& v) { return update_zoom(v); }), notices);
}

// Picks the first of three levels whose limit covers the zoom; anything beyond the third limit
// stays at level 2.
void choose_detail_level(view_t& view) {
    std::int32_t level = 2;
    for (std::int32_t i = 0; i < 3; ++i) {
        if (view.zoom <= zoom_table[static_cast<std::size_t>(i)]) {
            level = i;
            break;
        }
    }
    view.detail_level = level;
}

std::size_t detail_index(const view_t& view) { return static_cast<std::size_t>(std::clamp(view.detail_level, 0, 2)); }

// Keeps p and q.x and moves q.y, staying on the side of p where q.y already was. With a ratio of
// 2, p (10,10) and q (110,30) give a height of 50, so q.y becomes 60.
void fit_height(point_t p, point_t& q, const view_t& view) {
    const double ratio = width_of(view) / height_of(view);
    if (has_aspect(p, q, ratio)) return;
    const std::int32_t dx = as_int16(q.x - p.x);
    const std::int32_t h = static_cast<std::int32_t>(std::trunc(std::abs(dx) / ratio));
    if (as_int16(q.y) >= as_int16(p.y))
        q.y = p.y + h;
    else
        q.y = p.y - h;
}

// Keeps the height and sets q.x to the east of p, whichever side it was on, carried round the seam
// when it passes W. Both points are in world units.
void fit_width(point_t p, point_t& q, const view_t& view) {
    const double ratio = width_of(view) / height_of(view);
    if (has_aspect(p, q, ratio)) return;
    const std::int32_t dy = q.y - p.y;
    const std::int32_t w = static_cast<std::int32_t>(std::trunc(std::abs(static_cast<double>(dy)) * ratio));
    q.x = p.x + w;
    if (q.x > view.world_width) q.x -= view.world_width;
}

// Brings the dragged corner q inside the drawing while keeping the world's shape; p is a copy, so
// the caller's corner stays as it is.
void clamp_corner(point_t p, point_t& q, const view_t& view) {
    // The globe lies in the middle of the client area and a rectangle may reach beyond its
    // limb; the flat map is drawn from the top-left corner and a window larger than the
    // drawing shows only background beyond it, where no place lies.
    const bool globe = view.globe_mode != 0;
    const std::int32_t right = globe ? view.client_width : drawn_width(view);
    const std::int32_t bottom = globe ? view.client_height : drawn_height(view);
    const double ratio = width_of(view) / height_of(view);
    // The width following the height, to the right of p; these are pixels, which are never
    // carried round the world as fit_width carries world units.
    auto width_from_height = [&] {
        if (has_aspect(p, q, ratio)) return;
        q.x = p.x + static_cast<std::int32_t>(std::trunc(std::abs(static_cast<double>(q.y - p.y)) * ratio));
    };
    p = {as_int16(p.x), as_int16(p.y)};
    q = {as_int16(q.x), as_int16(q.y)};
    if (q.x < 0) {
        q.x = 0;
        fit_height(p, q, view);
    }
    if (q.x > right) {
        q.x = right;
        fit_height(p, q, view);
    }
    q = {as_int16(q.x), as_int16(q.y)};
    if (q.y < 0) {
        q.y = 0;
        width_from_height();
    }
    if (q.y > bottom) {
        q.y = bottom;
        width_from_height();
    }
    // Following the height can push q.x past the right edge again. With limits 400x300, a ratio of
    // 2 and p (300,100), q (350,400) is cut to y 300, which makes x 700; x is then cut to 400 and
    // the height refitted, ending at (400,150).
    if (q.x > right) {
        q.x = right;
        fit_height(p, q, view);
    }
}

// Takes two opposite corners in any order. When q lies west of p, an unwrapped view sorts the two,
// while a wrapped one keeps p as its west edge and stays wrapped: p.x 900 and q.x 100 remain a
// window over the seam.
void set_view_from_corners(point_t p, point_t q, view_t& view) {
    const bool wraps = view.wraps == 1;
    if (q.x >= p.x && q.y >= p.y) {
        view.view_left = p.x;
        view.view_top = p.y;
        view.view_right = q.x;
        view.view_bottom = q.y;
        view.wraps = 0;
    } else if (q.x <= p.x && q.y <= p.y) {
        view.view_top = q.y;
        view.view_bottom = p.y;
        view.view_left = wraps ? p.x : q.x;
        view.view_right = wraps ? q.x : p.x;
    } else if (q.x <= p.x) {
        view.view_top = p.y;
        view.view_bottom = q.y;
        view.view_left = wraps ? p.x : q.x;
        view.view_right = wraps ? q.x : p.x;
    } else {
        view.view_left = p.x;
        view.view_right = q.x;
        view.view_top = q.y;
        view.view_bottom = p.y;
        view.wraps = 0;
    }
}

zoom_cut reset_view(view_t& view) {
    view.view_left = 0;
    view.view_top = 0;
    view.view_right = view.world_width;
    view.view_bottom = view.world_height;
    view.lon_offset = 0;
    view.lat_offset = 0;
    view.wraps = 0;
    // The edges and wraps must be set first, as both this and the zoom are worked out from them.
    update_visible_extent(view);
    return update_zoom(view);
}

void reset_view(shared_view& view, zoom_notices& notices) {
    tell_zoom_cut(view.update([](view_t& v) { return reset_view(v); }), notices);
}

// The part of the world the client area shows, in world units: all of it for the globe, otherwise
// the distance from the window's top-left corner to the last drawn pixel.
void update_visible_extent(view_t& view) {
    if (view.globe_mode != 0) {
        view.visible_width = view.world_width;
        view.visible_height = view.world_height;
        return;
    }
    std::int32_t x = drawn_width(view);
    std::int32_t y = drawn_height(view);
    if (view.world_width <= 0 || view.world_height <= 0 || (view.wraps == 0 && view.view_right == view.view_left) ||
        view.view_bottom == view.view_top) {
        // No world yet, or no window to stretch: the client size, as a whole-world window at
        // one pixel per unit gives.
        view.visible_width = x;
        view.visible_height = y;
        return;
    }
    canvas_to_world(x, y, view);
    if (view.wraps == 1) x += view.world_width;
    view.visible_width = x - view.view_left;
    view.visible_height = y - view.view_top;
}

double deg_to_rad(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The direction from the first point to the second, counter-clockwise from the x axis, from 0 up
// to a full turn. To (-1,-1) from the origin, the slope gives π/4 and the quadrant makes it 5π/4.
// Two equal points give π/2.
double vector_angle(double x0, double y0, double x1, double y1) {
    constexpr double pi = std::numbers::pi;
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double a = dx == 0 ? pi / 2 : std::atan(std::fabs(dy / dx));
    if (dy >= 0 && dx < 0) return pi - a;
    if (dy < 0 && dx < 0) return a + pi;
    if (dy < 0 && dx >= 0) return 2 * pi - a;
    return a;
}

namespace {
// Turns the pair (a, b) by t in its own plane: a' = c a - s b, b' = s a + c b.
void turn_pair(double& a, double& b, double t) {
    const double s = std::sin(t), c = std::cos(t);
    // Held aside because b still needs the old a.
    const double turned_a = c * a - s * b;
    b = s * a + c * b;
    a = turned_a;
}
} // namespace

void rotate_about_x(vec3& v, double t) { turn_pair(v.y, v.z, t); }
// Turns x towards z, matching the angle vector_angle gives for (x, z); arc_frame needs the two to
// agree, so that turning by the negative angle brings z to 0.
void rotate_about_y(vec3& v, double t) { turn_pair(v.x, v.z, t); }
void rotate_about_z(vec3& v, double t) { turn_pair(v.x, v.y, t); }

// Finds the turns that bring the great circle through a and b into the plane x = 0, with a on the
// y axis, and the angle between the two points. They must be neither the same nor opposite, or the
// normal n is zero and fixes no plane.
arc_frame_t arc_frame(globe_angles a, globe_angles b, double r) {
    auto on_globe = [r](globe_angles g) {
        return vec3{r * std::sin(g.lon) * std::cos(g.lat), r * std::sin(g.lat), r * std::cos(g.lon) * std::cos(g.lat)};
    };
    vec3 p = on_globe(a);
    vec3 q = on_globe(b);
    vec3 n{p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};

    arc_frame_t f;
    // The order matters: the first turn clears n.z, the second clears n.y so that n lies along x,
    // and the third turns about n itself and so leaves it in place. Each angle is measured on the
    // vectors as already turned.
    f.turn_y = vector_angle(0, 0, n.x, n.z);
    for (vec3* v : {&n, &p, &q}) rotate_about_y(*v, -f.turn_y);
    f.turn_z = vector_angle(0, 0, n.x, n.y);
    for (vec3* v : {&n, &p, &q}) rotate_about_z(*v, -f.turn_z);
    f.turn_x = vector_angle(0, 0, p.y, p.z);
    for (vec3* v : {&n, &p, &q}) rotate_about_x(*v, -f.turn_x);

    f.cos_angle = (q.y * p.y + q.z * p.z) / (std::sqrt(q.z * q.z + q.y * q.y) * std::sqrt(p.y * p.y + p.z * p.z));
    f.angle = std::acos(f.cos_angle);
    return f;
}

// The haversine formula, with the earth as a sphere. Longitudes either side of the date line need
// no special care: 179 and -179 give a half difference of 179°, whose squared sine equals that of
// 1°.
double great_circle_km(double lat1, double lon1, double lat2, double lon2) {
    const double p1 = deg_to_rad(lat1), p2 = deg_to_rad(lat2);
    const double half_dlat = deg_to_rad(lat2 - lat1) / 2, half_dlon = deg_to_rad(lon2 - lon1) / 2;
    const double h = std::sin(half_dlat) * std::sin(half_dlat) +
                     std::cos(p1) * std::cos(p2) * std::sin(half_dlon) * std::sin(half_dlon);
    // Rounding can carry h just past 1 for nearly opposite points, where asin would give NaN.
    return 2 * earth_mean_radius_km * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)));
}

} // namespace hop
