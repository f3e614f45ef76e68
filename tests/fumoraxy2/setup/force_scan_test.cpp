/*
 * Checks how force nodes become packed records, and first the conversion to 16-bit floats used for
 * their weights. The fixture calls main::scan_force_node_tree directly on a node, with no scene
 * and no run of the setup. A mode mask picks the forces that belong to the volume or to the
 * particles, and the shapes masking a force go into a shared list that its record refers to by
 * start and count.
 */
#include "../setup_fixture.h"

namespace setup_test {
namespace {

TEST(Half_Float, NearestHalfOfTheDouble) {
    struct Case {
        f64 value;
        u16 bits;
    };
    // Ties go to the even neighbour: 0x1p-25 is half the smallest step and gives 0, three times
    // that is one and a half steps and gives 2. 65504 is the largest finite half; 65520 lies
    // midway to the next power of two and becomes infinity. 6.1e-5 is still below the normal
    // range, 1023 steps.
    const Case cases[] = {
        {1.0, 0x3C00}, {0.1, 0x2E66}, {-2.0, 0xC000}, {1.0 / 3, 0x3555}, {0.2, 0x3266},
        {65504.0, 0x7BFF}, {65519.0, 0x7BFF}, {65520.0, 0x7C00}, {1e300, 0x7C00},
        {0x1p-24, 0x0001}, {0x1p-25, 0x0000}, {3 * 0x1p-25, 0x0002}, {1e-8, 0x0000}, {6.1e-5, 0x03FF},
        {0.0, 0x0000}, {-0.0, 0x8000},
    };
    for (const Case &c : cases) EXPECT_EQ(main::float_to_half_bits(c.value), c.bits) << c.value;
    // A NaN has many encodings, so only the exponent bits are compared.
    EXPECT_EQ(main::float_to_half_bits(std::numeric_limits<f64>::quiet_NaN()) & 0x7C00u, 0x7C00u);
}

class Force_Scan_Test : public Setup_Fixture {
protected:
    nodes::Node_Simulation *sim = nullptr;
    std::vector<fs::Force> forces;
    std::vector<fs::Distance_Op> ops;
    i64 depth = 0;
    void SetUp() override {
        Setup_Fixture::SetUp();
        sim = add<nodes::Node_Simulation>();
        sim->voxel_size = 0.5;
    }
    // Forces are cleared for each scan but ops is not, so shape indices keep growing from one scan
    // to the next within a test.
    void scan(graph::Node *from, u32 modes) {
        forces.clear();
        main::scan_force_node_tree({&project, ctx.get()}, sim, from, &forces, &ops, &depth, modes);
    }
};

TEST_F(Force_Scan_Test, ModesMasksAndRecords) {
    auto *point = add<nodes::Node_Force_Point>();
    point->force_active = true;
    point->mode = nodes::Volume_Particle_Mode::Volume_And_Particles;
    point->falloff_type = fs::Falloff_Type::None;
    point->chaos_scale = 0;
    point->repel_strength = 3;
    point->divergence_rate = 50;
    point->weighting_smoke = 100;
    point->weighting_temperature = 50;
    point->temperature_range[0] = 0;
    point->temperature_range[1] = 800;
    point->transform.position = {1, 2, 3};
    auto *mask = add<nodes::Node_Shape_Primitive>();
    link(&mask->node, "Shape", &point->node, "Mask Shapes");
    auto *line = add<nodes::Node_Force_Line>();
    line->force_active = true;
    line->mode = nodes::Volume_Particle_Mode::Particles;
    line->falloff_type = fs::Falloff_Type::Quadratic;
    line->falloff_percent = 25;
    line->falloff_inverse = true;
    line->falloff_distance = 2;
    line->falloff_start = 1;
    line->use_segment = false;
    link(&point->node, "Force", &sim->node, "Forces");
    link(&line->node, "Force", &sim->node, "Forces");

    scan(&sim->node, main::FORCE_MODES_VOLUME);
    ASSERT_EQ(forces.size(), 1u);
    const fs::Force &p = forces[0];
    EXPECT_EQ(p.type, fs::force_type_point);
    EXPECT_EQ(p.pos, (std::array<f32, 3>{1, 2, 3}));
    EXPECT_EQ(p.rot, (std::array<f32, 4>{0, 0, 0, 1}));
    EXPECT_EQ(p.scale, 0.5f);
    EXPECT_EQ(p.params[0], 3);
    EXPECT_EQ(p.params[3], 1);  // no falloff: inner = outer = 1, width 1, inner bound 0
    EXPECT_EQ(p.params[4], 1);
    EXPECT_EQ(p.params[5], 1);
    EXPECT_EQ(p.params[6], 1);
    EXPECT_EQ(p.params[7], 0);
    // A chaos scale of 0 does not divide by zero: the voxel size is divided by 0.0001, giving
    // 5000.
    EXPECT_EQ(p.chaos_params[0], f32(0.5 / 0.0001));
    // Two halves share a word, smoke in the low 16 bits (100 percent, 1.0) and temperature in the
    // high ones (50 percent, 0.5).
    EXPECT_EQ(p.weighting_params[0], 0x3C00u | (0x3800u << 16));
    EXPECT_EQ(p.weighting_params[3], 0x3266u << 16);
    EXPECT_EQ(p.start_shapes, 0);
    EXPECT_EQ(p.num_shapes, 1);
    EXPECT_EQ(depth, 1);

    // The particle set holds both, each with its own copy of its mask.
    scan(&sim->node, main::FORCE_MODES_PARTICLES);
    ASSERT_EQ(forces.size(), 2u);
    // Index 0 is still the mask operation of the volume scan above.
    EXPECT_EQ(forces[0].start_shapes, 1);
    EXPECT_EQ(ops.size(), 2u);
    // This refers into forces, which the next scan refills, so it must be read before then.
    const fs::Force &l = forces[1];
    EXPECT_EQ(l.type, fs::force_type_line);
    EXPECT_EQ(l.num_shapes, 0);  // no mask: an empty range at the list's end
    EXPECT_EQ(l.start_shapes, 2);
    // -1 means no segment. A segment of negative length gives 0 instead, as checked below, so the
    // two stay distinct.
    EXPECT_EQ(l.params[8], -1);
    EXPECT_EQ(l.params[3], 0.75f);  // inverse: inner k, outer 1
    EXPECT_EQ(l.params[4], 1);
    EXPECT_EQ(l.params[5], 0.5f);
    EXPECT_EQ(l.params[6], 4);  // lengths in voxels of 0.5
    EXPECT_EQ(l.params[7], 2);
    line->use_segment = true;
    line->segment_length = -3;
    scan(&sim->node, main::FORCE_MODES_PARTICLES);
    EXPECT_EQ(forces[1].params[8], 0);

    // A disabled emitter hides the forces on its "Forces" input.
    auto *emitter = add<nodes::Node_Emitter>();
    auto *own = add<nodes::Node_Force_Point>();
    own->force_active = true;
    own->mode = nodes::Volume_Particle_Mode::Volume;
    link(&own->node, "Force", &emitter->node, "Forces");
    // The scan starts at the emitter itself, which is not linked to the Simulation node, so the
    // two forces above cannot appear in the result.
    scan(&emitter->node, main::FORCE_MODES_VOLUME);
    EXPECT_EQ(forces.size(), 1u);
    emitter->node.disabled = true;
    scan(&emitter->node, main::FORCE_MODES_VOLUME);
    EXPECT_TRUE(forces.empty());
}

}  // namespace
}  // namespace setup_test
