// Any byte string as a map file: the reader must give a status, never read past the buffer
// or allocate beyond what the buffer can describe.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "map/map_loader.h"

namespace {
struct quiet_progress : hop::load_progress {
    void progress_stage(std::string_view) override {}
    void progress_range(int, int) override {}
    void progress_step(int) override {}
    void show_error(std::string_view) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Expect the grid size the input names when it is one of the three, so that inputs
    // reach the cell records of every level.
    std::int32_t expected = 4;
    if (size >= 4) {
        const std::int32_t n = static_cast<std::int32_t>((std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                                                         (std::uint32_t{data[2]} << 8) | std::uint32_t{data[3]});
        if (n == 32 || n == 256) expected = n;
    }
    hop::map_level level;
    quiet_progress progress;
    const auto status = hop::read_map_bytes(std::vector<std::uint8_t>(data, data + size), expected, level, progress);
    if (status == hop::map_file_status::loaded) {
        // Everything the loader hands out lies inside the bytes it keeps, as the renderer
        // will walk it.
        const std::uint8_t* begin = level.point_store.data();
        const std::uint8_t* end = begin + level.point_store.size();
        for (const hop::map_cell& cell : level.cells) {
            for (std::int32_t p = 0; p < cell.polyline_count; ++p) {
                const std::int32_t n = cell.point_counts[p];
                if (n == 0) continue;
                const std::uint8_t* points = cell.polylines[p];
                if (points < begin || points > end || static_cast<std::size_t>(end - points) < 2u * static_cast<std::size_t>(n))
                    std::abort();
            }
        }
    }
    return 0;
}
