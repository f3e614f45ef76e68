// The import driver and the mesh pipeline: open the document, normalise its axes and units,
// collect the visible polygon meshes, prepare them (bad polygons, triangulation, normals), read
// each into welded triangle-list vertex data, and make one instance per node that uses it.
#include "context/context_internal.h"

#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace context {

namespace {

// The first node of the tree (depth first, children in order) that uses each mesh, in the order
// the walk first meets the meshes.
void gather_meshes(const Object &node, std::vector<std::pair<Mesh *, const Object *>> *out,
                   std::unordered_map<const Mesh *, usize> *seen) {
    for (const Object *a : node.attributes)
        if (attribute_type(*a) == Attribute_Type::Mesh && a->mesh && seen->emplace(a->mesh, out->size()).second)
            out->emplace_back(a->mesh, &node);
    for (const Object *child : node.nodes) gather_meshes(*child, out, seen);
}

// False when the mesh cannot be prepared (logged) or the stop was asked.
bool rd_mesh_prep(Import_Context *ctx, Mesh *mesh, const std::string &name) {
    const Stop_Check stop = import_stop_check(ctx);
    const i64 bad = remove_bad_polygons(mesh, stop);
    if (ctx->stopped) return false;
    if (bad < 0) {
        FBX_ERROR(ctx, "Mesh \"%s\" has broken topology and cannot be imported", name);
        return false;
    }
    if (bad > 0)
        FBX_WARNING(ctx, "Mesh \"%s\" contains %d bad polygon(s). Continuing but ignoring the bad polygons.", name, bad);
    if (!mesh->is_triangle_mesh()) {
        FBX_INFO(ctx, "Triangulating mesh \"%s\"", name);
        if (!triangulate(mesh, stop)) {
            if (ctx->stopped) return false;
            FBX_ERROR(ctx, "Failed to triangulate mesh \"%s\"", name);
            return false;
        }
    }
    if (ctx->options[Normals] && (mesh->normals.empty() || mesh->normals[0].mapping != 2)) {
        FBX_INFO(ctx, "Generating normals for mesh \"%s\"", name);
        if (!generate_normals(mesh, stop)) {
            if (ctx->stopped) return false;
            FBX_ERROR(ctx, "Failed to generate normals for mesh \"%s\"", name);
            return false;
        }
    }
    return true;
}

bool collect_meshes(Import_Context *ctx) {
    std::vector<std::pair<Mesh *, const Object *>> set;
    std::unordered_map<const Mesh *, usize> seen;
    gather_meshes(ctx->scene->root, &set, &seen);
    auto usable = [](const std::pair<Mesh *, const Object *> &m) {
        return node_visibility(*m.second) != 0 && m.first->polygon_count() > 0;
    };
    for (auto &[mesh, node] : set) {
        if (node_visibility(*node) == 0)
            FBX_INFO(ctx, "Mesh \"%s\" is disabled in the scene. Continuing but mesh is being ignored.", node->name);
        else if (mesh->polygon_count() == 0)
            FBX_INFO(ctx, "Mesh \"%s\" contains no polygons. Continuing but mesh is being ignored.", node->name);
        else if (!rd_mesh_prep(ctx, mesh, node->name))
            return false;
    }
    for (auto &m : set) {
        if (!usable(m)) continue;
        if (ctx->mesh_index.emplace(m.first, ctx->meshes.count).second && !append_value(&ctx->meshes, m.first))
            return false;
    }
    return true;
}

f32 normalise_into(const f64 *v, std::array<f32, 4> *out, f32 w) {
    const f64 len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0)
        *out = {f32(v[0] / len), f32(v[1] / len), f32(v[2] / len), w};
    else
        *out = {0, 0, 0, 0};
    return f32(len);
}

// What welding compares of a vertex, as one key: -0 counts as 0 (they compare equal), and a key
// holding a NaN is `unequal` (such a vertex equals none, not even itself). Fields not compared
// stay zero.
struct Weld_Fields {
    bool normals = false, colors = false, tangents = false;
    usize uvs = 0;
};
struct Weld_Key {
    std::array<f32, 24> values{};
    bool unequal = false;
    bool operator==(const Weld_Key &o) const { return values == o.values; }
};
struct Weld_Key_Hash {
    usize operator()(const Weld_Key &k) const {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char *>(k.values.data()), sizeof(k.values)));
    }
};
// A control point's list of vertices longer than this is searched through an index.
constexpr u64 weld_index_after = 16;

