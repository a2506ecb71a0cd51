// The longest stall of the desktop program's UI thread while traces run and their rows
// arrive: the real main window (map data, output window, menu, status bar) traces HOST a
// number of times, and a zero-interval timer marks every turn of the event loop. Prints, per
// trace and over all, the longest gap between two turns while the worker ran, and the same
// figure for the idle window over as long a time as a reference. Run inside hs-client of the
// test network (ui_stall.sh does that). Then, as many times, Stop Trace while a probe to
// silent.hop.test waits for an answer that never comes: the time until the trace has ended
// (goal about 200 ms; the probe alone would wait 5000 ms). Last, the longest stall during a
// watch of HOST (Watch Route) with rounds every 50 ms.
// Usage: bench_ui_stall_window [HOST [TRACES [fast]]]   (default far.hop.test, 20 traces)

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/settings.h"
#include "desktop/trace_views/trace_output_window.h"
#include "desktop/trace_views/watch_stats_model.h"
#include "desktop/windows/main_window.h"
#include "desktop/windows/map_window.h"
#include "desktop/windows/watch_session.h"
#include "render/map_picture.h"

namespace {

constexpr double goal_ms = 16.0;
constexpr double stop_goal_ms = 200.0;
// The hops that answer on the way to silent.hop.test: r1 to r4 (r5 drops what goes there).
constexpr int silent_route_hops = 4;

// Turns of the event loop while `busy()` holds, or for `limit_ms`; returns the longest gap
// between two of them, in milliseconds.
template <class Busy>
double longest_gap(Busy busy, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    turn.start();
    while (busy() && clock.elapsed() < limit_ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    turn.stop();
    return static_cast<double>(longest) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string host = argc > 1 ? argv[1] : "far.hop.test";
    const int traces = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const bool fast = argc > 3 && std::string(argv[3]) == "fast";

    QTemporaryDir dir;
    const QString file = dir.filePath("bench.conf");
    auto view = std::make_unique<hop::desktop_state>();
    hop::settings_t settings;
    hop::load_settings(file, *view, settings, 1280, 900);
    settings.fast_mode = fast ? 1 : 0;
    hop::main_window window(*view, settings, file);
    window.show();
    // Let the first paint and layout settle.
    longest_gap([] { return true; }, 500);

    std::vector<double> gaps;
    double idle_total_ms = 0;
    int rows = 0;
    for (int i = 0; i < traces; ++i) {
        QElapsedTimer trace_time;
        trace_time.start();
        if (!window.start_trace_to(host)) {
            std::fprintf(stderr, "bench_ui_stall_window: the trace to %s did not start\n", host.c_str());
            return 1;
        }
        gaps.push_back(longest_gap([&] { return view->busy.tracing != 0; }, 120000));
        idle_total_ms += static_cast<double>(trace_time.elapsed());
        rows = window.output().row_total();
        if (window.engine()->last_outcome() != hop::trace_outcome::completed) {
            std::fprintf(stderr, "bench_ui_stall_window: the trace to %s did not complete (%d rows)\n", host.c_str(),
                         rows);
            return 1;
        }
    }
    // The idle window over the same time: what the loop's own turns cost without a trace.
    const double idle = longest_gap([] { return true; }, static_cast<int>(idle_total_ms));

    std::printf("UI thread's longest stall during a trace to %s (%s, %d rows a trace, %d traces)\n", host.c_str(),
                fast ? "fast" : "one probe at a time", rows, traces);
    for (std::size_t i = 0; i < gaps.size(); ++i) std::printf("  trace %2zu: %7.2f ms\n", i + 1, gaps[i]);
    const double worst = *std::max_element(gaps.begin(), gaps.end());
    std::printf("longest %.2f ms, median of the traces' longest %.2f ms; idle window over %.0f ms: %.2f ms\n", worst,
                median(gaps), idle_total_ms, idle);
    std::printf("goal <= %.0f ms: %s\n", goal_ms, worst <= goal_ms ? "met" : "NOT met");

    std::vector<double> stops;
    for (int i = 0; i < traces; ++i) {
        if (!window.start_trace_to("silent.hop.test")) return 1;
        // The four answering hops, then the fifth probe's wait has begun.
        longest_gap([&] { return window.output().row_total() < silent_route_hops && view->busy.tracing != 0; }, 30000);
        longest_gap([] { return true; }, 50);
        if (view->busy.tracing == 0) {
            std::fprintf(stderr, "bench_ui_stall_window: the trace to silent.hop.test ended by itself\n");
            return 1;
        }
        QElapsedTimer stopping;
        stopping.start();
        window.run_command(hop::command_id::stop_trace);
        longest_gap([&] { return view->busy.tracing != 0; }, 10000);
        stops.push_back(static_cast<double>(stopping.nsecsElapsed()) / 1e6);
    }
    const double slowest = *std::max_element(stops.begin(), stops.end());
    std::printf(
        "Stop Trace during a waiting probe until the trace has ended: median %.2f ms, longest %.2f ms "
        "(%d stops; goal about %.0f ms: %s)\n",
        median(stops), slowest, traces, stop_goal_ms, slowest <= stop_goal_ms ? "met" : "NOT met");

    // Watch Route at its shortest interval for five seconds: the statistics reach the output
    // window at most four times a second, and the loop must not stall meanwhile, the map's
    // overlay of the route redrawn whenever it changed.
    hop::watch_options quick;
    quick.interval = std::chrono::milliseconds(50);
    std::atomic<int> redraws{0};
    const QMetaObject::Connection counting =
        QObject::connect(&window.map(), &hop::map_window::map_redrawn, [&redraws](QPoint) { ++redraws; });
    if (!window.start_watch_to(host, quick)) return 1;
    const double watching = longest_gap([] { return true; }, 5000);
    QObject::disconnect(counting);
    const int rounds = window.watch() != nullptr ? window.watch()->latest().rounds : 0;
    const std::optional<hop::watch_overlay> overlay = window.map().renderer().current_watch_overlay();
    window.run_command(hop::command_id::stop_trace);
    longest_gap([&] { return window.watch() != nullptr; }, 10000);
    std::printf(
        "UI thread's longest stall during a watch of %s (rounds every 50 ms, %d rounds in 5 s, %d hops): "
        "%.2f ms (goal <= %.0f ms: %s)\n",
        host.c_str(), rounds, window.output().watch_statistics().size(), watching, goal_ms,
        watching <= goal_ms ? "met" : "NOT met");
    std::printf("  the map redrawn %d times meanwhile, %zu hops and %zu segments on it\n", redraws.load(),
                overlay ? overlay->hops.size() : std::size_t{0}, overlay ? overlay->segments.size() : std::size_t{0});
    return 0;
}
