// The "ABC" reader: an Alembic archive loaded whole, then animations from its time samplings,
// cameras, and poly meshes (abc_mesh.cpp), with transforms composed down the object tree and
// turned into the system's axes.
#include "kam/abc_internal.h"

#include "core/format.h"
#include "core/log.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <xxhash.h>

namespace kam {

namespace {

constexpr f64 DEG_TO_RAD = 0.017453292519943295;
constexpr f64 RAD_TO_DEG = 57.29577951308232;

template <class T>
const T *find_data(const alembic::Compound_Property_Data *compound, std::string_view name) {
    if (!compound) return nullptr;
    const u32 *i = alembic::name_map_find(compound->property_map, name);
    return i ? std::get_if<T>(&compound->properties[*i].data) : nullptr;
}

f64 value_at(std::span<const u8> data, u32 extent, u32 i) {
    if (i >= extent || (u64(i) + 1) * 8 > data.size()) return 0;
    f64 v;
    std::memcpy(&v, data.data() + 8 * usize(i), 8);
    return v;
}

// The matrix of one transform operation from the values at the cursor, which it advances.
Abc_Matrix operation_matrix(u8 op, std::span<const u8> vals, u32 extent, u32 *cursor) {
    Abc_Matrix o = ABC_IDENTITY;
    const auto take = [&] { return value_at(vals, extent, (*cursor)++); };
    switch (op >> 4) {
    case 0: {  // scale
        o[0] = take();
        o[5] = take();
        o[10] = take();
        break;
    }
    case 1: {  // translate
        o[12] = take();
        o[13] = take();
        o[14] = take();
        break;
    }
    case 2: {  // rotate about an axis
        f64 x = take(), y = take(), z = take();
        const f64 angle = take() * DEG_TO_RAD;
        const f64 length = std::sqrt(x * x + y * y + z * z);
        x /= length;
        y /= length;
        z /= length;
        const f64 c = std::cos(angle), s = std::sin(angle), C = 1 - c;
        o = {c + C * x * x,     C * x * y + s * z, C * x * z - s * y, 0,
             C * x * y - s * z, c + C * y * y,     C * y * z + s * x, 0,
             C * x * z + s * y, C * y * z - s * x, c + C * z * z,     0,
             0,                 0,                 0,                 1};
        break;
    }
    case 3: {  // matrix
        for (f64 &v : o) v = take();
        break;
    }
    case 4: case 5: case 6: {  // rotate about X, Y or Z
        const f64 angle = take() * DEG_TO_RAD;
        const f64 c = std::cos(angle), s = std::sin(angle);
        const int a = (op >> 4) == 4 ? 1 : (op >> 4) == 5 ? 2 : 0;  // the rows (a, b) that turn
        const int b = (op >> 4) == 4 ? 2 : (op >> 4) == 5 ? 0 : 1;
        o[a * 4 + a] = c;
        o[a * 4 + b] = s;
        o[b * 4 + a] = -s;
        o[b * 4 + b] = c;
        break;
    }
    default: break;
    }
    return o;
}

f32 field_of_view(const f64 c[16]) { return f32(2 * std::atan2(10 * c[1], 2 * c[0]) * RAD_TO_DEG); }

// The logical samples of a scalar property that need a frame of their own: up to its last
// change (0 without samples).
u64 changing_samples(const alembic::Scalar_Property_Data *p) {
    if (!p || p->samples.empty()) return 0;
    return alembic::last_changed_sample(*p) + 1;
}

// False when the read gave up (a stop, or the camera's frames do not fit the budget).
bool read_camera(const alembic::Object_Header &header, const Abc_Animation_Map &map, Abc_Read *read,
                 std::vector<FBX_Camera> *out) {
    const alembic::Object *object = header.object;
    const auto *geom = find_compound_property(&object->properties, ".geom");
    if (!geom) return true;
    const auto *core_data = find_scalar_property(geom, ".core");
    FBX_Camera camera{};
    f64 c[16] = {};
    if (core_data && !core_data->samples.empty() && read_camera_sample(core_data, 0, c)) {
        camera.film_dimensions = {f32(c[1] * 10), f32(c[3] * 10)};
        camera.fov = field_of_view(c);
        camera.near_plane = c[14] > 0 ? f32(std::max(c[14], 0.1) * 0.01) : 0.1f;
        camera.far_plane = c[15] > 0 ? f32(std::max(c[15], 0.1) * 0.01) : 1000.0f;
    }
    // Without any transform sample on the camera or its ancestors the camera stands at the
    // identity.
    Budget_Charge scratch{};
    Abc_Xform_Track g = read_global_xform(object, read, &scratch);
    if (read->failed) {
        charge_release(&scratch);
        return false;
    }
    if (g.empty()) {
        g.samples = 1;
        g.matrices = {ABC_IDENTITY};
        g.at = {0};
    }
    // The frames: one per logical sample up to the last that changes the transform or the
    // field of view; later ones show the last (playback holds the last frame).
    const u64 core_samples = core_data ? core_data->num_samples : 0;
    const u64 frames = std::max<u64>(core_samples > 1 ? changing_samples(core_data) : 0, g.frames());
    const u64 bytes = map.count * sizeof(FBX_Keyframe_Animation) + 2 * frames * sizeof(FBX_Transform) + header.name.size();
    std::string refusal;
    if (!charge_add(read->charge, bytes, &refusal)) {
        charge_release(&scratch);
        read->failed = true;
        if (read->refusal.empty()) {
            read->refusal = core::format("the camera %q has %v frames that need %v", header.name, frames, refusal);
        }
        return false;
    }
    camera.name = abc_copy_string(header.name);
    camera.global_transform = xform_to_transform(g[0], true);

    camera.animations = abc_alloc_view<FBX_Keyframe_Animation>(map.count);
    const u64 index = core_data ? abc_animation_index(map, core_data->header) : 0;
    if (camera.animations.count > index) {
        FBX_Keyframe_Animation &k = camera.animations.data[index];
        k.id = index;
        k.frames = abc_alloc_view<FBX_Transform>(2 * frames);
        FBX_Transform fov0 = abc_identity_transform();
        fov0.translation = {{camera.fov, 0, 0, 0}};
        for (u64 f = 0; f < k.frames.count / 2; f++) {
            if (abc_stop_due(read, f)) break;
            FBX_Transform t = camera.global_transform;
            FBX_Transform fov = fov0;
            if (f > 0 && g.samples > 1) t = xform_to_transform(g[f], true);
            f64 ck[16];
            if (f > 0 && core_samples > 1 && read_camera_sample(core_data, f, ck)) {
                fov.translation.v[0] = field_of_view(ck);
            }
            k.frames.data[2 * f] = t;
            k.frames.data[2 * f + 1] = fov;
        }
    }
    charge_release(&scratch);
    out->push_back(camera);
    return !read->failed;
}

std::vector<FBX_Animation> find_all_animations(const alembic::Archive *archive, Abc_Animation_Map *map) {
    std::vector<FBX_Animation> out;
    const auto &samplings = archive->time_samplings;
    map->count = std::max<u64>(samplings.size(), 1);
    if (!samplings.empty()) map->index[&samplings[0]] = 0;
    for (usize k = 1; k < samplings.size(); k++) {
        const alembic::Time_Sampling &ts = samplings[k];
        map->index[&ts] = k - 1;
        FBX_Animation a{};
        a.name = abc_copy_string(core::format("animation%d", k));
        const f32 n = f32(ts.type.num_samples_per_cycle);
        const f32 t = f32(ts.type.time_per_cycle);
        a.frame_rate = t > 0 ? n / t : 1;
        a.frame_count = u32(archive->max_samples[k]);
        // A sampling that lists no times starts at 0.
        const f32 first = ts.sample_times.empty() ? 0.0f : f32(ts.sample_times.front());
        const f32 last = ts.sample_times.empty() ? 0.0f : f32(ts.sample_times.back());
        a.time_range.beg = first;
        a.time_range.end = ts.type.num_samples_per_cycle == 1 ? f32(a.frame_count) / a.frame_rate + first
                                                               : 1.0f / a.frame_rate + last;
        a.duration = a.time_range.end - a.time_range.beg;
        out.push_back(a);
    }
    return out;
}

template <class T>
FBX_View<T> publish(const std::vector<T> &items) {
    FBX_View<T> view = abc_alloc_view<T>(items.size());
    if (view.data) std::copy(items.begin(), items.end(), view.data);
    return view;
}

}  // namespace

// --- lookups ---

u64 abc_animation_index(const Abc_Animation_Map &map, const alembic::Property *property) {
    if (!property || !property->header.time_sampling) return 0;
    auto it = map.index.find(property->header.time_sampling);
    return it == map.index.end() ? 0 : it->second;
}

std::string_view abc_metadata_value(const alembic::Archive_Metadata *metadata, std::string_view key) {
    const std::string_view *v = metadata ? alembic::name_map_find(*metadata, key) : nullptr;
    return v ? *v : std::string_view();
}

void count_objects_by_schema(const alembic::Object *object, u64 *counter, std::string_view schema) {
    if (!object) return;
    for (const alembic::Object_Header &child : object->children) {
        if (abc_metadata_value(child.metadata, "schema") == schema) ++*counter;
        count_objects_by_schema(child.object, counter, schema);
    }
}

void find_all_objects_by_schema(const alembic::Object *object, std::vector<const alembic::Object_Header *> *list,
                                std::string_view schema, u32 depth) {
    if (!object) return;
    if (depth == 0) {
        u64 count = 0;
        count_objects_by_schema(object, &count, schema);
        list->reserve(list->size() + count);
    }
    for (const alembic::Object_Header &child : object->children) {
        const std::string_view *value = child.metadata ? alembic::name_map_find(*child.metadata, "schema") : nullptr;
        if (value && *value == schema) list->push_back(&child);
        find_all_objects_by_schema(child.object, list, schema, depth + 1);
    }
}

const alembic::Compound_Property_Data *find_compound_property(const alembic::Compound_Property_Data *compound,
                                                              std::string_view name) {
    return find_data<alembic::Compound_Property_Data>(compound, name);
}
const alembic::Scalar_Property_Data *find_scalar_property(const alembic::Compound_Property_Data *compound,
                                                          std::string_view name) {
    return find_data<alembic::Scalar_Property_Data>(compound, name);
}
const alembic::Array_Property_Data *find_array_property(const alembic::Compound_Property_Data *compound,
                                                        std::string_view name) {
    return find_data<alembic::Array_Property_Data>(compound, name);
}

// --- transforms ---

bool read_camera_sample(const alembic::Scalar_Property_Data *core_data, u64 index, f64 out[16]) {
    std::fill(out, out + 16, 0.0);
    if (!core_data || core_data->samples.empty()) return false;
    if (index >= core_data->num_samples) index = 0;
    const std::span<const u8> data = alembic::sample_at(*core_data, index).data;
    if (data.size() >= 128) {
        std::memcpy(out, data.data(), 128);
        return true;
    }
    if (data.size() >= 64) {
        f32 v[16];
        std::memcpy(v, data.data(), 64);
        for (int i = 0; i < 16; i++) out[i] = v[i];
        return true;
    }
    return false;
}

Abc_Matrix abc_multiply(const Abc_Matrix &a, const Abc_Matrix &b) {
    Abc_Matrix m{};
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            f64 sum = 0;
            for (int k = 0; k < 4; k++) sum += a[r * 4 + k] * b[k * 4 + c];
            m[r * 4 + c] = sum;
        }
    }
    return m;
}