Weld_Key weld_key(const Weld_Fields &f, const FBX_Vector &position, const FBX_Vector &normal, const FBX_Vector &color,
                  const FBX_Vector &tangent, const UV *uv) {
    Weld_Key k;
    usize n = 0;
    const auto put = [&](f32 x) {
        k.unequal = k.unequal || x != x;
        k.values[n++] = x + 0.0f;  // -0 becomes 0
    };
    for (f32 x : position.v) put(x);
    for (f32 x : normal.v) f.normals ? put(x) : (void)++n;
    for (f32 x : color.v) f.colors ? put(x) : (void)++n;
    for (f32 x : tangent.v) f.tangents ? put(x) : (void)++n;
    for (usize j = 0; j < 4; ++j)
        for (f32 x : uv[j]) j < f.uvs ? put(x) : (void)++n;
    return k;
}

bool rd_mesh_data(Import_Context *ctx, const Mesh &mesh, FBX_Mesh *data, Control_Point_Lists *lists) {
    Mesh_Tail &mt = tail_of(*data);
    Vertices_Tail &v = tail_of(mt.vertices);
    const std::string name = name_text(mt.name);
    const u64 P = mesh.polygon_count();
    FBX_INFO(ctx, "Mesh \"%s\" has %d polygons", name, P);
    const bool want_normals = ctx->options[Normals] && !mesh.normals.empty();
    const bool want_colors = ctx->options[Colors], want_tangents = ctx->options[Tangents];
    const usize uv_channels = ctx->options[Uvs] ? std::min<usize>(mesh.uvs.size(), 4) : 0;
    // What the mesh's lists may take while they are built (every corner a vertex of its own, and
    // the lists of each control point's vertices), charged with the document and given back with
    // it; each instance's copy is charged when it is made.
    const u64 per_vertex = sizeof(FBX_Vector) * (1 + u64(ctx->options[Normals]) + u64(want_colors) + u64(want_tangents)) +
                           sizeof(UV) * uv_channels + sizeof(i32);
    const u64 bytes = 3 * P * (per_vertex + sizeof(u32)) + mesh.points.size() * 3 * sizeof(i32);
    if (!reserve_document_memory(ctx, bytes)) {
        FBX_REFUSE(ctx, "the lists of mesh \"%v\" (%v corners) need %v bytes (%v), %v", name, 3 * P, bytes,
                   core::byte_size_text(bytes), FBX_OVER_BUDGET);
        return false;
    }
    if (!reserve(&v.positions, 3 * P) || (ctx->options[Normals] && !reserve(&v.normals, 3 * P)) ||
        (want_colors && !reserve(&v.colors, 3 * P)) || (want_tangents && !reserve(&v.tangents, 3 * P))) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    if (P < 1) return true;
    try {
        mt.first_vertex = new First_Vertex_Map(mesh.points.size(), -1);
    } catch (const std::bad_alloc &) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    // The too-many-channels warning is logged once per mesh, not once per corner.
    if (ctx->options[Uvs] && mesh.uvs.size() > 4)
        FBX_WARNING(ctx,
                    "Mesh \"%s\" has too many UV channels (%d), only %d channels are supported. Continuing but "
                    "ignoring the other channels",
                    name, mesh.uvs.size(), 4);
    const Layer_Element *colors = mesh.colors.empty() ? nullptr : &mesh.colors[0];
    const Layer_Element *tangents = mesh.tangents.empty() ? nullptr : &mesh.tangents[0];
    const Layer_Element *binormals = mesh.binormals.empty() ? nullptr : &mesh.binormals[0];
    const Weld_Fields fields{want_normals, want_colors, want_tangents, uv_channels};
    std::unordered_map<i32, std::unordered_map<Weld_Key, u32, Weld_Key_Hash>> weld_index;  // long lists only
    for (u64 p = 0; p < P; ++p) {
        if (import_stop_due(ctx)) return false;
        for (u32 k = 0; k < 3; ++k) {
            const i64 c = i64(3 * p + k);
            const i32 cp = mesh.corners[usize(c)];
            const Vec3 &point = mesh.points[usize(cp)];
            const FBX_Vector position{{f32(point[0]), f32(point[1]), f32(point[2]), 1}};
            FBX_Vector normal{}, color{}, tangent{};
            UV uv[4]{};
            if (want_normals) {
                f64 n[3];
                (void)mesh.normals[0].lookup(cp, c, n);
                normalise_into(n, &normal.v, 0);
            }
            if (want_colors && colors) {
                f64 rgba[4];
                if (!colors->lookup(cp, c, rgba)) {
                    FBX_ERROR(ctx, "Unsupported color format in mesh \"%s\"", name);
                    return false;
                }
                color.v = {f32(rgba[0]), f32(rgba[1]), f32(rgba[2]), f32(rgba[3])};
            }
            if (want_tangents) {
                f64 t[3] = {0, 0, 0}, b[3] = {0, 0, 0};
                if (tangents && !tangents->lookup(cp, c, t)) {
                    FBX_ERROR(ctx, "Unsupported tangent format in mesh \"%s\"", name);
                    return false;
                }
                if (binormals && !binormals->lookup(cp, c, b)) {
                    FBX_ERROR(ctx, "Unsupported binormal format in mesh \"%s\"", name);
                    return false;
                }
                std::array<f32, 4> tn{}, bn{};
                normalise_into(t, &tn, 0);
                normalise_into(b, &bn, 0);
                const std::array<f32, 4> &n = normal.v;
                const f32 cx = n[1] * tn[2] - n[2] * tn[1], cy = n[2] * tn[0] - n[0] * tn[2],
                          cz = n[0] * tn[1] - n[1] * tn[0];
                tangent.v = {tn[0], tn[1], tn[2], cx * bn[0] + cy * bn[1] + cz * bn[2] < 0 ? -1.0f : 1.0f};
            }
            for (usize j = 0; j < uv_channels; ++j) {
                const Layer_Element &layer = mesh.uvs[j];
                f64 st[2];
                if (!layer.lookup(cp, c, st)) {
                    FBX_ERROR(ctx, "Unsupported UV format in mesh \"%s\".", name);
                    return false;
                }
                uv[j] = {f32(st[0]), f32(1 - st[1])};
            }

            // Welding: reuse a vertex of this control point whose read attributes all match.
            // A short list of its vertices is walked, every candidate tried counting toward the
            // stop; a control point whose list grows long (a file may put most of a mesh's
            // corners on one) is searched through an index of its vertices by their attributes.
            const Weld_Key key = weld_key(fields, position, normal, color, tangent, uv);
            i64 found = -1;
            auto indexed = weld_index.find(cp);
            if (indexed != weld_index.end()) {
                if (const auto at = indexed->second.find(key); !key.unequal && at != indexed->second.end())
                    found = at->second;
                if (import_stop_due(ctx)) return false;
            } else {
                u64 tried = 0;
                lists->for_each(cp, [&](u32 candidate) {
                    ++tried;
                    if (v.positions.data[candidate].v != position.v) return true;
                    if (want_normals && v.normals.data[candidate].v != normal.v) return true;
                    if (want_colors && v.colors.data[candidate].v != color.v) return true;
                    if (want_tangents && v.tangents.data[candidate].v != tangent.v) return true;
                    for (usize j = 0; j < uv_channels; ++j)
                        if (v.uvs[j].data[candidate] != uv[j]) return true;
                    found = candidate;
                    return false;
                });
                if (import_stop_due(ctx, tried)) return false;
                if (found < 0 && tried >= weld_index_after) {
                    // No two vertices of a control point match (a match is reused): each has a
                    // key of its own, but those that match nothing, which need none.
                    indexed = weld_index.try_emplace(cp).first;
                    lists->for_each(cp, [&](u32 candidate) {
                        if (import_stop_due(ctx)) return false;
                        UV at[4]{};
                        for (usize j = 0; j < uv_channels; ++j) at[j] = v.uvs[j].data[candidate];
                        const auto field = [&](const Owned_Array<FBX_Vector> &list, bool used) {
                            return used ? list.data[candidate] : FBX_Vector{};
                        };
                        const Weld_Key k = weld_key(fields, v.positions.data[candidate], field(v.normals, want_normals),
                                                    field(v.colors, want_colors), field(v.tangents, want_tangents), at);
                        if (!k.unequal) indexed->second.emplace(k, candidate);
                        return true;
                    });
                    if (ctx->stopped) return false;
                }
            }
            const u32 vertex = found >= 0 ? u32(found) : u32(v.positions.count);
            try {
                if (!append_value(&mt.indices, vertex)) throw std::bad_alloc();
                if (i32 &first = (*mt.first_vertex)[usize(cp)]; first < 0) first = i32(vertex);
                if (found < 0) {
                    bool ok = append_value(&v.positions, position);
                    if (want_normals) ok = ok && append_value(&v.normals, normal);
                    if (want_colors) ok = ok && append_value(&v.colors, color);
                    if (want_tangents) ok = ok && append_value(&v.tangents, tangent);
                    for (usize j = 0; j < uv_channels; ++j) ok = ok && append_value(&v.uvs[j], uv[j]);
                    if (!ok) throw std::bad_alloc();
                    lists->append(cp, vertex);
                    if (indexed != weld_index.end() && !key.unequal) indexed->second.emplace(key, vertex);
                }
            } catch (const std::bad_alloc &) {
                FBX_OUT_OF_MEMORY(ctx);
                return false;
            }
        }
    }
    return true;
}

