#pragma once
// The side panel: the strip on the right of the main window that stacks the overview map, the
// button bar, the information pane and the trace list on a fixed height of 680 pixels. A
// panel shorter than that scrolls its contents in five positions, 0 to 4, a fixed number of
// pixels a position; the position is kept across resizes.

#include <QWidget>

#include "desktop/panel/button_bar.h"
#include "map/load_progress.h"
#include "map/map_layers.h"
#include "map/view_state.h"
#include "tracing/busy_state.h"

class QScrollBar;

namespace hop {

class info_pane;
class overview_map;
class trace_list_window;
class trace_store;

inline constexpr int panel_content_height = 680;
inline constexpr int panel_scroll_max = 4;

// Where the contents sit, as if not scrolled; w is the panel's client width (the panel less its
// scroll bar).
struct panel_layout {
    QRect overview;   // 10, 0, w - 20, 133
    QRect buttons;    // 3, 151, w, 38
    QRect info;       // 10, 193, w - 20, 246
    QRect trace_list; // 10, 453, w - 20, 226
};
panel_layout layout_panel(int client_width);

// What the panel's scroll bar asks for.
enum class panel_scroll {
    line_up,
    line_down,
    page_up,
    page_down,
    thumb_track,    // the thumb is dragged to a position
    thumb_position, // the thumb was let go
    top,
    bottom,
    end_scroll,
};

// Pixels per scroll position for a panel `height` pixels high: (680 - height) / 4, rounded
// toward zero; 0 or below when the panel is 680 pixels or taller (nothing then moves).
constexpr int panel_step_for(int height) { return (panel_content_height - height) / panel_scroll_max; }

class side_panel : public QWidget {
    Q_OBJECT
public:
    // Builds the overview map, the button bar, the information pane and the trace list in
    // that order, advancing `progress` before each and once more at the end. The overview's
    // world picture is drawn from the map data already in `maps`. `view`, `busy`, `store` and
    // `actions` must outlive the panel; `progress` is used only here.
    side_panel(const map_layers& maps, view_state& view, const busy_state& busy, trace_store& store,
               panel_actions& actions, load_progress& progress, QWidget* parent = nullptr);
    ~side_panel() override;

    // A scroll request, as from the scroll bar; `thumb` is the dragged position for
    // thumb_track and unused otherwise. The position moves by at most what keeps it in 0 to 4.
    void scroll(panel_scroll request, int thumb = 0);

    int scroll_pos() const { return scroll_pos_; }
    int step_pixels() const { return step_pixels_; }
    // The client height from the last size change that had one; 0 before.
    int panel_height() const { return panel_height_; }
    int client_width() const;
    // How far the contents are moved up: step_pixels() x scroll_pos() while a step is at
    // least one pixel, else 0.
    int content_offset() const;

    overview_map* overview() const { return overview_; }
    button_bar* buttons() const { return buttons_; }
    info_pane* info() const { return info_; }
    trace_list_window* trace_list() const { return trace_list_; }
    QScrollBar* scroll_bar() const { return bar_; }
    // What the four sub-windows sit on; moved up as the panel scrolls.
    QWidget* contents() const { return contents_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void bar_action(int action);
    void place_contents();

    int scroll_pos_ = 0;
    int step_pixels_ = 0;
    int panel_height_ = 0;

    QWidget* contents_ = nullptr;
    overview_map* overview_ = nullptr;
    button_bar* buttons_ = nullptr;
    info_pane* info_ = nullptr;
    trace_list_window* trace_list_ = nullptr;
    QScrollBar* bar_ = nullptr;
};

} // namespace hop
