#include "platform/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

// The source tree's data/, for a program run from its build tree.
#ifndef HOPSCOPE_BUILD_DATA_DIR
#define HOPSCOPE_BUILD_DATA_DIR "data"
#endif
// The installed data directory relative to the installed program's own folder.
#ifndef HOPSCOPE_BIN_TO_DATA_DIR
#define HOPSCOPE_BIN_TO_DATA_DIR "../share/hopscope"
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

std::string data_directory() {
    if (is_directory("maps")) return ".";
    // A variable that names no directory (a typing error, a file) would make every map and
    // cache look missing; the next place is tried instead.
    if (std::string env = non_empty_env("HOPSCOPE_DATA_DIR"); !env.empty() && is_directory(env)) return env;
    if (const std::string folder = program_folder(); !folder.empty()) {
        const std::string installed = (fs::path(folder) / HOPSCOPE_BIN_TO_DATA_DIR).lexically_normal().string();
        if (is_directory(installed)) return installed;
    }
    return HOPSCOPE_BUILD_DATA_DIR;
}

} // namespace hop
