// Placed nodes: the "Import control" pin, the transform an Import node output gives them, the
// estimate of the previous step, and the parameter helpers they use.
#include "nodes_test.h"

#include "fumoraxy2/simulator/context.h"

#include <memory>

#include <cmath>
#include <functional>
#include <limits>

namespace nodes_test {
namespace {

using graph::type_id;
namespace fs = fumoraxy_simulator;

constexpr f64 TOLERANCE = 1e-4;  // the controlling transform is 32-bit

// Compares component by component, so a failure names the axis. Callers that go through a less
// exact conversion pass a wider tolerance.
void expect_near3(const F64x3 &a, const F64x3 &b, f64 tolerance = TOLERANCE) {
    for (usize k = 0; k < 3; k++) EXPECT_NEAR(a[k], b[k], tolerance) << "component " << k;
}

// An automation lane of linear segments through (seconds, value) points.
void automate_linearly(graph::Node *node, i64 index, usize component, std::initializer_list<std::array<f64, 2>> points) {
    // The automation has to exist before at(index) below can find it; at throws for an index
    // without one.
    ASSERT_EQ(graph::add_parameter_automation(node, index), graph::Error::None);
    graph::Automation &a = node->parameter_automation.at(index);
    for (const auto &[t, value] : points) {
        // Lanes store normalized values, so each point is converted with the parameter's own
        // normalization before it becomes a key.
        f64 n = 0;
        ASSERT_EQ(graph::normalize_parameter_value(node, index, value, &n), graph::Error::None);
        ASSERT_NE(curve::add_key_to_array(&a.lanes[component].keys, t, n, false), nullptr);
    }
    // Done once all keys are in. Linear tangents give straight segments, which lets the tests work
    // out values by hand: through (0, 2) and (4, 10), the value at 1 s is 2 + 1 * 2 = 4.
    for (auto &key : a.lanes[component].keys) key->tangents[curve::tangent_right].mode = curve::Tangent_Mode::Linear;
}

// The translation sits in elements 12 to 14, the start of the last group of four; the bone matrix
// written out further down uses the same layout.
fs::Mat4 translation_matrix(f32 x, f32 y, f32 z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// Adds an Import node and the model data it can draw on. The model, simulator context and asset
// are members of the fixture and are connected by raw pointers, so they have to outlive the nodes
// that read them.
class Placement_Test : public Nodes_Fixture {
protected:
    Node_Import *import = nullptr;
    fs::Model model;
    std::unique_ptr<fs::Context> simulator = std::make_unique<fs::Context>();
    fs::Asset asset;

    void SetUp() override {
        // The base comes first: add needs the registry and the context it creates.
        Nodes_Fixture::SetUp();
        import = add<Node_Import>();
        // The asset finds its model by slot number, so this slot and asset.model_index have to
        // agree.
        simulator->sim_ctx.models[2] = &model;
        asset.ctx = simulator.get();
        asset.model_index = 2;
        // Without this flag the Import node's bone and mesh outputs fall back to its own
        // transform, as the end of the sub-mesh test shows.
        model.uploaded = true;
    }
    void TearDown() override {
        // The asset belongs to the test, not to the node.
        if (import) import->asset = nullptr;
        // Last, because it deletes the graph together with the Import node, which by now must no
        // longer refer to the asset.
        Nodes_Fixture::TearDown();
    }
    // A placed node under Import control through the given Import output.
    template <class T>
    T *controlled(graph::Output_Pin *source) {
        // Two updates are needed. The first reacts to parent_control by creating the control pin,
        // and only then is there something to link; the second derives the transform from the
        // linked output. A test that changes offsets or flags afterwards has to run update again.
        T *n = add<T>();
        n->parent_control = true;
        n->node.vtable->update(&n->node);
        EXPECT_NE(n->control_pin, nullptr);
        if (n->control_pin) graph::link_pin(source, n->control_pin);
        n->node.vtable->update(&n->node);
        return n;
    }
    graph::Output_Pin *transform_output() { return output(&import->node, "Transform"); }
};

TEST_F(Placement_Test, ControlPinFollowsTheFlagOnEveryPlacedType) {
    // The five node types share no base that holds these members, so each row carries functions
    // that return the address of the pin and of the flag. They return addresses because the test
    // writes the flag and rereads the pin after each update.
    struct Case {
        const char *name;
        graph::Type_Id type;
        graph::Input_Pin **(*pin)(graph::Node *);
        bool *(*flag)(graph::Node *);
    };
#define CASE(T)                                                                                       \
    Case {                                                                                            \
        #T, type_id<T>(), [](graph::Node *n) { return &graph::node_cast<T>(n)->control_pin; },         \
            [](graph::Node *n) { return &graph::node_cast<T>(n)->parent_control; }                    \
    }
    const Case cases[] = {CASE(Node_Emitter), CASE(Node_Particles_Emitter), CASE(Node_Shape_Primitive),
                          CASE(Node_Shape_Transform), CASE(Node_Simulation)};
#undef CASE
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        graph::Node *n = add_of(c.type);
        // Taken before the flag is set, as the count to which the node must return once the flag
        // is cleared.
        const usize template_inputs = n->inputs.size();
        *c.flag(n) = true;
        EXPECT_EQ(n->inputs.size(), template_inputs);  // nothing before the next update
        n->vtable->update(n);
        ASSERT_EQ(n->inputs.size(), template_inputs + 1);
        graph::Input_Pin *pin = *c.pin(n);
        // The control pin goes after the type's own inputs, whose positions therefore do not
        // shift.
        ASSERT_EQ(n->inputs.back(), pin);
        EXPECT_EQ(pin->info->label, "Import control");
        EXPECT_TRUE(pin->info->singleton);
        ASSERT_TRUE(graph::link_pins_checked(transform_output(), pin, false).ok);
        n->vtable->update(n);
        // An update with the flag unchanged must keep the same pin; a new one would lose the link
        // just made.
        EXPECT_EQ(*c.pin(n), pin);

        *c.flag(n) = false;
        n->vtable->update(n);
        EXPECT_EQ(*c.pin(n), nullptr);
        EXPECT_EQ(n->inputs.size(), template_inputs);
        // A fresh pin, without the old link.
        *c.flag(n) = true;
        n->vtable->update(n);
        ASSERT_NE(*c.pin(n), nullptr);
        EXPECT_TRUE((*c.pin(n))->links.empty());
    }
    // Each pin removed in the loop had been linked to this output, so removal has to clear the
    // output's side of the link too.
    EXPECT_TRUE(transform_output()->links.empty());
}

TEST_F(Placement_Test, ImportTransformPlacesTheOffsets) {
    import->curr_xform.position = {1, 2, 3};
    import->curr_xform.rotation = {0, 0, 90};
    Node_Emitter *e = controlled<Node_Emitter>(transform_output());
    e->position = {40, 40, 40};  // no effect while controlled
    e->rotation = {5, 5, 5};
    e->position_offset = {1, 0, 0};
    e->node.vtable->update(&e->node);
    // The Import node's 90 degrees about z turn the offset (1, 0, 0) into (0, 1, 0), and its
    // position (1, 2, 3) is added: (1, 3, 3).
    expect_near3(e->transform.position, {1, 3, 3});
    expect_near3(e->transform.rotation, {0, 0, 90});

    // Twice the size: the offset doubles with it; a rotation offset turns within the frame.
    import->curr_xform.scale = 200;
    e->rotation_offset = {0, 0, 45};
    e->node.vtable->update(&e->node);
    // Scale is a percentage, so 200 doubles the turned offset to (0, 2, 0), giving (1, 4, 3). The
    // Import position itself is not scaled.
    expect_near3(e->transform.position, {1, 4, 3});
    expect_near3(e->transform.rotation, {0, 0, 135});

    // The layout shows what the update derived.
    EXPECT_EQ(layout(&e->node, "Transform")[1], "#text Position: x: 1.000 m, y: 4.000 m, z: 3.000 m");

    // Unlinked, the node's own placement is back.
    graph::unlink_pin(graph::Any_Pin_Ptr(e->control_pin));
    // parent_control is still set and the pin still exists; it is the missing link that brings the
    // node's own position and rotation back, here compared exactly.
    e->node.vtable->update(&e->node);
    EXPECT_EQ(e->transform.position, (F64x3{40, 40, 40}));
    EXPECT_EQ(e->transform.rotation, (F64x3{5, 5, 5}));
}

// The Import node is left at its defaults, which add no rotation, so the result is the offset
// itself brought into range. An x of 200 becomes 200 - 360 = -160, and a z of -270 becomes -270 +
// 360 = 90.
TEST_F(Placement_Test, RotationOffsetsComeBackInTheirRanges) {
    Node_Shape_Transform *t = controlled<Node_Shape_Transform>(transform_output());
    struct Case {
        F64x3 offset;
        F64x3 rotation;
    };
    const Case cases[] = {
        {{30, -45, 120}, {30, -45, 120}},
        {{-170, 80, 10}, {-170, 80, 10}},
        {{200, 0, 0}, {-160, 0, 0}},
        {{0, 0, -270}, {0, 0, 90}},
        {{0, 0, 179}, {0, 0, 179}},
        {{0, 0, -181}, {0, 0, 179}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.offset[0] << " " << c.offset[1] << " " << c.offset[2]);
        t->rotation_offset = c.offset;
        t->node.vtable->update(&t->node);
        // Wider than the default tolerance, as these angles have gone through a 32-bit transform
        // and back.
        expect_near3(t->transform.rotation, c.rotation, 1e-3);
    }
}

TEST_F(Placement_Test, InheritFlagsRestrictTheControllingTransform) {
    import->curr_xform.position = {1, 2, 3};
    import->curr_xform.rotation = {0, 0, 90};
    import->curr_xform.scale = 200;
    Node_Shape_Primitive *p = controlled<Node_Shape_Primitive>(transform_output());
    p->position_offset = {1, 0, 0};

    // With all flags set the result would be (1, 2 + 2, 3). Clearing y drops only the 2 of the
    // Import position, and the turned and doubled offset (0, 2, 0) still counts, so y is 2.
    p->position_inherit = {true, false, true};
    p->node.vtable->update(&p->node);
    expect_near3(p->transform.position, {1, 2, 3});  // the offset keeps its y; the translation loses its own

    p->position_inherit = {true, true, true};
    p->scale_inherit = {false, false, false};
    p->node.vtable->update(&p->node);
    // Without the scale the offset keeps its length of 1: (1, 2, 3) + (0, 1, 0).
    expect_near3(p->transform.position, {1, 3, 3});

    p->rotation_inherit = {false, false, false};
    p->node.vtable->update(&p->node);
    // With the rotation dropped too, the offset is no longer turned: (1, 2, 3) + (1, 0, 0).
    expect_near3(p->transform.position, {2, 2, 3});
    expect_near3(p->transform.rotation, {0, 0, 0});

    // Position-only types never write the rotation.
    Node_Simulation *sim = controlled<Node_Simulation>(transform_output());
    sim->transform.rotation = {7, 8, 9};
    sim->position_offset = {1, 0, 0};
    sim->node.vtable->update(&sim->node);
    // The position still uses the full Import transform, rotation and scale included, while the
    // rotation written by the test survives the update.
    expect_near3(sim->transform.position, {1, 4, 3});
    EXPECT_EQ(sim->transform.rotation, (F64x3{7, 8, 9}));
}

TEST_F(Placement_Test, ImportTransformFollowsItsKeyframes) {
    Node_Emitter *e = controlled<Node_Emitter>(transform_output());
    automate_linearly(&import->node, parameter_index(&import->node, "curr_xform.position"), 0, {{0, 2}, {4, 10}});
    for (auto [t, x] : {std::array<f64, 2>{0, 2}, {1, 4}, {3, 8}, {4, 10}}) {
        // One evaluation has to bring both nodes up to date, so the Import node must be evaluated
        // before the emitter that reads its output.
        graph::evaluate_graph_at_time(ctx, t, false);
        // The Import value stays in 64 bits and can be held to 1e-9; the emitter's has passed
        // through the 32-bit transform.
        EXPECT_NEAR(import->curr_xform.position[0], x, 1e-9) << t;
        EXPECT_NEAR(e->transform.position[0], x, TOLERANCE) << t;
    }
}

TEST_F(Placement_Test, SubMeshOutputFollowsItsAnimation) {
    import->asset = &asset;
    // Three frames at one per second lie at 0, 1 and 2 s, with x at 0, 10 and 20.
    asset.animations.push_back({.name = "walk", .frame_rate = 1, .frame_count = 3, .duration = 2});
    asset.curr_anim_index = 5;  // past the last: the last
    fs::Mesh mesh;
    mesh.name = "Body";
    mesh.global_transform = translation_matrix(0, 0, 7);
    fs::Keyframe_Animation frames;
    for (f32 x : {0.0f, 10.0f, 20.0f}) frames.xforms.push_back({.translation = {x, 0, 0, 0}});
    mesh.keyframe_animations.push_back(frames);
    mesh.keyframe_anim_index = 0;
    // The model gets a copy, so later changes have to go through model.meshes[0], not through the
    // local mesh.
    model.meshes.push_back(mesh);
    // The node remembers which mesh the pin stands for in mesh_indices, which the last cases
    // change to break that reference.
    graph::Output_Pin *body = node_import_add_mesh_pin(&import->node, 0, "Body");
    Node_Particles_Emitter *p = controlled<Node_Particles_Emitter>(body);

    struct Case {
        f64 time;
        f64 x;
    };
    // Between frames x is interpolated: 1.5 s lies halfway between 10 and 20. The loop length is 3
    // s, three frames at one per second, and not the 2 s duration: 4.25 - 3 = 1.25 s, which gives
    // 10 + 0.25 * 10 = 12.5.
    for (const Case &c : {Case{0, 0}, Case{1.5, 15}, Case{2, 20}, Case{4.25, 12.5}}) {  // 4.25 s wraps to 1.25 s
        asset.timeline_time = c.time;
        p->node.vtable->update(&p->node);
        expect_near3(p->transform.position, {c.x, 0, 0});
    }
    // Without looping the end holds.
    import->loop_animation = false;
    // The time is still 4.25 s, past the last frame, so the last frame's 20 is used.
    p->node.vtable->update(&p->node);
    expect_near3(p->transform.position, {20, 0, 0});

    // One frame: that frame at any time.
    model.meshes[0].keyframe_animations[0].xforms.resize(1);
    model.meshes[0].keyframe_animations[0].xforms[0].translation = {3, 0, 0, 0};
    // With two frames 0.7 s would be a blend; with one there is no neighbour to blend with, and
    // the index of a next frame must not be used.
    asset.timeline_time = 0.7;
    p->node.vtable->update(&p->node);
    expect_near3(p->transform.position, {3, 0, 0});
    // No animation in use: the mesh's global transform.
    model.meshes[0].keyframe_anim_index = -1;
    p->node.vtable->update(&p->node);
    expect_near3(p->transform.position, {0, 0, 7});
    // A mesh the model no longer has: the Import node's own transform alone.
    import->mesh_indices[0] = 9;
    import->curr_xform.position = {0, 5, 0};
    // The node stays controlled, so it takes the Import position and not its own.
    p->node.vtable->update(&p->node);
    expect_near3(p->transform.position, {0, 5, 0});
    // A model that is not uploaded: the same.
    import->mesh_indices[0] = 0;
    model.uploaded = false;
    p->node.vtable->update(&p->node);
    // The mesh index is valid again and the mesh still has its z of 7, so a result of (0, 5, 7)
    // would mean that the uploaded flag had been ignored.
    expect_near3(p->transform.position, {0, 5, 0});
}

TEST_F(Placement_Test, BoneOutputBlendsItsFrames) {
    import->asset = &asset;
    asset.animations.push_back({.name = "idle", .frame_rate = 2, .frame_count = 2, .duration = 0.5f});
    asset.curr_anim_index = 0;
    // A bone turned 90° about z and moved to (1, 0, 0).
    model.bones.push_back({.name = "arm", .global_transform = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}});
    // The second bone makes the order of the animation entries matter: with one bone, frame-major
    // and bone-major data would look alike.
    model.bones.push_back({.name = "leg", .global_transform = translation_matrix(0, 0, 0)});
    graph::Output_Pin *arm = node_import_add_bone_pin(&import->node, 0, "arm");
    import->curr_xform.scale = 200;
    Node_Emitter *e = controlled<Node_Emitter>(arm);
    e->position_offset = {1, 0, 0};
    // There are no skeleton frames yet, so the bone's global transform applies. The scale also
    // doubles the offset, and the bone turns it to (0, 2, 0), giving (2, 2, 0).
    e->node.vtable->update(&e->node);
    // Import scale 2 moves the bone to (2, 0, 0); the offset turns with the bone.
    expect_near3(e->transform.position, {2, 2, 0});
    expect_near3(e->transform.rotation, {0, 0, 90});

