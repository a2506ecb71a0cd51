#pragma once
// The rows of the trace output window as a Qt model, and the delegate that draws each row in
// its own colours. The model serves the rows' data (kind, address, round trip, position) as
// well as their texts, so views, tests and screen readers need not parse what is drawn.

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <deque>

#include "desktop/trace_views/trace_output_window.h"

namespace hop {

// The data roles beside Qt's own (DisplayRole: the cell text; ForegroundRole and
// BackgroundRole: the row's colours; ToolTipRole: the cell text unshortened, and under it
// what the hop's router said of itself in ICMP extensions, where it did).
enum trace_row_role : int {
    row_kind_role = Qt::UserRole + 1, // row_kind as an int
    address_value_role,               // quint32, network byte order; 0 for a message row
    rtt_us_role,                      // qint64 microseconds, -1 when not known
    located_role,                     // bool
    latitude_role,                    // double, degrees north; invalid when not located
    longitude_role,                   // double, degrees east; invalid when not located
    by_loc_role,                      // int, 1 when a DNS LOC record placed the hop
    location_source_role,             // location_source as an int
};

// The columns: the rows' four cells, then "Located by" (the source in words, the refused
// candidates in its tooltip) and "AS", made from the row's data.
inline constexpr int trace_column_count = 6;
inline constexpr int located_by_column = 4;
inline constexpr int as_column = 5;
// The texts of those two columns for a row (a blank for a message row).
QString located_by_cell(const hop_row& row);
QString as_cell(const hop_row& row);

// Cells keep at most this many characters.
inline constexpr int cell_max_chars = 255;

// The row for a hop (or a message row kept in a hop chain): its four texts, every text
// colour the row's colour, every background white.
row_t make_hop_row(const hop_row& hop);
// A row whose first cell is `text` and whose other cells are " ".
row_t make_message_row(std::string_view text, std::int32_t colour, row_kind kind);

class trace_row_model final : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void append(row_t row);
    void clear();
    // Row `index` takes `colour` as its background in every cell; an index outside the rows
    // changes nothing.
    void set_background(int index, std::int32_t colour);
    int size() const { return static_cast<int>(rows_.size()); }
    const row_t& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }

private:
    std::deque<row_t> rows_; // a deque: a row handed out by row() stays put while rows are added
};

// Draws a row cell by cell: the cell filled with the row's background (the palette's
// highlight when selected), the text shortened with fit_cell_text, 2 pixels in and 1 down,
// in the row's text colour (the highlighted-text colour when selected). Rows are of one fixed
// height.
class trace_row_delegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The row height for text of `metrics`.
    static int row_height(const QFontMetrics& metrics);
};

} // namespace hop
