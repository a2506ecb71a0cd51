// The side panel's overview map and information pane following the map window, and the
// location dialog of a double-clicked output row, in the real main window offscreen: a zoom
// moves the yellow outline and the zoom text, a correction of a finished trace's hop shows in
// its row at once, and one made while a trace runs is shown once the trace has ended.

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/paint_lock.h"
#include "commands/menu_table.h"
#include "desktop/dialogs/location_override_dialog.h"
#include "desktop/dialogs/rotation_dialog.h"
#include "desktop/panel/info_pane.h"
#include "desktop/panel/overview_map.h"
#include "desktop/windows/map_window.h"
#include "location/cache_readers.h"
#include "location/location_override.h"
#include "location/location_text.h"
#include "main_window_fixture.h"
#include "platform/icmp_prober.h"
#include "platform/name_service.h"
#include "platform/qt/qpainter_surface.h"
#include "platform/stop_scope.h"
#include "render/map_render.h"

namespace hop {

using namespace hop::test;

namespace {

// TTL 1 and 2 answer at once from 192.0.2.1 and 192.0.2.2; every later probe waits until the
// trace is asked to stop.
class two_hops_then_wait final : public icmp_prober {
public:
    probe_reply send_echo(const ip_address&, int ttl, int, int, std::uint32_t) override {
        probe_reply reply;
        if (ttl <= 2) {
            reply.kind = reply_kind::time_exceeded;
            reply.address = ip_address::from_network_order(address_of(ttl == 1 ? "192.0.2.1" : "192.0.2.2"));
            reply.rtt_us = 3000;
            return reply;
        }
        while (!stop_requested_here()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return reply; // a timeout
    }
};

std::string location_cell(const window_under_test& t, int row) { return t.window->output().row(row).cells[2]; }

// The location text the table gives for a position typed into the dialog.
std::string location_of(double latitude, const char* lat_word, double longitude, const char* lon_word) {
    entry_t e;
    e.latitude = latitude;
    e.longitude = longitude;
    std::snprintf(e.lat_hemisphere, sizeof e.lat_hemisphere, "%s", lat_word);
    std::snprintf(e.lon_hemisphere, sizeof e.lon_hemisphere, "%s", lon_word);
    return location_text(e);
}

// Types over the whole of a field, as the user would.
void retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Once the location dialog is up (it runs modally, from the double-click), sets 12.5 South,
// 45 East and presses OK; counts the dialogs it drove.
class dialog_driver {
public:
    dialog_driver() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    int driven = 0;

private:
    void look() {
        auto* dialog = qobject_cast<location_override_dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        ++driven;
        dialog->by_position_button()->click();
        retype(dialog->latitude_field(), QStringLiteral("12.5"));
        dialog->south_button()->click();
        retype(dialog->longitude_field(), QStringLiteral("45"));
        dialog->east_button()->click();
        dialog->ok_button()->click();
    }
    QTimer timer_;
};

void double_click_row(window_under_test& t, int row) {
    QTreeView& view = *t.window->output().view();
    const QPoint at = view.visualRect(view.model()->index(row, 2)).center();
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class main_window_views_test : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QStringList questions_;

    // The dialog's question answered Yes and noted; its corrections go to a cache of the test's.
    void answer_yes(window_under_test& t, const char* cache) {
        override_context& context = t.window->location_override();
        context.update_cache_path = path(cache).toStdString();
        context.ask = [this](QWidget*, const QString& question) {
            questions_ << question;
            return true;
        };
    }

private slots:
    void init() {
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files)) QFile::remove(dir_.filePath(name));
        questions_.clear();
    }

    // Corrections go to the user's own update cache, in XDG_DATA_HOME, which the map window
    // read at its creation.
    void update_cache_is_the_users() {
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit());
        window_under_test t(path("cache.conf"));
        if (saved.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", saved);
        const override_context& context = t.window->location_override();
        QCOMPARE(QString::fromStdString(context.update_cache_path),
                 dir_.path() + QStringLiteral("/hopscope/update.cache"));
        QVERIFY(context.cities == t.view->maps.city_lists[1]);
        QVERIFY(context.cities != nullptr);
    }