    // Animated: two frames of two bones, frame-major; halfway between frame 0 and 1.
    auto moved = [](float x, float y, float z) {
        kam::FBX_Transform t;
        t.translation.v = {x, y, z, 1};
        return t;
    };
    model.skeleton_frames = 2;
    model.skeleton_take = 0;
    // Two frames of two bones make four entries, and entry frame * 2 + bone belongs to a bone. The
    // arm therefore owns entries 0 and 2; the leg's (9, 9, 9) would show up in the result if the
    // wrong entries were read.
    model.skeleton_animations = {{0, {moved(0, 0, 0), moved(9, 9, 9), moved(4, 0, 0), moved(9, 9, 9)}}};
    // At two frames per second 0.25 s is frame 0.5, halfway between the arm's x of 0 and 4.
    asset.timeline_time = 0.25;
    e->position_offset = {0, 0, 0};
    e->node.vtable->update(&e->node);
    expect_near3(e->transform.position, {4, 0, 0});  // (0 + 4) / 2, times the import scale
    // An animation shorter than the frames it claims: the bone's global transform.
    model.skeleton_animations[0].xforms.resize(1);
    model.bone_frames = {};
    e->node.vtable->update(&e->node);
    expect_near3(e->transform.position, {2, 0, 0});
}

TEST_F(Placement_Test, TransformsThatAreNoNumbersControlNothing) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const f64 inf = std::numeric_limits<f64>::infinity();
    import->asset = &asset;
    fs::Mat4 damaged = translation_matrix(5, 0, 0);
    // A single bad element, with the translation still intact, has to be enough to reject the
    // whole matrix.
    damaged[5] = static_cast<f32>(nan);
    model.bones.push_back({.name = "damaged", .global_transform = damaged});
    graph::Output_Pin *bone = node_import_add_bone_pin(&import->node, 0, "damaged");
    Node_Emitter *e = controlled<Node_Emitter>(bone);
    e->position = {1, 1, 1};
    e->rotation = {2, 2, 2};
    e->node.vtable->update(&e->node);
    // The link exists but its transform is unusable, so the node behaves as if it were unlinked
    // and takes its own values, compared exactly.
    EXPECT_EQ(e->transform.position, (F64x3{1, 1, 1}));
    EXPECT_EQ(e->transform.rotation, (F64x3{2, 2, 2}));

