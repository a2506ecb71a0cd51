#pragma once
// The map window: the large child of the main window that shows the map picture. It owns the
// off-screen picture every map drawing goes into and copies it to the screen when painted;
// its creation loads the map data, the position caches and the cities; resizing returns the
// map to the whole world. The zoom rectangle and the scroll bars of the user arrive here too:
// dragging with the left button zooms, the bars turn and pan the map (zoom_scroll decides
// what each does), and what that needs of the main window goes through a map_window_host.

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "commands/zoom_scroll.h"
#include "desktop/windows/desktop_state.h"
#include "desktop/windows/map_window_host.h"
#include "location/location_table.h"
#include "map/load_progress.h"
#include "map/map_loader.h"
#include "map/view_state.h"
#include "tracing/trace_sinks.h"

namespace hop {

class drawing_surface;
class render_map_picture;
class trace_store;
class zoom_notices;

// The overview map's client size before the side panel gives its own: the picture of a
// 205-pixel panel with its scroll bar, less the frame's margins and the picture's edge.
inline constexpr QSize default_overview_size{157, 104};

class map_window : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Makes the picture (the screen's available size, grown when the window outgrows it) and
    // the drawing objects (view.canvas), then loads the map data (view.maps), the update, hosts
    // and networks caches into `table` and the cities, reporting each stage to `progress`. When the map data fails
    // (map_status() is not loaded) the caches and cities are not read: the program ends.
    map_window(desktop_state& view, location_table& table, load_progress& progress, zoom_notices& zoom,
               QWidget* parent = nullptr);
    // The picture goes with the window: every worker that draws must have ended.
    ~map_window() override;

    // The main window's part of zooming and scrolling. Until one is set the window uses a
    // recording_map_host of its own, so it works alone. `host` must outlive the window or be
    // replaced first. UI thread.
    void set_host(map_window_host& host);
    map_window_host& host() const { return *host_; }
    // The zoom rectangle being dragged (inactive between drags).
    const rubber_band_t& rubber_band() const;

    // Whether the flat map at zoom 1:1 fills the window's width or height, keeping its shape
    // (on), or is drawn one pixel per world unit from the top-left corner (off). A change
    // takes effect as a resize does: the whole world again at zoom 1. UI thread.
    void set_fit_map(bool fit);
    bool fit_map() const { return fit_map_; }
    // Whether the picture's lines and text are smoothed (anti-aliased). At one device pixel a
    // point, off draws the picture pixel for pixel as the plain QPainter surface does. UI thread.
    void set_smooth_drawing(bool smooth);
    bool smooth_drawing() const { return smooth_drawing_; }
    // The surface the window draws `image` with: the plain one at one device pixel a point
    // without smoothing, else one in logical pixels at the image's device pixel ratio.
    static std::unique_ptr<drawing_surface> picture_surface(QImage& image, bool smooth);

    // How the map data loaded at creation: anything but loaded means the program must end.
    map_load_status map_status() const { return map_status_; }

    // Draws the whole map into the picture under the paint lock (wait cursor meanwhile when
    // on the UI thread), puts the overview marks and read-outs in line, and has the window
    // repainted. Any thread; from another thread the repaint is only queued.
    void redraw_map();
    // Sets both scroll bars from the view. UI thread.
    void update_scroll_bars();
    // Inverts the outline of the rectangle from rect.topLeft() to rect.bottomRight() (client
    // pixels, right and bottom edges excluded as a drawn rectangle has them) on the window;
    // twice leaves it as it was. The window keeps the outlines it shows and inverts them over
    // every copy of the picture, so an outline survives a repaint and the picture never holds
    // one. UI thread.
    void draw_rubber_band(const QRect& rect);

    // The overview map's marks, in overview pixels: the cursor cross from a client point, and
    // the visible region (the second rectangle is all zeros unless the view wraps). A
    // rectangle's left(), top(), right(), bottom() are its four figures as computed.
    void overview_mark_cursor(QPoint client_point);
    void overview_mark_view();
    QPoint overview_cursor() const;
    std::array<QRect, 2> overview_rects() const;
    // The overview map's client size, which the marks are scaled to. The overview puts its
    // cross-hair back to (0, 0) when resized, and so does this: the marks it is handed next
    // (after the redraw that follows) do not bring back the cross of the old size. UI thread.
    void set_overview_size(QSize size);
    QSize overview_size() const;

    // The picture as the trace store draws into it (the store's map sink). Its draws come
    // with the paint lock held, on the worker's thread, and only ask for a repaint; its
    // redraw_map is this window's.
    map_picture& picture();
    // The renderer behind it, which also holds the routes drawn beside the plotted trace.
    render_map_picture& renderer() { return *renderer_; }
    // The store whose plotted trace the full redraws draw (none until set); cleared before
    // the store goes.
    void set_trace_store(const trace_store* store);
    // The off-screen picture, at the screen's device pixel ratio (its size in device pixels,
    // picture_size() in the window's). It is drawn into with the paint lock held, so read it
    // with the lock held too while anything may draw, and take a deep copy (QImage::copy) to keep.
    const QImage& image() const { return image_; }
    QSize picture_size() const;

signals:
    // After every full redraw, with the mouse position in client pixels: the information
    // pane's view and mouse read-outs follow it. Emitted on the thread that redrew, with the
    // paint lock held: a receiver must not wait for another thread.
    void map_redrawn(QPoint mouse);
    // The overview marks moved: the overview map repaints. Emitted as map_redrawn is.
    void overview_marks_changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The left button starts, drags and ends a zoom rectangle; every move feeds the mouse
    // read-out and the overview's cursor mark.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The wheel zooms about the pointer; + and - zoom about the middle, the arrows scroll and
    // Home shows the whole world. Each pushes the view history as a zoom does.
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Scrolling moves the view, not the picture: the bars' positions are read where the view
    // is changed.
    void scrollContentsBy(int dx, int dy) override;

private:
    class window_picture;
    class zoom_window;
    // A scroll bar's figures in the window system's own terms: range min..max with max
    // inclusive, page, and position, clamped as that system clamps them.
    struct scroll_info_t {
        int min = 0;
        int max = 0;
        int page = 0;
        int pos = 0;
    };
    void set_scroll_info(QScrollBar& bar, scroll_info_t& info);
    QScrollBar& bar_widget(scroll_bar bar) const;
    scroll_info_t& bar_info(scroll_bar bar) { return bar == scroll_bar::horizontal ? horizontal_ : vertical_; }
    void connect_bar(scroll_bar bar);
    void bar_action(scroll_bar bar, int action);
    void bar_scroll(scroll_bar bar, scroll_code code, int position);
    void to_zoom(QMouseEvent* event, void (zoom_scroll::*handler)(std::int32_t, std::int32_t));
    void size_map(int w, int h);
    void make_picture(QSize size);
    void request_repaint();
    bool on_ui_thread() const;

    desktop_state& view_;
    zoom_notices& zoom_;
    map_load_status map_status_ = map_load_status::loaded;

    QImage image_;
    std::unique_ptr<drawing_surface> surface_;
    std::unique_ptr<render_map_picture> renderer_;
    std::unique_ptr<window_picture> picture_;
    std::atomic<bool> repaint_queued_{false};

    bool first_size_ = true;
    bool fit_map_ = false;
    bool smooth_drawing_ = false;
    int wheel_eighths_ = 0;       // the wheel's turn not yet made into a zoom step
    std::vector<QRect> outlines_; // the rubber-band outlines shown on the window
    scroll_info_t vertical_, horizontal_;
    // Set while the window itself moves a bar, so that its signals are not read as the user's.
    bool setting_bars_ = false;

    std::unique_ptr<recording_map_host> own_host_;
    map_window_host* host_ = nullptr;
    std::unique_ptr<zoom_window> zoom_window_;
    std::unique_ptr<zoom_scroll> zoom_scroll_;

    // The mouse position redraws report; noted on the UI thread, read by any redraw.
    std::atomic<int> mouse_x_{0}, mouse_y_{0};

    mutable std::mutex marks_lock_;
    QSize overview_size_ = default_overview_size;
    QPoint overview_cursor_;
    std::array<QRect, 2> overview_rects_{QRect(0, 0, 1, 1), QRect(0, 0, 1, 1)};
};

} // namespace hop
