/*
 * Builds small scene graphs, runs the setup once and reads back the records prepared for the
 * advection and collision steps. The fixture supplies a minimal scene with a Simulation node at 30
 * steps per second; tests attach emitters or colliders to it, call run() and compare the blocks in
 * ctx->sim_ctx. Node settings given in percent or per second arrive there as fractions and
 * per-step amounts, which is what most of the expected numbers show.
 */
#include "../setup_fixture.h"

#include <cmath>

namespace setup_test {
namespace {

class Emitters_Test : public Setup_Fixture {
protected:
    Minimal m;
    // Capturing starts when the fixture is constructed, before SetUp, so warnings from building
    // the scene would be listed too.
    Log_Capture warnings{core::Log_Level::Warning};
    void SetUp() override {
        Setup_Fixture::SetUp();
        m = add_minimal_scene();
        m.sim->timestep = 30;
    }
    // Each emitter gets exactly one shape of its own, so with several emitters the index of an
    // emitter is also the index of its first shape.
    nodes::Node_Emitter *emitter() {
        auto *e = add<nodes::Node_Emitter>();
        link(&e->node, "Emitter", &m.sim->node, "Emitters");
        auto *s = add<nodes::Node_Shape_Primitive>();
        link(&s->node, "Shape", &e->node, "Shapes");
        return e;
    }
    const fs::Uniforms_Advect &block() { return ctx->sim_ctx.advection_uniforms; }
};

TEST_F(Emitters_Test, SimulationRecordWithoutEmitters) {
    m.sim->adv_mode = true;
    m.sim->adv_parameters.smoke_dissipation_rate = 50;
    m.sim->adv_parameters.smoke_dissipation = 3;
    m.sim->wind_direction = {1, 0, 0};
    m.sim->wind_speed = -2;
    m.sim->num_voxels = {64, 32, 96};
    run();
    const fs::Uniforms_Advect_Simulation &s = block().sim;
    EXPECT_EQ(block()._.emitterCount, 0);
    EXPECT_EQ(s.num_voxels, (std::array<i32, 3>{64, 32, 96}));
    EXPECT_EQ(s.dt, f32(1.0 / 30));
    // Half the smoke goes per second, spread over 30 steps: 0.5 to the power 1/30 is 0.97716, and
    // thirty such factors multiply back to 0.5.
    EXPECT_NEAR(s.smoke_dissipation_rate, 0.97716, 1e-5);
    EXPECT_EQ(s.smoke_dissipation_rate, std::pow(0.5f, f32(1.0 / 30)));
    EXPECT_EQ(s.smoke_dissipation, 3.0f * f32(1.0 / 30));
    // A negative speed is turned into a positive one by flipping the direction, so -2 along +x
    // becomes 2 along -x.
    EXPECT_EQ(s.wind_direction, (std::array<f32, 3>{-1, 0, 0}));
    EXPECT_EQ(s.wind_speed, 2);
}

TEST_F(Emitters_Test, EmitterValues) {
    auto *e = emitter();
    e->fuel_emission_type = fs::Component_Emission_Type::Add;
    e->simple_fuel_rate = 50;
    e->temperature_emission_type = fs::Component_Emission_Type::Replace;
    e->simple_temperature = 1500;
    e->temperature_max = 2000;
    e->smoke_emission_type = fs::Component_Emission_Type::No_Emission;
    e->burst_duration = 0.2;
    e->burst_interval = 0.8;
    e->show_emitter = true;
    e->shadow_caster = false;
    e->emitter_emit_light = false;
    e->emitter_emissive = {{1, 1, 1}};
    e->active = true;
    run();
    const fs::Uniforms_Advect_Emitter &r = block()._.emitter[0];
    EXPECT_EQ(block()._.emitterCount, 1);
    // The emission type decides which field is filled: Add puts 50 percent into the rate as 0.5
    // and leaves the strength at 0, while Replace puts 1500 into the strength and leaves the rate
    // at 0.
    EXPECT_EQ(r.fuel_rate, 0.5f);
    EXPECT_EQ(r.fuel_max, 100000);
    EXPECT_EQ(r.fuel_strength, 0);
    EXPECT_EQ(r.temperature_strength, 1500);
    EXPECT_EQ(r.temperature_rate, 0);
    EXPECT_EQ(r.temperature_max, 2000);
    EXPECT_EQ(r.temperature_tightness, 1);
    EXPECT_EQ(r.smoke_max, 100000);
    // The cycle is burst plus pause, 0.2 + 0.8 s.
    EXPECT_EQ(r.emit_pulse_cycle, 1.0f);
    // The tolerance is tight enough to tell this value from a plain 0.2.
    EXPECT_NEAR(r.emit_pulse_active, 0.1998, 1e-4);
    EXPECT_EQ(r.flags, fs::advect_emitter_flag_show_emitter | fs::advect_emitter_flag_shadow_caster);
    EXPECT_EQ(r.emitter_emissive[0], 0);  // not emitting light
    EXPECT_EQ(r.emit_active, 1);
    EXPECT_EQ(r.start_shapes, 0);
    EXPECT_EQ(r.num_shapes, 1);
    // The limited copy carries only the drawing fields.
    const fs::Uniforms_Advect_Emitter &l = ctx->sim_ctx.advection_uniforms_limited.emitter[0];
    EXPECT_EQ(l.num_shapes, 1);
    EXPECT_EQ(l.flags, r.flags);
    EXPECT_EQ(l.emit_pulse_cycle, 1.0f);
    // The full record holds 0.5 here; the emission amounts are left out of this copy.
    EXPECT_EQ(l.fuel_rate, 0);
    EXPECT_EQ(ctx->sim_ctx.advection_uniforms_limited.emitterCount, 1);
}

TEST_F(Emitters_Test, EightEmittersAtMost) {
    std::vector<nodes::Node_Emitter *> all;
    for (int i = 0; i < 20; i++) {
        all.push_back(emitter());
        all.back()->simple_temperature = 10 + i;
        all.back()->temperature_emission_type = fs::Component_Emission_Type::Replace;
    }
    run();
    EXPECT_EQ(block()._.emitterCount, 8);
    // One shape operation for each of the eight emitters kept: the twelve dropped ones add nothing
    // to the shape list either.
    EXPECT_EQ(ctx->sim_ctx.uniforms_distance_ops.size(), 20u - 12u);
    for (int i = 0; i < 8; i++) EXPECT_EQ(block()._.emitter[usize(i)].start_shapes, i);
    // Comparing the whole list also shows that the warning is given once, not for each dropped
    // emitter.
    EXPECT_EQ(warnings.lines, (std::vector<std::string>{"Emitters: 20 found, the first 8 used"}));
}

TEST_F(Emitters_Test, ColliderModesAndLinks) {
    struct Case {
        nodes::Volume_Particle_Mode mode;
        bool linked;
        f32 volume, particle;
        u32 kind_flags;
    };
    using M = nodes::Volume_Particle_Mode;
    const u32 v = fs::advect_collider_flag_volume_collider, p = fs::advect_collider_flag_particle_collider;
    // The 50 percent transfer becomes 0.5 in the field of each kind the mode names. The first two
    // rows differ only in the link: a particle collider not linked to the Simulation node gets
    // neither its transfer nor its flag, though it still counts and keeps the collision flag.
    const Case cases[] = {{M::Particles, false, 0, 0, 0}, {M::Particles, true, 0, 0.5f, p},
                          {M::Volume, true, 0.5f, 0, v}, {M::Volume_And_Particles, true, 0.5f, 0.5f, v | p}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode) * 2 + c.linked);
        // The nodes in m go with the old graph, so m must be filled again before anything is
        // linked to it.
        clear_graph();
        m = add_minimal_scene();
        auto *col = add<nodes::Node_Collider>();
        col->mode = c.mode;
        col->velocity_transfer = 50;
        col->collider_active = true;
        // This and the settings below keep other flags out, so the comparison can be exact.
        col->ignore_collisions = false;
        col->show_collider = false;
        col->shadow_caster = false;
        col->collider_emit_light = false;
        // A collider the scene reaches without passing the Simulation node still counts.
        if (c.linked) link(&col->node, "Collider", &m.sim->node, "Colliders");
        else link(&col->node, "Collider", m.volume, "Mask Shapes");
        run();
        const fs::Uniforms_Colliders &b = ctx->sim_ctx.collision_uniforms;
        ASSERT_EQ(b.colliderCount, 1);
        EXPECT_EQ(b.collider[0].velocity_transfer_volume, c.volume);
        EXPECT_EQ(b.collider[0].velocity_transfer_particle, c.particle);
        EXPECT_EQ(b.collider[0].flags, fs::advect_collider_flag_do_collisions | c.kind_flags);
    }
}

}  // namespace
}  // namespace setup_test
