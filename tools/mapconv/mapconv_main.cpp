// hop-mapconv: turns `gmt coast -M` dumps into one map file.
//   hop-mapconv --grid N [--cell S] --out FILE DUMP...

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_io.h"
#include "gmt_dump.h"
#include "map_grid.h"

namespace {

// Returns the exit status for bad arguments, so main can return the call directly; failures while
// working exit with 1.
int usage() {
    std::fprintf(stderr, "usage: hop-mapconv --grid N [--cell S] --out FILE DUMP...\n");
    return 2;
}

// Accepts only a whole number in low .. high, and leaves value unchanged otherwise. Text such as
// "12x" or "" is refused, and strtol's saturated result for an overlong number fails the range
// test.
bool parse_int(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Zero marks a missing --grid, as parse_int accepts nothing below 1 for it.
    int grid_size = 0;
    int cell_size = 256;
    std::string out_path;
    std::vector<std::string> inputs;
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--grid" && a + 1 < argc) {
            if (!parse_int(argv[++a], 1, 4096, grid_size)) return usage();
        } else if (arg == "--cell" && a + 1 < argc) {
            if (!parse_int(argv[++a], 1, 256, cell_size)) return usage();
        } else if (arg == "--out" && a + 1 < argc) {
            out_path = argv[++a];
        } else if (!arg.empty() && arg[0] == '-') {
            // An option without its value also ends here: a final --grid fails the a + 1 test
            // above and still starts with a dash.
            return usage();
        } else {
            inputs.push_back(arg);
        }
    }
    if (grid_size == 0 || out_path.empty() || inputs.empty()) return usage();

    hop::map_grid_t grid = hop::make_grid(grid_size, cell_size);
    std::size_t lines_in = 0, points_in = 0;
    // Every dump goes into the same grid, and the output is written only after all have parsed, so
    // a bad dump leaves an existing map file untouched.
    for (const std::string& path : inputs) {
        std::string bytes, error;
        if (!hop::read_whole_file(path, bytes, error)) {
            std::fprintf(stderr, "hop-mapconv: %s\n", error.c_str());
            return 1;
        }
        hop::gmt_dump_t dump = hop::parse_gmt_dump(bytes.data(), bytes.size());
        if (!dump.error.empty()) {
            std::fprintf(stderr, "hop-mapconv: %s:%zu: %s\n", path.c_str(), dump.error_line, dump.error.c_str());
            return 1;
        }
        for (const hop::geo_polyline& line : dump.polylines) {
            hop::add_polyline(grid, line);
            ++lines_in;
            points_in += line.size();
        }
    }

    // Joining waits for the last dump so that pieces from different dumps can meet.
    hop::join_polylines(grid);
    std::vector<std::uint8_t> file = hop::encode_map_file(grid);
    std::string error;
    if (!hop::write_whole_file(out_path, file.data(), file.size(), error)) {
        std::fprintf(stderr, "hop-mapconv: %s\n", error.c_str());
        return 1;
    }
    // The encoded bytes are decoded again to count what is stored. These totals can differ from
    // the input's, since cell edges add points and split lines, while rounding drops points and
    // joining merges lines.
    hop::map_file_summary_t sum = hop::decode_map_file(file.data(), file.size());
    std::printf("%s: %zu polylines, %zu points in; %zu cells of %d with lines, %zu polylines, %zu points, %zu bytes\n",
                out_path.c_str(), lines_in, points_in, sum.cells_with_lines, grid_size * grid_size, sum.polylines,
                sum.points, file.size());
    return 0;
}
