/*
 * Exercises the reading of map grids in three layers: a byte buffer decoded into a map_level, a
 * single file turned into a status, and a folder of nine files that sets how far the view may
 * zoom. Inputs are built in memory or in a temporary folder, and a recording progress object
 * captures the stages, steps and errors that the loader emits. The lower layers mostly return a
 * status, while the folder load turns failures into messages and a zoom limit. The last test loads
 * the program's own data instead of generated files.
 */
#include "map/map_loader.h"

#include <gtest/gtest.h>

#include <numeric>

#include "../base/file_fixtures.h"
#include "loader_fixtures.h"
#include "map/city_loader.h"
#include "map/geometry.h"

namespace hop {
namespace {

using testing::map_file;
using testing::polyline;
using testing::put_be32;
using testing::recording_progress;
using testing::temp_folder;

// The points of cell k's polylines, polyline by polyline, as the renderer walks them.
std::vector<std::vector<std::uint8_t>> cell_points(const map_level& level, std::size_t k) {
    std::vector<std::vector<std::uint8_t>> out;
    const map_cell cell = level.cell(k);
    for (std::int32_t p = 0; p < cell.polyline_count; ++p) {
        // first_polyline indexes the level's whole polyline list, not the cell's own, so p is
        // added to it before asking for points or counts.
        const std::size_t polyline = cell.first_polyline + static_cast<std::size_t>(p);
        const std::uint8_t* points = level.points(polyline);
        // A point is two bytes, so a polyline of 3 points copies 6 bytes. An empty polyline still
        // adds an empty entry, which keeps it distinct from a cell without polylines.
        out.emplace_back(points, points + 2 * level.point_count(polyline));
    }
    return out;
}

using point_bytes = std::vector<std::vector<std::uint8_t>>;

TEST(ReadMapBytes, CellsPolylinesAndPointsInFileOrder) {
    std::vector<std::uint8_t> bytes =
        map_file(4, {
                        {1, {polyline{}, polyline{{1, 2}, {3, 4}, {255, 0}}}}, // an empty polyline, then three points
                        {2, {polyline{{10, 11}, {12, 13}, {14, 15}}, polyline{{16, 17}, {18, 19}}, polyline{{20, 21}}}},
                        {15, {polyline{{9, 8}}}},
                    });
    bytes.insert(bytes.end(), {0xde, 0xad}); // bytes after the last cell are ignored
    map_level level;
    recording_progress progress;
    ASSERT_EQ(read_map_bytes(bytes, 4, level, progress), map_file_status::loaded);
    EXPECT_EQ(level.grid_size, 4);
    EXPECT_EQ(level.cell_size, 256);
    ASSERT_TRUE(level.consistent());
    ASSERT_EQ(level.cell_count(), 16u);
    // Cells 1, 2 and 15 hold 2 + 3 + 1 polylines; the empty one in cell 1 counts too.
    EXPECT_EQ(level.polyline_total(), 6u);

    EXPECT_EQ(cell_points(level, 0), point_bytes{});
    EXPECT_EQ(cell_points(level, 1), (point_bytes{{}, {1, 2, 3, 4, 255, 0}}));
    EXPECT_EQ(cell_points(level, 2), (point_bytes{{10, 11, 12, 13, 14, 15}, {16, 17, 18, 19}, {20, 21}}));
    for (std::size_t k = 3; k < 15; ++k) EXPECT_EQ(level.cell(k).polyline_count, 0) << k;
    EXPECT_EQ(cell_points(level, 15), (point_bytes{{9, 8}}));
    // Ten points at two bytes each: 3 in cell 1, 3 + 2 + 1 in cell 2 and 1 in cell 15. Neither the
    // counts nor the two trailing bytes may end up in the store.
    EXPECT_EQ(level.point_store.size(), 20u); // the points alone, back to back
}

// The step count can exceed the range's upper end. With 1024 cells the interval is 1023 / 100 =
// 10, and the multiples of 10 from 0 to 1020 number 103 against a range of 100. With 65536 cells
// it is 655, which gives 101.
TEST(ReadMapBytes, ProgressRangeAndSteps) {
    struct row {
        std::int32_t n;
        std::pair<int, int> range;
        std::size_t steps;
    };
    // Low: one step a cell. Medium: every 10th cell (1023 / 100). High: every 655th cell.
    const row rows[] = {{4, {0, 16}, 16}, {32, {0, 100}, 103}, {256, {0, 100}, 101}};
    for (const auto& c : rows) {
        map_level level;
        recording_progress progress;
        ASSERT_EQ(read_map_bytes(map_file(c.n), c.n, level, progress), map_file_status::loaded) << c.n;
        ASSERT_EQ(progress.ranges.size(), 1u) << c.n;
        EXPECT_EQ(progress.ranges[0], c.range) << c.n;
        EXPECT_EQ(progress.steps.size(), c.steps) << c.n;
        // The recorded values are increments, not positions: their sum has to equal the number of
        // calls.
        EXPECT_EQ(std::accumulate(progress.steps.begin(), progress.steps.end(), 0), static_cast<int>(c.steps)) << c.n;
    }
}

// Builds a file for grid size 4 and cell size 256 whose body is exactly the given big-endian
// words, so a test can write counts that contradict the data. The extra bytes hold 7 and stand in
// for point data. Callers must read the result as grid 4, or the grid check comes into play
// instead.
std::vector<std::uint8_t> header_then(std::initializer_list<std::int64_t> words, std::size_t extra_bytes = 0) {
    std::vector<std::uint8_t> out;
    put_be32(out, 4);
    put_be32(out, 256);
    for (auto w : words) put_be32(out, w);
    out.resize(out.size() + extra_bytes, 7);
    return out;
}

TEST(ReadMapBytes, TruncatedAndCorruptFilesFail) {
    std::vector<std::uint8_t> whole = map_file(4, {{15, {polyline{{1, 1}, {2, 2}}}}});
    // The only polyline sits in cell 15, the last one, so dropping the final byte leaves its last
    // point with one of its two bytes.
    std::vector<std::uint8_t> cut_points(whole.begin(), whole.end() - 1);
    std::vector<std::uint8_t> cut_cells = map_file(4);
    // A cell without polylines is just its four-byte zero count, so this removes exactly cell 15.
    cut_cells.erase(cut_cells.end() - 4, cut_cells.end());
    struct row {
        const char* what;
        std::vector<std::uint8_t> bytes;
        map_file_status status;
    };
    // The status depends on how far the reader gets: fewer than the 8 header bytes is unreadable,
    // while a full header followed by a bad body is damaged. The counts probe both sides of the
    // bounds check: 5 points need 10 bytes where 9 remain, and two counts of 0x7fffffff add up to
    // 4294967294, more than a signed 32-bit sum can hold.
    const row rows[] = {
        {"empty", {}, map_file_status::unreadable},
        {"half a header", {0, 0, 0, 4, 0, 0, 1}, map_file_status::unreadable},
        {"header only", header_then({}), map_file_status::damaged},
        {"last cell missing", cut_cells, map_file_status::damaged},
        {"last point cut short", cut_points, map_file_status::damaged},
        {"negative polyline count", header_then({-1}), map_file_status::damaged},
        {"polyline count past the end", header_then({3, 0, 0}), map_file_status::damaged},
        {"absurd polyline count", header_then({0x7fffffff}), map_file_status::damaged},
        {"negative point count", header_then({1, -2}), map_file_status::damaged},
        {"point count past the end", header_then({1, 5}, 9), map_file_status::damaged},
        {"absurd point counts", header_then({2, 0x7fffffff, 0x7fffffff}, 64), map_file_status::damaged},
        // 60 point bytes where the 15 later cells' counts should be
        {"points over the later cells", header_then({1, 30}, 60), map_file_status::damaged},
    };
    for (const auto& c : rows) {
        map_level level;
        level.grid_size = 99; // stale content must not survive a failed read
        recording_progress progress;
        EXPECT_EQ(read_map_bytes(c.bytes, 4, level, progress), c.status) << c.what;
        EXPECT_EQ(level.grid_size, 0) << c.what;
        EXPECT_EQ(level.cell_count(), 0u) << c.what;
        // At this layer a failure is told by the status alone; putting it into words is left to
        // the callers.
        EXPECT_TRUE(progress.errors.empty()) << c.what;
    }
}

// Offsets run from 0 to 255, so 256 is the largest size whose points all fit a byte, and 257 is
// refused. The single point at 0, 0 lies inside even a cell of size 1.
TEST(ReadMapBytes, CellSizeMustFitAByte) {
    // A point's offsets are bytes: a cell spans 1 to 256 units.
    struct row {
        std::int32_t cell_size;
        map_file_status status;
    };
    const row rows[] = {{0, map_file_status::unreadable},   {-256, map_file_status::unreadable},
                        {257, map_file_status::unreadable}, {0x7fffffff, map_file_status::unreadable},
                        {1, map_file_status::loaded},       {256, map_file_status::loaded}};
    for (const auto& c : rows) {
        map_level level;
        recording_progress progress;
        EXPECT_EQ(read_map_bytes(map_file(4, {{0, {polyline{{0, 0}}}}}, c.cell_size), 4, level, progress), c.status)
            << c.cell_size;
        // A refused file must leave the level's cell size at 0, not at the rejected value.
        EXPECT_EQ(level.cell_size, c.status == map_file_status::loaded ? c.cell_size : 0) << c.cell_size;
    }
}

// A file that holds another grid than its name promises is the one failure reported here by
// read_map_file itself. A missing file or a folder yields only a status, so that the caller can
// decide whether it matters.
TEST(ReadMapFile, WrongGridSizeIsReportedWithThePath) {
    temp_folder dir;
    dir.write("map.cil.4.256", map_file(32));
    map_level level;
    recording_progress progress;
    EXPECT_EQ(read_map_file(dir.file("map.cil.4.256"), 4, level, progress), map_file_status::wrong_grid);
    ASSERT_EQ(progress.errors.size(), 1u);
    EXPECT_EQ(progress.errors[0], "Wrong data in file " + dir.file("map.cil.4.256"));

    // Drops the message from the first read, so the final check covers just the next two calls.
    progress.errors.clear();
    EXPECT_EQ(read_map_file(dir.file("absent"), 4, level, progress), map_file_status::missing);
    EXPECT_EQ(read_map_file(dir.path(), 4, level, progress), map_file_status::unreadable); // a folder
    EXPECT_TRUE(progress.errors.empty());
}

// The order matters: it matches the Coastlines, Rivers, Boundaries order in which the loader
// announces its stages.
const char* const features[3] = {"cil", "riv", "bdy"};

// Writes nine valid files, three features at three grid sizes. Cell 0 holds one point whose first
// byte is the level index (0, 1 or 2), which lets a test tell the levels apart; the features of
// one level get identical bytes.
void write_all_levels(const temp_folder& dir) {
    const std::int32_t grids[3] = {4, 32, 256};
    for (int i = 0; i < 3; ++i)
        for (const char* f : features)
            dir.write(std::string("map.") + f + "." + std::to_string(grids[i]) + ".256",
                      map_file(grids[i], {{0, {polyline{{static_cast<std::uint8_t>(i), 1}}}}}));
}

// Lists the first count stage messages, level by level and feature by feature within a level. For
// example, 5 ends with "Loading Medium Level Rivers", since index 4 gives level 4 / 3 = 1 and
// feature 4 % 3 = 1. The count must not exceed 9.
std::vector<std::string> stages_up_to(int count) {
    const char* levels[3] = {"Low", "Medium", "High"};
    const char* names[3] = {"Coastlines", "Rivers", "Boundaries"};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(std::string("Loading ") + levels[i / 3] + " Level " + names[i % 3]);
    return out;
}

// A level counts only if its three files load, and loading stops at the first file that fails. The
// limit is 0 with Low alone, 1 with Medium as well and 3 with all levels; without Low it is -1. A
// stage is announced before its file is opened, so the failing file is included: missing Medium
// rivers gives 3 + 2 = 5 stages. An absent Medium or High file is no error, whereas a damaged one
// is reported.
TEST(LoadMapData, LevelsLoadedSetTheZoomLimit) {
    struct row {
        const char* what;
        std::vector<std::string> remove;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> replace;
        map_load_status status;
        std::int32_t limit;
        int stages;
        std::vector<std::string> errors; // file names, checked as substrings
    };
    std::vector<std::uint8_t> damaged = map_file(256);
    // Half the file keeps the header whole but ends among the cell counts, so it is damaged and
    // not unreadable.
    damaged.resize(damaged.size() / 2);
    const row rows[] = {
        {"all nine", {}, {}, map_load_status::loaded, 3, 9, {}},
        {"High missing",
         {"map.cil.256.256", "map.riv.256.256", "map.bdy.256.256"},
         {},
         map_load_status::loaded,
         1,
         7,
         {}},
        // if the High files were opened, their wrong grid size would end the program
        {"medium rivers missing",
         {"map.riv.32.256"},
         {{"map.cil.256.256", map_file(4)}, {"map.riv.256.256", map_file(4)}, {"map.bdy.256.256", map_file(4)}},
         map_load_status::loaded,
         0,
         5,
         {}},
        {"High boundaries damaged",
         {},
         {{"map.bdy.256.256", damaged}},
         map_load_status::loaded,
         1,
         9,
         {"map.bdy.256.256"}},
        {"wrong first word after Low loaded",
         {},
         {{"map.bdy.32.256", map_file(4)}},
         map_load_status::wrong_data,
         3,
         6,
         {"Wrong data in file "}},
        {"Low coastlines missing", {"map.cil.4.256"}, {}, map_load_status::no_low_level, -1, 1, {"map.cil.4.256"}},
        {"Low rivers damaged",
         {},
         {{"map.riv.4.256", header_then({1, 9})}},
         map_load_status::no_low_level,
         -1,
         2,
         {"map.riv.4.256"}},
    };
    for (const auto& c : rows) {
        temp_folder dir;
        write_all_levels(dir);
        for (const auto& name : c.remove) dir.remove(name);
        for (const auto& [name, bytes] : c.replace) dir.write(name, bytes);
        view_state view;
        map_layers maps;
        recording_progress progress;
        EXPECT_EQ(load_map_data(maps, view.view, progress, dir.path()), c.status) << c.what;
        EXPECT_EQ(view.view.snapshot().zoom_limit_level, c.limit) << c.what;
        EXPECT_EQ(progress.stages, stages_up_to(c.stages)) << c.what;
        // Stops the test on a mismatch, because the loop below indexes both lists by the same i.
        ASSERT_EQ(progress.errors.size(), c.errors.size()) << c.what;
        for (std::size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_NE(progress.errors[i].find(c.errors[i]), std::string::npos) << c.what << ": " << progress.errors[i];
    }
}

// Checks the full message text, where the level named tells the user what is lost. A Low failure
// means no map at all, a Medium or High failure only drops that level and those above it, and a
// wrong grid ends the load with its own status.
TEST(LoadMapData, EachFailureIsToldWithItsFileAndLevel) {
    enum class make { fifo, too_large, empty, cell_size_0, cell_size_negative, wrong_grid };
    struct row {
        const char* file;
        make how;
        map_load_status status;
        std::int32_t limit;
        const char* message; // %s: the file's path
    };
    const row rows[] = {
        {"map.cil.4.256", make::fifo, map_load_status::no_low_level, -1,
         "Can't read map file %s. The map can't be drawn without it."},
        {"map.riv.4.256", make::empty, map_load_status::no_low_level, -1,
         "Can't read map file %s. The map can't be drawn without it."},
        {"map.bdy.4.256", make::cell_size_0, map_load_status::no_low_level, -1,
         "Can't read map file %s. The map can't be drawn without it."},
        {"map.riv.32.256", make::fifo, map_load_status::loaded, 0,
         "Can't read map file %s. The Medium level maps are not used."},
        {"map.cil.256.256", make::too_large, map_load_status::loaded, 1,
         "File %s is too large to read (more than 256 MiB). The High level maps are not used."},
        {"map.bdy.256.256", make::cell_size_negative, map_load_status::loaded, 1,
         "Can't read map file %s. The High level maps are not used."},
        {"map.bdy.32.256", make::wrong_grid, map_load_status::wrong_data, 3, "Wrong data in file %s"},
    };
    for (const auto& c : rows) {
        temp_folder dir;
        write_all_levels(dir);
        const std::string path = dir.file(c.file);
        // The prefix such as "map.riv." is 8 characters long, and stoi stops at the next dot, so
        // "map.riv.32.256" gives 32.
        const std::int32_t grid = std::stoi(std::string(c.file).substr(8));
        switch (c.how) {
        case make::fifo: testing::make_fifo(path); break;
        // One byte over the limit is the smallest size that must be refused; a sparse file reaches
        // it without filling the disk.
        case make::too_large: testing::make_sparse(path, map_file_limit + 1); break;
        case make::empty: dir.write(c.file, std::vector<std::uint8_t>{}); break;
        case make::cell_size_0: dir.write(c.file, map_file(grid, {}, 0)); break;
        case make::cell_size_negative: dir.write(c.file, map_file(grid, {}, -1)); break;
        // Picks a grid that differs from the one in the name: 32 for a Low file, 4 for the others.
        case make::wrong_grid: dir.write(c.file, map_file(grid == 4 ? 32 : 4)); break;
        }
        view_state view;
        map_layers maps;
        recording_progress progress;
        map_load_status status = map_load_status::loaded;
        // Opening a fifo for reading can block until a writer appears, so the load goes through
        // run_promptly, which is also given the path. The status comes back through the captured
        // variable.
        testing::run_promptly([&] { status = load_map_data(maps, view.view, progress, dir.path()); }, {path});
        EXPECT_EQ(status, c.status) << c.file;
        EXPECT_EQ(view.view.snapshot().zoom_limit_level, c.limit) << c.file;
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, path);
        // Comparing whole vectors also proves that the failure is reported exactly once.
        EXPECT_EQ(progress.errors, std::vector<std::string>{expected}) << c.file;
    }
}

TEST(LoadMapData, AllLevelsFillTheViewArrays) {
    temp_folder dir;
    write_all_levels(dir);
    view_state view;
    map_layers maps;
    recording_progress progress;
    ASSERT_EQ(load_map_data(maps, view.view, progress, dir.path()), map_load_status::loaded);
    const std::int32_t grids[3] = {4, 32, 256};
    for (std::size_t i = 0; i < 3; ++i) {
        // The addresses let one loop check the three features in place, without copying their
        // levels.
        for (const auto* levels : {&maps.coastline_levels, &maps.river_levels, &maps.boundary_levels}) {
            const map_level& level = (*levels)[i];
            EXPECT_EQ(level.grid_size, grids[i]);
            ASSERT_EQ(level.cell_count(), static_cast<std::size_t>(grids[i] * grids[i]));
            // each level's own file
            EXPECT_EQ(cell_points(level, 0), (point_bytes{{static_cast<std::uint8_t>(i), 1}}));
        }
    }
}

// Counts the two kinds of notice separately, so a test can tell a zoom refusal from a general
// error.
struct counting_notices : zoom_notices {
    int errors = 0, zoom_errors = 0;
    void show_error(std::string_view) override { ++errors; }
    void show_zoom_error() override { ++zoom_errors; }
};

// One absent High file is enough to drop the whole High level, leaving the limit at 1. The window
// of 20 by 14 world units asks for a zoom of 831 / 20 times 572 / 14, far above 64, so update_zoom
// has to clamp it and give the zoom notice once.
TEST(LoadMapData, MissingHighLevelStopsTheZoomAt64) {
    temp_folder dir;
    write_all_levels(dir);
    dir.remove("map.riv.256.256");
    view_state view;
    map_layers maps;
    recording_progress progress;
    ASSERT_EQ(load_map_data(maps, view.view, progress, dir.path()), map_load_status::loaded);
    view.view.update([](view_t& v) {
        v.world_width = 831;
        v.world_height = 572;
        v.view_left = 100;
        v.view_top = 100;
        v.view_right = 120;
        v.view_bottom = 114; // zoom 41.55 x 40.86 = 1697
    });
    counting_notices notices;
    update_zoom(view.view, notices);
    EXPECT_EQ(view.view.snapshot().zoom, 64);
    EXPECT_EQ(notices.zoom_errors, 1);
    EXPECT_EQ(notices.errors, 0);
}

// The files the program ships with, from the data directory as the program finds it.
TEST(ShippedData, AllMapLevelsAndCityListsLoad) {
    view_state view;
    map_layers maps;
    recording_progress progress;
    ASSERT_EQ(load_map_data(maps, view.view, progress), map_load_status::loaded);
    load_cities(maps, view.view, progress);
    EXPECT_TRUE(progress.errors.empty()) << (progress.errors.empty() ? "" : progress.errors.front());
    EXPECT_EQ(view.view.snapshot().zoom_limit_level, 3);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(maps.city_store[i].empty()) << "list " << i;
        // The list is a bare pointer into the store's buffer, so it stays valid only while that
        // store is neither resized nor destroyed.
        EXPECT_EQ(maps.city_lists[i], maps.city_store[i].data());
        EXPECT_TRUE(maps.coastline_levels[i].consistent()) << "coastlines at level " << i;
        EXPECT_GT(maps.coastline_levels[i].polyline_total(), 0u) << "coastlines at level " << i;
    }
}

} // namespace
} // namespace hop
