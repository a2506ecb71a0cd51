// The settings store against real INI files in a temporary folder.

#include "desktop/settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

namespace {

using hop::settings_t;
using hop::view_state;

// Runs the settings functions against files written byte by byte and checks what is read, what is
// written back and which files are left alone. A typical test writes a text, loads it into a
// loaded, compares it through switches() or held(), then saves and reads the file again, either by
// a second load or through QSettings as an independent reader. The slots share one temporary
// folder, so each needs file names of its own, and the name "no such file" must stay unused
// because loading it is how tests get the defaults of new settings. Later slots cover the menu
// marks, the probing choice and the choice of the file's path.
constexpr std::int32_t screen_width = 1280;
constexpr std::int32_t screen_height = 1024;
// Two screens side by side: the most a window may take.
constexpr hop::screen_room room{screen_width, screen_height, 2560, 1440};

// What load_settings fills and save_settings takes. Some tests save one that was never loaded,
// which then holds its initial values and no screen limits.
struct loaded {
    view_state view;
    settings_t settings;
};

// Globe mode, cities, coastlines, boundaries, rivers, DNS LOC records, fast mode, fit map,
// smooth drawing.
std::array<int, 9> switches(const loaded& l) {
    // The order of this array is a contract: the names and the switch cases in
    // each_switch_saved_on_its_own and the literal in no_file_gives_every_default index by it, so
    // they have to change together.
    const hop::options_t& o = l.view.options;
    return {l.view.view.snapshot().globe_mode,
            o.show_cities,
            o.show_coastlines,
            o.show_boundaries,
            o.show_rivers,
            o.use_loc_records,
            l.settings.fast_mode,
            l.settings.fit_map,
            l.settings.smooth_drawing};
}

// Passes the fixed screens, so tests do not depend on the machine's display: a window defaults to
// 1280 by 1024 and may be stored up to 2560 by 1440.
hop::settings_status load(const QString& file, loaded& out) {
    return hop::load_settings(file, out.view, out.settings, room);
}

// The value held under the settings name `name`.
int held(const loaded& l, const QString& name) {
    // Takes the names as they read once decoded, with blanks and not %20.
    const hop::options_t& o = l.view.options;
    const std::map<QString, int> by_name = {
        {"Globe Mode", l.view.view.snapshot().globe_mode},
        {"Display Cities", o.show_cities},
        {"Display Coastlines", o.show_coastlines},
        {"Display Political Boundaries", o.show_boundaries},
        {"Display Rivers", o.show_rivers},
        {"RFC 1876", o.use_loc_records},
        {"Fast Mode", l.settings.fast_mode},
        {"Fit Map", l.settings.fit_map},
        {"Smooth Drawing", l.settings.smooth_drawing},
        {"Main Window Width", l.settings.main_window_width},
        {"Main Window Height", l.settings.main_window_height},
        {"Output 0", l.settings.output_column_widths[0]},
        {"Output 1", l.settings.output_column_widths[1]},
        {"Output 2", l.settings.output_column_widths[2]},
        {"Output 3", l.settings.output_column_widths[3]},
        {"Output Height", l.settings.output_height},
        {"Probe Method", l.settings.probe_method},
        {"Probe Port", l.settings.probe_port},
    };
    const auto found = by_name.find(name);
    // No row expects -999, so a misspelt name in the test data fails instead of passing by chance.
    return found == by_name.end() ? -999 : found->second;
}

// A file that cannot be opened gives the same empty result as an empty file, so compare with
// content that is not empty when the file's presence matters.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A failed QVERIFY returns from this helper and not from the calling test, which is marked as
// failed but runs on. The file is opened without text translation, so \r\n and zero bytes reach it
// unchanged.
void write_file(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Keeps the last state given for each id, not the order or number of calls. Because the ids are
// map keys, a test can also tell an item that was unchecked from one that was never touched.
class recorded_checks : public hop::menu_state {
public:
    void check_item(int id, bool checked) override { checks[id] = checked; }
    void enable_item(int id, bool enabled) override { enables[id] = enabled; }
    std::map<int, bool> checks;
    std::map<int, bool> enables;
};

} // namespace

class settings_store_test : public QObject {
    Q_OBJECT
private:
    // Deleted with its contents when the test object goes. It outlives the single slots, so a file
    // made in one is still there in the next.
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // A file of its own for each data row (QSettings, which the tests read files with too,
    // keeps what it parsed of a file and takes a rewrite of the same size within the same
    // millisecond for the same file).
    QString row_file() const {
        // Gives for instance "stored_value_reads-width_0.conf". Tags have to be unique within a
        // slot even after blanks become underscores, and must hold no slash, which would name a
        // folder that write_file does not make.
        return dir_.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                             QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')) +
                             QStringLiteral(".conf"));
    }

private slots:
    void no_file_gives_every_default() {
        const QString file = path("none/hopscope.conf");
        loaded l;
        QCOMPARE(load(file, l), hop::settings_status::absent);
        QCOMPARE(l.settings.main_window_width, screen_width);
        QCOMPARE(l.settings.main_window_height, screen_height);
        // The side panel's 205 pixels come off the window and the four columns share the rest in
        // whole pixels: (1280 - 205) / 4 = 268.
        for (std::int32_t w : l.settings.output_column_widths) QCOMPARE(w, (screen_width - 205) / 4);
        QCOMPARE(l.settings.output_height, 120);
        // New settings trace fast, fit the map and smooth it.
        QCOMPARE(switches(l), (std::array<int, 9>{0, 0, 1, 1, 1, 1, 1, 1, 1}));
        // Reading creates nothing.
        QVERIFY(!QFile::exists(file));
        // The missing parent folder must not appear either: loading leaves the disk as it was.
        QVERIFY(!QFile::exists(path("none")));

        // No path at all (no home folder to put it in): the same defaults, and nothing saved.
        loaded nowhere;
        QCOMPARE(load(QString(), nowhere), hop::settings_status::no_path);
        QCOMPARE(nowhere.settings.main_window_width, screen_width);
        QCOMPARE(switches(nowhere), switches(l));
        QCOMPARE(hop::save_settings(QString(), nowhere.view, nowhere.settings), hop::settings_status::no_path);
    }

