// Exports from the command line, run as a user runs `hopscope`: the traces of a trace file
// and of an import file written as CSV, GeoJSON and KML and parsed back, the map picture
// written as PNG, SVG and PDF and read back to the pixel, and what an import file that cannot
// be read (wholly or in part) does to the file written.
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "map/view_state.h"
#include "platform/qt/qpainter_surface.h"
#include "run_program.h"

namespace hop {
namespace {

// Berkeley alone, then Cambridge to Zurich; the networks cache places all three.
constexpr const char* two_traces =
    "2 west 2 0 berkeley 128.32.0.1   10ms 16711680 Done "
    "east 3 0 cam 131.111.0.1   80ms 0 zurich 129.132.0.1   90ms 16711680 Done ";
// A scamper trace from Cambridge to Zurich with a silent TTL 2, then a result without its
// destination, which is left out with a message naming its line.
constexpr const char* scamper_results =
    R"({"type":"trace","src":"192.0.2.1","dst":"129.132.0.1","stop_reason":"COMPLETED","hops":[)"
    R"({"addr":"131.111.0.1","probe_ttl":1,"rtt":20.25},{"addr":"129.132.0.1","probe_ttl":3,"rtt":31.5}]})"
    "\n"
    R"({"type":"trace","src":"192.0.2.1"})"
    "\n";

class ExportRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("hopscope_export_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        write("two.trc", two_traces);
        write("results.json", scamper_results);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const char* name) const { return (dir_ / name).string(); }
    void write(const char* name, const std::string& text) const { std::ofstream(file(name)) << text; }
    std::string read(const char* name) const {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    testing::program_run run(std::vector<std::string> words) const {
        words.push_back("--no-loc-records");
        return testing::run_program(HOPSCOPE_PROGRAM, words);
    }

    std::filesystem::path dir_;
};

// One hop as read back from an export: its trace, TTL, name and position.
struct hop_read {
    int trace;
    int ttl;
    std::string name;
    double latitude, longitude;
};

// The fields of one CSV record (RFC 4180: quotes around a field with a comma, "" inside).
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<hop_read> hops_of_csv(const std::string& text) {
    std::vector<hop_read> hops;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the header
    EXPECT_TRUE(line.starts_with("trace,destination,ttl,kind,name,address,rtt_ms,latitude,longitude,")) << line;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line.ends_with("\r")) << "every line ends in CR LF";
        line.pop_back();
        const std::vector<std::string> f = csv_fields(line);
        if (f.size() != 13) {
            ADD_FAILURE() << "a record of " << f.size() << " fields: " << line;
            continue;
        }
        if (f[3] != "hop") continue;
        hops.push_back({std::stoi(f[0]), std::stoi(f[2]), f[4], std::strtod(f[7].c_str(), nullptr),
                        std::strtod(f[8].c_str(), nullptr)});
    }
    return hops;
}

std::vector<hop_read> hops_of_geojson(const std::string& text) {
    std::vector<hop_read> hops;
    const nlohmann::json doc = nlohmann::json::parse(text);
    EXPECT_EQ(doc.at("type"), "FeatureCollection");
    for (const nlohmann::json& f : doc.at("features")) {
        if (f.at("geometry").at("type") != "Point") continue;
        const nlohmann::json& p = f.at("properties");
        const nlohmann::json& at = f.at("geometry").at("coordinates");
        hops.push_back({p.at("trace").get<int>(), p.at("ttl").get<int>(), p.at("name").get<std::string>(),
                        at.at(1).get<double>(), at.at(0).get<double>()});
    }
    return hops;
}

std::vector<hop_read> hops_of_kml(const std::string& text) {
    std::vector<hop_read> hops;
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    hop_read hop{};
    QString data; // the Data element being read
    bool point = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("Placemark")) {
                hop = hop_read{};
                point = false;
            } else if (name == QLatin1String("Data")) {
                data = xml.attributes().value(QLatin1String("name")).toString();
            } else if (name == QLatin1String("value")) {
                const QString v = xml.readElementText();
                if (data == QLatin1String("trace")) hop.trace = v.toInt();
                if (data == QLatin1String("ttl")) hop.ttl = v.toInt();
            } else if (name == QLatin1String("name") && hop.trace == 0) {
                hop.name = xml.readElementText().toStdString();
            } else if (name == QLatin1String("coordinates") && hop.trace != 0) {
                const QStringList at = xml.readElementText().split(QLatin1Char(','));
                if (at.size() >= 2) {
                    hop.longitude = at[0].toDouble();
                    hop.latitude = at[1].toDouble();
                    point = true;
                }
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("Point") && point) {
            hops.push_back(hop);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return hops;
}

