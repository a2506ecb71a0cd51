// The trace list window against a real trace store: lines follow the store, a user's pick shows
// that trace on the map and in the output rows (recorded), and the popup deletes a trace.

#include "desktop/trace_views/trace_list_window.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QtTest>

#include <memory>

#include "../../tracing/recording_sinks.h"
#include "tracing/trace_store.h"

using hop::trace_list_window;

namespace {

// The store's line calls, passed on to the window once it exists (the window needs the store,
// the store needs somewhere to send its lines).
class forward_lines final : public hop::trace_list_lines {
public:
    trace_list_window* to = nullptr;
    void append_line(std::string_view text) override { to->append_line(text); }
    void remove_line(int index) override { to->remove_line(index); }
    void clear_lines() override { to->clear_lines(); }
    void select_line(int index) override { to->select_line(index); }
    void clear_selection() override { to->clear_selection(); }
};

// A store, its recorded output rows and map, and the window, shown at 185 by 226 pixels.
struct bench {
    hop::view_state view;
    hop::busy_state busy;
    hop::test::table_resolver resolver;
    hop::test::recording_sinks sinks;
    forward_lines lines;
    hop::trace_store store{view, busy, resolver, {sinks, lines, sinks, sinks}};
    QWidget parent;
    trace_list_window window{store, busy, &parent};
    std::vector<std::string> errors;

    bench() {
        sinks.store = &store;
        lines.to = &window;
        window.set_error_reporter([this](std::string_view text) { errors.emplace_back(text); });
        window.setGeometry(0, 0, 185, 226);
        parent.resize(200, 240);
        parent.show();
    }

    // A trace as the engine writes it: the destination appended at the first hop. Hop i of
    // trace T is named "T-i" and stands at (i + 1) * 1000 on both axes.
    void begin(const std::string& destination, int hops) {
        store.begin_trace_build();
        for (int i = 0; i < hops; ++i) add(destination, i);
    }
    void add(const std::string& destination, int i) {
        if (i == 0) store.append_trace_name(destination);
        hop::hop_t hop;
        hop.name = destination + "-" + std::to_string(i);
        hop.address = hop::ip_address::from_octets(192, 0, 2, static_cast<std::uint8_t>(i + 1));
        hop.rtt_us = 5000;
        resolver.table[hop.name] = {{(i + 1) * 1000, (i + 1) * 1000}, 0};
        store.add_hop(std::move(hop), true);
    }
    void trace(const std::string& destination, int hops) {
        begin(destination, hops);
        store.finish_trace();
    }

    // The first hop of the plotted trace, "" when none.
    std::string shown() const {
        const hop::trace_t* t = store.current_trace();
        return t != nullptr && t->hops != nullptr ? t->hops->name : std::string();
    }
    // The output rows listed since they were last cleared (every row when never cleared).
    std::vector<std::string> rows_since_clear() {
        const auto all = sinks.snapshot(sinks.rows);
        std::vector<std::string> out;
        for (const auto& r : all) {
            if (r == "clear")
                out.clear();
            else
                out.push_back(r);
        }
        return out;
    }
    int redraws() { return static_cast<int>(sinks.only(sinks.map, "redraw").size()); }

    QPoint line_point(int line) const { return window.list()->visualItemRect(window.list()->item(line)).center(); }
    void click(int line) { QTest::mouseClick(window.list()->viewport(), Qt::LeftButton, {}, line_point(line)); }
    // A right click as the window system reports it: the right button, then the request for a
    // context menu at the same point.
    void right_click(QPoint at) {
        QWidget* viewport = window.list()->viewport();
        QTest::mouseClick(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &request);
    }
    // The popup's items: "Delete Trace", then "Compare With Selected Trace".
    QAction* popup_item(int index) {
        const QList<QAction*> items = window.popup_menu()->actions();
        if (items.size() != 2) return nullptr;
        return items[index];
    }
    void choose(int index) {
        QMenu* menu = window.popup_menu();
        QVERIFY(menu->isVisible());
        QAction* item = popup_item(index);
        QVERIFY(item != nullptr);
        QCOMPARE(item->text(),
                 index == 0 ? QStringLiteral("Delete Trace") : QStringLiteral("Compare With Selected Trace"));
        QCOMPARE(item->data().toInt(), index == 0 ? hop::delete_trace_item : hop::compare_trace_item);
        item->trigger();
        menu->hide();
    }
    void choose_delete() { choose(0); }
    QStringList texts() const {
        QStringList out;
        for (int i = 0; i < window.line_count(); ++i) out << QString::fromStdString(window.line_text(i));
        return out;
    }
};

std::vector<std::string> rows_of(const std::string& destination, int hops) {
    std::vector<std::string> out;
    for (int i = 0; i < hops; ++i)
        out.push_back("row " + destination + "-" + std::to_string(i) + "|192.0.2." + std::to_string(i + 1) + "|at " +
                      destination + "-" + std::to_string(i) + "|   5ms|0");
    return out;
}

} // namespace

