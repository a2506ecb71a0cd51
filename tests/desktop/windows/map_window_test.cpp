// The map window with the shipped data, offscreen: creation in its order, resizing with the
// scroll bars and the globe radius, painting from the picture, the rubber band's outline and
// the overview marks.

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <mutex>

#include "base/paint_lock.h"
#include "location/cache_places.h"
#include "map/city_loader.h"
#include "map/map_loader.h"
#include "map_window_fixture.h"
#include "platform/data_dir.h"
#include "platform/qt/qpainter_surface.h"
#include "render/map_render.h"

using namespace hop;

namespace {

// These tests build a window over the shipped data, give it a client area of known size and
// compare the view's snapshot, the scroll bars, the overview marks and the pixels with figures
// worked out by hand. The flat world is 831 by 572 units, and most of the expected numbers derive
// from that size. Tests that need another view write it through view.update and then call the
// window method that has to follow it. Signal spies usually start after the window is shown, so
// that the redraws of showing it are not counted.
QRect figures(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); }

} // namespace

// Qt Test runs the private slots in this order. A slot whose name ends in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once for each row, so
// the two must be renamed together.
class map_window_test : public QObject {
    Q_OBJECT
private slots:
    void creation_reports_stages_in_order();
    void creation_loads_data_and_leaves_bars_empty();
    void resize_sets_sizes_bars_and_radius_data();
    void resize_sets_sizes_bars_and_radius();
    void later_resizes_follow_the_new_size();
    void zero_height_changes_nothing();
    void resize_after_zoom_returns_zoom_one();
    void picture_grows_with_the_window();
    void painting_copies_the_picture_without_redraw();
    void rubber_band_outline_is_inverted_and_kept();
    void update_scroll_bars_follows_the_view_data();
    void update_scroll_bars_follows_the_view();
    void overview_view_marks_data();
    void overview_view_marks();
    void overview_cursor_mark_data();
    void overview_cursor_mark();
    void overview_resize_puts_the_cursor_back();
};

// The expected list is put together from what the loaders report when run alone, so a change in
// their ranges or steps needs no edit here. Only the window's own entries and a few stage texts
// are spelled out.
void map_window_test::creation_reports_stages_in_order() {
    // What the loaders report on their own (the map loader its stages and ranges, the cache
    // readers their ranges, the city loader its steps); the window's stages go between them.
    auto scratch = std::make_unique<desktop_state>();
    // One recorder for each loader keeps their events apart, because the window's own stages have
    // to be inserted between them.
    recorded_progress map_only, caches_only, cities_only;
    QCOMPARE(load_map_data(scratch->maps, scratch->view, map_only), map_load_status::loaded);
    location_table scratch_table;
    load_location_caches(scratch_table, location_cache_places(), caches_only);
    load_cities(scratch->maps, scratch->view, cities_only);
    QCOMPARE(map_only.events.front(), std::string("stage Loading Low Level Coastlines"));
    std::vector<std::string> cache_stages;
    std::copy_if(caches_only.events.begin(), caches_only.events.end(), std::back_inserter(cache_stages),
                 [](const std::string& e) { return e.starts_with("stage "); });
    // The ranges are filtered out first, so this pins just the texts and the order of the three
    // caches.
    QCOMPARE(cache_stages, (std::vector<std::string>{"stage Loading update cache", "stage Loading hosts cache",
                                                     "stage Loading networks cache"}));

    // The fixture's constructor creates the window, and creation does the loading, so the events
    // are complete here without showing anything.
    map_window_fixture f;
    std::vector<std::string> expected = map_only.events;
    // The window sets this range itself before the caches load. The later "range 0 18" in the same
    // way comes after the cities stage text and before the city loader's first event.
    expected.emplace_back("range 0 100");
    expected.insert(expected.end(), caches_only.events.begin(), caches_only.events.end());
    expected.emplace_back("stage Loading cities information");
    expected.emplace_back("range 0 18");
    expected.insert(expected.end(), cities_only.events.begin(), cities_only.events.end());
    expected.emplace_back("stage Initializing map data...");
    QCOMPARE(f.progress.events, expected);
    // Steps are only summed, so this shows that the window adds none of its own to those of the
    // loaders, not where they fall among the stages.
    QCOMPARE(f.progress.steps, map_only.steps + caches_only.steps + cities_only.steps);
    QVERIFY(f.progress.errors.empty());
}

