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
#include "kam/fbx_records/fbx_records.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace fumoraxy_simulator {

struct Context;
struct Simulation_Context;

// The imported scene's records (the asset package's common scene model).
using kam::FBX_Animation;
using kam::FBX_Camera;
using kam::FBX_Keyframe_Animation;
using kam::FBX_Mesh;
using kam::FBX_Model;
using kam::FBX_Scene;
using kam::FBX_Skeleton;
using kam::FBX_Transform;
using kam::FBX_Vector;
using kam::FBX_Vertex_Animation;
using kam::FBX_Vertices;

// --- the simulator's records ---

// The layout of the model buffer and of the GLSL struct `Model_Vertex` (80 bytes).
struct Model_Vertex {
    std::array<f32, 4> position{};
    std::array<f32, 4> normal{};
    std::array<f32, 4> color{};
    std::array<f32, 4> bone_weights{};
    std::array<u32, 4> bone_indices{};
};
static_assert(sizeof(Model_Vertex) == 80);

struct Model_Mask {
    Model_Mask_Mode mode = Model_Mask_Mode::Meshes;
    std::map<u64, bool> meshes;  // by mesh id
    std::map<u64, bool> bones;   // by bone id
    std::array<bool, 4> colors{};  // vertex-colour channels that select the mask
    std::array<f32, 4> refs{};     // per-channel thresholds
};

struct Keyframe_Animation {
    u64 id = 0;  // the animation stack
    std::vector<FBX_Transform> xforms;  // one per frame
};

struct Vertex_Animation {
    u64 id = 0;
    i64 n_frames = 0;
    std::vector<Model_Vertex> vertices;  // n_frames × the mesh's length, frame-major
};

struct Animated_Camera {
    std::string name;
    std::array<f32, 2> film_dimensions{};
    FBX_Transform global_transform{};
    f32 fov = 0;
    f32 near_plane = 0;
    f32 far_plane = 0;
    // The frames of the selected animation; empty while none is selected.
    std::vector<FBX_Transform> global_transforms;
    std::vector<f32> fovs;  // degrees
    // Per animation stack, frames in pairs: the transform, then the field of view in degrees
    // as translation x.
    std::vector<Keyframe_Animation> animations;
};

struct AABB {
    std::array<f32, 3> min_extent{};
    std::array<f32, 3> max_extent{};
};

struct Bone {
    u64 id = 0;
    std::string name;
    Mat4 inv_bind_pose{};
    Mat4 global_transform{};
};

struct Mesh {
    u64 id = 0;  // index in the scene model's mesh list
    bool skinned = false;
    bool vertex_anim = false;
    std::string name;
    // Ranges in vertices from the model's first vertex. A vertex-animated mesh has three ranges
    // (current, previous, scratch); the others one, which all three offsets name.
    i64 curr_offset = 0;
    i64 prev_offset = 0;
    i64 temp_offset = 0;
    i64 length = 0;  // vertices per range
    i64 transformed_vertices_offset = 0;  // relative to the model's
    bool vertices_swapped = false;  // the previous range holds real data
    bool mats_swapped = false;      // `prev_mat` holds a real previous matrix
    Mat4 global_transform{};
    std::vector<Keyframe_Animation> keyframe_animations;
    std::vector<Vertex_Animation> vertex_animations;
    Mat4 curr_mat{};
    Mat4 prev_mat{};
    i64 keyframe_anim_index = -1;
    i64 vertex_anim_index = -1;
};

