// The VDB export of the simulation: one sparse volume file per exported frame.
//
// Files, in the order a frame flows through them:
//   vdb_staging.cpp        the one staging block of the export (readbacks and block masks),
//                          laid out once at export start and reserved from the OS
//                          (vdb_staging_linux.cpp);
//   vdb_transform.cpp      the axis map, flip and unit factor of the output coordinate system
//                          and the index-to-world transform of every grid;
//   vdb_block_mask.cpp     the block masks of a frame, built from its readbacks on the pool;
//   vdb_leaf_fill.cpp      the jobs of the marked 8 x 8 x 8 blocks, the leaf tasks on the pool
//                          and the insertion of the leaves into the grids;
//   vdb_timings.cpp        phase laps on the monotonic clock;
//   vdb_dump.cpp           one frame: readbacks, block masks, the volume and its grids,
//                          the leaves, and the one write in flight of the export;
//   vdb_version.cpp        the application version constant.
//
// Order: vdb_export_prepare at export start, dump_vdb per node and exported frame, vdb_finish
// when the export ends (it reports whether the last write succeeded).
//
// Thread rules: everything here runs on the main thread except the mask and leaf tasks, which
// vdb_scalar_block_mask and vdb_fill_leaves queue on the task pool and wait for before they
// return; they only read the readbacks (and the fill parameters) and each writes its own mask
// layer or leaf.
#pragma once

#include "core/core.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/simulator/simulator.h"
#include "kam/kam.h"
#include "kts/kts.h"

#include <array>
#include <atomic>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace main {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

// --- staging ---

inline constexpr usize VDB_STAGING_MAX_ENTRIES = 8;

struct Vdb_Staging_Entry {
    i64 size = 0;       // bytes
    i64 alignment = 1;  // a power of two
    i64 offset = 0;     // set by vdb_staging_layout
};

// At most VDB_STAGING_MAX_ENTRIES entries, in the order added.
struct Vdb_Staging_Layout {
    std::array<Vdb_Staging_Entry, VDB_STAGING_MAX_ENTRIES> entries{};
    usize count = 0;
    i64 total = 0;  // set by vdb_staging_layout
};

// Appends an entry and returns its index; -1 when the list is full.
i64 aggregate_insert(Vdb_Staging_Layout *layout, i64 size, i64 alignment);
// Places every entry at the end of the previous one rounded up to its alignment, and sets the
// total to the last end rounded up to the largest alignment and then to whole pages.
void vdb_staging_layout(Vdb_Staging_Layout *layout, i64 page_size);

// Per platform: the system page size (at least 4096), the bytes of memory the system can still
// give without swapping (0 when unknown), and reserving / releasing committed read-write memory.
i64 system_page_size();
u64 system_available_memory();
// Null when the reservation fails.
[[nodiscard]] void *reserve_committed_memory(usize size);
void release_committed_memory(void *block, usize size);

enum class Staging_Error : u8 { None, Too_Large, Reserve_Failed };

// Reserves `layout.total` bytes. Refuses (Too_Large) a block larger than the memory available
// (`available` = 0 skips that test), so a too-large export fails at its start instead of being
// killed by the system once the pages are touched.
[[nodiscard]] Staging_Error vdb_staging_reserve(const Vdb_Staging_Layout &layout, u64 available, void **block);

// --- output axes and transforms ---

// How the simulation's axes become the grid axes of a coordinate system: grid axis i stands
// for simulation axis axis_map[i]; flip reverses the simulation's y voxel order; output world
// axis i is sign[i] times simulation world axis world_from[i].
struct Vdb_Axes {
    std::array<u32, 3> axis_map{};
    bool flip = false;
    std::array<u32, 3> world_from{};
    std::array<f64, 3> sign{};
};
const Vdb_Axes &vdb_axes(fumoraxy_simulator::CoordinateSystem system);
// Simulation world point (or direction) q in the output world of a coordinate system: output
// axis i is sign[i] times q[world_from[i]]. Every writer that takes the setting (volumes and
// particle caches) maps through this, so one system puts the same world axis up in all of them.
std::array<f64, 3> output_axes_apply(fumoraxy_simulator::CoordinateSystem system, const std::array<f64, 3> &q);
// Output length units per metre: 1000, 100, 39.37..., 3.28..., and 1 for metres and anything else.
f64 length_unit_factor(fumoraxy_simulator::Length_Units units);

