// Settings of a new project that the simulator's tests and benchmarks start from.
#pragma once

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

}  // namespace fumo_test
