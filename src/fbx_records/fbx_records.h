// The scene records that imported meshes, skins, animations, cameras and lights travel in: the
// common scene model of the asset package. The FBX bridge (src/context) builds them, so does
// every other scene reader (OBJ, Alembic), and the simulator's import consumes them without
// knowing which reader made them.
//
// The records are shared byte for byte with the separately compiled FBX bridge: every offset,
// width and size below is binding and checked at compile time here, and `fbx_record_layout`
// is the eleven-row table of sizes that the bridge publishes and the asset package compares
// with its own before every FBX read or write.
//
// Conventions: little-endian; a view is a pointer and a u64 element count (an empty view has
// count 0 and may have a null pointer); a string is a view of UTF-8 bytes without a
// terminating zero. Every record but `FBX_Vector`, `FBX_Transform` and `FBX_Range` ends in a
// private tail `padding` that belongs to the producer (the bridge keeps the arrays behind the
// views there); consumers never read or write it, and other producers leave it zero.
//
// The records keep the asset package's namespace (kam), in a folder of their own: the bridge
// stands below the asset package and uses them, so they stand below both.
//
// No state, no procedures: include from any thread.
#pragma once

#include "core/core.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace kam {

using core::f32;
using core::i32;
using core::u32;
using core::u64;
using core::u8;

template <typename T>
struct FBX_View {
    T *data = nullptr;
    u64 count = 0;
};
static_assert(sizeof(FBX_View<int>) == 16 && alignof(FBX_View<int>) == 8);

struct FBX_String {
    const char *data = nullptr;  // UTF-8, not zero-terminated
    u64 count = 0;               // bytes
};
static_assert(sizeof(FBX_String) == 16 && alignof(FBX_String) == 8);

// The elements of a view (empty for a null pointer) and the bytes of a string.
template <typename T>
std::span<T> span_of(FBX_View<T> view) {
    return view.data ? std::span<T>(view.data, view.count) : std::span<T>();
}
inline std::string_view string_of(FBX_String s) { return s.data ? std::string_view(s.data, s.count) : std::string_view(); }

// Length unit of a scene's values. An import always yields METERS; the export treats values
// outside this list as metres.
enum class FBX_Unit : i32 {
    METERS = 0,
    MILLIMETERS = 1,
    CENTIMETERS = 2,
    KILOMETERS = 3,
    INCHES = 4,
    FEET = 5,
};

enum class FBX_Light_Type : u32 {
    POINT = 0,
    DIRECTIONAL = 1,
    SPOT = 2,
};

// Import options: bits 0..11 of a u64 are read, all others ignored. Bit 5 is not read.
inline constexpr u64 FBX_IMPORT_MESHES = u64{1} << 0;
inline constexpr u64 FBX_IMPORT_COLORS = u64{1} << 1;
inline constexpr u64 FBX_IMPORT_NORMALS = u64{1} << 2;  // generated when the mesh has none
inline constexpr u64 FBX_IMPORT_TANGENTS = u64{1} << 3;
inline constexpr u64 FBX_IMPORT_UVS = u64{1} << 4;  // up to four channels
inline constexpr u64 FBX_IMPORT_SPOT_LIGHTS = u64{1} << 6;
inline constexpr u64 FBX_IMPORT_POINT_LIGHTS = u64{1} << 7;
inline constexpr u64 FBX_IMPORT_DIRECTIONAL_LIGHTS = u64{1} << 8;
inline constexpr u64 FBX_IMPORT_CAMERAS = u64{1} << 9;
inline constexpr u64 FBX_IMPORT_ANIMATIONS = u64{1} << 10;
// A requested kind of element that the file lacks fails the import instead of being skipped.
inline constexpr u64 FBX_IMPORT_REQUIRE_ELEMENTS = u64{1} << 11;

struct alignas(16) FBX_Vector {
    std::array<f32, 4> v{};
};

