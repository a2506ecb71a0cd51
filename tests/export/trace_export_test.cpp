// The CSV, GeoJSON and KML exports of traces: each read back by a parser of its own format
// (Python's csv and ElementTree, nlohmann's JSON), the route cut at the antimeridian, the
// numbers under a comma-decimal locale, and the file replaced only whole.

#include "export/trace_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../tracing/recording_sinks.h"
#include "export/export_rows.h"

namespace hop::test {
namespace {

using json = nlohmann::json;
using ::testing::IsEmpty;

const std::string fffd = "\xEF\xBF\xBD";

// ---- Traces as the store holds them ----

struct given {
    // A row in short form, which `traces_of` turns into a chain node. An empty address leaves the
    // node without one, and the rtt of -1 means no time, which the exports leave blank.
    row_kind kind = row_kind::hop;
    std::string name;
    std::string address;
    std::int64_t rtt_us = -1;
    std::optional<hop_position> position;
};

// Takes latitude first, while `lon_lat` and the coordinates in GeoJSON and KML put longitude
// first. So `place(52.373, 4.892)` is expected as `[4.892,52.373]`.
hop_position place(double latitude, double longitude, location_source source = location_source::networks,
                   std::string text = "somewhere") {
    return {map_position{}, latitude, longitude, source, std::move(text)};
}
given hop(std::string name, std::string address, std::int64_t rtt_us, std::optional<hop_position> at = {}) {
    return {row_kind::hop, std::move(name), std::move(address), rtt_us, std::move(at)};
}
given located(double latitude, double longitude) {
    static int n = 0;
    ++n;
    return hop("r" + std::to_string(n), "192.0.2." + std::to_string(n % 250 + 1), 1000, place(latitude, longitude));
}
given timeout() { return {row_kind::timeout, timed_out_text, "", -1, {}}; }
given done() { return {row_kind::done, done_text, "", -1, {}}; }
// A message row stands in the chain but takes no TTL. In `awkward_traces` it follows the third
// probe, and the hop after it is still expected at TTL 4.
given error(std::string text) { return {row_kind::message, std::move(text), "", -1, {}}; }

// The trace list: each trace with its rows; one without rows has no chain.
std::vector<trace_entry> traces_of(const std::vector<std::pair<std::string, std::vector<given>>>& traces) {
    std::vector<trace_entry> entries;
    for (const auto& [name, rows] : traces) {
        trace_entry entry;
        entry.name = name;
        // Points at the empty link that the next row will fill, first the head of the chain and
        // then the `next` of the newest node. This appends in order with no special case for the
        // first row.
        std::unique_ptr<hop_t>* next = &entry.chain;
        for (const given& g : rows) {
            auto row = std::make_unique<hop_t>();
            row->kind = g.kind;
            row->name = g.name;
            if (!g.address.empty()) row->address = parse_ip_address(g.address).value();
            row->rtt_us = g.rtt_us;
            row->position = g.position;
            *next = std::move(row);
            // Follows the link just filled, because `row` is empty after the move.
            next = &(*next)->next;
        }
        // The move comes after the last use of `next`, which may still point into the local
        // `entry`.
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Two traces, the first with names that every format must escape, a timeout, an unresolved
// hop and message rows; a trace without rows between them.
std::vector<trace_entry> awkward_traces() {
    return traces_of({
        {"dest, \"x\"",
         {
             hop("a,b", "192.0.2.1", 1500, place(52.373, 4.892, location_source::dns_loc, "52.37 North, 4.89 East")),
             timeout(),
             hop("say \"hi\"\nnext line", "192.0.2.3", -1),
             error("Can't send probe: Operation not permitted"),
             hop("", "192.0.2.4", 61, place(-33.9, 151.2, location_source::hosts, "cr\r\nlf <&>")),
             done(),
         }},
        {"empty", {}},
        {"second",
         {hop(std::string("bad\xFF\x01", 5), "198.51.100.7", 12000, place(0, -0.5, location_source::update))}},
    });
}

// ---- Files and the parsers that read them back ----

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests apart when several test processes run at
        // once.
        dir_ =
            std::filesystem::temp_directory_path() / ("hop_export_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by an earlier run is cleared first.
        // Otherwise `others` could report its files.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void put_file(const std::string& name, const std::string& text) const {
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement and can be read as soon as the method returns. Binary mode keeps CR LF as
        // given.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string slurp(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Names what lies in the folder beyond the expected files. The writing tests use it to show
    // that no partly written or temporary file stays behind.
    std::vector<std::string> others(const std::vector<std::string>& expected) const {
        std::vector<std::string> out;
        for (const auto& f : std::filesystem::directory_iterator(dir_)) {
            const std::string name = f.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
        }
        return out;
    }

    // Runs `command` and gives what it printed; fails the test on a non-zero exit.
    std::string run(const std::string& command) const {
        // Error output is joined to the normal output, so a script's traceback shows in the
        // failure message, and a warning from xmllint counts as output.
        std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << "cannot run " << command;
            return {};
        }
        std::string out;
        char buffer[4096];
        // Reads until the command closes its output. Closing the pipe sooner could stop a command
        // that still has text to write.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        const int status = ::pclose(pipe);
        // The status from `pclose` is a wait status, so a command ended by a signal has to be told
        // apart from one that exited with a code.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
        return out;
    }

    // The JSON that a Python script printed about `text`, written to a file.
    json python_reads(const std::string& script, const std::string& text) const {
        put_file("read.py", script);
        put_file("export.out", text);
        const std::string out = run(std::string(HOPSCOPE_PYTHON3) + " " + path("read.py") + " " + path("export.out"));
        // With exceptions off, output that isn't JSON gives a discarded value. The caller's
        // comparison then fails, beside the output that `run` reported, instead of an exception
        // ending the test.
        return json::parse(out, nullptr, false);
    }

    std::filesystem::path dir_;
};

// The macro holds the interpreter's path as text. An empty one means there is none, and the tests
// that need it are skipped.
bool have_python() { return std::string(HOPSCOPE_PYTHON3).size() > 0; }

// ---- CSV ----

TEST(ExportCsv, CsvHasAHeaderAndOneCrLfRecordAProbe) {
    // The timeout uses up TTL 2 but leaves its name and source blank, and the closing "Done" row
    // gives no record. A hop without a name shows its address in the name column, and one without
    // a position has the source "none".
    const auto entries =
        traces_of({{"t",
                    {hop("gw", "10.0.0.1", 2500, place(1.5, -2.25, location_source::networks, "1.50 North, 2.25 West")),
                     timeout(), hop("", "10.0.0.9", -1), done()}}});
    EXPECT_EQ(format_csv(entries),
              "trace,destination,ttl,kind,name,address,rtt_ms,latitude,longitude,location,source,confidence,asn\r\n"
              "1,t,1,hop,gw,10.0.0.1,2.5,1.5,-2.25,\"1.50 North, 2.25 West\",networks,,\r\n"
              "1,t,2,timeout,,,,,,,,,\r\n"
              "1,t,3,hop,10.0.0.9,10.0.0.9,,,,,none,,\r\n");
    EXPECT_EQ(format_csv({}),
              "trace,destination,ttl,kind,name,address,rtt_ms,latitude,longitude,location,source,confidence,asn\r\n");
}

// The confidence and AS number come from the hop's location detail: a GeoIP guess with its
// AS, a hop not placed whose AS is known, a hop of a resolver that told no more.
TEST(ExportCsv, ConfidenceAndAsFromTheLocationDetail) {
    auto entries = traces_of({{"t",
                               {hop("g", "10.0.0.1", 2000, place(52.5, 13.25, location_source::geoip, "Berlin")),
                                hop("u", "10.0.0.2", 3000), hop("c", "10.0.0.3", 4000, place(1, 2))}}});
    const auto detail = [](location_confidence confidence, std::uint32_t as) {
        auto d = std::make_shared<hop_location_detail>();
        d->confidence = confidence;
        d->as_number = as;
        return d;
    };
    // The short row form has no field for the detail, so it is set on the finished chain. The
    // third hop keeps a null detail, which must give blank confidence and AS columns just as the
    // unknown confidence of the second does.
    hop_t* first = entries[0].chain.get();
    first->location = detail(location_confidence::low, 64500);
    first->next->location = detail(location_confidence::none, 64501);
    EXPECT_EQ(format_csv(entries),
              "trace,destination,ttl,kind,name,address,rtt_ms,latitude,longitude,location,source,confidence,asn\r\n"
              "1,t,1,hop,g,10.0.0.1,2,52.5,13.25,Berlin,geoip,low,64500\r\n"
              "1,t,2,hop,u,10.0.0.2,3,,,,none,,64501\r\n"
              "1,t,3,hop,c,10.0.0.3,4,1,2,somewhere,networks,,\r\n");
}

TEST_F(ExportTest, CsvReadsBackFieldByFieldInPython) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    // The empty `newline` stops Python from translating line ends, so the CR LF inside a quoted
    // location arrives intact. In strict mode the reader raises an error on malformed input, which
    // makes the script exit non-zero and `run` fail.
    const json rows = python_reads(R"(import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f, strict=True))))
)",
                                   format_csv(awkward_traces()));
    const std::vector<std::vector<std::string>> expected = {
        {"trace", "destination", "ttl", "kind", "name", "address", "rtt_ms", "latitude", "longitude", "location",
         "source", "confidence", "asn"},
        {"1", "dest, \"x\"", "1", "hop", "a,b", "192.0.2.1", "1.5", "52.373", "4.892", "52.37 North, 4.89 East",
         "dns-loc", "", ""},
        {"1", "dest, \"x\"", "2", "timeout", "", "", "", "", "", "", "", "", ""},
        {"1", "dest, \"x\"", "3", "hop", "say \"hi\"\nnext line", "192.0.2.3", "", "", "", "", "none", "", ""},
        {"1", "dest, \"x\"", "4", "hop", "192.0.2.4", "192.0.2.4", "0.061", "-33.9", "151.2", "cr\r\nlf <&>", "hosts",
         "", ""},
        {"2", "second", "1", "hop", "bad" + fffd + "\x01", "198.51.100.7", "12", "0", "-0.5", "somewhere", "update", "",
         ""},
    };
    // Checked first because the conversion below throws when the output was not an array.
    ASSERT_TRUE(rows.is_array()) << rows;
    EXPECT_EQ(rows.get<std::vector<std::vector<std::string>>>(), expected);
}

// ---- GeoJSON ----

TEST(ExportGeoJson, GeoJsonHasAPointForEachLocatedHopAndTheRoute) {
    const json doc = json::parse(format_geojson(awkward_traces())); // throws, failing, on invalid JSON
    ASSERT_EQ(doc["type"], "FeatureCollection");
    // The order of the features counts, that of the keys within an object doesn't. The hops
    // without a position give no point, and the route joins the placed hops on either side of
    // them. The second trace has a single place and so no line, and unknown confidence and AS are
    // null.
    const json expected = json::parse(R"([
        {"type":"Feature","geometry":{"type":"Point","coordinates":[4.892,52.373]},
         "properties":{"trace":1,"destination":"dest, \"x\"","ttl":1,"name":"a,b","address":"192.0.2.1",
                       "rtt_ms":1.5,"location":"52.37 North, 4.89 East","source":"dns-loc",
                       "confidence":null,"asn":null}},
        {"type":"Feature","geometry":{"type":"Point","coordinates":[151.2,-33.9]},
         "properties":{"trace":1,"destination":"dest, \"x\"","ttl":4,"name":"192.0.2.4","address":"192.0.2.4",
                       "rtt_ms":0.061,"location":"cr\r\nlf <&>","source":"hosts","confidence":null,"asn":null}},
        {"type":"Feature","geometry":{"type":"LineString","coordinates":[[4.892,52.373],[151.2,-33.9]]},
         "properties":{"trace":1,"destination":"dest, \"x\""}},
        {"type":"Feature","geometry":{"type":"Point","coordinates":[-0.5,0]},
         "properties":{"trace":2,"destination":"second","ttl":1,"name":"bad\ufffd\u0001","address":"198.51.100.7",
                       "rtt_ms":12,"location":"somewhere","source":"update","confidence":null,"asn":null}}
    ])");
    EXPECT_EQ(doc["features"], expected);
}

