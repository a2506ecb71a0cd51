// The side panel: what it builds and in what order, where its sub-windows sit, and how its five
// scroll positions move them, from the panel's own requests and from its real scroll bar.

#include "desktop/panel/side_panel.h"

#include <QFrame>
#include <QListWidget>
#include <QScrollBar>
#include <QtTest>

#include <memory>

#include "desktop/panel/info_pane.h"
#include "desktop/panel/overview_map.h"
#include "desktop/trace_views/trace_list_window.h"
#include "panel_recorders.h"

using hop::panel_scroll;
using hop::side_panel;

// Drives a real side panel with recording doubles behind it and checks construction, layout,
// scrolling and what reaches the main window. Each test builds its own bench, which shows a panel
// of the wanted height in a parent widget, then acts on it through scroll(), a resize or the real
// scroll bar. The results are read back from the panel's accessors, from mapped pixel positions
// and from the recorded calls. The contents are 680 rows high, and the expected steps follow as a
// quarter of what the panel's height leaves hidden. The metatype declared here lets panel_scroll
// travel through test data columns, and it has to stand outside any namespace.
Q_DECLARE_METATYPE(hop::panel_scroll)

namespace {

// A panel 205 pixels wide, as the main window makes it, shown in a plain parent.
struct bench {
    // The order matters: the panel is handed the members above it, so it comes last, is built
    // after them and is destroyed before them. Going before its parent also takes it off the
    // parent's list of children, so the parent does not delete it a second time.
    hop::map_layers maps;
    hop::test::quiet_store traces;
    hop::test::recorded_actions actions;
    hop::test::recorded_progress progress;
    QWidget parent;
    side_panel panel{maps, traces.view, traces.busy, traces.store, actions, progress, &parent};

    // The geometry is set before the parent is shown, because Qt holds back a hidden widget's
    // resize event until it is shown. The parent's 800 rows leave room for the tallest panel used
    // here, 700.
    explicit bench(int height) {
        parent.resize(205, 800);
        panel.setGeometry(0, 0, 205, height);
        parent.show();
    }
    // Where the contents' row y shows on the panel.
    int shown_at(int content_y) const { return panel.contents()->mapTo(&panel, QPoint(0, content_y)).y(); }
    // Steps down one line at a time, so it cannot move up, and a position above panel_scroll_max
    // would loop for ever because line_down stops at the last position.
    void go_to(int position) {
        while (panel.scroll_pos() < position) panel.scroll(panel_scroll::line_down);
    }
};

} // namespace

// No slot keeps anything for the next one, since the whole fixture is a local bench. A slot whose
// name ends in _data fills the rows for the slot of the same name without that ending.
class side_panel_test : public QObject {
    Q_OBJECT
private slots:
    void creation() {
        bench b(480);
        // The panel reports its progress while it is being built, so the recorder already holds
        // the calls when the constructor returns. Five calls of step 4 make 20 in total.
        QCOMPARE(b.progress.calls, (std::vector<std::string>(5, "step 4")));
        QStringList order;
        // Qt appends children as they are created, so this list shows the order of creation.
        // Children that are not widgets are left out, and so is anything nested deeper than the
        // contents.
        for (QObject* child : b.panel.contents()->children())
            if (child->isWidgetType()) order << child->objectName();
        QCOMPARE(order, (QStringList{"View", "Protocol Key", "Info", "TraceListOutput"}));
        // The lookup by object name has to give the same object as the accessor, and of the right
        // type: qobject_cast gives null for another class.
        QVERIFY(qobject_cast<hop::overview_map*>(b.panel.findChild<QWidget*>("View")) == b.panel.overview());
        QVERIFY(qobject_cast<hop::info_pane*>(b.panel.findChild<QWidget*>("Info")) == b.panel.info());
        QCOMPARE(b.panel.scroll_bar()->minimum(), 0);
        QCOMPARE(b.panel.scroll_bar()->maximum(), hop::panel_scroll_max);
        QCOMPARE(b.panel.scroll_bar()->value(), 0);
        QCOMPARE(b.panel.scroll_pos(), 0);
        QVERIFY(b.actions.calls.empty());
    }