// The window is built by hand because the fixture creates its window in its constructor, which
// leaves no moment to put old values in the state first.
void map_window_test::creation_loads_data_and_leaves_bars_empty() {
    auto view = std::make_unique<desktop_state>();
    // What creation must clear, set beforehand.
    view->busy.tracing = 1;
    view->busy.rotating = 1;
    view->busy.opening_file = 1;
    // Each value differs from what creation must leave, so a field that is not cleared shows up
    // below. The edges describe a view that wraps: left 40 lies beyond right 10.
    view->view.update([](view_t& v) {
        v.lon_offset = 9;
        v.lat_offset = 7;
        v.wraps = 1;
        v.detail_level = 2;
        v.view_left = 40;
        v.view_right = 10;
        v.view_bottom = 3;
    });
    // These are declared before the window, which is given references to them, so they are
    // destroyed after it.
    location_table table;
    recorded_progress progress;
    recorded_zoom_notices zoom;
    map_window w(*view, table, progress, zoom);

    QCOMPARE(w.map_status(), map_load_status::loaded);
    QCOMPARE(view->view.snapshot().zoom_limit_level, 3);
    QVERIFY(view->maps.city_lists[0] != nullptr);
    QVERIFY(view->maps.coastline_levels[2].grid_size == 256);
    // A network of the shipped networks cache.
    const entry_t* berkeley = table.find_entry("128.32.0.1");
    QVERIFY(berkeley != nullptr);
    QCOMPARE(view->canvas.coast_pen, white_pen);
    QVERIFY(view->canvas.draw_dc != nullptr);
    // The canvas must draw on a surface as wide as the picture, otherwise the map would be cut off
    // or drawn outside it.
    QCOMPARE(view->canvas.draw_dc->width(), w.image().width());

    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    // The picture starts at the size of the screen's available area, before any client size is
    // known. QImage counts device pixels, so the two sizes are equal at one device pixel a point.
    QCOMPARE(w.image().size(), screen);
    QCOMPARE(w.image().pixel(0, 0), qRgb(0, 0, 0));

    QCOMPARE(int(view->busy.tracing), 0);
    QCOMPARE(int(view->busy.rotating), 0);
    QCOMPARE(int(view->busy.opening_file), 0);
    const view_t v = view->view.snapshot();
    QCOMPARE(v.lon_offset, 0);
    // Creation clears the latitude offset too, unlike a later resize, which resets the longitude
    // offset but keeps this one.
    QCOMPARE(v.lat_offset, 0);
    QCOMPARE(v.wraps, 0);
    QCOMPARE(v.detail_level, 0);
    QCOMPARE(v.view_left, 0);
    QCOMPARE(v.view_right, 0); // the world size is still 0
    QCOMPARE(v.view_bottom, 0);
    QCOMPARE(v.world_width, 0);

    // With no world size yet both ranges are 0..0, but the bars differ in state: the vertical one
    // starts disabled and the horizontal one enabled.
    QVERIFY(!w.verticalScrollBar()->isEnabled());
    QVERIFY(w.horizontalScrollBar()->isEnabled());
    for (QScrollBar* bar : {w.verticalScrollBar(), w.horizontalScrollBar()}) {
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0);
        QCOMPARE(bar->value(), 0);
    }
    w.hide();
}

