// Automatic rotation without a window: the direction asked for, the menu states at start and
// stop, the frames and their turns, stopping (also in the middle of a frame and at quit), and
// the view staying whole while the UI thread scrolls and switches the projection as the map
// turns. The commands arrive through main_commands, the scroll through zoom_scroll, the
// snapshot for Undo through view_history, as in the program. Run under ThreadSanitizer too.

#include "commands/rotation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/main_commands.h"
#include "commands/menu_table.h"
#include "commands/view_history.h"
#include "commands/zoom_scroll.h"
#include "map/geometry.h"

namespace hop {
namespace {

namespace id = command_id;
using namespace std::chrono_literals;

constexpr std::int32_t world_w = default_world_width;

// What the map window draws on each frame: the view as the frame's redraw saw it.
class frame_log {
public:
    void add(const view_t& view) {
        {
            std::lock_guard guard(lock_);
            frames_.push_back(view);
        }
        changed_.notify_all();
    }
    // Waits until `n` frames were drawn (false after 10 s: the rotation stalled).
    bool wait_for(std::size_t n) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 10s, [&] { return frames_.size() >= n; });
    }
    std::vector<view_t> frames() const {
        std::lock_guard guard(lock_);
        return frames_;
    }
    std::size_t count() const {
        std::lock_guard guard(lock_);
        return frames_.size();
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<view_t> frames_;
};

// The whole world, unturned: what the first frame of every test draws.
view_t whole_world() {
    view_t v;
    v.world_width = world_w;
    v.world_height = default_world_height;
    v.client_width = world_w;
    v.client_height = default_world_height;
    v.zoom_limit_level = 3;
    reset_view(v);
    return v;
}

// A view is whole when its window, wrap flag and turn belong together: the window spans the
// whole world (the view is not zoomed), it wraps exactly when its right edge is not east of
// its left edge, and window and turn moved together (rotate_view keeps left + lon_offset, a
// reset makes both 0). A turn or scroll lost or applied half shows here.
std::string broken_part(const view_t& v) {
    if (v.view_left < 0 || v.view_left > world_w || v.view_right < 0 || v.view_right > world_w) return "window";
    if (v.lon_offset < 0 || v.lon_offset > world_w) return "turn";
    if ((v.view_right <= v.view_left) != (v.wraps == 1)) return "wrap flag";
    const std::int32_t span = v.wraps == 1 ? v.view_right + world_w - v.view_left : v.view_right - v.view_left;
    if (span != world_w) return "span " + std::to_string(span);
    if ((v.view_left + v.lon_offset) % world_w != 0) return "window against turn";
    if (v.globe_mode == 1 && v.visible_width != world_w) return "globe extent";
    return "";
}

// The main window as the rotation, the commands, the scroll bars and the view history see
// it: a menu of enabled states (the menu's initial ones), the messages, the view history.
class shell_fake final : public command_target, public menu_state, public zoom_scroll_window {
public:
    shell_fake(view_state& view, busy_state& busy, std::chrono::milliseconds pause = 1ms)
        : view_(view), commands_(view, busy, fast_mode_, *this, *this), scroll_(view.view, busy, *this),
          rotation_(std::make_unique<auto_rotation>(
              view.view, busy, *this, [this] { frames.add(view_.view.snapshot()); }, pause)) {
        for (const menu_entry& e : hop95_menu())
            if (e.kind == menu_entry_kind::item) enabled[e.id] = e.enabled;
    }

    void run(int command) { commands_.run(command); }
    zoom_scroll& scroll() { return scroll_; }
    auto_rotation& rotation() { return *rotation_; }
    // The program quits: the rotation goes while it may still turn the map.
    void quit_rotation() { rotation_.reset(); }

    // The answer the direction dialog gives (none: Cancel), and the direction the rotation
    // had when the dialog opened.
    std::optional<rotation_direction> answer = rotation_direction::left;
    std::vector<rotation_direction> asked_with;

    frame_log frames;
    std::map<int, bool> enabled;
    std::vector<std::string> errors;
    view_history history;

