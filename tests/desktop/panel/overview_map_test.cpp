// The overview map: the world picture drawn from map data, the frame's layout, and the yellow
// outlines and green cross at hand-computed pixels of the real widget, offscreen.

#include "desktop/panel/overview_map.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include "../../map/loader_fixtures.h"
#include "map/map_loader.h"
#include "platform/qt/qpainter_surface.h"

namespace {

using hop::colour_t;

colour_t at(const QImage& image, int x, int y) { return hop::from_qrgb(image.pixel(x, y)); }

// The frame as the side panel places it: 168 by 133, so the picture's client area is 156 by 104.
constexpr QSize frame_size{168, 133};

// The marks for a view across the east edge, W 831 and H 572: view_left 700, view_right 100,
// view_top 100, visible height 200, scaled by fx = (156 + 2) / 831 and fy = 104 / 572.
// Left round(133.09) = 133, top round(18.18) = 18, bottom round(54.55) = 55, the first right
// round(158.0) = 158, the second round(19.01) = 19.
const std::array<QRect, 2> wrapped_rects{QRect(QPoint(133, 18), QPoint(158, 55)), QRect(QPoint(0, 18), QPoint(19, 55))};
constexpr QPoint cursor{60, 70};

// An overview of a world without map data (all sea), at the frame size, on screen.
struct shown_overview {
    std::unique_ptr<hop::map_layers> state = std::make_unique<hop::map_layers>();
    hop::overview_map overview{*state};
    bool exposed() {
        overview.resize(frame_size);
        overview.show();
        return QTest::qWaitForWindowExposed(&overview);
    }
};

} // namespace

class OverviewMapTest : public QObject {
    Q_OBJECT
private slots:
    void worldPictureFromMapData();
    void frameLayout();
    void marks_data();
    void marks();
    void paintCopiesTheKeptPicture();
    void marksFromAWorkerReachTheWidget();
};

// A Low level of grid 4 (1024 units a side) with one coastline along the equator from 180 W
// for 200 units, and one boundary running north in the last column: in a 156 by 105 picture
// the coast lies at y = round(512 x 105 / 1024) = 53 from x 0 to round(200 x 156 / 1024) = 30
// (end left out), the boundary at x = 768 x 156 / 1024 = 117 from y = round(896 x 105 / 1024)
// = 92 up to round(824 x 105 / 1024) = 84 (end left out).
void OverviewMapTest::worldPictureFromMapData() {
    auto state = std::make_unique<hop::map_layers>();
    hop::testing::recording_progress progress;
    using hop::testing::map_file;
    QCOMPARE(
        hop::read_map_bytes(map_file(4, {{0 * 4 + 2, {{{0, 0}, {200, 0}}}}}), 4, state->coastline_levels[0], progress),
        hop::map_file_status::loaded);
    QCOMPARE(
        hop::read_map_bytes(map_file(4, {{3 * 4 + 0, {{{0, 128}, {0, 200}}}}}), 4, state->boundary_levels[0], progress),
        hop::map_file_status::loaded);

    const QImage picture = hop::make_world_picture(*state);
    QCOMPARE(picture.size(), QSize(156, 105));
    for (int x : {0, 15, 29}) QCOMPARE(at(picture, x, 53), hop::overview_coast);
    QCOMPARE(at(picture, 30, 53), hop::overview_sea);
    QCOMPARE(at(picture, 15, 52), hop::overview_sea);
    QCOMPARE(at(picture, 15, 54), hop::overview_sea);
    for (int y : {85, 88, 92}) QCOMPARE(at(picture, 117, y), hop::overview_border);
    QCOMPARE(at(picture, 117, 84), hop::overview_sea);
    QCOMPARE(at(picture, 116, 88), hop::overview_sea);

    // Without map data the picture is all sea.
    const QImage empty = hop::make_world_picture(hop::map_layers{});
    QCOMPARE(empty.size(), QSize(156, 105));
    QCOMPARE(empty.convertToFormat(QImage::Format_Indexed8).colorCount(), 1);
}

void OverviewMapTest::frameLayout() {
    auto state = std::make_unique<hop::map_layers>();
    hop::overview_map overview(*state);
    QSignalSpy resized(&overview, &hop::overview_map::picture_resized);
    overview.set_cursor(QPoint(40, 40));
    overview.resize(frame_size);
    overview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overview));
    QCOMPARE(overview.group().geometry(), QRect(0, 0, 168, 133));
    QCOMPARE(overview.group().title(), QStringLiteral("View"));
    QCOMPARE(overview.picture().geometry(), QRect(4, 21, 160, 108));
    QCOMPARE(overview.picture_size(), QSize(156, 104));
    QVERIFY(resized.count() >= 1);
    QCOMPARE(resized.last().at(0).toSize(), QSize(156, 104));
    // A size change puts the cross back at the corner until the map window marks it again.
    QCOMPARE(overview.picture().cursor(), QPoint(0, 0));
}