// General 4 x 4 inverse; false (out untouched) when the matrix is singular.
[[nodiscard]] bool invert_transform(const kam::Grid_Transform &m, kam::Grid_Transform *out);
// a then b, for row vectors (p * a * b).
kam::Grid_Transform multiply_transforms(const kam::Grid_Transform &a, const kam::Grid_Transform &b);

struct Vdb_Grid_Placement {
    f64 spacing = 0;                  // world step of one grid voxel
    f64 voxel_size = 0;               // the simulation's voxel size
    f64 num_voxels_y = 0;             // the simulation's voxel count along y
    std::array<f64, 3> zero{};        // zero position in units
    kam::Grid_Transform import_inverse = kam::grid_transform_identity;  // world to import space
};
// Voxel index to simulation position, then the import inverse, then the output axes, then the
// length units; rows 0-2 are the world steps of the grid's x, y, z, row 3 the place of voxel 0.
kam::Grid_Transform vdb_grid_transform(const Vdb_Grid_Placement &placement, fumoraxy_simulator::CoordinateSystem system,
                                       fumoraxy_simulator::Length_Units units);

// --- block masks ---

// One byte per 8 x 8 x 8 block of the scalar voxels (x fastest, then y, then z): bit c is set
// when a voxel of the block has |channel c| > threshold[c]; NaNs never count. One task per
// layer of blocks on the pool, waited for here.
void vdb_scalar_block_mask(kts::Context *pool, std::span<const u16> voxels, const std::array<u64, 3> &size,
                           const std::array<f32, 4> &threshold, std::span<u8> mask);

struct Vdb_Mask_Work;
// One task's layer of blocks: eight voxel slices (fewer at the far end).
struct Vdb_Mask_Layer {
    std::span<const u16> voxels;
    std::array<u64, 3> size{};
    std::array<i32, 4> limit{};  // per channel, the largest half magnitude that does not count
    std::span<u8> mask;
    u64 block_z = 0;
    Vdb_Mask_Work *work = nullptr;
};
// The scalar mask's tasks in flight; the record stays in place until vdb_block_mask_wait.
struct Vdb_Mask_Work {
    kts::Task_Group tasks{};
    std::vector<Vdb_Mask_Layer> layers;
};
// vdb_scalar_block_mask in two halves, so the caller can work while the pool builds the mask.
// Each layer's task asks stop_requested (may be null) first; once it says yes the layers left
// are not built and the wait returns false: the mask is incomplete and the frame gives up.
void vdb_scalar_block_mask_queue(Vdb_Mask_Work *work, kts::Context *pool, std::span<const u16> voxels,
                                 const std::array<u64, 3> &size, const std::array<f32, 4> &threshold,
                                 std::span<u8> mask, bool (*stop_requested)() = nullptr);
[[nodiscard]] bool vdb_block_mask_wait(Vdb_Mask_Work *work);
// One byte per velocity block: 1 when any of the upscale^3 scalar blocks under it, or under one
// of its 26 neighbours, has smoke or flames (bits 1 or 8), else 0. Upscale is clamped to 1..4.
void vdb_velocity_block_mask(std::span<const u8> scalar_mask, const std::array<u64, 3> &scalar_blocks,
                             const std::array<u64, 3> &velocity_blocks, u64 upscale, std::span<u8> mask);

// --- leaf filling ---

enum Vdb_Grid_Slot : u32 {
    VDB_GRID_DENSITY,
    VDB_GRID_TEMPERATURE,
    VDB_GRID_FUEL,
    VDB_GRID_FLAMES,
    VDB_GRID_VELOCITY,  // one half-float 3-vector grid
    VDB_GRID_VELOCITY_X,
    VDB_GRID_VELOCITY_Y,
    VDB_GRID_VELOCITY_Z,
    VDB_GRID_SLOT_COUNT,
};

