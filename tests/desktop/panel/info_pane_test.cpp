// The information pane: its texts as tables of views and points, then the real widget
// offscreen (groups, kept picture, the mouse line surviving a repaint, calls from a worker).

#include "desktop/panel/info_pane.h"

#include <QAccessible>
#include <QGroupBox>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include "../../map/view_fixture.h"

namespace {

using hop::view_t;

constexpr int W = hop::default_world_width;
constexpr int H = hop::default_world_height;

// A world of 831 by 572 on a client of that size, with the window (left, top) and the visible
// extent given; the window wraps when it runs past the east edge.
view_t window(int left, int top, int visible_width, int visible_height) {
    view_t v = hop::test::sized_view(W, H);
    const bool wraps = left + visible_width > W;
    hop::test::set_window(v, left, top, wraps ? left + visible_width - W : left + visible_width, top + visible_height,
                          wraps ? 1 : 0);
    v.visible_width = visible_width;
    v.visible_height = visible_height;
    return v;
}

// The whole world on a client of 831 by 572: flat, or the unturned globe of radius 277.
view_t whole_world(bool globe) { return hop::test::sized_view(W, H, globe ? 1 : 0); }

QString q(const std::string& s) { return QString::fromStdString(s); }

// Whether any pixel of the rectangle is darker than mid-grey: text was drawn there.
bool has_ink(const QImage& image, const QRect& rect) {
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100) return true;
    return false;
}

bool has_colour(const QImage& image, const QRect& rect, QRgb colour) {
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu)) return true;
    return false;
}

} // namespace

Q_DECLARE_METATYPE(hop::view_t)

class InfoPaneTest : public QObject {
    Q_OBJECT
private slots:
    void countAndZoomTexts_data();
    void countAndZoomTexts();
    void viewCentre_data();
    void viewCentre();
    void mouseLine_data();
    void mouseLine();
    void layoutRows();
    void paneShowsViewAndKeepsMouseLine();
    void callsFromAWorkerReachThePane();
};

void InfoPaneTest::countAndZoomTexts_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("count_text");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QString>("zoom_text");
    QTest::newRow("none yet") << 0 << " 0" << 1 << " 1:1";
    QTest::newRow("three traces at zoom four") << 3 << " 3" << 4 << " 4:1";
    QTest::newRow("absolute zoom limit") << 120 << " 120" << 64000 << " 64000:1";
}

void InfoPaneTest::countAndZoomTexts() {
    QFETCH(int, count);
    QFETCH(QString, count_text);
    QFETCH(int, zoom);
    QFETCH(QString, zoom_text);
    QCOMPARE(q(hop::trace_count_text(count)), count_text);
    QCOMPARE(q(hop::zoom_text(zoom)), zoom_text);
}

void InfoPaneTest::viewCentre_data() {
    QTest::addColumn<view_t>("view");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole world") << window(0, 0, W, H) << QStringLiteral("  0.00° N,  0.00° E   ");
    QTest::newRow("north-west quarter") << window(0, 0, 415, 286) << QStringLiteral(" 45.00° N, 90.11° W   ");
    QTest::newRow("south-east") << window(600, 400, 100, 100) << QStringLiteral(" 51.61° S, 101.59° E   ");
    // Centre at 850, past the east edge: carried back to 19 world units.
    QTest::newRow("window across the east edge") << window(800, 0, 100, H) << QStringLiteral("  0.00° N, 171.77° W   ");
    QTest::newRow("no world size yet") << view_t{} << QStringLiteral("  0.00° N,  0.00° E   ");
    // Zoomed to (734, 150)-(831, 216) in a window larger than the drawing, as the drawing is
    // or fitted to the window (then also in a smaller one, 581 by 400 in 600 by 400): the
    // centre is the window's, (782.5, 183).
    const struct {
        const char* name;
        int w, h;
        bool fit;
    } zoomed[] = {{"zoomed in a larger window", 1163, 800, false},
                  {"zoomed in a larger window, fitted", 1163, 800, true},
                  {"zoomed in a smaller window, fitted", 600, 400, true}};
    for (const auto& z : zoomed) {
        view_t v = hop::test::sized_view(z.w, z.h);
        hop::size_canvas(v, z.fit);
        hop::test::set_window(v, 734, 150, 831, 216);
        hop::update_visible_extent(v);
        QTest::newRow(z.name) << v << QStringLiteral(" 32.41° N, 158.99° E   ");
    }
}

void InfoPaneTest::viewCentre() {
    QFETCH(view_t, view);
    QFETCH(QString, text);
    QCOMPARE(q(hop::view_centre_text(hop::view_centre(view))), text);
}

