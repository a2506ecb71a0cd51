// The main window from the keyboard, offscreen: Tab from the trace list to the rows, Return
// on a row for its correction, Delete in the trace list, Escape to stop a trace; the divider
// above the rows and the height the settings keep; and the one message of a trace that
// cannot open an ICMP socket.

#include <QDialog>
#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <atomic>

#include "commands/menu_table.h"
#include "desktop/windows/map_window.h"
#include "main_window_fixture.h"

namespace hop {

using namespace hop::test;
namespace id = command_id;

namespace {

// Closes each modal dialog the window opens (with reject), keeping its title.
class dialog_closer {
public:
    dialog_closer() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible() || qobject_cast<QMessageBox*>(dialog) != nullptr) return;
            titles << dialog->windowTitle();
            dialog->reject();
        });
        timer_.start();
    }
    QStringList titles;

private:
    QTimer timer_;
};

// Drags the output window's divider by dy pixels (up when negative).
void drag_divider(main_window& window, int dy) {
    QWidget* divider = window.output().divider();
    const QPoint at(20, 2);
    QTest::mousePress(divider, Qt::LeftButton, {}, at);
    const QPoint to = at + QPoint(0, dy);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), divider->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(divider, &move);
    QTest::mouseRelease(divider, Qt::LeftButton, {}, to);
}

} // namespace

class main_window_keys_test : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

