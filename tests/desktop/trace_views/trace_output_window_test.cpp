// The trace output window: what its rows look like on screen, how its columns are sized, and
// what a double-click picks. The view is grabbed into an image to read the drawn colours.

#include "desktop/trace_views/trace_output_window.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <memory>
#include <new>

#include "desktop/trace_views/trace_row_model.h"

using hop::trace_output_window;

namespace {

hop::hop_t hop_named(const char* name, std::int32_t colour = hop::colour_black) {
    hop::hop_t hop;
    hop.name = name;
    hop.address = hop::ip_address::from_octets(192, 0, 2, 1);
    hop.position =
        hop::hop_position{{}, 0.0, 0.0, hop::location_source::none, "  51.50\xC2\xB0 North,    0.12\xC2\xB0 West"};
    hop.rtt_us = 12000;
    hop.colour = colour;
    return hop;
}

int channel_gap(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The colours of a drawn cell: its background (the row's background left of where the text of
// the next column starts, clear of the focus frame round the row) and the pixel of the cell's
// text area that stands out most from it, the core of a glyph's stroke.
struct cell_colours {
    QColor back;
    QColor ink;
};

cell_colours colours_at(QTreeView& view, int row, int column) {
    const QImage image = view.viewport()->grab().toImage();
    const QRect cell = view.visualRect(view.model()->index(row, column)) & image.rect();
    cell_colours out;
    const QRect next = view.visualRect(view.model()->index(row, column == 3 ? 2 : column + 1));
    out.back = image.pixelColor(column == 3 ? next.right() - 1 : next.left() + 1, cell.center().y());
    out.ink = out.back;
    const QRect text = cell.adjusted(2, 1, -1, -1);
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (channel_gap(c, out.back) > channel_gap(out.ink, out.back)) out.ink = c;
        }
    }
    return out;
}

// A window whose message rows cannot be made, as when memory runs out.
class starved_window : public trace_output_window {
public:
    using trace_output_window::trace_output_window;

protected:
    hop::row_t make_message(std::string_view, std::int32_t, hop::row_kind) override { throw std::bad_alloc(); }
};

} // namespace

class trace_output_window_test : public QObject {
    Q_OBJECT
private:
    std::array<std::int32_t, 4> widths_{200, 200, 200, 200};
    QWidget parent_; // a plain parent, so the window takes any size it is given

    // Each test gets a fresh window, shown at 700 by 120 pixels.
    std::unique_ptr<trace_output_window> make_window(std::array<std::int32_t, 4> widths = {200, 200, 200, 200}) {
        widths_ = widths;
        auto window = std::make_unique<trace_output_window>(widths_, &parent_);
        window->setGeometry(0, 0, 700, 120);
        return window;
    }
    bool show_parent() {
        parent_.resize(1200, 400);
        parent_.show();
        return QTest::qWaitForWindowExposed(&parent_);
    }

private slots:
    // Not named ..._data: QtTest takes a slot of that name for the data of another and never
    // runs it.
    void headings_and_row_values() {
        auto window = make_window();
        QAbstractItemModel* model = window->view()->model();
        QStringList headings;
        for (int c = 0; c < model->columnCount(); ++c) headings << model->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headings,
                 (QStringList{"Name", "Ip Number", "Geographical Location", "Time taken", "Located by", "AS"}));

