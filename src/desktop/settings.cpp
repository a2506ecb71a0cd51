#include "desktop/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <limits>
#include <optional>

#include "commands/command_ids.h"
#include "tracing/trace_engine.h"

namespace hop {

namespace {

bool in_int32(qlonglong v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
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

std::int32_t default_output_column_width(std::int32_t main_window_width) {
    const std::uint32_t share = (static_cast<std::uint32_t>(main_window_width) - 205u) / 4u;
    return static_cast<std::int32_t>(share);
}

std::int32_t read_setting(QSettings& store, const char* name, std::int32_t fallback) {
    const QVariant value = store.value(QLatin1String(name));
    if (!value.isValid()) return fallback;
    switch (value.typeId()) {
    case QMetaType::QString: // what an INI file gives back for a plain value
    case QMetaType::QByteArray:
    case QMetaType::Int: // what a value set through this same object still is
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        // Only a whole decimal number in the 32-bit range counts.
        bool ok = false;
        const qlonglong v = value.toString().toLongLong(&ok, 10);
        return ok && in_int32(v) ? static_cast<std::int32_t>(v) : fallback;
    }
    default:
        // Lists, booleans, reals and the @Variant values of other types are no 32-bit number.
        return fallback;
    }
}

void load_settings(const QString& file, view_state& view, settings_t& settings, std::int32_t full_screen_width,
                   std::int32_t full_screen_height) {
    // A missing or unreadable file reads as an empty one, and no file at all (no home folder
    // to find it in) likewise: every value takes its default.
    std::optional<QSettings> store;
    if (!file.isEmpty()) {
        store.emplace(file, QSettings::IniFormat);
        store->beginGroup(QLatin1String(settings_group));
    }
    const auto read = [&store](const char* name, std::int32_t fallback) {
        return store ? read_setting(*store, name, fallback) : fallback;
    };

    settings.main_window_width = read(main_window_width_setting, full_screen_width);
    settings.main_window_height = read(main_window_height_setting, full_screen_height);
    const std::int32_t column_default = default_output_column_width(settings.main_window_width);
    for (std::size_t i = 0; i < output_column_settings.size(); ++i) {
        settings.output_column_widths[i] = read(output_column_settings[i], column_default);
    }
    const std::int32_t globe_mode = read(globe_mode_setting, 0);
    view.view.update([globe_mode](view_t& v) { v.globe_mode = globe_mode; });
    view.options.show_cities = read(display_cities_setting, 0);
    view.options.show_coastlines = read(display_coastlines_setting, 1);
    view.options.show_boundaries = read(display_boundaries_setting, 1);
    view.options.show_rivers = read(display_rivers_setting, 1);
    view.options.use_loc_records = read(rfc1876_setting, 1);
    settings.fast_mode = read(fast_mode_setting, fast_mode_default);
    settings.output_height = read(output_height_setting, output_height);
}

bool save_settings(const QString& file, const view_state& view, const settings_t& settings) {
    if (file.isEmpty()) return false;
    // Nothing installs the file: the first save makes it, and its folder.
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;

    QSettings store(file, QSettings::IniFormat);
    store.beginGroup(QLatin1String(settings_group));
    const auto put = [&store](const char* name, std::int32_t v) { store.setValue(QLatin1String(name), v); };
    put(globe_mode_setting, view.view.snapshot().globe_mode);
    put(display_cities_setting, view.options.show_cities);
    put(rfc1876_setting, view.options.use_loc_records);
    put(display_coastlines_setting, view.options.show_coastlines);
    put(display_boundaries_setting, view.options.show_boundaries);
    put(display_rivers_setting, view.options.show_rivers);
    put(main_window_width_setting, settings.main_window_width);
    put(main_window_height_setting, settings.main_window_height);
    for (std::size_t i = 0; i < output_column_settings.size(); ++i) {
        put(output_column_settings[i], settings.output_column_widths[i]);
    }
    put(fast_mode_setting, settings.fast_mode);
    put(output_height_setting, settings.output_height);
    store.endGroup();
    store.sync();
    return store.status() == QSettings::NoError;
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
