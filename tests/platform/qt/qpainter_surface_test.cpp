// The QPainter surface against the promises of the drawing surface, checked pixel by pixel
// on small pictures.
#include "platform/qt/qpainter_surface.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gui_app.h"

namespace hop {
namespace {

class QPainterSurface : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensure_gui_app(); }

    QImage picture(int w, int h, colour_t fill = 0) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(to_qcolor(fill));
        return image;
    }
};

colour_t at(const QImage& image, int x, int y) { return from_qrgb(image.pixel(x, y)); }

// Pixels of one row (or column) that differ from the background, as a string of '#' and '.'.
std::string row(const QImage& image, int y, int from, int to, colour_t background = 0) {
    std::string s;
    for (int x = from; x < to; ++x) s += at(image, x, y) == background ? '.' : '#';
    return s;
}
std::string column(const QImage& image, int x, int from, int to, colour_t background = 0) {
    std::string s;
    for (int y = from; y < to; ++y) s += at(image, x, y) == background ? '.' : '#';
    return s;
}

TEST_F(QPainterSurface, ColoursKeepRedInTheLowestByte) {
    QImage image = picture(4, 1);
    {
        qpainter_surface s(image);
        s.fill_rect(0, 0, 1, 1, rgb(255, 0, 0));
        s.fill_rect(1, 0, 2, 1, rgb(0, 0, 255));
        s.fill_rect(2, 0, 3, 1, rgb(255, 127, 0));
    }
    EXPECT_EQ(at(image, 0, 0), 0x0000FFu);
    EXPECT_EQ(at(image, 1, 0), 0xFF0000u);
    EXPECT_EQ(at(image, 2, 0), 0x007FFFu);
    EXPECT_EQ(image.pixelColor(2, 0), QColor(255, 127, 0));
    EXPECT_EQ(at(image, 3, 0), 0u);
}

// Fills go straight into the picture's rows, large ones past the cache: each box must set
// exactly its pixels inside the picture, whatever its size, its alignment in the row or how
// far it reaches past the edges.
TEST_F(QPainterSurface, FillRectSetsItsBoxCutToThePicture) {
    struct box {
        int left, top, right, bottom;
    };
    const box boxes[] = {
        {0, 0, 301, 257},           {1, 0, 300, 257},    {3, 5, 298, 250},   {-50, -7, 2, 400},
        {-1000, -1000, 5000, 5000}, {299, 1, 1000, 256}, {7, 3, 8, 4},       {10, 10, 10, 20},
        {40, 20, 30, 60},           {-20, -20, -1, -1},  {301, 0, 310, 257},
    };
    constexpr int w = 301, h = 257; // odd: rows start at every alignment
    const colour_t background = rgb(20, 30, 40), fill = rgb(250, 128, 3);
    for (const box& b : boxes) {
        SCOPED_TRACE(testing::Message() << b.left << "," << b.top << " to " << b.right << "," << b.bottom);
        QImage image = picture(w, h, background);
        {
            qpainter_surface s(image);
            s.fill_rect(b.left, b.top, b.right, b.bottom, fill);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = b.left <= x && x < b.right && b.top <= y && y < b.bottom;
                ASSERT_EQ(at(image, x, y), inside ? fill : background) << x << "," << y;
            }
    }
}

TEST_F(QPainterSurface, LineLeavesOutItsEndPixel) {
    struct line_case {
        int x1, y1, x2, y2;
        int end_x, end_y;
        int pixels;
    };
    const std::vector<line_case> cases = {
        {2, 5, 9, 5, 9, 5, 7}, // eastward
        {9, 5, 2, 5, 2, 5, 7}, // westward
        {5, 2, 5, 9, 5, 9, 7}, // southward
        {5, 9, 5, 2, 5, 2, 7}, // northward
        {1, 1, 8, 8, 8, 8, 7}, // diagonal
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
        QImage image = picture(12, 12);
        {
            qpainter_surface s(image);
            s.select_pen({pen_style::solid, rgb(255, 255, 255)});
            s.move_to(c.x1, c.y1);
            s.line_to(c.x2, c.y2);
        }
        EXPECT_EQ(at(image, c.x1, c.y1), rgb(255, 255, 255));
        EXPECT_EQ(at(image, c.end_x, c.end_y), 0u);
        int lit = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) lit += at(image, x, y) != 0;
        EXPECT_EQ(lit, c.pixels);
    }
}