// Qt's maximum is the highest position: the inclusive range maximum less the page plus 1,
// with the page cut to the range's length (573 for 0..572).
void map_window_test::resize_sets_sizes_bars_and_radius_data() {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("v_max");
    QTest::addColumn<int>("v_page");
    QTest::addColumn<bool>("v_enabled");
    QTest::addColumn<int>("h_max");
    QTest::addColumn<int>("h_value");
    QTest::addColumn<int>("radius");
    // The horizontal range spans three copies of the world, 0..2493 (3 * 831). With a page of 831
    // the maximum is 2493 - 831 + 1 = 1663, and the value 831 is the start of the middle copy. The
    // vertical maximum is 572 - 572 + 1 = 1 even though the bar is disabled.
    QTest::newRow("world size: vertical bar disabled") << 831 << 572 << 1 << 572 << false << 1663 << 831 << 277;
    QTest::newRow("smaller") << 400 << 300 << 273 << 300 << true << 2094 << 831 << 133;
    // A window larger than the 831 by 572 drawing shows the world once: the pages are the
    // world's own size and the vertical bar has nothing to scroll.
    QTest::newRow("taller than the world") << 1000 << 700 << 1 << 572 << false << 1663 << 831 << 333;
    // In this row and the next the radius is a third of the height (500 / 3 = 166, 100 / 3 = 33,
    // fractions dropped). The rows above, less wide for their height, take a third of the width:
    // 400 / 3 = 133, 1000 / 3 = 333.
    QTest::newRow("wide") << 2000 << 500 << 73 << 500 << true << 1663 << 831 << 166;
    QTest::newRow("flat strip: radius from the height") << 600 << 100 << 473 << 100 << true << 1894 << 831 << 33;
}

void map_window_test::resize_sets_sizes_bars_and_radius() {
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, v_max);
    QFETCH(int, v_page);
    QFETCH(bool, v_enabled);
    QFETCH(int, h_max);
    QFETCH(int, h_value);
    QFETCH(int, radius);

    map_window_fixture f;
    // The spy starts before the window is shown so that it sees the first resize. The count is
    // checked as at least 1 because showing and then setting the client size can each bring a
    // resize.
    QSignalSpy redraws(f.window.get(), &map_window::map_redrawn);
    QVERIFY(f.show_with_client(w, h));
    QVERIFY(redraws.count() >= 1);

    const view_t v = f.view->view.snapshot();
    QCOMPARE(v.world_width, 831);
    QCOMPARE(v.world_height, 572);
    QCOMPARE(v.client_width, w);
    QCOMPARE(v.client_height, h);
    // The visible size is the client's, cut to the world's, while the view's edges below stay at
    // the whole world whatever the client size.
    QCOMPARE(v.visible_width, std::min(w, 831));
    QCOMPARE(v.visible_height, std::min(h, 572));
    QCOMPARE(v.view_left, 0);
    QCOMPARE(v.view_top, 0);
    QCOMPARE(v.view_right, 831);
    QCOMPARE(v.view_bottom, 572);
    QCOMPARE(v.globe_radius, radius);

    const QScrollBar* vertical = f.window->verticalScrollBar();
    QCOMPARE(vertical->minimum(), 0);
    QCOMPARE(vertical->maximum(), v_max);
    QCOMPARE(vertical->pageStep(), v_page);
    QCOMPARE(vertical->value(), 0);
    QCOMPARE(vertical->isEnabled(), v_enabled);
    const QScrollBar* horizontal = f.window->horizontalScrollBar();
    QCOMPARE(horizontal->minimum(), 0);
    QCOMPARE(horizontal->maximum(), h_max);
    QCOMPARE(horizontal->pageStep(), std::min(w, 831));
    QCOMPARE(horizontal->value(), h_value);
    QVERIFY(horizontal->isEnabled());
}

