// The cost a hop pays for the sources after the caches: a route of the labelled router names
// (bench/hints/labelled_names.txt, on addresses the caches do not know) located and settled as
// the store does it, with the caches alone and with the router-name hints (the installed
// tables) and, when a file is given, GeoIP. Prints the time a hop of each.
// Usage: bench_route_sources NAMES_FILE [GEOIP.mmdb]

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "location/hop_location.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::vector<hop::hop_row> route_of(const char* path) {
    std::vector<hop::hop_row> hops;
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        hop::hop_row row;
        row.name = line.substr(0, line.find('\t'));
        ++n;
        row.address = hop::ip_address::from_octets(100, 64, static_cast<std::uint8_t>(n / 250),
                                                   static_cast<std::uint8_t>(n % 250 + 1));
        row.rtt_us = 1000 + 500 * (n % 200);
        hops.push_back(row);
    }
    return hops;
}

// Nanoseconds a hop, over `passes` passes of the route; `placed` the hops placed in a pass.
double ns_a_hop(hop::location_resolver& resolver, const std::vector<hop::hop_row>& hops, int passes, int& placed) {
    const auto t0 = clock_type::now();
    for (int pass = 0; pass < passes; ++pass) {
        std::vector<hop::route_anchor> anchors;
        placed = 0;
        int number = 0;
        for (const hop::hop_row& row : hops) {
            hop::hop_location found = resolver.locate(row, false);
            resolver.settle(found, row, ++number, anchors);
            if (found.position) ++placed;
        }
    }
    const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
    return ns / passes / static_cast<double>(hops.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_route_sources NAMES_FILE [GEOIP.mmdb]\n");
        return 2;
    }
    const std::vector<hop::hop_row> hops = route_of(argv[1]);
    if (hops.empty()) {
        std::fprintf(stderr, "bench_route_sources: no names in %s\n", argv[1]);
        return 1;
    }
    hop::location_table table;
    hop::location_resolver caches(table, nullptr);
    hop::location_resolver more(table, nullptr);
    const auto log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    hop::extra_sources extra = hop::installed_sources(argc > 2 ? argv[2] : "/nonexistent.mmdb", std::nullopt,
                                                      argc > 2 ? hop::log_line(log) : hop::log_line{}, {});
    more.set_extra_sources(extra);
    constexpr int passes = 200;
    int placed_caches = 0, placed_more = 0;
    ns_a_hop(more, hops, 2, placed_more); // the tables read, the database opened
    const double caches_ns = ns_a_hop(caches, hops, passes, placed_caches);
    const double more_ns = ns_a_hop(more, hops, passes, placed_more);
    std::printf("%zu hops, %d passes\n", hops.size(), passes);
    std::printf("caches only:            %8.0f ns a hop, %d placed\n", caches_ns, placed_caches);
    std::printf("with hints%s: %8.0f ns a hop, %d placed\n", argc > 2 ? " and GeoIP" : "           ", more_ns,
                placed_more);
    return 0;
}
