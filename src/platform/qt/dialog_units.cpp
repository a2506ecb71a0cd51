#include "platform/qt/dialog_units.h"

#include <QFontMetrics>
#include <QString>

#include <algorithm>

namespace hop {

namespace {

// value * numerator / denominator, rounded to the nearest integer with halves up; the
// product is taken in 64 bits, so no template value overflows it.
int scale_rounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    return static_cast<int>((product + denominator / 2) / denominator);
}

} // namespace

dialog_base_units font_base_units(const QFontMetrics& metrics) {
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {std::max(1, (letters / 26 + 1) / 2), std::max(1, metrics.height())};
}

int dialog_units_x(int x, dialog_base_units base) { return scale_rounded(x, base.x, 4); }
int dialog_units_y(int y, dialog_base_units base) { return scale_rounded(y, base.y, 8); }

QRect dialog_units_rect(dialog_base_units base, int left, int top, int width, int height) {
    return QRect(dialog_units_x(left, base), dialog_units_y(top, base), dialog_units_x(width, base),
                 dialog_units_y(height, base));
}

QSize dialog_units_size(dialog_base_units base, int width, int height) {
    return QSize(dialog_units_x(width, base), dialog_units_y(height, base));
}

} // namespace hop
