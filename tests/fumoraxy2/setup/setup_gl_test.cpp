// The set-up driving the simulator for real on the test GL context: a plume built from nodes,
// the uniform blocks and records as the GPU reads them, the particle collision pass, and the
// step's fill of the force-field arrows.
#include "../setup_fixture.h"
#include "../simulator/simulator_gl_fixture.h"

#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_force.h"
#include "fumoraxy2/nodes/node_light.h"
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/shell/shell_services.h"
#include "fumoraxy2/simulator/simulator_render_diagnostics.h"
#include "graph/generic_nodes.h"
#include "support/test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

namespace setup_test {
namespace {

using Collision = fs::Particles_Collision_Type;

// Writes every value of the uniform blocks and of one record of each storage list, as the
// simulator's GLSL declares them, into a buffer of 32-bit words.
const char *record_reader_source = R"(#version 440 core
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "shaders/Common/simulation.glinc"
#include "shaders/Common/emitter.glinc"
#include "shaders/Common/collider.glinc"
#include "shaders/Common/library_SDF_DistanceOp.glinc"
#include "shaders/Simulation/Includes/forces_def.glinc"
layout(std430, binding = 0) writeonly buffer Out { uint words[]; };
layout(std430, binding = 1) readonly buffer Ops { DistanceOp ops[]; };
layout(std430, binding = 2) readonly buffer Forces_In { Force forces_in[]; };
layout(std430, binding = 3) readonly buffer Particles_In { Particle_GPU particles_in[]; };
uniform int part;  // 0: the advection block, 1: the emitters only, 2: the colliders, 3: the records
uint n = 0u;
void u(uint x) { words[n++] = x; }
void i(int x) { u(uint(x)); }
void f(float x) { u(floatBitsToUint(x)); }
void v3(vec3 x) { f(x.x); f(x.y); f(x.z); }
void v4(vec4 x) { f(x.x); f(x.y); f(x.z); f(x.w); }
void emitters() {
    i(emitterCount);
    for (int k = 0; k < emitterCount; ++k) {
        Emitter e = emitter[k];
        f(e.emit_pulse_cycle); f(e.temperature_strength); f(e.fuel_strength); f(e.smoke_strength);
        f(e.fuel_max); f(e.smoke_max); f(e.temperature_max); f(e.fuel_rate); f(e.smoke_rate);
        f(e.temperature_rate); v3(e.smoke_primary_color); f(e.fuel_tightness); f(e.emit_active);
        f(e.smoke_tightness); f(e.emit_pulse_active); f(e.temperature_tightness); f(e.divergence_rate);
        f(e.velocity_transfer); i(e.start_shapes); i(e.num_shapes); i(e.start_forces); i(e.num_forces);
        f(e.divergence_rnd_scale); f(e.divergence_rnd_intensity); i(e.divergence_rnd_seed);
        f(e.divergence_rnd_speed); v3(e.emitter_albedo); v3(e.emitter_emissive); u(e.flags);
        f(e.emission_smoothness);
    }
}
void main() {
    if (part == 0) {
        i(sim_num_voxels.x); i(sim_num_voxels.y); i(sim_num_voxels.z);
        f(sim_dt);
        f(sim_buoyancy);
        f(sim_smoke_weight);
        f(sim_force_tightness);
        f(sim_fuel_weight);
        i(sim_mask_shape);
        f(sim_mask_intensity);
        f(sim_extinction_smoke_temperature);
        f(sim_extinction_flames_loss);
        f(sim_extinction_smoke_gain);
        f(sim_combustion_flames_gain);
        f(sim_combustion_temperature_gain);
        f(sim_combustion_fuel_loss);
        f(sim_combustion_ignition_temperature);
        f(sim_smoke_dissipation);
        f(sim_flames_dissipation);
        f(sim_combustion_gas_release);
        f(sim_temperature_cooling);
        f(sim_fuel_OIF);
        f(sim_mask_distance);
        v3(sim_advection_offset);
        f(sim_overall_gravity);
        f(sim_force_dissipation_rate);
        f(sim_fuel_dissipation);
        f(sim_fuel_dissipation_rate);
        f(sim_smoke_dissipation_rate);
        f(sim_flames_dissipation_rate);
        f(sim_shredding_threshold_width);
        v3(sim_wind_direction);
        f(sim_wind_speed);
        f(sim_wind_chaos);
        f(sim_shredding_intensity);
        f(sim_shredding_temp_threshold);
        v3(sim_wind_randomization);
        f(sim_combustion_prog_combustion);
        f(sim_combustion_prog_extinction);
        i(sim_start_forces);
        i(sim_num_forces);
        f(sim_flames_oxygen_weight);
        u(sim_flags);
        emitters();
    } else if (part == 1) {
        emitters();
    } else if (part == 2) {
        i(colliderCount);
        for (int k = 0; k < colliderCount; ++k) {
            Collider c = collider[k];
            v3(c.collider_albedo); f(c.velocity_transfer_volume); v3(c.collider_emissive);
            f(c.velocity_transfer_particle); i(c.start_shapes); i(c.num_shapes); f(c.collider_active); u(c.flags);
        }
    } else {
        DistanceOp d = ops[0];
        v4(d.rot); v3(d.pos); f(d.scale); v4(d.previous_rot); v3(d.previous_pos); f(d.previous_scale); i(d.type);
        for (int k = 0; k < 7; ++k) f(d.params[k]);
        i(d.unused2[0]); i(d.unused2[1]); i(d.particles_info); u(d.is_moving);
        Force F = forces_in[0];
        v4(F.rot); v3(F.pos); f(F.scale); i(F.type);
        for (int k = 0; k < 12; ++k) f(F.params[k]);
        for (int k = 0; k < 7; ++k) f(F.chaos_params[k]);
        for (int k = 0; k < 4; ++k) u(F.weighting_params[k]);
        i(F.start_shapes); i(F.num_shapes); u(F.curl_noise); u(F.should_display);
        Particle_GPU P = particles_in[0];
        v3(P.position); f(P.size); v3(P.velocity); f(P.current_life); v4(P.rotational_speed);
        v3(P.impact_position); f(P.impact_size);
    }
}
)";

class Setup_Gl_Test : public sim_test::Simulator_Gl_Test, public Project_Fixture {
protected:
    // The simulator's fixture makes every set of a uniform no variant declares a failure.
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        start_project();
    }
    void TearDown() override {
        stop_project();
        Simulator_Gl_Test::TearDown();
    }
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
        set_unit_grid(s, 64);
        s->simulation_mode = fs::Simulation_Mode::Combustion;
        s->velocity_advection_mode = s->voxel_advection_mode = fs::Advection_Mode::Linear;
        s->advection_accuracy = fs::Advection_Accuracy::First_Order;
        s->buoyancy = 6;             // 0.06
        s->overall_gravity = 1000;   // × voxel size 1 × 0.1 × 0.01 = 1
        s->adv_mode = true;
        nodes::Node_Simulation_adv_parameters &a = s->adv_parameters;
        const f64 one_percent_per_step = 100 * (1 - std::pow(0.99, 30));  // percent per second
        a.smoke_dissipation_rate = a.force_dissipation_rate = one_percent_per_step;
        a.temperature_cooling = a.flames_dissipation_rate = a.fuel_dissipation_rate = 0;
        a.smoke_dissipation = a.flames_dissipation = a.fuel_dissipation = 0;
        a.combustion_ignition_temperature = 1e9;
        p.emitter = add<nodes::Node_Emitter>();
        nodes::Node_Emitter *e = p.emitter;
        e->active = true;
        e->smoke_emission_type = fs::Component_Emission_Type::Add_Clamped;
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
        sphere->transform.position = sphere->previous_transform.position = {0, 0, 12};
        link(&sphere->node, "Shape", &e->node, "Shapes");
        link(&e->node, "Emitter", &s->node, "Emitters");
        project.playing = true;
        return p;
    }

    // The project's default camera, 100 units in front of the grid looking along +y.
    nodes::Node_Camera *add_front_camera() {
        auto *cam = add<nodes::Node_Camera>();
        cam->position = {0, -100, 32};
        cam->forward = {0, 1, 0};
        cam->right = {1, 0, 0};
        cam->up = {0, 0, 1};
        cam->field_of_view = 60;
        cam->near_plane = 0.05;
        cam->far_plane = 1000;
        cam->projection = fs::Camera_Projection::Perspective;
        project.default_camera = &cam->node;
        return cam;
    }

    // Total smoke and the height of its centre of mass, in voxels.
    void moments(f64 *total, f64 *height) {
        const i64 n = ctx->sim_ctx.num_voxels[0];
        const sim_test::Field d = sim_test::read_field(*ctx, fs::Texture_Name::Advection, 0);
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

TEST_F(Setup_Gl_Test, PlumeFromNodesRises) {
    (void)add_plume();
    f64 previous_total = 0, first_height = 0, total = 0, height = 0, sphere = 0;
    for (int f = 0; f < 30; f++) {
        frame();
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
            ASSERT_GT(total, 100);  // about the sphere's 268 voxels
        } else {
            SCOPED_TRACE(f);
            EXPECT_LE(total, 0.99 * previous_total * 1.02 + sphere) << previous_total;
            EXPECT_GE(total, 0.99 * previous_total * 0.98) << previous_total;
        }
        previous_total = total;
    }
    EXPECT_EQ(ctx->sim_ctx.steps, 29);
    EXPECT_GT(height, first_height + 4.0) << first_height << " -> " << height;
}

