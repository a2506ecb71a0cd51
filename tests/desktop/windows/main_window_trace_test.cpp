// A trace on the test network from the Trace menu, in the real main window (offscreen), run
// inside hs-client: the destination typed into the dialog, the rows arriving one by one while
// the worker runs, the menu greyed and restored, the route drawn into the map picture; Stop
// Trace, quitting during a trace, and a probe that cannot be sent.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

#include "commands/menu_table.h"
#include "desktop/settings.h"
#include "desktop/trace_views/trace_output_window.h"
#include "desktop/windows/main_window.h"
#include "desktop/windows/map_window.h"
#include "map/geometry.h"

namespace hop {

namespace {

namespace id = command_id;

struct window_under_test {
    explicit window_under_test(const QString& file) {
        load_settings(file, *view, settings, 1100, 800);
        window = std::make_unique<main_window>(*view, settings, file);
        window->show();
    }
    std::unique_ptr<desktop_state> view = std::make_unique<desktop_state>();
    settings_t settings;
    std::unique_ptr<main_window> window;
};

// Types `destination` into the next modal dialog (the destination box is its line edit) and
// presses OK.
void answer_destination_dialog(const QString& destination) {
    QTimer::singleShot(50, [destination] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) return;
        auto* box = dialog->findChild<QLineEdit*>();
        if (box == nullptr) return;
        QTest::keyClicks(box, destination);
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text().remove('&') == "OK") {
                button->click();
                return;
            }
        }
        QTest::keyClick(box, Qt::Key_Return);
    });
}

QString cell(const main_window& window, int row, int column) {
    return QString::fromStdString(window.output().row(row).cells[static_cast<std::size_t>(column)]);
}

// The menu items a running trace greys, and Stop Trace, which it enables.
const int greyed_while_tracing[] = {id::start_trace, id::new_traces, id::open,         id::save_as,
                                    id::print,       id::undo,       id::clear_traces, id::auto_rotation};

// Red pixels (the route and marker colour) within 3 pixels of where `longitude`, `latitude`
// lie on the flat map.
int red_pixels_near(const main_window& window, const view_state& view, double longitude, double latitude) {
    const map_position at = position_from_degrees(longitude, latitude);
    std::int32_t x = at.x, y = at.y;
    position_to_canvas(x, y, view.view.snapshot());
    const QImage& image = window.map().image();
    int red = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const QPoint p(x + dx, y + dy);
            if (image.rect().contains(p) && image.pixelColor(p) == QColor(255, 0, 0)) ++red;
        }
    return red;
}

// Where the hops with DNS LOC records stand: r2, r4 (behind its alias) and dest.
struct place {
    const char* name;
    double longitude, latitude;
};
const place located_hops[] = {
    {"r2", 4 + 53 / 60.0 + 32 / 3600.0, 52 + 22 / 60.0 + 23 / 3600.0},
    {"r4", 151 + 12 / 60.0 + 34 / 3600.0, -(33 + 51 / 60.0 + 54 / 3600.0)},
    {"dest", -(74 + 0 / 60.0 + 21 / 3600.0), 40 + 42 / 60.0 + 46 / 3600.0},
};

} // namespace

class main_window_trace_test : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    void trace_from_the_menu() {
        window_under_test t(dir_.filePath("trace.conf"));
        QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
        for (const place& p : located_hops)
            QVERIFY2(red_pixels_near(*t.window, *t.view, p.longitude, p.latitude) == 0, p.name);

