// The watched route over the map, drawn onto the QPainter surface: the segments' colours
// against the ramp's own reference points, the loss marks, the changed route, the legend, and
// the picture left as it was without an overlay.
#include "render/watch_overlay.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <variant>

#include "../platform/qt/gui_app.h"
#include "map/geometry.h"
#include "platform/qt/qpainter_surface.h"
#include "render/map_picture.h"
#include "render/map_render.h"
#include "render_fixture.h"

namespace hop {
namespace {

// The ramp's reference points: green, yellow halfway, red at the top.
constexpr colour_t green = rgb(0, 255, 0), yellow = rgb(255, 255, 0), red = rgb(255, 0, 0);

// The ramp worked out here on its own: the straight mix of the two reference colours about ms.
colour_t reference_ramp(double ms) {
    auto mix = [](colour_t a, colour_t b, double t) {
        auto ch = [&](unsigned x, unsigned y) { return static_cast<unsigned>(x + (double(y) - double(x)) * t + 0.5); };
        return rgb(ch(red_of(a), red_of(b)), ch(green_of(a), green_of(b)), ch(blue_of(a), blue_of(b)));
    };
    if (ms <= 0) return green;
    if (ms >= 100) return red;
    return ms <= 50 ? mix(green, yellow, ms / 50) : mix(yellow, red, (ms - 50) / 50);
}

bool near(colour_t a, colour_t b, int tolerance) {
    auto d = [](unsigned x, unsigned y) { return std::abs(static_cast<int>(x) - static_cast<int>(y)); };
    return d(red_of(a), red_of(b)) <= tolerance && d(green_of(a), green_of(b)) <= tolerance &&
           d(blue_of(a), blue_of(b)) <= tolerance;
}

colour_t at(const QImage& image, int x, int y) { return from_qrgb(image.pixel(x, y)); }

TEST(IncreaseColour, FollowsTheRampThroughItsReferencePoints) {
    const struct {
        double ms;
        int tolerance;
    } cases[] = {{0, 0}, {50, 0}, {100, 0}, {-7, 0}, {250, 0}, {12.5, 1}, {25, 1}, {60, 1}, {75, 1}, {99, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_TRUE(near(increase_colour(c.ms), reference_ramp(c.ms), c.tolerance))
            << std::hex << increase_colour(c.ms) << " against " << reference_ramp(c.ms);
    }
    EXPECT_EQ(increase_colour(0), green);
    EXPECT_EQ(increase_colour(50), yellow);
    EXPECT_EQ(increase_colour(100), red);
    EXPECT_EQ(increase_colour(std::nan("")), green);
}

watch_ttl ttl(std::optional<double> avg, double loss, std::vector<watch_place> places) {
    return {avg, loss, std::move(places)};
}

TEST(MakeWatchOverlay, SegmentsJoinPlacedAnsweringHopsByTheirIncrease) {
    const map_position a = position_from_degrees(-60, 10), b = position_from_degrees(-20, 10),
                       c = position_from_degrees(20, 10), d = position_from_degrees(60, 10);
    const std::vector<watch_ttl> ttls = {
        ttl(3, 0, {{a, 4}}),
        ttl(13, 0.3, {{b, 4}}),           // +10 ms; any loss shows as at least 1%
        ttl(14, 25, {{std::nullopt, 3}}), // unplaced: no hop, the route passes it by
        ttl(std::nullopt, 100, {}),       // nothing answered
        ttl(20, 49.6, {{b, 2}}),          // the same place: no segment, but the later start
        ttl(95, 0, {{c, 4}}),             // +75 ms from the hop before it at b
        ttl(80, 0, {{d, 4}}),             // answered sooner: no increase
    };
    const watch_overlay o = make_watch_overlay(ttls);
    const std::vector<watch_segment> segments = {
        {a, b, increase_colour(10)}, {b, c, increase_colour(75)}, {c, d, increase_colour(0)}};
    EXPECT_EQ(o.segments, segments);
    const std::vector<watch_hop_mark> hops = {{a, 0}, {b, 1}, {b, 50}, {c, 0}, {d, 0}};
    EXPECT_EQ(o.hops, hops);
    EXPECT_TRUE(o.changed_route.empty());
}

TEST(MakeWatchOverlay, AChangedRouteTakesEachTtlsRunnerUp) {
    const map_position a = position_from_degrees(-60, 10), b = position_from_degrees(-20, 10),
                       b2 = position_from_degrees(-20, 40), c = position_from_degrees(20, 10);
    struct row {
        const char* what;
        std::vector<watch_place> second;
        std::vector<map_position> changed;
        map_position route_second;
    } rows[] = {
        {"one address", {{b, 5}}, {}, b},
        {"runner-up placed", {{b, 5}, {b2, 3}}, {a, b2, c}, b},
        {"runner-up answered most", {{b2, 3}, {b, 5}}, {a, b2, c}, b},
        {"a tie goes to the first", {{b, 4}, {b2, 4}}, {a, b2, c}, b},
        {"runner-up unplaced: nothing to draw", {{b, 5}, {std::nullopt, 3}}, {}, b},
        {"runner-up at the same place", {{b, 5}, {b, 3}}, {}, b},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<watch_ttl> ttls = {ttl(1, 0, {{a, 8}}), ttl(5, 0, r.second), ttl(9, 0, {{c, 8}})};
        const watch_overlay o = make_watch_overlay(ttls);
        EXPECT_EQ(o.changed_route, r.changed);
        ASSERT_EQ(o.hops.size(), 3u);
        EXPECT_EQ(o.hops[1].at, r.route_second);
    }
}

class WatchOverlayPicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensure_gui_app(); }

