// The map window's picture, offscreen: its size and sharpness at the screen's device pixel
// ratio, where the flat map ends when fitted to the window and when not, and what smoothing
// adds. The test program runs twice, at one device pixel a point and under QT_SCALE_FACTOR=2
// (HOPSCOPE_TEST_RATIO says which ratio that run must find).

#include <QSet>
#include <QTest>

#include <cstdlib>

#include "map_window_fixture.h"
#include "platform/drawing_surface.h"
#include "platform/qt/qpainter_surface.h"
#include "render/drawing_objects.h"

using namespace hop;

namespace {

// The device pixel ratio this run was started for.
double expected_ratio() {
    const char* ratio = std::getenv("HOPSCOPE_TEST_RATIO");
    return ratio != nullptr ? std::atof(ratio) : 1.0;
}

// The picture under the client area, in device pixels, copied under the paint lock.
QImage device_copy(map_window& w) {
    std::lock_guard guard(paint_lock());
    const double ratio = w.image().devicePixelRatio();
    QImage copy = w.image().copy(QRect(QPoint(0, 0), w.viewport()->size() * ratio));
    copy.setDevicePixelRatio(1.0);
    return copy;
}

bool black(QRgb p) { return (p & 0xFFFFFFu) == 0; }

// The rightmost and bottom-most device pixel column and row that are not black.
QPoint drawn_extent(const QImage& image) {
    QPoint extent(-1, -1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!black(image.pixel(x, y))) extent = QPoint(std::max(extent.x(), x), std::max(extent.y(), y));
    return extent;
}

// Of the 2 by 2 blocks of device pixels that are not all black, how many are not of one
// colour: none in a picture of doubled pixels.
double mixed_block_share(const QImage& image) {
    int drawn = 0, mixed = 0;
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb a = image.pixel(x, y), b = image.pixel(x + 1, y), c = image.pixel(x, y + 1),
                       d = image.pixel(x + 1, y + 1);
            if (black(a) && black(b) && black(c) && black(d)) continue;
            ++drawn;
            if (a != b || a != c || a != d) ++mixed;
        }
    return drawn == 0 ? 0.0 : static_cast<double>(mixed) / drawn;
}

// The colours the map's pens, brushes and globe draw with: a picture without smoothing holds
// no others.
QSet<QRgb> pen_colours(const map_canvas& canvas) {
    QSet<QRgb> colours{0xFF000000u, 0xFFFFFFFFu};
    for (const pen_t& p :
         {canvas.coast_pen, canvas.river_pen, canvas.boundary_pen, canvas.city_pen, canvas.route_pen, canvas.hop_pen})
        colours.insert(to_qcolor(p.colour).rgb());
    for (const brush_t& b : {canvas.city_brush, canvas.hop_brush}) colours.insert(to_qcolor(b.colour).rgb());
    return colours;
}

int other_colours(const QImage& image, const QSet<QRgb>& palette) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += palette.contains(image.pixel(x, y)) ? 0 : 1;
    return n;
}

} // namespace

class map_window_picture_test : public QObject {
    Q_OBJECT
private slots:
    void picture_at_the_screens_ratio_data();
    void picture_at_the_screens_ratio();
    void smoothing_blends_only_when_on();
};

void map_window_picture_test::picture_at_the_screens_ratio_data() {
    QTest::addColumn<bool>("fit");
    QTest::addColumn<bool>("globe");
    QTest::addColumn<QPoint>("extent"); // the drawing's last column and row, logical pixels
    // 1000 by 600: fitted, the world is 600/572 times larger, 871.7 -> 872 by 600; not
    // fitted, 831 by 572. The coastlines reach the east edge (the drawing's last column is one
    // short of its width), not the south edge: only the column is checked (-1).
    QTest::newRow("flat, fitted") << true << false << QPoint(871, -1);
    QTest::newRow("flat, one pixel a unit") << false << false << QPoint(830, -1);
    // The globe's radius is the client's height / 3 (200), about the centre (500, 300),
    // fitted or not; its shaded disc reaches 500 + 200 - 1.
    QTest::newRow("globe, fitted") << true << true << QPoint(699, 499);
    QTest::newRow("globe") << false << true << QPoint(699, 499);
}

void map_window_picture_test::picture_at_the_screens_ratio() {
    QFETCH(bool, fit);
    QFETCH(bool, globe);
    QFETCH(QPoint, extent);
    map_window_fixture f;
    f.view->options.show_coastlines = 1;
    f.window->set_fit_map(fit);
    f.window->set_smooth_drawing(false);
    QVERIFY(f.show_with_client(1000, 600));
    if (globe) {
        f.view->view.update([](view_t& v) { v.globe_mode = 1; });
        f.window->redraw_map();
    }
    const double ratio = expected_ratio();
    QCOMPARE(f.window->devicePixelRatioF(), ratio);
    QCOMPARE(f.window->image().devicePixelRatio(), ratio);
    QCOMPARE(f.window->image().size(), f.window->picture_size() * ratio);

    const QImage picture = device_copy(*f.window);
    QCOMPARE(picture.size(), QSize(1000, 600) * ratio);
    // Where the drawing ends, in device pixels: the last logical pixel's last device pixel.
    const QPoint last = drawn_extent(picture);
    QCOMPARE(last.x(), static_cast<int>((extent.x() + 1) * ratio) - 1);
    if (extent.y() >= 0) QCOMPARE(last.y(), static_cast<int>((extent.y() + 1) * ratio) - 1);
    // At two device pixels a point the lines are drawn at the screen's resolution, not as
    // doubled pixels: many 2 by 2 blocks along them are of more than one colour.
    if (ratio == 2.0) QVERIFY(mixed_block_share(picture) > 0.1);
}

// Smoothing blends the edges of lines and text into the black (colours no pen has); without
// it, at one device pixel a point, the picture holds only the pens' colours.
void map_window_picture_test::smoothing_blends_only_when_on() {
    map_window_fixture f;
    f.view->options.show_coastlines = 1;
    f.view->options.show_cities = 1;
    f.window->set_smooth_drawing(false);
    QVERIFY(f.show_with_client(831, 572));
    const QSet<QRgb> palette = pen_colours(f.view->canvas);
    const QImage sharp = device_copy(*f.window);
    if (expected_ratio() == 1.0) QCOMPARE(other_colours(sharp, palette), 0);

    f.window->set_smooth_drawing(true);
    const QImage smooth = device_copy(*f.window);
    QVERIFY(other_colours(smooth, palette) > 1000);
    QVERIFY(smooth != sharp);

    f.window->set_smooth_drawing(false);
    QCOMPARE(device_copy(*f.window), sharp);
}

QTEST_MAIN(map_window_picture_test)
#include "map_window_picture_test.moc"
