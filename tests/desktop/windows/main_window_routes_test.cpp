// Routes beside the plotted trace in the main window, offscreen: two traces of the list
// compared (the later one shown with its differing rows marked, the earlier one's route in the
// second colour, the summary in the status bar, all gone once another trace is shown), and
// the routes of an import drawn faint, narrowed by the trace list's filter.

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <mutex>
#include <set>

#include "base/paint_lock.h"
#include "desktop/windows/file_transfers.h"
#include "desktop/windows/map_window.h"
#include "main_window_fixture.h"
#include "map/cities.h"
#include "map/geometry.h"
#include "map/projection.h"
#include "platform/qt/qpainter_surface.h"
#include "render/drawing_objects.h"
#include "render/map_picture.h"
#include "render/trace_render.h"
#include "tracing/row_text.h"

namespace hop {

using namespace hop::test;

namespace {

// Places every hop by its address, at the degrees of the table; other addresses stay unresolved.
class address_places final : public hop_resolver {
public:
    std::map<std::string, std::pair<double, double>> degrees; // address: longitude, latitude
    std::atomic<int> calls{0};
    std::optional<hop_position> resolve_hop(const hop_row& hop, bool) override {
        ++calls;
        const auto found = degrees.find(row_address_text(hop));
        if (found == degrees.end()) return std::nullopt;
        hop_position p;
        p.longitude = found->second.first;
        p.latitude = found->second.second;
        p.at = position_from_degrees(p.longitude, p.latitude);
        p.source = location_source::networks;
        p.text = "at " + found->first;
        return p;
    }
};

std::unique_ptr<address_places> places_of_the_routes() {
    auto places = std::make_unique<address_places>();
    places->degrees = {{"10.0.0.1", {-100, 40}},
                       {"10.0.0.2", {-40, 10}},
                       {"10.0.0.3", {60, 10}},
                       {"10.0.0.4", {10, -30}},
                       {"10.0.0.9", {120, 50}}};
    for (int i = 0; i < 12; ++i) places->degrees["192.0.2." + std::to_string(40 + i)] = {-150.0 + 25 * i, -50};
    return places;
}

// Probes' traces, each from 192.0.2.1 through 10.0.0.1 to its own destination 192.0.2.40 + i.
QByteArray probe_results(int count) {
    QByteArray results;
    for (int i = 0; i < count; ++i) {
        const QByteArray dst = "192.0.2." + QByteArray::number(40 + i);
        results += "{\"type\":\"trace\",\"src\":\"192.0.2.1\",\"dst\":\"" + dst +
                   "\",\"stop_reason\":\"COMPLETED\",\"hops\":[{\"addr\":\"10.0.0.1\",\"probe_ttl\":1,"
                   "\"rtt\":1.5},{\"addr\":\"" +
                   dst + "\",\"probe_ttl\":2,\"rtt\":8.5}]}\n";
    }
    return results;
}

// Last week's route through 10.0.0.2 to 10.0.0.3, today's through 10.0.0.4 and slower.
const QByteArray week_traces =
    "3 first 3 0 r1 10.0.0.1 3ms 0 r2 10.0.0.2 12ms 0 d 10.0.0.3 40ms "
    "second 3 0 r1 10.0.0.1 3ms 0 r4 10.0.0.4 20ms 0 d 10.0.0.3 52ms "
    "other 2 0 r1 10.0.0.1 3ms 0 r9 10.0.0.9 9ms ";

} // namespace

class main_window_routes_test : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // The map picture's colour at a place given in degrees.
    static colour_t colour_at(window_under_test& t, double longitude, double latitude) {
        const map_position p = position_from_degrees(longitude, latitude);
        std::int32_t x = p.x, y = p.y;
        position_to_canvas(x, y, t.view->view.snapshot());
        const std::lock_guard guard(paint_lock());
        const QImage& image = t.window->findChild<map_window*>()->image();
        const qreal ratio = image.devicePixelRatio();
        return from_qrgb(image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio)));
    }

    static bool list_shows_every_line(const trace_list_window& list) {
        for (int i = 0; i < list.line_count(); ++i)
            if (list.line_hidden(i)) return false;
        return true;
    }