TEST(ExportGeoJson, GeoJsonLeavesOutPositionsThatAreNoPlaceAndRoutesOfOnePlace) {
    // Latitudes 95 and -90.5 are dropped, which leaves "pole" with one point and nothing to join.
    // "one place" keeps both of its points, but two equal places make no route.
    const auto entries = traces_of({
        {"pole", {located(95, 10), located(-90.5, 10), located(10, 20)}},
        {"one place", {located(1, 2), hop("x", "192.0.2.9", 5), located(1, 2)}},
        {"unresolved", {hop("u", "192.0.2.8", 5), timeout()}},
    });
    const json doc = json::parse(format_geojson(entries));
    std::vector<std::string> geometry;
    for (const json& f : doc["features"])
        geometry.push_back(f["properties"]["destination"].get<std::string>() + " " +
                           f["geometry"]["type"].get<std::string>() + " " + f["geometry"]["coordinates"].dump());
    EXPECT_EQ(geometry,
              (std::vector<std::string>{"pole Point [20,10]", "one place Point [2,1]", "one place Point [2,1]"}));
    // The CSV keeps every hop, with the numbers the program holds.
    EXPECT_THAT(format_csv(entries), ::testing::HasSubstr(",95,10,somewhere,networks,"));
}

// ---- The route at the antimeridian ----

