// Any byte string as a city file: every city read keeps a bounded name and a position on the
// earth.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "map/city_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<hop::city_t> cities;
    hop::read_city_list(reinterpret_cast<const char*>(data), size, cities);
    for (std::size_t i = 0; i < cities.size(); ++i) {
        const hop::city_t& c = cities[i];
        if (c.name.empty() || c.name.size() > hop::city_name_max) std::abort();
        if (c.x < 0 || c.x > 65536 || c.y < 0 || c.y > 65536) std::abort();
        if (!hop::on_the_earth(c.latitude, c.longitude)) std::abort();
        if (c.next != (i + 1 < cities.size() ? &cities[i + 1] : nullptr)) std::abort();
    }
    return 0;
}
