// Map file converter: GMT dump parsing, cutting polylines at cell edges, the file's bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gmt_dump.h"
#include "map_grid.h"

namespace hop {
namespace {

using pts = std::vector<cell_point_t>;

// Column i counts eastward and row j northward, and the cells are stored column by column: on a
// grid of 4, cell (3,2) is element 3 * 4 + 2 = 14. Nothing here checks i and j, so both must be
// below grid_size. The result is a copy and does not follow later changes to the grid.
std::vector<pts> cell(const map_grid_t& g, int i, int j) {
    return g.cells[static_cast<std::size_t>(i * g.grid_size + j)];
}

// Counts pieces over the whole grid, so a test that looks into two cells can also prove that no
// stray piece landed elsewhere.
std::size_t lines_in(const map_grid_t& g) {
    std::size_t n = 0;
    for (const auto& c : g.cells) n += c.size();
    return n;
}

gmt_dump_t parse(const std::string& s) { return parse_gmt_dump(s.data(), s.size()); }

// The input mixes the forms the parser must take: CR LF, blanks around the numbers, a plus sign
// with an exponent (+1e1 is 10). Two ">" lines in a row open a segment without points, which
// leaves no polyline, hence two and not three.
TEST(GmtDump, ReadsSegmentsAndSkipsCommentsAndBlankLines) {
    const gmt_dump_t d = parse(
        "# made by gmt\n"
        "> Shore Bin # 0, Level 1\n"
        "20\t79.5\r\n"
        "  18.25 -79.5  \n"
        "\n"
        ">\n"
        ">\n"
        "+1e1 0\n"
        "190 10\n"
        "-200 -10"); // last line without a line end
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.polylines.size(), 2u);
    ASSERT_EQ(d.polylines[0].size(), 2u);
    EXPECT_DOUBLE_EQ(d.polylines[0][1].lon, 18.25);
    EXPECT_DOUBLE_EQ(d.polylines[0][1].lat, -79.5);
    ASSERT_EQ(d.polylines[1].size(), 3u);
    EXPECT_DOUBLE_EQ(d.polylines[1][0].lon, 10);
    EXPECT_DOUBLE_EQ(d.polylines[1][1].lon, -170); // 0 .. 360 longitudes come back into range
    EXPECT_DOUBLE_EQ(d.polylines[1][2].lon, 160);
}

TEST(GmtDump, StopsAtTheFirstBadLine) {
    struct row {
        const char* text;
        std::size_t line;
    };
    const row rows[] = {
        {"> a\n10 20\n10\n", 3},                  // one number
        {"10 20\nten 20\n", 2},                   // not a number
        {"10 91\n", 1},                           // latitude past the pole
        {"400 0\n", 1},                           // longitude out of range
        {"nan 0\n", 1},                           // not finite
        {"10 inf\n", 1},         {"10x 20\n", 1}, // junk joined to the number
        {"\n\n1e999 0\n", 3},                     // overflows a double
    };
    for (const row& r : rows) {
        const gmt_dump_t d = parse(r.text);
        EXPECT_NE(d.error, "") << r.text;
        EXPECT_EQ(d.error_line, r.line) << r.text;
    }
    // A null pointer gives no polylines even when the length claims 5 bytes.
    EXPECT_EQ(parse_gmt_dump(nullptr, 5).polylines.size(), 0u);
}

// On the Low grid (4 x 4 cells of 256 units) a unit is 360/1024 degrees of longitude and
// 180/1024 degrees of latitude; latitude 10 lies at v = 568.9, row 2, north byte 57.
TEST(CellCutting, PolylinesAreCutAtCellEdges) {
    struct row {
        const char* what;
        std::vector<geo_point> line;
        int i0, j0;
        pts first;
        int i1, j1;
        pts second;
    };
    // A crossing is stored on both sides of the edge: u = 256 becomes east 255 in the western cell
    // and 0 in the eastern one, as a byte cannot hold 256. Longitude -100 gives u = 80 * 1024 /
    // 360 = 227.6, stored as 228; -80 gives 284.4, which is 28 in column 1. Points keep the
    // direction of travel, so the westward rows list them reversed.
    const row rows[] = {
        {"eastward across a column edge",
         {{-100, 10}, {-80, 10}},
         0,
         2,
         {{228, 57}, {255, 57}},
         1,
         2,
         {{0, 57}, {28, 57}}},
        {"westward across it", {{-80, 10}, {-100, 10}}, 1, 2, {{28, 57}, {0, 57}}, 0, 2, {{255, 57}, {228, 57}}},
        {"eastward across the seam", {{179, 10}, {-179, 10}}, 3, 2, {{253, 57}, {255, 57}}, 0, 2, {{0, 57}, {3, 57}}},
        {"westward across the seam", {{-179, 10}, {179, 10}}, 0, 2, {{3, 57}, {0, 57}}, 3, 2, {{255, 57}, {253, 57}}},
        // From (178, 0) to (-178, 10): the seam is met halfway, at latitude 5.
        {"diagonal across the seam", {{178, 0}, {-178, 10}}, 3, 2, {{250, 0}, {255, 28}}, 0, 2, {{0, 28}, {6, 57}}},
        {"northward across a row edge",
         {{-170, -10}, {-170, 10}},
         0,
         1,
         {{28, 199}, {28, 255}},
         0,
         2,
         {{28, 0}, {28, 57}}},
    };
    for (const row& r : rows) {
        map_grid_t g = make_grid(4, 256);
        add_polyline(g, r.line);
        // Two pieces in all also proves that the seam rows take the short way; the long way round
        // would leave pieces in the columns between.
        EXPECT_EQ(lines_in(g), 2u) << r.what;
        EXPECT_EQ(cell(g, r.i0, r.j0), std::vector<pts>{r.first}) << r.what;
        EXPECT_EQ(cell(g, r.i1, r.j1), std::vector<pts>{r.second}) << r.what;
    }
}

TEST(CellCutting, CornerCrossingVisitsEveryCellOnTheWay) {
    // From the south-west of the centre (lon 0, lat 0) to its north-east, passing just
    // beside the corner: it touches cells (1,1), (2,1) or (1,2), and (2,2).
    map_grid_t g = make_grid(4, 256);
    add_polyline(g, std::vector<geo_point>{{-10, -4}, {10, 6}});
    EXPECT_EQ(cell(g, 1, 1).size(), 1u);
    EXPECT_EQ(cell(g, 2, 2).size(), 1u);
    // In world units the line runs from (483.6, 489.2) to (540.4, 546.1) and meets v = 512 at u =
    // 506.3, before it reaches u = 512, so the short middle piece belongs to (1,2). The check
    // accepts either neighbour but demands exactly one.
    EXPECT_EQ(cell(g, 2, 1).size() + cell(g, 1, 2).size(), 1u);
    EXPECT_EQ(lines_in(g), 3u);
}

TEST(CellCutting, DropsWhatCannotBeDrawn) {
    map_grid_t g = make_grid(4, 256);
    add_polyline(g, std::vector<geo_point>{{10, 10}});              // a single point
    // Longitudes 10 and 10.01 give u 540.44 and 540.47, both east 28 in column 2, so a single
    // distinct point is left.
    add_polyline(g, std::vector<geo_point>{{10, 10}, {10.01, 10}}); // rounds to one unit
    add_polyline(g, std::vector<geo_point>{});
    EXPECT_EQ(lines_in(g), 0u);

    // Repeated points are dropped.
    add_polyline(g, std::vector<geo_point>{{10, 10}, {20, 10}, {20, 10}});
    // Longitude 20 gives u 568.9, east 57; the third point equals the second and adds nothing.
    EXPECT_EQ(cell(g, 2, 2), (std::vector<pts>{pts{{28, 57}, {57, 57}}}));
}

// Two pieces join when the last point of one equals the first point of another, and the shared
// point is kept once. A ring must end after one round: its joined line starts and finishes at
// (2,2). At a fork the earlier branch in the list is taken and the other stays a line of its own.
TEST(CellCutting, JoinsPiecesThatMeetInACell) {
    struct row {
        const char* what;
        std::vector<pts> in;
        std::vector<pts> out;
    };
    const row rows[] = {
        {"in order", {{{1, 1}, {2, 2}}, {{2, 2}, {3, 3}}}, {{{1, 1}, {2, 2}, {3, 3}}}},
        {"out of order",
         {{{2, 2}, {3, 3}}, {{9, 9}, {8, 8}}, {{1, 1}, {2, 2}}},
         {{{9, 9}, {8, 8}}, {{1, 1}, {2, 2}, {3, 3}}}},
        {"a ring cut in two", {{{2, 2}, {5, 1}, {1, 1}}, {{1, 1}, {2, 2}}}, {{{2, 2}, {5, 1}, {1, 1}, {2, 2}}}},
        {"a fork takes the first branch",
         {{{1, 1}, {2, 2}}, {{2, 2}, {3, 3}}, {{2, 2}, {4, 4}}},
         {{{1, 1}, {2, 2}, {3, 3}}, {{2, 2}, {4, 4}}}},
        {"lines that only cross stay apart",
         {{{1, 1}, {3, 3}}, {{1, 3}, {3, 1}}},
         {{{1, 1}, {3, 3}}, {{1, 3}, {3, 1}}}},
    };
    for (const row& r : rows) {
        map_grid_t g = make_grid(1, 256);
        // Filling the only cell by hand tests the joining apart from the cutting.
        g.cells[0] = r.in;
        join_polylines(g);
        EXPECT_EQ(g.cells[0], r.out) << r.what;
    }
}

TEST(CellCutting, PolesAndTheEastEdgeStayInTheLastCells) {
    map_grid_t g = make_grid(4, 256);
    // Longitude 180 and latitude 90 both give 1024, which divides to cell 4, one past the last.
    // They have to be held in cell 3 at byte 255.
    add_polyline(g, std::vector<geo_point>{{170, 89}, {180, 90}});
    EXPECT_EQ(cell(g, 3, 3), (std::vector<pts>{pts{{228, 250}, {255, 255}}}));
}

// Every stored point, put back into world units, lies within a unit of the source line.
TEST(CellCutting, EveryPointLiesOnTheSourceLine) {
    // The fixed seed repeats the same lines on each run, so a failing trial can be run again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90), step(-6, 6);
    for (int grid_size : {4, 32, 256}) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<geo_point> line{{lon(rng), lat(rng)}};
            for (int k = 0; k < 30; ++k) {
                // Latitude is clamped because it does not wrap at the poles. A longitude step is
                // at most 6 degrees, so one shift by 360 below is enough to bring it back.
                geo_point p{line.back().lon + step(rng), std::clamp(line.back().lat + step(rng), -90.0, 90.0)};
                if (p.lon > 180) p.lon -= 360;
                if (p.lon < -180) p.lon += 360;
                line.push_back(p);
            }
            map_grid_t g = make_grid(grid_size, 256);
            add_polyline(g, line);
            const double world = grid_size * 256.0;
            std::vector<std::pair<double, double>> src;
            for (const geo_point& p : line) src.push_back({(p.lon + 180) / 360 * world, (p.lat + 90) / 180 * world});
            // Gives the distance from a point to the nearest source segment. Each segment is tried
            // at three places a world apart, because one that crosses the seam has stored points
            // at both ends of the map.
            auto distance = [&](double u, double v) {
                double best = 1e300;
                for (std::size_t s = 1; s < src.size(); ++s) {
                    for (double shift : {-world, 0.0, world}) {
                        double ax = src[s - 1].first + shift, ay = src[s - 1].second;
                        double bx = src[s].first, by = src[s].second;
                        // Takes the short way round, as the cutter does: on a world of 1024, a
                        // segment from 1021 to 3 is treated as 1021 to 1027. The copy shifted by
                        // -1024 then covers -3 to 3, where a point at u = 2 is found.
                        if (bx - src[s - 1].first > world / 2) bx -= world;
                        if (bx - src[s - 1].first < -world / 2) bx += world;
                        bx += shift;
                        double dx = bx - ax, dy = by - ay;
                        // The projection is clamped to the segment's ends, and the tiny term
                        // avoids 0 / 0 when both ends coincide.
                        double t = std::clamp(((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy + 1e-30), 0.0, 1.0);
                        best = std::min(best, std::hypot(ax + t * dx - u, ay + t * dy - v));
                    }
                }
                return best;
            };
            std::size_t points = 0;
            for (int i = 0; i < grid_size; ++i) {
                for (int j = 0; j < grid_size; ++j) {
                    for (const pts& piece : cell(g, i, j)) {
                        ASSERT_GE(piece.size(), 2u);
                        for (const cell_point_t& p : piece) {
                            ++points;
                            // An edge at 256 stored as 255 is off by one unit, and rounding the
                            // other axis adds up to half a unit, about 1.12 together; 1.5 leaves
                            // room for that.
                            ASSERT_LE(distance(i * 256.0 + p.east, j * 256.0 + p.north), 1.5)
                                << "grid " << grid_size << " trial " << trial;
                        }
                    }
                }
            }
            // Without this an empty grid would pass, since the loops above would check nothing.
            EXPECT_GT(points, 0u);
        }
    }
}

