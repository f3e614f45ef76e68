// The simulation set-up: once per frame, after the graph is evaluated and before the simulator
// simulates and renders, `do_simulation_setup` turns the nodes linked to the single enabled
// Scene node into the simulator's settings records, its shape, force and particle lists and
// its uniform blocks, decides whether the simulation resets, steps or loops, advances the CPU
// particles of the Shape: Particles nodes and runs their collision pass.
//
// Files, in the order the data flows through them (the frame first updates the Import nodes'
// assets, import_nodes.h, then runs do_simulation_setup):
//   import_nodes.cpp          the Import nodes' assets: reads, uploads, animation, release
//   setup_driver.cpp          do_simulation_setup: node finding, connection flags, the passes
//   setup_simulation_node.cpp the Simulation node's grid, advection, projection, quality,
//                             walls, vorticity and vorticles settings; Euler-angle rotations
//   projection_recipe.cpp     parse_projection_iterations
//   setup_time.cpp            time stepping, resets and the loop bookkeeping
//   particle_emitters.cpp     the rendering data and the Emitter: Particles records
//   cpu_particles.cpp         the Shape: Particles systems and their life curves
//   particle_upload.cpp       the particles' upload, collision pass and feedback
//   setup_advection.cpp       emitters, forces, colliders and the volume masks
//   shape_scan.cpp            the shape programs (distance-op lists) of a shape pin
//   force_scan.cpp            the force records
//   setup_shading.cpp         the shading context, lights, sky and ground
//   setup_render_camera.cpp   the render camera's frame and matrices
//   setup_render.cpp          the render pass: frame counter, post-process, raymarch, masking
//   setup_view.cpp            vector field upload, camera choice, render sizes, backplate
//   setup_ramps.cpp           colour-ramp and curve texture rows
//   setup_helpers.cpp         world-to-voxel conversion, render settings copy, small queries
//   settings_hash.cpp         the frame protocol around the set-up: settings hash, No_Render
//                             for a still scene (the fold itself: settings_hash.h, its
//                             field lists: settings_hash_fields.h)
//   setup_internal.h          the declarations the set-up files share among themselves
//
// Nothing here reports errors to the user: a missing or unusable node makes a pass do nothing;
// lists are clamped to the capacity of the GPU block or buffer that receives them.
//
// Main thread only (all OpenGL calls included). The set-up writes into some nodes (the
// Simulation node's resolution, the Shape: Particles state, the burst bookkeeping, the gradient
// caches) and relies on being their only writer while it runs.
#pragma once

#include "core/core.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/simulator/types_structs.h"
#include "fumoraxy2/simulator/uniform_types.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace graph {
struct Context;
struct Min_Max_Float;
struct Pin;
struct Input_Pin;
}  // namespace graph
namespace fumoraxy_simulator {
struct Context;
struct Simulation_Context;
}  // namespace fumoraxy_simulator
namespace nodes {
struct Node_Simulation;
struct Node_Transform;
struct Node_Shape_Primitive;
struct Node_Particles_Emitter;
struct Node_Render;
struct Node_Camera;
}  // namespace nodes

