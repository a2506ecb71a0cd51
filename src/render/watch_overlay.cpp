/*
 * Turns the statistics of a watched route into lines and marks on the map, and draws the colour
 * legend that explains them. make_watch_overlay works in map positions and milliseconds only, so
 * its result can be drawn again under another projection; draw_watch_overlay then turns the
 * positions into pixels. The segments and the legend bar take their colours from the same
 * increase_colour, which keeps them in agreement. Both drawing functions put back the surface
 * settings they change.
 */
#include "render/watch_overlay.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "render/trace_render.h"

namespace hop {

namespace {

constexpr int legend_margin = 8;
constexpr int legend_padding = 6;
constexpr int legend_text_height = 12;
constexpr int legend_gap = 2;
constexpr int legend_title_room = 24; // beyond the bar, for the title
constexpr colour_t legend_background = rgb(24, 24, 24);
constexpr colour_t legend_text = rgb(255, 255, 255);

bool screen_point(map_position p, const projection& proj, std::int32_t& x, std::int32_t& y) {
    return std::visit([&](const auto& sibling) { return sibling.position_to_screen(p, x, y); }, proj);
}

// Linear step from one colour channel value to another. With t within 0..1 the result stays
// between the two ends; 0 to 255 at t = 0.5 gives 127.5, rounded to 128.
unsigned channel(double from, double to, double t) {
    return static_cast<unsigned>(std::lround(from + (to - from) * t));
}

// The index of the address that answered most at a TTL (the first on a tie), and of the
// runner-up; none when there is no such address.
std::optional<std::size_t> most_seen(const std::vector<watch_place>& places, std::optional<std::size_t> besides) {
    // Counts 5, 9, 9 give index 1; a second call with besides = 1 gives index 2.
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (besides && i == *besides) continue;
        if (!best || places[i].count > places[*best].count) best = i;
    }
    return best;
}

bool same(map_position a, map_position b) { return a.x == b.x && a.y == b.y; }

// Drops only a repeat of the place just before: A, A, B, A becomes A, B, A, so a route that
// returns to a place keeps its way back.
void push_place(std::vector<map_position>& places, map_position at) {
    if (places.empty() || !same(places.back(), at)) places.push_back(at);
}

} // namespace

// Green at no increase, yellow at the middle of the ramp, red from its top on. A fall in time, or
// NaN, counts as 0 and is green.
colour_t increase_colour(double increase_ms) {
    double ms = std::isnan(increase_ms) ? 0.0 : std::clamp(increase_ms, 0.0, increase_ramp_top_ms);
    if (ms <= increase_ramp_middle_ms) {
        const double t = ms / increase_ramp_middle_ms;
        return rgb(channel(0, 255, t), 255, 0);
    }
    const double t = (ms - increase_ramp_middle_ms) / (increase_ramp_top_ms - increase_ramp_middle_ms);
    return rgb(255, channel(255, 0, t), 0);
}

watch_overlay make_watch_overlay(std::span<const watch_ttl> ttls) {
    watch_overlay overlay;
    std::vector<map_position> route, changed;
    bool any_change = false;
    std::optional<map_position> last_at;
    double last_ms = 0;
    for (const watch_ttl& ttl : ttls) {
        const std::optional<std::size_t> main = most_seen(ttl.places, std::nullopt);
        if (!main) continue;
        const std::optional<std::size_t> runner_up = most_seen(ttl.places, main);
        const watch_place& here = ttl.places[*main];
        if (here.at) push_place(route, *here.at);
        // The changed route takes the runner-up's place at each TTL where that place is known, and
        // the main address's place elsewhere. With main places A, B, C and a runner-up D at the
        // second TTL it is A, D, C.
        const bool other_placed = runner_up && ttl.places[*runner_up].at;
        const watch_place& other = other_placed ? ttl.places[*runner_up] : here;
        any_change = any_change || other_placed;
        if (other.at) push_place(changed, *other.at);

        // A hop lacking a place or an average leaves last_at and last_ms alone, so the next
        // segment spans it: 10 ms at A, an unplaced hop, then 60 ms at C give one segment A to C
        // for 50 ms.
        if (!here.at || !ttl.avg_ms) continue;
        int loss = static_cast<int>(std::lround(std::clamp(ttl.loss_pct, 0.0, 100.0)));
        // A loss of 0.3 % rounds to 0, which would draw no loss mark; it is shown as 1 instead.
        if (loss == 0 && ttl.loss_pct > 0) loss = 1;
        overlay.hops.push_back({*here.at, loss});
        if (last_at && !same(*last_at, *here.at))
            overlay.segments.push_back({*last_at, *here.at, increase_colour(*ttl.avg_ms - last_ms)});
        // Moves on even when no segment was added. With 10 and 18 ms at A, then 30 ms at B, the
        // segment shows 12 ms, not 20.
        last_at = here.at;
        last_ms = *ttl.avg_ms;
    }
    // A runner-up may sit at the main address's own place; the two routes are then equal and
    // changed_route stays empty.
    if (any_change && changed != route) overlay.changed_route = std::move(changed);
    return overlay;
}

