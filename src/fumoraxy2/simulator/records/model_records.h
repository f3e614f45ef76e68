// The records of imported scenes as the simulator keeps them (assets with their animation
// stacks and cameras, models with meshes, bones, masks and animations) and the pure maths of
// their animation: the frame pair at a time, the blend of two keyframes, matrices. A
// records-only library of its own, so that every package that reads an asset (the node types,
// the set-up) shares these definitions without linking the simulator; the GPU side of the
// models is simulation_model.h.
#pragma once

#include "fumoraxy2/simulator/enums/enums.h"
#include "fumoraxy2/simulator/scalar_types/scalar_types.h"
#include "fbx_records/fbx_records.h"

#include <array>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kam {
struct Resource;
}

namespace fumoraxy_simulator {

struct Asset;
struct Context;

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

// One mesh's row of the transform table (the GLSL struct `Mesh_Transform`, 256 bytes: a row
// may start the range a dispatch binds, whatever offset alignment the driver asks, at most 256):
// what the transform pass applies to the mesh's vertices, found by the vertex's invocation.
struct Mesh_Transform {
    Mat4 curr_model_matrix{};
    Mat4 prev_model_matrix{};
    Mat4 normal_matrix{};
    std::array<f32, 4> mesh_mask{};  // per mask, 1 when the mesh is in it
    // In vertices: the mesh's current and previous range from the model's first vertex, its
    // first transformed vertex in the whole buffer, and its first invocation in its dispatch.
    std::array<u32, 4> ranges{};
    std::array<u32, 8> unused{};
};
static_assert(sizeof(Mesh_Transform) == 256);
// The rows one dispatch of the transform pass binds at most: as many as a storage block holds
// (128 MiB).
inline constexpr usize max_transform_rows_per_dispatch = (usize(1) << 27) / sizeof(Mesh_Transform);

struct Model_Mask {
    Model_Mask_Mode mode = Model_Mask_Mode::Meshes;
    std::map<u64, bool> meshes;  // by mesh id
    std::map<u64, bool> bones;   // by bone id
    std::array<bool, 4> colors{};  // vertex-colour channels that select the mask
    std::array<f32, 4> refs{};     // per-channel thresholds
};

// Frames held in `xforms`, or (a take from the FBX reader, which keeps its keys rather than its
// frames) sampled when asked through `sample`, over `sampled_frames` frames.
struct Keyframe_Animation {
    u64 id = 0;  // the animation stack
    std::vector<FBX_Transform> xforms;  // per frame, `width` transforms each
    std::function<bool(u64 frame, std::span<FBX_Transform> out)> sample;
    u64 sampled_frames = 0;
};

// A reader gives the frames of one stored sample the same lists; they are held once here. A take
// from the FBX reader, which keeps what drives its frames rather than the frames, makes a frame's
// positions when asked through `sample`: `vertices` then holds one list of the attributes every
// frame has, and `made` the two frames made last (the pair a step blends), in its two halves.
struct Vertex_Animation {
    u64 id = 0;
    i64 n_frames = 0;
    std::vector<u32> frames;             // per frame (n_frames): its place among the lists held
    std::vector<Model_Vertex> vertices;  // each distinct frame once × the mesh's length, frame-major
    std::function<bool(u64 frame, std::span<FBX_Vector> positions)> sample;
    std::vector<Model_Vertex> made;
    std::array<i64, 2> made_frames{-1, -1};
    usize made_last = 0;                 // the half made or found last
    std::vector<FBX_Vector> positions;   // one frame's, as the take gives them
};

struct Animated_Camera {
    std::string name;
    std::array<f32, 2> film_dimensions{};
    FBX_Transform global_transform{};
    f32 fov = 0;
    f32 near_plane = 0;
    f32 far_plane = 0;
    // Per animation stack, frames in pairs: the transform, then the field of view in degrees
    // as translation x.
    std::vector<Keyframe_Animation> animations;
    // The selected animation (its place in `animations`) and its frames; -1 and 0 while none is.
    i64 selected = -1;
    i64 selected_frames = 0;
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

// One frame of a skeletal animation: per bone the animated transform, and it times the inverse
// bind pose (the skinning matrix).
struct Bone_Frame {
    i64 frame = -1;  // -1: empty
    std::vector<Mat4> xforms;
    std::vector<Mat4> tracks;
};

struct Model {
    bool uploaded = false;  // vertex data is in the model buffer
    Asset *asset = nullptr;
    AABB bounds{};  // every vertex position after its mesh's global transform
    std::vector<Mesh> meshes;
    std::vector<Bone> bones;
    // The selected skeletal animation (an index into skeleton_animations), -1 for none.
    i64 skeleton_take = -1;
    // The last two frames of it asked for (see model_bone_frame); made when asked, so a long take
    // costs its keys, not its frames times its bones.
    mutable std::array<Bone_Frame, 2> bone_frames{};
    mutable usize bone_frame_last = 0;
    std::vector<Mat4> bone_matrices;  // this frame's skinning matrix per bone
    std::vector<std::array<f32, 4>> bone_masks;  // the four mask weights per bone
    i64 skeleton_frames = 0;
    std::vector<Keyframe_Animation> skeleton_animations;  // frame-major: all bones of frame 0, then 1 ...
    // Byte offsets in the model buffer.
    i64 vertices_offset = 0;
    i64 bones_curr_offset = 0;
    i64 bones_prev_offset = 0;
    i64 bones_mask_offset = 0;
    i64 transform_table_offset = 0;  // a row per mesh
    // The transform table's rows as this frame's transform pass wrote them: room for a row per
    // mesh is made (and charged) at the upload, and the rows rewritten each frame.
    std::vector<Mesh_Transform> transform_table;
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
    // The read of the file while it runs; null once it has been handled (or was never made).
    kam::Resource *resource = nullptr;
    // Why the read gave no scene, where the asset package says ("Not a regular file", "it holds
    // an image (PNG), not a scene"), or why its upload was refused; empty otherwise.
    std::string failure;
    // Bytes of the asset package's import budget that the asset's copies, its model and its
    // transformed vertices hold; given back by asset_unimport.
    u64 charged = 0;
};

// --- animation ---

// The frame pair and blend factor of an animation stack at `time` seconds; both indices 0 and
// factor 0 without a stack. Indices are clamped to the stack's frames (-1 when it has none).
f32 animation_frame_at_time(f64 time, bool loop, bool override_fps, f32 frame_rate, f32 frame_offset,
                            f32 duration_offset, const FBX_Animation *animation, i64 *current, i64 *next);
// Frames of an animation of `width` transforms a frame, and frame `frame` of it into `out`
// (width transforms); false past its frames or when sampling fails.
u64 keyframe_frame_count(const Keyframe_Animation &animation, u64 width);
bool keyframe_frame(const Keyframe_Animation &animation, u64 frame, std::span<FBX_Transform> out);
// A node's transform between frames a and b (each clamped to the animation's frames, one
// transform a frame) blended by t; false for an animation without frames.
bool keyframe_blend(const Keyframe_Animation &animation, i64 a, i64 b, f32 t, FBX_Transform *out);
// Frame `frame` (clamped to its frames) of the model's selected skeletal animation, one of the
// last two asked for or made now; null without a selected animation or when it cannot be made.
// The main thread's (it keeps the frames in the model).
const Bone_Frame *model_bone_frame(const Model &model, i64 frame);
// Linear translation and scale, shortest-arc spherical rotation (linear when nearly equal).
FBX_Transform interpolate_fbx_transforms(const FBX_Transform &a, const FBX_Transform &b, f32 t);
// translation × rotation × scale, column-major, for column vectors.
Mat4 fbx_transform_to_matrix(const FBX_Transform &transform);
Mat4 mat4_identity();
Mat4 mat4_mul(const Mat4 &a, const Mat4 &b);
// The inverse of an invertible matrix (identity for a singular one).
Mat4 mat4_inverse(const Mat4 &m);
Mat4 mat4_transpose(const Mat4 &m);


}  // namespace fumoraxy_simulator