namespace {

// Matrices compared and hashed by their bytes, so that a NaN entry still equals itself.
struct Matrix_Bytes_Hasher {
    usize operator()(const Abc_Matrix &m) const { return usize(XXH3_64bits(m.data(), sizeof(Abc_Matrix))); }
};
struct Matrix_Bytes_Equal {
    bool operator()(const Abc_Matrix &a, const Abc_Matrix &b) const {
        return std::memcmp(a.data(), b.data(), sizeof(Abc_Matrix)) == 0;
    }
};

// Builds a track: each distinct matrix once.
struct Track_Builder {
    Abc_Xform_Track *track;
    std::unordered_map<Abc_Matrix, u32, Matrix_Bytes_Hasher, Matrix_Bytes_Equal> index{};
    u32 add(const Abc_Matrix &m) {
        const auto [it, fresh] = index.try_emplace(m, u32(track->matrices.size()));
        if (fresh) track->matrices.push_back(m);
        return it->second;
    }
};

// Samples after the last change need no entry of their own.
void trim_track(Abc_Xform_Track *track) {
    usize n = track->at.size();
    while (n > 1 && track->at[n - 1] == track->at[n - 2]) --n;
    track->at.resize(n);
    track->at.shrink_to_fit();
}

// What a stored sample is: where its bytes lie and how many.
struct Bytes_Id {
    const u8 *data = nullptr;
    usize size = 0;
    bool operator==(const Bytes_Id &) const = default;
};
struct Op_Vals_Id {
    Bytes_Id ops, vals;
    bool operator==(const Op_Vals_Id &) const = default;
};
struct Op_Vals_Hasher {
    usize operator()(const Op_Vals_Id &k) const {
        const uintptr_t parts[4] = {reinterpret_cast<uintptr_t>(k.ops.data), k.ops.size,
                                    reinterpret_cast<uintptr_t>(k.vals.data), k.vals.size};
        return usize(XXH3_64bits(parts, sizeof(parts)));
    }
};

u64 track_entry_bytes(u64 entries) { return entries * (sizeof(u32) + 2 * sizeof(Abc_Matrix)); }

}  // namespace

