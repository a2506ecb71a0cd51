// A hop's location text read back for the override dialog. The text comes from trace files as
// well as from the program, so it may be anything. Whatever the bytes, a text that is taken
// gives fields the dialog's own check lets through, halves that are the text's two sides of
// its comma, and a position that, written again as a location text, reads back to itself.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "location/location_override.h"
#include "location/location_text.h"

namespace {

void check_field(const std::string& field, hop::coordinate_axis axis) {
    if (field.empty() || !hop::check_coordinate_field(field, axis)) std::abort();
    if (hop::coordinate_text(field) != field && field.find_first_of("0123456789") != std::string::npos) std::abort();
}

// The magnitude of a field that passed the check: digits and at most one '.'.
double value_of(const std::string& field) {
    const std::string text = field == "." ? "0" : field;
    return std::strtod(text.c_str(), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto shown = hop::parse_location_text(text);
    if (!shown) return 0;

    check_field(shown->latitude, hop::coordinate_axis::latitude);
    check_field(shown->longitude, hop::coordinate_axis::longitude);
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos || shown->latitude_half != text.substr(0, comma)) std::abort();
    const std::string_view rest = text.substr(comma + 1);
    if (rest.size() < shown->longitude_half.size() ||
        rest.substr(rest.size() - shown->longitude_half.size()) != shown->longitude_half)
        std::abort();
    if (shown->latitude_half.find(shown->latitude) == std::string::npos) std::abort();
    if (shown->longitude_half.find(shown->longitude) == std::string::npos) std::abort();

    // The program's own text of that position is taken too, with the same hemispheres and the
    // magnitudes to hundredths.
    hop::entry_t e;
    e.latitude = value_of(shown->latitude);
    e.longitude = value_of(shown->longitude);
    std::strcpy(e.lat_hemisphere, shown->north ? hop::north_word : hop::south_word);
    std::strcpy(e.lon_hemisphere, shown->east ? hop::east_word : hop::west_word);
    const auto again = hop::parse_location_text(hop::location_text(e));
    if (!again || again->north != shown->north || again->east != shown->east) std::abort();
    // "%8.2f" rounds to hundredths: at most half of one away.
    if (std::fabs(value_of(again->latitude) - e.latitude) > 0.005 + 1e-9) std::abort();
    if (std::fabs(value_of(again->longitude) - e.longitude) > 0.005 + 1e-9) std::abort();
    return 0;
}