    // The control pin is a singleton, so the bone is unlinked before the Import transform takes
    // its place.
    graph::unlink_pin(graph::Any_Pin_Ptr(e->control_pin));
    graph::link_pin(transform_output(), e->control_pin);
    // Each entry spoils one input: the Import position, rotation or scale, or the node's own
    // offset. The loop restores these values before each entry, so that only one is bad at a time.
    const std::function<void()> damage[] = {
        [&] { import->curr_xform.position[1] = nan; },
        [&] { import->curr_xform.rotation[0] = inf; },
        [&] { import->curr_xform.scale = nan; },
        [&] { e->position_offset[2] = nan; },
    };
    for (const auto &f : damage) {
        import->curr_xform = Node_Import_Transform{.master_scale = fs::Master_Scale::X_1, .scale = 100};
        e->position_offset = {0, 0, 0};
        f();
        e->node.vtable->update(&e->node);
        for (usize k = 0; k < 3; k++) {
            // Only finiteness is required here, because a NaN or infinity that got into the
            // transform would spread to whatever is computed from it.
            EXPECT_TRUE(std::isfinite(e->transform.position[k]));
            EXPECT_TRUE(std::isfinite(e->transform.rotation[k]));
        }
    }
    // A rotation offset that is none keeps the node's own rotation, and the position.
    import->curr_xform = Node_Import_Transform{.master_scale = fs::Master_Scale::X_1, .scale = 100};
    e->position_offset = {0, 0, 0};
    e->rotation_offset = {nan, 0, 0};
    e->node.vtable->update(&e->node);
    EXPECT_EQ(e->transform.rotation, (F64x3{2, 2, 2}));
    // Only the rotation falls back. The position is still the Import node's (0, 0, 0) and not the
    // node's own (1, 1, 1).
    expect_near3(e->transform.position, {0, 0, 0});
}

