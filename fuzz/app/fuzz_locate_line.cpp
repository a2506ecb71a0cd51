// The lines of `hopscope --locate -` come from standard input, so they may hold anything.
// Whatever the bytes: a line reads as a request or gives a message, never both and never
// neither; a request's address writes back to a text that reads to the same address, its name
// holds no blank, its round trip is unknown or within 0..600000 ms; and the error object a
// message makes is one line of valid JSON (bytes of the line that are not UTF-8 replaced).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/headless_locate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const hop::locate_line line = hop::read_locate_line(text);
    if (line.request.has_value() == !line.error.empty()) std::abort();
    if (!line.request) {
        const std::string json = hop::locate_error_json(7, line.error);
        if (json.find('\n') != std::string::npos) std::abort();
        const auto parsed = nlohmann::json::parse(json, nullptr, false);
        if (parsed.is_discarded() || parsed["line"] != 7) std::abort();
        if (!parsed["message"].is_string()) std::abort();
        return 0;
    }
    const hop::locate_request& r = *line.request;
    const std::string back = hop::to_text(r.address);
    const auto again = r.address.is_v6() ? hop::parse_ip6_address(back) : hop::parse_ip_address(back);
    if (!again || !(*again == r.address)) std::abort();
    if (r.name && r.name->find_first_of(" \t\r") != std::string::npos) std::abort();
    if (r.rtt_us < -1 || r.rtt_us > 600000LL * 1000) std::abort();
    return 0;
}
