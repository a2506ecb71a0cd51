#include "map/map_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "base/byte_order.h"
#include "base/file_bytes.h"
#include "platform/data_dir.h"

namespace hop {

namespace {

// The bytes of a map file held whole.
class span_source {
public:
    explicit span_source(std::span<const std::uint8_t> bytes) : p_(bytes.data()), left_(bytes.size()) {}
    // n bytes in a row, or null when fewer are left. Valid until the next call.
    const std::uint8_t* take(std::size_t n) {
        if (left_ < n) return nullptr;
        const std::uint8_t* at = p_;
        p_ += n;
        left_ -= n;
        return at;
    }
    // The bytes at hand without reading further, for a caller that looks at several at once;
    // skip(n) moves past n of them.
    const std::uint8_t* held() const { return p_; }
    std::size_t held_size() const { return left_; }
    void skip(std::size_t n) {
        p_ += n;
        left_ -= n;
    }
    // Adds the next n bytes at the end of to (whose room is reserved).
    bool append(std::vector<std::uint8_t>& to, std::size_t n) {
        const std::uint8_t* from = take(n);
        if (from == nullptr) return false;
        to.insert(to.end(), from, from + n);
        return true;
    }
    std::uint64_t left() const { return left_; }

private:
    const std::uint8_t* p_;
    std::size_t left_;
};

// The bytes of a map file read in order through a small window, so that loading touches
// the memory of the blocks it fills and little more.
class file_source {
public:
    explicit file_source(input_file& file)
        : file_(file), left_(file.size()), window_(std::make_unique_for_overwrite<std::uint8_t[]>(window_size)),
          size_(window_size) {}
    const std::uint8_t* take(std::size_t n) {
        if (left_ < n) return nullptr;
        if (end_ - at_ < n && !fill(n)) return nullptr;
        const std::uint8_t* p = window_.get() + at_;
        at_ += n;
        left_ -= n;
        return p;
    }
    const std::uint8_t* held() const { return window_.get() + at_; }
    std::size_t held_size() const { return end_ - at_; }
    void skip(std::size_t n) {
        at_ += n;
        left_ -= n;
    }
    bool append(std::vector<std::uint8_t>& to, std::size_t n) {
        if (left_ < n) return false;
        while (n > 0) {
            if (at_ == end_ && !fill(std::min(n, size_))) return false;
            const std::size_t part = std::min(n, end_ - at_);
            to.insert(to.end(), window_.get() + at_, window_.get() + at_ + part);
            skip(part);
            n -= part;
        }
        return true;
    }
    std::uint64_t left() const { return left_; }

private:
    static constexpr std::size_t window_size = 64 * 1024;

    // Keeps the part not yet taken, makes room, and reads until n bytes are held.
    bool fill(std::size_t n) {
        end_ -= at_;
        if (size_ < n) {
            // The counts of a cell with more polylines than the window holds.
            auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(n);
            std::memcpy(bigger.get(), window_.get() + at_, end_);
            window_ = std::move(bigger);
            size_ = n;
        } else {
            std::memmove(window_.get(), window_.get() + at_, end_);
        }
        at_ = 0;
        while (end_ < n) {
            const std::ptrdiff_t got = file_.read_some(window_.get() + end_, size_ - end_);
            if (got <= 0) return false; // a read failed, or the file shrank
            end_ += static_cast<std::size_t>(got);
        }
        return true;
    }