// Each way round a line covers the same pixels but for its two ends.
TEST_F(QPainterSurface, ALineDrawnBackwardCoversTheSamePixels) {
    struct line_case {
        int x1, y1, x2, y2;
    };
    const std::vector<line_case> cases = {
        {1, 2, 20, 9}, {3, 1, 9, 20}, {20, 3, 2, 11}, {4, 18, 17, 1}, {2, 2, 15, 15}, {15, 2, 2, 15},
    };
    auto draw = [&](int x1, int y1, int x2, int y2) {
        QImage image = picture(24, 24);
        {
            qpainter_surface s(image);
            s.select_pen(white_pen);
            s.move_to(x1, y1);
            s.line_to(x2, y2);
        }
        return image;
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
        QImage forward = draw(c.x1, c.y1, c.x2, c.y2);
        QImage backward = draw(c.x2, c.y2, c.x1, c.y1);
        EXPECT_EQ(at(forward, c.x1, c.y1), rgb(255, 255, 255));
        EXPECT_EQ(at(forward, c.x2, c.y2), 0u);
        EXPECT_EQ(at(backward, c.x2, c.y2), rgb(255, 255, 255));
        EXPECT_EQ(at(backward, c.x1, c.y1), 0u);
        forward.setPixel(c.x2, c.y2, qRgb(255, 255, 255));
        backward.setPixel(c.x1, c.y1, qRgb(255, 255, 255));
        EXPECT_EQ(forward, backward);
    }
}

// A line reaching far past the picture sets the same pixels inside it as the same line drawn
// whole into a picture large enough to hold it.
TEST_F(QPainterSurface, LinesPastThePictureAreCutWithoutChangingTheirPixels) {
    struct line_case {
        int x1, y1, x2, y2;
    };
    const std::vector<line_case> cases = {
        {-300, -200, 400, 250}, {45, -390, 3, 420}, {-390, 39, 420, 0},   {10, 10, 410, 17},
        {-5, 20, -1, 400},      {60, 5, 300, 6},    {-100, 35, 150, -60},
    };
    const int ox = 400, oy = 400; // where the small picture sits in the large one
    for (const line_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
        QImage small = picture(50, 40), large = picture(900, 900);
        {
            qpainter_surface s(small);
            s.select_pen(white_pen);
            s.move_to(c.x1, c.y1);
            s.line_to(c.x2, c.y2);
        }
        {
            qpainter_surface s(large);
            s.select_pen(white_pen);
            s.move_to(c.x1 + ox, c.y1 + oy);
            s.line_to(c.x2 + ox, c.y2 + oy);
        }
        EXPECT_EQ(small, large.copy(ox, oy, 50, 40));
    }
    // Coordinates near the ends of the integer range draw without overflow.
    QImage image = picture(10, 10);
    {
        qpainter_surface s(image);
        s.select_pen(white_pen);
        s.move_to(-2000000000, 5);
        s.line_to(2000000000, 5);
    }
    EXPECT_EQ(row(image, 5, 0, 10), "##########");
}

TEST_F(QPainterSurface, JoinedLinesDrawEveryPointOnceAndNullPenDrawsNothing) {
    QImage image = picture(10, 3);
    {
        qpainter_surface s(image);
        s.select_pen({pen_style::solid, rgb(0, 0, 255)});
        s.move_to(0, 1);
        s.line_to(4, 1);
        s.line_to(8, 1);
        s.select_pen(null_pen);
        s.move_to(0, 0);
        s.line_to(9, 0);
    }
    EXPECT_EQ(row(image, 1, 0, 10), "########..");
    EXPECT_EQ(at(image, 3, 1), rgb(0, 0, 255));
    EXPECT_EQ(row(image, 0, 0, 10), "..........");
}

TEST_F(QPainterSurface, DashedPenDrawsEighteenAndLeavesSix) {
    QImage image = picture(50, 1);
    {
        qpainter_surface s(image);
        s.select_pen({pen_style::dash, rgb(0, 255, 255)});
        s.move_to(0, 0);
        s.line_to(50, 0);
    }
    EXPECT_EQ(row(image, 0, 0, 50),
              std::string(18, '#') + std::string(6, '.') + std::string(18, '#') + std::string(6, '.') + "##");
    EXPECT_EQ(at(image, 0, 0), rgb(0, 255, 255));
}

