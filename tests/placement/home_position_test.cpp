/*
 * Checks that text typed as a home position turns into exact degrees or an error message, and that
 * degrees turn back into text that reads the same. A reading is tested from both sides: a good one
 * holds a position and an empty error, a bad one holds no position and the exact message. The last
 * test repeats both directions under a locale with a decimal comma.
 */
#include "placement/home_position.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace hop {
namespace {

// Shared by the cases whose shape is wrong; a well-formed number out of range gets a message
// naming it instead.
constexpr const char* form = "Home position: expected LAT,LON in decimal degrees, as 51.5,-0.12";

TEST(HomePosition, GoodForms) {
    const struct {
        const char* text;
        double latitude, longitude;
    } cases[] = {
        {"51.5,-0.12", 51.5, -0.12}, {" 51.5 , -0.12 ", 51.5, -0.12},
        {"+51.5,+0.12", 51.5, 0.12}, {"-90,-180", -90, -180},
        {"90,180", 90, 180},         {"0,0", 0, 0},
        {".5,-.5", 0.5, -0.5},       {"-33.8688,151.2093", -33.8688, 151.2093},
        {"\t48,2.35\t", 48, 2.35},
    };
    // The degrees are compared exactly, so the reader must yield the same double as the compiler
    // does for the literal.
    for (const auto& c : cases) {
        const home_reading r = read_home_position(c.text);
        ASSERT_TRUE(r.home) << c.text << ": " << r.error;
        EXPECT_EQ(r.home->latitude, c.latitude) << c.text;
        EXPECT_EQ(r.home->longitude, c.longitude) << c.text;
        EXPECT_EQ(r.error, "") << c.text;
    }
}

TEST(HomePosition, BadFormsAreToldWhatIsWrong) {
    const struct {
        const char* text;
        std::string error;
    } cases[] = {
        {"", form},
        {"51.5", form},
        {"51.5,", form},
        {",-0.12", form},
        {"51.5;-0.12", form},
        {"51,5,-0,12", form}, // the decimal comma of some locales
        {"51.5 -0.12", form},
        {"51.5,-0.12,3", form},
        {"51.5N,0.12W", form},
        {"nan,0", form},
        {"inf,0", form},
        {"-inf,0", form},
        {"1e1,0", form},
        {"0x10,0", form},
        {"51.5.1,0", form},
        {"+,0", form},
        {"--1,0", form},
        {"+-1,0", form},
        {"5 1,0", form},
        {"51.5,-0.12 x", form},
        {"91,0", "Home position: latitude 91 is not within -90..90"},
        {"-90.0001,0", "Home position: latitude -90.0001 is not within -90..90"},
        {"0,180.5", "Home position: longitude 180.5 is not within -180..180"},
        {"0,-181", "Home position: longitude -181 is not within -180..180"},
        {"99999999999999999999999,0", "Home position: latitude 1e+23 is not within -90..90"},
    };
    for (const auto& c : cases) {
        const home_reading r = read_home_position(c.text);
        EXPECT_FALSE(r.home) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

// The setting is written by home_position_text and read back to the very same degrees.
TEST(HomePosition, TextReadsBackToTheSamePosition) {
    // These are hard to write out: 0.1 + 0.2 needs 17 significant digits to survive, and 1e-7 must
    // be written without an exponent, since the reader turns exponents down.
    const geo_point homes[] = {{51.5074, -0.1278}, {-33.8688, 151.2093}, {0.1 + 0.2, -180}, {90, 1e-7}};
    for (const geo_point& h : homes) {
        const std::string text = home_position_text(h);
        const home_reading r = read_home_position(text);
        ASSERT_TRUE(r.home) << text << ": " << r.error;
        EXPECT_EQ(r.home->latitude, h.latitude) << text;
        EXPECT_EQ(r.home->longitude, h.longitude) << text;
    }
    EXPECT_EQ(home_position_text({51.5, -0.12}), "51.5,-0.12");
}

// A locale whose decimal mark is a comma changes neither the reading nor the text.
TEST(HomePosition, TheLocaleDoesNotChangeTheReading) {
    // Copied into a string because a later setlocale call may overwrite the buffer returned here.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    const home_reading r = read_home_position("51.5,-0.12");
    const std::string text = home_position_text({51.5, -0.12});
    // Restored before the assertions: a failing ASSERT_TRUE returns at once and would leave the
    // comma locale to later tests.
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_TRUE(r.home) << r.error;
    EXPECT_EQ(r.home->latitude, 51.5);
    EXPECT_EQ(text, "51.5,-0.12");
}

} // namespace
} // namespace hop
