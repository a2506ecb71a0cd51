#pragma once
// The drawing operations the map renderers need, independent of any toolkit.
// Coordinates are integer pixels with y downward; colours are 0x00BBGGRR.

#include <cstdint>
#include <string_view>

namespace hop {

using colour_t = std::uint32_t; // 0x00BBGGRR

constexpr colour_t rgb(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}

enum class pen_style { solid, dash, none };

struct pen_t {
    pen_style style = pen_style::solid;
    colour_t colour = 0;
    friend bool operator==(const pen_t&, const pen_t&) = default;
};

struct brush_t {
    bool null = false; // a null brush fills nothing (outlines only)
    colour_t colour = 0;
    friend bool operator==(const brush_t&, const brush_t&) = default;
};

enum class raster_mode { copy, invert };
enum class text_align { left_top, right_top };

struct font_t {
    int height = 0;
    int escapement = 0; // tenths of a degree, counter-clockwise
    int weight = 400;
    bool italic = false;
    std::string_view face;
};

struct text_metrics {
    int height = 0;
    int external_leading = 0;
};

class drawing_surface {
public:
    virtual ~drawing_surface() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;

    virtual void select_pen(const pen_t& pen) = 0;
    virtual void select_brush(const brush_t& brush) = 0;
    virtual void set_raster_mode(raster_mode mode) = 0;

    virtual void move_to(int x, int y) = 0;
    // Draws from the current point to (x, y) with the current pen; the end pixel is not drawn.
    virtual void line_to(int x, int y) = 0;
    // Outlines with the pen and fills with the brush inside the box [left, right) x [top, bottom).
    virtual void ellipse(int left, int top, int right, int bottom) = 0;
    virtual void rectangle(int left, int top, int right, int bottom) = 0;
    virtual void fill_rect(int left, int top, int right, int bottom, colour_t colour) = 0;

    virtual void select_font(const font_t& font) = 0;
    virtual void set_text_colour(colour_t colour) = 0;
    virtual void set_text_align(text_align align) = 0;
    virtual text_metrics metrics() const = 0;
    // The reference point is the text's top-left (top-right when right-aligned) corner; the
    // background stays transparent.
    virtual void text_out(int x, int y, std::string_view text) = 0;
};

} // namespace hop