TEST_F(Setup_Gl_Test, PlumeRendersIntoTheViewportImage) {
    // The plume of 30 frames seen by a camera 100 units in front of the grid, lit by an ambient
    // light, in a 64 × 48 viewport without sky or ground.
    Plume p = add_plume();
    auto *light = add<nodes::Node_Light_Ambient>();
    link(&light->node, "Light", p.m.shading, "Lights");
    add_front_camera();
    const kui::Rect saved_rect = main::app.viewport_marker.rect;
    main::app.viewport_marker.rect = {0, 0, 64, 48};
    for (int f = 0; f < 30; f++) frame();
    frame(fs::Draw_Mode::Raytracer);
    main::app.viewport_marker.rect = saved_rect;
    ASSERT_EQ(ctx->sim_ctx.render_size, (std::array<i64, 2>{64, 48}));

    const std::vector<float> image = sim_test::read_rgba(sim_test::chain_slot(*ctx, fs::Texture_Name::Render_Final, 0));
    ASSERT_EQ(image.size(), usize(64 * 48 * 4));
    const auto luminance = [&](int x, int y) {
        const float *px = &image[(usize(y) * 64 + usize(x)) * 4];
        return (px[0] + px[1] + px[2]) / 3;
    };
    // Mean brightness of the image's centre column band (where the plume rises) and of its
    // left and right eighths (the cleared background beside the grid).
    f64 centre = 0, sides = 0;
    int centre_n = 0, sides_n = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++) {
            const float l = luminance(x, y);
            ASSERT_TRUE(std::isfinite(l)) << x << ", " << y;
            if (x >= 28 && x < 36) centre += l, centre_n++;
            if (x < 8 || x >= 56) sides += l, sides_n++;
        }
    centre /= centre_n;
    sides /= sides_n;
    // Beside the grid only the post-processing's spread of the plume's light reaches the image.
    EXPECT_LT(sides, centre * 0.1) << "centre " << centre << ", sides " << sides;
    EXPECT_GT(centre, 0.005) << "centre " << centre << ", sides " << sides;
    const auto messages = take_gl_messages();
    for (const auto &m : messages)
        if (m.type == GL_DEBUG_TYPE_ERROR) ADD_FAILURE() << m.text;
}

