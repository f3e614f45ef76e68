// The timeline's state in the toolkit and the frame's passes over every lane.
#include "../../../kui/toolkit_harness.h"
#include "timeline_fixture.h"

#include <cmath>

namespace timeline_test {
namespace {

using Timeline_Frame = Timeline_Graph;

// One state lives per id scope of the toolkit, not per host: asking again from the same scope
// returns the same pointer and swaps in the host just passed.
TEST_F(Timeline_Frame, StateStartsAtTheDefaultViewAndIsKeptPerScope) {
    kui_test::Toolkit tk;
    Timeline_State *first = nullptr, *again = nullptr, *other = nullptr;
    tk.frame([&] { first = get_timeline_state(tk.ctx, &host); });
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->scroll_x, -tk.ctx->style.size(kui::Size_Id::Padding_X));
    EXPECT_EQ(first->pixels_per_second, 140);
    EXPECT_EQ(first->curve_offset, 0);
    EXPECT_EQ(first->curve_scale, 1);
    EXPECT_EQ(first->host, &host);
    // A value unlike the default of 140 shows that the next frame finds the kept state instead of
    // building a fresh one.
    first->pixels_per_second = 90;
    Timeline_Host next_host;
    tk.frame([&] {
        again = get_timeline_state(tk.ctx, &next_host);
        kui::push_id(tk.ctx, "second panel");
        other = get_timeline_state(tk.ctx, &host);
        kui::pop_id(tk.ctx);
    });
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->pixels_per_second, 90);
    EXPECT_EQ(again->host, &next_host);
    EXPECT_NE(other, first);
}

TEST_F(Timeline_Frame, LatestKeyAndTheEndOfFrameSort) {
    EXPECT_EQ(latest_key_position(ctx), 0);
    graph::Node_Constant *a = automated_constant(C_Value);
    curve::Key_Array &keys = lane(&a->node, C_Value, 1).keys;
    // Pushing straight into the array leaves it as 3, 1, 2, NaN, 0.5, so the latest key can't be
    // read off the end and has to be 3 despite the NaN.
    for (f64 p : {3.0, 1.0, 2.0}) keys.push_back(std::make_unique<curve::Key>(curve::Key{.position = p}));
    keys.push_back(std::make_unique<curve::Key>(curve::Key{.position = NAN}));
    keys.push_back(std::make_unique<curve::Key>(curve::Key{.position = 0.5}));
    EXPECT_EQ(latest_key_position(ctx), 3);
    sort_graph_lanes(ctx);
    std::vector<f64> order;
    for (const auto &k : keys) order.push_back(k->position);
    ASSERT_EQ(order.size(), 5u);
    // NaN equals nothing, itself included, so the four ordered positions are compared as a vector
    // and the last one is tested on its own.
    EXPECT_EQ((std::vector<f64>(order.begin(), order.begin() + 4)), (std::vector<f64>{0.5, 1, 2, 3}));
    EXPECT_TRUE(std::isnan(order[4]));
}

TEST_F(Timeline_Frame, EndOfFrameKeepsTheSelectionAndTheMouseTime) {
    kui_test::Toolkit tk;
    graph::Node_Constant *a = automated_constant(C_Single);
    set_parameter_key(&a->node, C_Single, 1, 0);
    kui_selection::select(&state.key_selection, key_identity(lane(&a->node, C_Single, 0).keys[0].get()));
    f64 fps = 24;
    host.user_data = &fps;
    host.frame_to_seconds = [](f64 f, void *u) { return f / *static_cast<f64 *>(u); };
    state.scroll_x = 0;
    // The mouse has to be placed before the frame that reads it. 1.0357 * 24 is 24.86, so the
    // stored time is frame 25 at 1.0417 s, not the raw mouse time.
    tk.move(100 + 145, 10);  // 145 px at 140 px/s: 1.0357 s, frame 25
    tk.frame([&] { end_timeline_frame(tk.ctx, &state, {100, 0, 800, 300}); });
    EXPECT_EQ(state.previous_selection, state.key_selection.selected);
    EXPECT_DOUBLE_EQ(state.last_mouse_time, 25.0 / 24);
}

}  // namespace
}  // namespace timeline_test
