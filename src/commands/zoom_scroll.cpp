#include "commands/zoom_scroll.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "location/location_text.h"

namespace hop {

namespace {

constexpr std::string_view ready_text = "Ready";

// A pointer coordinate as the rubber band keeps it: held at the ends of the 16-bit range.
std::int16_t pointer_coordinate(std::int32_t v) {
    constexpr std::int32_t lo = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(v < lo ? lo : (v > hi ? hi : v));
}

// A corner the geometry gave back, read as 16 bits the way the geometry reads it next time.
std::int16_t as_int16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

point_t to_point(band_corner c) { return {c.x, c.y}; }
band_corner to_corner(point_t p) { return {as_int16(p.x), as_int16(p.y)}; }

// Puts the top-left corner of the rectangle in `a` and the bottom-right one in `b`: both
// corners swap when b lies up and to the left, only the x or the y values when b lies left
// or above.
void order_corners(point_t& a, point_t& b) {
    const bool left = b.x < a.x;
    const bool above = b.y < a.y;
    if (left && above)
        std::swap(a, b);
    else if (left)
        std::swap(a.x, b.x);
    else if (above)
        std::swap(a.y, b.y);
}

// The world's share of a zoom that every rectangle ends with: the zoom limit, then the
// extent the client area covers in the new window.
zoom_cut settle_zoom(view_t& v) {
    const zoom_cut cut = update_zoom(v);
    update_visible_extent(v);
    return cut;
}

// "%f": six decimals, '.' whatever the process locale.
void append_fixed6(std::string& out, double value) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (ec != std::errc{}) end = buf;
    out.append(buf, end);
}

// A thumb position or a page as the bars keep them, 16-bit words: anything else the window
// reports is held to that range, so no turn or pan below can overflow.
std::int32_t bar_word(std::int32_t v) { return v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v); }

// How far a click in a bar's trough moves the view. A page is what the window shows; the
// globe's horizontal page is the whole world, which a turn by it would bring back to where it
// was, so there a page is the visible half of the globe.
std::int32_t page_turn(scroll_bar bar, std::int32_t page, const view_t& view) {
    if (bar == scroll_bar::horizontal && view.globe_mode != 0) return page / 2;
    return page;
}

// x mod W in 0..W-1, for any sign of x.
std::int32_t modulo_world(std::int32_t x, std::int32_t w) {
    const std::int32_t m = x % w;
    return m < 0 ? m + w : m;
}

} // namespace

std::string thumb_readout(scroll_bar bar, std::int32_t position, std::int32_t page, const view_t& view) {
    double centre = page / 2.0 + position;
    double magnitude = 0;
    char letter = 'E';
    if (bar == scroll_bar::horizontal) {
        // The horizontal bar spans three world widths; the read-out names the place in the
        // world, whichever copy the thumb is in.
        const double w = view.world_width;
        if (w > 0)
            while (centre > w) centre -= w;
        const degrees_t d = world_to_degrees(centre, 0, view);
        magnitude = d.longitude;
        letter = d.east_west;
    } else {
        const degrees_t d = world_to_degrees(0, centre, view);
        magnitude = d.latitude;
        letter = d.north_south;
    }
    std::string text;
    append_fixed6(text, magnitude);
    text += degree_sign;
    text += ' ';
    text += letter;
    return text;
}

void zoom_scroll::draw_band() {
    window_.draw_rubber_band(band_.anchor.x, band_.anchor.y, band_.corner.x, band_.corner.y);
}

// The moving corner follows the pointer, its height following its width at the world's
// aspect ratio, and stays inside the client area.
void zoom_scroll::move_corner(std::int16_t x, std::int16_t y, const view_t& view) {
    const point_t anchor = to_point(band_.anchor);
    point_t corner{x, y};
    fit_height(anchor, corner, view);
    clamp_corner(anchor, corner, view);
    band_.corner = to_corner(corner);
}

void zoom_scroll::mouse_move(std::int32_t x, std::int32_t y) {
    const std::int16_t px = pointer_coordinate(x);
    const std::int16_t py = pointer_coordinate(y);
    window_.show_mouse_position(px, py);
    window_.overview_mark_cursor(px, py);
    if (!band_.active) return;
    window_.show_cross_cursor();
    draw_band(); // erases the old outline
    move_corner(px, py, view_.snapshot());
    draw_band();
}

void zoom_scroll::left_button_down(std::int32_t x, std::int32_t y) {
    if (busy_.rotating.get() != 0) {
        window_.show_error(rotating_text);
        return;
    }
    // Before the first resize the world has no size: there is nothing to zoom into.
    const view_t view = view_.snapshot();
    if (view.world_width <= 0 || view.world_height <= 0) return;
    band_corner at{pointer_coordinate(x), pointer_coordinate(y)};
    if (view.globe_mode == 0) {
        // A press beside the flat drawing (a window larger than it) starts at its nearest edge.
        at.x = static_cast<std::int16_t>(std::clamp<std::int32_t>(at.x, 0, drawn_width(view)));
        at.y = static_cast<std::int16_t>(std::clamp<std::int32_t>(at.y, 0, drawn_height(view)));
    }
    band_.anchor = at;
    band_.corner = at;
    window_.capture_mouse(true);
    draw_band();
    band_.active = true;
}