Abc_Xform_Track read_local_xform(const alembic::Object *object, u64 *composed, Abc_Read *read, Budget_Charge *scratch) {
    Abc_Xform_Track track;
    if (!object) return track;
    const auto *xform = find_compound_property(&object->properties, ".xform");
    const auto *vals = find_scalar_property(xform, ".vals");
    if (!vals || vals->samples.empty()) return track;
    const auto *ops = find_scalar_property(xform, ".ops");
    const u32 extent = vals->header->header.data_type.extent;
    // Logical samples after the last change of the values and of the operations show the last
    // matrix and need no entry: the entries follow what is stored, not what is declared.
    const u64 declared = vals->num_samples;
    const bool has_ops = ops && !ops->samples.empty();
    u64 n = alembic::last_changed_sample(*vals) + 1;
    if (has_ops) {
        n = std::max<u64>(n, alembic::last_changed_sample(*ops) + 1);
        // Logical samples past the operations' own read their first sample again.
        if (ops->num_samples < declared && alembic::last_changed_sample(*ops) > 0) {
            n = std::max<u64>(n, ops->num_samples + 1);
        }
    }
    n = std::min(n, declared);
    if (read && !abc_charge_scratch(read, scratch, track_entry_bytes(n), core::format("its transform of %v samples needs", n))) {
        return {};
    }
    track.samples = declared;
    track.at.reserve(n);
    Track_Builder builder{&track};
    // Logical samples of one stored sample share its bytes, and a writer may point samples that
    // repeat an earlier one at its bytes: a few stored pairs can stand for millions of samples,
    // each with a long list of operations, so each stored pair is composed once.
    std::unordered_map<Op_Vals_Id, u32, Op_Vals_Hasher> composed_of;
    Op_Vals_Id previous{};
    for (u64 i = 0; i < n; i++) {
        if (read && abc_stop_due(read, i)) return {};
        std::span<const u8> op_bytes;
        if (has_ops) op_bytes = alembic::sample_at(*ops, i < ops->num_samples ? i : 0).data;
        const std::span<const u8> sample_vals = alembic::sample_at(*vals, i).data;
        const Op_Vals_Id id{{op_bytes.data(), op_bytes.size()}, {sample_vals.data(), sample_vals.size()}};
        if (i > 0 && id == previous) {
            track.at.push_back(track.at.back());
            continue;
        }
        previous = id;
        const auto [it, fresh] = composed_of.try_emplace(id, 0);
        if (fresh) {
            Abc_Matrix m = ABC_IDENTITY;
            u32 cursor = 0;
            for (u8 op : op_bytes) m = abc_multiply(operation_matrix(op, sample_vals, extent, &cursor), m);
            it->second = builder.add(m);
            if (composed) ++*composed;
        }
        track.at.push_back(it->second);
    }
    trim_track(&track);
    return track;
}

