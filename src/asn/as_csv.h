#pragma once
// The CSV form of the AS table, as the set-up fetches it, and the compiler that turns rows
// into the table file of as_table.h. One row a line:
//   FIRST,LAST,NUMBER,ORGANISATION
// FIRST and LAST are addresses of one family (IPv4 dotted quads or IPv6 text), FIRST not
// above LAST; NUMBER is the AS number; ORGANISATION is free text, in double quotes when it
// holds a comma or a quote (a quote inside is doubled). Empty lines are skipped.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asn/as_table.h"

namespace hop {

// One range of addresses of one family, its addresses in network order (an IPv4 address in
// the first four bytes).
struct as_range {
    as_family family = as_family::ipv4;
    std::array<std::uint8_t, 16> first{};
    std::array<std::uint8_t, 16> last{};
    std::uint32_t number = 0;
    std::string organisation;
};

// The longest organisation name kept, in bytes; a longer one is an error of its row.
inline constexpr std::size_t as_name_max = 255;

struct as_csv_result {
    std::vector<as_range> ranges; // in the order of the text
    std::string error;            // empty when every row was read; else "line N: ..."
};

// Reads the rows of text. On an error, stops there: the ranges are those before it.
as_csv_result parse_as_csv(std::string_view text);

struct as_compile_result {
    std::vector<std::uint8_t> bytes; // the table file, empty on an error
    std::string error;
    std::size_t overlaps = 0; // ranges that began inside another
};

// Sorts the ranges of each family, settles overlaps (an address shared by several ranges
// goes to the one that starts last, of those the narrowest, of those the last row), joins
// neighbours of the same AS and name, and writes the table file.
as_compile_result compile_as_table(std::vector<as_range> ranges);

} // namespace hop
