/*
 * Finds the place of an IP address in a MaxMind DB file. open() checks the file before handing it
 * to libmaxminddb and keeps the mapped result in db_; geoip_lookup() builds a socket address, asks
 * the library for the record and reads it with one of two layout readers, which check the position
 * before they fill in a place. geoip_source sits on top: it picks a database by address family and
 * opens it at the first look-up. A look-up that fails gives an empty optional, and only opening
 * gives a reason in words.
 */
#include "geoip/geoip_database.h"

#include <maxminddb.h>
#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "base/file_bytes.h"

namespace hop {

// Only declared in the header, so that users of geoip_database need not include maxminddb.h.
struct geoip_database::handle {
    MMDB_s mmdb{};
    // The layout of the last record read: the records of one file share one, so it is tried
    // first.
    std::atomic<int> layout{0};
};

namespace {

// A text value at the path, without control characters and cut to a sensible length.
std::string text_at(MMDB_entry_s* entry, const char* const* path) {
    MMDB_entry_data_s data{};
    if (MMDB_aget_value(entry, &data, path) != MMDB_SUCCESS || !data.has_data ||
        data.type != MMDB_DATA_TYPE_UTF8_STRING)
        return {};
    std::string out;
    // The library gives a pointer and a length, with no null at the end, so the loop goes by
    // data_size and stops after 200 bytes at the latest.
    const std::uint32_t n = std::min<std::uint32_t>(data.data_size, 200);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(data.utf8_string[i]);
        // Bytes of 0x80 and above are kept, since UTF-8 builds its non-ASCII letters from them; as
        // plain char they could compare as negative and be dropped.
        if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
    }
    return out;
}

std::optional<double> number_at(MMDB_entry_s* entry, const char* const* path) {
    MMDB_entry_data_s data{};
    if (MMDB_aget_value(entry, &data, path) != MMDB_SUCCESS || !data.has_data) return std::nullopt;
    if (data.type == MMDB_DATA_TYPE_DOUBLE) return data.double_value;
    if (data.type == MMDB_DATA_TYPE_FLOAT) return static_cast<double>(data.float_value);
    return std::nullopt;
}

// A radius stored in 32 bits is taken only when it fits in 16: 1000 passes, while 70000 gives none
// rather than a wrapped 4464.
std::optional<std::uint16_t> radius_at(MMDB_entry_s* entry, const char* const* path) {
    MMDB_entry_data_s data{};
    if (MMDB_aget_value(entry, &data, path) != MMDB_SUCCESS || !data.has_data) return std::nullopt;
    if (data.type == MMDB_DATA_TYPE_UINT16) return data.uint16;
    if (data.type == MMDB_DATA_TYPE_UINT32 && data.uint32 <= 0xffff) return static_cast<std::uint16_t>(data.uint32);
    return std::nullopt;
}

// Infinities and NaN are refused along with numbers out of range; the limits themselves, 90 and
// 180, are allowed.
bool valid_position(std::optional<double> lat, std::optional<double> lon) {
    return lat && lon && std::isfinite(*lat) && std::isfinite(*lon) && std::fabs(*lat) <= 90 && std::fabs(*lon) <= 180;
}

// absent sends the look-up on to the other layout; invalid ends it, because the record has this
// layout but no usable position.
enum class read_result { absent, invalid, ok };

// The GeoIP2 and DB-IP city layout.
read_result read_city_layout(MMDB_entry_s* entry, geoip_place& place) {
    static const char* const latitude[] = {"location", "latitude", nullptr};
    static const char* const longitude[] = {"location", "longitude", nullptr};
    static const char* const radius[] = {"location", "accuracy_radius", nullptr};
    static const char* const city[] = {"city", "names", "en", nullptr};
    static const char* const country[] = {"country", "names", "en", nullptr};
    static const char* const iso[] = {"country", "iso_code", nullptr};
    const std::optional<double> lat = number_at(entry, latitude);
    const std::optional<double> lon = number_at(entry, longitude);
    // A record with just one of the two numbers counts as this layout and falls to invalid below.
    // place is untouched until both checks pass, so the caller can hand the same one to the other
    // reader.
    if (!lat && !lon) return read_result::absent;
    if (!valid_position(lat, lon)) return read_result::invalid;
    place.latitude = *lat;
    place.longitude = *lon;
    place.city = text_at(entry, city);
    place.country = text_at(entry, country);
    if (place.country.empty()) place.country = text_at(entry, iso);
    place.accuracy_radius_km = radius_at(entry, radius);
    return read_result::ok;
}

// The flat layout of the ip-location-db files.
read_result read_flat_layout(MMDB_entry_s* entry, geoip_place& place) {
    static const char* const latitude[] = {"latitude", nullptr};
    static const char* const longitude[] = {"longitude", nullptr};
    static const char* const city[] = {"city", nullptr};
    static const char* const country[] = {"country_code", nullptr};
    const std::optional<double> lat = number_at(entry, latitude);
    const std::optional<double> lon = number_at(entry, longitude);
    if (!lat && !lon) return read_result::absent;
    if (!valid_position(lat, lon)) return read_result::invalid;
    place.latitude = *lat;
    place.longitude = *lon;
    place.city = text_at(entry, city);
    place.country = text_at(entry, country);
    return read_result::ok;
}

} // namespace

