/*
 * Brings traces in from files and puts them out as pictures or on paper, from the choice of format
 * to the printed page. An import is read, and if wanted located, on a pool thread; import_adder
 * then feeds the result to a store in slices of time, so the caller can do other work between
 * calls of add_to. Adding moves the hops out of the result, which therefore serves for one pass.
 * For printing, printed_hop_lines makes the text and print_map_and_hops lays it out below the map.
 */
#include "desktop/windows/file_transfers.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QPainter>
#include <QPrinter>
#include <QSpinBox>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "export/export_rows.h"

namespace hop {

namespace {

QString qt_text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

std::optional<export_choice> export_choice_of(const QString& path) {
    // The suffix is what follows the last dot, in any case: "route.2.PNG" gives png. A path
    // without a suffix, or with another one, gives nullopt.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv")) return export_choice::csv;
    if (suffix == QLatin1String("geojson") || suffix == QLatin1String("json")) return export_choice::geojson;
    if (suffix == QLatin1String("kml")) return export_choice::kml;
    if (suffix == QLatin1String("png")) return export_choice::png;
    if (suffix == QLatin1String("svg")) return export_choice::svg;
    if (suffix == QLatin1String("pdf")) return export_choice::pdf;
    return std::nullopt;
}

std::optional<QSize> ask_picture_size(QWidget* owner, QSize initial) {
    QDialog dialog(owner);
    dialog.setWindowTitle(QStringLiteral("Picture Size"));
    auto* form = new QFormLayout(&dialog);
    auto side = [&](const char* name, int value) {
        auto* box = new QSpinBox(&dialog);
        box->setObjectName(QString::fromLatin1(name));
        // The range must be set before the value: a new spin box ends at 99 and would cut a width
        // of 800 down to that.
        box->setRange(1, max_picture_side);
        box->setSuffix(QStringLiteral(" pixels"));
        box->setValue(std::clamp(value, 1, max_picture_side));
        return box;
    };
    QSpinBox* width = side("picture_width", initial.width());
    QSpinBox* height = side("picture_height", initial.height());
    form->addRow(QStringLiteral("&Width:"), width);
    form->addRow(QStringLiteral("&Height:"), height);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // exec blocks until the dialog is closed. The boxes belong to the dialog on the stack and go
    // with it, so their values are read before returning.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return QSize(width->value(), height->value());
}

QStringList export_file_filters() {
    return {QStringLiteral("CSV (*.csv)"),         QStringLiteral("GeoJSON (*.geojson *.json)"),
            QStringLiteral("KML (*.kml)"),         QStringLiteral("PNG Picture (*.png)"),
            QStringLiteral("SVG Picture (*.svg)"), QStringLiteral("PDF Picture (*.pdf)")};
}

QStringList import_file_filters() {
    return {QStringLiteral("Traceroute Results (*.json *.jsonl)"), QStringLiteral("All Files (*)")};
}

QFuture<import_read> read_import_in_background(const std::string& path, trace_store* locate_in) {
    // The path is copied into the task but the store is held by pointer, so the store must outlive
    // the work; locate_hop is called on the pool thread.
    return QtConcurrent::run([path, locate_in] {
        import_read read;
        read.path = path;
        read.status = read_import_file(path, read.result);
        // Leaving positions empty is the sign add_to reads as "not located yet".
        if (read.status != import_status::ok || locate_in == nullptr) return read;
        read.positions.resize(read.result.traces.size());
        for (std::size_t t = 0; t < read.result.traces.size(); ++t) {
            std::vector<hop_row>& rows = read.result.traces[t].rows;
            // Every row gets a slot, messages too, so that add_to can use one index for both rows
            // and positions.
            read.positions[t].resize(rows.size());
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (rows[r].kind != row_kind::hop) continue;
                hop_t hop;
                // locate_hop takes a hop_t, so the row is moved into one for the call and back
                // afterwards; add_to still needs it.
                static_cast<hop_row&>(hop) = std::move(rows[r]);
                read.positions[t][r] = locate_in->locate_hop(hop);
                rows[r] = std::move(static_cast<hop_row&>(hop));
            }
        }
        return read;
    });
}

// Adds whole traces until the budget is spent and returns true once none are left; the caller
// repeats the call while it is false.
bool import_adder::add_to(trace_store& store, std::chrono::steady_clock::duration budget) {
    const auto until = std::chrono::steady_clock::now() + budget;
    const bool located = !read_.positions.empty();
    while (next_ < read_.result.traces.size()) {
        // The counter moves on before the trace is handled, so a trace is taken up once and the
        // next call starts with the one after it.
        const std::size_t t = next_++;
        imported_trace& trace = read_.result.traces[t];
        bool any_hop = false;
        for (const hop_row& row : trace.rows) any_hop = any_hop || row.kind == row_kind::hop;
        // A trace of messages alone is passed over whole, without even its name being added.
        if (any_hop) {
            store.append_trace_name(trace.name);
            store.begin_trace_build();
            for (std::size_t r = 0; r < trace.rows.size(); ++r) {
                hop_row& row = trace.rows[r];
                if (row.kind != row_kind::hop) {
                    store.add_message(row.name, row.colour, row.kind);
                    continue;
                }
                hop_t hop;
                static_cast<hop_row&>(hop) = std::move(row);
                if (located)
                    store.add_located_hop(std::move(hop), read_.positions[t][r], false);
                else
                    store.add_hop(std::move(hop), false);
            }
        }
        // The clock is read after each trace, so a budget of zero still makes progress by one, and
        // a long trace may run past the budget.
        if (std::chrono::steady_clock::now() >= until) break;
    }
    return next_ >= read_.result.traces.size();
}

QString import_report(const import_read& read, const QString& title) {
    if (read.status != import_status::ok)
        return qt_text(import_file_message(read.status, read.path, title.toStdString()));
    // An empty text means there is nothing to tell.
    if (read.result.messages.empty()) return {};
    // The title goes in last, so a "%1" within it is not taken for a place to fill.
    QString text = QStringLiteral("%1 of the %2 results in %3 could not be imported:")
                       .arg(read.result.left_out)
                       .arg(read.result.results)
                       .arg(title);
    for (const std::string& message : read.result.messages) text += QLatin1Char('\n') + qt_text(message);
    return text;
}

QStringList printed_hop_lines(const std::vector<trace_entry>& entries) {
    QStringList lines;
    for (const export_trace& trace : export_traces(entries)) {
        if (!lines.isEmpty()) lines << QString();
        lines << QStringLiteral("%1. %2").arg(trace.number).arg(qt_text(*trace.destination));
        for (const export_hop& hop : trace.hops) {
            // A TTL without a row, or whose row is not a hop, is printed as a star, the number
            // padded to three places: "  7  *".
            if (hop.row == nullptr || hop.row->kind != row_kind::hop) {
                lines << QStringLiteral("%1  *").arg(hop.ttl, 3);
                continue;
            }
            // Name and address go in with one arg call, so a "%3" inside a name is not replaced by
            // the address.
            QString line = QStringLiteral("%1  %2  %3")
                               .arg(hop.ttl, 3)
                               .arg(qt_text(hop_name_value(hop)), qt_text(hop_address_value(hop)));
            const std::string rtt = hop_rtt_value(hop);
            if (!rtt.empty()) line += QStringLiteral("  %1 ms").arg(qt_text(rtt));
            // simplified() trims the text and folds runs of blanks, so a location of blanks alone
            // comes out empty and is left off.
            const QString location = qt_text(hop_location_value(hop)).simplified();
            if (!location.isEmpty()) line += QStringLiteral("  ") + location;
            lines << line;
        }
    }
    return lines;
}

bool print_map_and_hops(QPrinter& printer, const QImage& map, const QStringList& lines) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const QRect page = painter.viewport();
    int y = page.top();
    if (!map.isNull()) {
        // The map is scaled up or down to the largest size that fits with its proportions kept:
        // 1000 x 500 on a page of 800 x 1100 becomes 800 x 400.
        const QSize fitted = map.size().scaled(page.size(), Qt::KeepAspectRatio);
        const QRect target(page.left(), y, fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, map);
        // bottom() is the last pixel row inside the rectangle, hence the 1 to get below it.
        y = target.bottom() + 1;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9.0);
    painter.setFont(font);
    // Measured through the painter after the font is set, so the height is in the printer's own
    // pixels, as the page is.
    const int height = painter.fontMetrics().lineSpacing();
    y += height; // a blank line between the map and the list
    for (const QString& line : lines) {
        // A line has to fit whole. After a map that fills the page, the first line already starts
        // a new one.
        if (y + height > page.bottom()) {
            // The painter is ended first, and the result is false whatever end() returns.
            if (!printer.newPage()) return painter.end() && false;
            y = page.top();
        }
        // drawText places the baseline, so the ascent is added to make y the top of the line.
        painter.drawText(page.left(), y + painter.fontMetrics().ascent(), line);
        y += height;
    }
    return painter.end();
}

} // namespace hop
