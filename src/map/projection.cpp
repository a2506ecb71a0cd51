/*
 * Places map positions and world points on the screen, for a flat map or a globe. projection_of
 * picks the sibling and hands it the view, which it copies, so later changes to the view do not
 * reach a projection already made. Renderers then ask that object for pixels, visibility and
 * level.
 */
#include "map/projection.h"

#include "base/truncate.h"

namespace hop {

flat_projection::flat_projection(const view_t& view)
    : view_(view), scales_(window_scales(view)), level_(detail_index(view)) {}

bool flat_projection::position_to_screen(map_position p, std::int32_t& x, std::int32_t& y) const {
    x = p.x;
    y = p.y;
    position_to_canvas(x, y, view_);
    return true;
}

bool flat_projection::cell_visible(std::int32_t i, std::int32_t j, std::int32_t n, std::int32_t s) const {
    return cell_in_view(i, j, n, s, view_) == 1;
}

// Changes the caller's view, not view_, so a projection made earlier keeps its old level; draw_map
// builds a new one afterwards.
void flat_projection::prepare_frame(view_t& view) { choose_detail_level(view); }

bool globe_projection::position_to_screen(map_position p, std::int32_t& x, std::int32_t& y) const {
    std::int32_t cx = p.x, cy = p.y;
    position_to_canvas(cx, cy, view_);
    double gx = cx, gy = cy;
    if (!world_to_globe(gx, gy, view_)) return false;
    x = round_half(gx);
    y = round_half(gy);
    return true;
}

bool globe_projection::world_to_screen(double& x, double& y) const {
    wrap_x_real(x, view_.lon_offset, view_);
    y += view_.lat_offset;
    return world_to_globe(x, y, view_) == 1;
}

bool globe_projection::turned_position_visible(map_position p) const {
    double x = 0, y = 0;
    position_to_world(p.x, p.y, x, y, view_);
    wrap_x_real(x, view_.lon_offset, view_);
    return world_to_globe(x, y, view_) == 1;
}

int cell_in_view(std::int32_t i, std::int32_t j, std::int32_t n, std::int32_t s, const view_t& view) {
    const double units = static_cast<double>(n) * s;
    const double ux = view.world_width / units;
    const double uy = view.world_height / units;
    const double x0 = static_cast<double>(i) * s * ux, x1 = (i + 1.0) * s * ux;
    // Rows count from the south but y grows downward, hence the flip: with n = 4, s = 256 and
    // world_height 1024, row 0 covers y 768 to 1024.
    const double y0 = (static_cast<double>(n) - j - 1) * s * uy, y1 = (static_cast<double>(n) - j) * s * uy;
    if (y1 < view.view_top || y0 > view.view_bottom) return 0;
    auto meets = [&](double left, double right) { return x1 >= left && x0 <= right; };
    // A wrapped window is two strips, one at each end of the world.
    if (view.wraps == 1) return meets(view.view_left, view.world_width) || meets(0, view.view_right) ? 1 : 0;
    return meets(view.view_left, view.view_right) ? 1 : 0;
}

projection projection_of(const view_t& view) {
    if (view.globe_mode != 0) return globe_projection(view);
    return flat_projection(view);
}

std::size_t projection_level(const projection& p) {
    return std::visit([](const auto& sibling) { return sibling.level(); }, p);
}

const view_t& projection_view(const projection& p) {
    // The spelled-out return type keeps this a reference into p; a deduced one would copy the view
    // and leave the result dangling.
    return std::visit([](const auto& sibling) -> const view_t& { return sibling.view(); }, p);
}

} // namespace hop
