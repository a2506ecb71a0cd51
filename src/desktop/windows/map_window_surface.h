#pragma once
// The map window's drawing surface for a picture at the screen's device pixel ratio, with or
// without smoothing: every shape, line and text goes through one QPainter in the picture's
// logical pixels, so at two device pixels a point the lines and glyphs are drawn at the
// screen's own resolution rather than doubled, and with smoothing on their edges are
// anti-aliased. (The picture of one device pixel a point without smoothing is drawn by the
// plain qpainter_surface, pixel for pixel.)

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/drawing_surface.h"

namespace hop {

class map_window_surface final : public drawing_surface {
public:
    // Paints into target (a 32-bit RGB picture whose devicePixelRatio is set) from
    // construction to destruction; the image must outlive the surface.
    map_window_surface(QImage& target, bool smooth);
    ~map_window_surface() override;
    map_window_surface(const map_window_surface&) = delete;
    map_window_surface& operator=(const map_window_surface&) = delete;

    bool smooth() const { return smooth_; }

    // Logical pixels: the picture's size divided by its device pixel ratio.
    int width() const override { return width_; }
    int height() const override { return height_; }
    pen_t select_pen(const pen_t& pen) override;
    brush_t select_brush(const brush_t& brush) override;
    raster_mode set_raster_mode(raster_mode mode) override;
    // Only while smoothing is on for the surface: lines and shapes leave it on or off.
    bool set_line_smoothing(bool on) override;
    void move_to(int x, int y) override;
    void line_to(int x, int y) override;
    void ellipse(int left, int top, int right, int bottom) override;
    void rectangle(int left, int top, int right, int bottom) override;
    void fill_rect(int left, int top, int right, int bottom, colour_t colour) override;
    font_t select_font(const font_t& font) override;
    colour_t set_text_colour(colour_t colour) override;
    text_align set_text_align(text_align align) override;
    background_mode set_background_mode(background_mode mode) override;
    text_metrics metrics() const override;
    void text_out(int x, int y, std::string_view text) override;

private:
    QPen line_pen() const;
    void shape(bool round, int left, int top, int right, int bottom);

    bool smooth_;
    int width_, height_;
    QPainter painter_;
    pen_t pen_ = black_pen;
    brush_t brush_ = white_brush;
    raster_mode raster_ = raster_mode::copy;
    int cur_x_ = 0, cur_y_ = 0;
    double dash_phase_ = 0; // how far the dash pattern has run along lines joined end to end
    font_t font_;
    colour_t text_colour_ = 0;
    text_align align_ = text_align::left_top;
    background_mode background_ = background_mode::opaque;
    struct matched_font {
        QFont font;
        QFontMetrics metrics;
    };
    std::map<std::tuple<std::string, int, int, bool>, matched_font> fonts_;
    const matched_font* current_ = nullptr;
};

} // namespace hop
