#include "platform/qt/qpainter_surface.h"

#include <QFontMetrics>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hop {

namespace {
QImage& prepared(QImage& image) {
    const QImage::Format f = image.format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_RGB32);
    return image;
}

// The picture's pixel for a colour, opaque.
QRgb pixel_of(colour_t c) {
    return qRgb(static_cast<int>(red_of(c)), static_cast<int>(green_of(c)), static_cast<int>(blue_of(c)));
}

// Fills of this many pixels or more go past the cache (non-temporal stores): a frame begins
// by clearing the whole picture, megabytes that ordinary stores would first read from memory
// line by line only to overwrite them. A quarter of a megabyte is beyond what the cache near
// the core keeps anyway. (The globe's shading, written over the cleared picture in short
// runs, measured faster with ordinary stores.)
constexpr std::int64_t streamed_pixels = 1 << 16;

// Sets n pixels from first to colour.
void fill_run(QRgb* first, std::int64_t n, QRgb colour, bool streamed) {
#if defined(__SSE2__)
    if (streamed) {
        // Up to the first 16-byte boundary one pixel at a time, then four at a time.
        while (n > 0 && (reinterpret_cast<std::uintptr_t>(first) & 15u) != 0) {
            *first++ = colour;
            --n;
        }
        const __m128i fill = _mm_set1_epi32(static_cast<int>(colour));
        auto* out = reinterpret_cast<__m128i*>(first);
        for (; n >= 4; n -= 4, first += 4) _mm_stream_si128(out++, fill);
    }
#else
    (void)streamed;
#endif
    std::fill(first, first + n, colour);
}

// Makes the streamed stores seen by whoever reads the picture next, the painter or another
// thread.
void end_streamed_writes() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}
} // namespace

QColor to_qcolor(colour_t colour) {
    return QColor(static_cast<int>(red_of(colour)), static_cast<int>(green_of(colour)),
                  static_cast<int>(blue_of(colour)));
}

colour_t from_qrgb(QRgb c) {
    return rgb(static_cast<unsigned>(qRed(c)), static_cast<unsigned>(qGreen(c)), static_cast<unsigned>(qBlue(c)));
}

// Taking the pixels before the painter starts makes sure both write the same buffer.
qpainter_surface::qpainter_surface(QImage& target)
    : target_(prepared(target)), bits_(target.bits()), stride_(target.bytesPerLine()), width_(target.width()),
      height_(target.height()), painter_(&target) {
    painter_.setRenderHint(QPainter::Antialiasing, false);
    select_font(font_);
}

qpainter_surface::~qpainter_surface() { painter_.end(); }

// The painter draws only the outlined shapes; lines and fills are set here. So the painter's
// pen and brush are brought up to date just before such a shape, not at every select.
void qpainter_surface::apply_pen_and_brush() {
    if (!painter_stale_) return;
    painter_stale_ = false;
    apply_pen();
    apply_brush();
}

// One-pixel cosmetic pens, for the outlines of shapes.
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
    painter_stale_ = painter_stale_ || old != pen;
    return old;
}

