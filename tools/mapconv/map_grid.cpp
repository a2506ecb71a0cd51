/*
 * Converts polylines in degrees into byte-sized points sorted by grid cell, and moves such grids
 * to and from the binary map form. add_polyline projects and unwraps a line, splits it at cell
 * edges and feeds the parts in travel order to a cutter, which stores a piece whenever the cell
 * changes. join_polylines works on what the cells hold at that moment, so it belongs after the
 * last add_polyline and before encode_map_file. Cells are indexed by column times N plus row
 * throughout, and decode_map_file rebuilds them in that order.
 */
#include "map_grid.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace hop {
namespace {

// A point in grid units; u may run past the world's edges while a polyline is unwrapped.
struct unit_point {
    double u = 0;
    // Stays within 0 .. N x S, because latitude has no wrap and is clamped.
    double v = 0;
};

// Rounds to the nearest unit, then clamps so the result stays in this cell. With S = 256 and
// origin 256, 511.8 rounds to 256 and is stored as 255; the eastern neighbour stores the same edge
// as 0.
std::uint8_t cell_byte(double units, double origin, std::int32_t cell_size) {
    double local = std::floor(units - origin + 0.5);
    return static_cast<std::uint8_t>(std::clamp(local, 0.0, static_cast<double>(cell_size - 1)));
}

// Collects the pieces of one polyline cell by cell.
class cutter {
public:
    // Keeps a reference to the grid, which must outlive it. There is no flush on destruction, so
    // the caller must flush after the last add.
    explicit cutter(map_grid_t& grid) : grid_(grid) {}

    // Adds the part of a segment that lies in one cell; ci counts columns of the unwrapped
    // polyline, so it may lie outside 0 .. N - 1.
    void add(long ci, long cj, unit_point a, unit_point b) {
        const std::int32_t n = grid_.grid_size;
        const std::int32_t s = grid_.cell_size;
        // The remainder of a negative number is negative in C++, hence the second step: with N =
        // 4, column -1 becomes 3.
        const long col = ((ci % n) + n) % n;
        const std::size_t k = static_cast<std::size_t>(col * n + cj);
        if (k != cell_) {
            flush();
            cell_ = k;
        }
        // The origin uses the unwrapped column because the points are unwrapped too: with S = 256
        // and ci = -1 it is -256, so u = -10 is stored as 246.
        const double u0 = static_cast<double>(ci) * s;
        const double v0 = static_cast<double>(cj) * s;
        push({cell_byte(a.u, u0, s), cell_byte(a.v, v0, s)});
        push({cell_byte(b.u, u0, s), cell_byte(b.v, v0, s)});
    }

