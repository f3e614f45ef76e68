// The viewport's manipulators without GL: placements through downstream chains, the target
// choice, the supported modes, the transform manipulators per type, the frame's camera data,
// the auxiliary gizmos with their grid counts, and the write-back of drags and handles.
#include "fumoraxy2/main/shell_windows.h"
#include "fumoraxy2/viewport/viewport_internal.h"
#include "fumoraxy2/viewport/viewport_manip.h"

#include "../nodes/nodes_test.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "kui/icon_art/kui_icon_art.h"
#include "kui/kui.h"

#include <cmath>
#include <numbers>
#include <set>
#include <string>

namespace nodes_test {
namespace {

using main::F64x3;
using main::F64x4;
using main::Optional_F64x3;
using overlay::Manip_Kind;
using overlay::Manip_Mode;
namespace fs = fumoraxy_simulator;
constexpr f64 deg = std::numbers::pi / 180;

void expect_near3(const F64x3 &a, const F64x3 &b, f64 tol, const char *what = "") {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[(size_t)k], b[(size_t)k], tol) << what << " component " << k;
}

class Viewport_Manip_Test : public Nodes_Fixture {
protected:
    overlay::Context octx;
    fs::Context simulator;
    fs::Simulation_Context &sim = simulator.sim_ctx;
    kui::Context ui;
    Node_Camera *camera = nullptr;