TEST_F(QPainterSurface, DashesRunOnAcrossJoinedLinesAndRestartAfterAMove) {
    QImage image = picture(50, 2);
    {
        qpainter_surface s(image);
        s.select_pen({pen_style::dash, rgb(0, 255, 255)});
        s.move_to(0, 0);
        for (int x = 5; x <= 50; x += 5) s.line_to(x, 0);
        s.move_to(0, 1);
        s.line_to(10, 1);
        s.move_to(20, 1); // elsewhere: the pattern starts again
        s.line_to(40, 1);
    }
    EXPECT_EQ(row(image, 0, 0, 50),
              std::string(18, '#') + std::string(6, '.') + std::string(18, '#') + std::string(6, '.') + "##");
    EXPECT_EQ(row(image, 1, 0, 50),
              std::string(10, '#') + std::string(10, '.') + std::string(18, '#') + std::string(12, '.'));
}

TEST_F(QPainterSurface, ShapesStayInsideTheirBox) {
    // Box [2, 9) x [1, 6): the outline touches columns 2 and 8 and rows 1 and 5, never 9 or 6.
    for (bool round : {false, true}) {
        SCOPED_TRACE(round ? "ellipse" : "rectangle");
        QImage image = picture(12, 8);
        {
            qpainter_surface s(image);
            s.select_pen({pen_style::solid, rgb(255, 0, 0)});
            s.select_brush({false, rgb(0, 255, 0)});
            round ? s.ellipse(2, 1, 9, 6) : s.rectangle(2, 1, 9, 6);
        }
        EXPECT_EQ(row(image, 3, 0, 12), "..#######...");
        EXPECT_EQ(column(image, 5, 0, 8), ".#####..");
        EXPECT_EQ(at(image, 2, 3), rgb(255, 0, 0));
        EXPECT_EQ(at(image, 5, 3), rgb(0, 255, 0));
    }
}

// The painter draws the outlined shapes with the pen and brush selected last, also when only
// one of them changed and when text was drawn in between.
TEST_F(QPainterSurface, ShapesTakeThePenAndBrushSelectedLast) {
    const pen_t red{pen_style::solid, rgb(255, 0, 0)}, green{pen_style::solid, rgb(0, 255, 0)};
    const brush_t blue{false, rgb(0, 0, 255)}, yellow{false, rgb(255, 255, 0)};
    QImage image = picture(40, 12);
    {
        qpainter_surface s(image);
        s.select_pen(red);
        s.select_brush(blue);
        s.rectangle(0, 0, 8, 8);
        s.select_brush(yellow); // the brush alone
        s.set_text_colour(rgb(255, 255, 255));
        s.set_background_mode(background_mode::transparent);
        s.text_out(30, 0, "i");
        s.rectangle(10, 0, 18, 8);
        s.select_pen(green); // the pen alone
        s.rectangle(20, 0, 28, 8);
    }
    EXPECT_EQ(at(image, 0, 4), red.colour);
    EXPECT_EQ(at(image, 4, 4), blue.colour);
    EXPECT_EQ(at(image, 10, 4), red.colour);
    EXPECT_EQ(at(image, 14, 4), yellow.colour);
    EXPECT_EQ(at(image, 20, 4), green.colour);
    EXPECT_EQ(at(image, 24, 4), yellow.colour);
}

TEST_F(QPainterSurface, FillWithoutOutlineCoversTheBoxAndANullBrushLeavesTheInside) {
    QImage image = picture(12, 12);
    {
        qpainter_surface s(image);
        s.select_pen(null_pen);
        s.select_brush({false, rgb(0, 0, 200)});
        s.ellipse(0, 0, 10, 10);
        s.select_pen(white_pen);
        s.select_brush(null_brush);
        s.rectangle(1, 1, 9, 9);
    }
    EXPECT_EQ(row(image, 5, 0, 12), "##########..");
    EXPECT_EQ(at(image, 0, 5), rgb(0, 0, 200));
    EXPECT_EQ(at(image, 1, 5), rgb(255, 255, 255));
    EXPECT_EQ(at(image, 5, 5), rgb(0, 0, 200)); // inside the outline: the ellipse shows through
    EXPECT_EQ(at(image, 8, 8), rgb(255, 255, 255));
    EXPECT_EQ(at(image, 9, 9), 0u);
}

