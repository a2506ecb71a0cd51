/*
 * Passes single markers, routes and labels on to the renderers, which draw into the view's
 * picture, and then reports each through changed. Those methods rely on their caller's lock, while
 * redraw_map takes it itself.
 */
#include "map/render/map_picture_adapter.h"

#include <mutex>

#include "base/paint_lock.h"
#include "map/render/map_render.h"
#include "map/render/trace_render.h"

namespace hop {

// The store calls these with the paint lock held; a view without a picture draws nothing.
void render_map_picture::draw_marker(const view_state& view, map_position at, bool in_window) {
    if (view.draw_dc == nullptr) return;
    view.draw_dc->select_pen(view.hop_pen);
    view.draw_dc->select_brush(view.hop_brush);
    hop::draw_marker(*view.draw_dc, at.x, at.y, view);
    changed(in_window);
}

void render_map_picture::draw_route(const view_state& view, map_position from, map_position to, bool in_window) {
    if (view.draw_dc == nullptr) return;
    view.draw_dc->select_pen(view.route_pen);
    hop::draw_route(*view.draw_dc, from.x, from.y, to.x, to.y, view);
    changed(in_window);
}

void render_map_picture::draw_label(const view_state& view, std::string_view text, int fan_step, map_position at,
                                    colour_t colour, bool in_window) {
    if (view.draw_dc == nullptr) return;
    // Tenths of a full turn: a fan_step of 5 becomes 0.5, which draw_label turns into an
    // escapement of 1800, or 180 degrees.
    hop::draw_label(*view.draw_dc, text, fan_step / 10.0, at.x, at.y, view, colour);
    changed(in_window);
}

void render_map_picture::redraw_map() {
    {
        // The inner block gives up this hold on the lock before window_changed_ runs; without a
        // picture the return skips that callback too.
        std::lock_guard guard(paint_lock());
        if (view_.draw_dc == nullptr) return;
        draw_map(view_, *view_.draw_dc);
    }
    if (window_changed_) window_changed_();
}

} // namespace hop
