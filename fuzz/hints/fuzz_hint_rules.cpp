// The rules and places files of the router-name hints come from the user's data folder, so
// they may hold anything. Whatever the bytes: every message names the file and a line that is
// in the text, the lines read give only positions on the globe, and a look-up of any name,
// the text itself included, ends with a position in range or none.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hints/name_hints.h"

namespace {

void check_messages(const std::vector<std::string>& messages, std::string_view text) {
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const std::string& m : messages) {
        if (m.rfind("f.txt:", 0) != 0) std::abort();
        const std::size_t line = std::strtoul(m.c_str() + 6, nullptr, 10);
        if (line < 1 || line > lines) std::abort();
    }
}

void check_hint(const hop::hint_table& t, std::string_view name) {
    const auto hint = t.hint_for(name);
    if (!hint) return;
    if (!(hint->latitude >= -90 && hint->latitude <= 90 && hint->longitude >= -180 && hint->longitude <= 180))
        std::abort();
    if (hint->place.empty() || hint->rule.empty() || name.find(hint->label) == std::string_view::npos) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    hop::hint_table t;
    check_messages(t.read_places(text, "f.txt"), text);
    check_messages(t.read_rules(text, "f.txt"), text);
    for (const char* name : {"ae-5.r24.londen12.uk.bb.gin.ntt.net", "ldn-bb2-link.ip.twelve99.net",
                             "xe-1.core2.fra3.example.net", "r1.lon2.example.net", "a.b.c.d.e.f.g.h.i"})
        check_hint(t, name);
    check_hint(t, text.substr(0, 300));
    return 0;
}
