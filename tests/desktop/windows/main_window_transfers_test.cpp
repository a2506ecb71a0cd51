// The File menu's Import, Export and Print in the main window, offscreen, with a scripted
// file chooser: other tools' results added to the trace list (what cannot be read told in
// one box, the trace file left as it was), each export format written from its file's name,
// and Print to a PDF file read back with poppler's tools.

#include <QAction>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>
#include <optional>

#include "base/paint_lock.h"
#include "commands/menu_table.h"
#include "desktop/windows/map_window.h"
#include "main_window_fixture.h"

namespace hop {

using namespace hop::test;
namespace id = command_id;

namespace {

// A scamper trace from 192.0.2.1 to 192.0.2.30 (a silent TTL 2), and a result without its
// destination.
const QByteArray scamper_results =
    R"({"type":"trace","src":"192.0.2.1","dst":"192.0.2.30","stop_reason":"COMPLETED","hops":[)"
    R"({"addr":"192.0.2.20","probe_ttl":1,"rtt":1.25},{"addr":"192.0.2.30","probe_ttl":3,"rtt":8.5}]})"
    "\n"
    R"({"type":"trace","src":"192.0.2.1"})"
    "\n";

// Places the hops of two_traces across the world by their addresses.
class two_traces_places final : public hop_resolver {
public:
    std::optional<hop_position> resolve_hop(const hop_row& hop, bool) override {
        const std::uint32_t last = hop.address.host_order() & 0xFFu;
        if (last == 0 || last > 5) return std::nullopt;
        hop_position p;
        p.longitude = -120.0 + 50 * last;
        p.latitude = 40.0 - 15 * last;
        p.at = position_from_degrees(p.longitude, p.latitude);
        p.source = location_source::networks;
        return p;
    }
};

// The output of a poppler tool run on `pdf`, or none when the tool is not here.
std::optional<QString> poppler(const QString& tool, const QStringList& args) {
    QProcess run;
    run.start(tool, args);
    if (!run.waitForFinished(20000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(run.readAllStandardOutput());
}

} // namespace

class main_window_transfers_test : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

private slots:
    void menu_holds_the_new_items() {
        window_under_test t(path("menu.conf"));
        for (const auto& [item, text] : {std::pair{id::import_results, "&Import..."},
                                         std::pair{id::export_traces, "&Export..."}, std::pair{id::print, "&Print"}}) {
            QVERIFY(t.window->menu_action(item) != nullptr);
            QVERIFY2(t.window->menu_action(item)->text().startsWith(QLatin1String(text)), text);
        }
        QVERIFY(t.enabled(id::import_results));
        QVERIFY(t.enabled(id::export_traces));
        QVERIFY(!t.enabled(id::print)); // until a trace has run
    }

    // The good result is added after the traces held, the bad one told in one box; the trace
    // file is not written, the list is marked unsaved.
    void import_adds_what_it_can_read() {
        window_under_test t(path("import.conf"));
        write_text(path("two.trc"), two_traces);
        write_text(path("results.json"), scamper_results);
        QVERIFY(t.window->open_trace_file(path("two.trc")));
        scripted_chooser chooser;
        chooser.paths = {path("results.json")};
        t.window->set_file_chooser(chooser.bind(t));
        box_answerer boxes({QMessageBox::Ok});

        t.window->menu_action(id::import_results)->trigger();
        QTRY_VERIFY(!t.window->importing());
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCOMPARE(chooser.asked, QStringList{"import"});
        QCOMPARE(t.lines(), (QStringList{"alpha", "beta", "192.0.2.1>192.0.2.30"}));
        QCOMPARE(t.window->store().trace_count().get(), 3);
        QVERIFY2(boxes.texts[0].startsWith(QLatin1String("1 of the 2 results in results.json could not be imported:")),
                 qPrintable(boxes.texts[0]));
        QVERIFY2(boxes.texts[0].contains(QLatin1String("Line 2: no \"dst\"")), qPrintable(boxes.texts[0]));
        QCOMPARE(boxes.unexpected, 0);
        QVERIFY(!t.window->saved());
        QCOMPARE(read_text(path("two.trc")), two_traces);
    }

    void import_of_a_missing_file_adds_nothing() {
        window_under_test t(path("missing.conf"));
        scripted_chooser chooser;
        chooser.paths = {path("none.json")};
        t.window->set_file_chooser(chooser.bind(t));
        box_answerer boxes({QMessageBox::Ok});
        QVERIFY(t.window->run_command(id::import_results));
        QTRY_COMPARE(boxes.texts, QStringList{"Can't read file none.json"});
        QCOMPARE(t.window->store().trace_count().get(), 0);
        QVERIFY(t.window->saved());
    }

    // The format comes from the file's name; a name of no format is refused with a box.
    void export_writes_the_format_its_name_asks_for_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("starts"); // the file's first bytes; empty: no file
        QTest::addColumn<QByteArray>("holds");  // and what it holds
        QTest::addColumn<QString>("box");       // the box shown, if any
        QTest::newRow("csv") << "t.csv" << QByteArray("trace,destination,ttl,kind,")
                             << QByteArray("2,beta,2,timeout,,,,,,,,,\r\n") << QString();
        QTest::newRow("geojson") << "t.geojson" << QByteArray("{\"type\":\"FeatureCollection\"") << QByteArray()
                                 << QString();
        QTest::newRow("kml") << "t.KML" << QByteArray("<?xml") << QByteArray("<name>beta</name>") << QString();
        QTest::newRow("png") << "m.png" << QByteArray("\x89PNG") << QByteArray() << QString();
        QTest::newRow("svg") << "m.svg" << QByteArray("<?xml") << QByteArray("<svg") << QString();
        QTest::newRow("pdf") << "m.pdf" << QByteArray("%PDF-") << QByteArray() << QString();
        QTest::newRow("none") << "t.txt" << QByteArray() << QByteArray()
                              << "Can't tell how to export to t.txt: its name must end in .csv, .geojson, .json, "
                                 ".kml, .png, .svg or .pdf";
    }
    void export_writes_the_format_its_name_asks_for() {
        QFETCH(QString, name);
        QFETCH(QByteArray, starts);
        QFETCH(QByteArray, holds);
        QFETCH(QString, box);
        window_under_test t(path("export.conf"));
        write_text(path("two.trc"), two_traces);
        QVERIFY(t.window->open_trace_file(path("two.trc")));
        scripted_chooser chooser;
        const QString file = dir_.filePath(name);
        chooser.paths = {file};
        t.window->set_file_chooser(chooser.bind(t));
        box_answerer boxes({QMessageBox::Ok});
        // A picture is drawn at the size asked for, which starts at the map window's.
        QList<QSize> offered;
        t.window->set_picture_size_chooser([&](QWidget* owner, QSize initial) -> std::optional<QSize> {
            if (owner != t.window.get()) return std::nullopt;
            offered << initial;
            return QSize(640, 360);
        });

        t.window->menu_action(id::export_traces)->trigger();
        QCOMPARE(chooser.asked, QStringList{"export"});
        QCOMPARE(boxes.texts, box.isEmpty() ? QStringList{} : QStringList{box});
        const QByteArray text = read_text(file);
        QVERIFY2(text.startsWith(starts), text.left(80).constData());
        if (starts.isEmpty()) QVERIFY(!QFile::exists(file));
        QVERIFY2(text.contains(holds), text.left(400).constData());
        const bool picture = name.startsWith(QLatin1String("m."));
        const view_t view = t.view->view.snapshot();
        QCOMPARE(offered, picture ? QList<QSize>{QSize(view.client_width, view.client_height)} : QList<QSize>{});
        if (name == QLatin1String("m.png")) QCOMPARE(QImage(file).size(), QSize(640, 360));
        QFile::remove(file);
    }