class trace_list_window_test : public QObject {
    Q_OBJECT
private slots:
    void layout_of_the_parts() {
        bench b;
        QCOMPARE(b.window.objectName(), QStringLiteral("TraceListOutput"));
        auto* box = b.window.findChild<QGroupBox*>();
        QVERIFY(box != nullptr);
        QCOMPARE(box->title(), QStringLiteral("Trace List"));
        QCOMPARE(box->geometry(), QRect(0, 0, 185, 226));
        QCOMPARE(b.window.list_host()->objectName(), QStringLiteral("TraceListBoxOutput"));
        QCOMPARE(b.window.list_host()->geometry(), QRect(4, 21, 177, 201));
        QCOMPARE(b.window.list()->geometry(), b.window.list_host()->contentsRect());
        QCOMPARE(b.window.list()->selectionMode(), QAbstractItemView::SingleSelection);

        b.window.resize(300, 400);
        QCOMPARE(box->geometry(), QRect(0, 0, 300, 400));
        QCOMPARE(b.window.list_host()->geometry(), QRect(4, 21, 292, 375));
        // A size without height changes nothing inside.
        b.window.resize(250, 0);
        QCOMPARE(box->geometry(), QRect(0, 0, 300, 400));
        QCOMPARE(b.window.list_host()->geometry(), QRect(4, 21, 292, 375));
    }

    void lines_follow_the_store() {
        bench b;
        b.trace("a.example", 2);
        b.trace("b.example", 1);
        b.trace("c.example", 1);
        QCOMPARE(b.texts(), (QStringList{"a.example", "b.example", "c.example"}));
        QCOMPARE(b.window.selected_line(), -1);
        b.store.clear_traces();
        QCOMPARE(b.window.line_count(), 0);
    }

    void select_trace_name_data() {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<int>("selected");
        // The lines: alpha.net, Beta.org, beta.org, example.com; line 3 selected before.
        QTest::newRow("exact") << "example.com" << 3;
        QTest::newRow("prefix ignoring case, first of two") << "BETA" << 1;
        QTest::newRow("whole text of the second of two") << "beta.org" << 1;
        QTest::newRow("empty text matches the first line") << "" << 0;
        QTest::newRow("no match leaves the selection") << "gamma" << 3;
        QTest::newRow("longer than every line") << "alpha.net.more" << 3;
    }
    void select_trace_name() {
        QFETCH(QString, wanted);
        QFETCH(int, selected);
        bench b;
        for (const char* name : {"alpha.net", "Beta.org", "beta.org", "example.com"}) b.trace(name, 1);
        b.window.select_last_trace();
        const int redraws = b.redraws();
        b.window.select_trace_name(wanted.toStdString());
        QCOMPARE(b.window.selected_line(), selected);
        // Selections by the program show no trace.
        QCOMPARE(b.redraws(), redraws);
        QCOMPARE(b.shown(), std::string("example.com-0"));
    }

    void program_selections() {
        bench b;
        for (const char* name : {"a", "b", "c"}) b.trace(name, 1);
        b.window.select_line(1);
        QCOMPARE(b.window.selected_line(), 1);
        b.window.clear_trace_selection();
        QCOMPARE(b.window.selected_line(), -1);
        b.window.select_last_trace();
        QCOMPARE(b.window.selected_line(), 2);
        b.window.select_line(7);
        QCOMPARE(b.window.selected_line(), -1);
        QVERIFY(b.errors.empty());
        QCOMPARE(b.redraws(), 0);
    }

