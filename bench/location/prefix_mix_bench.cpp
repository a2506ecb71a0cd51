// Prefix look-ups on a realistic mix of route lengths, against libmaxminddb on the same
// prefixes with the same answers, in one run. The routes are drawn as the internet's are
// spread: about 60% /24, 25% /20 to /23, 10% /16 to /19 and 5% longer (/25 to /32). A networks
// cache holds prefixes of whole parts, so a route is written as the part prefixes it covers (a
// /16 as one two-part line, a /22 as four three-part lines, a /30 as four addresses), shorter
// routes first so that a more specific route wins, as in the database. The same routes go
// into a MaxMind DB file written here (an IPv4 tree of 32-bit records, a map of "lat" and
// "lon" for each route). The addresses asked for lie in random routes, so most land on the
// three-part level; both sides are asked for the same addresses, their answers compared, and
// timed: the table's find_entry against MMDB_lookup_sockaddr and the two MMDB_get_value calls
// that give the position.
// Usage: bench_prefix_mix [LINES]   (default 1,000,000 cache lines)

#include <arpa/inet.h>
#include <maxminddb.h>
#include <netinet/in.h>

#include <algorithm>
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

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct route {
    std::uint32_t base; // host order, the bits past the length zero
    int length;         // 16 to 32
    int lat_d, lat_m, lat_s, lon_d, lon_m, lon_s;
    bool south, west;
    double latitude() const { return (south ? -1 : 1) * (lat_d + lat_m / 60.0 + lat_s / 3600.0); }
    double longitude() const { return (west ? -1 : 1) * (lon_d + lon_m / 60.0 + lon_s / 3600.0); }
};

int draw_length(std::mt19937& rng) {
    const int p = std::uniform_int_distribution<int>(0, 99)(rng);
    if (p < 60) return 24;
    if (p < 85) return std::uniform_int_distribution<int>(20, 23)(rng);
    if (p < 95) return std::uniform_int_distribution<int>(16, 19)(rng);
    return std::uniform_int_distribution<int>(25, 32)(rng);
}

// The cache lines of a route: its part prefixes.
int lines_of(int length) {
    if (length == 16) return 1;
    if (length <= 24) return 1 << (24 - length);
    return 1 << (32 - length);
}

void append_line(std::string& text, std::uint32_t prefix, int parts, const route& r, std::size_t n) {
    char buf[128];
    int len = 0;
    for (int i = 0; i < parts; ++i)
        len += std::snprintf(buf + len, sizeof buf - static_cast<std::size_t>(len), i ? ".%u" : "%u",
                             (prefix >> (24 - 8 * i)) & 0xFF);
    len +=
        std::snprintf(buf + len, sizeof buf - static_cast<std::size_t>(len), " %d %d %d%c %d %d %d%c net%zu\n", r.lat_d,
                      r.lat_m, r.lat_s, r.south ? 'S' : 'N', r.lon_d, r.lon_m, r.lon_s, r.west ? 'W' : 'E', n);
    text.append(buf, static_cast<std::size_t>(len));
}

// ---- A MaxMind DB file: a binary tree over the address bits, then the data section ----

struct tree_writer {
    // Node records: below node_count a node, above it data (offset + node_count + 16);
    // `empty` until the file is written, when it becomes node_count (no data).
    static constexpr std::uint64_t empty = ~std::uint64_t{0};
    static constexpr std::uint64_t data_flag = std::uint64_t{1} << 62;
    std::vector<std::array<std::uint64_t, 2>> nodes{{empty, empty}};
    std::string data;