    // At the map window's own size the picture is the window's, pixel for pixel; a cancelled
    // size writes nothing.
    void export_picture_at_a_size() {
        window_under_test t(path("size.conf"));
        t.window->set_hop_resolver(std::make_unique<two_traces_places>());
        write_text(path("two.trc"), two_traces);
        QVERIFY(t.window->open_trace_file(path("two.trc")));
        scripted_chooser chooser;
        chooser.paths = {path("same.png"), path("cancelled.png"), path("big.png")};
        t.window->set_file_chooser(chooser.bind(t));
        // The size offered, then none (cancelled), then a larger one.
        int asked = 0;
        t.window->set_picture_size_chooser([&](QWidget*, QSize initial) -> std::optional<QSize> {
            switch (asked++) {
            case 0: return initial;
            case 1: return std::nullopt;
            default: return QSize(2000, 1500);
            }
        });
        QVERIFY(t.window->run_command(id::export_traces));
        QVERIFY(t.window->run_command(id::export_traces));
        QVERIFY(t.window->run_command(id::export_traces));
        QVERIFY(!QFile::exists(path("cancelled.png")));
        const view_t view = t.view->view.snapshot();
        const QImage same(path("same.png"));
        QCOMPARE(same.size(), QSize(view.client_width, view.client_height));
        QImage shown;
        {
            const std::lock_guard guard(paint_lock());
            shown = t.window->findChild<map_window*>()->image().copy();
        }
        QCOMPARE(same.convertToFormat(QImage::Format_RGB32),
                 shown.copy(0, 0, view.client_width, view.client_height).convertToFormat(QImage::Format_RGB32));
        const QImage big(path("big.png"));
        QCOMPARE(big.size(), QSize(2000, 1500));
        int reds = 0;
        for (int y = 0; y < big.height(); y += 2)
            for (int x = 0; x < big.width(); x += 2) reds += big.pixel(x, y) == qRgb(255, 0, 0);
        QVERIFY(reds > 0); // the plotted route is drawn at the new size too
    }