brush_t qpainter_surface::select_brush(const brush_t& brush) {
    brush_t old = std::exchange(brush_, brush);
    painter_stale_ = painter_stale_ || old != brush;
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

namespace {

// floor(n / d) for d > 0.
std::int64_t floor_div(std::int64_t n, std::int64_t d) {
    const std::int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

} // namespace

// Lines are set pixel by pixel straight into the picture: one-pixel lines are the bulk of a
// map frame, and doing them here keeps a frame close to the cost of the pixels themselves.
// The pixels of a line are those of the line walked from its lower end along the major axis
// (the minor coordinate rounded half up at each step), so a line covers the same pixels
// whichever way it is given; the pixel at the end it was drawn to is left out.
void qpainter_surface::line_to(int x, int y) {
    const int from_x = cur_x_, from_y = cur_y_;
    cur_x_ = x;
    cur_y_ = y;
    if (pen_.style == pen_style::none || (x == from_x && y == from_y)) return;

    const std::int64_t dx = static_cast<std::int64_t>(x) - from_x, dy = static_cast<std::int64_t>(y) - from_y;
    const bool x_major = std::abs(dx) >= std::abs(dy);
    const bool backward = x_major ? dx < 0 : dy < 0;
    // a: the lower end along the major axis.
    const std::int64_t a_major = backward ? (x_major ? x : y) : (x_major ? from_x : from_y);
    const std::int64_t a_minor = backward ? (x_major ? y : x) : (x_major ? from_y : from_x);
    const std::int64_t steps = x_major ? std::abs(dx) : std::abs(dy);
    const std::int64_t minor_delta = (x_major ? dy : dx) * (backward ? -1 : 1);
    const std::int64_t major_extent = x_major ? width_ : height_;
    const std::int64_t minor_extent = x_major ? height_ : width_;

    // Steps k along the walk that are drawn: the end drawn to is left out.
    std::int64_t k_lo = backward ? 1 : 0, k_hi = backward ? steps : steps - 1;
    k_lo = std::max(k_lo, -a_major);
    k_hi = std::min(k_hi, major_extent - 1 - a_major);
    if (minor_delta != 0) {
        // Where the minor coordinate enters and leaves the picture, widened by a step for
        // rounding; the exact test is made pixel by pixel below.
        const double per_step = static_cast<double>(minor_delta) / static_cast<double>(steps);
        double k_in = (0 - 0.5 - static_cast<double>(a_minor)) / per_step;
        double k_out = (static_cast<double>(minor_extent) - 0.5 - static_cast<double>(a_minor)) / per_step;
        if (k_in > k_out) std::swap(k_in, k_out);
        k_lo = std::max(k_lo, static_cast<std::int64_t>(std::floor(std::max(k_in, -1e18))) - 1);
        k_hi = std::min(k_hi, static_cast<std::int64_t>(std::ceil(std::min(k_out, 1e18))) + 1);
    } else if (a_minor < 0 || a_minor >= minor_extent) {
        k_lo = k_hi + 1;
    }

    const std::int64_t phase = static_cast<std::int64_t>(dash_phase_);
    if (pen_.style == pen_style::dash) dash_phase_ = std::fmod(dash_phase_ + static_cast<double>(steps), dash_period);
    if (k_lo > k_hi) return;

    // minor(k) = a_minor + floor((2 k minor_delta + steps) / (2 steps)), kept as quotient and
    // remainder and advanced by one step at a time.
    const std::int64_t denominator = 2 * steps;
    std::int64_t numerator = 2 * k_lo * minor_delta + steps;
    std::int64_t quotient = floor_div(numerator, denominator);
    std::int64_t remainder = numerator - quotient * denominator;
    const std::int64_t increment = 2 * minor_delta;

    const QRgb colour = pixel_of(pen_.colour);
    const bool invert = raster_ == raster_mode::invert;
    const bool dashed = pen_.style == pen_style::dash;
    for (std::int64_t k = k_lo; k <= k_hi; ++k) {
        const std::int64_t minor = a_minor + quotient;
        const std::int64_t major = a_major + k;
        if (minor >= 0 && minor < minor_extent) {
            // Dashes count from where the line was drawn from.
            const std::int64_t along = backward ? steps - k : k;
            if (!dashed ||
                (phase + along) % static_cast<std::int64_t>(dash_period) < static_cast<std::int64_t>(dash_on)) {
                const std::int64_t px = x_major ? major : minor, py = x_major ? minor : major;
                auto* pixel = reinterpret_cast<QRgb*>(bits_ + py * stride_) + px;
                *pixel = invert ? (*pixel ^ 0x00FFFFFFu) : colour;
            }
        }
        remainder += increment;
        if (remainder >= denominator) {
            remainder -= denominator;
            ++quotient;
        } else if (remainder < 0) {
            remainder += denominator;
            --quotient;
        }
    }
}

// A one-pixel outline of an integer box w by h covers w + 1 columns, so outlined shapes get a
// box one smaller to stay inside [left, right). A fill without outline covers the pixels whose
// centres lie inside the box, which is the box itself.
void qpainter_surface::shape(bool round, int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    apply_pen_and_brush();
    if (pen_.style == pen_style::none) {
        const QRectF box(left, top, right - left, bottom - top);
        round ? painter_.drawEllipse(box) : painter_.drawRect(box);
    } else {
        const QRect box(left, top, right - left - 1, bottom - top - 1);
        round ? painter_.drawEllipse(box) : painter_.drawRect(box);
    }
}

void qpainter_surface::ellipse(int left, int top, int right, int bottom) {
    if (pen_.style == pen_style::none && !brush_.null) {
        fill_ellipse(left, top, right, bottom);
        return;
    }
    shape(true, left, top, right, bottom);
}

namespace {

// The pixels of row y that a fill without outline of the ellipse in box [left, right) x
// [top, bottom) sets: those whose centres lie inside the ellipse, cut to the picture's
// columns [0, width). first > last when there are none. The single fill takes its spans from
// here; the shaded disc from circle_span below, which sets the same pixels for a circle.
struct span_t {
    int first = 0, last = -1;
};

span_t ellipse_span(int left, int top, int right, int bottom, int y, int width) {
    const double cx = (static_cast<double>(left) + right) / 2, cy = (static_cast<double>(top) + bottom) / 2;
    const double rx = (static_cast<double>(right) - left) / 2, ry = (static_cast<double>(bottom) - top) / 2;
    const double v = (y + 0.5 - cy) / ry;
    const double w = 1 - v * v;
    if (w < 0) return {};
    const double half = rx * std::sqrt(w);
    // Pixels x with |x + 0.5 - cx| <= half.
    const double first = std::ceil(cx - half - 0.5), last = std::floor(cx + half - 0.5);
    const int x0 = static_cast<int>(std::max(first, std::max(0.0, static_cast<double>(left))));
    const int x1 = static_cast<int>(std::min(last, std::min(width - 1.0, right - 1.0)));
    if (x1 < x0) return {};
    return {x0, x1};
}

// ellipse_span for the circle about (cx, cy) of radius r, 0 < r <= 2^30, in whole numbers: the
// pixel x is inside when (2 (x - cx) + 1)^2 <= 4 r^2 - (2 (y - cy) + 1)^2, the same test
// doubled. The right side is odd, never a square's neighbour by less than one, so the
// rounding of the division and square root there never decides a pixel; this is cheaper and
// sets the same pixels.
span_t circle_span(int cx, int cy, int r, int y, int width) {
    const std::int64_t dy = 2 * (static_cast<std::int64_t>(y) - cy) + 1;
    const std::int64_t room = 4 * static_cast<std::int64_t>(r) * r - dy * dy;
    if (room < 0) return {};
    auto s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(room)));
    while (s * s > room) --s;
    while ((s + 1) * (s + 1) <= room) ++s;
    const std::int64_t u = (s % 2 == 1) ? s : s - 1; // the largest odd |2 (x - cx) + 1| inside
    if (u < 1) return {};
    const std::int64_t first = std::max<std::int64_t>(cx - (u + 1) / 2, 0);
    const std::int64_t last = std::min<std::int64_t>(cx + (u - 1) / 2, width - 1);
    if (last < first) return {};
    return {static_cast<int>(first), static_cast<int>(last)};
}

} // namespace

