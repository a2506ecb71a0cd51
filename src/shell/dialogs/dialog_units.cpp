#include "shell/dialogs/dialog_units.h"

namespace hop {

namespace {

// a * b / c rounded to the nearest integer, halves away from zero (the units are never
// negative here).
int scale_rounded(int a, int b, int c) { return (a * b + c / 2) / c; }

} // namespace

int dialog_units_x(int x) { return scale_rounded(x, 6, 4); }
int dialog_units_y(int y) { return scale_rounded(y, 13, 8); }

QRect dialog_rect(int left, int top, int width, int height) {
    const int x = dialog_units_x(left), y = dialog_units_y(top);
    // The far edges are rounded, not the sizes, so neighbouring controls meet as they do in
    // the template.
    return QRect(x, y, dialog_units_x(left + width) - x, dialog_units_y(top + height) - y);
}

QSize dialog_size(int width, int height) { return QSize(dialog_units_x(width), dialog_units_y(height)); }

} // namespace hop
