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

#include <xxhash.h>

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
    const Array_Sample &s = alembic::sample_at(*p, sample);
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

// What a sample's topology gives, checked before anything is emitted: counts not negative,
// their sum within the indices, every index below the position count.
struct Topology {
    u64 corners = 0;      // triangle corners, three per triangle
    u64 corner_span = 0;  // sum of the face counts
    u32 max_vertex = 0;
};
// False for a topology the file gets wrong (logged) or for the stop (read->stopped).
bool check_topology(const Poly_Mesh &m, u64 sample, Abc_Read *read, Topology *out) {
    const Elements counts = elements_of(m.face_counts, sample);
    const Elements indices = elements_of(m.face_indices, sample);
    const Elements positions = elements_of(m.positions, sample);
    u64 sum = 0, triangles = 0;
    for (u64 f = 0; f < counts.count; f++) {
        if (abc_stop_due(read, f)) return false;
        const i32 n = counts.value<i32>(f, 0);
        if (n < 0) return core::log_error("Mesh face %d has a negative corner count %d", f, n), false;
        sum += u64(n);
        if (n >= 3) triangles += u64(n) - 2;
    }
    if (sum > indices.count) {
        core::log_error("Mesh face counts add up to %d corners, more than the %d face indices", sum, indices.count);
        return false;
    }
    out->corners = 3 * triangles;
    out->corner_span = sum;
    out->max_vertex = 0;
    for (u64 j = 0; j < sum; j++) {
        if (abc_stop_due(read, j)) return false;
        const i32 v = indices.value<i32>(j, 0);
        if (v < 0 || u64(v) >= positions.count) {
            core::log_error("Mesh face index %d is not below the %d positions", v, positions.count);
            return false;
        }
        out->max_vertex = std::max(out->max_vertex, u32(v));
    }
    return true;
}

// Bytes of the scratch triangulation of `corners` triangle corners.
u64 triangles_bytes(u64 corners) { return corners * (sizeof(u64) + sizeof(u32)); }

