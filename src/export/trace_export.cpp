/*
 * Finds an export format by name and hands the entries to its writer, either to return the text or
 * to save the store's traces to a file.
 */
#include "export/trace_export.h"

namespace hop {

namespace {

// The lookup by name walks this list, so a new format belongs here as well as in the switches
// below.
constexpr export_format formats[] = {export_format::csv, export_format::geojson, export_format::kml};

} // namespace

std::optional<export_format> export_format_named(std::string_view name) {
    // The comparison is exact, so "CSV" finds nothing.
    for (const export_format format : formats)
        if (name == export_format_name(format)) return format;
    return std::nullopt;
}

const char* export_format_name(export_format format) {
    switch (format) {
    case export_format::csv: return "csv";
    case export_format::geojson: return "geojson";
    case export_format::kml: return "kml";
    }
    return "csv";
}

std::string format_export(export_format format, const std::vector<trace_entry>& entries) {
    switch (format) {
    case export_format::csv: return format_csv(entries);
    case export_format::geojson: return format_geojson(entries);
    case export_format::kml: return format_kml(entries);
    }
    return {};
}

std::optional<std::string> format_export(std::string_view name, const std::vector<trace_entry>& entries) {
    const std::optional<export_format> format = export_format_named(name);
    if (!format) return std::nullopt;
    return format_export(*format, entries);
}

trace_file_status write_export_file(const trace_store& store, export_format format, const std::string& path) {
    std::string text;
    // The text is built during the visit and the file written after it, so no entries are needed
    // while writing. A refused visit returns before the path is touched.
    if (!store.visit_entries([&](const std::vector<trace_entry>& entries) { text = format_export(format, entries); }))
        return trace_file_status::busy;
    return replace_file_text(path, text);
}

} // namespace hop
