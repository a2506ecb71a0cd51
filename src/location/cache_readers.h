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

// Where the caches are read from: the installed ones where they are, the user's update
// cache from the user's own folder.
struct cache_places {
    // The folder whose cache_files/ holds the hosts and networks caches and the shipped
    // update cache; empty for the current directory.
    std::string data_dir;
    // The user's own update cache (see user_update_cache_path); empty when none is known.
    std::string user_update_cache;
};

// The start-up sequence: each cache after its stage text, update, hosts, networks, from
// data_dir/cache_files/; later files win for the same prefix. The user's update cache is read
// in the update stage but taken last (as cache_file::correction), so a correction wins over
// every cache for its address. It is read only when it is a regular file of the user's own,
// not reached through a symbolic link, in a folder of the user's own; otherwise the message
// says why ("Error opening update file for caching: PATH is a symbolic link.") and none of
// it is taken. A missing one is silent.
void load_location_caches(location_table& table, const cache_places& places, load_progress& ui);

} // namespace hop
