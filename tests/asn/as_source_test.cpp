/*
 * Checks that as_source reads its table file when the first address is looked up, not when it is
 * made, and that a missing file costs one log line and no answers. The table is compiled from CSV
 * text and written to a temporary directory.
 */
#include "asn/as_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "asn/as_csv.h"

namespace hop {
namespace {

TEST(AsSource, ReadsAtTheFirstLookUpAndLogsOneLineWhenAbsent) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("as_source_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "asn.table").string();
    std::vector<std::string> log;
    const as_source source(path, [&](const std::string& line) { log.push_back(line); });

    // Written after the source was made and before its first look-up: it is read then.
    const as_compile_result table = compile_as_table(parse_as_csv("192.0.2.0,192.0.2.255,64502,Doc\n").ranges);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a thread looks anything up.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(table.bytes.data()), static_cast<std::streamsize>(table.bytes.size()));
    // Four threads may meet at the first look-up, so the single read has to hold up under
    // concurrent callers.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                const auto as = source.as_of(ip_address::from_octets(192, 0, 2, static_cast<std::uint8_t>(i)));
                ASSERT_TRUE(as.has_value());
                EXPECT_EQ(as->number, 64502u);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(log.empty());

    const std::string missing = (dir / "none.table").string();
    const as_source absent(missing, [&](const std::string& line) { log.push_back(line); });
    // Three failed look-ups must leave one line in the log.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(absent.as_of(ip_address::from_octets(192, 0, 2, 1)).has_value());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "AS table " + missing + " is missing; hops are shown without their AS");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace hop
