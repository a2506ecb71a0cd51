#include "app/headless_render.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "app/headless_trace.h"
#include "import/trace_import.h"
#include "location/hop_location.h"
#include "location/loc_record.h"
#include "location/location_table.h"
#include "map/city_loader.h"
#include "map/geometry.h"
#include "map/map_loader.h"
#include "render/drawing_objects.h"
#include "render/map_picture.h"
#include "setup/trace_setup.h"
#include "tracing/hop_name.h"
#include "tracing/trace_file.h"
#include "tracing/trace_store.h"

// Qt last, so its keyword macros never reach the headers above.

#include "platform/qt/picture_file.h"

namespace hop {

namespace {

// Messages of the loaders and of the zoom limit, for the terminal.
class stderr_notices final : public load_progress, public zoom_notices {
public:
    void progress_stage(std::string_view) override {}
    void progress_range(int, int) override {}
    void progress_step(int) override {}
    void show_error(std::string_view text) override {
        std::fprintf(stderr, "hopscope: %.*s\n", static_cast<int>(text.size()), text.data());
    }
    void show_zoom_error() override {
        std::fputs("hopscope: the map data for that zoom did not load; the zoom was cut back\n", stderr);
    }
};

// The built-in route: about ten hops around the world, with hops that share a place, one
// without a position (drawn at the hop before it) and two placed by DNS LOC records.
struct route_hop {
    const char* name;
    const char* address;
    double latitude, longitude; // degrees, north and east positive; NaN: no position known
    bool by_loc;
    int ms;
};

constexpr double unknown = std::numeric_limits<double>::quiet_NaN();

const route_hop test_route[] = {
    {"gw.home.example", "192.0.2.1", unknown, unknown, false, 1},
    {"edge1.sjc.example.net", "198.51.100.1", 37.34, -121.89, false, 9},
    {"core1.sjc.example.net", "198.51.100.2", 37.34, -121.89, false, 11},
    {"198.51.100.77", "198.51.100.77", unknown, unknown, false, 12},
    {"core2.iad.example.net", "198.51.100.9", 38.95, -77.45, false, 71},
    {"xe-0.lhr.example.net", "203.0.113.1", 51.47, -0.45, true, 142},
    {"ae-3.fra.example.net", "203.0.113.5", 50.11, 8.68, false, 151},
    {"msk-ix.example.org", "203.0.113.9", 55.76, 37.62, false, 189},
    {"tyo-gw.example.jp", "203.0.113.17", 35.68, 139.69, true, 260},
    {"syd-core.example.au", "203.0.113.33", -33.87, 151.21, false, 301},
    {"www.example.au", "203.0.113.34", -33.87, 151.21, false, 303},
};

// Answers LOC look-ups for the route's hops that are marked so.
class test_route_loc final : public loc_lookup {
public:
    std::optional<entry_t> get_loc(ip_address address, std::string& name) override {
        for (const route_hop& h : test_route) {
            if (!h.by_loc || name != h.name) continue;
            loc_rec rec;
            rec.status = 1;
            rec.latitude = h.latitude;
            rec.longitude = h.longitude;
            rec.name = h.name;
            return entry_from_loc(rec, address, name);
        }
        return std::nullopt;
    }
};

void run_test_route(view_state& view, render_map_picture& picture, store_sinks sinks) {
    location_table table;
    for (const route_hop& h : test_route) {
        if (h.by_loc || std::isnan(h.latitude)) continue;
        table.add_entry(h.address, h.name, std::abs(h.latitude), h.latitude < 0 ? south_word : north_word,
                        std::abs(h.longitude), h.longitude < 0 ? west_word : east_word);
    }
    view.options.use_loc_records = 1;
    location_resolver resolver(table, std::make_unique<test_route_loc>());
    const busy_state busy;
    trace_store store(view, busy, resolver, sinks);
    picture.set_trace_store(&store);
    store.begin_trace_build();
    store.append_trace_name("test route");
    for (const route_hop& h : test_route) {
        hop_t hop;
        hop.name = h.name;
        hop.address = parse_ip_address(h.address).value_or(ip_address{});
        hop.rtt_us = std::int64_t{h.ms} * 1000;
        store.add_hop(std::move(hop), false);
    }
    store.add_message(done_text, colour_blue, row_kind::done);
    store.finish_trace();
    picture.set_trace_store(nullptr); // the plotted trace is the store's, going with it
}

// Reads the trace file `open_file` and the results of `import_file` (either may be empty) into
// a store drawing into `picture`: each trace's route is drawn as it is read, the last one
// staying the plotted trace. The hops are located afresh from the caches (DNS LOC records
// first when `request.loc_records`, then its GeoIP and home). Gives the exit status.
int draw_trace_files(view_state& view, render_map_picture& picture, const std::string& open_file,
                     const std::string& import_file, const trace_options& request) {
    view.options.use_loc_records = request.loc_records ? 1 : 0;
    location_table table;
    load_headless_caches(table);
    const std::unique_ptr<hop_resolver> resolver = make_hop_resolver(table, headless_sources(request));
    row_printer silent(row_format::none);
    const busy_state busy;
    trace_store store(view, busy, *resolver, store_sinks{silent, silent, picture, silent});
    picture.set_trace_store(&store);
    // The hops are located many at once, as the desktop's Open does.
    int status = 0;
    if (!open_file.empty()) {
        const trace_file_status read = read_trace_file(store, open_file, trace_read_options{open_lookups_at_once});
        if (read != trace_file_status::ok) {
            std::fprintf(stderr, "hopscope: %s\n", trace_file_message(read, open_file).c_str());
            status = 1;
        }
    }
    if (status == 0 && !import_file.empty()) status = import_into(store, import_file);
    picture.set_trace_store(nullptr); // the plotted trace is the store's, going with it
    return status;
}

} // namespace

int run_headless_render(const render_options& o) {
    const std::optional<picture_format> format =
        o.picture_type.empty() ? picture_format_of(o.out) : picture_format_named(o.picture_type);
    if (!format) {
        std::fprintf(stderr,
                     "hopscope: can't tell how to write the picture %s: its name must end in .png, .jpg, .jpeg, "
                     ".svg or .pdf (or be - for PNG on standard output)\n",
                     o.out.c_str());
        return 2;
    }
    // With the picture on standard output, whatever else the mode prints (a trace's rows) goes
    // to standard error, so that the picture's bytes stay whole.
    int picture_fd = STDOUT_FILENO;
    if (o.out == "-") {
        std::fflush(stdout);
        picture_fd = ::dup(STDOUT_FILENO);
        if (picture_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            std::fprintf(stderr, "hopscope: can't write the picture to standard output\n");
            return 1;
        }
    }
    const headless_gui gui;

    auto view = std::make_unique<view_state>();
    auto maps = std::make_unique<map_layers>();
    map_canvas canvas;
    view->view.update([&o](view_t& v) {
        v.world_width = default_world_width;
        v.world_height = default_world_height;
        v.client_width = o.width;
        v.client_height = o.height;
        size_canvas(v, o.fit);
        update_globe_radius(v);
    });
    view->options.show_coastlines = o.coastlines ? 1 : 0;
    view->options.show_rivers = o.rivers ? 1 : 0;
    view->options.show_boundaries = o.boundaries ? 1 : 0;
    view->options.show_cities = o.cities ? 1 : 0;
    create_drawing_objects(canvas);

    stderr_notices notices;
    switch (load_map_data(*maps, view->view, notices)) {
    case map_load_status::loaded: break;
    case map_load_status::wrong_data:
        return 1; // "Wrong data in file ..." has named the file, whichever level it belongs to
    case map_load_status::no_low_level:
        std::fprintf(stderr, "hopscope: no map can be drawn without the Low level map files in %s\n",
                     maps_folder().c_str());
        return 1;
    }
    load_cities(*maps, view->view, notices);

    reset_view(view->view, notices);
    const zoom_cut cut = view->view.update([&o](view_t& v) {
        zoom_cut c = zoom_cut::none;
        if (o.globe) {
            v.globe_mode = 1;
            v.visible_width = v.world_width;
            v.visible_height = v.world_height;
        }
        if (o.zoom_window) {
            v.view_left = o.left;
            v.view_top = o.top;
            v.view_right = o.right;
            v.view_bottom = o.bottom;
            v.wraps = o.left > o.right ? 1 : 0;
            c = update_zoom(v);
            update_visible_extent(v);
        }
        if (o.rotate != 0) rotate_view(v, o.rotate);
        return c;
    });
    tell_zoom_cut(cut, notices);

    const std::unique_ptr<picture_file> image = picture_file::make(o.width, o.height);
    if (!image) {
        std::fprintf(stderr, "hopscope: no memory for a picture of %dx%d\n", o.width, o.height);
        return 1;
    }
    int status = 0;
    {
        canvas.draw_dc = &image->surface();
        render_map_picture picture(*maps, *view, canvas);
        picture.redraw_map();
        if (o.test_route) {
            row_printer silent(row_format::none);
            run_test_route(*view, picture, store_sinks{silent, silent, picture, silent});
        }
        if (!o.trace.host.empty()) status = trace_and_print(*view, picture, o.trace);
        if (!o.open_file.empty() || !o.import_file.empty())
            status = draw_trace_files(*view, picture, o.open_file, o.import_file, o.trace);
        canvas.draw_dc = nullptr;
    }
    if (status != 0) return status;
    std::fflush(stdout);
    if (!image->save(o.out, *format, picture_fd)) {
        std::fprintf(stderr, "hopscope: can't write the picture to %s\n", o.out.c_str());
        return 1;
    }
    return 0;
}

} // namespace hop
