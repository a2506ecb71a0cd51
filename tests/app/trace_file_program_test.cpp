// Trace files from the command line, run as a user runs `hopscope`: `--trace HOST --save
// FILE.trc` over the loopback, and `--render OUT.png --open FILE.trc` drawing a saved file's
// routes where the cache files place their hops.
#include <QImage>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "map/view_state.h"
#include "platform/qt/qpainter_surface.h"
#include "run_program.h"

namespace hop {
namespace {

class TraceFileRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("hopscope_trc_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const char* name) const { return (dir_ / name).string(); }
    void write(const char* name, const std::string& text) const { std::ofstream(file(name)) << text; }
    std::string read(const char* name) const {
        std::ifstream in(file(name));
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path dir_;
};

bool red_near(const QImage& image, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (from_qrgb(image.pixel(x + dx, y + dy)) == rgb(255, 0, 0)) return true;
    return false;
}

// The loopback answers the first probe: one hop and "Done", written as a trace file that
// the picture mode then reads back.
TEST_F(TraceFileRun, TraceSavedToAFile) {
    const testing::program_run r = testing::run_program(
        HOPSCOPE_PROGRAM,
        {"--trace", "127.0.0.1", "--no-loc-records", "--probe-timeout", "2000", "--save", file("lo.trc")});
    if (r.status == 1 && (r.out + r.err).find("ICMP") != std::string::npos)
        GTEST_SKIP() << "no ICMP socket here: " << r.out << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read("lo.trc");
    // "1 127.0.0.1 2 0 NAME 127.0.0.1 TIME 16711680 Done ", the time as "%4dms".
    EXPECT_TRUE(text.starts_with("1 127.0.0.1 2 0 ")) << text;
    EXPECT_TRUE(text.ends_with("ms 16711680 Done ")) << text;
    EXPECT_NE(text.find(" 127.0.0.1 "), text.rfind(" 127.0.0.1 ")) << "the hop's address: " << text;

    const testing::program_run drawn = testing::run_program(
        HOPSCOPE_PROGRAM,
        {"--render", file("lo.png"), "--size", "64x64", "--no-loc-records", "--open", file("lo.trc")});
    EXPECT_EQ(drawn.status, 0) << drawn.err;

    // A file that cannot be written: the message, exit 1.
    const testing::program_run refused = testing::run_program(
        HOPSCOPE_PROGRAM, {"--trace", "127.0.0.1", "--no-loc-records", "--save", file("no/such/folder/lo.trc")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Can't write to file " + file("no/such/folder/lo.trc")), std::string::npos)
        << refused.err;
}

// Two traces placed by the networks cache: Berkeley alone, and Cambridge to Zurich. At 831 by
// 572 pixels the flat map has one pixel a world unit, so each place lies where its latitude
// and longitude say: x = (lon + 180) / 360 * 831, y = (90 - lat) / 180 * 572.
TEST_F(TraceFileRun, OpenDrawsTheRoutesOfAFile) {
    write("two.trc",
          "2 west 2 0 berkeley 128.32.0.1   10ms 16711680 Done "
          "east 3 0 cam 131.111.0.1   80ms 0 zurich 129.132.0.1   90ms 16711680 Done ");
    const std::vector<std::string> plain = {"--size",      "831x572",         "--no-coastlines",
                                            "--no-rivers", "--no-boundaries", "--no-loc-records"};
    std::vector<std::string> words = {"--render", file("two.png")};
    words.insert(words.end(), plain.begin(), plain.end());
    words.insert(words.end(), {"--open", file("two.trc")});
    const testing::program_run r = testing::run_program(HOPSCOPE_PROGRAM, words);
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage image(QString::fromStdString(file("two.png")));
    ASSERT_EQ(image.size(), QSize(831, 572));
    EXPECT_TRUE(red_near(image, 133, 166)) << "Berkeley, 37 52N 122 16W";
    EXPECT_TRUE(red_near(image, 416, 120)) << "Cambridge, 52 12N 0 7E";
    EXPECT_TRUE(red_near(image, 435, 135)) << "Zurich, 47 23N 8 33E";
    EXPECT_TRUE(red_near(image, 426, 128)) << "the route between them";
    EXPECT_FALSE(red_near(image, 275, 143)) << "no route from one trace to the other";

    // Without the file the same picture holds no red at all.
    words = {"--render", file("none.png")};
    words.insert(words.end(), plain.begin(), plain.end());
    ASSERT_EQ(testing::run_program(HOPSCOPE_PROGRAM, words).status, 0);
    const QImage none(QString::fromStdString(file("none.png")));
    EXPECT_FALSE(red_near(none, 133, 166));
    EXPECT_FALSE(red_near(none, 426, 128));
}

TEST_F(TraceFileRun, OpenRefusesAFileItCannotRead) {
    struct row {
        const char* text; // null: no file
    };
    for (const row& c : {row{nullptr}, row{"2 west 2 0 berkeley 128.32.0.1 10ms 16711680 Done east 7 "}}) {
        if (c.text != nullptr) write("bad.trc", c.text);
        const testing::program_run r = testing::run_program(
            HOPSCOPE_PROGRAM,
            {"--render", file("bad.png"), "--size", "64x64", "--no-loc-records", "--open", file("bad.trc")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Can't read file " + file("bad.trc")), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(file("bad.png")));
    }
}

} // namespace
} // namespace hop
