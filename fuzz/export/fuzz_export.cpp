// The export writers over traces made from the bytes: any names (any bytes), positions of any
// value (beyond the poles, far past 180 degrees, not finite), timeouts and message rows.
// Whatever they hold, every export is valid UTF-8; the CSV has 13 fields in every record and
// gives each name back; the GeoJSON parses, gives each name back, and its every position is
// on the earth with no step of a route over 180 degrees of longitude; the KML holds no
// character XML cannot.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_rows.h"
#include "export/export_text.h"
#include "export/trace_export.h"

namespace {

using json = nlohmann::json;

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG, and libFuzzer
// records the abort as a crash with its input.
void check(bool ok) {
    if (!ok) std::abort();
}

class byte_reader {
public:
    byte_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ == size_; }
    // Past the end this gives 0 and does not move on, so a row cut short by the end of the input
    // is still completed, its missing numbers read as zeros.
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string text() {
        const std::size_t length = std::min<std::size_t>(byte() % 32, size_ - at_);
        std::string out(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return out;
    }
    // The eight bytes become the bit pattern of a double, which is how NaN, infinities and huge
    // values get into positions. memcpy makes the copy without breaking the aliasing rules.
    double number() {
        std::uint8_t b[8] = {};
        for (auto& x : b) x = byte();
        double d = 0;
        std::memcpy(&d, b, sizeof d);
        return d;
    }
    int small() { return static_cast<std::int16_t>(byte() | byte() << 8); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The traces the bytes describe, and the names of their hops in the order every format
// lists them (the CSV every probe's, the GeoJSON the located ones').
struct made_traces {
    std::vector<hop::trace_entry> entries;
    std::vector<std::string> csv_names, located_names;
};

made_traces make_traces(byte_reader& in) {
    made_traces made;
    // The empty link where the next row goes: the chain of the newest entry, later the next field
    // of its last row. Growing the vector moves the entries, so this is set again right after each
    // emplace_back.
    std::unique_ptr<hop::hop_t>* next = nullptr;
    std::vector<std::string> csv, located;
    while (!in.done()) {
        const int op = in.byte() % 6;
        // An input that does not begin with op 0 still gets a trace to hold its rows. A first byte
        // of 9 gives op 3: it opens a trace, then falls through and adds a timeout to it.
        if (op == 0 || next == nullptr) {
            made.entries.emplace_back();
            made.entries.back().name = in.text();
            next = &made.entries.back().chain;
            if (op == 0) continue;
        }
        auto row = std::make_unique<hop::hop_t>();
        row->kind = op == 3 ? hop::row_kind::timeout : op == 4 ? hop::row_kind::message : hop::row_kind::hop;
        row->name = in.text();
        row->address = hop::ip_address::from_octets(192, 0, 2, in.byte());
        row->rtt_us = in.small() * 1000 + in.byte();
        if (op == 2)
            row->position = hop::hop_position{{}, in.number(), in.number(), hop::location_source::hosts, in.text()};
        // Plain finite positions, which raw doubles seldom give: the first number lies within
        // about 109.2 either way (32768 / 300), the second within about 218.5, so both usable and
        // out-of-range values turn up.
        if (op == 5)
            row->position =
                hop::hop_position{{}, in.small() / 300.0, in.small() / 150.0, hop::location_source::networks, ""};
        if (row->kind == hop::row_kind::hop) {
            const std::string name = row->name.empty() ? hop::to_text(row->address) : row->name;
            made.csv_names.push_back(hop::valid_utf8(name));
            if (row->position && hop::lon_lat_of(*row->position)) made.located_names.push_back(hop::valid_utf8(name));
        } else if (row->kind == hop::row_kind::timeout) {
            made.csv_names.push_back("");
        }
        *next = std::move(row);
        next = &(*next)->next;
    }
    return made;
}

// The records of a CSV text as RFC 4180 reads them.
std::vector<std::vector<std::string>> read_csv(std::string_view text) {
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    std::size_t i = 0;
    while (i < text.size()) {
        // Taken anew on each pass, because adding a field or a record may move the strings.
        std::string& field = records.back().back();
        if (text[i] == '"' && field.empty()) {
            // Inside quotes, commas and line ends are plain text and a doubled quote stands for
            // one: "a""b" reads as a"b.
            for (++i;; ++i) {
                check(i < text.size()); // a quoted field is closed
                if (text[i] != '"') {
                    field += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            check(i == text.size() || text[i] == ',' || text[i] == '\r');
        } else if (text[i] == ',') {
            records.back().emplace_back();
            ++i;
        } else if (text[i] == '\r') {
            check(i + 1 < text.size() && text[i + 1] == '\n');
            i += 2;
            // The line end that closes the text starts no further record, so the count is the
            // header plus the rows.
            if (i < text.size()) records.emplace_back(1);
        } else {
            check(text[i] != '"' && text[i] != '\n');
            field += text[i++];
        }
    }
    return records;
}

bool on_earth(const json& position) {
    if (!position.is_array() || position.size() != 2) return false;
    const double lon = position[0].get<double>(), lat = position[1].get<double>();
    return lon >= -180.0 && lon <= 180.0 && lat >= -90.0 && lat <= 90.0;
}

void check_line(const json& line) {
    check(line.is_array() && line.size() >= 2);
    for (std::size_t i = 0; i < line.size(); ++i) {
        check(on_earth(line[i]));
        // A step from 170 to -170 differs by 340 and fails, so such a route has to come in parts,
        // each checked by itself.
        if (i > 0) check(std::fabs(line[i][0].get<double>() - line[i - 1][0].get<double>()) <= 180.0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    byte_reader in(data, size);
    const made_traces made = make_traces(in);

    const std::string csv = hop::format_csv(made.entries);
    check(hop::valid_utf8(csv) == csv);
    const auto records = read_csv(csv);
    check(records.size() == made.csv_names.size() + 1);
    for (std::size_t r = 0; r < records.size(); ++r) {
        check(records[r].size() == 13);
        if (r > 0) check(records[r][4] == made.csv_names[r - 1]);
    }

    const std::string geojson = hop::format_geojson(made.entries);
    check(hop::valid_utf8(geojson) == geojson);
    const json doc = json::parse(geojson, nullptr, false);
    check(!doc.is_discarded());
    std::vector<std::string> names;
    for (const json& feature : doc.at("features")) {
        const json& geometry = feature.at("geometry");
        const std::string type = geometry.at("type");
        if (type == "Point") {
            check(on_earth(geometry.at("coordinates")));
            names.push_back(feature.at("properties").at("name"));
        } else if (type == "LineString") {
            check_line(geometry.at("coordinates"));
        } else {
            check(type == "MultiLineString" && geometry.at("coordinates").size() >= 2);
            for (const json& line : geometry.at("coordinates")) check_line(line);
        }
    }
    // Compares order and count too, so a lost, repeated or swapped point fails.
    check(names == made.located_names);

    const std::string kml = hop::format_kml(made.entries);
    check(hop::valid_utf8(kml) == kml);
    // The cast matters where char is signed: bytes of 0x80 and above would be negative and fail.
    for (const char c : kml) check(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t');
    // These are the UTF-8 forms of U+FFFE and U+FFFF, valid UTF-8 that XML 1.0 still excludes.
    check(kml.find("\xEF\xBF\xBE") == std::string::npos && kml.find("\xEF\xBF\xBF") == std::string::npos);
    return 0;
}
