#pragma once
// The trace output window: the strip under the map listing the rows of the trace shown, four
// columns ("Name", "Ip Number", "Geographical Location", "Time taken"), each row drawn in its
// own colour. A Qt model over the rows (their data, not only their texts) and a view whose
// delegate draws them. All calls on the UI thread; the worker's calls reach it through the
// main window's UI-thread forwarding.

#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

#include "tracing/trace_sinks.h"
#include "tracing/trace_types.h"

namespace hop {

// One row as drawn: the four cell texts and the row's colours.
struct row_t {
    std::array<std::string, 4> cells;
    std::array<std::int32_t, 4> text_colours{};
    std::array<std::int32_t, 4> back_colours{};
    hop_row data; // what the row was made from
};

// The text drawn in a cell of `column_width` pixels, measured with `metrics`: the text
// itself when it fits in width - 3, else its longest beginning followed by "..." that fits,
// else "..." alone. A column narrower than 3 pixels never shortens.
QString fit_cell_text(const QString& text, int column_width, const QFontMetrics& metrics);

class trace_output_window : public QWidget, public output_rows {
    Q_OBJECT
public:
    // `column_widths` are the settings' "Output 0" to "Output 3": used for the first size,
    // and updated whenever the widths change (later resizes, a dragged divider).
    trace_output_window(std::array<std::int32_t, 4>& column_widths, QWidget* parent = nullptr);
    ~trace_output_window() override;

    // output_rows, UI thread only.
    void add_hop_row(const hop_t& hop) override;
    void add_message_row(std::string_view text, std::int32_t colour, row_kind kind) override;
    void clear_rows() override;

    int row_total() const;
    const row_t& row(int index) const;
    // The row the last double-click hit, -1 when none.
    int picked_row() const;

signals:
    // A double-click hit row `index` (the location dialog opens on it).
    void row_picked(int index);
};

} // namespace hop