        hop::hop_t hop = hop_named("gw.example.net");
        hop.address = hop::ip_address::from_network_order(0x0100'02C0);
        hop.rtt_us = 12345;
        hop.position->latitude = 51.5;
        hop.position->longitude = -0.12;
        hop.position->source = hop::location_source::dns_loc;
        hop.name = std::string(300, 'n'); // cells keep 255 characters
        window->add_hop_row(hop);
        window->add_message_row(hop::timed_out_text, hop::colour_red, hop::row_kind::timeout);
        QCOMPARE(window->row_total(), 2);

        const QModelIndex hop_cell = model->index(0, 2);
        QCOMPARE(model->index(0, 0).data().toString(), QString(255, QLatin1Char('n')));
        QCOMPARE(hop_cell.data().toString(), QStringLiteral("  51.50° North,    0.12° West"));
        QCOMPARE(hop_cell.data(hop::row_kind_role).toInt(), int(hop::row_kind::hop));
        QCOMPARE(hop_cell.data(hop::address_value_role).toUInt(), 0x0100'02C0u);
        QCOMPARE(hop_cell.data(hop::rtt_us_role).toLongLong(), 12345);
        QCOMPARE(hop_cell.data(hop::latitude_role).toDouble(), 51.5);
        QCOMPARE(hop_cell.data(hop::by_loc_role).toInt(), 1);
        QCOMPARE(window->row(0).back_colours, (std::array<std::int32_t, 4>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}));

        QStringList message_cells;
        for (int c = 0; c < 4; ++c) message_cells << model->index(1, c).data().toString();
        QCOMPARE(message_cells, (QStringList{"Timed out. Retrying... ", " ", " ", " "}));
        QCOMPARE(model->index(1, 0).data(hop::row_kind_role).toInt(), int(hop::row_kind::timeout));
        QVERIFY(!model->index(1, 0).data(hop::latitude_role).isValid());
        QCOMPARE(window->row(1).text_colours, (std::array<std::int32_t, 4>{255, 255, 255, 255}));

        window->clear_rows();
        QCOMPARE(window->row_total(), 0);
        QCOMPARE(model->rowCount(), 0);
    }

