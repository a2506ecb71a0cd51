/*
 * Turns tab-separated city rows into text lines of name, position, country and region, with a step
 * between that thins them by population and spacing. parse_city_tsv checks the rows, select_cities
 * picks from them and format_city_line writes one of them. Selection and formatting share
 * city_name_token, so a city whose name gives no token is neither chosen nor written. Nothing is
 * kept between calls; the spacing index lives for one selection.
 */
#include "city_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace hop {
namespace {

bool parse_double(std::string_view s, double& v) {
    if (s.empty()) return false;
    // from_chars stops at the first character it can't use, so the end check rejects "12abc"; it
    // also accepts "inf" and "nan", which isfinite turns away.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

bool parse_count(std::string_view s, std::int64_t& v) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() && v >= 0;
}

// Cities already chosen, bucketed by spacing-sized squares of latitude and longitude.
class spacing_index {
public:
    explicit spacing_index(double spacing) : spacing_(spacing) {
        // Every column at least spacing wide (the last one takes the rest), so a city's
        // neighbours within the spacing lie in its own or the adjacent columns.
        columns_ = spacing > 0 ? std::max(1L, static_cast<long>(std::floor(360.0 / spacing))) : 1;
    }

    // Looks through the three by three buckets around the city, enough to hold every chosen city
    // within the spacing. Crowded means closer than the spacing in both latitude and longitude, a
    // box in degrees rather than a distance; a city exactly the spacing away doesn't count.
    bool crowded(const city_row_t& c) const {
        if (spacing_ <= 0) return false;
        const long col = column(c.lon), row = this->row(c.lat);
        for (long dc = -1; dc <= 1; ++dc) {
            for (long dr = -1; dr <= 1; ++dr) {
                // Columns wrap round at longitude 180, and adding columns_ keeps the remainder
                // from going negative for column 0.
                auto it = buckets_.find(key((col + dc + columns_) % columns_, row + dr));
                if (it == buckets_.end()) continue;
                for (const city_row_t* o : it->second) {
                    double dlon = std::fabs(o->lon - c.lon);
                    // Longitudes 179.5 and -179.5 differ by 359, which becomes the true gap of 1
                    // degree.
                    if (dlon > 180) dlon = 360 - dlon;
                    if (dlon < spacing_ && std::fabs(o->lat - c.lat) < spacing_) return true;
                }
            }
        }
        return false;
    }

    void add(const city_row_t& c) {
        if (spacing_ > 0) buckets_[key(column(c.lon), row(c.lat))].push_back(&c);
    }

private:
    long column(double lon) const {
        // With a spacing of 10 there are 36 columns, and longitude 180 works out as 36; the clamp
        // puts it in column 35.
        return std::clamp(static_cast<long>(std::floor((lon + 180) / spacing_)), 0L, columns_ - 1);
    }
    long row(double lat) const { return static_cast<long>(std::floor((lat + 90) / spacing_)); }
    static long long key(long col, long row) { return static_cast<long long>(col) * 1000003LL + row; }

    double spacing_;
    long columns_;
    std::unordered_map<long long, std::vector<const city_row_t*>> buckets_;
};

} // namespace

city_table_t parse_city_tsv(const char* data, std::size_t size) {
    city_table_t out;
    if (data == nullptr) size = 0;
    std::string_view text(data == nullptr ? "" : data, size);
    std::size_t line_no = 0;
    while (!text.empty()) {
        ++line_no;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (line_no == 1 && line.starts_with("name\t")) continue;

        std::string_view fields[6];
        std::size_t count = 0;
        for (;;) {
            const std::size_t tab = line.find('\t');
            if (count < 6) fields[count] = line.substr(0, tab);
            // Counting goes on past the six stored fields, so the error can give the real number.
            ++count;
            if (tab == std::string_view::npos) break;
            line.remove_prefix(tab + 1);
        }
        city_row_t row;
        if (count != 4 && count != 6) {
            out.error = "expected 4 or 6 tab-separated fields, found " + std::to_string(count);
        } else if (!parse_double(fields[1], row.lat) || row.lat < -90 || row.lat > 90) {
            out.error = "latitude is not a number from -90 to 90";
        } else if (!parse_double(fields[2], row.lon) || row.lon < -180 || row.lon > 180) {
            out.error = "longitude is not a number from -180 to 180";
        } else if (!parse_count(fields[3], row.population)) {
            out.error = "population is not a whole number of 0 or more";
        }
        if (!out.error.empty()) {
            // Parsing ends at the first bad line, but the rows before it stay in the result, so a
            // caller has to check error.
            out.error_line = line_no;
            return out;
        }
        row.name = std::string(fields[0]);
        if (count == 6) {
            row.country = std::string(fields[4]);
            row.region = std::string(fields[5]);
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

// Makes a name into one token without spaces: " New York " becomes "New_York". A single byte
// outside printable ASCII empties the whole result, so the final cut to max_city_name can't split
// a multibyte character.
std::string city_name_token(std::string_view name) {
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string token;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            token += '_';
        } else if (c > 0x20 && c < 0x7f) {
            token += ch;
        } else {
            return {};
        }
    }
    if (token.size() > max_city_name) token.resize(max_city_name);
    return token;
}

std::string format_coordinate(double degrees, char positive, char negative) {
    // Rounding the total minutes first carries into the degrees: 10.9999 gives 660 and prints as
    // 11 0, not 10 60. A negative value that rounds to 0 minutes takes the positive letter.
    const long minutes = std::lround(std::fabs(degrees) * 60);
    const char letter = degrees < 0 && minutes != 0 ? negative : positive;
    return std::to_string(minutes / 60) + ' ' + std::to_string(minutes % 60) + letter;
}

std::string format_city_line(const city_row_t& city) {
    std::string token = city_name_token(city.name);
    if (token.empty()) return {};
    std::string line =
        token + ' ' + format_coordinate(city.lat, 'N', 'S') + ' ' + format_coordinate(city.lon, 'E', 'W');
    // A reader that knows only the name and the position stops there; the rest is one token
    // each, the region only behind a country.
    const std::string country = city_name_token(city.country);
    if (!country.empty()) {
        line += ' ' + country;
        const std::string region = city_name_token(city.region);
        if (!region.empty()) line += ' ' + region;
    }
    return line + '\n';
}

std::vector<city_row_t> select_cities(const std::vector<city_row_t>& rows, selection_t how) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Larger populations come first and win a contested spot; the stable sort keeps input order
    // among equals.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rows[a].population > rows[b].population; });
    spacing_index index(how.spacing);
    std::vector<city_row_t> chosen;
    for (std::size_t k : order) {
        if (chosen.size() >= how.limit) break;
        const city_row_t& c = rows[k];
        if (city_name_token(c.name).empty() || index.crowded(c)) continue;
        // The index keeps a pointer, so it is given the element of rows, which stays put, and not
        // the copy in chosen, which moves when that vector grows.
        index.add(c);
        chosen.push_back(c);
    }
    return chosen;
}

} // namespace hop