// The surface's one-pass shaded disc against the ellipse sequence it stands for, pixel for
// pixel: radii that are and are not multiples of the step, odd and even centres, discs cut by
// the picture's edges, and fewer colours than rings, up to the size of the globe in a
// large picture.
TEST_F(QPainterSurface, ShadedDiscSetsThePixelsOfItsEllipseSequence) {
    struct row {
        int w, h, cx, cy, radius, step;
        std::size_t colours;
    };
    const row rows[] = {
        {24, 24, 12, 12, 11, 5, 3},       {24, 24, 11, 12, 10, 5, 2},       {25, 23, 12, 11, 12, 1, 12},
        {40, 30, 20, 15, 14, 3, 5},       {20, 20, 3, 17, 9, 2, 5},         {30, 20, 25, -2, 13, 4, 4},
        {16, 16, 8, 8, 1, 5, 1},          {16, 16, 8, 8, 7, 5, 1},          {64, 48, 31, 24, 23, 5, 5},
        {64, 48, 32, 23, 22, 5, 5},       {12, 12, 6, 6, 30, 6, 5},         {30, 20, 10, 24, 13, 4, 4},
        {800, 740, 400, 370, 360, 5, 72}, {500, 300, 480, -40, 333, 5, 67}, {301, 257, 150, 128, 129, 7, 19},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " centre " << r.cx << "," << r.cy << " radius "
                                        << r.radius << " step " << r.step);
        std::vector<colour_t> colours;
        for (std::size_t k = 0; k < r.colours; ++k)
            colours.push_back(rgb(static_cast<unsigned>(10 + 20 * k), static_cast<unsigned>(200 - 15 * k),
                                  7u * static_cast<unsigned>(k)));
        const brush_t brush{false, rgb(1, 2, 3)};
        QImage one_pass = picture(r.w, r.h, rgb(90, 90, 90)), sequence = one_pass.copy();
        {
            qpainter_surface s(one_pass);
            s.select_pen(white_pen);
            s.select_brush(brush);
            s.shaded_disc(r.cx, r.cy, r.radius, r.step, colours);
            EXPECT_EQ(s.select_pen(white_pen), null_pen);
            EXPECT_EQ(s.select_brush(brush), brush);
        }
        {
            qpainter_surface s(sequence);
            s.select_pen(white_pen);
            s.select_brush(brush);
            s.drawing_surface::shaded_disc(r.cx, r.cy, r.radius, r.step, colours);
            EXPECT_EQ(s.select_pen(white_pen), null_pen);
            EXPECT_EQ(s.select_brush(brush), brush);
        }
        EXPECT_NE(sequence, picture(r.w, r.h, rgb(90, 90, 90))); // the disc shows
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) ASSERT_EQ(at(one_pass, x, y), at(sequence, x, y)) << x << "," << y;
    }
}

TEST_F(QPainterSurface, InvertedRectangleDrawnTwiceLeavesThePictureAsItWas) {
    QImage image = picture(20, 20, rgb(10, 100, 200));
    {
        qpainter_surface s(image);
        s.fill_rect(5, 5, 15, 15, rgb(250, 0, 30));
    }
    const QImage before = image.copy();
    {
        qpainter_surface s(image);
        s.select_pen(black_pen);
        s.select_brush(null_brush);
        EXPECT_EQ(s.set_raster_mode(raster_mode::invert), raster_mode::copy);
        s.rectangle(2, 2, 12, 12);
        // Once: every outline pixel is inverted whatever the pen's colour.
        s.painter().end();
        EXPECT_EQ(at(image, 2, 2), rgb(245, 155, 55));
        EXPECT_EQ(at(image, 11, 11), rgb(5, 255, 225));
        EXPECT_EQ(at(image, 6, 6), rgb(250, 0, 30));
        s.painter().begin(&image);
    }
    {
        qpainter_surface s(image);
        s.set_raster_mode(raster_mode::invert);
        s.select_brush(null_brush);
        s.rectangle(2, 2, 12, 12);
        s.fill_rect(0, 0, 1, 1, rgb(10, 100, 200)); // fills ignore the raster mode
    }
    EXPECT_EQ(image, before);
}