    void SetUp() override {
        Nodes_Fixture::SetUp();
        main::app.project = nullptr;
        main::app.viewport_marker.rect = {0, 0, 640, 360};
        // A camera at (0, -20, 0) looking along +y.
        camera = graph::new_node<Node_Camera>(&registry);
        camera->exposed.position = {0, -20, 0};
        camera->exposed.field_of_view = 60;
        camera->exposed.pitch = camera->exposed.yaw = camera->exposed.roll = 0;
        camera->node.vtable->update(&camera->node);
        sim.voxel_size = 0.125f;
        sim.num_voxels = {128, 64, 32};
        sim.vector_grid_density = 1;
    }
    void TearDown() override {
        graph::delete_node(&camera->node);
        Nodes_Fixture::TearDown();
    }
    void select(graph::Node *node) { ctx->active_node_id = node ? node->id : 0; }
    // Two emitters fed by `shape`: a at (10, 0, 0), b at (0, 10, 0) turned 90 degrees about z.
    struct Two_Emitters {
        Node_Emitter *a, *b;
    };
    Two_Emitters feed_two_emitters(Node_Shape_Primitive *shape) {
        auto *a = add<Node_Emitter>();
        a->position = {10, 0, 0};
        auto *b = add<Node_Emitter>();
        b->position = {0, 10, 0};
        b->rotation = {0, 0, 90};
        link(&shape->node, "Shape", &a->node, "Shapes");
        link(&shape->node, "Shape", &b->node, "Shapes");
        for (graph::Node *n : ctx->nodes) n->vtable->update(n);
        return {a, b};
    }
    graph::Node *frame() { return main::generate_manip(&octx, &simulator, ctx, 0, &ui, camera, 100); }
};

// --- placements ---

TEST_F(Viewport_Manip_Test, placements_follow_every_path_to_a_consumer) {
    auto *shape = add<Node_Shape_Primitive>();
    shape->position = {1, 0, 0};
    Node_Emitter *b = feed_two_emitters(shape).b;

    std::vector<Optional_F64x3> p, r;
    main::collect_node_placements(&shape->node, &p, &r, nullptr, false);
    ASSERT_EQ(p.size(), 2u);
    // Each consumer's own transform, the shape's left out (the caller adds it).
    expect_near3(p[0].value, {10, 0, 0}, 1e-9);
    expect_near3(p[1].value, {0, 10, 0}, 1e-9);
    expect_near3(r[1].value, {0, 0, 90}, 1e-9);

    // Only one consumer, and a consumer switched off.
    p.clear(), r.clear();
    main::collect_node_placements(&shape->node, &p, &r, &b->node, false);
    ASSERT_EQ(p.size(), 1u);
    expect_near3(p[0].value, {0, 10, 0}, 1e-9);
    b->node.on = false;
    p.clear(), r.clear();
    main::collect_node_placements(&shape->node, &p, &r, nullptr, false);
    EXPECT_EQ(p.size(), 1u);

    // A pass-on node composes its own transform: a point force feeding a simulation directly has
    // one placement at the origin; nothing linked, none.
    auto *force = add<Node_Force_Point>();
    auto *simulation = add<Node_Simulation>();
    p.clear(), r.clear();
    main::collect_node_placements(&force->node, &p, &r, nullptr, false);
    EXPECT_TRUE(p.empty());
    link(&force->node, "Force", &simulation->node, "Forces");
    main::collect_node_placements(&force->node, &p, &r, nullptr, false);
    ASSERT_EQ(p.size(), 1u);
    expect_near3(p[0].value, {0, 0, 0}, 0);
    expect_near3(r[0].value, {0, 0, 0}, 0);
}

// The shape-outline walk composes differently from the placements: a pass-on node turns the
// incoming position, a consumer turns by its own rotation first.
TEST_F(Viewport_Manip_Test, shape_outline_chains_compose_in_their_own_order) {
    auto turned_x = [](const Optional_F64x3 &euler) {
        const F64x4 q = main::euler_to_quaternion(euler.value[0] * deg, euler.value[1] * deg, euler.value[2] * deg);
        return overlay::quaternion_rotate(q, {1, 0, 0});
    };
    std::vector<Optional_F64x3> p, r;

    // Shape at the origin -> transform at (0, 5, 0) turned 90 degrees about z -> emitter at (1, 0, 0).
    auto *shape = add<Node_Shape_Primitive>();
    auto *turn = add<Node_Shape_Transform>();
    turn->position = {0, 5, 0};
    turn->rotation = {0, 0, 90};
    auto *emitter = add<Node_Emitter>();
    emitter->position = {1, 0, 0};
    link(&shape->node, "Shape", &turn->node, "Shapes");
    link(&turn->node, "Shape", &emitter->node, "Shapes");
    for (graph::Node *n : ctx->nodes) n->vtable->update(n);
    main::collect_downstream_transforms(&shape->node, &p, &r, nullptr, false);
    ASSERT_EQ(p.size(), 1u);
    expect_near3(p[0].value, {0, 6, 0}, 1e-9);
    expect_near3(r[0].value, {0, 0, 90}, 1e-9);

    // A second transform, turned 90 degrees about x, between the first and the emitter, and the
    // emitter at (0, 0, 1) turned 90 degrees about z. Each line: walk -> position, +x turned.
    turn->position = {1, 0, 0};
    turn->rotation = {90, 0, 0};
    auto *spin = add<Node_Shape_Transform>();
    spin->rotation = {0, 0, 90};
    emitter->position = {0, 0, 1};
    emitter->rotation = {0, 0, 90};
    graph::unlink_pin(input(&emitter->node, "Shapes"));
    link(&turn->node, "Shape", &spin->node, "Shapes");
    link(&spin->node, "Shape", &emitter->node, "Shapes");
    for (graph::Node *n : ctx->nodes) n->vtable->update(n);
    p.clear(), r.clear();
    main::collect_downstream_transforms(&shape->node, &p, &r, nullptr, false);
    ASSERT_EQ(p.size(), 1u);
    // Outline: spin turns turn's (1, 0, 0) to (0, 1, 0), and the emitter's (0, 0, 1) turned by
    // z then x is (0, -1, 0). Rotation: the transforms' z, then x, then the emitter's own z.
    expect_near3(p[0].value, {0, 0, 0}, 1e-9, "outline");
    expect_near3(turned_x(r[0]), {0, 0, 1}, 1e-9, "outline");
    p.clear(), r.clear();
    main::collect_node_placements(&shape->node, &p, &r, nullptr, false);
    ASSERT_EQ(p.size(), 1u);
    // Placements: every node inside the incoming frame, the emitter's own z turn first.
    expect_near3(p[0].value, {1, -1, 0}, 1e-9, "placement");
    expect_near3(turned_x(r[0]), {-1, 0, 0}, 1e-9, "placement");
}

TEST_F(Viewport_Manip_Test, shape_outlines_per_path_type_and_emitter) {
    auto *shape = add<Node_Shape_Primitive>();
    shape->type = fs::Primitive_Emit_Type::Box;
    shape->box_size = {2, 4, 6};
    auto *turn = add<Node_Shape_Transform>();
    turn->position = {0, 5, 0};
    turn->rotation = {0, 0, 90};
    auto *emitter = add<Node_Emitter>();
    auto *particles = add<Node_Particles_Emitter>();
    particles->position = {1, 0, 0};
    link(&shape->node, "Shape", &turn->node, "Shapes");
    link(&turn->node, "Shape", &emitter->node, "Shapes");
    link(&turn->node, "Shape", &particles->node, "Shape");
    for (graph::Node *n : ctx->nodes) n->vtable->update(n);

    // Stale records from an earlier frame are cut to the instances; the walk past the first
    // node goes on only into particle emitters.
    main::resize_manips(&octx.shape_manips, 5);
    EXPECT_EQ(main::setup_shape_manip(&octx, shape, nullptr, 0), 1);
    ASSERT_EQ(octx.shape_manips.size(), 1u);
    const overlay::Manip &m = octx.shape_manips[0];
    EXPECT_EQ(m.kind, Manip_Kind::Shape);
    expect_near3(m.position, {0, 6, 0}, 1e-9);
    expect_near3(m.scale, {1.05, 2.05, 3.05}, 1e-12);
    // The 90-degree z turn with zero translation: x goes to y.
    EXPECT_NEAR(m.model[1], 1, 1e-12);
    EXPECT_NEAR(m.model[4], -1, 1e-12);
    EXPECT_EQ((std::array<f64, 4>{m.model[12], m.model[13], m.model[14], m.model[15]}), (std::array<f64, 4>{0, 0, 0, 1}));
    EXPECT_EQ(m.two_d, (i64)fs::Primitive_Emit_Type::Box);

    // The shape's own position is turned with the instance.
    shape->position = {1, 0, 0};
    shape->node.vtable->update(&shape->node);
    main::setup_shape_manip(&octx, shape, nullptr, 0);
    expect_near3(octx.shape_manips[0].position, {0, 7, 0}, 1e-9);

    // A second path into the same particle emitter: two outlines for it when it is the target,
    // the list grown past the one record its caller sized for the shape.
    link(&shape->node, "Shape", &particles->node, "Shape");
    select(&particles->node);
    main::generate_manip_specific(&octx, &simulator, ctx, &ui);
    ASSERT_EQ(octx.shape_manips.size(), 2u);
    expect_near3(octx.shape_manips[0].position, {0, 7, 0}, 1e-9);
    expect_near3(octx.shape_manips[1].position, {2, 0, 0}, 1e-9);

    // Selected shapes get outlines only while a particle emitter that is on uses them.
    select(&shape->node);
    main::generate_manip_specific(&octx, &simulator, ctx, &ui);
    EXPECT_EQ(octx.shape_manips.size(), 2u);
    particles->node.on = false;
    main::generate_manip_specific(&octx, &simulator, ctx, &ui);
    EXPECT_TRUE(octx.shape_manips.empty());
    particles->node.on = true;
    shape->node.on = false;
    select(&particles->node);
    main::generate_manip_specific(&octx, &simulator, ctx, &ui);
    EXPECT_TRUE(octx.shape_manips.empty());
}

TEST_F(Viewport_Manip_Test, shape_outline_sizes_per_type) {
    using P = fs::Primitive_Emit_Type;
    auto *shape = add<Node_Shape_Primitive>();
    shape->sphere_radius = 1;
    shape->rounded_box_size = {2, 2, 4};
    shape->rounded_box_bevel = 0.3;
    shape->capsule_radius = 4;  // the segment's length
    shape->capsule_length = 1;  // the radius
    shape->torus_inner_radius = 0.5;
    shape->torus_outer_radius = 2;
    shape->cylinder_radius = 1;
    shape->cylinder_height = 3;
    shape->tube_radius = 2;
    shape->tube_height = 1;
    shape->tube_thickness = 0.2;
    shape->cone_radius_one = 1;
    shape->cone_radius_two = 0.5;
    shape->cone_height = 2;
    shape->ellipsoid_radius = {1, 2, 3};
    shape->spiral_radius = 2;
    shape->spiral_revolutions = 3;
    shape->spiral_height = 4;
    shape->spiral_pinching = 0.7;
    auto *particles = add<Node_Particles_Emitter>();
    link(&shape->node, "Shape", &particles->node, "Shape");
    for (graph::Node *n : ctx->nodes) n->vtable->update(n);

    const F64x3 unset{-7, -7, -7};
    struct Case {
        P type;
        F64x3 size, size2, aux;
    } cases[] = {
        {P::Sphere, {1.05, 1.05, 1.05}, unset, unset},
        {P::Rounded_Box, {1.05, 1.05, 2.05}, {0.3, 0.3, 0.3}, unset},
        {P::Capsule, {1.05, 1.05, 2.05}, unset, unset},
        {P::Torus, {2.5, 2.5, 2.5}, {2, 0.525, -7}, unset},
        {P::Cylinder, {1.05, 1.05, 3.05}, unset, unset},
        {P::Tube, {2.05, 2.05, 1.05}, {0.25, 0.25, 0.25}, unset},
        {P::Cone, {1.05, 1.05, 2.05}, {0.55, 0.55, 0.55}, unset},
        {P::Ellipsoid, {1.05, 2.05, 3.05}, unset, unset},
        {P::Spiral, {1, 1, 1}, {0.7, 0.7, 0.7}, {2.05, 3, 4.05}},
        {(P)40, unset, unset, unset},  // outside the types: only kind, position and rotation
    };
    for (const Case &c : cases) {
        shape->type = c.type;
        octx.shape_manips.assign(1, overlay::Manip{});
        octx.shape_manips[0].scale = octx.shape_manips[0].scale_factor = octx.shape_manips[0].drag_delta = unset;
        main::setup_shape_manip(&octx, shape, nullptr, 0);
        ASSERT_EQ(octx.shape_manips.size(), 1u);
        const overlay::Manip &m = octx.shape_manips[0];
        const std::string what = "type " + std::to_string((int)c.type);
        EXPECT_EQ(m.kind, Manip_Kind::Shape) << what;
        expect_near3(m.scale, c.size, 1e-12, what.c_str());
        expect_near3(m.scale_factor, c.size2, 1e-12, what.c_str());
        expect_near3(m.drag_delta, c.aux, 1e-12, what.c_str());
    }
}

// --- target and modes ---

TEST_F(Viewport_Manip_Test, the_persistent_gizmo_keeps_the_simulation_as_target_unless_a_force_shows_its_grid) {
    auto *simulation = add<Node_Simulation>();
    auto *emitter = add<Node_Emitter>();
    auto *force = add<Node_Force_Noise>();
    select(&emitter->node);
    EXPECT_EQ(main::get_manipulator_target_node(ctx), &emitter->node);
    simulation->visual_enable = simulation->persistent_gizmo = true;
    EXPECT_EQ(main::get_manipulator_target_node(ctx), &simulation->node);
    select(nullptr);
    EXPECT_EQ(main::get_manipulator_target_node(ctx), &simulation->node);
    select(&force->node);
    force->force_active = true;
    force->visual_enable = false;
    EXPECT_EQ(main::get_manipulator_target_node(ctx), &simulation->node);
    force->visual_enable = true;
    EXPECT_EQ(main::get_manipulator_target_node(ctx), &force->node);
    force->node.disabled = true;
    EXPECT_EQ(main::get_manipulator_target_node(ctx), &simulation->node);
}

TEST(Manip_Modes, supported_modes_per_type) {
    using graph::type_id;
    struct Row {
        const graph::Type_Info *type;
        bool move, rotate, scale;
    };
    const Row rows[] = {
        {type_id<Node_Camera>(), true, true, false},          {type_id<Node_Light_Spot>(), true, true, false},
        {type_id<Node_Force_Vector_Field>(), true, true, false}, {type_id<Node_Import>(), true, true, true},
        {type_id<Node_Shape_Primitive>(), true, true, true},  {type_id<Node_Force_Noise>(), true, true, true},
        {type_id<Node_Force_Point>(), true, false, false},    {type_id<Node_Simulation>(), true, false, false},
        {type_id<Node_Light_Ambient>(), true, false, false},  {type_id<Node_Scene>(), false, false, false},
        {type_id<Node_Shape_Blend>(), false, false, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(main::node_supports_manip_mode(r.type, Manip_Mode::Move), r.move) << r.type->name;
        EXPECT_EQ(main::node_supports_manip_mode(r.type, Manip_Mode::Rotate), r.rotate) << r.type->name;
        EXPECT_EQ(main::node_supports_manip_mode(r.type, Manip_Mode::Scale), r.scale) << r.type->name;
        EXPECT_FALSE(main::node_supports_manip_mode(r.type, Manip_Mode::Hidden));
    }
}

// --- transform manipulators ---

TEST_F(Viewport_Manip_Test, a_shape_gets_one_manipulator_per_emitter_it_feeds) {
    auto *shape = add<Node_Shape_Primitive>();
    shape->position = {1, 0, 0};
    select(&shape->node);
    frame();
    EXPECT_TRUE(octx.manips.empty());  // not linked: no manipulator

    feed_two_emitters(shape);
    select(&shape->node);  // adding a node makes it the active one
    frame();
    ASSERT_EQ(octx.manips.size(), 2u);
    expect_near3(octx.manips[0].position, {11, 0, 0}, 1e-9);
    expect_near3(octx.manips[1].position, {0, 11, 0}, 1e-9);  // turned by the emitter's 90 degrees
    for (const overlay::Manip &m : octx.manips) {
        EXPECT_EQ(m.kind, Manip_Kind::Transform);
        EXPECT_EQ(m.drag_start_position, m.position);
        EXPECT_EQ(m.rotation, m.orientation);
    }

    // Dragging the second one writes the shape's own position through the second placement.
    octx.manips[1].active = true;
    octx.manips[1].position = {-1, 12, 0};
    main::apply_manip_change(&octx, ctx, &ui);
    expect_near3(shape->position, {2, 1, 0}, 1e-9);
}

TEST_F(Viewport_Manip_Test, light_ends_and_the_viewing_camera) {
    auto *spot = add<Node_Light_Spot>();
    spot->light_position = {0, 0, 5};
    spot->light_target_position = {0, 0, 0};
    select(&spot->node);
    frame();
    ASSERT_EQ(octx.manips.size(), 1u);
    EXPECT_EQ(octx.manips[0].kind, Manip_Kind::Spot_Light);
    EXPECT_EQ(octx.manips[0].attached_end, 0);
    expect_near3(octx.manips[0].position, {0, 0, 5}, 0);

    // Moving by the source end moves the target rigidly.
    octx.manips[0].active = true;
    octx.manips[0].position = {1, 0, 5};
    main::apply_manip_change(&octx, ctx, &ui);
    expect_near3(spot->light_position, {1, 0, 5}, 1e-12);
    expect_near3(spot->light_target_position, {1, 0, 0}, 1e-12);

    // Attached to its target end: only the target moves, active_part becomes 1, and there is
    // no rotate gizmo there.
    octx.manips[0].active = false;
    spot->active_part = 1;
    frame();
    ASSERT_EQ(octx.manips.size(), 1u);
    EXPECT_EQ(octx.manips[0].attached_end, 1);
    octx.manips[0].active = true;
    octx.manips[0].position = {3, 3, 0};
    main::apply_manip_change(&octx, ctx, &ui);
    expect_near3(spot->light_position, {1, 0, 5}, 1e-12);
    expect_near3(spot->light_target_position, {3, 3, 0}, 1e-12);
    EXPECT_EQ(spot->active_part, 1);
    octx.manips[0].active = false;
    octx.mode = Manip_Mode::Rotate;
    frame();
    EXPECT_TRUE(octx.manips.empty());

    // The camera the viewport looks through has no manipulator; another camera has one.
    octx.mode = Manip_Mode::Move;
    auto *view = add<Node_Camera>();
    auto *other = add<Node_Camera>();
    other->exposed.position = {4, 4, 4};
    for (Node_Camera *c : {view, other}) {
        select(&c->node);
        main::generate_manip(&octx, &simulator, ctx, 0, &ui, view, 100);
        ASSERT_EQ(octx.manips.size(), c == view ? 0u : 1u);
    }
    EXPECT_EQ(octx.manips[0].kind, Manip_Kind::Camera);
    expect_near3(octx.manips[0].position, {4, 4, 4}, 0);
}

TEST_F(Viewport_Manip_Test, an_idle_gizmo_far_away_never_moves_its_node) {
    // The drag pulls gizmos farther than 10,000 units back towards the camera every hot frame;
    // an idle light must keep the point the user typed.
    auto *dir = add<Node_Light_Directional>();
    dir->light_source_position = {0, 30000, 0};
    dir->light_target_position = {0, 30000, -5};
    select(&dir->node);
    ui.hover_id = 7;
    for (int i = 0; i < 3; ++i) main::generate_manip(&octx, &simulator, ctx, 7, &ui, camera, 100);
    ASSERT_EQ(octx.manips.size(), 1u);
    EXPECT_LT(octx.manips[0].position[1], 30000);  // the gizmo itself is pulled in
    EXPECT_EQ(dir->light_source_position, (F64x3{0, 30000, 0}));
    EXPECT_EQ(dir->light_target_position, (F64x3{0, 30000, -5}));
    // A NaN position typed into the node reaches no other field.
    dir->light_source_position = {NAN, 0, 0};
    main::generate_manip(&octx, &simulator, ctx, 7, &ui, camera, 100);
    EXPECT_EQ(dir->light_target_position, (F64x3{0, 30000, -5}));
}

TEST_F(Viewport_Manip_Test, camera_data_per_projection) {
    // Perspective: the standard matrix of near 0.1 and far 10000, the fitted field of view.
    main::set_camera_data(&octx, &sim, camera, true, {0, 0, 640, 360}, 150);
    const f64 aspect = 640.0 / 360.0;
    const f64 t0 = std::tan(30 * deg), v = std::atan(t0 / aspect);
    EXPECT_NEAR(octx.camera_fov, 60, 1e-12);
    EXPECT_NEAR(octx.size_factor, 1.5, 1e-15);
    // The point 10 ahead and 1 right projects to x = 1 / (10 aspect tan v).
    const F64x3 p = {1, -10, 0};
    const auto &m = octx.view_projection;
    const f64 cx = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], cw = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    EXPECT_NEAR(cx / cw, 1 / (10 * aspect * std::tan(v)), 1e-12);
    EXPECT_NEAR(cw, 10, 1e-12);
    EXPECT_EQ(octx.ndc_scale, (overlay::F64x2{1, 1}));

    // A camera node of 1:1 in a wide viewport is fitted: the image is 360 wide, fit = 640 / 360.
    camera->display_resolution[0] = 1000;
    camera->display_resolution[1] = 1000;
    main::set_camera_data(&octx, &sim, camera, false, {0, 0, 640, 360}, 100);
    EXPECT_NEAR(octx.camera_fov, 2 * std::atan(t0 * 640.0 / 360.0) / deg, 1e-9);

    // Orthographic: width 100 at voxel size 0.1 is a view 20 units wide at fit 1.
    camera->exposed.projection = fs::Camera_Projection::Orthographic;
    camera->exposed.orthographic_width = 100;
    camera->node.vtable->update(&camera->node);
    sim.voxel_size = 0.1f;
    main::set_camera_data(&octx, &sim, camera, true, {0, 0, 640, 360}, 100);
    EXPECT_TRUE(octx.orthographic);
    const F64x3 edge = {10, -10, 0};
    const f64 ex = m[0] * edge[0] + m[4] * edge[1] + m[8] * edge[2] + m[12];
    EXPECT_NEAR(ex, 1, 1e-6);
    EXPECT_NEAR(octx.ndc_scale[0], (f64)0.1f, 1e-12);

    // A zero-height viewport or a zero display resolution gives finite values.
    camera->display_resolution[1] = 0;
    main::set_camera_data(&octx, &sim, camera, false, {0, 0, 640, 0}, 100);
    for (f64 e : octx.view_projection) EXPECT_TRUE(std::isfinite(e));
}

// --- auxiliary gizmos ---

TEST_F(Viewport_Manip_Test, grid_counts_and_buffer_size) {
    auto *noise = add<Node_Force_Noise>();
    noise->visual_enable = true;
    noise->visual_mode = fs::Vector_Grid_Vis_Mode::_2D_Grid;
    noise->visual_axis = fs::Vector_Grid_Vis_Axis::X;
    select(&noise->node);
    sim.ssbo_vector_grid_size = 4;
    main::generate_manip_specific(&octx, &simulator, ctx, &ui);
    ASSERT_EQ(octx.shape_manips.size(), 1u);
    const overlay::Manip &g = octx.shape_manips[0];
    EXPECT_EQ(g.kind, Manip_Kind::Noise_Grid);
    EXPECT_EQ(sim.vector_grid_size, (std::array<core::i32, 3>{60, 30, 15}));
    EXPECT_EQ(sim.ssbo_vector_grid_size, 2 * 450);  // 450 arrows of 32 bytes: 14,400 bytes
    expect_near3(g.scale, {16, 8, 4}, 0);
    expect_near3(g.position, {8, 4, 2}, 0);
    EXPECT_EQ(g.two_d, 1);
    EXPECT_EQ(g.grid_index, -1);

    // The counts come from the single-precision voxel size in double: 128 voxels of 0.1 at
    // 3.75 arrows per unit are ceil(48.0000007) = 49 arrows.
    sim.voxel_size = 0.1f;
    main::generate_manip_specific(&octx, &simulator, ctx, &ui);
    EXPECT_EQ(sim.vector_grid_size[0], 49);

    // 3D: all three counts; off: no grid.
    noise->visual_mode = fs::Vector_Grid_Vis_Mode::_3D_Grid;
    sim.voxel_size = 0.125f;
    main::generate_manip_specific(&octx, &simulator, ctx, &ui);
    EXPECT_EQ(sim.ssbo_vector_grid_size, 2 * 16 * 8 * 4);

    // Arrows the machine cannot give: the buffer keeps its size and the grid draws none (its
    // density of 0 is a grid of no cells). The refusal comes before any call of the driver.
    simulator.read_machine = [] {
        core::Memory_Limits m;
        m.address_space_limit = core::u64(1) << 40;
        m.address_space_used = m.address_space_limit - 4096;
        return m;
    };
    sim.ssbo_vector_grid = 1;
    sim.voxel_size = 0.25f;
    main::generate_manip_specific(&octx, &simulator, ctx, &ui);
    EXPECT_EQ(sim.ssbo_vector_grid_size, 2 * 16 * 8 * 4);
    EXPECT_EQ(octx.shape_manips[0].scale_factor[0], 0);
    EXPECT_NE(fs::take_storage_refusal(&simulator), "");
    sim.ssbo_vector_grid = 0;
    simulator.read_machine = nullptr;
    noise->visual_enable = false;
    main::generate_manip_specific(&octx, &simulator, ctx, &ui);
    EXPECT_TRUE(octx.shape_manips.empty());
}

TEST_F(Viewport_Manip_Test, force_shapes_per_placement_and_clamped_handles) {
    auto *torus = add<Node_Force_Toroidal>();
    auto *simulation = add<Node_Simulation>();
    link(&torus->node, "Force", &simulation->node, "Forces");
    torus->push_strength = 5;
    torus->repel_strength = -0.5;
    torus->twist_strength = 1;
    torus->radius = 3;
    torus->falloff_type = fs::Falloff_Type::None;
    torus->visual_enable = true;
    for (graph::Node *n : ctx->nodes) n->vtable->update(n);
    select(&torus->node);
    main::generate_manip_specific(&octx, &simulator, ctx, &ui);
    ASSERT_EQ(octx.shape_manips.size(), 2u);  // one placement, then the grid
    const overlay::Manip &t = octx.shape_manips[0];
    EXPECT_EQ(t.kind, Manip_Kind::Toroidal_Force);
    expect_near3(t.values, {2, -0.5, -1}, 0);
    EXPECT_EQ(t.scale_factor[1], 3);
    EXPECT_EQ(t.scale[0], 0);  // no falloff
    EXPECT_EQ(octx.shape_manips[1].kind, Manip_Kind::Toroidal_Force_Grid);

    // A vector field without its visualisation shows nothing.
    auto *field = add<Node_Force_Vector_Field>();
    field->visual_enable = false;
    select(&field->node);
    main::generate_manip_specific(&octx, &simulator, ctx, &ui);
    EXPECT_TRUE(octx.shape_manips.empty());

    // A light defined by angles: its target end coincides with its position.
    auto *dir = add<Node_Light_Directional>();
    dir->light_source_position = {1, 2, 3};
    dir->light_target_position = {7, 7, 7};
    dir->light_dir_definition = Dir_Light_Definition_Type::Angles;
    select(&dir->node);
    main::generate_manip_specific(&octx, &simulator, ctx, &ui);
    ASSERT_EQ(octx.shape_manips.size(), 1u);
    EXPECT_EQ(octx.shape_manips[0].end_b, (F64x3{1, 2, 3}));
    EXPECT_EQ(octx.shape_manips[0].attached_end, 1);
}

// --- write-back ---

TEST_F(Viewport_Manip_Test, scale_drags_per_primitive_type) {
    using P = fs::Primitive_Emit_Type;
    auto *s = add<Node_Shape_Primitive>();
    select(&s->node);
    octx.mode = Manip_Mode::Scale;
    octx.manips.assign(1, {});
    overlay::Manip &m = octx.manips[0];
    m.active = true;
    auto drag = [&](std::array<bool, 3> axes, bool centre, F64x3 factor) {
        m.scale = main::get_node_scale(&s->node);
        m.hover_axis = axes;
        m.hover_center = centre;
        m.scale_factor = factor;
        main::apply_manip_change(&octx, ctx, &ui);
    };
    // A box on the X arrow alone changes only X; the centre changes all three.
    s->type = P::Box;
    s->box_size = {1, 2, 3};
    drag({true, false, false}, false, {2, 1, 1});
    EXPECT_EQ(s->box_size, (F64x3{2, 2, 3}));
    drag({false, false, false}, true, {2, 2, 2});
    EXPECT_EQ(s->box_size, (F64x3{4, 4, 6}));
    // A torus keeps the ratio of its radii, a cone of both radii to its height.
    s->type = P::Torus;
    s->torus_outer_radius = 2;
    s->torus_inner_radius = 0.5;
    drag({false, false, false}, true, {3, 3, 3});
    EXPECT_DOUBLE_EQ(s->torus_outer_radius, 6);
    EXPECT_DOUBLE_EQ(s->torus_inner_radius, 1.5);
    s->type = P::Cone;
    s->cone_height = 2, s->cone_radius_one = 1, s->cone_radius_two = 0.5;
    drag({false, false, true}, false, {1, 1, 2});
    EXPECT_DOUBLE_EQ(s->cone_height, 4);
    EXPECT_DOUBLE_EQ(s->cone_radius_one, 2);
    EXPECT_DOUBLE_EQ(s->cone_radius_two, 1);
    // A cylinder: the radius from X and Y, the height from Z; a Z arrow alone is no radial drag.
    s->type = P::Cylinder;
    s->cylinder_radius = 1, s->cylinder_height = 1;
    drag({false, false, true}, false, {1, 1, 3});
    EXPECT_EQ(s->cylinder_height, 1);
    drag({true, true, false}, false, {2, 4, 1});
    EXPECT_DOUBLE_EQ(s->cylinder_radius, 3);
    // A zero torus radius or a factor that is not finite writes nothing that is not a number.
    s->type = P::Torus;
    s->torus_outer_radius = 0;
    s->torus_inner_radius = 0.5;
    drag({false, false, false}, true, {NAN, NAN, NAN});
    EXPECT_EQ(s->torus_outer_radius, 0);
    EXPECT_EQ(s->torus_inner_radius, 0.5);
}

TEST_F(Viewport_Manip_Test, rotate_mode_folds_angles_once_and_never_edits_an_idle_gizmo_again) {
    auto *e = add<Node_Emitter>();
    e->rotation = {0, 200, 0};
    for (graph::Node *n : ctx->nodes) n->vtable->update(n);
    select(&e->node);
    octx.mode = Manip_Mode::Rotate;
    frame();
    EXPECT_LE(std::abs(e->rotation[1]), 90 + 1e-9);
    const F64x4 q0 = main::euler_to_quaternion(0, 200 * deg, 0);
    const F64x4 q1 = main::euler_to_quaternion(e->rotation[0] * deg, e->rotation[1] * deg, e->rotation[2] * deg);
    EXPECT_NEAR(std::abs(q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3]), 1, 1e-9);
    // Idle frames after that leave the angles exactly as they are.
    e->rotation = {10, 20, 30};
    e->node.vtable->update(&e->node);
    frame();
    frame();
    EXPECT_EQ(e->rotation, (F64x3{10, 20, 30}));
    // Move mode leaves an out-of-range triple as entered.
    e->rotation = {0, 200, 0};
    e->node.vtable->update(&e->node);
    octx.mode = Manip_Mode::Move;
    frame();
    EXPECT_EQ(e->rotation, (F64x3{0, 200, 0}));

