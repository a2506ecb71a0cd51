// File > Import of a RIPE Atlas measurement in the desktop program: the real main window (map
// data, output window, trace list, the faint routes) imports PROBES generated results (16 to
// 24 hops each) whose hops a location table of 100,000 random networks places across the
// world, and a zero-interval timer marks every turn of its event loop meanwhile. Two figures:
//   on the UI thread: the results parsed and added there, as Import added them before;
//   Import:           File > Import as it is now (read and located on Qt's thread pool, added
//                     a slice at a time, the last trace shown, every route drawn faint).
// Goals: 1,000 probes open in seconds; the UI thread's longest stall < 16 ms.
// Usage: bench_import_window [PROBES]   (default 1000)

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
#include <string>

#include "../import/atlas_results.h"
#include "commands/command_ids.h"
#include "desktop/settings.h"
#include "desktop/windows/main_window.h"
#include "import/trace_import.h"
#include "location/hop_location.h"
#include "location/location_table.h"

namespace {

constexpr double stall_goal_ms = 16.0;

struct timed {
    double seconds = 0;
    double longest_stall_ms = 0;
};

// Runs `work` with a zero-interval timer marking each turn of the event loop it lets run.
template <class Work>
timed time_turns(Work work) {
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
    work();
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - last);
    return {static_cast<double>(end) / 1e9, static_cast<double>(longest) / 1e6};
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int probes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    QTemporaryDir dir;
    const QString config = dir.filePath("bench.conf");
    const QString results = dir.filePath("results.json");
    std::string text;
    {
        std::mt19937 rng(42);
        for (int p = 0; p < probes; ++p) text += hop::bench::atlas_result(rng, p) + "\n";
        QFile out(results);
        if (!out.open(QIODevice::WriteOnly)) return 1;
        out.write(QByteArray::fromStdString(text));
    }
    hop::location_table table;
    {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> octet(1, 254), parts(1, 3);
        std::uniform_real_distribution<double> latitude(0, 70), longitude(0, 179);
        std::bernoulli_distribution south(0.3), west(0.5);
        for (int i = 0; i < 100000; ++i) {
            std::string prefix = std::to_string(octet(rng));
            for (int k = parts(rng); k > 1; --k) prefix += "." + std::to_string(octet(rng));
            table.add_entry(prefix, "Somewhere", latitude(rng), south(rng) ? "S" : "N", longitude(rng),
                            west(rng) ? "W" : "E", hop::cache_file::networks);
        }
    }

    auto view = std::make_unique<hop::desktop_state>();
    hop::settings_t settings;
    hop::load_settings(config, *view, settings, 1280, 900);
    view->options.use_loc_records = 0;
    hop::main_window window(*view, settings, config);
    window.show();
    const auto settle = [] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    settle();
    window.set_hop_resolver(std::make_unique<hop::location_resolver>(table, nullptr));

    // Before: parsed and added on the UI thread, every row listed in the output window.
    const timed before = time_turns([&] { hop::add_imported_traces(window.store(), hop::parse_import(text)); });
    const int before_count = window.store().trace_count().get();
    window.store().clear_traces();
    settle();

    window.set_file_chooser([&](QWidget*, hop::file_dialog_kind) { return results; });
    const timed now = time_turns([&] {
        window.run_command(hop::command_id::import_results);
        while (window.importing())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents(); // the faint routes, drawn once the last trace is shown
    });
    const int now_count = window.store().trace_count().get();
    if (before_count != probes || now_count != probes) {
        std::fprintf(stderr, "bench_import_window: %d and %d of %d traces imported\n", before_count, now_count, probes);
        return 1;
    }
    std::printf("Importing %d RIPE Atlas results (%.1f MiB), hops located in 100,000 networks\n", probes,
                static_cast<double>(text.size()) / (1024.0 * 1024.0));
    std::printf("  %-30s %8.3f s   longest UI stall %9.2f ms\n", "on the UI thread (before):", before.seconds,
                before.longest_stall_ms);
    std::printf("  %-30s %8.3f s   longest UI stall %9.2f ms\n", "File > Import:", now.seconds, now.longest_stall_ms);
    std::printf("goal stall < %.0f ms: %s\n", stall_goal_ms, now.longest_stall_ms < stall_goal_ms ? "met" : "NOT met");
    return 0;
}
