// The home position comes from the command line and the settings file, so it may hold
// anything. Whatever the bytes: a reading gives a position on the earth or a message, never
// both and never neither, and a position read writes back to a text that reads to the same
// degrees.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "map/coordinate.h"
#include "placement/home_position.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const hop::home_reading r = hop::read_home_position(text);
    if (r.home.has_value() == !r.error.empty()) std::abort();
    if (!r.home) return 0;
    if (!hop::on_the_earth(r.home->latitude, r.home->longitude)) std::abort();
    const hop::home_reading again = hop::read_home_position(hop::home_position_text(*r.home));
    if (!again.home || again.home->latitude != r.home->latitude || again.home->longitude != r.home->longitude)
        std::abort();
    return 0;
}