    input_file& file_;
    std::uint64_t left_; // bytes of the file not yet taken
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t size_;
    std::size_t at_ = 0, end_ = 0; // the bytes read and not yet taken
};

// The number of 4-byte zero words from p on, up to most of them.
std::size_t zero_words(const std::uint8_t* p, std::size_t most) {
    std::size_t n = 0;
    for (; n < most; ++n) {
        std::uint32_t word;
        std::memcpy(&word, p + 4 * n, 4);
        if (word != 0) break;
    }
    return n;
}

// Reads a map file from in, in one pass: every count is checked against the bytes left
// before it is used. Room is reserved for the most the file could hold, so the blocks never
// move, and they are filled by appending, so each byte of them is written once; the room
// never written is never touched.
template <class Source>
map_file_status parse_map(Source& in, std::int32_t expected_grid, map_level& level, load_progress& progress) {
    level = map_level{};
    const std::uint8_t* header = in.take(8);
    if (header == nullptr) return map_file_status::unreadable;
    const std::int32_t n = read_be32_signed(header);
    const std::int32_t s = read_be32_signed(header + 4);
    if (n != expected_grid || n <= 0) return map_file_status::wrong_grid;
    // Points are byte offsets within a cell: a cell of no units, or of more units than a byte
    // can reach, is no map this program can draw.
    if (s < 1 || s > max_cell_size) return map_file_status::unreadable;
    // The blocks index with 32 bits; no map file comes near it.
    if (in.left() > UINT32_MAX - 8) return map_file_status::damaged;

    const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    std::size_t step = 1;
    if (cells <= 256) {
        progress.progress_range(0, static_cast<int>(cells));
    } else {
        progress.progress_range(0, 100);
        step = (cells - 1) / 100;
    }
    if (in.left() < 4 * cells) return map_file_status::damaged;
    // After the cells' polyline counts, every 4 bytes left could be a point count and every
    // byte a point's half.
    const std::size_t most = static_cast<std::size_t>(in.left()) - 4 * cells;

    try {
        map_level out;
        out.grid_size = n;
        out.cell_size = s;
        out.cell_starts.reserve(cells + 1);
        out.point_starts.reserve(most / 4 + 1);
        out.point_store.reserve(most);
        std::uint32_t polylines = 0;
        std::size_t next_step = 0; // a progress step follows each cell whose index is a multiple of step
        for (std::size_t k = 0; k < cells; ++k) {
            // Most cells of a fine grid are empty: a run of them before the next step is
            // taken straight from the bytes at hand.
            if (const std::size_t stop = std::min(next_step, cells); k < stop) {
                const std::size_t run = zero_words(in.held(), std::min(stop - k, in.held_size() / 4));
                if (run > 0) {
                    out.cell_starts.insert(out.cell_starts.end(), run, polylines);
                    in.skip(4 * run);
                    k += run;
                    if (k == stop) {
                        --k; // the cell of the step is read next, if there is one
                        continue;
                    }
                }
            }
            out.cell_starts.push_back(polylines);
            const std::uint8_t* count = in.take(4);
            if (count == nullptr) return map_file_status::damaged;
            if (const std::int32_t p = read_be32_signed(count); p != 0) {
                // Each polyline takes 4 bytes of count, and every later cell 4 bytes at least.
                const std::uint64_t later_cells = 4 * static_cast<std::uint64_t>(cells - 1 - k);
                if (p < 0 || in.left() < later_cells || static_cast<std::uint64_t>(p) > (in.left() - later_cells) / 4)
                    return map_file_status::damaged;
                const std::uint8_t* counts = in.take(4 * static_cast<std::size_t>(p));
                if (counts == nullptr) return map_file_status::damaged;
                // The points may use what the later cells' counts leave.
                const std::uint64_t room = in.left() - later_cells;
                const auto points_end = static_cast<std::uint32_t>(out.point_store.size());
                std::uint64_t cell_bytes = 0;
                for (std::int32_t i = 0; i < p; ++i) {
                    const std::int32_t l = read_be32_signed(counts + 4 * i);
                    if (l < 0) return map_file_status::damaged;
                    out.point_starts.push_back(points_end + static_cast<std::uint32_t>(cell_bytes));
                    cell_bytes += 2 * static_cast<std::uint64_t>(l);
                    if (cell_bytes > room) return map_file_status::damaged; // checked per count: no overflow
                }
                if (!in.append(out.point_store, static_cast<std::size_t>(cell_bytes))) return map_file_status::damaged;
                polylines += static_cast<std::uint32_t>(p);
            }
            if (k == next_step) {
                progress.progress_step(1);
                next_step += step;
            }
        }
        out.cell_starts.push_back(polylines);
        out.point_starts.push_back(static_cast<std::uint32_t>(out.point_store.size()));
        level = std::move(out);
    } catch (const std::bad_alloc&) {
        level = map_level{};
        return map_file_status::no_memory;
    }
    return map_file_status::loaded;
}

const char* const feature_names[3] = {"Coastlines", "Rivers", "Boundaries"};
const char* const feature_files[3] = {"map.cil", "map.riv", "map.bdy"};

std::string format_text(const char* format, const std::string& a) {
    const int n = std::snprintf(nullptr, 0, format, a.c_str());
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, format, a.c_str());
    return out;
}

std::string format_text(const char* format, const std::string& a, const std::string& b) {
    const int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, format, a.c_str(), b.c_str());
    return out;
}

} // namespace

