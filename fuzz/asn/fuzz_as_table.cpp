// The AS table reader on any bytes: a table that loads answers look-ups from its own ranges
// and names only, and a table that does not load is left empty.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "asn/as_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hop::as_table table;
    const std::string error = table.load({data, size}, "fuzz");
    if (!error.empty()) {
        if (table.ipv4_ranges() + table.ipv6_ranges() != 0) std::abort();
        return 0;
    }
    // Addresses from the input's own bytes, and the edges of the space.
    std::uint32_t probes[8] = {0, 0xffffffffu, 0x0a000000u, 0xc0000201u};
    for (std::size_t i = 0; i < 4 && 4 * i + 4 <= size; ++i)
        probes[4 + i] = std::uint32_t{data[4 * i]} << 24 | std::uint32_t{data[4 * i + 1]} << 16 |
                        std::uint32_t{data[4 * i + 2]} << 8 | data[4 * i + 3];
    for (const std::uint32_t p : probes) {
        const auto as = table.as_of(
            hop::ip_address::from_octets(static_cast<std::uint8_t>(p >> 24), static_cast<std::uint8_t>(p >> 16),
                                         static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)));
        if (as)
            for (const char c : as->organisation)
                if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    std::array<std::uint8_t, 16> six{};
    for (std::size_t i = 0; i < 16 && i < size; ++i) six[i] = data[size - 1 - i];
    for (const auto& a : {six, std::array<std::uint8_t, 16>{}}) {
        const auto as = table.as_of_ipv6(a);
        if (as)
            for (const char c : as->organisation)
                if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    return 0;
}
