#include "desktop/windows/map_window_surface.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/qt/qpainter_surface.h"

namespace hop {

namespace {

// The dash pattern of a dashed pen, as the plain surface draws it: 18 pixels on in every 24.
constexpr double dash_on = 18, dash_period = 24;

} // namespace

map_window_surface::map_window_surface(QImage& target, bool smooth)
    : smooth_(smooth), width_(static_cast<int>(std::lround(target.width() / target.devicePixelRatio()))),
      height_(static_cast<int>(std::lround(target.height() / target.devicePixelRatio()))), painter_(&target) {
    painter_.setRenderHint(QPainter::Antialiasing, smooth);
    painter_.setRenderHint(QPainter::TextAntialiasing, smooth);
    select_font(font_);
}

map_window_surface::~map_window_surface() { painter_.end(); }

pen_t map_window_surface::select_pen(const pen_t& pen) { return std::exchange(pen_, pen); }

brush_t map_window_surface::select_brush(const brush_t& brush) { return std::exchange(brush_, brush); }

raster_mode map_window_surface::set_raster_mode(raster_mode mode) {
    raster_mode old = std::exchange(raster_, mode);
    painter_.setCompositionMode(mode == raster_mode::invert ? QPainter::RasterOp_NotDestination
                                                            : QPainter::CompositionMode_SourceOver);
    return old;
}

bool map_window_surface::set_line_smoothing(bool on) {
    const bool was = painter_.testRenderHint(QPainter::Antialiasing);
    if (smooth_) painter_.setRenderHint(QPainter::Antialiasing, on);
    return was;
}

void map_window_surface::move_to(int x, int y) {
    if (x != cur_x_ || y != cur_y_) dash_phase_ = 0;
    cur_x_ = x;
    cur_y_ = y;
}

// A line one logical pixel wide through the middles of its end pixels, so at one device pixel
// a point it covers the pixels the plain surface sets, and at two it is two device pixels
// wide, drawn at the screen's resolution.
QPen map_window_surface::line_pen() const {
    QPen pen(to_qcolor(pen_.colour));
    pen.setWidthF(1.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    if (pen_.style == pen_style::dash) {
        pen.setDashPattern({dash_on, dash_period - dash_on});
        pen.setDashOffset(dash_phase_);
    }
    return pen;
}

void map_window_surface::line_to(int x, int y) {
    const int from_x = std::exchange(cur_x_, x), from_y = std::exchange(cur_y_, y);
    if (pen_.style == pen_style::none || (x == from_x && y == from_y)) return;
    painter_.setPen(line_pen());
    painter_.setBrush(Qt::NoBrush);
    painter_.drawLine(QPointF(from_x + 0.5, from_y + 0.5), QPointF(x + 0.5, y + 0.5));
    if (pen_.style == pen_style::dash)
        dash_phase_ = std::fmod(dash_phase_ + std::hypot(x - from_x, y - from_y), dash_period);
}

// As on the plain surface: an outlined shape stays inside [left, right) x [top, bottom), its
// outline through the middles of the edge pixels; a fill without outline covers the box.
void map_window_surface::shape(bool round, int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    painter_.setBrush(brush_.null ? QBrush(Qt::NoBrush) : QBrush(to_qcolor(brush_.colour)));
    if (pen_.style == pen_style::none) {
        painter_.setPen(Qt::NoPen);
        const QRectF box(left, top, right - left, bottom - top);
        round ? painter_.drawEllipse(box) : painter_.drawRect(box);
        return;
    }
    QPen pen = line_pen();
    pen.setDashOffset(0);
    painter_.setPen(pen);
    const QRectF box(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
    round ? painter_.drawEllipse(box) : painter_.drawRect(box);
}

void map_window_surface::ellipse(int left, int top, int right, int bottom) { shape(true, left, top, right, bottom); }

void map_window_surface::rectangle(int left, int top, int right, int bottom) { shape(false, left, top, right, bottom); }

void map_window_surface::fill_rect(int left, int top, int right, int bottom, colour_t colour) {
    if (right <= left || bottom <= top) return;
    painter_.fillRect(QRect(left, top, right - left, bottom - top), to_qcolor(colour));
}

// The largest pixel size whose cell (ascent plus descent) fits the height, as on the plain
// surface; glyphs smoothed or sharp with the drawing.
font_t map_window_surface::select_font(const font_t& font) {
    font_t old = std::exchange(font_, font);
    const auto key = std::make_tuple(font.face, font.height, font.weight, font.italic);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        const QFont f = qfont_for(font, smooth_);
        it = fonts_.emplace(key, matched_font{f, QFontMetrics(f)}).first;
    }
    current_ = &it->second;
    return old;
}

colour_t map_window_surface::set_text_colour(colour_t colour) { return std::exchange(text_colour_, colour); }

text_align map_window_surface::set_text_align(text_align align) { return std::exchange(align_, align); }

background_mode map_window_surface::set_background_mode(background_mode mode) {
    return std::exchange(background_, mode);
}

text_metrics map_window_surface::metrics() const {
    const QFontMetrics& fm = current_->metrics;
    return {fm.height(), std::max(0, fm.leading())};
}

// The text's reference point is its cell's top-left corner (top-right when right-aligned),
// turned counter-clockwise by the font's escapement; an opaque background fills the cell white.
void map_window_surface::text_out(int x, int y, std::string_view text) {
    const QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const QFontMetrics& fm = current_->metrics;
    const int advance = fm.horizontalAdvance(s);
    const int left = align_ == text_align::right_top ? -advance : 0;
    painter_.save();
    painter_.translate(x, y);
    if (font_.escapement % 3600 != 0) painter_.rotate(-font_.escapement / 10.0);
    if (background_ == background_mode::opaque) painter_.fillRect(QRect(left, 0, advance, fm.height()), Qt::white);
    painter_.setFont(current_->font);
    painter_.setPen(to_qcolor(text_colour_));
    painter_.drawText(QPoint(left, fm.ascent()), s);
    painter_.restore();
}

} // namespace hop