TEST_F(Setup_Gl_Test, EmitterSwitchedOffInjectsNothing) {
    Plume p = add_plume();
    p.emitter->active = false;
    f64 total = 0, height = 0;
    for (int f = 0; f < 30; f++) frame();
    moments(&total, &height);
    EXPECT_EQ(ctx->sim_ctx.advection_uniforms._.emitter[0].emit_active, 0);
    EXPECT_EQ(total, 0);
}

TEST_F(Setup_Gl_Test, ColliderAndPointForceRunClean) {
    Plume p = add_plume();
    auto *collider = add<nodes::Node_Collider>();
    collider->collider_active = true;
    collider->mode = nodes::Volume_Particle_Mode::Volume_And_Particles;
    auto *box = add<nodes::Node_Shape_Primitive>();
    box->type = fs::Primitive_Emit_Type::Box;
    box->box_size = {10, 10, 2};
    box->shape_active = true;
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
    EXPECT_EQ(ctx->sim_ctx.uniforms_forces[0].pos, (std::array<f32, 3>{42, 32, 20}));
    moments(&total, &height);
    EXPECT_TRUE(std::isfinite(total));
    EXPECT_GT(total, 0);
}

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
    n->min_speed = n->max_speed = {0, 0, 0};
    n->transform.position = {0, 0, 21.5};
    n->life_range[0] = n->life_range[1] = 100;
    n->size_range[0] = n->size_range[1] = 0.5;
    n->dragging_pc_range[0] = n->dragging_pc_range[1] = 0;
    n->chaos_range[0] = n->chaos_range[1] = 0;
    n->gravity = -30;  // one voxel per second per step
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
    EXPECT_NEAR(q.feedback_normal[2], 1, 0.05);
    EXPECT_LT(q.velocity[2], 0);
    EXPECT_EQ(ctx->sim_ctx.uniforms_particles.size(), 1u);
    frame();  // the feedback of the last frame turns it round
    EXPECT_GT(n->simulation_particles[0].velocity[2], 0);
    EXPECT_GE(n->simulation_particles[0].position[2], 21.9f);
}

