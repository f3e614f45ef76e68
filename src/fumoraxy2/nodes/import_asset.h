// The records of a loaded import that the Import node and the nodes it controls read: the
// asset with its animations and cameras, its model with meshes, bones and per-frame bone
// matrices, and the three procedures that turn the asset's timeline time into a blended
// frame. Only the fields those readers use are here.
//
// TODO(asset import): these are plain stand-ins until the asset importer and the simulator's
// model upload land; they then move to the simulator and the asset package (same names and
// fields), and this header goes.
#pragma once

#include "core/core.h"

#include <array>
#include <string>
#include <vector>

namespace kam {

// One animation stack of an imported scene.
struct FBX_Animation {
    std::string name;
    core::f32 frame_rate = 0;  // frames per second
    core::u32 frame_count = 0;
    core::f32 duration = 0;  // seconds
};

// One keyframe: translation and scale (x, y, z; w unused), rotation a unit quaternion x, y, z, w.
struct FBX_Transform {
    std::array<core::f32, 4> translation{};
    std::array<core::f32, 4> rotation{0, 0, 0, 1};
    std::array<core::f32, 4> scale{1, 1, 1, 0};
};

}  // namespace kam

namespace fumoraxy_simulator {

using core::f32;
using core::f64;
using core::i64;
using core::usize;

// A 4x4 matrix, column by column, multiplying column vectors.
using Mat4 = std::array<f32, 16>;

struct Keyframe_Animation {
    std::vector<kam::FBX_Transform> xforms;  // one per frame
};

struct Mesh {
    std::string name;
    Mat4 global_transform{};
    std::vector<Keyframe_Animation> keyframe_animations;
    i64 keyframe_anim_index = -1;  // the one in use; negative: none
};

struct Bone {
    std::string name;
    Mat4 global_transform{};
};

struct Model {
    bool uploaded = false;
    std::vector<Mesh> meshes;
    std::vector<Bone> bones;
    // Per frame and bone, frame-major: element frame * bones.size() + bone.
    std::vector<Mat4> bone_xforms;
    i64 skeleton_frames = 0;  // frames in bone_xforms; 0: the skeleton is not animated
};

struct Animated_Camera {
    std::string name;
    std::array<f32, 2> film_dimensions{};
    kam::FBX_Transform global_transform;
    f32 fov = 0;  // degrees
    f32 near_plane = 0;
    f32 far_plane = 0;
    std::vector<kam::FBX_Transform> global_transforms;  // per frame
    std::vector<f32> fovs;                              // per frame of global_transforms
};

// The simulator's four model slots that an asset's model_index refers to.
using Model_Table = std::array<Model *, 4>;

struct Asset {
    Model_Table *models = nullptr;  // the simulation settings' model slots; null: none
    f64 timeline_time = 0;          // seconds
    std::vector<kam::FBX_Animation> animations;
    i64 curr_anim_index = -1;  // negative: none
    i64 model_index = -1;      // slot in *models; -1: none
    std::vector<Animated_Camera> cameras;
};

// The frame shown at `time` seconds and the blend towards the next one: the time is mapped to
// a frame position of the animation (at `fps` when overridden, else at the animation's rate,
// delayed by frame_offset frames and lengthened by duration_offset frames), wrapped when
// looping and clamped otherwise. Both frames lie in [0, frame count - 1]; the blend in [0, 1).
// Without an animation everything is 0.
struct Animation_Frame {
    f32 blend = 0;
    i64 frame_a = 0;
    i64 frame_b = 0;
};
Animation_Frame animation_frame_at_time(f64 time, bool loop, bool override_fps, f32 fps, f32 frame_offset,
                                        f32 duration_offset, const kam::FBX_Animation *animation);
// a·(1 − t) + b·t for translation and scale; the rotation along the shorter arc, normalised.
kam::FBX_Transform interpolate_fbx_transforms(const kam::FBX_Transform &a, const kam::FBX_Transform &b, f32 t);
// translation · rotation · scale.
Mat4 fbx_transform_to_matrix(const kam::FBX_Transform &transform);

}  // namespace fumoraxy_simulator
