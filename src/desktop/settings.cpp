#include "desktop/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "commands/command_ids.h"
#include "tracing/trace_engine.h"

namespace hop {

namespace {

// The highest port a UDP probes' range may start at: one port a flow above it.
constexpr std::int32_t highest_probe_port = 65535 - (max_flows - 1);

// Which values a setting may take, and where its default comes from.
enum class setting_range {
    on_off,               // 0 or 1; the default is the line's own
    window_width,         // 1 to the screens' total width; the default is the screen's width
    window_height,        // 1 to the screens' total height; the default is the screen's height
    column_width,         // 0 to the window's width; the default is default_output_column_width
    within_window_height, // 0 to the window's height; the default is the line's own
    probe_method,         // 0 to 2 (ICMP, UDP, TCP); the default is ICMP
    probe_port,           // 0 (the method's default) to the highest port a UDP range may start at
};

// One stored value: its name, its range, its defaults (for a file that lacks it, and for new
// settings, when there is no file of ours yet) and where it is held.
struct setting_line {
    const char* name;
    setting_range range;
    std::int32_t fallback;
    std::int32_t new_fallback;
    std::int32_t (*get)(const view_state&, const settings_t&);
    void (*put)(view_state&, settings_t&, std::int32_t);
};

template <shared_int options_t::*field>
constexpr setting_line option_line(const char* name, std::int32_t fallback) {
    return {name,
            setting_range::on_off,
            fallback,
            fallback,
            [](const view_state& v, const settings_t&) -> std::int32_t { return v.options.*field; },
            [](view_state& v, settings_t&, std::int32_t x) { v.options.*field = x; }};
}

// A switch held in settings_t.
template <std::int32_t settings_t::*field>
constexpr setting_line settings_switch_line(const char* name, std::int32_t fallback) {
    return {name,
            setting_range::on_off,
            fallback,
            fallback,
            [](const view_state&, const settings_t& s) -> std::int32_t { return s.*field; },
            [](view_state&, settings_t& s, std::int32_t x) { s.*field = x; }};
}

template <std::size_t column>
constexpr setting_line column_line() {
    return {output_column_settings[column],
            setting_range::column_width,
            0,
            0,
            [](const view_state&, const settings_t& s) { return s.output_column_widths[column]; },
            [](view_state&, settings_t& s, std::int32_t x) { s.output_column_widths[column] = x; }};
}

// Every value, in the order the file is written. The window size is settled before the other
// values, whose ranges may depend on it. A new value is one more line here: a switch
// option_line<&options_t::field>(name, default), a value held elsewhere a line with its range
// (within_window_height for a height inside the window, say) and where it is held.
constexpr auto setting_lines = std::to_array<setting_line>({
    {globe_mode_setting, setting_range::on_off, 0, 0,
     [](const view_state& v, const settings_t&) { return v.view.snapshot().globe_mode; },
     [](view_state& v, settings_t&, std::int32_t x) { v.view.update([x](view_t& w) { w.globe_mode = x; }); }},
    option_line<&options_t::show_cities>(display_cities_setting, 0),
    option_line<&options_t::use_loc_records>(rfc1876_setting, 1),
    option_line<&options_t::show_coastlines>(display_coastlines_setting, 1),
    option_line<&options_t::show_boundaries>(display_boundaries_setting, 1),
    option_line<&options_t::show_rivers>(display_rivers_setting, 1),
    {main_window_width_setting, setting_range::window_width, 0, 0,
     [](const view_state&, const settings_t& s) { return s.main_window_width; },
     [](view_state&, settings_t& s, std::int32_t x) { s.main_window_width = x; }},
    {main_window_height_setting, setting_range::window_height, 0, 0,
     [](const view_state&, const settings_t& s) { return s.main_window_height; },
     [](view_state&, settings_t& s, std::int32_t x) { s.main_window_height = x; }},
    column_line<0>(),
    column_line<1>(),
    column_line<2>(),
    column_line<3>(),
    {fast_mode_setting, setting_range::on_off, fast_mode_default, new_settings_fast_mode,
     [](const view_state&, const settings_t& s) { return s.fast_mode; },
     [](view_state&, settings_t& s, std::int32_t x) { s.fast_mode = x; }},
    settings_switch_line<&settings_t::fit_map>(fit_map_setting, 1),
    settings_switch_line<&settings_t::smooth_drawing>(smooth_drawing_setting, 1),
    {output_height_setting, setting_range::within_window_height, output_height, output_height,
     [](const view_state&, const settings_t& s) { return s.output_height; },
     [](view_state&, settings_t& s, std::int32_t x) { s.output_height = x; }},
    {probe_method_setting, setting_range::probe_method, 0, 0,
     [](const view_state&, const settings_t& s) { return s.probe_method; },
     [](view_state&, settings_t& s, std::int32_t x) { s.probe_method = x; }},
    {probe_port_setting, setting_range::probe_port, 0, 0,
     [](const view_state&, const settings_t& s) { return s.probe_port; },
     [](view_state&, settings_t& s, std::int32_t x) { s.probe_port = x; }},
});

// The room as the ranges use it: a total smaller than the default is the default, and no total
// at all (settings that were never loaded) no bound above.
screen_room usable(screen_room room) {
    const auto total = [](std::int32_t given, std::int32_t fallback) {
        return given > 0 ? std::max(given, fallback) : std::numeric_limits<std::int32_t>::max();
    };
    room.default_width = std::max(room.default_width, 1);
    room.default_height = std::max(room.default_height, 1);
    room.total_width = total(room.total_width, room.default_width);
    room.total_height = total(room.total_height, room.default_height);
    return room;
}

struct bounds {
    std::int32_t low;
    std::int32_t high;
    std::int32_t fallback;
};

// The range and default of `line`, given the room and the window size already settled.
bounds bounds_of(const setting_line& line, const screen_room& room, std::int32_t window_width,
                 std::int32_t window_height, bool new_settings) {
    switch (line.range) {
    case setting_range::on_off: return {0, 1, new_settings ? line.new_fallback : line.fallback};
    case setting_range::window_width: return {1, room.total_width, room.default_width};
    case setting_range::window_height: return {1, room.total_height, room.default_height};
    case setting_range::column_width: return {0, window_width, default_output_column_width(window_width)};
    case setting_range::within_window_height: return {0, window_height, std::min(line.fallback, window_height)};
    case setting_range::probe_method: return {0, static_cast<std::int32_t>(probe_method::tcp), 0};
    case setting_range::probe_port: return {0, highest_probe_port, 0};
    }
    return {0, 0, 0};
}

const setting_line& line_named(std::string_view name) {
    for (const setting_line& line : setting_lines)
        if (line.name == name) return line;
    return setting_lines.front(); // every caller names a line of the table
}

// Every value, within its range or its default, handed to `put` line by line; the window size
// first, as other ranges depend on it.
template <class Value, class Put>
void settle(const screen_room& given, bool new_settings, Value value, Put put) {
    const screen_room room = usable(given);
    std::int32_t width = 0;
    std::int32_t height = 0;
    const auto one = [&](const setting_line& line) {
        const bounds b = bounds_of(line, room, width, height, new_settings);
        const std::optional<std::int32_t> v = value(line);
        const std::int32_t settled = v && *v >= b.low && *v <= b.high ? *v : b.fallback;
        put(line, settled);
        return settled;
    };
    width = one(line_named(main_window_width_setting));
    height = one(line_named(main_window_height_setting));
    for (const setting_line& line : setting_lines)
        if (line.range != setting_range::window_width && line.range != setting_range::window_height) one(line);
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A name or group as the file spells it: "%XX" stands for the byte XX (the file writes a
// blank as "%20").
std::string unescaped(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The reverse: letters, digits and "-_." as they are, every other byte as "%XX".
std::string escaped(std::string_view s) {
    std::string out;
    for (const char c : s) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        if (plain) {
            out += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out;
}

// What is where the file is: its text, or why there is none to use.
settings_status read_text(const QString& file, settings_text& text) {
    text = {};
    if (file.isEmpty()) return settings_status::no_path;
    byte_buffer bytes;
    switch (read_file_bytes(file.toStdString(), settings_file_max, bytes)) {
    case file_status::ok: break;
    case file_status::missing: return settings_status::absent;
    case file_status::not_regular: return settings_status::not_regular;
    case file_status::too_large: return settings_status::too_large;
    case file_status::unreadable: return settings_status::unreadable;
    }
    text = parse_settings_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!text.ours) {
        text = {};
        return settings_status::not_ours;
    }
    return settings_status::ok;
}

} // namespace

QString settings_file_path(const QString& from_command_line) {
    if (!from_command_line.isEmpty()) return QFileInfo(from_command_line).absoluteFilePath();
    const QString from_env = qEnvironmentVariable("HOPSCOPE_CONFIG");
    if (!from_env.isEmpty()) return QFileInfo(from_env).absoluteFilePath();
    // Honours XDG_CONFIG_HOME, falling back to ~/.config.
    const QString config_dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config_dir.isEmpty()) return {};
    return config_dir + QStringLiteral("/hopscope/hopscope.conf");
}

probe_method_choice probing_of(const settings_t& settings) {
    probe_method_choice choice;
    if (settings.probe_method == static_cast<std::int32_t>(probe_method::udp)) choice.method = probe_method::udp;
    if (settings.probe_method == static_cast<std::int32_t>(probe_method::tcp)) choice.method = probe_method::tcp;
    if (choice.method != probe_method::icmp && settings.probe_port > 0 && settings.probe_port <= highest_probe_port)
        choice.port = settings.probe_port;
    return choice;
}

std::int32_t default_output_column_width(std::int32_t main_window_width) {
    return main_window_width > 205 ? (main_window_width - 205) / 4 : 0;
}

std::optional<std::int32_t> parse_setting_number(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > std::int64_t{1} << 31) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

settings_text parse_settings_text(std::string_view text) {
    settings_text out;
    bool in_group = false;
    bool seen_group = false;
    bool any_entry = false;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Where a line goes when it is not one of our values.
        std::string& keep = in_group ? out.other_in_group : seen_group ? out.other_groups : out.before_groups;
        if (line.empty()) continue;
        if (line.front() == ';' || line.front() == '#') {
            (keep += line) += '\n';
            continue;
        }
        // Bytes no text file of ours holds: a trace file or another binary file.
        for (const char c : line)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return {};
        any_entry = true;
        if (line.front() == '[') {
            if (line.back() != ']') return {};
            in_group = unescaped(line.substr(1, line.size() - 2)) == settings_group;
            out.has_group = out.has_group || in_group;
            seen_group = true;
            if (!in_group) (out.other_groups += line) += '\n';
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return {};
        const std::string_view name = trimmed(line.substr(0, equals));
        if (name.empty()) return {};
        const std::string key = unescaped(name);
        if (in_group) out.values[key] = std::string(trimmed(line.substr(equals + 1)));
        const bool ours = in_group && std::any_of(setting_lines.begin(), setting_lines.end(),
                                                  [&key](const setting_line& l) { return key == l.name; });
        if (!ours) (keep += line) += '\n';
    }
    out.ours = out.has_group || !any_entry;
    if (!out.ours) out.values.clear();
    return out;
}

void apply_settings_text(const settings_text& text, const screen_room& room, view_state& view, settings_t& settings) {
    settings.room = room;
    settle(
        room, !text.has_group,
        [&text](const setting_line& line) -> std::optional<std::int32_t> {
            const auto found = text.values.find(std::string_view(line.name));
            if (found == text.values.end()) return std::nullopt;
            return parse_setting_number(found->second);
        },
        [&](const setting_line& line, std::int32_t v) { line.put(view, settings, v); });
}

std::string format_settings_text(const view_state& view, const settings_t& settings, const settings_text& previous) {
    std::map<std::string_view, std::int32_t> settled;
    settle(
        settings.room, false, [&](const setting_line& line) { return std::optional(line.get(view, settings)); },
        [&settled](const setting_line& line, std::int32_t v) { settled[line.name] = v; });
    std::string out = "[";
    out += escaped(settings_group);
    out += "]\n";
    for (const setting_line& line : setting_lines) {
        out += escaped(line.name);
        out += '=';
        out += std::to_string(settled[line.name]);
        out += '\n';
    }
    out.insert(0, previous.before_groups);
    out += previous.other_in_group;
    out += previous.other_groups;
    return out;
}

std::string settings_message(settings_status status, const QString& file, bool saving) {
    const std::string path = file.toStdString();
    const std::string kept = saving ? ": the settings are not saved, and the file is kept as it is"
                                    : ": the default settings are used, and the file will not be written";
    switch (status) {
    case settings_status::ok:
    case settings_status::absent:
    case settings_status::no_path: return {};
    case settings_status::not_ours: return "File " + path + " is not a Hopscope settings file" + kept;
    case settings_status::not_regular: return "Settings file " + path + " is not a regular file" + kept;
    case settings_status::too_large: return too_large_message(path, settings_file_max) + kept;
    case settings_status::unreadable: return "Can't read the settings file " + path + kept;
    case settings_status::cannot_write: return "Can't write the settings file " + path;
    }
    return {};
}

void report_settings(settings_status status, const QString& file, bool saving) {
    const std::string message = settings_message(status, file, saving);
    if (!message.empty()) std::fprintf(stderr, "hopscope: %s\n", message.c_str());
}

settings_status load_settings(const QString& file, view_state& view, settings_t& settings, const screen_room& room) {
    settings_text text;
    const settings_status status = read_text(file, text);
    apply_settings_text(text, room, view, settings);
    return status;
}

settings_status load_settings(const QString& file, view_state& view, settings_t& settings,
                              std::int32_t full_screen_width, std::int32_t full_screen_height) {
    return load_settings(file, view, settings,
                         screen_room{full_screen_width, full_screen_height, full_screen_width, full_screen_height});
}

settings_status save_settings(const QString& file, const view_state& view, const settings_t& settings) {
    // What is there now decides, not what was there at the start: a file saved under this
    // name meanwhile (a trace, say) is kept too.
    settings_text text;
    const settings_status found = read_text(file, text);
    if (found != settings_status::ok && found != settings_status::absent) return found;
    // Nothing installs the file: the first save makes it, and its folder.
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return settings_status::cannot_write;
    const std::string out = format_settings_text(view, settings, text);
    QSaveFile save(file);
    if (!save.open(QIODevice::WriteOnly)) return settings_status::cannot_write;
    if (save.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size())) {
        save.cancelWriting();
        return settings_status::cannot_write;
    }
    return save.commit() ? settings_status::ok : settings_status::cannot_write;
}

void apply_menu_checks(menu_state& menu, const view_state& view) {
    const bool globe = view.view.snapshot().globe_mode == 1;
    menu.check_item(command_id::globe, globe);
    menu.check_item(command_id::flat_map, !globe);
    menu.check_item(command_id::cities, view.options.show_cities != 0);
    menu.check_item(command_id::boundaries, view.options.show_boundaries != 0);
    menu.check_item(command_id::coastlines, view.options.show_coastlines != 0);
    menu.check_item(command_id::rivers, view.options.show_rivers != 0);
    menu.check_item(command_id::loc_records, view.options.use_loc_records != 0);
}

} // namespace hop