using line = std::vector<lon_lat>;

// A step goes the shorter way round, and the cut's latitude is interpolated along it. From {-165,
// 40} to {175, 0} is 20 degrees west, 15 of them up to the antimeridian, so the latitude there is
// 40 - 40 * 15/20 = 10. A step of exactly 180 degrees isn't turned west. A hop on the antimeridian
// takes the sign of the side its piece lies on. The comparison is exact, and these cuts fall on
// halves and quarters, which doubles hold exactly.
TEST(ExportRoute, PiecesAreCutWhereTheRouteCrossesTheAntimeridian) {
    const struct {
        const char* name;
        line points;
        std::vector<line> pieces;
    } cases[] = {
        {"over 0 degrees, no cut", {{10, 0}, {-10, 5}}, {{{10, 0}, {-10, 5}}}},
        {"east over 180", {{170, 10}, {-170, 20}}, {{{170, 10}, {180, 15}}, {{-180, 15}, {-170, 20}}}},
        {"west over 180", {{-165, 40}, {175, 0}}, {{{-165, 40}, {-180, 10}}, {{180, 10}, {175, 0}}}},
        {"there and back",
         {{170, 10}, {-170, 20}, {170, 30}},
         {{{170, 10}, {180, 15}}, {{-180, 15}, {-170, 20}, {-180, 25}}, {{180, 25}, {170, 30}}}},
        {"160 degrees east, no cut", {{-100, 0}, {60, 0}}, {{{-100, 0}, {60, 0}}}},
        {"half the world goes east", {{90, 0}, {-90, 10}}, {{{90, 0}, {180, 5}}, {{-180, 5}, {-90, 10}}}},
        {"half the world to 180", {{0, 0}, {180, 0}}, {{{0, 0}, {180, 0}}}},
        {"starting on the antimeridian", {{180, 0}, {-170, 10}}, {{{-180, 0}, {-170, 10}}}},
        {"through a hop on the antimeridian",
         {{170, 0}, {-180, 10}, {-170, 20}},
         {{{170, 0}, {180, 10}}, {{-180, 10}, {-170, 20}}}},
        {"repeated places dropped", {{1, 1}, {1, 1}, {2, 2}, {2, 2}}, {{{1, 1}, {2, 2}}}},
        {"one place", {{5, 5}, {5, 5}}, {}},
        {"no place", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(route_pieces(c.points), c.pieces) << c.name;
}

TEST(ExportRoute, PositionsBecomePointsOnTheEarth) {
    const struct {
        double latitude, longitude;
        std::optional<lon_lat> point;
    } cases[] = {
        {10, 200, lon_lat{-160, 10}},  {10, -190, lon_lat{170, 10}}, {10, 180, lon_lat{180, 10}},
        {10, -180, lon_lat{-180, 10}}, {90, 0, lon_lat{0, 90}},      {-90, 0, lon_lat{0, -90}},
        {90.01, 0, std::nullopt},      {-91, 0, std::nullopt},       {std::nan(""), 0, std::nullopt},
        {0, INFINITY, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lon_lat_of(place(c.latitude, c.longitude)), c.point) << c.latitude << " " << c.longitude;
}

TEST(ExportGeoJson, GeoJsonRouteOverThePacificIsAMultiLineString) {
    const auto entries = traces_of(
        {{"pacific",
          {located(10, 170), hop("lost", "192.0.2.200", 3), timeout(), located(20, -170), located(30, 170)}}});
    const json doc = json::parse(format_geojson(entries));
    // Three located hops and one route. The count must hold before index 3 is used, because
    // reading past the end of a const JSON array is undefined.
    ASSERT_EQ(doc["features"].size(), 4u);
    // The unplaced hop and the timeout don't break the line. Each crossing is halfway, so the cuts
    // lie at latitudes 15 and 25, and each piece starts again on the other side with the opposite
    // sign.
    EXPECT_EQ(doc["features"][3]["geometry"], json::parse(R"({"type":"MultiLineString","coordinates":[
        [[170,10],[180,15]], [[-180,15],[-170,20],[-180,25]], [[180,25],[170,30]]]})"));
    EXPECT_EQ(doc["features"][3]["properties"], json::parse(R"({"trace":1,"destination":"pacific"})"));
}

// ---- KML ----

const char* const read_kml = R"(import json, sys, xml.etree.ElementTree as ET
k = {'k': 'http://www.opengis.net/kml/2.2'}
root = ET.parse(sys.argv[1]).getroot()
folders = []
for folder in root.iterfind('k:Document/k:Folder', k):
    marks = []
    for pm in folder.iterfind('k:Placemark', k):
        data = {d.get('name'): d.findtext('k:value', namespaces=k) for d in pm.iterfind('k:ExtendedData/k:Data', k)}
        marks.append({'name': pm.findtext('k:name', namespaces=k), 'data': data,
                      'point': pm.findtext('k:Point/k:coordinates', namespaces=k),
                      'line': pm.findtext('k:LineString/k:coordinates', namespaces=k)})
    folders.append({'name': folder.findtext('k:name', namespaces=k), 'placemarks': marks})
print(json.dumps({'root': root.tag, 'folders': folders}))
)";

TEST_F(ExportTest, KmlReadsBackAsPlacemarksAndAPathInPython) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    const std::string kml = format_kml(awkward_traces());
    const json doc = python_reads(read_kml, kml);
    // A null marks an element that is absent, an empty string one that is present without text, as
    // for confidence. The route is the last placemark of its folder, bears the destination's name
    // and has no data. The CR in "cr\r\nlf" survives only if it was written as a character
    // reference, since XML parsers turn a raw CR LF into a single LF.
    const json expected = json::parse(R"({"root":"{http://www.opengis.net/kml/2.2}kml","folders":[
        {"name":"dest, \"x\"","placemarks":[
            {"name":"a,b","point":"4.892,52.373","line":null,
             "data":{"trace":"1","destination":"dest, \"x\"","ttl":"1","address":"192.0.2.1","rtt_ms":"1.5",
                     "location":"52.37 North, 4.89 East","source":"dns-loc","confidence":"","asn":""}},
            {"name":"192.0.2.4","point":"151.2,-33.9","line":null,
             "data":{"trace":"1","destination":"dest, \"x\"","ttl":"4","address":"192.0.2.4","rtt_ms":"0.061",
                     "location":"cr\r\nlf <&>","source":"hosts","confidence":"","asn":""}},
            {"name":"dest, \"x\"","point":null,"line":"4.892,52.373 151.2,-33.9","data":{}}]},
        {"name":"second","placemarks":[
            {"name":"bad\ufffd\ufffd","point":"-0.5,0","line":null,
             "data":{"trace":"2","destination":"second","ttl":"1","address":"198.51.100.7","rtt_ms":"12",
                     "location":"somewhere","source":"update","confidence":"","asn":""}}]}]})");
    EXPECT_EQ(doc, expected);
}

