// hop-asnconv OUT CSV...: compiles CSV rows of address ranges, AS numbers and organisation
// names into the AS table file that the program reads. The file is written beside OUT under
// a temporary name and renamed over it, so a failed run leaves an older table as it was.

#include <cstdio>
#include <string>
#include <vector>

#include "asn/as_csv.h"
#include "base/file_bytes.h"

namespace {

constexpr std::uint64_t csv_max_size = std::uint64_t{1} << 30;

int usage() {
    std::fputs("usage: hop-asnconv OUT.table IN.csv...\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string out = argv[1];
    std::vector<hop::as_range> ranges;
    for (int i = 2; i < argc; ++i) {
        const std::string in = argv[i];
        hop::byte_buffer bytes;
        if (hop::read_file_bytes(in, csv_max_size, bytes) != hop::file_status::ok) {
            std::fprintf(stderr, "hop-asnconv: can't read %s\n", in.c_str());
            return 1;
        }
        hop::as_csv_result rows = hop::parse_as_csv({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        if (!rows.error.empty()) {
            std::fprintf(stderr, "hop-asnconv: %s, %s\n", in.c_str(), rows.error.c_str());
            return 1;
        }
        ranges.insert(ranges.end(), std::make_move_iterator(rows.ranges.begin()),
                      std::make_move_iterator(rows.ranges.end()));
    }
    const std::size_t rows = ranges.size();
    hop::as_compile_result table = hop::compile_as_table(std::move(ranges));
    if (!table.error.empty()) {
        std::fprintf(stderr, "hop-asnconv: %s\n", table.error.c_str());
        return 1;
    }
    const std::string temporary = out + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    bool written = f && std::fwrite(table.bytes.data(), 1, table.bytes.size(), f) == table.bytes.size();
    if (f) written = std::fclose(f) == 0 && written;
    if (!written || std::rename(temporary.c_str(), out.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "hop-asnconv: can't write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %zu rows (%zu began inside another), %zu bytes\n", out.c_str(), rows, table.overlaps,
                table.bytes.size());
    return 0;
}
