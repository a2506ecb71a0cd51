// The dialog "Update Latitude & Longitude Resolving", driven through its real widgets
// offscreen: which rows open it, what it shows, the keystrokes it refuses, the two modes,
// and a correction going through a real update cache, location table and trace store into
// the trace output window.

#include "desktop/dialogs/location_override_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/trace_views/trace_output_window.h"
#include "desktop/trace_views/trace_row_model.h"
#include "location/cache_readers.h"
#include "location/hop_location.h"
#include "location/location_text.h"
#include "platform/qt/dialog_units.h"
#include "tracing/trace_store.h"

using namespace hop;

namespace {

const std::string deg = degree_sign;

hop_row hop_data(const std::string& name, const std::string& address, const std::string& location) {
    hop_row h;
    h.kind = row_kind::hop;
    h.name = name;
    h.address = (parse_ip_address(address) ? *parse_ip_address(address) : parse_ip6_address(address).value());
    if (location != unresolved_text) h.position = hop_position{{}, 0.0, 0.0, location_source::none, location};
    h.rtt_us = 12000;
    return h;
}

// The map the store draws on: counts its calls.
class counting_map final : public map_picture {
public:
    int draws = 0;
    int redraws = 0;
    void draw_marker(const view_state&, map_position, bool) override { ++draws; }
    void draw_route(const view_state&, map_position, map_position, bool) override { ++draws; }
    void draw_label(const view_state&, std::string_view, int, map_position, colour_t, bool) override { ++draws; }
    void redraw_map() override { ++redraws; }
};

std::string contents_of(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string text_of(const QString& s) { return s.toStdString(); }

// Runs `drive` on the modal dialog (or box) once it is up, from the event loop that shows it.
// The timer is gone once it has run; the caller deletes it when no modal window came.
QPointer<QTimer> when_modal(std::function<void(QWidget*)> drive) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, drive] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            drive(modal);
        }
    });
    timer->start();
    return timer;
}

} // namespace