map_file_status read_map_bytes(std::span<const std::uint8_t> bytes, std::int32_t expected_grid, map_level& level,
                               load_progress& progress) {
    span_source in(bytes);
    return parse_map(in, expected_grid, level, progress);
}

map_file_status read_map_file(const std::string& path, std::int32_t expected_grid, map_level& level,
                              load_progress& progress) {
    level = map_level{};
    input_file file;
    switch (file.open(path, map_file_limit)) {
    case file_status::ok: break;
    case file_status::missing: return map_file_status::missing;
    case file_status::too_large: return map_file_status::too_large;
    case file_status::not_regular:
    case file_status::unreadable: return map_file_status::unreadable;
    }
    file_source in(file);
    const map_file_status status = parse_map(in, expected_grid, level, progress);
    if (status == map_file_status::wrong_grid) progress.show_error(format_text("Wrong data in file %s", path));
    return status;
}

namespace {

// The message for a file that failed, without what it means for the map.
std::string failure_text(map_file_status status, const std::string& path) {
    switch (status) {
    case map_file_status::too_large: return too_large_message(path, map_file_limit);
    case map_file_status::damaged: return format_text("Map file %s is damaged", path);
    case map_file_status::no_memory: return format_text("Not enough memory for map file %s", path);
    default: return format_text("Can't read map file %s", path);
    }
}

} // namespace

std::string maps_folder() { return data_directory() + "/maps"; }

map_load_status load_map_data(map_layers& maps, shared_view& view, load_progress& progress) {
    return load_map_data(maps, view, progress, maps_folder());
}

map_load_status load_map_data(map_layers& maps, shared_view& view, load_progress& progress, const std::string& folder) {
    std::array<map_level, 3>* features[3] = {&maps.coastline_levels, &maps.river_levels, &maps.boundary_levels};
    view.update([](view_t& v) { v.zoom_limit_level = 3; });
    for (int i = 0; i < 3; ++i) {
        const std::string level_name = map_level_names[i];
        for (int f = 0; f < 3; ++f) {
            progress.progress_stage(format_text("Loading %s Level %s", level_name, feature_names[f]));
            const std::string path = folder + "/" + feature_files[f] + "." + std::to_string(map_grid_sizes[i]) + ".256";
            const map_file_status status =
                read_map_file(path, map_grid_sizes[i], (*features[f])[static_cast<std::size_t>(i)], progress);
            if (status == map_file_status::loaded) continue;
            if (status == map_file_status::wrong_grid) return map_load_status::wrong_data;

            view.update([i](view_t& v) { v.zoom_limit_level = i - 1; });
            if (i == 0) {
                progress.show_error(failure_text(status, path) + ". The map can't be drawn without it.");
                return map_load_status::no_low_level;
            }
            // A missing file above Low is an expected set-up (the zoom stops there with a
            // notice); anything else in a file's place is worth telling.
            if (status != map_file_status::missing)
                progress.show_error(failure_text(status, path) +
                                    format_text(". The %s level maps are not used.", level_name));
            return map_load_status::loaded;
        }
    }
    return map_load_status::loaded;
}

} // namespace hop
