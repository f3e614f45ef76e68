// Storage behind the scene records' views: the owned arrays that the bridge keeps in each
// record's private tail, their growth, release, copy and move, and publishing (pointing every
// view at its owned array once the arrays stop changing). Nothing here knows FBX.
//
// Every allocation comes from the system allocator and reports failure as a false result (or an
// empty copy), never by throwing; the readers then log "Out of memory" and unwind.
#pragma once

#include "context/context_types.h"

#include "fbx_records/fbx_records.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace context {

using kam::FBX_Animation;
using kam::FBX_Bone;
using kam::FBX_Camera;
using kam::FBX_Keyframe_Animation;
using kam::FBX_Light;
using kam::FBX_Mesh;
using kam::FBX_Model;
using kam::FBX_Scene;
using kam::FBX_Skeleton;
using kam::FBX_Transform;
using kam::FBX_Vector;
using kam::FBX_Vertex_Animation;
using kam::FBX_Vertices;

using UV = std::array<f32, 2>;
using Weights = std::array<f32, 4>;
using Bone_Indices = std::array<i32, 4>;

// Element pointer, count and capacity in elements; empty is null, 0, 0.
template <typename T>
struct Owned_Array {
    T *data = nullptr;
    u64 count = 0;
    u64 capacity = 0;
};
static_assert(sizeof(Owned_Array<int>) == 24);

// Per control point index, the first vertex made from it, -1 for none (mesh data records only).
using First_Vertex_Map = std::vector<i32>;

// --- private tails ---

// The animation record's tail starts at byte 36, not on an 8-byte boundary: its one owned
// array (the name) is loaded and stored by copy instead of being referenced in place.
Owned_Array<char> animation_name(const FBX_Animation &r);
void set_animation_name(FBX_Animation &r, const Owned_Array<char> &name);
struct Keyframe_Tail {
    Owned_Array<FBX_Transform> frames;
};
struct Vertex_Animation_Tail {
    Owned_Array<FBX_Vertices> frames;
};
struct Vertices_Tail {
    Owned_Array<FBX_Vector> positions, tangents, normals, colors;
    Owned_Array<UV> uvs[4];
    Owned_Array<Weights> bone_weights;
    Owned_Array<Bone_Indices> bone_indices;
};
struct Mesh_Tail {
    Owned_Array<char> name, label;
    Owned_Array<u32> indices;
    Owned_Array<FBX_Keyframe_Animation> keyframe_animations;
    Owned_Array<FBX_Vertex_Animation> vertex_animations;
    FBX_Vertices vertices;  // the one `FBX_Mesh::vertices` points to once published
    First_Vertex_Map *first_vertex;
};
struct Bone_Tail {
    Owned_Array<char> name;
};
struct Skeleton_Tail {
    Owned_Array<FBX_Bone> bones;
    Owned_Array<FBX_Keyframe_Animation> animations;
};
struct Model_Tail {
    Owned_Array<FBX_Mesh> meshes;
    FBX_Skeleton skeleton;  // present when `engaged` is 1
    u8 engaged;
};
struct Named_Tail {  // cameras and lights
    Owned_Array<char> name;
    Owned_Array<FBX_Keyframe_Animation> animations;
};
struct Scene_Tail {
    Owned_Array<FBX_Model> models;
    Owned_Array<FBX_Light> lights;
    Owned_Array<FBX_Camera> cameras;
    Owned_Array<FBX_Animation> animations;
};

