/*
 * Reads one signed angle by trying the two-field form first, going on to a seconds field only when
 * no hemisphere letter closes the minutes.
 */
#include "map/coordinate.h"

#include <cstdint>

namespace hop {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_negative_letter(char c) { return lower(c) == 's' || lower(c) == 'w'; }
} // namespace

double read_coordinate(text_scanner& in) {
    std::uint32_t degrees = 0, minutes = 0;
    char letter = '\0';
    if (in.read_u32(degrees) && in.read_u32(minutes)) in.read_char(letter);
    double value = degrees + minutes / 60.0;
    if (is_negative_letter(letter)) return -value;
    if (lower(letter) == 'n' || lower(letter) == 'e') return value;

    // Usually the blank before a seconds field.
    std::int32_t seconds = 0;
    letter = '\0';
    if (in.read_i32(seconds)) in.read_char(letter);
    // The text 12 30 36s gives 12 + 0.5 + 0.01 = 12.51, returned as -12.51.
    value += seconds / 3600.0;
    return is_negative_letter(letter) ? -value : value;
}

} // namespace hop
