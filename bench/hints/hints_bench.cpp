// Router-name hints over a labelled list of router names (bench/hints/labelled_names.txt):
// the share placed within 100 km of the true city, the share placed more than 300 km off, the
// placeless names placed, and the time of one look-up. Prints each figure next to its goal.
//   bench_hints [--list] [PLACES RULES NAMES]
// --list prints every name that is not placed within 100 km, with what it was given.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hints/name_hints.h"

namespace {

// One line of the names list. For a placeless name the coordinates keep their 0 defaults, which is
// no real position, so test placeless before measuring a distance.
struct labelled {
    std::string name, city;
    bool placeless = false;
    double latitude = 0, longitude = 0;
};

// A file that cannot be opened gives an empty string, not an error.
std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Great-circle distance by the haversine formula, arguments in degrees. One degree of latitude on
// the same meridian gives 2 * 6371 * asin(sin(0.5°)), about 111.2 km.
double km_between(double lat1, double lon1, double lat2, double lon2) {
    constexpr double r = 6371.0, rad = 3.14159265358979323846 / 180;
    const double a = std::sin((lat2 - lat1) * rad / 2), b = std::sin((lon2 - lon1) * rad / 2);
    return 2 * r * std::asin(std::sqrt(a * a + std::cos(lat1 * rad) * std::cos(lat2 * rad) * b * b));
}

} // namespace

int main(int argc, char** argv) {
    bool list = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0)
            list = true;
        else
            paths.emplace_back(argv[i]);
    }
    // The three paths come all together or not at all: with none the built-in ones are used, and
    // one or two end in the usage text.
    if (paths.empty()) paths = {HOPSCOPE_PLACES_FILE, HOPSCOPE_HINT_RULES, HOPSCOPE_LABELLED_NAMES};
    if (paths.size() != 3) {
        std::fprintf(stderr, "usage: bench_hints [--list] [PLACES RULES NAMES]\n");
        return 2;
    }
    hop::hint_table table;
    std::vector<std::string> messages;
    // The places dictionary is optional, so it is tried by opening it first; without it the run
    // goes on with the rules alone.
    if (paths[0].empty() || !std::ifstream(paths[0])) {
        std::printf("No places dictionary (%s): the airport list was not fetched; the rules' codes only.\n",
                    paths[0].c_str());
    } else {
        messages = table.read_places(contents(paths[0]), paths[0]);
    }
    for (auto& m : table.read_rules(contents(paths[1]), paths[1])) messages.push_back(m);
    for (const auto& m : messages) std::printf("%s\n", m.c_str());

    std::vector<labelled> names;
    std::istringstream in(contents(paths[2]));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        labelled l;
        std::string lat, lon;
        // Name, latitude and longitude are tab-separated and required; a line with fewer fields is
        // skipped without a message. The city is the rest of the line and may be empty.
        if (!std::getline(f, l.name, '\t') || !std::getline(f, lat, '\t') || !std::getline(f, lon, '\t')) continue;
        std::getline(f, l.city);
        l.placeless = lat == "-";
        // A "-" as latitude marks a placeless name and must be caught here, as std::stod throws on
        // text that is not a number.
        if (!l.placeless) {
            l.latitude = std::stod(lat);
            l.longitude = std::stod(lon);
        }
        names.push_back(std::move(l));
    }

    int placed_names = 0, near = 0, far = 0, placeless = 0, placeless_placed = 0;
    for (const labelled& l : names) {
        const auto hint = table.hint_for(l.name);
        if (l.placeless) {
            ++placeless;
            if (hint) {
                ++placeless_placed;
                if (list) std::printf("  placed, has no place: %s -> %s\n", l.name.c_str(), hint->place.c_str());
            }
            continue;
        }
        ++placed_names;
        // The -1 stands for no hint and would pass the test for 100 km, so each use of km checks
        // hint as well.
        const double km = hint ? km_between(hint->latitude, hint->longitude, l.latitude, l.longitude) : -1;
        if (hint && km <= 100) ++near;
        // A hint 150 km off counts as neither near nor far, yet --list still prints it.
        if (hint && km > 300) ++far;
        if (list && !(hint && km <= 100))
            std::printf(
                "  %s (%s): %s\n", l.name.c_str(), l.city.c_str(),
                hint ? (hint->place + ", " + std::to_string(static_cast<int>(km)) + " km off").c_str() : "not placed");
    }

    // The time of one look-up: every name of the list, many times over.
    const int rounds = 2000;
    // Summing the hits and printing them below keeps the look-ups from being optimised away.
    // Placeless names are timed too.
    std::size_t found = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const labelled& l : names) found += table.hint_for(l.name).has_value();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // With 100 names, 0.4 s over 2000 rounds is 0.4e6 / 200,000 = 2 us a name.
    const double per_name_us = seconds * 1e6 / (static_cast<double>(rounds) * static_cast<double>(names.size()));

    std::printf("names with a place: %d (placeless: %d), dictionary: %zu airports, %zu cities, %zu rules\n",
                placed_names, placeless, table.airport_count(), table.city_count(), table.rule_count());
    // Names without a hint stay in the divisor: 45 near of 50, with 5 unplaced, is 90.0 %. They
    // lower this share but do not raise the far one.
    std::printf("placed within 100 km:      %5.1f %%  (%d of %d; goal >= 90 %%)\n", 100.0 * near / placed_names, near,
                placed_names);
    std::printf("placed more than 300 km off: %5.1f %%  (%d of %d; goal <= 3 %%)\n", 100.0 * far / placed_names, far,
                placed_names);
    std::printf("placeless names placed:    %d of %d  (goal <= 2 of 16)\n", placeless_placed, placeless);
    std::printf("one look-up:               %.3f us  (goal <= 5 us; %zu hints)\n", per_name_us, found);
    // A missed goal does not change the exit status; the figures are only printed.
    return 0;
}
