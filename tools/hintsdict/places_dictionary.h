#pragma once
// The places dictionary of the router-name hints, made from an airport list (JSON: an array of
// objects of string fields, as OurAirports' columns) and the program's city files.

#include <string>
#include <string_view>
#include <vector>

namespace hop::hintsdict {

struct airport_row {
    std::string iata, country, region, municipality, type;
    double latitude = 0, longitude = 0;
};

// The airports of a JSON array of flat objects that have an IATA code, a position and a type
// of medium_airport or large_airport. On a malformed text, error says where and nothing is
// returned.
std::vector<airport_row> read_airports(std::string_view json, std::string& error);

struct city_row {
    std::string name; // underscores for blanks
    double latitude = 0, longitude = 0;
};

// The cities of a city file ("Abu_Dhabi 24 28N 54 22E"), in file order, as the map reads them.
std::vector<city_row> read_city_file(std::string_view text);

// The dictionary's text: the airports, then the cities of `all` (major where `major` has the
// same name), each name once.
std::string dictionary_text(const std::vector<airport_row>& airports, const std::vector<city_row>& major,
                            const std::vector<city_row>& all);

} // namespace hop::hintsdict