void map_window_test::later_resizes_follow_the_new_size() {
    map_window_fixture f;
    QVERIFY(f.show_with_client(831, 572));
    QVERIFY(!f.window->verticalScrollBar()->isEnabled());
    // Started after the first showing, so each set_client below must account for exactly one
    // redraw; the count runs on from 1 to 2.
    QSignalSpy redraws(f.window.get(), &map_window::map_redrawn);
    QVERIFY(f.set_client(500, 400));
    QCOMPARE(redraws.count(), 1);
    view_t v = f.view->view.snapshot();
    QCOMPARE(v.world_width, 831); // set once, at the first size
    QCOMPARE(v.client_width, 500);
    QCOMPARE(v.globe_radius, 166);
    QVERIFY(f.window->verticalScrollBar()->isEnabled());
    // 572 - 400 + 1 = 173 for the vertical bar, 2493 - 500 + 1 = 1994 for the horizontal one.
    QCOMPARE(f.window->verticalScrollBar()->maximum(), 173);
    QCOMPARE(f.window->horizontalScrollBar()->maximum(), 1994);

    QVERIFY(f.set_client(831, 572));
    QCOMPARE(redraws.count(), 2);
    QVERIFY(!f.window->verticalScrollBar()->isEnabled());
    QCOMPARE(f.view->view.snapshot().globe_radius, 277);
}

void map_window_test::zero_height_changes_nothing() {
    map_window_fixture f;
    QVERIFY(f.show_with_client(500, 400));
    const view_t before = f.view->view.snapshot();
    const QImage picture = client_copy(*f.window);
    QSignalSpy redraws(f.window.get(), &map_window::map_redrawn);
    // The width changes as well, from 500 to 300, so the checks below also show that a new width
    // is ignored while the height is 0.
    QVERIFY(f.set_client(300, 0));
    QCOMPARE(f.view->view.snapshot(), before);
    QCOMPARE(redraws.count(), 0);
    // The bars keep the figures of the 500 by 400 client: pages 400 and 500, maxima 173 and 1994.
    QCOMPARE(f.window->verticalScrollBar()->maximum(), 173);
    QCOMPARE(f.window->verticalScrollBar()->pageStep(), 400);
    QCOMPARE(f.window->horizontalScrollBar()->pageStep(), 500);
    QCOMPARE(f.window->horizontalScrollBar()->maximum(), 1994);
    std::lock_guard guard(paint_lock());
    // The old size is copied explicitly, since client_copy would use the viewport's present size,
    // which has no height. The guard is declared after the fixture, so the lock is released before
    // the window is destroyed.
    QCOMPARE(f.window->image().copy(0, 0, 500, 400), picture);
}

void map_window_test::resize_after_zoom_returns_zoom_one() {
    map_window_fixture f;
    QVERIFY(f.show_with_client(831, 572));
    QCOMPARE(f.view->view.snapshot().zoom, 1);
    // A quarter of the world each way, turned and shifted, as a zoom and scrolls leave it.
    f.view->view.update([](view_t& v) {
        // The view runs from 700 over the east edge to 100, which is 831 - 700 + 100 = 231 units
        // wide, and from 100 to 243, which is 143 high, a quarter of 572.
        v.view_left = 700;
        v.view_right = 100;
        v.wraps = 1;
        v.view_top = 100;
        v.view_bottom = 243;
        v.lon_offset = 50;
        v.lat_offset = 12;
        // This comes after the edges and in the same update, so that the zoom fits them; the
        // resize then has a zoom above 1 to undo.
        update_zoom(v);
    });
    QVERIFY(f.view->view.snapshot().zoom > 1);
    QVERIFY(f.set_client(800, 500));
    const view_t v = f.view->view.snapshot();
    QCOMPARE(v.zoom, 1);
    QCOMPARE(v.view_left, 0);
    QCOMPARE(v.view_right, 831);
    QCOMPARE(v.view_top, 0);
    QCOMPARE(v.view_bottom, 572);
    QCOMPARE(v.wraps, 0);
    QCOMPARE(v.lon_offset, 0);
    QCOMPARE(v.lat_offset, 12); // not part of the reset
    QCOMPARE(f.zoom.zoom_errors, 0);
}

