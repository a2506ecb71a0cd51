/*
 * Reads rows of address range, AS number and organisation from CSV text, and compiles such ranges
 * into a compact binary table. Parsing stops at the first bad row and names its line. Compiling
 * sorts the ranges, sweeps over them to settle overlaps, stores each distinct name once, and then
 * writes a header, a section list, the sorted records by family and the names. Addresses are held
 * in network byte order in 16 bytes, so comparing the arrays compares the addresses; an IPv4
 * address fills the first four bytes and leaves the rest zero.
 */
#include "asn/as_csv.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace hop {

namespace {

// One field from `line` at `at`, unquoted or in double quotes; `at` is left after the comma
// that ends it (or at the end). Empty error on success.
std::string take_field(std::string_view line, std::size_t& at, std::string& field, bool& comma) {
    // The caller reuses the string from field to field, so old text has to go first.
    field.clear();
    if (at < line.size() && line[at] == '"') {
        ++at;
        for (;;) {
            if (at >= line.size()) return "a quoted field has no closing quote";
            const char c = line[at++];
            if (c != '"') {
                // Inside quotes a comma is plain text, and a doubled quote stands for one: "A
                // ""B"", C" gives A "B", C.
                field += c;
            } else if (at < line.size() && line[at] == '"') {
                field += '"';
                ++at;
            } else {
                break;
            }
        }
        if (at < line.size() && line[at] != ',') return "a quoted field goes on after its closing quote";
    } else {
        // Without a further comma `find` returns npos, which `min` turns into the end of the line.
        const std::size_t end = std::min(line.find(',', at), line.size());
        if (line.substr(at, end - at).find('"') != std::string_view::npos) return "a quote inside an unquoted field";
        field.assign(line.substr(at, end - at));
        at = end;
    }
    // Tells a trailing comma from the end of the line: after the third field of `a,b,1,` it is
    // true and the fourth field is empty, while `a,b,1` stops at the third with it false.
    comma = at < line.size();
    if (comma) ++at;
    return {};
}

bool parse_address(const std::string& text, as_family& family, std::array<std::uint8_t, 16>& out) {
    // The unused bytes must be zero, since ranges are compared over all 16.
    out.fill(0);
    if (const std::optional<ip_address> v4 = parse_ip_address(text)) {
        family = as_family::ipv4;
        const std::array<std::uint8_t, 4> o = v4->octets();
        std::copy(o.begin(), o.end(), out.begin());
        return true;
    }
    // 45 characters is the longest text an IPv6 address can have, the form with an IPv4 tail.
    if (text.find(':') == std::string::npos || text.size() > 45) return false;
    in6_addr a{};
    if (inet_pton(AF_INET6, text.c_str(), &a) != 1) return false;
    family = as_family::ipv6;
    std::memcpy(out.data(), &a, 16);
    return true;
}

bool parse_number(const std::string& text, std::uint32_t& out) {
    // Ten digits are enough for 4294967295, the largest 32-bit number, and cannot overflow the
    // 64-bit sum; 4294967296 also has ten and is refused by the check after the loop.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xffffffffu) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

std::size_t width_of(as_family family) { return family == as_family::ipv4 ? 4 : 16; }

// The address after `a` in its family; false when `a` is the last one.
bool next_address(as_family family, std::array<std::uint8_t, 16> a, std::array<std::uint8_t, 16>& out) {
    for (std::size_t i = width_of(family); i-- > 0;) {
        if (++a[i] != 0) {
            out = a;
            return true;
        }
    }
    return false;
}

void put_le16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes that are already there, for values known only after later parts are
// written.
void set_le32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

as_csv_result parse_as_csv(std::string_view text) {
    as_csv_result result;
    std::size_t line_number = 0;
    std::string fields[4];
    while (!text.empty()) {
        // Counted before blank lines are skipped, so the number in an error matches the line in
        // the text.
        ++line_number;
        // Lines are cut before quotes are looked at, so a quoted field cannot hold a newline; it
        // fails as unclosed.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // Rows read before the bad one stay in `ranges`, so a caller has to look at `error` first.
        const auto fail = [&](const std::string& what) {
            result.error = "line " + std::to_string(line_number) + ": " + what;
            return result;
        };
        std::size_t at = 0;
        for (int f = 0; f < 4; ++f) {
            bool comma = false;
            if (std::string e = take_field(line, at, fields[f], comma); !e.empty()) return fail(e);
            if (f < 3 && !comma) return fail("fewer than four fields");
            if (f == 3 && comma) return fail("more than four fields");
        }
        as_range range;
        as_family last_family{};
        if (!parse_address(fields[0], range.family, range.first))
            return fail("\"" + fields[0] + "\" is not an IP address");
        if (!parse_address(fields[1], last_family, range.last))
            return fail("\"" + fields[1] + "\" is not an IP address");
        if (last_family != range.family) return fail("the first and last address are of different families");
        // Equal ends are allowed and make a range of one address.
        if (range.first > range.last) return fail("the range ends before it starts");
        if (!parse_number(fields[2], range.number)) return fail("\"" + fields[2] + "\" is not an AS number");
        if (fields[3].size() > as_name_max)
            return fail("the organisation's name is longer than " + std::to_string(as_name_max) + " bytes");
        // Bytes from 0x80 up pass, so names in UTF-8 are accepted.
        for (const char c : fields[3]) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7f) return fail("the organisation's name holds a control character");
        }
        // The moved-from string is used again for the next row, where `take_field` clears it
        // first.
        range.organisation = std::move(fields[3]);
        result.ranges.push_back(std::move(range));
    }
    return result;
}

