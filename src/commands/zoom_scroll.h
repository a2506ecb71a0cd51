#pragma once
// Zooming with a rubber-band rectangle and scrolling with the map window's two scroll bars,
// as plain logic over the view. The map window forwards its mouse and scroll-bar events here
// and implements zoom_scroll_window, through which this code draws the outline, redraws the
// map, sets the bars and the status text, reaches the menu, and pushes and takes back views
// of the history.
//
// Dragging a rectangle on the flat map makes it the new view; on the globe it switches to a
// flat map of that region. The horizontal bar turns the world, the vertical one pans; while a
// thumb is dragged the status bar shows the position under it and the map does not move.
// Every change of the view pushes a snapshot first, so Undo can take it back.

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/menu_state.h"
#include "commands/menu_table.h"
#include "map/geometry.h"
#include "map/view_state.h"
#include "tracing/busy_state.h"

namespace hop {

enum class scroll_bar { horizontal, vertical };

// What the user did to a scroll bar. "Back" is toward the bar's start (left, or up), which
// moves the view by +1 (a line) or +page; "forward" moves it the other way.
enum class scroll_code {
    line_back,
    line_forward,
    page_back,
    page_forward,
    thumb_position, // the thumb was released at a position
    thumb_track,    // the thumb is being dragged: a read-out only
};

// What zooming and scrolling ask of the map window and the windows around it. show_error and
// show_zoom_error (the zoom-limit notices) come from zoom_notices.
class zoom_scroll_window : public zoom_notices {
public:
    // Inverts the outline of the rectangle between the two corners (in either order) on the
    // window; the same rectangle twice leaves the window as it was.
    virtual void draw_rubber_band(int left, int top, int right, int bottom) = 0;
    virtual void redraw_map() = 0;
    virtual void update_scroll_bars() = 0;
    // The side panel's coordinate read-out and the overview map's cursor mark, client pixels.
    virtual void show_mouse_position(int x, int y) = 0;
    virtual void overview_mark_cursor(int x, int y) = 0;
    // The cross-hair pointer over the map while a rectangle is dragged.
    virtual void show_cross_cursor() = 0;
    virtual void set_status_text(std::string_view text) = 0;
    // The main menu (the check marks of Flat Map and Globe after a globe zoom). Asked at each
    // use, since the window may be handed to another host meanwhile.
    virtual menu_state& menu() = 0;
    // Holds (or lets go of) the mouse, so the drag goes on outside the window.
    virtual void capture_mouse(bool captured) = 0;
    virtual std::int32_t scroll_position(scroll_bar bar) = 0;
    virtual void set_scroll_position(scroll_bar bar, std::int32_t position) = 0;
    // The page (the thumb's length) of a bar, in world units.
    virtual std::int32_t scroll_page(scroll_bar bar) = 0;
    // The view history: save the current view as the newest snapshot; restore the newest
    // snapshot and drop it.
    virtual void push_view() = 0;
    virtual void undo_view() = 0;
};

// A corner of the rubber band in client pixels, read as signed 16-bit values: with the mouse
// captured the pointer can lie left of or above the window.
struct band_corner {
    std::int16_t x = 0;
    std::int16_t y = 0;
    friend bool operator==(const band_corner&, const band_corner&) = default;
};

// The zoom rectangle being dragged: active between a left-button press and its release.
struct rubber_band_t {
    bool active = false;
    band_corner anchor; // where the button went down
    band_corner corner; // the moving corner, kept at the world's aspect ratio and in the window
};

// The text the status bar shows while a thumb is dragged: the longitude (horizontal bar) or
// latitude (vertical bar) of the centre of the page under the thumb at `position`, as
// "%f%c %c": six decimals, the degree sign, a space and E/W or N/S.
std::string thumb_readout(scroll_bar bar, std::int32_t position, std::int32_t page, const view_t& view);

class zoom_scroll {
public:
    static constexpr std::string_view rotating_text = "Can't zoom when rotating";

    // Reads `busy.rotating` to refuse a zoom while the globe turns.
    zoom_scroll(shared_view& view, const busy_state& busy, zoom_scroll_window& window)
        : view_(view), busy_(busy), window_(window) {}

    // Mouse events in client pixels (values beyond the 16-bit range are held at its ends).
    void mouse_move(std::int32_t x, std::int32_t y);
    // Starts a rectangle, or refuses with "Can't zoom when rotating" while the globe turns.
    void left_button_down(std::int32_t x, std::int32_t y);
    // Ends the rectangle and zooms to it; a rectangle without width or height, or one drawn
    // beside the globe, changes nothing.
    void left_button_up(std::int32_t x, std::int32_t y);

    // `position` is the thumb's position for the thumb codes and unused otherwise. Nothing
    // happens before the world has a size.
    void horizontal_scroll(scroll_code code, std::int32_t position);
    void vertical_scroll(scroll_code code, std::int32_t position);

    // From the keyboard and the wheel. Each change pushes a snapshot first, as a zoom does.
    // Zooms by `steps` (in when positive, out when negative), each halving (or doubling) the
    // window's width and height, keeping the world point under the client point where it is;
    // refused with "Can't zoom when rotating" while the globe turns. On the globe (the whole
    // world) a step in shows the flat map of half its width and height centred on the point,
    // as a rectangle drawn there ends on the flat map; out, or beside the globe, nothing.
    // Zooming out to the whole world or beyond gives the whole world.
    void zoom_about(std::int32_t x, std::int32_t y, int steps);
    // Moves the view by an eighth of the bar's page (at least one unit): toward the bar's
    // start (west, north) unless `forward`. The bar follows, as after a click on its arrow.
    void key_scroll(scroll_bar bar, bool forward);
    // The whole world at 1:1, as Reset View gives it; nothing while the globe turns.
    void reset();

    // The rectangle being dragged. Its outline reaches the window only through
    // draw_rubber_band; the window keeps what it shows across repaints.
    const rubber_band_t& rubber_band() const { return band_; }

private:
    void draw_band();
    void move_corner(std::int16_t x, std::int16_t y, const view_t& view);
    void zoom_flat(const view_t& view);
    void zoom_globe(const view_t& view);
    void finish_zoom(zoom_cut cut);
    void scroll(scroll_bar bar, scroll_code code, std::int32_t position);
    void move_view(scroll_bar bar, std::int32_t delta);

    shared_view& view_;
    const busy_state& busy_;
    zoom_scroll_window& window_;
    rubber_band_t band_;
};

} // namespace hop
