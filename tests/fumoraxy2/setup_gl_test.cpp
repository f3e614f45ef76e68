// The set-up driving the simulator for real on the test GL context: a plume built from nodes,
// the uniform blocks and records as the GPU reads them, and the particle collision pass.
#include "setup_fixture.h"
#include "simulator/simulator_gl_fixture.h"

#include <cmath>

namespace setup_test {
namespace {

using Collision = fs::Particles_Collision_Type;

// Joins the GL fixture, which supplies ctx, with the project fixture, which supplies the graph.
// Tests build a graph, call frame() repeatedly and then read the context's records or the
// simulated textures.
class Setup_Gl_Test : public sim_test::Simulator_Gl_Test, public Project_Fixture {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        start_project();
    }
    // The reverse of SetUp: the project goes first, while the GL fixture is still up.
    void TearDown() override {
        stop_project();
        Simulator_Gl_Test::TearDown();
    }
    // The set-up turns the graph into the context's settings and uniform records, which the
    // simulation then works from, so the order matters. Both get the same mode and time, and the
    // helper does not advance project.time itself.
    void frame(fs::Draw_Mode mode = fs::Draw_Mode::No_Render) {
        main::do_simulation_setup(&project, ctx, mode, project.time);
        fs::do_simulation(ctx, mode, project.time);
    }

    struct Plume {
        Minimal m;
        nodes::Node_Emitter *emitter = nullptr;
    };
    // Shape: Primitive (sphere) → Emitter: Volume → Simulation → Scene, Shading → Scene, on a
    // 64³ grid of unit voxels: a hot sphere near the floor that fills itself with smoke, buoyant,
    // with 1 % of the smoke and velocity dissipated per step.
    Plume add_plume() {
        Plume p;
        p.m = add_minimal_scene();
        nodes::Node_Simulation *s = p.m.sim;
        s->requested_num_voxels = {64, 64, 64};
        s->requested_voxel_size = 1;
        s->requested_upscaling = fs::Upscaler_Setting::None;
        s->should_apply_new_resolution = true;
        s->zero_position_x = s->zero_position_y = fs::Zero_Positioning::Center;
        s->zero_position_z = fs::Zero_Positioning::Min;
        s->timestep = 30;
        s->simulation_mode = fs::Simulation_Mode::Combustion;
        s->looping_mode = fs::Simulation_Looping_Mode::No_Looping;
        s->freeze_simulation = false;
        s->velocity_advection_mode = s->voxel_advection_mode = fs::Advection_Mode::Linear;
        s->advection_accuracy = fs::Advection_Accuracy::First_Order;
        s->buoyancy = 6;             // 0.06
        s->overall_gravity = 1000;   // × voxel size 1 × 0.1 × 0.01 = 1
        s->adv_mode = true;
        nodes::Node_Simulation_adv_parameters &a = s->adv_parameters;
        // 0.99^30 is about 0.74, so the rate is about 26 percent per second. Spread over the 30
        // steps of a second, that leaves a factor of 0.99 per step, the figure the tests' bounds
        // use.
        const f64 one_percent_per_step = 100 * (1 - std::pow(0.99, 30));  // percent per second
        a.smoke_dissipation_rate = a.force_dissipation_rate = one_percent_per_step;
        a.temperature_cooling = a.flames_dissipation_rate = a.fuel_dissipation_rate = 0;
        a.smoke_dissipation = a.flames_dissipation = a.fuel_dissipation = 0;
        // Far above the emitter's 600, and no fuel is emitted either, so nothing ignites and the
        // smoke total depends on the emitter and the dissipation alone.
        a.combustion_ignition_temperature = 1e9;
        p.emitter = add<nodes::Node_Emitter>();
        nodes::Node_Emitter *e = p.emitter;
        e->active = true;
        e->smoke_emission_type = fs::Component_Emission_Type::Add_Clamped;
        // Rate and maximum are both in hundredths: 3000 / 100 / 30 steps = 1 per step, which
        // reaches the maximum of 1 in a single step.
        e->simple_smoke_rate = 3000;  // one unit per step of 1/30 s
        e->smoke_max = 100;           // up to 1
        e->temperature_emission_type = fs::Component_Emission_Type::Replace;
        e->simple_temperature = 600;
        e->temperature_max = 1e6;
        e->fuel_emission_type = fs::Component_Emission_Type::No_Emission;
        e->burst_duration = 1;
        e->burst_interval = 0;
        auto *sphere = add<nodes::Node_Shape_Primitive>();
        sphere->type = fs::Primitive_Emit_Type::Sphere;
        sphere->sphere_radius = 4;
        sphere->shape_active = true;
        // The previous position is set as well, so the sphere counts as standing still and not as
        // having jumped here from its default place. With a radius of 4 it spans z = 8 to 16,
        // clear of the floor.
        sphere->transform.position = sphere->previous_transform.position = {0, 0, 12};
        link(&sphere->node, "Shape", &e->node, "Shapes");
        link(&e->node, "Emitter", &s->node, "Emitters");
        project.playing = true;
        return p;
    }

