// Any byte string as a city file: every city read keeps a bounded name (and country and
// region) and a position on the earth, and the list reader (which reads common lines at once)
// gives what read_city gives reading field by field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "map/city_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<hop::city_t> cities;
    hop::city_place_store places;
    const int skipped = hop::read_city_list(text, size, cities, &places);
    const auto place_text = [](const hop::city_t& c) {
        return c.place == nullptr ? std::string() : c.place->country + "\n" + c.place->region;
    };
    for (std::size_t i = 0; i < cities.size(); ++i) {
        const hop::city_t& c = cities[i];
        if (c.name.empty() || c.name.size() > hop::city_name_max) std::abort();
        if (c.x < 0 || c.x > 65536 || c.y < 0 || c.y > 65536) std::abort();
        if (!hop::on_the_earth(c.latitude, c.longitude)) std::abort();
        if (c.next != (i + 1 < cities.size() ? &cities[i + 1] : nullptr)) std::abort();
        if (c.place != nullptr && (c.place->country.empty() || c.place->country.size() > hop::city_name_max ||
                                   c.place->region.size() > hop::city_name_max))
            std::abort();
    }
    hop::city_place_store field_places;
    hop::text_scanner in(text, size);
    std::size_t at = 0;
    int bad = 0;
    for (;;) {
        hop::city_t c;
        const hop::city_read_status status = hop::read_city(in, c, &field_places);
        if (status == hop::city_read_status::end_of_file) break;
        if (status == hop::city_read_status::bad_coordinate) {
            ++bad;
            continue;
        }
        if (at == cities.size()) std::abort();
        const hop::city_t& got = cities[at++];
        if (got.name != c.name || std::memcmp(&got.latitude, &c.latitude, sizeof c.latitude) != 0 ||
            std::memcmp(&got.longitude, &c.longitude, sizeof c.longitude) != 0 || got.x != c.x || got.y != c.y ||
            place_text(got) != place_text(c))
            std::abort();
    }
    if (at != cities.size() || bad != skipped) std::abort();
    return 0;
}
