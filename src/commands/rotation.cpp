#include "commands/rotation.h"

#include <array>

#include "commands/menu_table.h"
#include "map/geometry.h"

namespace hop {

namespace {

namespace id = command_id;

// What must not run while the map turns: a trace, the trace files, Undo and Reset View, the
// display switches. Print (the last file item) is greyed with them and stays greyed after.
constexpr std::array greyed_while_rotating = {
    id::start_trace, id::clear_traces, id::undo,   id::reset_view, id::new_traces, id::open,
    id::save,        id::save_as,      id::cities, id::coastlines, id::boundaries, id::rivers,
};

} // namespace

auto_rotation::auto_rotation(shared_view& view, busy_state& busy, rotation_menu& menu, std::function<void()> redraw,
                             std::chrono::milliseconds pause)
    : view_(view), busy_(busy), menu_(menu), redraw_(std::move(redraw)), pause_(pause) {}

auto_rotation::~auto_rotation() { end_thread(); }

bool auto_rotation::start_rotation(const rotation_dialog_fn& ask_direction) {
    if (running()) return false;
    accepted_ = false;
    direction_ = rotation_direction::left;
    {
        std::lock_guard guard(stop_lock_);
        rotation_stop_ = false;
    }
    if (const std::optional<rotation_direction> chosen = ask_direction()) {
        accepted_ = true;
        direction_ = *chosen;
    }
    if (!accepted_) return false;

    rotation_step_ = rotation_step_of(direction_);
    busy_.rotating = 1;
    for (const int item : greyed_while_rotating) menu_.enable_menu_item(item, false);
    menu_.enable_menu_item(id::print, false);
    menu_.enable_menu_item(id::stop_rotation, true);
    menu_.enable_menu_item(id::auto_rotation, false);
    thread_ = std::thread([this] { rotation_thread(); });
    return true;
}

void auto_rotation::stop_rotation() {
    if (!running()) return;
    end_thread();
    busy_.rotating = 0;
    for (const int item : greyed_while_rotating) menu_.enable_menu_item(item, true);
    menu_.enable_menu_item(id::stop_rotation, false);
    menu_.enable_menu_item(id::auto_rotation, true);
}

void auto_rotation::end_thread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard guard(stop_lock_);
        rotation_stop_ = true;
    }
    stop_wake_.notify_all();
    thread_.join();
}

void auto_rotation::rotation_thread() {
    const std::int32_t step = rotation_step_;
    std::unique_lock guard(stop_lock_);
    while (!rotation_stop_) {
        // The frame runs without the stop lock, so stop_rotation never waits on a redraw to
        // set the flag; it waits only for the frame to end.
        guard.unlock();
        redraw_();
        // One change of the whole view: a scroll or a projection switch on the UI thread
        // comes before or after this turn, never in the middle of it.
        view_.update([step](view_t& v) { rotate_view(v, step); });
        guard.lock();
        stop_wake_.wait_for(guard, pause_, [this] { return rotation_stop_; });
    }
}

} // namespace hop