struct Model {
    bool uploaded = false;  // vertex data is in the model buffer
    Asset *asset = nullptr;
    AABB bounds{};  // every vertex position after its mesh's global transform
    std::vector<Mesh> meshes;
    std::vector<Bone> bones;
    // Per frame and bone (frame-major): the animated transform times the inverse bind pose, and
    // the animated transform alone; empty while no skeletal animation is selected.
    std::vector<Mat4> bone_tracks;
    std::vector<Mat4> bone_xforms;
    std::vector<Mat4> bone_matrices;  // this frame's skinning matrix per bone
    std::vector<std::array<f32, 4>> bone_masks;  // the four mask weights per bone
    i64 skeleton_frames = 0;
    std::vector<Keyframe_Animation> skeleton_animations;  // frame-major: all bones of frame 0, then 1 ...
    // Byte offsets in the model buffer.
    i64 vertices_offset = 0;
    i64 bones_curr_offset = 0;
    i64 bones_prev_offset = 0;
    i64 bones_mask_offset = 0;
    bool bones_swapped = false;  // the previous bone matrices hold real data
    i64 vertices = 0;  // vertices stored in the region, extra ranges included
    i64 vertices_transformed = 0;  // the sum of the meshes' lengths
    i64 transformed_vertices_offset = 0;
    Mat4 prev_mat{};  // the Import node's transform, last frame and this frame
    Mat4 curr_mat{};
    std::array<Model_Mask, 4> masks{};
    bool default_rendered_mask = false;
    std::array<bool, 4> rendered_masks{};
    bool loop_animation = false;
    bool override_fps = false;
    f32 frame_rate = 0;
    f32 frame_offset = 0;     // frames
    f32 duration_offset = 0;  // frames
    std::array<f32, 3> albedo{};
    bool volumetric_shading = false;
    f32 lighting_bias = 0;
    f32 thickness_collision = 0;  // world units
};

struct Asset {
    Context *ctx = nullptr;
    f64 timeline_time = 0;
    // The scene's animation stacks; their `name` views are cleared (the scene's strings do not
    // outlive the upload) and the names kept beside them.
    std::vector<FBX_Animation> animations;
    std::vector<std::string> animation_names;
    i64 curr_anim_index = -1;
    i64 prev_anim_index = -1;
    i64 model_index = -1;  // the model slot, -1 without a model
    std::vector<Animated_Camera> cameras;
    bool uploaded = false;
};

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
// Copies a scene into the asset: its animation stacks, its first model into the asset's model
// slot (released when the scene has no model or no vertices) and its cameras; sets `uploaded`.
void asset_upload_scene(Asset *asset, const FBX_Scene &scene);
void animations_upload(Asset *asset, const FBX_Scene &scene);
void model_upload(Asset *asset, const FBX_Scene &scene);
void camera_upload(Asset *asset, const FBX_Scene &scene);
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

// The frame pair and blend factor of an animation stack at `time` seconds; both indices 0 and
// factor 0 without a stack. Indices are clamped to the stack's frames (-1 when it has none).
f32 animation_frame_at_time(f64 time, bool loop, bool override_fps, f32 frame_rate, f32 frame_offset,
                            f32 duration_offset, const FBX_Animation *animation, i64 *current, i64 *next);
// Linear translation and scale, shortest-arc spherical rotation (linear when nearly equal).
FBX_Transform interpolate_fbx_transforms(const FBX_Transform &a, const FBX_Transform &b, f32 t);
// translation × rotation × scale, column-major, for column vectors.
Mat4 fbx_transform_to_matrix(const FBX_Transform &transform);
Mat4 mat4_identity();
Mat4 mat4_mul(const Mat4 &a, const Mat4 &b);
// The inverse of an invertible matrix (identity for a singular one).
Mat4 mat4_inverse(const Mat4 &m);
Mat4 mat4_transpose(const Mat4 &m);

// Prepares the selected animation stack (index clamped to the last stack, -1 for none): the
// model's bone tracks, each mesh's keyframe and vertex animation index, each camera's frames.
void asset_select_animation(Asset *asset, i64 index);
void asset_update_skeletal_animations(Asset *asset, i64 index);
void asset_update_keyframe_animations(Asset *asset, i64 index);

// Per-frame animation of every uploaded model at `time` seconds: mesh matrices, bone matrices
// ("Animation: Update Bone Matrices") and vertex caches ("Animation: Blend Vertex Cache").
void do_update_animations(Context *ctx, f64 time);
// "Animation: Transform Vertices": every mesh vertex of every uploaded model into the
// transformed-vertex buffer, with its velocity in voxels per frame.
void do_transform_models(Context *ctx, f64 time);

}  // namespace fumoraxy_simulator
