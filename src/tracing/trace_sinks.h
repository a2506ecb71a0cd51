#pragma once
// What the trace store and the trace engine ask of the windows around them. The desktop
// program implements these with its widgets (running each call on the UI thread and
// waiting for it), the headless mode with printers, the tests with recorders.

#include <cstdint>
#include <string_view>

#include "map/view_state.h"
#include "platform/drawing_surface.h"
#include "tracing/trace_types.h"

namespace hop {

// The rows of the trace output window.
class output_rows {
public:
    virtual ~output_rows() = default;
    virtual void add_hop_row(const hop_t& hop) = 0;
    // A row whose first cell is `text` and whose other cells are " "; `kind` says what it
    // stands for (timeout, done, or another message), so no one needs to read the text.
    virtual void add_message_row(std::string_view text, std::int32_t colour, row_kind kind) = 0;
    virtual void clear_rows() = 0;
    // add_hop_row for every row of the chain from `first`, message rows included.
    virtual void list_hop_rows(const hop_t* first) {
        for (const hop_t* row = first; row != nullptr; row = row->next.get()) add_hop_row(*row);
    }
};

// The lines of the trace list window; line i stands for entry i of the trace list.
class trace_list_lines {
public:
    virtual ~trace_list_lines() = default;
    virtual void append_line(std::string_view text) = 0;
    virtual void remove_line(int index) = 0;
    virtual void clear_lines() = 0;
    // Selections made through these calls never count as the user's and show no trace.
    virtual void select_line(int index) = 0;
    virtual void clear_selection() = 0;
};

// The map picture. The draw_* calls arrive with the paint lock held: they draw into the
// off-screen picture (the map canvas's draw_dc) and, when `in_window`, have the map window show the
// change, and they must never wait for the UI thread. redraw_map arrives without the lock
// and takes it itself.
class map_picture {
public:
    virtual ~map_picture() = default;
    // A hop marker with the hop pen and brush.
    virtual void draw_marker(const view_state& view, map_position at, bool in_window) = 0;
    // A route segment with the route pen.
    virtual void draw_route(const view_state& view, map_position from, map_position to, bool in_window) = 0;
    // A hop label beside the marker at `at`, turned by 36 degrees per fan step.
    virtual void draw_label(const view_state& view, std::string_view text, int fan_step, map_position at,
                            colour_t colour, bool in_window) = 0;
    // The whole map with the plotted trace (the store's current_trace).
    virtual void redraw_map() = 0;
    // The marks of `label`'s certainty beside its marker (a ring round a guess, a hollow grey
    // ring for a hop not placed) and of a change of AS; called after the label is drawn. A
    // picture that shows none of them need not draw them.
    virtual void draw_hop_marks(const view_state& view, const label_t& label, bool in_window) {
        (void)view;
        (void)label;
        (void)in_window;
    }
};

// The rest of the main window the tracing core touches: the information pane, the status
// bar, the menu state, and the unsaved-changes mark of the trace collection.
class trace_shell {
public:
    virtual ~trace_shell() = default;
    // Shows the store's trace_count in the information pane.
    virtual void refresh_info() = 0;
    virtual void set_status_text(std::string_view text) = 0;
    // A trace starts (true) or has ended (false); the window greys and enables its menu
    // items from that. The end is the last call a trace makes.
    virtual void trace_running(bool running) = 0;
    virtual void mark_modified() = 0;
};

// Label colours of a plotted hop, for the store and the renderers alike: orange (stored as
// 0x7FFF) when a DNS LOC record placed it, otherwise yellow (0xFFFF).
inline constexpr colour_t label_colour_loc = rgb(255, 127, 0);
inline constexpr colour_t label_colour_table = rgb(255, 255, 0);

inline colour_t label_colour(std::int32_t by_loc) { return by_loc == 1 ? label_colour_loc : label_colour_table; }

// A hop that stands at the previous hop's position for want of its own is labelled in a grey
// of its own, so that nobody reads it as standing there.
inline constexpr colour_t label_colour_unplaced = rgb(150, 150, 150);
inline colour_t label_colour_of(const label_t& label) {
    return label.mark == hop_mark::unplaced ? label_colour_unplaced : label_colour(label.by_loc);
}

// The windows of a program that has none: the rows, list lines and shell calls do nothing.
// A headless mode or a test overrides what it wants to see.
class no_windows : public output_rows, public trace_list_lines, public trace_shell {
public:
    void add_hop_row(const hop_t&) override {}
    void add_message_row(std::string_view, std::int32_t, row_kind) override {}
    void clear_rows() override {}

    void append_line(std::string_view) override {}
    void remove_line(int) override {}
    void clear_lines() override {}
    void select_line(int) override {}
    void clear_selection() override {}

    void refresh_info() override {}
    void set_status_text(std::string_view) override {}
    void trace_running(bool) override {}
    void mark_modified() override {}
};

} // namespace hop