template <typename Tail, typename Record>
Tail &tail(Record &r) {
    static_assert(sizeof(Tail) <= sizeof(r.padding), "a private tail must fit the record's padding");
    static_assert(offsetof(Record, padding) % alignof(Tail) == 0, "a private tail must be aligned in its record");
    return *std::launder(reinterpret_cast<Tail *>(r.padding.data()));
}
inline Keyframe_Tail &tail_of(FBX_Keyframe_Animation &r) { return tail<Keyframe_Tail>(r); }
inline Vertex_Animation_Tail &tail_of(FBX_Vertex_Animation &r) { return tail<Vertex_Animation_Tail>(r); }
inline Vertices_Tail &tail_of(FBX_Vertices &r) { return tail<Vertices_Tail>(r); }
inline Mesh_Tail &tail_of(FBX_Mesh &r) { return tail<Mesh_Tail>(r); }
inline Bone_Tail &tail_of(FBX_Bone &r) { return tail<Bone_Tail>(r); }
inline Skeleton_Tail &tail_of(FBX_Skeleton &r) { return tail<Skeleton_Tail>(r); }
inline Model_Tail &tail_of(FBX_Model &r) { return tail<Model_Tail>(r); }
inline Named_Tail &tail_of(FBX_Camera &r) { return tail<Named_Tail>(r); }
inline Named_Tail &tail_of(FBX_Light &r) { return tail<Named_Tail>(r); }
inline Scene_Tail &tail_of(FBX_Scene &r) { return tail<Scene_Tail>(r); }

// --- element kinds ---

// Owning elements own arrays of their own: they relocate by moving and release what they own.
template <typename T>
inline constexpr bool is_owning =
    std::is_same_v<T, FBX_Animation> || std::is_same_v<T, FBX_Keyframe_Animation> ||
    std::is_same_v<T, FBX_Vertex_Animation> || std::is_same_v<T, FBX_Vertices> || std::is_same_v<T, FBX_Mesh> ||
    std::is_same_v<T, FBX_Bone> || std::is_same_v<T, FBX_Camera> || std::is_same_v<T, FBX_Light> ||
    std::is_same_v<T, FBX_Model>;

void release_record(FBX_Animation &r);
void release_record(FBX_Keyframe_Animation &r);
void release_record(FBX_Vertex_Animation &r);
void release_record(FBX_Vertices &r);
void release_record(FBX_Mesh &r);
void release_record(FBX_Bone &r);
void release_record(FBX_Skeleton &r);
void release_record(FBX_Camera &r);
void release_record(FBX_Light &r);
void release_record(FBX_Model &r);
// Releases the arrays behind animations, cameras, lights and models, in that order.
void release_record(FBX_Scene &r);

// Moves `from` into the uninitialised `to`: public fields by value, owned arrays transferred;
// `from` is left a valid empty record. Records are plain bytes, so the move is a copy of the
// bytes followed by a fresh default record in `from`.
template <typename T>
void move_record(T *to, T *from) {
    std::memcpy(static_cast<void *>(to), static_cast<const void *>(from), sizeof(T));
    new (from) T{};
}

// --- growth ---

// The capacity that reserve grows to from `capacity` for `n` elements: c := (3c + 3) / 2 until
// c >= n (1, 3, 6, 10, 16, 25, ...).
inline u64 grown_capacity(u64 capacity, u64 n) {
    u64 c = capacity;
    while (c < n) {
        if (c > (~u64{0} - 3) / 3) return ~u64{0};
        c = (3 * c + 3) / 2;
    }
    return c;
}

template <typename T>
[[nodiscard]] bool reserve(Owned_Array<T> *a, u64 n) {
    if (a->capacity >= n) return true;
    const u64 c = grown_capacity(a->capacity, n);
    if (c > ~u64{0} / sizeof(T) || c * sizeof(T) > usize(-1)) return false;
    if constexpr (is_owning<T>) {
        T *fresh = static_cast<T *>(std::malloc(usize(c * sizeof(T))));
        if (!fresh) return false;
        for (u64 i = 0; i < a->count; ++i) move_record(fresh + i, a->data + i);
        std::free(a->data);
        a->data = fresh;
    } else {
        T *fresh = static_cast<T *>(std::realloc(a->data, usize(c * sizeof(T))));
        if (!fresh) return false;
        a->data = fresh;
    }
    a->capacity = c;
    return true;
}

// Appends one default element; null when the array cannot grow.
template <typename T>
[[nodiscard]] T *append(Owned_Array<T> *a) {
    if (!reserve(a, a->count + 1)) return nullptr;
    T *e = new (a->data + a->count) T{};
    ++a->count;
    return e;
}

