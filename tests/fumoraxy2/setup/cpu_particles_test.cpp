/*
 * Steps one particle shape node by hand through main::step_cpu_particles and checks births,
 * motion, collisions and deaths against worked numbers. The fixture fills the node and a
 * simulation context of its own, so no frame loop runs and a test changes just the settings it is
 * about. Control goes through step(), which advances sc.steps after the call; putting that counter
 * back to 1 starts emission afresh. The last test needs no node: it samples the 256-entry tables
 * that main::calculate_curve_values makes from curve keys.
 */
#include "../setup_fixture.h"

#include "fumoraxy2/setup/setup_internal.h"

namespace setup_test {
namespace {

using Collision = fs::Particles_Collision_Type;

class Cpu_Particles_Test : public Setup_Fixture {
protected:
    nodes::Node_Shape_Particles *n = nullptr;
    fs::Simulation_Context sc{};

    void SetUp() override {
        Setup_Fixture::SetUp();
        n = add<nodes::Node_Shape_Particles>();
        n->shape_active = true;
        n->emission = true;
        // The reference particles in the first test hold for this seed and these ranges; changing
        // either here invalidates them.
        n->seed = 3;
        n->spawn_type = fs::Particles_Spawn_Type::Single_Burst;
        n->burst_size = 2;
        n->initial_pos_type = fs::Particles_Initial_Position_Type::Range;
        n->pos_range = {1, 2, 3};
        n->pos_surface = false;
        n->initial_speed_type = fs::Particles_Initial_Speed_Type::Velocity_Range;
        n->min_speed = {-1, 0, 0};
        n->max_speed = {1, 2, 4};
        n->extreme_speed = false;
        n->speed_scale = 1;
        n->life_range[0] = 1, n->life_range[1] = 2;
        n->size_range[0] = 0.1, n->size_range[1] = 0.2;
        // Drag, chaos, gravity and advection are all zero, so a velocity stays as it was drawn
        // until a box face changes it.
        n->dragging_pc_range[0] = n->dragging_pc_range[1] = 0;
        n->chaos_range[0] = n->chaos_range[1] = 0;
        n->gravity = 0;
        n->advection = n->tightness = 0;
        n->collisions_friction = 20;
        n->collisions_bounce = 50;
        n->impact_decay = 0.1;
        n->impact_life_reduction = 0;
        n->collisions_shapes = Collision::Collide;
        // Every face starts out ignored; a collision test turns on the one face it needs.
        for (Collision *c : {&n->collisions_x_minus, &n->collisions_x_plus, &n->collisions_y_minus,
                             &n->collisions_y_plus, &n->collisions_z_minus, &n->collisions_z_plus})
            *c = Collision::Ignore;
        n->size_scale_by_life = n->advection_scale_by_life = n->tightness_scale_by_life = false;
        n->drag_scale_by_life = n->chaos_scale_by_life = false;
        n->transform = {};
        sc.num_voxels = {64, 64, 64};
        sc.voxel_size = 1;
        // Puts the origin in the middle of the box's floor, so the z-minus face lies at z = 0.
        sc.zero_position_in_units = {32, 32, 0};
        sc.steps = 1;
        sc.simulation_time = 0.5;
    }
    // The counter moves after the call, so the first step runs with sc.steps at 1. The rate of 30
    // makes a step 1/30 s long.
    void step(i64 times = 1) {
        for (i64 i = 0; i < times; i++) {
            main::step_cpu_particles(n, sc, 30);
            sc.steps++;
        }
    }
};

TEST_F(Cpu_Particles_Test, BurstMatchesTheReferenceGenerator) {
    step();
    ASSERT_EQ(n->simulation_particles.size(), 2u);
    // Computed apart from this code from the generator's definition (32-bit floats).
    struct Expected {
        f32 position[3], velocity[3], life, size;
    };
    // Positions lie within plus or minus pos_range on each axis (-2.77 for a z range of 3), while
    // velocity, life and size lie between their own two limits.
    const Expected expected[] = {
        {{-0.26975954f, 1.7150537f, -2.770575f}, {0.0075407028f, 1.5980501f, 0.30708349f}, 1.8144438f, 0.13624842f},
        {{0.66468233f, -1.6707687f, 1.1154835f}, {-0.27025467f, 0.94542497f, 2.2538264f}, 1.3289598f, 0.11874666f},
    };
    for (usize i = 0; i < 2; i++) {
        const nodes::Particle_CPU &p = n->simulation_particles[i];
        for (usize a = 0; a < 3; a++) {
            EXPECT_NEAR(p.position[a], expected[i].position[a], 1e-6) << i << a;
            EXPECT_NEAR(p.velocity[a], expected[i].velocity[a], 1e-6) << i << a;
        }
        EXPECT_NEAR(p.init_lifetime, expected[i].life, 1e-6);
        EXPECT_NEAR(p.init_size, expected[i].size, 1e-6);
        // A particle is already aged by the step that creates it.
        EXPECT_NEAR(p.current_life, 1.0 / 30, 1e-7);
    }
    // A single burst fires once, and again after a hard reset.
    step(3);
    // Four steps are 0.13 s, well below both lifetimes (1.81 s and 1.33 s), so an unchanged count
    // means that nothing was born, not that births and deaths balanced.
    EXPECT_EQ(n->simulation_particles.size(), 2u);
    main::reset_cpu_particles(&project, ctx.get());  // no Simulation node: nothing happens
    EXPECT_EQ(n->simulation_particles.size(), 2u);
    add<nodes::Node_Simulation>();
    main::reset_cpu_particles(&project, ctx.get());
    EXPECT_TRUE(n->simulation_particles.empty());
    EXPECT_TRUE(n->has_bursted);
    // The reset is not given sc, so the counter is put back by hand. has_bursted is still true at
    // this point, so that flag alone does not hold back the new burst.
    sc.steps = 1;
    step();
    EXPECT_EQ(n->simulation_particles.size(), 2u);
}

TEST_F(Cpu_Particles_Test, EmissionCounts) {
    struct Case {
        fs::Particles_Spawn_Type type;
        f64 rate, between, burst;
        std::vector<usize> counts;  // after each step
    };
    using S = fs::Particles_Spawn_Type;
    // The cases share one node and run in this order. With 0.1 s between bursts and steps of 1/30
    // s, a burst falls on steps 1, 4 and 7. The burst of 5000 stops at 1024 particles, and it
    // comes last because the checks after the loop use those particles.
    const Case cases[] = {
        {S::Continuous, 15, 0, 0, {0, 1, 1, 2, 2, 3}},  // half a particle per step
        {S::Multi_Burst, 0, 0, 3, {3, 6, 9, 12}},       // no interval: every step
        {S::Multi_Burst, 0, 0.1, 1, {1, 1, 1, 2, 2, 2, 3}},
        {S::Single_Burst, 0, 0, 5000, {1024, 1024}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        n->simulation_particles.clear();
        n->spawn_type = c.type;
        n->spawn_rate = c.rate;
        n->time_between_bursts = c.between;
        n->burst_size = c.burst;
        // Lives of 100 s outlast the longest case, seven steps or 0.23 s, so the counts show
        // births alone.
        n->life_range[0] = n->life_range[1] = 100;
        // Only the particle list is cleared between cases; the restarted counter keeps the timers
        // of one case from delaying the next.
        sc.steps = 1;
        for (usize expected : c.counts) {
            step();
            EXPECT_EQ(n->simulation_particles.size(), expected) << sc.steps;
        }
    }
    // Emission off: nothing new, the burst state cleared, the particles still move.
    n->emission = false;
    const f32 z = n->simulation_particles[0].position[2];
    step();
    EXPECT_EQ(n->simulation_particles.size(), 1024u);
    EXPECT_FALSE(n->has_bursted);
    EXPECT_NE(n->simulation_particles[0].position[2], z);
    // Switched off: frozen as they are, though the timers run.
    n->shape_active = false;
    // This has to be a copy: a reference would compare the particle with itself after the step.
    const nodes::Particle_CPU before = n->simulation_particles[0];
    step();
    EXPECT_EQ(n->simulation_particles[0].position[2], before.position[2]);
    // Exactly one step below zero: the step with emission off had left the timer at zero.
    EXPECT_EQ(n->time_before_next_burst, -f32(1.0 / 30));
}

// With no spread the whole speed lies along the axis, so x and y vanish and z is the drawn speed,
// between emit_min and emit_max.
TEST_F(Cpu_Particles_Test, ConeWithoutSpreadFollowsItsAxis) {
    n->initial_speed_type = fs::Particles_Initial_Speed_Type::Velocity_Cone;
    n->cone_direction = {0, 0, 1};
    n->cone_spread = 0;
    n->emit_min = 1;
    n->emit_max = 3;
    n->burst_size = 20;
    step();
    for (const nodes::Particle_CPU &p : n->simulation_particles) {
        EXPECT_NEAR(p.velocity[0], 0, 1e-6);
        EXPECT_NEAR(p.velocity[1], 0, 1e-6);
        EXPECT_GE(p.velocity[2], 1 - 1e-6);
        EXPECT_LE(p.velocity[2], 3 + 1e-6);
    }
}

TEST_F(Cpu_Particles_Test, BoxFacesBounceAndKill) {
    n->emission = false;
    nodes::Particle_CPU p;
    p.init_lifetime = 10;
    p.init_size = p.size = 0.1f;
    // At 2 units per second a step covers 0.067, more than the 0.01 left above the floor, so the
    // face is crossed within one step.
    p.position[0] = 1, p.position[2] = 0.01f;
    p.velocity[0] = 1, p.velocity[2] = -2;
    n->simulation_particles = {p};
    n->collisions_z_minus = Collision::Collide;
    step();
    const nodes::Particle_CPU &q = n->simulation_particles[0];
    EXPECT_FLOAT_EQ(q.velocity[2], 1);  // half of 2, into the box
    // The particle is put back its own size above the face, not on it.
    EXPECT_FLOAT_EQ(q.position[2], 0.1f);
    // Friction of 20 percent slows the motion along the face: 1 becomes 0.8.
    EXPECT_FLOAT_EQ(q.velocity[0], 0.8f);
    // Killed with an impact: it stays while the impact fades over impact_decay seconds.
    n->collisions_z_minus = Collision::Kill_and_Generate_Impacts;
    // Starts from the untouched p again, since the stepped particle has already bounced.
    n->simulation_particles = {p};
    step();
    ASSERT_EQ(n->simulation_particles.size(), 1u);
    EXPECT_EQ(n->simulation_particles[0].impact_intensity, 1);
    // A life past its end marks the particle as dead while it stays in the list for its impact.
    EXPECT_GT(n->simulation_particles[0].current_life, n->simulation_particles[0].init_lifetime);
    usize steps = 0;
    while (!n->simulation_particles.empty() && steps < 10) step(), steps++;
    EXPECT_EQ(steps, 4u);  // the intensity loses (1 / 30) / 0.1001 per step: just above 0 after three
}

TEST(Life_Curves, SampledTables) {
    struct Case {
        std::vector<f64> positions, values;
        i64 interpolation;
        std::vector<std::pair<usize, f32>> samples;
    };
    // Entry j is the curve at j / 255. Keys may come unsorted, and outside them the nearest key's
    // value holds: 63 / 255 = 0.247 lies before the key at 0.25 and gives 1. Interpolation 1 is
    // linear, 2 follows a cosine, and 0 holds the left key, as 7 does too. Keys outside 0 to 1
    // still shape the table: from 5 at -1 to 6 at 2, entry 0 is 5.333.
    const Case cases[] = {
        {{}, {}, 1, {{0, 0}, {51, 0.2f}, {255, 1}}},
        {{0.5}, {2}, 1, {{0, 2}, {128, 2}, {255, 2}}},
        {{0.75, 0.25}, {3, 1}, 1, {{0, 1}, {63, 1}, {64, f32(1 + 2 * ((64.0 / 255 - 0.25) / 0.5))}, {192, 3}, {255, 3}}},
        {{0.25, 0.75}, {1, 3}, 0, {{100, 1}, {191, 1}}},
        {{0, 1}, {0, 1}, 2, {{0, 0}, {255, 1}, {128, f32((1 - std::cos(3.14159265358979 * 128 / 255)) / 2)}}},
        {{0, 1}, {0, 1}, 7, {{0, 0}, {1, 0}, {254, 0}, {255, 1}}},
        {{-1, 2}, {5, 6}, 1, {{0, f32(5 + (0 / 255.0 + 1) / 3)}, {255, f32(5 + (1 + 1.0) / 3)}}},
    };
    for (const Case &c : cases) {
        // The function takes pointers it may write through, so it works on copies of the constant
        // case.
        std::vector<f64> p = c.positions, v = c.values;
        f32 out[256];
        // No case yields -1, so any entry still holding it afterwards was never written.
        std::fill(std::begin(out), std::end(out), -1.0f);
        main::calculate_curve_values(&p, &v, c.interpolation, out);
        for (auto [j, value] : c.samples) EXPECT_NEAR(out[j], value, 1e-6) << j;
        for (f32 x : out) EXPECT_NE(x, -1.0f);
    }
    // Empty keys get the default ramp written back into the caller's lists, not just into the
    // table.
    std::vector<f64> p, v;
    f32 out[256];
    main::calculate_curve_values(&p, &v, 1, out);
    EXPECT_EQ(p, (std::vector<f64>{0, 1}));  // the node keeps the keys it was given
    EXPECT_EQ(v, (std::vector<f64>{0, 1}));
}

}  // namespace
}  // namespace setup_test
