// Feeds arbitrary bytes to the map file checker; what it accepts must encode back unchanged.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "map_grid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hop::map_grid_t grid;
    const hop::map_file_summary_t sum = hop::decode_map_file(data, size, &grid);
    if (!sum.error.empty() || sum.cell_size < 1 || sum.cell_size > 256) return 0;
    const std::vector<std::uint8_t> again = hop::encode_map_file(grid);
    if (again.size() != size - sum.trailing_bytes) __builtin_trap();
    for (std::size_t k = 0; k < again.size(); ++k)
        if (again[k] != data[k]) __builtin_trap();
    return 0;
}
