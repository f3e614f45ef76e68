// Settings of a new project that the simulator's tests and benchmarks start from.
#pragma once

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulation_context.h"

namespace fumo_test {

// The projection controls of a new Simulation node: one projection of one multigrid cycle with
// 24 solve, 4 SOR and 2 correction iterations, and no recipe.
inline void set_default_projection(fumoraxy_simulator::Simulation_Context *sim) {
    sim->projection_recipe.clear();
    sim->projection_iterations = 1;
    sim->multigrid_iterations = 1;
    sim->solve_iterations = 24;
    sim->sor_iterations = 4;
    sim->correction_iterations = 2;
    sim->smooth_omega = 1.2f;
    sim->solve_omega = 1.7f;
    sim->sor_omega = 1.8f;
}

// A buoyant plume on an n³ grid of voxels 1 unit wide, in the combustion mode: one hot sphere
// emitter (radius n / 10, at 20 % of the height) held at 600 K and filling with smoke at one
// unit per step, 1 % of the smoke and of the velocity dissipated per step, no ignition, and the
// projection of a new node. The advection settings are left as they are.
inline void set_default_plume(fumoraxy_simulator::Simulation_Context *sim, int n) {
    namespace fs = fumoraxy_simulator;
    sim->num_voxels = {n, n, n};
    sim->voxel_size = 1;
    sim->zero_position_in_units = {0, 0, 0};
    sim->upscaling = fs::Upscaler_Setting::None;
    sim->simulation_mode = fs::Simulation_Mode::Combustion;
    fs::Distance_Op sphere;
    sphere.pos = sphere.previous_pos = {n * 0.5f, n * 0.5f, n * 0.2f};
    sphere.params[0] = n / 10.0f;
    sim->uniforms_distance_ops = {sphere};
    sim->uniforms_distance_ops_max_depth = 1;
    set_default_projection(sim);
    fs::Uniforms_Advect &b = sim->advection_uniforms;
    b = fs::Uniforms_Advect{};
    b.sim.num_voxels = {n, n, n};
    b.sim.dt = 1.0f / 60;
    b.sim.force_dissipation_rate = 0.99f;
    b.sim.smoke_dissipation_rate = 0.99f;
    b.sim.fuel_dissipation_rate = b.sim.flames_dissipation_rate = b.sim.temperature_cooling = 1;
    b.sim.combustion_ignition_temperature = 1e9f;
    b.sim.extinction_smoke_temperature = 1;
    b.sim.buoyancy = 0.06f;
    b.sim.overall_gravity = 1;
    b._.emitterCount = 1;
    fs::Uniforms_Advect_Emitter &e = b._.emitter[0];
    e.emit_active = 1;
    e.num_shapes = 1;
    e.smoke_rate = 60;
    e.smoke_max = 1;
    e.temperature_tightness = 1;
    e.temperature_strength = 600;
    e.temperature_max = e.fuel_max = 1e6f;
}

// What a plume needs to show in a final image: one white directional light from above, the
// raymarch showing smoke in white and fire by temperature, a camera 40 voxels in front of the
// grid looking along +y (tan of half the field of view 0.5, the image aspect w / h), neutral
// post-processing at w × h, and no particles, shapes or bloom.
inline void set_lit_plume_render_settings(fumoraxy_simulator::Context *ctx, int w, int h) {
    namespace fs = fumoraxy_simulator;
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.particles_data.has_particles = false;
    sim.lighting_quality_multiplier = 1;
    sim.render_size = {w, h};
    sim.capture_data = fs::Capture_Data{};
    sim.capture_data.volume_rendered = true;
    sim.capture_data.shapes_rendering = fs::Shape_Rendering_Mode::Ignore;
    sim.bloom_intensity = 0;
    sim.uniforms_postprocess = fs::Uniforms_Postprocess{};
    sim.uniforms_postprocess.exposure = 10;  // cancels the linear operator's scale
    sim.uniforms_postprocess.hdr_tonemapping_mode = 0;
    fs::Shading_Context &shading = ctx->shading_ctx;
    shading = fs::Shading_Context{};
    shading.has_shading = true;
    shading.max_shadow_density = 1000;
    shading.shadowing_intensity = 100;
    shading.mopf_octaves = 1;
    fs::Directional_Light_Data light;
    light.elevation = 60;
    light.intensity = 1;
    light.color = {1, 1, 1};
    shading.lights_data = {light};
    fs::Uniforms_Raymarch &b = sim.uniforms_raymarch;
    b = fs::Uniforms_Raymarch{};
    b.scaling = 1;
    b.raymarch_step_len = 1;
    b.element_smoke_level = 1;
    b.element_flames_level = 1;
    b.element_fuel_level = 1;
    b.color_dense_smoke = {1, 1, 1, 1};
    b.smoke_remap_ramp = 1;
    b.flames_remap_ramp = 1;
    b.flames_R_ramp = b.flames_G_ramp = b.flames_B_ramp = 1;
    b.cam_f = {0, 1, 0};
    b.cam_r = {0.5f * float(w) / float(h), 0, 0};
    b.cam_u = {0, 0, 0.5f};
    b.cam_pos = {0, -40, 0};
}

}  // namespace fumo_test
