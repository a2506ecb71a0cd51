// Lookups while another thread adds and replaces entries: every entry a lookup returns is
// whole, and the answer is always the longest prefix present. Run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

} // namespace
} // namespace hop
