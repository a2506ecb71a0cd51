// The map drawn through the renderers onto the QPainter surface: the colours a viewer sees.
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>

#include "../platform/qt/gui_app.h"
#include "platform/qt/qpainter_surface.h"
#include "render/map_render.h"
#include "render_fixture.h"

namespace hop {
namespace {

class MapPicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensure_gui_app(); }

    QImage draw(test::render_state& v) {
        const view_t size = v.view.snapshot();
        QImage image(size.client_width, size.client_height, QImage::Format_RGB32);
        image.fill(Qt::magenta); // anything the background fill misses shows
        {
            qpainter_surface s(image);
            v.canvas.draw_dc = &s;
            draw_map(v.maps, v, v.canvas, v.trace, s);
            v.canvas.draw_dc = nullptr;
        }
        return image;
    }
};

colour_t at(const QImage& image, int x, int y) { return from_qrgb(image.pixel(x, y)); }

bool near(colour_t a, colour_t b, int tolerance) {
    return std::abs(static_cast<int>(red_of(a)) - static_cast<int>(red_of(b))) <= tolerance &&
           std::abs(static_cast<int>(green_of(a)) - static_cast<int>(green_of(b))) <= tolerance &&
           std::abs(static_cast<int>(blue_of(a)) - static_cast<int>(blue_of(b))) <= tolerance;
}

TEST_F(MapPicture, FeaturesCitiesAndRouteHaveTheirColours) {
    auto v = test::make_view(831, 572, false);
    // Level Low, cell (1, 2): x from 208 to 415 on the canvas; north bytes 128, 64 and 192 give
    // the rows 215, 250 and 179.
    const std::vector<std::pair<int, int>> along = {{0, 0}, {100, 0}, {200, 0}, {255, 0}};
    auto at_north = [&](int n) {
        auto points = along;
        for (auto& p : points) p.second = n;
        return test::level_builder(4).add(1, 2, points).build();
    };
    v->maps.coastline_levels[0] = at_north(128);
    v->maps.river_levels[0] = at_north(64);
    v->maps.boundary_levels[0] = at_north(192);
    test::city_list cities;
    cities.add("Perth", 115.86, -31.95);
    v->maps.city_lists[0] = cities.first();
    v->options.show_cities = 1;
    auto trace = test::make_trace({{{"a", 100, -50}}, {{"b", 150, -50}}});
    v->trace = trace.get();

    const QImage image = draw(*v);
    EXPECT_EQ(at(image, 300, 215), rgb(255, 255, 255)) << "coastline";
    EXPECT_EQ(at(image, 300, 250), rgb(0, 0, 255)) << "river";
    EXPECT_EQ(at(image, 210, 179), rgb(0, 255, 255)) << "boundary";
    // The boundary is dashed: a gap of 6 after 18 pixels from its start at 208.
    EXPECT_EQ(at(image, 208 + 20, 179), 0u);
    std::int32_t cx = cities.first()->x, cy = cities.first()->y;
    position_to_canvas(cx, cy, v->view.snapshot());
    EXPECT_EQ(at(image, cx, cy), rgb(0, 255, 0)) << "city marker";
    const int route_y = round_half(140.0 / 180 * 572);
    EXPECT_EQ(at(image, round_half(305.0 / 360 * 831), route_y), rgb(255, 0, 0)) << "route";
    EXPECT_EQ(at(image, 10, 10), 0u) << "background";
    EXPECT_EQ(at(image, 800, 560), 0u) << "background";
}

TEST_F(MapPicture, TheGlobeIsShadedFromTheRimToTheCentre) {
    auto v = test::make_view(600, 600, true);
    v->options.show_coastlines = v->options.show_rivers = v->options.show_boundaries = 0;
    const QImage image = draw(*v);
    ASSERT_EQ(v->view.snapshot().globe_radius, 200);
    EXPECT_TRUE(near(at(image, 300 - 199, 300), rgb(0, 30, 30), 2)) << std::hex << at(image, 101, 300);
    EXPECT_TRUE(near(at(image, 300, 300), rgb(0, 75, 120), 3)) << std::hex << at(image, 300, 300);
    // Lighter all the way in along a radius.
    for (int x = 102; x < 300; x += 10) EXPECT_GE(blue_of(at(image, x, 300)), blue_of(at(image, x - 10, 300)));
    EXPECT_EQ(at(image, 300 - 205, 300), 0u) << "outside the disc";
    EXPECT_EQ(at(image, 599, 599), 0u);
}

} // namespace
} // namespace hop
