// A whole-world frame of the map window's picture (coastlines, rivers and borders of the Low
// level, the cities) drawn by each of its surfaces into a 1024 by 768 window: the plain one
// (one device pixel a point, unsmoothed, the reference) against the smoothed one at one and at
// two device pixels a point, and the unsmoothed one at two. Prints figures only.
#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "desktop/windows/desktop_state.h"
#include "desktop/windows/map_window.h"
#include "map/city_loader.h"
#include "map/geometry.h"
#include "map/map_loader.h"
#include "render/drawing_objects.h"
#include "render/map_render.h"

namespace hop {
namespace {

constexpr int frame_w = 1024, frame_h = 768;

struct quiet final : load_progress {
    void progress_stage(std::string_view) override {}
    void progress_range(int, int) override {}
    void progress_step(int) override {}
    void show_error(std::string_view text) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
};

// The shipped data, the world fitted to the window (1024 by 705 pixels) at zoom 1.
desktop_state& state() {
    static std::unique_ptr<desktop_state> s = [] {
        auto v = std::make_unique<desktop_state>();
        v->view.update([](view_t& view) {
            view.world_width = default_world_width;
            view.world_height = default_world_height;
            view.client_width = frame_w;
            view.client_height = frame_h;
            size_canvas(view, true);
            reset_view(view);
            update_globe_radius(view);
        });
        v->options.show_coastlines = v->options.show_rivers = v->options.show_boundaries = 1;
        v->options.show_cities = 1;
        create_drawing_objects(v->canvas);
        quiet q;
        if (load_map_data(v->maps, v->view, q, HOPSCOPE_SOURCE_DATA) != map_load_status::loaded) {
            std::fprintf(stderr, "bench_map_picture: the map files did not load from %s\n", HOPSCOPE_SOURCE_DATA);
            std::exit(1);
        }
        load_cities(v->maps, v->view, q, HOPSCOPE_SOURCE_DATA);
        return v;
    }();
    return *s;
}

void bm_frame(benchmark::State& st, double ratio, bool smooth) {
    desktop_state& s = state();
    QImage picture(QSize(frame_w, frame_h) * ratio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    const std::unique_ptr<drawing_surface> surface = map_window::picture_surface(picture, smooth);
    for (auto _ : st) {
        draw_map(s.maps, s, s.canvas, nullptr, *surface);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

BENCHMARK_CAPTURE(bm_frame, plain_ratio1, 1.0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_frame, smooth_ratio1, 1.0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_frame, sharp_ratio2, 2.0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_frame, smooth_ratio2, 2.0, true)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace hop

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the labels need a font system
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