    // command_target, menu_state, zoom_scroll_window (UI thread)
    void show_error(std::string_view text) override { errors.emplace_back(text); }
    void show_zoom_error() override { errors.emplace_back("zoom error"); }
    void check_item(int, bool) override {}
    void enable_item(int item, bool on) override { enabled[item] = on; }
    menu_state& menu() override { return *this; }
    void redraw_map() override {}
    void update_scroll_bars() override {}
    void reset_view() override { hop::reset_view(view_.view, *this); }
    void push_view() override { history.push_view(view_, *this); }
    void clear_view_history() override { history.clear_view_history(); }
    void undo_view() override { history.undo_view(view_, *this); }
    bool may_discard_traces() override { return true; }
    void new_traces() override {}
    void open_traces() override {}
    void save_traces() override {}
    void save_traces_as() override {}
    void import_results() override {}
    void export_traces() override {}
    void print_traces() override {}
    void clear_traces() override {}
    void start_trace() override {}
    void watch_route() override {}
    void request_stop() override {}
    void start_rotation() override {
        rotation_->start_rotation([this] {
            asked_with.push_back(rotation_->direction());
            return answer;
        });
    }
    void stop_rotation() override { rotation_->stop_rotation(); }
    void show_help() override {}
    void show_about() override {}
    void quit() override {}
    void draw_rubber_band(int, int, int, int) override {}
    void show_mouse_position(int, int) override {}
    void overview_mark_cursor(int, int) override {}
    void show_cross_cursor() override {}
    void set_status_text(std::string_view) override {}
    void capture_mouse(bool) override {}
    std::int32_t scroll_position(scroll_bar) override { return 0; }
    void set_scroll_position(scroll_bar, std::int32_t) override {}
    std::int32_t scroll_page(scroll_bar) override { return world_w; }

private:
    view_state& view_;
    std::int32_t fast_mode_ = 0;
    main_commands commands_;
    zoom_scroll scroll_;
    std::unique_ptr<auto_rotation> rotation_;
};

// The items whose state a rotation changes.
const std::vector<int> rotation_items = {
    id::start_trace, id::clear_traces, id::undo,          id::reset_view,    id::new_traces,
    id::open,        id::save_as,      id::print,         id::cities,        id::coastlines,
    id::boundaries,  id::rivers,       id::auto_rotation, id::stop_rotation,
};

// Runs `stop` (which must end the rotation thread) and returns once it has. A rotation that
// does not stop within 10 s (a thread sleeping through its pause, say) fails the test and
// ends it, instead of leaving the suite hanging.
void must_stop(const std::function<void()>& stop) {
    std::mutex lock;
    std::condition_variable done_changed;
    bool done = false;
    std::thread stopper([&] {
        stop();
        std::lock_guard guard(lock);
        done = true;
        done_changed.notify_all();
    });
    std::unique_lock guard(lock);
    if (!done_changed.wait_for(guard, 10s, [&] { return done; })) {
        ADD_FAILURE() << "the rotation did not stop within 10 s";
        std::_Exit(1);
    }
    guard.unlock();
    stopper.join();
}

std::map<int, bool> states_of(const shell_fake& shell) {
    std::map<int, bool> out;
    for (int item : rotation_items) out[item] = shell.enabled.at(item);
    return out;
}

struct Rotation : testing::Test {
    Rotation() {
        state.view.update([](view_t& v) { v = whole_world(); });
    }
    view_t view() const { return state.view.snapshot(); }

