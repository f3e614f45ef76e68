// Wavefront OBJ: a reader of the usual subset (positions with optional colours, texture
// coordinates, normals, polygon faces, object and group names that start meshes) into the
// common scene records, and a writer of every mesh of a scene with its transform baked in.
#include "core/log.h"
#include "kam/kam.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <algorithm>
#include <unordered_map>
#include <vector>

namespace kam {

namespace {

// --- records in plain memory ---

// Every view the reader makes owns a malloc'd copy, freed by obj_free.
template <typename T>
bool view_from(FBX_View<T> *view, const std::vector<T> &items) {
    *view = {};
    if (items.empty()) return true;
    T *data = static_cast<T *>(std::malloc(items.size() * sizeof(T)));
    if (!data) return false;
    std::memcpy(static_cast<void *>(data), items.data(), items.size() * sizeof(T));
    *view = {data, items.size()};
    return true;
}

bool string_from(FBX_String *out, std::string_view text) {
    *out = {};
    if (text.empty()) return true;
    char *data = static_cast<char *>(std::malloc(text.size()));
    if (!data) return false;
    std::memcpy(data, text.data(), text.size());
    *out = {data, text.size()};
    return true;
}

void mesh_delete(FBX_Mesh *mesh) {
    std::free(const_cast<char *>(mesh->name.data));
    std::free(const_cast<char *>(mesh->label.data));
    std::free(mesh->indices.data);
    if (FBX_Vertices *v = mesh->vertices) {
        std::free(v->positions.data);
        std::free(v->tangents.data);
        std::free(v->normals.data);
        std::free(v->colors.data);
        for (auto &uv : v->uvs) std::free(uv.data);
        delete v;
    }
    *mesh = {};
}

// --- reading ---

using Attribute = std::array<f32, 6>;

enum class Attribute_Kind : u8 { POSITION = 0, COORDINATE = 1, NORMAL = 2 };

constexpr u32 ABSENT = 0x80000000u;

struct Corner_Key {
    u32 position, coordinate, normal;
    bool operator==(const Corner_Key &) const = default;
};
struct Corner_Hash {
    // The finaliser of splitmix64 over the three indices.
    usize operator()(const Corner_Key &k) const {
        u64 h = (u64(k.position) | u64(k.coordinate) << 32) ^ (u64(k.normal) * 0x9E3779B97F4A7C15ull);
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
        return usize(h ^ (h >> 31));
    }
};

// Corner keys to mesh vertex numbers. The vertices of one position form a chain reached from
// that position's slot, so lookups walk memory in the order files usually refer to it; a
// position with more than CHAIN_MAX vertices keeps the rest in a hash map, so no file can make
// the walks long.
struct Vertex_Map {
    static constexpr u32 NONE = 0xFFFFFFFFu;
    static constexpr u8 CHAIN_MAX = 32;
    std::vector<u32> first;          // per position: its newest chained vertex, or NONE
    std::vector<u8> depth;           // per position: vertices in its chain
    std::vector<u32> next;           // per vertex: the older vertex of its chain, or NONE
    std::vector<Corner_Key> keys;    // per vertex
    std::unordered_map<Corner_Key, u32, Corner_Hash> overflow;