// Translation, rotation (a unit quaternion x, y, z, w) and scale; consumers use only x, y, z of
// translation and scale. The defaults are the identity transform.
struct FBX_Transform {
    FBX_Vector translation{{0, 0, 0, 1}};
    FBX_Vector rotation{{0, 0, 0, 1}};
    FBX_Vector scale{{1, 1, 1, 1}};
};

// Seconds.
struct FBX_Range {
    f32 beg = 0;
    f32 end = 0;
};

// One animation stack; its index in the scene's `animations` is the `id` by which keyframe
// and vertex animations refer to it.
struct FBX_Animation {
    FBX_String name{};
    f32 frame_rate = 0;  // frames per second
    u32 frame_count = 0;
    FBX_Range time_range{};
    f32 duration = 0;  // seconds
    std::array<u8, 24> padding{};
};

// Frame l is the owner's transform at time_range.beg + l / frame_rate of animation `id`.
struct FBX_Keyframe_Animation {
    FBX_View<FBX_Transform> frames{};
    u64 id = 0;  // index into the scene's animations
    std::array<u8, 24> padding{};
};

// What a take's frames hold, when a reader keeps an animation record's keys rather than its
// frames (the bridge's takes): a keyframe take (a node's, a light's, a camera's) and a skeletal
// take (a skeleton's) hold FBX_Transform elements, as the record's frames would, and a vertex
// take (a mesh's blend shapes) one FBX_Vector position per corner. Not part of any record.
enum class FBX_Take_Kind : u32 { Keyframe = 0, Skeletal = 1, Vertex = 2 };

struct FBX_Vertices;

// Frames may be fewer than the animation's frame count (the last one then holds), and frames may
// share their lists (equal view pointers: the same frame, freed once by its producer).
struct FBX_Vertex_Animation {
    FBX_View<FBX_Vertices> frames{};  // one per baked frame
    u64 id = 0;                       // index into the scene's animations
    std::array<u8, 24> padding{};
};

// Parallel per-vertex views: vertex i is element i of every non-empty view. An attribute that
// was not requested is empty; texture-coordinate channels a mesh lacks, and the bone views of a
// mesh without skin, are empty.
struct FBX_Vertices {
    FBX_View<FBX_Vector> positions{};  // (x, y, z, 1), always filled
    FBX_View<FBX_Vector> tangents{};   // (x, y, z, handedness -1 or +1)
    FBX_View<FBX_Vector> normals{};    // (x, y, z, 0), unit length
    FBX_View<FBX_Vector> colors{};     // (r, g, b, a)
    std::array<FBX_View<std::array<f32, 2>>, 4> uvs{};  // channels 0..3, (u, v)
    FBX_View<std::array<f32, 4>> bone_weights{};
    FBX_View<std::array<i32, 4>> bone_indices{};  // indices into the model's bones
    std::array<u8, 240> padding{};
};

// One mesh instance: a node of the scene that carries a mesh.
struct FBX_Mesh {
    FBX_Transform transform{};  // global transform at load time, in the scene's unit
    FBX_String name{};          // unique within the scene
    FBX_String label{};         // empty from every producer; ignored by the export
    FBX_View<u32> indices{};    // three vertex indices per triangle
    FBX_View<FBX_Keyframe_Animation> keyframe_animations{};  // global transform per frame
    FBX_View<FBX_Vertex_Animation> vertex_animations{};
    FBX_Vertices *vertices = nullptr;
    u32 skinned = 0;  // 1 when bone weights and indices were read
    u32 unused_140 = 0;
    std::array<u8, 592> padding{};
};

struct FBX_Bone {
    FBX_String name{};  // unique within the skeleton
    FBX_Transform inv_bind_pose{};
    FBX_Transform global_transform{};
    i32 parent = -1;  // index of the parent bone, -1 for a root
    std::array<u8, 12> unused_116{};
    std::array<u8, 32> padding{};
};

