/*
 * Checks the compiled AS table from both ends: compile_as_table turns CSV ranges into bytes, and
 * as_table loads them and answers which AS holds an address. The tests compare answers with a
 * fixture, with hand-worked overlaps and with a linear search over random ranges. Others cut or
 * alter the bytes and expect load to refuse them with a precise message, or open the table from
 * disk. An empty string from load or open means success.
 */
#include "asn/as_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "asn/as_csv.h"

namespace hop {
namespace {

// An address of either family.
ip_address addr(const char* text) {
    // IPv4 is tried first. Text that is of neither family makes value() throw, which fails the
    // test that used it.
    return parse_ip_address(text) ? *parse_ip_address(text) : parse_ip6_address(text).value();
}

// Goes from CSV text to table bytes. It uses EXPECT because ASSERT returns without a value and so
// does not compile in a function that returns one; a failure here is recorded and the caller goes
// on.
std::vector<std::uint8_t> compile_text(const std::string& csv) {
    as_csv_result rows = parse_as_csv(csv);
    EXPECT_EQ(rows.error, "");
    as_compile_result table = compile_as_table(std::move(rows.ranges));
    EXPECT_EQ(table.error, "");
    return table.bytes;
}

std::string fixture_text() {
    // Binary mode keeps the line ends of the fixture as they are in the file, carriage returns
    // included.
    std::ifstream in(HOPSCOPE_AS_FIXTURE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AsTable, AnswersTheFixturesRanges) {
    const std::vector<std::uint8_t> bytes = compile_text(fixture_text());
    as_table table;
    ASSERT_EQ(table.load(bytes, "fixture"), "");
    // The two neighbouring rows of AS 64500 are one range.
    EXPECT_EQ(table.ipv4_ranges(), 7u);
    EXPECT_EQ(table.ipv6_ranges(), 3u);
    struct {
        const char* address;
        std::optional<std::uint32_t> number;
        const char* organisation;
    } cases[] = {
        {"0.0.0.0", 0, "Reserved"},
        {"0.255.255.255", 0, "Reserved"},
        {"1.0.0.0", std::nullopt, ""},
        {"10.0.199.255", std::nullopt, ""},
        {"10.0.200.0", 64500, "Example Transit, Inc."},
        // inside a range that started in an earlier /16
        {"10.1.0.0", 64500, "Example Transit, Inc."},
        {"10.2.77.1", 64500, "Example Transit, Inc."},
        {"10.3.1.255", 64500, "Example Transit, Inc."},
        {"10.3.2.127", 64501, "The \"Quoted\" Network"},
        {"10.3.2.128", std::nullopt, ""},
        {"198.51.99.255", std::nullopt, ""},
        {"198.51.100.0", 64503, "Single Address"},
        {"198.51.100.1", std::nullopt, ""},
        {"203.0.113.200", 64504, "Carriage Return"},
        {"255.255.254.255", std::nullopt, ""},
        {"255.255.255.255", 4294967295u, "Top Of The Space"},
        // IPv6 addresses are answered from the IPv6 ranges, never from the IPv4 ones
        {"2001:db8::", 64510, "Example Six"},
        {"2001:db8::ffff", 64510, "Example Six"},
        {"2001:db8::1:0", std::nullopt, ""},
        {"2001:db8:1ff:ffff:ffff:ffff:ffff:ffff", std::nullopt, ""},
        {"2001:db8:200::", 64520, "Six Transit, Ltd."},
        {"2001:db8:234:5678::9", 64520, "Six Transit, Ltd."},
        {"2001:db8:2ff:ffff:ffff:ffff:ffff:ffff", 64520, "Six Transit, Ltd."},
        {"2001:db8:300::", std::nullopt, ""},
        {"2400:cb00::ff", 64500, "Example Transit, Inc."},
        {"::", std::nullopt, ""},
        {"::ffff:10.2.77.1", std::nullopt, ""},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const std::optional<as_info> got = table.as_of(addr(c.address));
        EXPECT_EQ(got.has_value(), c.number.has_value()) << c.address;
        if (got && c.number) {
            EXPECT_EQ(got->number, *c.number) << c.address;
            EXPECT_EQ(got->organisation, c.organisation) << c.address;
        }
    }
}

TEST(AsTable, AnswersIpv6FromItsOwnSection) {
    as_table table;
    // The bytes passed to load are a temporary, so the look-ups below rely on the table keeping
    // its own copy. The second added row ends at the highest IPv6 address. The fixture has to end
    // with a line end, or the first added row would join its last one.
    ASSERT_EQ(table.load(compile_text(fixture_text() + "2001:db8:0:1::,2001:db8:0:1::ff,64511,Next Six\n"
                                                       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff00,"
                                                       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,64512,End Six\n"),
                         "t"),
              "");
    // Builds an address from its leading bytes and its final byte, with zeros between. For
    // example, the head 20 01 0d b8 00 00 00 01 with the last byte 80 is 2001:db8:0:1::80, which
    // lies in the range of AS 64511.
    const auto v6 = [](std::initializer_list<std::uint8_t> head, std::uint8_t last) {
        std::array<std::uint8_t, 16> a{};
        std::copy(head.begin(), head.end(), a.begin());
        a[15] = last;
        return a;
    };
    struct {
        std::array<std::uint8_t, 16> address;
        std::uint32_t number; // 0 for none
    } cases[] = {
        {v6({0x20, 0x01, 0x0d, 0xb8}, 0), 64510},
        {v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff}, 0xff), 64510},
        {v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0), 0},
        {v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1}, 0x80), 64511},
        {v6({0x20, 0x01, 0x0d, 0xb7, 0xff}, 0xff), 0},
        {v6({}, 0), 0},
        {v6({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0xff), 64512},
    };
    for (const auto& c : cases) {
        const auto got = table.as_of_ipv6(c.address);
        // The bytes are printed through int, since a std::uint8_t would come out as a character.
        EXPECT_EQ(got ? got->number : 0u, c.number) << int{c.address[3]} << " " << int{c.address[15]};
    }
    // The IPv4 look-up does not see the IPv6 ranges: ::/96 holds none of the IPv4 answers.
    EXPECT_EQ(table.as_of(addr("0.0.0.1"))->number, 0u);
    EXPECT_EQ(table.as_of(addr("0.0.0.1"))->organisation, "Reserved");
}