// --- the previous step ---

class Previous_Step_Test : public Nodes_Fixture {
public:
    // These members are public because the cases of NothingToEstimate reach them through a
    // Previous_Step_Test pointer, which C++ does not allow a derived test class to do with
    // protected members.
    Node_Shape_Primitive *shape = nullptr;
    Node_Emitter *emitter = nullptr;
    Node_Simulation *sim = nullptr;
    i64 position = -1;
    i64 rotation = -1;
    void SetUp() override {
        Nodes_Fixture::SetUp();
        shape = add<Node_Shape_Primitive>();
        emitter = add<Node_Emitter>();
        sim = add<Node_Simulation>();
        // The chain from shape through emitter to Simulation matters: the size of a step comes
        // from the Simulation's timestep, and the shape is connected to it only by these links.
        link(&shape->node, "Shape", &emitter->node, "Shapes");
        link(&emitter->node, "Emitter", &sim->node, "Emitters");
        position = parameter_index(&shape->node, "position");
        rotation = parameter_index(&shape->node, "rotation");
    }
};

TEST_F(Previous_Step_Test, AnimatedPositionExtrapolatesOneStepBack) {
    automate_linearly(&shape->node, position, 0, {{0, 10}, {10, 20}});  // 1 m/s
    // The timestep counts steps per second, so one step lasts 1/60 s. At 1 m/s the shape was 1/60
    // m further back, which gives 12 - 1/60 at 2 s.
    sim->timestep = 60;
    graph::evaluate_graph_at_time(ctx, 2, false);
    EXPECT_NEAR(shape->transform.position[0], 12, 1e-9);
    // Estimating the previous step means evaluating the parameter at an earlier time, and the
    // value for the current time has to be back in place afterwards.
    EXPECT_NEAR(shape->position[0], 12, 1e-9);  // evaluated at t again
    EXPECT_NEAR(shape->previous_transform.position[0], 12 - 1.0 / 60, 1e-9);
    // Only the position moves: the rotation half keeps what the application shifted in.
    shape->previous_transform.rotation = {7, 7, 7};
    graph::evaluate_graph_at_time(ctx, 3, false);
    EXPECT_EQ(shape->previous_transform.rotation, (F64x3{7, 7, 7}));
    EXPECT_NEAR(shape->previous_transform.position[0], 13 - 1.0 / 60, 1e-9);
}

