// Watch Route in the main window, offscreen, over a scripted network: the statistics in the
// output window while the watch runs (and how often they change), Stop, the last round
// joining the trace list, Save As with and without the statistics' CSV file, a destination
// that does not resolve, and closing the window during a watch.

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "base/paint_lock.h"
#include "desktop/trace_views/watch_stats_model.h"
#include "desktop/windows/map_window.h"
#include "desktop/windows/watch_session.h"
#include "main_window_fixture.h"
#include "map/geometry.h"
#include "platform/qt/qpainter_surface.h"
#include "render/map_picture.h"
#include "render/watch_overlay.h"
#include "tracing/trace_file.h"

namespace hop {

using namespace hop::test;
namespace id = command_id;

namespace {

// Three hops behind any number of probers: 192.0.2.1 answers in 2 ms; 192.0.2.2 answers
// every other probe (the first, the third, ...) in 4 ms; the destination 192.0.2.9 answers in
// 5 and 7 ms by turns (and also every probe beyond TTL 3, which reaches it).
struct scripted_route {
    std::mutex mutex;
    int ttl2_probes = 0;
    int ttl3_probes = 0;
};

class route_prober final : public icmp_prober {
public:
    explicit route_prober(scripted_route& route) : route_(route) {}
    probe_reply send_echo(const ip_address&, int ttl, int, int, std::uint32_t) override {
        probe_reply reply;
        std::lock_guard lock(route_.mutex);
        if (ttl == 1) return answer(reply_kind::time_exceeded, "192.0.2.1", 2000);
        if (ttl == 2)
            return ++route_.ttl2_probes % 2 == 1 ? answer(reply_kind::time_exceeded, "192.0.2.2", 4000) : reply;
        if (ttl == 3) return answer(reply_kind::echo_reply, "192.0.2.9", ++route_.ttl3_probes % 2 == 1 ? 5000 : 7000);
        return answer(reply_kind::echo_reply, "192.0.2.9", 5000);
    }

private:
    static probe_reply answer(reply_kind kind, const char* from, std::int64_t rtt_us) {
        probe_reply reply;
        reply.kind = kind;
        reply.address = ip_address::from_network_order(address_of(from));
        reply.rtt_us = rtt_us;
        return reply;
    }
    scripted_route& route_;
};

// Places the route's three addresses, counting the look-ups.
class scripted_places final : public hop_resolver {
public:
    static constexpr std::pair<const char*, std::pair<double, double>> places[] = {
        {"192.0.2.1", {-100, 40}}, {"192.0.2.2", {-20, 10}}, {"192.0.2.9", {60, 10}}};
    std::atomic<int> calls{0};
    std::optional<hop_position> resolve_hop(const hop_row& hop, bool) override {
        ++calls;
        for (const auto& [address, degrees] : places) {
            if (hop.address != ip_address::from_network_order(address_of(address))) continue;
            hop_position p;
            p.longitude = degrees.first;
            p.latitude = degrees.second;
            p.at = position_from_degrees(p.longitude, p.latitude);
            p.source = location_source::networks;
            return p;
        }
        return std::nullopt;
    }
};

// The map picture's colour at a client pixel, and at a place given in degrees.
colour_t pixel_at(window_under_test& t, int x, int y) {
    const std::lock_guard guard(paint_lock());
    const QImage& image = t.window->findChild<map_window*>()->image();
    const qreal ratio = image.devicePixelRatio();
    return from_qrgb(image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio)));
}
colour_t colour_at(window_under_test& t, double longitude, double latitude) {
    const map_position p = position_from_degrees(longitude, latitude);
    std::int32_t x = p.x, y = p.y;
    position_to_canvas(x, y, t.view->view.snapshot());
    return pixel_at(t, x, y);
}

// Whether a pixel about a place given in degrees is white or nearly (a marker of the watch,
// drawn smoothed or not).
bool white_about(window_under_test& t, double longitude, double latitude) {
    const map_position p = position_from_degrees(longitude, latitude);
    std::int32_t x = p.x, y = p.y;
    position_to_canvas(x, y, t.view->view.snapshot());
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const colour_t c = pixel_at(t, x + dx, y + dy);
            if (red_of(c) >= 0xE0 && green_of(c) >= 0xE0 && blue_of(c) >= 0xE0) return true;
        }
    return false;
}

std::string one_decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

watch_options fast_watch() {
    watch_options options;
    options.interval = std::chrono::milliseconds(50);
    return options;
}

} // namespace

