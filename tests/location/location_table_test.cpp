// The location table: address parsing, the add and find rules, and a comparison of the
// table with a plain model of the chain rules on random data.

#include "location/location_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "location/address.h"
#include "location/location_text.h"

namespace hop {
namespace {

TEST(ParseAddress, ReadsLikeTheScanfFormats) {
    struct row {
        const char* text;
        // 64-bit parts keep 4294967306, which is 2^32 + 10, out of range. In 32 bits it would
        // become 10 and match the wrong network.
        std::array<std::int64_t, 4> parts;
        // The count follows the dots and not the parts that were read: "10.x.3" counts 3 with only
        // the 10 read, so as a prefix it stands for 10.0.0.
        int count;
        bool valid;
    };
    const row rows[] = {
        {"192.0.2.7", {192, 0, 2, 7}, 4, true},
        {"10.1", {10, 1, 0, 0}, 2, true},
        {"10", {10, 0, 0, 0}, 1, true},
        {"0.0.0.0", {0, 0, 0, 0}, 4, true},
        {"255.255.255.255", {255, 255, 255, 255}, 4, true},
        {"10.x.3", {10, 0, 0, 0}, 3, true},  // reading stops at the first misfit
        {".5", {0, 0, 0, 0}, 1, true},       // a leading dot is not counted
        {"10. 2", {10, 2, 0, 0}, 2, true},   // a part may carry leading blanks
        {"256.1", {256, 1, 0, 0}, 2, false}, // part out of range
        {"10.-1.2.3", {10, -1, 2, 3}, 4, false},
        {"1.2.3.4.5", {0, 0, 0, 0}, 5, false},             // more than four parts: nothing read
        {"4294967306.1", {4294967306, 1, 0, 0}, 2, false}, // would wrap to 10 in 32 bits
        {"", {0, 0, 0, 0}, 1, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        const parsed_address p = parse_address(r.text);
        EXPECT_EQ(p.parts, r.parts);
        EXPECT_EQ(p.count, r.count);
        // A prefix is valid when it counts at most four parts and those parts lie in 0 to 255, so
        // "256.1" fails on its range and "1.2.3.4.5" on its count.
        EXPECT_EQ(p.valid_prefix(), r.valid);
    }
}

TEST(ParseAddress, FastPathAgreesWithTheGeneralReader) {
    // Random texts over the characters that matter; every text the fast path takes must read
    // the same as the general way, and every text of the common form must be taken.
    std::mt19937 rng(11);
    // Repeating the dot and the blank makes them more likely to be drawn, which gives more texts
    // that come close to an address.
    const std::string alphabet = "0123456789....  x-+";
    std::uniform_int_distribution<std::size_t> length(0, 17), pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> digits(1, 3), parts(1, 4), digit(0, 9);
    int taken = 0;
    for (int k = 0; k < 200000; ++k) {
        std::string text;
        // Even rounds draw noise of up to 17 characters. Odd rounds build one to four parts of one
        // to three digits, so parts up to 999 and leading zeros occur; the range is not the fast
        // path's concern.
        if (k % 2 == 0) {
            for (std::size_t n = length(rng); n > 0; --n) text += alphabet[pick(rng)];
        } else {
            for (int p = parts(rng); p > 0; --p) {
                for (int d = digits(rng); d > 0; --d) text += static_cast<char>('0' + digit(rng));
                if (p > 1) text += '.';
            }
        }
        const plain_address plain = parse_plain_address(text);
        if (k % 2 == 1) {
            // A count of 0 means that the fast path declined the text. It may do so for noise but
            // not for the common form.
            ASSERT_NE(plain.count, 0) << text;
        }
        if (plain.count == 0) continue;
        ++taken;
        const parsed_address general = parse_address_general(text);
        ASSERT_EQ(plain.count, general.count) << text;
        // The parts are packed 16 bits each with the first part lowest: "10.1" is 10 + 1 * 65536 =
        // 65546. All four are compared, so the unused ones must be 0.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(static_cast<std::int64_t>((plain.parts16 >> (16 * i)) & 0xFFFF), general.parts[i]) << text;
    }
    // The 100000 odd rounds are all taken once the loop has passed, so going above that number
    // shows that some of the noise was compared as well.
    EXPECT_GT(taken, 100000);
}

// add_entry returns 1 for a new entry and 0 both for a replacement and for a rejected record.
// Where the two must be told apart, the tests call insert and look at its add_result.
int add(location_table& t, const char* address, const char* name, double lat = 1, double lon = 2) {
    return t.add_entry(address, name, lat, north_word, lon, east_word);
}

// A dash stands for no match; no entry in these tests has that name.
std::string found_name(const location_table& t, const char* address) {
    const entry_t* e = t.find_entry(address);
    return e != nullptr ? std::string(e->name) : std::string("-");
}

TEST(LocationTable, LongestMatchingPrefixWins) {
    location_table t;
    ASSERT_EQ(add(t, "10", "ten"), 1);
    ASSERT_EQ(add(t, "10.1", "ten-one"), 1);
    ASSERT_EQ(add(t, "10.1.2", "ten-one-two"), 1);
    ASSERT_EQ(add(t, "10.1.2.3", "host"), 1);
    ASSERT_EQ(add(t, "11.0.0.1", "other"), 1);
    const std::pair<const char*, const char*> rows[] = {
        {"10.1.2.3", "host"},  {"10.1.2.4", "ten-one-two"}, {"10.1.9.9", "ten-one"},
        {"10.200.1.1", "ten"}, {"11.0.0.1", "other"},       {"11.0.0.2", "-"},
        {"12.1.2.3", "-"},     {"10.1", "ten-one"}, // short text: missing parts are 0
        {"10.300.1.1", "ten"},                      // out-of-range part: only shorter prefixes can match
        {"300.1.2.3", "-"},    {"1.2.3.4.5", "-"},
    };
    for (const auto& [address, name] : rows) EXPECT_EQ(found_name(t, address), name) << address;
}

// A hop's numeric address finds what its dotted text finds.
TEST(LocationTable, TheNumericAddressFindsTheSameEntryAsItsText) {
    location_table t;
    ASSERT_EQ(add(t, "10", "ten"), 1);
    ASSERT_EQ(add(t, "10.1", "ten-one"), 1);
    ASSERT_EQ(add(t, "10.1.2", "ten-one-two"), 1);
    ASSERT_EQ(add(t, "10.1.2.3", "host"), 1);
    ASSERT_EQ(add(t, "0.0.0.0", "zero"), 1);
    ASSERT_EQ(add(t, "255.255.255", "top"), 1);
    const std::pair<ip_address, const char*> rows[] = {
        {ip_address::from_octets(10, 1, 2, 3), "host"},
        {ip_address::from_octets(10, 1, 2, 4), "ten-one-two"},
        {ip_address::from_octets(10, 1, 9, 9), "ten-one"},
        {ip_address::from_octets(10, 200, 1, 1), "ten"},
        {ip_address::from_octets(3, 1, 2, 3), "-"},
        {ip_address::from_octets(1, 10, 2, 3), "-"}, // the octets in their order
        {ip_address{}, "zero"},
        {ip_address::from_octets(255, 255, 255, 9), "top"},
    };
    for (const auto& [address, name] : rows) {
        const std::string text = to_text(address);
        SCOPED_TRACE(text);
        const entry_t* e = t.find_entry(address);
        EXPECT_EQ(e != nullptr ? std::string(e->name) : std::string("-"), name);
        // Compares the pointers, so both lookups must reach the very same entry, or both none. The
        // string_view picks the text overload of find_entry.
        EXPECT_EQ(e, t.find_entry(std::string_view(text)));
    }
}

TEST(LocationTable, ReplacementReturnsZeroAndKeepsOneEntry) {
    location_table t;
    ASSERT_EQ(add(t, "198.51.100.2", "first", 10, 20), 1);
    // A shorter prefix over the same host: the replacement below must hit the entry of equal
    // length and leave this one, so the size stays 2.
    ASSERT_EQ(add(t, "198.51.100", "net", 1, 1), 1);
    EXPECT_EQ(add(t, "198.51.100.2", "second", 30, 40), 0);
    EXPECT_EQ(t.size(), 2u);
    const entry_t* e = t.find_entry("198.51.100.2");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, "second");
    EXPECT_EQ(e->latitude, 30);
    EXPECT_EQ(e->longitude, 40);
    // prefix_len counts address parts, not bits.
    EXPECT_EQ(e->prefix_len, 4);
    EXPECT_EQ(e->octets, (std::array<std::int32_t, 4>{198, 51, 100, 2}));
}

TEST(LocationTable, RejectsBadRecordsWithoutChangingAnything) {
    location_table t;
    // Three of the bad records below name this same prefix, so they would be replacements if they
    // were taken. The entry must survive them unharmed.
    ASSERT_EQ(add(t, "10", "keep"), 1);
    const struct {
        const char* address;
        double lat, lon;
    } rows[] = {
        {"10.256", 1, 2},    {"-10", 1, 2},      {"10.1.2.3.4", 1, 2}, {"10", std::nan(""), 2},
        {"10", 1, INFINITY}, {"10", 1e30, 1e30}, // "%8.2f" of these makes a text of 77 characters
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(t.insert(r.address, "bad", r.lat, north_word, r.lon, east_word), add_result::rejected);
    }
    EXPECT_EQ(found_name(t, "10.1.2.3"), "keep");
    EXPECT_EQ(t.size(), 1u);
}

TEST(LocationTable, LocationTextLimitIs59Characters) {
    // 44 characters are left for the two magnitudes.
    entry_t e;
    e.latitude = 1e19; // 23 characters
    std::strcpy(e.lat_hemisphere, south_word);
    e.longitude = 1e18; // 22 characters
    std::strcpy(e.lon_hemisphere, east_word);
    // Fifteen characters are fixed: two degree signs, three blanks, the comma, "South" and "East".
    // With magnitudes of 23 and 22 characters that makes 60, one over the limit.
    EXPECT_EQ(location_text_length(e), 60u);
    location_table t;
    EXPECT_EQ(t.insert("10", "n", e.latitude, south_word, e.longitude, east_word), add_result::rejected);
    // 1e17 has 18 digits and ".00", 21 characters, so the text is 23 + 21 + 15 = 59 and just fits.
    EXPECT_EQ(t.insert("10", "n", e.latitude, south_word, 1e17, east_word), add_result::added);
}

TEST(LocationTable, TheTextLimitHoldsForEveryMagnitude) {
    // Whether a record is taken follows its formatted text, around the widths where "%8.2f"
    // stops being 8 characters and where the text passes 59.
    const double magnitudes[] = {0.0,  -0.0, 0.004, 9999.994, 9999.995, 10000.0, -999.994, -999.995, -1000.0, 123456.7,
                                 -1e5, 1e15, 1e17,  -1e17,    1e18,     1e19,    1e20,     -1e19,    9.99e17, 9.999e18};
    // Longer and empty words move the point at which a magnitude is too long, so the limit has to
    // be counted on the whole text and not on the numbers alone.
    const char* words[][2] = {{north_word, east_word}, {"Northwestern", "Southeastern"}, {"", ""}};
    for (const auto& w : words)
        for (double lat : magnitudes)
            for (double lon : magnitudes) {
                entry_t e;
                e.latitude = lat;
                e.longitude = lon;
                // A word longer than the entry's array is cut here, and insert must count the cut
                // word too for the results to agree.
                std::snprintf(e.lat_hemisphere, sizeof e.lat_hemisphere, "%s", w[0]);
                std::snprintf(e.lon_hemisphere, sizeof e.lon_hemisphere, "%s", w[1]);
                // The text is UTF-8 and each of its two degree signs takes two bytes, so the byte
                // size less 2 is the number of characters.
                const add_result expected =
                    location_text(e).size() - 2 > max_location_text ? add_result::rejected : add_result::added;
                // A fresh table for each combination, since a second record for the same prefix
                // would be reported as replaced and not as added.
                location_table t;
                EXPECT_EQ(t.insert("10", "n", lat, w[0], lon, w[1]), expected)
                    << lat << " " << lon << " " << w[0] << " " << location_text(e);
            }
}

TEST(LocationTable, InsertAllTakesRecordsAsInsertDoesOneAtATime) {
    // Many records on few prefixes (replacements within one call and across calls), with
    // rejected ones among them, over more records than are fetched ahead at once.
    std::mt19937 rng(11);
    // First parts run from 10 to 13 and later ones from 0 to 3, which allows 4 + 16 + 64 + 256 =
    // 340 good prefixes. 700 records must therefore repeat many of them.
    std::uniform_int_distribution<int> part(0, 3), parts(1, 4), pick(0, 19);
    std::vector<std::string> addresses, names;
    std::vector<double> lats;
    for (int i = 0; i < 700; ++i) {
        std::string a = std::to_string(part(rng) + 10);
        for (int k = parts(rng); k > 1; --k) a += "." + std::to_string(part(rng));
        if (pick(rng) == 0) a += ".300"; // out of range or five parts
        addresses.push_back(a);
        names.push_back("n" + std::to_string(i));
        // One record in twenty on average gets a latitude whose text is too long. The others get a
        // latitude of their own, so a lookup shows which record won.
        lats.push_back(pick(rng) == 1 ? 1e30 : i * 0.01);
    }
    const cache_file froms[] = {cache_file::hosts, cache_file::networks, cache_file::correction};
    // Built only after the address and name lists are full, so growing those lists cannot move
    // strings that a record might refer to.
    std::vector<table_record> records;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        records.push_back({addresses[i], names[i], lats[i], i % 2 ? north_word : south_word, 2.5 + i,
                           i % 3 ? east_word : west_word, froms[i % 3]});

    location_table one_at_a_time, all;
    // insert_all gets a bare pointer for its results, so the list must have its full size
    // beforehand, one place for each record.
    std::vector<add_result> expected, got(records.size());
    for (const table_record& r : records)
        expected.push_back(one_at_a_time.insert(r.address, r.name, r.latitude, r.lat_hemisphere, r.longitude,
                                                r.lon_hemisphere, r.from));
    const std::size_t cut = 333; // two calls, the second replacing what the first added
    all.insert_all(std::span(records).first(cut), got.data());
    // The results go on where the first call stopped; record 333 of the list is the first of this
    // call.
    all.insert_all(std::span(records).subspan(cut), got.data() + cut);

    EXPECT_EQ(got, expected);
    EXPECT_EQ(all.size(), one_at_a_time.size());
    // Guards the test data itself: without enough replacements and rejections the comparison above
    // would prove little.
    EXPECT_GT(std::count(expected.begin(), expected.end(), add_result::replaced), 100);
    EXPECT_GT(std::count(expected.begin(), expected.end(), add_result::rejected), 10);
    for (const std::string& a : addresses) {
        // Besides the prefix itself, two longer texts are looked up, which reach entries through a
        // shorter prefix or, beyond four parts, must find nothing in either table.
        for (const std::string& query : {a, a + ".1", a + ".1.2.3"}) {
            SCOPED_TRACE(query);
            const entry_t* x = one_at_a_time.find_entry(query);
            const entry_t* y = all.find_entry(query);
            ASSERT_EQ(x == nullptr, y == nullptr);
            if (x == nullptr) continue;
            EXPECT_EQ(y->name, x->name);
            EXPECT_EQ(y->octets, x->octets);
            EXPECT_EQ(y->prefix_len, x->prefix_len);
            EXPECT_EQ(y->latitude, x->latitude);
            EXPECT_EQ(y->longitude, x->longitude);
            EXPECT_STREQ(y->lat_hemisphere, x->lat_hemisphere);
            EXPECT_STREQ(y->lon_hemisphere, x->lon_hemisphere);
            EXPECT_EQ(y->from, x->from);
        }
    }
}

// The chain rules, as plainly as they can be written: 256 lists, longer prefixes first,
// equal lengths ascending by parts, a match replaces in place.
class chain_model {
public:
    struct node {
        std::array<std::int64_t, 4> parts;
        // Number of leading parts that take part in a match; parts beyond it are ignored.
        int len;
        std::string name;
        double lat, lon;
    };

