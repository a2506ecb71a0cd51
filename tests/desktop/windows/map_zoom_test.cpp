// Zooming and scrolling on the real map window, offscreen: rubber-band drags with the mouse on
// the map, clicks and thumb drags on the real scroll bars, and Undo through the view history
// of the window's host. Expected views are worked out by hand from the geometry's arithmetic
// (the comments show the sums).

#include <QKeyEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include "map_window_fixture.h"
#include "platform/qt/qpainter_surface.h"
#include "render/map_render.h"

using namespace hop;

namespace {

// The visible window and what goes with it.
struct window_t {
    int left, top, right, bottom, wraps, zoom, visible_width, visible_height;
};

} // namespace

Q_DECLARE_METATYPE(window_t)

namespace {

void compare_window(const view_t& v, const window_t& want, const char* file, int line) {
    const window_t got{v.view_left, v.view_top, v.view_right,    v.view_bottom,
                       v.wraps,     v.zoom,     v.visible_width, v.visible_height};
    const auto text = [](const window_t& w) {
        return QString("left %1 top %2 right %3 bottom %4 wraps %5 zoom %6 visible %7 x %8")
            .arg(w.left)
            .arg(w.top)
            .arg(w.right)
            .arg(w.bottom)
            .arg(w.wraps)
            .arg(w.zoom)
            .arg(w.visible_width)
            .arg(w.visible_height);
    };
    QTest::qCompare(text(got), text(want), "view", "expected", file, line);
}
#define COMPARE_WINDOW(view, want)                      \
    do {                                                \
        compare_window(view, want, __FILE__, __LINE__); \
        if (QTest::currentTestFailed()) return;         \
    } while (false)

// The map as the renderer draws the window's view, at the client size.
QImage rendered(map_window_fixture& f) {
    QImage picture(f.window->viewport()->size(), QImage::Format_RGB32);
    qpainter_surface surface(picture);
    draw_map(f.view->maps, *f.view, f.view->canvas, nullptr, surface);
    return picture;
}

// The centre of a part of a scroll bar (an arrow, the trough before or after the thumb, the
// thumb), as the bar's style lays it out.
QPoint part_of(const QScrollBar& bar, QStyle::SubControl part) {
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar.orientation();
    if (bar.orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, part, &bar).center();
}

// A map window with a recording host of the test's own, showing the coastlines and borders
// (so that a picture of the wrong view differs; the cities would only make drawing slower).
struct zoom_fixture : map_window_fixture {
    zoom_fixture() {
        window->set_host(host);
        view->options.show_coastlines = 1;
        view->options.show_boundaries = 1;
    }