void InfoPaneTest::mouseLine_data() {
    QTest::addColumn<view_t>("view");
    QTest::addColumn<QList<QPoint>>("points");
    QTest::addColumn<QString>("text");
    const view_t flat = whole_world(false);
    const view_t globe = whole_world(true);
    const QPoint off_globe(0, 0);
    // On the globe, 100 pixels left of and below the centre (415, 286): world (363, 353).
    const QPoint south_west(315, 386);
    QTest::newRow("flat, top-left corner") << flat << QList<QPoint>{{0, 0}} << QStringLiteral("90.00° N, 180.00° W   ");
    QTest::newRow("flat, left of the centre")
        << flat << QList<QPoint>{{415, 286}} << QStringLiteral(" 0.00° N,  0.22° W   ");
    // A larger window shows background beyond the 831 by 572 canvas: no place there.
    QTest::newRow("flat, east edge of the map")
        << flat << QList<QPoint>{{831, 572}} << QStringLiteral("90.00° S, 180.00° E   ");
    QTest::newRow("flat, east of the map")
        << flat << QList<QPoint>{{832, 100}} << QStringLiteral("  -     ° ,     -   °   ");
    QTest::newRow("flat, below the map after a position")
        << flat << QList<QPoint>{{415, 286}, {100, 700}} << QStringLiteral("  -     ° N,     -   ° W  ");
    QTest::newRow("globe centre") << globe << QList<QPoint>{{415, 286}} << QStringLiteral(" 0.00° N,  0.22° E   ");
    QTest::newRow("globe, south-west") << globe << QList<QPoint>{south_west} << QStringLiteral("21.08° S, 22.74° W   ");
    QTest::newRow("outside the globe before any position")
        << globe << QList<QPoint>{off_globe} << QStringLiteral("  -     ° ,     -   °   ");
    QTest::newRow("outside the globe after a position")
        << globe << QList<QPoint>{off_globe, south_west, off_globe} << QStringLiteral("  -     ° S,     -   ° W  ");
    QTest::newRow("no view size yet") << view_t{} << QList<QPoint>{{10, 10}}
                                      << QStringLiteral("  -     ° ,     -   °   ");
    // The map fitted to 1000 by 600: 872 by 600 pixels, 1.0493 a unit across and 1.0490 down.
    view_t fitted = hop::test::sized_view(1000, 600);
    hop::size_canvas(fitted, true);
    // (435, 300) is world (414.55, 286.00) -> (415, 286).
    QTest::newRow("fitted, left of the centre")
        << fitted << QList<QPoint>{{435, 300}} << QStringLiteral(" 0.00° N,  0.22° W   ");
    // (850, 100) is world (810.03, 95.33) -> (810, 95), east of where the unfitted map ends.
    QTest::newRow("fitted, far east") << fitted << QList<QPoint>{{850, 100}}
                                      << QStringLiteral("60.10° N, 170.90° E   ");
    QTest::newRow("fitted, east of the map")
        << fitted << QList<QPoint>{{873, 100}} << QStringLiteral("  -     ° ,     -   °   ");
}

void InfoPaneTest::mouseLine() {
    QFETCH(view_t, view);
    QFETCH(QList<QPoint>, points);
    QFETCH(QString, text);
    hop::mouse_line line;
    std::string last;
    for (const QPoint& p : points) last = line.text(hop::mouse_degrees(p.x(), p.y(), view));
    QCOMPARE(q(last), text);
}

// Where the groups and rows go for the line heights 20 and 15 and a pane 169 wide.
void InfoPaneTest::layoutRows() {
    const hop::info_layout l(169, 20, 15);
    QCOMPARE(l.groups[0], QRect(0, 0, 169, 85));
    QCOMPARE(l.groups[1], QRect(0, 100, 169, 60));
    QCOMPARE(l.groups[2], QRect(0, 175, 169, 60));
    QCOMPARE(QList<int>({l.label_x, l.value_x, l.count_y, l.zoom_y}), QList<int>({94, 89, 25, 55}));
    QCOMPARE(QPoint(l.centre_x, l.centre_y), QPoint(89, 130));
    QCOMPARE(QPoint(l.mouse_x, l.mouse_y), QPoint(84, 205));
    QCOMPARE(l.view_band_bottom, 145);
    QCOMPARE(l.mouse_band, QRect(5, 205, 159, 15));
}

