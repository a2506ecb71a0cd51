#include "commands/rotation.h"

#include "map/geometry.h"

namespace hop {

auto_rotation::auto_rotation(shared_view& view, busy_state& busy, menu_state& menu, std::function<void()> redraw,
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
    apply_menu_states(menu_, rotation_menu_states(true));
    thread_ = std::thread([this] { rotation_thread(); });
    return true;
}

void auto_rotation::stop_rotation() {
    if (!running()) return;
    end_thread();
    busy_.rotating = 0;
    apply_menu_states(menu_, rotation_menu_states(false));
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
