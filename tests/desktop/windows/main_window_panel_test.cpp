// The main window's view history and side panel, offscreen: Undo step by step through the
// commands with the menu's states, the button bar's commands and Stop, and the trace list
// showing the traces of the real store, with a trace run on a scripted ICMP service so no
// network is needed.

#include <QAction>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <thread>

#include "commands/menu_table.h"
#include "desktop/panel/button_bar.h"
#include "main_window_fixture.h"
#include "platform/icmp_prober.h"
#include "platform/name_service.h"
#include "platform/stop_scope.h"

namespace hop {

using namespace hop::test;
namespace id = command_id;

namespace {

// The check marks and the Undo item as one text, for comparing a whole state at once:
// "undo F G c o b r" with capitals for checked (and for Undo: enabled).
QString menu_marks(const window_under_test& t) {
    const auto mark = [&](int item, const char* on, const char* off) { return QString(t.checked(item) ? on : off); };
    return QStringList{QString(t.enabled(id::undo) ? "UNDO" : "undo"),
                       mark(id::flat_map, "F", "f"),
                       mark(id::globe, "G", "g"),
                       mark(id::cities, "C", "c"),
                       mark(id::coastlines, "O", "o"),
                       mark(id::boundaries, "B", "b"),
                       mark(id::rivers, "R", "r")}
        .join(' ');
}

} // namespace

class main_window_panel_test : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // Starts a trace to "dest" on the scripted service and waits for its first line.
    void start_waiting_trace(window_under_test& t, fixed_names& names, std::atomic<int>& probes) {
        t.view->options.use_loc_records = 0; // no DNS look-ups
        t.window->set_trace_services(names, [&probes](std::string&) -> std::unique_ptr<icmp_prober> {
            return std::make_unique<waiting_prober>(probes);
        });
        QVERIFY(t.window->start_trace_to("dest"));
        QTRY_COMPARE(t.view->busy.tracing.get(), 1);
        QTRY_VERIFY(probes.load() >= 2);
        QTRY_VERIFY(t.lines().size() >= 1);
    }

private slots:
    void init() {
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files)) QFile::remove(dir_.filePath(name));
    }

    // Each command that changes the view pushes a snapshot first; Undo takes them back one by
    // one with the check marks, greys Undo when the history empties, and then restores
    // nothing. The RFC 1876 option is not undone.
    void undo_step_by_step() {
        window_under_test t(path("undo.conf"));
        // The first look: flat map, coastlines, boundaries and rivers.
        QCOMPARE(menu_marks(t), QStringLiteral("undo F g c O B R"));
        const view_t first = t.view->view.snapshot();

        t.window->run_command(id::cities);
        QCOMPARE(menu_marks(t), QStringLiteral("UNDO F g C O B R"));
        t.window->run_command(id::globe);
        QCOMPARE(menu_marks(t), QStringLiteral("UNDO f G C O B R"));
        const view_t globe = t.view->view.snapshot();
        t.window->run_command(id::globe); // already shown: a snapshot all the same
        t.window->run_command(id::rivers);
        const int loc_before = t.view->options.use_loc_records.get();
        t.window->run_command(id::loc_records);
        t.window->run_command(id::flat_map);
        QCOMPARE(menu_marks(t), QStringLiteral("UNDO F g C O B r"));
        t.view->view.update([](view_t& v) { v.lon_offset = 77; });
        t.window->run_command(id::reset_view);
        QCOMPARE(t.window->history().size(), std::size_t(6));

        const QStringList after_undo = {
            "UNDO F g C O B r", // Reset View undone: the turn comes back
            "UNDO f G C O B r", // Flat Map undone
            "UNDO f G C O B R", // Rivers undone
            "UNDO f G C O B R", // the second Globe undone: the same view
            "UNDO F g C O B R", // Globe undone
            "undo F g c O B R", // Cities undone: the history is empty
            "undo F g c O B R", // nothing left: nothing changes
        };
        for (int step = 0; step < after_undo.size(); ++step) {
            // The button bar's Undo goes through the same command.
            if (step % 2 == 0)
                t.window->run_command(id::undo);
            else
                t.window->side_panel().buttons()->press(2);
            QCOMPARE(menu_marks(t), after_undo[step]);
            if (step == 0) QCOMPARE(t.view->view.snapshot().lon_offset, 77);
            if (step == 3) QCOMPARE(t.view->view.snapshot(), globe);
        }
        QCOMPARE(t.view->view.snapshot(), first);
        QCOMPARE(t.view->options.use_loc_records.get(), loc_before == 0 ? 1 : 0);
        QVERIFY(t.window->history().empty());
    }

    // Undo is refused while something runs, with the history as it was; Flat Map and Globe
    // only while a file is being opened, before their snapshot.
    void refused_commands_push_nothing_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("busy"); // 0 tracing, 1 rotating, 2 opening a file
        QTest::addColumn<QString>("message");
        QTest::newRow("undo, tracing") << id::undo << 0 << "Trace currently running";
        QTest::newRow("undo, rotating") << id::undo << 1 << "Map is still begin rotated";
        QTest::newRow("undo, opening") << id::undo << 2 << "Opening a file";
        QTest::newRow("globe, opening") << id::globe << 2 << "Opening a file";
        QTest::newRow("flat map, opening") << id::flat_map << 2 << "Opening a file";
    }

    void refused_commands_push_nothing() {
        QFETCH(int, command);
        QFETCH(int, busy);
        QFETCH(QString, message);
        window_under_test t(path("refused.conf"));
        t.window->run_command(id::cities);
        const view_t before = t.view->view.snapshot();
        shared_int& flag = busy == 0   ? t.view->busy.tracing
                           : busy == 1 ? t.view->busy.rotating
                                       : t.view->busy.opening_file;
        flag = 1;
        box_answerer boxes;
        t.window->run_command(command);
        flag = 0;
        QCOMPARE(boxes.texts, QStringList{message});
        QCOMPARE(t.window->history().size(), std::size_t(1));
        QCOMPARE(t.view->view.snapshot(), before);
    }

    // Stop with nothing running, while a file is opened, and during a trace (also while a
    // rotation runs), through the button bar.
    void stop_cases_data() {
        QTest::addColumn<bool>("trace");
        QTest::addColumn<int>("opening");
        QTest::addColumn<int>("rotating");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("nothing") << false << 0 << 0 << QStringList{"Nothing to stop"};
        QTest::newRow("opening a file") << false << 1 << 0 << QStringList{"Opening a file"};
        // The rotation is asked to stop: no message.
        QTest::newRow("rotating") << false << 0 << 1 << QStringList{};
        QTest::newRow("rotating while opening a file") << false << 1 << 1 << QStringList{};
        QTest::newRow("trace") << true << 0 << 0 << QStringList{};
        QTest::newRow("trace while rotating") << true << 0 << 1 << QStringList{};
    }

    void stop_cases() {
        QFETCH(bool, trace);
        QFETCH(int, opening);
        QFETCH(int, rotating);
        QFETCH(QStringList, messages);
        window_under_test t(path("stop.conf"));
        fixed_names names;
        std::atomic<int> probes{0};
        if (trace) start_waiting_trace(t, names, probes);
        t.view->busy.opening_file = opening;
        t.view->busy.rotating = rotating;
        box_answerer boxes;
        QCOMPARE(t.window->side_panel().buttons()->button(hop::stop_button)->toolTip(), QStringLiteral("Stop"));
        t.window->side_panel().buttons()->press(hop::stop_button);
        if (trace) {
            // The trace ends as stopped: no "Done", and Start Trace and Undo come back.
            QTRY_COMPARE(t.view->busy.tracing.get(), 0);
            QCOMPARE(t.window->engine()->last_outcome(), trace_outcome::stopped);
            QVERIFY(!t.rows().contains("Done"));
            QTRY_VERIFY(t.enabled(id::start_trace));
            QVERIFY(t.enabled(id::undo)); // a trace's end enables it, whatever the history
            QVERIFY(t.window->history().empty());
        }
        t.view->busy.opening_file = 0;
        t.view->busy.rotating = 0;
        QCOMPARE(boxes.texts, messages);
    }

    // While a trace runs the trace list refuses a pick and the button bar's commands their
    // guard; the running trace stays on the map. Its line came from the worker.
    void refusals_while_tracing() {
        window_under_test t(path("tracing.conf"));
        write_text(path("two.trc"), two_traces);
        QVERIFY(t.window->open_file_from_command_line(path("two.trc")));
        fixed_names names;
        std::atomic<int> probes{0};
        start_waiting_trace(t, names, probes);
        // The two opened lines are there from the start: the running trace's own comes with
        // its first hop.
        QTRY_COMPARE(t.lines(), (QStringList{"alpha", "beta", "dest"}));
        const trace_t* running = t.window->store().current_trace();

        box_answerer boxes;
        QListWidget* list = t.window->trace_list().list();
        const QRect first = list->visualItemRect(list->item(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
        t.window->side_panel().buttons()->press(2); // Undo
        t.window->side_panel().buttons()->press(3); // Start Trace
        QTRY_COMPARE(boxes.texts.size(), 3);
        QCOMPARE(boxes.texts,
                 (QStringList{"Trace currently running", "Trace currently running", "Trace currently running"}));
        QCOMPARE(t.window->store().current_trace(), running);
        QTRY_COMPARE(t.rows().value(0), QStringLiteral("192.0.2.1"));

        t.window->run_command(id::stop_trace);
        QTRY_COMPARE(t.view->busy.tracing.get(), 0);
    }

    // A pick in the trace list shows that trace through the real store; the arrow keys move
    // from one trace to the next; Delete Trace shows the last one left.
    void picking_a_line_shows_its_trace() {
        window_under_test t(path("pick.conf"));
        write_text(path("two.trc"), two_traces);
        QVERIFY(t.window->open_file_from_command_line(path("two.trc")));
        QCOMPARE(t.rows(), (QStringList{"r1", "a1", "Done"}));

        QListWidget* list = t.window->trace_list().list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QCOMPARE(t.window->trace_list().selected_line(), 1);
        QCOMPARE(t.rows(), (QStringList{"b0", "Timed out. Retrying... ", "b1", "Done"}));
        QCOMPARE(t.window->store().current_trace()->hops->name, std::string("b0"));

        list->setFocus();
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(t.rows(), (QStringList{"r1", "a1", "Done"}));

        QVERIFY(t.window->store().delete_trace(0));
        QCOMPARE(t.lines(), QStringList{"beta"});
        QCOMPARE(t.rows(), (QStringList{"b0", "Timed out. Retrying... ", "b1", "Done"}));
        QVERIFY(!t.window->saved());
    }

    // The panel holds its sub-windows and advanced the start-up progress in its steps.
    void panel_in_the_panels_place() {
        window_under_test t(path("panel.conf"));
        side_panel& panel = t.window->side_panel();
        QCOMPARE(panel.parentWidget(), &t.window->client_area());
        QCOMPARE(panel.width(), 205);
        QVERIFY(panel.trace_list() != nullptr);
        QCOMPARE(panel.trace_list()->parentWidget(), panel.contents());
        for (int i = 0; i < bar_button_count; ++i)
            QCOMPARE(panel.buttons()->button(i)->toolTip(), QString::fromUtf8(bar_tooltips[std::size_t(i)].data()));
    }
};

} // namespace hop

QTEST_MAIN(hop::main_window_panel_test)
#include "main_window_panel_test.moc"
