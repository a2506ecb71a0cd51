// The settings store against real INI files in a temporary folder.

#include "desktop/settings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

namespace {

using hop::settings_t;
using hop::view_state;

constexpr std::int32_t screen_width = 1280;
constexpr std::int32_t screen_height = 1024;

struct loaded {
    view_state view;
    settings_t settings;
};

// Globe mode, cities, coastlines, boundaries, rivers, DNS LOC records, fast mode.
std::array<int, 7> switches(const loaded& l) {
    const hop::options_t& o = l.view.options;
    return {l.view.view.snapshot().globe_mode,
            o.show_cities,
            o.show_coastlines,
            o.show_boundaries,
            o.show_rivers,
            o.use_loc_records,
            l.settings.fast_mode};
}

void load(const QString& file, loaded& out) {
    hop::load_settings(file, out.view, out.settings, screen_width, screen_height);
}

void write_file(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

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
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // A file of its own for each data row: QSettings keeps what it parsed of a file and takes
    // a rewrite of the same size within the same millisecond for the same file.
    QString row_file() const {
        return dir_.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                             QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')) +
                             QStringLiteral(".conf"));
    }

private slots:
    void no_file_gives_every_default() {
        const QString file = path("none/hopscope.conf");
        loaded l;
        load(file, l);
        QCOMPARE(l.settings.main_window_width, screen_width);
        QCOMPARE(l.settings.main_window_height, screen_height);
        for (std::int32_t w : l.settings.output_column_widths) QCOMPARE(w, (screen_width - 205) / 4);
        QCOMPARE(l.settings.output_height, 120);
        QCOMPARE(switches(l), (std::array<int, 7>{0, 0, 1, 1, 1, 1, 0}));
        // Reading creates nothing.
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QFile::exists(path("none")));