bool rd_mesh_node(Import_Context *ctx, const Object &node, FBX_Model *model, FBX_Scene *scene,
                  Owned_Array<FBX_Mesh> *data) {
    const Scene &s = *ctx->scene;
    // Made for nodes with a mesh only; each node's static pose is composed once for the scene
    // (Scene::static_globals), so nodes below a long chain do not walk it each.
    std::optional<FBX_Transform> g;
    for (const Object *a : node.attributes) {
        if (attribute_type(*a) != Attribute_Type::Mesh || !a->mesh) continue;
        auto it = ctx->mesh_index.find(a->mesh);
        if (it == ctx->mesh_index.end()) continue;
        if (!g) g = matrix_to_fbx_transform(node_static_matrix(s, node));
        // Each instance holds its own copy of the mesh's lists, charged before it is made: a
        // file may place one mesh under many nodes.
        const FBX_Mesh &from = data->data[it->second];
        if (const u64 bytes = mesh_copy_bytes(from); !reserve_import_memory(ctx, bytes)) {
            FBX_REFUSE(ctx, "the copy of mesh \"%v\" for node \"%v\" needs %v bytes (%v), %v",
                       name_text(tail_of(const_cast<FBX_Mesh &>(from)).name), node.name, bytes,
                       core::byte_size_text(bytes), FBX_OVER_BUDGET);
            return false;
        }
        // Released when this step ends, however it ends (a std::bad_alloc out of the keyframes
        // too); once moved into the model it is empty.
        struct Instance {
            FBX_Mesh mesh{};
            Instance() = default;
            Instance(const Instance &) = delete;
            Instance &operator=(const Instance &) = delete;
            ~Instance() { release_record(mesh); }
        } instance;
        if (!copy_mesh(from, &instance.mesh)) {
            FBX_OUT_OF_MEMORY(ctx);
            return false;
        }
        std::string name;
        if (!make_unique_name(ctx, 1, node.name, &name) || !set_name(&tail_of(instance.mesh).name, name)) {
            FBX_OUT_OF_MEMORY(ctx);
            return false;
        }
        // The instance's vertex animations share the mesh's takes.
        if (const auto takes = ctx->mesh_shape_takes.find(a->mesh); takes != ctx->mesh_shape_takes.end()) {
            Owned_Array<FBX_Vertex_Animation> &records = tail_of(instance.mesh).vertex_animations;
            for (u64 k = 0; k < records.count && k < takes->second.size(); ++k)
                ctx->takes[&records.data[k]] = takes->second[k];
        }
        instance.mesh.transform = unit_converted(ctx, *g);
        if (!rd_keyframe_animations(ctx, node, scene, &tail_of(instance.mesh).keyframe_animations)) return false;
        FBX_Mesh *slot = append(&tail_of(*model).meshes);
        if (!slot) {
            FBX_OUT_OF_MEMORY(ctx);
            return false;
        }
        move_record(slot, &instance.mesh);
    }
    for (const Object *child : node.nodes)
        if (import_stop_due(ctx) || !rd_mesh_node(ctx, *child, model, scene, data)) return false;
    return true;
}