    // The overlay alone on a black picture of the flat world.
    QImage draw(const watch_overlay& overlay) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::black);
        {
            qpainter_surface s(image);
            draw_watch_overlay(overlay, test::proj(*v), s);
        }
        return image;
    }
    // Where the projection puts a position on the picture.
    map_position pixel(map_position p) const {
        map_position s;
        EXPECT_TRUE(
            std::visit([&](const auto& sibling) { return sibling.position_to_screen(p, s.x, s.y); }, test::proj(*v)));
        return s;
    }

    static constexpr int width = 831, height = 572; // the flat world at 1:1
    std::unique_ptr<test::render_state> v = test::make_view(width, height, false);
};

TEST_F(WatchOverlayPicture, EachSegmentHasTheColourOfItsIncrease) {
    // Four hops on one parallel; increases of 0, 50 and 100 ms and more.
    const map_position a = position_from_degrees(-150, 0), b = position_from_degrees(-60, 0),
                       c = position_from_degrees(30, 0), d = position_from_degrees(120, 0);
    const std::vector<watch_ttl> ttls = {ttl(5, 0, {{a, 1}}), ttl(2, 0, {{b, 1}}), ttl(52, 0, {{c, 1}}),
                                         ttl(190, 0, {{d, 1}})};
    const QImage image = draw(make_watch_overlay(ttls));
    const std::pair<map_position, map_position> ends[] = {{a, b}, {b, c}, {c, d}};
    const colour_t expected[] = {reference_ramp(0), reference_ramp(50), reference_ramp(100)};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const map_position from = pixel(ends[k].first), to = pixel(ends[k].second);
        ASSERT_EQ(from.y, to.y);
        for (const int x : {(from.x + to.x) / 2, from.x + 10, to.x - 10})
            EXPECT_EQ(at(image, x, from.y), expected[k]) << "x " << x;
    }
    // The markers are white, and nothing is drawn off the route.
    EXPECT_EQ(at(image, pixel(b).x, pixel(b).y), rgb(255, 255, 255));
    EXPECT_EQ(at(image, pixel(b).x, pixel(b).y - 30), rgb(0, 0, 0));
}

TEST_F(WatchOverlayPicture, ALossIsRingedAndTaggedAndNoLossIsNot) {
    const map_position lossy = position_from_degrees(-60, 0), clean = position_from_degrees(60, 0);
    const std::vector<watch_ttl> ttls = {ttl(1, 30, {{lossy, 7}}), ttl(2, 0, {{clean, 10}})};
    const QImage image = draw(make_watch_overlay(ttls));
    // Loss-coloured pixels about each marker: on the ring (above and below the route) and in
    // the tag to its right.
    auto loss_pixels = [&](map_position p, int x0, int x1, int y0, int y1) {
        const map_position c = pixel(p);
        int n = 0;
        for (int y = c.y + y0; y <= c.y + y1; ++y)
            for (int x = c.x + x0; x <= c.x + x1; ++x) n += at(image, x, y) == loss_mark_colour ? 1 : 0;
        return n;
    };
    const int ring = marker_radius(test::proj(*v)) + 3;
    EXPECT_GT(loss_pixels(lossy, -1, 1, -ring - 1, -ring + 1), 0);
    EXPECT_GT(loss_pixels(lossy, -1, 1, ring - 1, ring + 1), 0);
    EXPECT_GT(loss_pixels(lossy, ring + 2, ring + 30, 1, 16), 3);
    EXPECT_EQ(loss_pixels(clean, -ring - 2, ring + 30, -ring - 2, 16), 0);
}