void OverviewMapTest::marks_data() {
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<uint>("colour");
    const uint yellow = hop::overview_view_colour, green = hop::overview_cursor_colour, sea = hop::overview_sea;
    // The first outline, x 133 to 157 and y 18 to 54: its right side lies past the picture's
    // last column (155), so its top and bottom run out at the east edge.
    QTest::newRow("first, west side") << QPoint(133, 30) << yellow;
    QTest::newRow("first, top") << QPoint(145, 18) << yellow;
    QTest::newRow("first, top at the east edge") << QPoint(155, 18) << yellow;
    QTest::newRow("first, bottom") << QPoint(145, 54) << yellow;
    QTest::newRow("first, inside") << QPoint(145, 30) << sea;
    QTest::newRow("first, west of it") << QPoint(132, 30) << sea;
    QTest::newRow("first, below it") << QPoint(145, 55) << sea;
    // The second, x 0 to 18 and y 18 to 54, at the west edge.
    QTest::newRow("second, west side") << QPoint(0, 30) << yellow;
    QTest::newRow("second, east side") << QPoint(18, 30) << yellow;
    QTest::newRow("second, top") << QPoint(10, 18) << yellow;
    QTest::newRow("second, bottom") << QPoint(10, 54) << yellow;
    QTest::newRow("second, inside") << QPoint(10, 30) << sea;
    QTest::newRow("second, east of it") << QPoint(19, 30) << sea;
    QTest::newRow("between them") << QPoint(80, 18) << sea;
    // The cross at (60, 70), edge to edge, over the outlines.
    QTest::newRow("cross, top") << QPoint(60, 0) << green;
    QTest::newRow("cross, bottom") << QPoint(60, 103) << green;
    QTest::newRow("cross, west end") << QPoint(0, 70) << green;
    QTest::newRow("cross, east end") << QPoint(155, 70) << green;
    QTest::newRow("cross, centre") << QPoint(60, 70) << green;
    QTest::newRow("beside the cross") << QPoint(61, 0) << sea;
    QTest::newRow("above the cross") << QPoint(0, 69) << sea;
}

void OverviewMapTest::marks() {
    QFETCH(QPoint, pixel);
    QFETCH(uint, colour);
    shown_overview shown;
    QVERIFY(shown.exposed());
    hop::overview_map& overview = shown.overview;
    overview.set_marks(wrapped_rects, cursor);
    const QImage& picture = overview.picture().shown_picture();
    QCOMPARE(picture.size(), QSize(156, 104));
    QCOMPARE(at(picture, pixel.x(), pixel.y()), colour_t{colour});
}

void OverviewMapTest::paintCopiesTheKeptPicture() {
    shown_overview shown;
    QVERIFY(shown.exposed());
    hop::overview_map& overview = shown.overview;
    overview.set_view_rects(wrapped_rects);
    overview.set_cursor(cursor);
    hop::overview_picture& picture = overview.picture();
    QCOMPARE(picture.view_rects(), wrapped_rects);
    QCOMPARE(picture.cursor(), cursor);
    const QImage screen = picture.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(screen.copy(picture.contentsRect()), picture.shown_picture());
    // A view that does not wrap: one outline, the second all zeros and not drawn.
    overview.set_view_rects({QRect(QPoint(0, 0), QPoint(158, 104)), QRect(QPoint(0, 0), QPoint(0, 0))});
    const QImage& one = picture.shown_picture();
    QCOMPARE(at(one, 0, 50), hop::overview_view_colour);
    QCOMPARE(at(one, 100, 0), hop::overview_view_colour);
    QCOMPARE(at(one, 100, 103), hop::overview_view_colour);
    QCOMPARE(at(one, 100, 50), hop::overview_sea);
}

// A worker marks again and again while the widget repaints: every change must reach the
// widget's own thread (under ThreadSanitizer a change made on the worker shows as a race).
void OverviewMapTest::marksFromAWorkerReachTheWidget() {
    shown_overview shown;
    QVERIFY(shown.exposed());
    hop::overview_map& overview = shown.overview;
    std::atomic<bool> done{false};
    std::thread worker([&overview, &done] {
        for (int x = 0; x <= cursor.x(); ++x) overview.set_marks(wrapped_rects, QPoint(x, cursor.y()));
        done = true;
    });
    QPoint seen;
    while (!done) {
        overview.picture().repaint();
        seen = overview.picture().cursor();
        QCoreApplication::processEvents();
    }
    QVERIFY(seen.x() <= cursor.x());
    worker.join();
    QTRY_COMPARE(overview.picture().cursor(), cursor);
    QCOMPARE(overview.picture().view_rects(), wrapped_rects);
    QCOMPARE(at(overview.picture().shown_picture(), 133, 30), hop::overview_view_colour);
    QCOMPARE(at(overview.picture().shown_picture(), cursor.x(), 0), hop::overview_cursor_colour);
}

QTEST_MAIN(OverviewMapTest)
#include "overview_map_test.moc"