namespace {

// An object's global transform as the objects below it take it: a track of the read's cache
// (shared with Abc_Read::animated_globals, charged there), or one made for this call and charged
// to its scratch. No track: no transform sample.
struct Global_Track {
    std::shared_ptr<Abc_Xform_Track> track;
    bool kept = false;
};

// The map's node and its entry, for either cache of the read.
constexpr u64 cache_entry_bytes = 4 * sizeof(void *) + sizeof(std::pair<u64, Abc_Matrix>);

Global_Track made(Abc_Xform_Track track) {
    if (track.empty()) return {};
    return {std::make_shared<Abc_Xform_Track>(std::move(track)), false};
}

// The object's own transform composed with its parent's global one, as the reader has always
// composed them.
Global_Track compose(Abc_Xform_Track local, Global_Track parent, bool inner, Abc_Read *read, Budget_Charge *scratch) {
    static const Abc_Xform_Track none;
    const Abc_Xform_Track &p = parent.track ? *parent.track : none;
    if (local.empty()) {
        // The parent's own: shared with the cache by an object that keeps it, copied for a leaf.
        if (!parent.kept || inner) return parent;
        if (!abc_charge_scratch(read, scratch, track_entry_bytes(p.frames()), "its transform needs")) return {};
        return made(p);
    }
    if (p.empty()) return made(std::move(local));
    if (p.samples == 1 || local.samples == 1) {
        // One side is fixed: each distinct matrix of the other is composed once.
        const bool fixed_parent = p.samples == 1;
        const Abc_Matrix fixed = fixed_parent ? p.matrices[p.at[0]] : local.matrices[local.at[0]];
        Abc_Xform_Track out;
        if (fixed_parent) {
            out = std::move(local);
        } else if (parent.kept) {
            if (!abc_charge_scratch(read, scratch, track_entry_bytes(p.frames()), "its transform needs")) return {};
            out = p;
        } else {
            out = std::move(*parent.track);
        }
        for (Abc_Matrix &m : out.matrices) m = fixed_parent ? abc_multiply(m, fixed) : abc_multiply(fixed, m);
        return made(std::move(out));
    }
    if (local.samples == p.samples) {
        const u64 n = std::max(local.frames(), p.frames());
        if (read && !abc_charge_scratch(read, scratch, track_entry_bytes(n),
                                        core::format("its transform of %v samples needs", local.samples))) {
            return {};
        }
        Abc_Xform_Track out;
        out.samples = local.samples;
        out.at.reserve(n);
        Track_Builder builder{&out};
        // Each pair of a local and a parent matrix is composed once.
        std::unordered_map<u64, u32> composed_of;
        u64 previous = ~u64(0);
        for (u64 i = 0; i < n; i++) {
            if (read && abc_stop_due(read, i)) return {};
            const u32 l = local.at[std::min<u64>(i, local.at.size() - 1)];
            const u32 q = p.at[std::min<u64>(i, p.at.size() - 1)];
            const u64 pair = (u64(l) << 32) | q;
            if (pair == previous) {
                out.at.push_back(out.at.back());
                continue;
            }
            previous = pair;
            const auto [it, fresh] = composed_of.try_emplace(pair, 0);
            if (fresh) it->second = builder.add(abc_multiply(local.matrices[l], p.matrices[q]));
            out.at.push_back(it->second);
        }
        trim_track(&out);
        return made(std::move(out));
    }
    core::log_warning(
        "Alembic Cameras Global Transform Read: parent and child transform lengths are non-congruent: parent %d != "
        "child %d",
        p.samples, local.samples);
    return made(std::move(local));
}

// Keeps an inner object's global transform for the objects below it: a still one in the read's
// still cache, an animated one in its animated cache when its charge fits (else it stays the
// call's, as if no cache were kept). A track shared with the parent's entry is charged again, as
// either entry may go first.
void keep_global(const alembic::Object *object, Global_Track *g, Abc_Read *read, Budget_Charge *scratch) {
    if (!g->track || g->track->samples <= 1) {
        if (abc_charge_scratch(read, &read->still_charge, cache_entry_bytes, "its transforms need")) {
            read->still_globals.emplace(object, std::pair{g->track ? g->track->samples : 0,
                                                          g->track ? (*g->track)[0] : ABC_IDENTITY});
        }
        return;
    }
    const u64 track_bytes = track_entry_bytes(g->track->frames());
    if (!read->animated_charge.budget && read->charge) read->animated_charge.budget = read->charge->budget;
    if (!charge_add(&read->animated_charge, track_bytes + cache_entry_bytes)) return;
    read->animated_globals.emplace(object, Abc_Kept_Track{g->track, track_bytes + cache_entry_bytes});
    // A track made for this call is the cache's now: the scratch that paid for it gives it up.
    if (!g->kept && scratch) charge_remove(scratch, track_bytes);
    g->kept = true;
}

// Once an object's last child has composed its own global transform, the objects below ask that
// child's (or nothing, for a leaf): the object's kept track goes and its charge is given back.
void drop_after_last_child(const alembic::Object *child, Abc_Read *read) {
    const alembic::Object *parent = child->parent;
    if (parent->children.empty() || parent->children.back().object != child) return;
    if (auto it = read->animated_globals.find(parent); it != read->animated_globals.end()) {
        charge_remove(&read->animated_charge, it->second.bytes);
        read->animated_globals.erase(it);
    }
}

// The object's global transform: from the read's caches when an inner object's is kept there,
// else its own transform composed with its parent's (asked first, so that a chain composes from
// the top holding a few tracks at a time), then kept when the object is an inner one.
Global_Track global_track(const alembic::Object *object, Abc_Read *read, Budget_Charge *scratch) {
    const bool inner = read && object && object->parent && !object->children.empty();
    if (inner) {
        if (auto it = read->still_globals.find(object); it != read->still_globals.end()) {
            if (it->second.first == 0) return {};
            if (!abc_charge_scratch(read, scratch, track_entry_bytes(1), "its transform needs")) return {};
            Abc_Xform_Track track;
            track.samples = it->second.first;
            track.matrices = {it->second.second};
            track.at = {0};
            return made(std::move(track));
        }
        if (auto it = read->animated_globals.find(object); it != read->animated_globals.end())
            return {it->second.track, true};
    }
    Global_Track parent;
    if (object && object->parent) {
        parent = global_track(object->parent, read, scratch);
        if (read && read->failed) return {};
    }
    Abc_Xform_Track local = read_local_xform(object, nullptr, read, scratch);
    if (read) ++read->local_reads;
    if (read && read->failed) return {};
    if (!object || !object->parent) return made(std::move(local));
    Global_Track g = compose(std::move(local), std::move(parent), inner, read, scratch);
    if (!read) return g;
    if (read->failed) return {};
    if (inner) keep_global(object, &g, read, scratch);
    drop_after_last_child(object, read);
    return g;
}

}  // namespace

