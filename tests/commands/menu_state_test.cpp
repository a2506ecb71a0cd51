#include "commands/menu_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

} // namespace
} // namespace hop