TEST_F(Previous_Step_Test, AnimatedRotationLeavesThePositionHalf) {
    automate_linearly(&shape->node, rotation, 2, {{0, 0}, {1, 90}});
    sim->timestep = 10;
    shape->previous_transform.position = {-1, -1, -1};
    graph::evaluate_graph_at_time(ctx, 0.5, false);
    EXPECT_NEAR(shape->transform.rotation[2], 45, 1e-9);
    // 90 degrees per second and a step of 1/10 s make 9 degrees, so the previous rotation is 45 -
    // 9 = 36.
    EXPECT_NEAR(shape->previous_transform.rotation[2], 45 - 9, 1e-9);
    EXPECT_EQ(shape->previous_transform.position, (F64x3{-1, -1, -1}));
}

// In each case the previous transform has to stay as it is: either no parameter is animated by
// active automation, or there is no usable step to go back by.
TEST_F(Previous_Step_Test, NothingToEstimate) {
    struct Case {
        const char *name;
        std::function<void(Previous_Step_Test *)> set_up;
    };
    const Case cases[] = {
        {"nothing animated", [](Previous_Step_Test *) {}},
        {"no step", [](Previous_Step_Test *t) { t->sim->timestep = 0; }},
        {"negative step", [](Previous_Step_Test *t) { t->sim->timestep = -30; }},
        {"step that is no number", [](Previous_Step_Test *t) { t->sim->timestep = std::nan(""); }},
        {"Simulation switched off", [](Previous_Step_Test *t) { t->sim->node.on = false; }},
        {"automation disabled",
         [](Previous_Step_Test *t) { t->shape->node.parameter_automation.at(t->position).disabled = true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim->timestep = 60;
        sim->node.on = true;
        // The nodes are shared by all cases, so the step, the switch and the automation are reset
        // first.
        graph::remove_all_automation(&shape->node);
        if (std::string_view(c.name) != "nothing animated") automate_linearly(&shape->node, position, 0, {{0, 10}, {10, 20}});
        // Runs after the automation is added, because the disabled case looks it up with at and
        // would throw without it.
        c.set_up(this);
        // Marker values far from the animated range of 10 to 20; finding them unchanged shows that
        // neither half was written.
        shape->previous_transform = {{-3, -3, -3}, {-4, -4, -4}};
        graph::evaluate_graph_at_time(ctx, 2, false);
        EXPECT_EQ(shape->previous_transform.position, (F64x3{-3, -3, -3}));
        EXPECT_EQ(shape->previous_transform.rotation, (F64x3{-4, -4, -4}));
    }
}

TEST_F(Previous_Step_Test, ReevaluationHonoursDisabledAndIgnoredAutomation) {
    automate_linearly(&shape->node, position, 0, {{0, 10}, {10, 20}});
    graph::Automation &a = shape->node.parameter_automation.at(position);
    // The lane gives 10 + 5 * 1 = 15 at 5 s, so a value of 33 can only mean that the automation
    // was not applied.
    shape->position = {33, 0, 0};
    a.disabled = true;
    apply_parameter_at_time(&shape->node, position, 5);
    EXPECT_EQ(shape->position[0], 33);
    // The flags are tested one at a time, which shows that either is enough on its own to hold the
    // value back.
    a.disabled = false;
    a.ignored = true;  // a hand edit this frame
    apply_parameter_at_time(&shape->node, position, 5);
    EXPECT_EQ(shape->position[0], 33);
    a.ignored = false;
    apply_parameter_at_time(&shape->node, position, 5);
    EXPECT_NEAR(shape->position[0], 15, 1e-9);
}

// --- parameter pins ---

TEST_F(Placement_Test, EnsureParameterPinReplacesOtherOverrides) {
    using K = graph::Parameter_Override_Kind;
    // One emitter serves all cases, each with a different parameter, so an override left by one
    // case does not touch the next.
    Node_Emitter *e = add<Node_Emitter>();
    struct Case {
        const char *name;
        std::function<void(graph::Node *, i64)> set_up;
    };
    // The starting states are no override, an automation and a randomization; a parameter pin has
    // to replace either of the last two.
    const Case cases[] = {
        {"active", [](graph::Node *, i64) {}},
        {"burst_duration", [](graph::Node *n, i64 i) { ASSERT_EQ(graph::add_parameter_automation(n, i), graph::Error::None); }},
        {"emitter_albedo", [](graph::Node *n, i64 i) { ASSERT_EQ(graph::add_parameter_randomization(n, i), graph::Error::None); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const i64 i = parameter_index(&e->node, c.name);
        c.set_up(&e->node, i);
        ensure_parameter_pin(&e->node, c.name);
        EXPECT_EQ(graph::get_parameter_override(&e->node, i), K::Pin);
        // The old override's entry must be gone as well, not merely outranked by the pin.
        EXPECT_FALSE(e->node.parameter_automation.contains(i));
        EXPECT_FALSE(e->node.parameter_randomization.contains(i));
        // Asked again, the pin stays the same pin.
        graph::Input_Pin *pin = e->node.parameter_pins.at(i);
        const usize inputs = e->node.inputs.size();
        // A second call must change nothing: replacing the pin would drop its links, and adding
        // another would make the input count grow.
        ensure_parameter_pin(&e->node, c.name);
        EXPECT_EQ(e->node.parameter_pins.at(i), pin);
        EXPECT_EQ(e->node.inputs.size(), inputs);
    }
}

}  // namespace
}  // namespace nodes_test
