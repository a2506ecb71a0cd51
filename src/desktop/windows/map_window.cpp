#include "desktop/windows/map_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/paint_lock.h"
#include "base/truncate.h"
#include "desktop/windows/map_window_surface.h"
#include "location/cache_places.h"
#include "location/cache_readers.h"
#include "map/city_loader.h"
#include "map/geometry.h"
#include "platform/qt/qpainter_surface.h"
#include "render/drawing_objects.h"
#include "render/map_picture.h"

namespace hop {

namespace {

// A rectangle given by its four figures, as QRect keeps them (right and bottom inclusive).
QRect figures(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); }

// The pixels a one-pixel outline of the rectangle from a to b covers, right and bottom edges
// excluded, as strips that never overlap, so inverting each once inverts every pixel once.
std::vector<QRect> outline_strips(QRect rect) {
    const int left = std::min(rect.left(), rect.right());
    const int right = std::max(rect.left(), rect.right()) - 1;
    const int top = std::min(rect.top(), rect.bottom());
    const int bottom = std::max(rect.top(), rect.bottom()) - 1;
    std::vector<QRect> strips;
    if (right < left || bottom < top) return strips;
    strips.push_back(figures(left, top, right, top));
    if (bottom > top) strips.push_back(figures(left, bottom, right, bottom));
    if (bottom - top > 1) {
        strips.push_back(figures(left, top + 1, left, bottom - 1));
        if (right > left) strips.push_back(figures(right, top + 1, right, bottom - 1));
    }
    return strips;
}

} // namespace

// The store's draws go through the renderers into the picture and only queue a repaint; a
// full redraw is the window's own.
class map_window::window_picture final : public map_picture {
public:
    window_picture(map_window& window, render_map_picture& renderer) : window_(window), renderer_(renderer) {}
    void draw_marker(const view_state& view, map_position at, bool in_window) override {
        renderer_.draw_marker(view, at, in_window);
    }
    void draw_route(const view_state& view, map_position from, map_position to, bool in_window) override {
        renderer_.draw_route(view, from, to, in_window);
    }
    void draw_label(const view_state& view, std::string_view text, int fan_step, map_position at, colour_t colour,
                    bool in_window) override {
        renderer_.draw_label(view, text, fan_step, at, colour, in_window);
    }
    void redraw_map() override { window_.redraw_map(); }

private:
    map_window& window_;
    render_map_picture& renderer_;
};

// What the zoom and scroll logic asks of the window: the outline, the picture, the bars and
// the pointer are the window's own; the view history, the status bar, the menu and the
// mouse read-out are the host's; the messages go to the window's zoom notices.
class map_window::zoom_window final : public zoom_scroll_window {
public:
    explicit zoom_window(map_window& window) : window_(window) {}

    void show_error(std::string_view text) override { window_.zoom_.show_error(text); }
    void show_zoom_error() override { window_.zoom_.show_zoom_error(); }
    void draw_rubber_band(int left, int top, int right, int bottom) override {
        window_.draw_rubber_band(figures(left, top, right, bottom));
    }
    void redraw_map() override { window_.redraw_map(); }
    void update_scroll_bars() override { window_.update_scroll_bars(); }
    void show_mouse_position(int x, int y) override { window_.host_->show_mouse_position(QPoint(x, y)); }
    void overview_mark_cursor(int x, int y) override { window_.overview_mark_cursor(QPoint(x, y)); }
    void show_cross_cursor() override { window_.viewport()->setCursor(Qt::CrossCursor); }
    void set_status_text(std::string_view text) override { window_.host_->set_status_text(text); }
    menu_state& menu() override { return window_.host_->menu(); }
    void capture_mouse(bool captured) override {
        if (captured)
            window_.viewport()->grabMouse();
        else
            window_.viewport()->releaseMouse();
    }
    std::int32_t scroll_position(scroll_bar bar) override { return window_.bar_info(bar).pos; }
    void set_scroll_position(scroll_bar bar, std::int32_t position) override {
        scroll_info_t& info = window_.bar_info(bar);
        info.pos = position;
        window_.set_scroll_info(window_.bar_widget(bar), info);
    }
    std::int32_t scroll_page(scroll_bar bar) override { return window_.bar_info(bar).page; }
    void push_view() override { window_.host_->push_view(); }
    void undo_view() override { window_.host_->undo_view(); }

private:
    map_window& window_;
};