TEST_F(WatchOverlayPicture, AChangedRouteIsASecondDashedLine) {
    const map_position a = position_from_degrees(-120, 0), b = position_from_degrees(0, 0),
                       b2 = position_from_degrees(0, 60), c = position_from_degrees(120, 0);
    auto changed_pixels = [&](const QImage& image) {
        const map_position top = pixel(b2), bottom = pixel(b);
        int n = 0;
        for (int y = top.y + 8; y < bottom.y - 8; ++y)
            for (int x = top.x - 1; x <= top.x + 1; ++x) n += at(image, x, y) == changed_route_colour ? 1 : 0;
        return std::pair(n, bottom.y - top.y - 16);
    };
    // TTL 2 answered from b in 6 rounds and from b2 in 4: the second line runs a, b2, c, and
    // the vertical piece between b and b2 is crossed by its leg from a to b2, not by the route.
    const std::vector<watch_ttl> changed = {ttl(1, 0, {{a, 10}}), ttl(2, 0, {{b, 6}, {b2, 4}}), ttl(3, 0, {{c, 10}})};
    const QImage with = draw(make_watch_overlay(changed));
    // Along the leg from a to b2, three quarters dashes (18 pixels drawn, 6 left).
    const map_position pa = pixel(a), pb2 = pixel(b2);
    int columns = 0, on_leg = 0;
    for (int x = pa.x + 10; x <= pb2.x - 10; ++x, ++columns) {
        const int y = pa.y + (pb2.y - pa.y) * (x - pa.x) / (pb2.x - pa.x);
        bool hit = false;
        for (int dy = -1; dy <= 1; ++dy) hit = hit || at(with, x, y + dy) == changed_route_colour;
        on_leg += hit ? 1 : 0;
    }
    EXPECT_GT(on_leg, columns * 6 / 10);
    EXPECT_LT(on_leg, columns * 95 / 100);
    EXPECT_EQ(at(with, pixel(b2).x, pixel(b2).y), changed_route_colour); // its marker
    // The route itself keeps its colours.
    EXPECT_EQ(at(with, (pixel(a).x + pixel(b).x) / 2, pixel(a).y), reference_ramp(1));
    EXPECT_EQ(changed_pixels(with).first, 0); // no line straight down from b2 to b

    const std::vector<watch_ttl> same = {ttl(1, 0, {{a, 10}}), ttl(2, 0, {{b, 10}}), ttl(3, 0, {{c, 10}})};
    const QImage without = draw(make_watch_overlay(same));
    int anywhere = 0;
    for (int y = 0; y < without.height(); ++y)
        for (int x = 0; x < without.width(); ++x) anywhere += at(without, x, y) == changed_route_colour;
    EXPECT_EQ(anywhere, 0);
}

class MapPictureOverlay : public WatchOverlayPicture {
protected:
    QImage redraw(render_map_picture& picture) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        {
            qpainter_surface s(image);
            v->canvas.draw_dc = &s;
            picture.redraw_map();
            v->canvas.draw_dc = nullptr;
        }
        return image;
    }
};

TEST_F(MapPictureOverlay, DrawnWithItsLegendOnlyWhileSet) {
    render_map_picture picture(v->maps, *v, v->canvas);
    const QImage plain = redraw(picture);
    QImage direct(width, height, QImage::Format_RGB32);
    direct.fill(Qt::magenta);
    {
        qpainter_surface s(direct);
        draw_map(v->maps, *v, v->canvas, nullptr, s);
    }
    EXPECT_EQ(plain, direct);

    const map_position a = position_from_degrees(-120, 20), b = position_from_degrees(-30, 20);
    const std::vector<watch_ttl> ttls = {ttl(1, 0, {{a, 3}}), ttl(41, 0, {{b, 3}})};
    EXPECT_TRUE(picture.set_watch_overlay(make_watch_overlay(ttls)));
    EXPECT_FALSE(picture.set_watch_overlay(make_watch_overlay(ttls))); // the same drawing
    const QImage shown = redraw(picture);
    const map_position pa = pixel(a), pb = pixel(b);
    EXPECT_EQ(at(shown, (pa.x + pb.x) / 2, pa.y), reference_ramp(40));
    // The legend's bar: column k in the colour of k ms.
    const legend_bar bar = increase_legend_place(width, height);
    ASSERT_GE(bar.left, 0);
    ASSERT_LE(bar.left + increase_legend_width, width);
    for (const int k : {0, 25, 50, 75, 100}) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(near(at(shown, bar.left + k, bar.top + increase_legend_bar_height / 2), reference_ramp(k), 1));
        EXPECT_NE(at(plain, bar.left + k, bar.top + increase_legend_bar_height / 2),
                  at(shown, bar.left + k, bar.top + increase_legend_bar_height / 2));
    }

    EXPECT_TRUE(picture.set_watch_overlay(std::nullopt));
    EXPECT_FALSE(picture.current_watch_overlay().has_value());
    EXPECT_EQ(redraw(picture), plain);
}

} // namespace
} // namespace hop