bool rd_all_meshes(Import_Context *ctx, FBX_Model *model, FBX_Scene *scene, bool read_skins) {
    if (!ctx->options[Meshes]) return true;
    if (!collect_meshes(ctx)) return false;
    FBX_INFO(ctx, "Detected %zu meshes", ctx->meshes.count);
    Owned_Array<FBX_Mesh> data;
    struct Release {
        Owned_Array<FBX_Mesh> *a;
        ~Release() { release(a); }
    } release_data{&data};
    std::unordered_map<const Mesh *, const Object *> first_node;
    {
        std::vector<std::pair<Mesh *, const Object *>> set;
        std::unordered_map<const Mesh *, usize> seen;
        gather_meshes(ctx->scene->root, &set, &seen);
        for (auto &[m, n] : set) first_node.emplace(m, n);
    }
    for (u64 i = 0; i < ctx->meshes.count; ++i) {
        FBX_Mesh *record = append(&data);
        std::string name;
        if (!record || !make_unique_name(ctx, 5, first_node[ctx->meshes.data[i]]->name, &name) ||
            !set_name(&tail_of(*record).name, name)) {
            FBX_OUT_OF_MEMORY(ctx);
            return false;
        }
        FBX_INFO(ctx, "  %s", name);
    }
    Control_Point_Lists lists;
    for (u64 i = 0; i < ctx->meshes.count; ++i) {
        const Mesh &mesh = *ctx->meshes.data[i];
        try {
            lists.reset(mesh.points.size());
        } catch (const std::bad_alloc &) {
            FBX_OUT_OF_MEMORY(ctx);
            return false;
        }
        if (!rd_mesh_data(ctx, mesh, &data.data[i], &lists)) return false;
        if (read_skins && !rd_mesh_skinning_data(ctx, mesh, model, &data.data[i], &lists)) return false;
        if (!rd_mesh_vertex_animations(ctx, mesh, model, &data.data[i], scene)) return false;
    }
    if (!rd_mesh_node(ctx, ctx->scene->root, model, scene, &data)) {
        if (!ctx->stopped && !ctx->refused) FBX_ERROR(ctx, "Failed to create mesh instances");
        return false;
    }
    if (ctx->options[Require_Elements] && !model_skeleton(*model, false)) {
        FBX_ERROR(ctx, "Model doesn't contain a skeleton");
        return false;
    }
    return true;
}

}  // namespace