void map_window_test::picture_grows_with_the_window() {
    map_window_fixture f;
    const QSize screen = f.window->image().size();
    // Wider than the picture but only half as high: the width grows by 100 and the height stays,
    // as each direction grows on its own and neither shrinks.
    QVERIFY(f.show_with_client(screen.width() + 100, screen.height() / 2));
    QCOMPARE(f.window->image().size(), QSize(screen.width() + 100, screen.height()));
    // Now the client is only 100 wide, yet the picture keeps the width it reached before, and only
    // the height grows.
    QVERIFY(f.set_client(100, screen.height() + 50));
    QCOMPARE(f.window->image().size(), QSize(screen.width() + 100, screen.height() + 50));
    // The canvas's surface must follow the picture when it grows; one left at the old height would
    // miss the last 50 rows.
    QCOMPARE(f.view->canvas.draw_dc->height(), screen.height() + 50);
    // The whole client area of the grown picture holds the map as the renderer draws it.
    QImage reference(100, screen.height() + 50, QImage::Format_RGB32);
    {
        // QImage leaves new pixels uninitialised, so the comparison relies on draw_map covering
        // the whole surface. The braces end the surface before the image is read.
        qpainter_surface surface(reference);
        draw_map(f.view->maps, *f.view, f.view->canvas, nullptr, surface);
    }
    QCOMPARE(client_copy(*f.window), reference);
}

void map_window_test::painting_copies_the_picture_without_redraw() {
    map_window_fixture f;
    QVERIFY(f.show_with_client(400, 300));
    QSignalSpy redraws(f.window.get(), &map_window::map_redrawn);
    // The viewport is grabbed first, which makes it paint, and must match the picture pixel for
    // pixel while no outline is drawn over it.
    QCOMPARE(shown(*f.window), client_copy(*f.window));
    // A mark made in the picture alone reaches the screen at the next paint, and painting
    // again (covering and uncovering) still draws no map.
    {
        // The mark is made under the paint lock, and the braces release it before the window
        // paints and client_copy takes the lock again.
        std::lock_guard guard(paint_lock());
        f.view->canvas.draw_dc->fill_rect(10, 20, 15, 25, rgb(1, 2, 3));
    }
    const QImage after = shown(*f.window);
    QCOMPARE(after.pixel(12, 22), qRgb(1, 2, 3));
    QCOMPARE(after, client_copy(*f.window));
    f.window->hide();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QCOMPARE(shown(*f.window), after);
    // The spy has run since before the first grab, so this covers the grabs as well as hiding and
    // showing the window.
    QCOMPARE(redraws.count(), 0);
}

void map_window_test::rubber_band_outline_is_inverted_and_kept() {
    map_window_fixture f;
    QVERIFY(f.show_with_client(400, 300));
    const QImage picture = client_copy(*f.window);
    // The exclusive or flips red, green and blue and leaves the alpha byte as it is, so the result
    // can be compared with a pixel read from the grabbed image.
    auto inverted = [&picture](int x, int y) { return picture.pixel(x, y) ^ 0x00FFFFFFu; };

    // Corners given either way round; right and bottom edges are not drawn.
    f.window->draw_rubber_band(figures(150, 120, 50, 40));
    QImage on = shown(*f.window);
    // The corners (150, 120) and (50, 40) are put in order, and the outline covers columns 50 to
    // 149 and rows 40 to 119. The four corner pixels are checked because an edge drawn over
    // another there would invert the pixel twice and so restore it.
    QCOMPARE(on.pixel(50, 40), inverted(50, 40));
    QCOMPARE(on.pixel(149, 40), inverted(149, 40));
    QCOMPARE(on.pixel(50, 119), inverted(50, 119));
    QCOMPARE(on.pixel(149, 119), inverted(149, 119));
    QCOMPARE(on.pixel(100, 40), inverted(100, 40));
    QCOMPARE(on.pixel(50, 80), inverted(50, 80));
    // Column 150 and row 120 are the given right and bottom, just outside the outline; the two
    // points after them are one inside it and one to its left.
    QCOMPARE(on.pixel(150, 80), picture.pixel(150, 80));
    QCOMPARE(on.pixel(100, 120), picture.pixel(100, 120));
    QCOMPARE(on.pixel(100, 80), picture.pixel(100, 80));
    QCOMPARE(on.pixel(49, 40), picture.pixel(49, 40));
    // The picture itself is untouched, and a repaint keeps the outline.
    QCOMPARE(client_copy(*f.window), picture);
    QCOMPARE(shown(*f.window), on);

    // A second outline crossing the first cancels it where they meet.
    f.window->draw_rubber_band(figures(100, 10, 200, 100));
    on = shown(*f.window);
    // The first outline's top edge (row 40) and the second's left edge (column 100) meet here, so
    // the pixel is inverted twice and shows the picture again.
    QCOMPARE(on.pixel(100, 40), picture.pixel(100, 40));
    QCOMPARE(on.pixel(150, 10), inverted(150, 10));

    // Drawing an outline a second time takes it away. They are removed in the reverse of the order
    // they were drawn in, the first with its corners swapped as before, and nothing may remain.
    f.window->draw_rubber_band(figures(100, 10, 200, 100));
    f.window->draw_rubber_band(figures(150, 120, 50, 40));
    QCOMPARE(shown(*f.window), picture);
}

