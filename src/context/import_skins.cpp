// Skins: each control point's bone influences and the skeleton their clusters make.
#include "context/context_internal.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <unordered_map>
#include <vector>

namespace context {

namespace {

// A control point's influences as they come: the four greatest kept in the order they came, and
// how many came. A fifth sends away the first of the smallest, as removing the smallest of all
// of them one at a time until four are left would.
struct Influences {
    std::array<i32, 4> bones{};
    std::array<f32, 4> weights{};
    u32 kept = 0;
    u64 seen = 0;
};

void add_influence(Influences *in, i32 bone, f32 weight) {
    ++in->seen;
    if (in->kept < 4) {
        in->bones[in->kept] = bone;
        in->weights[in->kept] = weight;
        ++in->kept;
        return;
    }
    u32 smallest = 0;
    for (u32 k = 1; k < 4; ++k)
        if (in->weights[k] < in->weights[smallest]) smallest = k;
    if (!(weight < in->weights[smallest])) {
        for (u32 k = smallest; k + 1 < 4; ++k) {
            in->bones[k] = in->bones[k + 1];
            in->weights[k] = in->weights[k + 1];
        }
        in->bones[3] = bone;
        in->weights[3] = weight;
    }
}

// The nearest skeleton node at or above `node` that no null node or the root comes before
// (*out null for none). Each node's answer is found once for the whole import and kept
// (Import_Context::skeleton_above), so the clusters of every skin below one deep chain walk it
// once between them; the nodes walked are counted to the stop. False when the stop was asked or
// the answers kept do not fit the budget (the import is then ended in words).
bool skeleton_node_at_or_above(Import_Context *ctx, const Object *node, const Object **out) {
    *out = nullptr;
    try {
        std::vector<const Object *> walked;
        const Object *found = nullptr;
        for (const Object *p = node; p && p != &ctx->scene->root; p = p->parent) {
            if (auto it = ctx->skeleton_above.find(p); it != ctx->skeleton_above.end()) {
                found = it->second;
                break;
            }
            walked.push_back(p);
            const Attribute_Type type =
                p->attributes.empty() ? Attribute_Type::Unknown : attribute_type(*p->attributes[0]);
            if (type == Attribute_Type::Null) break;
            if (type == Attribute_Type::Skeleton) {
                found = p;
                break;
            }
        }
        *out = found;
        if (walked.empty()) return true;
        if (import_stop_due(ctx, walked.size())) return false;
        // An entry of the map: its node, the key and value, and its share of the buckets.
        constexpr u64 entry_bytes = 4 * sizeof(void *) + sizeof(std::pair<const Object *, const Object *>);
        if (const u64 bytes = walked.size() * entry_bytes; !reserve_document_memory(ctx, bytes)) {
            FBX_REFUSE(ctx, "the skeleton's links above node \"%v\" need %v bytes (%v), %v", walked.front()->name,
                       bytes, core::byte_size_text(bytes), FBX_OVER_BUDGET);
            return false;
        }
        for (const Object *p : walked) ctx->skeleton_above.emplace(p, found);
        return true;
    } catch (const std::bad_alloc &) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
}

}  // namespace

bool rd_mesh_skinning_data(Import_Context *ctx, const Mesh &mesh, FBX_Model *model, FBX_Mesh *data,
                           Control_Point_Lists *lists) {
    constexpr usize max_influences = 4;
    const std::string mesh_name = name_text(tail_of(*data).name);
    const std::vector<Skin> skins = mesh_skins(*ctx->scene, mesh);
    if (skins.empty()) {
        if (ctx->options[Require_Elements]) {
            FBX_ERROR(ctx, "No skinning data found for mesh \"%s\"", mesh_name);
            return false;
        }
        return true;
    }
    if (skins.size() >= 2)
        FBX_WARNING(ctx, "More than one skin found in mesh \"%s\". Continuing but only using the first skin.", mesh_name);
    else
        FBX_INFO(ctx, "Reading skinning data for mesh \"%s\".", mesh_name);
    const Skin &skin = skins[0];
    if (skin.skinning_type == "DualQuaternion") {
        FBX_ERROR(ctx, "Unsupported: Dual Quaternion skinning in mesh \"%s\".", mesh_name);
        return false;
    }
    if (skin.skinning_type == "Blend")
        FBX_WARNING(ctx, "Unsupported: Blend skinning in mesh \"%s\". Continuing but treating as Linear skinning.",
                    mesh_name);
    FBX_Skeleton *skeleton = model_skeleton(*model, true);
    Owned_Array<FBX_Bone> &bones = tail_of(*skeleton).bones;
    const u64 base = bones.count;
    Vertices_Tail &vt = tail_of(tail_of(*data).vertices);
    const u64 vertex_count = vt.positions.count;
    // Every vertex of a control point takes the influences its control point is given, so they
    // are gathered per control point, each keeping its four greatest as they come.
    std::vector<Influences> influences;
    std::unordered_map<const Object *, i32> bone_of;
    // They and the vertices' bone lists are charged with the document, as the mesh's lists are.
    if (const u64 bytes = lists->size() * sizeof(Influences) + vertex_count * (sizeof(Weights) + sizeof(Bone_Indices));
        !reserve_document_memory(ctx, bytes)) {
        FBX_REFUSE(ctx, "the skin of mesh \"%v\" (%v vertices) needs %v bytes (%v), %v", mesh_name, vertex_count, bytes,
                   core::byte_size_text(bytes), FBX_OVER_BUDGET);
        return false;
    }
    try {
        influences.resize(lists->size());
        for (usize l = 0; l < skin.clusters.size(); ++l) {
            const Cluster &cluster = skin.clusters[l];
            if (import_stop_due(ctx, 1 + cluster.indices.size())) return false;
            if (!cluster.link) {
                FBX_ERROR(ctx, "No node is linked to cluster \"%s\"", cluster.object->name);
                return false;
            }
            if (cluster.link_mode == "Additive") {
                FBX_ERROR(ctx, "Unsupported link mode for joint \"%s\"", cluster.link->name);
                return false;
            }
            const u64 bone_index = base + l;
            assert(bone_index == bones.count && "each cluster appends exactly one bone");
            FBX_Bone *bone = append(&bones);
            std::string name;
            if (!bone || !make_unique_name(ctx, 2, cluster.link->name, &name) || !set_name(&tail_of(*bone).name, name))
                throw std::bad_alloc();
            bone->parent = -1;
            bone->inv_bind_pose = matrix_to_fbx_transform(mat4_mul(mat4_inverse(cluster.transform_link), cluster.transform));
            bone->global_transform = unit_converted(ctx, matrix_to_fbx_transform(cluster.transform_link));
            for (usize i = 0; i < cluster.indices.size() && i < cluster.weights.size(); ++i) {
                const f32 w = f32(cluster.weights[i]);
                const i32 cp = cluster.indices[i];
                if (!(w > 0) || cp < 0 || usize(cp) >= lists->size()) continue;
                add_influence(&influences[usize(cp)], i32(bone_index), w);
            }
            bone_of.emplace(cluster.link, i32(bone_index));
            if (!append_value(&ctx->bone_nodes, const_cast<Object *>(cluster.link))) throw std::bad_alloc();
        }
    } catch (const std::bad_alloc &) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    // Parents: the nearest skeleton node above the joint, unless a null comes first.
    for (usize l = 0; l < skin.clusters.size(); ++l) {
        const Object *p = nullptr;
        if (!skeleton_node_at_or_above(ctx, skin.clusters[l].link->parent, &p)) return false;
        if (p)
            if (auto it = bone_of.find(p); it != bone_of.end()) bones.data[base + l].parent = it->second;
    }
    // A control point given more than four influences keeps its four greatest; the weights are
    // then made to sum to one.
    u64 largest = 0;
    for (usize cp = 0; cp < influences.size(); ++cp) {
        if (import_stop_due(ctx)) return false;
        Influences &in = influences[cp];
        if (in.seen == 0 || lists->head[cp] < 0) continue;  // a point no vertex was made of is not counted
        largest = std::max(largest, in.seen);
        f32 sum = 0;
        for (u32 k = 0; k < in.kept; ++k) sum += in.weights[k];
        const f32 inv = f32(1.0 / f64(sum));
        for (u32 k = 0; k < in.kept; ++k) in.weights[k] *= inv;
    }
    if (largest > max_influences)
        FBX_WARNING(ctx,
                    "Too many skinning influences (%zu) per control point in mesh \"%s\". Continuing but influences "
                    "have been reduced to a maximum of %d per control point.",
                    largest, mesh_name, max_influences);
    if (!resize(&vt.bone_indices, vertex_count) || !resize(&vt.bone_weights, vertex_count)) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    for (u64 v = 0; v < vertex_count; ++v) {
        vt.bone_indices.data[v] = {0, 0, 0, 0};
        vt.bone_weights.data[v] = {0, 0, 0, 0};
    }
    for (usize cp = 0; cp < influences.size(); ++cp) {
        const Influences &in = influences[cp];
        if (in.kept == 0) continue;
        lists->for_each(i32(cp), [&](u32 v) {
            if (import_stop_due(ctx)) return false;
            for (u32 k = 0; k < in.kept; ++k) {
                vt.bone_indices.data[v][k] = in.bones[k];
                vt.bone_weights.data[v][k] = in.weights[k];
            }
            return true;
        });
        if (ctx->stopped) return false;
    }
    data->skinned = 1;
    return true;
}

}  // namespace context
