// draw_map frames from the shipped map data into a 1920x1080 picture, each beside its limit:
// the same frame drawn through plain QPainter calls into the same picture. The limit holds the
// work every frame must do, as a program drawing straight with QPainter would do it: the
// clearing fillRect, the very segments the frame draws in one drawLines call, each filled
// ellipse the frame draws (the globe's shading rings, largest first, as the picture is
// defined, and the hop markers) with drawEllipse, and each label with drawText under the
// label's rotation, its QFont made beforehand. The lines alone were the limit once, but the
// globe frame also clears the picture, shades a disc of 360 pixels radius and writes 20 turned
// labels, none of which a drawLines call does. The goal is held against the whole limit:
// every frame within 2 times it; the whole-world Low frame and the globe frame far below the
// 50 ms automatic rotation waits between frames. The lines-only figure (lines_ms,
// lines_ratio) stays printed as the stricter one: the rings are most of the globe's limit.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QVector>

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "map/city_loader.h"
#include "map/geometry.h"
#include "map/map_layers.h"
#include "map/map_loader.h"
#include "map/projection.h"
#include "platform/qt/qpainter_surface.h"
#include "platform/recording_surface.h"
#include "render/drawing_objects.h"
#include "render/map_canvas.h"
#include "render/map_render.h"
#include "tracing/trace_types.h"

