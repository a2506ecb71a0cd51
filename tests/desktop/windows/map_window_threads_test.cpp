// The map window's picture drawn from other threads, as the trace worker and the rotation
// thread draw it: a hop drawn by a worker reaches the picture and the screen, and full
// redraws race the worker's draws without harm (run under ThreadSanitizer too).

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/paint_lock.h"
#include "map/geometry.h"
#include "map_window_fixture.h"

using namespace hop;

namespace {

// Where a map position lands on the flat canvas of the view.
QPoint canvas_point(const view_state& view, map_position at) {
    std::int32_t x = at.x, y = at.y;
    position_to_canvas(x, y, view.view.snapshot());
    return QPoint(x, y);
}

// A worker's draw, as the trace store makes it: with the paint lock held.
void draw_hop(map_window& window, view_state& view, map_position at) {
    std::lock_guard guard(paint_lock());
    window.picture().draw_marker(view, at, true);
}

// Counts the paint events a widget receives.
class paint_counter final : public QObject {
public:
    explicit paint_counter(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    std::atomic<int> paints{0};
};

} // namespace

class map_window_threads_test : public QObject {
    Q_OBJECT
private slots:
    void hop_drawn_by_a_worker_shows();
    void redraws_race_a_workers_draws();
};

void map_window_threads_test::hop_drawn_by_a_worker_shows() {
    map_window_fixture f;
    QVERIFY(f.show_with_client(831, 572));
    // The Gulf of Guinea: open sea, black before the hop.
    const map_position at = position_from_degrees(0, 0);
    const QPoint p = canvas_point(*f.view, at);
    const QRgb red = qRgb(255, 0, 0);
    {
        std::lock_guard guard(paint_lock());
        QCOMPARE(f.window->image().pixel(p), qRgb(0, 0, 0));
    }
    QCoreApplication::processEvents();
    paint_counter counter(*f.window->viewport());

    std::thread worker([&] { draw_hop(*f.window, *f.view, at); });
    worker.join();
    {
        std::lock_guard guard(paint_lock());
        QCOMPARE(f.window->image().pixel(p), red);
    }
    // The worker only queued the repaint; the window repaints once the UI thread runs it.
    QCOMPARE(counter.paints.load(), 0);
    QTRY_VERIFY(counter.paints.load() > 0);
    QCOMPARE(f.window->viewport()->grab().toImage().pixel(p), red);

    // A full redraw from another thread (as the rotation thread makes) clears it again and
    // is reported there.
    QSignalSpy redraws(f.window.get(), &map_window::map_redrawn);
    std::thread rotation([&] { f.window->redraw_map(); });
    rotation.join();
    QCOMPARE(redraws.count(), 1);
    std::lock_guard guard(paint_lock());
    QCOMPARE(f.window->image().pixel(p), qRgb(0, 0, 0));
}

void map_window_threads_test::redraws_race_a_workers_draws() {
    map_window_fixture f;
    QVERIFY(f.show_with_client(600, 400));
    QSignalSpy redraws(f.window.get(), &map_window::map_redrawn);
    const map_position from = position_from_degrees(-122.3, 37.8);
    const map_position to = position_from_degrees(139.7, 35.7);

    constexpr int rounds = 60;
    std::atomic<bool> worker_done{false};
    std::thread worker([&] {
        for (int i = 0; i < rounds; ++i) {
            std::lock_guard guard(paint_lock());
            f.window->picture().draw_route(*f.view, from, to, true);
            f.window->picture().draw_marker(*f.view, to, true);
        }
        worker_done = true;
    });
    std::thread rotation([&] {
        for (int i = 0; i < rounds / 4; ++i) {
            f.view->view.update([](view_t& v) { rotate_view(v, 7); });
            f.window->redraw_map();
        }
    });
    int ui_redraws = 0;
    while (!worker_done || ui_redraws < rounds / 4) {
        f.window->redraw_map();
        f.window->overview_mark_view();
        ++ui_redraws;
        QCoreApplication::processEvents();
    }
    worker.join();
    rotation.join();
    QCOMPARE(redraws.count(), ui_redraws + rounds / 4);

    // Once all is still, the last hop drawn is in the picture and on the screen.
    draw_hop(*f.window, *f.view, to);
    const QPoint p = canvas_point(*f.view, to);
    {
        std::lock_guard guard(paint_lock());
        QCOMPARE(f.window->image().pixel(p), qRgb(255, 0, 0));
    }
    QTRY_COMPARE(f.window->viewport()->grab().toImage().pixel(p), qRgb(255, 0, 0));
    // The marks follow the view the rotation left.
    const view_t v = f.view->view.snapshot();
    const double fx = (default_overview_size.width() + 2) / 831.0;
    QCOMPARE(f.window->overview_rects()[0].left(), round_half(v.view_left * fx));
}

QTEST_MAIN(map_window_threads_test)
#include "map_window_threads_test.moc"
