#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/nodes/node_force.h"
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/texture.h"
#include "graph/graph.h"
#include "kam/kam.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace main {

namespace {
// The most voxels along an axis of any grid the simulator makes.
constexpr i64 MAX_GRID_AXIS = 4096;
// The most passes of each kind the pressure solve runs per step: twice the node's largest
// offered value or more. The kinds multiply (projections x cycles x solve passes), so each is
// bounded on its own and a step always ends.
constexpr i64 MAX_PROJECTIONS = 8, MAX_MULTIGRID_CYCLES = 8, MAX_SOLVE_PASSES = 256, MAX_SOR_PASSES = 64,
              MAX_CORRECTION_PASSES = 16;
}  // namespace

// --- rotations ---

namespace {

std::array<f64, 4> half_angles_to_quaternion(const std::array<f64, 3> &h) {
    const f64 sx = std::sin(h[0]), cx = std::cos(h[0]);
    const f64 sy = std::sin(h[1]), cy = std::cos(h[1]);
    const f64 sz = std::sin(h[2]), cz = std::cos(h[2]);
    // qz · qy first, then times qx.
    const f64 x1 = -sz * sy, y1 = cz * sy, z1 = sz * cy, w1 = cz * cy;
    return {w1 * sx + x1 * cx, y1 * cx + z1 * sx, z1 * cx - y1 * sx, w1 * cx - x1 * sx};
}

std::array<f32, 4> narrow(const std::array<f64, 4> &q) { return {f32(q[0]), f32(q[1]), f32(q[2]), f32(q[3])}; }

}  // namespace

std::array<f64, 4> euler_degrees_to_quaternion_f64(const std::array<f64, 3> &degrees) {
    const f64 k = std::numbers::pi / 180.0 * 0.5;
    return half_angles_to_quaternion({degrees[0] * k, degrees[1] * k, degrees[2] * k});
}

std::array<f32, 4> euler_radians_to_quaternion(const std::array<f64, 3> &radians) {
    return narrow(half_angles_to_quaternion({radians[0] * 0.5, radians[1] * 0.5, radians[2] * 0.5}));
}

std::array<f32, 4> euler_degrees_to_quaternion(const std::array<f64, 3> &degrees) {
    return narrow(euler_degrees_to_quaternion_f64(degrees));
}

