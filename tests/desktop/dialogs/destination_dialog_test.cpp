// The "Trace Destination" dialog, driven through its real widgets offscreen.

#include "desktop/dialogs/destination_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using hop::destination_dialog;
using hop::destination_history;

namespace {

// Reads the entries by index from the top, so comparing the result checks order and number as well
// as the texts.
QStringList items_of(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
    return out;
}

// Keeps the history's own order and any repeated words. The conversion to QString lets the result
// be compared directly with the texts of the box.
QStringList words_of(const destination_history& history) {
    QStringList out;
    for (const std::string& w : history.newest_first()) out << QString::fromStdString(w);
    return out;
}

} // namespace

// Each test builds its own history and dialog, so no state passes between tests. Input goes to the
// widgets the dialog hands out, and the outcome is read from the dialog, the history and the
// caller's variables. A slot ending in _data supplies rows for the slot of the same name, which
// QtTest then runs once per row.
class destination_dialog_test : public QObject {
    Q_OBJECT
private slots:
    // The words are added oldest first and expected back reversed. Index -1 with an empty text
    // means no entry is preselected, so the latest word is offered but never taken without a
    // choice.
    void opens_with_history_newest_first_and_empty_field() {
        destination_history history;
        for (const char* w : {"first.example", "second.example", "third.example"}) history.add(w);
        destination_dialog dialog(history);
        dialog.show();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // focus check further down needs this wait.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Trace Destination"));
        QCOMPARE(items_of(*dialog.box()), (QStringList{"third.example", "second.example", "first.example"}));
        QCOMPARE(dialog.box()->currentIndex(), -1);
        QCOMPARE(dialog.box()->currentText(), QString());
        // In an editable combo box the focus may sit on the inner line edit or on the box itself,
        // and both count.
        QVERIFY(dialog.box()->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == dialog.box());
        QVERIFY(dialog.ok_button()->isDefault());
    }

