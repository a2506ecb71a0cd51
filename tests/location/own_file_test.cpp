// The user's own update cache on real files: what is refused when it is read at the start and
// when a correction is appended (a symbolic link, another user's file or folder, a second
// name, a FIFO), what is left untouched then, and the modes of what a first correction makes.

#include "location/own_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../base/file_fixtures.h"
#include "location/cache_readers.h"
#include "location/location_override.h"

namespace hop {
namespace {

namespace fs = std::filesystem;

constexpr uid_t other_user = 65534; // nobody

struct recording_ui final : load_progress {
    std::vector<std::string> errors;
    void progress_stage(std::string_view) override {}
    void progress_range(int, int) override {}
    void progress_step(int) override {}
    void show_error(std::string_view message) override { errors.emplace_back(message); }
};

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

position_texts texts(const char* lat, const char* lat_word, const char* lon, const char* lon_word) {
    position_texts p;
    p.latitude = lat;
    p.latitude_word = lat_word;
    p.longitude = lon;
    p.longitude_word = lon_word;
    return p;
}

class UserUpdateCache : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("hopscope-own-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(folder());
        fs::create_directories(root_ / "data" / "cache_files");
        for (const char* name : {"hosts.cache", "networks.cache"}) std::ofstream(root_ / "data" / "cache_files" / name);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path folder() const { return root_ / "user" / "hopscope"; }
    std::string cache() const { return (folder() / "update.cache").string(); }
    cache_places places() const { return cache_places{(root_ / "data").string(), cache()}; }

    fs::path root_;
};

// Each refusal: the message at the start names the file and says why, none of its lines is
// taken; a correction then is told, kept in the table only, and changes no file.
TEST_F(UserUpdateCache, WhatIsNotTheUsersOwnIsRefusedAndLeftUntouched) {
    const std::string line = "192.0.2.9 theirs 1 n 2 e\n";
    const fs::path target = root_ / "target";
    struct row {
        const char* what;
        bool needs_root;
        std::function<void()> make;
        const char* reason; // as the start's message has it
        fs::path unchanged; // a file whose bytes must stay `line`; empty: none
    };
    const std::vector<row> rows = {
        {"a symbolic link", false,
         [&] {
             std::ofstream(target) << line;
             fs::create_symlink(target, cache());
         },
         "is a symbolic link", target},
        {"a symbolic link to nothing yet",
         false,
         [&] { fs::create_symlink(target, cache()); },
         "is a symbolic link",
         {}},
        {"another user's file", true,
         [&] {
             std::ofstream(cache()) << line;
             ASSERT_EQ(::chown(cache().c_str(), other_user, other_user), 0);
         },
         "belongs to another user", cache()},
        {"in another user's folder", true,
         [&] {
             std::ofstream(cache()) << line;
             ASSERT_EQ(::chown(folder().c_str(), other_user, other_user), 0);
         },
         "is in a folder of another user", cache()},
        {"a second name of another file", false,
         [&] {
             std::ofstream(target) << line;
             fs::create_hard_link(target, cache());
         },
         "has another name (a hard link)", target},
        {"a FIFO", false, [&] { testing::make_fifo(cache()); }, "is not a regular file", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.needs_root && ::geteuid() != 0) {
            std::printf("skipped (needs root to give a file away): %s\n", r.what);
            continue;
        }
        fs::remove_all(folder());
        fs::remove(target);
        fs::create_directories(folder());
        r.make();

        location_table table;
        recording_ui ui;
        testing::run_promptly([&] { load_location_caches(table, places(), ui); }, {cache()});
        EXPECT_EQ(ui.errors,
                  std::vector<std::string>{"Error opening update file for caching: " + cache() + " " + r.reason + "."});
        EXPECT_EQ(table.find_entry("192.0.2.9"), nullptr);

        const correction_result written =
            write_update_entry(table, cache(), "gw", "192.0.2.7", texts("3", north_word, "4", west_word));
        EXPECT_EQ(written.status, correction_status::not_appended);
        EXPECT_EQ(written.message, "Can't open " + cache() + " for appending (it " + r.reason +
                                       "). The new position of gw is used until Hopscope ends, but it is not kept "
                                       "for the next start.");
        ASSERT_NE(table.find_entry("192.0.2.7"), nullptr);
        EXPECT_EQ(table.find_entry("192.0.2.7")->from, cache_file::correction);
        if (!r.unchanged.empty()) {
            EXPECT_EQ(text_of(r.unchanged), line);
        }
        // Nothing was made through a link to nothing.
        if (r.unchanged.empty() && fs::is_symlink(cache())) {
            EXPECT_FALSE(fs::exists(target));
        }
    }
}

// The first correction makes the folder for the user alone and the file readable by the user
// alone; the next start reads it back, over what the installed caches say of the address.
TEST_F(UserUpdateCache, AFirstCorrectionMakesAPrivateFolderAndFile) {
    fs::remove_all(root_ / "user");
    location_table table;
    const correction_result written =
        write_update_entry(table, cache(), "gw", "192.0.2.7", texts("3", north_word, "4", west_word));
    ASSERT_EQ(written.status, correction_status::written) << written.message;
    struct stat st {};
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(cache().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "the file is the user's alone";
    EXPECT_EQ(text_of(cache()), "192.0.2.7 gw 3 n 4 w\n");

    // The installed caches know the address too: the correction still wins at the next start.
    std::ofstream(root_ / "data" / "cache_files" / "hosts.cache") << "192.0.2.7 gw-host 50 0N 60 0E\n";
    std::ofstream(root_ / "data" / "cache_files" / "networks.cache") << "192.0.2.7 51 0N 61 0E gw-net\n";
    location_table next;
    recording_ui ui;
    load_location_caches(next, places(), ui);
    EXPECT_TRUE(ui.errors.empty());
    const entry_t* read = next.find_entry("192.0.2.7");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->from, cache_file::correction);
    EXPECT_DOUBLE_EQ(read->longitude, 4.0);
    EXPECT_STREQ(read->lon_hemisphere, "West");
}

TEST(OwnFile, NoHomeFolderKnownIsToldAndTheTableStillTakesIt) {
    location_table table;
    const correction_result written =
        write_update_entry(table, "", "gw", "192.0.2.7", texts("3", north_word, "4", west_word));
    EXPECT_EQ(written.status, correction_status::not_appended);
    EXPECT_NE(written.message.find("HOME is not set"), std::string::npos) << written.message;
    EXPECT_NE(table.find_entry("192.0.2.7"), nullptr);
}

} // namespace
} // namespace hop
