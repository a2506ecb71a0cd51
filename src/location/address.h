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

// The common form: one to four runs of one to three digits joined by single dots, nothing
// else. parts16 holds part i in bits 16i..16i+15 (parts not given are 0).
struct plain_address {
    std::uint64_t parts16 = 0;
    int count = 0; // 0: the text is not of the common form
};
// Reads the common form without a branch per character; count 0 for any other text, which
// parse_address then reads the general way.
plain_address parse_plain_address(std::string_view text);

// Reads "a", "a.b", "a.b.c" or "a.b.c.d" the way "%d.%d.%d.%d" would: each part may carry
// leading blanks and a sign, reading stops at the first character that does not fit, and
// parts not reached stay 0. The text ends at its first NUL.
parsed_address parse_address(std::string_view text);
// The same without the fast path for the common form.
parsed_address parse_address_general(std::string_view text);

} // namespace hop