    QWidget& map() { return *window->viewport(); }
    // Presses the left button at `from`, moves through the way points and lets go at `to`.
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(&map(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(&map(), (from + to) / 2);
        QTest::mouseMove(&map(), to);
        QTest::mouseRelease(&map(), Qt::LeftButton, Qt::NoModifier, to);
    }

    // A client area of 400 by 300 with the view panned down to view_top 100, the bars set
    // from it.
    bool show_panned() {
        if (!show_with_client(400, 300)) return false;
        view->view.update([](view_t& v) { shift_view(v, -100); });
        window->update_scroll_bars();
        window->redraw_map();
        return window->verticalScrollBar()->value() == 100;
    }

    recording_map_host host{*view};
};

} // namespace

class map_zoom_test : public QObject {
    Q_OBJECT
private slots:
    void drag_zooms_the_flat_map_data();
    void drag_zooms_the_flat_map();
    void click_without_drag_changes_nothing();
    void outline_follows_the_drag_and_goes();
    void press_while_rotating_is_refused();
    void drag_on_the_globe_data();
    void drag_on_the_globe();
    void bar_click_moves_the_view_data();
    void bar_click_moves_the_view();
    void thumb_drag_reads_out_then_moves_data();
    void thumb_drag_reads_out_then_moves();
    void keys_and_wheel_zoom_and_scroll_data();
    void keys_and_wheel_zoom_and_scroll();
    void bar_wheel_and_other_keys_move_nothing();
    void undo_steps_back_through_zoom_and_scrolls();
};

// Client area 831 by 572: at zoom 1 a pixel is a world unit.
void map_zoom_test::drag_zooms_the_flat_map_data() {
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<window_t>("want");
    QTest::addColumn<int>("h_value");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<bool>("fit");
    // (100,100) to x 391: height from the width 291, trunc(291 x 572/831) = trunc(200.30) =
    // 200. Zoom trunc(831/291 x 572/200) = trunc(8.17) = 8; the client covers 291 by 200 units.
    // The horizontal thumb moves to the left edge in its copy of the world: 100 + 831.
    QTest::newRow("down-right") << QPoint(100, 100) << QPoint(391, 150) << window_t{100, 100, 391, 300, 0, 8, 291, 200}
                                << 931 << QStringList() << QSize(831, 572) << false;
    // From the far corner up and to the left: the same rectangle.
    QTest::newRow("up-left") << QPoint(391, 300) << QPoint(100, 250) << window_t{100, 100, 391, 300, 0, 8, 291, 200}
                             << 931 << QStringList() << QSize(831, 572) << false;
    // Up and to the right: the y values swap.
    QTest::newRow("up-right") << QPoint(100, 300) << QPoint(391, 290) << window_t{100, 100, 391, 300, 0, 8, 291, 200}
                              << 931 << QStringList() << QSize(831, 572) << false;
    // Held at the right edge: x 831, height from dx 231, trunc(159.004) = 159. Zoom
    // trunc(831/231 x 572/159) = trunc(12.94) = 12; the client covers 231 by 159.
    QTest::newRow("past the right edge") << QPoint(600, 100) << QPoint(900, 400)
                                         << window_t{600, 100, 831, 259, 0, 12, 231, 159} << 1431 << QStringList()
                                         << QSize(831, 572) << false;
    // A 3 by 2 rectangle (height trunc(3 x 572/831) = 2): zoom 277 x 286 = 79222, past the
    // last limit, 64000, with every level loaded. Cut back to the width round(sqrt(831^2 /
    // 64000)) = round(3.28) = 3 and the height 2: the same window, told once.
    QTest::newRow("past the zoom limit") << QPoint(100, 100) << QPoint(103, 101)
                                         << window_t{100, 100, 103, 102, 0, 64000, 3, 2} << 931
                                         << QStringList{"Can't zoom in any further"} << QSize(831, 572) << false;
    // A window larger than the 831 by 572 drawing: from over Japan to 14 pixels past the
    // drawing's east edge, x stops at 831 and the height follows, trunc(97 / 1.4528) = 66.
    // Zoom trunc(831/97 x 572/66) = 74; the window shows the 97 by 66 units it was given.
    QTest::newRow("larger window, past the drawing's east edge")
        << QPoint(734, 150) << QPoint(845, 200) << window_t{734, 150, 831, 216, 0, 74, 97, 66} << 1565 << QStringList()
        << QSize(1163, 800) << false;
    // Fitted at twice the size (1662 by 1144 in 1700 by 1144): the same rectangle, its
    // bottom 433 / 2 = 216.5 -> 217; zoom trunc(831/97 x 572/67) = 73.
    QTest::newRow("fitted, past the drawing's east edge")
        << QPoint(1468, 300) << QPoint(1690, 400) << window_t{734, 150, 831, 217, 0, 73, 97, 67} << 1565
        << QStringList() << QSize(1700, 1144) << true;
    // Fitted into a smaller window (581 by 400 in 600 by 400): past the bottom, the width
    // follows, trunc(100 x 1.4528) = 145; corners (100, 429) and (308, 572); zoom 15.
    QTest::newRow("fitted smaller, past the bottom")
        << QPoint(70, 300) << QPoint(250, 500) << window_t{100, 429, 308, 572, 0, 15, 208, 143} << 931 << QStringList()
        << QSize(600, 400) << true;
}

void map_zoom_test::drag_zooms_the_flat_map() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(window_t, want);
    QFETCH(int, h_value);
    QFETCH(QStringList, notices);
    QFETCH(QSize, client);
    QFETCH(bool, fit);

