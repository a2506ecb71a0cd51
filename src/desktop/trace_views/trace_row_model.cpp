/*
 * Turns hops and messages into rows of finished cell texts and colours, serves them through Qt's
 * model interface and paints them. A row is built once by make_hop_row and then appended; data()
 * answers the first four columns from the stored texts and works out the two further ones from the
 * row's hop data at each request. The delegate draws with what the model returns for its colour
 * and display roles, so a background set later shows once dataChanged makes the views ask again.
 * Rows join at the end and leave together, bracketed by the begin and end calls Qt needs to keep
 * attached views in step.
 */
#include "desktop/trace_views/trace_row_model.h"

#include <QApplication>
#include <QPainter>

#include "placement/candidate.h"
#include "platform/qt/qpainter_surface.h"
#include "tracing/row_text.h"

namespace hop {

namespace {

constexpr std::int32_t white = 0xFFFFFF;

// The four columns of the rows' own cells, then ours: how each hop was located and its AS.
const char* const headings[trace_column_count] = {"Name",       "Ip Number",  "Geographical Location",
                                                  "Time taken", "Located by", "AS"};

// The first cell_max_chars characters of a UTF-8 text, never splitting a character.
std::string cell_text(std::string_view text) {
    const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The limit counts the UTF-16 units of the QString, not bytes: 200 two-byte letters take 400
    // bytes and still pass uncut.
    if (whole.size() <= cell_max_chars) return std::string(text);
    qsizetype keep = cell_max_chars;
    // A character beyond the basic plane takes two units. When unit 254 is the first half of such
    // a pair, its partner would fall outside the 255 kept, so 254 are kept and no half character
    // reaches the UTF-8 text.
    if (whole.at(keep - 1).isHighSurrogate()) --keep;
    return whole.left(keep).toStdString();
}

QString cell_string(const std::string& cell) {
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

QColor colour_of(std::int32_t colour) { return to_qcolor(static_cast<colour_t>(colour)); }

} // namespace

row_t make_hop_row(const hop_row& hop) {
    row_t row;
    row.cells = {cell_text(row_name_text(hop)), cell_text(row_address_text(hop)), cell_text(row_location_text(hop)),
                 cell_text(row_time_text(hop))};
    row.text_colours.fill(hop.colour);
    row.back_colours.fill(white);
    // The data keeps its full values, so the data roles and the two columns made from it do not
    // suffer from the cut in cell_text.
    row.data = hop;
    return row;
}

// The message is first wrapped as a hop_row, so it gets the same cell limit and colours as a hop
// and data() needs no second kind of row.
row_t make_message_row(std::string_view text, std::int32_t colour, row_kind kind) {
    return make_hop_row(message_row(text, colour, kind));
}

// A valid parent is a cell, and cells of a table have no children; answering 0 keeps views from
// looking for rows beneath it.
int trace_row_model::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : size(); }

int trace_row_model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : trace_column_count; }

QString located_by_cell(const hop_row& d) {
    if (d.is_message()) return QStringLiteral(" ");
    return QString::fromStdString(located_by_text(d));
}

QString as_cell(const hop_row& d) {
    // The location is looked into after it is known to be there. An AS number of 0 counts as none
    // and shows a blank; number 64500 with the name "Example" gives "AS64500 Example".
    if (d.is_message() || !d.location || d.location->as_number == 0) return QStringLiteral(" ");
    return QStringLiteral("AS%1 %2").arg(d.location->as_number).arg(QString::fromStdString(d.location->as_name));
}

