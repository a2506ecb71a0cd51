#include "platform/data_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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

// The files of cache_files/ that the location table is filled from.
constexpr std::array<const char*, 3> cache_file_names{"update.cache", "hosts.cache", "networks.cache"};

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share (the home folder from
// the password database when HOME is unset); empty when neither is known.
std::string user_data_home() {
    if (std::string xdg = non_empty_env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') return xdg;
    std::string home = non_empty_env("HOME");
    if (home.empty()) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> text(16384);
        if (::getpwuid_r(::getuid(), &entry, text.data(), text.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    if (home.empty() || home.front() != '/') return {};
    return home + "/.local/share";
}

// Whether the program may keep its caches in data_dir: it may write cache_files/ and the
// update cache there (or, without cache_files/, data_dir itself).
bool caches_writable_in(const std::string& data_dir) {
    const std::string caches = data_dir + "/cache_files";
    if (!is_directory(caches)) return ::access(data_dir.c_str(), W_OK | X_OK) == 0;
    if (::access(caches.c_str(), W_OK | X_OK) != 0) return false;
    const std::string update = caches + "/update.cache";
    return !exists(update) || ::access(update.c_str(), W_OK) == 0;
}

// Puts `name` into `to` unless it is there: a copy of the regular file `from` when there is
// one, else an empty file. The copy is made under a temporary name and linked into place,
// so a second program starting at the same time never sees half a file and nothing already
// there is replaced. False when the file is not there afterwards.
bool provide_cache_file(const std::string& from, const std::string& to) {
    if (exists(to)) return true;
    std::error_code ec;
    if (is_regular_file(from)) {
        const std::string temporary = to + ".new-" + std::to_string(::getpid());
        fs::remove(temporary, ec);
        if (fs::copy_file(from, temporary, ec)) fs::create_hard_link(temporary, to, ec);
        // Also after a copy that failed part-way: no half file is left behind.
        fs::remove(temporary, ec);
    } else {
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    return exists(to);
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

std::string cache_directory() {
    const std::string data_dir = data_directory();
    if (caches_writable_in(data_dir)) return data_dir;
    const std::string home = user_data_home();
    if (home.empty()) return data_dir;
    const std::string own = home + "/hopscope";
    std::error_code ec;
    // A new folder of the user's own is private, as the base directory layout asks.
    if (!is_directory(own) && fs::create_directories(own, ec)) ::chmod(own.c_str(), 0700);
    fs::create_directory(own + "/cache_files", ec);
    if (!is_directory(own + "/cache_files")) return data_dir;
    for (const char* name : cache_file_names) {
        if (!provide_cache_file(data_dir + "/cache_files/" + name, own + "/cache_files/" + name)) return data_dir;
    }
    return own;
}

} // namespace hop
