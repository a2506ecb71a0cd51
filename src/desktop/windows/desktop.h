#pragma once
// The desktop program: settings first, then the main window, then the event loop.

#include <string>

namespace hop {

// Whether a display is there to open windows on: DISPLAY, WAYLAND_DISPLAY or a Qt platform
// named in QT_QPA_PLATFORM.
bool display_available();

// Reads the settings (from `config_file`, or the default place when it is empty), opens the
// main window at the kept size, reads the trace file `open_file` into it when one is named
// (as Open does; a file that cannot be read is told and the program stays open), starts a
// trace to the first word of `trace_host` when one is named (as Start Trace does) and runs
// until the window closes. Returns the exit status.
int run_desktop(int argc, char** argv, const std::string& config_file, const std::string& open_file = {},
                const std::string& trace_host = {});

} // namespace hop