private slots:
    void two_traces_compared() {
        window_under_test t(path("compare.conf"));
        t.window->set_hop_resolver(places_of_the_routes());
        write_text(path("week.trc"), week_traces);
        QVERIFY(t.window->open_trace_file(path("week.trc")));
        trace_list_window& list = t.window->trace_list();

        emit list.compare_requested(0, 1);
        QCOMPARE(list.selected_line(), 1);
        QCOMPARE(t.window->store().current_trace()->hops->name, std::string("r1"));
        QCOMPARE(t.rows(), (QStringList{"r1", "r4", "d"}));
        const trace_output_window& rows = t.window->output();
        for (int i = 0; i < rows.row_total(); ++i)
            QCOMPARE(rows.row(i).back_colours[0],
                     i == 1 ? trace_output_window::marked_background : std::int32_t{0xFFFFFF});
        QCOMPARE(t.window->status_text(), QStringLiteral("1 hop changed after hop 1; +12 ms at the destination"));
        // The earlier route's own hop in the second colour, the shown trace's in red.
        QCOMPARE(colour_at(t, -40, 10), compared_route_colour);
        QCOMPARE(colour_at(t, 10, -30), route_colour);

        // Another trace shown: the marks and the second route are gone.
        emit list.compare_requested(1, 2);
        QCOMPARE(t.window->status_text(), QStringLiteral("2 hops changed after hop 1; -43 ms at the destination"));
        QCOMPARE(colour_at(t, -40, 10), colour_t{0});
        QCOMPARE(colour_at(t, 10, -30), compared_route_colour);
        QTest::mouseClick(list.list()->viewport(), Qt::LeftButton, {},
                          list.list()->visualItemRect(list.list()->item(0)).center());
        QTRY_COMPARE(t.window->store().current_trace()->hops->next->name, std::string("r2"));
        // The map is drawn without the second route once the store's call is over.
        QTRY_COMPARE(colour_at(t, 10, -30), colour_t{0});
        QCOMPARE(colour_at(t, -40, 10), route_colour);
        for (int i = 0; i < rows.row_total(); ++i) QCOMPARE(rows.row(i).back_colours[0], std::int32_t{0xFFFFFF});
    }

    // The hops are located with the read, off the UI thread; the adding asks the resolver
    // nothing and goes a slice at a time.
    void an_import_is_located_with_the_read_and_added_in_slices() {
        window_under_test t(path("slices.conf"));
        auto places = places_of_the_routes();
        address_places& resolver = *places;
        t.window->set_hop_resolver(std::move(places));
        write_text(path("results.json"), probe_results(5));
        import_read read = read_import_in_background(path("results.json").toStdString(), &t.window->store()).result();
        QCOMPARE(read.positions.size(), std::size_t{5});
        QCOMPARE(resolver.calls.load(), 10);
        QVERIFY(read.result.traces[2].rows[1].position.has_value());
        QCOMPARE(read.result.traces[2].rows[1].position->text, std::string("at 192.0.2.42"));
        QCOMPARE(*read.positions[2][1], position_from_degrees(-100, -50));
        QVERIFY(!read.positions[2][2].has_value()); // "Done"

        import_adder adder(read);
        trace_store& store = t.window->store();
        // A budget spent at once still adds one trace a call.
        for (int added = 1; added <= 5; ++added) {
            QCOMPARE(adder.add_to(store, std::chrono::steady_clock::duration::zero()), added == 5);
            QCOMPARE(store.trace_count().get(), added);
        }
        QCOMPARE(resolver.calls.load(), 10);
        store.visit_entries([](const std::vector<trace_entry>& entries) {
            QCOMPARE(entries.size(), std::size_t{5});
            QCOMPARE(entries[4].name, std::string("192.0.2.1>192.0.2.44"));
            QCOMPARE(entries[4].chain->next->position->text, std::string("at 192.0.2.44"));
        });
    }

    // On the smoothed surface the faint routes are drawn sharp, in their one colour; the
    // compared route stays smoothed.
    void faint_routes_are_not_smoothed() {
        for (const bool markers : {false, true}) {
            QImage image(300, 200, QImage::Format_RGB32);
            image.fill(Qt::black);
            {
                const std::unique_ptr<drawing_surface> surface = map_window::picture_surface(image, true);
                view_t view;
                view.world_width = default_world_width;
                view.world_height = default_world_height;
                view.client_width = 300;
                view.client_height = 200;
                size_canvas(view, true);
                reset_view(view);
                const pen_t pen{pen_style::solid, faint_route_colour};
                const std::vector<extra_route> routes = {
                    {{position_from_degrees(-150, 60), position_from_degrees(150, -60)}, pen, markers}};
                draw_extra_routes(routes, projection_of(view), *surface);
            }
            std::set<colour_t> colours;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (const colour_t c = from_qrgb(image.pixel(x, y)); c != 0) colours.insert(c);
            if (markers)
                QVERIFY(colours.size() > 2); // smoothed edges blend into the background
            else
                QCOMPARE(colours, std::set<colour_t>{faint_route_colour});
        }
    }

    void an_import_draws_every_route_faint_and_the_filter_narrows_them() {
        window_under_test t(path("import.conf"));
        t.window->set_hop_resolver(places_of_the_routes());
        const QByteArray results = probe_results(12);
        write_text(path("results.json"), results);
        scripted_chooser chooser;
        chooser.paths = {path("results.json"), path("results.json")};
        t.window->set_file_chooser(chooser.bind(t));
        QVERIFY(t.window->run_command(command_id::import_results));
        QTRY_VERIFY(!t.window->importing());
        QCOMPARE(t.window->store().trace_count().get(), 12);
        // The last trace is shown.
        QCOMPARE(t.window->trace_list().selected_line(), 11);
        QCOMPARE(t.rows(), (QStringList{"10.0.0.1", "192.0.2.51", "Done"}));
        render_map_picture& picture = t.window->findChild<map_window*>()->renderer();
        using layer = render_map_picture::route_layer;
        QTRY_COMPARE(picture.routes(layer::others).size(), std::size_t{12});
        for (const extra_route& r : picture.routes(layer::others)) QCOMPARE(r.pen.colour, faint_route_colour);
        QVERIFY(list_shows_every_line(t.window->trace_list()));

        trace_list_window& list = t.window->trace_list();
        QVERIFY(list.filter_box()->isVisible());
        QTest::keyClicks(list.filter_box(), "dest:192.0.2.4");
        // 192.0.2.4x: the ten destinations from .40 to .49.
        QTRY_COMPARE(picture.routes(layer::others).size(), std::size_t{10});
        QVERIFY(list.line_hidden(10));
        QVERIFY(list.line_hidden(11));
        QVERIFY(!list.line_hidden(0));
        list.filter_box()->clear();
        QTRY_COMPARE(picture.routes(layer::others).size(), std::size_t{12});
        QVERIFY(!list.line_hidden(11));

        // A country term asks the location dialog's city list for the country near each hop:
        // one city of ours, 50 S 100 W, beside the destination of the third trace only.
        city_place_store places;
        std::vector<city_t> cities(1);
        cities[0].name = "Testville";
        cities[0].latitude = -50.5;
        cities[0].longitude = -100.5;
        cities[0].place = &places.emplace_back(city_place{"Testland", ""});
        city_t* const shipped = t.view->maps.city_lists[1];
        t.view->maps.city_lists[1] = cities.data();
        QTest::keyClicks(list.filter_box(), "country:testland");
        QTRY_COMPARE(picture.routes(layer::others).size(), std::size_t{1});
        QVERIFY(!list.line_hidden(2));
        QVERIFY(list.line_hidden(1));
        QVERIFY(list.line_hidden(3));
        list.filter_box()->clear();
        QTRY_COMPARE(picture.routes(layer::others).size(), std::size_t{12});
        t.view->maps.city_lists[1] = shipped;

        // An emptied list draws none, and the traces of a file opened next are not an import's.
        QVERIFY(t.window->store().clear_traces());
        QTRY_VERIFY(picture.routes(layer::others).empty());
        QVERIFY(t.window->run_command(command_id::import_results));
        QTRY_VERIFY(!t.window->importing());
        QTRY_COMPARE(picture.routes(layer::others).size(), std::size_t{12});
        write_text(path("week.trc"), week_traces);
        QVERIFY(t.window->open_trace_file(path("week.trc")));
        QCOMPARE(t.window->store().trace_count().get(), 3);
        QTest::qWait(50); // the routes follow the list once the store's calls are over
        QVERIFY(picture.routes(layer::others).empty());
    }
};

} // namespace hop

QTEST_MAIN(hop::main_window_routes_test)
#include "main_window_routes_test.moc"
