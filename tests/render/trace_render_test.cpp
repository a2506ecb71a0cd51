// Markers, routes, labels and the whole plotted trace, checked on a recording surface.
#include "render/trace_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "map/geometry.h"
#include "platform/recording_surface.h"
#include "render_fixture.h"

namespace hop {
namespace {

using test::label_def;
using test::make_trace;
using test::make_view;
using test::set_window;

TEST(DrawLabel, FanStepsThreeToSevenAreTurnedHalfATurnAndRightAligned) {
    auto v = make_view(831, 572, false);
    const map_position p = position_from_degrees(0, 0);
    for (int step = 0; step <= 10; ++step) {
        SCOPED_TRACE(testing::Message() << "fan step " << step);
        recording_surface s(831, 572);
        draw_label(s, "router.example", step / 10.0, p.x, p.y, test::proj(*v), rgb(255, 255, 0));
        ASSERT_EQ(s.texts().size(), 1u);
        const recorded_text t = s.texts()[0];
        const bool leftward = step >= 3 && step <= 7;
        EXPECT_EQ(t.align, leftward ? text_align::right_top : text_align::left_top);
        EXPECT_EQ(t.font.escapement, step * 360 - (leftward ? 1800 : 0));
        EXPECT_EQ(t.text, "router.example");
        EXPECT_EQ(t.font.face, "Ariel");
        EXPECT_EQ(t.font.height, 9);
        EXPECT_EQ(t.background, background_mode::transparent);
        EXPECT_EQ(t.colour, rgb(255, 255, 0));
        // The label lies on the ray from the marker at 36 degrees a step, marker radius + 5 out.
        const double a = step * 36 * 3.141592 / 180;
        const double dx = t.x - 416, dy = 286 - t.y;
        if (step != 0 && step != 10 && step != 5) {
            EXPECT_GT(dx * std::cos(a) + dy * std::sin(a), 0) << t.x << "," << t.y;
        }
        // The font the caller had is put back.
        EXPECT_EQ(s.calls().back().op, draw_op::select_font);
        EXPECT_EQ(s.calls().back().font, font_t{});
    }
}

TEST(DrawLabel, AnchorsBesideTheMarkerCentredOnTheRay) {
    struct row {
        int level;
        double angle;
        int leading;
        int x, y;
        text_align align;
    };
    // Position (0 E, 0 N) is canvas pixel (416, 286); the gap is the marker radius + 5.
    const std::vector<row> rows = {
        {0, 0.0, 0, 416 + 7, 282, text_align::left_top},      // half of 9 above the centre line
        {0, 0.0, 2, 416 + 7, 281, text_align::left_top},      // the line height counts the leading
        {2, 0.0, 0, 416 + 13, 277, text_align::left_top},     // High: radius 8, height 18
        {0, 0.5, 0, 416 - 7, 281, text_align::right_top},     // pointing west, ending at the anchor
        {0, 0.25, 0, 416 - 4, 286 - 7, text_align::left_top}, // straight up, text turned 90 degrees
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "level " << r.level << " angle " << r.angle);
        auto v = make_view(831, 572, false);
        test::change(*v, [&r](view_t& w) { w.detail_level = r.level; });
        recording_surface s(831, 572);
        s.set_external_leading(r.leading);
        const map_position p = position_from_degrees(0, 0);
        draw_label(s, "x", r.angle, p.x, p.y, test::proj(*v), 0);
        ASSERT_EQ(s.texts().size(), 1u);
        EXPECT_EQ(s.texts()[0].x, r.x);
        EXPECT_EQ(s.texts()[0].y, r.y);
        EXPECT_EQ(s.texts()[0].align, r.align);
    }
}

TEST(DrawMarker, RadiusFollowsTheLevelOnTheFlatMapAndIsTwoOnTheGlobe) {
    struct row {
        bool globe;
        int level;
        int radius;
    };
    for (const row& r : std::vector<row>{{false, 0, 2}, {false, 1, 4}, {false, 2, 8}, {true, 2, 2}}) {
        auto v = make_view(831, 572, r.globe);
        test::change(*v, [&r](view_t& w) { w.detail_level = r.level; });
        recording_surface s(831, 572);
        const map_position p = position_from_degrees(0, 0);
        draw_marker(s, p.x, p.y, test::proj(*v));
        ASSERT_EQ(s.ellipses().size(), 1u);
        const recorded_shape e = s.ellipses()[0];
        const int cx = 416, cy = 286; // on the globe the canvas point 416 lies just east of the centre 415
        EXPECT_EQ(std::vector<int>({e.left, e.top, e.right, e.bottom}),
                  std::vector<int>({cx - r.radius, cy - r.radius, cx + r.radius, cy + r.radius}))
            << "globe " << r.globe << " level " << r.level;
    }
}

TEST(DrawTrace, OnePlaceDrawsItsMarkersAndLabelsAndNoRoute) {
    auto v = make_view(831, 572, false);
    auto trace = make_trace({{{"a", 10, 10}, {"b", 10, 10}, {"c", 10, 10}}});
    v->trace = trace.get();
    recording_surface s(831, 572);
    draw_trace(v->trace, v->canvas, test::proj(*v), s);
    EXPECT_TRUE(s.lines().empty());
    EXPECT_EQ(s.texts().size(), 3u);
    EXPECT_EQ(s.ellipses().size(), 3u);
    for (const recorded_shape& m : s.ellipses()) {
        EXPECT_EQ(m.pen, v->canvas.hop_pen);
        EXPECT_EQ(m.brush, v->canvas.hop_brush);
    }

    // No trace, or a trace whose places were dropped, draws nothing at all.
    trace->places.reset();
    s.clear_calls();
    draw_trace(v->trace, v->canvas, test::proj(*v), s);
    v->trace = nullptr;
    draw_trace(v->trace, v->canvas, test::proj(*v), s);
    EXPECT_TRUE(s.calls().empty());
}

TEST(DrawTrace, FanStepsRunOverTheWholeRouteAndStartWhereThePlaceSays) {
    auto v = make_view(831, 572, false);
    // Twelve single-hop places, then a revisit whose fan starts at 2 with two hops.
    std::vector<std::vector<label_def>> places;
    for (int k = 0; k < 12; ++k) places.push_back({{"h" + std::to_string(k), -100.0 + 15 * k, 10, k % 2}});
    places.push_back({{"r0", -100, 10}, {"r1", -100, 10}});
    std::vector<int> fan_starts(12, 0);
    fan_starts.push_back(2);
    auto trace = make_trace(places, fan_starts);
    v->trace = trace.get();
    recording_surface s(831, 572);
    draw_trace(v->trace, v->canvas, test::proj(*v), s);

    const auto texts = s.texts();
    ASSERT_EQ(texts.size(), 14u);
    const std::vector<int> want_steps = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2 + 2, 3 + 2};
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const bool right = texts[k].align == text_align::right_top;
        EXPECT_EQ(texts[k].font.escapement + (right ? 1800 : 0), want_steps[k] * 360) << texts[k].text;
    }
    EXPECT_EQ(texts[1].colour, rgb(255, 127, 0)); // by a DNS LOC record
    EXPECT_EQ(texts[2].colour, rgb(255, 255, 0));

    // A route segment between each pair of neighbouring places, in the route pen.
    const auto lines = s.lines();
    ASSERT_EQ(lines.size(), 12u);
    for (const recorded_line& l : lines) EXPECT_EQ(l.pen, v->canvas.route_pen);
    // Each segment starts where the previous one ended.
    for (std::size_t k = 1; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k].x1, lines[k - 1].x2);
        EXPECT_EQ(lines[k].y1, lines[k - 1].y2);
    }
}

