// The manipulators' node transform accessors: the Euler convention, per-type reads and writes,
// and writes through an Import node's control transform.
#include "fumoraxy2/viewport/manip_util.h"

#include "../nodes/nodes_test.h"

#include <cmath>
#include <numbers>

namespace nodes_test {
namespace {

using main::F64x3;
using main::F64x4;
// Multiplying by this turns degrees into the radians the two conversions take, and dividing turns
// their results back. The node rotations further down are plain degrees and don't use it.
constexpr f64 deg = std::numbers::pi / 180;

// q and -q are the same rotation, so two equal rotations can differ in the sign of all four
// components. Flipping to a non-negative last component (w) lets them be compared one by one.
F64x4 normalised_sign(F64x4 q) {
    if (q[3] < 0)
        for (f64 &c : q) c = -c;
    return q;
}

TEST(Euler, round_trips_over_a_grid_and_folds_out_of_range_triples) {
    // Y stops at 85, short of the 90 where X and Z turn about the same axis and many triples give
    // one rotation. Inside these ranges the triple is unique, so the very angles put in must come
    // back.
    for (f64 x = -170; x <= 170; x += 34)
        for (f64 y = -85; y <= 85; y += 17)
            for (f64 z = -170; z <= 170; z += 34) {
                const F64x3 e = main::quaternion_to_euler(main::euler_to_quaternion(x * deg, y * deg, z * deg));
                EXPECT_NEAR(e[0] / deg, x, 1e-9);
                EXPECT_NEAR(e[1] / deg, y, 1e-9);
                EXPECT_NEAR(e[2] / deg, z, 1e-9);
            }
    // Outside the ranges: an equivalent triple inside them (the same rotation).
    for (const F64x3 &e : {F64x3{200, 100, -190}, F64x3{0, 135, 0}, F64x3{-360, 45, 720}}) {
        // For example {0, 135, 0} is the same rotation as {180, 45, 180}, so the angles can't be
        // compared with the input. Only the range of Y and the rebuilt quaternion can.
        const F64x4 q = main::euler_to_quaternion(e[0] * deg, e[1] * deg, e[2] * deg);
        const F64x3 back = main::quaternion_to_euler(q);
        EXPECT_LE(std::abs(back[1]), std::numbers::pi / 2 + 1e-12);
        const F64x4 q2 = main::euler_to_quaternion(back[0], back[1], back[2]);
        const F64x4 a = normalised_sign(q), b = normalised_sign(q2);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[(size_t)k], b[(size_t)k], 1e-9);
    }
    // X first, then Y, then Z: a quarter turn about X then about Z takes +y to +z, +x to +y.
    const F64x4 q = main::euler_to_quaternion(90 * deg, 0, 90 * deg);
    const f64 s = std::sqrt(0.5);
    (void)s;
    // Rotates v by the unit quaternion q as v + w t + u x t, with t = 2 (u x v). Here q is {0.5,
    // 0.5, 0.5, 0.5}; for +y, t is {-1, 0, 1} and u x t is {0.5, -1, 0.5}, which sums to {0, 0,
    // 1}.
    auto rotate = [&](F64x3 v) {
        const F64x3 u = {q[0], q[1], q[2]};
        auto cross = [](F64x3 a, F64x3 b) { return F64x3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; };
        F64x3 t = cross(u, v);
        for (f64 &c : t) c *= 2;
        const F64x3 ut = cross(u, t);
        return F64x3{v[0] + q[3] * t[0] + ut[0], v[1] + q[3] * t[1] + ut[1], v[2] + q[3] * t[2] + ut[2]};
    };
    const F64x3 y = rotate({0, 1, 0}), x = rotate({1, 0, 0});
    // In the opposite order +y would end on -x and this component would be 0. A rotation keeps
    // length, so one component of 1 leaves nothing for the other two.
    EXPECT_NEAR(y[2], 1, 1e-12);
    EXPECT_NEAR(x[1], 1, 1e-12);
}

class Manip_Util_Test : public Nodes_Fixture {};

TEST_F(Manip_Util_Test, positions_and_rotations_per_type) {
    auto *dir = add<Node_Light_Directional>();
    dir->light_source_position = {1, 2, 3};
    dir->light_target_position = {4, 5, 6};
    EXPECT_EQ(main::get_node_position(&dir->node).value, (F64x3{1, 2, 3}));
    // The third argument picks the light's target instead of its source, for reads and writes
    // alike.
    EXPECT_EQ(main::get_node_position(&dir->node, true).value, (F64x3{4, 5, 6}));
    EXPECT_FALSE(main::get_node_rotation(&dir->node).present);
    main::set_node_position(&dir->node, {7, 8, 9}, true);
    EXPECT_EQ(dir->light_target_position, (F64x3{7, 8, 9}));

    auto *point = add<Node_Force_Point>();
    point->node.vtable->update(&point->node);
    EXPECT_TRUE(main::get_node_position(&point->node).present);
    EXPECT_FALSE(main::get_node_rotation(&point->node).present);  // a point force has no rotation
    main::set_node_position(&point->node, {1, 1, 1});
    EXPECT_EQ(point->position, (F64x3{1, 1, 1}));

    auto *emitter = add<Node_Emitter>();
    main::set_node_rotation(&emitter->node, {10, 20, 30});
    EXPECT_EQ(emitter->rotation, (F64x3{10, 20, 30}));
    // Bad values never reach the node.
    const f64 nan = std::nan("");
    main::set_node_position(&emitter->node, {nan, 0, 0});
    // One bad component refuses the whole triple: X keeps its 10 although the 0 passed for it is
    // finite.
    main::set_node_rotation(&emitter->node, {0, INFINITY, 0});
    EXPECT_EQ(emitter->rotation, (F64x3{10, 20, 30}));
    EXPECT_TRUE(std::isfinite(emitter->position[0]));

    auto *scene = add<Node_Scene>();
    EXPECT_FALSE(main::get_node_position(&scene->node).present);
    EXPECT_EQ(main::get_node_scale(&scene->node), (F64x3{1, 1, 1}));
}

TEST_F(Manip_Util_Test, primitive_scales) {
    using P = fumoraxy_simulator::Primitive_Emit_Type;
    auto *s = add<Node_Shape_Primitive>();
    s->sphere_radius = 2;
    s->box_size = {1, 2, 3};
    s->cylinder_radius = 4;
    s->cylinder_height = 5;
    s->tube_radius = 6;
    s->tube_height = 7;
    s->cone_height = 8;
    struct Case {
        P type;
        F64x3 scale;
    };
    for (const Case &c : {Case{P::Sphere, {2, 2, 2}}, Case{P::Box, {1, 2, 3}}, Case{P::Cylinder, {4, 4, 5}},
                          Case{P::Tube, {6, 6, 7}}, Case{P::Cone, {8, 8, 8}}, Case{P::Capsule, {1, 1, 1}},
                          Case{P::Ellipsoid, {1, 1, 1}}}) {
        // The same node changes type with all its sizes still set, so a scale read from another
        // type's field shows up as a wrong number.
        s->type = c.type;
        EXPECT_EQ(main::get_node_scale(&s->node), c.scale) << (int)c.type;
    }
}

TEST_F(Manip_Util_Test, writes_through_the_control_transform_read_back) {
    auto *import = add<Node_Import>();
    import->curr_xform.position = {1, 2, 3};
    import->curr_xform.rotation = {0, 0, 90};
    auto *e = add<Node_Emitter>();
    e->parent_control = true;
    // The control pin is expected only after an update with parent_control set, and the link below
    // needs it.
    e->node.vtable->update(&e->node);
    ASSERT_NE(e->control_pin, nullptr);
    graph::link_pin(output(&import->node, "Transform"), e->control_pin);
    e->position = {40, 40, 40};
    e->node.vtable->update(&e->node);

    // Seen from the control, which sits at {1, 2, 3} turned 90 about Z, this point is {4, -3, -1}
    // turned back by 90, or {-3, -4, -1} before any scale.
    main::set_node_position(&e->node, {5, -1, 2});
    EXPECT_EQ(e->position, (F64x3{40, 40, 40}));  // untouched
    // Both turns are about Z, so the control's 90 leaves 30 for the node itself.
    main::set_node_rotation(&e->node, {0, 0, 120});
    e->node.vtable->update(&e->node);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(e->transform.position[(size_t)k], (F64x3{5, -1, 2})[(size_t)k], 1e-4);
    EXPECT_NEAR(e->transform.rotation[2], 120, 1e-3);

    // A zero-scale control has no inverse: nothing is written.
    import->curr_xform.scale = 0;
    e->node.vtable->update(&e->node);
    const F64x3 before = e->position_offset;
    main::set_node_position(&e->node, {9, 9, 9});
    EXPECT_EQ(e->position_offset, before);
}

}  // namespace
}  // namespace nodes_test