TEST_F(Setup_Gl_Test, AFrameRendersOnlyWhileItsSettingsChange) {
    // The whole frame of the step: a paused plume renders until its settings settle, a change
    // of a node renders two frames, playing renders every frame, and no shown viewport renders
    // nothing.
    Plume p = add_plume();
    add_front_camera();
    const kui::Rect saved_rect = main::app.viewport_marker.rect;
    main::app.viewport_marker.rect = {0, 0, 32, 24};
    project.playing = false;
    auto modes = [&](int frames, bool viewport_shown = true) {
        std::vector<fs::Draw_Mode> out;
        for (int i = 0; i < frames; ++i)
            out.push_back(main::simulate_frame(&project, ctx, fs::Draw_Mode::Raytracer, viewport_shown));
        return out;
    };
    using D = fs::Draw_Mode;
    // A new scene settles on its fourth frame, as the set-up alone does (the first set-up
    // resets): what the renders keep of the frames they drew (the buffers they made, the view
    // they last drew) is not folded, so a still scene's renders do not keep it rendering.
    EXPECT_EQ(modes(6),
              (std::vector<D>{D::Raytracer, D::Raytracer, D::Raytracer, D::No_Render, D::No_Render, D::No_Render}));
    p.emitter->simple_smoke_rate = 1500;
    EXPECT_EQ(modes(3), (std::vector<D>{D::Raytracer, D::Raytracer, D::No_Render}));
    project.playing = true;
    EXPECT_EQ(modes(3), (std::vector<D>{D::Raytracer, D::Raytracer, D::Raytracer}));
    EXPECT_EQ(modes(2, false), (std::vector<D>{D::No_Render, D::No_Render}));
    main::app.viewport_marker.rect = saved_rect;
    EXPECT_EQ(ctx->sim_ctx.render_size, (std::array<i64, 2>{32, 24}));
    EXPECT_EQ(gl::api.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Setup_Gl_Test, UniformNamesNoVariantDeclaresAreReported) {
    static std::vector<std::string> reported;
    reported.clear();
    fs::undeclared_uniform_hook = [](fs::Program_Type, std::string_view name) { reported.emplace_back(name); };
    using P = fs::Program_Type;
    fs::set_uniform_int(ctx, P::Shapes_Particles_Collisions_2, "particles_count", 0);
    fs::set_uniform_int(ctx, P::Shapes_Particles_Collisions_2, "collider[7].num_shapes", 0);
    fs::set_uniform_int(ctx, P::Shapes_Particles_Collisions_2, "particle_count", 0);
    fs::set_uniform_float(ctx, P::Shapes_Particles_Collisions_16, "colliderCount_", 0);
    fs::undeclared_uniform_hook = nullptr;
    EXPECT_EQ(reported, (std::vector<std::string>{"particle_count", "colliderCount_"}));
}

TEST_F(Setup_Gl_Test, BadGraphsSetUpCleanly) {
    Plume p = add_plume();
    p.m.sim->requested_num_voxels = {100000, 32, 32};  // far beyond the 3D texture limit
    // A cycle of shape transforms with a sphere inside, and emitters feeding each other's forces.
    auto *a = add<nodes::Node_Shape_Transform>();
    auto *b = add<nodes::Node_Shape_Transform>();
    a->shape_active = b->shape_active = true;
    link(&a->node, "Shape", &b->node, "Shapes");
    link(&b->node, "Shape", &a->node, "Shapes");
    auto *s = add<nodes::Node_Shape_Primitive>();
    s->shape_active = true;
    link(&s->node, "Shape", &a->node, "Shapes");
    link(&a->node, "Shape", &p.emitter->node, "Shapes");
    link(&p.emitter->node, "Emitter", &p.emitter->node, "Forces");
    // A collider 25 blends deep, past every collision variant.
    auto *collider = add<nodes::Node_Collider>();
    collider->collider_active = true;
    graph::Node *top = &add<nodes::Node_Shape_Primitive>()->node;
    for (int i = 0; i < 25; i++) {
        auto *blend = add<nodes::Node_Shape_Blend>();
        blend->shape_active = true;
        link(&add<nodes::Node_Shape_Primitive>()->node, "Shape", &blend->node, "Shape A");
        link(top, "Shape", &blend->node, "Shape B");
        top = &blend->node;
    }
    link(top, "Shape", &collider->node, "Shapes");
    link(&collider->node, "Collider", &p.m.sim->node, "Colliders");
    // Twenty emitters, unlinked pins, an empty Shape: Particles node.
    for (int i = 0; i < 19; i++) link(&add<nodes::Node_Emitter>()->node, "Emitter", &p.m.sim->node, "Emitters");
    add<nodes::Node_Shape_Blend>();
    add<nodes::Node_Shape_Modifier>();
    auto *particles = add<nodes::Node_Shape_Particles>();
    particles->shape_active = true;
    particles->emission = false;
    for (int f = 0; f < 2; f++) frame();
    EXPECT_EQ(ctx->sim_ctx.num_voxels[0], 2048);
    EXPECT_GE(ctx->sim_ctx.uniforms_distance_ops_colliders_max_depth, 22);
    EXPECT_EQ(ctx->sim_ctx.advection_uniforms._.emitterCount, 8);
    p.m.sim->requested_num_voxels = {64, 64, 64};
    p.m.sim->should_apply_new_resolution = true;
    frame();
}

TEST_F(Setup_Gl_Test, VectorFieldUploadsOncePerChangeAndOnlyWhenItFillsTheGrid) {
    auto *vf = add<nodes::Node_Force_Vector_Field>();
    vf->filename = "wind.fga";
    vf->num = {2, 2, 2};
    for (int i = 0; i < 8; ++i) vf->vectors.push_back({f32(i), 0.5f, -1, 0});
    vf->vectors_hash = 11;
    ctx->sim_ctx.vf_data = {};
    const auto upload = [&] {
        const u64 before = ctx->hashes[0];
        main::setup_vector_field(ctx, project.graph, 2048);
        return ctx->hashes[0] != before;
    };
    const auto texels = [&] { return sim_test::read_rgba(sim_test::chain_slot(*ctx, fs::Texture_Name::Vector_Field, 0)); };
    EXPECT_TRUE(upload());
    EXPECT_EQ(sim_test::texture_extent(sim_test::chain_slot(*ctx, fs::Texture_Name::Vector_Field, 0)),
              (std::array<GLint, 3>{2, 2, 2}));
    std::vector<float> t = texels();
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t[7 * 4], 7);
    EXPECT_EQ(t[7 * 4 + 2], -1);
    EXPECT_FALSE(upload());  // nothing changed
    vf->filename = "gust.fga";
    EXPECT_TRUE(upload());   // a new file name alone uploads again
    EXPECT_FALSE(upload());

    // A list one vector short of the grid is refused and the field is emptied.
    vf->vectors.pop_back();
    vf->vectors_hash = 12;
    EXPECT_FALSE(upload());
    t = texels();
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](float x) { return x == 0; }));
    // So is an axis beyond the texture limit.
    vf->vectors.push_back({1, 1, 1, 1});
    vf->num = {1, 1, 8};
    vf->vectors_hash = 13;
    main::setup_vector_field(ctx, project.graph, 4);
    t = texels();
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](float x) { return x == 0; }));
    expect_no_gl_errors();
}