        // No path at all (no home folder to put it in): the same defaults, and nothing saved.
        loaded nowhere;
        load(QString(), nowhere);
        QCOMPARE(nowhere.settings.main_window_width, screen_width);
        QCOMPARE(switches(nowhere), switches(l));
        QVERIFY(!hop::save_settings(QString(), nowhere.view, nowhere.settings));
    }

    void saved_values_read_back() {
        // The folder does not exist yet: the first save makes it and the file.
        const QString file = path("made/by/save/hopscope.conf");
        loaded saved;
        saved.view.view.update([](hop::view_t& v) { v.globe_mode = 1; });
        saved.view.options.show_cities = 1;
        saved.view.options.show_coastlines = 0;
        saved.view.options.show_boundaries = 0;
        saved.view.options.show_rivers = 0;
        saved.view.options.use_loc_records = 0;
        saved.settings = {1000, 700, {10, 20, 30, -40}, 1, 333};
        QVERIFY(hop::save_settings(file, saved.view, saved.settings));

        loaded back;
        load(file, back);
        QCOMPARE(back.settings.main_window_width, 1000);
        QCOMPARE(back.settings.main_window_height, 700);
        QCOMPARE(back.settings.output_column_widths, (std::array<std::int32_t, 4>{10, 20, 30, -40}));
        QCOMPARE(back.settings.output_height, 333);
        QCOMPARE(switches(back), (std::array<int, 7>{1, 1, 0, 0, 0, 0, 1}));

        // All fourteen values sit in the one group, under their own names.
        QSettings raw(file, QSettings::IniFormat);
        QCOMPARE(raw.childGroups(), QStringList{QStringLiteral("1.4.3")});
        raw.beginGroup(QStringLiteral("1.4.3"));
        QStringList keys = raw.childKeys();
        keys.sort();
        QStringList expected{"Display Cities",
                             "Display Coastlines",
                             "Display Political Boundaries",
                             "Display Rivers",
                             "Fast Mode",
                             "Globe Mode",
                             "Main Window Height",
                             "Main Window Width",
                             "Output 0",
                             "Output 1",
                             "Output 2",
                             "Output 3",
                             "Output Height",
                             "RFC 1876"};
        QCOMPARE(keys, expected);
    }

    void save_fails_quietly_where_no_folder_can_be() {
        const QString blocker = path("a_file");
        write_file(blocker, "x");
        loaded l;
        QVERIFY(!hop::save_settings(blocker + QStringLiteral("/hopscope.conf"), l.view, l.settings));
    }

    // A stored "Main Window Width" as the file holds it, and what it reads as.
    void stored_value_reads_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("width");
        QTest::newRow("number") << QByteArray("1000") << 1000;
        QTest::newRow("negative kept") << QByteArray("-7") << -7;
        QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
        QTest::newRow("smallest") << QByteArray("-2147483648") << int(-2147483647 - 1);
        QTest::newRow("one past the largest") << QByteArray("2147483648") << screen_width;
        QTest::newRow("2^40") << QByteArray("1099511627776") << screen_width;
        QTest::newRow("word") << QByteArray("wide") << screen_width;
        QTest::newRow("number then letters") << QByteArray("12abc") << screen_width;
        QTest::newRow("real") << QByteArray("12.5") << screen_width;
        QTest::newRow("hexadecimal") << QByteArray("0x400") << screen_width;
        QTest::newRow("list") << QByteArray("800, 600") << screen_width;
        QTest::newRow("empty") << QByteArray("") << screen_width;
        QTest::newRow("quoted string") << QByteArray("\"a longer string value\"") << screen_width;
    }
    void stored_value_reads() {
        QFETCH(QByteArray, stored);
        QFETCH(int, width);
        const QString file = row_file();
        write_file(file, "[1.4.3]\nMain Window Width=" + stored + "\nMain Window Height=" + stored + "\n");
        loaded l;
        load(file, l);
        QCOMPARE(l.settings.main_window_width, width);
        QCOMPARE(l.settings.main_window_height, width == screen_width ? screen_height : width);
    }

    // The column widths when no "Output" value is stored follow the stored window width.
    void column_default_data() {
        QTest::addColumn<int>("window_width");
        QTest::addColumn<int>("column");
        QTest::newRow("1000") << 1000 << 198;
        QTest::newRow("just the side panel") << 205 << 0;
        QTest::newRow("narrower than the side panel wraps") << 100 << 1073741797;
    }
    void column_default() {
        QFETCH(int, window_width);
        QFETCH(int, column);
        const QString file = row_file();
        write_file(file, "[1.4.3]\nMain Window Width=" + QByteArray::number(window_width) + "\nOutput 2=77\n");
        loaded l;
        load(file, l);
        QCOMPARE(l.settings.output_column_widths, (std::array<std::int32_t, 4>{column, column, 77, column}));
    }

    void menu_checks_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QList<int>>("checked");
        QTest::newRow("defaults") << QByteArray() << QList<int>{30002, 30003, 30004, 30005, 40004};
        QTest::newRow("globe") << QByteArray("Globe Mode=1\n") << QList<int>{30002, 30003, 30004, 30006, 40004};
        QTest::newRow("globe mode 2 is the flat map")
            << QByteArray("Globe Mode=2\n") << QList<int>{30002, 30003, 30004, 30005, 40004};
        QTest::newRow("every switch flipped")
            << QByteArray(
                   "Display Cities=5\nDisplay Coastlines=0\nDisplay Political Boundaries=0\n"
                   "Display Rivers=0\nRFC 1876=0\n")
            << QList<int>{30001, 30005};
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
        for (int id : {30001, 30002, 30003, 30004, 30005, 30006, 40004}) expected[id] = checked.contains(id);
        QCOMPARE(menu.checks, expected);
        // The settings set check marks only.
        QVERIFY(menu.enables.empty());
    }

    void file_path_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--config wins") << "/tmp/given.conf" << QByteArray("/tmp/env.conf") << "/tmp/given.conf";
        QTest::newRow("then HOPSCOPE_CONFIG") << "" << QByteArray("/tmp/env.conf") << "/tmp/env.conf";
        QTest::newRow("then the XDG folder") << "" << QByteArray() << "/tmp/xdg-home/hopscope/hopscope.conf";
    }
    void file_path() {
        QFETCH(QString, option);
        QFETCH(QByteArray, env);
        QFETCH(QString, expected);
        qputenv("XDG_CONFIG_HOME", "/tmp/xdg-home");
        if (env.isEmpty())
            qunsetenv("HOPSCOPE_CONFIG");
        else
            qputenv("HOPSCOPE_CONFIG", env);
        QCOMPARE(hop::settings_file_path(option), expected);
        qunsetenv("HOPSCOPE_CONFIG");
    }
};

QTEST_GUILESS_MAIN(settings_store_test)
#include "settings_test.moc"