TEST(DrawRoute, AnEndWestOfAZoomedWindowIsDrawnWestOfTheCanvas) {
    auto v = make_view(831, 572, false);
    set_window(*v, 400, 100, 600, 244);
    const map_position west = position_from_degrees(-100, 30); // world x 184.7, west of the window
    const map_position inside = position_from_degrees(30, 30);
    recording_surface s(831, 572);
    s.select_pen(v->canvas.route_pen);
    draw_route(s, west.x, west.y, inside.x, inside.y, test::proj(*v), v->canvas.route_pen);
    ASSERT_EQ(s.lines().size(), 1u);
    const recorded_line l = s.lines()[0];
    const double sx = 831.0 / 200;
    EXPECT_EQ(l.x1, round_half((west.x * 831.0 / 65536 - 400) * sx));
    EXPECT_LT(l.x1, 0);
    std::int32_t cx = inside.x, cy = inside.y;
    position_to_canvas(cx, cy, v->view.snapshot());
    EXPECT_EQ(l.x2, cx);
    EXPECT_EQ(l.y2, cy);

    // A wrapping window keeps the carry: the same end then lies east of the seam.
    test::change(*v, [](view_t& w) { rotate_view(w, 500); });
    ASSERT_EQ(v->view.snapshot().wraps, 1);
    s.clear_calls();
    draw_route(s, west.x, west.y, inside.x, inside.y, test::proj(*v), v->canvas.route_pen);
    std::int32_t wx = west.x, wy = west.y;
    position_to_canvas(wx, wy, v->view.snapshot());
    EXPECT_EQ(s.lines()[0].x1, wx);
}

