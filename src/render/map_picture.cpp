/*
 * Draws single pieces of a trace onto the off-screen picture as they come, and rebuilds the whole
 * picture on demand. The setters only store routes, the trace store or the overlay, so what they
 * change shows at the next redraw_map. Setters, getters and redraw_map take the paint lock
 * themselves, while the piece drawers rely on their caller holding it.
 */
#include "render/map_picture.h"

#include <mutex>

#include "base/paint_lock.h"
#include "render/map_render.h"
#include "render/trace_render.h"

namespace hop {

// The store calls these with the paint lock held; a view without a picture draws nothing.
// Each drawing works on one copy of the view, so a turn or zoom that arrives meanwhile is
// drawn by the full redraw that follows it, never half into this piece.
void render_map_picture::draw_marker(const view_state& state, map_position at, bool in_window) {
    drawing_surface* dc = canvas_.draw_dc;
    if (dc == nullptr) return;
    dc->select_pen(canvas_.hop_pen);
    dc->select_brush(canvas_.hop_brush);
    hop::draw_marker(*dc, at.x, at.y, projection_of(state.view.snapshot()));
    changed(in_window);
}

void render_map_picture::draw_route(const view_state& state, map_position from, map_position to, bool in_window) {
    drawing_surface* dc = canvas_.draw_dc;
    if (dc == nullptr) return;
    dc->select_pen(canvas_.route_pen);
    hop::draw_route(*dc, from.x, from.y, to.x, to.y, projection_of(state.view.snapshot()), canvas_.route_pen);
    changed(in_window);
}

void render_map_picture::draw_label(const view_state& state, std::string_view text, int fan_step, map_position at,
                                    colour_t colour, bool in_window) {
    drawing_surface* dc = canvas_.draw_dc;
    if (dc == nullptr) return;
    // fan_step is in tenths: 25 becomes 2.5, a fraction that dividing by the integer 10 would
    // lose.
    hop::draw_label(*dc, text, fan_step / 10.0, at.x, at.y, projection_of(state.view.snapshot()), colour);
    changed(in_window);
}

void render_map_picture::draw_hop_marks(const view_state& state, const label_t& label, bool in_window) {
    drawing_surface* dc = canvas_.draw_dc;
    if (dc == nullptr) return;
    hop::draw_hop_marks(*dc, label, projection_of(state.view.snapshot()));
    changed(in_window);
}

void render_map_picture::set_trace_store(const trace_store* store) {
    std::lock_guard guard(paint_lock());
    store_ = store;
}

void render_map_picture::set_routes(route_layer layer, std::vector<extra_route> routes) {
    std::lock_guard guard(paint_lock());
    (layer == route_layer::others ? others_ : compared_) = std::move(routes);
    // Rebuilt whole when either layer changes, others first: two others and one compared route
    // give three entries, the compared one last.
    drawn_ = others_;
    drawn_.insert(drawn_.end(), compared_.begin(), compared_.end());
}

std::vector<extra_route> render_map_picture::routes(route_layer layer) const {
    std::lock_guard guard(paint_lock());
    return layer == route_layer::others ? others_ : compared_;
}

bool render_map_picture::set_watch_overlay(std::optional<watch_overlay> overlay) {
    std::lock_guard guard(paint_lock());
    // An equal overlay, or none replacing none, returns false, which tells the caller that the
    // picture needs no redraw for it.
    if (overlay == watch_) return false;
    watch_ = std::move(overlay);
    return true;
}

std::optional<watch_overlay> render_map_picture::current_watch_overlay() const {
    std::lock_guard guard(paint_lock());
    return watch_;
}

void render_map_picture::redraw_map() {
    {
        std::lock_guard guard(paint_lock());
        // Leaves the whole method, so without a picture window_changed_ isn't called either.
        if (canvas_.draw_dc == nullptr) return;
        draw_map(maps_, view_, canvas_, store_ != nullptr ? store_->current_trace() : nullptr, *canvas_.draw_dc,
                 drawn_);
        if (watch_) {
            // One snapshot serves both calls, so the overlay's projection and the legend's window
            // size belong to the same view.
            const view_t drawn = view_.view.snapshot();
            draw_watch_overlay(*watch_, projection_of(drawn), *canvas_.draw_dc);
            draw_increase_legend(*canvas_.draw_dc, drawn.client_width, drawn.client_height);
        }
    }
    // Runs after the block above has released its hold on the paint lock.
    if (window_changed_) window_changed_();
}

} // namespace hop
