// hop-cityconv: writes the three city files from a tab-separated city dump.
//   hop-cityconv [--list K=LIMIT,SPACING]... INPUT.tsv OUTDIR
// List K (1 to 3) goes to OUTDIR/cities.file.K; LIMIT cities at most, SPACING degrees apart.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "city_table.h"
#include "file_io.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: hop-cityconv [--list K=LIMIT,SPACING]... INPUT.tsv OUTDIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Largest cities with room between them: a few hundred for the whole-world map, a few
    // thousand for the closer views, more again for the deepest level.
    hop::selection_t lists[3] = {{300, 2.5}, {3000, 0.5}, {15000, 0.15}};
    std::string input, outdir;
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--list" && a + 1 < argc) {
            unsigned k = 0;
            std::size_t limit = 0;
            double spacing = 0;
            if (std::sscanf(argv[++a], "%u=%zu,%lf", &k, &limit, &spacing) != 3 || k < 1 || k > 3 || spacing < 0)
                return usage();
            lists[k - 1] = {limit, spacing};
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (input.empty()) {
            input = arg;
        } else if (outdir.empty()) {
            outdir = arg;
        } else {
            return usage();
        }
    }
    if (input.empty() || outdir.empty()) return usage();

    std::string bytes, error;
    if (!hop::read_whole_file(input, bytes, error)) {
        std::fprintf(stderr, "hop-cityconv: %s\n", error.c_str());
        return 1;
    }
    hop::city_table_t table = hop::parse_city_tsv(bytes.data(), bytes.size());
    if (!table.error.empty()) {
        std::fprintf(stderr, "hop-cityconv: %s:%zu: %s\n", input.c_str(), table.error_line, table.error.c_str());
        return 1;
    }
    std::size_t unusable = 0;
    for (const hop::city_row_t& c : table.rows) unusable += hop::city_name_token(c.name).empty() ? 1 : 0;
    std::printf("%s: %zu cities, %zu with names that are not plain ASCII (left out)\n", input.c_str(),
                table.rows.size(), unusable);

    for (int k = 0; k < 3; ++k) {
        std::string text;
        std::vector<hop::city_row_t> chosen = hop::select_cities(table.rows, lists[k]);
        for (const hop::city_row_t& c : chosen) text += hop::format_city_line(c);
        const std::string path = outdir + "/cities.file." + std::to_string(k + 1);
        if (!hop::write_whole_file(path, text.data(), text.size(), error)) {
            std::fprintf(stderr, "hop-cityconv: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s: %zu cities (at most %zu, %.2f degrees apart), smallest population %lld, %zu bytes\n",
                    path.c_str(), chosen.size(), lists[k].limit, lists[k].spacing,
                    chosen.empty() ? 0LL : static_cast<long long>(chosen.back().population), text.size());
    }
    return 0;
}
