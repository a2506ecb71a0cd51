// hop-hintsdict AIRPORTS.json CITIES-MAJOR CITIES-ALL OUT: writes the places dictionary of the
// router-name hints.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "places_dictionary.h"

namespace {

bool slurp(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: hop-hintsdict AIRPORTS.json CITIES-MAJOR CITIES-ALL OUT\n";
        return 2;
    }
    std::string json, major_text, all_text;
    for (auto [path, text] : {std::pair{argv[1], &json}, {argv[2], &major_text}, {argv[3], &all_text}})
        if (!slurp(path, *text)) {
            std::cerr << "hop-hintsdict: cannot read " << path << "\n";
            return 1;
        }
    std::string error;
    const auto airports = hop::hintsdict::read_airports(json, error);
    if (!error.empty()) {
        std::cerr << "hop-hintsdict: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    const std::string text =
        "# Places for the router-name hints, made by hop-hintsdict: airports from OurAirports (public domain),\n"
        "# cities from GeoNames (CC BY 4.0). Generated; do not edit.\n" +
        hop::hintsdict::dictionary_text(airports, hop::hintsdict::read_city_file(major_text),
                                        hop::hintsdict::read_city_file(all_text));
    std::ofstream out(argv[4], std::ios::binary);
    if (!(out << text) || !out.flush()) {
        std::cerr << "hop-hintsdict: cannot write " << argv[4] << "\n";
        return 1;
    }
    std::cout << "hop-hintsdict: " << airports.size() << " airports\n";
    return 0;
}