map_window::map_window(desktop_state& view, location_table& table, load_progress& progress, zoom_notices& zoom,
                       QWidget* parent)
    : QAbstractScrollArea(parent), view_(view), zoom_(zoom), own_host_(std::make_unique<recording_map_host>(view)),
      host_(own_host_.get()), zoom_window_(std::make_unique<zoom_window>(*this)),
      zoom_scroll_(std::make_unique<zoom_scroll>(view.view, view.busy, *zoom_window_)) {
    // Both bars stay in place whatever their ranges, so the client size is the widget's size
    // less the frame and the bars, and setting a range never resizes the client area.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::CrossCursor);
    // The keys zoom and scroll the map: it takes the focus when clicked or tabbed to.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Map"));
    // Every move over the map feeds the read-outs, with a button held or not.
    viewport()->setMouseTracking(true);
    // Painting covers the whole client area from the picture.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);

    // 1. The picture, as large as the screen's room for windows.
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    make_picture(screen != nullptr ? screen->availableSize() : QSize());
    renderer_ = std::make_unique<render_map_picture>(view_.maps, view_, view_.canvas, [this] { request_repaint(); });
    picture_ = std::make_unique<window_picture>(*this, *renderer_);

    // 2 to 9. The drawing objects, then the data in its order.
    create_drawing_objects(view_.canvas);
    map_status_ = load_map_data(view_.maps, view_.view, progress);
    if (map_status_ == map_load_status::loaded) {
        progress.progress_range(0, 100);
        load_location_caches(table, location_cache_places(), progress);
        progress.progress_stage("Loading cities information");
        progress.progress_range(0, 18);
        load_cities(view_.maps, view_.view, progress);
        progress.progress_stage("Initializing map data...");
    }

    // 10. The picture becomes the drawing target; no trace, no turn, the window at the world.
    // (The zoom rectangle's state is the zoom logic's, which starts inactive.)
    {
        std::lock_guard guard(paint_lock());
        view_.canvas.draw_dc = surface_.get();
    }
    view_.busy.tracing = 0;
    view_.busy.rotating = 0;
    view_.busy.opening_file = 0;
    view_.view.update([](view_t& v) {
        v.lon_offset = 0;
        v.lat_offset = 0;
        v.wraps = 0;
        v.detail_level = 0;
        v.view_left = 0;
        v.view_right = v.world_width;
        v.view_bottom = v.world_height;
    });

    // 11. The bars from the world size, which is 0 until the first resize.
    const view_t v = view_.view.snapshot();
    verticalScrollBar()->setEnabled(false);
    horizontalScrollBar()->setEnabled(true);
    vertical_ = {0, v.world_height, v.visible_height, 0};
    set_scroll_info(*verticalScrollBar(), vertical_);
    horizontal_ = {0, 3 * v.world_width, v.visible_width, v.world_width};
    set_scroll_info(*horizontalScrollBar(), horizontal_);
    // 12. The paint lock is the process-wide one (base/paint_lock.h): nothing to make.

    connect_bar(scroll_bar::horizontal);
    connect_bar(scroll_bar::vertical);
}

map_window::~map_window() {
    std::lock_guard guard(paint_lock());
    if (view_.canvas.draw_dc == surface_.get()) view_.canvas.draw_dc = nullptr;
    surface_.reset();
}

map_picture& map_window::picture() { return *picture_; }

void map_window::set_trace_store(const trace_store* store) { renderer_->set_trace_store(store); }

void map_window::set_host(map_window_host& host) { host_ = &host; }

const rubber_band_t& map_window::rubber_band() const { return zoom_scroll_->rubber_band(); }

void map_window::set_fit_map(bool fit) {
    if (fit == fit_map_) return;
    fit_map_ = fit;
    if (!first_size_) size_map(viewport()->width(), viewport()->height());
}

bool map_window::on_ui_thread() const { return QThread::currentThread() == thread(); }

// A new picture of `size` (at least one pixel each way), black as a new bitmap is, with a
// surface over it. Called with the paint lock held, or before anything draws.
std::unique_ptr<drawing_surface> map_window::picture_surface(QImage& image, bool smooth) {
    if (!smooth && image.devicePixelRatio() == 1.0) return std::make_unique<qpainter_surface>(image);
    return std::make_unique<map_window_surface>(image, smooth);
}

