// Times load_map_data + load_cities over the nine map files and three city files, beside the
// time to read the same bytes from the same (warm) files, and prints the memory the loaded
// data holds. Maps and cities are also timed apart, with the fresh pages (minor faults) each
// takes: on a virtual machine a fresh page costs a few microseconds, as much as parsing a few
// kilobytes. Usage: bench_map_load [folder] (default: the source tree's data/maps; when a
// file is missing there, synthetic files of the shipped sizes are generated and used).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "map/city_loader.h"
#include "map/map_loader.h"

namespace {

struct quiet_progress : hop::load_progress {
    void progress_stage(std::string_view) override {}
    void progress_range(int, int) override {}
    void progress_step(int) override {}
    void show_error(std::string_view text) override {
        std::fprintf(stderr, "message: %.*s\n", int(text.size()), text.data());
    }
};

struct file_size {
    const char* name;
    std::size_t bytes;
};

// The sizes of the shipped files when this benchmark was written.
const file_size shipped[] = {
    {"map.cil.4.256", 16874},    {"map.riv.4.256", 5594},   {"map.bdy.4.256", 5382},      {"map.cil.32.256", 139834},
    {"map.riv.32.256", 89824},   {"map.bdy.32.256", 22590}, {"map.cil.256.256", 1478292}, {"map.riv.256.256", 781646},
    {"map.bdy.256.256", 339616}, {"cities.file.1", 6730},   {"cities.file.2", 68263},     {"cities.file.3", 346183},
};

void put_be32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

// A map file of about `bytes` bytes: each cell one polyline of equal length where it fits.
std::vector<unsigned char> synthetic_map(int n, std::size_t bytes) {
    std::vector<unsigned char> out;
    put_be32(out, static_cast<std::uint32_t>(n));
    put_be32(out, 256);
    const std::size_t cells = static_cast<std::size_t>(n) * n;
    const std::size_t budget = bytes > 8 ? (bytes - 8) / cells : 0;
    std::uint32_t seed = 1;
    for (std::size_t k = 0; k < cells; ++k) {
        if (budget < 10) {
            put_be32(out, 0);
            continue;
        }
        const std::size_t points = (budget - 8) / 2;
        put_be32(out, 1);
        put_be32(out, static_cast<std::uint32_t>(points));
        for (std::size_t i = 0; i < 2 * points; ++i) {
            seed = seed * 1103515245u + 12345u;
            out.push_back(static_cast<unsigned char>(seed >> 16));
        }
    }
    return out;
}

std::string synthetic_cities(std::size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i) {
        out += "City_" + std::to_string(i) + " " + std::to_string(i % 90) + " " + std::to_string(i % 60) +
               (i % 2 ? "N " : "S ") + std::to_string(i % 180) + " " + std::to_string((i * 7) % 60) + " " +
               std::to_string(i % 60) + (i % 3 ? "E\n" : "W\n");
    }
    return out;
}