TEST_F(ExportTest, KmlIsWellFormedForXmllint) {
    if (std::string(HOPSCOPE_XMLLINT).empty()) GTEST_SKIP() << "xmllint is not installed (Debian libxml2-utils)";
    put_file("traces.kml", format_kml(awkward_traces()));
    // With `--noout` a well-formed document prints nothing, so any text here is a complaint. `run`
    // checks the exit code as well.
    EXPECT_EQ(run(std::string(HOPSCOPE_XMLLINT) + " --noout " + path("traces.kml")), "");
}

// ---- All formats ----

TEST(ExportFormats, EveryFormatIsTheSameUnderACommaDecimalLocale) {
    // The reference texts are made before the locale changes, from the same entries, so the locale
    // is the one difference between the two sets.
    const auto entries = awkward_traces();
    std::vector<std::string> in_c;
    for (const auto format : {export_format::csv, export_format::geojson, export_format::kml})
        in_c.push_back(format_export(format, entries));
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed; the bootstrap makes it with localedef";
    // Sets the C++ global locale too, because streams take theirs from it when they are
    // constructed, while the C functions follow `setlocale`. A formatter using either would show a
    // comma.
    const std::locale old = std::locale::global(std::locale("de_DE.UTF-8"));
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    std::vector<std::string> in_de;
    for (const auto format : {export_format::csv, export_format::geojson, export_format::kml})
        in_de.push_back(format_export(format, entries));
    // Both locales go back before the comparisons, so that neither these checks nor later tests
    // run under the German one.
    std::locale::global(old);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(in_de, in_c);
    // Equal texts could still be wrong in the same way, so one known number pattern is looked for
    // in each format.
    EXPECT_THAT(in_de[0], ::testing::HasSubstr(",1.5,52.373,4.892,"));
    EXPECT_THAT(in_de[1], ::testing::HasSubstr("\"coordinates\":[4.892,52.373]"));
    EXPECT_THAT(in_de[2], ::testing::HasSubstr("<coordinates>151.2,-33.9</coordinates>"));
}

