// Where the user's update cache is: XDG_DATA_HOME when it is absolute, else the home folder's
// .local/share.

#include "location/cache_places.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace hop {
namespace {

// Sets or unsets a variable for the life of the object.
class env_value {
public:
    env_value(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~env_value() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    env_value(const env_value&) = delete;
    env_value& operator=(const env_value&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserUpdateCachePath, FollowsXdgDataHomeThenHome) {
    const struct {
        const char* xdg;
        const char* home;
        const char* path;
    } rows[] = {
        {"/x/data", "/home/u", "/x/data/hopscope/update.cache"},
        {nullptr, "/home/u", "/home/u/.local/share/hopscope/update.cache"},
        {"", "/home/u", "/home/u/.local/share/hopscope/update.cache"},
        {"relative/data", "/home/u", "/home/u/.local/share/hopscope/update.cache"}, // ignored, as the rules say
        {"/x/data", "relative", "/x/data/hopscope/update.cache"},
        {nullptr, "relative", ""}, // no folder known: nothing is made in the current directory
    };
    for (const auto& r : rows) {
        env_value xdg("XDG_DATA_HOME", r.xdg);
        env_value home("HOME", r.home);
        EXPECT_EQ(user_update_cache_path(), r.path) << (r.xdg ? r.xdg : "unset") << " " << r.home;
    }
}

TEST(LocationCachePlaces, TheDataFolderAndTheUsersCache) {
    env_value xdg("XDG_DATA_HOME", "/x/data");
    env_value data("HOPSCOPE_DATA_DIR", "/");
    const cache_places places = location_cache_places();
    EXPECT_EQ(places.user_update_cache, "/x/data/hopscope/update.cache");
    EXPECT_EQ(places.data_dir, "/");
}

} // namespace
} // namespace hop