namespace hop {
namespace {

constexpr int frame_w = 1920, frame_h = 1080;

struct quiet final : load_progress, zoom_notices {
    void progress_stage(std::string_view) override {}
    void progress_range(int, int) override {}
    void progress_step(int) override {}
    void show_error(std::string_view text) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
    void show_zoom_error() override {}
};

// What a frame is drawn from: the view and the options (the base), the shipped map data, the
// pens, and the plotted trace of the frame (none but for the globe frame).
struct frame_state : view_state {
    map_layers maps;
    map_canvas canvas;
    const trace_t* trace = nullptr;
};

frame_state& loaded_view() {
    static std::unique_ptr<frame_state> view = [] {
        auto v = std::make_unique<frame_state>();
        v->view.update([](view_t& view) {
            view.world_width = default_world_width;
            view.world_height = default_world_height;
            view.client_width = frame_w;
            view.client_height = frame_h;
            update_globe_radius(view);
        });
        v->options.show_coastlines = v->options.show_rivers = v->options.show_boundaries = 1;
        create_drawing_objects(v->canvas);
        quiet q;
        if (load_map_data(v->maps, v->view, q, HOPSCOPE_SOURCE_DATA) != map_load_status::loaded ||
            v->view.snapshot().zoom_limit_level != 3) {
            std::fprintf(stderr, "bench_render: the nine map files did not all load from %s\n", HOPSCOPE_SOURCE_DATA);
            std::exit(1);
        }
        load_cities(v->maps, v->view, q, HOPSCOPE_SOURCE_DATA);
        return v;
    }();
    return *view;
}

// A 20-hop route around the world, a hop a place, for the globe frame.
std::unique_ptr<trace_t> twenty_hops() {
    auto trace = std::make_unique<trace_t>();
    std::unique_ptr<place_t>* next = &trace->places;
    for (int k = 0; k < 20; ++k) {
        auto place = std::make_unique<place_t>();
        place->count = 1;
        place->labels = std::make_unique<label_t>();
        place->labels->text = "hop" + std::to_string(k + 1) + ".example.net";
        const map_position p = position_from_degrees(-120.0 + 12 * k, 40.0 - 4 * k);
        place->labels->x = p.x;
        place->labels->y = p.y;
        *next = std::move(place);
        next = &(*next)->next;
    }
    return trace;
}

enum class frame { low_world, medium_zoom16, high_zoom128_europe, globe_trace };

// Sets the view for a frame; returns the zoom it has.
int set_frame(frame_state& v, frame f, std::unique_ptr<trace_t>& trace) {
    quiet q;
    v.trace = nullptr;
    v.view.update([](view_t& view) { view.globe_mode = 0; });
    reset_view(v.view, q);
    auto window = [&](int l, int t, int r, int b) {
        v.view.update([&](view_t& view) {
            view.view_left = l;
            view.view_top = t;
            view.view_right = r;
            view.view_bottom = b;
            view.wraps = 0;
        });
        update_zoom(v.view, q);
    };
    switch (f) {
    case frame::low_world: break;
    case frame::medium_zoom16:
        window(350, 50, 557, 193); // a quarter of the world each way, over Europe and Africa
        break;
    case frame::high_zoom128_europe:
        window(400, 100, 473, 151); // central Europe
        break;
    case frame::globe_trace:
        v.view.update([](view_t& view) {
            view.globe_mode = 1;
            view.visible_width = view.world_width;
            view.visible_height = view.world_height;
        });
        trace = twenty_hops();
        v.trace = trace.get();
        break;
    }
    return v.view.snapshot().zoom;
}

// A frame's drawing, from the calls it makes, ready for plain QPainter calls.
struct frame_calls {
    struct filled {
        QRect box;
        pen_t pen;
        QColor fill;
    };
    struct label {
        recorded_text call;
        QPoint at;
        QString text;
        const QFont* font;
        QColor colour;
        int escapement;
        bool right_aligned;
    };
    QVector<QLine> lines;
    std::vector<std::pair<QRect, QColor>> clears;
    std::vector<filled> ellipses;
    std::vector<label> labels;
    std::map<std::tuple<std::string, int>, QFont> fonts;
};

frame_calls frame_drawing(frame_state& v) {
    recording_surface rec(frame_w, frame_h);
    draw_map(v.maps, v, v.canvas, v.trace, rec);
    frame_calls calls;
    for (const recorded_call& c : rec.calls()) {
        switch (c.op) {
        case draw_op::line_to: calls.lines.push_back(QLine(c.a, c.b, c.c, c.d)); break;
        case draw_op::fill_rect:
            calls.clears.push_back({QRect(c.a, c.b, c.c - c.a, c.d - c.b), to_qcolor(c.colour)});
            break;
        case draw_op::ellipse:
            calls.ellipses.push_back({QRect(c.a, c.b, c.c - c.a, c.d - c.b), c.pen, to_qcolor(c.brush.colour)});
            break;
        case draw_op::text_out: {
            const auto key = std::make_tuple(c.font.face, c.font.height);
            auto it = calls.fonts.find(key);
            if (it == calls.fonts.end()) {
                QFont f(QString::fromStdString(c.font.face));
                f.setStyleStrategy(QFont::NoAntialias);
                f.setPixelSize(c.font.height);
                it = calls.fonts.emplace(key, f).first;
            }
            calls.labels.push_back({{c.a, c.b, c.text, c.font, c.text_colour, c.align, c.background},
                                    QPoint(c.a, c.b),
                                    QString::fromLatin1(c.text.data(), static_cast<qsizetype>(c.text.size())),
                                    &it->second,
                                    to_qcolor(c.text_colour),
                                    c.font.escapement,
                                    c.align == text_align::right_top});
            break;
        }
        default: break;
        }
    }
    return calls;
}

// Milliseconds per round of draw(painter), over enough rounds to be measured.
template <class Draw>
double painter_ms(QImage& image, Draw draw) {
    constexpr int rounds = 20;
    QPainter p(&image);
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < rounds; ++k) draw(p);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// The limit's parts, each timed on its own.
struct limit_t {
    double clear_ms = 0, lines_ms = 0, ellipses_ms = 0, labels_ms = 0;
    double total() const { return clear_ms + lines_ms + ellipses_ms + labels_ms; }
};

limit_t limit_of(const frame_calls& calls, QImage& image) {
    limit_t limit;
    limit.clear_ms = painter_ms(image, [&](QPainter& p) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const auto& [box, colour] : calls.clears) p.fillRect(box, colour);
    });
    limit.lines_ms = painter_ms(image, [&](QPainter& p) {
        QPen pen(Qt::white);
        pen.setCosmetic(true);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLines(calls.lines);
    });
    limit.ellipses_ms = painter_ms(image, [&](QPainter& p) {
        for (const frame_calls::filled& e : calls.ellipses) {
            if (e.pen.style == pen_style::none)
                p.setPen(Qt::NoPen);
            else
                p.setPen(to_qcolor(e.pen.colour));
            p.setBrush(e.fill);
            p.drawEllipse(e.box);
        }
    });
    limit.labels_ms = painter_ms(image, [&](QPainter& p) {
        for (const frame_calls::label& l : calls.labels) {
            p.save();
            p.translate(l.at);
            if (l.escapement % 3600 != 0) p.rotate(-l.escapement / 10.0);
            p.setFont(*l.font);
            p.setPen(l.colour);
            const QFontMetrics fm(*l.font);
            const int left = l.right_aligned ? -fm.horizontalAdvance(l.text) : 0;
            p.drawText(QPoint(left, fm.ascent()), l.text);
            p.restore();
        }
    });
    return limit;
}

