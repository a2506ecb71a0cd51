#pragma once
// The map window: the large child of the main window that shows the map picture. It owns the
// off-screen picture every map drawing goes into and copies it to the screen when painted;
// its creation loads the map data, the position caches and the cities; resizing returns the
// map to the whole world. The zoom rectangle and the scroll bars of the user arrive here too.

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <array>
#include <memory>

#include "location/location_table.h"
#include "map/load_progress.h"
#include "map/view_state.h"
#include "tracing/trace_sinks.h"

namespace hop {

class zoom_notices;

class map_window : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Makes the picture (the screen's size, grown when the window outgrows it) and the drawing
    // objects, then loads the map data, the update, hosts and networks caches into `table`
    // and the cities, reporting each stage to `progress`.
    map_window(view_state& view, location_table& table, load_progress& progress, zoom_notices& zoom,
               QWidget* parent = nullptr);
    ~map_window() override;

    // Draws the whole map into the picture under the paint lock (wait cursor meanwhile), puts
    // the overview marks and read-outs in line, and has the window repainted. Any thread.
    void redraw_map();
    // Sets both scroll bars from the view. UI thread.
    void update_scroll_bars();
    // Inverts the outline of `rect` (client pixels) on the window; twice leaves it as it was.
    void draw_rubber_band(const QRect& rect);
    // The overview map's marks: the cursor cross at a client point, the visible region.
    void overview_mark_cursor(QPoint client_point);
    void overview_mark_view();
    QPoint overview_cursor() const;
    std::array<QRect, 2> overview_rects() const;

    // The picture as the trace store draws into it (the store's map sink). Its draws come
    // with the paint lock held, on the worker's thread, and only ask for a repaint.
    map_picture& picture();
    // The off-screen picture (tests look at it).
    const QImage& image() const;
};

} // namespace hop