    // A camera's ring writes its exposed angles, never the effective ones.
    auto *c = add<Node_Camera>();
    select(&c->node);
    octx.mode = Manip_Mode::Rotate;
    frame();
    ASSERT_EQ(octx.manips.size(), 1u);
    octx.manips[0].rotation = main::euler_to_quaternion(10 * deg, 20 * deg, 30 * deg);
    main::apply_manip_change(&octx, ctx, &ui);
    EXPECT_NEAR(c->exposed.roll, 10, 1e-9);
    EXPECT_NEAR(c->exposed.pitch, 20, 1e-9);
    EXPECT_NEAR(c->exposed.yaw, 30, 1e-9);
}

TEST_F(Viewport_Manip_Test, handle_write_back) {
    auto *torus = add<Node_Force_Toroidal>();
    torus->push_strength = 5;
    torus->twist_strength = 0.7;
    select(&torus->node);
    octx.shape_manips.assign(1, {});
    overlay::Manip &h = octx.shape_manips[0];
    h.kind = Manip_Kind::Toroidal_Force;
    h.values = {2, 0, -0.7};  // as built: push clamped, twist negated
    h.hover_axis = {true, false, true};
    // Only while a handle drag is on.
    main::apply_manip_change(&octx, ctx, &ui);
    EXPECT_EQ(torus->push_strength, 5);
    h.handle_drag = true;
    main::apply_manip_change(&octx, ctx, &ui);
    EXPECT_EQ(torus->push_strength, 2);        // the end of the handle's range
    EXPECT_EQ(torus->twist_strength, 0.7);     // grabbed without moving: unchanged

    // Slice handles: the side hovered is the active part; with none, 0 in every mode.
    auto *field = add<Node_Force_Vector_Field>();
    select(&field->node);
    h = {};
    h.kind = Manip_Kind::Vector_Field;
    h.hover_axis = {false, true, true};
    h.values = {0.1, 0.2, 0.3};
    h.active = true;
    main::apply_manip_change(&octx, ctx, &ui);
    EXPECT_EQ(field->active_part, 2);
    EXPECT_EQ(field->visual_axis, fs::Vector_Grid_Vis_Axis::Y);
    EXPECT_EQ(field->visual_offset_y, 0.2);
    EXPECT_EQ(field->visual_offset_z, 0.3);
    for (Manip_Mode mode : {Manip_Mode::Move, Manip_Mode::Rotate, Manip_Mode::Scale}) {
        octx.mode = mode;
        h.hover_axis = {false, false, false};
        field->active_part = 3;
        main::apply_manip_change(&octx, ctx, &ui);
        EXPECT_EQ(field->active_part, 0);
    }
}

}  // namespace
}  // namespace nodes_test