TEST(DrawRoute, FarNorthOrSouthEndsOfAZoomedWindowStayIn16BitRange) {
    auto v = make_view(831, 572, false);
    set_window(*v, 400, 500, 402, 502); // a tiny window far south: the north pole lies far above
    const map_position pole = position_from_degrees(0, 90);
    const map_position here = position_from_degrees(13, -70);
    recording_surface s(831, 572);
    draw_route(s, pole.x, pole.y, here.x, here.y, test::proj(*v), v->canvas.route_pen);
    ASSERT_EQ(s.lines().size(), 1u);
    const double y = (0 - 500) * (572.0 / 2);
    ASSERT_LE(y, -32769);
    EXPECT_EQ(s.lines()[0].y1, round_half(y) % 32769);
}

// The globe: 600 by 600, radius 200, centre (300, 300).
struct globe_point {
    double lon, lat;
};

std::vector<int> globe_pixel(globe_point g, const view_t& v) {
    const map_position p = position_from_degrees(g.lon, g.lat);
    double x = p.x * 831.0 / 65536, y = p.y * 572.0 / 65536;
    wrap_x_real(x, v.lon_offset, v);
    world_to_globe(x, y, v);
    return {round_half(x), round_half(y)};
}

TEST(DrawRoute, GlobeArcsRunFromEndToEndAndSkipWhatLiesBehindTheGlobe) {
    auto v = make_view(600, 600, true);
    ASSERT_EQ(v->view.snapshot().globe_radius, 200);
    auto arc = [&](globe_point a, globe_point b) {
        recording_surface s(600, 600);
        const map_position pa = position_from_degrees(a.lon, a.lat), pb = position_from_degrees(b.lon, b.lat);
        draw_route(s, pa.x, pa.y, pb.x, pb.y, test::proj(*v), v->canvas.route_pen);
        return s.lines();
    };

    // Both ends in front: forty pieces from one end to the other, in the route pen.
    const globe_point london{0, 51.5}, cairo{31, 30};
    auto lines = arc(london, cairo);
    ASSERT_EQ(lines.size(), 40u);
    for (const recorded_line& l : lines) EXPECT_EQ(l.pen, v->canvas.route_pen);
    const std::vector<int> a = globe_pixel(london, v->view.snapshot()), b = globe_pixel(cairo, v->view.snapshot());
    EXPECT_NEAR(lines.front().x1, a[0], 1);
    EXPECT_NEAR(lines.front().y1, a[1], 1);
    EXPECT_NEAR(lines.back().x2, b[0], 1);
    EXPECT_NEAR(lines.back().y2, b[1], 1);

    // One end far behind: the arc leaves the near end and stops beside the disc's east limb.
    lines = arc({0, 0}, {150, 0});
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(lines.size(), 40u);
    EXPECT_NEAR(lines.front().x1, 300, 1);
    for (const recorded_line& l : lines) EXPECT_GE(l.x2, 300);
    EXPECT_GE(lines.back().x2, 300 + 200 - 1);

    // Both ends behind the globe: nothing.
    EXPECT_TRUE(arc({150, 0}, {170, 10}).empty());
}

TEST(DrawRoute, GlobeEndsWithoutASingleArcDrawNothing) {
    struct row {
        const char* name;
        globe_point a, b;
    };
    const std::vector<row> rows = {
        {"the same place", {10, 20}, {10, 20}},
        {"the north pole seen from two longitudes", {-30, 90}, {40, 90}},
        {"opposite each other", {-60, 10}, {120, -10}},
    };
    auto v = make_view(600, 600, true);
    for (const row& r : rows) {
        recording_surface s(600, 600);
        const map_position pa = position_from_degrees(r.a.lon, r.a.lat), pb = position_from_degrees(r.b.lon, r.b.lat);
        draw_route(s, pa.x, pa.y, pb.x, pb.y, test::proj(*v), v->canvas.route_pen);
        EXPECT_TRUE(s.lines().empty()) << r.name;
    }
}

TEST(DrawTrace, AHopBehindTheGlobeHasNeitherMarkerNorLabel) {
    auto v = make_view(600, 600, true);
    auto trace = make_trace({{{"near", 0, 0}}, {{"far", 150, 0}}, {{"near again", 20, 0}}});
    v->trace = trace.get();
    recording_surface s(600, 600);
    draw_trace(v->trace, v->canvas, test::proj(*v), s);
    std::vector<std::string> texts;
    for (const recorded_text& t : s.texts()) texts.push_back(t.text);
    EXPECT_EQ(texts, std::vector<std::string>({"near", "near again"}));
    // Markers: near (label, route end), near again (label); none at the far hop.
    const auto markers = s.ellipses();
    ASSERT_EQ(markers.size(), 3u);
    for (const recorded_shape& m : markers) EXPECT_LT(m.right, 300 + 200) << "a marker at the limb";
    EXPECT_FALSE(s.lines().empty()); // the arcs still show where they pass in front
}

