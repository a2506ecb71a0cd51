#include "map/map_loader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/byte_order.h"
#include "base/file_bytes.h"
#include "platform/data_dir.h"

namespace hop {

namespace {

struct totals {
    std::size_t polylines = 0;
    std::size_t point_bytes = 0;
};

// First pass: checks that every count is sane and that every cell lies inside the buffer,
// and counts the polylines and points so that the second pass allocates once.
bool check_cells(const std::uint8_t* data, std::size_t size, std::size_t cells, totals& t) {
    std::size_t pos = 8;
    for (std::size_t k = 0; k < cells; ++k) {
        if (size - pos < 4) return false;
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

map_file_status read_map_bytes(std::vector<std::uint8_t> bytes, std::int32_t expected_grid, map_level& level,
                               load_progress& progress) {
    level = map_level{};
    if (bytes.size() < 8) return map_file_status::unreadable;
    const std::int32_t n = read_be32_signed(bytes.data());
    const std::int32_t s = read_be32_signed(bytes.data() + 4);
    if (n != expected_grid || n <= 0) return map_file_status::wrong_grid;

    const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    std::size_t step = 1;
    if (cells <= 256) {
        progress.progress_range(0, static_cast<int>(cells));
    } else {
        progress.progress_range(0, 100);
        step = (cells - 1) / 100;
    }

    totals t;
    if (!check_cells(bytes.data(), bytes.size(), cells, t)) return map_file_status::damaged;
    // The blocks index with 32 bits; no map file comes near it.
    if (bytes.size() > UINT32_MAX) return map_file_status::damaged;

    try {
        map_level out;
        out.grid_size = n;
        out.cell_size = s;
        out.cell_starts.reserve(cells + 1);
        out.point_starts.reserve(t.polylines + 1);
        // Each cell's points are moved down to follow the last cell's, in the buffer they were
        // read into, so they need no memory of their own. A cell's counts are read before its
        // points move, and points only move down past headers already read.
        std::uint8_t* data = bytes.data();
        std::size_t pos = 8;
        std::size_t points_end = 0;
        std::size_t until_step = 0; // cells left before the next progress step
        for (std::size_t k = 0; k < cells; ++k) {
            out.cell_starts.push_back(static_cast<std::uint32_t>(out.point_starts.size()));
            const auto p = static_cast<std::size_t>(read_be32_signed(data + pos));
            pos += 4;
            const std::size_t cell_points = points_end;
            for (std::size_t i = 0; i < p; ++i) {
                out.point_starts.push_back(static_cast<std::uint32_t>(points_end));
                points_end += 2 * static_cast<std::size_t>(read_be32_signed(data + pos + 4 * i));
            }
            pos += 4 * p;
            if (points_end != cell_points) std::memmove(data + cell_points, data + pos, points_end - cell_points);
            pos += points_end - cell_points;
            // one step at every multiple of step
            if (until_step == 0) {
                progress.progress_step(1);
                until_step = step;
            }
            --until_step;
        }
        out.cell_starts.push_back(static_cast<std::uint32_t>(out.point_starts.size()));
        out.point_starts.push_back(static_cast<std::uint32_t>(points_end));
        bytes.resize(points_end);
        out.point_store = std::move(bytes);
        level = std::move(out);
    } catch (const std::bad_alloc&) {
        level = map_level{};
        return map_file_status::no_memory;
    }
    return map_file_status::loaded;
}

map_file_status read_map_file(const std::string& path, std::int32_t expected_grid, map_level& level,
                              load_progress& progress) {
    std::vector<std::uint8_t> bytes;
    try {
        if (!read_file_bytes(path, bytes)) {
            level = map_level{};
            return map_file_status::unreadable;
        }
    } catch (const std::bad_alloc&) {
        level = map_level{};
        return map_file_status::no_memory;
    }
    const map_file_status status = read_map_bytes(std::move(bytes), expected_grid, level, progress);
    if (status == map_file_status::wrong_grid) progress.show_error(format_text("Wrong data in file %s", path));
    return status;
}

std::string maps_folder() { return data_directory() + "/maps"; }

map_load_status load_map_data(view_state& view, load_progress& progress) {
    return load_map_data(view, progress, maps_folder());
}

map_load_status load_map_data(view_state& view, load_progress& progress, const std::string& folder) {
    std::array<map_level, 3>* features[3] = {&view.coastline_levels, &view.river_levels, &view.boundary_levels};
    view.view.update([](view_t& v) { v.zoom_limit_level = 3; });
    for (int i = 0; i < 3; ++i) {
        const std::string level_name = map_level_names[i];
        for (int f = 0; f < 3; ++f) {
            progress.progress_stage(format_text("Loading %s Level %s", level_name, feature_names[f]));
            const std::string path =
                folder + "/" + feature_files[f] + "." + std::to_string(map_grid_sizes[i]) + ".256";
            const map_file_status status =
                read_map_file(path, map_grid_sizes[i], (*features[f])[static_cast<std::size_t>(i)], progress);
            if (status == map_file_status::loaded) continue;
            if (status == map_file_status::wrong_grid) return map_load_status::wrong_data;

            view.view.update([i](view_t& v) { v.zoom_limit_level = i - 1; });
            if (i == 0) {
                const char* why = status == map_file_status::unreadable ? "Can't read map file %s"
                                  : status == map_file_status::damaged  ? "Map file %s is damaged"
                                                                         : "Not enough memory for map file %s";
                progress.show_error(format_text(why, path) + ". The map can't be drawn without it.");
                return map_load_status::no_low_level;
            }
            // A missing file above Low is an expected set-up (the zoom stops there with a
            // notice); a damaged one is worth telling.
            if (status == map_file_status::damaged)
                progress.show_error(format_text("Map file %s is damaged. The %s level maps are not used.", path,
                                                level_name));
            else if (status == map_file_status::no_memory)
                progress.show_error(format_text("Not enough memory for map file %s. The %s level maps are not used.",
                                                path, level_name));
            return map_load_status::loaded;
        }
    }
    return map_load_status::loaded;
}

} // namespace hop
