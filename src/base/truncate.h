#pragma once
// Reals to 32-bit integers the way the drawing and position code wants them: truncated
// toward zero, held at the ends of the 32-bit range, NaN as 0.

#include <cmath>
#include <cstdint>
#include <limits>

namespace hop {

inline std::int32_t trunc_int32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Add 0.5, then truncate toward zero: the rounding used for pixels and map positions.
inline std::int32_t round_half(double v) { return trunc_int32(v + 0.5); }

} // namespace hop
