// A GeoIP database of any bytes, opened through a memory file as a file of that content:
// libmaxminddb checks the file, and what geoip_lookup answers is a position on the earth with
// texts free of control characters.

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "geoip/geoip_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("fuzz_geoip", 0);
    if (fd < 0) return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        hop::geoip_database db;
        if (db.open(path).empty()) {
            for (const std::uint32_t p : {0x00000000u, 0xc6336407u, 0x08080808u, 0xffffffffu, 0x0a000001u}) {
                const auto place = db.geoip_lookup(
                    hop::ip_address::from_octets(static_cast<std::uint8_t>(p >> 24), static_cast<std::uint8_t>(p >> 16),
                                                 static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)));
                if (!place) continue;
                if (!(std::fabs(place->latitude) <= 90) || !(std::fabs(place->longitude) <= 180)) std::abort();
                for (const char c : place->city + place->country)
                    if (static_cast<unsigned char>(c) < 0x20) std::abort();
            }
        }
    }
    close(fd);
    return 0;
}