void InfoPaneTest::paneShowsViewAndKeepsMouseLine() {
    auto state = std::make_unique<hop::view_state>();
    hop::shared_int trace_count;
    state->view.update([](view_t& v) {
        v = whole_world(false);
        v.zoom = 4;
    });
    trace_count = 3;
    hop::info_pane pane(state->view, trace_count);
    pane.resize(169, 246);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));

    QCOMPARE(pane.shown_trace_count(), QStringLiteral(" 3"));
    QCOMPARE(pane.shown_zoom(), QStringLiteral(" 4:1"));
    QCOMPARE(pane.shown_centre(), QStringLiteral("  0.00° N,  0.00° E   "));
    QCOMPARE(pane.shown_mouse(), QStringLiteral("  -     ° N,     -   ° E  "));
    const hop::info_layout l = pane.layout();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(pane.group(i)->geometry(), l.groups[static_cast<std::size_t>(i)]);
        QCOMPARE(pane.group(i)->title(), QString::fromLatin1(hop::info_group_titles[static_cast<std::size_t>(i)]));
    }

    // The picture holds the labels left of their edge and the values right of theirs.
    const QImage& picture = pane.info_picture();
    const int s = pane.small_line();
    QVERIFY(has_ink(picture, QRect(0, l.count_y, l.label_x - 8, s)));    // "# Traces :"
    QVERIFY(has_ink(picture, QRect(l.value_x + 3, l.count_y, 30, s)));   // "3"
    QVERIFY(!has_ink(picture, QRect(l.value_x + 30, l.count_y, 60, s))); // nothing after it
    QVERIFY(has_ink(picture, QRect(l.value_x + 3, l.zoom_y, 40, s)));    // "4:1"
    // The longer label fits between the frame and its edge, whatever the face's width.
    QVERIFY(!has_ink(picture, QRect(0, l.zoom_y, 3, s)));
    QVERIFY(has_ink(picture, QRect(3, l.zoom_y, 20, s)));                  // "Cu"
    QVERIFY(has_ink(picture, QRect(5, l.centre_y, pane.width() - 10, s))); // the centre

    // Each value as a screen reader finds it: its name, then the text shown.
    const auto accessible = [&pane](int i, QAccessible::Text t) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(pane.value_widget(i));
        return a != nullptr ? a->text(t) : QStringLiteral("no interface");
    };
    QCOMPARE(accessible(0, QAccessible::Name), QStringLiteral("Traces"));
    QCOMPARE(accessible(0, QAccessible::Value), QStringLiteral("3"));
    QCOMPARE(accessible(1, QAccessible::Value), QStringLiteral("4:1"));
    QCOMPARE(accessible(2, QAccessible::Description), QStringLiteral("View centre 0.00° N, 0.00° E"));
    QCOMPARE(accessible(3, QAccessible::Value), QStringLiteral("no position"));
    QCOMPARE(QAccessible::queryAccessibleInterface(pane.value_widget(2))->role(), QAccessible::StaticText);
    state->view.update([](view_t& v) {
        v.view_left = 100;
        v.visible_width = 100;
        v.view_top = 400;
        v.visible_height = 100;
    });
    pane.show_view_info();
    // Centre (150, 450): 150 / (831 / 360) - 180 = -115.02, 90 - 450 / (572 / 180) = -51.61.
    QCOMPARE(accessible(2, QAccessible::Value), QStringLiteral("51.61° S, 115.02° W"));
    state->view.update([](view_t& v) {
        v = whole_world(false);
        v.zoom = 4;
    });
    pane.show_view_info();

    // Repainting copies the picture and changes nothing in it (the labels are not laid over
    // themselves once more).
    const QImage before_repaints = picture.copy();
    for (int i = 0; i < 4; ++i) pane.repaint();
    QCOMPARE(pane.info_picture(), before_repaints);

    // A mouse position is drawn on its line, and a repaint (which copies only the picture)
    // brings it back: the line lies below the picture's first 200 rows.
    state->view.update([](view_t& v) { v.globe_mode = 1; });
    pane.show_mouse_position(QPoint(315, 386));
    QCOMPARE(pane.shown_mouse(), QStringLiteral("21.08° S, 22.74° W   "));
    QCOMPARE(accessible(3, QAccessible::Description), QStringLiteral("Mouse position 21.08° S, 22.74° W"));
    QVERIFY(l.mouse_y + s > hop::info_pane::picture_height);
    pane.repaint();
    const QImage screen = pane.grab().toImage();
    QVERIFY(has_ink(screen, l.mouse_band));
    // ... on a group's own ground, as found in the first group (the style may tint groups).
    const QRgb ground = screen.pixel(10, l.groups[0].bottom() - 4);
    QVERIFY(has_colour(screen, l.mouse_band, ground));
    // Outside the globe the dashes keep the letters just shown.
    pane.show_mouse_position(QPoint(0, 0));
    QCOMPARE(pane.shown_mouse(), QStringLiteral("  -     ° S,     -   ° W  "));
}

// A worker (the rotation thread, say) redraws the read-outs again and again while the pane
// repaints: every call must be carried to the pane's own thread.
void InfoPaneTest::callsFromAWorkerReachThePane() {
    auto state = std::make_unique<hop::view_state>();
    hop::shared_int trace_count;
    state->view.update([](view_t& v) { v = whole_world(false); });
    hop::info_pane pane(state->view, trace_count);
    pane.resize(169, 246);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    std::atomic<bool> done{false};
    std::thread worker([&pane, &state, &trace_count, &done] {
        for (int n = 0; n <= 50; ++n) {
            trace_count = n;
            pane.show_view_info();
            pane.show_mouse_position(QPoint(n, 0));
        }
        done = true;
    });
    while (!done) {
        pane.repaint();
        QCoreApplication::processEvents();
    }
    worker.join();
    // Point (50, 0): longitude 50 x 360 / 831 - 180 = -158.34.
    QTRY_COMPARE(pane.shown_mouse(), QStringLiteral("90.00° N, 158.34° W   "));
    QCOMPARE(pane.shown_trace_count(), QStringLiteral(" 50"));
}

QTEST_MAIN(InfoPaneTest)
#include "info_pane_test.moc"
