// What the program makes to share routes, timed:
// - each export of one 30-hop trace: CSV, GeoJSON and KML written to a file, and the map
//   picture with the trace drawn at 1920 by 1080 and written as PNG, SVG and PDF (goal: each
//   at most 50 ms);
// - the map of 10,000 RIPE Atlas results (generated, imported and located in a table of
//   100,000 random networks across the world) drawn at 1920 by 1080 with every route faint
//   under the plotted one, as the window draws an import (goal: at most 1 s), against the map
//   with the plotted trace alone.
// Prints figures only; not part of the test suite.
#include <QGuiApplication>
#include <QImage>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "../import/atlas_results.h"
#include "export/trace_export.h"
#include "import/trace_import.h"
#include "location/hop_location.h"
#include "location/location_table.h"
#include "map/city_loader.h"
#include "map/geometry.h"
#include "map/map_loader.h"
#include "platform/qt/picture_file.h"
#include "platform/qt/qpainter_surface.h"
#include "render/drawing_objects.h"
#include "render/map_picture.h"
#include "render/map_render.h"
#include "tracing/trace_store.h"

namespace hop {
namespace {

constexpr int frame_w = 1920, frame_h = 1080;

struct quiet final : load_progress {
    void progress_stage(std::string_view) override {}
    void progress_range(int, int) override {}
    void progress_step(int) override {}
    void show_error(std::string_view text) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
};

// The shipped map data, the world fitted to a 1920 by 1080 picture, as --render draws it.
struct world {
    view_state view;
    map_layers maps;
    map_canvas canvas;
    world() {
        view.view.update([](view_t& v) {
            v.world_width = default_world_width;
            v.world_height = default_world_height;
            v.client_width = frame_w;
            v.client_height = frame_h;
            size_canvas(v, true);
            reset_view(v);
            update_globe_radius(v);
        });
        view.options.show_coastlines = view.options.show_rivers = view.options.show_boundaries = 1;
        create_drawing_objects(canvas);
        quiet q;
        if (load_map_data(maps, view.view, q, HOPSCOPE_SOURCE_DATA) != map_load_status::loaded) {
            std::fprintf(stderr, "bench_export: the map files did not load from %s\n", HOPSCOPE_SOURCE_DATA);
            std::exit(1);
        }
        load_cities(maps, view.view, q, HOPSCOPE_SOURCE_DATA);
    }
};

world& the_world() {
    static world w;
    return w;
}

// 100,000 random networks (/8 to /24) at random places: every address falls in one of the /8s.
const location_table& networks() {
    static const location_table* table = [] {
        auto* t = new location_table;
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> octet(1, 254), parts(1, 3);
        std::uniform_real_distribution<double> latitude(0, 70), longitude(0, 179);
        std::bernoulli_distribution south(0.3), west(0.5);
        for (int i = 0; i < 100000; ++i) {
            std::string prefix = std::to_string(octet(rng));
            for (int k = parts(rng); k > 1; --k) prefix += "." + std::to_string(octet(rng));
            t->add_entry(prefix, "Somewhere", latitude(rng), south(rng) ? "S" : "N", longitude(rng),
                         west(rng) ? "W" : "E", cache_file::networks);
        }
        return t;
    }();
    return *table;
}

// A store of the traces of `probes` generated results, located in the networks, its sinks
// silent but for the map picture given.
struct imported {
    location_resolver resolver{networks(), nullptr};
    no_windows windows;
    busy_state busy;
    std::unique_ptr<trace_store> store;
    imported(view_state& view, map_picture& picture, int probes, int hops_at_most = 0) {
        store = std::make_unique<trace_store>(view, busy, resolver, store_sinks{windows, windows, picture, windows});
        std::mt19937 rng(42);
        std::string lines;
        for (int p = 0; p < probes; ++p) lines += bench::atlas_result(rng, p) + "\n";
        import_result result = parse_import(lines);
        if (hops_at_most > 0)
            for (imported_trace& t : result.traces)
                if (t.rows.size() > static_cast<std::size_t>(hops_at_most)) t.rows.resize(hops_at_most);
        if (result.traces.size() != static_cast<std::size_t>(probes) || !add_imported_traces(*store, result)) {
            std::fprintf(stderr, "bench_export: the generated results did not import whole\n");
            std::exit(1);
        }
    }
};

class no_map final : public map_picture {
public:
    void draw_marker(const view_state&, map_position, bool) override {}
    void draw_route(const view_state&, map_position, map_position, bool) override {}
    void draw_label(const view_state&, std::string_view, int, map_position, colour_t, bool) override {}
    void redraw_map() override {}
};

// One trace of 30 hops: 24-hop results cut down would be too short, so two joined.
struct thirty_hops {
    no_map map;
    view_state view;
    location_resolver resolver{networks(), nullptr};
    no_windows windows;
    busy_state busy;
    trace_store store{view, busy, resolver, store_sinks{windows, windows, map, windows}};
    thirty_hops() {
        store.append_trace_name("probe-6000>far.hop.test");
        store.begin_trace_build();
        std::mt19937 rng(3);
        for (int ttl = 1; ttl <= 30; ++ttl) {
            hop_t hop;
            hop.name = "hop" + std::to_string(ttl) + ".example.net";
            hop.address = parse_ip_address(bench::random_address(rng)).value_or(ip_address{});
            hop.rtt_us = 1000 * ttl + 137;
            store.add_hop(std::move(hop), false);
        }
        store.add_message(done_text, colour_blue, row_kind::done);
        store.finish_trace();
        int rows = 0;
        store.visit_entries([&](const std::vector<trace_entry>& entries) {
            for (const hop_t* row = entries.at(0).chain.get(); row != nullptr; row = row->next.get()) ++rows;
        });
        if (rows != 31) std::exit(1);
    }
};

thirty_hops& trace30() {
    static thirty_hops t;
    return t;
}

std::string out_path(const char* name) {
    return (std::filesystem::temp_directory_path() / ("bench_export_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

void export_text(benchmark::State& state, export_format format, const char* name) {
    const std::string path = out_path(name);
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (write_export_file(trace30().store, format, path) != trace_file_status::ok) state.SkipWithError("write");
    }
    std::error_code error;
    bytes = std::filesystem::file_size(path, error);
    state.counters["file_KiB"] = static_cast<double>(bytes) / 1024.0;
    std::filesystem::remove(path);
}

// The map with the 30-hop trace drawn into a new 1920 by 1080 picture and written.
void export_picture(benchmark::State& state, picture_format format, const char* name) {
    world& w = the_world();
    const std::string path = out_path(name);
    thirty_hops& t = trace30();
    for (auto _ : state) {
        const std::unique_ptr<picture_file> image = picture_file::make(frame_w, frame_h);
        w.canvas.draw_dc = &image->surface();
        render_map_picture picture(w.maps, w.view, w.canvas);
        picture.set_trace_store(&t.store);
        picture.redraw_map();
        picture.set_trace_store(nullptr);
        w.canvas.draw_dc = nullptr;
        if (!image->save(path, format)) state.SkipWithError("save");
    }
    std::error_code error;
    state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(path, error)) / 1024.0;
    std::filesystem::remove(path);
}

// The reference of the pictures: the same map and trace drawn into a new picture, not written.
void draw_only(benchmark::State& state) {
    world& w = the_world();
    thirty_hops& t = trace30();
    for (auto _ : state) {
        const std::unique_ptr<picture_file> image = picture_file::make(frame_w, frame_h);
        w.canvas.draw_dc = &image->surface();
        render_map_picture picture(w.maps, w.view, w.canvas);
        picture.set_trace_store(&t.store);
        picture.redraw_map();
        picture.set_trace_store(nullptr);
        w.canvas.draw_dc = nullptr;
    }
}

// The map of `probes` imported results at 1920 by 1080: the last trace plotted, and with
// `faint` every route under it, as the window draws an import.
void many_routes(benchmark::State& state, bool faint) {
    world& w = the_world();
    const int probes = static_cast<int>(state.range(0));
    QImage image(frame_w, frame_h, QImage::Format_RGB32);
    qpainter_surface surface(image);
    w.canvas.draw_dc = &surface;
    render_map_picture picture(w.maps, w.view, w.canvas);
    imported traces(w.view, picture, probes);
    picture.set_trace_store(traces.store.get());
    std::size_t segments = 0;
    if (faint) {
        std::vector<extra_route> routes;
        traces.store->visit_entries([&](const std::vector<trace_entry>& entries) {
            for (const trace_entry& e : entries) {
                routes.push_back({route_places(e.chain.get()), {pen_style::solid, faint_route_colour}, false});
                segments += routes.back().points.size() - 1;
            }
        });
        picture.set_routes(render_map_picture::route_layer::others, std::move(routes));
    }
    for (auto _ : state) {
        picture.redraw_map();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["route_segments"] = static_cast<double>(segments);
    picture.set_trace_store(nullptr);
    w.canvas.draw_dc = nullptr;
}

BENCHMARK_CAPTURE(export_text, csv, export_format::csv, "t.csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(export_text, geojson, export_format::geojson, "t.geojson")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(export_text, kml, export_format::kml, "t.kml")->Unit(benchmark::kMillisecond);
BENCHMARK(draw_only)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(export_picture, png, picture_format::png, "m.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(export_picture, svg, picture_format::svg, "m.svg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(export_picture, pdf, picture_format::pdf, "m.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(many_routes, plotted_only, false)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(many_routes, all_faint, true)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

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