TEST(DrawTrace, TheGlobeTurnCarriesMarkersAndArcs) {
    auto v = make_view(600, 600, true);
    test::change(*v, [](view_t& w) { rotate_view(w, 831 / 2); }); // half a turn: 180 E now faces the viewer
    auto trace = make_trace({{{"fiji", 178, -18}}, {{"samoa", -172, -14}}});
    v->trace = trace.get();
    recording_surface s(600, 600);
    draw_trace(v->trace, v->canvas, test::proj(*v), s);
    EXPECT_EQ(s.texts().size(), 2u);
    const auto lines = s.lines();
    ASSERT_FALSE(lines.empty());
    // The short way across the date line, near the middle of the disc.
    for (const recorded_line& l : lines) {
        EXPECT_NEAR(l.x1, 300, 60);
        EXPECT_NEAR(l.y1, 300, 120);
    }
}

} // namespace
} // namespace hop

namespace hop {
namespace {

// A chain of rows: each a hop at (x, y), or a timeout when x is negative, or an unresolved
// hop when y is negative.
std::unique_ptr<hop_t> chain_of(const std::vector<std::pair<int, int>>& rows) {
    std::unique_ptr<hop_t> first;
    hop_t* last = nullptr;
    for (const auto& [x, y] : rows) {
        auto row = std::make_unique<hop_t>();
        if (x < 0)
            row->kind = row_kind::timeout;
        else if (y >= 0) {
            row->position.emplace();
            row->position->at = map_position{x, y};
        }
        hop_t* at = row.get();
        (last == nullptr ? first : last->next) = std::move(row);
        last = at;
    }
    return first;
}

TEST(RoutePlaces, LocatedHopsInOrderWithoutRepeats) {
    struct row {
        std::vector<std::pair<int, int>> rows;
        std::vector<std::pair<int, int>> places;
    };
    const std::vector<row> rows = {
        {{}, {}},
        {{{10, 20}}, {{10, 20}}},
        // A timeout and an unresolved hop add no place; a hop where the last one stood adds none.
        {{{10, 20}, {-1, 0}, {30, -1}, {10, 20}, {40, 50}, {40, 50}, {10, 20}}, {{10, 20}, {40, 50}, {10, 20}}},
    };
    for (const row& r : rows) {
        const auto chain = chain_of(r.rows);
        std::vector<std::pair<int, int>> got;
        for (const map_position p : route_places(chain.get())) got.emplace_back(p.x, p.y);
        EXPECT_EQ(got, r.places);
    }
}

TEST(DrawExtraRoutes, EachRouteInItsPenWithMarkersWhereAsked) {
    auto v = make_view(831, 572, false);
    const view_t view = v->view.snapshot();
    const pen_t faint{pen_style::solid, rgb(1, 2, 3)}, second{pen_style::solid, rgb(4, 5, 6)};
    const map_position a = position_from_degrees(-40, 10), b = position_from_degrees(0, 10),
                       c = position_from_degrees(0, 40), d = position_from_degrees(100, -20),
                       e = position_from_degrees(120, -30);
    const std::vector<extra_route> routes = {
        {{a, b, c}, faint, false},
        {{d}, faint, false}, // one place: nothing to join, and no marker asked for
        {{d, e}, second, true},
    };
    recording_surface s(831, 572);
    draw_extra_routes(routes, test::proj(*v), s);
    auto canvas = [&](map_position p) {
        position_to_canvas(p.x, p.y, view);
        return p;
    };
    const auto lines = s.lines();
    ASSERT_EQ(lines.size(), 3u);
    const std::vector<std::pair<map_position, map_position>> ends = {{a, b}, {b, c}, {d, e}};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(lines[k].pen, k < 2 ? faint : second);
        EXPECT_EQ(lines[k].x1, canvas(ends[k].first).x);
        EXPECT_EQ(lines[k].y1, canvas(ends[k].first).y);
        EXPECT_EQ(lines[k].x2, canvas(ends[k].second).x);
        EXPECT_EQ(lines[k].y2, canvas(ends[k].second).y);
    }
    const auto markers = s.ellipses();
    ASSERT_EQ(markers.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(markers[k].pen, second);
        EXPECT_EQ(markers[k].brush, (brush_t{false, second.colour}));
        const map_position centre = canvas(k == 0 ? d : e);
        EXPECT_EQ((markers[k].left + markers[k].right) / 2, centre.x);
        EXPECT_EQ((markers[k].top + markers[k].bottom) / 2, centre.y);
    }
}

} // namespace
} // namespace hop