TEST(AsTable, AgreesWithALinearSearchOnRandomTables) {
    // The fixed seed makes a failing table come back on the next run.
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
        // Ranges of random widths with random gaps, some at /16 edges, some overlapping.
        struct row {
            std::uint32_t first, last, number;
        };
        std::vector<row> rows;
        std::uint64_t at = random() % 4096;
        while (at <= 0xffffffffu && rows.size() < 3000) {
            const std::uint64_t width = std::uint64_t{1} << (random() % 24);
            // Widths run from 1 to 2^23 addresses, and a range that would pass the end of the
            // space is cut there: from 0xffffff00 with a width of 512, the last address is
            // 0xffffffff.
            const std::uint64_t last = std::min<std::uint64_t>(at + width - 1, 0xffffffffu);
            // With only seven numbers, neighbouring ranges often share an AS, so ranges that could
            // be joined occur as well as ranges that must stay apart.
            rows.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(last),
                            static_cast<std::uint32_t>(random() % 7)});
            // Mostly after a gap or none; now and then back inside the range before.
            if (random() % 8 == 0 && width > 1)
                at = at + random() % width;
            else
                at = last + 1 + (random() % 3 == 0 ? 0 : random() % (std::uint64_t{1} << (random() % 26)));
        }
        std::vector<as_range> ranges;
        for (const row& r : rows) {
            as_range a;
            for (int i = 0; i < 4; ++i) {
                // The most significant byte goes first: 0x0a0200c8 becomes 10, 2, 0, 200. The
                // family is not set, so this relies on a new as_range being IPv4.
                a.first[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r.first >> (24 - 8 * i));
                a.last[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r.last >> (24 - 8 * i));
            }
            a.number = r.number;
            a.organisation = "org " + std::to_string(r.number);
            ranges.push_back(a);
        }
        // The rows in the table's order (by start, the wider first, then the row): of those
        // holding an address, the last one answers.
        std::stable_sort(rows.begin(), rows.end(), [](const row& a, const row& b) {
            // Rows with equal first and last addresses compare as equal, and the stable sort
            // leaves them in their input order. Without that, the expected winner among identical
            // ranges would be arbitrary.
            return a.first != b.first ? a.first < b.first : a.last > b.last;
        });
        // The ranges were copied before the rows were sorted, so the compiler gets them in the
        // order they were generated and has to order them itself.
        const as_compile_result compiled = compile_as_table(ranges);
        ASSERT_EQ(compiled.error, "");
        as_table table;
        ASSERT_EQ(table.load(compiled.bytes, "random"), "");
        for (int probe = 0; probe < 20000; ++probe) {
            // Half the probes at the edges of a range.
            std::uint32_t a = static_cast<std::uint32_t>(random());
            if (probe % 2) {
                const row& r = rows[random() % rows.size()];
                const std::uint32_t edges[] = {r.first, r.last, r.first - 1, r.last + 1};
                a = edges[random() % 4];
            }
            std::optional<std::uint32_t> want;
            for (const row& r : rows)
                if (r.first <= a && a <= r.last) want = r.number;
            const std::optional<as_info> got = table.as_of(
                ip_address::from_octets(static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
                                        static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)));
            // A mismatch ends the test at once, and the round and the address as a number are
            // enough to find it again.
            ASSERT_EQ(got.has_value(), want.has_value()) << round << " " << a;
            if (got) {
                ASSERT_EQ(got->number, *want);
                ASSERT_EQ(got->organisation, "org " + std::to_string(*want));
            }
        }
    }
}

