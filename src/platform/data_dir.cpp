#include "platform/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

// The installed data directory relative to the installed program's own folder.
#ifndef HOPSCOPE_BIN_TO_DATA_DIR
#define HOPSCOPE_BIN_TO_DATA_DIR "../share/hopscope"
#endif
// The installed programs' libexec/hopscope relative to bin/, and bin/ relative to it.
#ifndef HOPSCOPE_BIN_TO_LIBEXEC_DIR
#define HOPSCOPE_BIN_TO_LIBEXEC_DIR "../libexec/hopscope"
#endif
#ifndef HOPSCOPE_LIBEXEC_TO_BIN_DIR
#define HOPSCOPE_LIBEXEC_TO_BIN_DIR "../../bin"
#endif

namespace hop {

namespace {

namespace fs = std::filesystem;

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

std::string program_folder() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    return fs::path(std::string(buffer.data(), static_cast<std::size_t>(n))).parent_path().string();
}

std::string bin_folder_for(const std::string& folder) {
    if (folder.empty()) return folder;
    const fs::path here = fs::path(folder).lexically_normal();
    const fs::path bin = (here / HOPSCOPE_LIBEXEC_TO_BIN_DIR).lexically_normal();
    if ((bin / HOPSCOPE_BIN_TO_LIBEXEC_DIR).lexically_normal() == here) return bin.string();
    return folder;
}

std::string bin_folder() { return bin_folder_for(program_folder()); }

std::string libexec_folder() {
    const std::string bin = bin_folder();
    if (bin.empty()) return bin;
    return (fs::path(bin) / HOPSCOPE_BIN_TO_LIBEXEC_DIR).lexically_normal().string();
}

std::string build_tree_entry_in(const std::string& marker, const std::string& key) {
    // A marker holds three short lines; anything much larger is no marker of ours.
    constexpr std::uintmax_t largest_marker = 16384;
    std::error_code ec;
    if (!fs::is_regular_file(marker, ec) || fs::file_size(marker, ec) > largest_marker || ec) return {};
    std::ifstream in(marker);
    std::string line;
    const std::string prefix = key + "=";
    while (std::getline(in, line))
        if (line.size() > prefix.size() && line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return {};
}

std::string build_tree_entry(const std::string& key) {
    const std::string folder = program_folder();
    if (folder.empty()) return {};
    return build_tree_entry_in((fs::path(folder) / build_tree_marker_name).string(), key);
}

std::string data_directory() {
    // A variable that names no directory (a typing error, a file) would make every map and
    // cache look missing; the next place is tried instead.
    if (std::string env = non_empty_env("HOPSCOPE_DATA_DIR"); !env.empty() && is_directory(env)) return env;
    if (std::string built = build_tree_entry("data"); !built.empty()) return built;
    // The installed tree's folder even when it is missing, so that what is not found is looked
    // for, and named, there.
    const std::string folder = bin_folder();
    if (folder.empty()) return {};
    return (fs::path(folder) / HOPSCOPE_BIN_TO_DATA_DIR).lexically_normal().string();
}

} // namespace hop