// `size` is in the window's logical pixels; the picture has the screen's device pixels.
void map_window::make_picture(QSize size) {
    const bool target = view_.canvas.draw_dc != nullptr && view_.canvas.draw_dc == surface_.get();
    surface_.reset();
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    const QSize logical = size.expandedTo(QSize(1, 1));
    image_ = QImage(logical * ratio, QImage::Format_RGB32);
    image_.setDevicePixelRatio(ratio);
    image_.fill(Qt::black);
    surface_ = picture_surface(image_, smooth_drawing_);
    if (target) view_.canvas.draw_dc = surface_.get();
}

QSize map_window::picture_size() const {
    return QSize(static_cast<int>(std::lround(image_.width() / image_.devicePixelRatio())),
                 static_cast<int>(std::lround(image_.height() / image_.devicePixelRatio())));
}

void map_window::set_smooth_drawing(bool smooth) {
    if (smooth == smooth_drawing_) return;
    smooth_drawing_ = smooth;
    {
        std::lock_guard guard(paint_lock());
        const bool target = view_.canvas.draw_dc != nullptr && view_.canvas.draw_dc == surface_.get();
        surface_.reset();
        surface_ = picture_surface(image_, smooth_drawing_);
        if (target) view_.canvas.draw_dc = surface_.get();
    }
    if (!first_size_) redraw_map();
}

// Many draws from a worker ask for one repaint: a request is queued only when none waits.
void map_window::request_repaint() {
    if (on_ui_thread()) {
        viewport()->update();
        return;
    }
    if (repaint_queued_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            repaint_queued_ = false;
            viewport()->update();
        },
        Qt::QueuedConnection);
}

// The window system's scroll-bar figures on a Qt bar. There the range's maximum is inclusive
// and the page is clamped to the range's length, so the highest position is max - (page - 1);
// Qt's maximum is that highest position, and its page step the page. A page of 0 gives the
// whole range.
void map_window::set_scroll_info(QScrollBar& bar, scroll_info_t& info) {
    info.max = std::max(info.max, info.min);
    info.page = std::clamp(info.page, 0, info.max - info.min + 1);
    const int highest = info.max - std::max(info.page - 1, 0);
    info.pos = std::clamp(info.pos, info.min, highest);
    const bool setting = std::exchange(setting_bars_, true);
    bar.setRange(info.min, highest);
    bar.setPageStep(info.page);
    bar.setValue(info.pos);
    setting_bars_ = setting;
}

QScrollBar& map_window::bar_widget(scroll_bar bar) const {
    return *(bar == scroll_bar::horizontal ? horizontalScrollBar() : verticalScrollBar());
}

// A bar's clicks and drags as the window system reports them to the map: an arrow is a line,
// the trough a page; dragging the thumb tracks it and letting go of it is its position. The
// bar never moves its value by itself: the map sets it. The thumb follows the pointer while it
// is dragged (no tracking), as the bar's value stays where it was until the thumb is let go.
void map_window::connect_bar(scroll_bar bar) {
    QScrollBar& widget = bar_widget(bar);
    widget.setTracking(false);
    widget.setSingleStep(1);
    // Its menu would move the value behind the map's back ("Scroll here").
    widget.setContextMenuPolicy(Qt::PreventContextMenu);
    connect(&widget, &QAbstractSlider::actionTriggered, this, [this, bar](int action) { bar_action(bar, action); });
    connect(&widget, &QAbstractSlider::sliderMoved, this,
            [this, bar](int position) { bar_scroll(bar, scroll_code::thumb_track, position); });
    connect(&widget, &QAbstractSlider::sliderReleased, this,
            [this, bar] { bar_scroll(bar, scroll_code::thumb_position, bar_widget(bar).sliderPosition()); });
}