    void saved_values_read_back() {
        // The folder does not exist yet: the first save makes it and the file.
        const QString file = path("made/by/save/hopscope.conf");
        loaded saved;
        // Loading a missing file fills in the defaults and the screen limits, so the values set
        // below are the only ones that differ from new settings.
        load(file, saved);
        saved.settings.main_window_width = 1000;
        saved.settings.main_window_height = 700;
        // A width of 0 is a valid stored value and must come back as 0, not as the default of
        // (1000 - 205) / 4 = 198.
        saved.settings.output_column_widths = {10, 20, 30, 0};
        saved.settings.output_height = 333;
        QCOMPARE(hop::save_settings(file, saved.view, saved.settings), hop::settings_status::ok);

        loaded back;
        QCOMPARE(load(file, back), hop::settings_status::ok);
        QCOMPARE(back.settings.main_window_width, 1000);
        QCOMPARE(back.settings.main_window_height, 700);
        QCOMPARE(back.settings.output_column_widths, (std::array<std::int32_t, 4>{10, 20, 30, 0}));
        QCOMPARE(back.settings.output_height, 333);
        QCOMPARE(switches(back), switches(saved));
        // Nothing is left beside it.
        QCOMPARE(QDir(path("made/by/save")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("hopscope.conf")});

        // All eighteen values sit in the one group, under their own names, as QSettings reads
        // the file too.
        QSettings raw(file, QSettings::IniFormat);
        QCOMPARE(raw.childGroups(), QStringList{QStringLiteral("1.4.3")});
        raw.beginGroup(QStringLiteral("1.4.3"));
        QStringList keys = raw.childKeys();
        // The order of the lines in the file is not part of the check, so the keys are sorted; the
        // expected list has to be kept in sorted order too.
        keys.sort();
        QStringList expected{"Display Cities", "Display Coastlines", "Display Political Boundaries",
                             "Display Rivers", "Fast Mode",          "Fit Map",
                             "Globe Mode",     "Main Window Height", "Main Window Width",
                             "Output 0",       "Output 1",           "Output 2",
                             "Output 3",       "Output Height",      "Probe Method",
                             "Probe Port",     "RFC 1876",           "Smooth Drawing"};
        QCOMPARE(keys, expected);
        QCOMPARE(raw.value("Main Window Width").toInt(), 1000);
        QCOMPARE(raw.value("Output 2").toInt(), 30);
    }

