/*
 * Manages the arrays in the scene records' private tails: releasing, deep copying, publishing and
 * adopting them. The tails own the memory, while the public views are pointer and count pairs that
 * publish fills from them, so publish must run again after an array is grown, moved or refilled.
 * Release and copy reach nested records through the array templates, publish through its own
 * loops. scene_adopt runs the other way and sets tails from views of the caller's memory, so
 * releasing an adopted record would free the caller's buffers.
 */
#include "context/records.h"

namespace context {

// --- release ---

Owned_Array<char> animation_name(const FBX_Animation &r) {
    // The result is a second handle to the record's own buffer, not a copy of the text. If it is
    // grown or released, the record keeps the old pointer until set_animation_name stores the new
    // handle or the record is reset.
    Owned_Array<char> a;
    static_assert(sizeof(a) <= sizeof(r.padding));
    std::memcpy(static_cast<void *>(&a), r.padding.data(), sizeof(a));
    return a;
}

// Takes over the buffer behind `name`. The handle it overwrites is not released, and r.name stays
// as it was until publish.
void set_animation_name(FBX_Animation &r, const Owned_Array<char> &name) {
    std::memcpy(r.padding.data(), &name, sizeof(name));
}

void release_record(FBX_Animation &r) {
    Owned_Array<char> name = animation_name(r);
    // This empties the local handle alone; the reset below is what drops the freed pointer from
    // the record.
    release(&name);
    r = FBX_Animation{};
}

void release_record(FBX_Keyframe_Animation &r) {
    release(&tail_of(r).frames);
    // The reset clears the views along with the tail, so a second release finds an empty array and
    // frees nothing.
    r = FBX_Keyframe_Animation{};
}

void release_record(FBX_Vertex_Animation &r) {
    release(&tail_of(r).frames);
    r = FBX_Vertex_Animation{};
}

void release_record(FBX_Vertices &r) {
    Vertices_Tail &t = tail_of(r);
    release(&t.positions);
    release(&t.tangents);
    release(&t.normals);
    release(&t.colors);
    for (Owned_Array<UV> &uv : t.uvs) release(&uv);
    release(&t.bone_weights);
    release(&t.bone_indices);
    r = FBX_Vertices{};
}

void release_record(FBX_Mesh &r) {
    Mesh_Tail &t = tail_of(r);
    release(&t.name);
    release(&t.label);
    release(&t.indices);
    release(&t.keyframe_animations);
    release(&t.vertex_animations);
    // The vertices sit in the tail by value, not in an owned array, so no array release reaches
    // them.
    release_record(t.vertices);
    // Null in meshes made by copy_mesh, where the delete does nothing.
    delete t.first_vertex;
    r = FBX_Mesh{};
}

void release_record(FBX_Bone &r) {
    release(&tail_of(r).name);
    r = FBX_Bone{};
}

void release_record(FBX_Skeleton &r) {
    Skeleton_Tail &t = tail_of(r);
    release(&t.bones);
    release(&t.animations);
    r = FBX_Skeleton{};
}

template <typename T>
static void release_named(T &r) {
    Named_Tail &t = tail_of(r);
    release(&t.name);
    release(&t.animations);
    r = T{};
}
void release_record(FBX_Camera &r) { release_named(r); }
void release_record(FBX_Light &r) { release_named(r); }

void release_record(FBX_Model &r) {
    Model_Tail &t = tail_of(r);
    release(&t.meshes);
    // The skeleton's storage holds a constructed record only once model_skeleton has set
    // `engaged`.
    if (t.engaged) release_record(t.skeleton);
    r = FBX_Model{};
}

void release_record(FBX_Scene &r) {
    Scene_Tail &t = tail_of(r);
    release(&t.animations);
    release(&t.cameras);
    release(&t.lights);
    // Cascades: each model releases its meshes, and each mesh its vertices and animations, from
    // the last element to the first.
    release(&t.models);
    r = FBX_Scene{};
}

// --- copies ---

bool set_name(Owned_Array<char> *name, std::string_view text) {
    // The old text goes first, so `text` must not point into `name` itself. If the reserve then
    // fails, the name is left empty.
    release(name);
    if (text.empty()) return true;
    if (!reserve(name, text.size())) return false;
    std::memcpy(name->data, text.data(), text.size());
    // No terminator is stored, so readers must go by the count. A 5-byte text gives count 5 and
    // capacity 6, from the growth steps 1, 3, 6.
    name->count = text.size();
    return true;
}

bool copy_record(const FBX_Keyframe_Animation &from, FBX_Keyframe_Animation *to) {
    // The cast is there because tail_of takes a mutable record; the source is only read.
    FBX_Keyframe_Animation &src = const_cast<FBX_Keyframe_Animation &>(from);
    to->id = from.id;
    // copy_array overwrites the target's handle without releasing it, so `to` must come in empty.
    // Views are not set here.
    return copy_array(tail_of(src).frames, &tail_of(*to).frames);
}

bool copy_record(const FBX_Vertices &from, FBX_Vertices *to) {
    Vertices_Tail &s = tail_of(const_cast<FBX_Vertices &>(from));
    Vertices_Tail &d = tail_of(*to);
    // The chain stops at the first failure. Arrays not reached are still empty, so the release
    // below can run over the whole record.
    bool ok = copy_array(s.positions, &d.positions) && copy_array(s.tangents, &d.tangents) &&
              copy_array(s.normals, &d.normals) && copy_array(s.colors, &d.colors);
    for (int k = 0; ok && k < 4; ++k) ok = copy_array(s.uvs[k], &d.uvs[k]);
    ok = ok && copy_array(s.bone_weights, &d.bone_weights) && copy_array(s.bone_indices, &d.bone_indices);
    if (!ok) release_record(*to);
    return ok;
}

bool copy_record(const FBX_Vertex_Animation &from, FBX_Vertex_Animation *to) {
    to->id = from.id;
    // Frames are owning elements, so copy_array calls the FBX_Vertices overload for each one and
    // releases the earlier frames if one fails.
    return copy_array(tail_of(const_cast<FBX_Vertex_Animation &>(from)).frames, &tail_of(*to).frames);
}

namespace {
// For example, 100 vertices with one UV set, weights and bone indices add 800 + 1600 + 1600 bytes
// to those of the vector lists.
u64 list_bytes(const Vertices_Tail &t) {
    u64 bytes = (t.positions.count + t.tangents.count + t.normals.count + t.colors.count) * sizeof(FBX_Vector);
    for (const Owned_Array<UV> &uv : t.uvs) bytes += uv.count * sizeof(UV);
    return bytes + t.bone_weights.count * sizeof(Weights) + t.bone_indices.count * sizeof(Bone_Indices);
}
}  // namespace

// Walks the same tail arrays that copy_mesh duplicates; an array added to one must be added to the
// other.
u64 mesh_copy_bytes(const FBX_Mesh &mesh) {
    Mesh_Tail &t = tail_of(const_cast<FBX_Mesh &>(mesh));
    u64 bytes = t.name.count + t.label.count + t.indices.count * sizeof(u32) + list_bytes(tail_of(t.vertices)) +
                t.keyframe_animations.count * sizeof(FBX_Keyframe_Animation) +
                t.vertex_animations.count * sizeof(FBX_Vertex_Animation);
    for (u64 a = 0; a < t.keyframe_animations.count; ++a)
        bytes += tail_of(t.keyframe_animations.data[a]).frames.count * sizeof(FBX_Transform);
    for (u64 a = 0; a < t.vertex_animations.count; ++a) {
        const Owned_Array<FBX_Vertices> &frames = tail_of(t.vertex_animations.data[a]).frames;
        bytes += frames.count * sizeof(FBX_Vertices);
        for (u64 f = 0; f < frames.count; ++f) bytes += list_bytes(tail_of(frames.data[f]));
    }
    return bytes;
}

bool copy_mesh(const FBX_Mesh &from, FBX_Mesh *to) {
    Mesh_Tail &s = tail_of(const_cast<FBX_Mesh &>(from));
    // Each part into a temporary first, so a failure releases only what was copied.
    Owned_Array<char> name, label;
    Owned_Array<u32> indices;
    Owned_Array<FBX_Keyframe_Animation> keyframes;
    Owned_Array<FBX_Vertex_Animation> caches;
    FBX_Vertices vertices{};
    const bool ok = copy_array(s.name, &name) && copy_array(s.label, &label) && copy_array(s.indices, &indices) &&
                    copy_array(s.keyframe_animations, &keyframes) && copy_array(s.vertex_animations, &caches) &&
                    copy_record(s.vertices, &vertices);
    if (!ok) {
        // Parts that were never copied are still empty, so releasing them does nothing; on failure
        // `to` has not been touched.
        release(&name);
        release(&label);
        release(&indices);
        release(&keyframes);
        release(&caches);
        release_record(vertices);
        return false;
    }
    // Builds over raw memory and releases nothing, so `to` must not own arrays at this point.
    new (to) FBX_Mesh{};
    to->transform = from.transform;
    to->skinned = from.skinned;
    Mesh_Tail &d = tail_of(*to);
    // Owned_Array has no destructor, so these plain assignments hand the buffers over and the
    // locals free nothing on return.
    d.name = name;
    d.label = label;
    d.indices = indices;
    d.keyframe_animations = keyframes;
    d.vertex_animations = caches;
    d.vertices = vertices;
    // The map belongs to `from`; sharing the pointer would have both releases delete it.
    d.first_vertex = nullptr;
    publish(*to);
    return true;
}

// The pointer leads into the model record itself, so it goes stale when the array holding the
// model grows and moves its elements.
FBX_Skeleton *model_skeleton(FBX_Model &model, bool create) {
    Model_Tail &t = tail_of(model);
    if (!t.engaged) {
        if (!create) return nullptr;
        new (&t.skeleton) FBX_Skeleton{};
        t.engaged = 1;
    }
    return &t.skeleton;
}

// --- publishing ---

void publish(FBX_Vertices &r) {
    Vertices_Tail &t = tail_of(r);
    r.positions = view_of(t.positions);
    r.tangents = view_of(t.tangents);
    r.normals = view_of(t.normals);
    r.colors = view_of(t.colors);
    // A UV set that was never filled gets a null view of length 0.
    for (int k = 0; k < 4; ++k) r.uvs[usize(k)] = view_of(t.uvs[k]);
    r.bone_weights = view_of(t.bone_weights);
    r.bone_indices = view_of(t.bone_indices);
}

void publish(FBX_Keyframe_Animation &r) { r.frames = view_of(tail_of(r).frames); }

void publish(FBX_Vertex_Animation &r) {
    Vertex_Animation_Tail &t = tail_of(r);
    r.frames = view_of(t.frames);
    for (u64 i = 0; i < t.frames.count; ++i) publish(t.frames.data[i]);
}

void publish(FBX_Mesh &r) {
    Mesh_Tail &t = tail_of(r);
    r.name = string_view_of(t.name);
    r.label = string_view_of(t.label);
    r.indices = view_of(t.indices);
    r.keyframe_animations = view_of(t.keyframe_animations);
    r.vertex_animations = view_of(t.vertex_animations);
    publish(t.vertices);
    // Points into this same record. Moving the mesh copies the bytes and leaves this aimed at the
    // old place, so publish must follow any move.
    r.vertices = &t.vertices;
    for (u64 i = 0; i < t.keyframe_animations.count; ++i) publish(t.keyframe_animations.data[i]);
    for (u64 i = 0; i < t.vertex_animations.count; ++i) publish(t.vertex_animations.data[i]);
}

void publish(FBX_Skeleton &r) {
    Skeleton_Tail &t = tail_of(r);
    r.bones = view_of(t.bones);
    // Bones have no publish overload; their one view is set here.
    for (u64 i = 0; i < t.bones.count; ++i) t.bones.data[i].name = string_view_of(tail_of(t.bones.data[i]).name);
    r.animations = view_of(t.animations);
    for (u64 i = 0; i < t.animations.count; ++i) publish(t.animations.data[i]);
}

void publish(FBX_Model &r) {
    Model_Tail &t = tail_of(r);
    r.meshes = view_of(t.meshes);
    if (t.engaged) {
        publish(t.skeleton);
        r.skeleton = &t.skeleton;
    } else {
        // Also clears a pointer left from earlier, so a null skeleton tells the reader there is
        // none.
        r.skeleton = nullptr;
    }
    for (u64 i = 0; i < t.meshes.count; ++i) publish(t.meshes.data[i]);
}

template <typename T>
static void publish_named(T &r) {
    Named_Tail &t = tail_of(r);
    r.name = string_view_of(t.name);
    r.animations = view_of(t.animations);
    for (u64 i = 0; i < t.animations.count; ++i) publish(t.animations.data[i]);
}
void publish(FBX_Camera &r) { publish_named(r); }
void publish(FBX_Light &r) { publish_named(r); }
// The handle is a temporary, but the view takes its data pointer, which is the record's own buffer
// and outlives the call.
void publish(FBX_Animation &r) { r.name = string_view_of(animation_name(r)); }

void publish(FBX_Scene &r) {
    Scene_Tail &t = tail_of(r);
    r.models = view_of(t.models);
    r.lights = view_of(t.lights);
    r.cameras = view_of(t.cameras);
    r.animations = view_of(t.animations);
    for (u64 i = 0; i < t.models.count; ++i) publish(t.models.data[i]);
    for (u64 i = 0; i < t.lights.count; ++i) publish(t.lights.data[i]);
    for (u64 i = 0; i < t.cameras.count; ++i) publish(t.cameras.data[i]);
    for (u64 i = 0; i < t.animations.count; ++i) publish(t.animations.data[i]);
}

// --- adoption for the export ---

template <typename T>
static void adopt(Owned_Array<T> *a, kam::FBX_View<T> v) {
    *a = v.data ? Owned_Array<T>{v.data, v.count, v.count} : Owned_Array<T>{};
}
// Null data gives an empty array whatever the count says. The cast drops const merely to fit the
// handle's type; the text is not written here.
static void adopt_string(Owned_Array<char> *a, kam::FBX_String s) {
    *a = s.data ? Owned_Array<char>{const_cast<char *>(s.data), s.count, s.count} : Owned_Array<char>{};
}

// Goes from the outside in, writing the tails inside the caller's own records, which must
// therefore be writable. Old tail handles are overwritten, not released.
void scene_adopt(FBX_Scene &scene) {
    adopt(&tail_of(scene).models, scene.models);
    for (FBX_Model &model : kam::span_of(scene.models)) {
        adopt(&tail_of(model).meshes, model.meshes);
        for (FBX_Mesh &mesh : kam::span_of(model.meshes)) {
            Mesh_Tail &t = tail_of(mesh);
            adopt_string(&t.name, mesh.name);
            adopt_string(&t.label, mesh.label);
            adopt(&t.indices, mesh.indices);
            adopt(&t.keyframe_animations, mesh.keyframe_animations);
            for (FBX_Keyframe_Animation &k : kam::span_of(mesh.keyframe_animations))
                adopt(&tail_of(k).frames, k.frames);
            adopt(&t.vertex_animations, mesh.vertex_animations);
            for (FBX_Vertex_Animation &v : kam::span_of(mesh.vertex_animations)) adopt(&tail_of(v).frames, v.frames);
            // The caller's vertices may be absent or live anywhere. The tail filled is that of the
            // record pointed to, not of the one inside the mesh's tail, so readers must go through
            // mesh.vertices.
            if (mesh.vertices) {
                FBX_Vertices &v = *mesh.vertices;
                Vertices_Tail &vt = tail_of(v);
                adopt(&vt.positions, v.positions);
                adopt(&vt.tangents, v.tangents);
                adopt(&vt.normals, v.normals);
                adopt(&vt.colors, v.colors);
                for (usize k = 0; k < 4; ++k) adopt(&vt.uvs[k], v.uvs[k]);
            }
        }
    }
}

}  // namespace context