void map_window_test::update_scroll_bars_follows_the_view_data() {
    QTest::addColumn<int>("view_left");
    QTest::addColumn<int>("view_top");
    QTest::addColumn<int>("visible_width");
    QTest::addColumn<int>("visible_height");
    QTest::addColumn<int>("h_before"); // the horizontal position the user left
    QTest::addColumn<bool>("v_enabled");
    QTest::addColumn<int>("v_value");
    QTest::addColumn<int>("v_max");
    QTest::addColumn<int>("h_value");
    QTest::addColumn<int>("h_max");
    // Client 400 by 300; the vertical range 0..572, the horizontal 0..2493.
    QTest::newRow("zoomed, second copy of the world")
        << 100 << 50 << 200 << 150 << 831 << true << 50 << 423 << 931 << 2294;
    // The copy of the world comes from the old position: 500 / 831 is 0, so the new value is 0 +
    // 30. In the row above 831 / 831 is 1, giving 831 + 100 = 931, and its maximum is 2493 - 200 +
    // 1 = 2294.
    QTest::newRow("thumb in the first copy stays there")
        << 30 << 0 << 400 << 286 << 500 << true << 0 << 287 << 30 << 2094;
    // 1700 / 831 is 2 in whole numbers, so the value is 2 * 831 + 400 = 2062.
    QTest::newRow("third copy") << 400 << 10 << 100 << 100 << 1700 << true << 10 << 473 << 2062 << 2394;
    // A view of the whole height disables the vertical bar but leaves its maximum as the resize to
    // 300 set it: 572 - 300 + 1 = 273.
    QTest::newRow("whole height: vertical disabled") << 0 << 0 << 831 << 572 << 831 << false << 0 << 273 << 831 << 1663;
}

void map_window_test::update_scroll_bars_follows_the_view() {
    QFETCH(int, view_left);
    QFETCH(int, view_top);
    QFETCH(int, visible_width);
    QFETCH(int, visible_height);
    QFETCH(int, h_before);
    QFETCH(bool, v_enabled);
    QFETCH(int, v_value);
    QFETCH(int, v_max);
    QFETCH(int, h_value);
    QFETCH(int, h_max);

    map_window_fixture f;
    QVERIFY(f.show_with_client(400, 300));
    // Set before the view is written, so that the figures below are the last ones in place when
    // the bars are updated. The slider would cut a position above its maximum, 2094 for this
    // client; 1700 fits.
    f.window->horizontalScrollBar()->setValue(h_before); // as the user left it
    f.view->view.update([&](view_t& v) {
        v.view_left = view_left;
        v.view_top = view_top;
        v.visible_width = visible_width;
        v.visible_height = visible_height;
    });
    f.window->update_scroll_bars();
    const QScrollBar* vertical = f.window->verticalScrollBar();
    QCOMPARE(vertical->isEnabled(), v_enabled);
    QCOMPARE(vertical->value(), v_value);
    QCOMPARE(vertical->maximum(), v_max);
    const QScrollBar* horizontal = f.window->horizontalScrollBar();
    QCOMPARE(horizontal->pageStep(), visible_width);
    QCOMPARE(horizontal->value(), h_value);
    QCOMPARE(horizontal->maximum(), h_max);
}