// A fill without outline sets, row by row, the pixels whose centres lie inside the ellipse
// of the box.
void qpainter_surface::fill_ellipse(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    const QRgb colour = pixel_of(brush_.colour);
    const bool invert = raster_ == raster_mode::invert;
    const int y_from = std::max(top, 0), y_to = std::min(bottom, height_);
    for (int y = y_from; y < y_to; ++y) {
        const span_t span = ellipse_span(left, top, right, bottom, y, width_);
        if (span.last < span.first) continue;
        QRgb* row = reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(y) * stride_);
        if (invert) {
            for (int x = span.first; x <= span.last; ++x) row[x] ^= 0x00FFFFFFu;
        } else {
            std::fill(row + span.first, row + span.last + 1, colour);
        }
    }
}

// The nested fills of the ellipse sequence, with each pixel written once: on every row, the
// innermost ring covering a pixel is the one whose colour the sequence leaves there. Rings are
// taken from the innermost out, each adding to the row's run only what lies outside the rings
// inside it; the run is put together in a row buffer and then written into the picture in one
// go. All spans of a row meet near the centre, so the run stays one piece; a row where that
// does not hold is filled ring by ring as the sequence would. The rows above and below the
// centre mirror each other (the same distance from it, so the same spans) and share the work.
// Inverting needs every pass.
void qpainter_surface::shaded_disc(int cx, int cy, int radius, int ring_step, std::span<const colour_t> ring_colours) {
    if (raster_ == raster_mode::invert || ring_step <= 0 || radius <= 0 || ring_colours.empty()) {
        drawing_surface::shaded_disc(cx, cy, radius, ring_step, ring_colours);
        return;
    }
    select_pen(null_pen);
    const std::size_t rings = std::min(
        ring_colours.size(), static_cast<std::size_t>((static_cast<std::int64_t>(radius) + ring_step - 1) / ring_step));
    std::vector<QRgb> colours(rings);
    for (std::size_t k = 0; k < rings; ++k) colours[k] = pixel_of(ring_colours[k]);
    std::vector<span_t> spans(rings);
    std::vector<QRgb> run(static_cast<std::size_t>(width_));
    const bool whole = radius <= (1 << 30);

    // Row y above the centre (y < cy), written into the given rows (null: not in the picture).
    auto paint = [&](int y, QRgb* upper, QRgb* lower) {
        // Only rings whose box holds the row can cover it; they are the outer ones.
        std::size_t covering = 0;
        while (covering < rings) {
            const int r = radius - static_cast<int>(covering) * ring_step;
            if (y < cy - r) break;
            spans[covering] =
                whole ? circle_span(cx, cy, r, y, width_) : ellipse_span(cx - r, cy - r, cx + r, cy + r, y, width_);
            ++covering;
        }
        int done_first = 0, done_last = -1; // the run put together, inner rings first
        for (std::size_t k = covering; k-- > 0;) {
            const span_t sp = spans[k];
            if (sp.last < sp.first) continue;
            if (done_last < done_first) {
                std::fill(run.begin() + sp.first, run.begin() + sp.last + 1, colours[k]);
                done_first = sp.first;
                done_last = sp.last;
                continue;
            }
            if (sp.last < done_first - 1 || sp.first > done_last + 1) {
                for (std::size_t o = 0; o < covering; ++o) {
                    const span_t ring = spans[o];
                    if (ring.last < ring.first) continue;
                    for (QRgb* row : {upper, lower})
                        if (row != nullptr) std::fill(row + ring.first, row + ring.last + 1, colours[o]);
                }
                return;
            }
            if (sp.first < done_first) std::fill(run.begin() + sp.first, run.begin() + done_first, colours[k]);
            if (sp.last > done_last) std::fill(run.begin() + done_last + 1, run.begin() + sp.last + 1, colours[k]);
            done_first = std::min(done_first, sp.first);
            done_last = std::max(done_last, sp.last);
        }
        if (done_last < done_first) return;
        for (QRgb* row : {upper, lower})
            if (row != nullptr) std::copy(run.begin() + done_first, run.begin() + done_last + 1, row + done_first);
    };
    auto row_at = [&](std::int64_t y) {
        return y >= 0 && y < height_ ? reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(y) * stride_) : nullptr;
    };
    const std::int64_t c = cy, r = radius, h = height_;
    // Rows above the centre in the picture, with their mirrors 2 cy - 1 - y below it.
    for (std::int64_t y = std::max<std::int64_t>(c - r, 0); y < std::min(c, h); ++y)
        paint(static_cast<int>(y), row_at(y), row_at(2 * c - 1 - y));
    // Rows below the centre whose mirrors lie above the picture.
    for (std::int64_t y = std::max({c, std::int64_t{0}, 2 * c}); y < std::min(c + r, h); ++y)
        paint(static_cast<int>(2 * c - 1 - y), nullptr, row_at(y));
}