namespace nodes_test {
namespace {

// --- projection and icons ---

TEST_F(Viewport_Manip_Test, projection_through_the_letterbox) {
    const kui::Rect r = {10, 20, 640, 360};
    // On the axis: the centre of the viewport; one unit right at depth 20 in a 60-degree view.
    camera->display_resolution[0] = 640;
    camera->display_resolution[1] = 360;
    F64x2 s = main::project_to_viewport(nullptr, {0, 0, 0}, camera, r);
    EXPECT_NEAR(s[0], 10 + 320, 1e-9);
    EXPECT_NEAR(s[1], 20 + 180, 1e-9);
    const f64 t = std::tan(30 * deg);
    s = main::project_to_viewport(nullptr, {1, 0, 1}, camera, r);
    EXPECT_NEAR(s[0], 10 + (1 + 1 / (20 * t)) * 320, 1e-9);
    EXPECT_NEAR(s[1], 20 + (1 - 1 / (20 * t / (640.0 / 360))) * 180, 1e-9);
    // A square camera in the wide viewport: the image is 360 wide, points spread by 640 / 360.
    camera->display_resolution[0] = 500;
    camera->display_resolution[1] = 500;
    s = main::project_to_viewport(nullptr, {1, 0, 0}, camera, r);
    EXPECT_NEAR(s[0], 10 + (1 + 1 / (20 * t * 640.0 / 360)) * 320, 1e-9);
}

// Every icon a node can ask for, through its type's table entry or through its mode, is in the
// built-in icon set at both sizes the editors draw (the pictures themselves are checked with
// the set).
TEST_F(Viewport_Manip_Test, every_node_icon_is_in_the_icon_set) {
    std::set<std::string, std::less<>> names;
    for (const kui_icon_art::File &f : kui_icon_art::builtin_files()) names.insert(std::string(f.name.substr(0, f.name.find('.'))));
    main::init_ui_node_registry();
    std::set<std::string> asked;
    for (const auto &[type, style] : main::node_type_styles.styles) asked.insert(style.icon);
    auto *shape = add<Node_Shape_Primitive>();
    for (u8 t = 0; t < 13; ++t) {
        shape->type = fs::Primitive_Emit_Type(t);
        asked.insert(std::string(main::get_node_icon_by_mode(&main::ui_node_registry, &shape->node)));
    }
    auto *blend = add<Node_Shape_Blend>();
    for (u8 t = 0; t < 8; ++t) {
        blend->type = decltype(blend->type)(t);
        asked.insert(std::string(main::get_node_icon_by_mode(&main::ui_node_registry, &blend->node)));
    }
    asked.insert("midi_keyboard_node");
    asked.insert("midi_knob_node");
    EXPECT_FALSE(asked.contains(""));
    asked.erase("");
    EXPECT_GE(asked.size(), 50u);
    for (const std::string &icon : asked)
        for (const char *size : {"_small", "_large"}) EXPECT_TRUE(names.contains(icon + size)) << icon + size;
    // The name the graph editor draws is the one the set holds.
    shape->type = fs::Primitive_Emit_Type::Hemisphere;
    EXPECT_EQ(graph_editor::get_node_icon_name(&main::node_type_styles, &shape->node), "hemisphere_node_small");
}

TEST_F(Viewport_Manip_Test, icon_entries_per_type) {
    auto *dir = add<Node_Light_Directional>();
    dir->light_source_position = {1, 0, 0};
    dir->light_target_position = {2, 0, 0};
    dir->light_dir_definition = Dir_Light_Definition_Type::Angles;
    main::Node_Icons i;
    main::node_icon_entries(&dir->node, true, &sim, &i);
    ASSERT_EQ(i.entries.size(), 1u);  // angles: the source only, also when active
    EXPECT_EQ(i.entries[0].name, "light_dir_viewport_active");
    dir->light_dir_definition = Dir_Light_Definition_Type::Positions;
    dir->active_part = 1;
    main::node_icon_entries(&dir->node, true, &sim, &i);
    ASSERT_EQ(i.entries.size(), 2u);
    EXPECT_EQ(i.entries[0].name, "light_dir_viewport");  // the target is the selected part
    EXPECT_EQ(i.entries[1].name, "light_dir_target_viewport_active");
    EXPECT_EQ(i.selected_part, 1);
    main::node_icon_entries(&dir->node, false, &sim, &i);
    EXPECT_EQ(i.entries.size(), 1u);

    // A point force linked to two emitters: two icons, each at its placement.
    auto *force = add<Node_Force_Point>();
    force->position = {0, 0, 1};
    auto *a = add<Node_Emitter>();
    a->position = {5, 0, 0};
    auto *b = add<Node_Emitter>();
    b->position = {0, 5, 0};
    link(&force->node, "Force", &a->node, "Forces");
    link(&force->node, "Force", &b->node, "Forces");
    for (graph::Node *n : ctx->nodes) n->vtable->update(n);
    main::init_ui_node_registry();
    main::node_icon_entries(&force->node, false, &sim, &i);
    ASSERT_EQ(i.entries.size(), 2u);
    // The type's small icon as the graph editor names it, not a name made from its label.
    EXPECT_EQ(i.entries[0].name, "point_node_small");
    EXPECT_EQ(i.entries[1].name, "point_node_small");
    expect_near3(i.entries[0].position.value, {5, 0, 1}, 1e-9);
    expect_near3(i.entries[1].position.value, {0, 5, 1}, 1e-9);

    // An active noise force shown as a 2D slice: three handles at fixed places of the domain
    // (16 x 8 x 4 here), the one of its active part highlighted.
    auto *noise = add<Node_Force_Noise>();
    noise->visual_enable = true;
    noise->visual_mode = fs::Vector_Grid_Vis_Mode::_2D_Grid;
    noise->active_part = 2;
    main::node_icon_entries(&noise->node, true, &sim, &i);
    ASSERT_EQ(i.entries.size(), 4u);
    EXPECT_TRUE(i.has_handles);
    expect_near3(i.entries[1].position.value, {-8, 0, 2}, 0);
    expect_near3(i.entries[3].position.value, {0, 0, 4}, 0);
    EXPECT_EQ(i.entries[2].name, "light_dir_target_viewport_active");
    EXPECT_EQ(i.entries[1].name, "light_dir_target_viewport");
    EXPECT_EQ(i.primary, (std::vector<bool>{true, false, false, false}));
    main::node_icon_entries(&noise->node, false, &sim, &i);
    EXPECT_EQ(i.entries.size(), 1u);
    noise->visual_mode = fs::Vector_Grid_Vis_Mode::_3D_Grid;
    main::node_icon_entries(&noise->node, true, &sim, &i);
    EXPECT_EQ(i.entries.size(), 1u);

    // Types without an icon.
    main::node_icon_entries(&add<Node_Scene>()->node, true, &sim, &i);
    EXPECT_TRUE(i.entries.empty());
    EXPECT_EQ(main::get_gpu_query_average("no such zone"), 0);
}

}  // namespace
}  // namespace nodes_test

