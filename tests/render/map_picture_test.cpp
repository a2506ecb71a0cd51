// The map drawn through the renderers onto the QPainter surface: the colours a viewer sees.
#include "render/map_picture.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>

#include "../platform/qt/gui_app.h"
#include "map/geometry.h"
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

TEST_F(MapPicture, OtherRoutesLieUnderThePlottedTraceAndTheComparedOneAboveTheOthers) {
    auto v = test::make_view(831, 572, false);
    v->options.show_coastlines = v->options.show_rivers = v->options.show_boundaries = 0;
    const view_t view = v->view.snapshot();
    // Canvas pixel of a place in degrees.
    auto pixel = [&](double longitude, double latitude) {
        const map_position p = position_from_degrees(longitude, latitude);
        std::int32_t x = p.x, y = p.y;
        position_to_canvas(x, y, view);
        return std::pair{x, y};
    };
    // The plotted route runs along the equator; a faint route and the compared one cross it
    // and each other on the meridian, another faint one crosses them at 30 north.
    auto trace = test::make_trace({{{"a", -90, 0}}, {{"b", 90, 0}}});
    v->trace = trace.get();
    const pen_t faint{pen_style::solid, rgb(110, 40, 40)}, compared{pen_style::solid, rgb(255, 0, 255)};
    const auto at_deg = [](double longitude, double latitude) { return position_from_degrees(longitude, latitude); };
    QImage image(831, 572, QImage::Format_RGB32);
    qpainter_surface s(image);
    v->canvas.draw_dc = &s;
    render_map_picture picture(v->maps, *v, v->canvas);
    picture.set_routes(render_map_picture::route_layer::compared, {{{at_deg(0, 60), at_deg(0, -60)}, compared, false}});
    picture.set_routes(render_map_picture::route_layer::others, {{{at_deg(0, 50), at_deg(0, -50)}, faint, false},
                                                                 {{at_deg(-30, 30), at_deg(30, 30)}, faint, false}});
    const auto [ex, ey] = pixel(0, 0);    // the plotted route crosses the others
    const auto [nx, ny] = pixel(0, 30);   // the faint routes cross each other and the compared one
    const auto [wx, wy] = pixel(-15, 30); // the second faint route alone
    const auto [tx, ty] = pixel(0, 55);   // the compared route alone
    const auto [fx, fy] = pixel(0, 40);   // the compared route over the first faint one
    draw_map(v->maps, *v, v->canvas, v->trace, s, picture.routes(render_map_picture::route_layer::others));
    EXPECT_EQ(at(image, wx, wy), faint.colour);
    EXPECT_EQ(at(image, fx, fy), faint.colour);
    EXPECT_EQ(at(image, ex, ey), rgb(255, 0, 0)) << "the plotted trace above the others";
    // The picture's own redraw draws both layers (no store: no plotted trace), the compared
    // route above the faint ones.
    picture.redraw_map();
    EXPECT_EQ(at(image, fx, fy), compared.colour);
    EXPECT_EQ(at(image, nx, ny), compared.colour);
    EXPECT_EQ(at(image, tx, ty), compared.colour);
    EXPECT_EQ(at(image, wx, wy), faint.colour);
    EXPECT_EQ(at(image, ex, ey), compared.colour);
    picture.set_routes(render_map_picture::route_layer::compared, {});
    picture.redraw_map();
    EXPECT_EQ(at(image, tx, ty), 0u) << "the layer cleared";
    EXPECT_EQ(at(image, fx, fy), faint.colour);
    v->canvas.draw_dc = nullptr;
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