    void reserve(usize positions, usize vertices) {
        if (first.size() < positions) {
            first.resize(positions, NONE);
            depth.resize(positions, 0);
        }
        next.reserve(vertices);
        keys.reserve(vertices);
    }
    // The vertex of the key, or `fresh` (the next vertex number) entered as its vertex;
    // *inserted says which.
    u32 find_or_insert(const Corner_Key &key, u32 fresh, bool *inserted) {
        const u32 p = key.position;
        if (p >= first.size()) reserve(std::max<usize>(usize(p) + 1, first.size() * 2), 0);
        for (u32 v = first[p]; v != NONE; v = next[v]) {
            if (keys[v] == key) {
                *inserted = false;
                return v;
            }
        }
        *inserted = true;
        keys.push_back(key);
        if (depth[p] < CHAIN_MAX) {
            next.push_back(first[p]);
            first[p] = fresh;
            depth[p]++;
            return fresh;
        }
        next.push_back(NONE);
        auto [it, added] = overflow.try_emplace(key, fresh);
        if (!added) {
            keys.pop_back();
            next.pop_back();
        }
        *inserted = added;
        return it->second;
    }
    // Forgets every vertex, keeping the memory: only the chains of the positions used are
    // emptied, so a mesh's end costs its own vertices, not the positions of the whole file.
    void clear() {
        for (const Corner_Key &key : keys) {
            first[key.position] = NONE;
            depth[key.position] = 0;
        }
        next.clear();
        keys.clear();
        overflow.clear();
    }
};

struct OBJ_Mesh_Builder {
    std::string name = "Unnamed";
    std::vector<FBX_Vector> positions, normals, colors;
    std::vector<std::array<f32, 2>> texcoords;
    std::vector<u32> indices;
    bool has_normals = true;
};

struct Obj_Reader {
    // What the lists, the builder, the vertex map and the meshes hold of the read's charge
    // (declared first: it goes last), and of that what is scratch; why a charge was refused
    // (empty: none was).
    Read_Reserve reserve;
    u64 scratch_used = 0;
    std::string refused;
    explicit Obj_Reader(Context *ctx) : reserve(ctx) { stop.ctx = ctx; }
    Obj_Reader(const Obj_Reader &) = delete;
    Obj_Reader &operator=(const Obj_Reader &) = delete;
    // The scratch goes with the reader: only the meshes' copies stay charged.
    ~Obj_Reader() { reserve_give(&reserve, scratch_used); }
    std::vector<Attribute> lists[3];
    std::vector<FBX_Mesh> meshes;
    OBJ_Mesh_Builder builder;
    // The builder's corners to its vertices; emptied, not freed, at each mesh's end.
    Vertex_Map vertex_map;
    // The process's stop, asked over lines, corners, triangles and vertices; stop.stopped: it
    // cut the read short.
    Read_Stop_Countdown stop;
};

// Scratch the reader freed.
void scratch_give(Obj_Reader *r, u64 bytes) {
    bytes = std::min(bytes, r->scratch_used);
    r->scratch_used -= bytes;
    reserve_give(&r->reserve, bytes);
}

// Makes room for `more` items in `list`, charging the larger block to the read before it is
// allocated (blocks double).
template <typename T>
bool room_for(Obj_Reader *r, std::vector<T> *list, usize more) {
    if (list->capacity() - list->size() >= more) return true;
    const usize old_capacity = list->capacity();
    const usize capacity = std::max({old_capacity * 2, list->size() + more, usize(1024)});
    if (!reserve_take(&r->reserve, u64(capacity) * sizeof(T), "its records need", &r->refused)) return false;
    r->scratch_used += u64(capacity) * sizeof(T);
    list->reserve(capacity);
    scratch_give(r, u64(old_capacity) * sizeof(T));
    return true;
}

bool stop_due(Obj_Reader *r) { return read_stop_step(&r->stop); }


bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view skip_space(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}
std::string_view skip_keyword(std::string_view s) {
    while (!s.empty() && is_letter(s.front())) s.remove_prefix(1);
    return skip_space(s);
}
std::string_view next_token(std::string_view *s) {
    *s = skip_space(*s);
    usize end = 0;
    while (end < s->size() && !is_space((*s)[end])) end++;
    std::string_view token = s->substr(0, end);
    s->remove_prefix(end);
    return token;
}

// A 32-bit float in the usual notation, "nan", "inf" and "infinity" in any case included.
bool parse_float(std::string_view token, f32 *out) {
    if (token.size() > 1 && token[0] == '+' && token[1] != '-') token.remove_prefix(1);
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), *out);
    // Values beyond the range of a float are infinities, as strtof gives them.
    if (ec == std::errc::result_out_of_range && end == token.data() + token.size()) {
        *out = token[0] == '-' ? -INFINITY : INFINITY;
        return true;
    }
    return ec == std::errc{} && end == token.data() + token.size() && !token.empty();
}

