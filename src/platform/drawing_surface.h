#pragma once
// The drawing operations the map renderers need, independent of any toolkit.
// Coordinates are integer pixels with y downward; colours are 0x00BBGGRR.
//
// A surface keeps a current pen, brush, font, text colour, text alignment, background mode
// and raster mode, as a device context does. Every select or set returns what it replaced,
// so a caller that changes one for a single drawing can put the old one back.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hop {

using colour_t = std::uint32_t; // 0x00BBGGRR

constexpr colour_t rgb(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
constexpr unsigned red_of(colour_t c) { return c & 0xFFu; }
constexpr unsigned green_of(colour_t c) { return (c >> 8) & 0xFFu; }
constexpr unsigned blue_of(colour_t c) { return (c >> 16) & 0xFFu; }

// Lines are one pixel wide. A dashed pen draws 18 pixels, then leaves 6, along each line.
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

// The stock objects.
inline constexpr pen_t white_pen{pen_style::solid, rgb(255, 255, 255)};
inline constexpr pen_t black_pen{pen_style::solid, 0};
inline constexpr pen_t null_pen{pen_style::none, 0};
inline constexpr brush_t black_brush{false, 0};
inline constexpr brush_t white_brush{false, rgb(255, 255, 255)};
inline constexpr brush_t null_brush{true, 0};

// invert: every pixel a pen or brush touches is inverted whatever its colour, so the same
// shape drawn twice leaves the picture as it was.
enum class raster_mode { copy, invert };
enum class text_align { left_top, right_top };
// opaque fills the text's box with the background colour (white) before the glyphs.
enum class background_mode { opaque, transparent };

struct font_t {
    int height = 16;    // cell height in pixels (ascent plus descent)
    int escapement = 0; // tenths of a degree, counter-clockwise; also the glyphs' orientation
    int weight = 0;     // 0 is the normal weight; else 1..1000, 400 normal, 700 bold
    bool italic = false;
    std::string face; // asked for as written; the surface picks the nearest it has
    friend bool operator==(const font_t&, const font_t&) = default;
};

struct text_metrics {
    int height = 0;           // ascent plus descent
    int external_leading = 0; // extra space the font asks for between lines
    friend bool operator==(const text_metrics&, const text_metrics&) = default;
};

class drawing_surface {
public:
    virtual ~drawing_surface() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;

    virtual pen_t select_pen(const pen_t& pen) = 0;
    virtual brush_t select_brush(const brush_t& brush) = 0;
    virtual raster_mode set_raster_mode(raster_mode mode) = 0;

    virtual void move_to(int x, int y) = 0;
    // Draws from the current point to (x, y) with the current pen and makes (x, y) the
    // current point; the end pixel is not drawn.
    virtual void line_to(int x, int y) = 0;
    // Outlines with the pen and fills with the brush inside the box [left, right) x [top, bottom).
    virtual void ellipse(int left, int top, int right, int bottom) = 0;
    virtual void rectangle(int left, int top, int right, int bottom) = 0;
    // Fills [left, right) x [top, bottom) with the colour, whatever the raster mode.
    virtual void fill_rect(int left, int top, int right, int bottom, colour_t colour) = 0;

    // Concentric filled circles without outline about (cx, cy): ring k has radius
    // radius - k * ring_step and colour ring_colours[k], for every k with a positive radius
    // that has a colour, largest first, so each inner circle covers the middle of the one
    // before. Leaves the null pen selected and the brush as it was. This is the ellipse
    // sequence below; a surface may write the same pixels in fewer passes.
    virtual void shaded_disc(int cx, int cy, int radius, int ring_step, std::span<const colour_t> ring_colours) {
        select_pen(null_pen);
        if (ring_step <= 0) return;
        brush_t before{};
        std::size_t k = 0;
        for (int r = radius; r > 0 && k < ring_colours.size(); r -= ring_step, ++k) {
            const brush_t replaced = select_brush({false, ring_colours[k]});
            if (k == 0) before = replaced;
            ellipse(cx - r, cy - r, cx + r, cy + r);
        }
        if (k > 0) select_brush(before);
    }

    // Whether lines and shapes drawn from now on have smoothed (anti-aliased) edges, on a
    // surface that smooths them; returns what it was. A surface that never smooths keeps
    // drawing as it does and returns false.
    virtual bool set_line_smoothing(bool) { return false; }

    virtual font_t select_font(const font_t& font) = 0;
    virtual colour_t set_text_colour(colour_t colour) = 0;
    virtual text_align set_text_align(text_align align) = 0;
    virtual background_mode set_background_mode(background_mode mode) = 0;
    // Of the current font.
    virtual text_metrics metrics() const = 0;
    // The reference point is the text's top-left (top-right when right-aligned) corner and the
    // text runs along the font's escapement. Bytes are Latin-1 characters.
    virtual void text_out(int x, int y, std::string_view text) = 0;
};

} // namespace hop