    void two_traces_to_one_destination() {
        bench b;
        b.trace("example.com", 2);
        // The second trace: at its first answer the engine asks for its name to be selected.
        b.window.clear_trace_selection();
        b.begin("example.com", 1);
        b.store.select_trace_name("example.com");
        b.add("example.com", 1);
        b.store.finish_trace();
        QCOMPARE(b.texts(), (QStringList{"example.com", "example.com"}));
        QCOMPARE(b.window.selected_line(), 0);
        // Drawn is the second trace, the one that just ran: the selection showed nothing.
        QCOMPARE(b.store.current_trace()->hops, hop::test::entries_of(b.store)[1].chain);
        QCOMPARE(b.redraws(), 0);

        // Clicking the second line shows the second trace; the first line then the first.
        b.click(1);
        QCOMPARE(b.window.selected_line(), 1);
        QCOMPARE(b.store.current_trace()->hops, hop::test::entries_of(b.store)[1].chain);
        QCOMPARE(b.redraws(), 1);
        b.click(0);
        QCOMPARE(b.store.current_trace()->hops, hop::test::entries_of(b.store)[0].chain);
        QCOMPARE(b.rows_since_clear(), rows_of("example.com", 2));
    }

    void arrow_keys_show_each_trace() {
        bench b;
        const std::vector<std::pair<std::string, int>> traces = {{"a", 3}, {"b", 1}, {"c", 2}};
        for (const auto& [name, hops] : traces) b.trace(name, hops);
        b.click(0);
        QCOMPARE(b.shown(), std::string("a-0"));
        QCOMPARE(b.rows_since_clear(), rows_of("a", 3));
        for (int line : {1, 2}) {
            QTest::keyClick(b.window.list(), Qt::Key_Down);
            QCOMPARE(b.window.selected_line(), line);
            QCOMPARE(b.shown(), traces[line].first + "-0");
            QCOMPARE(b.rows_since_clear(), rows_of(traces[line].first, traces[line].second));
        }
        // Down on the last line moves nothing and shows nothing again.
        const int redraws = b.redraws();
        QTest::keyClick(b.window.list(), Qt::Key_Down);
        QCOMPARE(b.redraws(), redraws);
        QTest::keyClick(b.window.list(), Qt::Key_Up);
        QCOMPARE(b.shown(), std::string("b-0"));
        QCOMPARE(b.redraws(), redraws + 1);
        // The map holds the route of the trace shown.
        QCOMPARE(b.store.current_trace()->places->labels->text, std::string("b-0"));
        QVERIFY(b.errors.empty());
    }

    void click_on_the_selected_line_shows_it_again() {
        bench b;
        b.trace("a", 1);
        b.trace("b", 1);
        b.click(0);
        QCOMPARE(b.shown(), std::string("a-0"));
        // The program shows another trace while line 0 stays selected.
        QVERIFY(b.store.rebuild_trace(hop::test::entries_of(b.store)[1].chain));
        QCOMPARE(b.shown(), std::string("b-0"));
        b.click(0);
        QCOMPARE(b.shown(), std::string("a-0"));
    }

    void click_while_a_trace_runs() {
        bench b;
        b.trace("a", 1);
        b.trace("b", 1);
        // A third trace is running: two hops in, its line selected at its first answer.
        b.busy.tracing = 1;
        b.store.begin_writing();
        b.window.clear_trace_selection();
        b.begin("c", 2);
        b.store.select_trace_name("c");
        const int redraws = b.redraws();
        const auto rows = b.sinks.snapshot(b.sinks.rows);

        b.click(0);
        QCOMPARE(b.errors, std::vector<std::string>{"Trace currently running"});
        QCOMPARE(b.window.selected_line(), 0); // the clicked line stays selected
        QCOMPARE(b.shown(), std::string("c-0"));
        QCOMPARE(b.store.current_trace()->places->next->labels->text, std::string("c-1"));
        QCOMPARE(b.redraws(), redraws);
        QCOMPARE(b.sinks.snapshot(b.sinks.rows), rows);

        // Moving on with the keyboard is refused the same way.
        QTest::keyClick(b.window.list(), Qt::Key_Down);
        QCOMPARE(b.errors.size(), std::size_t(2));
        QCOMPARE(b.shown(), std::string("c-0"));

        // Deleting is refused too, and nothing is removed.
        b.right_click(b.line_point(0));
        b.choose_delete();
        QCOMPARE(b.errors.size(), std::size_t(3));
        QCOMPARE(b.errors.back(), std::string("Trace currently running"));
        QCOMPARE(b.texts(), (QStringList{"a", "b", "c"}));
        QCOMPARE(b.shown(), std::string("c-0"));
        // And so is the Delete key.
        QTest::keyClick(b.window.list(), Qt::Key_Delete);
        QCOMPARE(b.errors.size(), std::size_t(4));
        QCOMPARE(b.errors.back(), std::string("Trace currently running"));
        QCOMPARE(b.texts(), (QStringList{"a", "b", "c"}));

        b.store.finish_trace();
        b.store.end_writing();
        b.busy.tracing = 0;
        // Once the trace has ended, the line left selected is shown when clicked.
        b.click(1);
        QCOMPARE(b.shown(), std::string("b-0"));
        QCOMPARE(b.errors.size(), std::size_t(4));
    }

