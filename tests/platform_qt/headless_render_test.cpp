// `hopscope --render`: its options, and pictures written from the shipped map data.
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qt/qpainter_surface.h"
#include "shell/headless_render.h"

namespace hop {
namespace {

// Takes the words by value because argv points into their own storage, which must be writable and
// stay alive until parse_render_args returns. There is no program name in front: the first word is
// already an argument. An empty result means the line was accepted, otherwise it holds the
// message.
std::optional<std::string> parse(std::vector<std::string> words, render_options& o) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    return parse_render_args(static_cast<int>(argv.size()), argv.data(), o);
}

TEST(RenderArgs, GoodCommandLines) {
    render_options o;
    // The -200 after --rotate must be taken as its value, although it starts with a dash like an
    // option.
    ASSERT_EQ(parse({"out.png", "--globe", "--size", "640x480", "--no-rivers", "--cities", "--rotate", "-200",
                     "--test-route"},
                    o),
              std::nullopt);
    EXPECT_EQ(o.out, "out.png");
    EXPECT_TRUE(o.globe);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_FALSE(o.rivers);
    // Not named on the command line, so this checks that coastlines are on by default.
    EXPECT_TRUE(o.coastlines);
    EXPECT_TRUE(o.cities);
    EXPECT_EQ(o.rotate, -200);
    EXPECT_TRUE(o.test_route);

    render_options z;
    // The file name may come after options. Left 700 is greater than right 100 and is still
    // accepted, while the bad rows below show that equal left and right, or a top below the
    // bottom, are refused.
    ASSERT_EQ(parse({"--zoom-window", "700,10,100,200", "z.png", "--flat"}, z), std::nullopt);
    EXPECT_TRUE(z.zoom_window);
    EXPECT_EQ(std::vector<int>({z.left, z.top, z.right, z.bottom}), std::vector<int>({700, 10, 100, 200}));
}

TEST(RenderArgs, BadCommandLinesSayWhatIsWrong) {
    struct row { std::vector<std::string> words; const char* says; };
    // Each row pairs a command line with a fragment its message must contain, so the rest of the
    // wording can change freely.
    const std::vector<row> rows = {
        {{}, "PNG file"},
        {{"a.png", "b.png"}, "only one"},
        {{"a.png", "--size"}, "needs a value"},
        {{"a.png", "--size", "640"}, "WIDTHxHEIGHT"},
        {{"a.png", "--size", "0x480"}, "WIDTHxHEIGHT"},
        {{"a.png", "--size", "640x480x2"}, "WIDTHxHEIGHT"},
        {{"a.png", "--size", "99999x480"}, "WIDTHxHEIGHT"},
        {{"a.png", "--rotate", "1000"}, "--rotate"},
        {{"a.png", "--rotate", "12abc"}, "--rotate"},
        {{"a.png", "--zoom-window", "1,2,3"}, "LEFT,TOP"},
        {{"a.png", "--zoom-window", "10,200,100,100"}, "LEFT,TOP"},
        {{"a.png", "--zoom-window", "10,0,10,100"}, "LEFT,TOP"},
        {{"a.png", "--zoom-window", "0,0,100,600"}, "LEFT,TOP"},
        {{"a.png", "--globe", "--zoom-window", "0,0,100,60"}, "flat map"},
        {{"a.png", "--test-route", "--trace", "example.net"}, "exclude"},
        {{"a.png", "--bogus"}, "unknown option --bogus"},
    };
    for (const row& r : rows) {
        // Fresh options for each row, so nothing set by an earlier row can cause or hide an error.
        render_options o;
        const auto error = parse(r.words, o);
        ASSERT_TRUE(error.has_value()) << r.says;
        EXPECT_NE(error->find(r.says), std::string::npos) << *error;
    }
}

class RenderRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // pictures.
        dir_ = std::filesystem::temp_directory_path() /
               ("hopscope_render_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Returns the exit status: the tests below expect 0 for a written picture, 1 when drawing or
    // writing fails and 2 for a bad command line.
    int run(std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        return run_headless_render(static_cast<int>(argv.size()), argv.data());
    }
    std::string out(const char* name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

// Counts exact matches only, so a pixel blended with its neighbours is not counted.
int count_colour(const QImage& image, colour_t c) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += from_qrgb(image.pixel(x, y)) == c;
    return n;
}

TEST_F(RenderRun, FlatMapFromTheShippedData) {
    ASSERT_EQ(run({out("flat.png"), "--size", "900x600", "--test-route"}), 0);
    const QImage image(QString::fromStdString(out("flat.png")));
    // Also stops the test if the picture did not load, since a null QImage has size 0x0.
    ASSERT_EQ(image.size(), QSize(900, 600));
    // The flat map covers 831 by 572 pixels; beyond it only the black background.
    EXPECT_GT(count_colour(image, rgb(255, 255, 255)), 5000) << "coastlines";
    EXPECT_GT(count_colour(image, rgb(0, 0, 255)), 500) << "rivers";
    EXPECT_GT(count_colour(image, rgb(0, 255, 255)), 500) << "boundaries";
    EXPECT_GT(count_colour(image, rgb(255, 0, 0)), 300) << "route and markers";
    EXPECT_GT(count_colour(image, rgb(255, 255, 0)), 50) << "labels";
    EXPECT_GT(count_colour(image, rgb(255, 127, 0)), 20) << "labels placed by DNS LOC records";
    // Columns 840 to 899 lie wholly right of the 831-pixel map, so all 36000 pixels must be black.
    EXPECT_EQ(count_colour(image.copy(840, 0, 60, 600), 0), 60 * 600);
    // Open Pacific west of the Date Line: no lines there.
    EXPECT_EQ(from_qrgb(image.pixel(10, 300)), 0u);
}

TEST_F(RenderRun, GlobeWithoutFeaturesShowsOnlyTheDisc) {
    ASSERT_EQ(run({out("globe.png"), "--globe", "--size", "600x600", "--no-coastlines", "--no-rivers",
                   "--no-boundaries"}),
              0);
    const QImage image(QString::fromStdString(out("globe.png")));
    EXPECT_EQ(count_colour(image, rgb(255, 255, 255)), 0);
    const colour_t centre = from_qrgb(image.pixel(300, 300));
    EXPECT_EQ(red_of(centre), 0u);
    EXPECT_GT(blue_of(centre), 100u);
    // This corner is about 417 pixels from the centre, outside any disc that fits in a 600-pixel
    // picture.
    EXPECT_EQ(from_qrgb(image.pixel(5, 5)), 0u);
}

TEST_F(RenderRun, FailuresEndWithAMessageAndNoPicture) {
    // A current directory with an empty maps folder: no Low level to draw.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::create_directories(dir_ / "maps");
    std::filesystem::current_path(dir_);
    testing::internal::CaptureStderr();
    const int status = run({out("none.png")});
    const std::string said = testing::internal::GetCapturedStderr();
    // Restored before any check and before TearDown deletes dir_, so the next run again looks for
    // its maps from the original directory.
    std::filesystem::current_path(here);
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find("Low level"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(out("none.png")));

    testing::internal::CaptureStderr();
    EXPECT_EQ(run({out("no/such/folder/x.png"), "--size", "64x64"}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can't write"), std::string::npos);

    EXPECT_EQ(run({out("x.png"), "--size", "wide"}), 2);
}

} // namespace
} // namespace hop
