// Imported geometry on the GPU: the records of imported scenes (assets with their animation
// stacks and cameras, up to four models with meshes, skeleton and animations), the model buffer
// that all models share through a first-fit arena, the transformed-vertex buffer, and the
// per-frame animation work: blending keyframes, bone matrices and vertex caches, and the
// transform pass that writes every mesh vertex into the transformed-vertex buffer in simulation
// space, with its velocity, normal, masks and colour.
//
// A scene arrives as the asset package's `kam::FBX_Scene` (from whichever reader made it);
// `asset_create` reserves the slots and `asset_upload_scene` copies what the simulator uses
// into an asset and its model, so nothing here points into the scene once the upload returns.
//
// Order: the context's `init_context` makes the two buffers; every asset made here is released
// with `asset_unimport`, and `fini_context` releases what is left (`models_fini`). Main thread
// only, with the GL context current.
#pragma once

#include "fumoraxy2/simulator/types_structs.h"
#include "fumoraxy2/simulator/records/model_records.h"
#include "fbx_records/fbx_records.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fumoraxy_simulator {

struct Context;
struct Simulation_Context;

// --- the model buffer ---

// Bytes of the model buffer at start-up, and the stride of a transformed vertex.
inline constexpr i64 model_vertex_bytes = 80;
inline constexpr i64 transformed_vertex_bytes = 64;

// Appends a region; returns whether the count grew.
bool arena_push(Arena *arena, Arena_Region region);
// First fit: the offset of a region of `size` bytes, splitting a longer free region or
// appending at the end.
u64 arena_allocate(Arena *arena, u64 size);
// Marks the region at `offset` free and merges it with free neighbours. An offset that starts
// no used region is a programming error.
void arena_free(Arena *arena, u64 offset);
void arena_fini(Arena *arena);

// Gives each present model its first transformed vertex and brings the transformed-vertex
// buffer to the total size (recreated, zeroed, only when the size changes).
void layout_transformed_vertices(Simulation_Context *sim);

// --- assets ---

// A new asset in the first free entry of `assets` (the list grows when none is free), with a
// new model in the first free slot of `models`, or none (model_index -1) when all four are
// taken. `curr_anim_index` and `prev_anim_index` start at -1.
Asset *asset_create(Context *ctx);
// Starts the import of a file into a new asset: `previous` (may be null) is released first and
// its entry of `assets` reused; the new asset (made as asset_create makes it) gets the queued
// read of `path` into a scene, for meshes and their vertex attributes when it has a model slot,
// for cameras and animation stacks only otherwise. A path ending in ".obj" is read by the "OBJ"
// reader; any other lets the asset package choose a scene reader by content (a file of another
// kind is refused). Without the context's asset package
// the asset has no read (and so fails at its first poll).
Asset *asset_reimport(Context *ctx, Asset *previous, std::string_view path);
// The read flags of asset_reimport, with and without a model slot.
inline constexpr u64 asset_read_flags_model = 0x627;
inline constexpr u64 asset_read_flags_no_model = 0x600;
// Looks at the asset's read without waiting for it: once it has ended, a completed read's scene
// is uploaded (asset_upload_scene), or the reason of a failed one kept in `failure`, and the read
// is disposed, whatever its status. True when this call uploaded the scene.
bool asset_poll_read(Asset *asset);
// Copies a scene into the asset: its animation stacks, its first model into the asset's model
// slot (released when the scene has no model or no vertices) and its cameras; sets `uploaded`.
// What the copies, the transformed vertices and the model buffer's growth take is charged to the
// asset package's import budget before it is allocated (with what the reader's scene still
// holds), and held until asset_unimport. What the model makes the driver hold (its slot's
// volumes and the models' voxelization at the grid in use, the transformed vertices, a grown
// model buffer) is held to what the machine can still give (storage_fits: the context's
// refusal is noted too). When either does not fit, or an allocation fails, nothing of the scene
// stays, *refusal says why ("its model's copies and transformed vertices need 2.4 GB
// (2400000000 bytes), more than ...") and false is returned.
[[nodiscard]] bool asset_upload_scene(Asset *asset, const FBX_Scene &scene, std::string *refusal);
void animations_upload(Asset *asset, const FBX_Scene &scene);
[[nodiscard]] bool model_upload(Asset *asset, const FBX_Scene &scene, std::string *refusal);
[[nodiscard]] bool camera_upload(Asset *asset, const FBX_Scene &scene, std::string *refusal);
// Releases the asset with its model (arena region, slot) and cameras; null is ignored.
void asset_unimport(Asset *asset);
// Releases every asset left; `fini_context` runs it first.
void models_fini(Context *ctx);
// Frees what a mesh owns.
void mesh_fini(Mesh *mesh);
// Owned copies of a scene's keyframe animations.
std::vector<Keyframe_Animation> copy_fbx_keyframe_animations(kam::FBX_View<FBX_Keyframe_Animation> list);

// The slots that hold an uploaded model, for `resize_volume_textures`.
std::array<bool, 4> models_uploaded(const Simulation_Context &sim);
// Sets `mats_swapped` on every mesh of every model (the driver's hard and soft resets).
void models_set_mats_swapped(Simulation_Context *sim);

// --- animation ---

// Prepares the selected animation stack (index clamped to the last stack, -1 for none): the
// model's bone tracks, each mesh's keyframe and vertex animation index, each camera's frames.
void asset_select_animation(Asset *asset, i64 index);
void asset_update_skeletal_animations(Asset *asset, i64 index);
void asset_update_keyframe_animations(Asset *asset, i64 index);

// Per-frame animation of every uploaded model at `time` seconds: mesh matrices, bone matrices
// ("Animation: Update Bone Matrices") and vertex caches ("Animation: Blend Vertex Cache").
void do_update_animations(Context *ctx, f64 time);
// "Animation: Transform Vertices": every mesh vertex of every uploaded model into the
// transformed-vertex buffer, with its velocity in voxels per frame. Each mesh's matrices, masks
// and ranges are a row of the model's transform table (fill_transform_table), which the pass
// reads by the vertex's invocation: a model costs a dispatch per program it uses, whatever the
// number or the placement of its meshes.
void do_transform_models(Context *ctx, f64 time);

// The rows of a model's transform table that one transform dispatch reads: meshes of one
// program (skinned and animated, or not), in mesh order.
struct Transform_Dispatch {
    bool animated = false;
    usize first = 0;   // its first row
    usize rows = 0;
    u64 vertices = 0;  // its invocations, the sum of its meshes' lengths (below 2^32)
};
// Writes the model's transform table for this frame, a row per mesh with vertices (the static
// program's meshes first, then the animated program's), and returns the dispatches that read
// it, each of at most `rows_per_dispatch` rows. `stepping`: whether the previous ranges and the
// previous model matrix are read (the simulation has stepped).
std::vector<Transform_Dispatch> fill_transform_table(Model *model, bool stepping, usize rows_per_dispatch);

}  // namespace fumoraxy_simulator