// Called with the thumb already moved by the action and the value not yet: the map's own
// position is put back as the one the bar settles on.
void map_window::bar_action(scroll_bar bar, int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: bar_scroll(bar, scroll_code::line_back, 0); break;
    case QAbstractSlider::SliderSingleStepAdd: bar_scroll(bar, scroll_code::line_forward, 0); break;
    case QAbstractSlider::SliderPageStepSub: bar_scroll(bar, scroll_code::page_back, 0); break;
    case QAbstractSlider::SliderPageStepAdd: bar_scroll(bar, scroll_code::page_forward, 0); break;
    default:
        // The thumb let go (handled as it was released), the wheel, the ends: nothing the
        // map does.
        break;
    }
    if (setting_bars_) return;
    const bool setting = std::exchange(setting_bars_, true);
    bar_widget(bar).setSliderPosition(bar_info(bar).pos);
    setting_bars_ = setting;
}

void map_window::bar_scroll(scroll_bar bar, scroll_code code, int position) {
    if (setting_bars_) return;
    if (bar == scroll_bar::horizontal)
        zoom_scroll_->horizontal_scroll(code, position);
    else
        zoom_scroll_->vertical_scroll(code, position);
}

void map_window::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    size_map(event->size().width(), event->size().height());
}

// A size event of the client area: the world at zoom 1 in the new size.
void map_window::size_map(int w, int h) {
    if (h == 0) return; // a minimised window keeps everything
    if (first_size_) {
        first_size_ = false;
        view_.view.update([](view_t& v) {
            v.world_width = default_world_width;
            v.world_height = default_world_height;
        });
    }
    // A picture too small, or made for another screen's device pixel ratio, is made anew.
    const bool ratio_changed = image_.devicePixelRatio() != std::max<qreal>(1.0, devicePixelRatioF());
    if (w > picture_size().width() || h > picture_size().height() || ratio_changed) {
        std::lock_guard guard(paint_lock());
        make_picture(picture_size().expandedTo(QSize(w, h)));
    }
    // The whole world, no turn, the visible extent the client size, zoom 1; the vertical
    // offset is left as it is.
    const bool fit = fit_map_;
    const zoom_cut cut = view_.view.update([w, h, fit](view_t& v) {
        v.client_width = w;
        v.client_height = h;
        size_canvas(v, fit);
        const std::int32_t lat_offset = v.lat_offset;
        const zoom_cut c = reset_view(v);
        v.lat_offset = lat_offset;
        update_globe_radius(v);
        return c;
    });
    // The pages are what the client area shows of the world, in world units.
    const view_t v = view_.view.snapshot();
    vertical_ = {0, v.world_height, v.visible_height, 0};
    set_scroll_info(*verticalScrollBar(), vertical_);
    verticalScrollBar()->setEnabled(v.visible_height < v.world_height);
    horizontal_ = {0, 3 * v.world_width, v.visible_width, v.world_width};
    set_scroll_info(*horizontalScrollBar(), horizontal_);
    tell_zoom_cut(cut, zoom_);
    redraw_map();
}

void map_window::set_show_legend(bool show) {
    if (show == show_legend_) return;
    show_legend_ = show;
    viewport()->update();
}

namespace {

// The legend of the hop marks, drawn as the picture draws them at the flat map's first level.
void draw_legend(QPainter& painter, QSize room) {
    const QFontMetrics metrics = painter.fontMetrics();
    const int line = std::max(metrics.height(), 16) + 2;
    const QStringList texts = {QStringLiteral("a hop placed"), QStringLiteral("a guess: generic name hint or GeoIP"),
                               QStringLiteral("not located: at the previous hop"),
                               QStringLiteral("the AS changes here")};
    int widest = 0;
    for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
    const int width = widest + 40, height = line * static_cast<int>(texts.size()) + 8;
    const QRect box(8, room.height() - height - 8, width, height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(box, QColor(0, 0, 0, 200));
    painter.setPen(QColor(200, 200, 200));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    const QColor red(255, 0, 0), yellow(255, 255, 0), grey(150, 150, 150), magenta(255, 0, 255);
    for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
        const QPoint c(box.left() + 16, box.top() + 4 + i * line + line / 2);
        painter.setPen(red);
        painter.setBrush(red);
        if (i != 2) painter.drawEllipse(c, 2, 2);
        painter.setBrush(Qt::NoBrush);
        if (i == 1) {
            painter.setPen(yellow);
            painter.drawEllipse(c, 4, 4);
        } else if (i == 2) {
            painter.setPen(grey);
            painter.drawEllipse(c, 4, 4);
        } else if (i == 3) {
            painter.setPen(magenta);
            painter.drawRect(QRect(c - QPoint(7, 7), QSize(14, 14)));
        }
        painter.setPen(i == 2 ? grey : QColor(255, 255, 0));
        painter.drawText(QPoint(box.left() + 32, c.y() + metrics.ascent() / 2 - 1), texts[i]);
    }
    painter.restore();
}

} // namespace

