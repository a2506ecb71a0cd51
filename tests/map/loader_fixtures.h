/*
 * Builds map files in memory, puts them in a folder that lasts as long as the object owning it,
 * and keeps what a loader reports so that a test can compare it afterwards. map_file lays out its
 * counts through put_be32 and returns plain bytes, which a test either hands straight to a reader
 * or saves with temp_folder::write. recording_progress is passed wherever a loader wants a
 * load_progress.
 */
#pragma once
// Small map and city files written by the tests, and a recorder for the loaders' progress.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "map/load_progress.h"

namespace hop::testing {

using polyline = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

// Takes 64 bits so that sizes and negative counts both pass. The cast keeps the low 32 bits: -1
// goes out as ff ff ff ff, 256 as 00 00 01 00.
inline void put_be32(std::vector<std::uint8_t>& out, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(u >> shift));
}

// A map file of grid n: the cells named in `cells` (by record index) hold their polylines,
// every other cell is empty.
inline std::vector<std::uint8_t> map_file(std::int32_t n, const std::map<int, std::vector<polyline>>& cells = {},
                                          std::int32_t cell_size = 256) {
    std::vector<std::uint8_t> out;
    put_be32(out, n);
    put_be32(out, cell_size);
    for (int k = 0; k < n * n; ++k) {
        const auto it = cells.find(k);
        if (it == cells.end()) {
            put_be32(out, 0);
            continue;
        }
        put_be32(out, static_cast<std::int64_t>(it->second.size()));
        // All point counts of a cell come before its first point: polylines of 3 and 1 points give
        // the words 2, 3, 1 and then 8 bytes.
        for (const polyline& p : it->second) put_be32(out, static_cast<std::int64_t>(p.size()));
        for (const polyline& p : it->second) {
            for (auto [e, north] : p) {
                out.push_back(e);
                out.push_back(north);
            }
        }
    }
    return out;
}

class temp_folder {
public:
    temp_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hopscope-map-XXXXXX").string();
        // mkdtemp fills in the X's in place. If it fails, path_ stays empty and the destructor
        // removes nothing.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~temp_folder() {
        // The error_code overload reports a failed removal without throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream f(file(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream f(file(name), std::ios::binary);
        f << text;
    }
    void remove(const std::string& name) const { std::filesystem::remove(file(name)); }

private:
    std::string path_;
};

struct recording_progress : load_progress {
    std::vector<std::string> stages;
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> steps;
    std::vector<std::string> errors;

    // The text is copied, since a string_view need not outlive the call.
    void progress_stage(std::string_view text) override { stages.emplace_back(text); }
    void progress_range(int low, int high) override { ranges.emplace_back(low, high); }
    void progress_step(int n) override { steps.push_back(n); }
    void show_error(std::string_view text) override { errors.emplace_back(text); }
};

} // namespace hop::testing
