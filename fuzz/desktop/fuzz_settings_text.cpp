// The settings file's reader. Whatever the bytes, every value read lies within its range, a
// text that is not ours gives no values, and what was read is a fixed point of the format:
// writing it and reading that back gives the same values, so the same text again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/settings.h"

namespace {

constexpr hop::screen_room room{1280, 1024, 2560, 1440};

struct held {
    hop::view_state view;
    hop::settings_t settings;
};

void check_ranges(const held& h) {
    const auto on_off = [](std::int32_t v) {
        if (v != 0 && v != 1) std::abort();
    };
    const hop::options_t& o = h.view.options;
    on_off(h.view.view.snapshot().globe_mode);
    on_off(o.show_cities);
    on_off(o.show_coastlines);
    on_off(o.show_boundaries);
    on_off(o.show_rivers);
    on_off(o.use_loc_records);
    on_off(h.settings.fast_mode);
    const hop::settings_t& s = h.settings;
    if (s.main_window_width < 1 || s.main_window_width > room.total_width) std::abort();
    if (s.main_window_height < 1 || s.main_window_height > room.total_height) std::abort();
    for (const std::int32_t w : s.output_column_widths)
        if (w < 0 || w > s.main_window_width) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const hop::settings_text text =
        hop::parse_settings_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!text.ours && !text.values.empty()) std::abort();
    held first;
    hop::apply_settings_text(text, room, first.view, first.settings);
    check_ranges(first);
    const std::string once = hop::format_settings_text(first.view, first.settings);

    const hop::settings_text again = hop::parse_settings_text(once);
    if (!again.ours || !again.has_group) std::abort();
    held second;
    hop::apply_settings_text(again, room, second.view, second.settings);
    check_ranges(second);
    if (hop::format_settings_text(second.view, second.settings) != once) std::abort();
    return 0;
}
