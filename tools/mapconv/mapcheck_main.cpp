// hop-mapcheck: reads map files back and prints what each holds.
//   hop-mapcheck [--grid N] FILE...
// Exits non-zero when a file is incomplete, has bytes after its last cell, or (with --grid)
// has a different grid size.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_io.h"
#include "map_grid.h"

int main(int argc, char** argv) {
    int expected = 0;
    int status = 0;
    int files = 0;
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--grid" && a + 1 < argc) {
            expected = std::atoi(argv[++a]);
            continue;
        }
        ++files;
        std::string bytes, error;
        if (!hop::read_whole_file(arg, bytes, error)) {
            std::fprintf(stderr, "hop-mapcheck: %s\n", error.c_str());
            status = 1;
            continue;
        }
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        hop::map_file_summary_t sum = hop::decode_map_file(data, bytes.size());
        std::printf("%s: N %d, S %d, %zu cells with lines, %zu polylines, %zu points, %zu bytes", arg.c_str(),
                    sum.grid_size, sum.cell_size, sum.cells_with_lines, sum.polylines, sum.points, bytes.size());
        if (!sum.error.empty()) {
            std::printf(": BAD: %s", sum.error.c_str());
            status = 1;
        } else if (sum.trailing_bytes != 0) {
            std::printf(": BAD: %zu bytes after the last cell", sum.trailing_bytes);
            status = 1;
        } else if (expected != 0 && sum.grid_size != expected) {
            std::printf(": BAD: grid size is not %d", expected);
            status = 1;
        }
        std::printf("\n");
    }
    if (files == 0) {
        std::fprintf(stderr, "usage: hop-mapcheck [--grid N] FILE...\n");
        return 2;
    }
    return status;
}