class main_window_watch_test : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    void use_route(window_under_test& t, fixed_names& names, scripted_route& route) {
        t.view->options.use_loc_records = 0; // no DNS look-ups
        t.window->set_trace_services(names, [&route](std::string&) -> std::unique_ptr<icmp_prober> {
            return std::make_unique<route_prober>(route);
        });
    }

    // Runs a watch of `dest` until at least `rounds` rounds are shown, then stops it.
    void watch_and_stop(window_under_test& t, int rounds) {
        QVERIFY(t.window->start_watch_to("dest", fast_watch()));
        QTRY_VERIFY(t.window->watch() != nullptr && t.window->watch()->latest().rounds >= rounds);
        QVERIFY(t.window->run_command(id::stop_trace));
        QTRY_VERIFY(t.window->watch() == nullptr);
    }

private slots:
    // While watching, the output window shows each hop's figures (the rows' four columns
    // hidden), no more often than four times a second however fast the rounds come, and the
    // menu is as during a trace. Stop ends the watch; its figures are those of the script.
    void statistics_while_watching() {
        window_under_test t(path("watch.conf"));
        fixed_names names;
        scripted_route route;
        use_route(t, names, route);
        QVERIFY(t.enabled(id::watch_route));

        QVERIFY(t.window->start_watch_to("dest", fast_watch()));
        QCOMPARE(t.view->busy.tracing.get(), 1);
        QVERIFY(!t.enabled(id::watch_route));
        QVERIFY(!t.enabled(id::start_trace));
        QVERIFY(t.enabled(id::stop_trace));
        QVERIFY(t.window->output().showing_watch());
        QVERIFY(t.window->output().view()->isHidden());
        QVERIFY(!t.window->output().watch_view()->isHidden());
        // A second watch or a trace is refused meanwhile.
        QVERIFY(!t.window->start_watch_to("dest"));

        const watch_stats_model& model = t.window->output().watch_statistics();
        QTRY_COMPARE(model.size(), 3);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const int rounds_before = t.window->watch()->latest().rounds;
        QTest::qWait(1000);
        const int rounds_seen = t.window->watch()->latest().rounds - rounds_before;
        QVERIFY2(rounds_seen >= 8, qPrintable(QString::number(rounds_seen)));
        QVERIFY2(changed.count() <= 5, qPrintable(QString::number(changed.count())));
        QVERIFY(changed.count() >= 2);

        QVERIFY(t.window->run_command(id::stop_trace));
        QTRY_VERIFY(t.window->watch() == nullptr);
        QCOMPARE(t.view->busy.tracing.get(), 0);
        QVERIFY(t.enabled(id::watch_route));
        QVERIFY(t.enabled(id::start_trace));
        QVERIFY(!t.enabled(id::stop_trace));

        // The figures against the script: TTL 2 answered the odd probes, TTL 3 took 5 and 7
        // ms by turns.
        QVERIFY(t.window->output().showing_watch());
        QCOMPARE(model.size(), 3);
        using c = watch_stats_model;
        const int sent = model.cell(0, c::sent).toInt();
        QVERIFY(sent >= 10);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(model.cell(row, c::ttl), QString::number(row + 1));
            QCOMPARE(model.cell(row, c::sent).toInt(), sent);
        }
        QCOMPARE(model.cell(0, c::host), QStringLiteral("192.0.2.1"));
        QCOMPARE(model.cell(0, c::received).toInt(), sent);
        QCOMPARE(model.cell(0, c::loss), QStringLiteral("0.0"));
        QCOMPARE(model.cell(0, c::avg), QStringLiteral("2.0"));
        QCOMPARE(model.cell(0, c::stdev), QStringLiteral("0.0"));
        const int answered = (sent + 1) / 2;
        QCOMPARE(model.cell(1, c::received).toInt(), answered);
        QCOMPARE(model.cell(1, c::loss).toStdString(), one_decimal(100.0 * (sent - answered) / sent));
        QCOMPARE(model.cell(1, c::best), QStringLiteral("4.0"));
        QCOMPARE(model.cell(1, c::worst), QStringLiteral("4.0"));
        const int fives = (sent + 1) / 2, sevens = sent / 2;
        const double mean = (5.0 * fives + 7.0 * sevens) / sent;
        const double deviation = std::sqrt((fives * (5 - mean) * (5 - mean) + sevens * (7 - mean) * (7 - mean)) / sent);
        QCOMPARE(model.cell(2, c::host), QStringLiteral("192.0.2.9"));
        QCOMPARE(model.cell(2, c::avg).toStdString(), one_decimal(mean));
        QCOMPARE(model.cell(2, c::stdev).toStdString(), one_decimal(deviation));
        QCOMPARE(model.cell(2, c::last).toStdString(), one_decimal(sent % 2 == 1 ? 5.0 : 7.0));
        QCOMPARE(model.cell(2, c::best), QStringLiteral("5.0"));
        QCOMPARE(model.cell(2, c::worst), QStringLiteral("7.0"));

        // The last round is a trace of the list, its rows behind the statistics; the next
        // trace (here Clear) brings the rows back.
        QCOMPARE(t.window->store().trace_count().get(), 1);
        QCOMPARE(t.lines(), QStringList{"dest"});
        const QStringList rows = t.rows();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.value(0), QStringLiteral("192.0.2.1"));
        QCOMPARE(rows.value(1),
                 sent % 2 == 1 ? QStringLiteral("192.0.2.2") : QStringLiteral("Timed out. Retrying... "));
        QCOMPARE(rows.value(2), QStringLiteral("192.0.2.9"));
        QCOMPARE(rows.value(3), QStringLiteral("Done"));
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope *"));
        box_answerer boxes({QMessageBox::No});
        QVERIFY(t.window->run_command(id::clear_traces));
        QTRY_VERIFY(!t.window->output().showing_watch());
        QVERIFY(!t.window->output().view()->isHidden());
    }

    // While watching, the map shows the route with each segment in the colour of the round
    // trip it adds, the loss of TTL 2 and the legend; they stay after Stop and go with Clear.
    // Each address is placed once, however many rounds see it.
    void map_overlay_until_clear() {
        window_under_test t(path("watch_map.conf"));
        fixed_names names;
        scripted_route route;
        use_route(t, names, route);
        auto places = std::make_unique<scripted_places>();
        scripted_places& placed = *places;
        t.window->set_hop_resolver(std::move(places));
        render_map_picture& picture = t.window->map().renderer();
        const view_t view = t.view->view.snapshot();
        const legend_bar bar = increase_legend_place(view.client_width, view.client_height);
        const int bar_y = bar.top + increase_legend_bar_height / 2;
        QVERIFY(!picture.current_watch_overlay());
        const colour_t before = colour_at(t, -20, 10);
        QVERIFY(!white_about(t, -20, 10));
        QVERIFY(pixel_at(t, bar.left + 100, bar_y) != increase_colour(100));

        QVERIFY(t.window->start_watch_to("dest", fast_watch()));
        QTRY_VERIFY(picture.current_watch_overlay() && picture.current_watch_overlay()->hops.size() == 3 &&
                    t.window->watch()->latest().rounds >= 6);
        QCOMPARE(placed.calls.load(), 3);
        const watch_overlay shown = *picture.current_watch_overlay();
        const watch_snapshot& latest = t.window->watch()->latest();
        // TTL 1 at 2 ms, TTL 2 at 4 ms, the destination at the mean of 5 and 7 ms.
        const std::vector<map_position> at = {position_from_degrees(-100, 40), position_from_degrees(-20, 10),
                                              position_from_degrees(60, 10)};
        QCOMPARE(shown.segments.size(), std::size_t{2});
        QCOMPARE(shown.segments[0].from, at[0]);
        QCOMPARE(shown.segments[0].to, at[1]);
        QCOMPARE(shown.segments[0].colour, increase_colour(4.0 - 2.0));
        QCOMPARE(shown.segments[1].to, at[2]);
        QCOMPARE(shown.segments[1].colour, increase_colour(*latest.hops[2].avg_ms() - 4.0));
        QCOMPARE(shown.hops[0].loss_pct, 0);
        QVERIFY2(shown.hops[1].loss_pct >= 40 && shown.hops[1].loss_pct <= 50,
                 qPrintable(QString::number(shown.hops[1].loss_pct)));
        QCOMPARE(shown.hops[2].loss_pct, 0);
        QVERIFY(shown.changed_route.empty());
        // Drawn: the white marker at TTL 2's place and the legend's red end.
        QTRY_VERIFY(white_about(t, -20, 10));
        QCOMPARE(pixel_at(t, bar.left, bar_y), increase_colour(0));
        QCOMPARE(pixel_at(t, bar.left + 100, bar_y), increase_colour(100));

        QVERIFY(t.window->run_command(id::stop_trace));
        QTRY_VERIFY(t.window->watch() == nullptr);
        QVERIFY(picture.current_watch_overlay().has_value());
        QTRY_VERIFY(white_about(t, -20, 10));
        QCOMPARE(pixel_at(t, bar.left + 100, bar_y), increase_colour(100));

        box_answerer boxes({QMessageBox::No});
        QVERIFY(t.window->run_command(id::clear_traces));
        QTRY_VERIFY(!picture.current_watch_overlay());
        QTRY_VERIFY(pixel_at(t, bar.left + 100, bar_y) != increase_colour(100));
        QVERIFY(!white_about(t, -20, 10));
        QCOMPARE(colour_at(t, -20, 10), before);
    }

    // Save As writes the last round as a trace file; only when the user says Yes to the
    // question are the statistics written to a CSV file of their own, and the question comes
    // once a watch.
    void save_as_offers_the_statistics() {
        for (const bool wanted : {true, false}) {
            window_under_test t(path(wanted ? "save_yes.conf" : "save_no.conf"));
            fixed_names names;
            scripted_route route;
            use_route(t, names, route);
            watch_and_stop(t, 3);
            const int sent = t.window->output().watch_statistics().cell(0, watch_stats_model::sent).toInt();

            const QString trc = path(wanted ? "yes.trc" : "no.trc"), csv = path(wanted ? "yes" : "no");
            scripted_chooser chooser;
            chooser.paths = {trc, csv};
            t.window->set_file_chooser(chooser.bind(t));
            box_answerer boxes({wanted ? QMessageBox::Yes : QMessageBox::No});
            QVERIFY(t.window->run_command(id::save_as));
            QCOMPARE(boxes.texts, QStringList{"Save the statistics of the watch to a CSV file too?"});
            QCOMPARE(chooser.asked, wanted ? (QStringList{"save_as", "statistics"}) : QStringList{"save_as"});
            QVERIFY(read_text(trc).startsWith("1 dest "));
            QCOMPARE(QFile::exists(csv + ".csv"), wanted);
            if (wanted) {
                const QList<QByteArray> lines = read_text(csv + ".csv").split('\n');
                QCOMPARE(lines.size(), 5); // the header, three hops, and nothing after the last CRLF
                QVERIFY(lines[0].startsWith("ttl,address,name,count,sent,received,loss_pct,"));
                QVERIFY(lines[1].startsWith("1,192.0.2.1,," + QByteArray::number(sent) + "," +
                                            QByteArray::number(sent) + "," + QByteArray::number(sent) +
                                            ",0,2,2,2,2,0\r"));
                QVERIFY(lines[3].startsWith("3,192.0.2.9,,"));
            }
            // Once a watch: the next Save As writes the traces alone.
            chooser.paths = {trc};
            QVERIFY(t.window->run_command(id::save_as));
            QCOMPARE(boxes.texts.size(), 1);
            QCOMPARE(boxes.unexpected, 0);
        }
    }

    // A destination that does not resolve: one message box, no trace, the rows back.
    void unresolved_destination() {
        window_under_test t(path("unresolved.conf"));
        fixed_names names;
        scripted_route route;
        use_route(t, names, route);
        box_answerer boxes;
        QVERIFY(t.window->start_watch_to("nowhere", fast_watch()));
        QTRY_VERIFY(t.window->watch() == nullptr);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCOMPARE(boxes.texts.value(0), QString::fromLatin1(resolve_failed_text));
        QCOMPARE(t.view->busy.tracing.get(), 0);
        QCOMPARE(t.window->store().trace_count().get(), 0);
        QVERIFY(!t.window->output().showing_watch());
        QVERIFY(t.enabled(id::watch_route));
    }

    // Closing the window during a watch ends it without a wait for its rounds.
    void close_during_a_watch() {
        window_under_test t(path("close.conf"));
        fixed_names names;
        scripted_route route;
        use_route(t, names, route);
        watch_options slow;
        slow.interval = std::chrono::seconds(30);
        QVERIFY(t.window->start_watch_to("dest", slow));
        QTRY_VERIFY(t.window->watch()->latest().rounds == 1);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(t.window->close());
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(t.view->busy.tracing.get(), 0);
    }
};

} // namespace hop

QTEST_MAIN(hop::main_window_watch_test)
#include "main_window_watch_test.moc"
