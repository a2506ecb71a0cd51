#pragma once
// `hopscope --render OUT.png [options]`: draws the map (and a trace) through the real
// renderers into a picture and writes it as PNG, without a window.

#include "app/command_line.h"

namespace hop {

// Returns the exit status: 0 when the picture was written, 1 when the map data could not be
// loaded, the trace could not run or the file could not be written.
int run_headless_render(const render_options& options);

} // namespace hop
