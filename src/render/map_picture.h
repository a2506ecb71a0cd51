#pragma once
// The trace store's map picture, drawn with the renderers into the canvas's draw_dc.

#include <functional>
#include <optional>
#include <vector>

#include "map/map_layers.h"
#include "map/view_state.h"
#include "render/map_canvas.h"
#include "render/trace_render.h"
#include "render/watch_overlay.h"
#include "tracing/trace_sinks.h"
#include "tracing/trace_store.h"

namespace hop {

class render_map_picture final : public map_picture {
public:
    // window_changed is called after each drawing that was asked for the window too, and
    // after every full redraw; it must only ask the window to show the picture, never wait
    // for it. Without it nothing is told. maps, view and canvas must outlive the picture.
    render_map_picture(const map_layers& maps, view_state& view, const map_canvas& canvas,
                       std::function<void()> window_changed = {})
        : maps_(maps), view_(view), canvas_(canvas), window_changed_(std::move(window_changed)) {}

    // The store whose plotted trace a full redraw draws; none (the map alone) until it is set.
    // The store is made after its picture, so it is given here, and cleared before the store
    // goes. Takes the paint lock, so a redraw on another thread sees one store or the other.
    void set_trace_store(const trace_store* store);

    void draw_marker(const view_state& view, map_position at, bool in_window) override;
    void draw_route(const view_state& view, map_position from, map_position to, bool in_window) override;
    void draw_label(const view_state& view, std::string_view text, int fan_step, map_position at, colour_t colour,
                    bool in_window) override;
    void draw_hop_marks(const view_state& view, const label_t& label, bool in_window) override;
    // Takes the paint lock and draws the whole map (draw_map) into the canvas's draw_dc.
    void redraw_map() override;

    // The routes the full redraws draw under the plotted trace: the other traces of the list
    // (faint), then the trace the plotted one is compared with. Each call replaces its layer
    // under the paint lock and draws nothing; the next redraw shows it.
    enum class route_layer { others, compared };
    void set_routes(route_layer layer, std::vector<extra_route> routes);
    // The routes of a layer now; a copy.
    std::vector<extra_route> routes(route_layer layer) const;

    // The watched route drawn over everything else by the full redraws, with its legend; none
    // (the default) draws neither. Replaced under the paint lock; draws nothing itself. True
    // when it differs from the overlay set before, so the caller redraws only then.
    bool set_watch_overlay(std::optional<watch_overlay> overlay);
    std::optional<watch_overlay> current_watch_overlay() const;

private:
    void changed(bool in_window) {
        if (in_window && window_changed_) window_changed_();
    }

    const map_layers& maps_;
    view_state& view_;
    const map_canvas& canvas_;
    const trace_store* store_ = nullptr;
    std::vector<extra_route> others_, compared_; // under the paint lock
    std::vector<extra_route> drawn_;             // both, in drawing order, made at each change
    std::optional<watch_overlay> watch_;         // under the paint lock
    std::function<void()> window_changed_;
};

} // namespace hop