bool read_attribute(std::string_view line, Obj_Reader *r, std::vector<Attribute> *list) {
    if (!room_for(r, list, 1)) return false;
    Attribute record{};
    std::string_view rest = skip_keyword(line);
    usize count = 0;
    for (;;) {
        std::string_view token = next_token(&rest);
        if (token.empty()) break;
        if (count == record.size() || !parse_float(token, &record[count])) return false;
        count++;
    }
    if (count == 0) return false;
    list->push_back(record);
    return true;
}

std::string read_string(std::string_view line) {
    std::string_view rest = skip_keyword(line);
    while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
    return std::string(rest);
}

// A file index against the `count` elements read so far: positive from the start, negative
// from the end. 0 and indices outside the list are refused.
bool resolve_index(i64 index, usize count, u32 *out) {
    if (index > 0 && u64(index) <= count) {
        *out = u32(index - 1);
        return true;
    }
    if (index < 0 && i64(count) + index >= 0) {
        *out = u32(i64(count) + index);
        return true;
    }
    return false;
}

bool parse_index(std::string_view *s, i64 *out) {
    const char *begin = s->data(), *end = s->data() + s->size();
    if (begin != end && *begin == '+') begin++;
    auto [stop, ec] = std::from_chars(begin, end, *out);
    if (ec != std::errc{}) return false;
    s->remove_prefix(usize(stop - s->data()));
    return true;
}

// One corner token: "p", "p/t", "p/t/n" or "p//n".
bool parse_corner(std::string_view token, const Obj_Reader &r, Corner_Key *key) {
    *key = {ABSENT, ABSENT, ABSENT};
    u32 *slots[3] = {&key->position, &key->coordinate, &key->normal};
    for (usize field = 0; field < 3; field++) {
        if (field > 0) {
            if (token.empty()) break;
            if (token.front() != '/') return false;
            token.remove_prefix(1);
            // An empty field between two slashes, or at the end, is left out.
            if (token.empty() || token.front() == '/') continue;
        }
        i64 index = 0;
        if (!parse_index(&token, &index)) return false;
        if (!resolve_index(index, r.lists[field].size(), slots[field])) return false;
    }
    return token.empty();
}

// False when the records' growth is refused (r->refused says why).
bool corner_room(Obj_Reader *r, const Corner_Key &key) {
    OBJ_Mesh_Builder &b = r->builder;
    Vertex_Map &m = r->vertex_map;
    if (key.position >= m.first.size()) {
        const usize positions = std::max<usize>(usize(key.position) + 1, m.first.size() * 2);
        if (!room_for(r, &m.first, positions - m.first.size()) || !room_for(r, &m.depth, positions - m.depth.size()))
            return false;
    }
    return room_for(r, &m.keys, 1) && room_for(r, &m.next, 1) && room_for(r, &b.positions, 1) &&
           room_for(r, &b.colors, 1) && room_for(r, &b.normals, 1) && room_for(r, &b.texcoords, 1) &&
           room_for(r, &b.indices, 3);
}

u32 add_corner(Obj_Reader *r, const Corner_Key &key) {
    OBJ_Mesh_Builder &b = r->builder;
    bool inserted = false;
    const u32 vertex = r->vertex_map.find_or_insert(key, u32(b.positions.size()), &inserted);
    if (!inserted) return vertex;
    if (key.position != ABSENT) {
        const Attribute &p = r->lists[0][key.position];
        b.positions.push_back({{p[0], p[1], p[2], 1}});
        b.colors.push_back({{p[3], p[4], p[5], 1}});
    } else {
        b.positions.push_back({{0, 0, 0, 0}});
        b.colors.push_back({{0, 0, 0, 0}});
    }
    if (key.coordinate != ABSENT) {
        const Attribute &t = r->lists[1][key.coordinate];
        b.texcoords.push_back({t[0], t[1]});
    } else {
        b.texcoords.push_back({0, 0});
    }
    if (key.normal != ABSENT) {
        const Attribute &n = r->lists[2][key.normal];
        b.normals.push_back({{n[0], n[1], n[2], 1}});
    } else {
        b.normals.push_back({{0, 0, 0, 0}});
        b.has_normals = false;
    }
    return vertex;
}

