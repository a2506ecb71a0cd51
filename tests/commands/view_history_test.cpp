// The view history behind Undo: what a snapshot holds, the order of the steps back, and the
// Undo item and check marks the history sets.

#include "commands/view_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hop {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The menu as calls in order: "enable ID", "grey ID", "check ID", "uncheck ID".
struct recording_menu final : menu_state {
    // Both overrides append to this one list, so a test can check the order between item 20001 and
    // the check marks. Tests clear it before a step to see only that step's calls.
    std::vector<std::string> calls;
    void enable_item(int id, bool enabled) override {
        // The parentheses matter: without them the number would join only the "grey " branch, and
        // an enabled item would be logged without its ID.
        calls.push_back((enabled ? "enable " : "grey ") + std::to_string(id));
    }
    void check_item(int id, bool checked) override {
        calls.push_back((checked ? "check " : "uncheck ") + std::to_string(id));
    }
};

// A flat view of the whole world, 831 by 572 world units in a 600 by 400 window.
void whole_world(view_state& state) {
    state.view.update([](view_t& v) {
        // Starting from a fresh view_t puts every field not listed below at its default, whatever
        // the view held before.
        v = view_t{};
        v.world_width = 831;
        v.world_height = 572;
        v.visible_width = 831;
        v.visible_height = 572;
        v.client_width = 600;
        v.client_height = 400;
        v.zoom = 1;
        v.view_right = 831;
        v.view_bottom = 572;
        v.globe_radius = 180;
        v.zoom_limit_level = 3;
    });
    // The switches live outside the view and need their own setup. Cities differ from the other
    // three, so the expected check marks are a mix of on and off.
    state.options.show_cities = 0;
    state.options.show_coastlines = 1;
    state.options.show_boundaries = 1;
    state.options.show_rivers = 1;
    state.options.use_loc_records = 1;
}

// A zoom into a quarter of the world, as a rectangle zoom leaves it.
void zoom_in(view_state& state, std::int32_t left, std::int32_t top) {
    // The far edges are computed from the halved extents, so the halving must come first. From a
    // height of 572 with top 50, the height becomes 286 and the bottom 336; a second zoom at top
    // 80 gives 143 and 223.
    state.view.update([&](view_t& v) {
        v.zoom *= 2;
        v.visible_width /= 2;
        v.visible_height /= 2;
        v.view_left = left;
        v.view_top = top;
        v.view_right = left + v.visible_width;
        v.view_bottom = top + v.visible_height;
    });
}

TEST(ViewHistory, UndoStepsBackInOrderAndGreysUndoWhenEmptied) {
    view_state state;
    whole_world(state);
    recording_menu menu;
    view_history history;
    const view_t first = state.view.snapshot();

    // A push saves the view as it stands at the call, so it has to come before the change it
    // protects. Pushed after zoom_in, the step back would return the zoomed view.
    ASSERT_TRUE(history.push_view(state, menu));
    zoom_in(state, 100, 50);
    const view_t second = state.view.snapshot();
    ASSERT_TRUE(history.push_view(state, menu));
    zoom_in(state, 150, 80);
    // Only the push onto an empty history enables Undo.
    EXPECT_THAT(menu.calls, ElementsAre("enable 20001"));

    menu.calls.clear();
    EXPECT_TRUE(history.undo_view(state, menu));
    EXPECT_EQ(state.view.snapshot(), second);
    EXPECT_EQ(history.size(), 1u);
    // One step is still left, so 20001 is not touched. The marks are refreshed even though only
    // the view changed: the globe and flat pair first, then the four switches in order.
    EXPECT_THAT(menu.calls, ElementsAre("uncheck 30006", "check 30005", "uncheck 30001", "check 30002", "check 30003",
                                        "check 30004"));

    menu.calls.clear();
    EXPECT_TRUE(history.undo_view(state, menu));
    EXPECT_EQ(state.view.snapshot(), first);
    // Taking the last step greys the item ahead of the check mark calls, hence the look at the
    // front of the list.
    EXPECT_EQ(menu.calls.front(), "grey 20001");

    // A third Undo finds nothing: no change and no menu call.
    menu.calls.clear();
    EXPECT_FALSE(history.undo_view(state, menu));
    EXPECT_EQ(state.view.snapshot(), first);
    EXPECT_THAT(menu.calls, IsEmpty());
}