QVariant trace_row_model::data(const QModelIndex& index, int role) const {
    // row() does not check its index, so this test has to come before it.
    if (!index.isValid() || index.row() >= size() || index.column() >= trace_column_count) return {};
    const row_t& r = row(index.row());
    const hop_row& d = r.data;
    // A row stores four cell texts, so columns 4 and 5 must be answered here, before the switch
    // indexes that array by column. Their other roles go on to the switch, where the answer is the
    // same for the whole row.
    if (index.column() >= 4 && (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)) {
        if (index.column() == located_by_column && role == Qt::ToolTipRole && d.location) {
            const std::string refused = located_by_tooltip(d);
            // With no refused candidates to tell of, the tooltip falls through to the cell's own
            // text.
            if (!refused.empty()) return QString::fromStdString(refused);
        }
        return index.column() == located_by_column ? located_by_cell(d) : as_cell(d);
    }
    switch (role) {
    case Qt::ToolTipRole: {
        // A hop whose router told of its MPLS labels or interface says so under the cell.
        QString tip = cell_string(r.cells[static_cast<std::size_t>(index.column())]);
        const std::string said = row_extensions_text(d);
        if (!said.empty())
            tip += QStringLiteral("\n") + QString::fromUtf8(said.data(), static_cast<qsizetype>(said.size()));
        return tip;
    }
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return cell_string(r.cells[static_cast<std::size_t>(index.column())]);
    // A row is drawn in its first colours throughout.
    case Qt::ForegroundRole: return colour_of(r.text_colours[0]);
    case Qt::BackgroundRole: return colour_of(r.back_colours[0]);
    case row_kind_role: return static_cast<int>(d.kind);
    case address_value_role: return static_cast<quint32>(d.address.network_order());
    case rtt_us_role: return static_cast<qint64>(d.rtt_us);
    case located_role: return d.position.has_value();
    // A hop without a position gives an invalid QVariant, so that a reader can tell it from one on
    // the equator at latitude 0.
    case latitude_role: return d.position ? QVariant(d.position->latitude) : QVariant();
    case longitude_role: return d.position ? QVariant(d.position->longitude) : QVariant();
    case by_loc_role: return d.by_loc() ? 1 : 0;
    case location_source_role: return static_cast<int>(d.position ? d.position->source : location_source::none);
    default: return {};
    }
}

QVariant trace_row_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= trace_column_count) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(headings[section]);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

void trace_row_model::append(row_t row) {
    const int at = size();
    // The row's index is taken and announced before the deque grows. First and last are both
    // inclusive: with 7 rows present, the new one is announced as 7 to 7.
    beginInsertRows({}, at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
}

void trace_row_model::set_background(int index, std::int32_t colour) {
    if (index < 0 || index >= size()) return;
    rows_[static_cast<std::size_t>(index)].back_colours.fill(colour);
    // The range spans the whole row, columns 0 to 5, since the made columns are drawn in the row's
    // background too.
    emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1), {Qt::BackgroundRole});
}

void trace_row_model::clear() {
    if (rows_.empty()) return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

// Draws the cell without calling the base class, so no focus frame, icon or style decoration
// appears.
void trace_row_delegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // The system's highlight colours whatever the row's own, focused or not.
    const QColor back = selected ? option.palette.color(QPalette::Active, QPalette::Highlight)
                                 : index.data(Qt::BackgroundRole).value<QColor>();
    const QColor text = selected ? option.palette.color(QPalette::Active, QPalette::HighlightedText)
                                 : index.data(Qt::ForegroundRole).value<QColor>();
    const QRect cell = option.rect;

    painter->save();
    // The clip is needed in narrow columns: there the text may stay unshortened, or "..." alone
    // may be wider than the cell, and would run into the next column.
    painter->setClipRect(cell);
    painter->fillRect(cell, back);
    painter->setPen(text);
    painter->setFont(option.font);
    const QString shown = fit_cell_text(index.data(Qt::DisplayRole).toString(), cell.width(), option.fontMetrics);
    // The inset matches the width - 3 of fit_cell_text: in an 80 pixel cell the text takes at most
    // 77, from 2 to 79, and one pixel stays free at the right.
    painter->drawText(cell.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    painter->restore();
}

// The 3 extra pixels are the 1 above the text and 2 below it: metrics 16 pixels high give rows of
// 19.
int trace_row_delegate::row_height(const QFontMetrics& metrics) { return metrics.height() + 3; }

QSize trace_row_delegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), row_height(option.fontMetrics)};
}

} // namespace hop
