// Dialog units to pixels: the templates' base units, a measured font's, and sizes that do not
// depend on where a control stands.

#include "platform/qt/dialog_units.h"

#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include "gui_app.h"

namespace hop {
namespace {

struct template_case {
    const char* what;
    int left, top, width, height; // units
    QRect pixels;
};

TEST(DialogUnits, TheTemplatesUnitsGiveTheirPixels) {
    // 1.5 pixels a unit across and 1.625 down.
    const template_case cases[] = {
        {"start-up bar 61,132 217x12", 61, 132, 217, 12, QRect(92, 215, 326, 20)},
        {"about OK 70,189 50x15", 70, 189, 50, 15, QRect(105, 307, 75, 24)},
        {"about Visit Quillon 163,188 65x15", 163, 188, 65, 15, QRect(245, 306, 98, 24)},
        {"Zoom Error OK 42,149 50x14", 42, 149, 50, 14, QRect(63, 242, 75, 23)},
        {"one unit at 1,1", 1, 1, 1, 1, QRect(2, 2, 2, 2)},
        {"nothing", 0, 0, 0, 0, QRect(0, 0, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialog_units_rect(template_base_units, c.left, c.top, c.width, c.height), c.pixels) << c.what;
    EXPECT_EQ(dialog_units_size(template_base_units, 299, 164), QSize(449, 267)); // the start-up dialog
    EXPECT_EQ(dialog_units_x(43, template_base_units), 65);
    EXPECT_EQ(dialog_units_y(164, template_base_units), 267);
}

TEST(DialogUnits, AFontsUnitsAreAQuarterOfItsAverageWidthAndAnEighthOfItsHeight) {
    test::ensure_gui_app();
    // In a fixed-pitch font every letter has the average width.
    QFont fixed(QStringLiteral("DejaVu Sans Mono"));
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPixelSize(13);
    const QFontMetrics mono(fixed);
    const int advance = mono.horizontalAdvance(QLatin1Char('x'));
    ASSERT_EQ(mono.horizontalAdvance(QLatin1Char('W')), advance) << "the font is not fixed-pitch";
    const dialog_base_units base = font_base_units(mono);
    EXPECT_EQ(base.x, advance);
    EXPECT_EQ(base.y, mono.height());
    EXPECT_EQ(dialog_units_rect(base, 4, 8, 8, 16), QRect(advance, mono.height(), 2 * advance, 2 * mono.height()));
}

// A control's place and size are each the pixel nearest to their units (halves up), whatever
// the base units, so controls of one size in units are of one size in pixels wherever they
// stand; rounding the far edge instead would make them a pixel larger or smaller at some
// places.
TEST(DialogUnits, ControlsOfOneSizeAreOfOneSizeWhereverTheyStand) {
    const dialog_base_units bases[] = {template_base_units, {7, 15}, {7, 16}, {5, 11}, {9, 19}, {8, 17}};
    const auto nearest = [](int units, int base, int per) { return (units * base + per / 2) / per; };
    for (const dialog_base_units base : bases) {
        for (int size = 0; size <= 60; ++size) {
            const QSize pixels = dialog_units_size(base, size, size);
            ASSERT_EQ(pixels, QSize(nearest(size, base.x, 4), nearest(size, base.y, 8)));
            for (int at = 0; at <= 40; ++at) {
                const QRect r = dialog_units_rect(base, at, at, size, size);
                ASSERT_EQ(r.topLeft(), QPoint(nearest(at, base.x, 4), nearest(at, base.y, 8)));
                ASSERT_EQ(r.size(), pixels) << base.x << "x" << base.y << " at " << at << " size " << size;
            }
        }
    }
}

} // namespace
} // namespace hop
