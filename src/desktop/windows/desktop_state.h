#pragma once
// What the desktop program holds for its windows, part by part: the view and the display
// options (the view_state base), the map data the map window loads at start-up, the canvas
// it draws the map picture with, and the busy flags. The windows hand each part, not the
// whole, to the code they call.

#include "map/map_layers.h"
#include "map/view_state.h"
#include "render/map_canvas.h"
#include "tracing/busy_state.h"

namespace hop {

struct desktop_state : view_state {
    map_layers maps;
    map_canvas canvas;
    busy_state busy;
};

} // namespace hop