TEST(ViewHistory, EveryViewFieldComesBackAndNothingElse) {
    view_state state;
    recording_menu menu;
    view_history history;
    // Each saved field its own value, so a field restored from another shows.
    state.view.update([](view_t& v) {
        // These edges and extents do not fit together as a real view. The history has to copy them
        // as they are, not recompute one from another.
        v.globe_mode = 1;
        v.wraps = 1;
        v.lon_offset = 7;
        v.lat_offset = 8;
        v.zoom = 9;
        v.visible_width = 10;
        v.visible_height = 11;
        v.view_left = 12;
        v.view_top = 13;
        v.view_right = 14;
        v.view_bottom = 15;
    });
    // The switches alternate 1, 0, 1, 0, so a mix-up between neighbours would show in the restored
    // values and in the marks.
    state.options.show_cities = 1;
    state.options.show_coastlines = 0;
    state.options.show_boundaries = 1;
    state.options.show_rivers = 0;
    const view_snapshot saved = snapshot_of(state);
    ASSERT_TRUE(history.push_view(state, menu));

    // Every field changes, saved or not.
    state.view.update([](view_t& v) {
        // The saved numbers move by 100 (7 becomes 107) and the flags flip, so a field that undo
        // leaves out keeps a visibly wrong value.
        v.globe_mode = 0;
        v.wraps = 0;
        v.lon_offset = 107;
        v.lat_offset = 108;
        v.zoom = 109;
        v.visible_width = 110;
        v.visible_height = 111;
        v.view_left = 112;
        v.view_top = 113;
        v.view_right = 114;
        v.view_bottom = 115;
        // From here to the end of the update the fields lie outside the snapshot, and undo must
        // leave these new values standing.
        v.world_width = 831;
        v.world_height = 572;
        v.client_width = 640;
        v.client_height = 480;
        v.detail_level = 2;
        v.zoom_limit_level = 1;
        v.globe_radius = 222;
    });
    state.options.show_cities = 0;
    state.options.show_coastlines = 1;
    state.options.show_boundaries = 0;
    state.options.show_rivers = 1;
    state.options.use_loc_records = 1;

    menu.calls.clear();
    ASSERT_TRUE(history.undo_view(state, menu));
    // This compares only what snapshot_of collects, so a field missing from the snapshot itself
    // would go unnoticed. The literal checks below do not depend on it.
    EXPECT_EQ(snapshot_of(state), saved);
    const view_t v = state.view.snapshot();
    EXPECT_EQ(v.globe_mode, 1);
    EXPECT_EQ(v.view_bottom, 15);
    // Not saved, so not undone.
    EXPECT_EQ(v.world_width, 831);
    EXPECT_EQ(v.world_height, 572);
    EXPECT_EQ(v.client_width, 640);
    EXPECT_EQ(v.client_height, 480);
    EXPECT_EQ(v.detail_level, 2);
    EXPECT_EQ(v.zoom_limit_level, 1);
    EXPECT_EQ(v.globe_radius, 222);
    EXPECT_EQ(state.options.use_loc_records.get(), 1);
    // The check marks follow the restored globe and switches.
    EXPECT_THAT(menu.calls, ElementsAre("grey 20001", "check 30006", "uncheck 30005", "check 30001", "uncheck 30002",
                                        "check 30003", "uncheck 30004"));
}

TEST(ViewHistory, ASwitchOrGlobeChosenAgainIsUndoneWithItsCheckMark) {
    view_state state;
    whole_world(state);
    recording_menu menu;
    view_history history;

    // Cities toggled on, then Undo: off again, and the mark of 30001 goes with it.
    ASSERT_TRUE(history.push_view(state, menu));
    // Only a switch changes here, not the view, so this step back relies on the snapshot holding
    // the switches as well.
    state.options.show_cities = 1;
    menu.calls.clear();
    ASSERT_TRUE(history.undo_view(state, menu));
    EXPECT_EQ(state.options.show_cities.get(), 0);
    EXPECT_THAT(menu.calls, ::testing::Contains("uncheck 30001"));

    // Globe chosen while the globe is shown: a step of its own that gives the same view back.
    state.view.update([](view_t& v) { v.globe_mode = 1; });
    const view_t globe = state.view.snapshot();
    ASSERT_TRUE(history.push_view(state, menu));
    // The earlier undo emptied the history, so a size of 1 means this push was stored although
    // nothing changed after it.
    EXPECT_EQ(history.size(), 1u);
    menu.calls.clear();
    ASSERT_TRUE(history.undo_view(state, menu));
    EXPECT_EQ(state.view.snapshot(), globe);
    // The order and the other calls, such as the greying of 20001, are left open here; the tests
    // above pin the full list.
    EXPECT_THAT(menu.calls, ::testing::IsSupersetOf({"check 30006", "uncheck 30005"}));
}

