// The main window's trace files, offscreen, with a scripted file chooser: New, Open with its
// menu greying and the "Save trace(s)?" question, Save and Save As with the default
// extension, the title and the saved flag, a damaged or missing file, a failed write, and
// the file named on the command line.

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

#include "commands/menu_table.h"
#include "main_window_fixture.h"
#include "map/view_state.h"
#include "platform/stop_scope.h"
#include "tracing/row_text.h"

namespace hop {

using namespace hop::test;
namespace id = command_id;

// Locates every hop at (1, 1) but b1, whose look-up hangs as one does with a DNS server that
// drops the queries: it ends only when its thread's stop is requested (or after 5 s, so that a
// window that waits for it without a stop still ends the test), and b1 then stays unlocated.
class hanging_resolver final : public hop_resolver {
public:
    std::optional<hop_position> resolve_hop(const hop_row& hop, bool) override {
        if (row_name_text(hop) == "b1") {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!stop_requested_here() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::nullopt;
        }
        return hop_position{{1, 1}, 0.0, 0.0, location_source::hosts, "somewhere"};
    }
};

class main_window_files_test : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

private slots:
    void init() {
        // Every case starts from a fresh folder of trace files.
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files)) QFile::remove(dir_.filePath(name));
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(dir_.filePath(name)).removeRecursively();
    }

    // Open: the busy flag and the greyed menu while the dialog is up, the menu afterwards, the
    // traces read and the first one shown, the title, saved.
    void open_reads_the_file_and_shows_its_first_trace() {
        window_under_test t(path("open.conf"));
        write_text(path("two.trc"), two_traces);
        scripted_chooser chooser;
        chooser.paths = {path("two.trc")};
        t.window->set_file_chooser(chooser.bind(t));
        box_answerer boxes;

        QVERIFY(t.window->run_command(id::open));
        QCOMPARE(chooser.asked, QStringList{"open"});
        QCOMPARE(chooser.opening_flags, QList<int>{1});
        QCOMPARE(chooser.new_enabled, QList<bool>{false}); // greyed while the dialog is up
        QCOMPARE(t.view->busy.opening_file.get(), 0);
        QCOMPARE(boxes.texts, QStringList{}); // saved at start: no question

        QCOMPARE(t.lines(), (QStringList{"alpha", "beta"}));
        QCOMPARE(t.window->trace_list().selected_line(), 0);
        QCOMPARE(t.rows(), (QStringList{"r1", "a1", "Done"}));
        QCOMPARE(t.window->store().trace_count().get(), 2);
        QVERIFY(t.window->store().current_trace() != nullptr);
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope - two.trc"));
        QVERIFY(t.window->saved());
        QCOMPARE(t.window->current_title(), QStringLiteral("two.trc"));

        // After Open: everything Open greyed is enabled again, but Print and Stop Trace.
        for (const int item : {id::new_traces, id::open, id::save_as, id::undo, id::reset_view, id::flat_map, id::globe,
                               id::auto_rotation, id::cities, id::coastlines, id::boundaries, id::rivers,
                               id::start_trace, id::clear_traces})
            QVERIFY2(t.enabled(item), qPrintable(QString::number(item)));
        QVERIFY(!t.enabled(id::print));
        QVERIFY(!t.enabled(id::stop_trace));
    }

    // Open resets the view and the display switches before reading.
    void open_resets_the_view_and_the_features() {
        window_under_test t(path("reset.conf"));
        write_text(path("two.trc"), two_traces);
        scripted_chooser chooser;
        chooser.paths = {path("two.trc")};
        t.window->set_file_chooser(chooser.bind(t));
        t.window->run_command(id::cities);
        t.window->run_command(id::rivers);
        QVERIFY(!t.window->history().empty());
        t.view->view.update([](view_t& v) { v.lon_offset = 40; });

        t.window->run_command(id::open);
        QCOMPARE(t.view->options.show_cities.get(), 0);
        QCOMPARE(t.view->options.show_rivers.get(), 1);
        QVERIFY(!t.checked(id::cities));
        QVERIFY(t.checked(id::rivers));
        QCOMPARE(t.view->view.snapshot().lon_offset, 0);
        QVERIFY(t.window->history().empty());
    }

    // The question when the traces held are not saved, with each of its answers.
    void save_question_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("has_file"); // a current file to save to already
        QTest::addColumn<QString>("save_as_name");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QStringList>("dialogs");
        // Yes without a current file asks for one; the file opens whatever the save did.
        QTest::newRow("yes, save as chosen")
            << int(QMessageBox::Yes) << false << "kept.trc" << true << true << QStringList{"open", "save_as"};
        QTest::newRow("yes, save as cancelled")
            << int(QMessageBox::Yes) << false << "" << true << false << QStringList{"open", "save_as"};
        QTest::newRow("yes, save as fails") << int(QMessageBox::Yes) << false << "no/such/folder/x.trc" << true << false
                                            << QStringList{"open", "save_as"};
        QTest::newRow("yes, current file")
            << int(QMessageBox::Yes) << true << "" << true << true << QStringList{"open"};
        QTest::newRow("no") << int(QMessageBox::No) << false << "" << true << false << QStringList{"open"};
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << "" << false << false << QStringList{"open"};
    }

    void save_question() {
        QFETCH(int, answer);
        QFETCH(bool, has_file);
        QFETCH(QString, save_as_name);
        QFETCH(bool, opened);
        QFETCH(bool, written);
        QFETCH(QStringList, dialogs);

        window_under_test t(path("question.conf"));
        write_text(path("two.trc"), two_traces);
        write_text(path("one.trc"), "1 gamma 2 0 g1 10.0.0.7   5ms 16711680 Done ");
        scripted_chooser chooser;
        t.window->set_file_chooser(chooser.bind(t));
        if (has_file) {
            // A file opened, then changed: a deleted trace leaves the traces unsaved, and Yes
            // saves them to that file without a dialog.
            chooser.paths = {path("one.trc")};
            t.window->run_command(id::open);
            QCOMPARE(t.lines(), QStringList{"gamma"});
            QVERIFY(t.window->saved());
            QVERIFY(t.window->store().delete_trace(0));
            chooser.asked.clear();
        } else {
            // After New nothing is saved, even with no trace held.
            t.window->run_command(id::new_traces);
        }
        QVERIFY(!t.window->saved());

        chooser.paths = {path("two.trc")};
        if (!save_as_name.isEmpty())
            chooser.paths.push_back(path(save_as_name.toLatin1().constData()));
        else if (!has_file)
            chooser.paths.push_back(QString());
        box_answerer boxes({QMessageBox::StandardButton(answer)});
        t.window->run_command(id::open);

        QCOMPARE(chooser.asked, dialogs);
        QCOMPARE(boxes.texts.value(0), QStringLiteral("Save trace(s)?"));
        QCOMPARE(boxes.captions.value(0), QStringLiteral("Hopscope"));
        // From the keyboard: Return saves, Escape cancels the open.
        QCOMPARE(boxes.defaults.value(0), QMessageBox::Yes);
        QCOMPARE(boxes.escapes.value(0), QMessageBox::Cancel);
        if (save_as_name.startsWith("no/"))
            QCOMPARE(boxes.texts.value(1), QStringLiteral("Can't write to file x.trc"));
        else
            QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(t.view->busy.opening_file.get(), 0);
        if (opened) {
            QCOMPARE(t.lines(), (QStringList{"alpha", "beta"}));
            QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope - two.trc"));
            QVERIFY(t.window->saved());
        } else {
            QCOMPARE(t.lines(), QStringList{});
            QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope"));
            QVERIFY(!t.window->saved());
        }
        if (has_file) {
            // The changed traces (the one trace deleted) went to the current file.
            QCOMPARE(read_text(path("one.trc")), QByteArray("0 "));
        } else if (written) {
            QCOMPARE(read_text(path("kept.trc")), QByteArray("0 "));
        } else {
            QVERIFY(!QFileInfo::exists(path("kept.trc")));
        }
    }

    // Quitting with traces changed since they were saved asks first; a save that fails and
    // Cancel keep the window open with the traces.
    void quit_question_data() {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("file"); // the traces the file then holds
        const QStringList both{"alpha", "beta"}, changed{"beta"};
        QTest::newRow("saved: no question") << false << 0 << true << true << both;
        QTest::newRow("yes saves, then quits") << true << int(QMessageBox::Yes) << true << true << changed;
        QTest::newRow("yes, the save fails: stays") << true << int(QMessageBox::Yes) << false << false << QStringList{};
        QTest::newRow("no quits") << true << int(QMessageBox::No) << true << true << both;
        QTest::newRow("cancel stays") << true << int(QMessageBox::Cancel) << true << false << both;
    }

    void quit_question() {
        QFETCH(bool, changed);
        QFETCH(int, answer);
        QFETCH(bool, writable);
        QFETCH(bool, closed);
        QFETCH(QStringList, file);
        window_under_test t(path("quit.conf"));
        write_text(path("two.trc"), two_traces);
        t.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));
        QVERIFY(t.window->open_trace_file(path("two.trc")));
        if (changed) QVERIFY(t.window->store().delete_trace(0));
        if (!writable) {
            // A folder in the file's place: the save cannot replace it.
            QVERIFY(QFile::remove(path("two.trc")));
            QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("two.trc")));
        }
        std::deque<QMessageBox::StandardButton> answers;
        if (answer != 0) answers.push_back(QMessageBox::StandardButton(answer));
        box_answerer boxes(answers);

        t.window->run_command(id::quit);
        QCOMPARE(!t.window->isVisible(), closed);
        QCOMPARE(boxes.texts.value(0), changed ? QStringLiteral("Save trace(s)?") : QString());
        if (changed) {
            QCOMPARE(boxes.defaults.value(0), QMessageBox::Yes);
            QCOMPARE(boxes.escapes.value(0), QMessageBox::Cancel);
        }
        QCOMPARE(boxes.texts.value(1), writable ? QString() : QStringLiteral("Can't write to file two.trc"));
        const QStringList held = changed ? QStringList{"beta"} : QStringList{"alpha", "beta"};
        if (!closed) QCOMPARE(t.lines(), held);
        if (writable) {
            window_under_test again(path("again.conf"));
            QVERIFY(again.window->open_trace_file(path("two.trc")));
            QCOMPARE(again.lines(), file);
        }
    }

    // A file that stops being a trace file keeps the traces read whole before that point;
    // one that cannot be opened keeps nothing. Either tells its one message; the title and
    // saved stay, and the file is the current one.
    void unreadable_file_data() {
        QTest::addColumn<QByteArray>("text"); // empty: no file at all
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("missing") << QByteArray() << QStringList{};
        QTest::newRow("count larger than what follows")
            << QByteArray("3 alpha 2 0 r1 10.0.0.1 3ms 16711680 Done beta 5 0 b1 10.0.0.3 ") << QStringList{"alpha"};
        QTest::newRow("colour not a number")
            << QByteArray("2 alpha 2 0 r1 10.0.0.1 3ms 16711680 Done beta 2 x b1 10.0.0.3 4ms ")
            << QStringList{"alpha"};
        QTest::newRow("no count") << QByteArray("many ") << QStringList{};
    }

    void unreadable_file() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, lines);
        window_under_test t(path("bad.conf"));
        if (!text.isEmpty()) write_text(path("bad.trc"), text);
        write_text(path("two.trc"), two_traces);
        scripted_chooser chooser;
        chooser.paths = {path("two.trc"), path("bad.trc")};
        t.window->set_file_chooser(chooser.bind(t));
        t.window->run_command(id::open);
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope - two.trc"));

        box_answerer boxes;
        t.window->run_command(id::open);
        QCOMPARE(boxes.texts, QStringList{"Can't read file bad.trc"});
        QCOMPARE(boxes.captions, QStringList{"Hopscope"});
        QCOMPARE(t.lines(), lines);
        QCOMPARE(t.window->store().trace_count().get(), int(lines.size()));
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope - two.trc"));
        QCOMPARE(t.window->current_title(), QStringLiteral("bad.trc"));
        QVERIFY(t.window->saved());
        // What was read is shown as after a good Open.
        if (!lines.isEmpty())
            QCOMPARE(t.rows(), (QStringList{"r1", "Done"}));
        else
            QCOMPARE(t.rows(), QStringList{});
    }

    // Save As: the name as typed with the default extension added, the title, saved; a name
    // with an extension of its own keeps it; a failed write tells and leaves saved as it
    // was; a cancelled dialog changes nothing.
    void save_as_data() {
        QTest::addColumn<QString>("typed"); // relative to the folder; empty: cancelled
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("title");
        QTest::newRow("extension added") << "kept"
                                         << "kept.trc"
                                         << "Hopscope - kept.trc";
        QTest::newRow("own extension") << "kept.txt"
                                       << "kept.txt"
                                       << "Hopscope - kept.txt";
        // Nothing written: the title still marks the unsaved trace.
        QTest::newRow("cannot write") << "no/such/folder/lost"
                                      << ""
                                      << "Hopscope - two.trc *";
        QTest::newRow("cancelled") << ""
                                   << ""
                                   << "Hopscope - two.trc *";
    }

    void save_as() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(QString, title);
        window_under_test t(path("saveas.conf"));
        write_text(path("two.trc"), two_traces);
        scripted_chooser chooser;
        chooser.paths = {path("two.trc"), typed.isEmpty() ? QString() : dir_.filePath(typed)};
        t.window->set_file_chooser(chooser.bind(t));
        t.window->run_command(id::open);
        // A deleted trace leaves the traces unsaved, with one trace to write.
        QVERIFY(t.window->store().delete_trace(1));
        QVERIFY(!t.window->saved());

        box_answerer boxes;
        // Ctrl+S is Save As.
        QTest::keyClick(t.window.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(chooser.asked, (QStringList{"open", "save_as"}));
        QCOMPARE(t.window->windowTitle(), title);
        if (!written.isEmpty()) {
            QCOMPARE(boxes.texts, QStringList{});
            QVERIFY(t.window->saved());
            QCOMPARE(t.window->current_title(), written);
            QCOMPARE(read_text(dir_.filePath(written)), QByteArray("1 alpha 3 0 r1 10.0.0.1 3ms 0 a1 10.0.0.2 12ms "
                                                                   "16711680 Done "));
        } else if (!typed.isEmpty()) {
            QCOMPARE(boxes.texts, QStringList{"Can't write to file lost.trc"});
            QVERIFY(!t.window->saved());
            QCOMPARE(t.window->current_title(), QStringLiteral("lost.trc"));
        } else {
            QCOMPARE(boxes.texts, QStringList{});
            QVERIFY(!t.window->saved());
            QCOMPARE(t.window->current_title(), QStringLiteral("two.trc"));
        }
    }

    // What Open read, Save As writes back token for token (the times without their blanks),
    // and Save writes the current file again after a change.
    void written_file_reads_back() {
        window_under_test t(path("round.conf"));
        write_text(path("two.trc"), two_traces);
        scripted_chooser chooser;
        chooser.paths = {path("two.trc"), path("copy.trc"), path("copy.trc")};
        t.window->set_file_chooser(chooser.bind(t));
        t.window->run_command(id::open);
        t.window->run_command(id::save_as);
        QCOMPARE(read_text(path("copy.trc")), two_traces_written);

        t.window->run_command(id::open);
        QCOMPARE(t.lines(), (QStringList{"alpha", "beta"}));
        QVERIFY(t.window->store().delete_trace(0));
        t.window->run_command(id::save);
        QVERIFY(t.window->saved());
        QCOMPARE(chooser.asked, (QStringList{"open", "save_as", "open"}));
        QCOMPARE(
            read_text(path("copy.trc")),
            QByteArray("1 beta 4 0 b0 10.0.0.5 7ms 255 Timed out. Retrying...  0 b1 10.0.0.3 45ms 16711680 Done "));
    }

    // New: no traces, no file, the first title, nothing saved, no history; Undo as it was.
    void new_forgets_the_file() {
        window_under_test t(path("new.conf"));
        write_text(path("two.trc"), two_traces);
        scripted_chooser chooser;
        chooser.paths = {path("two.trc")};
        t.window->set_file_chooser(chooser.bind(t));
        t.window->run_command(id::open);
        t.window->run_command(id::reset_view);
        QVERIFY(t.enabled(id::undo));

        t.window->run_command(id::new_traces);
        QCOMPARE(t.lines(), QStringList{});
        QCOMPARE(t.rows(), QStringList{});
        QCOMPARE(t.window->store().trace_count().get(), 0);
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope"));
        QCOMPARE(t.window->current_path(), QString());
        QVERIFY(!t.window->saved());
        QVERIFY(t.window->history().empty());
        QVERIFY(t.enabled(id::undo));
    }

    // New and Clear Trace(s) with traces changed since they were saved ask as Quit does;
    // Cancel, and a Yes whose save fails, keep the traces and the file as they were.
    void new_and_clear_ask_first_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("dropped");     // the traces went
        QTest::addColumn<QStringList>("file"); // the traces the file then holds
        QTest::addColumn<QString>("title");
        const QStringList both{"alpha", "beta"}, changed{"beta"};
        for (const int command : {int(id::new_traces), int(id::clear_traces)}) {
            const bool is_new = command == id::new_traces;
            const char* name = is_new ? "new" : "clear";
            // New forgets the file; Clear keeps it, with nothing unsaved left to mark.
            const QString emptied = is_new ? QStringLiteral("Hopscope") : QStringLiteral("Hopscope - two.trc");
            const QString kept = QStringLiteral("Hopscope - two.trc *");
            QTest::newRow(qPrintable(QStringLiteral("%1: saved, no question").arg(name)))
                << command << false << 0 << true << true << both << emptied;
            QTest::newRow(qPrintable(QStringLiteral("%1: yes saves first").arg(name)))
                << command << true << int(QMessageBox::Yes) << true << true << changed << emptied;
            QTest::newRow(qPrintable(QStringLiteral("%1: yes, the save fails").arg(name)))
                << command << true << int(QMessageBox::Yes) << false << false << QStringList{} << kept;
            QTest::newRow(qPrintable(QStringLiteral("%1: no drops them").arg(name)))
                << command << true << int(QMessageBox::No) << true << true << both << emptied;
            QTest::newRow(qPrintable(QStringLiteral("%1: cancel keeps them").arg(name)))
                << command << true << int(QMessageBox::Cancel) << true << false << both << kept;
        }
    }

    void new_and_clear_ask_first() {
        QFETCH(int, command);
        QFETCH(bool, changed);
        QFETCH(int, answer);
        QFETCH(bool, writable);
        QFETCH(bool, dropped);
        QFETCH(QStringList, file);
        QFETCH(QString, title);
        window_under_test t(path("drop.conf"));
        write_text(path("two.trc"), two_traces);
        QVERIFY(t.window->open_trace_file(path("two.trc")));
        t.window->run_command(id::reset_view);
        if (changed) QVERIFY(t.window->store().delete_trace(0));
        if (!writable) {
            // A folder in the file's place: the save cannot replace it.
            QVERIFY(QFile::remove(path("two.trc")));
            QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("two.trc")));
        }
        const QStringList held = t.lines();
        std::deque<QMessageBox::StandardButton> answers;
        if (answer != 0) answers.push_back(QMessageBox::StandardButton(answer));
        box_answerer boxes(answers);

        QVERIFY(t.window->run_command(command));
        QCOMPARE(boxes.texts.value(0), changed ? QStringLiteral("Save trace(s)?") : QString());
        if (changed) {
            QCOMPARE(boxes.captions.value(0), QStringLiteral("Hopscope"));
            QCOMPARE(boxes.defaults.value(0), QMessageBox::Yes);
            QCOMPARE(boxes.escapes.value(0), QMessageBox::Cancel);
        }
        QCOMPARE(boxes.texts.value(1), writable ? QString() : QStringLiteral("Can't write to file two.trc"));
        QCOMPARE(boxes.unexpected, writable ? 0 : 1); // the write error box, closed with OK
        QCOMPARE(t.lines(), dropped ? QStringList{} : held);
        QCOMPARE(t.window->store().trace_count().get(), dropped ? 0 : int(held.size()));
        // Kept traces keep their view history too.
        QCOMPARE(t.window->history().empty(), dropped && command == id::new_traces);
        QCOMPARE(t.window->windowTitle(), title);
        if (writable) {
            window_under_test again(path("again.conf"));
            QVERIFY(again.window->open_trace_file(path("two.trc")));
            QCOMPARE(again.lines(), file);
        }
    }

    // The title marks traces changed since they were saved: a deletion marks it, Save
    // clears the mark; with nothing held, nothing is marked.
    void title_marks_unsaved_traces() {
        window_under_test t(path("mark.conf"));
        write_text(path("two.trc"), two_traces);
        scripted_chooser chooser;
        t.window->set_file_chooser(chooser.bind(t));
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope"));
        QVERIFY(t.window->open_trace_file(path("two.trc")));
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope - two.trc"));
        QVERIFY(t.window->store().delete_trace(1));
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope - two.trc *"));
        t.window->run_command(id::save);
        QCOMPARE(chooser.asked, QStringList{});
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope - two.trc"));
        QCOMPARE(read_text(path("two.trc")),
                 QByteArray("1 alpha 3 0 r1 10.0.0.1 3ms 0 a1 10.0.0.2 12ms 16711680 Done "));
        // The last trace deleted: nothing is held that a question would offer to save.
        QVERIFY(t.window->store().delete_trace(0));
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope - two.trc"));
    }

    // The file named on the command line is read as Open reads it, without a question.
    void file_from_the_command_line() {
        window_under_test t(path("cli.conf"));
        write_text(path("two.trc"), two_traces);
        box_answerer boxes;
        QVERIFY(t.window->open_file_from_command_line(path("two.trc")));
        QCOMPARE(t.lines(), (QStringList{"alpha", "beta"}));
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope - two.trc"));
        QCOMPARE(t.view->busy.opening_file.get(), 0);
        QVERIFY(!t.window->open_file_from_command_line(path("missing.trc")));
        QCOMPARE(boxes.texts, QStringList{"Can't read file missing.trc"});
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope - two.trc"));
        QVERIFY(t.window->isVisible());
    }

    // A file whose look-ups hang leaves the window going while it is read: its events run, the
    // status bar counts the hops located, and its Cancel gives up on the look-up still waiting;
    // every trace is read, the hop given up on without a position, and the progress goes.
    void a_slow_open_keeps_the_window_going_and_cancels() {
        window_under_test t(path("slow.conf"));
        write_text(path("two.trc"), two_traces);
        t.window->set_hop_resolver(std::make_unique<hanging_resolver>());
        int ticks = 0, hops_shown = -1, located_shown = -1;
        bool cancel_shown = false;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (++ticks != 30) return;
            auto* bar = t.window->findChild<QProgressBar*>(QStringLiteral("open_progress"));
            auto* cancel = t.window->findChild<QPushButton*>(QStringLiteral("open_cancel"));
            if (bar == nullptr || cancel == nullptr) return;
            hops_shown = bar->maximum();
            located_shown = bar->value();
            cancel_shown = cancel->isVisible();
            cancel->click();
        });
        tick.start();
        const auto started = std::chrono::steady_clock::now();
        QVERIFY(t.window->open_trace_file(path("two.trc")));
        tick.stop();
        QVERIFY(std::chrono::steady_clock::now() - started < std::chrono::seconds(4));
        QVERIFY(ticks >= 30);
        QVERIFY(cancel_shown);
        QCOMPARE(hops_shown, 4);
        QCOMPARE(located_shown, 3);
        QVERIFY(!t.window->findChild<QPushButton*>(QStringLiteral("open_cancel"))->isVisible());
        QCOMPARE(t.view->busy.opening_file.get(), 0);
        QCOMPARE(t.lines(), (QStringList{"alpha", "beta"}));
        QStringList located;
        t.window->store().visit_entries([&](const std::vector<trace_entry>& entries) {
            for (const trace_entry& entry : entries)
                for (const hop_t* row = entry.chain.get(); row != nullptr; row = row->next.get())
                    if (row->kind == row_kind::hop)
                        located << QString::fromStdString(row_name_text(*row)) + (row->position ? "+" : "-");
        });
        QCOMPARE(located, (QStringList{"r1+", "a1+", "b0+", "b1-"}));
        QVERIFY(t.window->saved());
    }

    void trace_extension() {
        QCOMPARE(with_trace_extension("/a/b/kept"), QStringLiteral("/a/b/kept.trc"));
        QCOMPARE(with_trace_extension("/a.d/kept"), QStringLiteral("/a.d/kept.trc"));
        QCOMPARE(with_trace_extension("/a/kept.TRC"), QStringLiteral("/a/kept.TRC"));
        QCOMPARE(with_trace_extension(""), QString());
    }

    // Which names each filter of the file dialogs shows, matched as the dialog matches them.
    void filters_show_their_files() {
        const QStringList filters = trace_file_filters();
        QCOMPARE(filters.size(), 2);
        const auto patterns = [](const QString& filter) {
            const qsizetype open = filter.indexOf(QLatin1Char('(')), close = filter.lastIndexOf(QLatin1Char(')'));
            return filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        };
        const struct {
            const char* name;
            bool trace_files, all_files;
        } rows[] = {
            {"two.trc", true, true}, {"notes.txt", false, true}, {"route", false, true}, {"Makefile", false, true}};
        for (const auto& r : rows) {
            QCOMPARE(QDir::match(patterns(filters[0]), QString::fromLatin1(r.name)), r.trace_files);
            QCOMPARE(QDir::match(patterns(filters[1]), QString::fromLatin1(r.name)), r.all_files);
        }
    }
};

} // namespace hop

QTEST_MAIN(hop::main_window_files_test)
#include "main_window_files_test.moc"
