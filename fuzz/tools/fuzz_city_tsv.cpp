// Feeds arbitrary bytes to the city dump reader and writes the lines of what it accepts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "city_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const hop::city_table_t table = hop::parse_city_tsv(reinterpret_cast<const char*>(data), size);
    for (const hop::city_row_t& c : hop::select_cities(table.rows, {50, 1.0})) {
        const std::string line = hop::format_city_line(c);
        if (line.empty() || line.back() != '\n') __builtin_trap();
    }
    return 0;
}