TEST(AsTable, OverlapsGoToTheLaterNarrowerRange) {
    // Each case: the rows, then the answers for .0 up to .9 of 1.0.0 (0 for none).
    struct {
        const char* what;
        const char* csv;
        std::uint32_t want[10];
        // The count the compiler reports. "Nested twice" expects 2 for its two inner rows,
        // although the innermost lies inside both of the others.
        std::size_t overlaps;
    } cases[] = {
        {"runs past the end", "1.0.0.1,1.0.0.5,1,a\n1.0.0.4,1.0.0.8,2,b\n", {0, 1, 1, 1, 2, 2, 2, 2, 2, 0}, 1},
        {"inside", "1.0.0.1,1.0.0.8,1,a\n1.0.0.3,1.0.0.4,2,b\n", {0, 1, 1, 2, 2, 1, 1, 1, 1, 0}, 1},
        {"nested twice",
         "1.0.0.0,1.0.0.9,1,a\n1.0.0.2,1.0.0.7,2,b\n1.0.0.4,1.0.0.4,3,c\n",
         {1, 1, 2, 2, 3, 2, 2, 2, 1, 1},
         2},
        {"same start, narrower wins", "1.0.0.2,1.0.0.3,2,b\n1.0.0.2,1.0.0.6,1,a\n", {0, 0, 2, 2, 1, 1, 1, 0, 0, 0}, 1},
        {"same range, the later row wins",
         "1.0.0.2,1.0.0.3,1,a\n1.0.0.2,1.0.0.3,2,b\n",
         {0, 0, 2, 2, 0, 0, 0, 0, 0, 0},
         1},
        {"inside at the start", "1.0.0.0,1.0.0.9,1,a\n1.0.0.0,1.0.0.0,2,b\n", {2, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},
        {"inside at the end", "1.0.0.0,1.0.0.9,1,a\n1.0.0.9,1.0.0.9,2,b\n", {1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, 1},
    };
    // In "inside", AS 1 holds .1 to .8 and AS 2 holds .3 and .4, so the wide range is cut in two
    // and AS 1 answers again from .5. In "runs past the end", AS 2 takes over at .4 and nothing of
    // AS 1 is left after it.
    for (const auto& c : cases) {
        as_csv_result rows = parse_as_csv(c.csv);
        ASSERT_EQ(rows.error, "");
        const as_compile_result compiled = compile_as_table(rows.ranges);
        ASSERT_EQ(compiled.error, "") << c.what;
        EXPECT_EQ(compiled.overlaps, c.overlaps) << c.what;
        as_table table;
        ASSERT_EQ(table.load(compiled.bytes, "t"), "") << c.what;
        for (std::uint8_t i = 0; i < 10; ++i) {
            const auto got = table.as_of(ip_address::from_octets(1, 0, 0, i));
            EXPECT_EQ(got ? got->number : 0u, c.want[i]) << c.what << " at ." << int{i};
        }
    }
    // Overlaps at the very end of the space, and in IPv6.
    as_table table;
    ASSERT_EQ(table.load(compile_text("255.255.255.0,255.255.255.255,1,a\n255.255.255.255,255.255.255.255,2,b\n"
                                      "::,::ffff,3,c\n::10,::1f,4,d\n"),
                         "t"),
              "");
    EXPECT_EQ(table.as_of(addr("255.255.255.254"))->number, 1u);
    EXPECT_EQ(table.as_of(addr("255.255.255.255"))->number, 2u);
    EXPECT_EQ(table.ipv4_ranges(), 2u);
    // The inner range cuts the outer one into ::0 to ::f and ::20 to ::ffff, which makes three
    // with ::10 to ::1f.
    EXPECT_EQ(table.ipv6_ranges(), 3u);
    // Families do not overlap each other, and the table of no rows is a valid empty table.
    ASSERT_EQ(table.load(compile_text("0.0.0.0,0.0.0.9,1,a\n::,::9,2,b\n"), "t"), "");
    // The same table object was loaded again, so these counts also show that a load replaces the
    // earlier ranges instead of adding to them.
    EXPECT_EQ(table.ipv4_ranges(), 1u);
    EXPECT_EQ(table.ipv6_ranges(), 1u);
    EXPECT_EQ(table.load(compile_text(""), "t"), "");
    EXPECT_FALSE(table.as_of(addr("1.2.3.4")).has_value());
}

// Writes a number with its lowest byte first, as the table's header and counts hold it: 2 at
// offset 8 becomes 02 00 00 00. The vector must already reach four bytes past the offset.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(AsTable, EveryCutOfAGoodFileIsRefusedAndLeavesTheTableEmpty) {
    const std::vector<std::uint8_t> good = compile_text(fixture_text());
    as_table table;
    for (std::size_t n = 0; n < good.size(); ++n) {
        // The good table is loaded again before each cut, so that the refused load has ranges to
        // drop and the checks for emptiness mean something.
        ASSERT_EQ(table.load(good, "t"), "");
        const std::string message = table.load({good.data(), n}, "t");
        ASSERT_NE(message, "") << n;
        // Finding the prefix at position 0 means that the message starts with it, whichever check
        // refused the cut.
        EXPECT_EQ(message.rfind("AS table t is ", 0), 0u) << message;
        EXPECT_EQ(table.ipv4_ranges() + table.ipv6_ranges(), 0u) << n;
        EXPECT_FALSE(table.as_of(addr("10.1.0.0")).has_value()) << n;
    }
}

TEST(AsTable, DamagedFieldsAreNamed) {
    const std::vector<std::uint8_t> good = compile_text("1.0.0.0,1.0.0.255,1,One\n2.0.0.0,2.0.0.255,2,Two\n");
    // Layout of this table: header 32, one section 16, two IPv4 ranges of 16 at 48, names at 80.
    ASSERT_EQ(good.size(), 80u + 5 + 5);
    using edit = void (*)(std::vector<std::uint8_t>&);
    // Offsets in the edits follow the layout above. The section at 32 holds family, width, a
    // reserved field, then the count at 36 and the offset at 40. A range holds first address, last
    // address, number and name offset, four bytes each, so range 1 has its name offset at 60 and
    // range 2 at 76. A count of 3 would end at 48 + 3 * 16 = 96, beyond the names at 80; a count
    // of 1 ends at 64 and leaves a gap.
    struct {
        const char* what;
        edit change;
        const char* message;
    } cases[] = {
        {"magic", [](auto& b) { b[0] = 'X'; }, "AS table t is not an AS table file"},
        {"version", [](auto& b) { put32(b, 8, 2); }, "AS table t has format version 2; this program reads version 1"},
        {"extra byte", [](auto& b) { b.push_back(0); }, "AS table t is damaged: 1 bytes after its end"},
        {"reserved", [](auto& b) { b[28] = 1; }, "AS table t is damaged: a reserved field of the header is not zero"},
        {"sections", [](auto& b) { put32(b, 12, 3); },
         "AS table t is damaged: 3 sections, more than there are address families"},
        {"names offset", [](auto& b) { put32(b, 16, 81); },
         "AS table t is damaged: the names are not where the header says"},
        {"names size", [](auto& b) { put32(b, 20, 9); },
         "AS table t is damaged: the names are not where the header says"},
        {"family", [](auto& b) { b[32] = 5; }, "AS table t is damaged: section 1 is of an unknown address family (5)"},
        {"width", [](auto& b) { b[33] = 16; }, "AS table t is damaged: section 1 is of an unknown address family (4)"},
        {"section reserved", [](auto& b) { b[34] = 1; },
         "AS table t is damaged: section 1 has a reserved field that is not zero"},
        {"count", [](auto& b) { put32(b, 36, 3); }, "AS table t is damaged: section 1 runs past its end"},
        {"short count", [](auto& b) { put32(b, 36, 1); },
         "AS table t is damaged: there are bytes between the ranges and the names"},
        {"offset", [](auto& b) { put32(b, 40, 52); },
         "AS table t is damaged: section 1 does not start where the one before it ends"},
        {"backwards",
         [](auto& b) {
             b[48 + 7] = 0;
             b[48 + 6] = 0;
             b[48 + 5] = 0;
             b[48 + 4] = 0;
         },
         "AS table t is damaged: IPv4 range 1 ends before it starts"},
        {"order", [](auto& b) { b[64] = 1; }, "AS table t is damaged: IPv4 range 2 is out of order or overlaps"},
        {"name inside another", [](auto& b) { put32(b, 60, 1); },
         "AS table t is damaged: IPv4 range 1 points outside the names"},
        {"name past the end", [](auto& b) { put32(b, 76, 10); },
         "AS table t is damaged: IPv4 range 2 points outside the names"},
        {"name length", [](auto& b) { b[85] = 9; }, "AS table t is damaged: the name at 5 is cut short"},
        {"control character", [](auto& b) { b[82] = '\n'; },
         "AS table t is damaged: the name at 0 holds a control character"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one edit from adding to another.
        std::vector<std::uint8_t> bad = good;
        c.change(bad);
        // Header bytes 24 to 27 hold the file's size. The extra-byte case must keep the old size
        // of 90, so that the 91st byte counts as lying after the end.
        if (std::string(c.what) != "extra byte") put32(bad, 24, static_cast<std::uint32_t>(bad.size()));
        as_table table;
        // The whole message is compared, so an edit caught by a different check than its own fails
        // the case.
        EXPECT_EQ(table.load(bad, "t"), c.message) << c.what;
    }
    // A second section of the same family.
    std::vector<std::uint8_t> twice = compile_text("1.0.0.0,1.0.0.255,1,One\n::,::1,2,Six\n");
    // With two sections the second one starts at 48. Its family and its width both have to become
    // 4, because a width that does not fit the family is refused as an unknown family before the
    // repeat is noticed.
    twice[48] = 4;
    twice[49] = 4;
    as_table table;
    EXPECT_EQ(table.load(twice, "t"), "AS table t is damaged: section 2 repeats the IPv4 ranges");
}

TEST(AsTable, OpensFilesAndSaysWhyNot) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("as_table_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::vector<std::uint8_t> bytes = compile_text(fixture_text());
    const std::string path = (dir / "asn.table").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    as_table table;
    // The file was closed at the end of the statement above, so open sees all of its bytes.
    EXPECT_EQ(table.open(path), "");
    ASSERT_TRUE(table.as_of(addr("192.0.2.9")).has_value());
    EXPECT_EQ(table.as_of(addr("192.0.2.9"))->number, 64502u);
    EXPECT_EQ(table.open((dir / "none").string()), "AS table " + (dir / "none").string() + " is missing");
    EXPECT_EQ(table.open(dir.string()), "AS table " + dir.string() + " is not a regular file");
    // The address was answered after the first open. The failed ones must have emptied the table,
    // not left the old answers in place.
    EXPECT_FALSE(table.as_of(addr("192.0.2.9")).has_value());
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace hop