template <typename T>
void release_element(T &e) {
    if constexpr (is_owning<T>) release_record(e);
}

// Grows with default elements or releases surplus elements from the end.
template <typename T>
[[nodiscard]] bool resize(Owned_Array<T> *a, u64 n) {
    if (n > a->count) {
        if (!reserve(a, n)) return false;
        for (u64 i = a->count; i < n; ++i) new (a->data + i) T{};
    } else {
        for (u64 i = a->count; i > n; --i) release_element(a->data[i - 1]);
    }
    a->count = n;
    return true;
}

// Releases the elements from the last to the first and frees the buffer.
template <typename T>
void release(Owned_Array<T> *a) {
    for (u64 i = a->count; i > 0; --i) release_element(a->data[i - 1]);
    std::free(a->data);
    *a = {};
}

template <typename T>
[[nodiscard]] bool append_value(Owned_Array<T> *a, const T &value) {
    T *e = append(a);
    if (!e) return false;
    *e = value;
    return true;
}

[[nodiscard]] bool copy_record(const FBX_Keyframe_Animation &from, FBX_Keyframe_Animation *to);
[[nodiscard]] bool copy_record(const FBX_Vertex_Animation &from, FBX_Vertex_Animation *to);
[[nodiscard]] bool copy_record(const FBX_Vertices &from, FBX_Vertices *to);

// A copy into the empty `to`; false (with `to` left empty) when memory runs out.
template <typename T>
[[nodiscard]] bool copy_array(const Owned_Array<T> &from, Owned_Array<T> *to) {
    *to = {};
    if (from.count == 0) return true;
    if constexpr (is_owning<T>) {
        if (!reserve(to, from.count)) return false;
        for (u64 i = 0; i < from.count; ++i) {
            new (to->data + i) T{};
            to->count = i + 1;
            if (!copy_record(from.data[i], to->data + i)) {
                release(to);
                return false;
            }
        }
    } else {
        const u64 c = grown_capacity(0, from.count);
        if (c > ~u64{0} / sizeof(T)) return false;
        to->data = static_cast<T *>(std::calloc(usize(c), sizeof(T)));
        if (!to->data) return false;
        std::memcpy(static_cast<void *>(to->data), from.data, usize(from.count * sizeof(T)));
        to->count = from.count;
        to->capacity = c;
    }
    return true;
}

// An owned copy of a string's bytes.
[[nodiscard]] bool set_name(Owned_Array<char> *name, std::string_view text);

// A deep copy of a mesh data record for a new instance (the first-vertex map is not copied);
// false, with nothing allocated, when memory runs out.
[[nodiscard]] bool copy_mesh(const FBX_Mesh &from, FBX_Mesh *to);
// The bytes a copy_mesh of `mesh` allocates.
u64 mesh_copy_bytes(const FBX_Mesh &mesh);

// --- publishing ---

template <typename T>
kam::FBX_View<T> view_of(const Owned_Array<T> &a) {
    return {a.data, a.count};
}
inline kam::FBX_String string_view_of(const Owned_Array<char> &a) { return {a.data, a.count}; }

void publish(FBX_Vertices &r);
void publish(FBX_Keyframe_Animation &r);
void publish(FBX_Vertex_Animation &r);
void publish(FBX_Mesh &r);
void publish(FBX_Skeleton &r);
void publish(FBX_Model &r);
void publish(FBX_Camera &r);
void publish(FBX_Light &r);
void publish(FBX_Animation &r);
// Every view := (owned pointer, owned count), recursively; may be repeated.
void publish(FBX_Scene &r);

// The inverse of publishing for an export: the scene's, models', meshes' and vertices' owned
// arrays are set to the caller's views (count and capacity the view's length), so the export
// reads the caller's memory in place and never frees or grows it.
void scene_adopt(FBX_Scene &r);

// The model's skeleton, created empty when absent; null when... never (it lives in the tail).
FBX_Skeleton *model_skeleton(FBX_Model &model, bool create);

}  // namespace context