bool read_face(std::string_view line, Obj_Reader *r) {
    std::string_view rest = skip_keyword(line);
    u32 first = 0, previous = 0;
    usize corners = 0;
    for (;;) {
        // One line may hold millions of corners.
        if (stop_due(r)) return false;
        std::string_view token = next_token(&rest);
        if (token.empty()) break;
        Corner_Key key;
        if (!parse_corner(token, *r, &key)) return false;
        if (r->builder.positions.size() >= ABSENT) return false;  // vertex numbers are 31-bit
        // A mesh has about as many vertices as the file has positions: size the map once (it
        // only grows by the positions read since).
        if (r->builder.positions.empty()) {
            const usize positions = r->lists[0].size();
            if (!room_for(r, &r->vertex_map.first, positions) || !room_for(r, &r->vertex_map.depth, positions) ||
                !room_for(r, &r->vertex_map.next, positions) || !room_for(r, &r->vertex_map.keys, positions))
                return false;
            r->vertex_map.reserve(positions, positions);
        }
        if (!corner_room(r, key)) return false;
        u32 vertex = add_corner(r, key);
        if (corners == 0) first = vertex;
        if (corners >= 2) r->builder.indices.insert(r->builder.indices.end(), {first, previous, vertex});
        previous = vertex;
        corners++;
    }
    return true;
}

void normalize3(FBX_Vector *v) {
    f32 len = std::sqrt(v->v[0] * v->v[0] + v->v[1] * v->v[1] + v->v[2] * v->v[2]);
    if (len > 0) {
        for (usize i = 0; i < 3; i++) v->v[i] /= len;
    }
}

// Sums of the unit face normals around each vertex, normalised; a vertex whose sum vanishes
// keeps a zero normal. False when the read was stopped part-way.
bool compute_normals(Obj_Reader *r) {
    OBJ_Mesh_Builder *b = &r->builder;
    for (usize t = 0; t + 3 <= b->indices.size(); t += 3) {
        if (stop_due(r)) return false;
        const auto &p0 = b->positions[b->indices[t]].v, &p1 = b->positions[b->indices[t + 1]].v,
                   &p2 = b->positions[b->indices[t + 2]].v;
        f32 e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        f32 e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        FBX_Vector n{{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0], 0}};
        normalize3(&n);
        for (usize k = 0; k < 3; k++) {
            FBX_Vector &sum = b->normals[b->indices[t + k]];
            for (usize i = 0; i < 3; i++) sum.v[i] += n.v[i];
        }
    }
    for (FBX_Vector &n : b->normals) {
        if (stop_due(r)) return false;
        normalize3(&n);
    }
    return true;
}

// Finishes the builder's mesh into r->meshes; the builder starts again empty. False when memory
// ran out or the read was stopped (r->stop.stopped).
bool mesh_convert(Obj_Reader *r) {
    OBJ_Mesh_Builder &b = r->builder;
    if (!b.has_normals && !compute_normals(r)) return false;
    FBX_Mesh mesh{};
    mesh.transform.translation = {{0, 0, 0, 0}};
    mesh.transform.rotation = {{0, 0, 0, 0}};  // the zero quaternion: no rotation
    mesh.transform.scale = {{1, 1, 1, 0}};
    // The mesh's copies stay with the scene: charged to the read before they are made.
    const u64 copies = u64(b.indices.size()) * sizeof(u32) + u64(b.positions.size()) * sizeof(FBX_Vector) * 3 +
                       u64(b.texcoords.size()) * sizeof(b.texcoords[0]) + b.name.size() + sizeof(FBX_Vertices);
    if (!reserve_take(&r->reserve, copies,
                     core::format("its mesh \"%v\" of %v vertices and %v triangles needs", b.name, b.positions.size(),
                                  b.indices.size() / 3),
                     &r->refused))
        return false;
    mesh.vertices = new (std::nothrow) FBX_Vertices{};
    bool ok = mesh.vertices && string_from(&mesh.name, b.name) && string_from(&mesh.label, "Unnamed") &&
              view_from(&mesh.indices, b.indices) && view_from(&mesh.vertices->positions, b.positions) &&
              view_from(&mesh.vertices->normals, b.normals) && view_from(&mesh.vertices->colors, b.colors) &&
              view_from(&mesh.vertices->uvs[0], b.texcoords);
    if (ok) {
        try {
            r->meshes.push_back(mesh);
        } catch (const std::exception &) {
            ok = false;
        }
    }
    if (!ok) mesh_delete(&mesh);
    std::string name = std::move(b.name);
    scratch_give(r, u64(b.positions.capacity() + b.normals.capacity() + b.colors.capacity()) * sizeof(FBX_Vector) +
                        u64(b.texcoords.capacity()) * sizeof(b.texcoords[0]) + u64(b.indices.capacity()) * sizeof(u32));
    b = OBJ_Mesh_Builder{};
    r->vertex_map.clear();
    b.name = std::move(name);
    return ok;
}