    // A zoom through the mouse: the overview shows the map window's new visible region in
    // yellow, the zoom text follows the view, and a move of the mouse reaches the cross-hair
    // and the mouse line.
    void zoom_moves_the_outline_and_the_zoom_text() {
        window_under_test t(path("zoom.conf"));
        overview_map& overview = *t.window->side_panel().overview();
        info_pane& info = *t.window->side_panel().info();
        // The panel's size is the one the map window scales the marks to.
        QTRY_COMPARE(t.window->map().overview_size(), overview.picture_size());
        QTRY_COMPARE(overview.picture().view_rects(), t.window->map().overview_rects());
        QCOMPARE(info.shown_zoom(), QStringLiteral(" 1:1"));
        const std::array<QRect, 2> whole = overview.picture().view_rects();

        QWidget* map = t.window->map().viewport();
        QTest::mousePress(map, Qt::LeftButton, {}, QPoint(100, 80));
        QMouseEvent drag(QEvent::MouseMove, QPointF(260, 200), map->mapToGlobal(QPointF(260, 200)), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(map, &drag);
        QTest::mouseRelease(map, Qt::LeftButton, {}, QPoint(260, 200));
        const view_t v = t.view->view.snapshot();
        QVERIFY(v.zoom > 1);

        QCOMPARE(info.shown_zoom(), QString::fromStdString(zoom_text(v.zoom)));
        QCOMPARE(info.shown_centre(), QString::fromStdString(view_centre_text(view_centre(v))));
        const std::array<QRect, 2> rects = t.window->map().overview_rects();
        QVERIFY(rects != whole);
        QCOMPARE(overview.picture().view_rects(), rects);

        // The cross goes to the middle of the map, away from the outline's corners.
        const QPoint middle(map->width() / 2, map->height() / 2);
        QMouseEvent move(QEvent::MouseMove, QPointF(middle), map->mapToGlobal(QPointF(middle)), Qt::NoButton,
                         Qt::NoButton, {});
        QCoreApplication::sendEvent(map, &move);
        QCOMPARE(overview.picture().cursor(), t.window->map().overview_cursor());
        const std::optional<degrees_t> under = mouse_degrees(middle.x(), middle.y(), v);
        QVERIFY(under.has_value());
        QCOMPARE(info.shown_mouse(), QString::fromStdString(mouse_position_text(*under)));

        // The outline as drawn: its four corners yellow, (right, bottom) excluded.
        const QRect r = rects[0];
        QVERIFY(r.width() > 2 && r.height() > 2);
        const QPoint cross = overview.picture().cursor();
        QVERIFY(cross.x() > r.left() && cross.x() < r.right() - 1);
        QVERIFY(cross.y() > r.top() && cross.y() < r.bottom() - 1);
        const QImage& shown = overview.picture().shown_picture();
        const QRgb yellow = to_qcolor(overview_view_colour).rgb();
        for (const QPoint corner : {QPoint(r.left(), r.top()), QPoint(r.right() - 1, r.top()),
                                    QPoint(r.left(), r.bottom() - 1), QPoint(r.right() - 1, r.bottom() - 1)})
            QCOMPARE(shown.pixel(corner), yellow);
    }

    // The rotation's frames draw, then turn: once it is stopped the map picture and the view
    // centre show the view the rotation left, not the frame before its last turn.
    void picture_follows_the_view_after_a_rotation_stops() {
        window_under_test t(path("rotation.conf"));
        t.window->run_command(command_id::globe);
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<rotation_dialog*>(QApplication::activeModalWidget()))
                dialog->ok_button()->click();
        });
        answer.start();
        t.window->run_command(command_id::auto_rotation);
        QTRY_COMPARE(t.view->busy.rotating.get(), 1);
        const std::int32_t start = t.view->view.snapshot().lon_offset;
        QTRY_VERIFY(t.view->view.snapshot().lon_offset != start);
        t.window->run_command(command_id::stop_rotation);
        QCOMPARE(t.view->busy.rotating.get(), 0);

