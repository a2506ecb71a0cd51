#pragma once
// The trace output window: the strip under the map listing the rows of the trace shown, four
// columns ("Name", "Ip Number", "Geographical Location", "Time taken"), each row drawn in its
// own colour. A Qt model over the rows (their data, not only their texts) and a view whose
// delegate draws them. A divider along its top edge asks for another height when dragged;
// Return on a row picks it as a double-click does, and Ctrl+C copies the selected rows as
// text. All calls on the UI thread; the worker's calls reach it through the main window's
// UI-thread forwarding.

#include <QFontMetrics>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tracing/trace_sinks.h"
#include "tracing/trace_types.h"

class QTreeView;
class QWidget;

namespace hop {

class trace_row_model;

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
    // Shows a message to the user ("Not enough memory."): the main window's show_error, with
    // its "Hopscope" caption. Until one is set, a message box of that caption over this
    // window's top-level window.
    using error_reporter = std::function<void(std::string_view message)>;

    // `column_widths` are the settings' "Output 0" to "Output 3" and must outlive the window:
    // used for the first size with a non-zero height, then kept current: every later such
    // size makes all four (width - 16) / 4 (at least 0), a dragged divider stores its column's
    // new width at once. Give the window its real geometry before it is first shown, or the
    // first size is spent on a size it never keeps.
    trace_output_window(std::array<std::int32_t, 4>& column_widths, QWidget* parent = nullptr);
    ~trace_output_window() override;

    // output_rows, UI thread only. A row that cannot be made ("Not enough memory.") is not
    // added; the newest row is scrolled into view.
    void add_hop_row(const hop_t& hop) override;
    void add_message_row(std::string_view text, std::int32_t colour, row_kind kind) override;
    void clear_rows() override;

    // Marks the rows at `indices` (the rows of a compared trace that differ) with the marked
    // background; the marks go with the rows at the next clear_rows.
    void mark_rows(const std::vector<int>& indices);
    // The background of a marked row: a pale shade of the compared route's colour on the map.
    static constexpr std::int32_t marked_background = 0xFFC8FF; // 0x00BBGGRR

    int row_total() const;
    // Row `index`, 0 <= index < row_total(); it stays where it is while rows are added.
    const row_t& row(int index) const;
    // The row the last double-click (or Return) picked, -1 when none (and after clear_rows).
    int picked_row() const;
    // The selected rows, in their order, one line each ending in "\n": the four cells'
    // whole texts separated by tabs, a cell of blanks alone as an empty one. Empty when no
    // row is selected.
    QString selected_rows_text() const;

    void set_error_reporter(error_reporter report);
    // The list (its model holds the rows), for the main window's focus handling and tests.
    QTreeView* view() const;
    // The strip along the top edge that is dragged to change the window's height.
    QWidget* divider() const { return divider_; }

    // The divider's height in pixels.
    static constexpr int divider_height = 6;

signals:
    // A double-click or Return picked row `index` (the location dialog opens on it).
    void row_picked(int index);
    // The divider was dragged: the height that keeps the window's bottom edge where it is and
    // brings its top edge to the pointer. The owner decides whether, and how far, to follow.
    void height_requested(int height);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Makes the row add_message_row appends; may throw std::bad_alloc, which the window turns
    // into "Not enough memory." (a test overrides it to fail).
    virtual row_t make_message(std::string_view text, std::int32_t colour, row_kind kind);

private:
    template <class Make>
    void append_row(Make&& make);
    void apply_column_widths();
    void column_resized(int column, int new_width);
    void pick(int row);

    std::array<std::int32_t, 4>& column_widths_;
    trace_row_model* model_ = nullptr;
    QTreeView* view_ = nullptr;
    QWidget* divider_ = nullptr;
    error_reporter report_;
    bool first_size_ = true;
    bool applying_widths_ = false; // header changes made by the window, not the user
    int picked_row_ = -1;
    // While the divider is dragged: the pointer's screen y and the window's height at the press.
    int drag_start_y_ = 0;
    int drag_start_height_ = -1;
};

} // namespace hop