std::array<f32, 4> quaternion_multiply(const std::array<f32, 4> &a, const std::array<f32, 4> &b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

std::array<f32, 3> quaternion_rotate(const std::array<f32, 4> &q, const std::array<f32, 3> &v) {
    // t = 2 (u × v); v' = v + w t + u × t.
    const std::array<f32, 3> t = {2 * (q[1] * v[2] - q[2] * v[1]), 2 * (q[2] * v[0] - q[0] * v[2]),
                                  2 * (q[0] * v[1] - q[1] * v[0])};
    return {v[0] + q[3] * t[0] + (q[1] * t[2] - q[2] * t[1]), v[1] + q[3] * t[1] + (q[2] * t[0] - q[0] * t[2]),
            v[2] + q[3] * t[2] + (q[0] * t[1] - q[1] * t[0])};
}

// --- grid ---

i64 grid_texture_bytes(std::array<i64, 3> num_voxels, fs::Upscaler_Setting upscaling) {
    fs::Volume_Size_Inputs inputs;
    inputs.num_voxels = num_voxels;
    inputs.upscaling = upscaling;
    inputs.looping = true;
    inputs.static_blending = true;
    inputs.model_uploaded = {true, true, true, true};
    inputs.projection_iteration_count = 2;
    return fs::volume_texture_bytes(inputs);
}

i64 node_grid_texture_bytes(const nodes::Node_Simulation &sim, const std::array<bool, 4> &models_uploaded) {
    fs::Volume_Size_Inputs inputs;
    inputs.model_uploaded = models_uploaded;
    inputs.num_voxels = {i64(sim.num_voxels[0].value), i64(sim.num_voxels[1].value), i64(sim.num_voxels[2].value)};
    inputs.upscaling = sim.upscaling;
    inputs.looping = sim.looping_mode == fs::Simulation_Looping_Mode::Loop_Simulation;
    inputs.static_blending = sim.blending_mode == fs::Blending_Mode::Static_Blend;
    inputs.projection_iteration_count = 2;
    return fs::volume_texture_bytes(inputs);
}

namespace {

u32 upscale_factor_of(fs::Upscaler_Setting upscaling) { return u32(upscaling) + 1; }

}  // namespace

// Measured with the release program on llvmpipe: a 32³ project's 10-frame VDB export under
// address-space limits of 2 and 3 GiB maps 106.2 and 106.1 MiB more at its end (VmPeak) than at
// the grid's first check, its 32³ textures among them. Beside a grid's textures the first frames
// compile every pass and make the passes' own buffers; a grid that leaves them less ends in the
// driver (its compiler cannot map its code, or a pass meets storage never made).
const i64 grid_run_reserve_bytes = i64(112) << 20;

namespace {

// Whether the node's grid has a shape a request could have made under the texture limit: every
// axis a multiple of 32 from 32 to the largest the upscaled chains allow. (Its memory is held to
// the machine apart, before its textures are first made.)
bool grid_fits(const nodes::Node_Simulation &sim, const Grid_Limits &limits) {
    const i64 factor = upscale_factor_of(sim.upscaling);
    const i64 axis_limit = std::max<i64>(32, limits.max_3d_texture_size / factor / 32 * 32);
    for (usize a = 0; a < 3; a++) {
        const f64 n = sim.num_voxels[a].value;
        if (!(n >= 32 && n <= f64(axis_limit)) || std::fmod(n, 32) != 0) return false;
    }
    return true;
}

std::array<i64, 3> node_grid(const nodes::Node_Simulation &sim) {
    return {i64(sim.num_voxels[0].value), i64(sim.num_voxels[1].value), i64(sim.num_voxels[2].value)};
}

std::string grid_text(const std::array<i64, 3> &n) { return core::format("%v x %v x %v", n[0], n[1], n[2]); }

// Bytes of the textures made for the grid the simulation runs; 0 before any is.
i64 simulated_bytes(const nodes::Node_Simulation &sim) {
    if (sim.simulated_num_voxels[0] == 0) return 0;
    return grid_texture_bytes(sim.simulated_num_voxels, sim.simulated_upscaling);
}

// Why a grid whose textures take `bytes` cannot be made beside the textures held now (empty:
// it can). Before any are made the rest of the run's first frames is counted beside them.
std::string grid_refusal(i64 bytes, const nodes::Node_Simulation &sim, const Grid_Limits &limits) {
    if (bytes > limits.memory_budget_bytes)
        return core::format("its textures need %v MiB, more than the %v MiB budget", bytes >> 20,
                            limits.memory_budget_bytes >> 20);
    if (!limits.read_machine) return {};
    // The textures of the grid in use are given back as the new ones are made.
    const i64 held = simulated_bytes(sim);
    if (held == 0) {
        u64 room = 0;
        const std::string why =
            kam::machine_memory_refusal(limits.read_machine(), u64(bytes + grid_run_reserve_bytes), &room);
        if (why.empty()) return {};
        return core::format("its textures need %v and its first frames %v beside them, more than %v",
                            core::byte_size_text(u64(bytes)), core::byte_size_text(u64(grid_run_reserve_bytes)), why);
    }
    if (bytes <= held) return {};
    u64 room = 0;
    const std::string why = kam::machine_memory_refusal(limits.read_machine(), u64(bytes - held), &room);
    if (why.empty()) return {};
    return core::format("its textures need %v beside those of the grid in use, more than %v",
                        core::byte_size_text(u64(bytes - held)), why);
}

void simulate_grid(nodes::Node_Simulation *sim, const std::array<i64, 3> &cells, fs::Upscaler_Setting upscaling) {
    sim->simulated_num_voxels = cells;
    sim->simulated_upscaling = upscaling;
}

Dialog grid_dialog() {
    Dialog d;
    d.title = "Simulation Grid Refused";
    d.icon = "popup_warning";
    d.buttons = {"OK"};
    return d;
}

// The node's grid refused for `refusal`: the smallest one is simulated, the node keeps its
// numbers, and a dialog says so.
void refuse_node_grid(nodes::Node_Simulation *sim, const std::array<i64, 3> &cells, const std::string &refusal) {
    sim->grid_refusal = core::format("The Simulation node's grid of %v cannot be made: %v", grid_text(cells), refusal);
    simulate_grid(sim, {32, 32, 32}, fs::Upscaler_Setting::None);
    Dialog d = grid_dialog();
    d.heading = core::format("The simulation grid %v cannot be made", grid_text(cells));
    d.message = core::format("%v. The smallest grid, 32 x 32 x 32, is simulated instead; the project keeps its own "
                             "numbers.",
                             core::sentence_start(refusal));
    show_dialog(d);
}

// The grid the node holds, held to the limits before its textures are first made (or when
// something other than a request, an undo say, gave the node another grid).
void judge_node_grid(nodes::Node_Simulation *sim, const Grid_Limits &limits) {
    const std::array<i64, 3> cells = node_grid(*sim);
    if (sim->judged_num_voxels == cells && sim->judged_upscaling == sim->upscaling) return;
    sim->judged_num_voxels = cells;
    sim->judged_upscaling = sim->upscaling;
    const std::string refusal = grid_refusal(node_grid_texture_bytes(*sim, limits.models_uploaded), *sim, limits);
    if (refusal.empty()) {
        simulate_grid(sim, cells, sim->upscaling);
        sim->grid_refusal.clear();
        return;
    }
    refuse_node_grid(sim, cells, refusal);
}

}  // namespace

void refuse_simulated_grid_storage(nodes::Node_Simulation *sim) {
    const Simulated_Grid grid = simulated_grid(*sim);
    const std::array<i64, 3> smallest{32, 32, 32};
    if (grid.num_voxels == smallest && grid.upscaling == fs::Upscaler_Setting::None) {
        if (sim->grid_refusal.empty())
            sim->grid_refusal = "The Simulation node's grid of 32 x 32 x 32 cannot be made: the graphics driver "
                                "could not make its textures (GL_OUT_OF_MEMORY)";
        return;
    }
    refuse_node_grid(sim, node_grid(*sim), "the graphics driver could not make its textures (GL_OUT_OF_MEMORY)");
}

Simulated_Grid simulated_grid(const nodes::Node_Simulation &sim) {
    if (sim.simulated_num_voxels[0] == 0) return {node_grid(sim), sim.upscaling};
    return {sim.simulated_num_voxels, sim.simulated_upscaling};
}

void apply_simulation_resolution(nodes::Node_Simulation *sim, const Grid_Limits &limits) {
    // A grid no request could have made (a file may hold any numbers there) is not simulated:
    // the requested one is applied in its place, or the smallest grid when that is refused too.
    const bool unfit = !grid_fits(*sim, limits);
    if (unfit) sim->should_apply_new_resolution = true;
    // The grid in use first: a request is made beside its textures.
    else judge_node_grid(sim, limits);
    if (sim->should_apply_new_resolution) {
        sim->should_apply_new_resolution = false;
        // The largest axis whose upscaled chains still fit the 3D texture limit, in steps of 32.
        const i64 factor = upscale_factor_of(sim->requested_upscaling);
        const i64 axis_limit = std::max<i64>(32, limits.max_3d_texture_size / factor / 32 * 32);
        std::array<i64, 3> cells{};
        bool clamped = false;
        for (usize a = 0; a < 3; a++) {
            const f64 requested = sim->requested_num_voxels[a];
            // Beyond the limit (or no number at all) is clamped before it is rounded.
            i64 n = requested >= f64(axis_limit) || !(requested == requested) ? axis_limit : i64(requested);
            n = n < 32 ? 32 : (n + 31) / 32 * 32;
            if (n > axis_limit) n = axis_limit;
            if (requested > f64(axis_limit)) clamped = true;
            cells[a] = n;
        }
        if (clamped)
            core::log_info("Simulation grid %vx%vx%v clamped to %vx%vx%v: the largest 3D texture is %v voxels",
                           sim->requested_num_voxels[0].value, sim->requested_num_voxels[1].value,
                           sim->requested_num_voxels[2].value, cells[0], cells[1], cells[2],
                           limits.max_3d_texture_size);
        const std::string refusal = grid_refusal(grid_texture_bytes(cells, sim->requested_upscaling), *sim, limits);
        if (!refusal.empty()) {
            Dialog d = grid_dialog();
            if (unfit) {
                d.heading = core::format("The simulation grid %v cannot be made", grid_text(cells));
                d.message = core::format("%v. The grid the project holds cannot be made either, so the smallest is "
                                         "simulated.",
                                         core::sentence_start(refusal));
                sim->num_voxels = {graph::Integer(32), graph::Integer(32), graph::Integer(32)};
                sim->upscaling = fs::Upscaler_Setting::None;
                sim->judged_num_voxels = {32, 32, 32};
                sim->judged_upscaling = sim->upscaling;
                simulate_grid(sim, {32, 32, 32}, sim->upscaling);
            } else {
                const std::array<i64, 3> kept = simulated_grid(*sim).num_voxels;
                d.heading = core::format("The simulation grid %v was not applied", grid_text(cells));
                d.message = core::format("%v. The simulation keeps its grid of %v.", core::sentence_start(refusal),
                                         grid_text(kept));
            }
            show_dialog(d);
        } else {
            for (usize a = 0; a < 3; a++) sim->num_voxels[a] = graph::Integer(f64(cells[a]));
            sim->voxel_size = sim->requested_voxel_size;
            sim->upscaling = sim->requested_upscaling;
            sim->judged_num_voxels = cells;
            sim->judged_upscaling = sim->upscaling;
            simulate_grid(sim, cells, sim->upscaling);
            sim->grid_refusal.clear();
        }
    }
    // The grid's anchor in world units, moved with the node.
    const fs::Zero_Positioning modes[3] = {sim->zero_position_x, sim->zero_position_y, sim->zero_position_z};
    const Simulated_Grid grid = simulated_grid(*sim);
    for (usize a = 0; a < 3; a++) {
        const f64 size = sim->voxel_size * f64(grid.num_voxels[a]);
        f64 z = 0;
        if (modes[a] == fs::Zero_Positioning::Center) z = 0.5 * size;
        else if (modes[a] == fs::Zero_Positioning::Max) z = size;
        sim->zero_position_in_units[a] = z - sim->transform.position[a];
    }
}

// --- settings ---

void setup_advection_modes(fs::Simulation_Context *sc, const nodes::Node_Simulation &s) {
    sc->velocity_advection_mode = s.velocity_advection_mode;
    sc->voxel_advection_mode = s.voxel_advection_mode;
    sc->voxel_limiting = s.voxel_limiting;
    sc->velocity_limiting = s.velocity_limiting;
    sc->advection_accuracy = s.advection_accuracy;
}

void setup_vorticity(fs::Simulation_Context *sc, const nodes::Node_Simulation &s) {
    sc->large_vorticity = to_f32(s.large_vorticity * 0.25);
    sc->vorticity_ramp = std::max(to_f32(s.vorticity_ramp), 0.000999f);
    sc->vorticity = to_f32(s.vorticity);
    sc->vorticity_velocity = to_f32(s.vorticity_velocity);
    sc->vorticity_temperature = to_f32(s.vorticity_temperature);
    sc->vorticity_smoke = to_f32(s.vorticity_smoke);
    sc->vorticity_constant = to_f32(s.vorticity_constant);
    sc->vorticity_smoke_range = {to_f32(s.vorticity_smoke_range[0]), to_f32(s.vorticity_smoke_range[1])};
    sc->vorticity_temperature_range = {to_f32(s.vorticity_temperature_range[0]),
                                       to_f32(s.vorticity_temperature_range[1])};
}

void setup_simulation_node(const Setup_Frame &frame) {
    fs::Simulation_Context &sc = frame.ctx->sim_ctx;
    const nodes::Node_Simulation &s = *frame.sim;
    Project &project = *frame.project;

    // Debug data; the vorticles view follows the previous frame's vorticles_active.
    graph::Node *active = graph::find_node_by_id(project.graph, project.graph->active_node_id);
    bool show_vorticles = false;
    if (active && graph::node_is<nodes::Node_Force_Vorticles>(active) && sc.vorticles_active) {
        const auto *v = graph::node_cast<nodes::Node_Force_Vorticles>(active);
        show_vorticles = v->vorticles_active && v->vorticles_view;
    }
    sc.debug_data.show_vorticles = show_vorticles;
    sc.debug_data.show_masking = project.settings.show_masking;
    sc.debug_data.in_debugger = project.main_view == Main_View::Debug_Volume_Viewer;
    const auto *scene = graph::node_cast<nodes::Node_Scene>(frame.scene);
    sc.scene_data.rendering_style = scene->rendering_style;

    // Advection and grid.
    sc.blending_mode = s.blending_mode;
    sc.blending_curve = s.blending_curve;
    const Simulated_Grid grid = simulated_grid(s);
    sc.upscaling = grid.upscaling;
    setup_advection_modes(&sc, s);
    sc.voxel_size = to_f32(s.voxel_size);
    for (usize a = 0; a < 3; a++) {
        sc.num_voxels[a] = bounded_count(f64(grid.num_voxels[a]), 0, MAX_GRID_AXIS);
        sc.zero_position_in_units[a] = to_f32(s.zero_position_in_units[a]);
    }
    sc.collision_fudge = 1.0f - pct(s.collision_fudge);
    sc.hourglass_filter_strength = pct(s.hourglass_filter_strength);
    const nodes::Projection_Controls &pc = s.projection_controls;
    // Each iteration is a pass on the GPU: a count beyond any use is one that never ends.
    sc.projection_iterations = bounded_count(pc.projection_iterations.value, 0, MAX_PROJECTIONS);
    sc.multigrid_iterations = bounded_count(pc.multigrid_iterations.value, 0, MAX_MULTIGRID_CYCLES);
    sc.solve_iterations = bounded_count(pc.solve_iterations.value, 0, MAX_SOLVE_PASSES);
    sc.sor_iterations = bounded_count(pc.sor_iterations.value, 0, MAX_SOR_PASSES);
    sc.correction_iterations = bounded_count(pc.correction_iterations.value, 0, MAX_CORRECTION_PASSES);
    sc.smooth_omega = pct(pc.smooth_omega);
    sc.solve_omega = pct(pc.solve_omega);
    sc.sor_omega = pct(pc.sor_omega);
    sc.reuse_pressure_solution = s.reuse_pressure_solution;
    sc.prevent_velocity_leakage = s.prevent_velocity_leakage;

    // The recipe is parsed again every frame; the context owns its copy.
    sc.projection_recipe = parse_projection_iterations(project.settings.projection_recipe);

    // Quality and checkerboard.
    const Render_Quality_Settings &vq = config.viewport_quality;
    sc.vp_checkerboard_rendering =
        vq.checkerboard_rendering && (!vq.disable_checkerboard_part || !sc.particles_data.has_particles);
    sc.vp_disable_checkerboard_part = vq.disable_checkerboard_part;
    sc.raymarch_accelerator = project.settings.accelerator;
    sc.raymarch_accelerator_mip = project.settings.mip_accelerator;
    sc.viewport_lighting_quality = vq.lighting_quality;
    sc.export_lighting_quality = project.settings.export_quality.lighting_quality;
    sc.lighting_quality_multiplier = fs::lighting_quality_multiplier(
        frame.draw_mode == fs::Draw_Mode::Raytracer ? sc.viewport_lighting_quality : sc.export_lighting_quality);

    // Scene, walls and bounds.
    sc.bloom_intensity = to_f32(scene->bloom_intensity);
    sc.blocking_floor = s.blocking_floor;
    sc.blocking_ceiling = s.blocking_ceiling;
    sc.blocking_minus_x = s.blocking_minus_x;
    sc.blocking_plus_x = s.blocking_plus_x;
    sc.blocking_minus_y = s.blocking_minus_y;
    sc.blocking_plus_y = s.blocking_plus_y;
    for (usize a = 0; a < 3; a++) {
        sc.bounds_offset[a] = to_f32(s.transform.position[a]);
        sc.bounds_delta[a] = to_f32(s.transform.position[a] - s.previous_transform.position[a]);
    }

    setup_vorticity(&sc, s);

    // Vorticles, only from a node linked directly to the Simulation node.
    nodes::Node_Force_Vorticles *n = frame.vorticles;
    if (!n || !nodes::are_nodes_linked(&n->node, &frame.sim->node)) {
        sc.vorticles_active = false;
        return;
    }
    const f64 v = s.voxel_size;
    const auto vox = [v](f64 x) { return f32(x / v); };
    sc.vorticles_active = n->vorticles_active;
    sc.vorticles_seed = i32(u32(u64(saturate_i64(n->vorticles_seed.value))));
    sc.vorticles_count = i32(bounded_count(std::trunc(n->vorticles_count.value), 0, 512));
    sc.vorticles_min_size = to_f32(n->vorticles_min_size);
    sc.vorticles_max_size = to_f32(n->vorticles_max_size);
    sc.vorticles_ramp = to_f32(n->vorticles_ramp);
    sc.vorticles_min_velocity = to_f32(n->vorticles_min_velocity);
    sc.vorticles_max_velocity = to_f32(n->vorticles_max_velocity);
    sc.vorticles_min_push_velocity = to_f32(n->vorticles_min_push_velocity);
    sc.vorticles_max_push_velocity = to_f32(n->vorticles_max_push_velocity);
    sc.vorticles_min_life = to_f32(n->vorticles_min_life);
    sc.vorticles_max_life = to_f32(n->vorticles_max_life);
    sc.vorticles_advection = pctf(n->vorticles_advection);
    sc.vorticles_damping = pctf(n->vorticles_damping);
    sc.vorticles_spawn_position_type = i32(n->vorticles_spawn_position_type);
    sc.vorticles_spawn_rotation_type = i32(n->vorticles_spawn_rotation_type);
    sc.vorticles_spawn_rotation_axis = i32(n->vorticles_spawn_rotation_axis);
    sc.vorticles_size_spreading = i32(n->vorticles_size_spreading);
    for (usize a = 0; a < 3; a++) {
        sc.vorticles_orientation_const[a] = to_f32(n->vorticles_orientation_const[a]);
        sc.vorticles_randomize_position[a] = vox(n->vorticles_randomize_position[a]);
        sc.vorticles_position[a] = f32((n->transform.position[a] + s.zero_position_in_units[a]) / s.voxel_size);
    }
    sc.vorticles_invert_rotation_axis = n->vorticles_invert_rotation_axis;
    sc.vorticles_randomize_rotation_axis = n->vorticles_randomize_rotation_axis;
    sc.vorticles_randomize_orientation = pctf(n->vorticles_randomize_orientation);
    f32 *params[8] = {&sc.vorticles_param0, &sc.vorticles_param1, &sc.vorticles_param2, &sc.vorticles_param3,
                      &sc.vorticles_param4, &sc.vorticles_param5, &sc.vorticles_param6, &sc.vorticles_param7};
    for (f32 *p : params) *p = 0;
    switch (n->vorticles_spawn_position_type) {
    case fs::Vorticles_Position_Type::Box:
        for (usize a = 0; a < 3; a++) *params[a] = vox(n->vorticles_box_size[a]);
        break;
    case fs::Vorticles_Position_Type::Sphere: *params[0] = vox(n->vorticles_sphere_radius); break;
    case fs::Vorticles_Position_Type::Line: *params[0] = vox(n->vorticles_line_length); break;
    case fs::Vorticles_Position_Type::Spiral:
        *params[0] = vox(n->vorticles_spiral_radius);
        *params[1] = to_f32(n->vorticles_spiral_revolutions);
        *params[2] = vox(n->vorticles_spiral_height);
        *params[3] = pct(n->vorticles_spiral_pinching);
        break;
    default: break;
    }
    sc.vorticles_rotation = euler_degrees_to_quaternion(n->transform.rotation);
    sc.vorticles_surface = n->vorticles_surface;
}

}  // namespace main