    // Each switch flipped from its default alone, saved and read back: a switch saved from
    // another one's value reads back wrong in its own row.
    void each_switch_saved_on_its_own_data() {
        QTest::addColumn<int>("index");
        // In the order of switches(), as the row number is used as an index into it. The names
        // also end up in the file names through row_file().
        const char* names[] = {"Globe Mode",     "Display Cities", "Display Coastlines", "Display Political Boundaries",
                               "Display Rivers", "RFC 1876",       "Fast Mode",          "Fit Map",
                               "Smooth Drawing"};
        for (int i = 0; i < 9; ++i) QTest::newRow(names[i]) << i;
    }
    void each_switch_saved_on_its_own() {
        QFETCH(int, index);
        const QString file = row_file();
        loaded saved;
        load(path("no such file"), saved);
        std::array<int, 9> expected = switches(saved);
        // Flips 0 to 1 and 1 to 0: cities, off by default, are turned on, while rivers, on by
        // default, are turned off.
        expected[static_cast<std::size_t>(index)] = 1 - expected[static_cast<std::size_t>(index)];
        const int v = expected[static_cast<std::size_t>(index)];
        hop::options_t& o = saved.view.options;
        switch (index) {
        // The globe mode sits in the part of the view that is read by snapshot() and changed
        // through update(), unlike the plain option fields below.
        case 0: saved.view.view.update([v](hop::view_t& view) { view.globe_mode = v; }); break;
        case 1: o.show_cities = v; break;
        case 2: o.show_coastlines = v; break;
        case 3: o.show_boundaries = v; break;
        case 4: o.show_rivers = v; break;
        case 5: o.use_loc_records = v; break;
        case 6: saved.settings.fast_mode = v; break;
        case 7: saved.settings.fit_map = v; break;
        case 8: saved.settings.smooth_drawing = v; break;
        }
        // Checks the switch statement above before anything is saved, so a case that sets the
        // wrong field shows up here and not as a fault of the store.
        QCOMPARE(switches(saved), expected);
        QCOMPARE(hop::save_settings(file, saved.view, saved.settings), hop::settings_status::ok);
        loaded back;
        QCOMPARE(load(file, back), hop::settings_status::ok);
        // Comparing all nine also shows that the other eight were stored: fast mode, for one,
        // reads as 0 when it is missing from a file, although new settings have it at 1.
        QCOMPARE(switches(back), expected);
    }

    // A plain file stands where the folder would have to be. Unlike a folder without write
    // permission, this stops root as well, so the result does not depend on who runs the tests.
    void save_fails_where_no_folder_can_be() {
        const QString blocker = path("a_file");
        write_file(blocker, "x");
        loaded l;
        QCOMPARE(hop::save_settings(blocker + QStringLiteral("/hopscope.conf"), l.view, l.settings),
                 hop::settings_status::cannot_write);
    }