        const view_t v = t.view->view.snapshot();
        const QSize client = t.window->map().viewport()->size();
        QImage expected(client, QImage::Format_RGB32);
        {
            const std::unique_ptr<drawing_surface> surface =
                map_window::picture_surface(expected, t.window->map().smooth_drawing());
            draw_map(t.view->maps, *t.view, t.view->canvas, nullptr, *surface);
        }
        QImage shown;
        {
            std::lock_guard guard(paint_lock());
            shown = t.window->map().image().copy(QRect(QPoint(0, 0), client));
        }
        QCOMPARE(shown, expected);
        QCOMPARE(t.window->side_panel().info()->shown_centre(),
                 QString::fromStdString(view_centre_text(view_centre(v))));
    }

    // Fit Map and Smooth Drawing start on, switch the map window's drawing at once (fitting
    // returns to the whole world at 1:1, as a resize does) and are kept in the settings.
    void fit_map_and_smooth_drawing_switch_and_are_kept() {
        const QString file = path("fit.conf");
        auto t = std::make_unique<window_under_test>(file);
        QVERIFY(t->checked(command_id::fit_map));
        QVERIFY(t->checked(command_id::smooth_drawing));
        QVERIFY(t->window->map().smooth_drawing());
        const QSize client = t->window->map().viewport()->size();
        const double scale = std::min(client.width() / 831.0, client.height() / 572.0);
        view_t v = t->view->view.snapshot();
        QCOMPARE(v.canvas_width, static_cast<int>(831 * scale + 0.5));
        QCOMPARE(v.canvas_height, static_cast<int>(572 * scale + 0.5));

        t->window->run_command(command_id::fit_map);
        t->window->run_command(command_id::smooth_drawing);
        QVERIFY(!t->checked(command_id::fit_map));
        QVERIFY(!t->checked(command_id::smooth_drawing));
        QVERIFY(!t->window->map().smooth_drawing());
        v = t->view->view.snapshot();
        QCOMPARE(v.canvas_width, 831);
        QCOMPARE(v.canvas_height, 572);
        QCOMPARE(v.zoom, 1);
        QCOMPARE(v.view_right, 831);

        t.reset(); // closing saves the settings
        desktop_state state;
        settings_t kept;
        load_settings(file, state, kept, 800, 600);
        QCOMPARE(kept.fit_map, 0);
        QCOMPARE(kept.smooth_drawing, 0);
    }

    // A hop of a trace read from a file: the double-click opens the dialog, the correction
    // goes to the update cache and the row shows it at once.
    void correction_of_a_finished_trace_shows_at_once() {
        const QString file = path("two.trc");
        write_text(file, two_traces);
        window_under_test t(path("finished.conf"));
        answer_yes(t, "finished.cache");
        QVERIFY(t.window->open_trace_file(file));
        QCOMPARE(t.rows(), (QStringList{"r1", "a1", "Done"}));

        dialog_driver driver;
        double_click_row(t, 0); // the first row opens nothing
        QTest::qWait(30);
        QCOMPARE(driver.driven, 0);
        double_click_row(t, 1);
        QCOMPARE(driver.driven, 1);
        QCOMPARE(questions_.size(), 1);
        QCOMPARE(t.rows(), (QStringList{"r1", "a1", "Done"}));
        QCOMPARE(location_cell(t, 1), location_of(12.5, south_word, 45, east_word));
        const position_texts typed{"12.5", south_word, "45", east_word};
        QCOMPARE(read_text(path("finished.cache")),
                 QByteArray::fromStdString(*update_cache_line("10.0.0.2", "a1", typed)));
    }

    // The correction shows again the trace on display, not the one the trace list has
    // selected: the rows stay those of the trace the hop belongs to.
    void correction_rebuilds_the_trace_on_display() {
        const QString file = path("shown.trc");
        write_text(file, two_traces);
        window_under_test t(path("shown.conf"));
        answer_yes(t, "shown.cache");
        QVERIFY(t.window->open_trace_file(file));
        QCOMPARE(t.rows(), (QStringList{"r1", "a1", "Done"}));
        t.window->trace_list().select_line(1); // beta selected, alpha still shown
        QCOMPARE(t.window->trace_list().selected_line(), 1);

        dialog_driver driver;
        double_click_row(t, 1);
        QCOMPARE(driver.driven, 1);
        QCOMPARE(t.rows(), (QStringList{"r1", "a1", "Done"}));
        QCOMPARE(location_cell(t, 1), location_of(12.5, south_word, 45, east_word));
    }

    // While a trace runs the store's chain is the worker's: the rebuild waits for the end
    // of the trace, then the row shows the correction.
    void correction_during_a_trace_waits_for_its_end() {
        window_under_test t(path("running.conf"));
        answer_yes(t, "running.cache");
        t.view->options.use_loc_records = 0; // no DNS look-ups
        fixed_names names;
        t.window->set_trace_services(
            names, [](std::string&) -> std::unique_ptr<icmp_prober> { return std::make_unique<two_hops_then_wait>(); });
        int deferred = 0;
        override_context& context = t.window->location_override();
        context.defer_show_plotted_trace = [&deferred, defer = context.defer_show_plotted_trace] {
            ++deferred;
            defer();
        };
        QVERIFY(t.window->start_trace_to("dest"));
        QTRY_COMPARE(t.window->output().row_total(), 2);
        QCOMPARE(t.view->busy.tracing.get(), 1);
        // The first hop made the trace count 1; the pane shows it without a full redraw.
        QTRY_COMPARE(t.window->side_panel().info()->shown_trace_count(), QStringLiteral(" 1"));
        const std::string before = location_cell(t, 1);
        const std::string after = location_of(12.5, south_word, 45, east_word);
        QVERIFY(before != after);

        dialog_driver driver;
        double_click_row(t, 1);
        QCOMPARE(driver.driven, 1);
        QCOMPARE(deferred, 1);
        QTest::qWait(50);
        QCOMPARE(t.view->busy.tracing.get(), 1);
        QCOMPARE(location_cell(t, 1), before);

        t.window->run_command(command_id::stop_trace);
        QTRY_COMPARE(t.view->busy.tracing.get(), 0);
        QTRY_COMPARE(location_cell(t, 1), after);
        QCOMPARE(t.window->output().row(1).cells[1], std::string("192.0.2.2"));
    }
};

} // namespace hop

QTEST_MAIN(hop::main_window_views_test)
#include "main_window_views_test.moc"
