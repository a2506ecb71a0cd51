#include "platform/qt/qpainter_surface.h"

#include <QFontMetrics>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <utility>

namespace hop {

QColor to_qcolor(colour_t colour) {
    return QColor(static_cast<int>(red_of(colour)), static_cast<int>(green_of(colour)),
                  static_cast<int>(blue_of(colour)));
}

colour_t from_qrgb(QRgb c) {
    return rgb(static_cast<unsigned>(qRed(c)), static_cast<unsigned>(qGreen(c)),
               static_cast<unsigned>(qBlue(c)));
}

qpainter_surface::qpainter_surface(QImage& target) : target_(target), painter_(&target) {
    painter_.setRenderHint(QPainter::Antialiasing, false);
    apply_pen();
    apply_brush();
    select_font(font_);
}

qpainter_surface::~qpainter_surface() { painter_.end(); }

// One-pixel cosmetic pens. The flat cap leaves out a line's last pixel, as line_to promises.
void qpainter_surface::apply_pen() {
    if (pen_.style == pen_style::none) {
        painter_.setPen(Qt::NoPen);
        return;
    }
    QPen pen(to_qcolor(pen_.colour));
    pen.setWidth(1);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    if (pen_.style == pen_style::dash) pen.setDashPattern({dash_on, dash_period - dash_on});
    painter_.setPen(pen);
}

void qpainter_surface::apply_brush() {
    if (brush_.null)
        painter_.setBrush(Qt::NoBrush);
    else
        painter_.setBrush(to_qcolor(brush_.colour));
}

pen_t qpainter_surface::select_pen(const pen_t& pen) {
    pen_t old = std::exchange(pen_, pen);
    apply_pen();
    return old;
}

brush_t qpainter_surface::select_brush(const brush_t& brush) {
    brush_t old = std::exchange(brush_, brush);
    apply_brush();
    return old;
}

raster_mode qpainter_surface::set_raster_mode(raster_mode mode) {
    raster_mode old = std::exchange(raster_, mode);
    painter_.setCompositionMode(mode == raster_mode::invert ? QPainter::RasterOp_NotDestination
                                                            : QPainter::CompositionMode_SourceOver);
    return old;
}

// A dashed pattern runs on along lines joined end to end and starts afresh where the
// current point is moved elsewhere.
void qpainter_surface::move_to(int x, int y) {
    if (x != cur_x_ || y != cur_y_) dash_phase_ = 0;
    cur_x_ = x;
    cur_y_ = y;
}

// Qt's one-pixel stroker walks every line from its lower to its higher end along the major
// axis and, with a flat cap, leaves out the pixel at the higher end, whichever way the line
// was given. A line running toward lower coordinates so loses its start and keeps its end;
// the two pixels are then put right: the start drawn, the end given back what it held.
void qpainter_surface::line_to(int x, int y) {
    const int dx = x - cur_x_, dy = y - cur_y_;
    if (pen_.style != pen_style::none && (dx != 0 || dy != 0)) {
        const bool backward = std::abs(dx) >= std::abs(dy) ? dx < 0 : dy < 0;
        const bool end_inside = x >= 0 && y >= 0 && x < target_.width() && y < target_.height();
        const QRgb end_before = backward && end_inside ? target_.pixel(x, y) : 0;
        if (pen_.style == pen_style::dash) {
            QPen pen = painter_.pen();
            pen.setDashOffset(dash_phase_);
            painter_.setPen(pen);
            dash_phase_ = std::fmod(dash_phase_ + std::max(std::abs(dx), std::abs(dy)), dash_period);
        }
        painter_.drawLine(cur_x_, cur_y_, x, y);
        if (backward) {
            painter_.drawPoint(cur_x_, cur_y_);
            if (end_inside) {
                if (raster_ == raster_mode::invert) {
                    painter_.drawPoint(x, y); // inverted twice: as it was
                } else {
                    const QPen pen = painter_.pen();
                    painter_.setPen(QPen(QColor(end_before), 1));
                    painter_.drawPoint(x, y);
                    painter_.setPen(pen);
                }
            }
        }
    }
    cur_x_ = x;
    cur_y_ = y;
}

// A one-pixel outline of an integer box w by h covers w + 1 columns, so outlined shapes get a
// box one smaller to stay inside [left, right). A fill without outline covers the pixels whose
// centres lie inside the box, which is the box itself.
void qpainter_surface::shape(bool round, int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    if (pen_.style == pen_style::none) {
        const QRectF box(left, top, right - left, bottom - top);
        round ? painter_.drawEllipse(box) : painter_.drawRect(box);
    } else {
        const QRect box(left, top, right - left - 1, bottom - top - 1);
        round ? painter_.drawEllipse(box) : painter_.drawRect(box);
    }
}

void qpainter_surface::ellipse(int left, int top, int right, int bottom) {
    shape(true, left, top, right, bottom);
}

void qpainter_surface::rectangle(int left, int top, int right, int bottom) {
    shape(false, left, top, right, bottom);
}

void qpainter_surface::fill_rect(int left, int top, int right, int bottom, colour_t colour) {
    if (right <= left || bottom <= top) return;
    const auto mode = painter_.compositionMode();
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    painter_.fillRect(QRect(left, top, right - left, bottom - top), to_qcolor(colour));
    painter_.setCompositionMode(mode);
}

// Qt sizes fonts by the em; the surface's height is the cell (ascent plus descent), so the
// largest pixel size whose cell fits the height is taken.
font_t qpainter_surface::select_font(const font_t& font) {
    font_t old = std::exchange(font_, font);
    const auto key = std::make_tuple(font.face, font.height, font.weight, font.italic);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        QFont f(QString::fromLatin1(font.face.data(), static_cast<qsizetype>(font.face.size())));
        f.setStyleHint(QFont::SansSerif);
        // Sharp glyphs: small labels stay legible on the black map and keep their colour.
        f.setStyleStrategy(QFont::NoAntialias);
        f.setItalic(font.italic);
        if (font.weight > 0) f.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 1, 1000)));
        const int want = font.height == 0 ? 16 : (font.height < 0 ? -font.height : font.height);
        int size = want;
        for (; size > 1; --size) {
            f.setPixelSize(size);
            if (font.height < 0 || QFontMetrics(f).height() <= want) break;
        }
        f.setPixelSize(size);
        it = fonts_.emplace(key, f).first;
    }
    current_qfont_ = &it->second;
    return old;
}