    // Total smoke and the height of its centre of mass, in voxels.
    void moments(f64 *total, f64 *height) {
        const i64 n = ctx->sim_ctx.num_voxels[0];
        const sim_test::Field d = sim_test::read_field(*ctx, fs::Texture_Name::Advection, 0);
        // Each voxel counts at its centre, hence z + 0.5 below. An empty grid gives a height of 0,
        // not 0 / 0.
        f64 sum = 0, weighted = 0;
        for (int z = 0; z < d.d; ++z)
            for (int y = 0; y < d.h; ++y)
                for (int x = 0; x < d.w; ++x) {
                    const f64 s = d.at(x, y, z, 0);
                    sum += s;
                    weighted += s * (z + 0.5);
                }
        EXPECT_EQ(d.w, n);
        *total = sum;
        *height = sum > 0 ? weighted / sum : 0;
    }
};

// Follows the smoke total from step to step and compares the height of its centre at the end with
// that after the first step.
TEST_F(Setup_Gl_Test, PlumeFromNodesRises) {
    Plume p = add_plume();
    f64 previous_total = 0, first_height = 0, total = 0, height = 0, sphere = 0;
    for (int f = 0; f < 30; f++) {
        frame();
        // The first frame only resets the grid and takes no step, so there is no smoke to measure
        // yet. Measuring starts at f == 1, which also supplies the reference values.
        if (f == 0) {
            ASSERT_TRUE(ctx->sim_ctx.should_hard_reset);
            ASSERT_EQ(ctx->sim_ctx.num_voxels, (std::array<i64, 3>{64, 64, 64}));
            ASSERT_EQ(ctx->sim_ctx.advection_uniforms._.emitterCount, 1);
            continue;
        }
        ASSERT_TRUE(ctx->sim_ctx.should_step);
        moments(&total, &height);
        if (f == 1) {
            first_height = height;
            sphere = total;
            // The sphere's volume is 4/3 x pi x 4^3, about 268. The bound is loose because voxels
            // at the surface may be filled only partly.
            ASSERT_GT(total, 100);  // about the sphere's 268 voxels
        } else {
            SCOPED_TRACE(f);
            // Dissipation leaves 99 % of the last total, with 2 % of slack for advection that does
            // not conserve smoke exactly. Emission is clamped, so a step can add at most about one
            // sphere's fill: after 268 the total may be at most about 539 and must be at least
            // about 260.
            EXPECT_LE(total, 0.99 * previous_total * 1.02 + sphere) << previous_total;
            EXPECT_GE(total, 0.99 * previous_total * 0.98) << previous_total;
        }
        previous_total = total;
    }
    // Thirty frames less the one spent on the reset.
    EXPECT_EQ(ctx->sim_ctx.steps, 29);
    EXPECT_GT(height, first_height + 4.0) << first_height << " -> " << height;
}

// The total is compared with exactly 0, without a tolerance: the grid starts empty, and with its
// only emitter off no smoke may enter it.
TEST_F(Setup_Gl_Test, EmitterSwitchedOffInjectsNothing) {
    Plume p = add_plume();
    p.emitter->active = false;
    f64 total = 0, height = 0;
    for (int f = 0; f < 30; f++) frame();
    moments(&total, &height);
    EXPECT_EQ(ctx->sim_ctx.advection_uniforms._.emitter[0].emit_active, 0);
    EXPECT_EQ(total, 0);
}

// A smoke test of the full path with a collider in the plume's way and a force beside it. It
// checks that both reach the GPU records and that the fields stay finite, not how the flow looks.
TEST_F(Setup_Gl_Test, ColliderAndPointForceRunClean) {
    Plume p = add_plume();
    auto *collider = add<nodes::Node_Collider>();
    collider->collider_active = true;
    collider->mode = nodes::Volume_Particle_Mode::Volume_And_Particles;
    auto *box = add<nodes::Node_Shape_Primitive>();
    box->type = fs::Primitive_Emit_Type::Box;
    box->box_size = {10, 10, 2};
    box->shape_active = true;
    // The slab is 2 voxels thick around z = 30, above the sphere, whose top is at 16.
    box->transform.position = box->previous_transform.position = {0, 0, 30};
    link(&box->node, "Shape", &collider->node, "Shapes");
    link(&collider->node, "Collider", &p.m.sim->node, "Colliders");
    auto *force = add<nodes::Node_Force_Point>();
    force->force_active = true;
    force->mode = nodes::Volume_Particle_Mode::Volume;
    force->repel_strength = 5;
    force->transform.position = {10, 0, 20};
    link(&force->node, "Force", &p.m.sim->node, "Forces");
    f64 total = 0, height = 0;
    for (int f = 0; f < 12; f++) frame();
    EXPECT_EQ(ctx->sim_ctx.collision_uniforms.colliderCount, 1);
    EXPECT_EQ(ctx->sim_ctx.uniforms_forces.size(), 1u);
    // World space to voxels: the 64-voxel grid is centred in x and y, so 32 is added there (10 +
    // 32 = 42, 0 + 32 = 32). The floor is at z = 0, so 20 stays.
    EXPECT_EQ(ctx->sim_ctx.uniforms_forces[0].pos, (std::array<f32, 3>{42, 32, 20}));
    moments(&total, &height);
    // One infinite or NaN voxel makes the whole sum non-finite, so this covers the entire grid.
    // The check against 0 alone would let infinity through.
    EXPECT_TRUE(std::isfinite(total));
    EXPECT_GT(total, 0);
}

// Collision feedback arrives a frame late: the pass reports a hit after the particle has moved,
// and the next set-up acts on it. The test therefore looks at the particle both before and after
// the bounce.
TEST_F(Setup_Gl_Test, ShapeParticlesBounceOffAColliderTheFrameAfter) {
    Plume p = add_plume();
    auto *collider = add<nodes::Node_Collider>();
    collider->collider_active = true;
    collider->ignore_collisions = false;
    collider->mode = nodes::Volume_Particle_Mode::Volume_And_Particles;
    auto *box = add<nodes::Node_Shape_Primitive>();
    box->type = fs::Primitive_Emit_Type::Box;
    box->box_size = {20, 20, 4};
    box->shape_active = true;
    box->transform.position = box->previous_transform.position = {0, 0, 20};
    link(&box->node, "Shape", &collider->node, "Shapes");
    link(&collider->node, "Collider", &p.m.sim->node, "Colliders");
    // One particle just inside the box's top face, falling.
    auto *n = add<nodes::Node_Shape_Particles>();
    n->shape_active = true;
    n->emission = true;
    n->spawn_type = fs::Particles_Spawn_Type::Single_Burst;
    n->burst_size = 1;
    n->initial_pos_type = fs::Particles_Initial_Position_Type::Center_Position;
    n->initial_speed_type = fs::Particles_Initial_Speed_Type::Velocity_Range;
    // Equal minimum and maximum here and in the ranges below take the randomness out, so the one
    // particle behaves the same on each run.
    n->min_speed = n->max_speed = {0, 0, 0};
    // The box is 4 high around z = 20, so its top face is at 22 and the particle starts half a
    // voxel below it.
    n->transform.position = {0, 0, 21.5};
    n->life_range[0] = n->life_range[1] = 100;
    n->size_range[0] = n->size_range[1] = 0.5;
    n->dragging_pc_range[0] = n->dragging_pc_range[1] = 0;
    n->chaos_range[0] = n->chaos_range[1] = 0;
    n->gravity = -30;  // one voxel per second per step
    // With drag, chaos, advection and tightness all at 0, gravity and the collision are what is
    // left to change the velocity.
    n->advection = n->tightness = 0;
    n->collisions_shapes = Collision::Collide;
    n->collisions_bounce = 50;
    n->collisions_friction = 0;
    n->collisions_transfer = 0;
    frame();  // the hard reset: the colliders are set up, no step
    frame();  // the particle is born, moves, and the pass reports the collision
    ASSERT_EQ(n->simulation_particles.size(), 1u);
    const nodes::Particle_CPU &q = n->simulation_particles[0];
    EXPECT_TRUE(q.feedback_collision);
    // The nearest face is the top one, so the reported normal points up.
    EXPECT_NEAR(q.feedback_normal[2], 1, 0.05);
    // Still falling: the hit is known by now but has not been applied.
    EXPECT_LT(q.velocity[2], 0);
    EXPECT_EQ(ctx->sim_ctx.uniforms_particles.size(), 1u);
    frame();  // the feedback of the last frame turns it round
    // The particle is looked up again instead of going through q, since a frame may change the
    // vector and leave the reference dangling.
    EXPECT_GT(n->simulation_particles[0].velocity[2], 0);
    // Besides turning round, the particle has been lifted from about 21.5 to near the face at 22.
    // Its speed alone, around a voxel per second or 1/30 voxel per step, could not carry it that
    // far.
    EXPECT_GE(n->simulation_particles[0].position[2], 21.9f);
}

}  // namespace
}  // namespace setup_test
