// The button bar: where its buttons sit, their pictures and tooltips, and what each press asks
// of the main window, Stop's choice among the busy flags included.

#include "desktop/panel/button_bar.h"

#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <set>

#include "panel_recorders.h"

using hop::button_bar;

namespace {

// Members are destroyed in reverse order, so the bar goes before the parent it is a child of.
// Declared the other way round, the parent would try to delete a child that was never allocated on
// the heap.
struct bench {
    hop::busy_state busy;
    hop::test::recorded_actions actions;
    QWidget parent;
    button_bar bar{busy, actions, &parent};

    bench() {
        // Both sizes leave room for the row: five buttons of 36 end at x 180 within the bar's 189,
        // and the bar ends at x 192 within the parent's 220.
        parent.resize(220, 60);
        bar.setGeometry(3, 10, 189, 38);
        parent.show();
    }
    void click(int id) { QTest::mouseClick(bar.button(id), Qt::LeftButton); }
};

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. Every test body
// builds its own bench, so flags and recorded calls don't carry over from row to row.
class button_bar_test : public QObject {
    Q_OBJECT
private slots:
    void buttons_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("0") << 0 << "Globe Mode";
        QTest::newRow("1") << 1 << "Flat Map Mode";
        QTest::newRow("2") << 2 << "Undo";
        QTest::newRow("3") << 3 << "Start Trace";
        QTest::newRow("4") << 4 << "Stop";
    }
    void buttons() {
        QFETCH(int, id);
        QFETCH(QString, tooltip);
        bench b;
        QToolButton* button = b.bar.button(id);
        // Relative to the bar, so its own offset of (3, 10) does not show: button 2 sits at x 72,
        // y 0.
        QCOMPARE(button->geometry(), QRect(36 * id, 0, 36, 36));
        QCOMPARE(button->iconSize(), QSize(30, 30));
        QCOMPARE(button->toolTip(), tooltip);
        QCOMPARE(button->icon().pixmap(30, 30).toImage(), hop::bar_icon(id).toImage());

        // Resting the pointer on the button shows its tooltip; moving on to the next button
        // shows that one's.
        QTest::mouseMove(button, button->rect().center());
        // The tooltip comes up only after a delay, run by the event loop, hence the polling check.
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tooltip);
        // The remainder takes the last button on to button 0.
        const int next = (id + 1) % hop::bar_button_count;
        QTest::mouseMove(b.bar.button(next), b.bar.button(next)->rect().center());
        QTRY_COMPARE(QToolTip::text(), b.bar.button(next)->toolTip());
        // The tooltip is shared by the whole application; left up, it could satisfy the next row's
        // visibility check too early.
        QToolTip::hideText();
    }

    void a_bar_without_height_keeps_its_buttons() {
        bench b;
        b.bar.resize(100, 0);
        // The last button ends at x 180, past the bar's width of 100, and still keeps its place
        // and size.
        QCOMPARE(b.bar.button(4)->geometry(), QRect(144, 0, 36, 36));
    }

    void icons_are_drawn_and_differ() {
        std::set<QByteArray> seen;
        for (int id = 0; id < hop::bar_button_count; ++id) {
            // Four bytes a pixel make rows of 120 bytes without padding, so the bytes compared
            // below are pixels only.
            const QImage image = hop::bar_icon(id).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(image.size(), QSize(30, 30));
            // A picture covers a good part of its square, and leaves its corners clear.
            int covered = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) covered += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
            QVERIFY2(covered > 150, qPrintable(QStringLiteral("icon %1 covers %2 pixels").arg(id).arg(covered)));
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            // The bytes are copied, as the image ends with this pass. The set drops duplicates, so
            // two equal pictures would leave it short of the button count.
            seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
        }
        QCOMPARE(seen.size(), std::size_t(hop::bar_button_count));
    }

    void commands_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("sent");
        QTest::newRow("Globe Mode") << 0 << "command 30006";
        QTest::newRow("Flat Map Mode") << 1 << "command 30005";
        QTest::newRow("Undo") << 2 << "command 20001";
        QTest::newRow("Start Trace") << 3 << "command 40001";
    }
    void commands() {
        QFETCH(int, id);
        QFETCH(QString, sent);
        bench b;
        // The main window's guards decide; the bar sends the command whatever runs.
        b.busy.tracing = 1;
        b.busy.rotating = 1;
        b.click(id);
        // Comparing the whole list also rules out a second call.
        QCOMPARE(b.actions.calls, std::vector<std::string>{sent.toStdString()});
    }

    // The rows fix an order of precedence: a trace comes before a rotation, and a rotation before
    // a file being opened. With all three flags at 1, only request_stop is expected.
    void stop_data() {
        QTest::addColumn<int>("tracing");
        QTest::addColumn<int>("rotating");
        QTest::addColumn<int>("opening");
        QTest::addColumn<QString>("done");
        QTest::newRow("nothing runs") << 0 << 0 << 0 << "error Nothing to stop";
        QTest::newRow("a file is opened") << 0 << 0 << 1 << "error Opening a file";
        QTest::newRow("a rotation") << 0 << 1 << 0 << "stop_rotation";
        QTest::newRow("a rotation while a file is opened") << 0 << 1 << 1 << "stop_rotation";
        QTest::newRow("a trace") << 1 << 0 << 0 << "request_stop";
        QTest::newRow("a trace and a rotation") << 1 << 1 << 0 << "request_stop";
        QTest::newRow("all three") << 1 << 1 << 1 << "request_stop";
    }
    void stop() {
        QFETCH(int, tracing);
        QFETCH(int, rotating);
        QFETCH(int, opening);
        QFETCH(QString, done);
        bench b;
        // Set after the bar is built, so the press has to go by the flags as they are at that
        // moment.
        b.busy.tracing = tracing;
        b.busy.rotating = rotating;
        b.busy.opening_file = opening;
        b.click(hop::stop_button);
        QCOMPARE(b.actions.calls, std::vector<std::string>{done.toStdString()});
    }
};

QTEST_MAIN(button_bar_test)
#include "button_bar_test.moc"