// Shared read-only by the leaf jobs of one frame, except `jobs`.
struct Vdb_Fill_Params {
    std::array<u64, 3> scalar_size{};    // W, H, D
    std::array<u64, 3> velocity_size{};  // VW, VH, VD
    std::span<const u16> scalar_voxels;    // W * H * D voxels of four halves (density, temperature, fuel, flames)
    std::span<const u16> velocity_voxels;  // VW * VH * VD voxels of four halves (x, y, z, unused)
    std::span<const u8> scalar_mask;       // one byte per scalar block: bits 0-3 density, temperature, fuel, flames
    std::span<const u8> velocity_mask;     // one byte per velocity block: non-zero = export it
    u64 upscale = 1;                       // scalar blocks per velocity block along each axis
    std::array<u32, 3> axis_map{0, 1, 2};
    bool flip = false;
    std::array<u16, 4> thresholds{};  // halves, per scalar channel
    std::array<u16, 4> scales{};      // halves, per scalar channel
    std::array<kam::Grid *, VDB_GRID_SLOT_COUNT> grids{};  // null where not exported
    // The host's answer to "should the run stop?" (may be null), asked by every job before its
    // block: once it says yes the jobs left fill nothing and the fill gives up (Stopped).
    bool (*stop_requested)() = nullptr;
    kts::Task_Group jobs{};
};

struct Vdb_Leaf_Job {
    Vdb_Fill_Params *params = nullptr;
    std::array<i64, 3> origin{};  // voxel corner in the simulation's axes, y counted after the flip
    i64 channel = 0;              // scalar channel 0..3, velocity component 0..2, 0 for the vector grid
    kam::Leaf *leaf = nullptr;    // set by the job; null when out of memory
};

// With remap, per channel the range minimum and 1 / (max - min); without, threshold and 1.
void vdb_fill_set_values(Vdb_Fill_Params *params, bool remap, f64 threshold, const std::array<std::array<f64, 2>, 4> &ranges);

// The block-mask byte that decides the block at block row `block_y`, counted after the flip:
// with the flip, the OR of the source blocks that hold its voxel rows (two when the height is
// not a multiple of 8); `blocks` is the mask's per-axis block count, `height` the voxel height.
u8 vdb_mask_byte(std::span<const u8> mask, const std::array<u64, 3> &blocks, u64 height, bool flip, u64 x, u64 block_y,
                 u64 z);

// The jobs of every marked block, in velocity block order (z, y, x from outer to inner); with
// a velocity block its velocity jobs, and then the jobs of the scalar blocks it covers.
void vdb_make_leaf_jobs(Vdb_Fill_Params *params, bool single_velocity_grid, std::vector<Vdb_Leaf_Job> *scalar_jobs,
                        std::vector<Vdb_Leaf_Job> *velocity_jobs);

void fill_vdb_leaf_scalar(void *job, i64 worker_index);
void fill_vdb_leaf_vector(void *job, i64 worker_index);
void fill_vdb_leaf_channel(void *job, i64 worker_index);

enum class Vdb_Fill_Error : u8 { None, Out_Of_Memory, Outside_Tree, Size_Mismatch, Stopped };
std::string_view vdb_fill_error_text(Vdb_Fill_Error error);

// True when grids of these voxel counts fit the volume's tree (indices 0..8191 on each axis).
bool vdb_size_fits_tree(const std::array<u64, 3> &size);

struct Vdb_Timings;
// Builds the jobs, runs them on the pool (the caller runs queued tasks while it waits) and
// inserts every leaf into its grid. Laps "Tree Build - Fill" and "Tree Build - Insert" when
// timings is given.
[[nodiscard]] Vdb_Fill_Error vdb_fill_leaves(kts::Context *pool, Vdb_Fill_Params *params, bool single_velocity_grid,
                                             Vdb_Timings *timings);

// --- timings ---

struct Vdb_Timings {
    i64 last = 0;                                // monotonic nanoseconds of the last lap, 0 before the first
    std::map<std::string, i64, std::less<>> phases;  // accumulated nanoseconds per phase
};
i64 monotonic_nanoseconds();
// Adds the time since the previous lap (0 for the first) to the phase and starts a new lap.
void timings_lap(Vdb_Timings *timings, std::string_view name);

// --- version ---

struct App_Version {
    i64 major = 0, minor = 0, patch = 0;
};
// The one version constant of the build.
inline constexpr App_Version APP_VERSION = {1, 2, 3};
// "1.2.3": the product version of written files.
std::string app_version_text();
// "1_2_3": the "$(appversion)" variable.
std::string app_version_variable();

// --- one frame of a VDB node ---