struct FBX_Skeleton {
    FBX_View<FBX_Bone> bones{};
    // Per animation bone count x frame count transforms, frame-major: element k + m * bone
    // count is bone k at frame m. The FBX bridge leaves the frames of every animation record
    // (these, a mesh's, a light's, a camera's) empty and makes a frame when it is asked
    // (fbx_shim_take_open in context/context.h, kam::fbx_take_open).
    FBX_View<FBX_Keyframe_Animation> animations{};
    std::array<u8, 48> padding{};
};

// Every producer makes exactly one model per scene, holding all meshes.
struct FBX_Model {
    FBX_View<FBX_Mesh> meshes{};
    FBX_Skeleton *skeleton = nullptr;  // null when the model has none
    std::array<u8, 112> padding{};
};

struct FBX_Camera {
    FBX_String name{};
    std::array<f32, 2> film_dimensions{};  // width and height, millimetres
    f32 fov = 0;                           // degrees
    f32 near_plane = 0;
    f32 far_plane = 0;
    std::array<u8, 12> unused_36{};
    FBX_Transform global_transform{};
    // Two transforms per frame: the camera's, then one whose translation x is the field of view.
    FBX_View<FBX_Keyframe_Animation> animations{};
    std::array<u8, 48> padding{};
};

struct FBX_Light {
    FBX_String name{};
    std::array<f32, 3> color{};
    u32 unused_28 = 0;
    f32 intensity = 0;
    FBX_Light_Type type = FBX_Light_Type::POINT;
    std::array<u8, 8> unused_40{};
    FBX_Vector position{};  // a directional light keeps its rotation quaternion here
    FBX_Vector rotation{};  // spot lights
    f32 inner_angle = 0;    // degrees, spot lights
    f32 outer_angle = 0;
    std::array<u8, 8> unused_88{};
    FBX_View<FBX_Keyframe_Animation> animations{};
    std::array<u8, 48> padding{};
};

struct FBX_Scene {
    FBX_View<FBX_Model> models{};
    FBX_View<FBX_Light> lights{};
    FBX_View<FBX_Camera> cameras{};
    FBX_View<FBX_Animation> animations{};
    FBX_Unit unit = FBX_Unit::METERS;
    // Writes in flight that hold this scene (the asset package's FBX writer clone changes it
    // atomically); the bridge never reads it. 0 from every producer.
    u32 users = 0;
    std::array<u8, 96> padding{};
};

// --- the layout table ---

// Size, alignment and size of the `padding` tail of one record, in bytes.
struct FBX_Layout_Row {
    u64 size = 0;
    u64 alignment = 0;
    u64 padding = 0;
};

inline constexpr core::usize fbx_layout_rows = 11;

// The records in the order of the layout table.
inline constexpr std::array<const char *, fbx_layout_rows> fbx_layout_names = {
    "FBX_Animation", "FBX_Keyframe_Animation", "FBX_Vertex_Animation", "FBX_Camera",
    "FBX_Light",     "FBX_Mesh",               "FBX_Model",            "FBX_Scene",
    "FBX_Bone",      "FBX_Skeleton",           "FBX_Vertices",
};

template <typename T>
inline constexpr FBX_Layout_Row fbx_layout_row_of = {sizeof(T), alignof(T), sizeof(T::padding)};

// This build's own layout of the eleven records.
inline constexpr std::array<FBX_Layout_Row, fbx_layout_rows> fbx_record_layout = {
    fbx_layout_row_of<FBX_Animation>, fbx_layout_row_of<FBX_Keyframe_Animation>,
    fbx_layout_row_of<FBX_Vertex_Animation>, fbx_layout_row_of<FBX_Camera>,
    fbx_layout_row_of<FBX_Light>, fbx_layout_row_of<FBX_Mesh>,
    fbx_layout_row_of<FBX_Model>, fbx_layout_row_of<FBX_Scene>,
    fbx_layout_row_of<FBX_Bone>, fbx_layout_row_of<FBX_Skeleton>,
    fbx_layout_row_of<FBX_Vertices>,
};

// --- the fixed layout, checked field by field ---