    static void put_be(std::string& out, std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    static void put_key(std::string& out, const char* key) {
        out += static_cast<char>((2 << 5) | std::strlen(key));
        out += key;
    }
    static void put_double(std::string& out, double d) {
        out += static_cast<char>((3 << 5) | 8);
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        put_be(out, bits, 8);
    }
    std::uint64_t add_data(double lat, double lon) {
        const std::uint64_t at = data.size();
        data += static_cast<char>((7 << 5) | 2);
        put_key(data, "lat");
        put_double(data, lat);
        put_key(data, "lon");
        put_double(data, lon);
        return at | data_flag;
    }
    // Routes must come shortest first: a longer one splits the record of a shorter one it
    // lies in, both halves keeping the shorter one's data.
    void insert(std::uint32_t base, int length, std::uint64_t value) {
        std::size_t node = 0;
        for (int bit = 0; bit < length; ++bit) {
            const int side = (base >> (31 - bit)) & 1;
            if (bit + 1 == length) {
                nodes[node][side] = value;
                return;
            }
            std::uint64_t next = nodes[node][side];
            if (next == empty || (next & data_flag) != 0) {
                nodes.push_back({next, next});
                next = nodes.size() - 1;
                nodes[node][side] = next;
            }
            node = static_cast<std::size_t>(next);
        }
    }
    std::string file() const {
        const std::uint64_t count = nodes.size();
        std::string out;
        out.reserve(count * 8 + 16 + data.size() + 512);
        for (const auto& n : nodes)
            for (const std::uint64_t r : n) {
                const std::uint64_t v = r == empty ? count : (r & data_flag) ? (r & ~data_flag) + count + 16 : r;
                put_be(out, v, 4);
            }
        out.append(16, '\0');
        out += data;
        out += "\xAB\xCD\xEFMaxMind.com";
        std::string meta;
        meta += static_cast<char>((7 << 5) | 9);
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
        put_uint("record_size", 5, 32, 2);
        put_uint("ip_version", 5, 4, 2);
        put_key(meta, "database_type");
        put_key(meta, "Bench-Routes");
        put_key(meta, "languages");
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
    const std::size_t wanted_lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    std::mt19937 rng(20270101);
    std::uniform_int_distribution<std::uint32_t> any32;
    std::uniform_int_distribution<int> d90(0, 89), d180(0, 179), d60(0, 59), coin(0, 1);

    std::vector<route> routes;
    std::size_t lines = 0;
    while (lines < wanted_lines) {
        route r{};
        r.length = draw_length(rng);
        // Unicast space only (1.0.0.0 to 223.255.255.255), as routes are.
        std::uint32_t a = any32(rng);
        a = (a % (223u << 24)) + (1u << 24);
        r.base = r.length == 32 ? a : a & ~((std::uint32_t{1} << (32 - r.length)) - 1);
        r.lat_d = d90(rng), r.lat_m = d60(rng), r.lat_s = d60(rng);
        r.lon_d = d180(rng), r.lon_m = d60(rng), r.lon_s = d60(rng);
        r.south = coin(rng) != 0, r.west = coin(rng) != 0;
        routes.push_back(r);
        lines += static_cast<std::size_t>(lines_of(r.length));
    }
    std::stable_sort(routes.begin(), routes.end(), [](const route& a, const route& b) { return a.length < b.length; });
    int by_length[33] = {};
    for (const route& r : routes) ++by_length[r.length];

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hop_bench_prefix_mix_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string networks = (dir / "networks.cache").string(), mmdb_path = (dir / "routes.mmdb").string();
    {
        std::string text;
        text.reserve(lines * 48);
        tree_writer tree;
        std::size_t n = 0;
        for (const route& r : routes) {
            if (r.length == 16) {
                append_line(text, r.base, 2, r, n++);
            } else if (r.length <= 24) {
                for (int i = 0; i < lines_of(r.length); ++i)
                    append_line(text, r.base + (static_cast<std::uint32_t>(i) << 8), 3, r, n++);
            } else {
                for (int i = 0; i < lines_of(r.length); ++i)
                    append_line(text, r.base + static_cast<std::uint32_t>(i), 4, r, n++);
            }
            tree.insert(r.base, r.length, tree.add_data(r.latitude(), r.longitude()));
        }
        write_file(networks, text);
        write_file(mmdb_path, tree.file());
    }

    hop::location_table table;
    hop::silent_load_progress ui;
    hop::load_networks_cache(table, networks, ui);
    MMDB_s mmdb;
    if (const int status = MMDB_open(mmdb_path.c_str(), MMDB_MODE_MMAP, &mmdb); status != MMDB_SUCCESS) {
        std::fprintf(stderr, "MMDB_open: %s\n", MMDB_strerror(status));
        return 1;
    }

    // The addresses: a random one inside a random route, made before the clocks start.
    constexpr std::size_t lookups = 5000000;
    std::vector<std::uint32_t> addresses(lookups);
    std::uniform_int_distribution<std::size_t> pick(0, routes.size() - 1);
    for (std::uint32_t& a : addresses) {
        const route& r = routes[pick(rng)];
        a = r.length == 32 ? r.base : r.base | (any32(rng) & ((std::uint32_t{1} << (32 - r.length)) - 1));
    }
    std::vector<sockaddr_in> sockaddrs(lookups);
    for (std::size_t i = 0; i < lookups; ++i) {
        sockaddrs[i] = sockaddr_in{};
        sockaddrs[i].sin_family = AF_INET;
        sockaddrs[i].sin_addr.s_addr = htonl(addresses[i]);
    }

    // The same answers: every address, both positions.
    std::size_t mismatches = 0, found_both = 0;
    const auto mmdb_position = [&](std::size_t i, double& lat, double& lon) {
        int error = 0;
        MMDB_lookup_result_s result =
            MMDB_lookup_sockaddr(&mmdb, reinterpret_cast<const sockaddr*>(&sockaddrs[i]), &error);
        if (error != MMDB_SUCCESS || !result.found_entry) return false;
        MMDB_entry_data_s value;
        if (MMDB_get_value(&result.entry, &value, "lat", nullptr) != MMDB_SUCCESS || !value.has_data) return false;
        lat = value.double_value;
        if (MMDB_get_value(&result.entry, &value, "lon", nullptr) != MMDB_SUCCESS || !value.has_data) return false;
        lon = value.double_value;
        return true;
    };
    const auto table_position = [&](std::size_t i, double& lat, double& lon) {
        const hop::entry_t* e = table.find_entry(hop::ip_address::from_network_order(htonl(addresses[i])));
        if (e == nullptr) return false;
        lat = e->lat_hemisphere[0] == 'S' ? -e->latitude : e->latitude;
        lon = e->lon_hemisphere[0] == 'W' ? -e->longitude : e->longitude;
        return true;
    };
    for (std::size_t i = 0; i < lookups; ++i) {
        double a = 0, b = 0, c = 0, d = 0;
        const bool in_table = table_position(i, a, b), in_mmdb = mmdb_position(i, c, d);
        if (in_table != in_mmdb || (in_table && (std::fabs(a - c) > 1e-9 || std::fabs(b - d) > 1e-9))) ++mismatches;
        found_both += in_table && in_mmdb;
    }

    // Timed in turn, each twice, the faster run counted.
    double table_s = 1e9, mmdb_s = 1e9, sink = 0;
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
    MMDB_close(&mmdb);

    std::printf(
        "%zu routes in %zu cache lines (%zu prefixes in the table); /16-/19 %d, /20-/23 %d, /24 %d, "
        "/25-/32 %d\n",
        routes.size(), lines, table.size(), by_length[16] + by_length[17] + by_length[18] + by_length[19],
        by_length[20] + by_length[21] + by_length[22] + by_length[23], by_length[24], [&] {
            int n = 0;
            for (int l = 25; l <= 32; ++l) n += by_length[l];
            return n;
        }());
    std::printf("%zu addresses, %zu found by both, %zu answers differ (checksum %.0f)\n", lookups, found_both,
                mismatches, sink);
    std::printf("location table  %8.1f M lookups/s\n", lookups / table_s / 1e6);
    std::printf("libmaxminddb    %8.1f M lookups/s\n", lookups / mmdb_s / 1e6);
    std::printf("table / libmaxminddb: %.2fx (goal >= 10x: %s)\n", mmdb_s / table_s,
                mmdb_s / table_s >= 10 ? "met" : "NOT met");
    std::filesystem::remove_all(dir);
    return mismatches == 0 ? 0 : 1;
}
