// hopscope-qt: the whole program, with Qt. The command line picks the mode.

#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/headless_compare.h"
#include "app/headless_export.h"
#include "app/headless_render.h"
#include "app/headless_trace.h"
#include "desktop/windows/desktop.h"

// Settles the text answers first, then the data folder, and either step can end the program with
// its own status before a mode runs. The switch returns straight from the modes that need no
// window; whatever breaks out of it goes on to the desktop program, so the display check stands
// once, after the switch.
int main(int argc, char** argv) {
    const hop::parsed_command_line parsed = hop::parse_command_line(argc, argv);
    if (const auto status = hop::answer_text_modes(parsed)) return *status;
    if (const auto status = hop::use_data_dir(parsed.line)) return *status;
    const bool display = hop::display_named();
    switch (parsed.line.mode) {
    case hop::program_mode::trace:
        // `hopscope HOST` alone traces in the desktop program where there is a display.
        if (parsed.line.desktop_trace && display) break;
        return hop::run_headless_trace(parsed.line.trace);
    case hop::program_mode::render: return hop::run_headless_render(parsed.line.render);
    case hop::program_mode::exports:
        // A picture goes through the renderer and takes its request from `render`; the other kinds
        // are written from the whole command line.
        if (hop::export_kind_of(parsed.line.exports.format) == hop::export_kind::picture)
            return hop::run_headless_render(parsed.line.render);
        return hop::run_headless_export(parsed.line);
    case hop::program_mode::compare: return hop::run_headless_compare(parsed.line.compare);
    case hop::program_mode::desktop:
    case hop::program_mode::help:
    case hop::program_mode::version: break;
    }
    // No mode asked for: the desktop program, which needs a display.
    if (!display) {
        std::fputs(
            "hopscope: no display to open the desktop program on (DISPLAY, WAYLAND_DISPLAY and "
            "QT_QPA_PLATFORM are all unset); --trace and --render need none\n\n",
            stderr);
        // The help follows the reason on standard error, so standard output stays empty when the
        // status is 2.
        const std::string text = hop::help_text();
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 2;
    }
    // An empty host stands for a desktop start that was given no host to trace.
    const std::string host = parsed.line.desktop_trace ? parsed.line.trace.host : std::string();
    return hop::run_desktop(argc, argv, parsed.line.config_file, parsed.line.open_file, host);
}