bool read_fbx_scene(Import_Context *ctx, u64 options, FBX_Scene *record) {
    ctx->scene.reset();
    Importer importer;
    ctx->stream.format = find_reader_format("FBX");
    ctx->stream.mode = 0;
    importer.initialize(&ctx->stream, nullptr, -1);
    if (importer.status.code != 0) {
        FBX_ERROR(ctx, "Failed to initialize FBX importer: %s", importer.status.text);
        return false;
    }
    ctx->scene = std::make_unique<Scene>();
    // The file's bytes, its document and its scene are charged to the caller's budget (as the
    // bakes are), not held to a fixed size of their own.
    importer.limits.reserve = reserve_document_memory;
    importer.limits.reserve_user = ctx;
    importer.limits.array_budget = ~u64{0};
    importer.limits.stop = import_stop_check(ctx);
    if (!importer.import_scene(ctx->scene.get())) {
        // A file past a limit of the reader, or whose memory the caller's budget refuses, is
        // refused, not damaged: the reason is logged and told. A stop asked is no failure.
        if (importer.status.code == 10) {
            return false;
        } else if (importer.status.code == 9) {
            FBX_REFUSE(ctx, "%s", importer.status.text);
        } else if (importer.status.code == 4 || importer.status.code == 8) {
            FBX_REFUSE(ctx, "it passes a limit of the FBX reader: %s", importer.status.text);
        } else {
            FBX_ERROR(ctx, "Failed to import FBX: %s", importer.status.text);
        }
        return false;
    }
    for (const std::string &w : importer.warnings) FBX_WARNING(ctx, "%s", w);
    Scene &scene = *ctx->scene;
    const Global_Settings &g = scene.settings;
    const bool z_up = g.up_axis == 2 && g.up_sign > 0 && g.front_axis == 1 && g.front_sign < 0 && g.coord_axis == 0 &&
                      g.coord_sign > 0;
    if (!z_up) convert_axes_to_z_up(&scene);
    record->unit = kam::FBX_Unit::METERS;
    record->users = 0;
    ctx->unit_factor = f32(g.unit_scale / 100.0);
    for (usize bit = 0; bit < 12; ++bit) ctx->options[bit] = (options >> bit) & 1;
    if (!rd_animations(ctx, record)) return false;
    FBX_Model *model = append(&tail_of(*record).models);
    if (!model) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    return rd_all_meshes(ctx, model, record, true) && rd_skeletal_animations(ctx, model, record) &&
           rd_lights(ctx, record) && rd_cameras(ctx, record);
}

}  // namespace context