// A file an export finished under its final name, and the node whose file it is: the export's
// own record of what it wrote, which the console's summary counts.
struct Written_File {
    graph::Node *node = nullptr;
    std::string path;
};

// The VDB part of the export state; zero when no export runs but for the record of the files
// written.
struct Vdb_Export_State {
    Vdb_Timings timings;
    kam::Resource *pending_write = nullptr;  // the volume write in flight
    kam::Volume *volume = nullptr;           // the volume that write reads; freed once it ended
    // The node whose frame that write is: counted when the write was asked for, and taken off its
    // count again when the write fails, so a node counts only the frames that reached the disk.
    nodes::Node_Export_VDB *pending_node = nullptr;
    std::string pending_path;                // the file that write makes
    std::vector<Written_File> written_files;  // the frames whose writes completed, in order
    void *staging = nullptr;                 // reserved from the system at export start
    i64 staging_size = 0;
    std::span<u16> scalar_readback;   // W * H * D voxels of four halves
    std::span<u16> velocity_readback;  // VW * VH * VD voxels of four halves
    std::span<u8> scalar_mask;
    std::span<u8> velocity_mask;
    std::array<u64, 3> scalar_size{};    // the sizes the staging block was made for
    std::array<u64, 3> velocity_size{};
    bool any_velocity = false;
    bool singular_reported = false;  // a singular Import transform was logged once
    std::string failure;             // why the last write failed, naming its file
};

enum class Vdb_Dump_Error : u8 {
    None,
    Empty_Path,
    Write_Failed,   // the previous write ended with a status other than COMPLETED
    Size_Changed,   // the simulation no longer has the size the staging block was made for
    Outside_Tree,
    Out_Of_Memory,
    No_Directory,
    Stopped,  // a stop was asked while the leaves were filled: no write was started for the frame
};
std::string_view vdb_dump_error_text(Vdb_Dump_Error error);

// At export start: the staging block for the current simulation sizes (the scalar readback is
// there whenever velocity is exported too: its masks come from the scalar voxels).
// False when the block does not fit `available_memory` (0: no test), when it and the
// `beside` bytes the first frames still need pass what the machine can still give by the
// figures `read_machine` gives (null: not asked; kam::machine_memory_refusal), or when it cannot
// be reserved; nothing is reserved then, and `*refusal` (when given) says why: "the VDB export's
// read-back of the 256 x 256 x 256 grid needs 268.5 MB (268509184 bytes) and its first frames
// 117.4 MB beside it, more than ...".
[[nodiscard]] bool vdb_export_prepare(Vdb_Export_State *state, fumoraxy_simulator::Context *sim, bool any_scalar,
                                      bool any_velocity, u64 available_memory,
                                      core::Memory_Limits (*read_machine)() = nullptr, i64 beside = 0,
                                      std::string *refusal = nullptr);
// One exported frame of the node: readbacks, masks, transforms, waits for the previous write,
// builds the volume, fills it and requests its write. Variables: the global ones of the name.
[[nodiscard]] Vdb_Dump_Error dump_vdb(Vdb_Export_State *state, fumoraxy_simulator::Context *sim, kts::Context *pool,
                                      nodes::Node_Export_VDB *node, const nodes::Variables_Map &variables);
// Waits for the write in flight, if any, and releases it with its volume; a failed write is
// taken off its node's num_exported_frames, a completed one goes into written_files.
[[nodiscard]] Vdb_Dump_Error vdb_wait_previous_write(Vdb_Export_State *state, i64 until_ns = 0);
// Waits for the last write and releases everything but written_files; false when that write
// failed. With until_ns (core::now_ns) the wait ends then: a write still running counts no
// frame, and its volume is left to it (and to the process's end).
[[nodiscard]] bool vdb_finish(Vdb_Export_State *state, i64 until_ns = 0);
// The inverse of the Import node linked to the node's "Transform" input (identity without
// one). False when no Import node is linked; *singular when it could not be inverted (the
// identity is used then).
bool vdb_import_inverse(nodes::Node_Export_VDB *node, kam::Grid_Transform *out, bool *singular);
// The same for any node with a "Transform" input (the particle export's too).
bool import_inverse_transform(graph::Node *node, kam::Grid_Transform *out, bool *singular);

}  // namespace main
