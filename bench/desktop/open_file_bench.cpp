// Opening a trace file of many traces in the desktop program with the routers' DNS LOC records
// asked for, against the test network's name server: the real main window (map data, output
// window, trace list) opens a file of TRACES traces written here, and a zero-interval timer
// marks every turn of its event loop meanwhile. Three figures in one run, each with a
// resolver of its own and nothing kept from the one before:
//   one at a time: the file read as Open read it before, on the UI thread, every hop's LOC
//                  record asked in turn (the window does not turn at all meanwhile);
//   Open:          File > Open as it is now, first open of the run (no answer kept yet);
//   Open again:    the same file opened again in the same run (every answer kept).
// Goals: Open of 1,000 traces <= 3 s, the UI thread's longest stall < 16 ms.
// Run inside hs-client of the test network (open_file.sh does that).
// Usage: bench_open_file_window [TRACES]   (default 1000)

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "desktop/settings.h"
#include "desktop/trace_views/trace_output_window.h"
#include "desktop/windows/main_window.h"
#include "location/hop_location.h"
#include "location/loc_record.h"
#include "platform/linux/system_name_service.h"
#include "setup/trace_setup.h"
#include "tracing/trace_file.h"

namespace {

constexpr double open_goal_s = 3.0;
constexpr double stall_goal_ms = 16.0;

// A file of `traces` traces from one place to many, as a user's collection of traces looks:
// the first hops (the home router, the provider's first routers) shared by every trace, the
// core routers drawn from a few thousand with the busy ones far more often, a destination of
// each trace's own; 8 to 18 hops, one in twenty a timeout. The names are in the test network's
// zone, so the name server answers each at once: a record for the few that have one (r2, the
// alias of r4, dest), no such name for the rest.
std::string route_file(int traces, int& hops, int& names) {
    std::mt19937 random(20270101);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::set<std::string> distinct;
    std::string text = std::to_string(traces) + " ";
    hops = 0;
    for (int t = 0; t < traces; ++t) {
        const int length = pick(8, 18);
        std::string rows;
        int count = 0;
        const auto hop = [&](const std::string& name, int a, int b, int c) {
            rows += "0 " + name + " 10." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + " " +
                    std::to_string(pick(1, 250)) + "ms ";
            distinct.insert(name);
            ++count;
            ++hops;
        };
        hop("r1.hop.test", 0, 0, 1);
        hop("r2.hop.test", 0, 0, 2);
        hop("loc.r4.hop.test", 0, 0, 3);
        for (int h = 3; h < length - 1; ++h) {
            if (pick(0, 19) == 0) {
                rows += "255 Timed out. Retrying...  ";
                ++count;
                continue;
            }
            // The square of a uniform draw: the low numbers, the busy core, come far more often.
            const double u = std::uniform_real_distribution<double>(0, 1)(random);
            const int core = static_cast<int>(u * u * 3000);
            hop("ae" + std::to_string(core % 8) + ".cr" + std::to_string(core) + ".core.hop.test", 1 + core / 250,
                core % 250, h);
        }
        hop(t % 50 == 0 ? "dest.hop.test" : "www" + std::to_string(t) + ".site.hop.test", 100 + t / 250, t % 250, 9);
        rows += "16711680 Done ";
        ++count;
        text += "trace" + std::to_string(t) + " " + std::to_string(count) + " " + rows;
    }
    names = static_cast<int>(distinct.size());
    return text;
}

struct timed {
    double seconds = 0;
    double longest_stall_ms = 0;
    bool read = false;
};

// Runs `open` with a zero-interval timer marking each turn of the event loop it lets run.
template <class Open>
timed time_open(Open open) {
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
    timed t;
    t.read = open();
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - last);
    t.seconds = static_cast<double>(end) / 1e9;
    t.longest_stall_ms = static_cast<double>(longest) / 1e6;
    return t;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int traces = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    QTemporaryDir dir;
    const QString config = dir.filePath("bench.conf");
    const QString trc = dir.filePath("routes.trc");
    int hops = 0, names = 0;
    {
        QFile out(trc);
        if (!out.open(QIODevice::WriteOnly)) return 1;
        out.write(QByteArray::fromStdString(route_file(traces, hops, names)));
    }
    auto view = std::make_unique<hop::desktop_state>();
    hop::settings_t settings;
    hop::load_settings(config, *view, settings, 1280, 900);
    view->options.use_loc_records = 1;
    hop::main_window window(*view, settings, config);
    window.show();
    // The window's own work (layout, painting) is let run before each figure, as between a
    // user's commands.
    const auto settle = [] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    settle();

    hop::location_table table; // empty: the positions come from the DNS or nowhere
    // Before: on the UI thread, the hops located in turn, each name asked every time.
    window.set_hop_resolver(std::make_unique<hop::location_resolver>(
        table, std::make_unique<hop::dns_loc_lookup>(hop::make_system_name_service())));
    window.store().clear_traces();
    const timed before = time_open(
        [&] { return hop::read_trace_file(window.store(), trc.toStdString()) == hop::trace_file_status::ok; });
    // Now: Open, on a fresh resolver (no answers kept yet), then once more on the same one.
    settle();
    window.set_hop_resolver(hop::make_hop_resolver(table));
    const timed first = time_open([&] { return window.open_trace_file(trc); });
    const int rows = window.output().row_total();
    settle();
    const timed again = time_open([&] { return window.open_trace_file(trc); });
    if (!before.read || !first.read || !again.read) {
        std::fprintf(stderr, "bench_open_file_window: the file was not read whole\n");
        return 1;
    }

    std::printf(
        "Opening %d traces (%d hops, %d names; LOC records from the test network's DNS); "
        "the first trace shows %d rows\n",
        traces, hops, names, rows);
    std::printf("  %-34s %8.3f s   longest UI stall %9.2f ms\n", "one at a time, on the UI thread:", before.seconds,
                before.longest_stall_ms);
    std::printf("  %-34s %8.3f s   longest UI stall %9.2f ms   %.1fx faster\n",
                "Open (first in the run):", first.seconds, first.longest_stall_ms, before.seconds / first.seconds);
    std::printf("  %-34s %8.3f s   longest UI stall %9.2f ms   %.1fx faster\n",
                "Open again (answers kept):", again.seconds, again.longest_stall_ms, before.seconds / again.seconds);
    std::printf("goal Open <= %.0f s: %s; goal stall < %.0f ms: %s\n", open_goal_s,
                first.seconds <= open_goal_s ? "met" : "NOT met", stall_goal_ms,
                std::max(first.longest_stall_ms, again.longest_stall_ms) < stall_goal_ms ? "met" : "NOT met");
    return 0;
}
