// Feeds arbitrary bytes, as one line without its newline, to both parsers of the probe
// helper's protocol. Whatever parses must come back from the formatter as the same line
// (every accepted line, a probe or a cancel, is in its one written form), and whatever is
// refused must be refused with a line the client can read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "probe/probe_protocol.h"

namespace {

std::string_view without_newline(const std::string& line) {
    if (line.empty() || line.back() != '\n') __builtin_trap();
    return std::string_view(line).substr(0, line.size() - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    const hop::parsed_request parsed = hop::parse_request(line);
    if (parsed.request) {
        if (without_newline(hop::format_request(*parsed.request)) != line) __builtin_trap();
    } else if (parsed.cancel) {
        if (without_newline(hop::format_cancel(*parsed.cancel)) != line) __builtin_trap();
    } else {
        const auto refusal = hop::parse_helper_line(without_newline(hop::format_refusal(parsed.refusal)));
        if (!refusal || refusal->what != hop::helper_line::type::refusal || refusal->refusal.id != parsed.refusal.id ||
            refusal->refusal.error != parsed.refusal.error)
            __builtin_trap();
    }

    if (const auto got = hop::parse_helper_line(line)) {
        std::string again;
        switch (got->what) {
        case hop::helper_line::type::answer: again = hop::format_answer(got->answer); break;
        case hop::helper_line::type::refusal: again = hop::format_refusal(got->refusal); break;
        case hop::helper_line::type::ready: again = hop::format_ready(); break;
        case hop::helper_line::type::fatal: again = hop::format_fatal(got->fatal_error); break;
        case hop::helper_line::type::setuid: again = hop::format_setuid_refusal(); break;
        }
        if (without_newline(again) != line) __builtin_trap();
    }
    return 0;
}