    // Returns what add_entry returns: 1 for a new prefix, 0 for a replacement or a rejected
    // record. The random angles stay within 180, so in these runs only a bad prefix is rejected.
    int add(const std::string& address, const std::string& name, double lat, double lon) {
        const parsed_address p = parse_address(address);
        entry_t probe;
        probe.latitude = lat;
        probe.longitude = lon;
        if (!p.valid_prefix() || location_text_length(probe) > max_location_text) return 0;
        node n{p.parts, p.count, name, lat, lon};
        // The first part can serve as an index only because valid_prefix above has kept it within
        // 0 to 255.
        auto& chain = chains_[p.parts[0]];
        for (auto it = chain.begin(); it != chain.end(); ++it) {
            // The first shorter node ends the stretch of equal length, so the new node belongs
            // right before it.
            if (it->len < n.len) {
                chain.insert(it, n);
                return 1;
            }
            if (it->len > n.len) continue;
            int c = 0;
            for (int i = 0; i < n.len && c == 0; ++i)
                c = it->parts[i] < n.parts[i] ? -1 : it->parts[i] > n.parts[i] ? 1 : 0;
            if (c == 0) {
                *it = n;
                return 0;
            }
            if (c > 0) {
                chain.insert(it, n);
                return 1;
            }
        }
        // Reached when the chain is empty or when the new node sorts after all of it.
        chain.push_back(n);
        return 1;
    }