// False with the reason in *why.
bool parse_obj(std::string_view text, Obj_Reader *r, std::string *why) {
    u64 number = 0;
    auto bad = [&](const char *what) {
        *why = !r->refused.empty() ? r->refused : core::format("line %v is not a valid %s", number, what);
        return false;
    };
    auto convert = [&] {
        if (mesh_convert(r)) return true;
        if (r->stop.stopped) return false;
        if (!r->refused.empty()) {
            *why = r->refused;
            return false;
        }
        *why = core::format("the mesh ending before line %v could not be built (out of memory)", number);
        return false;
    };
    while (!text.empty()) {
        usize end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        number++;
        if (stop_due(r)) return false;
        line = skip_space(line);
        if (line.empty()) continue;
        switch (line[0]) {
        case 'v':
            if (line.size() == 1) return bad("vertex record");
            if (line[1] == ' ' && !read_attribute(line, r, &r->lists[0])) return bad("position");
            if (line[1] == 't' && !read_attribute(line, r, &r->lists[1])) return bad("texture coordinate");
            if (line[1] == 'n' && !read_attribute(line, r, &r->lists[2])) return bad("normal");
            break;
        case 'f':
            if (!read_face(line, r)) return r->stop.stopped ? false : bad("face (or an index refers to no vertex read so far)");
            break;
        case 'o':
        case 'g': {
            // A mesh's end copies its lists, and the next one's first face sizes its vertex map
            // for every position read so far: asked at each, not by the count of lines.
            if (!r->builder.indices.empty() && read_stop_requested(r->stop.ctx)) {
                r->stop.stopped = true;
                return false;
            }
            if (!r->builder.indices.empty() && !convert()) return false;
            std::string name = read_string(line);
            r->builder.name = name.empty() ? "Unnamed." + std::to_string(r->meshes.size()) : std::move(name);
            break;
        }
        default: break;
        }
    }
    number++;
    return r->builder.indices.empty() || convert();
}

void scene_delete(FBX_Scene *scene) {
    for (FBX_Model &model : span_of(scene->models)) {
        for (FBX_Mesh &mesh : span_of(model.meshes)) mesh_delete(&mesh);
        std::free(model.meshes.data);
    }
    std::free(scene->models.data);
    delete scene;
}

// --- writing ---

void write_str(std::string *out, std::string_view s) { out->append(s); }

void write_u32(std::string *out, u32 v) {
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    out->append(buffer, end);
}

struct Vec3 {
    f32 x, y, z;
};

// q (x, y, z, w) applied to v; the zero quaternion leaves v as it is.
Vec3 rotate(const FBX_Vector &q, Vec3 v) {
    const f32 x = q.v[0], y = q.v[1], z = q.v[2], w = q.v[3];
    if (x == 0 && y == 0 && z == 0 && w == 0) return v;
    // v + 2 w (q x v) + 2 q x (q x v)
    Vec3 t{2 * (y * v.z - z * v.y), 2 * (z * v.x - x * v.z), 2 * (x * v.y - y * v.x)};
    return {v.x + w * t.x + (y * t.z - z * t.y), v.y + w * t.y + (z * t.x - x * t.z),
            v.z + w * t.z + (x * t.y - y * t.x)};
}