void bm_frame(benchmark::State& state, frame f) {
    frame_state& v = loaded_view();
    std::unique_ptr<trace_t> trace;
    const int zoom = set_frame(v, f, trace);
    QImage image(frame_w, frame_h, QImage::Format_RGB32);
    const frame_calls calls = frame_drawing(v);
    const limit_t limit = limit_of(calls, image);

    double total_ms = 0;
    std::int64_t frames = 0;
    {
        qpainter_surface surface(image);
        v.canvas.draw_dc = &surface;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            draw_map(v.maps, v, v.canvas, v.trace, surface);
            total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            ++frames;
        }
        v.canvas.draw_dc = nullptr;
    }
    const view_t drawn = v.view.snapshot();
    const bool globe = std::holds_alternative<globe_projection>(projection_of(drawn));
    if (globe) {
        // The shading alone, beside the limit's shading rings (all of its ellipses but the
        // markers, a few pixels each).
        constexpr int rounds = 20;
        qpainter_surface surface(image);
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < rounds; ++k) draw_globe_disc(drawn, frame_w / 2, frame_h / 2, surface);
        state.counters["disc_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
    }
    if (!calls.labels.empty()) {
        // The labels alone through the surface, beside the limit's drawText calls.
        constexpr int rounds = 20;
        qpainter_surface surface(image);
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < rounds; ++k)
            for (const frame_calls::label& l : calls.labels) {
                surface.select_font(l.call.font);
                surface.set_text_colour(l.call.colour);
                surface.set_text_align(l.call.align);
                surface.set_background_mode(l.call.background);
                surface.text_out(l.call.x, l.call.y, l.call.text);
            }
        state.counters["labels_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
    }
    v.trace = nullptr;
    const double frame_ms = total_ms / static_cast<double>(frames);
    state.counters["zoom"] = zoom;
    state.counters["level"] = static_cast<double>(projection_level(projection_of(drawn)));
    state.counters["segments"] = static_cast<double>(calls.lines.size());
    state.counters["frame_ms"] = frame_ms;
    state.counters["limit_ms"] = limit.total();
    state.counters["ratio"] = frame_ms / limit.total();
    state.counters["limit_clear_ms"] = limit.clear_ms;
    state.counters["lines_ms"] = limit.lines_ms;
    state.counters["lines_ratio"] = frame_ms / limit.lines_ms;
    if (!calls.ellipses.empty()) state.counters["limit_ellipses_ms"] = limit.ellipses_ms;
    if (!calls.labels.empty()) state.counters["limit_labels_ms"] = limit.labels_ms;
}

BENCHMARK_CAPTURE(bm_frame, low_whole_world, frame::low_world)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_frame, medium_zoom16, frame::medium_zoom16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_frame, high_zoom128_europe, frame::high_zoom128_europe)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_frame, globe_20_hops, frame::globe_trace)->Unit(benchmark::kMillisecond);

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