    view_state state;
    busy_state busy;
};

TEST_F(Rotation, CancelStartsNothingButUndoIsEnabledAndRestoresTheSameView) {
    shell_fake shell(state, busy);
    shell.answer = std::nullopt;
    const std::map<int, bool> before = states_of(shell);
    ASSERT_FALSE(shell.enabled.at(id::undo));

    shell.run(id::auto_rotation);

    EXPECT_EQ(shell.asked_with.size(), 1U);
    EXPECT_FALSE(shell.rotation().running());
    EXPECT_EQ(busy.rotating.get(), 0);
    // The snapshot pushed before the dialog is the only change: Undo is enabled.
    std::map<int, bool> expected = before;
    expected[id::undo] = true;
    EXPECT_EQ(states_of(shell), expected);
    EXPECT_EQ(shell.frames.count(), 0U);

    shell.run(id::undo);
    EXPECT_TRUE(shell.errors.empty());
    EXPECT_EQ(view(), whole_world());
    EXPECT_TRUE(shell.history.empty());
}

// Frame k draws the view turned k times; the turns are 30 units west for Left (the default
// answer) and east for Right, wrapping at the world's east edge.
TEST_F(Rotation, EachFrameDrawsTheViewTurnedByOneStepMore) {
    struct row {
        rotation_direction direction;
        std::int32_t step;
        std::vector<std::int32_t> lon_offsets; // frames 0 to 3
    };
    const row rows[] = {
        {rotation_direction::left, -30, {0, 801, 771, 741}},
        {rotation_direction::right, 30, {0, 30, 60, 90}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.step);
        state.view.update([](view_t& v) { v = whole_world(); });
        shell_fake shell(state, busy);
        shell.answer = r.direction;
        shell.run(id::auto_rotation);
        ASSERT_TRUE(shell.rotation().running());
        EXPECT_EQ(shell.rotation().rotation_step(), r.step);
        ASSERT_TRUE(shell.frames.wait_for(4));
        shell.run(id::stop_rotation);

        const std::vector<view_t> frames = shell.frames.frames();
        view_t expected = whole_world();
        for (std::size_t k = 0; k < r.lon_offsets.size(); ++k) {
            EXPECT_EQ(frames[k].lon_offset, r.lon_offsets[k]) << "frame " << k;
            EXPECT_EQ(frames[k], expected) << "frame " << k;
            rotate_view(expected, r.step);
        }
        // Every frame's turn was applied, the last one's too.
        view_t last = whole_world();
        for (std::size_t k = 0; k < frames.size(); ++k) rotate_view(last, r.step);
        EXPECT_EQ(view(), last);
    }
}

// Each command starts Left, whatever the last rotation turned.
TEST_F(Rotation, EveryAutoRotationStartsWithLeft) {
    shell_fake shell(state, busy);
    shell.answer = rotation_direction::right;
    shell.run(id::auto_rotation);
    ASSERT_EQ(shell.rotation().direction(), rotation_direction::right);
    shell.run(id::stop_rotation);
    shell.answer = std::nullopt;
    shell.run(id::auto_rotation);
    ASSERT_EQ(shell.asked_with.size(), 2U);
    EXPECT_EQ(shell.asked_with[1], rotation_direction::left);
    EXPECT_EQ(shell.rotation().direction(), rotation_direction::left);
}

TEST_F(Rotation, MenuStatesAtStartAndStopLeavePrintGreyed) {
    shell_fake shell(state, busy);
    // As after a trace, which enables Print.
    for (int item : rotation_items) shell.enabled[item] = item != id::stop_rotation;

    shell.run(id::auto_rotation);
    ASSERT_TRUE(shell.rotation().running());
    EXPECT_EQ(busy.rotating.get(), 1);
    std::map<int, bool> while_rotating;
    for (int item : rotation_items) while_rotating[item] = item == id::stop_rotation;
    EXPECT_EQ(states_of(shell), while_rotating);
    // Flat Map and Globe stay usable.
    EXPECT_TRUE(shell.enabled.at(id::flat_map));
    EXPECT_TRUE(shell.enabled.at(id::globe));

    shell.run(id::stop_rotation);
    EXPECT_FALSE(shell.rotation().running());
    EXPECT_EQ(busy.rotating.get(), 0);
    std::map<int, bool> after;
    for (int item : rotation_items) after[item] = item != id::stop_rotation && item != id::print;
    EXPECT_EQ(states_of(shell), after);
}

// The button bar's Stop calls stop_rotation alone, without the command's own menu changes:
// it must leave the same states.
TEST_F(Rotation, StopWithoutTheCommandSetsTheSameMenuStates) {
    shell_fake by_command(state, busy);
    by_command.run(id::auto_rotation);
    by_command.run(id::stop_rotation);

    view_state other;
    busy_state other_busy;
    other.view.update([](view_t& v) { v = whole_world(); });
    shell_fake by_button(other, other_busy);
    by_button.run(id::auto_rotation);
    by_button.rotation().stop_rotation();
    EXPECT_EQ(by_button.enabled, by_command.enabled);
    EXPECT_EQ(other_busy.rotating.get(), 0);
}

TEST_F(Rotation, RefusedCommandsWhileRotatingSayTheMapIsTurning) {
    shell_fake shell(state, busy);
    shell.run(id::auto_rotation);
    shell.run(id::undo);
    shell.run(id::start_trace);
    shell.run(id::stop_rotation);
    EXPECT_EQ(shell.errors, (std::vector<std::string>{rotating_refusal, rotating_refusal}));
}

// The thread has ended when stop_rotation returns: no frame is drawn and the view does not
// turn after it. With a pause of an hour the stop must wake the thread from its pause.
TEST_F(Rotation, StopEndsTheThreadBeforeItReturns) {
    for (const std::chrono::milliseconds pause : {1ms, std::chrono::milliseconds(1h)}) {
        SCOPED_TRACE(pause.count());
        shell_fake shell(state, busy, pause);
        shell.run(id::auto_rotation);
        ASSERT_TRUE(shell.frames.wait_for(1));
        must_stop([&] { shell.run(id::stop_rotation); });
        EXPECT_FALSE(shell.rotation().running());
        const std::size_t drawn = shell.frames.count();
        const view_t stopped = view();
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(shell.frames.count(), drawn);
        EXPECT_EQ(view(), stopped);
    }
}

// A stop that comes while a frame is being drawn waits for that frame, whose turn is still
// applied; the next redraw would show it.
TEST_F(Rotation, StopDuringARedrawWaitsForTheFrameAndKeepsItsTurn) {
    std::mutex gate_lock;
    std::condition_variable gate_changed;
    bool gate_open = false;
    std::atomic<int> drawn{0};
    shell_fake shell(state, busy);
    // The frames of this test wait at the gate from the second on.
    auto_rotation rotation(state.view, busy, shell, [&] {
        if (++drawn < 2) return;
        std::unique_lock guard(gate_lock);
        gate_changed.wait(guard, [&] { return gate_open; });
    });
    ASSERT_TRUE(rotation.start_rotation([] { return rotation_direction::left; }));
    while (drawn.load() < 2) std::this_thread::yield();

    std::atomic<bool> returned{false};
    std::thread stopper([&] {
        rotation.stop_rotation();
        returned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load()) << "stop_rotation returned while a frame was still drawing";
    {
        std::lock_guard guard(gate_lock);
        gate_open = true;
    }
    gate_changed.notify_all();
    stopper.join();

    EXPECT_EQ(drawn.load(), 2);
    EXPECT_EQ(view().lon_offset, world_w - 2 * rotation_turn);
    EXPECT_EQ(busy.rotating.get(), 0);
}

// The UI thread scrolls (each click turns the view one unit east) and switches between flat
// map and globe while the map turns: every frame draws a whole view, and no turn and no
// scroll is lost.
TEST_F(Rotation, ScrollAndProjectionSwitchDuringRotationLeaveAWholeView) {
    shell_fake shell(state, busy);
    shell.run(id::auto_rotation);
    ASSERT_TRUE(shell.frames.wait_for(1));

    constexpr int clicks = 400;
    for (int i = 0; i < clicks; ++i) shell.scroll().horizontal_scroll(scroll_code::line_back, 0);
    ASSERT_TRUE(shell.frames.wait_for(shell.frames.count() + 3));
    shell.run(id::stop_rotation);
    // Each frame turned 30 west; each click 1 east.
    const auto turned = static_cast<std::int32_t>(shell.frames.count());
    const std::int32_t net = ((clicks - turned * rotation_turn) % world_w + world_w) % world_w;
    EXPECT_EQ(view().lon_offset % world_w, net);
    EXPECT_EQ(broken_part(view()), "");

    shell.run(id::auto_rotation);
    for (int i = 0; i < 20; ++i) {
        shell.run(i % 2 == 0 ? id::globe : id::flat_map);
        shell.scroll().horizontal_scroll(scroll_code::page_forward, 0);
        std::this_thread::sleep_for(1ms);
    }
    shell.run(id::globe);
    ASSERT_TRUE(shell.frames.wait_for(shell.frames.count() + 3));
    shell.run(id::stop_rotation);

    EXPECT_TRUE(shell.errors.empty());
    const std::vector<view_t> frames = shell.frames.frames();
    for (std::size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(broken_part(frames[k]), "") << "frame " << k;
    const view_t last = view();
    EXPECT_EQ(broken_part(last), "");
    EXPECT_EQ(last.globe_mode, 1);
}

// Quitting while the map turns: the rotation goes first and takes its thread with it, even in
// the middle of a long pause; the frames it drew went to state that is still there.
TEST_F(Rotation, QuitWhileRotatingStopsTheThreadAndWaitsForIt) {
    auto shell = std::make_unique<shell_fake>(state, busy, std::chrono::milliseconds(1h));
    shell->run(id::auto_rotation);
    ASSERT_TRUE(shell->frames.wait_for(1));
    must_stop([&] { shell->quit_rotation(); });
    const std::size_t drawn = shell->frames.count();
    EXPECT_EQ(drawn, 1U);
    EXPECT_EQ(view().lon_offset, world_w - rotation_turn);
    shell.reset();
}

} // namespace
} // namespace hop
