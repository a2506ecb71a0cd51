// The data directory's order of places.

#include "platform/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace hop {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A scratch folder as the current directory, with the environment variables the data
// directory depends on cleared; all restored afterwards.
class DataDir : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/hopscope-data-dir-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        old_cwd_ = fs::current_path();
        for (const char* var : saved_vars) {
            const char* value = std::getenv(var);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(var);
        }
        fs::create_directory(root_ / "cwd");
        fs::current_path(root_ / "cwd");
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        for (std::size_t k = 0; k < saved_.size(); ++k) {
            if (saved_[k])
                ::setenv(saved_vars[k], saved_[k]->c_str(), 1);
            else
                ::unsetenv(saved_vars[k]);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static constexpr const char* saved_vars[] = {"HOPSCOPE_DATA_DIR"};
    fs::path root_;
    fs::path old_cwd_;
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(DataDir, PlacesAreTriedInOrder) {
    const fs::path env_dir = root_ / "from-env";
    // Without the current directory's maps/ and HOPSCOPE_DATA_DIR: the installed share/hopscope
    // beside the program (none beside this test) and last the source tree's data/.
    EXPECT_EQ(data_directory(), HOPSCOPE_TEST_BUILD_DATA_DIR);
    ::setenv("HOPSCOPE_DATA_DIR", "", 1);
    EXPECT_EQ(data_directory(), HOPSCOPE_TEST_BUILD_DATA_DIR) << "an empty variable counts as unset";
    // A variable that names no directory (nothing there, or a file) is passed over.
    ::setenv("HOPSCOPE_DATA_DIR", env_dir.c_str(), 1);
    EXPECT_EQ(data_directory(), HOPSCOPE_TEST_BUILD_DATA_DIR) << "a folder that does not exist";
    write_text(env_dir.string(), "");
    EXPECT_EQ(data_directory(), HOPSCOPE_TEST_BUILD_DATA_DIR) << "a file";
    fs::remove(env_dir);
    fs::create_directory(env_dir);
    EXPECT_EQ(data_directory(), env_dir.string());
    // A file called maps is not a maps folder.
    write_text("maps", "");
    EXPECT_EQ(data_directory(), env_dir.string());
    fs::remove("maps");
    fs::create_directory("maps");
    EXPECT_EQ(data_directory(), ".") << "the current directory's maps/ comes before everything";
}

} // namespace
} // namespace hop