class location_override_dialog_test : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    std::unique_ptr<location_table> table_;
    std::vector<city_t> cities_;
    std::vector<QString> questions_;
    bool answer_ = true;
    int beeps_ = 0;
    std::vector<std::string> errors_;
    int shows_ = 0;
    int defers_ = 0;
    std::function<bool()> show_;

    QString cache_path() const { return dir_.filePath(QStringLiteral("cache_files/update.cache")); }

    override_context context() {
        override_context c(*table_);
        c.cities = cities_.empty() ? nullptr : &cities_.front();
        c.update_cache_path = cache_path().toStdString();
        c.show_plotted_trace = [this] {
            ++shows_;
            return show_ ? show_() : true;
        };
        c.defer_show_plotted_trace = [this] { ++defers_; };
        c.show_error = [this](std::string_view m) { errors_.emplace_back(m); };
        c.ask = [this](QWidget*, const QString& q) {
            questions_.push_back(q);
            return answer_;
        };
        c.beep = [this] { ++beeps_; };
        return c;
    }

    city_place_store places_;
    const city_place* place(const char* country, const char* region) {
        return &places_.emplace_back(city_place{country, region});
    }

    void set_cities(std::vector<city_t> cities) {
        cities_ = std::move(cities);
        for (std::size_t i = 0; i + 1 < cities_.size(); ++i) cities_[i].next = &cities_[i + 1];
    }

    static void retype(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        table_ = std::make_unique<location_table>();
        QFile::remove(cache_path());
        questions_.clear();
        errors_.clear();
        answer_ = true;
        beeps_ = shows_ = defers_ = 0;
        show_ = nullptr;
        set_cities({});
    }

    // Double-clicking a row of the real output window: which rows open the dialog.
    void rows_that_open_it_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("opens");
        QTest::newRow("first row") << 0 << false;
        QTest::newRow("hop") << 1 << true;
        QTest::newRow("timeout row") << 2 << false;
        QTest::newRow("error row") << 3 << false;
        QTest::newRow("a hop named Done is a hop") << 4 << true;
        QTest::newRow("Done row") << 5 << false;
    }
    void rows_that_open_it() {
        QFETCH(int, row);
        QFETCH(bool, opens);
        std::array<std::int32_t, 4> widths{200, 200, 200, 200};
        trace_output_window rows(widths);
        rows.setGeometry(0, 0, 800, 200);
        rows.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rows));
        auto add = [&](const hop_row& h) {
            hop_t hop;
            static_cast<hop_row&>(hop) = h;
            rows.add_hop_row(hop);
        };
        add(hop_data("first.example", "192.0.2.1", unresolved_text));
        add(hop_data("second.example", "192.0.2.2", unresolved_text));
        rows.add_message_row(timed_out_text, colour_red, row_kind::timeout);
        rows.add_message_row("Can't send probe: Network is unreachable", colour_red, row_kind::message);
        add(hop_data("Done", "192.0.2.5", unresolved_text));
        rows.add_message_row(done_text, colour_blue, row_kind::done);

        override_context ctx = context();
        std::vector<override_outcome> outcomes;
        QString shown_host;
        QObject::connect(&rows, &trace_output_window::row_picked, &rows,
                         [&](int index) { outcomes.push_back(run_location_override(&rows, rows, index, ctx)); });
        // Any dialog that comes is cancelled, so a wrong opening fails instead of hanging.
        QPointer<QTimer> watch = when_modal([&](QWidget* modal) {
            auto* dialog = qobject_cast<location_override_dialog*>(modal);
            QVERIFY(dialog != nullptr);
            shown_host = dialog->host_field()->text();
            QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
        });
        QTreeView& view = *rows.view();
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.model()->index(row, 0)).center());
        QCOMPARE(rows.picked_row(), row);
        QCOMPARE(outcomes.size(), std::size_t{1});
        QCOMPARE(outcomes[0], opens ? override_outcome::cancelled : override_outcome::not_opened);
        delete watch.data();
        QCOMPARE(shown_host, opens ? QString::fromStdString(rows.row(row).cells[0]) : QString());
        QVERIFY(questions_.empty());
        QVERIFY(!QFile::exists(cache_path()));
    }

    void shows_the_rows_position_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("old_latitude");
        QTest::addColumn<QString>("old_longitude");
        QTest::addColumn<QString>("latitude");
        QTest::addColumn<QString>("longitude");
        QTest::addColumn<bool>("north");
        QTest::addColumn<bool>("east");
        QTest::newRow("unresolved") << "Unresolved"
                                    << "Unresolved"
                                    << "Unresolved"
                                    << "0.00"
                                    << "0.00" << true << true;
        QTest::newRow("south east") << QString::fromStdString("   37.87" + deg + " South,   145.14" + deg + " East")
                                    << QString::fromStdString("   37.87" + deg + " South")
                                    << QString::fromStdString("  145.14" + deg + " East") << "37.87"
                                    << "145.14" << false << true;
        QTest::newRow("north west") << QString::fromStdString("    5.50" + deg + " North,     0.25" + deg + " West")
                                    << QString::fromStdString("    5.50" + deg + " North")
                                    << QString::fromStdString("    0.25" + deg + " West") << "5.50"
                                    << "0.25" << true << false;
    }
    void shows_the_rows_position() {
        QFETCH(QString, location);
        QFETCH(QString, old_latitude);
        QFETCH(QString, old_longitude);
        QFETCH(QString, latitude);
        QFETCH(QString, longitude);
        QFETCH(bool, north);
        QFETCH(bool, east);
        override_context ctx = context();
        location_override_dialog dialog(make_hop_row(hop_data("gw.example.net", "192.0.2.7", text_of(location))), ctx);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Update Latitude & Longitude Resolving"));
        QCOMPARE(dialog.host_field()->text(), QStringLiteral("gw.example.net"));
        QVERIFY(dialog.host_field()->isReadOnly());
        QCOMPARE(dialog.old_latitude_label()->text(), old_latitude);
        QCOMPARE(dialog.old_longitude_label()->text(), old_longitude);
        QCOMPARE(dialog.latitude_field()->text(), latitude);
        QCOMPARE(dialog.longitude_field()->text(), longitude);
        QCOMPARE(dialog.north_button()->isChecked(), north);
        QCOMPARE(dialog.south_button()->isChecked(), !north);
        QCOMPARE(dialog.east_button()->isChecked(), east);
        QCOMPARE(dialog.west_button()->isChecked(), !east);
        QVERIFY(dialog.by_position_button()->isChecked());
        QVERIFY(!dialog.by_city_button()->isChecked());
        QVERIFY(dialog.latitude_field()->isEnabled());
        QVERIFY(!dialog.city_list()->isEnabled());
        QVERIFY(dialog.ok_button()->isDefault());

        // OK without a change closes without asking or writing.
        QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.outcome(), location_override_dialog::result_kind::unchanged);
        QVERIFY(questions_.empty());
        QVERIFY(!QFile::exists(cache_path()));
        QCOMPARE(shows_, 0);
    }

    // Keystrokes into the new latitude or longitude, the field emptied first.
    void keystrokes_data() {
        QTest::addColumn<bool>("latitude");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("beeps");
        QTest::newRow("latitude 45.5") << true << "45.5"
                                       << "45.5" << 0;
        QTest::newRow("latitude second dot") << true << "1.5."
                                             << "1.5" << 1;
        QTest::newRow("latitude letter") << true << "4a2"
                                         << "42" << 1;
        QTest::newRow("latitude 99") << true << "99"
                                     << "9" << 1;
        QTest::newRow("latitude 90") << true << "90"
                                     << "90" << 0;
        QTest::newRow("latitude minus") << true << "-5"
                                        << "5" << 1;
        QTest::newRow("latitude ten characters") << true << "0000000001"
                                                 << "000000000" << 1;
        QTest::newRow("longitude 180") << false << "180"
                                       << "180" << 0;
        QTest::newRow("longitude 181") << false << "181"
                                       << "18" << 1;
        QTest::newRow("longitude 180.5") << false << "180.5"
                                         << "180." << 1;
    }
    void keystrokes() {
        QFETCH(bool, latitude);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(int, beeps);
        override_context ctx = context();
        location_override_dialog dialog(make_hop_row(hop_data("gw", "192.0.2.7", unresolved_text)), ctx);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* field = latitude ? dialog.latitude_field() : dialog.longitude_field();
        QVERIFY(!dialog.position_changed());
        retype(field, typed);
        QCOMPARE(field->text(), kept);
        QCOMPARE(beeps_, beeps);
        QCOMPARE(field->cursorPosition(), static_cast<int>(kept.size()));
        QVERIFY(dialog.position_changed());
    }

    // The decimal separator of the locale is taken as typed and read as the decimal point, and
    // so are '.' and ',' in any locale; a second separator is refused with a beep. The
    // dialog's own numbers are shown with the locale's separator. Nothing typed after a
    // separator is lost.
    void decimal_separator_of_the_locale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<QString>("shown_zero"); // the field of an unresolved hop before typing
        QTest::addColumn<QString>("written");    // the latitude in the update cache
        QTest::newRow("de: comma") << "de_DE"
                                   << "48,5"
                                   << "48,5" << 0 << "0,00"
                                   << "48.5";
        QTest::newRow("de: point") << "de_DE"
                                   << "48.5"
                                   << "48.5" << 0 << "0,00"
                                   << "48.5";
        QTest::newRow("de: second separator") << "de_DE"
                                              << "4,5.5"
                                              << "4,55" << 1 << "0,00"
                                              << "4.55";
        QTest::newRow("de: over 90") << "de_DE"
                                     << "90,5"
                                     << "90," << 1 << "0,00"
                                     << "90.";
        QTest::newRow("en: comma") << "en_US"
                                   << "48,5"
                                   << "48,5" << 0 << "0.00"
                                   << "48.5";
        QTest::newRow("en: second separator") << "en_US"
                                              << "4.5,5"
                                              << "4.55" << 1 << "0.00"
                                              << "4.55";
        QTest::newRow("en: point") << "en_US"
                                   << "48.5"
                                   << "48.5" << 0 << "0.00"
                                   << "48.5";
    }
    void decimal_separator_of_the_locale() {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(int, beeps);
        QFETCH(QString, shown_zero);
        QFETCH(QString, written);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        struct restore {
            QLocale locale;
            ~restore() { QLocale::setDefault(locale); }
        } back{before};
        override_context ctx = context();
        location_override_dialog dialog(make_hop_row(hop_data("gw", "192.0.2.7", unresolved_text)), ctx);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.latitude_field()->text(), shown_zero);
        retype(dialog.latitude_field(), typed);
        QCOMPARE(dialog.latitude_field()->text(), kept);
        QCOMPARE(beeps_, beeps);
        retype(dialog.longitude_field(), QStringLiteral("7"));
        QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
        QCOMPARE(questions_.size(), std::size_t{1});
        QCOMPARE(questions_[0], QString::fromStdString("Are you sure you want to set gw to " + text_of(written) + deg +
                                                       " North 7" + deg + " East?"));
        QCOMPARE(contents_of(cache_path()), "192.0.2.7 gw " + text_of(written) + " n 7 e\n");
    }

    // What a screen reader calls each control the keyboard reaches.
    void controls_have_accessible_names() {
        override_context ctx = context();
        location_override_dialog dialog(make_hop_row(hop_data("gw", "192.0.2.7", unresolved_text)), ctx);
        const std::vector<std::pair<QWidget*, QString>> named = {
            {dialog.host_field(), "IP name"},
            {dialog.by_position_button(), "Latitude and Longitude"},
            {dialog.by_city_button(), "City Location"},
            {dialog.latitude_field(), "New latitude"},
            {dialog.north_button(), "North"},
            {dialog.south_button(), "South"},
            {dialog.longitude_field(), "New longitude"},
            {dialog.east_button(), "East"},
            {dialog.west_button(), "West"},
            {dialog.city_list(), "City"},
            {dialog.ok_button(), "OK"},
            {dialog.cancel_button(), "Cancel"},
        };
        for (const auto& [widget, name] : named) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(a != nullptr);
            QCOMPARE(a->text(QAccessible::Name), name);
        }
    }

    // A refused keystroke in the middle of the text leaves the rest and the caret where they were.
    void refused_keystroke_in_the_middle() {
        override_context ctx = context();
        location_override_dialog dialog(make_hop_row(hop_data("gw", "192.0.2.7", unresolved_text)), ctx);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* field = dialog.latitude_field();
        retype(field, QStringLiteral("12.5"));
        field->setCursorPosition(1);
        QTest::keyClick(field, Qt::Key_Period);
        QCOMPARE(field->text(), QStringLiteral("12.5"));
        QCOMPARE(field->cursorPosition(), 1);
        QTest::keyClick(field, Qt::Key_9); // 192.5: over 90
        QCOMPARE(field->text(), QStringLiteral("12.5"));
        QTest::keyClick(field, Qt::Key_Delete); // 1.5
        QCOMPARE(field->text(), QStringLiteral("1.5"));
        QCOMPARE(beeps_, 2);
    }

    // A correction made with the keyboard alone: Tab from field to field, the arrows between
    // the hemispheres, Return for OK.
    void driven_by_the_keyboard() {
        override_context ctx = context();
        location_override_dialog dialog(make_hop_row(hop_data("gw", "192.0.2.7", unresolved_text)), ctx);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.latitude_field());
        auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
        key(Qt::Key_Backspace);
        key(Qt::Key_Backspace);
        key(Qt::Key_Backspace);
        key(Qt::Key_Backspace);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.north_button());
        key(Qt::Key_Down);
        QVERIFY(dialog.south_button()->isChecked());
        key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.longitude_field());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5")); // Tab selected the whole text
        key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.east_button());
        key(Qt::Key_Down);
        QVERIFY(dialog.west_button()->isChecked());
        key(Qt::Key_Return);
        QCOMPARE(questions_.size(), std::size_t{1});
        QCOMPARE(contents_of(cache_path()), std::string("192.0.2.7 gw 12 s 5 w\n"));
        QVERIFY(!dialog.isVisible());
    }

    void modes_switch_the_controls() {
        set_cities({{nullptr, "Sydney", -33.867, 151.207, 0, 0, nullptr}});
        override_context ctx = context();
        location_override_dialog dialog(make_hop_row(hop_data("gw", "192.0.2.7", unresolved_text)), ctx);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.position_widgets().size(), std::size_t{13});
        for (QWidget* w : dialog.position_widgets()) QVERIFY(w->isEnabled());
        QVERIFY(!dialog.city_box()->isEnabled());

        QTest::mouseClick(dialog.by_city_button(), Qt::LeftButton);
        QVERIFY(dialog.by_city_button()->isChecked());
        QVERIFY(!dialog.by_position_button()->isChecked());
        QVERIFY(dialog.position_changed());
        for (QWidget* w : dialog.position_widgets()) QVERIFY(!w->isEnabled());
        QVERIFY(dialog.city_box()->isEnabled());
        QVERIFY(dialog.city_list()->isEnabled());
        // The three pairs of radio buttons are apart: the mode did not move the hemispheres.
        QVERIFY(dialog.north_button()->isChecked());
        QVERIFY(dialog.east_button()->isChecked());

        // No city chosen: OK closes without asking.
        QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.outcome(), location_override_dialog::result_kind::unchanged);
        QVERIFY(questions_.empty());

        location_override_dialog again(make_hop_row(hop_data("gw", "192.0.2.7", unresolved_text)), ctx);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTest::mouseClick(again.by_city_button(), Qt::LeftButton);
        QTest::mouseClick(again.by_position_button(), Qt::LeftButton);
        for (QWidget* w : again.position_widgets()) QVERIFY(w->isEnabled());
        QVERIFY(!again.city_list()->isEnabled());
        // A mode click counts as a change: OK asks.
        answer_ = false;
        QTest::mouseClick(again.ok_button(), Qt::LeftButton);
        QCOMPARE(questions_.size(), std::size_t{1});
        QVERIFY(again.isVisible()); // No keeps the dialog open
    }

    void city_is_cut_not_rounded() {
        set_cities({{nullptr, "sao_Paulo", -23.55, -46.633, 0, 0, nullptr},
                    {nullptr, "Sydney", -33.867, 151.207, 0, 0, nullptr},
                    {nullptr, "Abu_Dhabi", 24 + 28 / 60.0, 54 + 22 / 60.0, 0, 0, nullptr}});
        override_context ctx = context();
        location_override_dialog dialog(make_hop_row(hop_data("gw.example.net", "192.0.2.7", unresolved_text)), ctx);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QListWidget* list = dialog.city_list();
        QCOMPARE(list->count(), 3);
        // Sorted as a list box sorts, without regard to case; blanks for the underscores.
        QCOMPARE(list->item(0)->text(), QStringLiteral("Abu Dhabi"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("sao Paulo"));
        QCOMPARE(list->item(2)->text(), QStringLiteral("Sydney"));

        QTest::mouseClick(dialog.by_city_button(), Qt::LeftButton);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
        QCOMPARE(list->selectedItems().size(), 1);

        // No: nothing written, the dialog stays.
        answer_ = false;
        QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
        const QString question = QString::fromStdString("Are you sure you want to set gw.example.net to 33.86" + deg +
                                                        " South 151.20" + deg + " East?");
        QCOMPARE(questions_.size(), std::size_t{1});
        QCOMPARE(questions_[0], question);
        QVERIFY(dialog.isVisible());
        QVERIFY(!QFile::exists(cache_path()));
        QVERIFY(table_->find_entry("192.0.2.7") == nullptr);

        answer_ = true;
        QTest::keyClick(list, Qt::Key_Return); // Return is OK
        QCOMPARE(questions_.size(), std::size_t{2});
        QCOMPARE(questions_[1], question);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.outcome(), location_override_dialog::result_kind::corrected);
        QCOMPARE(contents_of(cache_path()), std::string("192.0.2.7 gw.example.net 33.86 s 151.20 e\n"));
        const entry_t* e = table_->find_entry("192.0.2.7");
        QVERIFY(e != nullptr);
        QCOMPARE(e->latitude, 33.86);
        QCOMPARE(QString::fromLatin1(e->lat_hemisphere), QStringLiteral("South"));
        QCOMPARE(e->longitude, 151.20);
        QCOMPARE(QString::fromLatin1(e->lon_hemisphere), QStringLiteral("East"));
        QCOMPARE(shows_, 1);
        QCOMPARE(defers_, 0);
    }

    // Cities of one name are told apart by their region and country, and where those are
    // alike too, by their positions; the city picked is the one its line names.
    void cities_of_one_name_are_told_apart() {
        set_cities(
            {{nullptr, "Suzhou", 33 + 38 / 60.0, 116 + 59 / 60.0, 0, 0, place("China", "")},
             {nullptr, "Springfield", 37 + 13 / 60.0, -(93 + 18 / 60.0), 0, 0, place("United_States", "Missouri")},
             {nullptr, "Rio_de_Janeiro", -(22 + 54 / 60.0), -(43 + 11 / 60.0), 0, 0, place("Brazil", "")},
             {nullptr, "Suzhou", 31 + 18 / 60.0, 120 + 36 / 60.0, 0, 0, place("China", "")},
             {nullptr, "Springfield", 42 + 6 / 60.0, -(72 + 35 / 60.0), 0, 0, place("United_States", "Massachusetts")},
             {nullptr, "Nowhere", 1, 2, 0, 0, nullptr},
             {nullptr, "springfield", 39.8, -89.65, 0, 0, place("United_States", "Missouri")}});
        override_context ctx = context();
        location_override_dialog dialog(make_hop_row(hop_data("gw", "192.0.2.7", unresolved_text)), ctx);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QListWidget* list = dialog.city_list();
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
        const QStringList expected = {
            "Nowhere",
            "Rio de Janeiro, Brazil",
            "Springfield, Massachusetts, United States",
            "Springfield, Missouri, United States (37.21 N, 93.30 W)",
            "springfield, Missouri, United States (39.80 N, 89.65 W)",
            "Suzhou, China (33.63 N, 116.98 E)",
            "Suzhou, China (31.30 N, 120.60 E)",
        };
        QCOMPARE(shown, expected);
        QCOMPARE(list->item(6)->toolTip(), expected[6]);

        QTest::mouseClick(dialog.by_city_button(), Qt::LeftButton);
        list->setCurrentRow(6);
        QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
        QCOMPARE(questions_.size(), std::size_t{1});
        QCOMPARE(questions_[0], QString::fromStdString("Are you sure you want to set gw to 31.30" + deg +
                                                       " North 120.60" + deg + " East?"));
    }

    // A hop of either family is corrected by the address it shows: an IPv6 hop by the line of
    // its /128 prefix, which the table takes at once and the next start reads back.
    void corrects_a_hop_of_either_family_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("neighbour");
        QTest::addColumn<QString>("line");
        const QString prefix =
            QStringLiteral("7.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa");
        QTest::newRow("IPv4") << "192.0.2.7"
                              << "gw"
                              << "192.0.2.8"
                              << "192.0.2.7 gw 10.5 n 20.25 w\n";
        QTest::newRow("IPv6") << "2001:db8::7"
                              << "r6.example"
                              << "2001:db8::8" << prefix + " r6.example 10.5 n 20.25 w\n";
        QTest::newRow("IPv6 without a name") << "2001:db8::7"
                                             << ""
                                             << "2001:db8::6" << prefix + " 2001:db8::7 10.5 n 20.25 w\n";
    }
    void corrects_a_hop_of_either_family() {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QFETCH(QString, neighbour);
        QFETCH(QString, line);
        override_context ctx = context();
        location_override_dialog dialog(make_hop_row(hop_data(text_of(name), text_of(address), unresolved_text)), ctx);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QString shown_name = name.isEmpty() ? address : name;
        QCOMPARE(dialog.host_field()->text(), shown_name);
        retype(dialog.latitude_field(), QStringLiteral("10.5"));
        retype(dialog.longitude_field(), QStringLiteral("20.25"));
        QTest::mouseClick(dialog.west_button(), Qt::LeftButton);
        QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.outcome(), location_override_dialog::result_kind::corrected);
        QVERIFY(errors_.empty());
        QCOMPARE(questions_.size(), std::size_t{1});
        QCOMPARE(questions_[0], "Are you sure you want to set " + shown_name +
                                    QString::fromStdString(" to 10.5" + deg + " North 20.25" + deg + " West?"));
        QCOMPARE(contents_of(cache_path()), text_of(line));
        QCOMPARE(shows_, 1);

        const ip_address hop = hop_data("", text_of(address), unresolved_text).address;
        const entry_t* now = table_->find_entry(hop);
        QVERIFY(now != nullptr);
        QCOMPARE(now->from, cache_file::correction);
        QCOMPARE(now->latitude, 10.5);
        QCOMPARE(std::string(now->lon_hemisphere), std::string(west_word));
        QVERIFY(table_->find_entry(hop_data("", text_of(neighbour), unresolved_text).address) == nullptr);

        location_table restarted;
        silent_load_progress quiet;
        load_update_cache(restarted, text_of(cache_path()), quiet);
        const entry_t* read = restarted.find_entry(hop);
        QVERIFY(read != nullptr);
        QCOMPARE(std::string(read->name), text_of(shown_name));
        QCOMPARE(location_text(*read), "   10.50" + deg + " North,    20.25" + deg + " West");
        QCOMPARE(restarted.size(), std::size_t{1});
    }

    // An emptied field goes into the update cache as "0", so the line keeps its six fields.
    void emptied_field_is_written_as_zero() {
        override_context ctx = context();
        location_override_dialog dialog(make_hop_row(hop_data("gw", "192.0.2.7", unresolved_text)), ctx);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        retype(dialog.latitude_field(), QString());
        retype(dialog.longitude_field(), QStringLiteral("12.5"));
        QTest::mouseClick(dialog.south_button(), Qt::LeftButton);
        QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
        QCOMPARE(questions_.size(), std::size_t{1});
        QCOMPARE(questions_[0],
                 QString::fromStdString("Are you sure you want to set gw to 0" + deg + " South 12.5" + deg + " East?"));
        QCOMPARE(contents_of(cache_path()), std::string("192.0.2.7 gw 0 s 12.5 e\n"));
        location_table next;
        silent_load_progress quiet;
        load_update_cache(next, text_of(cache_path()), quiet);
        const entry_t* e = next.find_entry("192.0.2.7");
        QVERIFY(e != nullptr);
        QCOMPARE(e->longitude, 12.5);
    }

    // The update cache cannot be opened: the user is told, the table still takes the
    // correction and the trace is shown again.
    void unwritable_cache_is_told() {
        { std::ofstream(text_of(dir_.filePath(QStringLiteral("blocked")))) << "a file, not a folder"; }
        override_context ctx = context();
        ctx.update_cache_path = text_of(dir_.filePath(QStringLiteral("blocked/update.cache")));
        location_override_dialog dialog(make_hop_row(hop_data("gw", "192.0.2.9", unresolved_text)), ctx);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        retype(dialog.latitude_field(), QStringLiteral("1"));
        QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(errors_.size(), std::size_t{1});
        QVERIFY2(errors_[0].find("Can't open " + ctx.update_cache_path + " for appending") != std::string::npos,
                 errors_[0].c_str());
        QVERIFY(table_->find_entry("192.0.2.9") != nullptr);
        QCOMPARE(shows_, 1);
    }

    // The question box: captioned "Hopscope", Yes the default, Escape answers No.
    void question_box_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Return is Yes") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape is No") << int(Qt::Key_Escape) << false;
    }
    void question_box() {
        QFETCH(int, key);
        QFETCH(bool, yes);
        QString title, text;
        bool question_icon = false, yes_default = false;
        when_modal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            title = box->windowTitle();
            text = box->text();
            question_icon = box->icon() == QMessageBox::Question;
            yes_default = box->defaultButton() == box->button(QMessageBox::Yes);
            QTest::keyClick(box, static_cast<Qt::Key>(key));
        });
        QCOMPARE(ask_yes_no(nullptr, QStringLiteral("Are you sure?")), yes);
        QCOMPARE(title, QStringLiteral("Hopscope"));
        QCOMPARE(text, QStringLiteral("Are you sure?"));
        QVERIFY(question_icon);
        QVERIFY(yes_default);
    }

    void laid_out_in_dialog_units() {
        override_context ctx = context();
        location_override_dialog dialog(make_hop_row(hop_data("gw", "192.0.2.7", unresolved_text)), ctx);
        const dialog_base_units units = font_base_units(dialog.fontMetrics());
        QCOMPARE(dialog.size(), dialog_units_size(units, 358, 215));
        QCOMPARE(dialog.ok_button()->geometry(), dialog_units_rect(units, 121, 185, 50, 14));
        QCOMPARE(dialog.cancel_button()->geometry(), dialog_units_rect(units, 185, 185, 50, 14));
        QCOMPARE(dialog.city_list()->geometry(), dialog_units_rect(units, 203, 83, 118, 74));
        QCOMPARE(dialog.position_box()->title(), QStringLiteral("Latitude and Longitude"));
        QCOMPARE(dialog.city_box()->title(), QStringLiteral("City Location"));
    }

    // The whole road: the row of a stored trace is corrected, the row shows the new position at
    // once, the update cache keeps it, and a new trace through the same address uses it.
    void correction_shows_at_once_and_holds_for_new_traces() {
        std::array<std::int32_t, 4> widths{200, 200, 200, 200};
        trace_output_window rows(widths);
        rows.setGeometry(0, 0, 900, 200);
        rows.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rows));
        view_state view;
        busy_state busy;
        location_resolver resolver(*table_, nullptr);
        counting_map map;
        no_windows others;
        trace_store store(view, busy, resolver, store_sinks{rows, others, map, others});
        table_->add_entry("198.51.100.1", "first", 10, "North", 20, "East");

        auto trace_to = [&](const char* destination) {
            store.begin_trace_build();
            store.append_trace_name(destination);
            for (const char* address : {"198.51.100.1", "192.0.2.77"}) {
                hop_t hop;
                hop.kind = row_kind::hop;
                hop.name = std::string("gw-") + address;
                hop.address = parse_ip_address(address).value();
                hop.rtt_us = 12000;
                store.add_hop(std::move(hop), false);
            }
            store.add_message(done_text, colour_blue, row_kind::done);
            store.finish_trace();
        };
        trace_to("dest.example");
        QCOMPARE(rows.row_total(), 3);
        QCOMPARE(QString::fromStdString(rows.row(1).cells[2]), QStringLiteral("Unresolved"));

        int selected = 0; // the trace list's selection
        override_context ctx = context();
        show_ = [&] { return store.rebuild_trace_at(selected) != rebuild_status::busy; };
        QObject::connect(&rows, &trace_output_window::row_picked, &rows,
                         [&](int index) { run_location_override(&rows, rows, index, ctx); });

        auto correct_row_one = [&](const QString& lat, const QString& lon) {
            when_modal([&, lat, lon](QWidget* modal) {
                auto* dialog = qobject_cast<location_override_dialog*>(modal);
                QVERIFY(dialog != nullptr);
                retype(dialog->latitude_field(), lat);
                retype(dialog->longitude_field(), lon);
                QTest::mouseClick(dialog->west_button(), Qt::LeftButton);
                QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
            });
            QTreeView& tree = *rows.view();
            QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {},
                               tree.visualRect(tree.model()->index(1, 2)).center());
        };

        // While a trace is being written, the rebuild waits for its end: the rows and the
        // chain stay as the worker left them, and the main window is asked to rebuild later.
        store.begin_writing();
        correct_row_one(QStringLiteral("10.5"), QStringLiteral("20.25"));
        QCOMPARE(questions_.size(), std::size_t{1});
        QCOMPARE(shows_, 1);
        QCOMPARE(defers_, 1);
        QCOMPARE(QString::fromStdString(rows.row(1).cells[2]), QStringLiteral("Unresolved"));
        QCOMPARE(map.redraws, 0);
        QVERIFY(table_->find_entry("192.0.2.77") != nullptr);
        store.end_writing();
        // The trace ended: the main window runs the deferred request.
        QVERIFY(show_());
        const std::string first = "   10.50" + deg + " North,    20.25" + deg + " West";
        QCOMPARE(rows.row(1).cells[2], first);
        QCOMPARE(map.redraws, 1);

        // Idle: the row shows the correction as soon as the dialog closes.
        correct_row_one(QStringLiteral("11.25"), QStringLiteral("21.5"));
        const std::string corrected = "   11.25" + deg + " North,    21.50" + deg + " West";
        QCOMPARE(questions_.size(), std::size_t{2});
        QCOMPARE(questions_[1], QString::fromStdString("Are you sure you want to set gw-192.0.2.77 to 11.25" + deg +
                                                       " North 21.5" + deg + " West?"));
        QCOMPARE(shows_, 2);
        QCOMPARE(defers_, 1);
        QCOMPARE(rows.row_total(), 3);
        QCOMPARE(rows.row(1).cells[2], corrected);
        QCOMPARE(rows.row(0).cells[2], "   10.00" + deg + " North,    20.00" + deg + " East");
        QCOMPARE(rows.row(2).data.kind, row_kind::done);
        QCOMPARE(map.redraws, 2);
        QCOMPARE(contents_of(cache_path()),
                 std::string("192.0.2.77 gw-192.0.2.77 10.5 n 20.25 w\n192.0.2.77 gw-192.0.2.77 11.25 n 21.5 w\n"));

        // A new trace through the same address.
        trace_to("other.example");
        QCOMPARE(rows.row(1).cells[2], corrected);
        QCOMPARE(rows.row(1).data.position->latitude, 11.25);
        QCOMPARE(rows.row(1).data.position->longitude, -21.5);

        // And after a restart, from the update cache.
        location_table restarted;
        silent_load_progress quiet;
        load_update_cache(restarted, text_of(cache_path()), quiet);
        const entry_t* e = restarted.find_entry("192.0.2.77");
        QVERIFY(e != nullptr);
        QCOMPARE(location_text(*e), corrected);
    }
};

QTEST_MAIN(location_override_dialog_test)
#include "location_override_dialog_test.moc"