    void layout() {
        bench b(480);
        const int w = b.panel.client_width();
        // The scroll bar takes the right edge; the client is what is left of 205 pixels.
        QCOMPARE(w, 205 - b.panel.scroll_bar()->width());
        QCOMPARE(b.panel.scroll_bar()->geometry(), QRect(w, 0, 205 - w, 480));
        QCOMPARE(b.panel.overview()->geometry(), QRect(10, 0, w - 20, 133));
        QCOMPARE(b.panel.buttons()->geometry(), QRect(3, 151, w, 38));
        QCOMPARE(b.panel.info()->geometry(), QRect(10, 193, w - 20, 246));
        // The overview's picture sits inside its group box, less the picture's own edge: the
        // size the map window scales the marks to before the panel tells it.
        QCOMPARE(b.panel.overview()->picture().geometry(), QRect(4, 21, w - 28, 108));
        // The picture's frame takes 2 pixels on each side: a width of w - 28 becomes w - 32, and a
        // height of 108 becomes 104.
        QCOMPARE(b.panel.overview()->picture_size(), QSize(w - 32, 104));
        QCOMPARE(b.panel.trace_list()->geometry(), QRect(10, 453, w - 20, 226));
        // The trace list ends at 453 + 226 = 679, so the contents reach one row below it.
        QCOMPARE(b.panel.contents()->size(), QSize(w, 680));
        QCOMPARE(b.panel.panel_height(), 480);
    }

    // The panel's views read the view it was given.
    void info_pane_reads_the_panels_view() {
        bench b(680);
        // Each trace goes through the store's whole sequence of begin, name, hop and finish, so
        // three finished traces of one hop each are counted.
        for (const char* name : {"a.example", "b.example", "c.example"}) {
            b.traces.store.begin_trace_build();
            b.traces.store.append_trace_name(name);
            hop::hop_t hop;
            hop.name = name;
            b.traces.store.add_hop(std::move(hop), false);
            b.traces.store.finish_trace();
        }
        QCOMPARE(b.traces.store.trace_count().get(), 3);
        b.panel.info()->show_view_info();
        QCOMPARE(b.panel.info()->shown_trace_count(), QStringLiteral(" 3"));
    }

