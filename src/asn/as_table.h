#pragma once
// The offline table of autonomous systems: which AS (number and organisation) announces an
// address. The table is a compiled file made at set-up from CSV ranges (as_csv.h); it is read
// whole, checked byte by byte, and then answers look-ups by binary search.
//
// The file, every integer little-endian unless said otherwise:
//   header, 32 bytes:
//     0  magic "HSASTAB" and a zero byte
//     8  u32 format version (1)
//    12  u32 number of sections
//    16  u32 offset of the names
//    20  u32 size of the names
//    24  u32 size of the whole file
//    28  u32 zero
//   one section entry of 16 bytes for each address family present:
//     0  u8  family (4 or 6)
//     1  u8  key width in bytes (4 for IPv4, 16 for IPv6)
//     2  u16 zero
//     4  u32 number of ranges
//     8  u32 offset of the first range
//    12  u32 zero
//   each section's ranges, sorted by first address and never overlapping; one range is the
//   first and last address (key width bytes each, network order), the AS number (u32) and the
//   offset of its organisation's name in the names (u32);
//   the names: each a u16 length and that many bytes of text without control characters.
// A new family is a new section: the header and the other sections stay as they are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ip_address.h"

namespace hop {

inline constexpr char as_table_magic[8] = {'H', 'S', 'A', 'S', 'T', 'A', 'B', '\0'};
inline constexpr std::uint32_t as_table_version = 1;
inline constexpr std::size_t as_table_header_size = 32;
inline constexpr std::size_t as_table_section_size = 16;
// The largest table file read: the full public tables of both families take about a tenth.
inline constexpr std::uint64_t as_table_max_size = std::uint64_t{256} << 20;

enum class as_family : std::uint8_t { ipv4 = 4, ipv6 = 6 };

// What an address's AS is. The organisation's name points into the table and lives as long
// as the table does.
struct as_info {
    std::uint32_t number = 0;
    std::string_view organisation;
};

class as_table {
public:
    as_table() = default;

    // Reads and checks the table file at path. Empty on success, else what is wrong, in a
    // sentence that names the file. On failure the table is left empty.
    std::string open(const std::string& path);
    // The same for a table already in memory; `name` is what the message calls it.
    std::string load(std::span<const std::uint8_t> bytes, const std::string& name);

    // The AS whose range holds the address, none when no range does; an IPv6 address is
    // looked up in the IPv6 section.
    std::optional<as_info> as_of(const ip_address& address) const;
    // The same for an IPv6 address, its 16 bytes in network order.
    std::optional<as_info> as_of_ipv6(const std::array<std::uint8_t, 16>& address) const;

    // The number of IPv4 and IPv6 ranges held.
    std::size_t ipv4_ranges() const { return v4_first_.size(); }
    std::size_t ipv6_ranges() const { return v6_.size(); }

private:
    struct v6_range {
        std::array<std::uint8_t, 16> first;
        std::array<std::uint8_t, 16> last;
        std::uint32_t number;
        std::uint32_t name;
    };
    void clear();
    std::string_view name_at(std::uint32_t offset) const;

    // IPv4 ranges as parallel arrays, so that the search touches the first addresses only.
    std::vector<std::uint32_t> v4_first_;
    std::vector<std::uint32_t> v4_last_;
    std::vector<std::uint32_t> v4_number_;
    std::vector<std::uint32_t> v4_name_;
    // For each value of an address's top 16 bits, the number of ranges that start below it
    // (65537 entries): the search runs inside one slice.
    std::vector<std::uint32_t> v4_slice_;
    std::vector<v6_range> v6_;
    std::string names_;
};

} // namespace hop
