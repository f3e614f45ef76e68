/*
 * Small pure helpers that derive numbers from settings: frame numbers, grid coordinates, volume
 * size inputs, shadow terms, colors and a light direction. The two that take a Simulation_Context
 * only read it, and the others work on their arguments alone. Positions go from world units to
 * voxels and then to offsets from the grid's middle, while colors are raised to a power before
 * they are returned.
 */
#include "fumoraxy2/simulator/simulation_context.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace fumoraxy_simulator {

// Quality 0, 1 and 2 give 4, 2 and 1. The unsigned cast turns a negative quality into a huge
// value, so it also ends at 1 and the shift count stays within 0 to 2.
i32 lighting_quality_multiplier(i64 quality) { return 4 >> std::min<u64>(u64(quality), 2); }

i64 frame_id_from_time(f64 simulation_time) {
    const f64 frames = std::trunc(simulation_time * 60.0);
    // NaN fails both range comparisons below and would reach the integer cast, which is undefined
    // for it.
    if (std::isnan(frames)) return 0;
    // 2^63 is the first value past the range; below -2^63 is past the other end.
    if (frames >= 9223372036854775808.0) return std::numeric_limits<i64>::max();
    // The comparison is strict because -2^63 itself fits in i64.
    if (frames < -9223372036854775808.0) return std::numeric_limits<i64>::min();
    return i64(frames);
}

f32 vector_grid_density_uniform(f32 vector_grid_density, i64 vector_grid_mode) {
    if (vector_grid_mode == i64(Vector_Grid_Vis_Mode::_2D_Grid)) return vector_grid_density * 3.75f;
    return vector_grid_density;
}

std::array<f32, 3> world_to_voxels(std::array<f32, 3> world_position,
                                   std::array<f32, 3> zero_position_in_units, f32 voxel_size) {
    std::array<f32, 3> v{};
    for (usize i = 0; i < 3; ++i)
        v[i] = (world_position[i] + zero_position_in_units[i]) / voxel_size;
    return v;
}

std::array<f32, 3> camera_grid_position(std::array<f32, 3> camera_world_position,
                                        std::array<f32, 3> zero_position_in_units, f32 voxel_size,
                                        std::array<i64, 3> num_voxels) {
    std::array<f32, 3> v =
        world_to_voxels(camera_world_position, zero_position_in_units, voxel_size);
    // Moves the origin from the grid's corner to its middle: on an axis of 100 voxels, voxel
    // coordinate 50 becomes 0.
    for (usize i = 0; i < 3; ++i) v[i] -= f32(num_voxels[i]) * 0.5f;
    return v;
}

i64 projection_iteration_count(const Simulation_Context &sim_ctx) {
    // A non-empty recipe takes precedence, one iteration per entry; projection_iterations counts
    // only without one.
    if (!sim_ctx.projection_recipe.empty()) return i64(sim_ctx.projection_recipe.size());
    return sim_ctx.projection_iterations;
}

Volume_Size_Inputs volume_size_inputs(const Simulation_Context &sim_ctx,
                                      std::array<bool, 4> model_uploaded) {
    Volume_Size_Inputs in;
    in.num_voxels = sim_ctx.num_voxels;
    in.upscaling = sim_ctx.upscaling;
    in.looping = sim_ctx.looping_mode == Simulation_Looping_Mode::Loop_Simulation;
    in.static_blending = sim_ctx.blending_mode == Blending_Mode::Static_Blend;
    in.model_uploaded = model_uploaded;
    in.projection_iteration_count = projection_iteration_count(sim_ctx);
    return in;
}

f32 max_shadow_density(f32 node_value, bool vol_connect) {
    // The 0.001 is added rather than used as a minimum, so a connected node value of 0 gives the
    // same result as no connection.
    return vol_connect ? 0.001f + node_value : 0.001f;
}

f32 shadowing_intensity(f32 node_value, bool vol_connect) {
    return vol_connect ? node_value : 0.0f;
}

std::array<f32, 3> linear_color(std::array<f32, 3> rgb) {
    for (f32 &c : rgb) c = std::pow(c, 2.2f);
    return rgb;
}

std::array<f32, 4> linear_color(std::array<f32, 4> rgba) {
    // The loop stops before index 3, so alpha passes through unchanged; a color channel of 0.5
    // becomes about 0.218.
    for (usize i = 0; i < 3; ++i) rgba[i] = std::pow(rgba[i], 2.2f);
    return rgba;
}

std::array<f32, 4> shading_dense_smoke_color(Smoke_Coloring_Type source,
                                             std::array<f32, 4> single_color,
                                             std::array<f32, 4> dense_color) {
    return linear_color(source == Smoke_Coloring_Type::Single_Color ? single_color : dense_color);
}

std::array<f32, 3> light_direction(f32 azimuth_degrees, f32 elevation_degrees) {
    const f32 to_radians = std::numbers::pi_v<f32> / 180.0f;
    const f32 a = azimuth_degrees * to_radians;
    const f32 e = elevation_degrees * to_radians;
    // The result has unit length up to rounding, with z up: azimuth 0 at elevation 0 points along
    // +y, azimuth 90 along +x.
    return {std::sin(a) * std::cos(e), std::cos(a) * std::cos(e), std::sin(e)};
}

}  // namespace fumoraxy_simulator
