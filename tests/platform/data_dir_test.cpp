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
    // Without HOPSCOPE_DATA_DIR: the data folder that the build-tree marker beside this test
    // names, the source tree's data/.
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
}

TEST_F(DataDir, TheCurrentDirectoryIsNeverRead) {
    // Another user's maps/ and cache_files/ in the folder the program is started from.
    fs::create_directory("maps");
    fs::create_directory("cache_files");
    write_text("cache_files/networks.cache", "127 11 00N 22 00E planted\n");
    EXPECT_EQ(data_directory(), HOPSCOPE_TEST_BUILD_DATA_DIR);
    ::setenv("HOPSCOPE_DATA_DIR", "", 1);
    EXPECT_EQ(data_directory(), HOPSCOPE_TEST_BUILD_DATA_DIR);
    // Not even through a relative variable's value that happens to name it: only a folder
    // given on purpose is read, and "." is that folder here.
    ::setenv("HOPSCOPE_DATA_DIR", ".", 1);
    EXPECT_EQ(data_directory(), ".");
}

TEST_F(DataDir, BuildTreeMarkerEntries) {
    const fs::path marker = root_ / "marker";
    const struct {
        const char* what;
        const char* text; // null: no file
        const char* key;
        const char* expected;
    } rows[] = {
        {"no marker", nullptr, "data", ""},
        {"the key's line", "data=/src/data\nhelp=/src/help\n", "help", "/src/help"},
        {"the first line", "data=/src/data\nhelp=/src/help\n", "data", "/src/data"},
        {"no newline at the end", "probe-helper=/b/hopscope-probe", "probe-helper", "/b/hopscope-probe"},
        {"a missing key", "data=/src/data\n", "help", ""},
        {"an empty value", "data=\nhelp=/h\n", "data", ""},
        {"a key that only starts the same", "database=/x\ndata=/y\n", "data", "/y"},
        {"no key at the start of a line", " data=/x\n#data=/y\n", "data", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(marker);
        if (row.text != nullptr) write_text(marker, row.text);
        EXPECT_EQ(build_tree_entry_in(marker.string(), row.key), row.expected);
    }
    // A folder of that name, and a file far larger than a marker, are no marker.
    fs::remove(marker);
    fs::create_directory(marker);
    EXPECT_EQ(build_tree_entry_in(marker.string(), "data"), "");
    fs::remove(marker);
    write_text(marker, "data=/src/data\n" + std::string(100000, '#'));
    EXPECT_EQ(build_tree_entry_in(marker.string(), "data"), "");
    // This test was built in the build tree: the marker beside it names the source's data.
    EXPECT_EQ(build_tree_entry("data"), HOPSCOPE_TEST_BUILD_DATA_DIR);
    EXPECT_EQ(build_tree_entry("no-such-key"), "");
}

TEST(BinFolder, ProgramsInLibexecBelongToTheTreesBin) {
    // hopscope-qt and the helper lie in libexec/hopscope; the tree's data is found from bin/.
    EXPECT_EQ(bin_folder_for("/usr/libexec/hopscope"), "/usr/bin");
    EXPECT_EQ(bin_folder_for("/opt/moved/tree/libexec/hopscope"), "/opt/moved/tree/bin");
    EXPECT_EQ(bin_folder_for("/libexec/hopscope"), "/bin");
    // Any other folder is the program's own: bin/ itself, a build tree, a folder that only
    // resembles libexec/hopscope.
    EXPECT_EQ(bin_folder_for("/usr/bin"), "/usr/bin");
    EXPECT_EQ(bin_folder_for("/work/build/src/app"), "/work/build/src/app");
    EXPECT_EQ(bin_folder_for("/usr/libexec/other"), "/usr/libexec/other");
    EXPECT_EQ(bin_folder_for("/usr/lib/hopscope"), "/usr/lib/hopscope");
    EXPECT_EQ(bin_folder_for("/hopscope"), "/hopscope");
    EXPECT_EQ(bin_folder_for("/"), "/");
    EXPECT_EQ(bin_folder_for(""), "");
    // This test is no installed program: its own folder, and libexec/hopscope beside it.
    EXPECT_EQ(bin_folder(), program_folder());
    EXPECT_EQ(libexec_folder(), (fs::path(program_folder()) / "../libexec/hopscope").lexically_normal().string());
}

} // namespace
} // namespace hop