TEST(ExportFormats, TheEntryPointTakesTheFormatsName) {
    const auto entries = traces_of({{"t", {located(1, 2), done()}}});
    // Names must match exactly: "CSV" in capitals and the near miss "json" give no text, just as
    // the empty name does. For the accepted ones the loop also checks that the format's own name
    // leads back to the same text.
    const struct {
        const char* name;
        std::optional<std::string> text;
    } cases[] = {
        {"csv", format_csv(entries)}, {"geojson", format_geojson(entries)},
        {"kml", format_kml(entries)}, {"CSV", std::nullopt},
        {"json", std::nullopt},       {"png", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_export(c.name, entries), c.text) << c.name;
        const std::optional<export_format> format = export_format_named(c.name);
        EXPECT_EQ(format.has_value(), c.text.has_value()) << c.name;
        if (format) {
            EXPECT_STREQ(export_format_name(*format), c.name);
        }
    }
}

// ---- Writing the file ----

// A program's store holding traces read from a trace file.
struct program {
    // The order of the members matters. The store is built from the four above it, so it must be
    // declared last, which also means it is destroyed first.
    view_state view;
    busy_state busy;
    table_resolver resolver;
    recording_sinks sinks;
    trace_store store{view, busy, resolver, sinks.sinks()};
    // The sinks exist before the store does, so their pointer back to it can be set only here.
    program() { sinks.store = &store; }
    // Builds each trace through the store's own calls, in the order name, begin, hops, finish. The
    // times are 0, 1000, 2000 us and so on, so the first trace has a real time of zero. A second
    // call would start the names at "t0" again.
    void traces(int count) {
        for (int i = 0; i < count; ++i) {
            store.append_trace_name("t" + std::to_string(i));
            store.begin_trace_build();
            hop_t h;
            h.name = "hop" + std::to_string(i);
            h.address = ip_address::from_octets(192, 0, 2, 1);
            h.rtt_us = 1000 * i;
            store.add_hop(std::move(h), false);
            store.finish_trace();
        }
    }
    std::string text(export_format format) const {
        std::string out;
        // Formats inside the visit and keeps only the text, so no reference to the store's entries
        // is held after it. A refused visit fails the test.
        EXPECT_TRUE(store.visit_entries([&](const std::vector<trace_entry>& e) { out = format_export(format, e); }));
        return out;
    }
};