    // A trace deleted through the popup of a right click on its line, or with the Delete key
    // on its selected line.
    void delete_trace_data() {
        QTest::addColumn<bool>("by_key");
        QTest::addColumn<int>("traces");
        QTest::addColumn<int>("line");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("shown");
        for (const bool key : {false, true}) {
            const QString how = key ? QStringLiteral("Delete key: ") : QStringLiteral("popup: ");
            QTest::newRow(qPrintable(how + "a middle line")) << key << 3 << 1 << QStringList{"t0", "t2"} << "t2";
            QTest::newRow(qPrintable(how + "the first line")) << key << 3 << 0 << QStringList{"t1", "t2"} << "t2";
            QTest::newRow(qPrintable(how + "the last of three")) << key << 3 << 2 << QStringList{"t0", "t1"} << "t1";
            QTest::newRow(qPrintable(how + "the only line")) << key << 1 << 0 << QStringList{} << "";
        }
    }
    void delete_trace() {
        QFETCH(bool, by_key);
        QFETCH(int, traces);
        QFETCH(int, line);
        QFETCH(QStringList, left);
        QFETCH(QString, shown);
        bench b;
        // Appended to rather than "t" + ..., which GCC 12 at -O3 wrongly flags (-Wrestrict).
        for (int i = 0; i < traces; ++i) b.trace(std::string("t").append(std::to_string(i)), i + 1);
        if (by_key) {
            b.click(line);
            QCOMPARE(b.window.selected_line(), line);
            QTest::keyClick(b.window.list(), Qt::Key_Delete);
        } else {
            b.click(0);
            b.right_click(b.line_point(line));
            QCOMPARE(b.window.popup_index(), line);
            QCOMPARE(b.window.selected_line(), 0); // the right button selects nothing
            b.choose_delete();
        }

        QCOMPARE(b.texts(), left);
        QCOMPARE(b.window.selected_line(), static_cast<int>(left.size()) - 1);
        QCOMPARE(hop::test::entries_of(b.store).size(), static_cast<std::size_t>(left.size()));
        QCOMPARE(b.store.trace_count().get(), static_cast<std::int32_t>(left.size()));
        QCOMPARE(b.sinks.snapshot(b.sinks.map).back(), std::string("redraw"));
        if (shown.isEmpty()) {
            QVERIFY(b.store.current_trace() == nullptr);
            QVERIFY(b.rows_since_clear().empty());
            QCOMPARE(b.sinks.snapshot(b.sinks.rows).back(), std::string("clear"));
        } else {
            const std::string name = shown.toStdString();
            QCOMPARE(b.shown(), name + "-0");
            QCOMPARE(b.rows_since_clear(), rows_of(name, name.back() - '0' + 1));
        }
        QVERIFY(b.errors.empty());
    }

