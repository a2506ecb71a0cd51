// The trace list's filter from any text a user could type or paste: every term has a field
// and a text of lower-case bytes with no blank, and the filter answers for every entry of a
// small list (with and without hops) without reading outside it.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "export/trace_filter.h"

namespace {

std::vector<hop::trace_entry> entries() {
    std::vector<hop::trace_entry> list;
    for (const char* name : {"probe-6001>far.hop.test", "probe->", "example.net", ""}) {
        hop::trace_entry entry;
        entry.name = name;
        if (*name != '\0' && name[0] != 'e') {
            entry.chain = std::make_unique<hop::hop_t>();
            entry.chain->position.emplace();
            entry.chain->position->text = "   47.37° North,     8.55° East";
            entry.chain->next = std::make_unique<hop::hop_t>();
            entry.chain->next->kind = hop::row_kind::timeout;
        }
        list.push_back(std::move(entry));
    }
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<hop::trace_entry> list = entries();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<hop::filter_term> terms = hop::parse_trace_filter(text);
    for (const hop::filter_term& term : terms) {
        if (term.text.empty() || term.text.size() > size) std::abort();
        for (const char c : term.text)
            if (c == ' ' || std::tolower(static_cast<unsigned char>(c)) != static_cast<unsigned char>(c)) std::abort();
    }
    if (hop::filter_entries(terms, list).size() != list.size()) std::abort();
    return 0;
}
