// The "Automatic Rotation Direction" dialog driven through its real widgets offscreen (texts,
// the default, mouse and keyboard answers); the button bar's Stop ending a rotation; and Auto
// Rotation in the real main window: the dialog, the menu while the map turns, Stop Rotation,
// and quitting while it turns.

#include "desktop/dialogs/rotation_dialog.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "commands/menu_table.h"
#include "desktop/panel/button_bar.h"
#include "desktop/settings.h"
#include "desktop/windows/main_window.h"

using dialog_answer = std::function<void(hop::rotation_dialog&)>;
Q_DECLARE_METATYPE(dialog_answer)

namespace hop {

namespace {

namespace id = command_id;

// Runs `answer` on the direction dialog once it is open and modal.
void answer_next_dialog(dialog_answer answer) {
    QTimer::singleShot(0, [answer = std::move(answer)] {
        auto* dialog = qobject_cast<rotation_dialog*>(QApplication::activeModalWidget());
        QVERIFY2(dialog != nullptr, "the direction dialog is not open");
        answer(*dialog);
        // An answer whose check failed leaves the dialog open: it goes, so the test ends.
        if (dialog->isVisible()) dialog->reject();
    });
}

void click_ok(rotation_dialog& d) { QTest::mouseClick(d.ok_button(), Qt::LeftButton); }

// The main window as the button bar and the rotation see it: the rotation's menu items, and
// the bar's Stop going to the running trace or to the rotation.
class panel_fake final : public panel_actions, public menu_state {
public:
    panel_fake(shared_view& view, busy_state& busy)
        : rotation(
              view, busy, *this, [] {}, std::chrono::milliseconds(1)) {}
    void send_command(int) override {}
    void request_stop() override { ++trace_stops; }
    void stop_rotation() override { rotation.stop_rotation(); }
    void show_error(std::string_view text) override {
        errors << QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    void enable_item(int item, bool on) override { enabled[item] = on; }
    void check_item(int, bool) override {}

    auto_rotation rotation;
    std::map<int, bool> enabled;
    int trace_stops = 0;
    QStringList errors;
};

} // namespace

class rotation_dialog_test : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void texts_default_and_layout() {
        rotation_dialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Automatic Rotation Direction"));
        QCOMPARE(dialog.ok_button()->text(), QStringLiteral("OK"));
        QCOMPARE(dialog.cancel_button()->text(), QStringLiteral("Cancel"));
        QCOMPARE(dialog.left_button()->text(), QStringLiteral("Left"));
        QCOMPARE(dialog.right_button()->text(), QStringLiteral("Right"));
        QVERIFY(dialog.left_button()->isChecked());
        QVERIFY(!dialog.right_button()->isChecked());
        QVERIFY(dialog.ok_button()->isDefault());
        QVERIFY(!dialog.cancel_button()->isDefault());
        QVERIFY(dialog.isModal());
        QVERIFY(!dialog.direction().has_value());

        // The choices on the left, one above the other; OK above Cancel on the right; all of
        // it inside the dialog.
        const QRect left = dialog.left_button()->geometry(), right = dialog.right_button()->geometry();
        const QRect ok = dialog.ok_button()->geometry(), cancel = dialog.cancel_button()->geometry();
        QVERIFY(left.bottom() < right.top());
        QVERIFY(ok.bottom() < cancel.top());
        QVERIFY(left.right() < ok.left() && right.right() < cancel.left());
        QCOMPARE(left.left(), right.left());
        QCOMPARE(ok.left(), cancel.left());
        QCOMPARE(ok.size(), cancel.size());
        QVERIFY(QRect(QPoint(0, 0), dialog.size()).contains(left | right | ok | cancel));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    }

    void answers_data() {
        QTest::addColumn<dialog_answer>("answer");
        QTest::addColumn<int>("expected"); // -1 none, 0 Left, 1 Right
        QTest::newRow("OK") << dialog_answer(click_ok) << 0;
        QTest::newRow("Right, OK") << dialog_answer([](rotation_dialog& d) {
            QTest::mouseClick(d.right_button(), Qt::LeftButton);
            click_ok(d);
        }) << 1;
        QTest::newRow("Right, Left, OK") << dialog_answer([](rotation_dialog& d) {
            QTest::mouseClick(d.right_button(), Qt::LeftButton);
            QTest::mouseClick(d.left_button(), Qt::LeftButton);
            click_ok(d);
        }) << 0;
        QTest::newRow("Return") << dialog_answer([](rotation_dialog& d) { QTest::keyClick(&d, Qt::Key_Return); }) << 0;
        // From the keyboard alone: the dialog opens on the choice, the arrow moves it, Return
        // is OK.
        QTest::newRow("Down, Return") << dialog_answer([](rotation_dialog& d) {
            QVERIFY(QTest::qWaitForWindowActive(&d));
            QCOMPARE(QApplication::focusWidget(), d.left_button());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QCOMPARE(QApplication::focusWidget(), d.right_button());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }) << 1;
        QTest::newRow("Right, Cancel") << dialog_answer([](rotation_dialog& d) {
            QTest::mouseClick(d.right_button(), Qt::LeftButton);
            QTest::mouseClick(d.cancel_button(), Qt::LeftButton);
        }) << -1;
        QTest::newRow("Escape") << dialog_answer([](rotation_dialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }) << -1;
        QTest::newRow("close box") << dialog_answer([](rotation_dialog& d) { d.close(); }) << -1;
    }

