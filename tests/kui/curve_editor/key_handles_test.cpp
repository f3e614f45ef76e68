// A key's tangent handle rules and the key menu's actions.
#include "kui/curve_editor/kui_curve_editor.h"

#include <gtest/gtest.h>

namespace {

using namespace kui_curve_editor;
using H = curve::Tangent_Handle_Type;

// The two handles differ in length, (-0.1, -0.05) on the left and (0.2, 0.1) on the right, so a
// mirrored handle can be told from one left alone.
curve::Key key_with(H type) {
    curve::Key k;
    k.handle_type = type;
    k.tangents[0] = {curve::Tangent_Mode::Bezier, -0.1, -0.05};
    k.tangents[1] = {curve::Tangent_Mode::Bezier, 0.2, 0.1};
    return k;
}

TEST(Key_Handles, DraggingAHandleByHandleType) {
    struct Case {
        const char *name;
        H type;
        bool right;
        f64 dt, dv;
        H type_after;
        // The empty braces only fill the mode's place; the checks compare the deltas and not the
        // modes.
        curve::Tangent left, right_t;  // expected deltas (modes unchanged)
    };
    using T = curve::Tangent;
    // In the first row the right handle moves from (0.2, 0.1) to (0.3, 0.2) and the left becomes
    // its exact opposite, losing its own length. In the fifth, the left time would be -0.1 + 0.5 =
    // 0.4 and is held at 0, while the value still moves: -0.05 + 0.3 = 0.25.
    const Case cases[] = {
        {"aligned mirrors", H::Aligned, true, 0.1, 0.1, H::Aligned, T{{}, -0.3, -0.2}, T{{}, 0.3, 0.2}},
        {"free keeps the other", H::Free, true, 0.1, 0.1, H::Free, T{{}, -0.1, -0.05}, T{{}, 0.3, 0.2}},
        {"auto clamped turns aligned", H::Auto_Clamped, false, -0.1, 0, H::Aligned, T{{}, -0.2, -0.05}, T{{}, 0.2, 0.05}},
        {"auto vectored turns free", H::Auto_Vectored, false, -0.1, 0, H::Free, T{{}, -0.2, -0.05}, T{{}, 0.2, 0.1}},
        {"left past its key stops at 0", H::Free, false, 0.5, 0.3, H::Free, T{{}, 0, 0.25}, T{{}, 0.2, 0.1}},
        {"right past its key stops at 0", H::Free, true, -0.5, 0, H::Free, T{{}, -0.1, -0.05}, T{{}, 0, 0.1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A drag can change the handle type as well as the deltas, so each case starts from a
        // fresh key.
        curve::Key k = key_with(c.type);
        drag_tangent(&k, c.right, c.dt, c.dv);
        EXPECT_EQ(k.handle_type, c.type_after);
        EXPECT_NEAR(k.tangents[0].delta_time, c.left.delta_time, 1e-12);
        EXPECT_NEAR(k.tangents[0].delta_value, c.left.delta_value, 1e-12);
        EXPECT_NEAR(k.tangents[1].delta_time, c.right_t.delta_time, 1e-12);
        EXPECT_NEAR(k.tangents[1].delta_value, c.right_t.delta_value, 1e-12);
    }
}

TEST(Key_Handles, MenuActionsOnTargets) {
    curve::Key a = key_with(H::Free), b = key_with(H::Aligned);
    curve::Key *const both[] = {&a, &b};
    // Turning Aligned averages the handles of a key that was not; an Aligned key is kept.
    set_keys_handle_type(both, H::Aligned);
    // Half the distance between the two handles: (0.2 + 0.1) / 2 = 0.15 in time and (0.1 + 0.05) /
    // 2 = 0.075 in value, negative on the left and positive on the right.
    EXPECT_NEAR(a.tangents[0].delta_time, -0.15, 1e-12);
    EXPECT_NEAR(a.tangents[0].delta_value, -0.075, 1e-12);
    EXPECT_NEAR(a.tangents[1].delta_time, 0.15, 1e-12);
    EXPECT_NEAR(a.tangents[1].delta_value, 0.075, 1e-12);
    // This key was Aligned already, so its unequal handles stay at -0.1 and 0.2 even though they
    // are not mirror images.
    EXPECT_EQ(b.tangents[0].delta_time, -0.1);
    EXPECT_EQ(b.tangents[1].delta_time, 0.2);
    set_keys_handle_type(both, H::Auto_Vectored);
    EXPECT_EQ(a.handle_type, H::Auto_Vectored);

    set_keys_interpolation(both, curve::Tangent_Mode::Linear);
    for (curve::Key *k : both) EXPECT_TRUE(k->tangents[0].mode == curve::Tangent_Mode::Linear && k->tangents[1].mode == curve::Tangent_Mode::Linear);

    // The second argument is the handle length in time: 3.0 gives -3 on the left and 3 on the
    // right, both flat. Both keys are Linear at this point, so the return to Bezier is visible.
    reset_key_handles(both, 3.0);
    for (curve::Key *k : both) {
        EXPECT_EQ(k->handle_type, H::Auto_Clamped);
        EXPECT_EQ(k->tangents[0].mode, curve::Tangent_Mode::Bezier);
        EXPECT_EQ(k->tangents[0].delta_time, -3.0);
        EXPECT_EQ(k->tangents[1].delta_time, 3.0);
        EXPECT_EQ(k->tangents[0].delta_value, 0);
    }
}

}  // namespace
