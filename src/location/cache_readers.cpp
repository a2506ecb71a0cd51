#include "location/cache_readers.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <vector>

#include "base/file_bytes.h"

namespace hop {

namespace {


constexpr std::size_t max_token = 255;
constexpr std::size_t max_update_line = 254;

int progress_units(std::size_t size, std::size_t divisor) {
    const std::size_t n = size / divisor;
    return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// Decimal numbers in the update cache are read with '.' as the decimal mark whatever the
// process locale says (a desktop program runs under the user's locale).
double decimal_number(std::string_view token) {
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(token);
    return c_locale != static_cast<locale_t>(nullptr) ? ::strtod_l(copy.c_str(), nullptr, c_locale)
                                                      : std::strtod(copy.c_str(), nullptr);
}

struct split_angle {
    double magnitude;
    const char* word;
};
split_angle latitude_of(double v) { return v < 0 ? split_angle{-v, south_word} : split_angle{v, north_word}; }
split_angle longitude_of(double v) { return v < 0 ? split_angle{-v, west_word} : split_angle{v, east_word}; }

void add(location_table& table, std::string_view address, std::string_view name, double lat, const char* lat_word,
         double lon, const char* lon_word, cache_file from, load_progress& ui) {
    if (table.insert(address, name, lat, lat_word, lon, lon_word, from) == add_result::no_memory)
        ui.show_error(cache_memory_error);
}

const char* chars(const std::vector<std::uint8_t>& bytes) { return reinterpret_cast<const char*>(bytes.data()); }

} // namespace

void load_update_cache_buffer(location_table& table, const char* data, std::size_t size, load_progress& ui) {
    ui.progress_range(0, progress_units(size, 54));
    std::size_t pos = 0;
    while (pos < size) {
        // One line, or a piece of at most 254 characters of a longer one.
        std::size_t end = pos;
        while (end < size && end - pos < max_update_line) {
            if (data[end++] == '\n') break;
        }
        text_scanner line(data + pos, end - pos);
        pos = end;

        const std::string_view address = line.token_view(SIZE_MAX);
        const std::string_view name = line.token_view(SIZE_MAX);
        const std::string_view lat = line.token_view(SIZE_MAX);
        char lat_letter = 0, lon_letter = 0;
        line.skip_space();
        const bool have_lat_letter = line.read_char(lat_letter);
        const std::string_view lon = line.token_view(SIZE_MAX);
        line.skip_space();
        const bool complete = !address.empty() && !name.empty() && !lat.empty() && have_lat_letter && !lon.empty() &&
                              line.read_char(lon_letter);
        if (complete) {
            add(table, address, name, decimal_number(lat), lat_letter == 'n' ? north_word : south_word,
                decimal_number(lon), lon_letter == 'e' ? east_word : west_word, cache_file::update, ui);
        }
        ui.progress_step(1);
    }
}

void load_hosts_cache_buffer(location_table& table, const char* data, std::size_t size, load_progress& ui) {
    ui.progress_range(0, progress_units(size, 62));
    text_scanner in(data, size);
    while (!in.at_end()) {
        const std::string_view address = in.token_view(max_token);
        const std::string_view name = in.token_view(max_token);
        const split_angle lat = latitude_of(read_coordinate(in));
        const split_angle lon = longitude_of(read_coordinate(in));
        if (!address.empty() && !name.empty())
            add(table, address, name, lat.magnitude, lat.word, lon.magnitude, lon.word, cache_file::hosts, ui);
        ui.progress_step(1);
    }
}

void load_networks_cache_buffer(location_table& table, const char* data, std::size_t size, load_progress& ui) {
    ui.progress_range(0, progress_units(size, 38));
    text_scanner in(data, size);
    while (!in.at_end()) {
        const std::string_view prefix = in.token_view(max_token);
        const split_angle lat = latitude_of(read_coordinate(in));
        const split_angle lon = longitude_of(read_coordinate(in));
        const std::string_view name = in.token_view(max_token);
        if (!prefix.empty() && !name.empty())
            add(table, prefix, name, lat.magnitude, lat.word, lon.magnitude, lon.word, cache_file::networks, ui);
        ui.progress_step(1);
    }
}

void load_update_cache(location_table& table, const std::string& path, load_progress& ui) {
    std::vector<std::uint8_t> bytes;
    if (!read_file_bytes(path, bytes)) return; // the file need not exist
    load_update_cache_buffer(table, chars(bytes), bytes.size(), ui);
}

void load_hosts_cache(location_table& table, const std::string& path, load_progress& ui) {
    std::vector<std::uint8_t> bytes;
    if (!read_file_bytes(path, bytes)) {
        ui.show_error(hosts_open_error);
        return;
    }
    load_hosts_cache_buffer(table, chars(bytes), bytes.size(), ui);
}

void load_networks_cache(location_table& table, const std::string& path, load_progress& ui) {
    std::vector<std::uint8_t> bytes;
    if (!read_file_bytes(path, bytes)) {
        ui.show_error(networks_open_error);
        return;
    }
    load_networks_cache_buffer(table, chars(bytes), bytes.size(), ui);
}

void load_location_caches(location_table& table, const std::string& data_dir, load_progress& ui) {
    const std::string base = data_dir.empty() ? std::string() : data_dir + "/";
    ui.progress_stage("Loading update cache");
    load_update_cache(table, base + update_cache_path, ui);
    ui.progress_stage("Loading hosts cache");
    load_hosts_cache(table, base + hosts_cache_path, ui);
    ui.progress_stage("Loading networks cache");
    load_networks_cache(table, base + networks_cache_path, ui);
}

} // namespace hop