    void clicks_below_the_last_line() {
        bench b;
        b.trace("a", 1);
        b.trace("b", 1);
        b.right_click(b.line_point(1));
        QCOMPARE(b.window.popup_index(), 1);
        b.window.popup_menu()->hide();

        const QRect last = b.window.list()->visualItemRect(b.window.list()->item(1));
        const QPoint below(last.center().x(), last.bottom() + last.height());
        QVERIFY(b.window.list()->viewport()->rect().contains(below));
        b.right_click(below);
        QVERIFY(!b.window.popup_menu()->isVisible());
        QCOMPARE(b.window.popup_index(), 1);
        QCOMPARE(b.texts(), (QStringList{"a", "b"}));

        // Nor does the left button there change the selection or the trace shown.
        b.click(0);
        const int redraws = b.redraws();
        QTest::mouseClick(b.window.list()->viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(b.window.selected_line(), 0);
        QCOMPARE(b.redraws(), redraws);
        QCOMPARE(b.shown(), std::string("a-0"));

        // An empty list opens no menu either.
        b.store.clear_traces();
        b.right_click(QPoint(10, 5));
        QVERIFY(!b.window.popup_menu()->isVisible());
    }

    void compare_with_the_selected_line() {
        bench b;
        b.trace("a", 1);
        b.trace("b", 2);
        b.trace("c", 3);
        std::vector<std::pair<int, int>> asked;
        QObject::connect(&b.window, &trace_list_window::compare_requested,
                         [&](int before, int after) { asked.emplace_back(before, after); });
        // The line under the pointer with the selected one, the earlier line first, whichever
        // was clicked.
        b.click(2);
        b.right_click(b.line_point(0));
        QVERIFY(b.popup_item(1)->isEnabled());
        b.choose(1);
        b.click(0);
        b.right_click(b.line_point(1));
        b.choose(1);
        QCOMPARE(asked, (std::vector<std::pair<int, int>>{{0, 2}, {0, 1}}));
        // The selected line itself has nothing to be compared with.
        b.right_click(b.line_point(0));
        QVERIFY(!b.popup_item(1)->isEnabled());
        b.window.popup_menu()->hide();
        // Refused while a trace runs.
        b.right_click(b.line_point(2));
        b.busy.tracing = 1;
        b.choose(1);
        b.busy.tracing = 0;
        QCOMPARE(asked.size(), std::size_t{2});
        QCOMPARE(b.errors, (std::vector<std::string>{"Trace currently running"}));
    }

    void a_long_list_has_a_filter_that_hides_lines() {
        bench b;
        QLineEdit* filter = b.window.filter_box();
        QString typed;
        QObject::connect(&b.window, &trace_list_window::filter_text_changed, [&](const QString& t) { typed = t; });
        for (int i = 0; i < hop::filter_from_lines - 1; ++i) b.trace("t" + std::to_string(i), 1);
        QVERIFY(!filter->isVisible());
        QCOMPARE(b.window.list_host()->geometry(), QRect(4, 21, 177, 201));
        // The tenth line makes room for the filter above the list.
        b.trace("t9", 1);
        QVERIFY(filter->isVisible());
        QCOMPARE(filter->geometry(), QRect(4, 21, 177, hop::filter_height));
        QCOMPARE(b.window.list_host()->geometry(),
                 QRect(4, 21 + hop::filter_height + 2, 177, 201 - hop::filter_height - 2));
        QTest::keyClicks(filter, "t1");
        QCOMPARE(typed, QStringLiteral("t1"));

        // The owner's filter hides lines by index; a line appended later is filtered too.
        b.window.set_line_filter([](int index, const std::string& text) { return index % 2 == 0 || text == "t11"; });
        for (int i = 0; i < 10; ++i) QCOMPARE(b.window.line_hidden(i), i % 2 == 1);
        b.trace("t10", 1);
        b.trace("t11", 1);
        QVERIFY(!b.window.line_hidden(10));
        QVERIFY(!b.window.line_hidden(11));
        b.trace("t12", 1);
        b.trace("t13", 1);
        QVERIFY(b.window.line_hidden(13));
        b.window.set_line_filter({});
        for (int i = 0; i < b.window.line_count(); ++i) QVERIFY(!b.window.line_hidden(i));
        // A short list again gives the box back to the list, and its filter's text goes with it.
        QCOMPARE(typed, QStringLiteral("t1"));
        int emptied = 0;
        QObject::connect(&b.window, &trace_list_window::emptied, [&] { ++emptied; });
        QVERIFY(b.store.delete_trace(0));
        QCOMPARE(emptied, 0);
        b.store.clear_traces();
        QCOMPARE(emptied, 1);
        b.trace("only", 1);
        QVERIFY(b.store.delete_trace(0)); // the last line
        QCOMPARE(emptied, 2);
        QVERIFY(!filter->isVisible());
        QCOMPARE(filter->text(), QString());
        QCOMPARE(typed, QString());
        QCOMPARE(b.window.list_host()->geometry(), QRect(4, 21, 177, 201));
    }
};

QTEST_MAIN(trace_list_window_test)
#include "trace_list_window_test.moc"
