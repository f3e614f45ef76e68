// Poly meshes of an Alembic archive: validated, fan-triangulated, and delivered indexed (a static
// mesh whose attributes are all per vertex), per corner (other static meshes) or as one
// per-corner vertex record per logical sample (animated meshes), where the records of samples
// that read the same stored samples share one set of lists.
#include "kam/abc_internal.h"

#include "core/format.h"
#include "core/log.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace kam {

namespace {

using alembic::Array_Property_Data;
using alembic::Array_Sample;
using Pod = alembic::Plain_Old_Data_Type;

enum class Geo_Scope : u8 { None, Per_Corner, Per_Vertex };

Geo_Scope get_geo_scope(const Array_Property_Data *p) {
    const std::string_view scope = abc_metadata_value(p->header->header.metadata, "geoScope");
    if (scope == "vtx" || scope == "var") return Geo_Scope::Per_Vertex;
    if (scope == "fvr") return Geo_Scope::Per_Corner;
    return Geo_Scope::None;
}

const alembic::Data_Type &data_type(const Array_Property_Data *p) { return p->header->header.data_type; }

// The first array whose "interpretation" is "rgb" or "rgba", depth first through compounds.
const Array_Property_Data *find_color_property(const alembic::Compound_Property_Data *compound) {
    if (!compound) return nullptr;
    for (const alembic::Property &p : compound->properties) {
        if (const auto *a = std::get_if<Array_Property_Data>(&p.data)) {
            const std::string_view i = abc_metadata_value(p.header.metadata, "interpretation");
            if (i == "rgb" || i == "rgba") return a;
        } else if (const auto *c = std::get_if<alembic::Compound_Property_Data>(&p.data)) {
            if (const Array_Property_Data *found = find_color_property(c)) return found;
        }
    }
    return nullptr;
}

struct Poly_Mesh {
    const Array_Property_Data *face_counts = nullptr;
    const Array_Property_Data *face_indices = nullptr;
    const Array_Property_Data *positions = nullptr;
    const Array_Property_Data *normals = nullptr;  // nullptr when absent or unusable
    const Array_Property_Data *colors = nullptr;
    Geo_Scope normals_scope = Geo_Scope::None;
    Geo_Scope colors_scope = Geo_Scope::None;
};

// The elements of one array sample: no more than its first dimension, nor than its bytes hold.
struct Elements {
    const u8 *data = nullptr;
    u64 count = 0;
    u32 stride = 0;  // bytes per element
    template <class T>
    T value(u64 element, u32 component) const {
        T v;
        std::memcpy(&v, data + element * stride + component * sizeof(T), sizeof(T));
        return v;
    }
};
Elements elements_of(const Array_Property_Data *p, u64 sample) {
    if (!p || p->samples.empty()) return {};
    const Array_Sample &s = p->samples[std::min<u64>(sample, p->samples.size() - 1)];
    const u32 stride = alembic::pod_size(data_type(p).pod) * data_type(p).extent;
    Elements e{s.data.data(), 0, stride};
    if (stride == 0) return e;
    e.count = s.data.size() / stride;
    if (s.dims.count > 0) e.count = std::min(e.count, s.dims[0]);
    return e;
}

bool check_optional(const Array_Property_Data *p, const char *what, Geo_Scope scope, u64 positions_samples,
                    bool colors) {
    const alembic::Data_Type &t = data_type(p);
    if (scope == Geo_Scope::None) {
        core::log_warning("Unsupported mesh %v geoScope '%v'. Ignoring %v...", what,
                          abc_metadata_value(p->header->header.metadata, "geoScope"), what);
        return false;
    }
    const bool type_ok = colors ? (t.pod == Pod::Uint8 || t.pod == Pod::Float16 || t.pod == Pod::Float32)
                                : t.pod == Pod::Float32;
    if (!type_ok) {
        core::log_warning("Unsupported mesh %v data type: %v. Ignoring %v...", what, t.pod, what);
        return false;
    }
    if (colors ? (t.extent != 3 && t.extent != 4) : t.extent != 3) {
        core::log_warning("Unsupported mesh %v extent: %v. Ignoring %v...", what, t.extent, what);
        return false;
    }
    if (p->num_samples != positions_samples) {
        core::log_warning("Mesh %v and positions samples do not match in size: %d != %d. Ignoring %v...", what,
                          p->num_samples, positions_samples, what);
        return false;
    }
    return true;
}

// The checks of a mesh object in their order; the first failure is logged and skips the mesh.
bool poly_mesh_init(const alembic::Object *object, Poly_Mesh *m) {
    const auto *geom = find_compound_property(&object->properties, ".geom");
    if (!geom) {
        core::log_error("Mesh object missing '.geom' compound property");
        return false;
    }
    const auto required = [&](const char *name, const Array_Property_Data **out) {
        *out = find_array_property(geom, name);
        if (*out && (*out)->num_samples != 0 && !(*out)->samples.empty()) return true;
        core::log_error("'.geom' missing '%v' array property", name);
        return false;
    };
    if (!required(".faceCounts", &m->face_counts) || !required(".faceIndices", &m->face_indices) ||
        !required("P", &m->positions)) {
        return false;
    }
    const alembic::Data_Type &fc = data_type(m->face_counts), &fi = data_type(m->face_indices),
                             &p = data_type(m->positions);
    if (fc.pod != Pod::Int32) return core::log_error("Unsupported mesh face counts data type: %v", fc.pod), false;
    if (fi.pod != Pod::Int32) return core::log_error("Unsupported mesh face indices data type: %v", fi.pod), false;
    if (p.pod != Pod::Float32) return core::log_error("Unsuported mesh positions data type: %v", p.pod), false;
    if (fc.extent != 1) return core::log_error("Unsupported mesh face counts extent: %d", fc.extent), false;
    if (fi.extent != 1) return core::log_error("Unsupported mesh face indices extent: %v", fi.extent), false;
    if (p.extent != 3) return core::log_error("Unsupported mesh positions extent: %v", p.extent), false;
    if (m->face_counts->num_samples != m->face_indices->num_samples) {
        core::log_error("Mesh face counts and indices samples do not match in size: %d != %d",
                        m->face_counts->num_samples, m->face_indices->num_samples);
        return false;
    }
    if (m->face_counts->num_samples != m->positions->num_samples) {
        core::log_error("Mesh face counts and positions samples do not match in size: %d != %d",
                        m->face_counts->num_samples, m->positions->num_samples);
        return false;
    }

    if (const Array_Property_Data *n = find_array_property(geom, "N")) {
        const Geo_Scope scope = get_geo_scope(n);
        if (check_optional(n, "normals", scope, m->positions->num_samples, false)) {
            m->normals = n;
            m->normals_scope = scope;
        }
    }
    if (const Array_Property_Data *c = find_color_property(find_compound_property(geom, ".arbGeomParams"))) {
        const Geo_Scope scope = get_geo_scope(c);
        if (check_optional(c, "colors", scope, m->positions->num_samples, true)) {
            m->colors = c;
            m->colors_scope = scope;
        }
    }
    return true;
}

// One sample's fan triangulation: for each triangle corner, its place in ".faceIndices" and the
// position index there.
struct Triangles {
    std::vector<u64> corners;    // corner positions j, three per triangle
    std::vector<u32> vertices;   // faceIndices[j]
    u64 corner_span = 0;         // sum of the face counts
    u32 max_vertex = 0;
};

// Checks the sample's topology before anything is emitted: counts not negative, their sum
// within the indices, every index below the position count.
bool triangulate(const Poly_Mesh &m, u64 sample, Triangles *t) {
    const Elements counts = elements_of(m.face_counts, sample);
    const Elements indices = elements_of(m.face_indices, sample);
    const Elements positions = elements_of(m.positions, sample);
    u64 sum = 0, triangles = 0;
    for (u64 f = 0; f < counts.count; f++) {
        const i32 n = counts.value<i32>(f, 0);
        if (n < 0) return core::log_error("Mesh face %d has a negative corner count %d", f, n), false;
        sum += u64(n);
        if (n >= 3) triangles += u64(n) - 2;
    }
    if (sum > indices.count) {
        core::log_error("Mesh face counts add up to %d corners, more than the %d face indices", sum, indices.count);
        return false;
    }
    t->corner_span = sum;
    t->max_vertex = 0;
    for (u64 j = 0; j < sum; j++) {
        const i32 v = indices.value<i32>(j, 0);
        if (v < 0 || u64(v) >= positions.count) {
            core::log_error("Mesh face index %d is not below the %d positions", v, positions.count);
            return false;
        }
        t->max_vertex = std::max(t->max_vertex, u32(v));
    }
    t->corners.resize(3 * triangles);
    t->vertices.resize(3 * triangles);
    u64 s = 0, c = 0;
    for (u64 f = 0; f < counts.count; f++) {
        const u64 n = u64(counts.value<i32>(f, 0));
        for (u64 k = 2; k < n; k++) {
            for (u64 j : {s + k, s + k - 1, s}) {
                t->corners[c] = j;
                t->vertices[c++] = u32(indices.value<i32>(j, 0));
            }
        }
        s += n;
    }
    return true;
}

// Whether an attribute sample covers what the triangles index: a vertex per position index, or
// a value per corner.
bool covers(const Array_Property_Data *p, Geo_Scope scope, u64 sample, const Triangles &t) {
    const Elements e = elements_of(p, sample);
    return scope == Geo_Scope::Per_Vertex ? (t.corner_span == 0 || e.count > t.max_vertex) : e.count >= t.corner_span;
}

FBX_Vector position_of(const Elements &p, u64 i) {
    return {{p.value<f32>(i, 0), -p.value<f32>(i, 2), p.value<f32>(i, 1), 1}};
}
FBX_Vector normal_of(const Elements &n, u64 i) {
    return {{n.value<f32>(i, 0), -n.value<f32>(i, 2), n.value<f32>(i, 1), 0}};
}
FBX_Vector color_of(const Elements &c, Pod pod, u32 extent, u64 i) {
    FBX_Vector out{{1, 1, 1, 1}};
    for (u32 k = 0; k < extent && k < 4; k++) {
        if (pod == Pod::Uint8) {
            out.v[k] = f32(c.value<u8>(i, k)) / 255.0f;
        } else if (pod == Pod::Float16) {
            out.v[k] = half_to_float(c.value<u16>(i, k));
        } else {
            out.v[k] = c.value<f32>(i, k);
        }
    }
    return out;
}

// Flat normal of triangle (A, B, C) in emitted order, converted to the system's axes.
FBX_Vector flat_normal(const Elements &p, u32 a, u32 b, u32 c) {
    f64 A[3], B[3], C[3];
    for (u32 k = 0; k < 3; k++) {
        A[k] = p.value<f32>(a, k);
        B[k] = p.value<f32>(b, k);
        C[k] = p.value<f32>(c, k);
    }
    const f64 u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const f64 v[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
    f64 n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const f64 len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (len2 == 0) return {{0, 0, 0, 0}};
    const f64 len = std::sqrt(len2);
    return {{f32(n[0] / len), f32(-n[2] / len), f32(n[1] / len), 0}};
}

// A per-corner vertex record of one sample.
void fill_per_corner(const Poly_Mesh &m, u64 sample, const Triangles &t, FBX_Vertices *out) {
    const u64 h = t.vertices.size();
    const Elements p = elements_of(m.positions, sample);
    out->positions = abc_alloc_view<FBX_Vector>(h);
    out->normals = abc_alloc_view<FBX_Vector>(h);
    out->colors = abc_alloc_view<FBX_Vector>(h);
    const Elements n = m.normals ? elements_of(m.normals, sample) : Elements{};
    const Elements c = m.colors ? elements_of(m.colors, sample) : Elements{};
    for (u64 k = 0; k < h; k++) {
        const u64 at = m.normals_scope == Geo_Scope::Per_Vertex ? t.vertices[k] : t.corners[k];
        if (out->positions.data) out->positions.data[k] = position_of(p, t.vertices[k]);
        if (out->normals.data) {
            out->normals.data[k] =
                m.normals ? normal_of(n, at)
                          : flat_normal(p, t.vertices[k - k % 3], t.vertices[k - k % 3 + 1], t.vertices[k - k % 3 + 2]);
        }
        if (out->colors.data) {
            const u64 ci = m.colors_scope == Geo_Scope::Per_Vertex ? t.vertices[k] : t.corners[k];
            out->colors.data[k] = m.colors ? color_of(c, data_type(m.colors).pod, data_type(m.colors).extent, ci)
                                           : FBX_Vector{{1, 1, 1, 1}};
        }
    }
}

// An indexed record: every element of each sample, and three indices per triangle.
void fill_indexed(const Poly_Mesh &m, const Triangles &t, FBX_Mesh *mesh, FBX_Vertices *out) {
    const Elements p = elements_of(m.positions, 0), n = elements_of(m.normals, 0), c = elements_of(m.colors, 0);
    out->positions = abc_alloc_view<FBX_Vector>(p.count);
    out->normals = abc_alloc_view<FBX_Vector>(n.count);
    out->colors = abc_alloc_view<FBX_Vector>(c.count);
    for (u64 i = 0; i < out->positions.count; i++) out->positions.data[i] = position_of(p, i);
    for (u64 i = 0; i < out->normals.count; i++) out->normals.data[i] = normal_of(n, i);
    for (u64 i = 0; i < out->colors.count; i++) {
        out->colors.data[i] = color_of(c, data_type(m.colors).pod, data_type(m.colors).extent, i);
    }
    mesh->indices = abc_alloc_view<u32>(t.vertices.size());
    if (mesh->indices.data) std::copy(t.vertices.begin(), t.vertices.end(), mesh->indices.data);
}

// Drops an attribute whose samples are shorter than the triangles index.
void drop_short_attributes(Poly_Mesh *m, u64 sample, const Triangles &t) {
    if (m->normals && !covers(m->normals, m->normals_scope, sample, t)) {
        core::log_warning("Mesh normals hold fewer values than the mesh indexes. Ignoring normals...");
        m->normals = nullptr;
        m->normals_scope = Geo_Scope::None;
    }
    if (m->colors && !covers(m->colors, m->colors_scope, sample, t)) {
        core::log_warning("Mesh colors hold fewer values than the mesh indexes. Ignoring colors...");
        m->colors = nullptr;
        m->colors_scope = Geo_Scope::None;
    }
}

// What one logical sample reads of each property: its stored sample's bytes and dimensions. Equal
// keys read equal frames; the logical samples of one stored sample have equal keys.
struct Sample_Key {
    std::array<uintptr_t, 15> parts{};
    bool operator==(const Sample_Key &) const = default;
};
struct Sample_Key_Hasher {
    usize operator()(const Sample_Key &k) const {
        usize h = 0;
        for (uintptr_t p : k.parts) h = (h ^ usize(p)) * 0x9E3779B97F4A7C15ull;
        return h;
    }
};
Sample_Key sample_key(const Poly_Mesh &m, u64 sample) {
    Sample_Key k;
    usize at = 0;
    for (const Array_Property_Data *p : {m.face_counts, m.face_indices, m.positions, m.normals, m.colors}) {
        if (p && !p->samples.empty()) {
            const Array_Sample &s = p->samples[std::min<u64>(sample, p->samples.size() - 1)];
            k.parts[at] = reinterpret_cast<uintptr_t>(s.data.data());
            k.parts[at + 1] = uintptr_t(s.data.size());
            k.parts[at + 2] = reinterpret_cast<uintptr_t>(s.dims.bytes);
        }
        at += 3;
    }
    return k;
}

// The frames of an animated mesh: which frame each kept logical sample shows, and the frames
// made. Logical samples after the last change repeat the last kept frame and get no record.
struct Frame_Plan {
    std::vector<u64> made;     // per kept logical sample: its frame, an index into `first`
    std::vector<u64> first;    // per frame made: the logical sample it is made from, in order
    std::vector<u64> corners;  // per frame made: its triangle corners
};

// Bytes the three lists of a per-corner record take.
u64 per_corner_bytes(u64 corners) { return 3 * corners * sizeof(FBX_Vector); }

// Whether every list a per-corner record needs was allocated.
bool per_corner_allocated(const FBX_Vertices &v, u64 corners) {
    return corners == 0 || (v.positions.data && v.normals.data && v.colors.data);
}

bool refuse_mesh(const alembic::Object_Header &header, const Abc_Mesh_Budget &budget, u64 frames, u64 bytes) {
    core::log_error("Could not read the mesh %q of the ABC file %v: its %v frames need %v bytes (%v), more than the "
                    "memory budget of one read: %v bytes left of %v (%v)",
                    header.name, budget.file, frames, bytes, core::byte_size_text(bytes), budget.left, budget.limit,
                    budget.bound);
    return false;
}
bool mesh_out_of_memory(const alembic::Object_Header &header, const Abc_Mesh_Budget &budget, u64 bytes) {
    core::log_error("Could not read the mesh %q of the ABC file %v: out of memory for its %v bytes (%v)", header.name,
                    budget.file, bytes, core::byte_size_text(bytes));
    return false;
}

bool read_mesh(const alembic::Object_Header &header, Poly_Mesh m, const Abc_Animation_Map &map, Abc_Mesh_Budget *budget,
               FBX_Mesh *mesh) {
    const u64 index = abc_animation_index(map, m.face_counts->header);
    const bool is_static = m.face_counts->is_constant && m.face_indices->is_constant && m.positions->is_constant;
    const u64 samples = is_static ? 1 : m.face_counts->samples.size();

    // Logical samples that read the same stored samples share one frame, so that a file declaring
    // millions of samples of a few stored ones costs what it stores. Each frame's topology is
    // checked before anything is built; one scratch triangulation serves every frame.
    Frame_Plan plan;
    std::unordered_map<Sample_Key, u64, Sample_Key_Hasher> frame_of_key;
    u64 kept = 1;
    Sample_Key previous;
    for (u64 i = 0; i < samples; i++) {
        const Sample_Key key = sample_key(m, i);
        if (i == 0 || !(key == previous)) kept = i + 1;
        previous = key;
        auto [at, fresh] = frame_of_key.try_emplace(key, plan.first.size());
        plan.made.push_back(at->second);
        if (fresh) plan.first.push_back(i);
    }
    plan.made.resize(kept);
    Triangles t;
    for (u64 i : plan.first) {
        if (!triangulate(m, i, &t)) return false;
        drop_short_attributes(&m, i, t);
        plan.corners.push_back(t.vertices.size());
    }

    // What the mesh's lists take, charged to the read's budget before any is made.
    std::vector<Abc_Matrix> g = read_global_xform(header.object);
    const bool indexed = is_static && m.normals_scope == Geo_Scope::Per_Vertex && m.colors_scope == Geo_Scope::Per_Vertex;
    u64 bytes = 0;
    if (indexed) {
        bytes = sizeof(FBX_Vertices) + t.vertices.size() * sizeof(u32) +
                sizeof(FBX_Vector) * (elements_of(m.positions, 0).count + elements_of(m.normals, 0).count +
                                      elements_of(m.colors, 0).count);
    } else {
        bytes = (is_static ? 1 : kept) * sizeof(FBX_Vertices);
        for (u64 c : plan.corners) bytes += per_corner_bytes(c);
    }
    if (g.size() > 1) bytes += map.count * sizeof(FBX_Keyframe_Animation) + g.size() * sizeof(FBX_Transform);
    if (bytes > budget->left) return refuse_mesh(header, *budget, is_static ? 1 : kept, bytes);
    budget->left -= bytes;

    mesh->transform = abc_identity_transform();
    mesh->name = abc_copy_string(header.name);
    if (g.size() == 1) {
        mesh->transform = xform_to_transform(g[0], false);
    } else if (g.size() > 1) {
        mesh->keyframe_animations = abc_alloc_view<FBX_Keyframe_Animation>(map.count);
        if (index < mesh->keyframe_animations.count) {
            FBX_Keyframe_Animation &k = mesh->keyframe_animations.data[index];
            k.id = index;
            k.frames = abc_alloc_view<FBX_Transform>(g.size());
            for (u64 f = 0; f < k.frames.count; f++) k.frames.data[f] = xform_to_transform(g[f], false);
        }
    }

    if (is_static) {
        mesh->vertices = new (std::nothrow) FBX_Vertices{};
        if (!mesh->vertices) return mesh_out_of_memory(header, *budget, bytes);
        // The scratch still holds sample 0, the only one.
        if (indexed) {
            fill_indexed(m, t, mesh, mesh->vertices);
            const FBX_Vertices &v = *mesh->vertices;
            const bool complete = (v.positions.data || !elements_of(m.positions, 0).count) &&
                                  (v.normals.data || !elements_of(m.normals, 0).count) &&
                                  (v.colors.data || !elements_of(m.colors, 0).count) &&
                                  (mesh->indices.data || t.vertices.empty());
            if (!complete) return mesh_out_of_memory(header, *budget, bytes);
        } else {
            fill_per_corner(m, 0, t, mesh->vertices);
            if (!per_corner_allocated(*mesh->vertices, t.vertices.size())) {
                return mesh_out_of_memory(header, *budget, bytes);
            }
        }
        return true;
    }
    mesh->vertex_animations = abc_alloc_view<FBX_Vertex_Animation>(1);
    if (!mesh->vertex_animations.data) return mesh_out_of_memory(header, *budget, bytes);
    FBX_Vertex_Animation &va = mesh->vertex_animations.data[0];
    va.id = index;
    va.frames = abc_alloc_view<FBX_Vertices>(kept);
    if (!va.frames.data) return mesh_out_of_memory(header, *budget, bytes);
    mesh->vertices = &va.frames.data[0];
    // Each frame is made at its first logical sample; later ones copy its views.
    for (u64 i = 0; i < kept; i++) {
        const u64 f = plan.made[i];
        if (plan.first[f] != i) {
            va.frames.data[i] = va.frames.data[plan.first[f]];
            continue;
        }
        if (!triangulate(m, i, &t)) return false;  // checked above; cannot fail now
        fill_per_corner(m, i, t, &va.frames.data[i]);
        if (!per_corner_allocated(va.frames.data[i], t.vertices.size())) return mesh_out_of_memory(header, *budget, bytes);
    }
    return true;
}

}  // namespace

std::vector<FBX_Mesh> find_all_meshes(const alembic::Archive *archive, const Abc_Animation_Map &map,
                                      Abc_Mesh_Budget *budget, Context *ctx) {
    std::vector<const alembic::Object_Header *> found;
    find_all_objects_by_schema(archive->root, &found, "AbcGeom_PolyMesh_v1", 0);
    std::vector<FBX_Mesh> meshes;
    meshes.reserve(found.size());
    for (const alembic::Object_Header *h : found) {
        if (read_stop_requested(ctx)) break;
        FBX_Mesh mesh{};
        Poly_Mesh m;
        if (h->object && poly_mesh_init(h->object, &m) && read_mesh(*h, m, map, budget, &mesh)) {
            meshes.push_back(mesh);
        } else {
            delete_mesh(&mesh);
        }
    }
    return meshes;
}

void delete_vertices(FBX_Vertices *v) {
    abc_free_view(&v->positions);
    abc_free_view(&v->tangents);
    abc_free_view(&v->normals);
    abc_free_view(&v->colors);
    for (auto &uv : v->uvs) abc_free_view(&uv);
    abc_free_view(&v->bone_weights);
    abc_free_view(&v->bone_indices);
}

void delete_mesh(FBX_Mesh *mesh) {
    abc_free_string(&mesh->name);
    abc_free_string(&mesh->label);
    abc_free_view(&mesh->indices);
    for (FBX_Keyframe_Animation &k : span_of(mesh->keyframe_animations)) abc_free_view(&k.frames);
    abc_free_view(&mesh->keyframe_animations);
    bool vertices_in_animation = false;
    for (FBX_Vertex_Animation &a : span_of(mesh->vertex_animations)) {
        if (a.frames.data && mesh->vertices == &a.frames.data[0]) vertices_in_animation = true;
        // Frames that share a stored sample share its lists: each is freed with the first frame
        // that holds it.
        std::unordered_set<const void *> freed;
        for (FBX_Vertices &f : span_of(a.frames)) {
            if (!f.positions.data || freed.insert(f.positions.data).second) delete_vertices(&f);
        }
        abc_free_view(&a.frames);
    }
    abc_free_view(&mesh->vertex_animations);
    if (!vertices_in_animation && mesh->vertices) {
        delete_vertices(mesh->vertices);
        delete mesh->vertices;
    }
    mesh->vertices = nullptr;
}

}  // namespace kam
