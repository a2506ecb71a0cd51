// Lookups while another thread adds and replaces entries: every entry a lookup returns is
// whole, and the answer is always the longest prefix present. Run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "location/ip6_prefix.h"
#include "location/location_table.h"

namespace hop {
namespace {

TEST(LocationTableThreads, LookupsSeeWholeEntriesDuringReplacementsAndGrowth) {
    location_table table;
    // Every address 10.0.c.d has a fixed longest prefix: 10.0.c.d itself for even d, the
    // network 10.0.c otherwise. Replacements change only the position and name.
    for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(table.add_entry("10.0." + std::to_string(c), "v0", 0, north_word, 0, east_word), 1);
        for (int d = 0; d < 256; d += 2)
            ASSERT_EQ(table.add_entry("10.0." + std::to_string(c) + "." + std::to_string(d), "v0", 0, north_word, 0,
                                      east_word),
                      1);
    }
    std::atomic<bool> done{false};
    std::atomic<long> bad{0};
    std::atomic<long> seen{0};

    auto reader = [&](unsigned seed) {
        unsigned s = seed;
        while (!done.load(std::memory_order_relaxed)) {
            s = s * 1103515245u + 12345u;
            const int c = static_cast<int>((s >> 8) % 4), d = static_cast<int>((s >> 16) % 256);
            const entry_t* e = table.find_entry("10.0." + std::to_string(c) + "." + std::to_string(d));
            seen.fetch_add(1, std::memory_order_relaxed);
            const int want_len = d % 2 == 0 ? 4 : 3;
            const std::string want_name = "v" + std::to_string(static_cast<long>(e ? e->latitude : -1));
            if (e == nullptr || e->prefix_len != want_len || e->latitude != e->longitude || e->name != want_name ||
                e->octets[2] != c)
                bad.fetch_add(1, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> readers;
    for (unsigned i = 0; i < 3; ++i) readers.emplace_back(reader, i + 1);

    // Replace every entry many times, and add unrelated prefixes so the maps grow meanwhile.
    for (int v = 1; v <= 40; ++v) {
        const std::string name = "v" + std::to_string(v);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(table.add_entry("10.0." + std::to_string(c), name, v, north_word, v, east_word), 0);
            for (int d = 0; d < 256; d += 2)
                EXPECT_EQ(table.add_entry("10.0." + std::to_string(c) + "." + std::to_string(d), name, v, north_word, v,
                                          east_word),
                          0);
        }
        for (int k = 0; k < 500; ++k)
            table.add_entry("20." + std::to_string(v) + "." + std::to_string(k % 250) + "." + std::to_string(k / 250),
                            "x", 1, north_word, 1, east_word);
    }
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(seen.load(), 0);
}

// The same for IPv6 prefixes: every address 2001:db8:0:c::d has the /128 of itself for even
// d and the /64 of 2001:db8:0:c otherwise, while the entries are replaced and unrelated
// prefixes make the tables grow (and be copied) meanwhile.
TEST(LocationTableThreads, Ipv6LookupsSeeWholeEntriesDuringReplacementsAndGrowth) {
    location_table table;
    const auto address = [](int c, int d) {
        return ip_address::from_groups(
            {0x2001, 0xdb8, 0, static_cast<std::uint16_t>(c), 0, 0, 0, static_cast<std::uint16_t>(d)});
    };
    const auto add = [&](int c, int d, const std::string& name, double v) {
        const std::string prefix = d < 0 ? ip6_prefix_name(address(c, 0), 64) : ip6_prefix_name(address(c, d), 128);
        return table.insert(prefix, name, v, north_word, v, east_word);
    };
    for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(add(c, -1, "v0", 0), add_result::added);
        for (int d = 0; d < 64; d += 2) ASSERT_EQ(add(c, d, "v0", 0), add_result::added);
    }
    std::atomic<bool> done{false};
    std::atomic<long> bad{0};
    std::atomic<long> seen{0};
    auto reader = [&](unsigned seed) {
        unsigned s = seed;
        while (!done.load(std::memory_order_relaxed)) {
            s = s * 1103515245u + 12345u;
            const int c = static_cast<int>((s >> 8) % 4), d = static_cast<int>((s >> 16) % 64);
            const entry_t* e = table.find_entry(address(c, d));
            seen.fetch_add(1, std::memory_order_relaxed);
            const int want_bits = d % 2 == 0 ? 128 : 64;
            const std::string want_name = "v" + std::to_string(static_cast<long>(e ? e->latitude : -1));
            if (e == nullptr || e->prefix_bits6 != want_bits || e->latitude != e->longitude || e->name != want_name)
                bad.fetch_add(1, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> readers;
    for (unsigned i = 0; i < 3; ++i) readers.emplace_back(reader, i + 1);
    // The writes start once the readers run, so that they meet them on a busy machine too.
    while (seen.load() < 3) std::this_thread::yield();
    for (int v = 1; v <= 30; ++v) {
        const std::string name = "v" + std::to_string(v);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(add(c, -1, name, v), add_result::replaced);
            for (int d = 0; d < 64; d += 2) EXPECT_EQ(add(c, d, name, v), add_result::replaced);
        }
        for (int k = 0; k < 300; ++k)
            table.insert(ip6_prefix_name(ip_address::from_groups({0x2001, static_cast<std::uint16_t>(0x1000 + v),
                                                                  static_cast<std::uint16_t>(k), 0, 0, 0, 0, 0}),
                                         48),
                         "x", 1, north_word, 1, east_word);
    }
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(table.size(), 4u * 33u + 30u * 300u);
}

} // namespace
} // namespace hop