    // A piece that rounding shrank to one point is dropped. Resetting cell_ makes the next add
    // start afresh; while it is none, piece_ is empty, so cells is not indexed with it.
    void flush() {
        if (piece_.size() >= 2) grid_.cells[cell_].push_back(piece_);
        piece_.clear();
        cell_ = none;
    }

private:
    void push(cell_point_t p) {
        // Within a cell, the start of each part repeats the end of the one before, and this drops
        // the repeat.
        if (piece_.empty() || piece_.back() != p) piece_.push_back(p);
    }

    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    map_grid_t& grid_;
    cell_polyline piece_;
    std::size_t cell_ = none;
};

// Values above INT32_MAX are refused because get_be32 reads them back as signed. 300 is written as
// 00 00 01 2c.
void put_be32(std::vector<std::uint8_t>& out, std::int64_t value) {
    if (value < 0 || value > INT32_MAX) throw std::length_error("count does not fit a map file");
    const auto v = static_cast<std::uint32_t>(value);
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// The caller must have checked that four bytes are there. A set top bit gives a negative number,
// which decode_map_file rejects for counts and grid size.
std::int32_t get_be32(const std::uint8_t* p) {
    const std::uint32_t v =
        (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    return static_cast<std::int32_t>(v);
}

} // namespace

map_grid_t make_grid(std::int32_t grid_size, std::int32_t cell_size) {
    if (grid_size < 1 || grid_size > 4096 || cell_size < 1 || cell_size > 256)
        throw std::invalid_argument("grid size must be 1 .. 4096 and cell size 1 .. 256");
    map_grid_t grid;
    grid.grid_size = grid_size;
    grid.cell_size = cell_size;
    // Every cell exists from the start, so cutter can index without checking; N = 4096 means
    // 16,777,216 cells.
    grid.cells.resize(static_cast<std::size_t>(grid_size) * static_cast<std::size_t>(grid_size));
    return grid;
}

void add_polyline(map_grid_t& grid, std::span<const geo_point> line) {
    const std::int32_t n = grid.grid_size;
    const double s = grid.cell_size;
    // Both axes have the same number of units, so one unit of longitude spans twice the degrees of
    // one unit of latitude.
    const double world = static_cast<double>(n) * s;

    std::vector<unit_point> pts;
    pts.reserve(line.size());
    double prev_raw = 0;
    for (const geo_point& g : line) {
        const double raw = (std::clamp(g.lon, -180.0, 180.0) + 180.0) / 360.0 * world;
        const double v = (std::clamp(g.lat, -90.0, 90.0) + 90.0) / 180.0 * world;
        double u = raw;
        if (!pts.empty()) {
            // Continue from the previous point's unwrapped position by the shorter way round.
            double step = raw - prev_raw;
            if (step > world / 2) step -= world;
            if (step < -world / 2) step += world;
            u = pts.back().u + step;
        }
        prev_raw = raw;
        pts.push_back({u, v});
    }

    cutter cut(grid);
    std::vector<double> ts;
    for (std::size_t p = 1; p < pts.size(); ++p) {
        const unit_point a = pts[p - 1];
        const unit_point b = pts[p];
        // Cut positions are fractions of the segment, with both ends included.
        ts.assign({0.0, 1.0});
        const double du = b.u - a.u;
        const double dv = b.v - a.v;
        if (du != 0) {
            // Takes only edges strictly between the ends. From u = 100 to 600 with S = 256 these
            // are 256 and 512, at fractions 0.312 and 0.824. Going west, both differences are
            // negative and the fractions still fall between 0 and 1.
            for (double e = std::floor(std::min(a.u, b.u) / s) + 1; e * s < std::max(a.u, b.u); ++e)
                ts.push_back((e * s - a.u) / du);
        }
        if (dv != 0) {
            for (double e = std::floor(std::min(a.v, b.v) / s) + 1; e * s < std::max(a.v, b.v); ++e)
                ts.push_back((e * s - a.v) / dv);
        }
        // Merges column and row crossings into travel order, which cutter needs to build
        // continuous pieces.
        std::sort(ts.begin(), ts.end());
        for (std::size_t t = 1; t < ts.size(); ++t) {
            const double t0 = ts[t - 1];
            const double t1 = ts[t];
            if (t1 - t0 <= 1e-12) continue; // two edges crossed at one spot
            // The ends of a part can lie exactly on an edge, where rounding could pick either
            // cell; the midpoint is inside the right one.
            const double tm = (t0 + t1) / 2;
            const long ci = static_cast<long>(std::floor((a.u + tm * du) / s));
            // A line along 90 degrees north has v = N x S, which would be row N, so it is put in
            // the top row. The column is left alone because cutter wraps it.
            const long cj =
                std::clamp(static_cast<long>(std::floor((a.v + tm * dv) / s)), 0L, static_cast<long>(n - 1));
            cut.add(ci, cj, {a.u + t0 * du, a.v + t0 * dv}, {a.u + t1 * du, a.v + t1 * dv});
        }
    }
    // Without this the last piece would be lost.
    cut.flush();
}

// Pieces join only where the stored bytes match exactly and in their own direction; none is
// reversed. Each polyline needs at least one point, and those from cutter have two or more.
void join_polylines(map_grid_t& grid) {
    // Packs both bytes into one unique number: east 1, north 2 gives 258.
    auto key = [](cell_point_t p) { return static_cast<unsigned>(p.east) << 8 | p.north; };
    for (auto& lines : grid.cells) {
        if (lines.size() < 2) continue;
        std::unordered_multimap<unsigned, std::size_t> starts;
        std::unordered_set<unsigned> ends;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            starts.emplace(key(lines[k].front()), k);
            ends.insert(key(lines[k].back()));
        }
        std::vector<bool> used(lines.size(), false);
        std::vector<cell_polyline> joined;
        // Follows the pieces that start where the chain ends, first by input order.
        auto chain_from = [&](std::size_t first) {
            // The source is left moved-from, so used must be set to keep later passes from reading
            // it.
            cell_polyline line = std::move(lines[first]);
            used[first] = true;
            // Each round marks one more piece as used, so even a ring ends.
            for (;;) {
                auto [lo, hi] = starts.equal_range(key(line.back()));
                // The size serves as "none found". Taking the lowest index matters because the
                // multimap does not order equal keys by input.
                std::size_t next = lines.size();
                for (auto it = lo; it != hi; ++it)
                    if (!used[it->second] && it->second < next) next = it->second;
                if (next == lines.size()) break;
                used[next] = true;
                // Skips the shared point: two pieces of two points each join into three.
                line.insert(line.end(), lines[next].begin() + 1, lines[next].end());
            }
            joined.push_back(std::move(line));
        };
        // Chains begin at pieces nothing leads into; what is left are closed rings.
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (!used[k] && !ends.contains(key(lines[k].front()))) chain_from(k);
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (!used[k]) chain_from(k);
        // Order within the cell can change: open chains come before the leftovers.
        lines = std::move(joined);
    }
}

// The cell count is not written, so grid.cells must hold exactly N x N entries. An empty cell
// takes 4 bytes; one with lines of 2 and 3 points takes 4 + 8 + 10 = 22.
std::vector<std::uint8_t> encode_map_file(const map_grid_t& grid) {
    std::vector<std::uint8_t> out;
    put_be32(out, grid.grid_size);
    put_be32(out, grid.cell_size);
    for (const auto& cell : grid.cells) {
        put_be32(out, static_cast<std::int64_t>(cell.size()));
        for (const auto& line : cell) put_be32(out, static_cast<std::int64_t>(line.size()));
        for (const auto& line : cell) {
            for (const cell_point_t& p : line) {
                out.push_back(p.east);
                out.push_back(p.north);
            }
        }
    }
    return out;
}

// Bad input is reported in error, not thrown. The totals and the grid then keep what was read
// before the failure, but a bad header leaves the grid untouched.
map_file_summary_t decode_map_file(const std::uint8_t* data, std::size_t size, map_grid_t* grid) {
    map_file_summary_t sum;
    if (data == nullptr) size = 0;
    if (size < 8) {
        sum.error = "file shorter than its header";
        return sum;
    }
    sum.grid_size = get_be32(data);
    sum.cell_size = get_be32(data + 4);
    if (sum.grid_size < 1 || sum.grid_size > 4096) {
        sum.error = "grid size outside 1 .. 4096";
        return sum;
    }
    if (grid != nullptr) {
        *grid = map_grid_t{};
        grid->grid_size = sum.grid_size;
        grid->cell_size = sum.cell_size;
    }
    const std::size_t cells = static_cast<std::size_t>(sum.grid_size) * static_cast<std::size_t>(sum.grid_size);
    std::size_t pos = 8;
    for (std::size_t k = 0; k < cells; ++k) {
        // pos never passes size, so this subtraction cannot wrap.
        if (size - pos < 4) {
            sum.error = "cell " + std::to_string(k) + ": polyline count missing";
            return sum;
        }
        const std::int32_t count = get_be32(data + pos);
        pos += 4;
        // Dividing the remaining bytes avoids overflow from multiplying an unchecked count, and
        // bounds the count before it is used.
        if (count < 0 || static_cast<std::size_t>(count) > (size - pos) / 4) {
            sum.error = "cell " + std::to_string(k) + ": polyline count runs past the end";
            return sum;
        }
        // All the counts come before the points, so this pointer stays on them while pos moves on
        // through the points.
        const std::uint8_t* counts = data + pos;
        pos += 4 * static_cast<std::size_t>(count);
        std::vector<cell_polyline> lines;
        for (std::int32_t p = 0; p < count; ++p) {
            const std::int32_t points = get_be32(counts + 4 * p);
            if (points < 0 || static_cast<std::size_t>(points) > (size - pos) / 2) {
                sum.error = "cell " + std::to_string(k) + ": points run past the end";
                return sum;
            }
            if (grid != nullptr) {
                cell_polyline line(static_cast<std::size_t>(points));
                for (std::int32_t q = 0; q < points; ++q) line[q] = {data[pos + 2 * q], data[pos + 2 * q + 1]};
                lines.push_back(std::move(line));
            }
            pos += 2 * static_cast<std::size_t>(points);
            sum.points += static_cast<std::size_t>(points);
        }
        sum.polylines += static_cast<std::size_t>(count);
        if (count > 0) ++sum.cells_with_lines;
        // Empty cells are added too, so that position k keeps its column and row.
        if (grid != nullptr) grid->cells.push_back(std::move(lines));
    }
    // Extra bytes are reported, not treated as an error.
    sum.trailing_bytes = size - pos;
    return sum;
}

} // namespace hop
