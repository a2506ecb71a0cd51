#pragma once
// The full map repaint: background, globe disc, coastlines, rivers and boundaries of one level
// of detail, cities, then the plotted trace; and the clipping rules of the map lines.

#include <cstdint>
#include <span>

#include "map/map_layers.h"
#include "map/projection.h"
#include "map/view_state.h"
#include "platform/drawing_surface.h"
#include "render/map_canvas.h"
#include "render/trace_render.h"
#include "tracing/trace_types.h"

namespace hop {

// Paints the whole client area (client_width by client_height) into dc from one copy of the
// view. On the flat map it sets detail_level from the zoom first; the globe always draws the
// Low level and city list 0. The layers and cities come from maps, what is shown from
// state.options, the pens from canvas; `trace` is the plotted trace, or null for none. The
// `extra` routes are drawn, in order, under the plotted trace.
void draw_map(const map_layers& maps, view_state& state, const map_canvas& canvas, const trace_t* trace,
              drawing_surface& dc, std::span<const extra_route> extra = {});

// Concentric filled circles without outline about (cx, cy), every 5 pixels inward from the
// globe radius, from (0, 30, 30) at the rim toward about (0, 75, 120) at the centre.
void draw_globe_disc(const view_t& view, int cx, int cy, drawing_surface& dc);

// Draws the polylines of columns first to end - 1 of the level with the selected pen: on the
// flat map only cells in view and segments with both ends on the canvas; on the globe only
// the visible points, joined straight across hidden stretches.
void draw_feature_level(const map_level& level, std::int32_t first, std::int32_t end, const projection& proj,
                        drawing_surface& dc);

// 1 when both points lie in 0..W by 0..H, borders included.
int inside_canvas(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, const view_t& view);

// For a segment more than 100 pixels wide whose ends pass the window test: draws the piece
// from start to the canvas edge it leaves by and moves start.x to the opposite edge, so the
// caller's line from start to end comes back in at the other side of the map.
void split_at_seam(std::int32_t& start_x, std::int32_t start_y, std::int32_t end_x, std::int32_t end_y,
                   const view_t& view, drawing_surface& dc);

} // namespace hop