void zoom_scroll::left_button_up(std::int32_t x, std::int32_t y) {
    if (!band_.active) return;
    const view_t view = view_.snapshot();
    draw_band();
    move_corner(pointer_coordinate(x), pointer_coordinate(y), view);
    band_.active = false;
    window_.capture_mouse(false);

    // A click, or a drag along a line: no zoom and no snapshot.
    if (band_.corner.x == band_.anchor.x || band_.corner.y == band_.anchor.y) {
        band_.anchor = {};
        band_.corner = {};
        return;
    }
    if (view.globe_mode == 0)
        zoom_flat(view);
    else
        zoom_globe(view);
}

void zoom_scroll::zoom_flat(const view_t& view) {
    point_t a = to_point(band_.anchor);
    point_t b = to_point(band_.corner);
    order_corners(a, b);
    canvas_to_world(a.x, a.y, view);
    canvas_to_world(b.x, b.y, view);
    window_.push_view();
    const zoom_cut cut = view_.update([&](view_t& v) {
        set_view_from_corners(a, b, v);
        return settle_zoom(v);
    });
    finish_zoom(cut);
}

void zoom_scroll::zoom_globe(const view_t& view) {
    const std::int32_t w = view.world_width;
    const std::int32_t h = view.world_height;
    point_t a = to_point(band_.anchor);
    point_t b = to_point(band_.corner);
    order_corners(a, b);
    window_.push_view();

    // Whether any corner of the rectangle lies on the globe, each tested on its own copy.
    bool touches = false;
    for (point_t c : {a, b, point_t{a.x, b.y}, point_t{b.x, a.y}})
        if (globe_to_world(c.x, c.y, view) == 1) touches = true;
    globe_to_world(a.x, a.y, view);
    globe_to_world(b.x, b.y, view);

    // Into the world vertically, both corners moved alike; only the first rule that holds.
    std::int32_t dy = 0;
    if (a.y < 0)
        dy = -a.y;
    else if (b.y < 0)
        dy = -b.y;
    else if (a.y > h)
        dy = h - a.y;
    else if (b.y > h)
        dy = h - b.y;
    a.y += dy;
    b.y += dy;

    // From the turned globe's x back to the world's.
    wrap_x(a.x, -view.lon_offset, view);
    wrap_x(b.x, -view.lon_offset, view);

    if (!touches) {
        // Beside the globe: the view and the history go back to what they were.
        window_.undo_view();
        band_.anchor = {};
        band_.corner = {};
        return;
    }

    fit_width(a, b, view);
    bool seam = true;
    if (a.x < 0)
        a.x += w;
    else if (a.x > w)
        a.x -= w;
    else if (b.x < 0)
        b.x += w;
    else if (b.x > w)
        b.x -= w;
    else
        seam = false;
    // fit_width carries an east corner that passed W back by W itself without marking the
    // wrap. An unturned globe's view does not wrap, so the window would be read the wrong way
    // round (from b to a) unless the crossing is marked here. (A whole world width leaves b
    // on a: a wrapping window of full width, as a turn makes it.)
    if (b.x < a.x || (b.x == a.x && b.y != a.y)) seam = true;

    const zoom_cut cut = view_.update([&](view_t& v) {
        if (seam) v.wraps = 1;
        set_view_from_corners(a, b, v);
        v.globe_mode = 0;
        return settle_zoom(v);
    });
    // A globe zoom always ends on the flat map.
    window_.menu().check_item(command_id::globe, false);
    window_.menu().check_item(command_id::flat_map, true);
    finish_zoom(cut);
}

void zoom_scroll::finish_zoom(zoom_cut cut) {
    tell_zoom_cut(cut, window_);
    band_.anchor = {};
    band_.corner = {};
    window_.redraw_map();
    window_.update_scroll_bars();
}

void zoom_scroll::horizontal_scroll(scroll_code code, std::int32_t position) {
    scroll(scroll_bar::horizontal, code, position);
}

void zoom_scroll::vertical_scroll(scroll_code code, std::int32_t position) {
    scroll(scroll_bar::vertical, code, position);
}