    void answers() {
        QFETCH(dialog_answer, answer);
        QFETCH(int, expected);
        answer_next_dialog(answer);
        const std::optional<rotation_direction> got = ask_rotation_direction(nullptr);
        QCOMPARE(got.has_value() ? static_cast<int>(*got == rotation_direction::right) : -1, expected);
    }

    // The button bar's Stop stops the rotation with the menu states of Stop Rotation; while a
    // trace runs as well it stops the trace instead, and the map goes on turning.
    void stop_from_the_button_bar() {
        view_state view;
        busy_state busy;
        view.view.update([](view_t& v) {
            v.world_width = 831;
            v.world_height = 572;
            v.client_width = 831;
            v.client_height = 572;
            reset_view(v);
        });
        panel_fake panel(view.view, busy);
        button_bar bar(busy, panel);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));

        QVERIFY(panel.rotation.start_rotation([] { return rotation_direction::left; }));
        busy.tracing = 1;
        QTest::mouseClick(bar.button(stop_button), Qt::LeftButton);
        QCOMPARE(panel.trace_stops, 1);
        QVERIFY(panel.rotation.running());
        QCOMPARE(busy.rotating.get(), 1);

        busy.tracing = 0;
        QTest::mouseClick(bar.button(stop_button), Qt::LeftButton);
        QVERIFY(!panel.rotation.running());
        QCOMPARE(busy.rotating.get(), 0);
        QCOMPARE(panel.enabled.at(id::stop_rotation), false);
        QCOMPARE(panel.enabled.at(id::auto_rotation), true);
        QCOMPARE(panel.enabled.at(id::print), false);
        QCOMPARE(panel.enabled.at(id::new_traces), true);
        QVERIFY(panel.errors.isEmpty());

        // With nothing running any more, Stop says so.
        QTest::mouseClick(bar.button(stop_button), Qt::LeftButton);
        QCOMPARE(panel.errors, QStringList{QStringLiteral("Nothing to stop")});
    }

    // Auto Rotation in the main window: the dialog, the menu states, the map turning until
    // Stop Rotation, and a quit while it turns that ends the thread before the map window goes.
    void auto_rotation_in_the_main_window() {
        const QString file = dir_.filePath("rotation.conf");
        desktop_state view;
        settings_t settings;
        load_settings(file, view, settings, 1000, 700);
        auto window = std::make_unique<main_window>(view, settings, file);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const auto enabled = [&](int item) { return window->menu_action(item)->isEnabled(); };

        // Cancel starts nothing; the snapshot taken before the dialog enables Undo, which
        // gives back the same view.
        QVERIFY(!enabled(id::undo));
        const view_t before = view.view.snapshot();
        answer_next_dialog([](rotation_dialog& d) { QTest::mouseClick(d.cancel_button(), Qt::LeftButton); });
        window->run_command(id::auto_rotation);
        QCOMPARE(view.busy.rotating.get(), 0);
        QVERIFY(enabled(id::auto_rotation));
        QVERIFY(!enabled(id::stop_rotation));
        QVERIFY(enabled(id::undo));
        window->run_command(id::undo);
        QCOMPARE(view.view.snapshot(), before);
        QVERIFY(!enabled(id::undo));

        const std::int32_t unturned = view.view.snapshot().lon_offset;
        answer_next_dialog(click_ok);
        window->run_command(id::auto_rotation);
        QCOMPARE(view.busy.rotating.get(), 1);
        QVERIFY(enabled(id::stop_rotation));
        for (int item : {id::auto_rotation, id::start_trace, id::new_traces, id::print, id::reset_view, id::cities})
            QVERIFY2(!enabled(item), qPrintable(QString::number(item)));
        QVERIFY(enabled(id::globe) && enabled(id::flat_map));
        QTRY_VERIFY(view.view.snapshot().lon_offset != unturned);

        window->run_command(id::stop_rotation);
        QCOMPARE(view.busy.rotating.get(), 0);
        QVERIFY(!enabled(id::stop_rotation) && !enabled(id::print));
        for (int item : {id::auto_rotation, id::start_trace, id::new_traces, id::reset_view, id::cities})
            QVERIFY2(enabled(item), qPrintable(QString::number(item)));
        const view_t stopped = view.view.snapshot();
        QTest::qWait(120);
        QCOMPARE(view.view.snapshot(), stopped);

        answer_next_dialog(click_ok);
        window->run_command(id::auto_rotation);
        QCOMPARE(view.busy.rotating.get(), 1);
        QTRY_VERIFY(view.view.snapshot() != stopped);
        window->close();
        QCOMPARE(view.busy.rotating.get(), 0);
        const view_t at_quit = view.view.snapshot();
        window.reset();
        QTest::qWait(120);
        QCOMPARE(view.view.snapshot(), at_quit);
    }
};

} // namespace hop

QTEST_MAIN(hop::rotation_dialog_test)
#include "rotation_dialog_test.moc"