        // What the window shows whenever the event loop turns while the worker runs.
        int rows_seen_while_tracing = 0;
        bool greyed_while_running = true;
        int last_rows = 0;
        bool in_order = true;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, [&] {
            if (t.view->busy.tracing == 0) return;
            const int rows = t.window->output().row_total();
            if (rows < last_rows) in_order = false;
            last_rows = rows;
            if (rows == 0 || rows >= 7) return; // the menu is restored after "Done"
            ++rows_seen_while_tracing;
            for (int item : greyed_while_tracing)
                if (t.window->menu_action(item)->isEnabled()) greyed_while_running = false;
            if (!t.window->menu_action(id::stop_trace)->isEnabled()) greyed_while_running = false;
        });
        watch.start();

        answer_destination_dialog("dest.hop.test extra words");
        t.window->menu_action(id::start_trace)->trigger();
        QVERIFY(t.view->busy.tracing != 0);
        QTRY_VERIFY_WITH_TIMEOUT(t.view->busy.tracing == 0, 60000);
        watch.stop();
        QCoreApplication::processEvents();

        const QStringList expected = {
            "r1.hop.test|192.0.2.2",
            "r2.hop.test|198.51.100.2",
            "198.51.100.6|198.51.100.6",
            "r4.hop.test|198.51.100.10",
            "198.51.100.14|198.51.100.14",
            "dest.hop.test|203.0.113.2",
            "Done| ",
        };
        QStringList got;
        for (int i = 0; i < t.window->output().row_total(); ++i)
            got << cell(*t.window, i, 0) + "|" + cell(*t.window, i, 1);
        QCOMPARE(got, expected);
        // The rows came one by one, while the worker ran, with the menu greyed meanwhile.
        QVERIFY(in_order);
        QVERIFY2(rows_seen_while_tracing > 0, "no row was shown before the trace ended");
        QVERIFY(greyed_while_running);
        // Back to idle, Print enabled as every ended trace leaves it.
        for (int item : greyed_while_tracing)
            QVERIFY2(t.window->menu_action(item)->isEnabled(), QByteArray::number(item));
        QVERIFY(!t.window->menu_action(id::stop_trace)->isEnabled());
        QCOMPARE(t.window->status_text(), QStringLiteral("Ready"));
        // The route: a marker at each hop that a DNS LOC record placed.
        for (const place& p : located_hops)
            QVERIFY2(red_pixels_near(*t.window, *t.view, p.longitude, p.latitude) > 0, p.name);
    }

    void stop_trace_ends_a_waiting_probe() {
        window_under_test t(dir_.filePath("stop.conf"));
        answer_destination_dialog("silent.hop.test");
        t.window->run_command(id::start_trace);
        // r1 to r4 answer; r5 drops what goes to silent.hop.test, so the fifth probe then waits
        // for its 5000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(t.window->output().row_total(), 4, 30000);
        QTest::qWait(100);
        QVERIFY(t.view->busy.tracing != 0);
        QElapsedTimer stopping;
        stopping.start();
        t.window->menu_action(id::stop_trace)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(t.view->busy.tracing == 0, 5000);
        // Well before the probe's own timeout would have ended it.
        QVERIFY2(stopping.elapsed() < 2000, QByteArray::number(stopping.elapsed()));
        // No timeout row for the probe that was stopped, and no "Done".
        QCOMPARE(t.window->output().row_total(), 4);
        QVERIFY(t.window->menu_action(id::start_trace)->isEnabled());
        QVERIFY(!t.window->menu_action(id::stop_trace)->isEnabled());
    }

    void quitting_during_a_trace_stops_it() {
        window_under_test t(dir_.filePath("quit.conf"));
        answer_destination_dialog("silent.hop.test");
        t.window->run_command(id::start_trace);
        QTRY_VERIFY_WITH_TIMEOUT(t.window->output().row_total() >= 3, 30000);
        // The worker is now between its rows and its calls on this thread; Quit must neither
        // wait for it forever nor leave it running. It stops the trace, then offers to save
        // what it found; No quits.
        QStringList questions;
        int tracing_when_asked = -1;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
                questions << box->text();
                tracing_when_asked = t.view->busy.tracing.get();
                box->button(QMessageBox::No)->click();
            }
        });
        answer.start(20);
        t.window->run_command(id::quit);
        QVERIFY(!t.window->isVisible());
        QCOMPARE(questions, QStringList{QStringLiteral("Save trace(s)?")});
        QCOMPARE(tracing_when_asked, 0);
        QCOMPARE(t.view->busy.tracing.get(), 0);
        t.window.reset();
    }

    void probe_that_cannot_be_sent() {
        // Only the name server's network stays reachable, so the destination still resolves.
        struct route_back {
            ~route_back() {
                // Best effort: a failure here shows in the next test's routes. A cast to void
                // does not quiet the fortified C library's unused-result warning.
                [[maybe_unused]] const int status =
                    std::system("ip route replace default via 192.0.2.2; ip route del 192.0.2.4/30");
            }
        } restore;
        QCOMPARE(std::system("ip route add 192.0.2.4/30 via 192.0.2.2 && ip route del default"), 0);
        int boxes = 0;
        QString message;
        std::function<void()> answer_boxes = [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                message = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        };
        QTimer boxes_timer;
        connect(&boxes_timer, &QTimer::timeout, answer_boxes);
        boxes_timer.start(20);
        {
            window_under_test t(dir_.filePath("send.conf"));
            answer_destination_dialog("dest.hop.test");
            t.window->run_command(id::start_trace);
            QTRY_VERIFY_WITH_TIMEOUT(t.view->busy.tracing == 0, 30000);
            QTRY_COMPARE(boxes, 1);
            QTest::qWait(100);
            QCOMPARE(boxes, 1);
            QCOMPARE(t.window->output().row_total(), 1);
            QCOMPARE(cell(*t.window, 0, 0), QStringLiteral("Can't send probe: Network is unreachable"));
            QCOMPARE(t.window->output().row(0).data.colour, colour_red);
            QCOMPARE(message, QStringLiteral("Can't send probe: Network is unreachable"));
        }
    }
};

} // namespace hop

QTEST_MAIN(hop::main_window_trace_test)
#include "main_window_trace_test.moc"
