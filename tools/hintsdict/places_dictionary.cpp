/*
 * Turns a JSON airport list and city-file text into one dictionary text of "airport" and "city"
 * lines with blank-separated columns. Airports are pulled token by token through a forward-only
 * cursor, and the rows that pass a filter become structs; cities come from the map's reader and
 * are copied into a smaller struct. dictionary_text then merges both, dropping repeats and marking
 * the major cities. A syntax error ends the airport read with an empty result, while an unsuitable
 * airport is just skipped.
 */
#include "places_dictionary.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "map/city_loader.h"

namespace hop::hintsdict {
namespace {

// Holds a view, not a copy, so the JSON text must outlive the reader. The cursor does not go back,
// but a failed take() leaves it on the unmatched character, so the caller can try another token
// there.
class json_reader {
public:
    explicit json_reader(std::string_view s) : s_(s) {}

    // The offset counts from 0 and is where the cursor stopped, which can be inside a string. The
    // result is false in every case; read_airports discards it with a comma operator.
    bool fail(std::string& error, const char* what) {
        error = std::string(what) + " at byte " + std::to_string(i_);
        return false;
    }
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    bool take(char c) {
        space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool at_end() {
        space();
        return i_ == s_.size();
    }
    // A string; \uXXXX escapes become UTF-8 (surrogate pairs are not joined: the fields read
    // here are names, and a lone half becomes '?').
    bool string(std::string& out) {
        // When this returns false, out may hold the part read so far.
        out.clear();
        if (!take('"')) return false;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'u': {
                if (i_ + 4 > s_.size()) return false;
                unsigned v = 0;
                const auto [p, ec] = std::from_chars(s_.data() + i_, s_.data() + i_ + 4, v, 16);
                // Stopping short of four digits, as in "12G4", fails here even though from_chars
                // reports success for "12".
                if (ec != std::errc() || p != s_.data() + i_ + 4) return false;
                i_ += 4;
                if (v >= 0xd800 && v < 0xe000) {
                    out.push_back('?');
                } else if (v < 0x80) {
                    out.push_back(static_cast<char>(v));
                } else if (v < 0x800) {
                    out.push_back(static_cast<char>(0xc0 | (v >> 6)));
                    out.push_back(static_cast<char>(0x80 | (v & 0x3f)));
                } else {
                    out.push_back(static_cast<char>(0xe0 | (v >> 12)));
                    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3f)));
                    out.push_back(static_cast<char>(0x80 | (v & 0x3f)));
                }
                break;
            }
            // Quote, backslash and slash stand for themselves; other unlisted letters are kept
            // too.
            default: out.push_back(e);
            }
        }
        return false;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

// The whole string must be a number, so empty text, a leading blank or trailing characters fail.
// The range test also rejects "nan" and "inf". out may be changed even on failure.
bool number(const std::string& s, double limit, double& out) {
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= -limit && out <= limit;
}

// Columns are split by blanks, so "New York" becomes "New_York", and an empty value becomes "-" to
// keep the column count.
std::string underscored(std::string s) {
    for (char& c : s)
        if (c == ' ' || c == '\t') c = '_';
    return s.empty() ? "-" : s;
}

std::string degrees(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

} // namespace

// Values must be strings: a bare number or null counts as malformed. error is not cleared on
// success, so pass it in empty.
std::vector<airport_row> read_airports(std::string_view json, std::string& error) {
    json_reader in(json);
    std::vector<airport_row> out;
    if (!in.take('[')) return in.fail(error, "expected '['"), std::vector<airport_row>{};
    if (in.take(']')) return out;
    do {
        if (!in.take('{')) return in.fail(error, "expected '{'"), std::vector<airport_row>{};
        std::map<std::string, std::string> fields;
        if (!in.take('}')) {
            do {
                std::string key, value;
                if (!in.string(key) || !in.take(':') || !in.string(value))
                    return in.fail(error, "expected \"name\": \"text\""), std::vector<airport_row>{};
                // A repeated key keeps its last value.
                fields[key] = value;
            } while (in.take(','));
            if (!in.take('}')) return in.fail(error, "expected '}'"), std::vector<airport_row>{};
        }
        airport_row a;
        // Indexing the map yields an empty string for an absent column, which the filter below
        // then rejects.
        a.iata = fields["iata_code"];
        a.type = fields["type"];
        a.country = fields["iso_country"];
        a.region = fields["iso_region"];
        a.municipality = fields["municipality"];
        if (a.iata.size() == 3 && (a.type == "large_airport" || a.type == "medium_airport") && a.country.size() == 2 &&
            !a.region.empty() && !a.municipality.empty() && number(fields["latitude_deg"], 90, a.latitude) &&
            number(fields["longitude_deg"], 180, a.longitude))
            out.push_back(std::move(a));
    } while (in.take(','));
    if (!in.take(']') || !in.at_end()) return in.fail(error, "expected ']' at the end"), std::vector<airport_row>{};
    return out;
}

std::vector<city_row> read_city_file(std::string_view text) {
    // The program's own reader of the city files, so the hints know the cities the map shows.
    std::vector<city_t> cities;
    read_city_list(text.data(), text.size(), cities);
    std::vector<city_row> out;
    out.reserve(cities.size());
    for (const city_t& c : cities) out.push_back(city_row{c.name, c.latitude, c.longitude});
    return out;
}

std::string dictionary_text(const std::vector<airport_row>& airports, const std::vector<city_row>& major,
                            const std::vector<city_row>& all) {
    std::string out;
    std::set<std::string> codes;
    // Large airports first, so that a code given twice keeps its large airport.
    for (const bool large : {true, false})
        for (const airport_row& a : airports) {
            // The size test must come before the insert. Otherwise a medium airport met in the
            // first pass would claim its code without being written, and shut out a large one with
            // the same code.
            if ((a.type == "large_airport") != large || !codes.insert(a.iata).second) continue;
            out += "airport " + a.iata + " " + degrees(a.latitude) + " " + degrees(a.longitude) + " " + a.country +
                   " " + underscored(a.region) + " " + (large ? "large" : "medium") + " " +
                   underscored(a.municipality) + "\n";
        }
    std::set<std::string> majors;
    for (const city_row& c : major) majors.insert(c.name);
    std::set<std::string> names;
    for (const city_row& c : all) {
        // The first city of a name wins, even if a later one lies elsewhere.
        if (!names.insert(c.name).second) continue;
        // A name found only in major is not written, since that list serves just to label. The
        // name also fills the last column, where airport lines have the municipality.
        out += "city " + c.name + " " + degrees(c.latitude) + " " + degrees(c.longitude) + " " +
               (majors.count(c.name) ? "major" : "minor") + " " + c.name + "\n";
    }
    return out;
}

} // namespace hop::hintsdict