void qpainter_surface::rectangle(int left, int top, int right, int bottom) { shape(false, left, top, right, bottom); }

// Straight into the picture's rows, the part inside it.
void qpainter_surface::fill_rect(int left, int top, int right, int bottom, colour_t colour) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    if (right <= left || bottom <= top) return;
    const QRgb pixel = pixel_of(colour);
    const std::int64_t w = right - left;
    const bool streamed = w * (bottom - top) >= streamed_pixels;
    for (int y = top; y < bottom; ++y)
        fill_run(reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(y) * stride_) + left, w, pixel, streamed);
    if (streamed) end_streamed_writes();
}

QFont qfont_for(const font_t& font, bool antialias) {
    QFont f(QString::fromLatin1(font.face.data(), static_cast<qsizetype>(font.face.size())));
    f.setStyleHint(QFont::SansSerif);
    f.setStyleStrategy(antialias ? QFont::PreferAntialias : QFont::NoAntialias);
    f.setItalic(font.italic);
    if (font.weight > 0) f.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 1, 1000)));
    const int want = font.height == 0 ? 16 : (font.height < 0 ? -font.height : font.height);
    int size = want;
    for (; size > 1; --size) {
        f.setPixelSize(size);
        if (font.height < 0 || QFontMetrics(f).height() <= want) break;
    }
    f.setPixelSize(size);
    return f;
}