std::string make_synthetic_folder() {
    std::string dir = (std::filesystem::temp_directory_path() / "hopscope-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return {};
    for (const file_size& f : shipped) {
        std::ofstream out(dir + "/" + f.name, std::ios::binary);
        const std::string name = f.name;
        if (name.rfind("cities", 0) == 0) {
            out << synthetic_cities(f.bytes);
        } else {
            const int n = name.find(".256.256") != std::string::npos ? 256
                          : name.find(".32.") != std::string::npos   ? 32
                                                                     : 4;
            const auto bytes = synthetic_map(n, f.bytes);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    return dir;
}

// The limit: the same files read whole into buffers with plain stdio.
std::size_t raw_read(const std::string& folder, std::vector<std::vector<char>>& buffers) {
    std::size_t total = 0;
    std::size_t i = 0;
    for (const file_size& f : shipped) {
        std::FILE* fp = std::fopen((folder + "/" + f.name).c_str(), "rb");
        if (fp == nullptr) continue;
        std::vector<char>& buf = buffers[i++];
        buf.resize(std::filesystem::file_size(folder + "/" + f.name));
        total += std::fread(buf.data(), 1, buf.size(), fp);
        std::fclose(fp);
    }
    return total;
}

long resident_kib() {
    std::FILE* fp = std::fopen("/proc/self/statm", "r");
    if (fp == nullptr) return 0;
    long size = 0, resident = 0;
    if (std::fscanf(fp, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(fp);
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

std::size_t held_bytes(const hop::map_layers& maps) {
    std::size_t total = 0;
    for (const auto* levels : {&maps.coastline_levels, &maps.river_levels, &maps.boundary_levels}) {
        for (const hop::map_level& l : *levels) {
            // What the blocks hold: the loader sizes them for the most a file could hold and
            // cuts them to what it held; room never written is never touched.
            total += (l.cell_starts.size() + l.point_starts.size()) * sizeof(std::uint32_t) + l.point_store.size();
        }
    }
    for (const auto& list : maps.city_store) {
        total += list.size() * sizeof(hop::city_t);
        for (const hop::city_t& c : list) total += c.name.capacity() > 15 ? c.name.capacity() + 1 : 0;
    }
    return total;
}

// Runs work in a forked child. Gives its duration in milliseconds, or (timed false) the
// number work returns.
template <class F>
double in_child(F work, bool timed = true) {
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        double value = 0;
        const auto t0 = std::chrono::steady_clock::now();
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
        } else {
            value = work();
        }
        if (timed) value = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const ssize_t n = ::write(fds[1], &value, sizeof value);
        ::_exit(n == sizeof value ? 0 : 1);
    }
    ::close(fds[1]);
    double value = 0;
    if (::read(fds[0], &value, sizeof value) != sizeof value) value = 0;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return value;
}

long minor_faults() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : HOPSCOPE_SOURCE_DATA;
    bool synthetic = false;
    for (const file_size& f : shipped) {
        if (!std::filesystem::exists(folder + "/" + f.name)) synthetic = true;
    }
    if (synthetic) {
        folder = make_synthetic_folder();
        std::printf("map files missing: using synthetic files of the shipped sizes in %s\n", folder.c_str());
    }

    quiet_progress progress;
    std::size_t bytes = 0;
    {
        std::vector<std::vector<char>> warm(std::size(shipped));
        bytes = raw_read(folder, warm); // warms the page cache
    }

    // Each figure is taken in a fresh child process, as the program loads once at start into
    // memory it has never touched; the raw read gets the same treatment.
    constexpr int runs = 15;
    std::vector<double> load_ms, read_ms, maps_ms, cities_ms;
    for (int r = 0; r < runs; ++r) {
        read_ms.push_back(in_child([&] {
            std::vector<std::vector<char>> buffers(std::size(shipped));
            raw_read(folder, buffers);
        }));
        load_ms.push_back(in_child([&] {
            hop::view_state view;
            hop::map_layers maps;
            quiet_progress quiet;
            hop::load_map_data(maps, view.view, quiet, folder);
            hop::load_cities(maps, view.view, quiet, folder);
        }));
        // The two parts alone, to see where the time goes.
        maps_ms.push_back(in_child([&] {
            hop::view_state view;
            hop::map_layers maps;
            quiet_progress quiet;
            hop::load_map_data(maps, view.view, quiet, folder);
        }));
        cities_ms.push_back(in_child([&] {
            hop::view_state view;
            hop::map_layers maps;
            view.view.update([](hop::view_t& v) { v.zoom_limit_level = 3; });
            quiet_progress quiet;
            hop::load_cities(maps, view.view, quiet, folder);
        }));
    }
    // Fresh pages each part takes (minor faults), beside the raw read's.
    const double read_faults = in_child(
        [&] {
            const long before = minor_faults();
            std::vector<std::vector<char>> buffers(std::size(shipped));
            raw_read(folder, buffers);
            return double(minor_faults() - before);
        },
        false);
    const double maps_faults = in_child(
        [&] {
            const long before = minor_faults();
            hop::view_state view;
            hop::map_layers maps;
            quiet_progress quiet;
            hop::load_map_data(maps, view.view, quiet, folder);
            return double(minor_faults() - before);
        },
        false);
    const double cities_faults = in_child(
        [&] {
            const long before = minor_faults();
            hop::view_state view;
            hop::map_layers maps;
            view.view.update([](hop::view_t& v) { v.zoom_limit_level = 3; });
            quiet_progress quiet;
            hop::load_cities(maps, view.view, quiet, folder);
            return double(minor_faults() - before);
        },
        false);

    // What the loaded data holds, and how far it grows a fresh process's resident memory.
    hop::view_state kept;
    hop::map_layers kept_maps;
    hop::load_map_data(kept_maps, kept.view, progress, folder);
    hop::load_cities(kept_maps, kept.view, progress, folder);
    const int limit = kept.view.snapshot().zoom_limit_level;
    const std::size_t cities =
        kept_maps.city_store[0].size() + kept_maps.city_store[1].size() + kept_maps.city_store[2].size();
    const double grown_mib = in_child(
        [&] {
            const long before = resident_kib();
            hop::view_state view;
            hop::map_layers maps;
            quiet_progress quiet;
            hop::load_map_data(maps, view.view, quiet, folder);
            hop::load_cities(maps, view.view, quiet, folder);
            return (resident_kib() - before) / 1024.0;
        },
        false);

    const double load = median(load_ms), read = median(read_ms);
    std::printf("files: 12, %zu bytes; zoom_limit_level %d; %zu cities\n", bytes, limit, cities);
    std::printf("load (map data + cities), median of %d fresh processes: %8.3f ms\n", runs, load);
    std::printf("raw read of the same bytes (limit), likewise:         %8.3f ms\n", read);
    std::printf("  maps alone %.3f ms (%.0f page faults), cities alone %.3f ms (%.0f); raw read %.0f page faults\n",
                median(maps_ms), maps_faults, median(cities_ms), cities_faults, read_faults);
    std::printf("ratio load / raw read: %.2f (goal <= 2.00)\n", read > 0 ? load / read : 0.0);
    std::printf("loaded data: %.2f MiB held by its blocks; a fresh process's resident memory grew by %.2f MiB\n",
                held_bytes(kept_maps) / 1048576.0, grown_mib);
    if (synthetic) std::filesystem::remove_all(folder);
    return 0;
}
