// IPv6 prefix look-ups of the location table against libmaxminddb on the same prefixes with
// the same answers, in one run. The routes lie in 2000::/3 at the lengths IPv6 routes are
// mostly given, whole nibbles from /32 to /64 (about half of them /48); a networks cache
// holds one line a route, its prefix named as the cache files name IPv6 prefixes
// (ip6_prefix.h), shorter routes first. The same routes go into a MaxMind DB file written
// here (an IPv6 tree of 32-bit records, a map of "lat" and "lon" for each route). The
// addresses asked for lie in random routes; both sides are asked for the same addresses,
// their answers compared, and timed: the table's find_entry against MMDB_lookup_sockaddr and
// the two MMDB_get_value calls that give the position.
// Usage: bench_prefix6 [ROUTES]   (default 200,000)

#include <arpa/inet.h>
#include <maxminddb.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "location/cache_readers.h"
#include "location/ip6_prefix.h"

namespace {

using clock_type = std::chrono::steady_clock;
using bytes16 = std::array<std::uint8_t, 16>;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct route {
    bytes16 base; // the bits past the length zero
    int length;   // 32 to 64, a multiple of 4
    // Whole degrees and minutes without a sign. The cache line prints them as they are and the
    // database gets the doubles computed from them, so both sides start from the same position.
    int lat_d, lat_m, lon_d, lon_m;
    bool south, west;
    double latitude() const { return (south ? -1 : 1) * (lat_d + lat_m / 60.0); }
    double longitude() const { return (west ? -1 : 1) * (lon_d + lon_m / 60.0); }
};

// Of 100 equally likely draws, 50 give /48, 15 each /32 and /56, and 10 /64. The last 10 are
// shared by /36, /40 and /44, drawn as 9 to 11 nibbles.
int draw_length(std::mt19937& rng) {
    const int p = std::uniform_int_distribution<int>(0, 99)(rng);
    if (p < 50) return 48;
    if (p < 65) return 32;
    if (p < 80) return 56;
    if (p < 90) return 64;
    return std::uniform_int_distribution<int>(9, 11)(rng) * 4; // 36, 40, 44
}

// Bit 0 is the top bit of the first byte, the order in which a prefix is read. Bit 10 is in byte
// 1, shifted down by 5.
int bit_of(const bytes16& b, int bit) { return (b[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1; }

// ---- A MaxMind DB file of IPv6 routes: a binary tree over the 128 address bits ----

struct tree_writer6 {
    // A record holds this marker, a data offset with data_flag set, or a plain node index. The
    // marker has the flag's bit set as well, so code that tells the three apart must test for
    // `empty` first.
    static constexpr std::uint64_t empty = ~std::uint64_t{0};
    static constexpr std::uint64_t data_flag = std::uint64_t{1} << 62;
    // Node 0 is the root and exists from the start, so a tree without routes is still valid.
    // Children are named by index, which stays good when the vector grows.
    std::vector<std::array<std::uint64_t, 2>> nodes{{empty, empty}};
    std::string data;

    static void put_be(std::string& out, std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    // The control byte has the type in its top three bits (2, a UTF-8 string) and the length in
    // the lower five, so "lat" starts with 0x43. Lengths from 29 up need extra size bytes in this
    // format, so texts passed here must be 28 bytes or shorter.
    static void put_key(std::string& out, const char* key) {
        out += static_cast<char>((2 << 5) | std::strlen(key));
        out += key;
    }
    // Type 3 with size 8 gives the control byte 0x68. The bits are copied into an integer so that
    // put_be can write them big-endian whatever the host's byte order.
    static void put_double(std::string& out, double d) {
        out += static_cast<char>((3 << 5) | 8);
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        put_be(out, bits, 8);
    }
    // Appends a map of two pairs, 27 bytes in all, and returns where it starts. The first route
    // gets offset 0, the second 27, each with data_flag set, ready to be passed to insert.
    std::uint64_t add_data(double lat, double lon) {
        const std::uint64_t at = data.size();
        data += static_cast<char>((7 << 5) | 2);
        put_key(data, "lat");
        put_double(data, lat);
        put_key(data, "lon");
        put_double(data, lon);
        return at | data_flag;
    }
    // Routes come shortest first: a longer one splits the record of a shorter one it lies in.
    void insert(const bytes16& base, int length, std::uint64_t value) {
        std::size_t node = 0;
        for (int bit = 0; bit < length; ++bit) {
            const int side = bit_of(base, bit);
            // The last bit's record is simply overwritten: a repeated route takes the later data,
            // and a shorter route arriving after a longer one would cut off the longer one's
            // subtree.
            if (bit + 1 == length) {
                nodes[node][static_cast<std::size_t>(side)] = value;
                return;
            }
            std::uint64_t next = nodes[node][static_cast<std::size_t>(side)];
            // A missing child and a data record are handled alike: the new node starts with the
            // old record on both sides, so addresses beside the longer route keep their earlier
            // answer. A lone /48 inside a /32 adds 16 nodes this way.
            if (next == empty || (next & data_flag) != 0) {
                // push_back may move the nodes, so `next` is a copy and the parent's record is
                // looked up again afterwards rather than held by reference.
                nodes.push_back({next, next});
                next = nodes.size() - 1;
                nodes[node][static_cast<std::size_t>(side)] = next;
            }
            node = static_cast<std::size_t>(next);
        }
    }
    std::string file() const {
        const std::uint64_t count = nodes.size();
        std::string out;
        // Two 4-byte records a node, the 16-byte separator, the data, and room for the metadata.
        out.reserve(count * 8 + 16 + data.size() + 512);
        for (const auto& n : nodes)
            for (const std::uint64_t r : n) {
                // In the file, a record equal to the node count means no data, a smaller one is a
                // node, and a larger one is a data offset plus the count plus 16. With 1,000
                // nodes, offset 27 is written as 1043.
                const std::uint64_t v = r == empty ? count : (r & data_flag) ? (r & ~data_flag) + count + 16 : r;
                put_be(out, v, 4);
            }
        out.append(16, '\0');
        out += data;
        // Readers find the metadata by searching for this marker near the end of the file, so the
        // metadata has to follow it directly.
        out += "\xAB\xCD\xEFMaxMind.com";
        std::string meta;
        // A map of nine pairs. The number must be changed along with the entries below, or the
        // decoder reads too few or too many.
        meta += static_cast<char>((7 << 5) | 9);
        // Types up to 7 fit in the control byte. Higher ones leave its type bits zero and put type
        // - 7 in a second byte, so the 8-byte build_epoch of type 9 starts with 0x08 0x02.
        const auto put_uint = [&](const char* key, int type, std::uint64_t v, int bytes) {
            put_key(meta, key);
            if (type <= 7) {
                meta += static_cast<char>((type << 5) | bytes);
            } else {
                meta += static_cast<char>(bytes);
                meta += static_cast<char>(type - 7);
            }
            put_be(meta, v, bytes);
        };
        put_uint("node_count", 6, count, 4);
        // Must agree with the 4 bytes that each record takes above, just as ip_version must agree
        // with a tree walked over 128 bits.
        put_uint("record_size", 5, 32, 2);
        put_uint("ip_version", 5, 6, 2);
        put_key(meta, "database_type");
        // Keys and string values are encoded alike, so put_key serves for both.
        put_key(meta, "Bench-Routes6");
        put_key(meta, "languages");
        // An array of one element. Arrays are type 11, so the type goes in the second byte as 4.
        meta += static_cast<char>(1);
        meta += static_cast<char>(11 - 7);
        put_key(meta, "en");
        put_uint("binary_format_major_version", 5, 2, 2);
        put_uint("binary_format_minor_version", 5, 0, 2);
        put_uint("build_epoch", 9, 1798761600, 8);
        put_key(meta, "description");
        meta += static_cast<char>((7 << 5) | 1);
        put_key(meta, "en");
        put_key(meta, "routes");
        out += meta;
        return out;
    }
};

void write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t wanted = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    std::mt19937 rng(20270101);
    std::uniform_int_distribution<int> byte(0, 255), d90(0, 89), d180(0, 179), d60(0, 59), coin(0, 1);

    std::vector<route> routes(wanted);
    for (route& r : routes) {
        r.length = draw_length(rng);
        for (auto& b : r.base) b = static_cast<std::uint8_t>(byte(rng));
        // Keeps the low five bits and forces the top three to 001, so the first byte lies between
        // 0x20 and 0x3f.
        r.base[0] = static_cast<std::uint8_t>(0x20 | (r.base[0] & 0x1f)); // 2000::/3
        // Clears the bits past the length. The address step further down relies on this, as it
        // only ever sets bits in a copy of the base.
        for (int bit = r.length; bit < 128; ++bit)
            r.base[static_cast<std::size_t>(bit / 8)] &= static_cast<std::uint8_t>(~(0x80 >> (bit % 8)));
        r.lat_d = d90(rng), r.lat_m = d60(rng), r.lon_d = d180(rng), r.lon_m = d60(rng);
        r.south = coin(rng) != 0, r.west = coin(rng) != 0;
    }
    // Shortest first is what tree.insert needs. The stable sort also fixes the order of equal
    // routes, and both the cache file and the tree are written in that one order.
    std::stable_sort(routes.begin(), routes.end(), [](const route& a, const route& b) { return a.length < b.length; });

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hop_bench_prefix6_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string networks = (dir / "networks.cache").string(), mmdb_path = (dir / "routes.mmdb").string();
    {
        std::string text;
        tree_writer6 tree;
        std::size_t n = 0;
        char line[160];
        for (const route& r : routes) {
            const std::string name = hop::ip6_prefix_name(hop::ip_address::from_bytes(r.base), r.length);
            std::snprintf(line, sizeof line, "%s %d %d%c %d %d%c net%zu\n", name.c_str(), r.lat_d, r.lat_m,
                          r.south ? 'S' : 'N', r.lon_d, r.lon_m, r.west ? 'W' : 'E', n++);
            text += line;
            tree.insert(r.base, r.length, tree.add_data(r.latitude(), r.longitude()));
        }
        write_file(networks, text);
        write_file(mmdb_path, tree.file());
    }

    hop::location_table table;
    hop::silent_load_progress ui;
    hop::load_networks_cache(table, networks, ui);
    MMDB_s mmdb;
    // The database is mapped into memory. The comparison pass below goes through the same look-ups
    // before the timed ones, so first-touch page loads fall mostly outside the clock.
    if (const int status = MMDB_open(mmdb_path.c_str(), MMDB_MODE_MMAP, &mmdb); status != MMDB_SUCCESS) {
        std::fprintf(stderr, "MMDB_open: %s\n", MMDB_strerror(status));
        return 1;
    }

    // The addresses: a random one inside a random route, made before the clocks start.
    constexpr std::size_t lookups = 2000000;
    // Each address is kept in the form its side takes, so neither side pays for a conversion while
    // timed.
    std::vector<hop::ip_address> addresses(lookups);
    std::vector<sockaddr_in6> sockaddrs(lookups);
    std::uniform_int_distribution<std::size_t> pick(0, routes.size() - 1);
    for (std::size_t i = 0; i < lookups; ++i) {
        const route& r = routes[pick(rng)];
        // The address may also lie in a longer route nested in this one. The expected answer is
        // then the longer route's, so the sides are compared with each other and not with `r`.
        bytes16 a = r.base;
        for (int bit = r.length; bit < 128; ++bit)
            if (coin(rng) != 0) a[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        addresses[i] = hop::ip_address::from_bytes(a);
        sockaddrs[i] = sockaddr_in6{};
        sockaddrs[i].sin6_family = AF_INET6;
        std::memcpy(&sockaddrs[i].sin6_addr, a.data(), a.size());
    }

    std::size_t mismatches = 0, found_both = 0;
    const auto mmdb_position = [&](std::size_t i, double& lat, double& lon) {
        int error = 0;
        MMDB_lookup_result_s result =
            MMDB_lookup_sockaddr(&mmdb, reinterpret_cast<const sockaddr*>(&sockaddrs[i]), &error);
        // An address without a route is no error to the library; it reports success with
        // found_entry false, so both have to be checked.
        if (error != MMDB_SUCCESS || !result.found_entry) return false;
        MMDB_entry_data_s value;
        if (MMDB_get_value(&result.entry, &value, "lat", nullptr) != MMDB_SUCCESS || !value.has_data) return false;
        lat = value.double_value;
        if (MMDB_get_value(&result.entry, &value, "lon", nullptr) != MMDB_SUCCESS || !value.has_data) return false;
        lon = value.double_value;
        return true;
    };
    const auto table_position = [&](std::size_t i, double& lat, double& lon) {
        const hop::entry_t* e = table.find_entry(addresses[i]);
        if (e == nullptr) return false;
        // The sign comes from the hemisphere letter, which turns the entry into the signed degrees
        // stored in the database: 51 30S becomes -51.5.
        lat = e->lat_hemisphere[0] == 'S' ? -e->latitude : e->latitude;
        lon = e->lon_hemisphere[0] == 'W' ? -e->longitude : e->longitude;
        return true;
    };
    for (std::size_t i = 0; i < lookups; ++i) {
        double a = 0, b = 0, c = 0, d = 0;
        const bool in_table = table_position(i, a, b), in_mmdb = mmdb_position(i, c, d);
        // A route found by one side alone is a mismatch. Positions may differ by rounding, hence
        // the tolerance, which is far below one minute (about 0.0167 degrees), the smallest step
        // between routes.
        if (in_table != in_mmdb || (in_table && (std::fabs(a - c) > 1e-9 || std::fabs(b - d) > 1e-9))) ++mismatches;
        found_both += in_table && in_mmdb;
    }

    // The times start high so that the first round replaces them. `sink` collects the positions
    // and is printed as the checksum, which keeps the compiler from removing the look-ups.
    double table_s = 1e9, mmdb_s = 1e9, sink = 0;
    // The sides take turns and the faster of two rounds counts, so a passing disturbance in one
    // round doesn't decide the result.
    for (int round = 0; round < 2; ++round) {
        auto t0 = clock_type::now();
        for (std::size_t i = 0; i < lookups; ++i) {
            double lat = 0, lon = 0;
            if (table_position(i, lat, lon)) sink += lat + lon;
        }
        table_s = std::min(table_s, seconds_since(t0));
        t0 = clock_type::now();
        for (std::size_t i = 0; i < lookups; ++i) {
            double lat = 0, lon = 0;
            if (mmdb_position(i, lat, lon)) sink += lat + lon;
        }
        mmdb_s = std::min(mmdb_s, seconds_since(t0));
    }
    // Releases the mapping, so mmdb_position must not be called past this point.
    MMDB_close(&mmdb);

    std::printf("%zu IPv6 routes (%zu prefixes in the table)\n", routes.size(), table.size());
    std::printf("%zu addresses, %zu found by both, %zu answers differ (checksum %.0f)\n", lookups, found_both,
                mismatches, sink);
    std::printf("location table  %8.1f M lookups/s\n", lookups / table_s / 1e6);
    std::printf("libmaxminddb    %8.1f M lookups/s\n", lookups / mmdb_s / 1e6);
    // Both sides did the same number of look-ups, so the ratio of times is the ratio of speeds:
    // 0.50 s against 0.08 s prints 6.25x.
    std::printf("table / libmaxminddb: %.2fx (goal >= 5x: %s)\n", mmdb_s / table_s,
                mmdb_s / table_s >= 5 ? "met" : "NOT met");
    std::filesystem::remove_all(dir);
    // The exit status depends on the answers alone; a missed speed goal is printed but still
    // returns 0.
    return mismatches == 0 ? 0 : 1;
}
