/*
 * Turns drawing calls into a list that tests can query. Setters swap a value into one running
 * state, and each drawing or setting call appends a copy of that state with its own operation and
 * coordinates. The queries filter the list in call order and copy out the fields that matter for
 * one kind of call. Clearing the list leaves the state alone, so the pen, font and current point
 * carry over.
 */
#include "platform/recording_surface.h"

#include <utility>

namespace hop {

// The arguments overwrite the current point in the copy only, so a setter's entry shows zeros in a
// to d. The returned reference lets a caller add a colour or text to the stored entry; the next
// record may reallocate the list and invalidate it.
recorded_call& recording_surface::record(draw_op op, int a, int b, int c, int d) {
    recorded_call call = state_;
    call.op = op;
    call.a = a;
    call.b = b;
    call.c = c;
    call.d = d;
    calls_.push_back(std::move(call));
    return calls_.back();
}

pen_t recording_surface::select_pen(const pen_t& pen) {
    // Swapped before recording, so the entry already carries the new pen.
    pen_t old = std::exchange(state_.pen, pen);
    record(draw_op::select_pen);
    return old;
}

brush_t recording_surface::select_brush(const brush_t& brush) {
    brush_t old = std::exchange(state_.brush, brush);
    record(draw_op::select_brush);
    return old;
}

raster_mode recording_surface::set_raster_mode(raster_mode mode) {
    raster_mode old = std::exchange(state_.raster, mode);
    record(draw_op::set_raster_mode);
    return old;
}

// The current point lives in a and b of the state.
void recording_surface::move_to(int x, int y) {
    state_.a = x;
    state_.b = y;
    record(draw_op::move_to, x, y);
}

void recording_surface::line_to(int x, int y) {
    // Recorded before the point moves: after move_to(1, 2), line_to(5, 6) stores 1, 2, 5, 6 and
    // the next line starts at 5, 6.
    record(draw_op::line_to, state_.a, state_.b, x, y);
    state_.a = x;
    state_.b = y;
}

void recording_surface::ellipse(int left, int top, int right, int bottom) {
    record(draw_op::ellipse, left, top, right, bottom);
}

void recording_surface::rectangle(int left, int top, int right, int bottom) {
    record(draw_op::rectangle, left, top, right, bottom);
}

void recording_surface::fill_rect(int left, int top, int right, int bottom, colour_t colour) {
    // Set on the entry, not the state, so later calls don't inherit this colour.
    record(draw_op::fill_rect, left, top, right, bottom).colour = colour;
}

font_t recording_surface::select_font(const font_t& font) {
    font_t old = std::exchange(state_.font, font);
    record(draw_op::select_font);
    return old;
}

colour_t recording_surface::set_text_colour(colour_t colour) {
    colour_t old = std::exchange(state_.text_colour, colour);
    record(draw_op::set_text_colour);
    return old;
}

text_align recording_surface::set_text_align(text_align align) {
    text_align old = std::exchange(state_.align, align);
    record(draw_op::set_text_align);
    return old;
}

background_mode recording_surface::set_background_mode(background_mode mode) {
    background_mode old = std::exchange(state_.background, mode);
    record(draw_op::set_background_mode);
    return old;
}

text_metrics recording_surface::metrics() const { return {state_.font.height, external_leading_}; }

void recording_surface::text_out(int x, int y, std::string_view text) {
    // The entry owns a copy, as the caller's view may not outlive the call.
    record(draw_op::text_out, x, y).text = std::string(text);
}

std::vector<recorded_line> recording_surface::lines() const {
    std::vector<recorded_line> out;
    for (const recorded_call& c : calls_)
        if (c.op == draw_op::line_to) out.push_back({c.a, c.b, c.c, c.d, c.pen, c.raster});
    return out;
}

namespace {
std::vector<recorded_shape> shapes(const std::vector<recorded_call>& calls, draw_op op) {
    std::vector<recorded_shape> out;
    for (const recorded_call& c : calls)
        if (c.op == op) out.push_back({c.a, c.b, c.c, c.d, c.pen, c.brush});
    return out;
}
} // namespace

std::vector<recorded_shape> recording_surface::ellipses() const { return shapes(calls_, draw_op::ellipse); }
std::vector<recorded_shape> recording_surface::rectangles() const { return shapes(calls_, draw_op::rectangle); }

std::vector<recorded_text> recording_surface::texts() const {
    std::vector<recorded_text> out;
    for (const recorded_call& c : calls_)
        if (c.op == draw_op::text_out) out.push_back({c.a, c.b, c.text, c.font, c.text_colour, c.align, c.background});
    return out;
}

} // namespace hop