    const node* find(const std::string& address) const {
        const parsed_address p = parse_address(address);
        if (p.count > 4 || !p.part_in_range(0)) return nullptr;
        // The chain runs from long to short prefixes, so the first match is also the longest.
        for (const node& n : chains_[p.parts[0]]) {
            bool match = true;
            for (int i = 0; i < n.len; ++i) match = match && n.parts[i] == p.parts[i];
            if (match) return &n;
        }
        return nullptr;
    }

private:
    std::array<std::list<node>, 256> chains_;
};

std::string random_prefix(std::mt19937& rng, int max_part, bool allow_bad) {
    std::uniform_int_distribution<int> part(0, max_part), len(1, 4), odd(0, 99);
    int n = len(rng);
    // With allow_bad about one text in a hundred gets five parts, which is one too many.
    if (allow_bad && odd(rng) == 0) n = 5;
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i > 0) s += '.';
        int v = part(rng);
        // About one part in a hundred falls just outside the range, below or above it with equal
        // chance.
        if (allow_bad && odd(rng) == 0) v = odd(rng) < 50 ? -1 : 256;
        s += std::to_string(v);
    }
    return s;
}

// Runs the table and the model through the same records and looks up addresses after each one, so
// a difference shows at the record that caused it. The seed in the messages is enough to repeat
// the run.
void compare_with_model(std::uint32_t seed, int max_part, int records, int lookups_per_record) {
    std::mt19937 rng(seed);
    location_table table;
    chain_model model;
    std::uniform_real_distribution<double> angle(0.0, 180.0);
    for (int k = 0; k < records; ++k) {
        const std::string prefix = random_prefix(rng, max_part, true);
        const std::string name = "n" + std::to_string(k);
        const double lat = angle(rng), lon = angle(rng);
        ASSERT_EQ(table.add_entry(prefix, name, lat, north_word, lon, east_word), model.add(prefix, name, lat, lon))
            << "add " << prefix << " (seed " << seed << ", record " << k << ")";
        for (int q = 0; q < lookups_per_record; ++q) {
            std::string address = random_prefix(rng, max_part, true);
            const chain_model::node* want = model.find(address);
            const entry_t* got = table.find_entry(address);
            // Both must hit or both must miss; the fields are compared only after a hit, when
            // neither pointer is null.
            ASSERT_EQ(got != nullptr, want != nullptr) << "find " << address << " (seed " << seed << ")";
            if (want == nullptr) continue;
            ASSERT_EQ(got->name, want->name) << "find " << address;
            ASSERT_EQ(got->prefix_len, want->len);
            ASSERT_EQ(got->latitude, want->lat);
            ASSERT_EQ(got->longitude, want->lon);
        }
    }
}

// Parts from 0 to 3 allow only 340 good prefixes, so 3000 records mostly replace earlier ones and
// most addresses lie under several prefixes.
TEST(LocationTable, AgreesWithTheChainRulesOnDenseRandomData) {
    // Few distinct part values: many replacements and overlapping prefixes.
    for (std::uint32_t seed : {1u, 2u, 3u}) compare_with_model(seed, 3, 3000, 3);
}

// With 60000 records and lengths drawn evenly, about 15000 fall to each length, and with parts up
// to 255 few of the longer prefixes repeat.
TEST(LocationTable, AgreesWithTheChainRulesOnWideRandomData) {
    // Enough distinct three- and four-part prefixes to make the maps grow several times.
    compare_with_model(7, 255, 60000, 1);
}

} // namespace
} // namespace hop
