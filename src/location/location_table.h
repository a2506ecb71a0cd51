#pragma once
// The table of known positions by IPv4 address prefix, and by IPv6 prefix (ip6_prefix.h).
// Lookups answer with the entry of the longest stored prefix that matches; a later entry for
// the same prefix replaces the earlier.
//
// Lookups take no lock and may run on any thread while one thread at a time adds entries:
// entries are immutable once published, slots are published with release stores, and an
// entry that a replacement displaces stays allocated until the table is destroyed; so do IPv6
// lookups.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ip_address.h"

namespace hop {

inline constexpr const char* north_word = "North";
inline constexpr const char* south_word = "South";
inline constexpr const char* east_word = "East";
inline constexpr const char* west_word = "West";

// The cache file an entry was read from; none for an entry made otherwise. `correction` is
// the user's own update cache, and a correction the user makes while the program runs: it
// wins over every other source for its address.
enum class cache_file : std::uint8_t { none, update, hosts, networks, correction };

// One known position for a host address or an address prefix.
struct entry_t {
    std::array<std::int32_t, 4> octets{}; // the parts as given, first part first; others 0
    std::uint8_t prefix_len = 0;          // number of parts given, 1 to 4; 0 for an IPv6 prefix
    std::uint8_t prefix_bits6 = 0;        // an IPv6 prefix's length in bits (12 to 128); 0 for IPv4
    std::string_view name;                // host or network name; storage owned elsewhere
    double longitude = 0.0;               // degrees, never negative; direction in lon_hemisphere
    double latitude = 0.0;                // degrees, never negative; direction in lat_hemisphere
    char lat_hemisphere[6] = "North";
    char lon_hemisphere[10] = "East";
    cache_file from = cache_file::none;
};

// The arguments of one location_table::insert, for insert_all.
struct table_record {
    std::string_view address;
    std::string_view name;
    double latitude = 0.0;
    std::string_view lat_hemisphere;
    double longitude = 0.0;
    std::string_view lon_hemisphere;
    cache_file from = cache_file::none;
};

enum class add_result {
    added,     // a new prefix was linked in
    replaced,  // an entry for the same prefix was replaced
    rejected,  // bad address, non-finite angle, or a location text over 59 characters
    no_memory, // allocation failed; nothing changed
};

class location_table {
public:
    location_table();
    ~location_table();
    location_table(const location_table&) = delete;
    location_table& operator=(const location_table&) = delete;

    // 1 when a new prefix was linked in; 0 when an entry was replaced, the record was
    // rejected or memory ran out. The texts are copied.
    // `from` says which cache file the record came from.
    int add_entry(std::string_view address, std::string_view name, double latitude, std::string_view lat_hemisphere,
                  double longitude, std::string_view lon_hemisphere, cache_file from = cache_file::none);
    // The same, telling the four outcomes apart.
    add_result insert(std::string_view address, std::string_view name, double latitude, std::string_view lat_hemisphere,
                      double longitude, std::string_view lon_hemisphere, cache_file from = cache_file::none);

    // The records in their order, each exactly as insert would take it; results[i] is the
    // outcome of records[i]. Cheaper than one insert a record: the writer's lock is taken
    // once, and the slots of all the records are fetched from memory together before the
    // first is written, so a file's worth of random prefixes does not wait on each miss.
    void insert_all(std::span<const table_record> records, add_result* results);

    // About `count` more records are on their way (a cache file's size says so). A table that
    // will be large gets large pages for its three-part array before the records fill it,
    // in whatever order they come; a small one keeps small pages (insert_all).
    void expect_records(std::size_t count);

    // The entry of the longest stored prefix of the dotted address (or of the IPv6 address
    // text), or null. The entry stays valid as long as the table.
    const entry_t* find_entry(std::string_view address) const;
    // The entry of the longest stored prefix of the address, or null.
    const entry_t* find_entry(ip_address address) const;

    // Number of distinct prefixes held.
    std::size_t size() const;

private:
    class index_map;    // open-addressing map from a packed prefix to an entry number
    class ip6_index;    // the IPv6 prefixes: their entry numbers, and the lengths under each /32
    class zeroed_pages; // a zero-filled array of fresh pages; pages never written cost nothing

    const entry_t* entry_at(std::uint32_t number) const;
    std::uint32_t store_entry(const entry_t& e, std::string_view name); // writer only
    // The entry a record makes, with its prefix packed into key; false when it is rejected.
    static bool make_entry(const table_record& r, entry_t& e, std::uint32_t& key);
    // Asks the memory for the slots an entry for the prefix will touch.
    void prefetch_slots(std::uint32_t key, int parts) const;
    // Stores e and links it under its prefix. The caller holds writer_.
    add_result link(const entry_t& e, std::string_view name, std::uint32_t key);
    // The entry of the longest stored prefix of addr that has at most `usable` parts.
    const entry_t* lookup(std::uint32_t addr, int usable) const;
    // The same for an IPv6 record, whose address is the prefix's name: its entry and prefix.
    static bool make_entry6(const table_record& r, entry_t& e, ip_address& prefix);
    // Stores e and links it under its IPv6 prefix. The caller holds writer_.
    add_result link6(const entry_t& e, std::string_view name, const ip_address& prefix);
    // An IPv6 record, as insert takes it; the caller holds writer_.
    add_result insert6(const table_record& r);
    const entry_t* lookup6(const ip_address& address) const;

    // Entry storage in chunks that never move, each twice the size of the one before;
    // entry numbers start at 1. Chunks are fresh pages (huge ones from 2 MB on, so that
    // filling them costs few page faults): only the pages of the entries stored are touched.
    static constexpr unsigned first_chunk_bits = 8;
    static constexpr unsigned max_chunks = 22;
    std::array<std::atomic<entry_t*>, max_chunks> chunks_{};
    std::array<std::unique_ptr<zeroed_pages>, max_chunks> owned_chunks_;
    std::uint32_t entry_count_ = 0;

    // Names, packed into blocks that never move.
    std::vector<std::unique_ptr<char[]>> name_blocks_;
    std::size_t name_block_used_ = 0;
    std::size_t name_block_size_ = 0;

    // One slot per one-, two- and three-part prefix; a map for four-part prefixes.
    // Slots are read and written through std::atomic_ref.
    mutable std::array<std::uint32_t, 256> by_first_{};
    std::unique_ptr<zeroed_pages> by_first_two_;
    // A slot per three-part prefix, as for the two-part ones: its entry number, and the top bit
    // set when four-part entries under it exist. On huge pages: a file of prefixes spread
    // over the address space touches most of it anyway, and each small page would cost a
    // page fault to fill and a TLB miss to look up. Only the huge pages written are held.
    static constexpr std::uint32_t four_parts_below = 0x80000000u;
    std::unique_ptr<zeroed_pages> by_first_three_;
    std::unique_ptr<index_map> by_all_four_;
    // One bit per 2^filter_shift neighbouring three-part prefixes (a /23), set when a slot
    // of theirs holds anything: an array of 1 MB that mostly stays in the cache, so a lookup
    // under prefixes without entries skips the slot array, and one under a stored prefix
    // waits on little more than the slot's own miss. A bit per prefix (2 MB) misses the cache
    // nearly as often as the slot does.
    static constexpr unsigned filter_shift = 1;
    std::unique_ptr<zeroed_pages> filter_;
    std::unique_ptr<ip6_index> ip6_;

    std::atomic<std::size_t> prefix_count_{0};
    std::mutex writer_;
};

} // namespace hop
