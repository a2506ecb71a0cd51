#pragma once
// `hopscope --render OUT.png [options]`: draws the map (and a trace) through the real
// renderers into a picture and writes it as PNG, without a window.

#include <optional>
#include <string>

namespace hop {

struct render_options {
    std::string out;
    bool globe = false;
    int width = 1024, height = 768;
    bool coastlines = true, rivers = true, boundaries = true, cities = false;
    int rotate = 0; // world units, as one rotate_view
    bool zoom_window = false;
    int left = 0, top = 0, right = 0, bottom = 0; // world units; left > right crosses the seam
    std::string trace_host;                        // a real trace to this host, when set
    bool test_route = false;                       // the built-in route instead
    bool loc_records = false;
    int probe_timeout_ms = 5000;
};

// `args` are the words after "--render". Fills options; gives the usage error, or none.
std::optional<std::string> parse_render_args(int argc, char** argv, render_options& options);

const char* headless_render_help();

// Returns the exit status: 0 when the picture was written, 1 when the map data could not be
// loaded, the trace could not run or the file could not be written, 2 for a usage error.
int run_headless_render(int argc, char** argv);

} // namespace hop
