#pragma once
// The three cache files that fill the location table at start-up, and their readers.
//
// Each reader has a buffer form (a pure function of the bytes, used by the tests and the fuzz
// target) and a file form that reads the file in pieces through the same parser, so that a
// file of tens of millions of lines costs the table it fills and little more.
//
// A line whose position lies off the earth, or that holds a field longer than 255 characters
// (an update-cache line longer than 254), is skipped; one message a file names the first such
// line and counts the rest: "FILE line 12: position off the earth (and 3 more lines)".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_bytes.h"
#include "location/location_table.h"
#include "map/coordinate.h"
#include "map/load_progress.h"

namespace hop {

inline constexpr const char* update_cache_path = "cache_files//update.cache";
inline constexpr const char* hosts_cache_path = "cache_files//hosts.cache";
inline constexpr const char* networks_cache_path = "cache_files//networks.cache";

inline constexpr const char* hosts_open_error = "Error opening hosts file for caching";
inline constexpr const char* networks_open_error = "Error opening network file for caching";
inline constexpr const char* update_open_error = "Error opening update file for caching";
inline constexpr const char* cache_memory_error = "Can't Allocate memory for cache entry";

// The largest cache file read: tens of millions of lines.
inline constexpr std::uint64_t cache_file_limit = 1024 * mebibyte;

// The readers work on a file's bytes; lines are read with text_scanner, and their
// degrees-minutes angles with read_coordinate (map/coordinate.h). `file` names the file in
// the message about skipped lines.
void load_update_cache_buffer(location_table& table, const char* data, std::size_t size, load_progress& ui,
                              const std::string& file = update_cache_path);
void load_hosts_cache_buffer(location_table& table, const char* data, std::size_t size, load_progress& ui,
                             const std::string& file = hosts_cache_path);
void load_networks_cache_buffer(location_table& table, const char* data, std::size_t size, load_progress& ui,
                                const std::string& file = networks_cache_path);

// The three readers over a scanner, whole text or pieces alike (kind: update, hosts or
// networks).
void read_cache_text(cache_file kind, location_table& table, text_scanner& in, const std::string& file,
                     load_progress& ui);

// A missing update cache is silent; a missing hosts or networks cache shows its message, and
// so does any cache file that is not a regular file or cannot be read. A file over
// cache_file_limit is refused with too_large_message.
void load_update_cache(location_table& table, const std::string& path, load_progress& ui);
void load_hosts_cache(location_table& table, const std::string& path, load_progress& ui);
void load_networks_cache(location_table& table, const std::string& path, load_progress& ui);

// The start-up sequence: each cache after its stage text, update, hosts, networks, from
// data_dir/cache_files/. Later files win for the same prefix.
void load_location_caches(location_table& table, const std::string& data_dir, load_progress& ui);

} // namespace hop