// A closed outline of lines in invert mode turns every pixel of it exactly once, the corners
// included, whichever way each side runs.
TEST_F(QPainterSurface, InvertedOutlineOfLinesTurnsEachPixelOnce) {
    QImage image = picture(12, 12, rgb(0, 0, 0));
    {
        qpainter_surface s(image);
        s.set_raster_mode(raster_mode::invert);
        s.move_to(2, 2);
        s.line_to(9, 2);
        s.line_to(9, 9);
        s.line_to(2, 9);
        s.line_to(2, 2);
    }
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool on_outline =
                (x >= 2 && x <= 9 && (y == 2 || y == 9)) || (y >= 2 && y <= 9 && (x == 2 || x == 9));
            EXPECT_EQ(at(image, x, y), on_outline ? rgb(255, 255, 255) : 0u) << x << "," << y;
        }
}

TEST_F(QPainterSurface, SelectsGiveBackWhatTheyReplaced) {
    QImage image = picture(2, 2);
    qpainter_surface s(image);
    const pen_t red{pen_style::solid, rgb(255, 0, 0)};
    s.select_pen(red);
    EXPECT_EQ(s.select_pen(white_pen), red);
    EXPECT_EQ(s.select_brush(null_brush), white_brush);
    font_t f;
    f.height = 14;
    f.face = "Ariel";
    s.select_font(f);
    f.height = 9;
    EXPECT_EQ(s.select_font(f).height, 14);
    EXPECT_EQ(s.set_text_align(text_align::right_top), text_align::left_top);
    EXPECT_EQ(s.set_background_mode(background_mode::transparent), background_mode::opaque);
    EXPECT_EQ(s.set_text_colour(rgb(1, 2, 3)), 0u);
}

// The box of pixels that differ from the background.
struct box_t {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int count = 0;
};
box_t lit_box(const QImage& image, colour_t background) {
    box_t b;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (at(image, x, y) != background) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
                ++b.count;
            }
    return b;
}

TEST_F(QPainterSurface, FontHeightIsTheCellAndMetricsReportIt) {
    QImage image = picture(2, 2);
    qpainter_surface s(image);
    for (int height : {9, 14, 18}) {
        font_t f;
        f.height = height;
        f.face = "Ariel";
        s.select_font(f);
        const text_metrics m = s.metrics();
        EXPECT_LE(m.height, height);
        EXPECT_GE(m.height, height - 3);
        EXPECT_GE(m.external_leading, 0);
    }
}

// Fonts are matched once and kept: selecting one again gives its own metrics back, and a
// change of escapement alone still turns the text.
TEST_F(QPainterSurface, AFontSelectedAgainKeepsItsMetricsAndTakesTheNewEscapement) {
    QImage image = picture(100, 100);
    {
        qpainter_surface s(image);
        font_t small, large;
        small.height = 11;
        large.height = 22;
        small.face = large.face = "Ariel";
        s.select_font(small);
        const text_metrics small_metrics = s.metrics();
        s.select_font(large);
        const text_metrics large_metrics = s.metrics();
        EXPECT_GT(large_metrics.height, small_metrics.height);
        s.select_font(small);
        EXPECT_EQ(s.metrics(), small_metrics);
        small.escapement = 900;
        EXPECT_EQ(s.select_font(small).escapement, 0);
        EXPECT_EQ(s.metrics(), small_metrics);
        s.set_text_colour(rgb(255, 255, 0));
        s.set_background_mode(background_mode::transparent);
        s.text_out(50, 50, "WWWWW");
    }
    const box_t b = lit_box(image, 0);
    ASSERT_GT(b.count, 10);
    EXPECT_GT(b.bottom - b.top, b.right - b.left); // runs upward
    EXPECT_LE(b.bottom, 52);
}

