#pragma once
// A GeoIP city database: any MaxMind DB file that gives a position for an address, read
// through libmaxminddb. Two layouts of record are understood: the city layout of GeoIP2 and
// the DB-IP city files (location.latitude, location.longitude, location.accuracy_radius,
// city.names.en, country.names.en or country.iso_code) and the flat one of the ip-location-db
// files (latitude, longitude, city, country_code).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/ip_address.h"

namespace hop {

// What a database says of an address.
struct geoip_place {
    double latitude = 0;  // degrees, north positive
    double longitude = 0; // degrees, east positive
    std::string city;     // empty when the record names none
    std::string country;  // the English name, else the ISO code; empty when neither is there
    std::optional<std::uint16_t> accuracy_radius_km;
};

// The largest database file opened.
inline constexpr std::uint64_t geoip_max_size = std::uint64_t{4} << 30;

class geoip_database {
public:
    geoip_database();
    ~geoip_database();
    geoip_database(const geoip_database&) = delete;
    geoip_database& operator=(const geoip_database&) = delete;

    // Opens the file at path (mapped, not read). Empty on success, else what is wrong, in a
    // sentence that names the file. A database already open is closed first.
    std::string open(const std::string& path);
    bool is_open() const;

    // The place the database gives for the address: none when it holds no record for it, the
    // record has no valid position, or the file is damaged where the look-up led.
    std::optional<geoip_place> geoip_lookup(const ip_address& address) const;

private:
    struct handle;
    std::unique_ptr<handle> db_;
};

// A database opened at its first look-up, so that the start pays nothing for it. When the file
// cannot be opened, the source is absent: every look-up answers none, and `log` has had one
// line saying why. With `path6`, IPv6 addresses are looked up in that database instead (a
// database of one family a file, as the installed data comes), opened at the first IPv6
// look-up in the same way. Safe to call from several threads.
class geoip_source {
public:
    using log_line = std::function<void(const std::string&)>;
    geoip_source(std::string path, log_line log, std::string path6 = {});

    std::optional<geoip_place> geoip_lookup(const ip_address& address) const;

private:
    struct opened_file {
        std::string path;
        std::once_flag opened;
        geoip_database db;
    };
    std::optional<geoip_place> lookup_in(opened_file& file, const ip_address& address) const;

    log_line log_;
    mutable opened_file main_;
    mutable opened_file v6_;
};

} // namespace hop