// The step's fill of the force-field arrows in the buffer the manipulator set-up sized for the
// drawn grid (two entries per arrow, cleared; a slice counts only its own cells): two fills in a
// row keep that buffer and its size, every arrow carries the field's (0, 0, 1) (less towards the
// box's faces, where the field's texture blends with its zero border) and the longest-arrow
// entry lies in the scratch half. A fill that gave the buffer another size made the set-up
// shrink and clear it again before the overlay drew, every frame.
TEST_F(Setup_Gl_Test, VectorGridFillKeepsTheBufferTheSetUpSized) {
    Minimal m = add_minimal_scene();
    set_unit_grid(m.sim, 32);
    auto *vf = add<nodes::Node_Force_Vector_Field>();
    vf->force_active = true;
    vf->position = {0, 0, 16};
    vf->num = {4, 4, 4};
    vf->size = {16, 16, 16};
    vf->scale = 1;
    vf->min_bounds = {-8, -8, -8};
    vf->max_bounds = {8, 8, 8};
    vf->vectors.assign(64, {0, 0, 1, 0});
    vf->vectors_hash = 1;
    vf->node.on = true;
    vf->visual_enable = true;
    link(&vf->node, "Force", &m.sim->node, "Forces");
    frame();
    fs::Simulation_Context &sim = ctx->sim_ctx;
    using Mode = fs::Vector_Grid_Vis_Mode;
    using Axis = fs::Vector_Grid_Vis_Axis;
    struct Case {
        const char *name;
        Mode mode;
        Axis axis;
        std::array<core::i32, 3> grid;
        core::i64 arrows;
    };
    const Case cases[] = {
        {"slice across y", Mode::_2D_Grid, Axis::Y, {4, 4, 4}, 16},
        {"slice across x of an uneven grid", Mode::_2D_Grid, Axis::X, {5, 3, 2}, 6},
        {"slice across z", Mode::_2D_Grid, Axis::Z, {6, 5, 4}, 30},
        // Counts whose halvings laid end to end need more than the upper half.
        {"five arrows", Mode::_3D_Grid, Axis::Z, {5, 1, 1}, 5},
        {"4000 arrows", Mode::_3D_Grid, Axis::Z, {20, 20, 10}, 4000},
        {"512 arrows", Mode::_3D_Grid, Axis::Z, {8, 8, 8}, 512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vf->visual_mode = c.mode;
        vf->visual_axis = c.axis;
        main::update_vector_grid_settings(&sim, &vf->node);
        ASSERT_TRUE(sim.vector_grid_do);
        sim.vector_grid_size = c.grid;
        // The buffer as the set-up sizes it.
        const GLuint buffer = sim.ssbo_vector_grid;
        ASSERT_TRUE(fs::size_vector_grid_buffer(ctx, c.arrows, GL_DYNAMIC_DRAW));
        for (int fill = 0; fill < 2; ++fill) main::fill_vector_grid(ctx);
        EXPECT_EQ(sim.ssbo_vector_grid, buffer);
        EXPECT_EQ(sim.ssbo_vector_grid_size, 2 * c.arrows);
        GLint64 bytes = 0;
        gl::api.GetNamedBufferParameteri64v(buffer, GL_BUFFER_SIZE, &bytes);
        ASSERT_EQ(bytes, c.arrows * 32);
        std::vector<float> v(usize(c.arrows) * 8);
        gl::api.GetNamedBufferSubData(buffer, 0, GLsizeiptr(v.size() * 4), v.data());
        int carried = 0;
        float longest = 0;
        for (usize i = 0; i < usize(c.arrows); ++i) {
            const float *a = &v[i * 4];
            carried += std::abs(a[0]) < 1e-4f && std::abs(a[1]) < 1e-4f && a[2] > 0.1f && a[2] <= 1 + 1e-4f;
            longest = std::max(longest, std::hypot(a[0], a[1], a[2]));
        }
        EXPECT_EQ(carried, c.arrows);
        const core::i64 at = sim.vector_grid_max_index;
        ASSERT_GE(at, c.arrows);
        ASSERT_LT(at, 2 * c.arrows);
        EXPECT_NEAR(v[usize(at) * 4], longest, 1e-4f);
    }
    sim.vector_grid_do = false;
    expect_no_gl_errors();
}

// 64-bit FNV-1 over bytes, written out here as the reference for the set-up's fold.
u64 reference_fnv1(u64 h, const void *data, usize n) {
    const auto *b = static_cast<const u8 *>(data);
    for (usize i = 0; i < n; ++i) h = (h * 1099511628211ull) ^ b[i];
    return h;
}

TEST_F(Setup_Gl_Test, RampAndCurveRowsMatchTheNodesAndTheHash) {
    Minimal m = add_minimal_scene();
    auto *shading = graph::node_cast<nodes::Node_Shading>(m.shading);
    shading->smoke_coloring_source = fs::Smoke_Coloring_Type::Exposed_Color_Gradient;
    shading->flames_coloring_source = fs::Flames_Coloring_Type::Exposed_Color_Gradient;
    shading->flames_Ramp_color = {{0.5, 0.25, 1, 0.75}};
    nodes::node_shading_update(m.shading);
    auto *gradient = graph::node_cast<graph::Node_Color_Gradient>(add_of(graph::type_id<graph::Node_Color_Gradient>()));
    gradient->color_gradient.color_space = color_gradient::Color_Space::RGB;
    gradient->color_gradient.keys = {{.color = {0, 0, 0, 0}, .position = 0}, {.color = {1, 0.5, 1, 1}, .position = 1}};
    graph::link_pin(gradient->node.outputs[0], nodes::find_input_pin_by_label(m.shading, "Smoke color"));
    // The fire ramp comes from a node that is no gradient: the Shading node's fire colour.
    auto *other = add<nodes::Node_Light_Point>();
    graph::link_pin(other->node.outputs[0], nodes::find_input_pin_by_label(m.shading, "Fire color"));
    ctx->sim_ctx.uniforms_gradients.gradient_flags = 1u << 4;  // another bit, left alone

    std::vector<graph::Node *> connected = {m.scene, m.volume};
    for (usize c = 0; c < m.volume->curve_datas.size(); ++c) m.volume->curve_datas[c].unique_id = -1;
    ctx->hashes[0] = 14695981039346656037ull;
    main::setup_color_ramp_rows(ctx, m.scene, m.shading);
    main::setup_curve_rows(ctx, connected);
    EXPECT_EQ(ctx->sim_ctx.uniforms_gradients.gradient_flags, (1u << 4) | main::GRADIENT_FLAG_SMOKE | main::GRADIENT_FLAG_FIRE);

    // CPU rows: the gradient's samples and the fire colour, to the power 2.2, with their sums.
    using Row = std::array<std::array<f32, 4>, 256>;
    Row smoke{}, fire{};
    for (usize i = 0; i < 256; ++i) {
        const std::array<f64, 4> &c = gradient->cached_colors[i];
        smoke[i] = {f32(std::pow(c[0], 2.2)), f32(std::pow(c[1], 2.2)), f32(std::pow(c[2], 2.2)), f32(c[3])};
        fire[i] = {f32(std::pow(0.5, 2.2)), f32(std::pow(0.25, 2.2)), 1, 0.75f};
    }
    EXPECT_NEAR(gradient->cached_colors[255][1], 0.5, 1e-9);  // sampled from this gradient
    const auto running_sums = [](const Row &row) {
        Row sums{};
        for (usize i = 0; i < 256; ++i)
            for (usize c = 0; c < 4; ++c) sums[i][c] = (i ? sums[i - 1][c] : 0.0f) + row[i][c];
        return sums;
    };
    const Row smoke_sums = running_sums(smoke), fire_sums = running_sums(fire);
    f64 alpha_total = 0;
    for (const auto &t : smoke) alpha_total += t[3];
    EXPECT_NEAR(smoke_sums[255][3], alpha_total, 1e-3);  // the last texel sums the whole row
    const std::vector<float> rows = sim_test::read_rgba(sim_test::chain_slot(*ctx, fs::Texture_Name::Gradient_Array_Texture, 0));
    const auto expect_row = [&](i64 r, const Row &want) {
        SCOPED_TRACE(r);
        for (usize i = 0; i < 256; ++i)
            for (usize c = 0; c < 4; ++c) ASSERT_EQ(rows[(usize(r) * 256 + i) * 4 + c], want[i][c]) << i;
    };
    expect_row(0, smoke);
    expect_row(32, smoke_sums);
    expect_row(1, fire);
    expect_row(33, fire_sums);

    // Curves are numbered in list order: the scene has none, the volume twelve.
    for (usize c = 0; c < m.volume->curve_datas.size(); ++c) EXPECT_EQ(m.volume->curve_datas[c].unique_id, i64(c));
    const std::vector<float> curves = sim_test::read_rgba(sim_test::chain_slot(*ctx, fs::Texture_Name::Curve_Array_Texture, 0));
    const graph::Curve_Data &third = m.volume->curve_datas[2];
    for (usize j = 0; j < 256; ++j) ASSERT_EQ(curves[(2 * 256 + j) * 4], third.values[j]) << j;

    // The fold, in upload order: smoke row and sums, fire row and sums, then every curve row.
    u64 h = 14695981039346656037ull;
    for (const Row *r : std::initializer_list<const Row *>{&smoke, &smoke_sums, &fire, &fire_sums}) h = reference_fnv1(h, r->data(), sizeof *r);
    for (const graph::Curve_Data &c : m.volume->curve_datas) h = reference_fnv1(h, c.values, sizeof c.values);
    EXPECT_EQ(ctx->hashes[0], h);

    // Unlinking the smoke ramp clears its bit and uploads neither of its rows.
    graph::unlink_pin(nodes::find_input_pin_by_label(m.shading, "Smoke color"));
    main::setup_color_ramp_rows(ctx, m.scene, m.shading);
    EXPECT_EQ(ctx->sim_ctx.uniforms_gradients.gradient_flags, (1u << 4) | main::GRADIENT_FLAG_FIRE);
    expect_no_gl_errors();
}

// The uniform blocks and records as the GPU reads them: a program declaring the simulator's
// GLSL blocks and structs writes every value it sees into a buffer, and each equals what the
// set-up wrote, for the advection block, its limited copy, the colliders and one shape, force
// and shape-particle record. A field out of place on either side shows as a mismatch.
TEST_F(Setup_Gl_Test, BlocksAndRecordsReadOnTheGpuEqualTheSetUp) {
    Plume p = add_plume();
    auto *collider = add<nodes::Node_Collider>();
    collider->collider_active = true;
    collider->mode = nodes::Volume_Particle_Mode::Volume_And_Particles;
    auto *box = add<nodes::Node_Shape_Primitive>();
    box->type = fs::Primitive_Emit_Type::Box;
    box->box_size = {10, 6, 2};
    box->shape_active = true;
    box->transform.position = box->previous_transform.position = {3, -2, 30};
    link(&box->node, "Shape", &collider->node, "Shapes");
    link(&collider->node, "Collider", &p.m.sim->node, "Colliders");
    auto *force = add<nodes::Node_Force_Point>();
    force->force_active = true;
    force->mode = nodes::Volume_Particle_Mode::Volume;
    force->repel_strength = 5;
    force->transform.position = {10, 0, 20};
    link(&force->node, "Force", &p.m.sim->node, "Forces");
    for (int f = 0; f < 3; f++) frame();
    fs::Simulation_Context &sim = ctx->sim_ctx;
    ASSERT_FALSE(sim.uniforms_distance_ops.empty());
    ASSERT_FALSE(sim.uniforms_forces.empty());
    ASSERT_EQ(sim.collision_uniforms.colliderCount, 1);
    // One shape particle, as the exchange with the GPU packs them.
    fs::Particle_GPU particle;
    particle.position = {1.5f, 2.5f, 3.5f};
    particle.size = 0.75f;
    particle.velocity = {-1, 2, -3};
    particle.current_life = 0.25f;
    particle.rotational_speed = {0.1f, 0.2f, 0.3f, 0.9f};
    particle.impact_position = {4, 5, 6};
    particle.impact_size = 0.125f;

    // The reader, built in place of `Init` in a table of its own.
    fumo_test::Temp_Dir dir;
    std::filesystem::create_directories(dir.path / "shaders/Utils");
    ASSERT_TRUE(fumo_test::write_native_file(dir.path / "shaders/Utils/cs_init.glsl", record_reader_source));
    auto other = std::make_unique<fs::Context>();
    fs::init_program_table(other.get());
    ASSERT_TRUE(fs::compile_programs(other.get(), fs::Shader_Sources{fs::embedded_shader_files(), dir.path.string()},
                                     nullptr));
    const fs::Program_Type reader = fs::Program_Type::Init;
    const auto buffer = [](const void *data, usize bytes) {
        GLuint b = 0;
        gl::api.CreateBuffers(1, &b);
        gl::api.NamedBufferData(b, GLsizeiptr(std::max<usize>(bytes, 4)), data, GL_DYNAMIC_DRAW);
        return b;
    };
    const GLuint out = buffer(nullptr, 4096 * 4);
    const GLuint ops = buffer(sim.uniforms_distance_ops.data(), sizeof(fs::Distance_Op));
    const GLuint forces = buffer(sim.uniforms_forces.data(), sizeof(fs::Force));
    const GLuint particles = buffer(&particle, sizeof particle);
    const auto read = [&](int part) {
        const std::vector<u32> junk(4096, 0xDEADBEEFu);
        gl::api.NamedBufferSubData(out, 0, GLsizeiptr(junk.size() * 4), junk.data());
        fs::set_uniform_int(other.get(), reader, "part", part);
        const std::array<GLuint, 4> bound = {out, ops, forces, particles};
        for (GLuint k = 0; k < 4; ++k) gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, k, bound[k]);
        fs::dispatch_compute(other.get(), reader, 1, 1, 1);
        gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        std::vector<u32> words(4096);
        gl::api.GetNamedBufferSubData(out, 0, GLsizeiptr(words.size() * 4), words.data());
        const auto end = std::find(words.begin(), words.end(), 0xDEADBEEFu);
        words.erase(end, words.end());
        return words;
    };
    // What the CPU records hold, in the same order: the records' own words where they match
    // the GLSL struct word for word.
    std::vector<u32> expected;
    const auto word = [&](auto v) {
        u32 w;
        static_assert(sizeof v == 4);
        std::memcpy(&w, &v, 4);
        expected.push_back(w);
    };
    const auto words_of = [&](const auto &record) {
        std::vector<u32> w(sizeof record / 4);
        std::memcpy(w.data(), &record, sizeof record);
        expected.insert(expected.end(), w.begin(), w.end());
    };
    const auto emitters = [&](const fs::Uniforms_Advect_Limited &l) {
        word(l.emitterCount);
        for (i32 k = 0; k < l.emitterCount; ++k) words_of(l.emitter[usize(k)]);
    };

    const fs::Uniforms_Advect_Simulation &s = sim.advection_uniforms.sim;
    fs::set_uniforms_advect_simulation(other.get(), reader, sim.advection_uniforms);
    for (i32 v : s.num_voxels) word(v);
    word(s.dt);
    word(s.buoyancy);
    word(s.smoke_weight);
    word(s.force_tightness);
    word(s.fuel_weight);
    word(s.mask_shape);
    word(s.mask_intensity);
    word(s.extinction_smoke_temperature);
    word(s.extinction_flames_loss);
    word(s.extinction_smoke_gain);
    word(s.combustion_flames_gain);
    word(s.combustion_temperature_gain);
    word(s.combustion_fuel_loss);
    word(s.combustion_ignition_temperature);
    word(s.smoke_dissipation);
    word(s.flames_dissipation);
    word(s.combustion_gas_release);
    word(s.temperature_cooling);
    word(s.fuel_OIF);
    word(s.mask_distance);
    for (f32 v : s.advection_offset) word(v);
    word(s.overall_gravity);
    word(s.force_dissipation_rate);
    word(s.fuel_dissipation);
    word(s.fuel_dissipation_rate);
    word(s.smoke_dissipation_rate);
    word(s.flames_dissipation_rate);
    word(s.shredding_threshold_width);
    for (f32 v : s.wind_direction) word(v);
    word(s.wind_speed);
    word(s.wind_chaos);
    word(s.shredding_intensity);
    word(s.shredding_temp_threshold);
    for (f32 v : s.wind_randomization) word(v);
    word(s.combustion_prog_combustion);
    word(s.combustion_prog_extinction);
    word(s.start_forces);
    word(s.num_forces);
    word(s.flames_oxygen_weight);
    word(s.flags);
    emitters(sim.advection_uniforms._);
    EXPECT_EQ(read(0), expected);

    expected.clear();
    fs::set_uniforms_advect_emitters(other.get(), reader, sim.advection_uniforms_limited);
    emitters(sim.advection_uniforms_limited);
    EXPECT_GE(sim.advection_uniforms_limited.emitterCount, 1);
    EXPECT_EQ(read(1), expected);

    expected.clear();
    fs::set_uniforms_colliders(other.get(), reader, sim.collision_uniforms);
    word(sim.collision_uniforms.colliderCount);
    words_of(sim.collision_uniforms.collider[0]);
    EXPECT_EQ(read(2), expected);

    expected.clear();
    words_of(sim.uniforms_distance_ops[0]);
    words_of(sim.uniforms_forces[0]);
    words_of(particle);
    EXPECT_EQ(read(3), expected);

    for (GLuint b : {out, ops, forces, particles}) gl::api.DeleteBuffers(1, &b);
    fs::fini_programs(other.get());
    fs::invalidate_gl_state_cache(ctx);
}

}  // namespace
}  // namespace setup_test