namespace main {

namespace fs = fumoraxy_simulator;

// --- driver ---

void do_simulation_setup(Project *project, fs::Context *ctx, fs::Draw_Mode draw_mode, f64 time);
// Why do_simulation_setup would set nothing up (and so simulate no step): the first of the
// nodes it needs that is missing or off, in words; empty when it has them all.
std::string_view simulation_setup_lack(graph::Context *graph);
// The process-wide flag that the first set-up call (which hard-resets) clears; tests start over
// with reset_simulation_setup_has_run.
bool simulation_setup_has_run();
void reset_simulation_setup_has_run();

// --- settings hash and the frame protocol ---
//
// One frame of the application's step, in this order:
//   frame = begin_settings_hash(ctx);            hash 1 <- hash 0, hash 0 fresh
//   do_simulation_setup(...);                    folds its uploads into hash 0
//   unchanged = end_settings_hash(ctx, frame, time);
//   do_simulation(ctx, unchanged ? No_Render : draw mode, time);
// `simulate_frame` does all of it (with the yields and the previous-transform update between
// the set-up and the second half).

// The hashes of the two frames before this one.
struct Settings_Hash_Frame {
    u64 previous = 0;  // hash 0 of the last frame
    u64 two_back = 0;  // hash 0 of the frame before it
};
// First half: keeps the two earlier hashes, moves hash 0 to hash 1 and starts a fresh hash 0.
Settings_Hash_Frame begin_settings_hash(fs::Context *ctx);
// Second half: folds the simulation, shading and GPU particle records (with the three frame
// parity fields folded as 0 and restored) and the 8 bytes of `time`; true when the new hash 0
// equals both earlier hashes, so the frame need not be rendered.
bool end_settings_hash(fs::Context *ctx, const Settings_Hash_Frame &frame, f64 time);
// The whole frame for the project's time: both halves around `do_simulation_setup` with
// `draw_mode`, then `do_simulation` with `draw_mode`, or `No_Render` when the settings are
// unchanged or no viewport is shown. Returns the draw mode `do_simulation` ran with.
fs::Draw_Mode simulate_frame(Project *project, fs::Context *ctx, fs::Draw_Mode draw_mode, bool viewport_shown);

// --- rotations ---

// Euler angles in degrees (X applied first, then Y, then Z) as the quaternion qz · qy · qx,
// computed in 64 bits and stored (x, y, z, w).
std::array<f32, 4> euler_degrees_to_quaternion(const std::array<f64, 3> &degrees);
std::array<f64, 4> euler_degrees_to_quaternion_f64(const std::array<f64, 3> &degrees);
// The Hamilton product a · b of quaternions (x, y, z, w).
std::array<f32, 4> quaternion_multiply(const std::array<f32, 4> &a, const std::array<f32, 4> &b);
// v rotated by the unit quaternion q.
std::array<f32, 3> quaternion_rotate(const std::array<f32, 4> &q, const std::array<f32, 3> &v);

// --- Simulation node ---

// The limits the grid of a Simulation node must fit: every grid-sized texture, upscaled ones
// included, within GL_MAX_3D_TEXTURE_SIZE on each axis, and all of them together within a
// memory budget. Where the driver keeps textures in the process's own memory (a software
// driver), what a new grid takes beyond the current one must also be what the machine can still
// give (kam::machine_memory_refusal): a texture the driver cannot allocate is not made, and the
// simulation's passes then read and write storage that is not there.
using fs::Memory_Reader;
struct Grid_Limits {
    i64 max_3d_texture_size = 2048;
    i64 memory_budget_bytes = i64(6) << 30;
    // The machine's figures (core::read_memory_limits), read when a grid is applied; null: the
    // textures are the GPU's own, held to the budget alone.
    Memory_Reader read_machine = nullptr;
    // The model slots that hold an uploaded model (fs::models_uploaded): a grid the node is
    // given makes their volumes too.
    std::array<bool, 4> models_uploaded{};
};
// Bytes of GPU memory that the grid-following textures take for a grid at an upscaling
// setting (with every optional chain present: looping, static blending, models, iterations).
i64 grid_texture_bytes(std::array<i64, 3> num_voxels, fs::Upscaler_Setting upscaling);
// Bytes of those the node's own grid makes as it is set (its looping and blending), with the
// volumes of the models uploaded in the given slots: what its first frames make. A model
// uploaded later grows them: its upload holds what it adds to the machine first
// (fumoraxy_simulator::asset_upload_scene), and the step tells storage the driver could not make
// all the same (refuse_simulated_grid_storage).
i64 node_grid_texture_bytes(const nodes::Node_Simulation &sim, const std::array<bool, 4> &models_uploaded = {});
// Bytes of the process's memory that a run needs beside the grid's textures before its first
// frames: the software driver's compiled passes and the passes' own buffers at the smallest
// grid (measured: see the definition).
extern const i64 grid_run_reserve_bytes;
// Applies a pending resolution of the node (cells rounded up to multiples of 32, at least 32,
// then clamped to the limits, with a logged message when clamped) and recomputes its zero
// position. A resolution whose textures would exceed the memory budget, or what the machine can
// still give, is refused in a dialog (show_dialog): the node keeps its grid. The grid the node
// holds (as a project file gave it) is held to the same limits before its textures are first
// made, with grid_run_reserve_bytes beside them: refused, it is said in a dialog, the smallest
// grid is simulated, and the node keeps its numbers (grid_refusal says why).
void apply_simulation_resolution(nodes::Node_Simulation *sim, const Grid_Limits &limits);
// The driver could not make the storage of the grid the simulation runs
// (fs::Context::grid_storage_refused): it is refused as a grid the machine cannot give is, in a
// dialog, and the smallest grid simulated. Said once: the smallest grid refused too is not said
// again.
void refuse_simulated_grid_storage(nodes::Node_Simulation *sim);
// The grid the simulation runs: the node's, or the smallest where the node's was refused.
struct Simulated_Grid {
    std::array<i64, 3> num_voxels{};
    fs::Upscaler_Setting upscaling = fs::Upscaler_Setting::None;
};
Simulated_Grid simulated_grid(const nodes::Node_Simulation &sim);

// Parts of the Simulation node's settings as the set-up hands them to the simulator, each the
// set-up's own step (setup_simulation_node.cpp, setup_advection.cpp), for callers that build a
// simulation without a graph (the benchmarks) and must follow the node's defaults:
// the advection modes of the velocity and the voxel data, their limiting and the back-trace's
// order;
void setup_advection_modes(fs::Simulation_Context *sc, const nodes::Node_Simulation &s);
// the vorticity confinement (the large-scale term a quarter of the node's, the ramp at least
// 0.000999);
void setup_vorticity(fs::Simulation_Context *sc, const nodes::Node_Simulation &s);
// the simulation part of the advection block for a step of `dt` seconds (`sc` gives the step
// count and the bounds' motion).
void fill_simulation_record(const nodes::Node_Simulation &s, const fs::Simulation_Context &sc, f32 dt,
                            fs::Uniforms_Advect_Simulation *r);

// --- projection recipe ---

// The recipe text as groups of multigrid steps: "Projection:" header lines, each followed by
// step lines of four words (level, "Corner" or "Vertex", iterations, weight). A malformed
// recipe prints why on the standard output and gives no groups at all.
std::vector<std::vector<fs::Multigrid_Node>> parse_projection_iterations(std::string_view text);

// --- helpers ---

// Moves the distance ops' positions and lengths from world units into grid voxels, by op code.
void convert_distance_ops_to_voxels(std::span<fs::Distance_Op> ops, const nodes::Node_Simulation *sim);
// The simulator asset of a node (an Import node), null when the project has none for it.
fs::Asset *get_node_asset(Project *project, const graph::Node *node);
// Copies the Render node's capture settings into the capture record and the raymarch block
// (ranges there as fractions, gradient-normal weights as inverses of their fractions).
void copy_render_node_settings(fs::Simulation_Context *sim_ctx, const nodes::Node_Render *render);
// Whether an Emitter: Particles node (enabled or not) is linked to the node's "Emitters" input.
bool has_connected_particles_emitter(graph::Node *node);
// The model slot of an Import node's asset when its model is uploaded; -1 otherwise.
i64 uploaded_model_index(Project *project, fs::Context *ctx, const graph::Node *node);

// --- shape programs ---

// A world placement now and one frame earlier, handed down the shape and force scans.
struct Scan_Transform {
    std::array<f32, 3> position{};
    std::array<f32, 4> rotation{0, 0, 0, 1};
    std::array<f32, 3> previous_position{};
    std::array<f32, 4> previous_rotation{0, 0, 0, 1};
};

// What a scan reads besides the nodes: the project (assets), the simulator (time, models).
struct Scan_Context {
    Project *project = nullptr;
    fs::Context *ctx = nullptr;
};

// Appends the shape program of `node` to `ops` in postfix order, deepest producers first, with
// unions between them. True when it left exactly one operand on the evaluation stack.
bool distance_op_scan_node_tree(const Scan_Context &scan, graph::Node *node, std::vector<fs::Distance_Op> *ops,
                                graph::Node *consumer, const Scan_Transform &parent);
Scan_Transform compose_node_transform(const nodes::Node_Transform &transform,
                                      const nodes::Node_Transform &previous, const Scan_Transform &parent);

// --- forces ---

// Mode sets of scan_force_node_tree: bit n accepts nodes::Volume_Particle_Mode n.
inline constexpr u32 FORCE_MODES_VOLUME = 3;     // Volume_And_Particles, Volume
inline constexpr u32 FORCE_MODES_PARTICLES = 5;  // Volume_And_Particles, Particles

// Appends the force records reached from `node` (a Simulation or Emitter: Volume node's
// "Forces", or a force node itself) whose mode is in `modes`; their masks go to `ops` and raise
// `*max_depth` when both are given.
void scan_force_node_tree(const Scan_Context &scan, const nodes::Node_Simulation *sim, graph::Node *node,
                          std::vector<fs::Force> *forces, std::vector<fs::Distance_Op> *ops, i64 *max_depth,
                          u32 modes);
// The IEEE half float nearest to x (ties to even), as its bits.
u16 float_to_half_bits(f64 x);

// --- emitters, colliders, masks ---

// The advection block (simulation part and up to 8 emitters), its limited copy, the force lists
// and the emitters' shape list, from the connected-node list.
void do_setup_advection(const Scan_Context &scan, nodes::Node_Simulation *sim, std::span<graph::Node *const> connected);
// The collider block (up to 8 colliders) and the colliders' shape list.
void do_setup_gradient(const Scan_Context &scan, nodes::Node_Simulation *sim, std::span<graph::Node *const> connected);
// The Volume node's mask shapes (volume may be null).
void do_setup_masks(const Scan_Context &scan, nodes::Node_Simulation *sim, graph::Node *volume);

// --- shading and lights ---

// A light node (Light: Point, Directional, Ambient or Spot) as the renderer's light record;
// angles in degrees, derived from the source and target points when the node is aimed by points.
// Any other node stops the program.
fs::Light_Data light_data_from_node(graph::Node *node);
// The shading context (extinction, shadows, scattering, colours, the lights that reach this
// Shading and Scene node, sky and ground) and the simulation context's smoke and flame values,
// from the Shading node and the nodes linked to the Scene node. Reads `sim_ctx.vol_connect`.
void setup_shading(fs::Context *ctx, Project *project, graph::Node *scene, graph::Node *shading);

// The linear remap x · scale + offset that takes a (min, max) range onto 0..1. A range of zero
// width gives scale 0 and offset 0 (every value maps to the lower end) instead of infinities.
struct Range_Remap {
    f32 offset = 0;
    f32 scale = 0;
};
Range_Remap range_remap(const graph::Min_Max_Float &range);

// --- render camera ---

// The near and far clip distances of a perspective camera in voxels: ordered, at least 0.001
// apart, and moved together so that the near one is at least 0.001.
struct Clip_Range {
    f32 near = 0;
    f32 far = 0;
};
Clip_Range camera_clip_range(f32 near_voxels, f32 far_voxels);
// The camera frame and matrices of `camera` for the simulation context and its raymarch block:
// the frame in voxels from the grid's centre, its extents fitted into the viewport
// (`cam_aspect`, `viewport_aspect` set by the caller), the projection of a render of
// `render_size` pixels into `Render_Opaque` shifted by `pixel_offset` pixels (the set-up passes
// (0.5, 0.5)), and `pvm_mat` = projection × view × model taking world positions to clip space.
void setup_render_camera(fs::Context *ctx, const nodes::Node_Camera &camera, std::array<f32, 2> render_size,
                         std::array<f32, 2> pixel_offset);

// --- vector field, camera and backplate ---

// The overlay renderer's target size in pixels, which limits the output size; the shell writes
// it each frame.
extern std::array<i32, 2> overlay_target_size;
// Uploads the single enabled Force: Vector Field node's vectors into `Vector_Field` when its
// file name or content hash changed, and only when the vector count equals the cells of `num`
// with every axis within `max_3d_texture_size` (otherwise an error line, and the field is
// cleared); the upload is folded into `hashes[0]`.
void setup_vector_field(fs::Context *ctx, graph::Context *graph, i64 max_3d_texture_size);
// The camera the frame renders through: the render node's camera outside the Raytracer mode,
// else (or when it has none) the current camera, else the project's default camera.
graph::Node *choose_camera_node(Project *project, fs::Draw_Mode draw_mode);
// The aspects and the render and output sizes for a viewport of `viewport` pixels (each side at
// least 4) and an overlay target of `target` pixels.
void setup_render_sizes(fs::Simulation_Context *sc, const nodes::Node_Camera &camera, bool is_default_camera,
                        fs::Draw_Mode draw_mode, std::array<i32, 2> viewport, std::array<i32, 2> target);
// Whole frames at x frames: floor(x), or ceil(x) when x falls less than 1e-7 short of it.
i64 backplate_frames_at(f64 x);
// The backplate settings of the camera at `time` seconds; an inactive backplate releases its image.
void setup_backplate(fs::Context *ctx, const nodes::Node_Camera &camera, bool show_backplates, f64 time);

// --- colour-ramp and curve rows ---

// Rows of `Gradient_Array_Texture` (256 RGBA texels each): the smoke and fire ramps, their
// running sums (the shaders average a ramp over an interval from two texels of these), and the
// scene's colour remap. Ramp colours are raised to the power 2.2, alpha kept.
inline constexpr usize RAMP_ROW_TEXELS = 256;
inline constexpr i64 RAMP_ROW_SMOKE = 0;
inline constexpr i64 RAMP_ROW_FIRE = 1;
inline constexpr i64 RAMP_ROW_SMOKE_SUMS = 32;
inline constexpr i64 RAMP_ROW_FIRE_SUMS = 33;
inline constexpr i64 RAMP_ROW_REMAP = 34;
// Bits of `uniforms_gradients.gradient_flags`: a smoke or fire ramp is linked.
inline constexpr u32 GRADIENT_FLAG_SMOKE = 1;
inline constexpr u32 GRADIENT_FLAG_FIRE = 2;
using Color_Row_Sums = std::array<std::array<f32, 4>, RAMP_ROW_TEXELS>;
// Texel i holds the 32-bit running sums of texels 0..i, per channel.
Color_Row_Sums ramp_prefix_sums(const std::array<std::array<f32, 4>, RAMP_ROW_TEXELS> &row);
// Uploads the rows whose pins are linked (the Scene node's "Color ramp", the Shading node's
// "Smoke color" and "Fire color": a colour gradient's samples, or else the Shading node's
// colour), sets or clears the smoke and fire bits, and folds each uploaded row into `hashes[0]`.
void setup_color_ramp_rows(fs::Context *ctx, graph::Node *scene, graph::Node *shading);
// Numbers every curve of the connected nodes into a row of `Curve_Array_Texture` (its
// `unique_id`), resamples the ones whose keys changed, uploads each row and folds it into
// `hashes[0]`; curves beyond the texture's rows are numbered but not uploaded (one warning).
void setup_curve_rows(fs::Context *ctx, std::span<graph::Node *const> connected);

// --- render set-up ---

// The nodes the render pass reads; volume may be null.
struct Render_Nodes {
    graph::Node *scene = nullptr;
    graph::Node *shading = nullptr;
    nodes::Node_Simulation *sim = nullptr;
    graph::Node *volume = nullptr;
};
// The frame counter and parity, the post-processing, raymarch and masking blocks, the quality
// (the viewport preferences while the draw mode is Raytracer, else the project's export
// quality), the scattering contributions and the display scaling. Zero divisors in the
// conversions give 0, never an infinity.
void render_setup(fs::Context *ctx, const Project &project, const Config &config, const Render_Nodes &nodes,
                  std::span<graph::Node *const> connected, fs::Draw_Mode draw_mode);

// --- particles ---

// The life-curve table of 256 samples from key lists (extended to (0, 0), (1, 1) when empty),
// by interpolation (Constant 0, Linear 1, Cosine 2, Cubic 3).
void calculate_curve_values(std::vector<f64> *positions, std::vector<f64> *values, i64 interpolation,
                            std::span<f32, 256> out);

}  // namespace main
