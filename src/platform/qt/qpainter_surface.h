#pragma once
// The drawing surface over a QPainter on a QImage: the map picture the map window shows and
// `--render` saves. Text needs a QGuiApplication (any platform, offscreen included).

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/drawing_surface.h"

namespace hop {

// 0x00BBGGRR to Qt's colour and back.
QColor to_qcolor(colour_t colour);
colour_t from_qrgb(QRgb rgb);

// The QFont of `font`: Qt sizes fonts by the em, the surface's height is the cell (ascent
// plus descent), so the largest pixel size whose cell fits the height is taken (a negative
// height is the em itself). Smoothed glyphs with `antialias`, else sharp ones.
QFont qfont_for(const font_t& font, bool antialias);

class qpainter_surface final : public drawing_surface {
public:
    // Paints into target from construction to destruction; the image must outlive the surface.
    // An image not in a 32-bit RGB format is converted to Format_RGB32 first.
    explicit qpainter_surface(QImage& target);
    ~qpainter_surface() override;
    qpainter_surface(const qpainter_surface&) = delete;
    qpainter_surface& operator=(const qpainter_surface&) = delete;

    // The painter over the picture. Its pen and brush follow the surface's only while the
    // surface draws a shape with it; lines, fills and the shaded disc are set without it.
    QPainter& painter() { return painter_; }

    int width() const override { return width_; }
    int height() const override { return height_; }
    pen_t select_pen(const pen_t& pen) override;
    brush_t select_brush(const brush_t& brush) override;
    raster_mode set_raster_mode(raster_mode mode) override;
    void move_to(int x, int y) override;
    void line_to(int x, int y) override;
    void ellipse(int left, int top, int right, int bottom) override;
    void rectangle(int left, int top, int right, int bottom) override;
    void fill_rect(int left, int top, int right, int bottom, colour_t colour) override;
    void shaded_disc(int cx, int cy, int radius, int ring_step, std::span<const colour_t> ring_colours) override;
    font_t select_font(const font_t& font) override;
    colour_t set_text_colour(colour_t colour) override;
    text_align set_text_align(text_align align) override;
    background_mode set_background_mode(background_mode mode) override;
    text_metrics metrics() const override;
    void text_out(int x, int y, std::string_view text) override;

private:
    void apply_pen_and_brush();
    void apply_pen();
    void apply_brush();
    struct kept_label {
        QImage image;
        QPoint offset; // of the image's corner from the text's reference point
    };
    kept_label label_picture(std::string_view text) const;
    void place_text(QPainter& painter) const;
    void draw_text(QPainter& painter, const QString& s, int advance) const;
    void shape(bool round, int left, int top, int right, int bottom);
    void fill_ellipse(int left, int top, int right, int bottom);

    QImage& target_;
    uchar* bits_;
    qsizetype stride_;
    int width_, height_;
    QPainter painter_;
    bool painter_stale_ = true; // the painter's pen and brush are not yet pen_ and brush_
    pen_t pen_ = black_pen;
    brush_t brush_ = white_brush;
    raster_mode raster_ = raster_mode::copy;
    font_t font_;
    colour_t text_colour_ = 0;
    text_align align_ = text_align::left_top;
    background_mode background_ = background_mode::opaque;
    int cur_x_ = 0, cur_y_ = 0;
    static constexpr double dash_on = 18, dash_period = 24;
    double dash_phase_ = 0; // where along the dash pattern the next line starts

    // Qt fonts matched to a requested cell height, by (face, height, weight, italic).
    struct matched_font {
        QFont font;
        QFontMetrics metrics;
    };
    std::map<std::tuple<std::string, int, int, bool>, matched_font> fonts_;
    const matched_font* current_qfont_ = nullptr;

    // Labels as drawn, by font, escapement, alignment, colour and text; emptied when full.
    using label_key = std::tuple<const matched_font*, int, text_align, colour_t, std::string>;
    static constexpr std::size_t kept_labels = 512;
    std::map<label_key, kept_label> labels_;
};

} // namespace hop