void zoom_scroll::scroll(scroll_bar bar, scroll_code code, std::int32_t position) {
    // Before the first resize the world has no size and the bars are empty.
    const view_t view = view_.snapshot();
    if (view.world_width <= 0 || view.world_height <= 0) return;
    position = bar_word(position);

    if (code == scroll_code::thumb_track) {
        window_.set_status_text(thumb_readout(bar, position, bar_word(window_.scroll_page(bar)), view));
        return;
    }

    std::int32_t delta = 0;
    switch (code) {
    case scroll_code::line_back: delta = 1; break;
    case scroll_code::line_forward: delta = -1; break;
    case scroll_code::page_back: delta = page_turn(bar, bar_word(window_.scroll_page(bar)), view); break;
    case scroll_code::page_forward: delta = -page_turn(bar, bar_word(window_.scroll_page(bar)), view); break;
    case scroll_code::thumb_position:
    case scroll_code::thumb_track: break;
    }
    if (code != scroll_code::thumb_position) {
        move_view(bar, delta);
        return;
    }
    window_.push_view();
    view_.update([&](view_t& v) {
        if (bar == scroll_bar::horizontal) {
            // The thumb position turns the world until view_left is the position mod W.
            rotate_view(v, (v.view_left == 0 ? v.world_width : v.view_left) - modulo_world(position, v.world_width));
        } else {
            // The thumb position pans until view_top is the position.
            shift_view(v, v.view_top - position);
        }
    });
    window_.set_scroll_position(bar, position);
    window_.redraw_map();
    window_.set_status_text(ready_text);
}

// Turns (horizontal) or pans (vertical) by delta world units, pushing a snapshot first. The
// bar's position moves against the view; it is read before the view changes, and the bar
// clamps it to its range.
void zoom_scroll::move_view(scroll_bar bar, std::int32_t delta) {
    window_.push_view();
    const std::int32_t new_position = bar_word(window_.scroll_position(bar)) - delta;
    view_.update([&](view_t& v) {
        if (bar == scroll_bar::horizontal)
            rotate_view(v, delta);
        else
            shift_view(v, delta);
    });
    window_.set_scroll_position(bar, new_position);
    window_.redraw_map();
    window_.set_status_text(ready_text);
}

void zoom_scroll::key_scroll(scroll_bar bar, bool forward) {
    const view_t view = view_.snapshot();
    if (view.world_width <= 0 || view.world_height <= 0) return;
    // The whole height in sight: the vertical bar is disabled, and so are its keys.
    if (bar == scroll_bar::vertical && view.visible_height >= view.world_height) return;
    const std::int32_t step = std::max(1, bar_word(window_.scroll_page(bar)) / 8);
    move_view(bar, forward ? -step : step);
}

void zoom_scroll::reset() {
    if (busy_.rotating.get() != 0) return;
    const view_t view = view_.snapshot();
    if (view.world_width <= 0 || view.world_height <= 0) return;
    window_.push_view();
    finish_zoom(view_.update([](view_t& v) { return reset_view(v); }));
}

void zoom_scroll::zoom_about(std::int32_t x, std::int32_t y, int steps) {
    if (steps == 0 || band_.active) return;
    if (busy_.rotating.get() != 0) {
        window_.show_error(rotating_text);
        return;
    }
    const view_t view = view_.snapshot();
    const std::int32_t w = view.world_width, h = view.world_height;
    if (w <= 0 || h <= 0) return;
    // The point, in the window's own (unwrapped) world units, and the window's size.
    const bool globe = view.globe_mode != 0;
    double px = 0, py = 0, span_x = w, span_y = h;
    if (globe) {
        // The globe counts as the whole world; a step in centres the flat map on the point.
        std::int32_t gx = x, gy = y;
        if (steps < 0 || globe_to_world(gx, gy, view) == 0) return;
        wrap_x(gx, -view.lon_offset, view);
        px = gx;
        py = gy;
    } else {
        const double dx = std::clamp<double>(x, 0, drawn_width(view));
        const double dy = std::clamp<double>(y, 0, drawn_height(view));
        const canvas_scales s = window_scales(view);
        span_x = canvas_pixels_x(view) / s.sx;
        span_y = canvas_pixels_y(view) / s.sy;
        px = view.view_left + dx / s.sx;
        py = view.view_top + dy / s.sy;
    }
    // On the globe the window's edges are the point's own, so the point lands in the middle.
    const double left0 = globe ? px - span_x / 2 : view.view_left;
    const double top0 = globe ? py - span_y / 2 : view.view_top;
    const double f = std::pow(2.0, -std::clamp(steps, -16, 16));
    const double new_x = span_x * f, new_y = span_y * f;
    window_.push_view();
    const zoom_cut cut = view_.update([&](view_t& v) {
        if (new_x >= w || new_y >= h) return reset_view(v);
        v.globe_mode = 0;
        double top = py - (py - top0) * f;
        top = std::clamp(top, 0.0, h - new_y);
        std::int32_t left = round_half(px - (px - left0) * f);
        std::int32_t right = left + std::max(1, round_half(new_x));
        if (left >= w) {
            left -= w;
            right -= w;
        } else if (left < 0) {
            left += w;
            right += w;
        }
        v.wraps = 0;
        if (right > w) {
            right -= w;
            v.wraps = 1;
        }
        v.view_left = left;
        v.view_right = right;
        v.view_top = round_half(top);
        v.view_bottom = v.view_top + std::max(1, round_half(new_y));
        return settle_zoom(v);
    });
    if (globe) {
        // As a rectangle drawn on the globe, the zoom ends on the flat map.
        window_.menu().check_item(command_id::globe, false);
        window_.menu().check_item(command_id::flat_map, true);
    }
    finish_zoom(cut);
}

} // namespace hop
