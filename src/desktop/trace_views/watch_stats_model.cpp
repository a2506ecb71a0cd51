/*
 * Formats the figures of a watch into cell texts and serves them as a table. set_hops makes all
 * the texts at each update, so data() only hands out stored strings. The number of rows decides
 * how an update is announced: as changed texts when it stays the same, as a new table otherwise.
 */
#include "desktop/trace_views/watch_stats_model.h"

#include "watch/watch_output.h"

namespace hop {

// The order must follow the column enum, which indexes both this array and the cells of a row.
const std::array<const char*, watch_stats_model::column_count> watch_stats_model::headers = {
    "TTL", "Host", "Sent", "Received", "Loss %", "Last", "Avg", "Best", "Worst", "StDev"};

int watch_stats_model::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : size(); }

int watch_stats_model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : column_count; }

QVariant watch_stats_model::data(const QModelIndex& index, int role) const {
    // cell() indexes without a check, so positions outside the table have to stop here.
    if (!index.isValid() || index.row() >= size() || index.column() >= column_count) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return cell(index.row(), index.column());
    // Figures are aligned right; the host column returns nothing and keeps the view's default.
    if (role == Qt::TextAlignmentRole && index.column() != host)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

QVariant watch_stats_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= column_count) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(headers[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole && section != host)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

void watch_stats_model::set_hops(const std::vector<hop_stats>& hops) {
    // The new texts are built aside, so the model still holds the old rows until they are swapped
    // in.
    std::vector<std::array<QString, column_count>> rows(hops.size());
    for (std::size_t i = 0; i < hops.size(); ++i) {
        const hop_stats& hop = hops[i];
        std::array<QString, column_count>& row = rows[i];
        // The TTL comes from the position in the vector, entry 0 being TTL 1, so a hop that never
        // answered must still hold its place.
        row[ttl] = QString::number(i + 1);
        row[host] = QString::fromStdString(hop_host_text(hop));
        row[sent] = QString::number(hop.sent());
        row[received] = QString::number(hop.received());
        row[loss] = QString::fromStdString(figure_text(hop.loss_pct()));
        row[last] = QString::fromStdString(figure_text(hop.last_ms()));
        row[avg] = QString::fromStdString(figure_text(hop.avg_ms()));
        row[best] = QString::fromStdString(figure_text(hop.best_ms()));
        row[worst] = QString::fromStdString(figure_text(hop.worst_ms()));
        row[stdev] = QString::fromStdString(figure_text(hop.stdev_ms()));
    }
    if (rows.size() == rows_.size()) {
        // The same rows with new texts: the views keep their selection.
        rows_ = std::move(rows);
        // Without rows there is no cell to name as a corner. With 12 rows the range runs from (0,
        // 0) to (11, 9).
        if (!rows_.empty()) emit dataChanged(index(0, 0), index(size() - 1, column_count - 1));
        return;
    }
    // A changed count, such as 12 rows becoming 13, is announced as a reset, at which views drop
    // their selection.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void watch_stats_model::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

const QString& watch_stats_model::cell(int row, int col) const {
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

} // namespace hop