    // A stored value as the file holds it, and what it reads as: each value within its range
    // (window sizes within both screens, 2560 by 1440; columns within the window; switches 0
    // or 1), its default outside it or when it is no whole 32-bit number.
    void stored_value_reads_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("value");
        // The body is put below the group's header by the test. Rows for a column or the output
        // height store a window size too where the range or the default depends on it.
        const auto row = [](const char* tag, const char* body, const char* name, int value) {
            QTest::newRow(tag) << QByteArray(body) << QString::fromLatin1(name) << value;
        };
        row("width", "Main Window Width=1000", "Main Window Width", 1000);
        row("width of both screens", "Main Window Width=2560", "Main Window Width", 2560);
        row("width past both screens", "Main Window Width=2561", "Main Window Width", screen_width);
        row("width 100000", "Main Window Width=100000", "Main Window Width", screen_width);
        row("width 1", "Main Window Width=1", "Main Window Width", 1);
        row("width 0", "Main Window Width=0", "Main Window Width", screen_width);
        row("width negative", "Main Window Width=-7", "Main Window Width", screen_width);
        row("height of both screens", "Main Window Height=1440", "Main Window Height", 1440);
        row("height past both screens", "Main Window Height=1441", "Main Window Height", screen_height);
        row("height 0", "Main Window Height=0", "Main Window Height", screen_height);
        row("column", "Main Window Width=1000\nOutput 1=300", "Output 1", 300);
        row("column as wide as the window", "Main Window Width=1000\nOutput 1=1000", "Output 1", 1000);
        // 1001 is wider than the window of 1000, so the column falls back to (1000 - 205) / 4 =
        // 198, worked out from the stored window and not from the screen.
        row("column wider than the window", "Main Window Width=1000\nOutput 1=1001", "Output 1", 198);
        row("column 0", "Main Window Width=1000\nOutput 3=0", "Output 3", 0);
        row("column negative", "Main Window Width=1000\nOutput 0=-40", "Output 0", 198);
        row("output height", "Main Window Height=700\nOutput Height=300", "Output Height", 300);
        row("output height as high as the window", "Main Window Height=700\nOutput Height=700", "Output Height", 700);
        row("output height past the window", "Main Window Height=700\nOutput Height=701", "Output Height", 120);
        row("output height negative", "Main Window Height=700\nOutput Height=-1", "Output Height", 120);
        // The window's own value is settled first: 5000 is past both screens and becomes 1280, and
        // the column is then measured against 1280. So 1200 is kept, while 1281 in the next row
        // becomes 268.
        row("column within a window past the screens", "Main Window Width=5000\nOutput 0=1200", "Output 0", 1200);
        row("column past the default window", "Main Window Width=5000\nOutput 0=1281", "Output 0", 268);
        row("globe", "Globe Mode=1", "Globe Mode", 1);
        row("globe mode 5", "Globe Mode=5", "Globe Mode", 0);
        row("globe mode -1", "Globe Mode=-1", "Globe Mode", 0);
        row("cities on", "Display Cities=1", "Display Cities", 1);
        row("cities 2", "Display Cities=2", "Display Cities", 0);
        row("rivers off", "Display Rivers=0", "Display Rivers", 0);
        row("rivers 5", "Display Rivers=5", "Display Rivers", 1);
        row("coastlines -1", "Display Coastlines=-1", "Display Coastlines", 1);
        row("boundaries 2", "Display Political Boundaries=2", "Display Political Boundaries", 1);
        row("LOC records 2", "RFC 1876=2", "RFC 1876", 1);
        row("fast mode on", "Fast Mode=1", "Fast Mode", 1);
        row("fast mode off", "Fast Mode=0", "Fast Mode", 0);
        // The fallback differs from that of new settings: in a file that exists, a bad or missing
        // fast mode reads as 0, not 1.
        row("fast mode 2", "Fast Mode=2", "Fast Mode", 0);
        row("probe method UDP", "Probe Method=1", "Probe Method", 1);
        row("probe method TCP", "Probe Method=2", "Probe Method", 2);
        row("probe method 3", "Probe Method=3", "Probe Method", 0);
        row("probe method -1", "Probe Method=-1", "Probe Method", 0);
        row("probe method missing", "Fast Mode=1", "Probe Method", 0);
        row("probe port", "Probe Port=80", "Probe Port", 80);
        // 65520 is the highest port taken. One more reads as 0, which probing_of turns into the
        // method's own port.
        row("probe port highest", "Probe Port=65520", "Probe Port", 65520);
        row("probe port past a range's start", "Probe Port=65521", "Probe Port", 0);
        row("probe port negative", "Probe Port=-5", "Probe Port", 0);
        // A file of ours from before the fast trace keeps tracing as it did.
        row("fast mode missing", "Display Cities=1", "Fast Mode", 0);
        // This number fits in 32 bits but is wider than the window, so the range refuses it; the
        // next two do not fit in 32 bits at all.
        row("largest number", "Output 0=2147483647", "Output 0", (screen_width - 205) / 4);
        row("one past the largest", "Main Window Width=2147483648", "Main Window Width", screen_width);
        row("2^40", "Main Window Width=1099511627776", "Main Window Width", screen_width);
        row("blanks round it", "Main Window Width=  900  ", "Main Window Width", 900);
        row("plus sign", "Main Window Width=+900", "Main Window Width", 900);
        row("word", "Main Window Width=wide", "Main Window Width", screen_width);
        // This row and the next three would give 12, 12, 1024 and 800 if read leniently, all of
        // them valid widths. The default of 1280 shows that the whole text has to be a plain
        // decimal number.
        row("number then letters", "Main Window Width=12abc", "Main Window Width", screen_width);
        row("real", "Main Window Width=12.5", "Main Window Width", screen_width);
        row("hexadecimal", "Main Window Width=0x400", "Main Window Width", screen_width);
        row("list", "Main Window Width=800, 600", "Main Window Width", screen_width);
        row("empty", "Main Window Width=", "Main Window Width", screen_width);
        row("quoted string", "Main Window Width=\"a longer string value\"", "Main Window Width", screen_width);
        row("name as QSettings writes it", "Main%20Window%20Width=900", "Main Window Width", 900);
        // The test's own header comes first, so this file has an empty group of ours followed by
        // another one. A known name under the wrong group must not be picked up.
        row("in another group", "[other]\nMain Window Width=900", "Main Window Width", screen_width);
    }
    void stored_value_reads() {
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        QFETCH(int, value);
        const QString file = row_file();
        // The comment line ahead of the group means every row also checks that a file edited by
        // hand is still accepted.
        write_file(file, "; kept by hand\n[1.4.3]\n" + body + "\n");
        loaded l;
        // A bad value does not make the file bad: the status is ok and just that value falls back
        // to its default.
        QCOMPARE(load(file, l), hop::settings_status::ok);
        QCOMPARE(held(l, name), value);
    }

    // Only sane values are written back, whatever the program held: each outside its range
    // goes out as its default.
    void saved_values_stay_in_range() {
        const QString file = path("sane.conf");
        loaded l;
        // Loading first gives the settings their screen limits; the second half of this test shows
        // what happens without them.
        load(file, l);
        l.view.view.update([](hop::view_t& v) { v.globe_mode = 5; });
        l.view.options.show_rivers = -1;
        l.settings.main_window_width = 100000;
        l.settings.main_window_height = 900;
        // The width of 100000 goes out as 1280, and the columns are judged against that: the first
        // two are out of range and become 268, 500 stays, and 1280 is just as wide as the window
        // and stays too.
        l.settings.output_column_widths = {-40, 1073741773, 500, 1280};
        l.settings.fast_mode = 0;
        QCOMPARE(hop::save_settings(file, l.view, l.settings), hop::settings_status::ok);
        QSettings raw(file, QSettings::IniFormat);
        raw.beginGroup(QStringLiteral("1.4.3"));
        QCOMPARE(raw.value("Globe Mode").toInt(), 0);
        QCOMPARE(raw.value("Display Rivers").toInt(), 1);
        QCOMPARE(raw.value("Main Window Width").toInt(), screen_width);
        QCOMPARE(raw.value("Main Window Height").toInt(), 900);
        QCOMPARE(raw.value("Output 0").toInt(), 268);
        QCOMPARE(raw.value("Output 1").toInt(), 268);
        QCOMPARE(raw.value("Output 2").toInt(), 500);
        QCOMPARE(raw.value("Output 3").toInt(), 1280);
        // Fast mode 0 is a valid choice and must survive, although new settings start at 1.
        QCOMPARE(raw.value("Fast Mode").toInt(), 0);

        // Settings never loaded know no screens: a window size is bounded below only.
        const QString unloaded_file = path("unloaded.conf");
        loaded unloaded;
        // Without screens 3000 is kept and a height of 0 is raised to 1. The columns are still
        // held to the window: 3000 passes, while 3001 is one too wide and becomes 2795 / 4 = 698.
        unloaded.settings.main_window_width = 3000;
        unloaded.settings.main_window_height = 0;
        unloaded.settings.output_column_widths = {3000, 2000, 0, 3001};
        QCOMPARE(hop::save_settings(unloaded_file, unloaded.view, unloaded.settings), hop::settings_status::ok);
        QSettings unloaded_raw(unloaded_file, QSettings::IniFormat);
        unloaded_raw.beginGroup(QStringLiteral("1.4.3"));
        QCOMPARE(unloaded_raw.value("Main Window Width").toInt(), 3000);
        QCOMPARE(unloaded_raw.value("Main Window Height").toInt(), 1);
        QCOMPARE(unloaded_raw.value("Output 0").toInt(), 3000);
        QCOMPARE(unloaded_raw.value("Output 3").toInt(), (3000 - 205) / 4);
    }

    // The column widths when no "Output" value is stored follow the stored window width.
    void column_default_data() {
        QTest::addColumn<int>("window_width");
        QTest::addColumn<int>("column");
        QTest::newRow("1000") << 1000 << 198;
        QTest::newRow("just the side panel") << 205 << 0;
        // Here (100 - 205) / 4 would be negative, so the default is held at 0.
        QTest::newRow("narrower than the side panel") << 100 << 0;
    }
    void column_default() {
        QFETCH(int, window_width);
        QFETCH(int, column);
        const QString file = row_file();
        // The stored 77 has to stay below the narrowest window used, 100, or it would be replaced
        // by the default itself and no longer show that stored and default columns mix.
        write_file(file, "[1.4.3]\nMain Window Width=" + QByteArray::number(window_width) + "\nOutput 2=77\n");
        loaded l;
        load(file, l);
        QCOMPARE(l.settings.output_column_widths, (std::array<std::int32_t, 4>{column, column, 77, column}));
        // And written back as read: no wrapped-round width.
        QCOMPARE(hop::save_settings(file, l.view, l.settings), hop::settings_status::ok);
        loaded back;
        load(file, back);
        QCOMPARE(back.settings.output_column_widths, l.settings.output_column_widths);
    }

    // A file that is not a settings file of ours reads as none and is never written over.
    void foreign_file_is_kept_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        // Statuses travel through the table as int, which needs no metatype declaration for the
        // enum.
        const int not_ours = static_cast<int>(hop::settings_status::not_ours);
        QTest::newRow("trace file") << QByteArray("1 alpha 2 0 r1 10.0.0.1    3ms 0 a1 10.0.0.2   12ms 16711680 Done ")
                                    << not_ours;
        QTest::newRow("text") << QByteArray("Notes for Monday\nbuy milk\n") << not_ours;
        QTest::newRow("another program's settings") << QByteArray("[General]\nGlobe Mode=1\n") << not_ours;
        // One line that is neither a comment, a group nor a name with a value spoils the whole
        // file, even after a valid group of ours.
        QTest::newRow("our group, then prose") << QByteArray("[1.4.3]\nGlobe Mode=1\nsome words\n") << not_ours;
        QTest::newRow("unclosed group") << QByteArray("[1.4.3\nGlobe Mode=1\n") << not_ours;
        // The length is given because the text contains a zero byte, at which the plain
        // constructor would stop: 8 bytes of header, 13 of the value line and 4 binary ones make
        // 25.
        QTest::newRow("binary") << QByteArray("[1.4.3]\nGlobe Mode=1\n\x01\x02\x00\x03", 25) << not_ours;
        QTest::newRow("value without a name") << QByteArray("[1.4.3]\n=1\n") << not_ours;
    }
    void foreign_file_is_kept() {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        const QString file = row_file();
        write_file(file, content);
        loaded l;
        QCOMPARE(static_cast<int>(load(file, l)), status);
        // Nothing of it is taken: the defaults of new settings.
        loaded fresh;
        load(path("no such file"), fresh);
        // Several of the rows hold Globe Mode=1 while the default is 0, so a file that was read in
        // part before being refused would show up here.
        QCOMPARE(switches(l), switches(fresh));
        // The save has to look at the file for itself and give the same status, after which the
        // bytes must be unchanged.
        QCOMPARE(static_cast<int>(hop::save_settings(file, l.view, l.settings)), status);
        QCOMPARE(read_bytes(file), content);
        const std::string message = hop::settings_message(static_cast<hop::settings_status>(status), file, true);
        QVERIFY(QString::fromStdString(message).contains(file));
    }

    // Files that are ours, or as good as: they are read and written over.
    void own_file_is_written_data() {
        QTest::addColumn<QByteArray>("content");
        // A file without any content has nothing to lose, so it counts as ours, and so does one
        // with just blanks and comments.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("only blanks and comments") << QByteArray("\n  \n; a comment\n# another\n");
        QTest::newRow("our group, nothing in it") << QByteArray("[1.4.3]\n");
        QTest::newRow("as QSettings writes it") << QByteArray("[1.4.3]\r\nGlobe%20Mode=1\r\nOutput%200=-5\r\n");
        // Another group is no obstacle as long as ours is present; in foreign_file_is_kept the
        // same [General] group alone makes the file foreign.
        QTest::newRow("beside other groups") << QByteArray("[General]\nx=1\n\n[1.4.3]\nGlobe Mode=0\n");
    }
    void own_file_is_written() {
        QFETCH(QByteArray, content);
        const QString file = row_file();
        write_file(file, content);
        loaded l;
        QCOMPARE(load(file, l), hop::settings_status::ok);
        l.settings.main_window_width = 777;
        QCOMPARE(hop::save_settings(file, l.view, l.settings), hop::settings_status::ok);
        loaded back;
        load(file, back);
        QCOMPARE(back.settings.main_window_width, 777);
    }

    // The file is replaced whole by a new one, not rewritten in place: another name of the old
    // file (a hard link) keeps the old text.
    void save_replaces_the_file() {
        const QString file = path("linked.conf");
        const QString other = path("linked-other.conf");
        write_file(file, "[1.4.3]\nMain Window Width=640\n");
        // Both names now lead to the same file on disk, so a write in place would change the text
        // under either of them. A rename over the first name leaves the second with the old
        // content.
        QCOMPARE(::link(file.toLocal8Bit().constData(), other.toLocal8Bit().constData()), 0);
        loaded l;
        load(file, l);
        l.settings.main_window_width = 800;
        QCOMPARE(hop::save_settings(file, l.view, l.settings), hop::settings_status::ok);
        QCOMPARE(read_bytes(other), QByteArray("[1.4.3]\nMain Window Width=640\n"));
        loaded back;
        load(file, back);
        QCOMPARE(back.settings.main_window_width, 800);
    }

    // A save changes our values only: a comment, a value this program does not know (a newer
    // version's) and another group are written back as they stand.
    void save_keeps_the_lines_it_does_not_own() {
        const QString file = path("kept.conf");
        write_file(file, "; mine\n[1.4.3]\nMain%20Window%20Width=640\nFuture%20Value=7\n# note\n[Other]\nx=1\n");
        loaded l;
        load(file, l);
        l.settings.main_window_width = 800;
        QCOMPARE(hop::save_settings(file, l.view, l.settings), hop::settings_status::ok);
        const QByteArray text = read_bytes(file);
        QVERIFY2(text.startsWith("; mine\n[1.4.3]\n"), text.constData());
        // Our value is changed on its own line and keeps the %20 spelling it had. A name compared
        // without decoding would be added a second time, which the count below rules out.
        QVERIFY2(text.contains("\nMain%20Window%20Width=800\n"), text.constData());
        QVERIFY2(!text.contains("=640"), text.constData());
        // The tail is compared as one piece, so the values of ours that the file lacked have to be
        // inserted above it, inside our group and not at the end of the file, where they would
        // fall under [Other].
        QVERIFY2(text.endsWith("\nFuture%20Value=7\n# note\n[Other]\nx=1\n"), text.constData());
        QCOMPARE(text.count("Main%20Window%20Width"), 1);
        // Saved again, the text stays the same.
        loaded again;
        load(file, again);
        QCOMPARE(hop::save_settings(file, again.view, again.settings), hop::settings_status::ok);
        // The second save finds every value present and must add nothing, or the file would grow
        // with each run of the program.
        QCOMPARE(read_bytes(file), text);
    }

    // A FIFO in the file's place: the start does not wait for a writer, and nothing is written.
    void fifo_is_refused_at_once() {
        const QString fifo = path("fifo.conf");
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        // Opening a FIFO for reading normally blocks until someone opens it for writing, so the
        // load runs on its own thread, where the test can give up on it. The captured path stays
        // valid because the future is waited for before the test ends.
        auto reading = std::async(std::launch::async, [&fifo] {
            loaded l;
            return hop::load_settings(fifo, l.view, l.settings, room);
        });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // A reader stuck in open(): a writer lets it go, so the test ends and says so.
            const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
            // A non-blocking open for writing fails when nobody is reading, so there may be
            // nothing to close. When it succeeds, closing it gives the stuck reader an end of
            // file.
            if (fd >= 0) ::close(fd);
            reading.wait();
            QFAIL("reading a FIFO waited for a writer");
        }
        QCOMPARE(reading.get(), hop::settings_status::not_regular);
        loaded l;
        load(path("no such file"), l);
        QCOMPARE(hop::save_settings(fifo, l.view, l.settings), hop::settings_status::not_regular);
        struct stat st {};
        QCOMPARE(::stat(fifo.toLocal8Bit().constData(), &st), 0);
        // A save puts a new file in the old one's place, so without the refusal a regular file
        // would now stand here.
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    // A huge file (sparse: 4 GiB of nothing on the disk) is refused unread and kept.
    void huge_file_is_refused() {
        const QString file = path("huge.conf");
        {
            // The block closes the file before it is loaded, so the text is on disk and not in
            // QFile's buffer.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A valid beginning: if the file were read even in part, the globe mode would come
            // back as 1 and not as the 0 checked below.
            f.write("[1.4.3]\nGlobe Mode=1\n");
            // The shift is done in 64 bits because 4 << 30 is 4294967296, which does not fit in an
            // int.
            QVERIFY(f.resize(qint64{4} << 30));
        }
        loaded l;
        QCOMPARE(load(file, l), hop::settings_status::too_large);
        QCOMPARE(l.view.view.snapshot().globe_mode, 0);
        QCOMPARE(hop::save_settings(file, l.view, l.settings), hop::settings_status::too_large);
        QCOMPARE(QFileInfo(file).size(), qint64{4} << 30);
        QVERIFY(QString::fromStdString(hop::settings_message(hop::settings_status::too_large, file, false))
                    .startsWith(QStringLiteral("File ") + file +
                                QStringLiteral(" is too large to read (more than 1 MiB)")));
    }

    void menu_checks_data() {
        // The stored lines go below our group's header, and the second column lists the ids that
        // must be checked. 30005 and 30006 exclude each other: the first goes with the flat map,
        // the second with the globe.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QList<int>>("checked");
        QTest::newRow("defaults") << QByteArray() << QList<int>{30002, 30003, 30004, 30005, 40004};
        QTest::newRow("globe") << QByteArray("Globe Mode=1\n") << QList<int>{30002, 30003, 30004, 30006, 40004};
        QTest::newRow("globe mode 2 is the flat map")
            << QByteArray("Globe Mode=2\n") << QList<int>{30002, 30003, 30004, 30005, 40004};
        QTest::newRow("every switch flipped")
            << QByteArray(
                   "Display Cities=1\nDisplay Coastlines=0\nDisplay Political Boundaries=0\n"
                   "Display Rivers=0\nRFC 1876=0\n")
            << QList<int>{30001, 30005};
        QTest::newRow("switches out of range are their defaults")
            << QByteArray(
                   "Display Cities=5\nDisplay Coastlines=7\nDisplay Political Boundaries=-1\n"
                   "Display Rivers=2\nRFC 1876=9\nGlobe Mode=5\n")
            << QList<int>{30002, 30003, 30004, 30005, 40004};
    }
    void menu_checks() {
        QFETCH(QByteArray, stored);
        QFETCH(QList<int>, checked);
        const QString file = row_file();
        write_file(file, "[1.4.3]\n" + stored);
        loaded l;
        load(file, l);
        recorded_checks menu;
        hop::apply_menu_checks(menu, l.view);
        std::map<int, bool> expected;
        // All seven ids are expected with a state, the unchecked ones as false. The menu therefore
        // has to be told to clear an item too: leaving one out fails, and so does touching an id
        // that is not listed.
        for (int id : {30001, 30002, 30003, 30004, 30005, 30006, 40004}) expected[id] = checked.contains(id);
        QCOMPARE(menu.checks, expected);
        // The settings set check marks only.
        QVERIFY(menu.enables.empty());
    }

    // What the engine is given from the settings' method and port.
    void probing_of_settings_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("probes"); // probe_method's value
        QTest::addColumn<int>("sent_to");
        QTest::newRow("ICMP") << 0 << 0 << 0 << 0;
        // A port stored for another method has no effect under ICMP, whose destination port is 0.
        QTest::newRow("ICMP ignores a port") << 0 << 80 << 0 << 0;
        QTest::newRow("UDP") << 1 << 0 << 1 << 33434;
        QTest::newRow("UDP from a port") << 1 << 5000 << 1 << 5000;
        QTest::newRow("TCP") << 2 << 0 << 2 << 443;
        QTest::newRow("TCP to a port") << 2 << 80 << 2 << 80;
        // A port out of range counts as none given, so TCP goes to its usual 443. An unknown
        // method, in the next row, falls back to ICMP and drops the port with it.
        QTest::newRow("TCP past the ports") << 2 << 70000 << 2 << 443;
        QTest::newRow("a method out of range") << 3 << 80 << 0 << 0;
    }
    void probing_of_settings() {
        QFETCH(int, method);
        QFETCH(int, port);
        QFETCH(int, probes);
        QFETCH(int, sent_to);
        hop::settings_t settings;
        // Set directly and not through a file, because loading would already have replaced the
        // values that are out of range.
        settings.probe_method = method;
        settings.probe_port = port;
        const hop::probe_method_choice choice = hop::probing_of(settings);
        QCOMPARE(static_cast<int>(choice.method), probes);
        QCOMPARE(choice.destination_port(), sent_to);
        QCOMPARE(choice.flow, 0);
    }

    void file_path_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QString>("expected");
        // The variable is set as well, so the row proves that the option comes first and not
        // merely that it works.
        QTest::newRow("--config wins") << "/tmp/given.conf" << QByteArray("/tmp/env.conf") << "/tmp/given.conf";
        QTest::newRow("then HOPSCOPE_CONFIG") << "" << QByteArray("/tmp/env.conf") << "/tmp/env.conf";
        QTest::newRow("then the XDG folder") << "" << QByteArray() << "/tmp/xdg-home/hopscope/hopscope.conf";
    }
    void file_path() {
        QFETCH(QString, option);
        QFETCH(QByteArray, env);
        QFETCH(QString, expected);
        // Stays set for the rest of the process. The other slots are not touched by it, as they
        // pass full paths of their own.
        qputenv("XDG_CONFIG_HOME", "/tmp/xdg-home");
        // An empty cell stands for a variable that is not set at all, which is a different case
        // from one set to an empty text.
        if (env.isEmpty())
            qunsetenv("HOPSCOPE_CONFIG");
        else
            qputenv("HOPSCOPE_CONFIG", env);
        QCOMPARE(hop::settings_file_path(option), expected);
        qunsetenv("HOPSCOPE_CONFIG");
    }
};

// Needs no display, since the screen sizes are handed in as numbers and the menu is a recorder.
QTEST_GUILESS_MAIN(settings_store_test)
#include "settings_test.moc"
