#pragma once
// A drawing surface that draws nothing and remembers every call with its arguments and the
// state it was made in, so renderer tests can check what was drawn and how.

#include <string>
#include <vector>

#include "platform/drawing_surface.h"

namespace hop {

enum class draw_op {
    select_pen,
    select_brush,
    set_raster_mode,
    move_to,
    line_to,
    ellipse,
    rectangle,
    fill_rect,
    select_font,
    set_text_colour,
    set_text_align,
    set_background_mode,
    text_out,
};

// One call. a..d are the call's coordinates (x, y for points; left, top, right, bottom for
// boxes); the state fields are the surface's state once the call was made.
struct recorded_call {
    draw_op op{};
    int a = 0, b = 0, c = 0, d = 0;
    colour_t colour = 0; // fill_rect's colour
    std::string text;    // text_out's text
    pen_t pen;
    brush_t brush;
    font_t font;
    colour_t text_colour = 0;
    text_align align = text_align::left_top;
    background_mode background = background_mode::opaque;
    raster_mode raster = raster_mode::copy;
};

// A line_to with the point it started from.
struct recorded_line {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    pen_t pen;
    raster_mode raster = raster_mode::copy;
    friend bool operator==(const recorded_line&, const recorded_line&) = default;
};

struct recorded_shape { // ellipse or rectangle
    int left = 0, top = 0, right = 0, bottom = 0;
    pen_t pen;
    brush_t brush;
};

struct recorded_text {
    int x = 0, y = 0;
    std::string text;
    font_t font;
    colour_t colour = 0;
    text_align align = text_align::left_top;
    background_mode background = background_mode::opaque;
};

class recording_surface final : public drawing_surface {
public:
    recording_surface(int width, int height) : width_(width), height_(height) {}

    // The metrics reported for any font: its height and this external leading.
    void set_external_leading(int leading) { external_leading_ = leading; }

    const std::vector<recorded_call>& calls() const { return calls_; }
    std::vector<recorded_line> lines() const;
    std::vector<recorded_shape> ellipses() const;
    std::vector<recorded_shape> rectangles() const;
    std::vector<recorded_text> texts() const;
    void clear_calls() { calls_.clear(); }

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
    font_t select_font(const font_t& font) override;
    colour_t set_text_colour(colour_t colour) override;
    text_align set_text_align(text_align align) override;
    background_mode set_background_mode(background_mode mode) override;
    text_metrics metrics() const override;
    void text_out(int x, int y, std::string_view text) override;

private:
    recorded_call& record(draw_op op, int a = 0, int b = 0, int c = 0, int d = 0);

    int width_, height_;
    int external_leading_ = 0;
    recorded_call state_; // the current state; calls copy it
    std::vector<recorded_call> calls_;
};

} // namespace hop