// Every format holds the three traces (the file's two and the imported one) with each located
// hop where the networks cache places it.
TEST_F(ExportRun, TextExportsHoldEveryTraceOfTheFiles) {
    const std::vector<hop_read> want = {
        {1, 1, "berkeley", 37.8667, -122.2667}, {2, 1, "cam", 52.2, 0.1167},          {2, 2, "zurich", 47.3833, 8.55},
        {3, 1, "131.111.0.1", 52.2, 0.1167},    {3, 3, "129.132.0.1", 47.3833, 8.55},
    };
    const struct {
        const char* format;
        const char* name;
        std::function<std::vector<hop_read>(const std::string&)> parse;
    } rows[] = {
        {"csv", "all.csv", hops_of_csv}, {"geojson", "all.geojson", hops_of_geojson}, {"kml", "all.kml", hops_of_kml}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        const testing::program_run r = run({"--export", row.format, "--output", file(row.name), "--open",
                                            file("two.trc"), "--import", file("results.json")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(file("results.json") + ": Line 2: no \"dst\""), std::string::npos) << r.err;
        const std::vector<hop_read> got = row.parse(read(row.name));
        ASSERT_EQ(got.size(), want.size()) << read(row.name);
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].trace, want[i].trace) << i;
            EXPECT_EQ(got[i].ttl, want[i].ttl) << i;
            EXPECT_EQ(got[i].name, want[i].name) << i;
            EXPECT_NEAR(got[i].latitude, want[i].latitude, 1e-3) << i;
            EXPECT_NEAR(got[i].longitude, want[i].longitude, 1e-3) << i;
        }
    }
}

// An import file none of whose results can be read, or no file at all: the message, status 1,
// and the file that was there before left as it was.
TEST_F(ExportRun, AnImportThatGivesNothingWritesNothing) {
    write("bad.json", "{\"type\":\"trace\",\"src\":\"192.0.2.1\"}\nnot json\n");
    const struct {
        const char* import;
        const char* says;
    } rows[] = {{"bad.json", "Line 2: "}, {"none.json", "Can't read file "}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.import);
        write("old.csv", "kept\n");
        const testing::program_run r =
            run({"--export", "csv", "--output", file("old.csv"), "--import", file(row.import)});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_EQ(read("old.csv"), "kept\n");
    }
    // A folder that is not there: the trace files' message, nothing left behind.
    const testing::program_run r =
        run({"--export", "kml", "--output", file("no/such/a.kml"), "--import", file("results.json")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't write to file " + file("no/such/a.kml")), std::string::npos) << r.err;
}

bool red_near(const QImage& image, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (from_qrgb(image.pixel(x + dx, y + dy)) == rgb(255, 0, 0)) return true;
    return false;
}

// The pixels in which two pictures of one size differ.
int pixels_differing(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff)) ++n;
    return n;
}

// PNG, SVG and PDF hold the same picture: the routes where the places lie (at 831 by 572 one
// pixel a world unit: x = (lon + 180) / 360 * 831, y = (90 - lat) / 180 * 572), the SVG drawn
// back by Qt's renderer, and the PDF's page the picture's size in points holding the picture
// losslessly (a JPEG of it would blur the thin routes).
TEST_F(ExportRun, PictureExportsDrawTheSameMap) {
    const std::vector<std::string> plain = {"--size",        "831x572",         "--no-coastlines",
                                            "--no-rivers",   "--no-boundaries", "--open",
                                            file("two.trc"), "--import",        file("results.json")};
    for (const char* format : {"png", "svg", "pdf"}) {
        std::vector<std::string> words = {"--export", format, "--output", file("map.") + format};
        words.insert(words.end(), plain.begin(), plain.end());
        const testing::program_run r = run(words);
        ASSERT_EQ(r.status, 0) << format << ": " << r.err;
    }
    const QImage png(QString::fromStdString(file("map.png")));
    ASSERT_EQ(png.size(), QSize(831, 572));
    EXPECT_TRUE(red_near(png, 133, 166)) << "Berkeley, 37 52N 122 16W";
    EXPECT_TRUE(red_near(png, 426, 128)) << "the route from Cambridge to Zurich";
    EXPECT_FALSE(red_near(png, 275, 143)) << "no route from one trace to another";

    EXPECT_TRUE(read("map.svg").starts_with("<?xml")) << read("map.svg").substr(0, 80);
    QSvgRenderer svg(QString::fromStdString(file("map.svg")));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 831, 572));
    QImage drawn(831, 572, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        svg.render(&painter);
    }
    EXPECT_EQ(pixels_differing(drawn, png), 0);

    ASSERT_TRUE(read("map.pdf").starts_with("%PDF-"));
    const std::string info = file("info.txt"), back = file("back");
    if (std::system(("pdfinfo " + file("map.pdf") + " > " + info + " 2>&1").c_str()) != 0)
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not here: " << read("info.txt");
    EXPECT_NE(read("info.txt").find("Page size:       831 x 572 pts"), std::string::npos) << read("info.txt");
    EXPECT_NE(read("info.txt").find("Pages:           1"), std::string::npos) << read("info.txt");
    // The page as poppler draws it, and the picture it holds, which is the PNG's to the pixel.
    ASSERT_EQ(std::system(("pdftoppm -r 72 -png -singlefile " + file("map.pdf") + " " + back).c_str()), 0);
    const QImage page(QString::fromStdString(back + ".png"));
    ASSERT_EQ(page.size(), QSize(831, 572));
    EXPECT_TRUE(red_near(page, 133, 166));
    ASSERT_EQ(std::system(("pdfimages -png " + file("map.pdf") + " " + back).c_str()), 0);
    const QImage held(QString::fromStdString(back + "-000.png"));
    ASSERT_EQ(held.size(), QSize(831, 572));
    EXPECT_EQ(pixels_differing(held, png), 0);
}

} // namespace
} // namespace hop
