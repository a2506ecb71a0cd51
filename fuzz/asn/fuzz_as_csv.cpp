// The AS CSV parser and the compiler on any text: what parses compiles into a table that
// loads, and the first address of every IPv4 row read is inside some range of it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "asn/as_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const hop::as_csv_result rows = hop::parse_as_csv({reinterpret_cast<const char*>(data), size});
    const hop::as_compile_result compiled = hop::compile_as_table(rows.ranges);
    if (!compiled.error.empty()) std::abort();
    hop::as_table table;
    if (!table.load(compiled.bytes, "fuzz").empty()) std::abort();
    for (const hop::as_range& r : rows.ranges) {
        if (r.family != hop::as_family::ipv4) continue;
        if (!table.as_of(hop::ip_address::from_octets(r.first[0], r.first[1], r.first[2], r.first[3]))) std::abort();
    }
    return 0;
}