void map_window_test::overview_view_marks_data() {
    QTest::addColumn<QSize>("overview");
    QTest::addColumn<int>("view_left");
    QTest::addColumn<int>("view_top");
    QTest::addColumn<int>("view_right");
    QTest::addColumn<int>("visible_width");
    QTest::addColumn<int>("visible_height");
    QTest::addColumn<int>("wraps");
    QTest::addColumn<QRect>("first");
    QTest::addColumn<QRect>("second");
    // fx = (overview width + 2) / 831, fy = overview height / 572, each figure rounded.
    QTest::newRow("whole world") << QSize(157, 104) << 0 << 0 << 831 << 831 << 572 << 0 << figures(0, 0, 159, 104)
                                 << figures(0, 0, 0, 0);
    // Here fx = 159 / 831 and fy = 104 / 572: left 100 gives 19.1 -> 19, right 300 gives 57.4 ->
    // 57, top 50 gives 9.1 -> 9, and the bottom, view_top + visible_height = 200, gives 36.4 ->
    // 36. A second mark that is not needed has all four figures 0.
    QTest::newRow("zoomed") << QSize(157, 104) << 100 << 50 << 300 << 200 << 150 << 0 << figures(19, 9, 57, 36)
                            << figures(0, 0, 0, 0);
    QTest::newRow("other overview size") << QSize(202, 101) << 100 << 50 << 300 << 200 << 150 << 0
                                         << figures(25, 9, 74, 35) << figures(0, 0, 0, 0);
    // A view over the east edge needs two marks: from 700 (133.9 -> 134) to the overview's full
    // 159, and from 0 to 200 (38.3 -> 38). The visible width is 831 - 700 + 200 = 331.
    QTest::newRow("wrapping") << QSize(157, 104) << 700 << 0 << 200 << 331 << 572 << 1 << figures(134, 0, 159, 104)
                              << figures(0, 0, 38, 104);
    QTest::newRow("wrapping, shifted") << QSize(202, 101) << 600 << 30 << 100 << 331 << 300 << 1
                                       << figures(147, 5, 204, 58) << figures(0, 5, 25, 58);
}

void map_window_test::overview_view_marks() {
    QFETCH(QSize, overview);
    QFETCH(int, view_left);
    QFETCH(int, view_top);
    QFETCH(int, view_right);
    QFETCH(int, visible_width);
    QFETCH(int, visible_height);
    QFETCH(int, wraps);
    QFETCH(QRect, first);
    QFETCH(QRect, second);

    map_window_fixture f;
    QVERIFY(f.show_with_client(831, 572));
    // Set before the spy starts, so that the single signal counted below comes from
    // overview_mark_view, which reports both rectangles at once.
    f.window->set_overview_size(overview);
    f.view->view.update([&](view_t& v) {
        v.view_left = view_left;
        v.view_top = view_top;
        v.view_right = view_right;
        v.visible_width = visible_width;
        v.visible_height = visible_height;
        v.wraps = wraps;
    });
    QSignalSpy changed(f.window.get(), &map_window::overview_marks_changed);
    f.window->overview_mark_view();
    QCOMPARE(changed.count(), 1);
    const std::array<QRect, 2> rects = f.window->overview_rects();
    QCOMPARE(rects[0], first);
    QCOMPARE(rects[1], second);
    // A full redraw puts them in line with the view.
    f.view->view.update([](view_t& v) {
        v.wraps = 0;
        v.view_left = 0;
    });
    // The view was changed without a call to overview_mark_view, so the marks are still the old
    // ones until this redraw works them out again; with wraps at 0 the second one is emptied.
    f.window->redraw_map();
    QCOMPARE(f.window->overview_rects()[1], figures(0, 0, 0, 0));
    QCOMPARE(f.window->overview_rects()[0].left(), 0);
}

