// The map window started as the program starts it: a QApplication, the start-up dialog shown
// while the map window is made with the shipped data (map files, caches, cities) and its
// progress painted, the dialog closed and the window shown; it ends at the first paint of the
// map. Prints how long making the window took and the resident memory then. With the argument
// "silent" no dialog is shown: how long the data load alone takes.

#include <QApplication>
#include <QElapsedTimer>

#include <cstring>

#include "desktop/dialogs/startup_dialog.h"
#include "desktop/windows/desktop_state.h"
#include "desktop/windows/map_window.h"
#include "first_paint.h"
#include "location/location_table.h"
#include "map/geometry.h"
#include "map/load_progress.h"
#include "map/view_state.h"

namespace {

class silent_zoom final : public hop::zoom_notices {
public:
    void show_error(std::string_view) override {}
    void show_zoom_error() override {}
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto view = std::make_unique<hop::desktop_state>();
    view->options.show_coastlines = 1;
    view->options.show_rivers = 1;
    view->options.show_boundaries = 1;
    hop::location_table table;
    const bool silent = argc > 1 && std::strcmp(argv[1], "silent") == 0;
    hop::silent_load_progress quiet;
    hop::startup_progress dialog;
    silent_zoom zoom;

    QElapsedTimer load;
    load.start();
    if (!silent) dialog.progress_open(nullptr);
    hop::map_window window(*view, table, silent ? static_cast<hop::load_progress&>(quiet) : dialog, zoom);
    dialog.progress_close();
    const double load_ms = load.nsecsElapsed() / 1e6;
    if (window.map_status() != hop::map_load_status::loaded) {
        std::fprintf(stderr, "the shipped map data did not load\n");
        return 1;
    }
    window.resize(hop::bench::window_width, hop::bench::window_height);
    hop::bench::quit_at_first_paint quit(*window.viewport());
    window.show();
    const int status = app.exec();
    std::printf("data load %.2f ms, resident %ld kB, peak %ld kB, %zu table entries\n", load_ms,
                hop::bench::status_kb("VmRSS"), hop::bench::status_kb("VmHWM"), table.size());
    return status;
}
