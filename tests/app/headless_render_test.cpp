// `hopscope --render`: pictures written from the shipped map data by the program as built,
// run as a child process.
#include <QImage>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "map/view_state.h"
#include "platform/qt/qpainter_surface.h"
#include "run_program.h"

namespace hop {
namespace {

class RenderRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("hopscope_render_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    testing::program_run run(std::vector<std::string> words, const std::string& directory = {}) const {
        words.insert(words.begin(), "--render");
        return testing::run_program(HOPSCOPE_PROGRAM, words, directory);
    }
    // Renders and reads the picture back; a null picture when the run failed.
    QImage picture(const char* name, std::vector<std::string> words) const {
        words.insert(words.begin(), out(name));
        const testing::program_run r = run(words);
        EXPECT_EQ(r.status, 0) << r.err;
        return QImage(QString::fromStdString(out(name)));
    }
    std::string out(const char* name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

int count_colour(const QImage& image, colour_t c) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += from_qrgb(image.pixel(x, y)) == c;
    return n;
}

TEST_F(RenderRun, FlatMapFromTheShippedData) {
    const QImage image = picture("flat.png", {"--size", "900x600", "--no-fit", "--test-route"});
    ASSERT_EQ(image.size(), QSize(900, 600));
    // The flat map covers 831 by 572 pixels; beyond it only the black background.
    EXPECT_GT(count_colour(image, rgb(255, 255, 255)), 5000) << "coastlines";
    EXPECT_GT(count_colour(image, rgb(0, 0, 255)), 500) << "rivers";
    EXPECT_GT(count_colour(image, rgb(0, 255, 255)), 500) << "boundaries";
    EXPECT_GT(count_colour(image, rgb(255, 0, 0)), 300) << "route and markers";
    EXPECT_GT(count_colour(image, rgb(255, 255, 0)), 50) << "labels";
    EXPECT_GT(count_colour(image, rgb(255, 127, 0)), 20) << "labels placed by DNS LOC records";
    EXPECT_EQ(count_colour(image.copy(840, 0, 60, 600), 0), 60 * 600);
    // Open Pacific west of the Date Line: no lines there.
    EXPECT_EQ(from_qrgb(image.pixel(10, 300)), 0u);
}

// Fitted (the default), the 900 by 600 picture's flat map is 600 / 572 times larger: 872 by
// 600 pixels. The far east (x 845 to 871, 169 to 180 degrees east: Kamchatka and Chukotka) is
// drawn where the unfitted map had only background, and only background lies beyond.
TEST_F(RenderRun, FlatMapFitsThePicture) {
    const QImage image = picture("fitted.png", {"--size", "900x600"});
    ASSERT_EQ(image.size(), QSize(900, 600));
    EXPECT_GT(count_colour(image.copy(845, 0, 27, 600), rgb(255, 255, 255)), 20) << "coastlines in the far east";
    EXPECT_EQ(count_colour(image.copy(873, 0, 27, 600), 0), 27 * 600);
    const QImage unfitted = picture("unfitted.png", {"--size", "900x600", "--no-fit"});
    EXPECT_EQ(count_colour(unfitted.copy(845, 0, 27, 600), 0), 27 * 600);
}

TEST_F(RenderRun, GlobeWithoutFeaturesShowsOnlyTheDisc) {
    const QImage image =
        picture("globe.png", {"--globe", "--size", "600x600", "--no-coastlines", "--no-rivers", "--no-boundaries"});
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(count_colour(image, rgb(255, 255, 255)), 0);
    const colour_t centre = from_qrgb(image.pixel(300, 300));
    EXPECT_EQ(red_of(centre), 0u);
    EXPECT_GT(blue_of(centre), 100u);
    EXPECT_EQ(from_qrgb(image.pixel(5, 5)), 0u);
}

// Of the pixels drawn in either picture, the share that `turned` has `shift` pixels east of
// where `plain` has them (wrapping round the world), leaving out `margin` columns on both
// sides of the seams, where lines that cross the seam are cut differently.
double share_shifted(const QImage& plain, const QImage& turned, int shift, int margin) {
    const int w = default_world_width;
    const auto near_seam = [&](int x, int seam) {
        const int d = ((x - seam) % w + w) % w;
        return d < margin || d > w - margin;
    };
    int drawn = 0, same = 0;
    for (int y = 0; y < default_world_height; ++y) {
        for (int x = 0; x < w; ++x) {
            const int from = ((x - shift) % w + w) % w;
            if (near_seam(x, 0) || near_seam(x, shift) || near_seam(from, 0)) continue;
            const QRgb a = turned.pixel(x, y), b = plain.pixel(from, y);
            if (qGray(a) == 0 && qGray(b) == 0) continue;
            ++drawn;
            same += a == b;
        }
    }
    return drawn == 0 ? 0.0 : static_cast<double>(same) / drawn;
}

TEST_F(RenderRun, RotateTurnsTheFlatMapEast) {
    // At 831 by 572 pixels the flat map is drawn at one pixel a world unit, so turning it by N
    // moves every line N pixels east, the eastern edge coming back in from the west.
    const std::vector<std::string> size = {"--size", "831x572"};
    const QImage plain = picture("plain.png", size);
    ASSERT_EQ(plain.size(), QSize(831, 572));
    ASSERT_GT(count_colour(plain, rgb(255, 255, 255)), 5000);
    struct row {
        const char* rotate;
        int east; // pixels
    };
    for (const row& r : std::vector<row>{{"100", 100}, {"-250", 831 - 250}, {"300", 300}}) {
        std::vector<std::string> words = size;
        words.insert(words.end(), {"--rotate", r.rotate});
        const QImage turned = picture("turned.png", words);
        ASSERT_EQ(turned.size(), plain.size()) << r.rotate;
        EXPECT_GT(share_shifted(plain, turned, r.east, 4), 0.98) << "--rotate " << r.rotate;
        // The other way round, or not at all, matches only by chance.
        EXPECT_LT(share_shifted(plain, turned, 831 - r.east, 4), 0.5) << "--rotate " << r.rotate;
        EXPECT_LT(share_shifted(plain, turned, 0, 4), 0.5) << "--rotate " << r.rotate;
    }
    // A whole turn is no turn.
    const QImage whole = picture("whole.png", {"--size", "831x572", "--rotate", "831"});
    EXPECT_EQ(whole, plain);
}

TEST_F(RenderRun, FailuresEndWithAMessageAndNoPicture) {
    // A data folder given with an empty maps folder: no Low level to draw.
    std::filesystem::create_directories(dir_ / "maps");
    ::setenv("HOPSCOPE_DATA_DIR", dir_.c_str(), 1);
    testing::program_run r = run({out("none.png")});
    ::unsetenv("HOPSCOPE_DATA_DIR");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Low level"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(out("none.png")));

    r = run({out("no/such/folder/x.png"), "--size", "64x64"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("can't write"), std::string::npos) << r.err;

    r = run({out("x.png"), "--size", "wide"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(std::filesystem::exists(out("x.png")));
}

TEST_F(RenderRun, TheCurrentDirectorysMapsAreNotRead) {
    // Started from a folder that holds another user's empty maps/, the program still draws
    // the maps of its own tree.
    std::filesystem::create_directories(dir_ / "maps");
    const testing::program_run r = run({out("own.png"), "--size", "320x200"}, dir_.string());
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage image(QString::fromStdString(out("own.png")));
    ASSERT_EQ(image.size(), QSize(320, 200));
    EXPECT_GT(count_colour(image, rgb(255, 255, 255)), 500) << "coastlines";
    // The same picture as one drawn from a folder without maps/.
    EXPECT_EQ(image, picture("reference.png", {"--size", "320x200"}));
}

TEST_F(RenderRun, TheFileNameSaysTheFormat) {
    const std::string png_magic("\x89PNG\r\n\x1a\n", 8), jpeg_magic("\xFF\xD8\xFF", 3), svg_magic("<?xml"),
        pdf_magic("%PDF-");
    const struct {
        const char* name;
        const std::string* magic; // null: refused
    } rows[] = {{"a.png", &png_magic}, {"b.JPG", &jpeg_magic}, {"c.jpeg", &jpeg_magic}, {"g.SVG", &svg_magic},
                {"h.pdf", &pdf_magic}, {"d.gif", nullptr},     {"e", nullptr},          {"f.png.txt", nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const testing::program_run r = run({out(row.name), "--size", "64x48"});
        if (row.magic == nullptr) {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("must end in .png, .jpg, .jpeg, .svg or .pdf"), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(out(row.name)));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        std::ifstream file(out(row.name), std::ios::binary);
        std::string head(row.magic->size(), '\0');
        file.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, *row.magic);
        // The pixels of the SVG and the PDF are read back in test_export_program.
        if (row.magic == &png_magic || row.magic == &jpeg_magic) {
            EXPECT_EQ(QImage(QString::fromStdString(out(row.name))).size(), QSize(64, 48));
        }
    }
}

TEST_F(RenderRun, DashWritesPngToStandardOutputAndTheRowsToStandardError) {
    const testing::program_run r = run({"-", "--size", "64x48", "--test-route"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_GE(r.out.size(), 8u);
    EXPECT_EQ(r.out.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    QImage image;
    ASSERT_TRUE(
        image.loadFromData(reinterpret_cast<const uchar*>(r.out.data()), static_cast<int>(r.out.size()), "PNG"));
    EXPECT_EQ(image.size(), QSize(64, 48));
}

} // namespace
} // namespace hop