    // "Located by" and "AS" from the row's location detail; the refused candidates in the
    // tooltip; a row of a resolver without detail told by its position's source.
    void located_by_and_as_columns() {
        auto window = make_window();
        QAbstractItemModel* model = window->view()->model();

        hop::hop_t by_name = hop_named("ldn-1.example");
        by_name.position->source = hop::location_source::router_name;
        auto detail = std::make_shared<hop::hop_location_detail>();
        detail->as_number = 1299;
        detail->as_name = "Arelion";
        detail->candidates.push_back({hop::location_source::router_name, hop::location_confidence::medium, 51.5, -0.12,
                                      "London", "lhr", true, ""});
        by_name.location = detail;
        window->add_hop_row(by_name);

        hop::hop_t refused = hop_named("r2.example");
        refused.position.reset();
        auto refusal = std::make_shared<hop::hop_location_detail>();
        refusal->rtt_refused = true;
        refusal->candidates.push_back({hop::location_source::geoip, hop::location_confidence::low, -33.87, 151.21,
                                       "Sydney", "", false, "GeoIP Sydney refused: 2 ms allows 200 km"});
        refused.location = refusal;
        window->add_hop_row(refused);

        hop::hop_t cached = hop_named("gw.example");
        cached.position->source = hop::location_source::hosts;
        window->add_hop_row(cached);
        hop::hop_t unplaced = hop_named("r4.example");
        unplaced.position.reset();
        window->add_hop_row(unplaced);
        window->add_message_row(hop::timed_out_text, hop::colour_red, hop::row_kind::timeout);

        const auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
            return model->index(row, column).data(role).toString();
        };
        QCOMPARE(cell(0, hop::located_by_column), QStringLiteral("router name (lhr)"));
        QCOMPARE(cell(0, hop::as_column), QStringLiteral("AS1299 Arelion"));
        QCOMPARE(cell(1, hop::located_by_column), QStringLiteral("refused by RTT"));
        QCOMPARE(cell(1, hop::located_by_column, Qt::ToolTipRole),
                 QStringLiteral("GeoIP Sydney refused: 2 ms allows 200 km"));
        QCOMPARE(cell(1, hop::as_column), QStringLiteral(" "));
        QCOMPARE(cell(2, hop::located_by_column), QStringLiteral("hosts cache"));
        QCOMPARE(cell(3, hop::located_by_column), QStringLiteral("not located"));
        QCOMPARE(cell(4, hop::located_by_column), QStringLiteral(" "));
        // The copied text keeps the four cells of the rows' own.
        QCOMPARE(window->row(0).cells.size(), std::size_t{4});
    }

    // A hop whose router told of its MPLS labels and interface shows them in the tooltip of
    // its own cells, under the cell's text; the cell itself and a hop without them stay as
    // they were.
    void extensions_in_the_tooltip() {
        auto window = make_window();
        QAbstractItemModel* model = window->view()->model();
        hop::hop_t labelled = hop_named("r1.example");
        hop::reply_extensions e;
        e.label_count = 1;
        e.labels[0] = {24001, 0, true, 1};
        e.has_interface = true;
        e.has_mtu = true;
        e.mtu = 1500;
        labelled.extensions = std::make_shared<const hop::reply_extensions>(e);
        window->add_hop_row(labelled);
        window->add_hop_row(hop_named("r2.example"));
        const auto cell = [&](int row, int column, int role) {
            return model->index(row, column).data(role).toString();
        };
        const QString said = QStringLiteral("MPLS label 24001 exp 0 S 1 TTL 1; interface MTU 1500");
        for (int column = 0; column < 4; ++column) {
            QCOMPARE(cell(0, column, Qt::ToolTipRole), cell(0, column, Qt::DisplayRole) + QStringLiteral("\n") + said);
            QCOMPARE(cell(1, column, Qt::ToolTipRole), cell(1, column, Qt::DisplayRole));
        }
        QCOMPARE(cell(0, 0, Qt::DisplayRole), QStringLiteral("r1.example"));
    }

    void drawn_colours_data() {
        QTest::addColumn<int>("kind"); // -1: a hop row
        QTest::addColumn<int>("colour");
        QTest::newRow("hop, black") << -1 << int(hop::colour_black);
        QTest::newRow("hop, own colour") << -1 << 0x008000;
        QTest::newRow("timeout, red") << int(hop::row_kind::timeout) << int(hop::colour_red);
        QTest::newRow("done, blue") << int(hop::row_kind::done) << int(hop::colour_blue);
    }
    void drawn_colours() {
        QFETCH(int, kind);
        QFETCH(int, colour);
        auto window = make_window();
        QVERIFY(show_parent());
        window->show();
        window->add_hop_row(hop_named("Before"));
        if (kind < 0)
            window->add_hop_row(hop_named("HOP WWW MMM", colour));
        else
            window->add_message_row("DONE WWW MMM", colour, static_cast<hop::row_kind>(kind));
        window->add_hop_row(hop_named("After"));
        QTreeView& view = *window->view();
        const QColor own(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);

        const cell_colours plain = colours_at(view, 1, 0);
        QCOMPARE(plain.back, QColor(Qt::white));
        QVERIFY2(channel_gap(plain.ink, own) <= 48, qPrintable(plain.ink.name() + " for " + own.name()));

        // Selected: the palette's highlight colours, whatever the row's own.
        view.setCurrentIndex(view.model()->index(1, 0));
        const QPalette& palette = view.palette();
        // (The style's focus frame round the current row lightens it by a step or two.)
        const cell_colours selected = colours_at(view, 1, 0);
        QVERIFY2(channel_gap(selected.back, palette.color(QPalette::Active, QPalette::Highlight)) <= 3,
                 qPrintable(selected.back.name()));
        QVERIFY2(channel_gap(selected.ink, palette.color(QPalette::Active, QPalette::HighlightedText)) <= 48,
                 qPrintable(selected.ink.name()));
        const cell_colours far_cell = colours_at(view, 1, 3);
        QVERIFY2(channel_gap(far_cell.back, palette.color(QPalette::Active, QPalette::Highlight)) <= 3,
                 qPrintable(far_cell.back.name()));

        // The selection moves on: the row's own colours come back.
        view.setCurrentIndex(view.model()->index(2, 0));
        const cell_colours again = colours_at(view, 1, 0);
        QCOMPARE(again.back, QColor(Qt::white));
        QVERIFY2(channel_gap(again.ink, own) <= 48, qPrintable(again.ink.name()));
    }

    // Widths are given as a text whose width, plus 3 and plus `extra`, is the column width
    // (no text: `extra` alone).
    void fit_cell_text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("width_of");
        QTest::addColumn<int>("extra");
        QTest::addColumn<QString>("expected");
        const QString name = QStringLiteral("gw1.core.example.net.invalid");
        const QString place = QStringLiteral("  51.50° North,    0.12° West");
        QTest::newRow("fits exactly") << name << name << 0 << name;
        QTest::newRow("longest beginning with dots") << name << "gw1.core.example..." << 0 << "gw1.core.example...";
        QTest::newRow("a pixel less keeps one fewer") << name << "gw1.core.example..." << -1 << "gw1.core.exampl...";
        QTest::newRow("non-ASCII text") << place << "  51.50° N..." << 0 << "  51.50° N...";
        QTest::newRow("room for the dots only") << name << "..." << 0 << "...";
        QTest::newRow("dots stay whole when they do not fit") << name << "..." << -1 << "...";
        QTest::newRow("three pixels") << name << "" << 3 << "...";
        QTest::newRow("two pixels never shorten") << name << "" << 2 << name;
        QTest::newRow("no width never shortens") << name << "" << 0 << name;
        QTest::newRow("negative width never shortens") << name << "" << -40 << name;
        QTest::newRow("empty text") << QString() << "" << 10 << QString();
        QTest::newRow("text of dots") << QStringLiteral("......") << "...." << 0 << "....";
        // The longest IPv6 address text, 39 characters, is shortened as any other text.
        const QString v6 = QStringLiteral("2001:db8a:1234:5678:9abc:def0:1234:5678");
        QTest::newRow("IPv6 address fits exactly") << v6 << v6 << 0 << v6;
        QTest::newRow("IPv6 address in a narrow column")
            << v6 << "2001:db8a:1234:5678:9abc:..." << 0 << "2001:db8a:1234:5678:9abc:...";
        QTest::newRow("IPv6 address a pixel short") << v6 << "2001:db8a:12..." << -1 << "2001:db8a:1...";
    }
    void fit_cell_text() {
        QFETCH(QString, text);
        QFETCH(QString, width_of);
        QFETCH(int, extra);
        QFETCH(QString, expected);
        const QFontMetrics metrics(QApplication::font());
        const int width = width_of.isEmpty() ? extra : metrics.horizontalAdvance(width_of) + 3 + extra;
        QCOMPARE(hop::fit_cell_text(text, width, metrics), expected);
    }

    // At every width the result is the one the definition gives, found by trying every
    // beginning from the longest down.
    void fit_cell_text_at_every_width() {
        const QFontMetrics metrics(QApplication::font());
        const QString text = QStringLiteral("ae-3-1.bar1.example.net  51.50° N");
        const auto by_definition = [&](int width) {
            if (width < 3 || metrics.horizontalAdvance(text) <= width - 3) return text;
            for (qsizetype n = text.size() - 1; n > 0; --n) {
                const QString candidate = text.left(n) + QStringLiteral("...");
                if (metrics.horizontalAdvance(candidate) <= width - 3) return candidate;
            }
            return QStringLiteral("...");
        };
        for (int width = -2; width <= metrics.horizontalAdvance(text) + 5; ++width) {
            QCOMPARE(hop::fit_cell_text(text, width, metrics), by_definition(width));
        }
    }

    void column_widths_follow_sizes_and_drags() {
        auto window = make_window({50, 60, 70, 80});
        QVERIFY(show_parent());
        window->show();
        QHeaderView& header = *window->view()->header();
        const auto sections = [&] {
            return std::array<int, 4>{header.sectionSize(0), header.sectionSize(1), header.sectionSize(2),
                                      header.sectionSize(3)};
        };
        // The first size keeps the settings' widths.
        QCOMPARE(sections(), (std::array<int, 4>{50, 60, 70, 80}));
        QCOMPARE(widths_, (std::array<std::int32_t, 4>{50, 60, 70, 80}));

        // Later sizes make four equal columns of (width - 16) / 4 and store them.
        window->resize(800, 120);
        QCOMPARE(sections(), (std::array<int, 4>{196, 196, 196, 196}));
        QCOMPARE(widths_, (std::array<std::int32_t, 4>{196, 196, 196, 196}));

        // A divider dragged 30 pixels to the right: its column's width is stored at once.
        const int divider = header.sectionViewportPosition(1) + header.sectionSize(1) - 1;
        const int y = header.height() / 2;
        QWidget* target = header.viewport();
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(divider, y));
        QMouseEvent drag(QEvent::MouseMove, QPointF(divider + 30, y), target->mapToGlobal(QPointF(divider + 30, y)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drag);
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(divider + 30, y));
        QCOMPARE(header.sectionSize(1), 226);
        QCOMPARE(widths_, (std::array<std::int32_t, 4>{196, 226, 196, 196}));

        // Widening again after the drag: equal columns again.
        window->resize(1000, 120);
        QCOMPARE(widths_, (std::array<std::int32_t, 4>{246, 246, 246, 246}));
        QCOMPARE(sections(), (std::array<int, 4>{246, 246, 246, 246}));

        // A size of no height leaves everything; narrower than the scroll bar's room gives 0.
        window->resize(500, 0);
        QCOMPARE(widths_, (std::array<std::int32_t, 4>{246, 246, 246, 246}));
        window->resize(10, 120);
        QCOMPARE(widths_, (std::array<std::int32_t, 4>{0, 0, 0, 0}));
        QCOMPARE(sections(), (std::array<int, 4>{0, 0, 0, 0}));
    }

    void double_click_picks_the_row_hit() {
        auto window = make_window();
        QVERIFY(show_parent());
        window->show();
        for (const char* name : {"one", "two", "three"}) window->add_hop_row(hop_named(name));
        QSignalSpy picked(window.get(), &trace_output_window::row_picked);
        QTreeView& view = *window->view();
        QCOMPARE(window->picked_row(), -1);

        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.model()->index(1, 2)).center());
        QCOMPARE(window->picked_row(), 1);
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.at(0).at(0).toInt(), 1);
        QCOMPARE(view.selectionModel()->selectedRows(), QModelIndexList{view.model()->index(1, 0)});

        // Below the last row: no row, nothing opens.
        const QPoint below = view.visualRect(view.model()->index(2, 0)).bottomLeft() + QPoint(5, 20);
        QVERIFY(below.y() < view.viewport()->height());
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(window->picked_row(), -1);
        QCOMPARE(picked.count(), 1);
    }

    // Return on the current row picks it as a double-click does; with no row it picks
    // nothing.
    void return_picks_the_current_row() {
        auto window = make_window();
        QVERIFY(show_parent());
        window->show();
        QTreeView& view = *window->view();
        QCOMPARE(view.focusPolicy(), Qt::StrongFocus);
        QSignalSpy picked(window.get(), &trace_output_window::row_picked);
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(picked.count(), 0);
        for (const char* name : {"one", "two", "three"}) window->add_hop_row(hop_named(name));
        view.setCurrentIndex(view.model()->index(0, 0));
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.at(0).at(0).toInt(), 2);
        QCOMPARE(window->picked_row(), 2);
        QTest::keyClick(&view, Qt::Key_Up);
        QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(picked.count(), 2);
        QCOMPARE(picked.at(1).at(0).toInt(), 1);
    }

    // Ctrl+C puts the selected rows on the clipboard in their order, whole (however narrow
    // the column), tab-separated, a message row's blank cells empty; without a selection the
    // clipboard keeps what it had.
    void copy_puts_the_selected_rows_on_the_clipboard() {
        auto window = make_window({30, 30, 30, 30});
        QVERIFY(show_parent());
        window->show();
        QTreeView& view = *window->view();
        window->add_hop_row(hop_named("first.example.net"));
        window->add_message_row(hop::timed_out_text, hop::colour_red, hop::row_kind::timeout);
        window->add_hop_row(hop_named("third"));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

        // The third row, then the first added to the selection with Ctrl and a click.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.model()->index(2, 0)).center());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier,
                          view.visualRect(view.model()->index(0, 1)).center());
        QCOMPARE(view.selectionModel()->selectedRows().size(), 2);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        const QString place = QStringLiteral("  51.50\u00B0 North,    0.12\u00B0 West");
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("first.example.net\t192.0.2.1\t") + place + QStringLiteral("\t  12ms\n") +
                     QStringLiteral("third\t192.0.2.1\t") + place + QStringLiteral("\t  12ms\n"));

        // A click on the first row, then Shift and the arrow: the timeout row under it too.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.model()->index(0, 0)).center());
        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(window->selected_rows_text(), QStringLiteral("first.example.net\t192.0.2.1\t") + place +
                                                   QStringLiteral("\t  12ms\nTimed out. Retrying... \t\t\t\n"));
    }

    // Dragging the divider along the top edge asks for the height that brings the top edge to
    // the pointer: up makes the window taller, down lower. The window itself stays as it is.
    void divider_asks_for_a_height() {
        auto window = make_window();
        QVERIFY(show_parent());
        window->show();
        QWidget* divider = window->divider();
        QCOMPARE(divider->height(), trace_output_window::divider_height);
        QCOMPARE(divider->geometry().top(), 0);
        QCOMPARE(divider->cursor().shape(), Qt::SplitVCursor);
        QVERIFY(window->view()->geometry().top() >= divider->geometry().bottom());
        QSignalSpy asked(window.get(), &trace_output_window::height_requested);
        const QPoint at(100, 2);
        QTest::mousePress(divider, Qt::LeftButton, {}, at);
        for (const int dy : {-30, 25}) {
            const QPoint to = at + QPoint(0, dy);
            QMouseEvent move(QEvent::MouseMove, QPointF(to), divider->mapToGlobal(QPointF(to)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(divider, &move);
        }
        QTest::mouseRelease(divider, Qt::LeftButton, {}, at + QPoint(0, 25));
        QCOMPARE(asked.count(), 2);
        QCOMPARE(asked.at(0).at(0).toInt(), 150);
        QCOMPARE(asked.at(1).at(0).toInt(), 95);
        QCOMPARE(window->height(), 120);
        // A move without the button down asks nothing.
        QMouseEvent hover(QEvent::MouseMove, QPointF(at), divider->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(divider, &hover);
        QCOMPARE(asked.count(), 2);
    }

    void newest_row_stays_in_view() {
        auto window = make_window();
        QVERIFY(show_parent());
        window->show();
        QTreeView& view = *window->view();
        for (int i = 0; i < 60; ++i) {
            window->add_hop_row(hop_named("hop"));
            const QRect newest = view.visualRect(view.model()->index(i, 0));
            QVERIFY2(view.viewport()->rect().contains(newest), qPrintable(QString::number(i)));
        }
        QVERIFY(!view.viewport()->rect().intersects(view.visualRect(view.model()->index(0, 0))));
        // Rows are of one height.
        QCOMPARE(view.visualRect(view.model()->index(59, 0)).height(),
                 view.visualRect(view.model()->index(58, 0)).height());
    }

    void message_row_without_memory_is_not_added() {
        std::array<std::int32_t, 4> widths{200, 200, 200, 200};
        starved_window window(widths);
        QStringList told;
        window.set_error_reporter(
            [&](std::string_view m) { told << QString::fromUtf8(m.data(), qsizetype(m.size())); });
        window.add_hop_row(hop_named("one"));
        window.add_message_row(hop::done_text, hop::colour_blue, hop::row_kind::done);
        QCOMPARE(window.row_total(), 1);
        QCOMPARE(told, QStringList{"Not enough memory."});
        window.add_hop_row(hop_named("two"));
        QCOMPARE(window.row_total(), 2);
    }
};

QTEST_MAIN(trace_output_window_test)
#include "trace_output_window_test.moc"
