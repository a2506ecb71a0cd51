#pragma once
// View geometry: conversions between map positions, world units, flat-canvas pixels and
// globe-screen pixels; turning, panning, zoom limits and the choice of detail level; and the
// small vector toolkit used to draw route arcs over the globe.
//
// Every operation takes the view (the plain value view_t) it reads or changes; code that holds
// the shared view runs them on a snapshot, or inside shared_view::update. "Round" means add
// 0.5 and truncate toward zero. W, H and R below are world_width, world_height and
// globe_radius.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/truncate.h"
#include "map/view_state.h"

namespace hop {

// Upper zoom of the Low, Medium and High levels, then the absolute limit; indexed by
// zoom_limit_level.
inline constexpr std::array<double, 4> zoom_table{4.0, 64.0, 256.0, 64000.0};

// The globe's own angle scale: a world width is 6.28 radians of longitude and half a world
// height 1.57 radians of latitude. Deliberately not 2 pi and pi / 2: the globe has always been
// drawn, read back and turned by these figures, and the pictures, the pixel read-out and the
// automatic rotation's steps must stay as they were. (A full world width thus spans a little
// less than a whole turn.)
inline constexpr double globe_full_turn = 6.28;
inline constexpr double globe_quarter_turn = 1.57;
// Half and whole turns used to place a pixel beyond the globe's limb, at the precision that
// part of the read-out has always used (they must agree with its figures, not with pi).
inline constexpr double limb_half_turn = 3.14159265;
inline constexpr double limb_full_turn = 6.2831853;

inline constexpr const char* zoom_limit_text = "Can't zoom in any further";

// Why update_zoom cut a zoom back, if it did.
enum class zoom_cut {
    none,
    at_limit,      // all levels loaded and the zoom passed the last entry: "Can't zoom in any further"
    level_missing, // the next level of map data did not load: the missing-maps notice
};

// What update_zoom tells the user when it cuts a zoom back.
class zoom_notices {
public:
    virtual ~zoom_notices() = default;
    // A message box captioned "Hopscope" with an OK button; returns once it is closed.
    virtual void show_error(std::string_view text) = 0;
    // The modal "Zoom Error" dialog about missing map detail; returns once it is closed.
    virtual void show_zoom_error() = 0;
};

// A corner of a zoom rectangle: client pixels or world units, as the caller uses it.
struct point_t {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const point_t&, const point_t&) = default;
};

// ---- Degrees and world units ----

struct degrees_t {
    double longitude = 0; // magnitude
    char east_west = 'E'; // 'E' when the signed longitude is zero or positive, else 'W'
    double latitude = 0;  // magnitude
    char north_south = 'N';
};

// Longitude = x / (W / 360) - 180, latitude = 90 - y / (H / 180), split into magnitude and letter.
degrees_t world_to_degrees(double x, double y, const view_t& view);

// x * W / 65536 and y * H / 65536, as reals.
void position_to_world(std::int32_t px, std::int32_t py, double& x, double& y, const view_t& view);

// ---- Flat map ----

// x = x + delta, then one correction: above W subtract W, below 0 add W (W itself is kept).
void wrap_x(std::int32_t& x, std::int32_t delta, const view_t& view);
void wrap_x_real(double& x, std::int32_t delta, const view_t& view);

// World units to flat-canvas pixels (reals); a point west of view_left is carried one W east.
void world_to_canvas(double& x, double& y, const view_t& view);

// The flat drawing's size in pixels: canvas_width by canvas_height, or W by H where those are 0.
std::int32_t canvas_pixels_x(const view_t& view);
std::int32_t canvas_pixels_y(const view_t& view);
// Sets the drawing's size from the client size: with `fit`, the world scaled to fill the
// client area's width or height, keeping its shape (rounded, at least one pixel each way);
// without, W by H.
void size_canvas(view_t& view, bool fit);
// The part of the client area the flat drawing covers, in pixels: the client size, cut to
// the drawing where the window is larger.
std::int32_t drawn_width(const view_t& view);
std::int32_t drawn_height(const view_t& view);

// canvas width / span_x and canvas height / span_y of the visible window, span_x counting the wrap.
struct canvas_scales {
    double sx = 0;
    double sy = 0;
};
canvas_scales window_scales(const view_t& view);

// world_to_canvas with the window's scales worked out once, for drawing many points.
inline void world_to_canvas(double& x, double& y, const view_t& view, canvas_scales s) {
    double cx = x - view.view_left;
    if (cx < 0) cx += view.world_width;
    x = cx * s.sx;
    y = (y - view.view_top) * s.sy;
}
// Map position to flat-canvas pixels, rounded.
void position_to_canvas(std::int32_t& x, std::int32_t& y, const view_t& view);
// Flat-canvas pixel to world units, rounded; an x past W is carried back by W.
void canvas_to_world(std::int32_t& x, std::int32_t& y, const view_t& view);

// ---- Globe ----
// The globe's centre is the pixel (client_width / 2, client_height / 2), integer division.