TEST_F(ExportTest, AnExportReplacesTheFileWhole) {
    put_file("traces.csv", "an older and much longer text than the traces written over it, kept until the rename");
    program p;
    p.traces(2);
    // The three formats go to the same path in turn, so each write after the first replaces an
    // export of another format. It also shows that the format comes from the argument and not from
    // the file's extension.
    for (const auto format : {export_format::csv, export_format::geojson, export_format::kml}) {
        ASSERT_EQ(write_export_file(p.store, format, path("traces.csv")), trace_file_status::ok);
        EXPECT_EQ(slurp("traces.csv"), p.text(format)) << export_format_name(format);
        EXPECT_THAT(others({"traces.csv"}), IsEmpty());
    }
    // A missing folder is reported and not created.
    EXPECT_EQ(write_export_file(p.store, export_format::csv, path("no-such-folder/x.csv")),
              trace_file_status::cannot_write);
}

TEST_F(ExportTest, AnExportThatFailsPartWayLeavesTheOldFile) {
    put_file("traces.kml", "the old export");
    program p;
    // Enough traces for the KML to pass the limit of 100 bytes set below, so the failure comes
    // while the text is being written.
    p.traces(20);
    // Files may grow to 100 bytes only: the write fails part-way, as on a full disk.
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, since a process without
    // privileges could not raise it again to restore the old value.
    struct rlimit small = old_limit;
    small.rlim_cur = 100;
    // By default this signal ends the process when a file would pass the limit. Ignored, it lets
    // the write return an error that the export can report.
    const sighandler_t old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The status is kept and checked only after the limit and the handler are restored, so the
    // test's own output isn't held to 100 bytes.
    const trace_file_status status = write_export_file(p.store, export_format::kml, path("traces.kml"));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(status, trace_file_status::cannot_write);
    EXPECT_EQ(slurp("traces.kml"), "the old export");
    EXPECT_THAT(others({"traces.kml"}), IsEmpty());
}

TEST_F(ExportTest, NothingIsWrittenWhileATraceIsWritten) {
    put_file("traces.geojson", "kept");
    program p;
    p.traces(1);
    // Marks the store as in use by a writer until `end_writing`. An export asked for in between
    // must return `busy` at once and leave the existing file untouched.
    p.store.begin_writing();
    EXPECT_EQ(write_export_file(p.store, export_format::geojson, path("traces.geojson")), trace_file_status::busy);
    p.store.end_writing();
    EXPECT_EQ(slurp("traces.geojson"), "kept");
}

} // namespace
} // namespace hop::test
