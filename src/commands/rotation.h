#pragma once
// Automatic rotation: the map turns by itself, frame after frame, on a thread of its own until
// it is stopped. Each frame redraws the map, turns the view by the step of the chosen
// direction and pauses. The direction dialog and the menu are reached through small
// interfaces, so all of this runs and is tested without a window.
//
// The view is shared with the UI thread, which may scroll, switch between flat map and globe
// or resize while the map turns: every turn is one shared_view::update (rotate_view applied
// under the view's own lock), as every change on the UI thread is, so neither side ever sees
// or overwrites half of the other's change.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "commands/menu_state.h"
#include "map/view_state.h"
#include "tracing/busy_state.h"

namespace hop {

enum class rotation_direction { left, right };

// The turn of one frame in world units: 30 of the world's 831 units of longitude, about 13
// degrees, so a full turn takes some 28 frames.
inline constexpr std::int32_t rotation_turn = 30;
// The pause after each frame.
inline constexpr std::chrono::milliseconds rotation_pause{50};

// The signed turn per frame: west (-30) for Left, east (+30) for Right. On the flat map Left
// moves the map's content to the left on screen.
constexpr std::int32_t rotation_step_of(rotation_direction direction) {
    return direction == rotation_direction::left ? -rotation_turn : rotation_turn;
}

// The direction dialog: the direction chosen with OK, or nothing for Cancel.
using rotation_dialog_fn = std::function<std::optional<rotation_direction>()>;

class auto_rotation {
public:
    // `menu` is the main menu, whose items the start and the stop grey and enable
    // (rotation_menu_states). `redraw` draws the current view into the map picture and has
    // the map window repainted; it is called on the rotation thread, so it must be safe
    // there (the map window's redraw_map is). `pause` is the rest after each frame (tests
    // shorten or lengthen it).
    auto_rotation(shared_view& view, busy_state& busy, menu_state& menu, std::function<void()> redraw,
                  std::chrono::milliseconds pause = rotation_pause);
    // Ends a rotation still running and waits for its thread; the menu is left alone (it may
    // be gone already).
    ~auto_rotation();

    auto_rotation(const auto_rotation&) = delete;
    auto_rotation& operator=(const auto_rotation&) = delete;

    // Asks for the direction (Left until the user picks Right). After OK: sets `rotating`,
    // greys Start Trace, Clear Trace(s), Undo, Reset View, New to Print, the four display
    // switches and Auto Rotation, enables Stop Rotation, and starts the rotation thread.
    // Returns whether a rotation started: not after Cancel, and not while one already runs
    // (one thread turns the map at a time). UI thread.
    bool start_rotation(const rotation_dialog_fn& ask_direction);

    // Stops the rotation: sets the stop flag, wakes the thread from its pause and waits for
    // it to end (at most the rest of the frame it is drawing), then clears `rotating`,
    // enables what the start greyed except Print, greys Stop Rotation and enables Auto
    // Rotation. Nothing when no rotation runs. UI thread.
    void stop_rotation();

    // Whether the rotation thread runs (from start_rotation to stop_rotation).
    bool running() const { return thread_.joinable(); }
    // The direction of the last rotation asked for (Left at the start of each request), and
    // its turn per frame.
    rotation_direction direction() const { return direction_; }
    std::int32_t rotation_step() const { return rotation_step_; }

private:
    // Redraw, turn by rotation_step, pause; until the stop flag is set.
    void rotation_thread();
    void end_thread();

    shared_view& view_;
    busy_state& busy_;
    menu_state& menu_;
    std::function<void()> redraw_;
    std::chrono::milliseconds pause_;

    bool accepted_ = false;
    rotation_direction direction_ = rotation_direction::left;
    std::int32_t rotation_step_ = rotation_step_of(rotation_direction::left);

    // rotation_stop under its lock, with the condition the thread pauses on, so a stop
    // ends the pause at once instead of after it.
    std::mutex stop_lock_;
    std::condition_variable stop_wake_;
    bool rotation_stop_ = false;
    std::thread thread_;
};

} // namespace hop
