// The three cache file readers. The first byte chooses the reader (its value modulo 3:
// update, hosts, networks); the rest is the file. The same bytes are also read in pieces (of
// 1 to 64 bytes, from the first byte too), as the file readers read them, and must give the
// same table, progress and messages.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "location/cache_readers.h"
#include "location/location_text.h"

namespace {

struct recording_ui final : hop::load_progress {
    std::vector<std::string> messages;
    long steps = 0;
    void progress_stage(std::string_view) override {}
    void progress_range(int, int) override {}
    void progress_step(int n) override { steps += n; }
    void show_error(std::string_view text) override { messages.emplace_back(text); }
};

const char* const probes[] = {"192.0.2.1", "10.1.2.3", "0.0.0.0", "255.255.255.255", "1.2.3.4", "10.0.0.1"};

// What the table answers for the probe addresses, as text.
std::string answers(const hop::location_table& table) {
    std::string out = std::to_string(table.size());
    for (const char* address : probes) {
        const hop::entry_t* e = table.find_entry(address);
        if (e == nullptr) {
            out += "|-";
            continue;
        }
        // Whatever was stored must lie on the earth and format within the limit.
        const double lat = e->latitude, lon = e->longitude;
        if (!(lat >= 0 && lat <= 90 && lon >= 0 && lon <= 180)) std::abort();
        if (hop::location_text_length(*e) > hop::max_location_text) std::abort();
        out += "|" + std::string(e->name) + " " + std::to_string(lat) + e->lat_hemisphere + " " + std::to_string(lon) +
               e->lon_hemisphere;
    }
    return out;
}

class pieces final : public hop::text_input {
public:
    pieces(const char* text, std::size_t size, std::size_t piece) : text_(text), size_(size), piece_(piece) {}
    std::size_t read_some(char* to, std::size_t n) override {
        const std::size_t k = std::min({n, piece_, size_ - at_});
        std::memcpy(to, text_ + at_, k);
        at_ += k;
        return k;
    }

private:
    const char* text_;
    std::size_t size_, piece_, at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int which = data[0] % 3;
    const std::size_t piece = 1 + (data[0] / 3) % 64;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    const std::string file = "cache";

    hop::location_table whole;
    recording_ui whole_ui;
    switch (which) {
    case 0: hop::load_update_cache_buffer(whole, text, length, whole_ui, file); break;
    case 1: hop::load_hosts_cache_buffer(whole, text, length, whole_ui, file); break;
    default: hop::load_networks_cache_buffer(whole, text, length, whole_ui, file); break;
    }
    if (whole_ui.messages.size() > 1) std::abort(); // at most one message about skipped lines

    hop::location_table in_pieces;
    recording_ui pieces_ui;
    pieces input(text, length, piece);
    hop::text_scanner scanner(input, piece);
    hop::read_cache_text(which == 0   ? hop::cache_file::update
                         : which == 1 ? hop::cache_file::hosts
                                      : hop::cache_file::networks,
                         in_pieces, scanner, file, pieces_ui);
    if (answers(whole) != answers(in_pieces) || whole_ui.steps != pieces_ui.steps ||
        whole_ui.messages != pieces_ui.messages)
        std::abort();
    return 0;
}
