/*
 * Builds the paths the caches are read from and moves an earlier correction file to its present
 * place. An empty path stands for an unknown home, and the move refuses it. load_location_caches
 * calls the move before reading the user's file, so moved corrections count in the same run.
 */
#include "location/cache_places.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/data_dir.h"

namespace hop {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty when neither
// is known.
std::string user_data_home() {
    if (std::string xdg = environment("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') return xdg;
    std::string home = environment("HOME");
    if (home.empty()) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> text(16384);
        // A user without an entry gives 0 with found null, so both are tested; pw_dir points into
        // text and is copied while text lives.
        if (::getpwuid_r(::geteuid(), &entry, text.data(), text.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    // A relative HOME ends here too, without asking the password database.
    if (home.empty() || home.front() != '/') return {};
    return home + "/.local/share";
}

} // namespace

std::string user_update_cache_path() {
    const std::string home = user_data_home();
    return home.empty() ? std::string() : home + "/hopscope/update.cache";
}

cache_places location_cache_places() { return cache_places{data_directory(), user_update_cache_path()}; }

bool adopt_earlier_update_cache(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    // lstat sees a dangling link as present, so it is never replaced; errors other than ENOENT
    // leave existence unknown.
    if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path() / "cache_files";
    const std::string earlier = (folder / "update.cache").string();
    const uid_t me = ::geteuid();
    struct stat dir {};
    if (::lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || dir.st_uid != me) return false;
    if (::lstat(earlier.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me || st.st_nlink != 1) return false;
    return std::rename(earlier.c_str(), path.c_str()) == 0;
}

} // namespace hop