TEST_F(QPainterSurface, TextRunsAlongTheEscapementFromItsReferenceCorner) {
    struct text_case {
        int escapement;
        text_align align;
        // Where the text must lie relative to the reference point (50, 50).
        bool right_of_x, left_of_x, below_y, above_y;
        bool wide; // runs horizontally rather than vertically
    };
    const std::vector<text_case> cases = {
        {0, text_align::left_top, true, false, true, false, true},
        {0, text_align::right_top, false, true, true, false, true},
        {900, text_align::left_top, true, false, false, true, false},  // runs upward
        {2700, text_align::left_top, false, true, true, false, false}, // runs downward
        {3600 + 900, text_align::left_top, true, false, false, true, false},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "escapement " << c.escapement);
        QImage image = picture(100, 100);
        {
            qpainter_surface s(image);
            font_t f;
            f.height = 14;
            f.escapement = c.escapement;
            f.face = "Ariel";
            s.select_font(f);
            s.set_text_colour(rgb(255, 255, 0));
            s.set_text_align(c.align);
            s.set_background_mode(background_mode::transparent);
            s.text_out(50, 50, "WWWWW");
        }
        const box_t b = lit_box(image, 0);
        ASSERT_GT(b.count, 10);
        const int slack = 2;
        if (c.right_of_x) {
            EXPECT_GE(b.left, 50 - slack);
        }
        if (c.left_of_x) {
            EXPECT_LE(b.right, 50 + slack);
        }
        if (c.below_y) {
            EXPECT_GE(b.top, 50 - slack);
        }
        if (c.above_y) {
            EXPECT_LE(b.bottom, 50 + slack);
        }
        const int w = b.right - b.left, h = b.bottom - b.top;
        EXPECT_EQ(w > h, c.wide);
    }
}

// Transparent labels are drawn from a kept picture of them; inverted text is drawn straight
// with drawText. White text on black must light exactly the pixels inverting turns, at any
// turn and alignment, the first time and from the kept picture at another place (beside the
// first line, so the two never overlap and inverting does not turn a pixel twice).
TEST_F(QPainterSurface, KeptLabelsSetThePixelsDrawTextSets) {
    for (int escapement : {0, 450, 900, 1234, 2700, 3150}) {
        for (text_align align : {text_align::left_top, text_align::right_top}) {
            SCOPED_TRACE(testing::Message()
                         << "escapement " << escapement << (align == text_align::right_top ? " right" : " left"));
            font_t f;
            f.height = 13;
            f.escapement = escapement;
            f.face = "Ariel";
            const double turn = escapement / 1800.0 * 3.14159265358979323846;
            const int x2 = 100 + static_cast<int>(std::lround(40 * std::sin(turn)));
            const int y2 = 100 + static_cast<int>(std::lround(40 * std::cos(turn)));
            QImage kept = picture(200, 200), straight = picture(200, 200);
            {
                qpainter_surface s(kept);
                s.select_font(f);
                s.set_text_align(align);
                s.set_text_colour(rgb(255, 255, 255));
                s.set_background_mode(background_mode::transparent);
                s.text_out(100, 100, "Hop 7 gw.example");
                s.text_out(x2, y2, "Hop 7 gw.example"); // from the kept picture
            }
            {
                qpainter_surface s(straight);
                s.select_font(f);
                s.set_text_align(align);
                s.set_background_mode(background_mode::transparent);
                s.set_raster_mode(raster_mode::invert);
                s.text_out(100, 100, "Hop 7 gw.example");
                s.text_out(x2, y2, "Hop 7 gw.example");
            }
            ASSERT_GT(lit_box(straight, 0).count, 60);
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 200; ++x) ASSERT_EQ(at(kept, x, y), at(straight, x, y)) << x << "," << y;
        }
    }
}

TEST_F(QPainterSurface, OpaqueTextFillsItsBoxWhiteAndTransparentTextDoesNot) {
    for (background_mode mode : {background_mode::opaque, background_mode::transparent}) {
        QImage image = picture(60, 30);
        {
            qpainter_surface s(image);
            font_t f;
            f.height = 14;
            s.select_font(f);
            s.set_text_colour(rgb(255, 0, 0));
            s.set_background_mode(mode);
            s.text_out(5, 5, "ii");
        }
        int white = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x) white += at(image, x, y) == rgb(255, 255, 255);
        if (mode == background_mode::opaque) {
            EXPECT_GT(white, 20);
        } else {
            EXPECT_EQ(white, 0);
        }
    }
}

} // namespace
} // namespace hop