void map_window::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    std::lock_guard guard(paint_lock());
    // Only the part that needs it is copied: a covered corner or a new hop's piece of the map
    // costs its own size, not the whole window's.
    // The picture's device pixels under the dirty part, one to one on the screen.
    const QRect dirty = event->rect() & QRect(QPoint(0, 0), viewport()->size());
    const qreal ratio = image_.devicePixelRatio();
    painter.drawImage(QRectF(dirty), image_,
                      QRectF(dirty.x() * ratio, dirty.y() * ratio, dirty.width() * ratio, dirty.height() * ratio));
    if (show_legend_) draw_legend(painter, viewport()->size());
    // The outlines the window shows are inverted over the copy, so a repaint in the middle of
    // a drag keeps the zoom rectangle in sight; where two overlap they cancel, as on screen.
    if (outlines_.empty()) return;
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    for (const QRect& outline : outlines_) {
        for (const QRect& strip : outline_strips(outline)) painter.fillRect(strip, Qt::black);
    }
}

void map_window::scrollContentsBy(int, int) {}

// The pointer's client position to the zoom logic; other buttons than the left one are not
// the map's.
void map_window::to_zoom(QMouseEvent* event, void (zoom_scroll::*handler)(std::int32_t, std::int32_t)) {
    const QPoint at = event->position().toPoint();
    (zoom_scroll_.get()->*handler)(at.x(), at.y());
    event->accept();
}

void map_window::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        to_zoom(event, &zoom_scroll::left_button_down);
    else
        QAbstractScrollArea::mousePressEvent(event);
}

void map_window::mouseMoveEvent(QMouseEvent* event) { to_zoom(event, &zoom_scroll::mouse_move); }

void map_window::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        to_zoom(event, &zoom_scroll::left_button_up);
    else
        QAbstractScrollArea::mouseReleaseEvent(event);
}

// A notch of the wheel (120 eighths of a degree) zooms one step about the pointer: away from
// the user in, toward the user out. Parts of a notch (a touchpad's) add up.
void map_window::wheelEvent(QWheelEvent* event) {
    wheel_eighths_ += event->angleDelta().y();
    const int steps = wheel_eighths_ / 120;
    wheel_eighths_ -= steps * 120;
    const QPoint at = event->position().toPoint();
    if (steps != 0) zoom_scroll_->zoom_about(at.x(), at.y(), steps);
    event->accept();
}

// + and - zoom about the middle of what the map shows, the arrows scroll, Home shows the
// whole world; other keys go on to the parent.
void map_window::keyPressEvent(QKeyEvent* event) {
    const view_t v = view_.view.snapshot();
    const int cx = v.globe_mode != 0 ? v.client_width / 2 : drawn_width(v) / 2;
    const int cy = v.globe_mode != 0 ? v.client_height / 2 : drawn_height(v) / 2;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoom_scroll_->zoom_about(cx, cy, 1); break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: zoom_scroll_->zoom_about(cx, cy, -1); break;
    case Qt::Key_Left: zoom_scroll_->key_scroll(scroll_bar::horizontal, false); break;
    case Qt::Key_Right: zoom_scroll_->key_scroll(scroll_bar::horizontal, true); break;
    case Qt::Key_Up: zoom_scroll_->key_scroll(scroll_bar::vertical, false); break;
    case Qt::Key_Down: zoom_scroll_->key_scroll(scroll_bar::vertical, true); break;
    case Qt::Key_Home: zoom_scroll_->reset(); break;
    default: event->ignore(); return;
    }
    event->accept();
}