void draw_watch_overlay(const watch_overlay& overlay, const projection& proj, drawing_surface& dc) {
    // Selecting returns the pen or brush held before, so the null ones serve here just to fetch
    // what must be restored at the end.
    const pen_t kept_pen = dc.select_pen(null_pen);
    const brush_t kept_brush = dc.select_brush(null_brush);

    const pen_t changed_pen{pen_style::dash, changed_route_colour};
    // The pen is both selected and passed on: the flat map draws with the selected pen, the globe
    // selects the one it is given.
    dc.select_pen(changed_pen);
    for (std::size_t i = 1; i < overlay.changed_route.size(); ++i) {
        const map_position a = overlay.changed_route[i - 1], b = overlay.changed_route[i];
        draw_route(dc, a.x, a.y, b.x, b.y, proj, changed_pen);
    }
    // A solid pen, so that the marker outlines are not dashed.
    dc.select_pen({pen_style::solid, changed_route_colour});
    dc.select_brush({false, changed_route_colour});
    for (const map_position at : overlay.changed_route) draw_marker(dc, at.x, at.y, proj);

    for (const watch_segment& segment : overlay.segments) {
        const pen_t pen{pen_style::solid, segment.colour};
        dc.select_pen(pen);
        draw_route(dc, segment.from.x, segment.from.y, segment.to.x, segment.to.y, proj, pen);
    }

    const int r = marker_radius(proj);
    font_t font;
    font.height = label_height(proj);
    font.face = label_face;
    const font_t kept_font = dc.select_font(font);
    const colour_t kept_colour = dc.set_text_colour(loss_mark_colour);
    const text_align kept_align = dc.set_text_align(text_align::left_top);
    const background_mode kept_mode = dc.set_background_mode(background_mode::transparent);
    // Markers come after the segments, to cover the line ends. Pen and brush are selected anew for
    // each hop because a loss ring changes both.
    for (const watch_hop_mark& hop : overlay.hops) {
        dc.select_pen(white_pen);
        dc.select_brush(white_brush);
        draw_marker(dc, hop.at.x, hop.at.y, proj);
        std::int32_t sx = 0, sy = 0;
        // draw_marker does its own hidden test, but the ring and text are placed in pixels and
        // need the screen point here. With a marker radius of 2 the ring's radius is 5 and the
        // text starts 7 pixels right of the centre.
        if (hop.loss_pct <= 0 || !screen_point(hop.at, proj, sx, sy)) continue;
        const int ring = r + 3;
        dc.select_pen({pen_style::solid, loss_mark_colour});
        dc.select_brush(null_brush);
        dc.ellipse(sx - ring, sy - ring, sx + ring + 1, sy + ring + 1);
        dc.text_out(sx + ring + 2, sy + 1, std::to_string(hop.loss_pct) + "%");
    }
    dc.set_background_mode(kept_mode);
    dc.set_text_align(kept_align);
    dc.set_text_colour(kept_colour);
    dc.select_font(kept_font);
    dc.select_brush(kept_brush);
    dc.select_pen(kept_pen);
}

// Gives the bar's top left corner, not the box's. The bar ends 38 pixels from the right edge of
// the client area: padding 6, title room 24, margin 8.
legend_bar increase_legend_place(int client_width, int client_height) {
    const int box_width = increase_legend_width + 2 * legend_padding + legend_title_room;
    const int box_height = 2 * legend_padding + 2 * legend_text_height + 2 * legend_gap + increase_legend_bar_height;
    const int left = client_width - legend_margin - box_width;
    const int top = client_height - legend_margin - box_height;
    return {left + legend_padding, top + legend_padding + legend_text_height + legend_gap};
}

void draw_increase_legend(drawing_surface& dc, int client_width, int client_height) {
    const legend_bar bar = increase_legend_place(client_width, client_height);
    // Works back from the bar to the box by the same sums as increase_legend_place; a change to
    // the layout must be made in both.
    const int left = bar.left - legend_padding;
    const int top = bar.top - legend_gap - legend_text_height - legend_padding;
    const int right = bar.left + increase_legend_width + legend_padding + legend_title_room;
    const int bottom = bar.top + increase_legend_bar_height + legend_gap + legend_text_height + legend_padding;
    dc.fill_rect(left, top, right, bottom, legend_background);
    // One-pixel columns; dividing by the width less 1 makes the first column exactly 0 ms and the
    // last exactly the ramp's top.
    for (int k = 0; k < increase_legend_width; ++k)
        dc.fill_rect(bar.left + k, bar.top, bar.left + k + 1, bar.top + increase_legend_bar_height,
                     increase_colour(k * increase_ramp_top_ms / (increase_legend_width - 1)));

    font_t font;
    font.height = legend_text_height;
    font.face = label_face;
    const font_t kept_font = dc.select_font(font);
    const colour_t kept_colour = dc.set_text_colour(legend_text);
    const text_align kept_align = dc.set_text_align(text_align::left_top);
    const background_mode kept_mode = dc.set_background_mode(background_mode::transparent);
    dc.text_out(bar.left, bar.top - legend_gap - legend_text_height, "RTT increase (ms)");
    const int below = bar.top + increase_legend_bar_height + legend_gap;
    // The three figures are fixed text and do not follow the ramp constants, so they must be
    // changed together with them.
    dc.text_out(bar.left, below, "0");
    dc.text_out(bar.left + increase_legend_width / 2 - 6, below, "50");
    dc.set_text_align(text_align::right_top);
    dc.text_out(bar.left + increase_legend_width, below, "100+");
    dc.set_background_mode(kept_mode);
    dc.set_text_align(kept_align);
    dc.set_text_colour(kept_colour);
    dc.select_font(kept_font);
}

} // namespace hop