void write_vec3(std::string *out, const char *keyword, Vec3 v) {
    write_str(out, keyword);
    // The file's axes: (x, z, -y).
    for (f32 c : {v.x, v.z, -v.y}) {
        write_str(out, " ");
        write_float(out, c);
    }
}

// The index of the line before each kind's first line of the next mesh.
struct Obj_Bases {
    u64 v = 0, vt = 0, vn = 0;
};

void obj_write_mesh(std::string *out, const FBX_Mesh &mesh, Obj_Bases *bases) {
    const FBX_Vertices empty{};
    const FBX_Vertices &vx = mesh.vertices ? *mesh.vertices : empty;
    const auto positions = span_of(vx.positions), normals = span_of(vx.normals), colors = span_of(vx.colors);
    const u64 P = positions.size();
    if (!normals.empty() && normals.size() != P) {
        core::log_warning("Mesh has %v positions but %v normals", P, u64(normals.size()));
    }
    if (!colors.empty() && colors.size() != P) {
        core::log_warning("Mesh has %v positions but %v colors", P, u64(colors.size()));
    }
    usize channels = 0;
    std::span<std::array<f32, 2>> uvs;
    for (const auto &channel : vx.uvs) {
        if (channel.count == 0) continue;
        if (channels++ == 0) uvs = span_of(channel);
    }
    if (channels > 1) {
        core::log_warning("Mesh has %v UV channels. Only the first channel will be exported.", u64(channels));
    }
    if (!uvs.empty() && uvs.size() != P) core::log_warning("Mesh has %v positions but %v UVs", P, u64(uvs.size()));

    const FBX_Transform &t = mesh.transform;
    for (u64 i = 0; i < P; i++) {
        const auto &p = positions[i].v;
        Vec3 v = rotate(t.rotation, {t.scale.v[0] * p[0], t.scale.v[1] * p[1], t.scale.v[2] * p[2]});
        write_vec3(out, "v", {v.x + t.translation.v[0], v.y + t.translation.v[1], v.z + t.translation.v[2]});
        if (!colors.empty()) {
            for (usize c = 0; c < 3; c++) {
                write_str(out, " ");
                write_float(out, i < colors.size() ? colors[i].v[c] : 0.0f);
            }
        }
        write_str(out, "\n");
    }
    for (u64 i = 0; i < (uvs.empty() ? 0 : P); i++) {
        write_str(out, "vt ");
        write_float(out, i < uvs.size() ? uvs[i][0] : 0.0f);
        write_str(out, " ");
        write_float(out, i < uvs.size() ? uvs[i][1] : 0.0f);
        write_str(out, "\n");
    }
    for (u64 i = 0; i < (normals.empty() ? 0 : P); i++) {
        if (i >= normals.size()) {
            write_str(out, "vn +0 +0 +0\n");
            continue;
        }
        FBX_Vector r{};
        Vec3 turned = rotate(t.rotation, {normals[i].v[0], normals[i].v[1], normals[i].v[2]});
        r.v = {turned.x, turned.y, turned.z, 0};
        normalize3(&r);
        write_vec3(out, "vn", {r.v[0], r.v[1], r.v[2]});
        write_str(out, "\n");
    }
    // Corners count each kind's lines on from the lines of earlier meshes, so a mesh without
    // coordinates or normals does not shift the indices of those after it.
    const bool with_uv = !uvs.empty(), with_normal = !normals.empty();
    const auto indices = span_of(mesh.indices);
    for (usize i = 0; i + 3 <= indices.size(); i += 3) {  // whole triangles only
        write_str(out, "f");
        for (usize k = 0; k < 3; k++) {
            const u64 index = u64(indices[i + k]) + 1;
            write_str(out, " ");
            write_u32(out, u32(bases->v + index));
            if (with_uv || with_normal) {
                write_str(out, "/");
                if (with_uv) write_u32(out, u32(bases->vt + index));
                if (with_normal) {
                    write_str(out, "/");
                    write_u32(out, u32(bases->vn + index));
                }
            }
        }
        write_str(out, "\n");
    }
    bases->v += P;
    if (with_uv) bases->vt += P;
    if (with_normal) bases->vn += P;
}

}  // namespace