    // Print to a PDF file: the map on the first page and every hop of both traces in its text.
    void print_writes_the_map_and_the_hops() {
        window_under_test t(path("print.conf"));
        write_text(path("two.trc"), two_traces);
        QVERIFY(t.window->open_trace_file(path("two.trc")));
        const QString pdf = path("printed.pdf");
        int asked = 0;
        t.window->set_print_setup([&](QWidget* owner, QPrinter& printer) {
            ++asked;
            if (owner != t.window.get()) return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        });
        QVERIFY(t.window->run_command(id::print));
        QCOMPARE(asked, 1);
        QVERIFY(read_text(pdf).startsWith("%PDF-"));
        const std::optional<QString> text =
            poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        if (!text) QSKIP("pdftotext (poppler-utils) is not here");
        QStringList lines;
        for (const QString& line : text->split(QLatin1Char('\n'))) lines << line.simplified();
        for (const char* line : {"1. alpha", "1 r1 10.0.0.1 3 ms", "2 a1 10.0.0.2 12 ms", "2. beta",
                                 "1 b0 10.0.0.5 7 ms", "2 *", "3 b1 10.0.0.3 45 ms"})
            QVERIFY2(lines.contains(QLatin1String(line)), qPrintable(QLatin1String(line) + " in:\n" + lines.join('|')));
        const std::optional<QString> images = poppler(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
        QVERIFY(images.has_value());
        QCOMPARE(images->count(QLatin1String(" image ")), 1); // the map

        // Cancelled, nothing is printed.
        QFile::remove(pdf);
        t.window->set_print_setup([](QWidget*, QPrinter&) { return false; });
        QVERIFY(t.window->run_command(id::print));
        QVERIFY(!QFile::exists(pdf));
    }
};

} // namespace hop

QTEST_MAIN(hop::main_window_transfers_test)
#include "main_window_transfers_test.moc"