colour_t qpainter_surface::set_text_colour(colour_t colour) { return std::exchange(text_colour_, colour); }

text_align qpainter_surface::set_text_align(text_align align) { return std::exchange(align_, align); }

background_mode qpainter_surface::set_background_mode(background_mode mode) {
    return std::exchange(background_, mode);
}

text_metrics qpainter_surface::metrics() const {
    const QFontMetrics fm(*current_qfont_);
    return {fm.height(), std::max(0, fm.leading())};
}

void qpainter_surface::text_out(int x, int y, std::string_view text) {
    const QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const QFontMetrics fm(*current_qfont_);
    const int advance = fm.horizontalAdvance(s);
    painter_.save();
    painter_.setCompositionMode(raster_ == raster_mode::invert ? QPainter::RasterOp_NotDestination
                                                               : QPainter::CompositionMode_SourceOver);
    painter_.translate(x, y);
    // Escapement turns counter-clockwise; with y downward that is a negative Qt rotation.
    if (font_.escapement % 3600 != 0) painter_.rotate(-font_.escapement / 10.0);
    const int left = align_ == text_align::right_top ? -advance : 0;
    if (background_ == background_mode::opaque)
        painter_.fillRect(QRect(left, 0, advance, fm.height()), Qt::white);
    painter_.setFont(*current_qfont_);
    painter_.setPen(to_qcolor(text_colour_));
    painter_.drawText(QPoint(left, fm.ascent()), s);
    painter_.restore();
}

} // namespace hop