// Triangulates a sample whose topology was checked; false for the stop.
bool triangulate(const Poly_Mesh &m, u64 sample, const Topology &topology, Abc_Read *read, Triangles *t) {
    const Elements counts = elements_of(m.face_counts, sample);
    const Elements indices = elements_of(m.face_indices, sample);
    t->corner_span = topology.corner_span;
    t->max_vertex = topology.max_vertex;
    t->corners.resize(topology.corners);
    t->vertices.resize(topology.corners);
    u64 s = 0, c = 0;
    for (u64 f = 0; f < counts.count; f++) {
        if (abc_stop_due(read, f)) return false;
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
bool covers(const Array_Property_Data *p, Geo_Scope scope, u64 sample, const Topology &t) {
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

// A per-corner vertex record of one sample; false for the stop.
bool fill_per_corner(const Poly_Mesh &m, u64 sample, const Triangles &t, Abc_Read *read, FBX_Vertices *out) {
    const u64 h = t.vertices.size();
    const Elements p = elements_of(m.positions, sample);
    out->positions = abc_alloc_view<FBX_Vector>(h);
    out->normals = abc_alloc_view<FBX_Vector>(h);
    out->colors = abc_alloc_view<FBX_Vector>(h);
    const Elements n = m.normals ? elements_of(m.normals, sample) : Elements{};
    const Elements c = m.colors ? elements_of(m.colors, sample) : Elements{};
    for (u64 k = 0; k < h; k++) {
        if (abc_stop_due(read, k)) return false;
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
    return true;
}

// An indexed record: every element of each sample, and three indices per triangle.
void fill_indexed(const Poly_Mesh &m, const Triangles &t, Abc_Read *read, FBX_Mesh *mesh, FBX_Vertices *out) {
    const Elements p = elements_of(m.positions, 0), n = elements_of(m.normals, 0), c = elements_of(m.colors, 0);
    out->positions = abc_alloc_view<FBX_Vector>(p.count);
    out->normals = abc_alloc_view<FBX_Vector>(n.count);
    out->colors = abc_alloc_view<FBX_Vector>(c.count);
    for (u64 i = 0; i < out->positions.count && !abc_stop_due(read, i); i++) out->positions.data[i] = position_of(p, i);
    for (u64 i = 0; i < out->normals.count && !abc_stop_due(read, i); i++) out->normals.data[i] = normal_of(n, i);
    for (u64 i = 0; i < out->colors.count && !abc_stop_due(read, i); i++) {
        out->colors.data[i] = color_of(c, data_type(m.colors).pod, data_type(m.colors).extent, i);
    }
    mesh->indices = abc_alloc_view<u32>(t.vertices.size());
    if (mesh->indices.data) std::copy(t.vertices.begin(), t.vertices.end(), mesh->indices.data);
}

// Drops an attribute whose samples are shorter than the triangles index.
void drop_short_attributes(Poly_Mesh *m, u64 sample, const Topology &t) {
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

// The identity of stored data: samples whose bytes are equal are one, wherever and however often
// they are stored. A writer may store an array once and point every sample that repeats it at
// that block (samples A, B, A, B then read two blocks), or write it again; the dimensions a
// reader derives for a sample are its own record either way, so they count by value. Each
// distinct block is hashed once, and compared byte for byte only with blocks of the same hash.
struct Stored_Identity {
    struct Block {
        const u8 *data = nullptr;
        usize size = 0;
        bool operator==(const Block &) const = default;
    };
    struct Block_Hasher {
        usize operator()(const Block &b) const {
            const uintptr_t parts[2] = {reinterpret_cast<uintptr_t>(b.data), b.size};
            return usize(XXH3_64bits(parts, sizeof(parts)));
        }
    };
    std::unordered_map<Block, u64, Block_Hasher> id_of_block;
    std::unordered_map<u64, std::vector<std::pair<Block, u64>>> blocks_of_hash;  // content hash -> blocks, ids
    u64 next = 1;
    // The id of a sample's bytes; 0 for no bytes.
    u64 id(std::span<const u8> bytes) {
        if (bytes.empty()) return 0;
        const Block block{bytes.data(), bytes.size()};
        if (auto it = id_of_block.find(block); it != id_of_block.end()) return it->second;
        std::vector<std::pair<Block, u64>> &same = blocks_of_hash[XXH3_64bits(bytes.data(), bytes.size())];
        u64 found = 0;
        for (const auto &[b, id] : same) {
            if (b.size == block.size && std::memcmp(b.data, block.data, b.size) == 0) {
                found = id;
                break;
            }
        }
        if (!found) {
            found = next++;
            same.push_back({block, found});
        }
        id_of_block.emplace(block, found);
        return found;
    }
};

// What one logical sample reads of each property: the identity of its stored bytes and its
// first dimension. Equal keys read equal frames.
struct Sample_Key {
    std::array<u64, 10> parts{};
    bool operator==(const Sample_Key &) const = default;
};
struct Sample_Key_Hasher {
    usize operator()(const Sample_Key &k) const { return usize(XXH3_64bits(k.parts.data(), sizeof(k.parts))); }
};

// Keys of one mesh's logical samples. The logical samples of one stored sample are neighbours
// and share its record, so a sample whose records are those of the one before has its key.
struct Key_Maker {
    Stored_Identity identity;
    std::array<const Array_Sample *, 5> previous{};
    std::array<u64, 5> previous_id{};
    Sample_Key key(const Poly_Mesh &m, u64 sample) {
        Sample_Key k;
        const Array_Property_Data *props[5] = {m.face_counts, m.face_indices, m.positions, m.normals, m.colors};
        for (usize p = 0; p < 5; p++) {
            if (!props[p] || props[p]->samples.empty()) continue;
            const Array_Sample &s = alembic::sample_at(*props[p], sample);
            if (&s != previous[p] &&
                !(previous[p] && s.data.data() == previous[p]->data.data() && s.data.size() == previous[p]->data.size())) {
                previous_id[p] = identity.id(s.data);
            }
            previous[p] = &s;
            k.parts[2 * p] = previous_id[p];
            // elements_of reads no more elements than the first dimension says.
            k.parts[2 * p + 1] = s.dims.count > 0 ? s.dims[0] : ~u64(0);
        }
        return k;
    }
};

// The frames of an animated mesh: which frame each kept logical sample shows, and the frames
// made. Logical samples after the last change repeat the last kept frame and get no record.
struct Frame_Plan {
    std::vector<u32> made;        // per kept logical sample: its frame, an index into `first`
    std::vector<u64> first;       // per frame made: the logical sample it is made from, in order
    std::vector<Topology> shape;  // per frame made: its checked topology
};

// Bytes the three lists of a per-corner record take.
u64 per_corner_bytes(u64 corners) { return 3 * corners * sizeof(FBX_Vector); }

// Whether every list a per-corner record needs was allocated.
bool per_corner_allocated(const FBX_Vertices &v, u64 corners) {
    return corners == 0 || (v.positions.data && v.normals.data && v.colors.data);
}

// The stored samples a property's logical ones read, at most (its records of distinct bytes).
u64 stored_samples(const Array_Property_Data *p) { return p ? p->samples.size() : 0; }

// The logical samples up to the last that reads another stored sample of any of the mesh's
// properties than the one before: every later one reads what the last of them reads.
u64 changing_samples(const Poly_Mesh &m) {
    u64 n = 1;
    for (const Array_Property_Data *p : {m.face_counts, m.face_indices, m.positions, m.normals, m.colors}) {
        if (p && !p->samples.empty()) n = std::max<u64>(n, alembic::last_changed_sample(*p) + 1);
    }
    return n;
}

bool refuse_mesh(const alembic::Object_Header &header, Abc_Read *read, std::string what) {
    core::log_error("Could not read the mesh %q of the ABC file %v: %v", header.name, read->file, what);
    if (read->refusal.empty()) read->refusal = core::format("the mesh %q: %v", header.name, what);
    return false;
}
// A refusal of the mesh's scratch, in the words abc_charge_scratch left.
bool refuse_scratch(const alembic::Object_Header &header, Abc_Read *read) {
    std::string what = std::move(read->refusal);
    read->refusal.clear();
    return refuse_mesh(header, read, what);
}
bool mesh_out_of_memory(const alembic::Object_Header &header, Abc_Read *read, u64 bytes) {
    return refuse_mesh(header, read, core::format("its lists need %v", budget_out_of_memory_text(bytes)));
}

bool read_mesh(const alembic::Object_Header &header, Poly_Mesh m, const Abc_Animation_Map &map, Abc_Read *read,
               FBX_Mesh *mesh) {
    const u64 index = abc_animation_index(map, m.face_counts->header);
    const bool is_static = m.face_counts->is_constant && m.face_indices->is_constant && m.positions->is_constant;
    // Logical samples after the last change of every property read what the last change reads:
    // the plan stops there.
    const u64 samples = is_static ? 1 : std::min(m.face_counts->num_samples, changing_samples(m));

    // The plan's scratch: a frame index per logical sample up to the last change, and a key per
    // distinct one (no more than the stored samples of the properties read, as each logical
    // sample reads stored samples in order).
    Budget_Charge scratch{};
    u64 distinct = 1;
    for (const Array_Property_Data *p : {m.face_counts, m.face_indices, m.positions, m.normals, m.colors}) {
        distinct += stored_samples(p);
    }
    distinct = std::min(distinct, samples);
    const u64 plan_bytes = samples * sizeof(u32) + distinct * (2 * sizeof(Sample_Key) + sizeof(Topology) + 64);
    std::string refusal;
    if (!abc_charge_scratch(read, &scratch, plan_bytes, core::format("its plan of %v samples needs", samples))) {
        return refuse_scratch(header, read);
    }
    struct Scratch_Release {
        Budget_Charge *charge;
        ~Scratch_Release() { charge_release(charge); }
    } release_scratch{&scratch};

    // Logical samples that read the same stored data share one frame, so that a file declaring
    // millions of samples of a few stored ones costs what it stores, in any order of its samples.
    // Each frame's topology is checked before anything is built.
    Frame_Plan plan;
    {
        Key_Maker keys;
        std::unordered_map<Sample_Key, u32, Sample_Key_Hasher> frame_of_key;
        plan.made.reserve(samples);
        u64 kept = 1;
        Sample_Key previous;
        for (u64 i = 0; i < samples; i++) {
            // Asked at every sample: the key of one written again hashes all its bytes.
            if (abc_stop_due(read, 0)) return false;
            const Sample_Key key = keys.key(m, i);
            if (i == 0 || !(key == previous)) kept = i + 1;
            previous = key;
            auto [at, fresh] = frame_of_key.try_emplace(key, u32(plan.first.size()));
            plan.made.push_back(at->second);
            if (fresh) plan.first.push_back(i);
        }
        plan.made.resize(kept);
        plan.made.shrink_to_fit();
    }
    u64 max_corners = 0;
    for (u64 i : plan.first) {
        Topology shape;
        if (!check_topology(m, i, read, &shape)) return false;
        drop_short_attributes(&m, i, shape);
        plan.shape.push_back(shape);
        max_corners = std::max(max_corners, shape.corners);
    }
    const u64 kept = plan.made.size();

    // What the mesh's lists take, charged to the read's budget before any is made.
    Abc_Xform_Track g = read_global_xform(header.object, read, &scratch);
    if (read->stopped) return false;
    if (read->failed) return refuse_scratch(header, read);
    const Topology &shape0 = plan.shape[0];
    const bool indexed = is_static && m.normals_scope == Geo_Scope::Per_Vertex && m.colors_scope == Geo_Scope::Per_Vertex;
    u64 bytes = header.name.size();
    if (indexed) {
        bytes += sizeof(FBX_Vertices) + shape0.corners * sizeof(u32) +
                 sizeof(FBX_Vector) * (elements_of(m.positions, 0).count + elements_of(m.normals, 0).count +
                                       elements_of(m.colors, 0).count);
    } else {
        bytes += (is_static ? 1 : kept) * sizeof(FBX_Vertices);
        for (const Topology &t : plan.shape) bytes += per_corner_bytes(t.corners);
    }
    if (g.samples > 1) bytes += map.count * sizeof(FBX_Keyframe_Animation) + g.frames() * sizeof(FBX_Transform);
    const u64 frames = is_static ? 1 : kept;
    if (!charge_add(read->charge, bytes, &refusal)) {
        return refuse_mesh(header, read,
                           core::format("its %v frames (%v of them distinct) need %v", frames, plan.first.size(), refusal));
    }
    // The triangulation's scratch, for the largest frame.
    if (!abc_charge_scratch(read, &scratch, triangles_bytes(max_corners),
                            core::format("its triangulation of %v corners needs", max_corners))) {
        return refuse_scratch(header, read);
    }

    mesh->transform = abc_identity_transform();
    mesh->name = abc_copy_string(header.name);
    if (g.samples == 1) {
        mesh->transform = xform_to_transform(g[0], false);
    } else if (g.samples > 1) {
        mesh->keyframe_animations = abc_alloc_view<FBX_Keyframe_Animation>(map.count);
        if (index < mesh->keyframe_animations.count) {
            FBX_Keyframe_Animation &k = mesh->keyframe_animations.data[index];
            k.id = index;
            k.frames = abc_alloc_view<FBX_Transform>(g.frames());
            for (u64 f = 0; f < k.frames.count; f++) {
                if (abc_stop_due(read, f)) return false;
                k.frames.data[f] = xform_to_transform(g[f], false);
            }
        }
    }

    Triangles t;
    if (is_static) {
        mesh->vertices = new (std::nothrow) FBX_Vertices{};
        if (!mesh->vertices) return mesh_out_of_memory(header, read, bytes);
        if (!triangulate(m, 0, shape0, read, &t)) return false;
        if (indexed) {
            fill_indexed(m, t, read, mesh, mesh->vertices);
            if (read->stopped) return false;
            const FBX_Vertices &v = *mesh->vertices;
            const bool complete = (v.positions.data || !elements_of(m.positions, 0).count) &&
                                  (v.normals.data || !elements_of(m.normals, 0).count) &&
                                  (v.colors.data || !elements_of(m.colors, 0).count) &&
                                  (mesh->indices.data || t.vertices.empty());
            if (!complete) return mesh_out_of_memory(header, read, bytes);
        } else {
            if (!fill_per_corner(m, 0, t, read, mesh->vertices)) return false;
            if (!per_corner_allocated(*mesh->vertices, t.vertices.size())) return mesh_out_of_memory(header, read, bytes);
        }
        return true;
    }
    mesh->vertex_animations = abc_alloc_view<FBX_Vertex_Animation>(1);
    if (!mesh->vertex_animations.data) return mesh_out_of_memory(header, read, bytes);
    FBX_Vertex_Animation &va = mesh->vertex_animations.data[0];
    va.id = index;
    va.frames = abc_alloc_view<FBX_Vertices>(kept);
    if (!va.frames.data) return mesh_out_of_memory(header, read, bytes);
    mesh->vertices = &va.frames.data[0];
    // Each distinct frame is triangulated and made once, at its first logical sample; later ones
    // copy its views.
    for (u64 i = 0; i < kept; i++) {
        if (abc_stop_due(read, i)) return false;
        const u32 f = plan.made[i];
        if (plan.first[f] != i) {
            va.frames.data[i] = va.frames.data[plan.first[f]];
            continue;
        }
        if (!triangulate(m, i, plan.shape[f], read, &t)) return false;
        if (!fill_per_corner(m, i, t, read, &va.frames.data[i])) return false;
        if (!per_corner_allocated(va.frames.data[i], t.vertices.size())) return mesh_out_of_memory(header, read, bytes);
    }
    return true;
}

}  // namespace

std::vector<FBX_Mesh> find_all_meshes(const alembic::Archive *archive, const Abc_Animation_Map &map, Abc_Read *read) {
    std::vector<const alembic::Object_Header *> found;
    find_all_objects_by_schema(archive->root, &found, "AbcGeom_PolyMesh_v1", 0);
    std::vector<FBX_Mesh> meshes;
    meshes.reserve(found.size());
    std::string first_refusal;
    for (const alembic::Object_Header *h : found) {
        if (read->stopped || read_stop_requested(read->ctx)) {
            read->stopped = true;
            break;
        }
        read->failed = false;
        read->refusal.clear();
        FBX_Mesh mesh{};
        Poly_Mesh m;
        bool ok = false;
        // A mesh left out gives back what it charged.
        const u64 charged_before = read->charge ? read->charge->bytes : 0;
        try {
            ok = h->object && poly_mesh_init(h->object, &m) && read_mesh(*h, m, map, read, &mesh);
        } catch (const std::bad_alloc &) {
            ok = false;
            refuse_mesh(*h, read, "the system gave no more memory for its lists");
        }
        if (ok) {
            meshes.push_back(mesh);
        } else {
            delete_mesh(&mesh);
            if (read->charge) charge_remove(read->charge, read->charge->bytes - charged_before);
            if (first_refusal.empty()) first_refusal = read->refusal;
        }
    }
    read->refusal = first_refusal;
    abc_read_fini(read);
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
