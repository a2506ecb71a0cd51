/*
 * Turns the bytes of a compiled table into sorted in-memory ranges and answers address look-ups
 * from them. open reads the file and hands its bytes to load, which checks the header, the names
 * and then the sections, storing ranges as it goes and emptying everything again on a failure.
 * Ranges keep only the offset of their name, which load has matched to the start of a whole name,
 * so look-ups read names without further checks. A look-up finds the last range starting at or
 * below the address and tests only that range's end, which suffices because load refuses unsorted
 * or overlapping ranges.
 */
#include "asn/as_table.h"

#include <algorithm>
#include <cstring>

#include "base/file_bytes.h"

namespace hop {

namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t le32(const std::uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

const char* family_name(std::uint8_t family) { return family == 4 ? "IPv4" : "IPv6"; }

} // namespace

void as_table::clear() {
    v4_first_.clear();
    v4_last_.clear();
    v4_number_.clear();
    v4_name_.clear();
    v4_slice_.clear();
    v6_.clear();
    names_.clear();
}

std::string as_table::open(const std::string& path) {
    clear();
    byte_buffer bytes;
    switch (read_file_bytes(path, as_table_max_size, bytes)) {
    case file_status::ok: break;
    case file_status::missing: return "AS table " + path + " is missing";
    case file_status::not_regular: return "AS table " + path + " is not a regular file";
    case file_status::too_large: return too_large_message(path, as_table_max_size);
    case file_status::unreadable: return "Can't read AS table " + path;
    }
    // load copies what it keeps, so the buffer can go when this returns.
    return load({bytes.data(), bytes.size()}, path);
}

std::string as_table::load(std::span<const std::uint8_t> bytes, const std::string& name) {
    clear();
    // Used once ranges may already be stored, so it empties the half-filled vectors. The plain
    // returns below come before anything is stored.
    const auto fail = [&](const std::string& what) {
        clear();
        return "AS table " + name + " is damaged: " + what;
    };
    const std::uint8_t* p = bytes.data();
    const std::uint64_t size = bytes.size();
    // Must precede the fixed-offset reads of the header. A short file that still carries the magic
    // is reported as cut short, any other as a different kind of file.
    if (size < as_table_header_size) {
        if (size >= sizeof as_table_magic && std::memcmp(p, as_table_magic, sizeof as_table_magic) == 0)
            return fail("its header is cut short");
        return "AS table " + name + " is not an AS table file";
    }
    if (std::memcmp(p, as_table_magic, sizeof as_table_magic) != 0)
        return "AS table " + name + " is not an AS table file";
    const std::uint32_t version = le32(p + 8);
    if (version != as_table_version)
        return "AS table " + name + " has format version " + std::to_string(version) + "; this program reads version " +
               std::to_string(as_table_version);
    const std::uint32_t sections = le32(p + 12);
    // Held in 64 bits so that the sums and products below can't wrap: two u32 values near their
    // maximum would overflow 32 bits.
    const std::uint64_t names_at = le32(p + 16);
    const std::uint64_t names_size = le32(p + 20);
    const std::uint64_t total = le32(p + 24);
    if (total > size) return fail("cut short at " + std::to_string(size) + " of " + std::to_string(total) + " bytes");
    if (total < size) return fail(std::to_string(size - total) + " bytes after its end");
    if (le32(p + 28) != 0) return fail("a reserved field of the header is not zero");
    if (sections > 2) return fail(std::to_string(sections) + " sections, more than there are address families");
    const std::uint64_t table_end = as_table_header_size + std::uint64_t{sections} * as_table_section_size;
    if (table_end > size) return fail("the section list is cut short");
    if (names_at < table_end || names_at + names_size != size) return fail("the names are not where the header says");

    // The names: every one whole, without control characters; a range may point only at the
    // start of one.
    const std::uint8_t* names = p + names_at;
    // One flag for each byte of the names, set only where a name's length field begins.
    std::vector<bool> name_starts(static_cast<std::size_t>(names_size), false);
    for (std::uint64_t at = 0; at < names_size;) {
        // Compares what is left instead of adding to the offset; the loop condition keeps the
        // subtraction from going below zero.
        if (names_size - at < 2) return fail("the name at " + std::to_string(at) + " is cut short");
        const std::uint64_t length = le16(names + at);
        if (names_size - at - 2 < length) return fail("the name at " + std::to_string(at) + " is cut short");
        for (std::uint64_t i = 0; i < length; ++i) {
            const std::uint8_t c = names[at + 2 + i];
            if (c < 0x20 || c == 0x7f) return fail("the name at " + std::to_string(at) + " holds a control character");
        }
        name_starts[static_cast<std::size_t>(at)] = true;
        // The two length bytes count too, so even an empty name moves on. A 5-byte name at 0 puts
        // the next one at 7.
        at += 2 + length;
    }

    // The sections follow each other from the end of the list to the names, with no gap.
    std::uint64_t expected = table_end;
    bool seen4 = false, seen6 = false;
    for (std::uint32_t s = 0; s < sections; ++s) {
        const std::uint8_t* entry = p + as_table_header_size + std::size_t{s} * as_table_section_size;
        const std::uint8_t family = entry[0];
        const std::uint8_t width = entry[1];
        const std::string which = "section " + std::to_string(s + 1);
        if (!((family == 4 && width == 4) || (family == 6 && width == 16)))
            return fail(which + " is of an unknown address family (" + std::to_string(family) + ")");
        if (le16(entry + 2) != 0 || le32(entry + 12) != 0)
            return fail(which + " has a reserved field that is not zero");
        bool& seen = family == 4 ? seen4 : seen6;
        if (seen) return fail(which + " repeats the " + family_name(family) + " ranges");
        seen = true;
        const std::uint64_t count = le32(entry + 4);
        const std::uint64_t offset = le32(entry + 8);
        // First address, last address, number and name offset: 2 * 4 + 8 = 16 bytes for IPv4, 2 *
        // 16 + 8 = 40 for IPv6.
        const std::uint64_t row = 2u * width + 8u;
        // Equality also keeps offset at or below names_at, as each earlier section was held to
        // that bound, so the subtraction in the next check can't wrap.
        if (offset != expected) return fail(which + " does not start where the one before it ends");
        if (count * row > names_at - offset) return fail(which + " runs past its end");
        expected = offset + count * row;

        // The count has been checked against the bytes present, so a false count can't cause a
        // huge reservation.
        if (family == 4) {
            v4_first_.reserve(static_cast<std::size_t>(count));
            v4_last_.reserve(static_cast<std::size_t>(count));
            v4_number_.reserve(static_cast<std::size_t>(count));
            v4_name_.reserve(static_cast<std::size_t>(count));
        } else {
            v6_.reserve(static_cast<std::size_t>(count));
        }
        const std::uint8_t* r = p + offset;
        for (std::uint64_t i = 0; i < count; ++i, r += row) {
            const std::uint32_t number = le32(r + 2 * width);
            const std::uint32_t name_offset = le32(r + 2 * width + 4);
            const auto range = [&] { return std::string(family_name(family)) + " range " + std::to_string(i + 1); };
            // The bound is tested first because name_starts is indexed without a check.
            if (name_offset >= names_size || !name_starts[name_offset])
                return fail(range() + " points outside the names");
            if (family == 4) {
                const std::uint32_t first = be32(r);
                const std::uint32_t last = be32(r + 4);
                if (first > last) return fail(range() + " ends before it starts");
                // Comparing with the previous range alone proves the whole order. After a range
                // ending at 20, a start of 20 is refused and 21 accepted.
                if (!v4_last_.empty() && first <= v4_last_.back())
                    return fail(range() + " is out of order or overlaps");
                v4_first_.push_back(first);
                v4_last_.push_back(last);
                v4_number_.push_back(number);
                v4_name_.push_back(name_offset);
            } else {
                v6_range v{};
                // The bytes stay in network order, where the array's lexicographic comparison is
                // also numeric order.
                std::memcpy(v.first.data(), r, 16);
                std::memcpy(v.last.data(), r + 16, 16);
                v.number = number;
                v.name = name_offset;
                if (v.first > v.last) return fail(range() + " ends before it starts");
                if (!v6_.empty() && v.first <= v6_.back().last) return fail(range() + " is out of order or overlaps");
                v6_.push_back(v);
            }
        }
    }
    if (expected != names_at) return fail("there are bytes between the ranges and the names");

    names_.assign(reinterpret_cast<const char*>(names), static_cast<std::size_t>(names_size));
    // One entry more than there are 16-bit prefixes, so that the look-up can read the entry after
    // 0xffff. Filled only after every check has passed.
    v4_slice_.resize(65537);
    std::size_t j = 0;
    for (std::uint64_t h = 0; h <= 65536; ++h) {
        while (j < v4_first_.size() && v4_first_[j] < (h << 16)) ++j;
        v4_slice_[static_cast<std::size_t>(h)] = static_cast<std::uint32_t>(j);
    }
    return {};
}

// offset must be one that load accepted. The view skips the two length bytes and points into
// names_, so it ends with the next open or load.
std::string_view as_table::name_at(std::uint32_t offset) const {
    const auto* at = reinterpret_cast<const std::uint8_t*>(names_.data()) + offset;
    return {names_.data() + offset + 2, le16(at)};
}

std::optional<as_info> as_table::as_of(const ip_address& address) const {
    if (address.is_v6()) return as_of_ipv6(address.bytes());
    // Without a loaded table there are no slices to index.
    if (v4_slice_.empty()) return std::nullopt;
    const std::uint32_t a = address.host_order();
    const std::uint32_t* base = v4_first_.data();
    const std::uint32_t* from = base + v4_slice_[a >> 16];
    const std::uint32_t* to = base + v4_slice_[(a >> 16) + 1];
    const std::size_t above = static_cast<std::size_t>(std::upper_bound(from, to, a) - base);
    if (above == 0) return std::nullopt;
    const std::size_t i = above - 1;
    // The address lies in the gap after that range.
    if (v4_last_[i] < a) return std::nullopt;
    return as_info{v4_number_[i], name_at(v4_name_[i])};
}

std::optional<as_info> as_table::as_of_ipv6(const std::array<std::uint8_t, 16>& address) const {
    const auto above =
        std::upper_bound(v6_.begin(), v6_.end(), address,
                         [](const std::array<std::uint8_t, 16>& a, const v6_range& r) { return a < r.first; });
    // Covers both an address before the first range and an empty table.
    if (above == v6_.begin()) return std::nullopt;
    const v6_range& r = *(above - 1);
    if (r.last < address) return std::nullopt;
    return as_info{r.number, name_at(r.name)};
}

} // namespace hop
