#pragma once
// The dialogs are laid out in dialog units, as their templates give them: a quarter of the
// dialog font's average character width across and an eighth of its height down. The
// templates were made for an 8-point font whose base units are 6 by 13 pixels, so one unit is
// 1.5 pixels across and 1.625 down; the pictures are drawn to that scale (picture 204, 64 by
// 266 pixels, fills 43 by 164 units). The units are turned into pixels with that fixed scale
// rather than from the font in use, so text and pictures keep their places.

#include <QRect>
#include <QSize>

namespace hop {

// Pixels of x horizontal (and y vertical) dialog units, rounded to the nearest pixel.
int dialog_units_x(int x);
int dialog_units_y(int y);
// A rectangle of the template (left, top, width, height in dialog units) in pixels.
QRect dialog_rect(int left, int top, int width, int height);
QSize dialog_size(int width, int height);

} // namespace hop
