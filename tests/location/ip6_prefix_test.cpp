// IPv6 prefixes in the cache files: their names, the table's longest-prefix lookups, and
// the IPv4 reading of the same files, which takes none of their records.

#include "location/ip6_prefix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "location/address.h"
#include "location/cache_readers.h"

namespace hop {
namespace {

// value() throws on text that does not parse, so a mistyped literal fails the test instead of
// comparing against a wrong address.
ip_address ip6(const char* text) { return parse_ip6_address(text).value(); }

// Each case is checked in both directions: the name is parsed to an address and a bit count, and
// these are written back to the name. The labels run from the last nibble to the first, four bits
// each: 2001:db8::/32 has the nibbles 2 0 0 1 0 d b 8, so its name starts at 8 and ends in 2, and
// eight labels give 32 bits.
TEST(Ip6PrefixName, NamesAPrefixByItsNibblesReversed) {
    struct name_case {
        const char* name;
        const char* address;
        int bits;
    };
    // Zero nibbles count towards the length. 0.1.0 reads backwards as 010, which fills the top of
    // the first group as 0100, hence 100:: with 12 bits.
    const name_case cases[] = {
        {"8.b.d.0.1.0.0.2.ip6.arpa", "2001:db8::", 32},
        {"0.8.e.f.ip6.arpa", "fe80::", 16},
        {"0.1.0.ip6.arpa", "100::", 12},
        {"B.D.0.1.0.0.2.IP6.ARPA", "2001:db0::", 28},
        {"1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa", "::1", 128},
        {"7.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa", "2001:db8::7:0:0", 96},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ip6_prefix> got = parse_ip6_prefix_name(c.name);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->address, ip6(c.address));
        EXPECT_EQ(got->bits, c.bits);
        // Written back in lower case.
        std::string lower = c.name;
        // Only A to Z are shifted; digits and dots pass through. The upper case row therefore
        // shows that parsing accepts either case while writing gives lower case only.
        for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        EXPECT_EQ(ip6_prefix_name(got->address, got->bits), lower);
    }
    // A prefix is named by its whole nibbles, and by at least three.
    EXPECT_EQ(ip6_prefix_name(ip6("2001:db8:ffff::"), 30), "b.d.0.1.0.0.2.ip6.arpa");
    // Four bits are a single nibble, 2, and the name is filled up to three with the nibbles that
    // follow it in the address.
    EXPECT_EQ(ip6_prefix_name(ip6("2001:db8::"), 4), "0.0.2.ip6.arpa");
    // An IPv4 address has no such name; the result is an empty string, not an error.
    EXPECT_EQ(ip6_prefix_name(ip_address::from_octets(192, 0, 2, 1), 32), "");
    // In turn: too few nibbles, a final dot, another suffix, two digits in one label, an empty
    // label, a digit that is not hexadecimal, no dot before the suffix, the usual text form, and
    // more nibbles than the 32 of an address.
    for (const char* bad :
         {"", "ip6.arpa", "0.ip6.arpa", "1.0.ip6.arpa", "8.b.d.0.1.0.0.2.ip6.arpa.", "8.b.d.0.1.0.0.2.in-addr.arpa",
          "8.bd.0.1.0.0.2.ip6.arpa", "8..d.0.1.0.0.2.ip6.arpa", "g.b.d.0.1.0.0.2.ip6.arpa", "8.b.d.0.1.0.0.2ip6.arpa",
          "2001:db8::/32", "0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa"})
        EXPECT_FALSE(parse_ip6_prefix_name(bad).has_value()) << bad;
}

// Whatever the prefix, its name has more than three dots after its first character: the
// IPv4 reading of the caches ("%d.%d.%d.%d") takes it for no address.
TEST(Ip6PrefixName, NoNameIsAnIpv4Prefix) {
    // The fixed seed gives the same addresses on every run, so a failure can be repeated.
    std::mt19937 random(20);
    for (int round = 0; round < 50; ++round) {
        std::array<std::uint8_t, 16> bytes{};
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        // Starts at 12 because shorter prefixes are written with three nibbles anyway. Even that
        // shortest name, such as 0.1.0.ip6.arpa, has four dots.
        for (int bits = 12; bits <= 128; bits += 4) {
            const std::string name = ip6_prefix_name(ip_address::from_bytes(bytes), bits);
            EXPECT_FALSE(parse_address(name).valid_prefix()) << name;
        }
    }
}

// Keeps the loaders' error texts, copied out of the view, so that a test can require there were
// none; progress calls are ignored.
struct quiet_ui final : load_progress {
    std::vector<std::string> messages;
    void progress_stage(std::string_view) override {}
    void progress_range(int, int) override {}
    void progress_step(int) override {}
    void show_error(std::string_view text) override { messages.emplace_back(text); }
};

// One cache of each kind with IPv4 records only and the same with IPv6 records among them:
// the IPv4 answers are the same, and the IPv6 addresses find their longest prefix.
TEST(Ip6PrefixCaches, IPv6RecordsSitAmongTheIpv4OnesOfEachCache) {
    // The three prefixes are nested: wide covers 32 bits, narrow 48 of the same address and host
    // all 128. An address inside host matches all three, so only the longest-prefix rule decides.
    const std::string wide = "8.b.d.0.1.0.0.2.ip6.arpa", narrow = "1.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa";
    const std::string host = ip6_prefix_name(ip6("2001:db8:1::9"));
    ASSERT_EQ(narrow, ip6_prefix_name(ip6("2001:db8:1::"), 48));
    struct cache_case {
        const char* what;
        void (*load)(location_table&, const char*, std::size_t, load_progress&, const std::string&);
        std::string v4, mixed;
    };
    // The layouts differ: the update and hosts records put the name after the prefix, the networks
    // ones at the end. In the mixed hosts text the narrow record spans three lines and the next
    // one starts on its last line, so records there cannot be told apart by line breaks.
    const cache_case cases[] = {
        {"update", load_update_cache_buffer, "192.0.2.1 a 1.5 n 2.5 e\n10 ten 3 s 4 w\n",
         wide + " wide 50 n 1 e\n192.0.2.1 a 1.5 n 2.5 e\n" + narrow + " narrow 51 n 2 w\n10 ten 3 s 4 w\n" + host +
             " host 52 s 3 e\n"},
        {"hosts", load_hosts_cache_buffer, "192.0.2.1 a 1 30N 2 30E\n10.0.0.1 ten 3 0S 4 0W\n",
         wide + " wide 50 0N 1 0E\n192.0.2.1 a 1 30N 2 30E\n" + narrow + "\nnarrow 51 0N\n2 0W " +
             "10.0.0.1 ten 3 0S 4 0W\n" + host + " host 52 0S 3 0E"},
        {"networks", load_networks_cache_buffer, "192.0.2 1 30N 2 30E a\n10 3 0S 4 0W ten\n",
         wide + " 50 0N 1 0E wide\n192.0.2 1 30N 2 30E a\n" + narrow + " 51 0N 2 0W narrow\n10 3 0S 4 0W ten\n" + host +
             " 52 0S 3 0E host\n"},
    };
    for (const cache_case& c : cases) {
        SCOPED_TRACE(c.what);
        location_table v4_only, mixed;
        quiet_ui ui4, ui;
        c.load(v4_only, c.v4.data(), c.v4.size(), ui4, "v4");
        c.load(mixed, c.mixed.data(), c.mixed.size(), ui, "mixed");
        EXPECT_TRUE(ui4.messages.empty());
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(v4_only.size(), 2u);
        EXPECT_EQ(mixed.size(), 5u);
        for (const char* a : {"192.0.2.1", "10.0.0.1", "10.9.9.9", "0.0.0.1", "1.0.0.2"}) {
            const entry_t* x = v4_only.find_entry(a);
            const entry_t* y = mixed.find_entry(a);
            // Stops the test before a null entry is read when only one table has a match; when
            // neither has, there is nothing more to compare.
            ASSERT_EQ(x == nullptr, y == nullptr) << a;
            if (x == nullptr) continue;
            EXPECT_EQ(x->name, y->name) << a;
            EXPECT_EQ(x->latitude, y->latitude) << a;
            EXPECT_STREQ(x->lon_hemisphere, y->lon_hemisphere) << a;
        }
        // 2001:db8:1::8 differs from host in its last nibble only and falls back to narrow. The
        // ffff in 2001:db8:1:ffff::1 lies beyond bit 48, so narrow still matches, while
        // 2001:db8:ffff::1 differs before it and gets wide.
        const std::pair<const char*, const char*> lookups[] = {
            {"2001:db8:ffff::1", "wide"},    {"2001:db8:1::1", "narrow"}, {"2001:db8:1::9", "host"},
            {"2001:db8:1::8", "narrow"},     {"2001:db9::1", nullptr},    {"::ffff:192.0.2.1", nullptr},
            {"2001:db8:1:ffff::1", "narrow"}};
        for (const auto& [address, name] : lookups) {
            const entry_t* e = mixed.find_entry(ip6(address));
            // A missing entry becomes nullopt, so that it can be compared with the null names in
            // the table above.
            const auto found = e == nullptr ? std::nullopt : std::optional<std::string>(e->name);
            EXPECT_EQ(found, name == nullptr ? std::nullopt : std::optional<std::string>(name));
            // The text form finds the same entry.
            EXPECT_EQ(mixed.find_entry(std::string_view(address)), e) << address;
        }
        const entry_t* h = mixed.find_entry(ip6("2001:db8:1::9"));
        ASSERT_NE(h, nullptr);
        // An IPv6 entry has its length in prefix_bits6 and leaves prefix_len at 0. The latitude is
        // kept without a sign, the side of the equator being in lat_hemisphere.
        EXPECT_EQ(h->prefix_bits6, 128);
        EXPECT_EQ(h->prefix_len, 0);
        EXPECT_NEAR(h->latitude, 52, 1e-9);
        EXPECT_STREQ(h->lat_hemisphere, "South");
        // An IPv4 address is never an IPv6 prefix's, not even in its mapped form.
        EXPECT_EQ(v4_only.find_entry(ip6("2001:db8:1::9")), nullptr);
    }
}

TEST(Ip6PrefixCaches, ALaterRecordReplacesTheEarlierAndBadOnesAreRejected) {
    location_table t;
    const std::string wide = "8.b.d.0.1.0.0.2.ip6.arpa";
    EXPECT_EQ(t.insert(wide, "first", 1, "North", 2, "East", cache_file::hosts), add_result::added);
    EXPECT_EQ(t.insert(wide, "second", 3, "South", 4, "West", cache_file::update), add_result::replaced);
    // Both rejected records come while the prefix already has an entry, so the checks below also
    // show that a rejected insert leaves that entry as it was.
    EXPECT_EQ(t.insert("2001:db8::/32", "text", 1, "North", 2, "East"), add_result::rejected);
    EXPECT_EQ(t.insert(wide, "nan", std::nan(""), "North", 2, "East"), add_result::rejected);
    EXPECT_EQ(t.size(), 1u);
    const entry_t* e = t.find_entry(ip6("2001:db8::1"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, "second");
    EXPECT_EQ(e->from, cache_file::update);
    EXPECT_EQ(e->prefix_bits6, 32);
}

} // namespace
} // namespace hop
