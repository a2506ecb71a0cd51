// The data directory's order of places, and where the cache files go when it is read-only.

#include "platform/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace hop {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A scratch folder as the current directory, with the environment variables the data
// directory depends on cleared; all restored afterwards.
class DataDir : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/hopscope-data-dir-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        // The unprivileged cases run as another user, who must reach the scratch folder.
        fs::permissions(root_, fs::perms::all);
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
        fs::permissions(root_ / "data", fs::perms::all, ec);
        fs::permissions(root_ / "data" / "cache_files", fs::perms::all, ec);
        fs::remove_all(root_, ec);
    }

    // A data directory with maps/ and the shipped networks and hosts caches (no update cache).
    fs::path make_data_dir() {
        const fs::path data = root_ / "data";
        fs::create_directories(data / "maps");
        fs::create_directories(data / "cache_files");
        write_text(data / "cache_files" / "networks.cache", "10.1 1 00N 2 00E shipped-net\n");
        write_text(data / "cache_files" / "hosts.cache", "");
        ::setenv("HOPSCOPE_DATA_DIR", data.c_str(), 1);
        return data;
    }

    // cache_directory() as a user who may not write the read-only data directory: root may
    // write anything, so as root it runs in a child process under the unprivileged user.
    std::string cache_directory_read_only(const fs::path& data) {
        fs::permissions(data / "cache_files", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                  fs::perms::group_exec | fs::perms::others_read |
                                                  fs::perms::others_exec);
        fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        if (::geteuid() != 0) return cache_directory();
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) return "pipe failed";
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_fds[0]);
            const uid_t nobody = 65534;
            if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) ::_exit(3);
            const std::string found = cache_directory();
            const ssize_t written = ::write(pipe_fds[1], found.data(), found.size());
            ::_exit(written == static_cast<ssize_t>(found.size()) ? 0 : 4);
        }
        ::close(pipe_fds[1]);
        std::string found;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            found.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
        return found;
    }

    // A folder the unprivileged user may write.
    fs::path open_folder(const char* name) {
        const fs::path folder = root_ / name;
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::all);
        return folder;
    }

    static constexpr const char* saved_vars[] = {"HOPSCOPE_DATA_DIR", "XDG_DATA_HOME", "HOME"};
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

TEST_F(DataDir, WritableDataDirectoryKeepsItsCaches) {
    const fs::path data = make_data_dir();
    ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    EXPECT_EQ(cache_directory(), data.string());
    EXPECT_FALSE(fs::exists(root_ / "xdg")) << "nothing is made in the user's folder";

    // A data directory without cache_files/ that may be written: the readers report what is
    // missing there, as for any data directory.
    fs::remove_all(data / "cache_files");
    EXPECT_EQ(cache_directory(), data.string());
}

TEST_F(DataDir, ReadOnlyDataDirectoryMovesCachesToTheUserDataFolder) {
    const fs::path data = make_data_dir();
    const fs::path xdg = open_folder("xdg");
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    const fs::path own = xdg / "hopscope";
    ASSERT_EQ(cache_directory_read_only(data), own.string());
    // The shipped caches are copied, the update cache the data directory lacks is made empty.
    EXPECT_EQ(read_text(own / "cache_files" / "networks.cache"), "10.1 1 00N 2 00E shipped-net\n");
    EXPECT_TRUE(fs::is_regular_file(own / "cache_files" / "hosts.cache"));
    EXPECT_TRUE(fs::is_regular_file(own / "cache_files" / "update.cache"));
    EXPECT_EQ(fs::file_size(own / "cache_files" / "update.cache"), 0u);
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    // No temporary copies are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(own / "cache_files"), fs::directory_iterator()), 3);

    // Later starts keep what the user has: a position added to the update cache stays, and a
    // changed shipped file does not replace the copy. A file deleted by hand comes back.
    write_text(own / "cache_files" / "update.cache", "192.0.2.1 3 00N 4 00E mine\n");
    fs::permissions(data / "cache_files", fs::perms::owner_all);
    write_text(data / "cache_files" / "networks.cache", "10.2 5 00N 6 00E newer\n");
    fs::remove(own / "cache_files" / "hosts.cache");
    ASSERT_EQ(cache_directory_read_only(data), own.string());
    EXPECT_EQ(read_text(own / "cache_files" / "update.cache"), "192.0.2.1 3 00N 4 00E mine\n");
    EXPECT_EQ(read_text(own / "cache_files" / "networks.cache"), "10.1 1 00N 2 00E shipped-net\n");
    EXPECT_TRUE(fs::is_regular_file(own / "cache_files" / "hosts.cache"));
}

TEST_F(DataDir, UserDataFolderFallsBackToHome) {
    const fs::path data = make_data_dir();
    const fs::path home = open_folder("home");
    ::setenv("HOME", home.c_str(), 1);
    // Unset, and a relative XDG_DATA_HOME, which the base directory rules say to ignore.
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/path"}) {
        if (xdg)
            ::setenv("XDG_DATA_HOME", xdg, 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(cache_directory_read_only(data), (home / ".local/share/hopscope").string())
            << "XDG_DATA_HOME " << (xdg ? xdg : "unset");
        fs::permissions(data, fs::perms::all);
        fs::permissions(data / "cache_files", fs::perms::all);
    }
}

TEST_F(DataDir, UnusableUserFolderLeavesTheCachesWhereTheyAre) {
    // The caches can still be read from the data directory when no folder of the user's
    // own can be made (here its parent is a file).
    const fs::path data = make_data_dir();
    write_text(root_ / "not-a-folder", "");
    ::setenv("XDG_DATA_HOME", (root_ / "not-a-folder").c_str(), 1);
    EXPECT_EQ(cache_directory_read_only(data), data.string());
}

} // namespace
} // namespace hop