namespace nodes_test {
namespace {

// --- the viewport frame's pieces ---

TEST(Viewport_Frame, letterbox_bars) {
    auto *c = new Node_Camera{};
    struct Case {
        kui::Rect rect;
        f64 w, h;
        kui::Rect a, b;
    } cases[] = {
        // Wider viewport than the camera: bars left and right of a 360-wide image.
        {{0, 0, 640, 360}, 1000, 1000, {0, 0, 140, 360}, {500, 0, 140, 360}},
        // Taller: bars above and below.
        {{10, 20, 400, 400}, 1920, 1080, {10, 20, 400, 87}, {10, 332, 400, 88}},
        // The same aspect: the top/bottom branch with bars of 0 or 1 pixel.
        {{0, 0, 1920, 1080}, 1920, 1080, {0, 0, 1920, 0}, {0, 1080, 1920, 0}},
        // A zero display height counts as 1: an image of no height, all of it darkened.
        {{0, 0, 640, 360}, 1000, 0, {0, 0, 640, 180}, {0, 180, 640, 180}},
    };
    for (const Case &k : cases) {
        c->display_resolution[0] = k.w;
        c->display_resolution[1] = k.h;
        const std::array<kui::Rect, 2> bars = main::letterbox_bars(k.rect, c);
        EXPECT_EQ(bars[0], k.a) << k.w << "x" << k.h;
        EXPECT_EQ(bars[1], k.b) << k.w << "x" << k.h;
    }
    delete c;
}

TEST_F(Viewport_Manip_Test, frustum_symbol_and_keys_on_edit) {
    // A 90-degree camera: depth 4, half height 8, half width 8 x 16 / 9.
    camera->field_of_view = 90;
    camera->display_resolution[0] = 1600;
    camera->display_resolution[1] = 900;
    const std::array<F64x3, 5> p = main::camera_frustum_points(camera);
    expect_near3(p[0], camera->position, 0);
    expect_near3(p[3], {8 * 16.0 / 9, -20 + 4, 8}, 1e-9);
    expect_near3(p[1], {-8 * 16.0 / 9, -20 + 4, -8}, 1e-9);

    // Keys go only to automated parameters, all components at the time, and the automation
    // then leaves the edit alone.
    auto *e = add<Node_Emitter>();
    const i64 position = parameter_index(&e->node, "position");
    main::key_parameter_on_edit(&e->node, position, 1.5);
    EXPECT_TRUE(e->node.parameter_automation.empty());
    e->node.parameter_automation[position] = {};
    main::key_parameter_on_edit(&e->node, position, 1.5);
    const graph::Automation &a = e->node.parameter_automation[position];
    EXPECT_TRUE(a.ignored);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(a.lanes[k].keys.size(), 1u) << k;
        EXPECT_EQ(a.lanes[k].keys[0]->position, 1.5);
    }
    EXPECT_TRUE(a.lanes[3].keys.empty());
    // Disabled automation takes no key.
    e->node.parameter_automation[position].disabled = true;
    e->node.parameter_automation[position].ignored = false;
    main::key_parameter_on_edit(&e->node, position, 2.5);
    EXPECT_EQ(e->node.parameter_automation[position].lanes[0].keys.size(), 1u);
}

}  // namespace
}  // namespace nodes_test
