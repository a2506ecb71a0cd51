#include "map/map_loader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "base/byte_order.h"
#include "base/file_bytes.h"
#include "platform/data_dir.h"

namespace hop {

namespace {

struct totals {
    std::size_t polylines = 0;
    std::size_t point_bytes = 0;
};

// Four bytes of zero: a cell without polylines, as most cells of the finer levels are.
bool is_zero_word(const std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w == 0;
}

// First pass: checks that every count is sane and that every cell lies inside the buffer,
// and counts the polylines and points so that the second pass allocates once.
bool check_cells(const std::uint8_t* data, std::size_t size, std::size_t cells, totals& t) {
    std::size_t pos = 8;
    for (std::size_t k = 0; k < cells; ++k) {
        if (size - pos < 4) return false;
        if (is_zero_word(data + pos)) {
            pos += 4;
            continue;
        }
        const std::int32_t p = read_be32_signed(data + pos);
        pos += 4;
        if (p < 0 || static_cast<std::size_t>(p) > (size - pos) / 4) return false;
        std::size_t point_bytes = 0;
        for (std::int32_t i = 0; i < p; ++i) {
            const std::int32_t l = read_be32_signed(data + pos);
            pos += 4;
            if (l < 0) return false;
            point_bytes += 2 * static_cast<std::size_t>(l);
            if (point_bytes > size - pos) return false; // checked per count: the sum cannot overflow
        }
        pos += point_bytes;
        t.polylines += static_cast<std::size_t>(p);
        t.point_bytes += point_bytes;
    }
    return true;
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
    level = map_level{};
    if (bytes.size() < 8) return map_file_status::unreadable;
    const std::uint8_t* data = bytes.data();
    const std::int32_t n = read_be32_signed(data);
    const std::int32_t s = read_be32_signed(data + 4);
    if (n != expected_grid || n <= 0) return map_file_status::wrong_grid;
    // Points are byte offsets within a cell: a cell of no units, or of more units than a byte
    // can reach, is no map this program can draw.
    if (s < 1 || s > max_cell_size) return map_file_status::unreadable;
    // The blocks index with 32 bits; no map file comes near it.
    if (bytes.size() > UINT32_MAX) return map_file_status::damaged;

    const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    std::size_t step = 1;
    if (cells <= 256) {
        progress.progress_range(0, static_cast<int>(cells));
    } else {
        progress.progress_range(0, 100);
        step = (cells - 1) / 100;
    }

    totals t;
    if (!check_cells(data, bytes.size(), cells, t)) return map_file_status::damaged;

    try {
        map_level out;
        out.grid_size = n;
        out.cell_size = s;
        out.cell_starts.resize(cells + 1);
        out.point_starts.resize(t.polylines + 1);
        out.point_store.resize(t.point_bytes);
        // The counts were checked: this pass only copies. Each cell's points follow its
        // counts in the file, so they are copied a cell at a time.
        std::uint32_t* cell_start = out.cell_starts.data();
        std::uint32_t* point_start = out.point_starts.data();
        std::uint8_t* points = out.point_store.data();
        std::uint32_t polylines = 0;
        std::uint32_t points_end = 0;
        std::size_t pos = 8;
        std::size_t until_step = 0; // cells left before the next progress step
        for (std::size_t k = 0; k < cells; ++k) {
            *cell_start++ = polylines;
            if (!is_zero_word(data + pos)) {
                const auto p = static_cast<std::uint32_t>(read_be32_signed(data + pos));
                pos += 4;
                const std::uint32_t cell_points = points_end;
                for (std::uint32_t i = 0; i < p; ++i) {
                    *point_start++ = points_end;
                    points_end += 2 * read_be32(data + pos + 4 * i);
                }
                polylines += p;
                pos += 4 * static_cast<std::size_t>(p);
                std::memcpy(points + cell_points, data + pos, points_end - cell_points);
                pos += points_end - cell_points;
            } else {
                pos += 4;
            }
            // one step at every multiple of step
            if (until_step == 0) {
                progress.progress_step(1);
                until_step = step;
            }
            --until_step;
        }
        *cell_start = polylines;
        *point_start = points_end;
        level = std::move(out);
    } catch (const std::bad_alloc&) {
        level = map_level{};
        return map_file_status::no_memory;
    }
    return map_file_status::loaded;
}

namespace {

map_file_status read_map_file(const std::string& path, std::int32_t expected_grid, map_level& level,
                              load_progress& progress, byte_buffer& bytes) {
    level = map_level{};
    switch (read_file_bytes(path, map_file_limit, bytes)) {
    case file_status::ok: break;
    case file_status::missing: return map_file_status::missing;
    case file_status::too_large: return map_file_status::too_large;
    case file_status::not_regular:
    case file_status::unreadable: return map_file_status::unreadable;
    }
    const map_file_status status = read_map_bytes(bytes, expected_grid, level, progress);
    if (status == map_file_status::wrong_grid) progress.show_error(format_text("Wrong data in file %s", path));
    return status;
}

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

map_file_status read_map_file(const std::string& path, std::int32_t expected_grid, map_level& level,
                              load_progress& progress) {
    byte_buffer bytes;
    return read_map_file(path, expected_grid, level, progress, bytes);
}

std::string maps_folder() { return data_directory() + "/maps"; }

map_load_status load_map_data(view_state& view, load_progress& progress) {
    return load_map_data(view, progress, maps_folder());
}

map_load_status load_map_data(view_state& view, load_progress& progress, const std::string& folder) {
    std::array<map_level, 3>* features[3] = {&view.coastline_levels, &view.river_levels, &view.boundary_levels};
    view.zoom_limit_level = 3;
    byte_buffer scratch; // one buffer for the nine files: the levels keep copies of what they need
    for (int i = 0; i < 3; ++i) {
        const std::string level_name = map_level_names[i];
        for (int f = 0; f < 3; ++f) {
            progress.progress_stage(format_text("Loading %s Level %s", level_name, feature_names[f]));
            const std::string path =
                folder + "/" + feature_files[f] + "." + std::to_string(map_grid_sizes[i]) + ".256";
            const map_file_status status =
                read_map_file(path, map_grid_sizes[i], (*features[f])[static_cast<std::size_t>(i)], progress, scratch);
            if (status == map_file_status::loaded) continue;
            if (status == map_file_status::wrong_grid) return map_load_status::wrong_data;

            view.zoom_limit_level = i - 1;
            if (i == 0) {
                progress.show_error(failure_text(status, path) + ". The map can't be drawn without it.");
                return map_load_status::no_low_level;
            }
            // A missing file above Low is an expected set-up (the zoom stops there with a
            // notice); anything else in a file's place is worth telling.
            if (status != map_file_status::missing)
                progress.show_error(failure_text(status, path) + format_text(". The %s level maps are not used.", level_name));
            return map_load_status::loaded;
        }
    }
    return map_load_status::loaded;
}

} // namespace hop
