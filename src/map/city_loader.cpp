#include "map/city_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "base/file_bytes.h"
#include "map/map_loader.h"

namespace hop {

namespace {

// The most of a line after the longitude that is looked at for the country and the region:
// two whole names and the blanks around them.
constexpr std::size_t place_text_max = 2 * city_name_max + 16;

// The places of a list being read, each kept once: the cities that name the same country
// and region share one record. Looked up in an open-addressed table of its own, which on
// these short names is much quicker than a general map.
class place_index {
public:
    explicit place_index(city_place_store* store) : store_(store) {}

    // The place named by what follows the longitude on its line (the first two tokens of its
    // first place_text_max characters, each cut to city_name_max), or none when it names no
    // country or no store is kept.
    const city_place* place_of(std::string_view rest) {
        if (store_ == nullptr) return nullptr;
        rest = rest.substr(0, place_text_max);
        std::string_view names[2];
        for (std::string_view& name : names) {
            std::size_t start = 0;
            while (start < rest.size() && static_cast<unsigned char>(rest[start]) <= ' ') ++start;
            std::size_t stop = start;
            while (stop < rest.size() && static_cast<unsigned char>(rest[stop]) > ' ') ++stop;
            name = rest.substr(start, std::min(stop - start, city_name_max));
            rest.remove_prefix(stop);
        }
        if (names[0].empty()) return nullptr;
        // FNV-1a over both names, a line end between them.
        std::uint64_t h = 14695981039346656037ULL;
        const auto mix = [&h](std::string_view text) {
            for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        };
        mix(names[0]);
        mix("\n");
        mix(names[1]);
        if (slots_.empty() || 2 * (store_->size() + 1) > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            slot& s = slots_[i];
            if (s.place == nullptr) {
                s = {h, &store_->emplace_back(city_place{std::string(names[0]), std::string(names[1])})};
                return s.place;
            }
            if (s.hash == h && s.place->country == names[0] && s.place->region == names[1]) return s.place;
        }
    }

private:
    struct slot {
        std::uint64_t hash = 0;
        const city_place* place = nullptr;
    };

    // Twice the room, every place put back where its hash puts it.
    void grow() {
        std::vector<slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 512 : 2 * old.size(), slot{});
        const std::size_t mask = slots_.size() - 1;
        for (const slot& s : old) {
            if (s.place == nullptr) continue;
            std::size_t i = static_cast<std::size_t>(s.hash) & mask;
            while (slots_[i].place != nullptr) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    city_place_store* store_;
    std::vector<slot> slots_;
};

city_read_status read_one_city(text_scanner& in, city_t& city, place_index& places) {
    std::string name;
    if (!in.read_token(name, city_name_max)) return city_read_status::end_of_file;
    const double latitude = read_coordinate(in);
    const double longitude = read_coordinate(in);
    std::string rest;
    std::size_t rest_length = 0;
    in.read_line(rest, place_text_max, rest_length);
    // Out-of-range angles would place the city off the earth (and overflow a map position).
    if (!on_the_earth(latitude, longitude)) return city_read_status::bad_coordinate;
    city.next = nullptr;
    city.name = std::move(name);
    city.place = places.place_of(rest);
    city.latitude = latitude;
    city.longitude = longitude;
    const map_position p = position_from_degrees(longitude, latitude);
    city.x = p.x;
    city.y = p.y;
    return city_read_status::city;
}

} // namespace

city_read_status read_city(text_scanner& in, city_t& city, city_place_store* places) {
    place_index index(places);
    return read_one_city(in, city, index);
}

namespace {

// The common city line is read at once, straight from its characters; these read within a
// line that ends in a line end, which stops every loop.

const char* skip_blanks(const char* q) {
    while (*q == ' ' || *q == '\t') ++q;
    return q;
}

// Up to 9 decimal digits after blanks (more could saturate, which the scanner handles): the
// character after them, or null.
const char* plain_number(const char* q, std::uint32_t& out) {
    q = skip_blanks(q);
    const char* start = q;
    std::uint32_t v = 0;
    for (unsigned d; (d = static_cast<unsigned char>(*q) - unsigned{'0'}) < 10; ++q) v = v * 10 + d;
    out = v;
    return q != start && q - start < 10 ? q : nullptr;
}

// "D M" with the hemisphere letter joined to the minutes, valued as read_coordinate values
// it: the character after the letter, or null.
const char* plain_coordinate(const char* q, double& out) {
    std::uint32_t degrees = 0, minutes = 0;
    if ((q = plain_number(q, degrees)) == nullptr || (q = plain_number(q, minutes)) == nullptr) return nullptr;
    const char letter = static_cast<char>(*q | 0x20); // lower case, for letters
    const double value = degrees + minutes / 60.0;
    if (letter == 's' || letter == 'w')
        out = -value;
    else if (letter == 'n' || letter == 'e')
        out = value;
    else
        return nullptr;
    return q + 1;
}

// The common city line, "Name D MN D ME" and whatever follows on it up to its line end:
// the name, latitude and longitude read_city would read from it, and in `rest` what follows
// the longitude. False for any other shape (a seconds field, a sign, a city spread over
// lines, a blank line, a last line without a line end), which read_city then reads field by
// field.
bool plain_city(std::string_view line, std::string_view& name, double& latitude, double& longitude,
                std::string_view& rest) {
    if (line.empty() || line.back() != '\n') return false;
    const char* start = skip_blanks(line.data());
    const char* q = start;
    while (static_cast<unsigned char>(*q) > ' ') ++q;
    // A name ends at white space; other control characters are rare enough to leave to the
    // scanner.
    if (q == start || (*q != ' ' && *q != '\t')) return false;
    name = std::string_view(start, std::min(static_cast<std::size_t>(q - start), city_name_max));
    if ((q = plain_coordinate(q, latitude)) == nullptr || (q = plain_coordinate(q, longitude)) == nullptr) return false;
    rest = std::string_view(q, static_cast<std::size_t>(line.data() + line.size() - q));
    return true;
}

// Reads every city from in into cities (emptied first), in file order, linked through next.
// expected: about how many there are, so the block moves seldom or never as it grows.
int read_cities(text_scanner& in, std::size_t expected, std::vector<city_t>& cities, city_place_store* store) {
    cities.clear();
    if (store != nullptr) store->clear();
    place_index places(store);
    cities.reserve(expected);
    int skipped = 0;
    for (;;) {
        const std::string_view line = in.peek_line();
        std::string_view name, rest;
        double latitude = 0, longitude = 0;
        if (plain_city(line, name, latitude, longitude, rest)) {
            in.skip_peeked(line);
            if (!on_the_earth(latitude, longitude)) {
                ++skipped;
                continue;
            }
            city_t& city = cities.emplace_back();
            city.name.assign(name);
            city.place = places.place_of(rest);
            city.latitude = latitude;
            city.longitude = longitude;
            const map_position p = position_from_degrees(longitude, latitude);
            city.x = p.x;
            city.y = p.y;
            continue;
        }
        city_t city;
        const city_read_status status = read_one_city(in, city, places);
        if (status == city_read_status::end_of_file) break;
        if (status == city_read_status::bad_coordinate) {
            ++skipped;
            continue;
        }
        cities.push_back(std::move(city));
    }
    // Linked once the block no longer moves.
    for (std::size_t i = 0; i + 1 < cities.size(); ++i) cities[i].next = &cities[i + 1];
    return skipped;
}

// Room is made for a city every 16 bytes of the file (the shipped lists' lines average 23);
// a list with more grows its block.
constexpr std::size_t bytes_per_city = 16;

} // namespace

int read_city_list(const char* data, std::size_t size, std::vector<city_t>& cities, city_place_store* places) {
    // One city a line at most: reserving for every line keeps the block from moving.
    std::size_t lines = 1;
    if (size > 0)
        for (const char* p = data;
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(data + size - p)))) != nullptr;
             ++p)
            ++lines;
    text_scanner in(data, size);
    return read_cities(in, lines, cities, places);
}

