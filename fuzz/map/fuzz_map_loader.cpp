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
        const std::int32_t n =
            static_cast<std::int32_t>((std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                                      (std::uint32_t{data[2]} << 8) | std::uint32_t{data[3]});
        if (n == 32 || n == 256) expected = n;
    }
    hop::map_level level;
    quiet_progress progress;
    const auto status = hop::read_map_bytes(std::span<const std::uint8_t>(data, size), expected, level, progress);
    if (status == hop::map_file_status::loaded) {
        // The blocks the loader hands out fit together as the renderer will walk them, and
        // hold every point the file's counts name.
        if (!level.consistent() ||
            level.cell_count() != static_cast<std::size_t>(expected) * static_cast<std::size_t>(expected))
            std::abort();
        if (level.point_starts.back() != level.point_store.size()) std::abort();
        if (level.cell_size < 1 || level.cell_size > hop::max_cell_size) std::abort();
    } else if (level.cell_count() != 0 || !level.point_store.empty()) {
        std::abort();
    }
    return 0;
}