// Each font is matched once (qfont_for) and kept with its metrics; labels select the same few
// fonts again and again.
font_t qpainter_surface::select_font(const font_t& font) {
    const bool same = current_qfont_ != nullptr && font.face == font_.face && font.height == font_.height &&
                      font.weight == font_.weight && font.italic == font_.italic;
    font_t old = std::exchange(font_, font);
    if (same) return old;
    const auto key = std::make_tuple(font.face, font.height, font.weight, font.italic);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        // Sharp glyphs: small labels stay legible on the black map and keep their colour.
        const QFont f = qfont_for(font, false);
        it = fonts_.emplace(key, matched_font{f, QFontMetrics(f)}).first;
    }
    current_qfont_ = &it->second;
    return old;
}

colour_t qpainter_surface::set_text_colour(colour_t colour) { return std::exchange(text_colour_, colour); }

text_align qpainter_surface::set_text_align(text_align align) { return std::exchange(align_, align); }

background_mode qpainter_surface::set_background_mode(background_mode mode) { return std::exchange(background_, mode); }

text_metrics qpainter_surface::metrics() const {
    const QFontMetrics& fm = current_qfont_->metrics;
    return {fm.height(), std::max(0, fm.leading())};
}

// The text's width is needed only to right-align it or to fill its box. Transparent text in
// copy mode is drawn from a picture of it kept by text, font, turn and colour: a map draws
// the same labels frame after frame, and laying out and rasterising turned glyphs is most of
// what a label costs. The kept picture is drawn at the same whole-pixel offset it was made
// for, and the glyphs are sharp (all or nothing), so the pixels are those drawText sets.
void qpainter_surface::text_out(int x, int y, std::string_view text) {
    const bool opaque = background_ == background_mode::opaque;
    const bool invert = raster_ == raster_mode::invert;
    if (!opaque && !invert) {
        label_key key{current_qfont_, font_.escapement % 3600, align_, text_colour_, std::string(text)};
        auto it = labels_.find(key);
        if (it == labels_.end()) {
            if (labels_.size() >= kept_labels) labels_.clear();
            it = labels_.emplace(std::move(key), label_picture(text)).first;
        }
        painter_.drawImage(QPoint(x, y) + it->second.offset, it->second.image);
        return;
    }
    const QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const QFontMetrics& fm = current_qfont_->metrics;
    const int advance = align_ == text_align::right_top || opaque ? fm.horizontalAdvance(s) : 0;
    painter_.save();
    painter_.setCompositionMode(invert ? QPainter::RasterOp_NotDestination : QPainter::CompositionMode_SourceOver);
    painter_.translate(x, y);
    place_text(painter_);
    if (opaque)
        painter_.fillRect(QRect(align_ == text_align::right_top ? -advance : 0, 0, advance, fm.height()), Qt::white);
    draw_text(painter_, s, advance);
    painter_.restore();
}

// Turns the painter, at the text's reference point, to the font's escapement. Escapement
// turns counter-clockwise; with y downward that is a negative Qt rotation.
void qpainter_surface::place_text(QPainter& painter) const {
    if (font_.escapement % 3600 != 0) painter.rotate(-font_.escapement / 10.0);
}

void qpainter_surface::draw_text(QPainter& painter, const QString& s, int advance) const {
    const QFontMetrics& fm = current_qfont_->metrics;
    painter.setFont(current_qfont_->font);
    painter.setPen(to_qcolor(text_colour_));
    painter.drawText(QPoint(align_ == text_align::right_top ? -advance : 0, fm.ascent()), s);
}

// The text drawn transparent on a clear picture that holds its turned box with a cell's
// height to spare all round, and where the picture's corner lies from the reference point.
qpainter_surface::kept_label qpainter_surface::label_picture(std::string_view text) const {
    const QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const QFontMetrics& fm = current_qfont_->metrics;
    const int advance = fm.horizontalAdvance(s);
    const int left = align_ == text_align::right_top ? -advance : 0;
    QTransform turn;
    if (font_.escapement % 3600 != 0) turn.rotate(-font_.escapement / 10.0);
    const int spare = fm.height();
    const QRect bounds = turn.mapRect(QRectF(left - spare, -spare, advance + 2 * spare, 3 * spare)).toAlignedRect();
    kept_label kept{QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied), bounds.topLeft()};
    kept.image.fill(Qt::transparent);
    QPainter painter(&kept.image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(-bounds.left(), -bounds.top());
    place_text(painter);
    draw_text(painter, s, advance);
    return kept;
}

} // namespace hop