// Defined here, like the destructor, because the unique_ptr member needs the complete handle type.
geoip_database::geoip_database() = default;

geoip_database::~geoip_database() {
    if (db_) MMDB_close(&db_->mmdb);
}

bool geoip_database::is_open() const { return db_ != nullptr; }

std::string geoip_database::open(const std::string& path) {
    // Destroying the handle does not close the database, so MMDB_close has to come before the
    // reset.
    if (db_) {
        MMDB_close(&db_->mmdb);
        db_.reset();
    }
    const std::string named = "GeoIP database " + path;
    {
        // Opened first without blocking, so that a FIFO or a device in the file's place is
        // refused before libmaxminddb opens it.
        input_file probe;
        switch (probe.open(path, geoip_max_size)) {
        case file_status::ok: break;
        case file_status::missing: return named + " is missing";
        case file_status::not_regular: return named + " is not a regular file";
        case file_status::too_large: return too_large_message(path, geoip_max_size);
        case file_status::unreadable: return "Can't read " + named;
        }
        // An empty file cannot be mapped, and holds no database either.
        if (probe.size() == 0) return named + " is not a MaxMind DB file, or is cut short";
    }
    // Held apart from db_ until the last check has passed, so that a failed open leaves is_open()
    // false.
    auto h = std::make_unique<handle>();
    const int status = MMDB_open(path.c_str(), MMDB_MODE_MMAP, &h->mmdb);
    switch (status) {
    case MMDB_SUCCESS: break;
    case MMDB_FILE_OPEN_ERROR:
    case MMDB_IO_ERROR: return "Can't read " + named;
    case MMDB_OUT_OF_MEMORY_ERROR: return "Not enough memory to open " + named;
    case MMDB_UNKNOWN_DATABASE_FORMAT_ERROR: return named + " is of a format version this program does not read";
    case MMDB_INVALID_METADATA_ERROR: return named + " is not a MaxMind DB file, or is cut short";
    default: return named + " is damaged";
    }
    if (h->mmdb.metadata.ip_version != 4 && h->mmdb.metadata.ip_version != 6) {
        // The library has the file open by now, and dropping h alone would not release it.
        MMDB_close(&h->mmdb);
        return named + " is damaged: it is for IP version " + std::to_string(h->mmdb.metadata.ip_version);
    }
    db_ = std::move(h);
    return {};
}

std::optional<geoip_place> geoip_database::geoip_lookup(const ip_address& address) const {
    if (!db_) return std::nullopt;
    // An IPv6 address in a database of IPv4 only is an error of the look-up: no place.
    sockaddr_in sa{};
    sockaddr_in6 sa6{};
    const sockaddr* to = nullptr;
    if (address.is_v6()) {
        sa6.sin6_family = AF_INET6;
        const std::array<std::uint8_t, 16> bytes = address.bytes();
        std::memcpy(sa6.sin6_addr.s6_addr, bytes.data(), bytes.size());
        to = reinterpret_cast<const sockaddr*>(&sa6);
    } else {
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = address.network_order();
        to = reinterpret_cast<const sockaddr*>(&sa);
    }
    int error = MMDB_SUCCESS;
    MMDB_lookup_result_s found = MMDB_lookup_sockaddr(&db_->mmdb, to, &error);
    if (error != MMDB_SUCCESS || !found.found_entry) return std::nullopt;
    MMDB_entry_s* entry = &found.entry;

    geoip_place place;
    // The layout is 0 or 1, so 1 - first is the other one: a first of 1 tries 1, then 0. Relaxed
    // order is enough, as a stale value only costs one more attempt.
    const int first = db_->layout.load(std::memory_order_relaxed);
    for (const int layout : {first, 1 - first}) {
        const read_result r = layout == 0 ? read_city_layout(entry, place) : read_flat_layout(entry, place);
        if (r == read_result::absent) continue;
        // Remembered even when the position turns out invalid, since the layout was still
        // recognised.
        if (layout != first) db_->layout.store(layout, std::memory_order_relaxed);
        if (r == read_result::invalid) return std::nullopt;
        return place;
    }
    return std::nullopt;
}

geoip_source::geoip_source(std::string path, log_line log, std::string path6) : log_(std::move(log)) {
    main_.path = std::move(path);
    v6_.path = std::move(path6);
}

std::optional<geoip_place> geoip_source::lookup_in(opened_file& file, const ip_address& address) const {
    // Threads that arrive during the first look-up wait here until the open is done. A failed open
    // still uses up the flag, so it is logged once and not tried again, and the look-up below
    // finds no database and answers none.
    std::call_once(file.opened, [&] {
        const std::string why = file.db.open(file.path);
        if (!why.empty() && log_) log_(why + "; addresses are not located by GeoIP");
    });
    return file.db.geoip_lookup(address);
}

std::optional<geoip_place> geoip_source::geoip_lookup(const ip_address& address) const {
    // Without a second path IPv6 addresses go to the main database too.
    if (address.is_v6() && !v6_.path.empty()) return lookup_in(v6_, address);
    return lookup_in(main_, address);
}

} // namespace hop
