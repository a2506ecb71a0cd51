#pragma once
// The trace list window: the box "Trace List" at the foot of the side panel, one line per
// trace of the trace list (its destination text), in the store's order. Picking a line with
// the mouse or the arrow keys shows that trace; a right click on a line offers "Delete
// Trace", and Delete deletes the selected line's trace. All are refused while a trace runs. All calls on the UI thread; the worker's calls
// (append, select, clear the selection) reach it through the main window's UI-thread
// forwarding.

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

#include "tracing/busy_state.h"
#include "tracing/trace_sinks.h"

class QAction;
class QFrame;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;

namespace hop {

class trace_store;

// The ids of the popup's items, "Delete Trace" and "Compare With Selected Trace".
inline constexpr int delete_trace_item = 9001;
inline constexpr int compare_trace_item = 9002;
// The filter's box shows once the list holds this many lines, with this height.
inline constexpr int filter_from_lines = 10;
inline constexpr int filter_height = 22;
// What the window says when it refuses to show or delete a trace.
inline constexpr std::string_view trace_running_text = "Trace currently running";

class trace_list_window : public QWidget, public trace_list_lines {
    Q_OBJECT
public:
    // Shows a message to the user: the main window's show_error, with its "Hopscope" caption.
    // Until one is set, a message box of that caption over this window's top-level window.
    using error_reporter = std::function<void(std::string_view message)>;

    // `store` and `busy` must outlive the window. The window reads busy.tracing and asks the
    // store to show (rebuild_trace_at) and delete traces.
    trace_list_window(trace_store& store, const busy_state& busy, QWidget* parent = nullptr);
    ~trace_list_window() override;

    // trace_list_lines: the store's calls. Selections made here never count as the user's.
    void append_line(std::string_view text) override;
    void remove_line(int index) override;
    void clear_lines() override;
    // Selects line `index`; an index outside the list leaves no line selected.
    void select_line(int index) override;
    void clear_selection() override;

    // Selects the first line, from the top, whose text begins with `text`, ignoring case;
    // nothing changes when no line does.
    void select_trace_name(std::string_view text);
    void clear_trace_selection() { clear_selection(); }
    void select_last_trace();

    int line_count() const;
    // The whole text of line `index` (0 <= index < line_count()).
    std::string line_text(int index) const;
    // The selected line, -1 when none.
    int selected_line() const;
    // The line under the pointer when the popup was last opened (or the selected line at the
    // last Delete); 0 until then.
    int popup_index() const { return popup_index_; }

    void set_error_reporter(error_reporter report);

    // Shows only the lines for which `shown(index, text)` holds (all of them when it is
    // empty), hiding the rest; the lines keep their indices. Applied again to every line
    // appended.
    using line_filter = std::function<bool(int index, const std::string& text)>;
    void set_line_filter(line_filter shown);
    bool line_hidden(int index) const;
    // The filter's text box above the list, for the main window and tests.
    QLineEdit* filter_box() const { return filter_; }

    // The parts, for the panel's focus handling and for tests.
    QListWidget* list() const { return list_; }
    QFrame* list_host() const { return host_; }
    QMenu* popup_menu() const { return popup_; }

signals:
    // The popup's "Compare With Selected Trace": the trace of the line under the pointer
    // with the selected line's, the earlier line first.
    void compare_requested(int before, int after);
    // The filter's text changed.
    void filter_text_changed(const QString& text);
    // The store's calls left the list without a line.
    void emptied();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void user_selected(int row);
    void open_popup(const QPoint& list_point, const QPoint& screen_point);
    void delete_trace_chosen();
    void refuse();
    void apply_filter(int from);
    void lay_out_list();

    trace_store& store_;
    const busy_state& busy_;
    QGroupBox* box_ = nullptr;
    QFrame* host_ = nullptr;
    QListWidget* list_ = nullptr;
    QMenu* popup_ = nullptr;
    QAction* compare_ = nullptr;
    QLineEdit* filter_ = nullptr;
    line_filter shown_;
    error_reporter report_;
    int popup_index_ = 0;
    // Above 0 while the window itself changes the lines or the selection, so the list's
    // selection signals are not taken for the user's.
    int changing_ = 0;
    // The selected line when the left button went down on the list: a click that leaves the
    // selection where it was shows that line again.
    int selected_at_press_ = -1;
};

} // namespace hop
