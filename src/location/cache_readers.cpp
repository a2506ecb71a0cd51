#include "location/cache_readers.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <sys/stat.h>

namespace hop {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
         double lon, const char* lon_word, cache_load_ui& ui) {
    if (table.insert(address, name, lat, lat_word, lon, lon_word) == add_result::no_memory) ui.show_error(cache_memory_error);
}

bool read_file(const std::string& path, std::string& bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    struct stat st {};
    if (::fstat(::fileno(f.get()), &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.append(buf, n);
    return std::ferror(f.get()) == 0;
}

} // namespace

void cache_stream::skip_space() {
    while (p_ < end_ && is_space(*p_)) ++p_;
}

std::string_view cache_stream::token(std::size_t max_len) {
    skip_space();
    const char* start = p_;
    while (p_ < end_ && !is_space(*p_) && static_cast<std::size_t>(p_ - start) < max_len) ++p_;
    return {start, static_cast<std::size_t>(p_ - start)};
}

bool cache_stream::read_number(std::int64_t& value) {
    skip_space();
    const char* p = p_;
    bool negative = false;
    if (p < end_ && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p >= end_ || *p < '0' || *p > '9') return false;
    std::int64_t v = 0;
    for (; p < end_ && *p >= '0' && *p <= '9'; ++p)
        if (v <= UINT32_MAX) v = v * 10 + (*p - '0');
    if (v > UINT32_MAX) v = UINT32_MAX;
    value = negative ? -v : v;
    p_ = p;
    return true;
}

bool cache_stream::read_unsigned(std::uint32_t& value) {
    std::int64_t v;
    if (!read_number(v)) return false;
    value = static_cast<std::uint32_t>(v); // a negative number wraps, as the C conversion does
    return true;
}

bool cache_stream::read_signed(std::int32_t& value) {
    std::int64_t v;
    if (!read_number(v)) return false;
    value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v);
    return true;
}

bool cache_stream::read_char(char& c) {
    if (p_ >= end_) return false;
    c = *p_++;
    return true;
}

double read_coordinate(cache_stream& in) {
    std::uint32_t degrees = 0, minutes = 0;
    char c = 0;
    bool have_c = false;
    if (in.read_unsigned(degrees) && in.read_unsigned(minutes)) have_c = in.read_char(c);
    double value = degrees + minutes / 60.0;
    if (have_c) {
        const char l = lower(c);
        if (l == 's' || l == 'w') return -value;
        if (l == 'n' || l == 'e') return value;
    }
    // Normally the blank before a seconds field.
    std::int32_t seconds = 0;
    char after = 0;
    bool have_after = false;
    if (in.read_signed(seconds)) have_after = in.read_char(after);
    value += seconds / 3600.0;
    const char l = lower(after);
    return have_after && (l == 's' || l == 'w') ? -value : value;
}

void load_update_cache_buffer(location_table& table, const char* data, std::size_t size, cache_load_ui& ui) {
    ui.progress_range(progress_units(size, 54));
    std::size_t pos = 0;
    while (pos < size) {
        // One line, or a piece of at most 254 characters of a longer one.
        std::size_t end = pos;
        while (end < size && end - pos < max_update_line) {
            if (data[end++] == '\n') break;
        }
        cache_stream line(data + pos, end - pos);
        pos = end;

        const std::string_view address = line.token(SIZE_MAX);
        const std::string_view name = line.token(SIZE_MAX);
        const std::string_view lat = line.token(SIZE_MAX);
        char lat_letter = 0, lon_letter = 0;
        line.skip_space();
        const bool have_lat_letter = line.read_char(lat_letter);
        const std::string_view lon = line.token(SIZE_MAX);
        line.skip_space();
        const bool complete = !address.empty() && !name.empty() && !lat.empty() && have_lat_letter && !lon.empty() &&
                              line.read_char(lon_letter);
        if (complete) {
            add(table, address, name, decimal_number(lat), lat_letter == 'n' ? north_word : south_word,
                decimal_number(lon), lon_letter == 'e' ? east_word : west_word, ui);
        }
        ui.progress_step(1);
    }
}

void load_hosts_cache_buffer(location_table& table, const char* data, std::size_t size, cache_load_ui& ui) {
    ui.progress_range(progress_units(size, 62));
    cache_stream in(data, size);
    while (!in.at_end()) {
        const std::string_view address = in.token(max_token);
        const std::string_view name = in.token(max_token);
        const split_angle lat = latitude_of(read_coordinate(in));
        const split_angle lon = longitude_of(read_coordinate(in));
        if (!address.empty() && !name.empty()) add(table, address, name, lat.magnitude, lat.word, lon.magnitude, lon.word, ui);
        ui.progress_step(1);
    }
}

void load_networks_cache_buffer(location_table& table, const char* data, std::size_t size, cache_load_ui& ui) {
    ui.progress_range(progress_units(size, 38));
    cache_stream in(data, size);
    while (!in.at_end()) {
        const std::string_view prefix = in.token(max_token);
        const split_angle lat = latitude_of(read_coordinate(in));
        const split_angle lon = longitude_of(read_coordinate(in));
        const std::string_view name = in.token(max_token);
        if (!prefix.empty() && !name.empty()) add(table, prefix, name, lat.magnitude, lat.word, lon.magnitude, lon.word, ui);
        ui.progress_step(1);
    }
}

void load_update_cache(location_table& table, const std::string& path, cache_load_ui& ui) {
    std::string bytes;
    if (!read_file(path, bytes)) return; // the file need not exist
    load_update_cache_buffer(table, bytes.data(), bytes.size(), ui);
}

void load_hosts_cache(location_table& table, const std::string& path, cache_load_ui& ui) {
    std::string bytes;
    if (!read_file(path, bytes)) {
        ui.show_error(hosts_open_error);
        return;
    }
    load_hosts_cache_buffer(table, bytes.data(), bytes.size(), ui);
}

void load_networks_cache(location_table& table, const std::string& path, cache_load_ui& ui) {
    std::string bytes;
    if (!read_file(path, bytes)) {
        ui.show_error(networks_open_error);
        return;
    }
    load_networks_cache_buffer(table, bytes.data(), bytes.size(), ui);
}

void load_location_caches(location_table& table, const std::string& data_dir, cache_load_ui& ui) {
    const std::string base = data_dir.empty() ? std::string() : data_dir + "/";
    ui.progress_stage("Loading update cache");
    load_update_cache(table, base + update_cache_path, ui);
    ui.progress_stage("Loading hosts cache");
    load_hosts_cache(table, base + hosts_cache_path, ui);
    ui.progress_stage("Loading networks cache");
    load_networks_cache(table, base + networks_cache_path, ui);
}

} // namespace hop