    // Columns: the panel height, the position to start from, the request and its thumb value, then
    // the expected position, step and offset. The thumb value matters to the thumb requests alone;
    // other rows pass 0. A page moves one position, just as a line does, and thumb values outside
    // 0 to 4 are held at the nearer end.
    void scrolling_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("from");
        QTest::addColumn<panel_scroll>("request");
        QTest::addColumn<int>("thumb");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("offset");
        QTest::newRow("480 line down") << 480 << 0 << panel_scroll::line_down << 0 << 1 << 50 << 50;
        QTest::newRow("480 page down") << 480 << 2 << panel_scroll::page_down << 0 << 3 << 50 << 150;
        QTest::newRow("480 line up") << 480 << 2 << panel_scroll::line_up << 0 << 1 << 50 << 50;
        QTest::newRow("480 page up") << 480 << 1 << panel_scroll::page_up << 0 << 0 << 50 << 0;
        QTest::newRow("480 line down at 4") << 480 << 4 << panel_scroll::line_down << 0 << 4 << 50 << 200;
        QTest::newRow("480 page down at 4") << 480 << 4 << panel_scroll::page_down << 0 << 4 << 50 << 200;
        QTest::newRow("480 line up at 0") << 480 << 0 << panel_scroll::line_up << 0 << 0 << 50 << 0;
        QTest::newRow("480 thumb 1 to 3") << 480 << 1 << panel_scroll::thumb_track << 3 << 3 << 50 << 150;
        QTest::newRow("480 thumb 3 to 0") << 480 << 3 << panel_scroll::thumb_track << 0 << 0 << 50 << 0;
        QTest::newRow("480 thumb past the end") << 480 << 1 << panel_scroll::thumb_track << 9 << 4 << 50 << 200;
        QTest::newRow("480 thumb before the start") << 480 << 2 << panel_scroll::thumb_track << -3 << 0 << 50 << 0;
        QTest::newRow("480 thumb let go") << 480 << 2 << panel_scroll::thumb_position << 4 << 2 << 50 << 100;
        QTest::newRow("480 top moves nothing") << 480 << 2 << panel_scroll::top << 0 << 2 << 50 << 100;
        QTest::newRow("480 bottom moves nothing") << 480 << 2 << panel_scroll::bottom << 0 << 2 << 50 << 100;
        QTest::newRow("480 end of scrolling") << 480 << 2 << panel_scroll::end_scroll << 0 << 2 << 50 << 100;
        // (680 - 401) / 4 is 69 in whole pixels, so the last position moves the contents by 276 of
        // the 279 hidden rows and the lowest three stay out of view.
        QTest::newRow("401 step rounds down") << 401 << 0 << panel_scroll::thumb_track << 4 << 4 << 69 << 276;
        QTest::newRow("677 step 0") << 677 << 0 << panel_scroll::line_down << 0 << 1 << 0 << 0;
        // In a panel taller than the contents the step is (680 - 700) / 4 = -5. The position still
        // changes, but the offset stays at 0 instead of pushing the contents down.
        QTest::newRow("700 step -5") << 700 << 0 << panel_scroll::line_down << 0 << 1 << -5 << 0;
        QTest::newRow("700 thumb") << 700 << 0 << panel_scroll::thumb_track << 4 << 4 << -5 << 0;
    }
    void scrolling() {
        QFETCH(int, height);
        QFETCH(int, from);
        QFETCH(panel_scroll, request);
        QFETCH(int, thumb);
        QFETCH(int, position);
        QFETCH(int, step);
        QFETCH(int, offset);
        bench b(height);
        b.go_to(from);
        b.panel.scroll(request, thumb);
        QCOMPARE(b.panel.scroll_pos(), position);
        QCOMPARE(b.panel.step_pixels(), step);
        QCOMPARE(b.panel.content_offset(), offset);
        // The contents move up by the offset, hence the minus sign. The bar is checked as well,
        // because scroll() was called directly and the bar has to follow.
        QCOMPARE(b.shown_at(0), -offset);
        QCOMPARE(b.panel.scroll_bar()->value(), position);
    }

    // At the last position the offset is 4 * 50 = 200, so content row 679 lands on 479, the last
    // row of a panel whose rows run from 0 to 479.
    void bottom_shows_at_479() {
        bench b(480);
        b.go_to(4);
        QCOMPARE(b.panel.content_offset(), 200);
        const QRect list = b.panel.trace_list()->geometry();
        // The trace list's bottom edge, content row 679, is the panel's row 479.
        QCOMPARE(list.y() + list.height(), 679);
        QCOMPARE(b.shown_at(679), 479);
        QCOMPARE(b.shown_at(0), -200);
    }

    // The limit is the contents' height of 680: a panel of just that height keeps the bar enabled,
    // and one pixel more disables it.
    void enabled_by_height_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("480") << 480 << true;
        QTest::newRow("680") << 680 << true;
        QTest::newRow("681") << 681 << false;
        QTest::newRow("700") << 700 << false;
    }
    void enabled_by_height() {
        QFETCH(int, height);
        QFETCH(bool, enabled);
        bench b(height);
        QCOMPARE(b.panel.scroll_bar()->isEnabled(), enabled);
    }

    // The position is what survives a resize; the pixels are worked out again from the new step.
    // Position 3 gives 3 * 50 = 150, then 3 * 70 = 210, then 0 while the panel is taller than its
    // contents, and 150 again at the end.
    void position_kept_across_resizes() {
        bench b(480);
        b.go_to(3);
        QCOMPARE(b.shown_at(0), -150);
        b.panel.resize(205, 400); // step 70
        QCOMPARE(b.panel.scroll_pos(), 3);
        QCOMPARE(b.shown_at(0), -210);
        b.panel.resize(205, 700); // nothing moves, the bar is disabled
        QCOMPARE(b.panel.scroll_pos(), 3);
        QCOMPARE(b.shown_at(0), 0);
        QVERIFY(!b.panel.scroll_bar()->isEnabled());
        QCOMPARE(b.panel.scroll_bar()->value(), 3);
        b.panel.resize(205, 0); // no height: ignored
        QCOMPARE(b.panel.panel_height(), 700);
        QCOMPARE(b.panel.step_pixels(), -5);
        b.panel.resize(205, 480);
        QCOMPARE(b.panel.scroll_pos(), 3);
        QCOMPARE(b.shown_at(0), -150);
        QVERIFY(b.panel.scroll_bar()->isEnabled());
    }

    // Jumps to the top and the bottom leave the position at 2, unlike the arrows and pages, which
    // move it by one.
    void scroll_bar_actions_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("position");
        QTest::newRow("arrow down") << int(QAbstractSlider::SliderSingleStepAdd) << 3;
        QTest::newRow("arrow up") << int(QAbstractSlider::SliderSingleStepSub) << 1;
        QTest::newRow("page down") << int(QAbstractSlider::SliderPageStepAdd) << 3;
        QTest::newRow("page up") << int(QAbstractSlider::SliderPageStepSub) << 1;
        QTest::newRow("to the top") << int(QAbstractSlider::SliderToMinimum) << 2;
        QTest::newRow("to the bottom") << int(QAbstractSlider::SliderToMaximum) << 2;
    }
    void scroll_bar_actions() {
        QFETCH(int, action);
        QFETCH(int, position);
        bench b(480);
        b.go_to(2);
        b.panel.scroll_bar()->triggerAction(static_cast<QAbstractSlider::SliderAction>(action));
        QCOMPARE(b.panel.scroll_pos(), position);
        // QAbstractSlider takes its slider position as its value after it has emitted
        // actionTriggered, so the bar has to be checked apart from the panel: after a jump it
        // could otherwise stand at 0 or 4 while the panel is still at 2.
        QCOMPARE(b.panel.scroll_bar()->value(), position);
        QCOMPARE(b.shown_at(0), -50 * position);
    }

    // Works out from the style where the thumb is, so the test does not rest on one style's sizes.
    // The option is filled by hand because the scroll bar's own way of doing it is protected.
    void thumb_dragged_from_1_to_3() {
        bench b(480);
        b.go_to(1);
        QScrollBar* bar = b.panel.scroll_bar();
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        const auto part = [&](QStyle::SubControl which) {
            return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, which, bar);
        };
        const QRect thumb = part(QStyle::SC_ScrollBarSlider);
        const QRect groove = part(QStyle::SC_ScrollBarGroove);
        // The thumb travels the groove less its own length over the four steps.
        const int travel = groove.height() - thumb.height();
        const QPoint grip = thumb.center();
        // Going from 1 to 3 is two of the four steps, so the pointer moves half the travel: a
        // groove of 400 with a thumb of 100 would give 300 * 2 / 4 = 150 pixels.
        const QPoint at_3 = grip + QPoint(0, travel * 2 / hop::panel_scroll_max);
        QTest::mousePress(bar, Qt::LeftButton, {}, grip);
        QCOMPARE(b.panel.scroll_pos(), 1);
        int moves = 0;
        // Connected after the press, so it counts what the move alone sets off.
        QObject::connect(bar, &QScrollBar::actionTriggered, &b.panel, [&] { ++moves; });
        // The event carries the left button as held down, without which the bar would not take the
        // move for a drag. sendEvent delivers it before returning, so the checks can follow at
        // once.
        QMouseEvent drag(QEvent::MouseMove, at_3, bar->mapToGlobal(at_3), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(bar, &drag);
        QCOMPARE(moves, 1);
        QCOMPARE(b.panel.scroll_pos(), 3);
        QCOMPARE(b.shown_at(0), -150);
        // Letting go must not move the panel a second time or throw the bar back.
        QTest::mouseRelease(bar, Qt::LeftButton, {}, at_3);
        QCOMPARE(b.panel.scroll_pos(), 3);
        QCOMPARE(bar->value(), 3);
    }

    void trace_list_refusals_reach_the_main_window() {
        // At 680 the whole trace list is in view without scrolling. The click goes to the list's
        // viewport, which is where item views take mouse events and whose coordinates
        // visualItemRect uses.
        bench b(680);
        b.traces.busy.tracing = 1;
        QListWidget* list = b.panel.trace_list()->list();
        b.panel.trace_list()->append_line("a.example");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        // The whole record is compared, so the click may produce the refusal and nothing else,
        // such as a command.
        QCOMPARE(b.actions.calls, std::vector<std::string>{"error Trace currently running"});
    }
};

// Widgets need a QApplication, which this main creates. The moc file has to be included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(side_panel_test)
#include "side_panel_test.moc"
