// The whole-file reader and input_file: regular files only, within a size limit, never
// blocking on a FIFO or a device.

#include "base/file_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_fixtures.h"

namespace hop {
namespace {

// Each test gets a fresh directory of its own, so short names such as "a" cannot collide between
// tests or runs.
class FileBytes : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so it needs a writable string; dir_ takes the
        // finished name only after success.
        std::string pattern = (std::filesystem::temp_directory_path() / "hopscope-base-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string file(const char* name) const { return dir_ + "/" + name; }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a reader opens it.
    void write(const char* name, const std::string& text) const { std::ofstream(file(name), std::ios::binary) << text; }

    std::string dir_;
};

file_status read_promptly(const std::string& path, byte_buffer& out) {
    file_status status = file_status::ok;
    // Capturing locals by reference works because run_promptly returns only after the work has
    // ended, even past its timeout. The path is also passed as the FIFO to unblock.
    testing::run_promptly([&] { status = read_file_bytes(path, 1024, out); }, {path});
    return status;
}

TEST_F(FileBytes, ReadsRegularFilesWhole) {
    write("a", "first\0second"); // the NUL ends the literal: 5 bytes
    write("empty", "");
    byte_buffer out{1, 2, 3};
    ASSERT_EQ(read_file_bytes(file("a"), 1024, out), file_status::ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), "first");
    ASSERT_EQ(read_file_bytes(file("empty"), 1024, out), file_status::ok);
    EXPECT_TRUE(out.empty());
}

TEST_F(FileBytes, RefusesWhatIsNotARegularFileAtOnce) {
    testing::make_fifo(file("fifo"));
    struct row {
        std::string path;
        file_status status;
    };
    const row rows[] = {
        {file("fifo"), file_status::not_regular},
        {"/dev/null", file_status::not_regular},
        {dir_, file_status::not_regular},
        {file("absent"), file_status::missing},
        {file("absent/below"), file_status::missing},
    };
    for (const row& r : rows) {
        // Starts with one byte, so the emptiness check below proves that a refusal clears old
        // contents.
        byte_buffer out{9};
        EXPECT_EQ(read_promptly(r.path, out), r.status) << r.path;
        EXPECT_TRUE(out.empty()) << r.path;
    }
}

TEST_F(FileBytes, RefusesFilesOverTheLimit) {
    // Sparse: the size costs no disk.
    for (const auto& [size, status] :
         {std::pair{std::uint64_t{4096}, file_status::ok}, std::pair{std::uint64_t{4097}, file_status::too_large},
          std::pair{std::uint64_t{40} << 30, file_status::too_large}}) {
        // A size equal to the limit is accepted and one byte more is refused. 40 GiB is a multiple
        // of 2^32, so a size cut to 32 bits would become 0 and pass.
        testing::make_sparse(file("sparse"), size);
        byte_buffer out;
        EXPECT_EQ(read_file_bytes(file("sparse"), 4096, out), status) << size;
        EXPECT_EQ(out.size(), status == file_status::ok ? size : 0u) << size;
        input_file in;
        EXPECT_EQ(in.open(file("sparse"), 4096), status) << size;
    }
    EXPECT_EQ(too_large_message("cache_files//networks.cache", 1024 * mebibyte),
              "File cache_files//networks.cache is too large to read (more than 1024 MiB)");
}

TEST_F(FileBytes, InputFileReadsTheSizeItOpenedWith) {
    write("a", "0123456789");
    input_file in;
    ASSERT_EQ(in.open(file("a"), 100), file_status::ok);
    EXPECT_EQ(in.size(), 10u);
    std::ofstream(file("a"), std::ios::app) << "grown"; // appended after the open
    char buf[8];
    std::string got;
    // The 8-byte buffer is smaller than the 10 bytes expected, so one call cannot deliver them
    // all. The file now holds 15 bytes, and reading must stop after the first 10.
    for (std::ptrdiff_t n; (n = in.read_some(buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(got, "0123456789");
}

} // namespace
} // namespace hop
