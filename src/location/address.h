#pragma once
// Dotted decimal addresses and prefixes as the cache files and hops write them.

#include <array>
#include <cstdint>
#include <string_view>

namespace hop {

struct parsed_address {
    // The parts as read, first part first; parts not read are 0. Wide enough to hold any
    // value the text names, so that range checks see what was written.
    std::array<std::int64_t, 4> parts{};
    // Dots counted after the first character, plus one. More than 4 means nothing was read.
    int count = 0;

    bool part_in_range(int i) const { return parts[i] >= 0 && parts[i] <= 255; }
    // Usable as a table key: at most four parts, every part within 0..255.
    bool valid_prefix() const;
};

// Reads "a", "a.b", "a.b.c" or "a.b.c.d" the way "%d.%d.%d.%d" would: each part may carry
// leading blanks and a sign, reading stops at the first character that does not fit, and
// parts not reached stay 0. The text ends at its first NUL.
parsed_address parse_address(std::string_view text);

} // namespace hop