    zoom_fixture f;
    f.window->set_fit_map(fit);
    QVERIFY(f.show_with_client(client.width(), client.height()));
    const view_snapshot before = snapshot_of(*f.view);
    QSignalSpy redraws(f.window.get(), &map_window::map_redrawn);
    f.drag(from, to);

    COMPARE_WINDOW(f.view->view.snapshot(), want);
    // A screen reader hears the map's name and what it shows.
    QCOMPARE(f.window->accessibleName(), QStringLiteral("Map"));
    QCOMPARE(f.window->accessibleDescription(), QStringLiteral("Flat map, zoom %1:1").arg(want.zoom));
    // One redraw of the new view, shown without an outline; the bars follow the view.
    QCOMPARE(redraws.count(), 1);
    QCOMPARE(client_copy(*f.window), rendered(f));
    QCOMPARE(shown(*f.window), client_copy(*f.window));
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QVERIFY(f.window->verticalScrollBar()->isEnabled());
    QCOMPARE(f.window->verticalScrollBar()->value(), want.top);
    QCOMPARE(f.window->verticalScrollBar()->pageStep(), want.visible_height);
    QCOMPARE(f.window->horizontalScrollBar()->value(), h_value);
    QCOMPARE(f.window->horizontalScrollBar()->pageStep(), want.visible_width);
    // One snapshot, of the view before the drag.
    QCOMPARE(f.host.history.size(), std::size_t{1});
    QVERIFY(f.host.history.undo_view(*f.view, f.host));
    QCOMPARE(snapshot_of(*f.view), before);
    QStringList shown_notices;
    for (const std::string& e : f.zoom.errors) shown_notices << QString::fromStdString(e);
    QCOMPARE(shown_notices, notices);
    QCOMPARE(f.zoom.zoom_errors, 0);
}

