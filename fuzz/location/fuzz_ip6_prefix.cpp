// The IPv6 prefix names of the cache files. Any text: a name read must be written back as a
// name that reads the same, hold only its prefix's bits, be taken by the table and found by
// its own address, and be no address to the IPv4 reading of the caches.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "location/address.h"
#include "location/ip6_prefix.h"
#include "location/location_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<hop::ip6_prefix> prefix = hop::parse_ip6_prefix_name(text);
    // Whatever the text, the table takes it as one record at most, of one family.
    hop::location_table table;
    const hop::add_result added = table.insert(text, "x", 1, "North", 2, "East");
    if (!prefix) {
        if (added == hop::add_result::added && hop::parse_address(text).valid_prefix() == false) std::abort();
        return 0;
    }
    if (added != hop::add_result::added) std::abort();
    if (prefix->bits < 12 || prefix->bits > 128 || prefix->bits % 4 != 0 || !prefix->address.is_v6()) std::abort();
    if (hop::parse_address(text).valid_prefix()) std::abort();
    const auto bytes = prefix->address.bytes();
    for (int bit = prefix->bits; bit < 128; ++bit)
        if ((bytes[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1) std::abort();
    const std::string again = hop::ip6_prefix_name(prefix->address, prefix->bits);
    const std::optional<hop::ip6_prefix> reread = hop::parse_ip6_prefix_name(again);
    if (!reread || *reread != *prefix) std::abort();
    const hop::entry_t* e = table.find_entry(prefix->address);
    if (e == nullptr || e->prefix_bits6 != prefix->bits || e->name != "x") std::abort();
    return 0;
}
