#include "fumoraxy2/simulator/simulation_model.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"
#include "kam/kam.h"
#include "kts/kts.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <limits>
#include <map>
#include <set>
#include <string_view>

namespace fumoraxy_simulator {

namespace {

constexpr i64 round_up_256(i64 bytes) { return (bytes + 255) / 256 * 256; }

u32 make_cleared_dynamic_buffer(i64 bytes) {
    GLuint buffer = 0;
    gl::api.GenBuffers(1, &buffer);
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    gl::api.BufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
    const GLuint zero = 0;
    gl::api.ClearBufferData(GL_SHADER_STORAGE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    return buffer;
}

std::array<f32, 4> mat4_apply(const Mat4 &m, const std::array<f32, 4> &v) {
    std::array<f32, 4> r{};
    for (usize i = 0; i < 4; ++i)
        r[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
    return r;
}

void widen(AABB *bounds, const Mat4 &m, const std::array<f32, 4> &p) {
    const std::array<f32, 4> q = mat4_apply(m, p);
    for (usize i = 0; i < 3; ++i) {
        bounds->min_extent[i] = std::min(bounds->min_extent[i], q[i]);
        bounds->max_extent[i] = std::max(bounds->max_extent[i], q[i]);
    }
}

// One vertex of a reader's vertex record; attributes a record lacks are zero.
Model_Vertex vertex_at(const FBX_Vertices &v, usize i, bool skinned) {
    Model_Vertex out;
    if (i < v.positions.count) out.position = v.positions.data[i].v;
    if (i < v.normals.count) out.normal = v.normals.data[i].v;
    if (i < v.colors.count) out.color = v.colors.data[i].v;
    if (skinned) {
        if (i < v.bone_weights.count) out.bone_weights = v.bone_weights.data[i];
        if (i < v.bone_indices.count)
            for (usize k = 0; k < 4; ++k) out.bone_indices[k] = u32(std::max(v.bone_indices.data[i][k], 0));
    }
    return out;
}

// What a frame's lists are: frames with equal lists are one frame.
using Frame_Lists = std::array<const void *, 5>;
Frame_Lists lists_of(const FBX_Vertices &v) {
    return {v.positions.data, v.normals.data, v.colors.data, v.bone_weights.data, v.bone_indices.data};
}

// Why a mesh's vertex or bone indices would reach past what the file gives, or empty when
// every index is in range. Bone indices are read on the GPU only when the model has bones.
std::string mesh_index_fault(const FBX_Mesh &mesh, usize bone_count) {
    static const FBX_Vertices no_vertices{};
    const FBX_Vertices &vertices = mesh.vertices ? *mesh.vertices : no_vertices;
    const usize count = vertices.positions.count;
    for (u32 index : kam::span_of(mesh.indices))
        if (index >= count) return core::format("vertex index %d is past its %d vertices", index, count);
    if (mesh.skinned == 0 || bone_count == 0) return {};
    const auto bone_fault = [&](const FBX_Vertices &v) -> std::string {
        for (const std::array<i32, 4> &bones : kam::span_of(v.bone_indices))
            for (i32 b : bones)
                if (b < 0 || usize(b) >= bone_count)
                    return core::format("bone index %d is past its %d bones", b, bone_count);
        return {};
    };
    std::string fault = bone_fault(vertices);
    for (const FBX_Vertex_Animation &animation : kam::span_of(mesh.vertex_animations)) {
        std::set<const void *> checked;  // frames share their lists
        for (const FBX_Vertices &frame : kam::span_of(animation.frames)) {
            if (!fault.empty()) return fault;
            if (checked.insert(frame.bone_indices.data).second) fault = bone_fault(frame);
        }
    }
    return fault;
}

void release_model_slot(Simulation_Context *sim, Asset *asset) {
    if (asset->model_index < 0) return;
    Model *model = sim->models[usize(asset->model_index)];
    if (model) {
        for (Mesh &mesh : model->meshes) mesh_fini(&mesh);
        delete model;
    }
    sim->models[usize(asset->model_index)] = nullptr;
    // The slot's volumes are resized for the next model: its first voxelization clears them.
    sim->voxelization_sizes[usize(asset->model_index)] = {};
    asset->model_index = -1;
}

// The model buffer's size once it holds `end` bytes: doubled while it is shorter.
i64 grown_model_buffer_size(const Simulation_Context &sim, i64 end) {
    i64 size = std::max<i64>(sim.ssbo_model_size, 256);
    while (size < end) size *= 2;
    return size;
}

// Makes the model buffer at least `end` bytes long, keeping every region in use (but the one
// just allocated at `new_offset`) at its offset.
void grow_model_buffer(Simulation_Context *sim, i64 end, u64 new_offset) {
    const i64 size = grown_model_buffer_size(*sim, end);
    const u32 buffer = make_cleared_dynamic_buffer(size);
    if (sim->ssbo_model != 0) {
        for (const Arena_Region &region : sim->model_arena.regions) {
            if (region.free || region.offset == new_offset) continue;
            gl::api.CopyNamedBufferSubData(sim->ssbo_model, buffer, GLintptr(region.offset), GLintptr(region.offset),
                                           GLsizeiptr(region.size));
        }
        gl::api.DeleteBuffers(1, &sim->ssbo_model);
    }
    sim->ssbo_model = buffer;
    sim->ssbo_model_size = size;
}

// The graphics memory that uploading the model in `slot` adds: the transformed vertices of
// every model laid out again, the model buffer grown to `grown` bytes (0: it does not grow; the
// old one lives while it is copied) and the grid-sized volumes that its slot and the models'
// voxelization take at the grid in use.
i64 model_storage_bytes(const Simulation_Context &sim, usize slot, i64 grown) {
    i64 transformed = 0;
    for (const Model *model : sim.models)
        if (model) transformed += model->vertices_transformed;
    Volume_Size_Inputs in = volume_size_inputs(sim, models_uploaded(sim));
    const i64 volumes_before = volume_texture_bytes(in);
    in.model_uploaded[slot] = true;
    return std::max<i64>(round_up_256(transformed * transformed_vertex_bytes) - sim.ssbo_transformed_vertices_size, 0) +
           grown + volume_texture_bytes(in) - volumes_before;
}

// Gives back the asset's model slot and its region of the model buffer, if it has them.
void release_asset_model(Asset *asset) {
    Simulation_Context *sim = &asset->ctx->sim_ctx;
    if (asset->model_index < 0) return;
    Model *model = sim->models[usize(asset->model_index)];
    if (model && model->uploaded) arena_free(&sim->model_arena, u64(model->vertices_offset));
    release_model_slot(sim, asset);
    layout_transformed_vertices(sim);
}

// The import budget of the asset package, which an import's copies and buffers are charged to
// with what the reader made (null without an asset package: nothing is charged).
kam::Memory_Budget *budget_of(const Context &ctx) { return kam::import_budget(ctx.kam_ctx); }

bool asset_charge(Asset *asset, u64 bytes, std::string *refusal) {
    if (!kam::budget_charge(budget_of(*asset->ctx), bytes, refusal)) return false;
    asset->charged += bytes;
    return true;
}
void asset_uncharge(Asset *asset, u64 bytes) {
    bytes = std::min(bytes, asset->charged);
    kam::budget_release(budget_of(*asset->ctx), bytes);
    asset->charged -= bytes;
}

// What uploading a scene's first model holds: its copies (meshes, vertex animations, keyframes,
// the skeleton) and its transformed vertices for as long as the model lives, and the staging
// list until the upload ends. Its region of the model buffer is charged with the buffer's growth.
struct Upload_Cost {
    u64 held = 0;
    u64 staging = 0;
    u64 staged = 0;  // the vertices of the staging list
};
// How many frames of a cached vertex animation hold lists of their own (frames that share
// their lists are held once).
usize distinct_frames(const FBX_Vertex_Animation &anim) {
    std::set<Frame_Lists> distinct;
    for (const FBX_Vertices &frame : kam::span_of(anim.frames)) distinct.insert(lists_of(frame));
    return distinct.size();
}
// What the copy of an animation record holds: its frames, or the take the reader samples.
u64 keyframe_held_bytes(const FBX_Keyframe_Animation &k) {
    u64 bytes = sizeof(Keyframe_Animation) + k.frames.count * sizeof(FBX_Transform);
    kam::FBX_Take_Info take;
    if (::FBX_Take *t = k.frames.count == 0 ? kam::fbx_take_open(k, &take) : nullptr) {
        bytes += take.bytes;
        kam::fbx_take_close(t);
    }
    return bytes;
}

Upload_Cost upload_cost(const FBX_Model &source) {
    Upload_Cost c;
    for (const FBX_Mesh &in : kam::span_of(source.meshes)) {
        const u64 length = in.indices.count != 0 ? in.indices.count : (in.vertices ? in.vertices->positions.count : 0);
        const bool animated = in.vertex_animations.count != 0;
        c.staged += length * (animated ? 3 : 1);
        c.staging += length * u64(model_vertex_bytes) * (animated ? 3 : 1);
        // The mesh, its name, its transformed vertices and its row of the transform table.
        c.held += sizeof(Mesh) + in.name.count + length * u64(transformed_vertex_bytes) + sizeof(Mesh_Transform);
        for (const FBX_Vertex_Animation &anim : kam::span_of(in.vertex_animations)) {
            // A take holds one list of attributes, the two frames made last and one frame's
            // positions; its sources and reach are read once, at the upload.
            kam::FBX_Take_Info take;
            if (::FBX_Take *t = anim.frames.count == 0 ? kam::fbx_take_open(anim, &take) : nullptr) {
                kam::fbx_take_close(t);
                c.held += sizeof(Vertex_Animation) + take.bytes + 3 * length * u64(model_vertex_bytes) +
                          length * sizeof(FBX_Vector);
                c.staging += length * (sizeof(u32) + 2 * sizeof(FBX_Vector));
                continue;
            }
            c.held += sizeof(Vertex_Animation) + anim.frames.count * sizeof(u32) +
                      distinct_frames(anim) * length * u64(model_vertex_bytes);
        }
        for (const FBX_Keyframe_Animation &k : kam::span_of(in.keyframe_animations)) c.held += keyframe_held_bytes(k);
    }
    if (source.skeleton) {
        for (const kam::FBX_Bone &bone : kam::span_of(source.skeleton->bones))
            c.held += sizeof(Bone) + bone.name.count + sizeof(Mat4) + sizeof(std::array<f32, 4>);
        for (const FBX_Keyframe_Animation &k : kam::span_of(source.skeleton->animations)) c.held += keyframe_held_bytes(k);
        // The two frames of bone matrices made when asked.
        c.held += 4 * source.skeleton->bones.count * sizeof(Mat4);
    }
    return c;
}

const FBX_Animation *selected_stack(const Asset &asset) {
    if (asset.curr_anim_index < 0 || asset.animations.empty()) return nullptr;
    return &asset.animations[usize(std::min<i64>(asset.curr_anim_index, i64(asset.animations.size()) - 1))];
}


// The host's stop, asked as an upload goes: a model of millions of corners takes seconds to
// stage. It counts the items done and asks once per upload_stop_items of them.
struct Upload_Stop {
    bool (*stop_requested)() = nullptr;
    u64 unasked = 0;
    bool stopped = false;
};
constexpr u64 upload_stop_items = 1 << 16;
bool upload_stop_due(Upload_Stop *s, u64 items = 1) {
    s->unasked += items;
    if (s->stopped || s->unasked < upload_stop_items) return s->stopped;
    s->unasked = 0;
    return s->stopped = s->stop_requested && s->stop_requested();
}

// A vertex take's copy: the attributes of its corners' sources, and a frame made when asked.
// Its bounds cover each corner's reach over every frame. A take of other corners than the mesh
// has (not made by the reader) leaves the animation without frames.
void upload_vertex_take(const std::shared_ptr<::FBX_Take> &take, const kam::FBX_Take_Info &info,
                        const FBX_Vertices &vertices, bool skinned, usize L, const Mat4 &global, AABB *bounds,
                        Vertex_Animation *out) {
    if (info.width != L || L == 0) return;
    std::vector<u32> sources(L);
    std::vector<FBX_Vector> lo(L), hi(L);
    if (!kam::fbx_take_sources(take.get(), sources) || !kam::fbx_take_reach(take.get(), lo, hi)) return;
    out->vertices.resize(L);
    for (usize j = 0; j < L; ++j) {
        out->vertices[j] = vertex_at(vertices, sources[j], skinned);
        for (usize k = 0; k < 8; ++k)
            widen(bounds, global, {(k & 1 ? hi : lo)[j].v[0], (k & 2 ? hi : lo)[j].v[1], (k & 4 ? hi : lo)[j].v[2], 1});
    }
    out->made.resize(2 * L);
    out->positions.resize(L);
    out->n_frames = i64(info.frames);
    out->sample = [take](u64 frame, std::span<FBX_Vector> positions) {
        return kam::fbx_take_sample(take.get(), frame, positions);
    };
}

// Frame `frame` (clamped to the animation's frames) of a vertex animation of L vertices; null
// when its take could not make it.
const Model_Vertex *vertex_frame(Vertex_Animation *anim, i64 frame, usize L) {
    const usize f = usize(std::clamp<i64>(frame, 0, anim->n_frames - 1));
    if (!anim->sample) return anim->vertices.data() + usize(anim->frames[f]) * L;
    for (usize h = 0; h < 2; ++h)
        if (anim->made_frames[h] == i64(f)) {
            anim->made_last = h;
            return anim->made.data() + h * L;
        }
    // The other half keeps the frame asked before, the one this step blends with.
    const usize h = 1 - anim->made_last;
    anim->made_frames[h] = -1;
    if (!anim->sample(f, anim->positions)) return nullptr;
    Model_Vertex *out = anim->made.data() + h * L;
    for (usize j = 0; j < L; ++j) {
        out[j] = anim->vertices[j];
        out[j].position = anim->positions[j].v;
    }
    anim->made_frames[h] = i64(f);
    anim->made_last = h;
    return out;
}

void bind_range(u32 binding, u32 buffer, i64 offset, i64 bytes) {
    gl::api.BindBufferRange(GL_SHADER_STORAGE_BUFFER, binding, buffer, GLintptr(offset), GLsizeiptr(bytes));
}

}  // namespace

// --- arena ---

bool arena_push(Arena *arena, Arena_Region region) {
    std::vector<Arena_Region> &list = arena->regions;
    if (list.size() == list.capacity()) list.reserve(list.capacity() * 2 + 8);
    const usize before = list.size();
    list.push_back(region);
    return list.size() > before;
}

u64 arena_allocate(Arena *arena, u64 size) {
    std::vector<Arena_Region> &list = arena->regions;
    for (usize i = 0; i < list.size(); ++i) {
        Arena_Region &r = list[i];
        if (!r.free || r.size < size) continue;
        r.free = 0;
        if (r.size > size) {
            const Arena_Region rest{r.offset + size, r.size - size, 1};
            r.size = size;
            list.insert(list.begin() + std::ptrdiff_t(i + 1), rest);
        }
        return list[i].offset;
    }
    const u64 offset = list.empty() ? 0 : list.back().offset + list.back().size;
    const bool grew = arena_push(arena, Arena_Region{offset, size, 0});
    CORE_ASSERT(grew, "the model arena's region list grows");
    return offset;
}

void arena_free(Arena *arena, u64 offset) {
    std::vector<Arena_Region> &list = arena->regions;
    auto it = std::lower_bound(list.begin(), list.end(), offset,
                               [](const Arena_Region &r, u64 o) { return r.offset < o; });
    CORE_ASSERT(it != list.end() && it->offset == offset && !it->free, "arena_free of a region in use");
    usize i = usize(it - list.begin());
    list[i].free = 1;
    while (i > 0 && list[i - 1].free) {
        list[i - 1].size += list[i].size;
        list.erase(list.begin() + std::ptrdiff_t(i));
        --i;
    }
    if (i + 1 < list.size() && list[i + 1].free) {
        list[i + 1].offset = list[i].offset;
        list[i + 1].size += list[i].size;
        list.erase(list.begin() + std::ptrdiff_t(i));
    }
}

void arena_fini(Arena *arena) {
    arena->regions.clear();
    arena->regions.shrink_to_fit();
}

void layout_transformed_vertices(Simulation_Context *sim) {
    i64 total = 0;
    for (Model *model : sim->models) {
        if (!model) continue;
        model->transformed_vertices_offset = total;
        total += model->vertices_transformed;
    }
    const i64 bytes = round_up_256(total * transformed_vertex_bytes);
    if (bytes == sim->ssbo_transformed_vertices_size) return;
    if (sim->ssbo_transformed_vertices != 0) gl::api.DeleteBuffers(1, &sim->ssbo_transformed_vertices);
    sim->ssbo_transformed_vertices = make_cleared_dynamic_buffer(bytes);
    sim->ssbo_transformed_vertices_size = bytes;
}

// --- assets ---

namespace {

// A new asset in entry `slot` of `assets` (which must be free), with a model in the first free
// model slot if there is one.
Asset *asset_create_at(Context *ctx, usize slot) {
    Simulation_Context &sim = ctx->sim_ctx;
    auto *asset = new Asset;
    sim.assets[slot] = asset;
    asset->ctx = ctx;
    asset->curr_anim_index = asset->prev_anim_index = -1;
    for (usize i = 0; i < sim.models.size(); ++i) {
        if (sim.models[i]) continue;
        auto *model = new Model;
        model->asset = asset;
        // Until the owner mirrors its transform the model stays where the file put it.
        model->curr_mat = model->prev_mat = mat4_identity();
        sim.models[i] = model;
        sim.voxelization_sizes[i] = {};
        asset->model_index = i64(i);
        break;
    }
    return asset;
}

usize free_asset_slot(Simulation_Context *sim) {
    auto slot = std::find(sim->assets.begin(), sim->assets.end(), nullptr);
    if (slot != sim->assets.end()) return usize(slot - sim->assets.begin());
    sim->assets.push_back(nullptr);
    return sim->assets.size() - 1;
}

}  // namespace

Asset *asset_create(Context *ctx) { return asset_create_at(ctx, free_asset_slot(&ctx->sim_ctx)); }

Asset *asset_reimport(Context *ctx, Asset *previous, std::string_view path) {
    Simulation_Context &sim = ctx->sim_ctx;
    // The new asset takes the entry of the one it replaces.
    auto old = previous ? std::find(sim.assets.begin(), sim.assets.end(), previous) : sim.assets.end();
    usize slot = 0;
    if (old != sim.assets.end()) {
        slot = usize(old - sim.assets.begin());
        asset_unimport(previous);
    } else {
        asset_unimport(previous);
        slot = free_asset_slot(&sim);
    }
    Asset *asset = asset_create_at(ctx, slot);
    const u64 flags = asset->model_index >= 0 ? asset_read_flags_model : asset_read_flags_no_model;
    const std::string_view reader = path.ends_with(".obj") ? "OBJ" : "";
    if (ctx->kam_ctx)
        asset->resource = kam::read_request(ctx->kam_ctx, kam::Read{std::string(path)}, kam::Model_Kind::SCENE, flags, reader,
                                            kio::Cache_Policy{4096, 256});
    return asset;
}

bool asset_poll_read(Asset *asset) {
    if (!asset || !asset->resource) return false;
    if (kts::atomic_load(&kam::resource_future(asset->resource)->status) == kam::Status::PENDING) return false;
    // The read has ended: its status and model are final, so these do not wait.
    const kam::Status status = kam::resource_wait_status(asset->resource);
    const FBX_Scene *scene = kam::resource_scene(asset->resource);
    bool uploaded = false;
    if (status == kam::Status::COMPLETED && scene) {
        uploaded = asset_upload_scene(asset, *scene, &asset->failure);
    } else {
        asset->failure = std::string(kam::resource_failure_reason(asset->resource));
    }
    kam::dispose(asset->resource);
    asset->resource = nullptr;
    return uploaded;
}

void animations_upload(Asset *asset, const FBX_Scene &scene) {
    asset->animations.clear();
    asset->animation_names.clear();
    for (const FBX_Animation &in : kam::span_of(scene.animations)) {
        FBX_Animation stack = in;
        stack.name = {};
        stack.padding = {};
        asset->animations.push_back(stack);
        asset->animation_names.emplace_back(kam::string_of(in.name));
    }
}

namespace {
// Why an upload the host's stop ended left nothing: no refusal of the budget or the machine.
constexpr std::string_view upload_stopped_words = "its upload was stopped";
}  // namespace

bool model_upload(Asset *asset, const FBX_Scene &scene, std::string *refusal) {
    if (asset->model_index < 0) return true;
    Simulation_Context *sim = &asset->ctx->sim_ctx;
    if (scene.models.count == 0 || !scene.models.data) {
        release_model_slot(sim, asset);
        return true;
    }
    Model *model = sim->models[usize(asset->model_index)];
    const FBX_Model &source = scene.models.data[0];
    // What the copies and the staging list take is charged before any is made.
    const Upload_Cost cost = upload_cost(source);
    std::string why;
    if (!asset_charge(asset, cost.held + cost.staging, &why)) {
        release_model_slot(sim, asset);
        layout_transformed_vertices(sim);
        if (refusal) *refusal = core::format("its model's copies and transformed vertices need %v", why);
        return false;
    }
    const std::span<const FBX_Mesh> meshes = kam::span_of(source.meshes);
    static const FBX_Vertices no_vertices{};
    constexpr f32 big = std::numeric_limits<f32>::max();
    AABB bounds{{big, big, big}, {-big, -big, -big}};
    // The lists are made as long as they were charged for at once: grown a piece at a time, a
    // vector takes up to twice its length, and three times while it moves.
    std::vector<Model_Vertex> staging;
    staging.reserve(usize(cost.staged));
    i64 transformed = 0;
    // A stop leaves nothing of the model, as a refusal does.
    Upload_Stop stop{asset->ctx->stop_requested};
    const auto stopped = [&] {
        release_model_slot(sim, asset);
        layout_transformed_vertices(sim);
        asset_uncharge(asset, cost.held + cost.staging);
        if (refusal) *refusal = std::string(upload_stopped_words);
        return false;
    };

    model->meshes.assign(meshes.size(), Mesh{});
    model->transform_table.reserve(meshes.size());
    for (usize m = 0; m < meshes.size(); ++m) {
        if (upload_stop_due(&stop, upload_stop_items)) return stopped();
        const FBX_Mesh &in = meshes[m];
        const FBX_Vertices &vertices = in.vertices ? *in.vertices : no_vertices;
        const bool skinned = in.skinned != 0;
        Mesh &mesh = model->meshes[m];
        mesh.id = m;
        mesh.name = kam::string_of(in.name);
        mesh.global_transform = fbx_transform_to_matrix(in.transform);
        // The mesh starts where the file puts it, so its first frame has no velocity.
        mesh.curr_mat = mesh.prev_mat = mesh.global_transform;
        mesh.skinned = skinned;
        mesh.curr_offset = mesh.prev_offset = mesh.temp_offset = i64(staging.size());
        mesh.transformed_vertices_offset = transformed;
        // An index past what the file holds would read beyond the vertex list here, or beyond
        // the bone matrices on the GPU: such a mesh keeps its place but no vertices.
        const usize bone_count = source.skeleton ? source.skeleton->bones.count : 0;
        if (const std::string fault = mesh_index_fault(in, bone_count); !fault.empty()) {
            core::log_error("Mesh %q: %s; the mesh is left out", mesh.name, fault);
            continue;
        }
        mesh.vertex_anim = in.vertex_animations.count != 0;
        for (const FBX_Vector &p : kam::span_of(vertices.positions)) widen(&bounds, mesh.global_transform, p.v);
        const usize count = vertices.positions.count;
        if (in.indices.count != 0) {
            for (u32 index : kam::span_of(in.indices)) {
                if (upload_stop_due(&stop)) return stopped();
                staging.push_back(vertex_at(vertices, index, skinned));
            }
        } else {
            for (usize i = 0; i < count; ++i) {
                if (upload_stop_due(&stop)) return stopped();
                staging.push_back(vertex_at(vertices, i, skinned));
            }
        }
        mesh.length = i64(staging.size()) - mesh.curr_offset;
        transformed += mesh.length;

        if (mesh.vertex_anim) {
            const usize L = usize(mesh.length);
            staging.resize(staging.size() + 2 * L);
            mesh.prev_offset = mesh.curr_offset + mesh.length;
            mesh.temp_offset = mesh.curr_offset + 2 * mesh.length;
            std::copy_n(staging.begin() + mesh.curr_offset, L, staging.begin() + mesh.prev_offset);
            for (const FBX_Vertex_Animation &anim : kam::span_of(in.vertex_animations)) {
                const std::span<const FBX_Vertices> frames = kam::span_of(anim.frames);
                Vertex_Animation out;
                out.id = anim.id;
                kam::FBX_Take_Info info;
                if (::FBX_Take *take = frames.empty() ? kam::fbx_take_open(anim, &info) : nullptr) {
                    std::shared_ptr<::FBX_Take> held(take, kam::fbx_take_close);
                    upload_vertex_take(held, info, vertices, skinned, L, mesh.global_transform, &bounds, &out);
                    mesh.vertex_animations.push_back(std::move(out));
                    continue;
                }
                out.n_frames = i64(frames.size());
                out.frames.resize(frames.size());
                // Frames that share their lists (the logical samples of one stored sample) are
                // held once: a file may declare millions of them. The first frame of each list
                // is found first, so that the held vertices are made as long as they were
                // charged for at once.
                std::map<Frame_Lists, u32> held;
                std::vector<usize> firsts;
                for (usize f = 0; f < frames.size(); ++f) {
                    if (upload_stop_due(&stop)) return stopped();
                    const auto [at, fresh] = held.try_emplace(lists_of(frames[f]), u32(held.size()));
                    out.frames[f] = at->second;
                    if (fresh) firsts.push_back(f);
                }
                out.vertices.resize(firsts.size() * L);
                for (usize k = 0; k < firsts.size(); ++k) {
                    if (upload_stop_due(&stop, L)) return stopped();
                    const FBX_Vertices &frame = frames[firsts[k]];
                    const usize base = k * L;
                    const usize n = std::min<usize>(L, frame.positions.count);
                    for (usize j = 0; j < n; ++j) {
                        out.vertices[base + j] = vertex_at(frame, j, skinned);
                        widen(&bounds, mesh.global_transform, frame.positions.data[j].v);
                    }
                    // A short frame repeats its last vertex; an empty one stays zero.
                    for (usize j = n; n > 0 && j < L; ++j) out.vertices[base + j] = out.vertices[base + n - 1];
                }
                mesh.vertex_animations.push_back(std::move(out));
            }
        } else {
            mesh.prev_offset = mesh.temp_offset = mesh.curr_offset;
        }
        mesh.keyframe_animations = copy_fbx_keyframe_animations(in.keyframe_animations);
    }

    if (staging.empty()) {
        release_model_slot(sim, asset);
        layout_transformed_vertices(sim);
        asset_uncharge(asset, cost.held + cost.staging);
        return true;
    }
    model->vertices = i64(staging.size());
    model->vertices_transformed = transformed;
    model->bounds = bounds;
    if (source.skeleton && source.skeleton->bones.count != 0) {
        const FBX_Skeleton &skeleton = *source.skeleton;
        const std::span<const kam::FBX_Bone> bones = kam::span_of(skeleton.bones);
        for (usize b = 0; b < bones.size(); ++b) {
            const kam::FBX_Bone &in = bones[b];
            model->bones.push_back(Bone{b, std::string(kam::string_of(in.name)), fbx_transform_to_matrix(in.inv_bind_pose),
                                        fbx_transform_to_matrix(in.global_transform)});
        }
        model->bone_matrices.assign(bones.size(), mat4_identity());
        model->bone_masks.assign(bones.size(), {});
        model->skeleton_animations = copy_fbx_keyframe_animations(skeleton.animations);
    }

    const i64 bone_count = i64(model->bones.size());
    const i64 V = round_up_256(model->vertices * model_vertex_bytes);
    const i64 B = round_up_256(bone_count * 64);
    const i64 M = round_up_256(bone_count * 16);
    const i64 T = i64(model->meshes.size()) * i64(sizeof(Mesh_Transform));
    const i64 size = V + 2 * B + M + T;
    const u64 offset = arena_allocate(&sim->model_arena, u64(size));
    const bool grows = i64(offset) + size >= sim->ssbo_model_size;
    const i64 grown = grows ? grown_model_buffer_size(*sim, i64(offset) + size) : 0;
    const auto refused = [&](std::string words) {
        arena_free(&sim->model_arena, offset);
        release_model_slot(sim, asset);
        layout_transformed_vertices(sim);
        asset_uncharge(asset, cost.held + cost.staging);
        if (refusal) *refusal = std::move(words);
        return false;
    };
    kam::Memory_Budget *budget = budget_of(*asset->ctx);
    // The grown buffer is charged while it lives, and the old one while both do.
    if (grows && !kam::budget_charge(budget, u64(grown), &why)) {
        // The charge's words give the size: "... grow to 268.4 MB (268435456 bytes), more than ...".
        return refused(core::format("its model needs the model buffer to grow to %v", why));
    }
    // What the driver makes for the model is held to the machine before any of it is made.
    const Volume_Size_Inputs in = volume_size_inputs(*sim, models_uploaded(*sim));
    const i64 storage = model_storage_bytes(*sim, usize(asset->model_index), grown);
    const std::string subject = core::format("the imported model of %v vertices at the %v x %v x %v grid",
                                             model->vertices, in.num_voxels[0], in.num_voxels[1], in.num_voxels[2]);
    if (!storage_fits(asset->ctx, storage, subject, &why)) {
        if (grows) kam::budget_release(budget, u64(grown));
        return refused(core::format("its model needs %v", why));
    }
    layout_transformed_vertices(sim);
    if (grows) {
        // The first buffer is the context's own: only what grew past it stays charged.
        const i64 old_size = sim->ssbo_model_size;
        const i64 first = old_size - sim->ssbo_model_charged;
        grow_model_buffer(sim, i64(offset) + size, offset);
        kam::budget_release(budget, u64(old_size));
        sim->ssbo_model_charged = grown - first;
    }
    (void)storage_made(asset->ctx, subject);
    model->vertices_offset = i64(offset);
    model->bones_curr_offset = i64(offset) + V;
    model->bones_prev_offset = i64(offset) + V + B;
    model->bones_mask_offset = i64(offset) + V + 2 * B;
    model->transform_table_offset = i64(offset) + V + 2 * B + M;
    gl::api.NamedBufferSubData(sim->ssbo_model, GLintptr(offset), GLsizeiptr(model->vertices * model_vertex_bytes),
                               staging.data());
    model->uploaded = true;
    sim->model_uploads += 1;
    staging = {};
    asset_uncharge(asset, cost.staging);
    return true;
}

bool camera_upload(Asset *asset, const FBX_Scene &scene, std::string *refusal) {
    asset->cameras.clear();
    u64 bytes = 0;
    for (const FBX_Camera &in : kam::span_of(scene.cameras)) {
        bytes += sizeof(Animated_Camera) + in.name.count;
        for (const FBX_Keyframe_Animation &k : kam::span_of(in.animations)) bytes += keyframe_held_bytes(k);
    }
    std::string why;
    if (!asset_charge(asset, bytes, &why)) {
        if (refusal) *refusal = core::format("its cameras' copies need %v", why);
        return false;
    }
    for (const FBX_Camera &in : kam::span_of(scene.cameras)) {
        Animated_Camera camera;
        camera.name = kam::string_of(in.name);
        camera.film_dimensions = in.film_dimensions;
        camera.global_transform = in.global_transform;
        camera.fov = in.fov;
        camera.near_plane = in.near_plane;
        camera.far_plane = in.far_plane;
        camera.animations = copy_fbx_keyframe_animations(in.animations);
        asset->cameras.push_back(std::move(camera));
    }
    return true;
}

bool asset_upload_scene(Asset *asset, const FBX_Scene &scene, std::string *refusal) {
    std::string why;
    bool ok = false;
    try {
        animations_upload(asset, scene);
        ok = model_upload(asset, scene, &why) && camera_upload(asset, scene, &why);
    } catch (const std::bad_alloc &) {
        why = "the system gave no more memory for its copies";
    }
    if (!ok) {
        // Nothing of the scene stays: the asset is released as after a failed read.
        release_asset_model(asset);
        asset->cameras.clear();
        asset->animations.clear();
        asset->animation_names.clear();
        asset_uncharge(asset, asset->charged);
        // The frames would go without the model or the cameras: the host takes this as any
        // storage the simulation could not have (take_storage_refusal).
        if (why != upload_stopped_words)
            note_storage_refusal(asset->ctx, core::format("an imported scene is refused: %v", why));
        if (refusal) *refusal = why;
        return false;
    }
    asset->uploaded = true;
    return true;
}

void mesh_fini(Mesh *mesh) {
    mesh->name = {};
    mesh->keyframe_animations = {};
    mesh->vertex_animations = {};
}

std::vector<Keyframe_Animation> copy_fbx_keyframe_animations(kam::FBX_View<FBX_Keyframe_Animation> list) {
    std::vector<Keyframe_Animation> out;
    for (const FBX_Keyframe_Animation &anim : kam::span_of(list)) {
        const std::span<const FBX_Transform> frames = kam::span_of(anim.frames);
        Keyframe_Animation copy{anim.id, std::vector<FBX_Transform>(frames.begin(), frames.end())};
        // A take the reader samples when asked: the copy holds the sampler, which outlives the scene.
        kam::FBX_Take_Info info;
        if (::FBX_Take *take = frames.empty() ? kam::fbx_take_open(anim, &info) : nullptr) {
            std::shared_ptr<::FBX_Take> held(take, kam::fbx_take_close);
            copy.sample = [held](u64 frame, std::span<FBX_Transform> into) {
                return kam::fbx_take_sample(held.get(), frame, into);
            };
            copy.sampled_frames = info.frames;
        }
        out.push_back(std::move(copy));
    }
    return out;
}

void asset_unimport(Asset *asset) {
    if (!asset) return;
    Simulation_Context *sim = &asset->ctx->sim_ctx;
    release_asset_model(asset);
    kam::dispose(asset->resource);
    asset->resource = nullptr;
    asset_uncharge(asset, asset->charged);
    auto slot = std::find(sim->assets.begin(), sim->assets.end(), asset);
    if (slot != sim->assets.end()) *slot = nullptr;
    delete asset;
}

void models_fini(Context *ctx) {
    for (Asset *asset : std::vector<Asset *>(ctx->sim_ctx.assets)) asset_unimport(asset);
    ctx->sim_ctx.assets.clear();
    arena_fini(&ctx->sim_ctx.model_arena);
    kam::budget_release(budget_of(*ctx), u64(ctx->sim_ctx.ssbo_model_charged));
    ctx->sim_ctx.ssbo_model_charged = 0;
}

std::array<bool, 4> models_uploaded(const Simulation_Context &sim) {
    std::array<bool, 4> out{};
    for (usize i = 0; i < 4; ++i) out[i] = sim.models[i] && sim.models[i]->uploaded;
    return out;
}

void models_set_mats_swapped(Simulation_Context *sim) {
    for (Model *model : sim->models) {
        if (!model) continue;
        for (Mesh &mesh : model->meshes) mesh.mats_swapped = true;
    }
}

// --- animation selection ---

namespace {

i64 clamp_selection(const Asset &asset, i64 index) {
    if (index < 0 || asset.animations.empty()) return -1;
    return std::min<i64>(index, i64(asset.animations.size()) - 1);
}

Model *asset_model(const Asset &asset) {
    if (asset.model_index < 0) return nullptr;
    Model *model = asset.ctx->sim_ctx.models[usize(asset.model_index)];
    return model && model->uploaded ? model : nullptr;
}

}  // namespace

void asset_update_skeletal_animations(Asset *asset, i64 index) {
    Model *model = asset_model(*asset);
    if (!model) return;
    const i64 s = clamp_selection(*asset, index);
    model->skeleton_take = -1;
    model->skeleton_frames = 0;
    for (Bone_Frame &f : model->bone_frames) f.frame = -1;
    if (s < 0) return;
    // The frames are made when they are asked for (model_bone_frame), two at a time: whatever
    // its length, a take costs its keys and two frames of bone matrices, charged at the upload.
    for (usize k = 0; k < model->skeleton_animations.size(); ++k) {
        const Keyframe_Animation &anim = model->skeleton_animations[k];
        if (anim.id != u64(s)) continue;
        model->skeleton_take = i64(k);
        model->skeleton_frames = i64(keyframe_frame_count(anim, model->bones.size()));
        if (model->skeleton_frames == 0) model->skeleton_take = -1;
        return;
    }
}

void asset_update_keyframe_animations(Asset *asset, i64 index) {
    const i64 s = clamp_selection(*asset, index);
    // A camera's frames are made when the camera node asks for them (keyframe_frame).
    for (Animated_Camera &camera : asset->cameras) {
        camera.selected = -1;
        camera.selected_frames = 0;
        for (usize k = 0; s >= 0 && k < camera.animations.size(); ++k) {
            if (camera.animations[k].id != u64(s)) continue;
            const i64 frames = i64(keyframe_frame_count(camera.animations[k], 2));
            if (frames > 0) {
                camera.selected = i64(k);
                camera.selected_frames = frames;
            }
            break;
        }
    }
}

void asset_select_animation(Asset *asset, i64 index) {
    const i64 s = clamp_selection(*asset, index);
    asset_update_skeletal_animations(asset, s);
    Model *model = asset_model(*asset);
    if (model) {
        for (Mesh &mesh : model->meshes) {
            mesh.keyframe_anim_index = -1;
            for (usize k = 0; s >= 0 && k < mesh.keyframe_animations.size(); ++k)
                if (mesh.keyframe_animations[k].id == u64(s)) {
                    mesh.keyframe_anim_index = i64(k);
                    break;
                }
        }
    }
    asset_update_keyframe_animations(asset, s);
    if (model) {
        for (Mesh &mesh : model->meshes) {
            mesh.vertex_anim_index = -1;
            for (usize k = 0; s >= 0 && k < mesh.vertex_animations.size(); ++k)
                if (mesh.vertex_animations[k].id == u64(s)) {
                    mesh.vertex_anim_index = i64(k);
                    break;
                }
        }
    }
}

// --- per-frame GPU work ---

void do_update_animations(Context *ctx, f64 time) {
    Simulation_Context &sim = ctx->sim_ctx;
    for (Model *model : sim.models) {
        if (!model || !model->uploaded) continue;
        i64 current = 0, next = 0;
        const f32 t = animation_frame_at_time(time, model->loop_animation, model->override_fps, model->frame_rate,
                                              model->frame_offset, model->duration_offset,
                                              model->asset ? selected_stack(*model->asset) : nullptr, &current,
                                              &next);

        // Mesh matrices.
        for (Mesh &mesh : model->meshes) {
            mesh.prev_mat = mesh.curr_mat;
            mesh.curr_mat = mesh.global_transform;
            if (mesh.keyframe_anim_index < 0 || mesh.keyframe_anim_index >= i64(mesh.keyframe_animations.size()))
                continue;
            FBX_Transform blended;
            if (!keyframe_blend(mesh.keyframe_animations[usize(mesh.keyframe_anim_index)], current, next, t, &blended))
                continue;
            mesh.curr_mat = fbx_transform_to_matrix(blended);
            if (!mesh.mats_swapped) mesh.prev_mat = mesh.curr_mat;
            mesh.mats_swapped = true;
        }

        // Bone matrices.
        const i64 bones = i64(model->bones.size());
        const Bone_Frame *fa = bones > 0 ? model_bone_frame(*model, current) : nullptr;
        const Bone_Frame *fb = fa ? model_bone_frame(*model, next) : nullptr;
        if (fa && fb) {
            const Gpu_Section section("Animation: Update Bone Matrices");
            for (i64 k = 0; k < bones; ++k) {
                const Mat4 &ma = fa->tracks[usize(k)];
                const Mat4 &mb = fb->tracks[usize(k)];
                for (usize e = 0; e < 16; ++e) model->bone_matrices[usize(k)][e] = (1 - t) * ma[e] + t * mb[e];
            }
            std::swap(model->bones_curr_offset, model->bones_prev_offset);
            const GLsizeiptr bytes = GLsizeiptr(bones * 64);
            if (!model->bones_swapped)
                gl::api.NamedBufferSubData(sim.ssbo_model, GLintptr(model->bones_prev_offset), bytes,
                                           model->bone_matrices.data());
            model->bones_swapped = true;
            gl::api.NamedBufferSubData(sim.ssbo_model, GLintptr(model->bones_curr_offset), bytes,
                                       model->bone_matrices.data());
        }

        // Vertex caches.
        for (Mesh &mesh : model->meshes) {
            if (!mesh.vertex_anim || mesh.vertex_anim_index < 0 ||
                mesh.vertex_anim_index >= i64(mesh.vertex_animations.size()))
                continue;
            Vertex_Animation &anim = mesh.vertex_animations[usize(mesh.vertex_anim_index)];
            if (anim.n_frames < 1 || mesh.length == 0) continue;
            const Gpu_Section section("Animation: Blend Vertex Cache");
            const i64 L = mesh.length;
            const Model_Vertex *fa = vertex_frame(&anim, current, usize(L));
            const Model_Vertex *fb = fa ? vertex_frame(&anim, next, usize(L)) : nullptr;
            if (!fa || !fb) continue;
            std::swap(mesh.curr_offset, mesh.prev_offset);
            const i64 curr_byte = model->vertices_offset + mesh.curr_offset * model_vertex_bytes;
            const i64 temp_byte = model->vertices_offset + mesh.temp_offset * model_vertex_bytes;
            const i64 range = L * model_vertex_bytes;
            gl::api.NamedBufferSubData(sim.ssbo_model, GLintptr(curr_byte), GLsizeiptr(range), fa);
            gl::api.NamedBufferSubData(sim.ssbo_model, GLintptr(temp_byte), GLsizeiptr(range), fb);
            const Program_Type program = Program_Type::Animation_Blend_Vertex_Cache;
            bind_range(0, sim.ssbo_model, curr_byte, range);
            bind_range(1, sim.ssbo_model, temp_byte, range);
            set_uniform_uint(ctx, program, "n_verts", u32(L));
            set_uniform_float(ctx, program, "subframe", t);
            gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
            dispatch_compute(ctx, program, u32(L), 1, 1);
            // The copy below reads what the shader wrote.
            gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT |
                                  GL_SHADER_STORAGE_BARRIER_BIT);
            if (!mesh.vertices_swapped)
                gl::api.CopyNamedBufferSubData(sim.ssbo_model, sim.ssbo_model, GLintptr(curr_byte),
                                               GLintptr(model->vertices_offset + mesh.prev_offset * model_vertex_bytes),
                                               GLsizeiptr(range));
            mesh.vertices_swapped = true;
        }
    }
}

std::vector<Transform_Dispatch> fill_transform_table(Model *model, bool stepping, usize rows_per_dispatch) {
    rows_per_dispatch = std::max<usize>(rows_per_dispatch, 1);
    const bool posed = model->skeleton_take >= 0 && !model->bones.empty();
    const Mat4 &P = stepping ? model->prev_mat : model->curr_mat;
    // A skinned mesh of a posed model is placed by its bones: only the model's matrices apply.
    const Mat4 posed_normal = mat4_transpose(mat4_inverse(model->curr_mat));
    std::vector<Mesh_Transform> &table = model->transform_table;
    table.clear();
    std::vector<Transform_Dispatch> dispatches;
    for (const bool animated : {false, true}) {
        if (animated && !posed) break;
        // Mesh ids rise with the list: one cursor per mask walks its entries beside the meshes.
        std::array<std::map<u64, bool>::const_iterator, 4> at;
        for (usize k = 0; k < 4; ++k) at[k] = model->masks[k].meshes.begin();
        for (const Mesh &mesh : model->meshes) {
            if (mesh.length == 0 || (mesh.skinned && posed) != animated) continue;
            Mesh_Transform row;
            for (usize k = 0; k < 4; ++k) {
                const Model_Mask &mask = model->masks[k];
                if (mask.mode == Model_Mask_Mode::Bones) {
                    row.mesh_mask[k] = mesh.skinned ? 1.0f : 0.0f;
                    continue;
                }
                auto &it = at[k];
                while (it != mask.meshes.end() && it->first < mesh.id) ++it;
                row.mesh_mask[k] = it != mask.meshes.end() && it->first == mesh.id && it->second ? 1.0f : 0.0f;
            }
            // A dispatch's invocations are numbered in 32 bits.
            const u64 length = u64(mesh.length);
            if (dispatches.empty() || dispatches.back().animated != animated ||
                dispatches.back().rows == rows_per_dispatch ||
                dispatches.back().vertices + length > std::numeric_limits<u32>::max())
                dispatches.push_back(Transform_Dispatch{animated, table.size(), 0, 0});
            Transform_Dispatch &d = dispatches.back();
            row.curr_model_matrix = animated ? model->curr_mat : mat4_mul(model->curr_mat, mesh.curr_mat);
            row.prev_model_matrix = animated ? P : mat4_mul(P, mesh.prev_mat);
            row.normal_matrix = animated ? posed_normal : mat4_transpose(mat4_inverse(row.curr_model_matrix));
            row.ranges = {u32(mesh.curr_offset), u32(stepping ? mesh.prev_offset : mesh.curr_offset),
                          u32(model->transformed_vertices_offset + mesh.transformed_vertices_offset), u32(d.vertices)};
            table.push_back(row);
            d.rows += 1;
            d.vertices += length;
        }
    }
    return dispatches;
}

void do_transform_models(Context *ctx, f64 time) {
    (void)time;
    Simulation_Context &sim = ctx->sim_ctx;
    const Gpu_Section section("Animation: Transform Vertices");
    for (usize slot = 0; slot < sim.models.size(); ++slot) {
        Model *model = sim.models[slot];
        if (!model || !model->uploaded) continue;
        const Gpu_Section model_section(core::format("Model %v", slot));
        const i64 bones = i64(model->bones.size());

        // Bone masks.
        if (bones > 0) {
            for (i64 b = 0; b < bones; ++b)
                for (usize k = 0; k < 4; ++k) {
                    const Model_Mask &mask = model->masks[k];
                    bool on = mask.mode != Model_Mask_Mode::Bones;
                    if (!on) {
                        auto it = mask.bones.find(u64(b));
                        on = it != mask.bones.end() && it->second;
                    }
                    model->bone_masks[usize(b)][k] = on ? 1.0f : 0.0f;
                }
            gl::api.NamedBufferSubData(sim.ssbo_model, GLintptr(model->bones_mask_offset), GLsizeiptr(bones * 16),
                                       model->bone_masks.data());
        }

        // The transform table, written whole before any dispatch reads it.
        const bool stepping = sim.simulation_time != 0;
        const std::vector<Transform_Dispatch> dispatches =
            fill_transform_table(model, stepping, ctx->transform_rows_per_dispatch);
        if (dispatches.empty()) continue;
        const std::vector<Mesh_Transform> &table = model->transform_table;
        constexpr i64 row_bytes = i64(sizeof(Mesh_Transform));
        gl::api.NamedBufferSubData(sim.ssbo_model, GLintptr(model->transform_table_offset),
                                   GLsizeiptr(i64(table.size()) * row_bytes), table.data());

        for (const Transform_Dispatch &d : dispatches) {
            const Program_Type program = d.animated ? Program_Type::Animation_Transform_Vertex_Animated
                                                    : Program_Type::Animation_Transform_Vertex_Static;
            std::array<f32, 4> color_mask{};
            for (usize k = 0; k < 4; ++k) {
                const Model_Mask &mask = model->masks[k];
                const std::array<bool, 4> &c = mask.colors;
                set_uniform_vec4(ctx, program, core::format("color_weight%d", k), c[0], c[1], c[2], c[3]);
                set_uniform_vec4(ctx, program, core::format("ref%d", k), mask.refs[0], mask.refs[1], mask.refs[2],
                                 mask.refs[3]);
                color_mask[k] = (c[0] || c[1] || c[2] || c[3]) ? 1.0f : 0.0f;
            }
            set_uniform_vec4(ctx, program, "color_mask", color_mask[0], color_mask[1], color_mask[2], color_mask[3]);

            bind_range(0, sim.ssbo_model, model->vertices_offset, model->vertices * model_vertex_bytes);
            gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, sim.ssbo_transformed_vertices);
            if (d.animated) {
                bind_range(2, sim.ssbo_model, model->bones_curr_offset, bones * 64);
                bind_range(3, sim.ssbo_model, model->bones_prev_offset, bones * 64);
                bind_range(4, sim.ssbo_model, model->bones_mask_offset, bones * 16);
            }
            bind_range(5, sim.ssbo_model, model->transform_table_offset + i64(d.first) * row_bytes,
                       i64(d.rows) * row_bytes);
            set_uniform_float(ctx, program, "to_voxel_scale", sim.voxel_size != 0 ? 1.0f / sim.voxel_size : 0.0f);
            set_uniform_uint(ctx, program, "row_count", u32(d.rows));
            set_uniform_uint(ctx, program, "vertex_count", u32(d.vertices));
            gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
            dispatch_compute_folded(ctx, program, d.vertices);
            // The voxelizer and the geometry render read the result as storage.
            gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
        }
    }
}

}  // namespace fumoraxy_simulator