Abc_Xform_Track read_global_xform(const alembic::Object *object, Abc_Read *read, Budget_Charge *scratch) {
    Global_Track g = global_track(object, read, scratch);
    if (!g.track || (read && read->failed)) return {};
    if (!g.kept) return std::move(*g.track);
    // An inner object asked itself (a mesh or a camera with children): a copy of the kept track.
    if (!abc_charge_scratch(read, scratch, track_entry_bytes(g.track->frames()), "its transform needs")) return {};
    return *g.track;
}

void abc_read_fini(Abc_Read *read) {
    read->still_globals = {};
    charge_release(&read->still_charge);
    read->animated_globals = {};
    charge_release(&read->animated_charge);
}

bool abc_stop_due(Abc_Read *read, u64 item) {
    if (!read_stop_due(read->ctx, item)) return false;
    read->stopped = read->failed = true;
    return true;
}

bool abc_charge_scratch(Abc_Read *read, Budget_Charge *scratch, u64 bytes, std::string_view what) {
    if (!scratch) return true;
    if (!scratch->budget && read->charge) scratch->budget = read->charge->budget;
    std::string refusal;
    if (charge_add(scratch, bytes, &refusal)) return true;
    read->failed = true;
    if (read->refusal.empty()) read->refusal = core::format("%v %v", what, refusal);
    return false;
}