    // What is typed, how the dialog is left, and what comes of it.
    void closing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("close_by");
        QTest::addColumn<QString>("destination"); // empty: none
        // Leading blanks are skipped and the text ends at the next blank, so " and more" is
        // dropped.
        QTest::newRow("OK gives the first word") << "  gw.example.net and more"
                                                 << "ok"
                                                 << "gw.example.net";
        QTest::newRow("Return is OK") << "192.0.2.7"
                                      << "return"
                                      << "192.0.2.7";
        QTest::newRow("OK on nothing") << ""
                                       << "ok"
                                       << "";
        // Four blanks hold no word, so OK comes to the same result as on an empty field.
        QTest::newRow("OK on blanks") << "    "
                                      << "ok"
                                      << "";
        QTest::newRow("Cancel drops the text") << "gw.example.net"
                                               << "cancel"
                                               << "";
        QTest::newRow("Escape is Cancel") << "gw.example.net"
                                          << "escape"
                                          << "";
        // Of 300 typed characters the first 254 are kept. The text is shortened, not refused.
        QTest::newRow("at most 254 characters")
            << QString(300, QLatin1Char('a')) << "ok" << QString(254, QLatin1Char('a'));
    }
    void closing() {
        QFETCH(QString, typed);
        QFETCH(QString, close_by);
        QFETCH(QString, destination);
        destination_history history;
        // One earlier entry lets both branches below tell an untouched history from one that
        // gained a word.
        history.add("old.example");
        destination_dialog dialog(history);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The keys go to the line edit inside the combo box, where a user's typing lands. An empty
        // text sends no keys at all.
        QTest::keyClicks(dialog.box()->lineEdit(), typed);
        // The last branch takes everything that is not ok, cancel or return, so a new row with
        // another word in close_by would press Escape.
        if (close_by == "ok")
            QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
        else if (close_by == "cancel")
            QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
        else if (close_by == "return")
            QTest::keyClick(dialog.box()->lineEdit(), Qt::Key_Return);
        else
            QTest::keyClick(dialog.box()->lineEdit(), Qt::Key_Escape);

        QVERIFY(!dialog.isVisible());
        // An empty expectation covers OK without a word as well as Cancel and Escape: all of them
        // end as Rejected and leave the history alone.
        if (destination.isEmpty()) {
            QVERIFY(!dialog.destination().has_value());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(words_of(history), QStringList{"old.example"});
            QCOMPARE(history.history_count, 1);
        } else {
            QVERIFY(dialog.destination().has_value());
            QCOMPARE(QString::fromStdString(*dialog.destination()), destination);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(words_of(history), (QStringList{destination, "old.example"}));
            QCOMPARE(history.history_count, 2);
        }
    }

    // The probe method beside the destination: shown as the settings hold it, stored only by
    // an OK that gives a destination.
    void method_data() {
        // stored is the caller's number before the dialog opens, shown the index the box must
        // start at, and after the caller's number once the dialog has closed.
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("picked"); // -1: left as shown
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("after");
        QTest::newRow("UDP picked, OK") << 0 << 1 << "gw.example" << true << 0 << 1;
        QTest::newRow("TCP shown, ICMP picked") << 2 << 0 << "gw.example" << true << 2 << 0;
        QTest::newRow("left as it was") << 1 << -1 << "gw.example" << true << 1 << 1;
        QTest::newRow("Cancel keeps it") << 0 << 2 << "gw.example" << false << 0 << 0;
        // Picking TCP SYN is not enough: without a destination OK counts as a refusal, and the
        // stored 0 stays.
        QTest::newRow("OK on nothing keeps it") << 0 << 2 << "" << true << 0 << 0;
        // The box has entries 0 to 2, so 7 falls back to index 0. The OK then writes that 0 over
        // the 7, although nobody touched the box.
        QTest::newRow("out of range shows ICMP") << 7 << -1 << "gw.example" << true << 0 << 0;
    }
    void method() {
        QFETCH(int, stored);
        QFETCH(int, picked);
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(int, shown);
        QFETCH(int, after);
        destination_history history;
        // The dialog writes through a pointer to this variable, so it is declared first and
        // outlives the dialog.
        std::int32_t method = stored;
        destination_dialog dialog(history, nullptr, hop::family_choice::ipv4, &method);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(dialog.method_box() != nullptr);
        // The index in this list is the stored number: 0 ICMP echo, 1 UDP, 2 TCP SYN. Another
        // order would change what a stored number means.
        QCOMPARE(items_of(*dialog.method_box()), (QStringList{"ICMP echo", "UDP", "TCP SYN"}));
        QCOMPARE(dialog.method_box()->currentIndex(), shown);
        // A screen reader reads a closed box's choice as its name, and tells what it is for.
        QCOMPARE(dialog.method_box()->accessibleName(), QStringLiteral("Probe method"));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(dialog.method_box());
        QVERIFY(a != nullptr);
        QCOMPARE(a->text(QAccessible::Description), QStringLiteral("How the probes of the trace are sent"));
        // The test must skip -1 here, since setCurrentIndex(-1) would clear the selection instead
        // of leaving it as shown.
        if (picked >= 0) dialog.method_box()->setCurrentIndex(picked);
        QTest::keyClicks(dialog.box()->lineEdit(), typed);
        QTest::mouseClick(ok ? dialog.ok_button() : dialog.cancel_button(), Qt::LeftButton);
        QCOMPARE(method, after);
        // Without a method to choose, there is no box for it: only the destination's and the
        // family's.
        QCOMPARE(dialog.findChildren<QComboBox*>().size(), 3);
        destination_dialog plain(history);
        QVERIFY(plain.method_box() == nullptr);
        QCOMPARE(plain.findChildren<QComboBox*>().size(), 2);
    }

    // What a screen reader calls the box and the buttons.
    void controls_have_accessible_names() {
        destination_history history;
        destination_dialog dialog(history);
        // findChildren follows the object tree, so buttons[0] is OK only while the dialog creates
        // OK before Cancel.
        const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 2);
        // The dialog has a family box too. findChild returns the first match, which has to be the
        // destination's box.
        const std::pair<QWidget*, QString> named[] = {
            {dialog.findChild<QComboBox*>(), "IP name"}, {buttons[0], "OK"}, {buttons[1], "Cancel"}};
        for (const auto& [widget, name] : named) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(a != nullptr);
            QCOMPARE(a->text(QAccessible::Name), name);
        }
    }

    // The family box starts at the family it is given and hands back the one chosen on OK;
    // Cancel leaves the caller's family as it was.
    void family_box_offers_ipv4_ipv6_and_automatic() {
        destination_history history;
        // IPv6 is the second entry, so this start tells a family that was handed in from a box
        // merely standing at its first entry.
        destination_dialog dialog(history, nullptr, hop::family_choice::ipv6);
        QComboBox* families = dialog.family_box();
        QVERIFY(families != nullptr);
        QStringList texts;
        for (int i = 0; i < families->count(); ++i) texts << families->itemText(i);
        QCOMPARE(texts, (QStringList{"IPv4", "IPv6", "Automatic"}));
        QCOMPARE(families->currentText(), QString("IPv6"));
        const std::pair<int, hop::family_choice> picks[] = {
            {0, hop::family_choice::ipv4}, {1, hop::family_choice::ipv6}, {2, hop::family_choice::automatic}};
        for (const auto& [index, family] : picks) {
            families->setCurrentIndex(index);
            // family() follows the box at once, with no OK needed. Holding a choice back on Cancel
            // shows only through ask_destination, below.
            QCOMPARE(dialog.family(), family);
        }
        // A box without an edit field tells its current entry as its name; what it is for is
        // its accessible name, which the screen reader reads with the label.
        QCOMPARE(families->accessibleName(), QString("Address family"));

        // With the method box beside it, OK hands back both choices and Cancel neither.
        for (const bool ok : {true, false}) {
            // Both start at values other than the ones picked below, so a write on Cancel would
            // show.
            hop::family_choice family = hop::family_choice::ipv4;
            std::int32_t method = 0;
            QTimer::singleShot(5000, [] {
                if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            });
            // ask_destination returns only when its dialog has closed, so the clicks are queued
            // beforehand and run inside the dialog's own event loop.
            QTimer::singleShot(0, [ok] {
                auto* shown = qobject_cast<destination_dialog*>(QApplication::activeModalWidget());
                if (shown == nullptr) return;
                shown->box()->setEditText("2001:db8::1");
                shown->family_box()->setCurrentIndex(2);
                // A missing method box then shows as a failed comparison below, not as a crash
                // inside the timer.
                if (shown->method_box() != nullptr) shown->method_box()->setCurrentIndex(2);
                QTest::mouseClick(ok ? shown->ok_button() : shown->cancel_button(), Qt::LeftButton);
            });
            const std::optional<std::string> picked = hop::ask_destination(nullptr, history, family, &method);
            QCOMPARE(picked.has_value(), ok);
            QCOMPARE(family, ok ? hop::family_choice::automatic : hop::family_choice::ipv4);
            QCOMPARE(method, ok ? 2 : 0);
        }
    }

    // Here the destination comes from the list and not from typing, and ask_destination is called
    // without a family or a method.
    void ask_destination_runs_the_dialog_modally() {
        destination_history history;
        history.add("old.example");
        history.add("newer.example");
        // Should the dialog not be found, the loop still ends and the checks below fail.
        QTimer::singleShot(5000, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<destination_dialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            dialog->box()->setCurrentIndex(1); // the older entry, from the list
            QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
        });
        const std::optional<std::string> picked = hop::ask_destination(nullptr, history);
        QVERIFY(picked.has_value());
        QCOMPARE(*picked, std::string("old.example"));
        // Choosing an old word adds it again in front and leaves its earlier entry in place, so
        // {newer, old} becomes {old, newer, old}.
        QCOMPARE(words_of(history), (QStringList{"old.example", "newer.example", "old.example"}));
    }
};

// QTEST_MAIN supplies main() with a QApplication, which widgets need. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(destination_dialog_test)
#include "destination_dialog_test.moc"
