// The AS table at scale: the installed table when its path is given (bench_asn FILE), else a
// table of 500,000 random IPv4 ranges (the size of the public tables) compiled in memory.
// Prints the load time and the look-ups per second of 10,000,000 random addresses, next to a
// std::map holding the same ranges, run on the same addresses in the same run; the two must
// give the same answers.

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "asn/as_csv.h"
#include "asn/as_table.h"
#include "base/file_bytes.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The fixed seed gives the same table on every run. Ranges come out in ascending order and never
// overlap, since each one starts past the end of the one before.
std::vector<std::uint8_t> synthetic_table() {
    std::mt19937 rng(7);
    std::vector<hop::as_range> ranges;
    std::uint64_t at = 1 << 24;
    while (ranges.size() < 500000 && at < 0xe0000000u) {
        const std::uint64_t width = std::uint64_t{256} << (rng() % 6);
        hop::as_range r;
        const std::uint64_t last = at + width - 1;
        for (int i = 0; i < 4; ++i) {
            r.first[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(at >> (24 - 8 * i));
            r.last[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(last >> (24 - 8 * i));
        }
        r.number = static_cast<std::uint32_t>(rng() % 70000);
        r.organisation = "Organisation " + std::to_string(r.number);
        ranges.push_back(std::move(r));
        // About one range in four is followed by a gap of 0 to 63 blocks of 256 addresses, so some
        // look-ups inside the covered span miss.
        at = last + 1 + (rng() % 4 == 0 ? 256 * (rng() % 64) : 0);
    }
    return hop::compile_as_table(std::move(ranges)).bytes;
}

} // namespace

int main(int argc, char** argv) {
    hop::byte_buffer file;
    std::vector<std::uint8_t> bytes;
    std::string name = "synthetic";
    if (argc > 1) {
        name = argv[1];
        if (hop::read_file_bytes(name, hop::as_table_max_size, file) != hop::file_status::ok) {
            std::fprintf(stderr, "can't read %s\n", argv[1]);
            return 1;
        }
        bytes.assign(file.begin(), file.end());
    } else {
        bytes = synthetic_table();
    }

    hop::as_table table;
    // Only the load is timed; reading the file or compiling the synthetic table is already done.
    const auto t_load = clock_type::now();
    const std::string error = table.load(bytes, name);
    const double load_s = seconds_since(t_load);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("table %s: %zu IPv4 ranges, %zu bytes, checked and loaded in %.2f ms\n", name.c_str(),
                table.ipv4_ranges(), bytes.size(), load_s * 1e3);

    // The reference: the same ranges in a std::map by first address.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> reference; // first -> last, AS
    {
        // The ranges are read back from the file's own IPv4 section.
        const std::uint8_t* p = bytes.data();
        // Counts, offsets and AS numbers are little-endian, put together byte by byte so that
        // neither the host's byte order nor alignment matters.
        auto le32 = [](const std::uint8_t* q) {
            return std::uint32_t{q[0]} | std::uint32_t{q[1]} << 8 | std::uint32_t{q[2]} << 16 |
                   std::uint32_t{q[3]} << 24;
        };
        // Addresses are stored big-endian; decoded to host integers, they sort in the map in
        // numeric order.
        auto be32 = [](const std::uint8_t* q) {
            return std::uint32_t{q[0]} << 24 | std::uint32_t{q[1]} << 16 | std::uint32_t{q[2]} << 8 | q[3];
        };
        // This must stay after the load has accepted the bytes, as nothing here compares the count
        // or the offsets with the size. Section entries are 16 bytes each from byte 32, so the
        // second starts at byte 48.
        const std::uint32_t sections = le32(p + 12);
        for (std::uint32_t s = 0; s < sections; ++s) {
            const std::uint8_t* e = p + 32 + 16 * s;
            if (e[0] != 4) continue;
            const std::uint8_t* r = p + le32(e + 8);
            // A record is 16 bytes: first address, last address, then the AS number at byte 8.
            for (std::uint32_t i = 0; i < le32(e + 4); ++i, r += 16)
                reference.emplace(be32(r), std::make_pair(be32(r + 4), le32(r + 8)));
        }
    }

    constexpr std::size_t n = 10000000;
    // The addresses are drawn before either clock starts, so both loops run over the same ones and
    // neither pays for the generator.
    std::mt19937 rng(42);
    std::vector<hop::ip_address> addresses(n);
    for (hop::ip_address& a : addresses) {
        const std::uint32_t v = static_cast<std::uint32_t>(rng());
        a = hop::ip_address::from_octets(static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                         static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
    }

    std::uint64_t sum_table = 0, found_table = 0;
    const auto t_table = clock_type::now();
    for (const hop::ip_address& a : addresses)
        if (const auto as = table.as_of(a)) {
            // Adding the name's length makes the timed loop use the organisation too, and printing
            // the sum later keeps the work from being optimised away.
            sum_table += as->number + as->organisation.size();
            ++found_table;
        }
    const double table_s = seconds_since(t_table);

    std::uint64_t sum_map = 0, found_map = 0;
    const auto t_map = clock_type::now();
    for (const hop::ip_address& a : addresses) {
        auto it = reference.upper_bound(a.host_order());
        if (it == reference.begin()) continue;
        --it;
        // The candidate ends before the address, which therefore lies in a gap.
        if (it->second.first < a.host_order()) continue;
        sum_map += it->second.second;
        ++found_map;
    }
    const double map_s = seconds_since(t_map);

    // The map holds no names, so its sum can't be compared with sum_table; this untimed pass adds
    // up the numbers alone.
    std::uint64_t sum_numbers = 0;
    for (const hop::ip_address& a : addresses)
        if (const auto as = table.as_of(a)) sum_numbers += as->number;
    // The counts are compared too, because a range numbered 0 adds nothing to either sum.
    if (found_map != found_table || sum_map != sum_numbers) {
        std::fprintf(stderr, "the table and the std::map disagree: %" PRIu64 " against %" PRIu64 " found\n",
                     found_table, found_map);
        return 1;
    }
    const double rate = static_cast<double>(n) / table_s / 1e6;
    std::printf("look-ups: %.1f M/s (goal >= 5 M/s), %" PRIu64 " of %zu found (check %" PRIu64 ")\n", rate, found_table,
                n, sum_table);
    // A ratio below 1 means the table was faster than the map.
    std::printf("std::map of the same ranges: %.1f M/s; table / map time ratio %.2f\n",
                static_cast<double>(n) / map_s / 1e6, table_s / map_s);
    return 0;
}