private slots:
    void init() {
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files)) QFile::remove(dir_.filePath(name));
    }

    // Tab goes from the trace list to the rows, Shift+Tab back; Return on a hop's row opens
    // its correction, as a double-click does; the first row opens nothing.
    void tab_to_the_rows_and_return_on_a_hop() {
        window_under_test t(path("tab.conf"));
        write_text(path("two.trc"), two_traces);
        QVERIFY(t.window->open_trace_file(path("two.trc")));
        t.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
        QListWidget* list = t.window->trace_list().list();
        QTreeView* rows = t.window->output().view();
        list->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), list);
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), rows);
        QTest::keyClick(rows, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), list);
        QTest::keyClick(list, Qt::Key_Tab);

        dialog_closer closer;
        rows->setCurrentIndex(rows->model()->index(0, 0));
        QTest::keyClick(rows, Qt::Key_Return);
        QTest::qWait(30);
        QCOMPARE(closer.titles, QStringList{});
        QTest::keyClick(rows, Qt::Key_Down);
        QTest::keyClick(rows, Qt::Key_Return);
        QCOMPARE(closer.titles, QStringList{"Update Latitude & Longitude Resolving"});
        QCOMPARE(t.window->output().picked_row(), 1);
    }

    // Delete in the trace list deletes the selected trace, which marks the title.
    void delete_key_deletes_the_selected_trace() {
        window_under_test t(path("delete.conf"));
        write_text(path("two.trc"), two_traces);
        QVERIFY(t.window->open_trace_file(path("two.trc")));
        QListWidget* list = t.window->trace_list().list();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(t.window->trace_list().selected_line(), 1);
        QCOMPARE(t.rows(), (QStringList{"b0", "Timed out. Retrying... ", "b1", "Done"}));
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(t.lines(), QStringList{"alpha"});
        QCOMPARE(t.window->store().trace_count().get(), 1);
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope - two.trc *"));
    }

    // Escape stops a running trace and is no command at other times; the trace's first hop
    // marks the title.
    void escape_stops_a_running_trace() {
        window_under_test t(path("escape.conf"));
        QSignalSpy sent(t.window.get(), &main_window::command_sent);
        QTest::keyClick(t.window.get(), Qt::Key_Escape);
        QCOMPARE(sent.count(), 0);

        t.view->options.use_loc_records = 0; // no DNS look-ups
        fixed_names names;
        std::atomic<int> probes{0};
        t.window->set_trace_services(names, [&probes](std::string&) -> std::unique_ptr<icmp_prober> {
            return std::make_unique<waiting_prober>(probes);
        });
        QVERIFY(t.window->start_trace_to("dest"));
        QTRY_VERIFY(probes.load() >= 2);
        // The first hop is in the list (placing it may take a while: the first look-up opens
        // the GeoIP and AS data where they are installed) before Escape stops the trace.
        QTRY_COMPARE(t.window->output().row_total(), 1);
        QCOMPARE(t.view->busy.tracing.get(), 1);
        QTest::keyClick(t.window->output().view(), Qt::Key_Escape);
        QTRY_COMPARE(t.view->busy.tracing.get(), 0);
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toInt(), int(id::stop_trace));
        // The trace it found is held and not saved: the title says so.
        QCOMPARE(t.window->store().trace_count().get(), 1);
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope *"));
        QTest::keyClick(t.window.get(), Qt::Key_Escape);
        QCOMPARE(sent.count(), 1);
    }

    // The divider above the rows moves the border between the map and the rows; the height
    // is held between its bounds and kept in the settings for the next start.
    void divider_sets_the_output_height() {
        const QString file = path("divider.conf");
        int map_height = 0;
        {
            window_under_test t(file);
            const int client_height = t.window->client_area().height();
            const int map_bottom = t.window->map().geometry().bottom();
            QCOMPARE(t.window->output().height(), 120);

            drag_divider(*t.window, -50);
            QCOMPARE(t.window->output().height(), 170);
            QCOMPARE(t.window->map().geometry().bottom(), map_bottom - 50);
            QCOMPARE(t.window->output().geometry().top(), map_bottom - 49);
            QCOMPARE(t.window->output().geometry().bottom(), client_height - 1);
            // Up to the top: the map keeps its strip; down to the bottom: the rows keep theirs.
            drag_divider(*t.window, -5000);
            QCOMPARE(t.window->map().height(), main_window::min_map_height);
            drag_divider(*t.window, 5000);
            QCOMPARE(t.window->output().height(), main_window::min_output_height);
            drag_divider(*t.window, -100);
            QCOMPARE(t.window->output().height(), main_window::min_output_height + 100);
            map_height = t.window->map().height();
            // A new window size keeps the rows' height; the map takes the difference.
            t.window->resize(t.window->width(), t.window->height() + 60);
            QTRY_COMPARE(t.window->map().height(), map_height + 60);
            QCOMPARE(t.window->output().height(), main_window::min_output_height + 100);
            t.window->close();
        }
        QSettings stored(file, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("1.4.3/Output Height")).toInt(), main_window::min_output_height + 100);
        window_under_test again(file);
        QCOMPARE(again.window->output().height(), main_window::min_output_height + 100);
    }

    // The divider is reached with Tab after the rows; Up and Page Up make the rows taller
    // by one and five rows, Down and Page Down lower, held to the same bounds as a drag.
    void divider_moves_from_the_keyboard() {
        window_under_test t(path("divider_keys.conf"));
        t.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
        QTreeView* rows = t.window->output().view();
        QWidget* divider = t.window->output().divider();
        rows->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), rows);
        QTest::keyClick(rows, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), divider);

        const int step = rows->fontMetrics().height() + 4;
        const int start = t.window->output().height();
        const int map_start = t.window->map().height();
        struct press {
            Qt::Key key;
            int rows;
        };
        int expected = start;
        for (const press& p :
             {press{Qt::Key_Up, 1}, press{Qt::Key_PageUp, 5}, press{Qt::Key_Down, -1}, press{Qt::Key_PageDown, -5}}) {
            QTest::keyClick(divider, p.key);
            expected += p.rows * step;
            QCOMPARE(t.window->output().height(), expected);
            QCOMPARE(t.window->map().height(), map_start - (expected - start));
        }
        // Down past the bottom stops at the rows' least height.
        for (int i = 0; i < 50; ++i) QTest::keyClick(divider, Qt::Key_PageDown);
        QCOMPARE(t.window->output().height(), main_window::min_output_height);
        // Other keys are not the divider's: Left leaves the height as it is.
        QTest::keyClick(divider, Qt::Key_Left);
        QCOMPARE(t.window->output().height(), main_window::min_output_height);
    }

    // No ICMP socket: the trace's one red row, and one message box with the same text.
    void no_icmp_socket_tells_once() {
        window_under_test t(path("noicmp.conf"));
        t.view->options.use_loc_records = 0;
        fixed_names names;
        t.window->set_trace_services(names, [](std::string& error) -> std::unique_ptr<icmp_prober> {
            error = "Can't open ICMP socket: Operation not permitted";
            return nullptr;
        });
        box_answerer boxes;
        QVERIFY(t.window->start_trace_to("dest"));
        QTRY_COMPARE(t.view->busy.tracing.get(), 0);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QTest::qWait(100);
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(t.window->output().row_total(), 1);
        const row_t& row = t.window->output().row(0);
        QCOMPARE(row.data.colour, colour_red);
        QVERIFY(QString::fromStdString(row.cells[0]).startsWith("Can't open ICMP socket: Operation not permitted"));
        QCOMPARE(boxes.texts.value(0), QString::fromStdString(row.cells[0]));
        QCOMPARE(boxes.captions.value(0), QStringLiteral("Hopscope"));
        // Nothing was traced: nothing to save, nothing marked.
        QCOMPARE(t.window->store().trace_count().get(), 0);
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope"));
    }
};

} // namespace hop

QTEST_MAIN(hop::main_window_keys_test)
#include "main_window_keys_test.moc"