TEST(ViewHistory, FiveLineScrollsTakeFiveUndos) {
    view_state state;
    whole_world(state);
    zoom_in(state, 0, 0);
    recording_menu menu;
    view_history history;
    std::vector<view_t> before;
    for (int line = 0; line < 5; ++line) {
        // Entry i is the view before scroll i, the same state the push on the next line saves.
        before.push_back(state.view.snapshot());
        ASSERT_TRUE(history.push_view(state, menu));
        // Each scroll shifts the window by 4, so view_left ends at 20 and must come back as 16,
        // 12, 8, 4 and 0. Scrolls merged into one step would skip some of these.
        state.view.update([](view_t& v) {
            v.lon_offset += 4;
            v.view_left += 4;
            v.view_right += 4;
        });
    }
    // The index is signed because the loop ends when it falls below 0; an unsigned one would wrap
    // round and never end.
    for (int step = 4; step >= 0; --step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(history.undo_view(state, menu));
        EXPECT_EQ(state.view.snapshot(), before[static_cast<std::size_t>(step)]);
    }
    EXPECT_TRUE(history.empty());
}

struct silent_notices final : zoom_notices {
    // Both kinds of notice share this counter, so a zero rules out either one.
    int shown = 0;
    void show_error(std::string_view) override { ++shown; }
    void show_zoom_error() override { ++shown; }
};

TEST(ViewHistory, ResetViewIsUndoneLikeAZoom) {
    view_state state;
    whole_world(state);
    const view_t world = state.view.snapshot();
    zoom_in(state, 100, 50);
    // A turn and a wrap are added so that the reset has something to clear in these two fields,
    // not just the zoom and the window.
    state.view.update([](view_t& v) {
        v.lon_offset = 30;
        v.wraps = 1;
    });
    const view_t zoomed = state.view.snapshot();
    recording_menu menu;
    silent_notices notices;
    view_history history;

    // The test makes no push of its own: the command does it, as the enabled Undo item and the
    // successful undo below show.
    reset_view_command(history, state, menu, notices);
    const view_t reset = state.view.snapshot();
    EXPECT_EQ(reset.view_left, 0);
    EXPECT_EQ(reset.view_top, 0);
    EXPECT_EQ(reset.view_right, 831);
    EXPECT_EQ(reset.view_bottom, 572);
    EXPECT_EQ(reset.lon_offset, 0);
    EXPECT_EQ(reset.wraps, 0);
    EXPECT_EQ(reset.zoom, 1);
    // The reset view is not the starting one: its visible extent is the client area, 600 by 400,
    // where whole_world sets 831 by 572.
    EXPECT_EQ(reset.visible_width, world.client_width);
    EXPECT_EQ(reset.visible_height, world.client_height);
    EXPECT_EQ(notices.shown, 0);
    EXPECT_THAT(menu.calls, ElementsAre("enable 20001"));

    ASSERT_TRUE(history.undo_view(state, menu));
    EXPECT_EQ(state.view.snapshot(), zoomed);
}

TEST(ViewHistory, ClearingLeavesTheUndoItemAndTheNextPushEnablesIt) {
    view_state state;
    whole_world(state);
    recording_menu menu;
    view_history history;
    ASSERT_TRUE(history.push_view(state, menu));
    zoom_in(state, 100, 50);
    // With two steps stored, clearing has to drop the whole stack and not just the newest entry.
    ASSERT_TRUE(history.push_view(state, menu));
    zoom_in(state, 150, 80);
    const view_t zoomed = state.view.snapshot();

    menu.calls.clear();
    // The call takes no menu, so it cannot grey 20001, and the item stays enabled over an empty
    // history.
    history.clear_view_history();
    EXPECT_TRUE(history.empty());
    EXPECT_THAT(menu.calls, IsEmpty());
    // After New or Open, Undo restores nothing.
    EXPECT_FALSE(history.undo_view(state, menu));
    EXPECT_EQ(state.view.snapshot(), zoomed);
    EXPECT_THAT(menu.calls, IsEmpty());

    ASSERT_TRUE(history.push_view(state, menu));
    // The item was never greyed, yet it is enabled again: the push goes by the history being
    // empty, not by the item's state.
    EXPECT_THAT(menu.calls, ElementsAre("enable 20001"));
}

} // namespace
} // namespace hop
