#pragma once
// The statistics of a watch as a Qt model for the trace output window: a row a TTL with its
// host (every address that answered there), sent, received, loss and the round trips. The
// rows are replaced whole at each update; with the same number of rows the views keep their
// selection and scroll position.

#include <QAbstractTableModel>
#include <QStringList>

#include <array>
#include <vector>

#include "watch/hop_stats.h"

namespace hop {

class watch_stats_model final : public QAbstractTableModel {
    Q_OBJECT
public:
    // The columns, in order.
    enum column : int { ttl, host, sent, received, loss, last, avg, best, worst, stdev, column_count };
    static const std::array<const char*, column_count> headers;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The texts of `hops` (TTL 1 first) from now on.
    void set_hops(const std::vector<hop_stats>& hops);
    void clear();
    int size() const { return static_cast<int>(rows_.size()); }
    // The text of a cell, 0 <= row < size(), 0 <= col < column_count.
    const QString& cell(int row, int col) const;

private:
    std::vector<std::array<QString, column_count>> rows_;
};

} // namespace hop
