#include "location/cache_places.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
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
        if (::getpwuid_r(::geteuid(), &entry, text.data(), text.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    if (home.empty() || home.front() != '/') return {};
    return home + "/.local/share";
}

} // namespace

std::string user_update_cache_path() {
    const std::string home = user_data_home();
    return home.empty() ? std::string() : home + "/hopscope/update.cache";
}

cache_places location_cache_places() { return cache_places{data_directory(), user_update_cache_path()}; }

} // namespace hop
