#include "location/cache_readers.h"

#include <locale.h>

#include <array>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "base/file_bytes.h"
#include "location/cache_places.h"
#include "location/own_file.h"

namespace hop {

namespace {

constexpr std::size_t max_token = 255;
constexpr std::size_t max_update_line = 254;

constexpr const char* off_the_earth = "position off the earth";
constexpr const char* long_token = "a field longer than 255 characters";
constexpr const char* long_line = "a line longer than 254 characters";

// The length of the progress range: 5400 bytes with divisor 54 give 100. It is only an estimate,
// since the readers step once per line or record whatever its length. Quotients too large for an
// int are held at INT_MAX.
int progress_units(std::uint64_t size, std::uint64_t divisor) {
    const std::uint64_t n = size / divisor;
    return n > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// Decimal numbers in the update cache are read with '.' as the decimal mark whatever the
// process locale says (a desktop program runs under the user's locale).
double decimal_number(const std::string& token) {
    // Made once, on the first call, and kept for the life of the process. If it cannot be made,
    // strtod under the current locale is used instead.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c_locale != static_cast<locale_t>(nullptr) ? ::strtod_l(token.c_str(), nullptr, c_locale)
                                                      : std::strtod(token.c_str(), nullptr);
}

// A signed angle as the table takes it: -33.9 as a latitude becomes 33.9 with south_word, and 0
// counts as north or east.
struct split_angle {
    double magnitude;
    const char* word;
};
split_angle latitude_of(double v) { return v < 0 ? split_angle{-v, south_word} : split_angle{v, north_word}; }
split_angle longitude_of(double v) { return v < 0 ? split_angle{-v, west_word} : split_angle{v, east_word}; }

// A failed insertion for lack of memory is shown but not returned, so the readers carry on with
// the next record. Other results of insert are ignored.
void add(location_table& table, std::string_view address, std::string_view name, double lat, const char* lat_word,
         double lon, const char* lon_word, cache_file from, load_progress& ui) {
    if (table.insert(address, name, lat, lat_word, lon, lon_word, from) == add_result::no_memory)
        ui.show_error(cache_memory_error);
}

// The lines of one file that were skipped: the first with its reason, and how many more.
class skipped_lines {
public:
    // The pointer itself is kept, so reason must outlive this object; the readers pass constants.
    // It must not be null either, because a null reason_ means that nothing was skipped.
    void add(std::uint64_t line, const char* reason) {
        if (reason_ == nullptr) {
            first_ = line;
            reason_ = reason;
        } else {
            ++more_;
        }
    }
    // One message for the file, when anything was skipped.
    void report(const std::string& file, load_progress& ui) const {
        if (reason_ == nullptr) return;
        char text[96];
        // Only text of bounded length goes through the fixed buffer: with a 20-digit line number
        // and the longest reason it is 62 characters. The file name, which can be any length, is
        // joined as a string.
        std::snprintf(text, sizeof text, " line %" PRIu64 ": %s", first_, reason_);
        std::string message = file + text;
        if (more_ > 0) {
            std::snprintf(text, sizeof text, " (and %" PRIu64 " more line%s)", more_, more_ == 1 ? "" : "s");
            message += text;
        }
        ui.show_error(message);
    }

private:
    std::uint64_t first_ = 0;
    const char* reason_ = nullptr;
    std::uint64_t more_ = 0;
};

// A token that does not fit its field is not cut: the rest of it would be read as the next
// field and shift every record after it. Its line is skipped instead.
bool token_fits(text_scanner& in, std::size_t length, skipped_lines& skipped) {
    // read_token returns the whole length even though it keeps at most max_token characters, which
    // is how a cut token shows here.
    if (length <= max_token) return true;
    // The scanner stands right behind the token, with the line end still unread, so line() is the
    // token's own line. It has to be asked before skip_line moves on.
    skipped.add(in.line(), long_token);
    in.skip_line();
    return false;
}

// The update cache's lines: each complete line on the earth goes to take(address, name,
// latitude, its word, longitude, its word).
template <class record_taker>
void read_update_lines(text_scanner& in, const std::string& file, load_progress& ui, const record_taker& take) {
    skipped_lines skipped;
    std::string line, address, name, lat, lon;
    for (;;) {
        const std::uint64_t number = in.line();
        std::size_t length = 0;
        if (!in.read_line(line, max_update_line, length)) break;
        ui.progress_step(1);
        if (length > max_update_line) {
            skipped.add(number, long_line);
            continue;
        }
        text_scanner fields(line.data(), line.size());
        char lat_letter = 0, lon_letter = 0;
        fields.read_token(address, SIZE_MAX);
        fields.read_token(name, SIZE_MAX);
        fields.read_token(lat, SIZE_MAX);
        fields.skip_space();
        const bool have_lat_letter = fields.read_char(lat_letter);
        fields.read_token(lon, SIZE_MAX);
        fields.skip_space();
        const bool complete = !address.empty() && !name.empty() && !lat.empty() && have_lat_letter && !lon.empty() &&
                              fields.read_char(lon_letter);
        if (!complete) continue; // fewer than six fields
        // Magnitudes: a negative one is as far off as one past the pole.
        const double latitude = decimal_number(lat), longitude = decimal_number(lon);
        if (!(latitude >= 0 && longitude >= 0 && on_the_earth(latitude, longitude))) {
            skipped.add(number, off_the_earth);
            continue;
        }
        take(address, name, latitude, lat_letter == 'n' ? north_word : south_word, longitude,
             lon_letter == 'e' ? east_word : west_word);
    }
    skipped.report(file, ui);
}

void read_update_cache(location_table& table, text_scanner& in, const std::string& file, load_progress& ui) {
    read_update_lines(
        in, file, ui,
        [&](const std::string& address, const std::string& name, double lat, const char* lat_word, double lon,
            const char* lon_word) { add(table, address, name, lat, lat_word, lon, lon_word, cache_file::update, ui); });
}

// A line of the user's update cache, held until the other caches are read.
struct correction_record {
    std::string address, name;
    double latitude;
    const char* lat_word;
    double longitude;
    const char* lon_word;
};

// Reads the user's own update cache into `out`. A missing file is silent; one that is not
// the user's own regular file (a symbolic link, another user's file, one in another user's
// folder) or cannot be read is told, and nothing of it is taken.
void read_user_update_cache(const std::string& path, load_progress& ui, std::vector<correction_record>& out) {
    own_file file;
    const own_file_status status = file.open_for_reading(path, cache_file_limit);
    if (status == own_file_status::missing) return;
    if (status == own_file_status::too_large) {
        ui.show_error(too_large_message(path, cache_file_limit));
        return;
    }
    if (status != own_file_status::ok) {
        ui.show_error(std::string(update_open_error) + ": " + own_file_problem(path, status, file.error()) + ".");
        return;
    }
    ui.progress_range(0, progress_units(file.size(), 54));
    own_file_text text(file);
    text_scanner in(text);
    std::vector<correction_record> read;
    read_update_lines(in, path, ui,
                      [&](const std::string& address, const std::string& name, double lat, const char* lat_word,
                          double lon, const char* lon_word) {
                          read.push_back(correction_record{address, name, lat, lat_word, lon, lon_word});
                      });
    if (text.failed()) {
        ui.show_error(std::string(update_open_error) + ": " + own_file_problem(path, own_file_status::unreadable, EIO) +
                      ".");
        return;
    }
    out = std::move(read);
}

// Records read but not yet in the table: the table takes them a batch at a time, which
// lets it fetch their slots together (location_table::insert_all).
class record_batch {
public:
    static constexpr std::size_t size = 256;

    // The texts of the next record, to be read into.
    std::string& address() { return addresses_[count_]; }
    std::string& name() { return names_[count_]; }
    // Takes the record whose texts were read into address() and name().
    void take(double lat, const char* lat_word, double lon, const char* lon_word, cache_file from,
              location_table& table, load_progress& ui) {
        records_[count_] = table_record{addresses_[count_], names_[count_], lat, lat_word, lon, lon_word, from};
        if (++count_ == size) flush(table, ui);
    }
    // Puts the records taken into the table, in their order.
    void flush(location_table& table, load_progress& ui) {
        table.insert_all(std::span<const table_record>(records_.data(), count_), results_.data());
        for (std::size_t i = 0; i < count_; ++i)
            if (results_[i] == add_result::no_memory) ui.show_error(cache_memory_error);
        count_ = 0;
    }

private:
    std::array<std::string, size> addresses_, names_;
    std::array<table_record, size> records_;
    std::array<add_result, size> results_{};
    std::size_t count_ = 0;
};

// The common form of a hosts or networks record, read from its line at once. Any record
// not of this form is left to the token reader, which reads every form; this one takes
// only records it reads exactly as the token reader would, ending where that one ends.
class record_line {
public:
    explicit record_line(std::string_view line) : s_(line) {}

    // A run of characters up to white space, of at most max_token; false when empty or longer.
    bool token(std::string_view& out) {
        blanks();
        const std::size_t start = i_;
        while (i_ < s_.size() && !space(s_[i_])) ++i_;
        out = s_.substr(start, i_ - start);
        return !out.empty() && out.size() <= max_token;
    }
    // A coordinate in one of its two plain forms: "D M" with a hemisphere letter joined to the
    // minutes, or "D M S" with it joined to the seconds, the fields parted by blanks.
    bool coordinate(double& out) {
        std::uint32_t degrees = 0, minutes = 0, seconds = 0;
        if (!number(degrees) || !number(minutes) || i_ == s_.size()) return false;
        double value = degrees + minutes / 60.0;
        if (const int sign = hemisphere(s_[i_]); sign != 0) {
            ++i_;
            out = sign < 0 ? -value : value;
            return true;
        }
        // The blank after the minutes stands where the letter would be.
        if (!blank(s_[i_])) return false;
        ++i_;
        if (!number(seconds) || i_ == s_.size()) return false;
        const int sign = hemisphere(s_[i_]);
        if (sign == 0) return false;
        ++i_;
        value += static_cast<std::int32_t>(seconds) / 3600.0;
        out = sign < 0 ? -value : value;
        return true;
    }
    // How much of the line was read.
    std::size_t used() const { return i_; }

private:
    static bool blank(char c) { return c == ' ' || c == '\t'; }
    static bool space(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }
    // -1 for s and w, 1 for n and e (either case), 0 for anything else.
    static int hemisphere(char c) {
        switch (c | 0x20) {
        case 'n':
        case 'e': return 1;
        case 's':
        case 'w': return -1;
        default: return 0;
        }
    }
    void blanks() {
        while (i_ < s_.size() && blank(s_[i_])) ++i_;
    }
    // One to nine decimal digits after blanks: no sign, nothing that could saturate.
    bool number(std::uint32_t& out) {
        blanks();
        std::uint32_t v = 0;
        std::size_t n = 0;
        for (; i_ < s_.size() && static_cast<unsigned char>(s_[i_] - '0') < 10; ++i_, ++n)
            v = v * 10 + static_cast<std::uint32_t>(s_[i_] - '0');
        out = v;
        return n >= 1 && n <= 9;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Reads a record of the common form from the scanner's current line into the batch's next
// texts, and moves the scanner past it; false, reading nothing, for any other form.
bool read_plain_record(text_scanner& in, bool name_last, std::string& address, std::string& name, double& latitude,
                       double& longitude) {
    const std::string_view line = in.peek_line();
    if (line.empty()) return false;
    record_line r(line);
    std::string_view a, n;
    if (!r.token(a)) return false;
    if (!name_last && !r.token(n)) return false;
    if (!r.coordinate(latitude) || !r.coordinate(longitude)) return false;
    if (name_last && !r.token(n)) return false;
    address.assign(a);
    name.assign(n);
    in.skip_peeked(line.substr(0, r.used())); // the line end stays, as after the token reader
    return true;
}

// The hosts and networks caches: token streams of records "address name latitude longitude"
// (hosts) or "prefix latitude longitude name" (networks).
void read_token_records(cache_file kind, location_table& table, text_scanner& in, const std::string& file,
                        load_progress& ui) {
    const bool name_last = kind == cache_file::networks;
    skipped_lines skipped;
    const auto batch = std::make_unique<record_batch>();
    while (!in.at_end()) {
        ui.progress_step(1);
        in.skip_space();
        const std::uint64_t number = in.line();
        std::string& address = batch->address();
        std::string& name = batch->name();
        double latitude = 0, longitude = 0;
        if (read_plain_record(in, name_last, address, name, latitude, longitude)) {
            if (!on_the_earth(latitude, longitude)) {
                skipped.add(number, off_the_earth);
                continue;
            }
            const split_angle lat = latitude_of(latitude), lon = longitude_of(longitude);
            batch->take(lat.magnitude, lat.word, lon.magnitude, lon.word, kind, table, ui);
            continue;
        }
        if (!token_fits(in, in.read_token(address, max_token), skipped)) continue;
        if (!name_last && !token_fits(in, in.read_token(name, max_token), skipped)) continue;
        latitude = read_coordinate(in);
        longitude = read_coordinate(in);
        if (name_last && !token_fits(in, in.read_token(name, max_token), skipped)) continue;
        if (address.empty() || name.empty()) continue;
        if (!on_the_earth(latitude, longitude)) {
            skipped.add(number, off_the_earth);
            continue;
        }
        const split_angle lat = latitude_of(latitude), lon = longitude_of(longitude);
        batch->take(lat.magnitude, lat.word, lon.magnitude, lon.word, kind, table, ui);
    }
    batch->flush(table, ui);
    skipped.report(file, ui);
}

void read_hosts_cache(location_table& table, text_scanner& in, const std::string& file, load_progress& ui) {
    read_token_records(cache_file::hosts, table, in, file, ui);
}

void read_networks_cache(location_table& table, text_scanner& in, const std::string& file, load_progress& ui) {
    read_token_records(cache_file::networks, table, in, file, ui);
}

using cache_reader = void (*)(location_table&, text_scanner&, const std::string&, load_progress&);

// Reads the cache file at path with reader. A missing file shows missing_error (none when
// empty), any other failure to open or read open_error; a file over the limit says so.
void load_cache_file(location_table& table, const std::string& path, std::uint64_t divisor, cache_reader reader,
                     const char* missing_error, const char* open_error, load_progress& ui) {
    input_file file;
    switch (file.open(path, cache_file_limit)) {
    case file_status::ok: break;
    case file_status::missing:
        if (*missing_error != '\0') ui.show_error(missing_error);
        return;
    case file_status::too_large: ui.show_error(too_large_message(path, cache_file_limit)); return;
    case file_status::not_regular:
    case file_status::unreadable: ui.show_error(open_error); return;
    }
    ui.progress_range(0, progress_units(file.size(), divisor));
    table.expect_records(file.size() / divisor);
    file_text text(file);
    text_scanner in(text);
    reader(table, in, path, ui);
    if (text.failed()) ui.show_error(open_error);
}

} // namespace

void read_cache_text(cache_file kind, location_table& table, text_scanner& in, const std::string& file,
                     load_progress& ui) {
    switch (kind) {
    case cache_file::update: read_update_cache(table, in, file, ui); break;
    case cache_file::hosts: read_hosts_cache(table, in, file, ui); break;
    case cache_file::networks: read_networks_cache(table, in, file, ui); break;
    case cache_file::correction: // the update cache's format, read by load_location_caches
    case cache_file::none: break;
    }
}

void load_update_cache_buffer(location_table& table, const char* data, std::size_t size, load_progress& ui,
                              const std::string& file) {
    // Uses the same divisor as load_update_cache, so the same text gives the same range from
    // memory or from a file.
    ui.progress_range(0, progress_units(size, 54));
    text_scanner in(data, size);
    read_update_cache(table, in, file, ui);
}

void load_hosts_cache_buffer(location_table& table, const char* data, std::size_t size, load_progress& ui,
                             const std::string& file) {
    ui.progress_range(0, progress_units(size, 62));
    text_scanner in(data, size);
    read_hosts_cache(table, in, file, ui);
}

void load_networks_cache_buffer(location_table& table, const char* data, std::size_t size, load_progress& ui,
                                const std::string& file) {
    ui.progress_range(0, progress_units(size, 38));
    text_scanner in(data, size);
    read_networks_cache(table, in, file, ui);
}

void load_update_cache(location_table& table, const std::string& path, load_progress& ui) {
    load_cache_file(table, path, 54, read_update_cache, "", update_open_error, ui); // the file need not exist
}

void load_hosts_cache(location_table& table, const std::string& path, load_progress& ui) {
    load_cache_file(table, path, 62, read_hosts_cache, hosts_open_error, hosts_open_error, ui);
}

void load_networks_cache(location_table& table, const std::string& path, load_progress& ui) {
    load_cache_file(table, path, 38, read_networks_cache, networks_open_error, networks_open_error, ui);
}

void load_location_caches(location_table& table, const cache_places& places, load_progress& ui) {
    const std::string base = places.data_dir.empty() ? std::string() : places.data_dir + "/";
    ui.progress_stage("Loading update cache");
    load_update_cache(table, base + update_cache_path, ui);
    std::vector<correction_record> corrections;
    if (!places.user_update_cache.empty()) {
        adopt_earlier_update_cache(places.user_update_cache);
        read_user_update_cache(places.user_update_cache, ui, corrections);
    }
    ui.progress_stage("Loading hosts cache");
    load_hosts_cache(table, base + hosts_cache_path, ui);
    ui.progress_stage("Loading networks cache");
    load_networks_cache(table, base + networks_cache_path, ui);
    // The user's corrections last, in the file's order: each replaces what the other caches
    // hold for its address.
    for (const correction_record& c : corrections)
        add(table, c.address, c.name, c.latitude, c.lat_word, c.longitude, c.lon_word, cache_file::correction, ui);
}

} // namespace hop