void write_float(std::string *out, f32 value) {
    if (std::isnan(value)) return write_str(out, "NaN");
    if (std::isinf(value)) return write_str(out, value > 0 ? "+Inf" : "-Inf");
    out->push_back(std::signbit(value) ? '-' : '+');
    // The shortest digits that read back as the same float, d.ddde[+-]x, then written out
    // positionally.
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    std::string_view text(buffer, usize(end - buffer));
    usize e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    if (digits == "0") return write_str(out, "0");
    // digits d1 d2 ... with the decimal point after d1, shifted by the exponent.
    int point = 1 + exponent;  // digits before the point
    if (point <= 0) {
        write_str(out, "0.");
        out->append(usize(-point), '0');
        write_str(out, digits);
    } else if (usize(point) >= digits.size()) {
        write_str(out, digits);
        out->append(usize(point) - digits.size(), '0');
    } else {
        write_str(out, std::string_view(digits).substr(0, usize(point)));
        write_str(out, ".");
        write_str(out, std::string_view(digits).substr(usize(point)));
    }
}

bool obj_read(Context *ctx, kio::Stream *stream, u64, void **model) {
    *model = nullptr;
    Read_Scratch file_scratch;
    std::vector<u8> bytes;
    if (!stream_read_all_unless_stopped(ctx, stream, &bytes, &file_scratch))
        return read_stop_requested(ctx) ? false : read_failed(stream, "OBJ", READ_FAILED_REASON);
    Obj_Reader r(ctx);
    bool ok = false;
    std::string why;
    try {
        ok = parse_obj({reinterpret_cast<const char *>(bytes.data()), bytes.size()}, &r, &why);
        if (ok && r.meshes.empty()) {
            ok = false;
            why = "the file holds no faces";
        }
    } catch (const std::exception &) {
        read_out_of_memory();
        ok = false;
        why = "out of memory";
    }
    FBX_Scene *scene = ok ? new (std::nothrow) FBX_Scene{} : nullptr;
    FBX_Model *models = scene ? static_cast<FBX_Model *>(std::malloc(sizeof(FBX_Model))) : nullptr;
    if (models) {
        new (models) FBX_Model{};
        scene->models = {models, 1};
        ok = view_from(&models->meshes, r.meshes);
        if (ok) r.meshes.clear();  // the model holds them now
    } else {
        ok = false;
    }
    if (!ok) {
        for (FBX_Mesh &mesh : r.meshes) mesh_delete(&mesh);
        if (scene) scene_delete(scene);
        // A read the process's stop cut short is not the file's fault: the asset context says so.
        if (r.stop.stopped) return false;
        return read_failed(stream, "OBJ", why.empty() ? std::string_view("out of memory") : std::string_view(why));
    }
    *model = scene;
    return true;
}

void obj_free(Context *, void *model) {
    if (model) scene_delete(static_cast<FBX_Scene *>(model));
}

bool obj_write(Context *, kio::Stream *stream, void *model, u64) {
    const FBX_Scene *scene = static_cast<const FBX_Scene *>(model);
    if (!scene) return false;
    std::string text;
    try {
        text.reserve(1 << 20);
        Obj_Bases bases;
        for (const FBX_Model &m : span_of(scene->models)) {
            for (const FBX_Mesh &mesh : span_of(m.meshes)) obj_write_mesh(&text, mesh, &bases);
        }
    } catch (const std::exception &) {
        core::log_debug("Failed to initialize virtual arena");
        return false;
    }
    return kio::stream_ok(stream) && kio::stream_write(stream, text.data(), text.size());
}

void *obj_clone(Context *, void *model, u64 flags) {
    if (!model || !(flags & 1)) return nullptr;
    std::atomic_ref<u32>(static_cast<FBX_Scene *>(model)->users).fetch_add(1);
    return model;
}

void obj_writer_free(Context *, void *model) {
    if (model) std::atomic_ref<u32>(static_cast<FBX_Scene *>(model)->users).fetch_sub(1);
}

}  // namespace kam