// A world point already carried by the turn to globe-screen pixels. Returns 1 and the point
// when W/4 < x < 3W/4, else 0 and leaves the point unchanged.
int world_to_globe(double& x, double& y, const view_t& view);
// A globe-screen pixel to world units of the turned globe. Returns 1 on the disc (rim
// included), 0 beyond the limb; gives a point in both cases (arcsine arguments are clamped
// to -1..1, so a pixel far outside still gives a finite point).
int globe_to_world(std::int32_t& x, std::int32_t& y, const view_t& view);
// R = client_width / 3, or client_height / 3 when 2R would not fit the height.
void update_globe_radius(view_t& view);

// ---- Turning and panning ----

// Turns the view east by delta world units; view_left/right and lon_offset move together.
void rotate_view(view_t& view, std::int32_t delta);
// Moves the view up by delta world units (lat_offset += delta); nothing is wrapped.
void shift_view(view_t& view, std::int32_t delta);

// ---- Zoom ----

// zoom = trunc(W / span_x * H / span_y); above zoom_table[zoom_limit_level] the zoom is cut
// to the limit and the window shrunk to that zoom from its top-left. Returns why it was cut,
// for tell_zoom_cut once the view is no longer held.
zoom_cut update_zoom(view_t& view);
// Tells the user why the zoom was cut back: show_error("Can't zoom in any further") at the
// absolute limit, show_zoom_error when a level is missing; nothing for zoom_cut::none.
void tell_zoom_cut(zoom_cut cut, zoom_notices& notices);
// update_zoom on the shared view as one change, then tell_zoom_cut outside its lock.
void update_zoom(shared_view& view, zoom_notices& notices);
// detail_level = first level whose upper zoom is not below zoom (2 past 256).
void choose_detail_level(view_t& view);
// The flat map's detail_level as an index into the three levels (values outside 0..2 are
// held at the nearest level).
std::size_t detail_index(const view_t& view);
// Keep a rectangle at the world's aspect ratio: height from width, or width from height.
void fit_height(point_t p, point_t& q, const view_t& view);
void fit_width(point_t p, point_t& q, const view_t& view);
// Keep the moving corner q inside the drawing (coordinates read as 16-bit signed): the client
// area on the globe, the part of it the flat drawing covers on the flat map. Past the left or
// right edge x stops there and the height follows; past the top or bottom y stops there and x
// is put to the right of p at the aspect ratio (and, should that pass the right edge, x stops
// there and the height follows once more).
void clamp_corner(point_t p, point_t& q, const view_t& view);
// New visible window from two corners in world units; wraps is set by the caller when the
// rectangle crosses the seam.
void set_view_from_corners(point_t p, point_t q, view_t& view);
// Whole world, no turn, visible extent what the client area covers of it, then update_zoom.
zoom_cut reset_view(view_t& view);
void reset_view(shared_view& view, zoom_notices& notices);
// visible_width/height from what the client area now covers of the window: on the flat map
// the drawn part (drawn_width by drawn_height pixels) in world units, on the globe W by H.
void update_visible_extent(view_t& view);

// ---- Vectors ----

struct vec3 {
    double x = 0, y = 0, z = 0;
};

// d x pi / 180.
double deg_to_rad(double degrees);
// Direction of (x1 - x0, y1 - y0) in radians, 0 to 2 pi (pi / 2 when dx is exactly 0).
double vector_angle(double x0, double y0, double x1, double y1);
void rotate_about_x(vec3& v, double t);
void rotate_about_y(vec3& v, double t);
void rotate_about_z(vec3& v, double t);

// A globe point as (longitude angle, latitude angle) in radians.
struct globe_angles {
    double lon = 0;
    double lat = 0;
};

struct arc_frame_t {
    double turn_y = 0, turn_z = 0, turn_x = 0;
    double angle = 0;     // acos(cos_angle); NaN when cos_angle lies outside -1..1
    double cos_angle = 0; // the argument of that arccos, for callers that check its range
};

// The turns that bring the plane through A, B and the centre onto the y-z plane (A on the
// y axis), and the angle between A and B. A point built in that plane goes back to the globe
// by rotate_about_x(turn_x), rotate_about_z(turn_z), rotate_about_y(turn_y).
arc_frame_t arc_frame(globe_angles a, globe_angles b, double r);

// ---- Distances on the earth ----

// The earth's mean radius in kilometres (the IUGG figure), the sphere distances are taken on.
inline constexpr double earth_mean_radius_km = 6371.0088;

// The great-circle distance in kilometres between two positions in degrees (north and east
// positive), on a sphere of the earth's mean radius. The haversine form keeps short
// distances exact; at two antipodal points its sum can round a hair past 1, and it is held
// at 0..1 before the root, so the answer is half the circumference and never NaN. Within
// half a percent of the distance on the ellipsoid.
double great_circle_km(double lat1, double lon1, double lat2, double lon2);

} // namespace hop
