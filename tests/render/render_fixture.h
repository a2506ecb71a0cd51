#pragma once
// Small views, map levels, cities and traces for the renderer tests.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../map/view_fixture.h"
#include "map/geometry.h"
#include "map/map_layers.h"
#include "map/projection.h"
#include "map/view_state.h"
#include "render/drawing_objects.h"
#include "render/map_canvas.h"
#include "tracing/trace_types.h"

namespace hop::test {

// What the renderers draw from, held together for a test: the view and the options (the base),
// the map data, the pens, and the plotted trace (none unless the test sets one).
struct render_state : view_state {
    map_layers maps;
    map_canvas canvas;
    const trace_t* trace = nullptr;
};

// The whole world in a client area of the given size, with every feature switched on and
// cities off, as the map window leaves it after a size event.
inline std::unique_ptr<render_state> make_view(int client_width, int client_height, bool globe) {
    auto v = std::make_unique<render_state>();
    v->view.update([&](view_t& view) { view = sized_view(client_width, client_height, globe ? 1 : 0); });
    v->options.show_coastlines = 1;
    v->options.show_rivers = 1;
    v->options.show_boundaries = 1;
    create_drawing_objects(v->canvas);
    return v;
}

// Changes the view as one change, as the program's threads do.
template <class F>
void change(view_state& v, F&& fn) {
    v.view.update([&](view_t& view) { fn(view); });
}

// The projection the renderers would draw the view with now.
inline projection proj(const view_state& v) { return projection_of(v.view.snapshot()); }

// Sets the visible window (world units) and the zoom it gives.
inline void set_window(view_state& v, int left, int top, int right, int bottom, int wraps = 0) {
    change(v, [&](view_t& view) {
        set_window(view, left, top, right, bottom, wraps);
        update_zoom(view);
    });
}

// A map level of N by N cells of S units with the polylines added to it.
class level_builder {
public:
    explicit level_builder(int n, int s = 256) : n_(n), s_(s), cells_(static_cast<std::size_t>(n) * n) {}

    // A polyline of (east, north) byte pairs in cell (i, j): column i from the west, row j from the south.
    level_builder& add(int i, int j, std::vector<std::pair<int, int>> points) {
        cells_[static_cast<std::size_t>(i) * n_ + j].push_back(std::move(points));
        return *this;
    }

    // A polyline given in degrees (longitude, latitude); every point must fall in the cell of
    // the first one.
    level_builder& add_degrees(std::vector<std::pair<double, double>> points) {
        const double units = static_cast<double>(n_) * s_;
        auto cell_of = [&](double lon, double lat) {
            const double u = (lon + 180) / 360 * units, v = (lat + 90) / 180 * units;
            return std::pair<int, int>(static_cast<int>(u) / s_, static_cast<int>(v) / s_);
        };
        const auto [i, j] = cell_of(points.front().first, points.front().second);
        std::vector<std::pair<int, int>> bytes;
        for (auto [lon, lat] : points) {
            const double u = (lon + 180) / 360 * units, v = (lat + 90) / 180 * units;
            bytes.emplace_back(static_cast<int>(u) - i * s_, static_cast<int>(v) - j * s_);
        }
        return add(i, j, std::move(bytes));
    }

    map_level build() const {
        map_level level;
        level.grid_size = n_;
        level.cell_size = s_;
        level.point_starts.push_back(0);
        for (const auto& cell : cells_) {
            level.cell_starts.push_back(static_cast<std::uint32_t>(level.point_starts.size() - 1));
            for (const auto& p : cell) {
                for (auto [e, nn] : p) {
                    level.point_store.push_back(static_cast<std::uint8_t>(e));
                    level.point_store.push_back(static_cast<std::uint8_t>(nn));
                }
                level.point_starts.push_back(static_cast<std::uint32_t>(level.point_store.size()));
            }
        }
        level.cell_starts.push_back(static_cast<std::uint32_t>(level.point_starts.size() - 1));
        return level;
    }

private:
    int n_, s_;
    std::vector<std::vector<std::vector<std::pair<int, int>>>> cells_;
};

// Owns a chain of cities.
struct city_list {
    std::vector<std::unique_ptr<city_t>> cities;
    city_t* add(std::string name, double longitude, double latitude) {
        auto c = std::make_unique<city_t>();
        c->name = std::move(name);
        c->longitude = longitude;
        c->latitude = latitude;
        const map_position p = position_from_degrees(longitude, latitude);
        c->x = p.x;
        c->y = p.y;
        if (!cities.empty()) cities.back()->next = c.get();
        cities.push_back(std::move(c));
        return cities.front().get();
    }
    city_t* first() const { return cities.empty() ? nullptr : cities.front().get(); }
};

// A plotted trace built place by place: each place a list of (text, longitude, latitude).
struct label_def {
    std::string text;
    double longitude = 0, latitude = 0;
    int by_loc = 0;
};

inline std::unique_ptr<trace_t> make_trace(const std::vector<std::vector<label_def>>& places,
                                           const std::vector<int>& fan_starts = {}) {
    auto trace = std::make_unique<trace_t>();
    std::unique_ptr<place_t>* next_place = &trace->places;
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto place = std::make_unique<place_t>();
        place->count = static_cast<std::int32_t>(places[i].size());
        place->fan_start = i < fan_starts.size() ? fan_starts[i] : 0;
        std::unique_ptr<label_t>* next_label = &place->labels;
        for (const label_def& s : places[i]) {
            auto label = std::make_unique<label_t>();
            label->text = s.text;
            const map_position p = position_from_degrees(s.longitude, s.latitude);
            label->x = p.x;
            label->y = p.y;
            label->by_loc = s.by_loc;
            *next_label = std::move(label);
            next_label = &(*next_label)->next;
        }
        *next_place = std::move(place);
        next_place = &(*next_place)->next;
    }
    return trace;
}

} // namespace hop::test
