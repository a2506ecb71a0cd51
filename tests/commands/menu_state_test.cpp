// The menu's busy states: for a trace, an Open and a rotation, the exact items each greys and
// enables, with their states, in the order the menu receives them. The items are written as
// the numbers the menu knows them by, so a changed command number shows here too.

#include "commands/menu_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace hop {
namespace {

using testing::ElementsAreArray;

// A trace greys Start Trace and enables Stop Trace, then greys New, Open, Save, Save As, Print,
// Undo, Clear Trace(s) and Auto Rotation, in that order; its end undoes each.
TEST(TracingMenuStates, GreyTheFileItemsUndoClearAndRotationWhileATraceRuns) {
    const menu_item_state tracing[] = {{40001, false}, {40003, true},  {10001, false}, {10002, false}, {10003, false},
                                       {10004, false}, {10005, false}, {20001, false}, {40002, false}, {30007, false}};
    const menu_item_state idle[] = {{40001, true}, {40003, false}, {10001, true}, {10002, true}, {10003, true},
                                    {10004, true}, {10005, true},  {20001, true}, {40002, true}, {30007, true}};
    EXPECT_THAT(tracing_menu_states(true), ElementsAreArray(tracing));
    EXPECT_THAT(tracing_menu_states(false), ElementsAreArray(idle));
}

// Open greys New to Print, Undo, Reset View, Flat Map, Globe, Auto Rotation, Cities,
// Coastlines, Political Boundaries, Rivers, Start Trace, Stop Trace and Clear Trace(s) while it
// reads; afterwards the same items in the same order come back, except Print and Stop Trace.
TEST(OpeningMenuStates, GreyTheTraceFileViewAndDisplayItemsWhileAFileIsRead) {
    const menu_item_state opening[] = {
        {10001, false}, {10002, false}, {10003, false}, {10004, false}, {10005, false}, {20001, false},
        {20002, false}, {30005, false}, {30006, false}, {30007, false}, {30001, false}, {30002, false},
        {30003, false}, {30004, false}, {40001, false}, {40003, false}, {40002, false},
    };
    const menu_item_state opened[] = {
        {10001, true}, {10002, true}, {10003, true}, {10004, true},  {10005, false}, {20001, true},
        {20002, true}, {30005, true}, {30006, true}, {30007, true},  {30001, true},  {30002, true},
        {30003, true}, {30004, true}, {40001, true}, {40003, false}, {40002, true},
    };
    EXPECT_THAT(opening_menu_states(true), ElementsAreArray(opening));
    EXPECT_THAT(opening_menu_states(false), ElementsAreArray(opened));
}

// A rotation's start greys Start Trace, Clear Trace(s), Undo, Reset View, New to Save As and the
// four display switches, then Print, enables Stop Rotation and greys Auto Rotation. Its stop
// enables the first twelve again in the same order, leaves Print out (it stays grey), greys
// Stop Rotation and enables Auto Rotation.
TEST(RotationMenuStates, GreyTracesFilesUndoAndSwitchesWhileTheMapTurns) {
    const menu_item_state rotating[] = {
        {40001, false}, {40002, false}, {20001, false}, {20002, false}, {10001, false},
        {10002, false}, {10003, false}, {10004, false}, {30001, false}, {30002, false},
        {30003, false}, {30004, false}, {10005, false}, {30008, true},  {30007, false},
    };
    const menu_item_state stopped[] = {
        {40001, true}, {40002, true}, {20001, true}, {20002, true}, {10001, true}, {10002, true},  {10003, true},
        {10004, true}, {30001, true}, {30002, true}, {30003, true}, {30004, true}, {30008, false}, {30007, true},
    };
    EXPECT_THAT(rotation_menu_states(true), ElementsAreArray(rotating));
    EXPECT_THAT(rotation_menu_states(false), ElementsAreArray(stopped));
}

// The menu as the calls it received, in order.
struct recording_menu final : menu_state {
    std::vector<menu_item_state> enabled;
    int checks = 0;
    void enable_item(int id, bool on) override { enabled.push_back({id, on}); }
    void check_item(int, bool) override { ++checks; }
};

// Applying a busy state gives each item its state in the table's order, one call an item,
// and touches no check mark.
TEST(ApplyMenuStates, EnablesEachItemInTheTablesOrder) {
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        recording_menu menu;
        apply_menu_states(menu, rotation_menu_states(busy));
        EXPECT_THAT(menu.enabled, ElementsAreArray(rotation_menu_states(busy)));
        EXPECT_EQ(menu.checks, 0);
    }
}

} // namespace
} // namespace hop
