#include "desktop/panel/overview_map.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>

#include <utility>

#include "map/projection.h"
#include "platform/qt/qpainter_surface.h"
#include "render/map_render.h"

namespace hop {

QImage make_world_picture(const map_layers& maps, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return image;
    image.fill(to_qcolor(overview_sea));
    // A flat view of the whole world whose world units are the picture's pixels: the renderers
    // then place every point straight at its pixel, no scaling of a larger picture needed (a
    // one-pixel line shrunk by five would fade to grey).
    view_t v;
    v.world_width = size.width();
    v.world_height = size.height();
    v.client_width = size.width();
    v.client_height = size.height();
    v.visible_width = size.width();
    v.visible_height = size.height();
    v.view_right = size.width();
    v.view_bottom = size.height();
    v.zoom = 1;
    const projection proj = projection_of(v);
    qpainter_surface dc(image);
    const struct {
        const map_level& level;
        colour_t colour;
    } layers[] = {{maps.coastline_levels[0], overview_coast}, {maps.boundary_levels[0], overview_border}};
    for (const auto& l : layers) {
        dc.select_pen({pen_style::solid, l.colour});
        draw_feature_level(l.level, 0, l.level.grid_size, proj, dc);
    }
    return image;
}

overview_picture::overview_picture(QImage world, QWidget* parent) : QFrame(parent), world_(std::move(world)) {
    // The client edge of the picture window.
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void overview_picture::set_marks(const std::array<QRect, 2>& view_rects, QPoint cursor) {
    if (view_rects == rects_ && cursor == cursor_) return;
    rects_ = view_rects;
    cursor_ = cursor;
    compose();
    update();
}

void overview_picture::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    compose();
}

// The world stretched over the client area pixel for pixel (no smoothing, so the map's lines
// keep their colours), the outlines with no fill, then the cross from edge to edge.
void overview_picture::compose() {
    const QSize size = client_size();
    if (size.isEmpty() || world_.isNull()) {
        shown_ = QImage();
        return;
    }
    shown_ = world_.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation).convertToFormat(QImage::Format_RGB32);
    qpainter_surface dc(shown_);
    dc.select_brush(null_brush);
    dc.select_pen({pen_style::solid, overview_view_colour});
    for (const QRect& r : rects_) dc.rectangle(r.left(), r.top(), r.right(), r.bottom());
    dc.select_pen({pen_style::solid, overview_cursor_colour});
    dc.move_to(cursor_.x(), 0);
    dc.line_to(cursor_.x(), size.height());
    dc.move_to(0, cursor_.y());
    dc.line_to(size.width(), cursor_.y());
}

void overview_picture::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect client = contentsRect();
    if (!shown_.isNull()) {
        const QRect target = event->rect() & client;
        p.drawImage(target, shown_, target.translated(-client.topLeft()));
    }
    drawFrame(&p);
}

overview_map::overview_map(const map_layers& maps, QWidget* parent) : overview_map(make_world_picture(maps), parent) {}

overview_map::overview_map(QImage world, QWidget* parent)
    : QWidget(parent), group_(new QGroupBox(QStringLiteral("View"), this)),
      picture_(new overview_picture(std::move(world), this)) {
    picture_->setAccessibleName(QStringLiteral("Overview map"));
    picture_->setAccessibleDescription(QStringLiteral("The whole world, the part the map shows outlined in yellow"));
    connect(this, &overview_map::marks_pending, this, &overview_map::take_pending, Qt::QueuedConnection);
}

void overview_map::set_view_rects(const std::array<QRect, 2>& rects) {
    hand_over([&rects](pending_marks& p) { p.rects = rects; });
}

void overview_map::set_cursor(QPoint cursor) {
    hand_over([cursor](pending_marks& p) { p.cursor = cursor; });
}

void overview_map::set_marks(const std::array<QRect, 2>& rects, QPoint cursor) {
    hand_over([&rects, cursor](pending_marks& p) {
        p.rects = rects;
        p.cursor = cursor;
    });
}

// From another thread the marks wait in pending_ for the widget's own thread; on that thread they
// are carried out at once, after whatever a worker left before them.
template <class F>
void overview_map::hand_over(F&& change) {
    const bool wake = pending_.leave(std::forward<F>(change));
    if (QThread::currentThread() == thread())
        take_pending();
    else if (wake)
        emit marks_pending();
}

void overview_map::take_pending() {
    const pending_marks p = pending_.take();
    if (!p.rects && !p.cursor) return;
    picture_->set_marks(p.rects.value_or(picture_->view_rects()), p.cursor.value_or(picture_->cursor()));
}

void overview_map::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (height() == 0) return;
    group_->setGeometry(0, 0, width(), height());
    picture_->setGeometry(4, 21, width() - 8, height() - 25);
    set_cursor(QPoint(0, 0));
    emit picture_resized(picture_->client_size());
}

} // namespace hop