#define KAM_FBX_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "::" #field)
#define KAM_FBX_RECORD(type, size, align)                                                            \
    static_assert(sizeof(type) == (size), "size of " #type);                                         \
    static_assert(alignof(type) == (align), "alignment of " #type)

KAM_FBX_RECORD(FBX_Vector, 16, 16);
KAM_FBX_AT(FBX_Vector, v, 0);

KAM_FBX_RECORD(FBX_Transform, 48, 16);
KAM_FBX_AT(FBX_Transform, translation, 0);
KAM_FBX_AT(FBX_Transform, rotation, 16);
KAM_FBX_AT(FBX_Transform, scale, 32);

KAM_FBX_RECORD(FBX_Range, 8, 4);
KAM_FBX_AT(FBX_Range, beg, 0);
KAM_FBX_AT(FBX_Range, end, 4);

KAM_FBX_RECORD(FBX_Animation, 64, 8);
KAM_FBX_AT(FBX_Animation, name, 0);
KAM_FBX_AT(FBX_Animation, frame_rate, 16);
KAM_FBX_AT(FBX_Animation, frame_count, 20);
KAM_FBX_AT(FBX_Animation, time_range, 24);
KAM_FBX_AT(FBX_Animation, duration, 32);
KAM_FBX_AT(FBX_Animation, padding, 36);

KAM_FBX_RECORD(FBX_Keyframe_Animation, 48, 8);
KAM_FBX_AT(FBX_Keyframe_Animation, frames, 0);
KAM_FBX_AT(FBX_Keyframe_Animation, id, 16);
KAM_FBX_AT(FBX_Keyframe_Animation, padding, 24);

KAM_FBX_RECORD(FBX_Vertex_Animation, 48, 8);
KAM_FBX_AT(FBX_Vertex_Animation, frames, 0);
KAM_FBX_AT(FBX_Vertex_Animation, id, 16);
KAM_FBX_AT(FBX_Vertex_Animation, padding, 24);

KAM_FBX_RECORD(FBX_Vertices, 400, 8);
KAM_FBX_AT(FBX_Vertices, positions, 0);
KAM_FBX_AT(FBX_Vertices, tangents, 16);
KAM_FBX_AT(FBX_Vertices, normals, 32);
KAM_FBX_AT(FBX_Vertices, colors, 48);
KAM_FBX_AT(FBX_Vertices, uvs, 64);
static_assert(sizeof(FBX_Vertices::uvs) == 64, "FBX_Vertices::uvs holds four views");
KAM_FBX_AT(FBX_Vertices, bone_weights, 128);
KAM_FBX_AT(FBX_Vertices, bone_indices, 144);
KAM_FBX_AT(FBX_Vertices, padding, 160);

KAM_FBX_RECORD(FBX_Mesh, 736, 16);
KAM_FBX_AT(FBX_Mesh, transform, 0);
KAM_FBX_AT(FBX_Mesh, name, 48);
KAM_FBX_AT(FBX_Mesh, label, 64);
KAM_FBX_AT(FBX_Mesh, indices, 80);
KAM_FBX_AT(FBX_Mesh, keyframe_animations, 96);
KAM_FBX_AT(FBX_Mesh, vertex_animations, 112);
KAM_FBX_AT(FBX_Mesh, vertices, 128);
KAM_FBX_AT(FBX_Mesh, skinned, 136);
static_assert(sizeof(FBX_Mesh::skinned) == 4, "FBX_Mesh::skinned is a full u32");
KAM_FBX_AT(FBX_Mesh, unused_140, 140);
KAM_FBX_AT(FBX_Mesh, padding, 144);

KAM_FBX_RECORD(FBX_Bone, 160, 16);
KAM_FBX_AT(FBX_Bone, name, 0);
KAM_FBX_AT(FBX_Bone, inv_bind_pose, 16);
KAM_FBX_AT(FBX_Bone, global_transform, 64);
KAM_FBX_AT(FBX_Bone, parent, 112);
KAM_FBX_AT(FBX_Bone, unused_116, 116);
KAM_FBX_AT(FBX_Bone, padding, 128);

KAM_FBX_RECORD(FBX_Skeleton, 80, 8);
KAM_FBX_AT(FBX_Skeleton, bones, 0);
KAM_FBX_AT(FBX_Skeleton, animations, 16);
KAM_FBX_AT(FBX_Skeleton, padding, 32);

KAM_FBX_RECORD(FBX_Model, 136, 8);
KAM_FBX_AT(FBX_Model, meshes, 0);
KAM_FBX_AT(FBX_Model, skeleton, 16);
KAM_FBX_AT(FBX_Model, padding, 24);

KAM_FBX_RECORD(FBX_Camera, 160, 16);
KAM_FBX_AT(FBX_Camera, name, 0);
KAM_FBX_AT(FBX_Camera, film_dimensions, 16);
KAM_FBX_AT(FBX_Camera, fov, 24);
KAM_FBX_AT(FBX_Camera, near_plane, 28);
KAM_FBX_AT(FBX_Camera, far_plane, 32);
KAM_FBX_AT(FBX_Camera, unused_36, 36);
KAM_FBX_AT(FBX_Camera, global_transform, 48);
KAM_FBX_AT(FBX_Camera, animations, 96);
KAM_FBX_AT(FBX_Camera, padding, 112);

KAM_FBX_RECORD(FBX_Light, 160, 16);
KAM_FBX_AT(FBX_Light, name, 0);
KAM_FBX_AT(FBX_Light, color, 16);
KAM_FBX_AT(FBX_Light, unused_28, 28);
KAM_FBX_AT(FBX_Light, intensity, 32);
KAM_FBX_AT(FBX_Light, type, 36);
static_assert(sizeof(FBX_Light_Type) == 4, "FBX_Light::type is a u32");
KAM_FBX_AT(FBX_Light, unused_40, 40);
KAM_FBX_AT(FBX_Light, position, 48);
KAM_FBX_AT(FBX_Light, rotation, 64);
KAM_FBX_AT(FBX_Light, inner_angle, 80);
KAM_FBX_AT(FBX_Light, outer_angle, 84);
KAM_FBX_AT(FBX_Light, unused_88, 88);
KAM_FBX_AT(FBX_Light, animations, 96);
KAM_FBX_AT(FBX_Light, padding, 112);

KAM_FBX_RECORD(FBX_Scene, 168, 8);
KAM_FBX_AT(FBX_Scene, models, 0);
KAM_FBX_AT(FBX_Scene, lights, 16);
KAM_FBX_AT(FBX_Scene, cameras, 32);
KAM_FBX_AT(FBX_Scene, animations, 48);
KAM_FBX_AT(FBX_Scene, unit, 64);
static_assert(sizeof(FBX_Unit) == 4, "FBX_Scene::unit is an i32");
KAM_FBX_AT(FBX_Scene, users, 68);
KAM_FBX_AT(FBX_Scene, padding, 72);

#undef KAM_FBX_AT
#undef KAM_FBX_RECORD

// The table the bridge publishes, row by row: size, alignment, padding.
inline constexpr u64 fbx_expected_layout[fbx_layout_rows][3] = {
    {64, 8, 24},   {48, 8, 24},    {48, 8, 24},   {160, 16, 48}, {160, 16, 48}, {736, 16, 592},
    {136, 8, 112}, {168, 8, 96},   {160, 16, 32}, {80, 8, 48},   {400, 8, 240},
};
constexpr bool fbx_layout_as_expected() {
    for (core::usize i = 0; i < fbx_layout_rows; ++i)
        if (fbx_record_layout[i].size != fbx_expected_layout[i][0] ||
            fbx_record_layout[i].alignment != fbx_expected_layout[i][1] ||
            fbx_record_layout[i].padding != fbx_expected_layout[i][2])
            return false;
    return true;
}
static_assert(fbx_layout_as_expected(), "the layout table differs from the records' fixed layout");

}  // namespace kam
