/*
 * Gathers traces and writes them as one text export file. With a host, trace_and_print runs the
 * trace and calls back with its store; otherwise a store is built here and filled from the trace
 * file and then the import file, as far as these are given. Both ways end in write_export, which
 * prints the reason of a failure and turns the file status into 0 or 1.
 */
#include "app/headless_export.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "app/headless_trace.h"
#include "export/trace_export.h"
#include "location/location_table.h"
#include "map/view_state.h"
#include "setup/trace_setup.h"
#include "tracing/hop_resolver.h"
#include "tracing/trace_file.h"
#include "tracing/trace_store.h"

namespace hop {

namespace {

int write_export(const trace_store& store, export_format format, const std::string& path) {
    const trace_file_status status = write_export_file(store, format, path);
    if (status == trace_file_status::ok) return 0;
    std::fprintf(stderr, "hopscope: %s\n", trace_file_message(status, path).c_str());
    return 1;
}

} // namespace

int run_headless_export(const command_line& line) {
    const std::optional<export_format> format = export_format_named(line.exports.format);
    // Refused before any trace or read, so no work is done for a format that cannot be written.
    if (!format) return usage_error("--export " + line.exports.format + " is a picture, written with Qt");
    const render_options& r = line.render;
    auto view = std::make_unique<view_state>();
    no_picture picture;
    if (!line.trace.host.empty())
        return trace_and_print(*view, picture, line.trace,
                               [&](trace_store& store) { return write_export(store, *format, line.exports.output); });

    view->options.use_loc_records = line.trace.loc_records ? 1 : 0;
    // Declared before the resolver and the store, so it is destroyed after them.
    location_table table;
    load_headless_caches(table);
    const std::unique_ptr<hop_resolver> resolver = make_hop_resolver(table, headless_sources(line.trace));
    row_printer silent(row_format::none);
    const busy_state busy;
    trace_store store(*view, busy, *resolver, store_sinks{silent, silent, picture, silent});
    if (!r.open_file.empty()) {
        const trace_file_status read = read_trace_file(store, r.open_file);
        if (read != trace_file_status::ok) {
            std::fprintf(stderr, "hopscope: %s\n", trace_file_message(read, r.open_file).c_str());
            return 1;
        }
    }
    if (!r.import_file.empty()) {
        // A status other than 0 ends the run before the export file is written.
        if (const int status = import_into(store, r.import_file); status != 0) return status;
    }
    return write_export(store, *format, line.exports.output);
}

} // namespace hop