FBX_Transform abc_identity_transform() {
    FBX_Transform t;
    t.translation = {{0, 0, 0, 1}};
    t.rotation = {{0, 0, 0, 1}};
    t.scale = {{1, 1, 1, 0}};
    return t;
}

FBX_Transform xform_to_transform(const Abc_Matrix &m, bool camera) {
    // Scale from the lengths of the axis rows, rotation from the normalised rows.
    f64 n[3][3];
    f64 s[3];
    for (int r = 0; r < 3; r++) {
        s[r] = std::sqrt(m[r * 4] * m[r * 4] + m[r * 4 + 1] * m[r * 4 + 1] + m[r * 4 + 2] * m[r * 4 + 2]);
        for (int c = 0; c < 3; c++) n[r][c] = s[r] > 0 ? m[r * 4 + c] / s[r] : m[r * 4 + c];
    }
    // The largest of 4w², 4x², 4y², 4z² gives the component computed directly (w first on ties).
    const f64 four[4] = {1 + n[0][0] + n[1][1] + n[2][2], 1 + n[0][0] - n[1][1] - n[2][2],
                         1 - n[0][0] + n[1][1] - n[2][2], 1 - n[0][0] - n[1][1] + n[2][2]};
    int big = 0;
    for (int i = 1; i < 4; i++) {
        if (four[i] > four[big]) big = i;
    }
    const f64 root = std::sqrt(four[big]) * 0.5;
    const f64 d = 4 * root;
    f64 qx, qy, qz, qw;
    switch (big) {
    case 0:
        qw = root;
        qx = (n[1][2] - n[2][1]) / d;
        qy = (n[2][0] - n[0][2]) / d;
        qz = (n[0][1] - n[1][0]) / d;
        break;
    case 1:
        qx = root;
        qw = (n[1][2] - n[2][1]) / d;
        qy = (n[0][1] + n[1][0]) / d;
        qz = (n[0][2] + n[2][0]) / d;
        break;
    case 2:
        qy = root;
        qw = (n[2][0] - n[0][2]) / d;
        qx = (n[0][1] + n[1][0]) / d;
        qz = (n[1][2] + n[2][1]) / d;
        break;
    default:
        qz = root;
        qw = (n[0][1] - n[1][0]) / d;
        qx = (n[0][2] + n[2][0]) / d;
        qy = (n[1][2] + n[2][1]) / d;
        break;
    }
    // Into the system's axes: (x, y, z) -> (x, -z, y).
    f64 r[4] = {qx, -qz, qy, qw};
    if (camera) {
        // r × (0.5, 0.5, 0.5, 0.5), Hamilton product in (x, y, z, w) order.
        const f64 b[4] = {0.5, 0.5, 0.5, 0.5};
        const f64 a[4] = {r[0], r[1], r[2], r[3]};
        r[0] = a[3] * b[0] + b[3] * a[0] + (a[1] * b[2] - a[2] * b[1]);
        r[1] = a[3] * b[1] + b[3] * a[1] + (a[2] * b[0] - a[0] * b[2]);
        r[2] = a[3] * b[2] + b[3] * a[2] + (a[0] * b[1] - a[1] * b[0]);
        r[3] = a[3] * b[3] - (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    }
    FBX_Transform t;
    t.translation = {{f32(m[12]), f32(-m[14]), f32(m[13]), 1}};
    t.rotation = {{f32(r[0]), f32(r[1]), f32(r[2]), f32(r[3])}};
    t.scale = {{f32(s[0]), f32(s[2]), f32(s[1]), 0}};
    return t;
}

// --- records ---

FBX_String abc_copy_string(std::string_view s) {
    if (s.empty()) return {};
    char *data = new (std::nothrow) char[s.size()];
    if (!data) return {};
    std::memcpy(data, s.data(), s.size());
    return {data, s.size()};
}

void abc_free_string(FBX_String *s) {
    delete[] s->data;
    *s = {};
}

// --- the registry procedures ---

bool abc_test(Context *ctx, kio::Stream *stream) {
    u8 magic[5];
    return stream_rewind(stream) && kio::stream_read(stream, magic, sizeof(magic)) &&
           std::memcmp(magic, "Ogawa", 5) == 0;
}

namespace {

// A scene of this reader, with what it holds of the import budget until abc_free.
struct Abc_Scene {
    FBX_Scene scene{};
    Budget_Charge charge{};
};
static_assert(std::is_standard_layout_v<Abc_Scene>, "abc_free finds the record from its scene");

void free_camera(FBX_Camera *c) {
    for (FBX_Keyframe_Animation &k : span_of(c->animations)) abc_free_view(&k.frames);
    abc_free_view(&c->animations);
    abc_free_string(&c->name);
}

// What the archive's records hold of the budget, and the first refusal of a block.
struct Records_Charge {
    Budget_Charge charge{};
    std::string refusal;
};

bool charge_arena_block(void *user, u64 bytes) {
    auto *records = static_cast<Records_Charge *>(user);
    return charge_add(&records->charge, bytes, records->refusal.empty() ? &records->refusal : nullptr);
}

// Why the archive could not be loaded when it is not damage: it nests past the reader's limit,
// or its records pass their limit or the budget. Empty otherwise.
std::string archive_refusal(const alembic::Archive &archive, alembic::Error error, u64 file_bytes,
                            const Records_Charge &records) {
    if (error == alembic::Error::Objects_Too_Deep || error == alembic::Error::Properties_Too_Deep) {
        return core::format("it passes a limit of the ABC reader: its %v nest deeper than %v levels",
                            error == alembic::Error::Objects_Too_Deep ? "objects" : "compound properties",
                            alembic::MAX_NESTING);
    }
    if (archive.arena.over_limit) {
        return core::format("what its %v bytes store needs records of at least %v (%v bytes), more than %v, the "
                            "limit for the records of a file of this size (%v and %v bytes for each byte of the file)",
                            file_bytes, core::byte_size_text(archive.arena.wanted), archive.arena.wanted,
                            core::byte_size_text(archive.arena.limit), core::byte_size_text(alembic::ARENA_RECORD_ALLOWANCE),
                            alembic::ARENA_RECORD_BYTES_PER_FILE_BYTE);
    }
    if (archive.arena.refused) {
        if (!records.refusal.empty()) {
            return core::format("its records need more than the %v they took: another block of %v",
                                core::byte_size_text(records.charge.bytes), records.refusal);
        }
        return core::format("its records need more than the %v they took, and the system gave no more memory",
                            core::byte_size_text(records.charge.bytes));
    }
    return {};
}

// Gives up a read: its scene freed, its words (if any) for the read's failure.
bool give_up(Context *ctx, Abc_Scene *holder, const std::string &refusal) {
    if (!refusal.empty()) read_refusal(refusal);
    abc_free(ctx, holder ? &holder->scene : nullptr);
    return false;
}

}  // namespace

bool abc_read(Context *ctx, kio::Stream *stream, u64 flags, void **model) {
    *model = nullptr;
    const std::string_view path = kio::stream_path(stream);
    Memory_Budget *budget = import_budget(ctx);
    auto *holder = new (std::nothrow) Abc_Scene{};
    if (!holder) return false;
    holder->charge.budget = budget;
    FBX_Scene *scene = &holder->scene;
    Abc_Read read{ctx, &holder->charge, path};

    // The file's bytes and the archive's records are charged while they live.
    Budget_Charge file_charge{budget};
    Records_Charge records{{budget}, {}};
    std::vector<u8> bytes;
    alembic::Archive archive;
    std::vector<FBX_Camera> cameras;
    std::vector<FBX_Mesh> meshes;
    const auto release_file = [&] {
        alembic::archive_destroy(&archive);
        charge_release(&records.charge);
        std::vector<u8>().swap(bytes);
        charge_release(&file_charge);
    };
    try {
        u64 size = 0;
        std::string refusal;
        if (kio::stream_size(stream, &size) && !charge_add(&file_charge, size, &refusal)) {
            release_file();
            return give_up(ctx, holder, core::format("its %v bytes need %v", size, refusal));
        }
        if (!kio::stream_read_all(stream, &bytes)) {
            release_file();
            give_up(ctx, holder, "");
            return read_failed(stream, "ABC", READ_FAILED_REASON);
        }
        archive.arena.charge = charge_arena_block;
        archive.arena.charge_user = &records;
        archive.stop_requested = [](void *c) { return read_stop_requested(static_cast<Context *>(c)); };
        archive.stop_user = ctx;
        if (const alembic::Error e = alembic::load_ogawa_archive_from_data(&archive, bytes); e != alembic::Error::None) {
            if (archive.stopped) {
                release_file();
                return give_up(ctx, holder, "");
            }
            const std::string why = archive_refusal(archive, e, bytes.size(), records);
            if (why.empty()) {
                core::log_error("Failed to load Ogawa archive %v: %v", e, path);
            } else {
                core::log_error("Could not read the ABC file %v: %v", path, why);
            }
            release_file();
            return give_up(ctx, holder, why);
        }

        Abc_Animation_Map map;
        scene->animations = publish(find_all_animations(&archive, &map));

        std::vector<const alembic::Object_Header *> found;
        find_all_objects_by_schema(archive.root, &found, "AbcGeom_Camera_v1", 0);
        std::string first_refusal;
        for (const alembic::Object_Header *h : found) {
            if (read.stopped) break;
            read.failed = false;
            read.refusal.clear();
            if (!read_camera(*h, map, &read, &cameras) && !read.refusal.empty()) {
                core::log_error("Could not read the camera of the ABC file %v: %v", path, read.refusal);
                if (first_refusal.empty()) first_refusal = read.refusal;
            }
        }
        scene->cameras = publish(cameras);
        if (cameras.size() && !scene->cameras.data) {
            for (FBX_Camera &c : cameras) free_camera(&c);
        }
        cameras.clear();

        read.refusal.clear();
        meshes = find_all_meshes(&archive, map, &read);
        abc_read_fini(&read);
        if (first_refusal.empty()) first_refusal = read.refusal;
        scene->models = abc_alloc_view<FBX_Model>(1);
        if (scene->models.data) scene->models.data[0].meshes = publish(meshes);
        if (!scene->models.data || (meshes.size() && !scene->models.data[0].meshes.data)) {
            for (FBX_Mesh &m : meshes) delete_mesh(&m);
        }
        meshes.clear();
        release_file();
        // A read stopped part-way holds part of the file: nobody takes it.
        if (read.stopped || read_stop_requested(ctx)) return give_up(ctx, holder, "");
        // A file of which nothing could be taken for memory is refused in those words.
        if (!first_refusal.empty() && scene->cameras.count == 0 && scene->models.data &&
            scene->models.data[0].meshes.count == 0) {
            return give_up(ctx, holder, first_refusal);
        }
    } catch (const std::bad_alloc &) {
        abc_read_fini(&read);
        for (FBX_Camera &c : cameras) free_camera(&c);
        for (FBX_Mesh &m : meshes) delete_mesh(&m);
        cameras.clear();
        meshes.clear();
        release_file();
        core::log_error("Could not read the ABC file %v: out of memory", path);
        return give_up(ctx, holder, "the system gave no more memory for its records");
    }
    *model = scene;
    return true;
}

void abc_free(Context *ctx, void *model) {
    auto *scene = static_cast<FBX_Scene *>(model);
    if (!scene) return;
    for (FBX_Animation &a : span_of(scene->animations)) abc_free_string(&a.name);
    abc_free_view(&scene->animations);
    for (FBX_Camera &c : span_of(scene->cameras)) free_camera(&c);
    abc_free_view(&scene->cameras);
    for (FBX_Model &m : span_of(scene->models)) {
        for (FBX_Mesh &mesh : span_of(m.meshes)) delete_mesh(&mesh);
        abc_free_view(&m.meshes);
    }
    abc_free_view(&scene->models);
    auto *holder = reinterpret_cast<Abc_Scene *>(scene);
    charge_release(&holder->charge);
    delete holder;
}

}  // namespace kam
