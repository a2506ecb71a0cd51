#pragma once
// The trace store's map picture, drawn with the renderers into view.drawing.draw_dc.

#include <functional>

#include "map/view_state.h"
#include "tracing/trace_sinks.h"

namespace hop {

class render_map_picture final : public map_picture {
public:
    // window_changed is called after each drawing that was asked for the window too, and
    // after every full redraw; it must only ask the window to show the picture, never wait
    // for it. Without it nothing is told.
    explicit render_map_picture(view_state& view, std::function<void()> window_changed = {})
        : view_(view), window_changed_(std::move(window_changed)) {}

    void draw_marker(const view_state& view, map_position at, bool in_window) override;
    void draw_route(const view_state& view, map_position from, map_position to, bool in_window) override;
    void draw_label(const view_state& view, std::string_view text, int fan_step, map_position at, colour_t colour,
                    bool in_window) override;
    // Takes the paint lock and draws the whole map (draw_map) into view.drawing.draw_dc.
    void redraw_map() override;

private:
    void changed(bool in_window) {
        if (in_window && window_changed_) window_changed_();
    }
    view_state& view_;
    std::function<void()> window_changed_;
};

} // namespace hop