void map_zoom_test::click_without_drag_changes_nothing() {
    zoom_fixture f;
    QVERIFY(f.show_with_client(831, 572));
    const view_t before = f.view->view.snapshot();
    const QImage picture = client_copy(*f.window);
    QSignalSpy redraws(f.window.get(), &map_window::map_redrawn);

    QTest::mouseClick(&f.map(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    // A drag that comes back to where it began, and one along a line (x + 1 gives no height).
    f.drag(QPoint(200, 150), QPoint(200, 150));
    f.drag(QPoint(200, 150), QPoint(201, 400));

    QCOMPARE(f.view->view.snapshot(), before);
    QVERIFY(f.host.history.empty());
    QCOMPARE(redraws.count(), 0);
    QCOMPARE(shown(*f.window), picture);
    QVERIFY(!f.window->rubber_band().active);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
}

void map_zoom_test::outline_follows_the_drag_and_goes() {
    zoom_fixture f;
    QVERIFY(f.show_with_client(400, 300));
    const QImage picture = client_copy(*f.window);
    auto inverted = [&picture](int x, int y) { return picture.pixel(x, y) ^ 0x00FFFFFFu; };

    QTest::mousePress(&f.map(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    QVERIFY(f.window->rubber_band().active);
    QCOMPARE(QWidget::mouseGrabber(), &f.map());
    // dx 100: height trunc(100 x 572/831) = trunc(68.83) = 68, so the corner is (150,108); the
    // right and bottom edges are not drawn.
    QTest::mouseMove(&f.map(), QPoint(150, 60));
    QImage on = shown(*f.window);
    QCOMPARE(on.pixel(50, 40), inverted(50, 40));
    QCOMPARE(on.pixel(149, 40), inverted(149, 40));
    QCOMPARE(on.pixel(50, 107), inverted(50, 107));
    QCOMPARE(on.pixel(149, 80), inverted(149, 80));
    QCOMPARE(on.pixel(100, 70), picture.pixel(100, 70));
    QCOMPARE(on.pixel(150, 80), picture.pixel(150, 80));
    QCOMPARE(shown(*f.window), on); // a repaint keeps it
    QCOMPARE(client_copy(*f.window), picture);

    // dx 200: height trunc(137.67) = 137, corner (250,177); the old outline is gone.
    QTest::mouseMove(&f.map(), QPoint(250, 60));
    on = shown(*f.window);
    QCOMPARE(on.pixel(149, 80), picture.pixel(149, 80));
    QCOMPARE(on.pixel(50, 107), inverted(50, 107)); // the left edge is still part of it
    QCOMPARE(on.pixel(249, 80), inverted(249, 80));
    QCOMPARE(on.pixel(100, 176), inverted(100, 176));
    QCOMPARE(f.host.mouse_positions.back(), QPoint(250, 60));

    // Let go back at the anchor: no zoom, no outline, the mouse free.
    QTest::mouseRelease(&f.map(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    QCOMPARE(shown(*f.window), picture);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QVERIFY(f.host.history.empty());
}

void map_zoom_test::press_while_rotating_is_refused() {
    zoom_fixture f;
    QVERIFY(f.show_with_client(831, 572));
    const view_t before = f.view->view.snapshot();
    const QImage picture = client_copy(*f.window);
    f.view->busy.rotating = 1;
    QTest::mousePress(&f.map(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QCOMPARE(f.zoom.errors, std::vector<std::string>{"Can't zoom when rotating"});
    QVERIFY(!f.window->rubber_band().active);
    QTest::mouseMove(&f.map(), QPoint(391, 300));
    QCOMPARE(shown(*f.window), picture);
    QTest::mouseRelease(&f.map(), Qt::LeftButton, Qt::NoModifier, QPoint(391, 300));
    QCOMPARE(f.view->view.snapshot(), before);
    QVERIFY(f.host.history.empty());
    QCOMPARE(f.zoom.errors.size(), std::size_t{1});
}

// Client area 900 by 600: globe radius 300, centre (450,300), the globe unturned.
void map_zoom_test::drag_on_the_globe_data() {
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("zooms");
    QTest::addColumn<window_t>("want");
    // The corner follows to (240,136) (height trunc(140 x 572/831) = 96), the only corner on
    // the globe (dx -210, dy 164). (100,40) beyond the limb gives world (156,13); (240,136)
    // gives b = asin(164/300), a = asin(-210 / cos b / 300): world (285,181). Width from the
    // height 168: trunc(244.07) = 244, so (156,13)-(400,181); zoom trunc(831/244 x 572/168) =
    // 11; the 900 by 600 client is larger than the 831 by 572 drawing, which shows the window.
    QTest::newRow("one corner on the globe")
        << QPoint(100, 40) << QPoint(240, 200) << true << window_t{156, 13, 400, 181, 0, 11, 244, 168};
    // (10,10)-(110,78): the nearest corner is sqrt(340^2 + 222^2) = 406 from the centre.
    QTest::newRow("beside the globe") << QPoint(10, 10) << QPoint(110, 50) << false << window_t{};
}

void map_zoom_test::drag_on_the_globe() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, zooms);
    QFETCH(window_t, want);

    zoom_fixture f;
    QVERIFY(f.show_with_client(900, 600));
    QCOMPARE(f.view->view.snapshot().globe_radius, 300);
    f.view->view.update([](view_t& v) { v.globe_mode = 1; });
    f.window->redraw_map();
    const view_t globe = f.view->view.snapshot();
    const QImage picture = client_copy(*f.window);
    f.drag(from, to);

    const view_t v = f.view->view.snapshot();
    if (!zooms) {
        // The snapshot pushed for it is taken back, which puts the marks at the globe.
        QCOMPARE(v, globe);
        QVERIFY(f.host.history.empty());
        QCOMPARE(f.host.checked_items[command_id::globe], true);
        QCOMPARE(f.host.checked_items[command_id::flat_map], false);
        QCOMPARE(shown(*f.window), picture);
        return;
    }
    QCOMPARE(v.globe_mode, 0);
    COMPARE_WINDOW(v, want);
    QCOMPARE(f.host.checked_items, (std::map<int, bool>{{command_id::flat_map, true}, {command_id::globe, false}}));
    QCOMPARE(f.host.history.size(), std::size_t{1});
    // (The detail level the zoom chose is not part of a snapshot.)
    QVERIFY(f.host.history.undo_view(*f.view, f.host));
    view_t undone = f.view->view.snapshot();
    undone.detail_level = globe.detail_level;
    QCOMPARE(undone, globe);
    QCOMPARE(f.host.checked_items[command_id::globe], true);
}

// Client area 400 by 300, the view panned down to view_top 100. The horizontal bar: range
// 0..2493, page 400, at 831; the vertical: range 0..572, page 300, at 100; Qt's highest
// positions are 2493 - 399 = 2094 and 572 - 299 = 273.
void map_zoom_test::bar_click_moves_the_view_data() {
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("part");
    // Expected: the window's edges, the turn or the vertical offset, the bar's position.
    QTest::addColumn<window_t>("want"); // zoom and visible extent unused here: 1, 400, 300
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("bar_value");
    // Turning by d: lon_offset += d, both edges -= d, each wrapped once into 0..831; the
    // window then wraps. The bar moves by -d.
    QTest::newRow("line left, d = 1") << true << int(QStyle::SC_ScrollBarSubLine)
                                      << window_t{830, 100, 830, 672, 1, 1, 400, 300} << 1 << 830;
    QTest::newRow("line right, d = -1") << true << int(QStyle::SC_ScrollBarAddLine)
                                        << window_t{1, 100, 1, 672, 1, 1, 400, 300} << 830 << 832;
    QTest::newRow("page left, d = 400") << true << int(QStyle::SC_ScrollBarSubPage)
                                        << window_t{431, 100, 431, 672, 1, 1, 400, 300} << 400 << 431;
    QTest::newRow("page right, d = -400")
        << true << int(QStyle::SC_ScrollBarAddPage) << window_t{400, 100, 400, 672, 1, 1, 400, 300} << 431 << 1231;
    // Shifting by d: lat_offset += d, view_top and view_bottom -= d, nothing wrapped; the bar
    // moves by -d and holds at its ends (0 and 273).
    QTest::newRow("line up, d = 1") << false << int(QStyle::SC_ScrollBarSubLine)
                                    << window_t{0, 99, 831, 671, 0, 1, 400, 300} << -99 << 99;
    QTest::newRow("line down, d = -1") << false << int(QStyle::SC_ScrollBarAddLine)
                                       << window_t{0, 101, 831, 673, 0, 1, 400, 300} << -101 << 101;
    QTest::newRow("page up, d = 300, past the top")
        << false << int(QStyle::SC_ScrollBarSubPage) << window_t{0, -200, 831, 372, 0, 1, 400, 300} << 200 << 0;
    QTest::newRow("page down, d = -300") << false << int(QStyle::SC_ScrollBarAddPage)
                                         << window_t{0, 400, 831, 972, 0, 1, 400, 300} << -400 << 273;
}

void map_zoom_test::bar_click_moves_the_view() {
    QFETCH(bool, horizontal);
    QFETCH(int, part);
    QFETCH(window_t, want);
    QFETCH(int, offset);
    QFETCH(int, bar_value);

    zoom_fixture f;
    QVERIFY(f.show_panned());
    const view_snapshot before = snapshot_of(*f.view);
    QSignalSpy redraws(f.window.get(), &map_window::map_redrawn);

    QScrollBar& bar = horizontal ? *f.window->horizontalScrollBar() : *f.window->verticalScrollBar();
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, part_of(bar, QStyle::SubControl(part)));

    const view_t v = f.view->view.snapshot();
    COMPARE_WINDOW(v, want);
    QCOMPARE(horizontal ? v.lon_offset : v.lat_offset, offset);
    QCOMPARE(horizontal ? f.window->verticalScrollBar()->value() : f.window->horizontalScrollBar()->value(),
             horizontal ? 100 : 831);
    QCOMPARE(bar.value(), bar_value);
    QCOMPARE(bar.sliderPosition(), bar_value);
    QCOMPARE(f.host.history.size(), std::size_t{1});
    QVERIFY(f.host.history.undo_view(*f.view, f.host));
    QCOMPARE(snapshot_of(*f.view), before);
    QCOMPARE(redraws.count(), 1);
    QCOMPARE(f.host.status_texts, std::vector<std::string>{"Ready"});
}

// The same start as above. The thumb is dragged past an end of its bar, so the position it
// tracks is the bar's end: 0 or 2094 across, 0 or 273 down.
void map_zoom_test::thumb_drag_reads_out_then_moves_data() {
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("to_end");
    QTest::addColumn<QString>("readout");
    QTest::addColumn<window_t>("want");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("bar_value");
    // Centre of the page c = 400/2 + 2094 = 2294, less 831 twice: 632; 632 x 360/831 - 180 =
    // 93.790614 east. Let go: d = 831 (view_left 0 counts as W) - 2094 mod 831 (432) = 399.
    QTest::newRow("across, to the end") << true << true << QString::fromUtf8("93.790614\u00B0 E")
                                        << window_t{432, 100, 432, 672, 1, 1, 400, 300} << 399 << 2094;
    // c = 200: 200 x 360/831 - 180 = -93.357401. Let go: d = 831 - 0, a whole turn: both
    // edges come back to 0 and 831 and the window does not wrap; lon_offset keeps W.
    QTest::newRow("across, to the start") << true << false << QString::fromUtf8("93.357401\u00B0 W")
                                          << window_t{0, 100, 831, 672, 0, 1, 400, 300} << 831 << 0;
    // c = 150 + 273 = 423: 90 - 423 x 180/572 = -43.111888. Let go: d = 100 - 273 = -173.
    QTest::newRow("down, to the end") << false << true << QString::fromUtf8("43.111888\u00B0 S")
                                      << window_t{0, 273, 831, 845, 0, 1, 400, 300} << -273 << 273;
    // c = 150: 90 - 150 x 180/572 = 42.797203. Let go: d = 100 - 0.
    QTest::newRow("down, to the start") << false << false << QString::fromUtf8("42.797203\u00B0 N")
                                        << window_t{0, 0, 831, 572, 0, 1, 400, 300} << 0 << 0;
}

void map_zoom_test::thumb_drag_reads_out_then_moves() {
    QFETCH(bool, horizontal);
    QFETCH(bool, to_end);
    QFETCH(QString, readout);
    QFETCH(window_t, want);
    QFETCH(int, offset);
    QFETCH(int, bar_value);

    zoom_fixture f;
    QVERIFY(f.show_panned());
    const view_t before = f.view->view.snapshot();
    const QImage picture = client_copy(*f.window);
    QSignalSpy redraws(f.window.get(), &map_window::map_redrawn);

    QScrollBar& bar = horizontal ? *f.window->horizontalScrollBar() : *f.window->verticalScrollBar();
    const int start_value = bar.value();
    const QPoint thumb = part_of(bar, QStyle::SC_ScrollBarSlider);
    const QPoint end =
        horizontal ? QPoint(to_end ? bar.width() - 1 : 0, thumb.y()) : QPoint(thumb.x(), to_end ? bar.height() - 1 : 0);
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, thumb);
    QTest::mouseMove(&bar, (thumb + end) / 2);
    QTest::mouseMove(&bar, end);

    // Tracking: the read-out of the last place only; the view, the bar's value, the picture
    // and the history stay.
    QVERIFY(!f.host.status_texts.empty());
    QCOMPARE(QString::fromStdString(f.host.status_texts.back()), readout);
    QCOMPARE(f.view->view.snapshot(), before);
    QCOMPARE(bar.value(), start_value);
    QVERIFY(f.host.history.empty());
    QCOMPARE(redraws.count(), 0);
    QCOMPARE(client_copy(*f.window), picture);

    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, end);
    const view_t v = f.view->view.snapshot();
    COMPARE_WINDOW(v, want);
    QCOMPARE(horizontal ? v.lon_offset : v.lat_offset, offset);
    QCOMPARE(bar.value(), bar_value);
    QCOMPARE(f.host.history.size(), std::size_t{1});
    QCOMPARE(redraws.count(), 1);
    QCOMPARE(f.host.status_texts.back(), std::string("Ready"));
}

// Neither the wheel nor the keys scroll the map; the keys go on to the window around it.
// The keys and the wheel on the map: each step one change and one snapshot.
void map_zoom_test::keys_and_wheel_zoom_and_scroll_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<bool>("fit");
    QTest::addColumn<QList<int>>("keys"); // pressed in turn
    QTest::addColumn<int>("wheel");       // then the wheel turned by so many eighths of a degree
    QTest::addColumn<QPoint>("at");       // where the pointer is for the wheel
    QTest::addColumn<window_t>("want");
    QTest::addColumn<int>("lon_offset");
    QTest::addColumn<int>("snapshots");
    // + about the middle (415, 286) of the whole world: the window halves to 415.5 by 286
    // keeping that point, left round(415 - 207.5) = 208, right 208 + round(415.5) = 624, top
    // 143, bottom 429; zoom trunc(831/416 x 572/286) = 3.
    const window_t halved{208, 143, 624, 429, 0, 3, 416, 286};
    QTest::newRow("+") << QSize(831, 572) << false << QList<int>{Qt::Key_Plus} << 0 << QPoint() << halved << 0 << 1;
    // Fitted at two pixels a unit, the middle (831, 572) is the same world point.
    QTest::newRow("+, fitted") << QSize(1662, 1144) << true << QList<int>{Qt::Key_Plus} << 0 << QPoint() << halved << 0
                               << 1;
    // - takes the halved window back to the whole world, and no further.
    const window_t whole{0, 0, 831, 572, 0, 1, 831, 572};
    QTest::newRow("+ then - twice") << QSize(831, 572) << false
                                    << QList<int>{Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Minus} << 0 << QPoint() << whole
                                    << 0 << 3;
    QTest::newRow("+ then Home") << QSize(831, 572) << false << QList<int>{Qt::Key_Plus, Qt::Key_Home} << 0 << QPoint()
                                 << whole << 0 << 2;
    // One notch away at (100, 100): left 100 - 50, top 50, the same size as above.
    QTest::newRow("wheel in at a point") << QSize(831, 572) << false << QList<int>{} << 120 << QPoint(100, 100)
                                         << window_t{50, 50, 466, 336, 0, 3, 416, 286} << 0 << 1;
    // Fitted, the pointer at (200, 200) is the same world point (100, 100).
    QTest::newRow("wheel in at a point, fitted") << QSize(1662, 1144) << true << QList<int>{} << 120 << QPoint(200, 200)
                                                 << window_t{50, 50, 466, 336, 0, 3, 416, 286} << 0 << 1;
    // Half a notch does nothing yet; a second half makes the step.
    QTest::newRow("wheel, two halves") << QSize(831, 572) << false << QList<int>{} << 60 << QPoint(100, 100)
                                       << window_t{0, 0, 831, 572, 0, 1, 831, 572} << 0 << 0;
    // Right: an eighth of the page 831 (103) east; the window wraps at 103.
    QTest::newRow("right") << QSize(831, 572) << false << QList<int>{Qt::Key_Right} << 0 << QPoint()
                           << window_t{103, 0, 103, 572, 1, 1, 831, 572} << 728 << 1;
    // The whole height in sight: down does nothing. After +, an eighth of the page 286 (35)
    // south, then back north by the same.
    QTest::newRow("down at the whole world")
        << QSize(831, 572) << false << QList<int>{Qt::Key_Down} << 0 << QPoint() << whole << 0 << 0;
    QTest::newRow("+ then down") << QSize(831, 572) << false << QList<int>{Qt::Key_Plus, Qt::Key_Down} << 0 << QPoint()
                                 << window_t{208, 178, 624, 464, 0, 3, 416, 286} << 0 << 2;
    QTest::newRow("+, down, up") << QSize(831, 572) << false << QList<int>{Qt::Key_Plus, Qt::Key_Down, Qt::Key_Up} << 0
                                 << QPoint() << halved << 0 << 3;
}

void map_zoom_test::keys_and_wheel_zoom_and_scroll() {
    QFETCH(QSize, client);
    QFETCH(bool, fit);
    QFETCH(QList<int>, keys);
    QFETCH(int, wheel);
    QFETCH(QPoint, at);
    QFETCH(window_t, want);
    QFETCH(int, lon_offset);
    QFETCH(int, snapshots);

    zoom_fixture f;
    f.window->set_fit_map(fit);
    QVERIFY(f.show_with_client(client.width(), client.height()));
    for (const int key : keys) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(f.window.get(), &press);
        QVERIFY(press.isAccepted());
    }
    for (int turned = 0; turned < wheel; turned += 60) {
        QWheelEvent turn(QPointF(at), f.map().mapToGlobal(QPointF(at)), QPoint(), QPoint(0, std::min(60, wheel)),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&f.map(), &turn);
    }
    const view_t v = f.view->view.snapshot();
    COMPARE_WINDOW(v, want);
    QCOMPARE(v.lon_offset, lon_offset);
    QCOMPARE(f.host.history.size(), std::size_t(snapshots));
}

// The bars' own wheel and the keys the map does not use change nothing.
void map_zoom_test::bar_wheel_and_other_keys_move_nothing() {
    zoom_fixture f;
    QVERIFY(f.show_with_client(400, 300));
    const view_t before = f.view->view.snapshot();
    for (QWidget* target : {static_cast<QWidget*>(f.window->horizontalScrollBar()),
                            static_cast<QWidget*>(f.window->verticalScrollBar())}) {
        QWheelEvent wheel(QPointF(20, 5), target->mapToGlobal(QPointF(20, 5)), QPoint(), QPoint(0, -240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
    for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_End, Qt::Key_A}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(f.window.get(), &press);
        QVERIFY(!press.isAccepted());
    }
    QCOMPARE(f.view->view.snapshot(), before);
    QCOMPARE(f.window->horizontalScrollBar()->value(), 831);
    QCOMPARE(f.window->verticalScrollBar()->value(), 0);
    QVERIFY(f.host.history.empty());
}

void map_zoom_test::undo_steps_back_through_zoom_and_scrolls() {
    zoom_fixture f;
    QVERIFY(f.show_with_client(831, 572));
    const view_snapshot world = snapshot_of(*f.view);
    // The zoom of the first row above, then five lines down: view_top 101 to 105.
    f.drag(QPoint(100, 100), QPoint(391, 150));
    const view_snapshot zoomed = snapshot_of(*f.view);
    QCOMPARE(zoomed.view_top, 100);
    QCOMPARE(zoomed.zoom, 8);
    QScrollBar& vertical = *f.window->verticalScrollBar();
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(&vertical, Qt::LeftButton, Qt::NoModifier, part_of(vertical, QStyle::SC_ScrollBarAddLine));
    COMPARE_WINDOW(f.view->view.snapshot(), (window_t{100, 105, 391, 305, 0, 8, 291, 200}));
    QCOMPARE(vertical.value(), 105);
    QCOMPARE(f.host.history.size(), std::size_t{6});
    QCOMPARE(f.host.enabled_items[command_id::undo], true);

    // Undo as the command does it: restore, then the bars and the picture.
    auto undo = [&f] {
        f.host.undo_view();
        f.window->update_scroll_bars();
        f.window->redraw_map();
    };
    for (int i = 0; i < 5; ++i) undo();
    QCOMPARE(snapshot_of(*f.view), zoomed);
    QCOMPARE(vertical.value(), 100);
    undo();
    QCOMPARE(snapshot_of(*f.view), world);
    QCOMPARE(f.view->view.snapshot().zoom, 1);
    QVERIFY(f.host.history.empty());
    QCOMPARE(f.host.enabled_items[command_id::undo], false);
    QVERIFY(!vertical.isEnabled());
    QCOMPARE(f.window->horizontalScrollBar()->value(), 831);
    QCOMPARE(f.window->horizontalScrollBar()->pageStep(), 831);
    QCOMPARE(client_copy(*f.window), rendered(f));
}

QTEST_MAIN(map_zoom_test)
#include "map_zoom_test.moc"
