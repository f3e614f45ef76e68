/*
 * Checks how a tree of shape nodes becomes a flat list of distance operations, and how that list
 * is then converted to voxel units. The list works like postfix notation: a producer puts a
 * distance on a stack, a modifier changes the top one and a blend joins the top two. Tests link
 * nodes to an emitter, collider or blend, scan that owner, and compare the op codes and
 * parameters. The helpers that read the list describe the latest scan only, while nodes and
 * context keep their state from one scan to the next.
 */
#include "../setup_fixture.h"

#include "fumoraxy2/simulator/records/model_records.h"

#include <bit>

namespace setup_test {
namespace {

class Shape_Scan_Test : public Setup_Fixture {
protected:
    // Refilled by each scan(), so values needed after a further scan have to be copied out first.
    std::vector<fs::Distance_Op> ops;

    // The radius arrives in params[0] of the op, so tests give each sphere a different one to tell
    // which of them ended up where in the list.
    nodes::Node_Shape_Primitive *sphere(f64 radius = 1) {
        auto *p = add<nodes::Node_Shape_Primitive>();
        p->type = fs::Primitive_Emit_Type::Sphere;
        p->sphere_radius = radius;
        return p;
    }
    // False means that the owner got no usable shape, for example from a blend with a missing
    // operand or an Import whose model is not uploaded.
    bool scan(graph::Node *owner) {
        ops.clear();
        return main::distance_op_scan_node_tree({&project, ctx.get()}, owner, &ops, nullptr, {});
    }
    // The op codes, space separated.
    std::string codes() const {
        std::string out;
        for (const fs::Distance_Op &op : ops) out += (out.empty() ? "" : " ") + std::to_string(op.type);
        return out;
    }
    // The deepest evaluation stack the list needs, walked as the GPU walks it.
    i64 stack_use() const {
        // For "0 0 201 0 200 0 200" the depth runs 1 2 1 2 1 2 1, so the result is 2.
        i64 depth = 0, most = 0;
        for (const fs::Distance_Op &op : ops) {
            // Codes below 99 push one distance and codes from 199 to 298 replace two by one. The
            // rest, such as 103 or 110, work on the top entry and leave the depth alone.
            if (op.type < 99) depth++;
            else if (op.type >= 199 && op.type < 299) depth--;
            most = std::max(most, depth);
        }
        // A complete list ends with exactly one distance, an empty one with none. This is EXPECT
        // and not ASSERT because ASSERT returns without a value, which does not compile in a
        // function returning i64.
        EXPECT_EQ(depth, ops.empty() ? 0 : 1) << "unbalanced list " << codes();
        return most;
    }
};

// The blend is linked second but comes out first, as its branch is the deepest. That keeps the
// stack at 2: with sphere 1 in front, spheres 2 and 3 would pile up on it and need 3. Each further
// producer is followed by its union, code 200.
TEST_F(Shape_Scan_Test, ProducersDeepestFirstWithUnions) {
    auto *emitter = add<nodes::Node_Emitter>();
    auto *blend = add<nodes::Node_Shape_Blend>();
    blend->type = fs::Blend_Type::Smooth_Union;
    blend->smoothness = 0.25;
    link(&sphere(1)->node, "Shape", &emitter->node, "Shapes");
    link(&sphere(2)->node, "Shape", &blend->node, "Shape A");
    link(&sphere(3)->node, "Shape", &blend->node, "Shape B");
    link(&blend->node, "Shape", &emitter->node, "Shapes");
    link(&sphere(4)->node, "Shape", &emitter->node, "Shapes");
    ASSERT_TRUE(scan(&emitter->node));
    EXPECT_EQ(codes(), "0 0 201 0 200 0 200");
    EXPECT_EQ(ops[0].params[0], 2);  // A before B
    EXPECT_EQ(ops[2].params[0], 0.25f);
    EXPECT_EQ(stack_use(), 2);
    // The depth worked out from the node graph has to agree with the one found by walking the
    // finished list.
    EXPECT_EQ(nodes::get_shape_node_stack_depth(&emitter->node), 2);
    // A modifier above the blend follows it.
    auto *mod = add<nodes::Node_Shape_Modifier>();
    mod->type = fs::Modifier_Type::Shell;
    mod->shell_thickness = 0.5;
    mod->shell_alignment = fs::Shell_Alignment_Mode::Inward;
    link(&blend->node, "Shape", &mod->node, "Shape");
    auto *collider = add<nodes::Node_Collider>();
    link(&mod->node, "Shape", &collider->node, "Shapes");
    ASSERT_TRUE(scan(&collider->node));
    // The blend feeds the emitter and the modifier at once, and each owner gets its own full copy
    // of the ops. A single producer at the collider needs no closing union.
    EXPECT_EQ(codes(), "0 0 201 103");
    // The shell of thickness 0.5 is stored as half of it, 0.25, and Inward alignment adds a shift
    // of the same size with a negative sign.
    EXPECT_EQ(ops[3].params[3], 0.25f);
    EXPECT_EQ(ops[3].params[4], -0.25f);
}

TEST_F(Shape_Scan_Test, UnusableProducersAddNothing) {
    auto *emitter = add<nodes::Node_Emitter>();
    auto *off = sphere(1);
    off->node.disabled = true;
    link(&off->node, "Shape", &emitter->node, "Shapes");
    link(&sphere(2)->node, "Shape", &emitter->node, "Shapes");
    ASSERT_TRUE(scan(&emitter->node));
    // The disabled sphere leaves neither its own op nor a union behind; a leftover union would
    // find only one distance on the stack.
    EXPECT_EQ(codes(), "0");
    // A blend without its second operand gives nothing; one without its first scans nothing.
    auto *blend = add<nodes::Node_Shape_Blend>();
    auto *burst = add<nodes::Node_Shape_Burst>();
    burst->element_count = 3;
    link(&burst->node, "Shape", &blend->node, "Shape A");
    EXPECT_FALSE(scan(&blend->node));
    graph::unlink_pin(graph::Any_Pin_Ptr(nodes::find_input_pin_by_label(&blend->node, "Shape A")));
    // A marker value, set after the scan above may have changed the field. A burst that emits
    // elements stores the simulation time here, so a remaining -5 shows that the scan never
    // reached it.
    const f64 before = burst->previous_time = -5;
    link(&burst->node, "Shape", &blend->node, "Shape B");
    EXPECT_FALSE(scan(&blend->node));
    EXPECT_TRUE(ops.empty());
    EXPECT_EQ(burst->previous_time, before);  // never scanned
    // A blend whose second operand fails takes back its first: an Import without a model.
    graph::unlink_pin(graph::Any_Pin_Ptr(nodes::find_input_pin_by_label(&blend->node, "Shape B")));
    link(&sphere(5)->node, "Shape", &blend->node, "Shape A");
    auto *import = add<nodes::Node_Import>();
    link(&import->node, "Geometry", &blend->node, "Shape B");
    link(&blend->node, "Shape", &emitter->node, "Shapes");
    // Sphere 5 is already in the list when the Import fails. It has to be removed again, or the
    // list would be "0 0" with two distances left; the radius 2 below shows that the right sphere
    // stayed.
    ASSERT_TRUE(scan(&emitter->node));
    EXPECT_EQ(codes(), "0");
    EXPECT_EQ(ops[0].params[0], 2);
    stack_use();
}

TEST_F(Shape_Scan_Test, ImportMeshesParticlesNoiseAndSphereTrace) {
    auto *emitter = add<nodes::Node_Emitter>();
    // Import outputs 0 and 2 into the same emitter: two meshes and a union.
    auto *import = add<nodes::Node_Import>();
    import->thickness_collision = 0.3;
    import->thickness_emission = 0.7;
    fs::Asset asset;
    fs::Model model;
    model.uploaded = true;
    asset.model_index = 1;
    ctx->sim_ctx.models[1] = &model;
    // The asset is found by the Import's node id and leads to the model through model_index.
    // Project and context hold plain pointers to these locals, so both must stay alive during each
    // scan below.
    project.assets[import->node.id] = &asset;
    link(&import->node, "Geometry", &emitter->node, "Shapes");
    link(&import->node, "Mask 2", &emitter->node, "Shapes");
    ASSERT_TRUE(scan(&emitter->node));
    EXPECT_EQ(codes(), "16 16 200");
    EXPECT_EQ(nodes::get_shape_node_stack_depth(&emitter->node), 2);
    // These parameters carry integer bits in an f32 and have to be read with bit_cast. As a float,
    // -1 is a NaN and would not even equal itself. The number is the output index minus one:
    // output 0 gives -1 and output 2 gives 1.
    EXPECT_EQ(std::bit_cast<i32>(ops[0].params[3]), -1);
    EXPECT_EQ(std::bit_cast<i32>(ops[1].params[3]), 1);
    EXPECT_EQ(std::bit_cast<i32>(ops[1].params[4]), 1);
    EXPECT_EQ(ops[0].params[0], 0.3f);
    EXPECT_EQ(ops[0].params[2], 0.7f);
    model.uploaded = false;
    EXPECT_FALSE(scan(&emitter->node));

    // Particle shapes: the output that reaches the consumer picks the code.
    auto *collider = add<nodes::Node_Collider>();
    auto *particles = add<nodes::Node_Shape_Particles>();
    particles->particle_offset = 3;
    particles->simulation_particles.resize(5);
    particles->force_pc = 50;
    particles->capsules = false;
    link(&particles->node, "Impact shape", &collider->node, "Shapes");
    ASSERT_TRUE(scan(&collider->node));
    EXPECT_EQ(codes(), "17");
    // The first particle's offset sits above bit 16 and the count below it: 3 * 65536 + 5 =
    // 196613.
    EXPECT_EQ(ops[0].particles_info, (3 << 16) + 5);
    EXPECT_EQ(ops[0].params[5], 0.5f);
    link(&particles->node, "Shape", &collider->node, "Shapes");
    ASSERT_TRUE(scan(&collider->node));
    // Even with both outputs linked the node adds one op, and the code of Shape replaces the 17 of
    // Impact shape.
    EXPECT_EQ(codes(), "13");
    particles->capsules = true;
    ASSERT_TRUE(scan(&collider->node));
    EXPECT_EQ(codes(), "14");

    // Noise: octaves in the top byte, the scrambled seed in the low 16 bits.
    auto *noise = add<nodes::Node_Shape_Noise>();
    noise->seed = 7;
    noise->octaves = 3;
    noise->scale = 2;
    auto *collider2 = add<nodes::Node_Collider>();
    link(&noise->node, "Shape", &collider2->node, "Shapes");
    ASSERT_TRUE(scan(&collider2->node));
    // 3 octaves in the top byte are 3 * 16777216 = 50331648, and the remaining 42245 is the
    // scrambled form of seed 7.
    EXPECT_EQ(std::bit_cast<u32>(ops[0].params[0]), 50373893u);
    EXPECT_EQ(ops[0].scale, 2);
    noise->seed = -5;
    ASSERT_TRUE(scan(&collider2->node));
    EXPECT_EQ(std::bit_cast<u32>(ops[0].params[0]) & 0xFFFFu, 7273u);

    // Sphere trace: the raw mode only when the sphere moved.
    auto *s = sphere(1);
    s->sphere_trace = true;
    s->previous_radius = 0.5;
    auto *collider3 = add<nodes::Node_Collider>();
    link(&s->node, "Shape", &collider3->node, "Shapes");
    ASSERT_TRUE(scan(&collider3->node));
    // The radius differs from the previous one, 1 against 0.5, but the position does not, and that
    // alone gives neither a trace mode nor the moving flag.
    EXPECT_EQ(std::bit_cast<u32>(ops[0].params[1]), 0u);
    EXPECT_EQ(ops[0].is_moving, 0u);
    s->transform.position = {1, 0, 0};
    ASSERT_TRUE(scan(&collider3->node));
    EXPECT_EQ(std::bit_cast<u32>(ops[0].params[1]), 1u);
    EXPECT_EQ(ops[0].is_moving, 1u);
    s->previous_radius = 1;
    ASSERT_TRUE(scan(&collider3->node));
    // Still moved, but now with equal radii: the mode goes from 1 to 2.
    EXPECT_EQ(std::bit_cast<u32>(ops[0].params[1]), 2u);
}

TEST_F(Shape_Scan_Test, PlacementComposesParentAndChild) {
    // An emitter turned 90° about z at (0, 0, 1) with a primitive at (1, 0, 0).
    auto *emitter = add<nodes::Node_Emitter>();
    emitter->transform.position = {0, 0, 1};
    emitter->transform.rotation = {0, 0, 90};
    // The previous position is composed with the parent's previous transform, so that has to be
    // turned as well for (2, 0, 0) to land at y = 2.
    emitter->previous_transform = emitter->transform;
    auto *p = sphere(1);
    p->transform.position = {1, 0, 0};
    p->previous_transform.position = {2, 0, 0};
    link(&p->node, "Shape", &emitter->node, "Shapes");
    ASSERT_TRUE(scan(&emitter->node));
    // The turn takes (1, 0, 0) to (0, 1, 0), and the emitter's position then lifts it to (0, 1,
    // 1). Adding before turning would give the same here, as the lift lies along the axis.
    EXPECT_NEAR(ops[0].pos[0], 0, 1e-6);
    EXPECT_NEAR(ops[0].pos[1], 1, 1e-6);
    EXPECT_NEAR(ops[0].pos[2], 1, 1e-6);
    EXPECT_NEAR(ops[0].previous_pos[1], 2, 1e-6);
    const auto q = main::euler_degrees_to_quaternion({0, 0, 90});
    // The sphere has no rotation of its own, so the result is the emitter's alone.
    for (usize k = 0; k < 4; k++) EXPECT_NEAR(ops[0].rot[k], q[k], 1e-6);
}

TEST_F(Shape_Scan_Test, BurstElements) {
    auto *burst = add<nodes::Node_Shape_Burst>();
    burst->complete_burst_duration = 2;
    burst->burst_emission_type = fs::Burst_Emission_Type::Single_Burst;
    burst->burst_shape_type = fs::Burst_Shape_Type::Sphere;
    burst->sphere_initial_radius[0] = burst->sphere_initial_radius[1] = 0.5;
    burst->trigger = false;
    ctx->sim_ctx.timestep = 30;
    ctx->sim_ctx.simulation_time = 1;
    auto *emitter = add<nodes::Node_Emitter>();
    link(&burst->node, "Shape", &emitter->node, "Shapes");
    struct Case {
        f64 count;
        const char *codes;
    };
    // The count is rounded to the nearest whole number, with 0.5 going up to one element and 0.4
    // down to none. The first element is a producer, code 20, and the others use 110, which adds
    // no stack depth.
    for (const Case &c : {Case{5, "20 110 110 110 110"}, Case{0.5, "20"}, Case{0.4, ""}}) {
        SCOPED_TRACE(c.count);
        burst->element_count = c.count;
        // Set again for each row because a scan that emits elements moves it to the simulation
        // time, 1. The row without elements must leave it at 0.25.
        burst->previous_time = 0.25;
        scan(&emitter->node);
        EXPECT_EQ(codes(), c.codes);
        // Never triggered: every element lies outside its window.
        for (const fs::Distance_Op &op : ops) EXPECT_EQ(op.params[0], -100 * 0.5f);
        EXPECT_EQ(burst->previous_time, c.count >= 0.5 ? 1.0 : 0.25);
    }
}

TEST_F(Shape_Scan_Test, WorldToVoxelsByOpCode) {
    auto *sim = add<nodes::Node_Simulation>();
    sim->zero_position_in_units = {3.2, 3.2, 0};
    sim->voxel_size = 0.1;
    std::vector<fs::Distance_Op> list(5);
    list[0].type = 0;
    list[0].pos = {1, 2, 3};
    list[0].params = {0.5f, 1, 1, 1, 7, 7, 7};
    list[1].type = 200;
    // All ones make the conversion visible: with a voxel size of 0.1 a length turns into 10, while
    // counts, flags and ratios stay 1.
    list[1].params = {1, 1, 1, 1, 1, 1, 1};
    list[2].type = 7;
    list[2].params = {1, 1, 1, 1, 1, 1, 1};
    list[3].type = 12;
    list[3].params = {1, 1, 1, 1, 1, 1, 1};
    // The capsule's Length 4 and Radius 1, read from the fields named the other way round
    // (capsule_radius holds the length, capsule_length the radius).
    auto *capsule = add<nodes::Node_Shape_Primitive>();
    capsule->type = fs::Primitive_Emit_Type::Capsule;
    capsule->capsule_radius = 4;
    capsule->capsule_length = 1;
    auto *collider = add<nodes::Node_Collider>();
    link(&capsule->node, "Shape", &collider->node, "Shapes");
    ASSERT_TRUE(scan(&collider->node));
    // Copied because the conversion changes its list in place and ops belongs to the latest scan.
    list[4] = ops[0];
    main::convert_distance_ops_to_voxels(list, sim);
    // A position is moved by the zero position and then divided by the voxel size: (1 + 3.2) / 0.1
    // = 42, (2 + 3.2) / 0.1 = 52 and (3 + 0) / 0.1 = 30. Lengths are only divided, so the radius
    // 0.5 becomes 5.
    EXPECT_NEAR(list[0].pos[0], 42, 1e-4);
    EXPECT_NEAR(list[0].pos[1], 52, 1e-4);
    EXPECT_NEAR(list[0].pos[2], 30, 1e-4);
    EXPECT_NEAR(list[0].params[0], 5, 1e-5);
    EXPECT_EQ(list[0].params[4], 7);
    EXPECT_EQ(list[1].params, (std::array<f32, 7>{1, 1, 1, 1, 1, 1, 1}));  // a blend is not converted
    EXPECT_EQ(list[2].params[2], 1);  // the tube's caps
    EXPECT_NEAR(list[2].params[3], 10, 1e-4);
    EXPECT_EQ(list[3].params[1], 1);  // the spiral's revolutions
    EXPECT_NEAR(list[3].params[2], 10, 1e-4);
    EXPECT_NEAR(list[4].params[0], 40, 1e-4);  // the segment's length along z
    EXPECT_NEAR(list[4].params[1], 10, 1e-4);  // its radius
}

}  // namespace
}  // namespace setup_test