TEST(MapFile, BytesFollowTheLayout) {
    // A 2 x 2 grid: cell records in the order (0,0), (0,1), (1,0), (1,1). One polyline in the
    // south-east cell: (45 E, 45 S) is at u 320, v 128, (90 E, 30 S) at u 384, v 170.7.
    map_grid_t g = make_grid(2, 256);
    add_polyline(g, std::vector<geo_point>{{45, -45}, {90, -30}});
    const std::vector<std::uint8_t> expected = {
        0,  0,   0,   2,   0, 0, 1, 0, // N = 2, S = 256
        0,  0,   0,   0,               // (0,0): no polylines
        0,  0,   0,   0,               // (0,1)
        0,  0,   0,   1,               // (1,0): one polyline
        0,  0,   0,   2,               //   of two points
        64, 128, 128, 171,             //   (east, north) bytes
        0,  0,   0,   0,               // (1,1)
    };
    // Comparing whole vectors fixes the length too: 8 header bytes, four 4-byte polyline counts,
    // one 4-byte point count and 4 point bytes make 32.
    EXPECT_EQ(encode_map_file(g), expected);
}

TEST(MapFile, CountsAreBigEndianAndReadBack) {
    map_grid_t g = make_grid(4, 256);
    std::vector<geo_point> zigzag;
    // The longitudes alternate between east 28 and 30, so no two neighbouring points round to the
    // same one. The last latitude, -59.1, gives v 175.8, still in row 0.
    for (int k = 0; k < 300; ++k) zigzag.push_back({-170 + (k % 2) * 0.5, -89 + k * 0.1});
    add_polyline(g, zigzag); // 300 points, all in cell (0,0)
    const std::vector<std::uint8_t> file = encode_map_file(g);
    // Cell (0,0) holds one polyline; its point count sits at offset 12.
    const std::size_t count = cell(g, 0, 0)[0].size();
    // A count below 256 would leave the upper bytes zero and hide their order. 300 is 0x012C, so
    // byte 14 holds 1 and byte 15 holds 44.
    ASSERT_GT(count, 255u);
    EXPECT_EQ(file[12], 0);
    EXPECT_EQ(file[13], 0);
    EXPECT_EQ(file[14], count >> 8);
    EXPECT_EQ(file[15], count & 0xff);

    map_grid_t back;
    const map_file_summary_t sum = decode_map_file(file.data(), file.size(), &back);
    EXPECT_EQ(sum.error, "");
    EXPECT_EQ(sum.trailing_bytes, 0u);
    EXPECT_EQ(sum.grid_size, 4);
    EXPECT_EQ(sum.cell_size, 256);
    EXPECT_EQ(back.cells, g.cells);
}

TEST(MapFile, DecoderRefusesIncompleteFiles) {
    map_grid_t g = make_grid(2, 256);
    add_polyline(g, std::vector<geo_point>{{45, -45}, {90, -30}});
    std::vector<std::uint8_t> file = encode_map_file(g);
    // The cuts fall at an empty file, inside the header, right after it, inside the polyline count
    // of (1,0) at bytes 16 to 19, before its points, and one byte short of their end.
    for (std::size_t cut : {0, 7, 8, 19, 24, 27}) {
        EXPECT_NE(decode_map_file(file.data(), cut).error, "") << "cut at " << cut;
    }
    std::vector<std::uint8_t> huge = file;
    huge[19] = 0x7f; // polyline count of cell (1,0) far past the end
    EXPECT_NE(decode_map_file(huge.data(), huge.size()).error, "");
    std::vector<std::uint8_t> negative = file;
    negative[20] = 0x80; // a negative point count
    EXPECT_NE(decode_map_file(negative.data(), negative.size()).error, "");
    // Extra bytes after the last cell are counted, in contrast to the missing ones above.
    file.push_back(9);
    EXPECT_EQ(decode_map_file(file.data(), file.size()).trailing_bytes, 1u);
}

} // namespace
} // namespace hop