void map_window_test::overview_cursor_mark_data() {
    QTest::addColumn<int>("globe_mode");
    QTest::addColumn<QPoint>("client_point");
    QTest::addColumn<QPoint>("expected");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<int>("scale"); // 2: the map fitted to a client of twice the world's size
    // Client 831 by 572 at the whole world: a canvas pixel is a world unit. Overview 157 by
    // 104: fx = 159 / 831, fy = 104 / 572.
    QTest::newRow("flat") << 0 << QPoint(100, 200) << QPoint(19, 36) << true << 1;
    // The corner maps to (0, 0), which still counts as a move because the mark stood at (7, 7)
    // before.
    QTest::newRow("flat, corner") << 0 << QPoint(0, 0) << QPoint(0, 0) << true << 1;
    // Fitted to 1662 by 1144, two pixels a unit: the same world point, (100, 200).
    QTest::newRow("flat, fitted") << 0 << QPoint(200, 400) << QPoint(19, 36) << true << 2;
    // The globe's centre is world (416, 286) (half of 831 rounded), then taken as a canvas
    // pixel once more.
    QTest::newRow("globe centre") << 1 << QPoint(415, 286) << QPoint(80, 52) << true << 1;
    // The point lies about 500 pixels from the centre (415, 286), well beyond the radius of 277,
    // so there is no world point under it: the earlier mark stays and no signal is sent.
    QTest::newRow("off the globe: unchanged") << 1 << QPoint(3, 3) << QPoint(7, 7) << false << 1;
}

void map_window_test::overview_cursor_mark() {
    QFETCH(int, globe_mode);
    QFETCH(QPoint, client_point);
    QFETCH(QPoint, expected);
    QFETCH(bool, moved);
    QFETCH(int, scale);

    map_window_fixture f;
    // Fitting is chosen before the window is shown, so the first resize already uses it. At scale
    // 2 the client of 1662 by 1144 then shows the world at two pixels a unit.
    f.window->set_fit_map(scale != 1);
    QVERIFY(f.show_with_client(831 * scale, 572 * scale));
    // A mark placed beforehand: (37, 37) in the flat world gives (7, 7).
    f.window->overview_mark_cursor(QPoint(37, 37) * scale);
    QCOMPARE(f.window->overview_cursor(), QPoint(7, 7));
    // Globe mode is switched on only after the first mark, which must be placed by the flat map's
    // rule to land on (7, 7).
    f.view->view.update([globe_mode](view_t& v) { v.globe_mode = globe_mode; });
    QSignalSpy changed(f.window.get(), &map_window::overview_marks_changed);
    f.window->overview_mark_cursor(client_point);
    QCOMPARE(f.window->overview_cursor(), expected);
    QCOMPARE(changed.count(), moved ? 1 : 0);
}

// A new overview size puts the cross back to (0, 0), as the overview itself does, and the
// redraw that follows a resize does not bring the old one back; the next move places it anew
// at the new scale.
void map_window_test::overview_resize_puts_the_cursor_back() {
    map_window_fixture f;
    QVERIFY(f.show_with_client(831, 572));
    f.window->overview_mark_cursor(QPoint(100, 200));
    QCOMPARE(f.window->overview_cursor(), QPoint(19, 36));
    f.window->set_overview_size(QSize(200, 100));
    QCOMPARE(f.window->overview_cursor(), QPoint(0, 0));
    // A redraw works out the view marks again, but must leave the cursor mark where the new
    // overview size put it.
    f.window->redraw_map();
    QCOMPARE(f.window->overview_cursor(), QPoint(0, 0));
    // fx = 202 / 831, fy = 100 / 572.
    f.window->overview_mark_cursor(QPoint(100, 200));
    // 100 * 202 / 831 = 24.3 -> 24 and 200 * 100 / 572 = 34.97 -> 35, where the first size gave
    // (19, 36) for the same point.
    QCOMPARE(f.window->overview_cursor(), QPoint(24, 35));
}

// The macro supplies main, which creates the application object that the widgets need before any
// slot runs. The class is defined in a source file, so moc's output has to be included after it
// for the Q_OBJECT members to be defined.
QTEST_MAIN(map_window_test)
#include "map_window_test.moc"