void map_window::redraw_map() {
    const bool ui = on_ui_thread();
    std::lock_guard guard(paint_lock());
    if (ui) {
        const QPoint mouse = viewport()->mapFromGlobal(QCursor::pos());
        mouse_x_ = mouse.x();
        mouse_y_ = mouse.y();
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    renderer_->redraw_map();
    // What a screen reader says of the map after its name: the projection and the zoom.
    const view_t drawn = view_.view.snapshot();
    const QString described =
        drawn.globe_mode != 0 ? QStringLiteral("Globe") : QStringLiteral("Flat map, zoom %1:1").arg(drawn.zoom);
    if (ui)
        setAccessibleDescription(described);
    else
        QMetaObject::invokeMethod(
            this, [this, described] { setAccessibleDescription(described); }, Qt::QueuedConnection);
    overview_mark_view();
    emit map_redrawn(QPoint(mouse_x_, mouse_y_));
    request_repaint();
    if (ui) QGuiApplication::restoreOverrideCursor();
}

void map_window::update_scroll_bars() {
    const view_t v = view_.view.snapshot();
    QScrollBar& vertical = *verticalScrollBar();
    // Disabled while the whole height of the world is in sight; a window taller than the
    // drawing shows no more of the world than the drawing does (visible_height counts only
    // the drawn part), so zooming in enables it there too.
    if (v.visible_height >= v.world_height) {
        vertical.setEnabled(false);
    } else {
        vertical.setEnabled(true);
        vertical_.page = v.visible_height;
        vertical_.pos = v.view_top;
        set_scroll_info(vertical, vertical_);
    }
    // The thumb stays in the copy of the world it is in and moves to the view's left edge.
    const int p = horizontalScrollBar()->value();
    horizontal_.page = v.visible_width;
    horizontal_.pos = v.world_width > 0 ? v.view_left + p - p % v.world_width : v.view_left;
    set_scroll_info(*horizontalScrollBar(), horizontal_);
}

void map_window::draw_rubber_band(const QRect& rect) {
    std::lock_guard guard(paint_lock());
    const auto shown = std::find(outlines_.begin(), outlines_.end(), rect);
    if (shown != outlines_.end()) {
        outlines_.erase(shown);
    } else {
        outlines_.push_back(rect);
    }
    viewport()->update();
}

// The marks are worked out from a copy of the view taken with their lock held, so of two
// threads marking at once the later copy of the view is the one left.
void map_window::overview_mark_cursor(QPoint client_point) {
    {
        std::lock_guard guard(marks_lock_);
        const view_t v = view_.view.snapshot();
        std::int32_t x = client_point.x();
        std::int32_t y = client_point.y();
        if (v.globe_mode == 1 && globe_to_world(x, y, v) == 0) return;
        canvas_to_world(x, y, v);
        if (v.world_width <= 0 || v.world_height <= 0) return;
        const double fx = static_cast<double>(overview_size_.width() + 2) / v.world_width;
        const double fy = static_cast<double>(overview_size_.height()) / v.world_height;
        overview_cursor_ = QPoint(round_half(x * fx), round_half(y * fy));
    }
    emit overview_marks_changed();
}

void map_window::overview_mark_view() {
    {
        std::lock_guard guard(marks_lock_);
        const view_t v = view_.view.snapshot();
        if (v.world_width <= 0 || v.world_height <= 0) return;
        const double fx = static_cast<double>(overview_size_.width() + 2) / v.world_width;
        const double fy = static_cast<double>(overview_size_.height()) / v.world_height;
        const int left = round_half(v.view_left * fx);
        const int top = round_half(v.view_top * fy);
        const int bottom = round_half((v.visible_height + v.view_top) * fy);
        if (v.wraps == 1) {
            overview_rects_[0] = figures(left, top, round_half(v.world_width * fx), bottom);
            overview_rects_[1] = figures(0, top, round_half(v.view_right * fx), bottom);
        } else {
            overview_rects_[0] = figures(left, top, round_half((v.visible_width + v.view_left) * fx), bottom);
            overview_rects_[1] = figures(0, 0, 0, 0);
        }
    }
    emit overview_marks_changed();
}

QPoint map_window::overview_cursor() const {
    std::lock_guard guard(marks_lock_);
    return overview_cursor_;
}

std::array<QRect, 2> map_window::overview_rects() const {
    std::lock_guard guard(marks_lock_);
    return overview_rects_;
}

void map_window::set_overview_size(QSize size) {
    std::lock_guard guard(marks_lock_);
    overview_size_ = size;
    overview_cursor_ = QPoint(0, 0);
}

QSize map_window::overview_size() const {
    std::lock_guard guard(marks_lock_);
    return overview_size_;
}

} // namespace hop