void load_cities(map_layers& maps, shared_view& view, load_progress& progress) {
    load_cities(maps, view, progress, maps_folder());
}

void load_cities(map_layers& maps, shared_view& view, load_progress& progress, const std::string& folder) {
    const int limit = view.snapshot().zoom_limit_level;
    const int last = limit == 3 ? 2 : limit;
    for (int i = 0; i <= last; ++i) {
        const std::string path = folder + "/cities.file." + std::to_string(i + 1);
        const auto list = static_cast<std::size_t>(i);
        input_file file;
        const file_status opened = file.open(path, city_file_limit);
        if (opened != file_status::ok) {
            // Each names the file, so the user knows what to put back where.
            if (opened == file_status::too_large)
                progress.show_error(too_large_message(path, city_file_limit));
            else if (opened == file_status::missing)
                progress.show_error("Can't find city file " + path + ". The map does not zoom in past its " +
                                    map_level_names[i > 0 ? i - 1 : 0] + " level without it.");
            else
                progress.show_error("Can't read city file " + path);
            // Without list i the view may not reach level i; Low stays drawable without cities.
            view.update([i](view_t& v) { v.zoom_limit_level = i > 0 ? i - 1 : 0; });
            return;
        }
        std::vector<city_t> cities;
        int skipped = 0;
        bool failed = false;
        try {
            file_text text(file);
            text_scanner in(text, 64 * 1024);
            skipped = read_cities(in, static_cast<std::size_t>(file.size() / bytes_per_city) + 1, cities,
                                  maps.keep_city_places[list] ? &maps.city_places[list] : nullptr);
            failed = text.failed();
        } catch (const std::bad_alloc&) {
            cities.clear();
            maps.city_places[list].clear();
            progress.show_error("Not enough memory for city file " + path);
        }
        if (failed) {
            maps.city_places[list].clear();
            progress.show_error("Can't read city file " + path);
            view.update([i](view_t& v) { v.zoom_limit_level = i > 0 ? i - 1 : 0; });
            return;
        }
        if (skipped > 0)
            progress.show_error("City file " + path + ": " + std::to_string(skipped) +
                                (skipped == 1 ? " line" : " lines") + " with coordinates off the earth skipped.");
        maps.city_store[list] = std::move(cities);
        maps.city_lists[list] = maps.city_store[list].empty() ? nullptr : maps.city_store[list].data();
        progress.progress_step(9);
    }
}

} // namespace hop
