#pragma once
// Dialog units to pixels, for the dialogs laid out from their templates. A horizontal unit is
// a quarter of the dialog font's average character width, a vertical unit an eighth of its
// height: the font's base units, measured (font_base_units) or those of the font the
// templates were made for (template_base_units).
//
// A rectangle's place and its size are turned into pixels each on its own, as the dialog
// manager the templates were made for does: controls of one size in units are then of one
// size in pixels wherever they stand (two buttons 15 units tall side by side are equally
// tall), at the price of a far edge up to a pixel away from where its units put it.

#include <QRect>
#include <QSize>

class QFontMetrics;

namespace hop {

// A font's average character width and height in pixels.
struct dialog_base_units {
    int x = 1;
    int y = 1;
};

// The templates' font, 8-point MS Sans Serif at 96 dots an inch: 6 by 13 pixels, so one unit
// is 1.5 pixels across and 1.625 down. The dialogs whose pictures are drawn to that scale lay
// out with it, whatever font draws their text, so text and pictures keep their places.
inline constexpr dialog_base_units template_base_units{6, 13};

// The base units of `metrics`: the width of "A".."Z" and "a".."z" over 52, rounded, and the
// font's height (at least 1 each).
dialog_base_units font_base_units(const QFontMetrics& metrics);

// Pixels of `x` horizontal (and `y` vertical) units, rounded to the nearest pixel, halves up.
int dialog_units_x(int x, dialog_base_units base);
int dialog_units_y(int y, dialog_base_units base);
// A rectangle of the template (left, top, width and height in units) in pixels.
QRect dialog_units_rect(dialog_base_units base, int left, int top, int width, int height);
QSize dialog_units_size(dialog_base_units base, int width, int height);

} // namespace hop
