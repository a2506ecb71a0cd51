#pragma once
// A map window over the shipped data, with recorders for what it reports, shared by the map
// window's tests.

#include <QScrollBar>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/paint_lock.h"
#include "desktop/windows/map_window.h"
#include "location/location_table.h"
#include "map/geometry.h"
#include "map/load_progress.h"
#include "map/view_state.h"

namespace hop {

// Keeps the stage texts and ranges in order ("stage TEXT", "range LOW HIGH"); steps are
// counted, messages kept apart.
class recorded_progress final : public load_progress {
public:
    void progress_stage(std::string_view text) override { events.push_back("stage " + std::string(text)); }
    void progress_range(int low, int high) override {
        events.push_back("range " + std::to_string(low) + " " + std::to_string(high));
    }
    void progress_step(int n) override { steps += n; }
    void show_error(std::string_view text) override { errors.emplace_back(text); }

    std::vector<std::string> events;
    std::vector<std::string> errors;
    int steps = 0;
};

class recorded_zoom_notices final : public zoom_notices {
public:
    void show_error(std::string_view text) override { errors.emplace_back(text); }
    void show_zoom_error() override { ++zoom_errors; }
    std::vector<std::string> errors;
    int zoom_errors = 0;
};

// The client area of the window's picture, copied under the paint lock.
inline QImage client_copy(map_window& w) {
    std::lock_guard guard(paint_lock());
    return w.image().copy(QRect(QPoint(0, 0), w.viewport()->size()));
}

// What the window shows: the picture with anything it paints over it.
inline QImage shown(map_window& w) { return w.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

struct map_window_fixture {
    map_window_fixture() { window = std::make_unique<map_window>(*view, table, progress, zoom); }

    // Shows the window with a client area of w by h pixels.
    bool show_with_client(int w, int h) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) return false;
        return set_client(w, h);
    }
    // Resizes the window so that its client area (the viewport) is w by h pixels.
    bool set_client(int w, int h) {
        const QSize extra = window->size() - window->viewport()->size();
        window->resize(w + extra.width(), h + extra.height());
        return window->viewport()->size() == QSize(w, h);
    }

    std::unique_ptr<desktop_state> view = std::make_unique<desktop_state>();
    location_table table;
    recorded_progress progress;
    recorded_zoom_notices zoom;
    std::unique_ptr<map_window> window;
};

} // namespace hop
