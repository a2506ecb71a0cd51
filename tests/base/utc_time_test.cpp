/*
 * Checks that system_clock time points become UTC text with three millisecond digits and a closing
 * Z, on both sides of 1970.
 */
#include "base/utc_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace hop {
namespace {

TEST(UtcTime, UtcWithMillisecondsAlsoBefore1970) {
    using std::chrono::milliseconds;
    struct row {
        std::int64_t ms; // since 1970 began, UTC
        const char* text;
    };
    // At -1 ms the seconds must round down, giving 23:59:59.999 of the day before; rounding toward
    // zero would stay in 1970.
    for (const row& r : std::vector<row>{{0, "1970-01-01T00:00:00.000Z"},
                                         {-1, "1969-12-31T23:59:59.999Z"},
                                         {951782400000, "2000-02-29T00:00:00.000Z"},
                                         {4102444799999, "2099-12-31T23:59:59.999Z"}}) {
        EXPECT_EQ(utc_time_text(std::chrono::system_clock::time_point{milliseconds(r.ms)}), r.text) << r.ms;
    }
}

} // namespace
} // namespace hop