as_compile_result compile_as_table(std::vector<as_range> ranges) {
    as_compile_result result;
    // By family, then by first address; of two ranges with the same start the wider comes
    // first, so that the narrower one is the later.
    std::stable_sort(ranges.begin(), ranges.end(), [](const as_range& a, const as_range& b) {
        if (a.family != b.family) return a.family < b.family;
        if (a.first != b.first) return a.first < b.first;
        return a.last > b.last;
    });

    // Where ranges overlap, each shared address goes to the range that comes later in that
    // order (the one that starts later, else the narrower, else the later row): a range inside
    // another cuts it in two, one that runs past another's end cuts that end off. The sweep
    // keeps the ranges open at the cursor on a stack, the one in force on top; neighbours of
    // one AS and name become one range.
    std::vector<as_range> joined;
    // Pieces arrive in address order, so only the last one can be a neighbour. It is extended when
    // the new piece starts at the very next address with the same AS and name; a range cut in two
    // by one of the same AS and name thus grows back together.
    const auto emit = [&](const as_range& r, const std::array<std::uint8_t, 16>& first,
                          const std::array<std::uint8_t, 16>& last) {
        if (!joined.empty()) {
            as_range& prev = joined.back();
            std::array<std::uint8_t, 16> after{};
            if (prev.family == r.family && next_address(prev.family, prev.last, after) && after == first &&
                prev.number == r.number && prev.organisation == r.organisation) {
                prev.last = last;
                return;
            }
        }
        as_range piece = r;
        piece.first = first;
        piece.last = last;
        joined.push_back(std::move(piece));
    };
    // Each turn sweeps one family's run of the sorted ranges, with a fresh stack and cursor, so
    // ranges of different families never meet.
    std::size_t begin = 0;
    while (begin < ranges.size()) {
        const as_family family = ranges[begin].family;
        std::size_t end = begin;
        while (end < ranges.size() && ranges[end].family == family) ++end;
        std::vector<const as_range*> open;
        // The first address not yet emitted. With 0-100 and 10-20 given as plain numbers, the
        // second range's start emits 0-9 for the first and moves the cursor to 10; closing then
        // emits 10-20 and, for the first range again, 21-100.
        std::array<std::uint8_t, 16> cursor{};
        bool done = false; // the cursor has passed the last address of the family
        // Emits the top of the stack up to its end and drops what it leaves nothing of.
        const auto close_top = [&] {
            const as_range* top = open.back();
            open.pop_back();
            if (!done && cursor <= top->last) {
                emit(*top, cursor, top->last);
                // At the family's last address the cursor cannot move on and keeps its value, so
                // the flag has to say that nothing is left; otherwise a wider range below would
                // emit that address again.
                done = !next_address(family, top->last, cursor);
            }
            while (!open.empty() && (done || open.back()->last < cursor)) open.pop_back();
        };
        for (std::size_t i = begin; i < end; ++i) {
            const as_range& r = ranges[i];
            while (!open.empty() && open.back()->last < r.first) close_top();
            if (!open.empty()) {
                // Counts the ranges that start inside an open one, not the pairs that overlap.
                ++result.overlaps;
                // When both start at the same address, the covered range has nothing to emit
                // before the new one.
                if (cursor < r.first) {
                    std::array<std::uint8_t, 16> before = r.first;
                    for (std::size_t k = (family == as_family::ipv4 ? 4 : 16); k-- > 0;)
                        if (before[k]-- != 0) break;
                    emit(*open.back(), cursor, before);
                }
            }
            cursor = r.first;
            done = false;
            // The stack points into `ranges`, which must not change during the sweep.
            open.push_back(&r);
        }
        while (!open.empty()) close_top();
        begin = end;
    }

    // The names, each once.
    std::vector<std::uint8_t> names;
    std::unordered_map<std::string, std::uint32_t> name_offsets;
    std::vector<std::uint32_t> name_of(joined.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        // The offset offered is where the name would start in `names`; for a name seen before, the
        // map keeps the older offset and nothing is appended.
        const auto [it, added] =
            name_offsets.try_emplace(joined[i].organisation, static_cast<std::uint32_t>(names.size()));
        if (added) {
            // The length goes before the bytes, as the names have no terminator.
            put_le16(names, static_cast<std::uint16_t>(joined[i].organisation.size()));
            names.insert(names.end(), joined[i].organisation.begin(), joined[i].organisation.end());
        }
        name_of[i] = it->second;
    }

    std::size_t count4 = 0;
    for (const as_range& r : joined) count4 += r.family == as_family::ipv4;
    const std::size_t count6 = joined.size() - count4;
    // A family without ranges gets no section, so this is 0, 1 or 2.
    const std::uint32_t sections = (count4 > 0) + (count6 > 0);

    std::vector<std::uint8_t>& out = result.bytes;
    out.insert(out.end(), as_table_magic, as_table_magic + sizeof as_table_magic);
    put_le32(out, as_table_version);
    put_le32(out, sections);
    put_le32(out, 0); // names offset, set below
    put_le32(out, static_cast<std::uint32_t>(names.size()));
    put_le32(out, 0); // file size, set below
    put_le32(out, 0);
    const std::size_t list_at = out.size();
    // Room for the section list is made first, as the records follow it and their offsets depend
    // on its size.
    out.resize(list_at + sections * as_table_section_size, 0);

    std::size_t entry = list_at;
    // Runs on through both families, so `joined` must hold its IPv4 ranges before the IPv6 ones,
    // as the sort by family leaves them.
    std::size_t i = 0;
    for (const as_family family : {as_family::ipv4, as_family::ipv6}) {
        const std::size_t count = family == as_family::ipv4 ? count4 : count6;
        if (count == 0) continue;
        const std::size_t width = width_of(family);
        out[entry] = static_cast<std::uint8_t>(family);
        out[entry + 1] = static_cast<std::uint8_t>(width);
        set_le32(out, entry + 4, static_cast<std::uint32_t>(count));
        // The current end of the output is where this family's first record will start.
        set_le32(out, entry + 8, static_cast<std::uint32_t>(out.size()));
        entry += as_table_section_size;
        for (std::size_t n = 0; n < count; ++n, ++i) {
            const as_range& r = joined[i];
            // Only the family's width is written, so a record takes 4 + 4 + 8 = 16 bytes for IPv4
            // and 16 + 16 + 8 = 40 for IPv6.
            out.insert(out.end(), r.first.begin(), r.first.begin() + static_cast<std::ptrdiff_t>(width));
            out.insert(out.end(), r.last.begin(), r.last.begin() + static_cast<std::ptrdiff_t>(width));
            put_le32(out, r.number);
            // Counted from the start of the names, not of the file.
            put_le32(out, name_of[i]);
        }
    }
    set_le32(out, 16, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), names.begin(), names.end());
    if (out.size() > as_table_max_size) {
        // The bytes are dropped, so an error never comes with a table.
        out.clear();
        result.error = "the table would be larger than the reader takes";
        return result;
    }
    set_le32(out, 24, static_cast<std::uint32_t>(out.size()));
    return result;
}

} // namespace hop
