// Feeds arbitrary bytes to the GMT dump reader and cuts whatever it accepts into a grid.

#include <cstddef>
#include <cstdint>

#include "gmt_dump.h"
#include "map_grid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const hop::gmt_dump_t dump = hop::parse_gmt_dump(reinterpret_cast<const char*>(data), size);
    hop::map_grid_t grid = hop::make_grid(4, 256);
    for (const hop::geo_polyline& line : dump.polylines) hop::add_polyline(grid, line);
    const auto file = hop::encode_map_file(grid);
    const hop::map_file_summary_t back = hop::decode_map_file(file.data(), file.size());
    if (!back.error.empty() || back.trailing_bytes != 0) __builtin_trap();
    return 0;
}
