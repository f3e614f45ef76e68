// bench-deps: alembic kam kio kts fumo_test_support
// Particle caches, the Ogawa reader and the ABC reader's meshes:
// - one frame of 1M particles (bounds, ids, positions, velocities: 32 MB) written into a
//   single-file archive (open, frame, close), against the floor of one positional write of
//   the same bytes through a stream opened the same way (block cache, then closed);
// - the cost of a frame written when the archive holds 1 frame and when it holds 1000 (10k
//   particles a frame; each iteration writes that frame's index again, appending its data);
// - loading a 500 MB archive (1000 frames of 16384 particles) from memory, against reading its
//   bytes from the file (page cache warm);
// - reading, through the ABC reader (kam::abc_read, from a file of the memory mount), a 32 x 32
//   mesh whose file declares 10,000 samples and stores 2 (tests/kam/data/abc/mesh_32_10000.abc),
//   against the floor of the same objects and stored samples written by the tests' Ogawa
//   builder with every property declaring the 2 samples the mesh stores. Counters per read:
//   operator new calls and the MiB they ask for (the archive's arena, taken with calloc, is not
//   among them), and the frames of the mesh's animation; and the load;
// - reading a mesh whose 10,000 declared samples alternate two stored arrays A, B, A, B (written
//   by another program's Alembic library, which stores each array once:
//   tests/kam/data/abc/mesh_alternating_10000.abc), against the floor of the same mesh with its
//   two distinct samples alone, declared as 2. Its counters also give the distinct frames made;
// - reading a transform (over a static quad) that stores one translation and declares 10,000,000
//   samples of it (and 1,000,000), against the floor of the same file declaring 1. Its counters
//   also give the keyframes made and the archive's records;
// - reading 200 static quads below a chain of 900 xforms, each moving over 50 samples, against
//   the floor of the same quads below one such xform: the reader's work then follows the
//   objects, not the quads times the chain (counters: the quads read, their keyframes, the
//   ratio to the floor measured in the same run, and the load).
#include "kam/abc/alembic.h"
#include "kam/abc/ogawa_builder.h"
#include "kam/abc/particle_frames.h"
#include "kam/kam.h"

#include "alloc_counter.h"
#include "load_average.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using namespace alembic;
using alembic_test::make_frame;
using alembic_test::write_frame;

struct Files {
    kio::Context ctx;
    std::filesystem::path dir;
    Files() {
        std::error_code ec;
        dir = std::filesystem::temp_directory_path(ec) / "alembic_bench";
        std::filesystem::create_directories(dir, ec);
        if (!kio::init(&ctx, kts::context(), "", kio::Init_Flag{})) std::abort();
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        kio::fini(&ctx);
    }
    std::string path(const char *name) const { return (dir / name).generic_string(); }
};

Files &files() {
    static Files f;
    return f;
}

std::vector<Particles_Object_Info> system() {
    Particles_Object_Info info;
    info.name = "particles";
    return {info};
}

u64 frame_bytes(const Particles_Sample &s) { return 48 + s.ids.size() * 8 + s.positions.size() * 24; }

void BM_OneFrameOf1MParticles(benchmark::State &state) {
    const Particles_Sample frame = make_frame(1 << 20, 3, 0);
    const std::string path = files().path("one.abc");
    for (auto _ : state) {
        Particles_Writer pw;
        if (!particles_open_writer(&pw, &files().ctx, path, 60, 1, system())) std::abort();
        if (!write_frame(&pw, "particles", frame, 0)) std::abort();
        particles_close_writer(&pw);
    }
    state.SetBytesProcessed(i64(state.iterations() * frame_bytes(frame)));
}
BENCHMARK(BM_OneFrameOf1MParticles)->Unit(benchmark::kMillisecond);

void BM_BareWriteOfTheSameBytes(benchmark::State &state) {
    const Particles_Sample frame = make_frame(1 << 20, 3, 0);
    const std::vector<u8> bytes(frame_bytes(frame), 7);
    const std::string path = files().path("bare.bin");
    const auto flags = kio::Stream_Flag::WRITE | kio::Stream_Flag::CREATE | kio::Stream_Flag::DELETE_ON_FAILURE |
                       kio::Stream_Flag::CACHED;
    for (auto _ : state) {
        kio::Stream *s = nullptr;
        if (!kio::stream_open_file(&files().ctx, path, flags, kio::Cache_Policy{}, &s)) std::abort();
        if (kio::stream_write_at(s, bytes.data(), bytes.size(), 0) != bytes.size()) std::abort();
        (void)kio::stream_flush(s);
        kio::stream_close(s);
    }
    state.SetBytesProcessed(i64(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BareWriteOfTheSameBytes)->Unit(benchmark::kMillisecond);

// Frame `index` written again and again into an archive that already holds frames 0..index-1.
void BM_FrameAfterFrames(benchmark::State &state) {
    const u32 index = u32(state.range(0));
    const std::string path = files().path(index == 1 ? "after1.abc" : "after1000.abc");
    Particles_Writer pw;
    if (!particles_open_writer(&pw, &files().ctx, path, 60, 1001, system())) std::abort();
    const Particles_Sample frame = make_frame(10000, 1, 0);
    for (u32 f = 0; f < index; f++) {
        if (!write_frame(&pw, "particles", frame, f)) std::abort();
    }
    for (auto _ : state) {
        if (!write_frame(&pw, "particles", frame, index)) std::abort();
    }
    particles_close_writer(&pw);
    state.SetBytesProcessed(i64(state.iterations() * frame_bytes(frame)));
}
BENCHMARK(BM_FrameAfterFrames)->Arg(1)->Arg(1000)->Iterations(300)->Unit(benchmark::kMicrosecond);

// The 500 MB archive, written once.
const std::string &big_archive() {
    static const std::string path = [] {
        const std::string p = files().path("big.abc");
        Particles_Writer pw;
        if (!particles_open_writer(&pw, &files().ctx, p, 60, 1000, system())) std::abort();
        for (u32 f = 0; f < 1000; f++) {
            if (!write_frame(&pw, "particles", make_frame(16384, f, 0), f)) std::abort();
        }
        particles_close_writer(&pw);
        return p;
    }();
    return path;
}

void BM_Load500MBArchive(benchmark::State &state) {
    std::vector<u8> bytes;
    if (!kio::read_entire_file(&files().ctx, big_archive(), &bytes)) std::abort();
    for (auto _ : state) {
        Archive a;
        if (load_ogawa_archive_from_data(&a, bytes) != Error::None) std::abort();
        benchmark::DoNotOptimize(a.root);
        archive_destroy(&a);
    }
    state.SetBytesProcessed(i64(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Load500MBArchive)->Unit(benchmark::kMillisecond);

void BM_Read500MBArchiveBytes(benchmark::State &state) {
    const std::string &path = big_archive();
    u64 size = 0;
    for (auto _ : state) {
        std::vector<u8> bytes;
        if (!kio::read_entire_file(&files().ctx, path, &bytes)) std::abort();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(i64(state.iterations() * size));
}
BENCHMARK(BM_Read500MBArchiveBytes)->Unit(benchmark::kMillisecond);

// --- meshes through the ABC reader ---

using alembic_test::Builder;
using alembic_test::Obj_Spec;
using alembic_test::Parts;
using alembic_test::Prop_Spec;

kio::Context *memory_mount() {
    static kio::Context *ctx = [] {
        auto *c = new kio::Context;
        if (!kio::init(c, kts::context(), "fumoraxy-bench", kio::Init_Flag::MEM)) std::abort();
        return c;
    }();
    return ctx;
}

const std::vector<u8> &fixture_bytes(const char *path) {
    static std::vector<std::pair<std::string, std::vector<u8>>> loaded;
    for (const auto &[p, b] : loaded)
        if (p == path) return b;
    std::vector<u8> b;
    if (!kio::read_entire_file(&files().ctx, path, &b) || b.empty()) std::abort();
    loaded.emplace_back(path, std::move(b));
    return loaded.back().second;
}

const std::vector<u8> &declaring_10000() {
    static const std::vector<u8> bytes = [] {
        std::vector<u8> b;
        if (!kio::read_entire_file(&files().ctx, FUMO_SOURCE_DIR "/tests/kam/data/abc/mesh_32_10000.abc", &b) ||
            b.empty()) {
            std::abort();
        }
        return b;
    }();
    return bytes;
}

// A metadata map as "key=value;..." text, in the map's order.
std::string metadata_text(const Archive_Metadata *m) {
    std::string t;
    if (!m || !m->slots) return t;
    for (u64 i = 0; i <= m->mask; i++) {
        if (!m->slots[i].used) continue;
        if (!t.empty()) t += ';';
        t += std::string(m->slots[i].key) + "=" + std::string(m->slots[i].value);
    }
    return t;
}

// A property of a loaded archive as the builder writes it: its stored samples, and whether it
// is constant. (*stored)[i] grows to the most samples stored under time sampling i.
// With `distinct`, a stored sample whose bytes equal an earlier one's is left out.
Prop_Spec copy_property(const Property &p, std::vector<u64> *stored, bool distinct = false) {
    Prop_Spec s;
    s.name = std::string(p.header.name);
    s.metadata = metadata_text(p.header.metadata);
    if (const auto *c = std::get_if<Compound_Property_Data>(&p.data)) {
        for (const Property &child : c->properties) s.children.push_back(copy_property(child, stored, distinct));
        return s;
    }
    s.type = p.header.type == Property_Type::Array ? alembic_test::ARRAY : alembic_test::SCALAR;
    s.pod = p.header.data_type.pod;
    s.extent = p.header.data_type.extent;
    s.time_sampling = p.features.time_sampling_index;
    const auto take = [&](const auto &d) {
        s.constant = d.is_constant;
        // The stored samples the logical ones read (the first is unread when no logical one reads it).
        for (u64 i = stored_sample_index(p.features.first_changed_index, p.features.last_changed_index, 0);
             i < d.samples.size(); i++) {
            const std::vector<u8> bytes(d.samples[i].data.begin(), d.samples[i].data.end());
            if (distinct && std::find(s.samples.begin(), s.samples.end(), bytes) != s.samples.end()) continue;
            s.samples.push_back(bytes);
            if constexpr (std::is_same_v<std::decay_t<decltype(d)>, Array_Property_Data>) {
                std::vector<u64> dims;
                for (u64 k = 0; k < d.samples[i].dims.count; k++) dims.push_back(d.samples[i].dims[k]);
                s.dims.push_back(dims);
            }
        }
    };
    if (const auto *d = std::get_if<Scalar_Property_Data>(&p.data)) take(*d);
    if (const auto *d = std::get_if<Array_Property_Data>(&p.data)) take(*d);
    if (stored->size() <= s.time_sampling) stored->resize(s.time_sampling + 1, 0);
    (*stored)[s.time_sampling] = std::max<u64>((*stored)[s.time_sampling], s.samples.size());
    return s;
}

Obj_Spec copy_object(const Object &o, std::string_view name, const Archive_Metadata *metadata,
                     std::vector<u64> *stored, bool distinct = false) {
    Obj_Spec s{std::string(name), metadata_text(metadata), {}, {}};
    for (const Property &p : o.properties.properties) s.props.push_back(copy_property(p, stored, distinct));
    for (const Object_Header &h : o.children) {
        if (h.object) s.children.push_back(copy_object(*h.object, h.name, h.metadata, stored, distinct));
    }
    return s;
}

// Every property declares as many samples as its time sampling's properties store at most (a
// constant property stores one sample of them).
void declare_stored(std::vector<Prop_Spec> *props, const std::vector<u64> &stored) {
    for (Prop_Spec &p : *props) {
        if (p.type == alembic_test::COMPOUND) {
            declare_stored(&p.children, stored);
        } else {
            p.declared_samples = u32(stored[p.time_sampling]);
        }
    }
}
void declare_stored(Obj_Spec *o, const std::vector<u64> &stored) {
    declare_stored(&o->props, stored);
    for (Obj_Spec &c : o->children) declare_stored(&c, stored);
}

// A floor's file: the objects, properties and stored samples of `source` (with `distinct`, its
// distinct stored samples alone), each property declaring as many samples as its time
// sampling's properties store, and each time sampling that many.
std::vector<u8> declaring_as_stored(const std::vector<u8> &source, bool distinct) {
    Archive a;
    if (load_ogawa_archive_from_data(&a, source) != Error::None) std::abort();
    std::vector<u64> stored;
    Obj_Spec top = copy_object(*a.root, "", nullptr, &stored, distinct);
    declare_stored(&top, stored);
    Builder b;
    Parts parts;
    parts.metadata = metadata_text(a.metadata);
    for (usize i = 0; i < a.time_samplings.size(); i++) {
        const Time_Sampling &t = a.time_samplings[i];
        const u64 max = i < stored.size() && stored[i] ? stored[i] : a.max_samples[i];
        parts.samplings = alembic_test::cat(
            {parts.samplings, alembic_test::sampling(u32(max), t.type.time_per_cycle,
                                                     {t.sample_times.begin(), t.sample_times.end()})});
    }
    parts.top = alembic_test::write_object(b, top);
    archive_destroy(&a);
    return b.finish(parts);
}

// The floor of mesh_32_10000.abc: its mesh declaring the 2 samples it stores.
const std::vector<u8> &declaring_as_stored() {
    static const std::vector<u8> bytes = declaring_as_stored(declaring_10000(), false);
    return bytes;
}

const std::vector<u8> &alternating_10000() {
    return fixture_bytes(FUMO_SOURCE_DIR "/tests/kam/data/abc/mesh_alternating_10000.abc");
}
// The floor of mesh_alternating_10000.abc: its two distinct samples, declared as 2.
const std::vector<u8> &alternating_distinct() {
    static const std::vector<u8> bytes = declaring_as_stored(alternating_10000(), true);
    return bytes;
}

// One read of the bytes through the ABC reader: the operator new calls and bytes of the read
// are added to *allocations and *asked, and `look` sees the scene (null when the read failed)
// before it is freed; what `look` returns.
template <class Look>
bool read_counted(const std::vector<u8> &bytes, long *allocations, long long *asked, Look look) {
    std::string path;
    kio::Stream *stream = nullptr;
    if (!kio::link_memory_file(memory_mount(), bytes, false, &path) ||
        !kio::stream_open_file(memory_mount(), path, kio::Stream_Flag::READ, std::nullopt, &stream)) {
        return false;
    }
    const long a0 = alloc_counter::allocations.load();
    const long long b0 = alloc_counter::bytes.load();
    void *model = nullptr;
    const bool ok = kam::abc_read(nullptr, stream, 0, &model);
    *allocations += alloc_counter::allocations.load() - a0;
    *asked += alloc_counter::bytes.load() - b0;
    kio::stream_close(stream);
    const bool seen = look(ok ? static_cast<const kam::FBX_Scene *>(model) : nullptr);
    kam::abc_free(nullptr, model);
    return seen;
}

// read_counted of a file of one animated mesh: *frames gets the frames of its first animation
// and *made how many distinct vertex lists they hold.
bool read_mesh_file(const std::vector<u8> &bytes, long *allocations, long long *asked, u64 *frames, u64 *made) {
    return read_counted(bytes, allocations, asked, [&](const kam::FBX_Scene *scene) {
        const bool one_mesh = scene && scene->models.count == 1 && scene->models.data[0].meshes.count == 1 &&
                              scene->models.data[0].meshes.data[0].vertex_animations.count >= 1;
        if (one_mesh) {
            const kam::FBX_Vertex_Animation &va = scene->models.data[0].meshes.data[0].vertex_animations.data[0];
            *frames = va.frames.count;
            std::vector<const void *> lists;
            for (const kam::FBX_Vertices &f : kam::span_of(va.frames)) lists.push_back(f.positions.data);
            std::sort(lists.begin(), lists.end());
            *made = u64(std::unique(lists.begin(), lists.end()) - lists.begin());
        }
        return one_mesh;
    });
}

void read_mesh(benchmark::State &state, const std::vector<u8> &bytes) {
    long allocations = 0;
    long long asked = 0;
    u64 frames = 0, made = 0;
    for (auto _ : state) {
        if (!read_mesh_file(bytes, &allocations, &asked, &frames, &made)) {
            state.SkipWithError("the read failed or found no animated mesh");
            break;
        }
    }
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.counters["MiB_asked"] =
        benchmark::Counter(double(asked) / double(1 << 20), benchmark::Counter::kAvgIterations);
    state.counters["frames"] = double(frames);
    state.counters["made"] = double(made);
    state.counters["load"] = load_average();
}

void BM_Mesh32Declaring10000Stored2(benchmark::State &state) { read_mesh(state, declaring_10000()); }
BENCHMARK(BM_Mesh32Declaring10000Stored2)->Unit(benchmark::kMillisecond);

void BM_Mesh32DeclaringAsStored_Floor(benchmark::State &state) { read_mesh(state, declaring_as_stored()); }
BENCHMARK(BM_Mesh32DeclaringAsStored_Floor)->Unit(benchmark::kMillisecond);

void BM_MeshAlternating10000(benchmark::State &state) { read_mesh(state, alternating_10000()); }
BENCHMARK(BM_MeshAlternating10000)->Unit(benchmark::kMillisecond);

void BM_MeshAlternatingDistinct_Floor(benchmark::State &state) { read_mesh(state, alternating_distinct()); }
BENCHMARK(BM_MeshAlternatingDistinct_Floor)->Unit(benchmark::kMillisecond);

// --- a transform through the ABC reader ---

// A transform that stores one translation (1, 2, 3) and declares `declared` samples of it, over a
// static quad: what the reader makes of it is the quad's keyframes, one frame up to the last
// change.
// A property of the stored samples given.
Prop_Spec property(const char *name, u32 type, Plain_Old_Data_Type pod, u8 extent, std::vector<std::vector<u8>> stored,
                   const char *metadata = "") {
    Prop_Spec p;
    p.name = name;
    p.type = type;
    p.pod = pod;
    p.extent = extent;
    p.metadata = metadata;
    p.samples = std::move(stored);
    return p;
}

// The ".geom" of a static unit quad.
Prop_Spec quad_geometry() {
    Prop_Spec geom;
    geom.name = ".geom";
    geom.children = {
        property(".faceCounts", alembic_test::ARRAY, Plain_Old_Data_Type::Int32, 1, {alembic_test::values<i32>({4})}),
        property(".faceIndices", alembic_test::ARRAY, Plain_Old_Data_Type::Int32, 1,
                 {alembic_test::values<i32>({0, 1, 2, 3})}),
        property("P", alembic_test::ARRAY, Plain_Old_Data_Type::Float32, 3,
                 {alembic_test::values<f32>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0})}, "geoScope=vtx"),
    };
    return geom;
}

std::vector<u8> constant_transform(u32 declared) {
    Prop_Spec vals = property(".vals", alembic_test::SCALAR, Plain_Old_Data_Type::Float64, 3,
                              {alembic_test::values<f64>({1, 2, 3})});
    Prop_Spec ops = property(".ops", alembic_test::SCALAR, Plain_Old_Data_Type::Uint8, 1, {{0x10}});
    vals.declared_samples = ops.declared_samples = declared;
    Prop_Spec xform;
    xform.name = ".xform";
    xform.children = {vals, ops};
    const Prop_Spec geom = quad_geometry();
    const Obj_Spec quad{"quad", "schema=AbcGeom_PolyMesh_v1", {geom}, {}};
    return alembic_test::write_archive({"", "", {}, {{"x", "schema=AbcGeom_Xform_v3", {xform}, {quad}}}});
}

// read_counted of a file of one mesh: *keys gets the frames of its keyframes (0 without).
bool read_transform_file(const std::vector<u8> &bytes, long *allocations, long long *asked, u64 *keys) {
    return read_counted(bytes, allocations, asked, [&](const kam::FBX_Scene *scene) {
        const bool one_mesh = scene && scene->models.count == 1 && scene->models.data[0].meshes.count == 1;
        if (one_mesh) {
            const kam::FBX_Mesh &m = scene->models.data[0].meshes.data[0];
            *keys = m.keyframe_animations.count ? m.keyframe_animations.data[0].frames.count : 0;
        }
        return one_mesh;
    });
}

// Counters per read: operator new calls and the MiB they ask for, the keyframes made, whether
// every read gave a scene (read), and the KiB of the archive's records (its arena, from one load
// of the same bytes; -1 when that load fails); and the load.
void read_transform(benchmark::State &state, u32 declared) {
    const std::vector<u8> bytes = constant_transform(declared);
    long allocations = 0;
    long long asked = 0;
    u64 keys = 0;
    bool read = true;  // a refusal is timed too, and shown as read=0
    for (auto _ : state) read = read_transform_file(bytes, &allocations, &asked, &keys) && read;
    Archive a;
    const Error e = load_ogawa_archive_from_data(&a, bytes);
    state.counters["records_KiB"] = e == Error::None ? double(a.arena.used) / 1024 : -1;
    archive_destroy(&a);
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.counters["MiB_asked"] =
        benchmark::Counter(double(asked) / double(1 << 20), benchmark::Counter::kAvgIterations);
    state.counters["keys"] = double(keys);
    state.counters["read"] = read ? 1 : 0;
    state.counters["file_bytes"] = double(bytes.size());
    state.counters["load"] = load_average();
}

void BM_TransformDeclaring10MStored1(benchmark::State &state) { read_transform(state, 10000000); }
BENCHMARK(BM_TransformDeclaring10MStored1)->Unit(benchmark::kMicrosecond);

// Under the records limit of a reader that kept a record per declared sample, for comparison.
void BM_TransformDeclaring1MStored1(benchmark::State &state) { read_transform(state, 1000000); }
BENCHMARK(BM_TransformDeclaring1MStored1)->Unit(benchmark::kMicrosecond);

void BM_TransformDeclaring1_Floor(benchmark::State &state) { read_transform(state, 1); }
BENCHMARK(BM_TransformDeclaring1_Floor)->Unit(benchmark::kMicrosecond);

// --- meshes below a long animated chain ---

// `quads` static quads below `levels` xforms, one below the other, each translating by (0, 1, k)
// at its sample k of `samples`.
std::vector<u8> quads_below_chain(u32 levels, u32 quads, u32 samples) {
    std::vector<std::vector<u8>> moves;
    for (u32 k = 0; k < samples; k++) moves.push_back(alembic_test::values<f64>({0, 1, f64(k)}));
    Prop_Spec xform;
    xform.name = ".xform";
    xform.children = {property(".vals", alembic_test::SCALAR, Plain_Old_Data_Type::Float64, 3, moves),
                      property(".ops", alembic_test::SCALAR, Plain_Old_Data_Type::Uint8, 1, {{0x10}})};
    const Prop_Spec geom = quad_geometry();
    Obj_Spec o{"x0", "schema=AbcGeom_Xform_v3", {xform}, {}};
    for (u32 q = 0; q < quads; q++) o.children.push_back({"quad" + std::to_string(q), "schema=AbcGeom_PolyMesh_v1", {geom}, {}});
    for (u32 i = 1; i < levels; i++) o = {"x" + std::to_string(i), "schema=AbcGeom_Xform_v3", {xform}, {o}};
    return alembic_test::write_archive({"", "", {}, {o}});
}

double chain_floor_ms = 0;

void read_quads_below_chain(benchmark::State &state, u32 levels) {
    constexpr u32 quads = 200, samples = 50;
    const std::vector<u8> bytes = quads_below_chain(levels, quads, samples);
    long allocations = 0;
    long long asked = 0;
    u64 meshes = 0, keys = 0;
    double total_ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = read_counted(bytes, &allocations, &asked, [&](const kam::FBX_Scene *scene) {
            if (!scene || scene->models.count != 1) return false;
            const kam::FBX_Model &m = scene->models.data[0];
            meshes = m.meshes.count;
            keys = meshes && m.meshes.data[0].keyframe_animations.count
                       ? m.meshes.data[0].keyframe_animations.data[0].frames.count
                       : 0;
            return true;
        });
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!ok || meshes != quads) {
            state.SkipWithError("the quads were not read");
            return;
        }
    }
    const double ms = total_ms / double(state.iterations());
    if (levels == 1) chain_floor_ms = ms;
    state.counters["read_ms"] = ms;
    if (levels > 1 && chain_floor_ms > 0) state.counters["ratio"] = ms / chain_floor_ms;
    state.counters["quads"] = double(meshes);
    state.counters["keys"] = double(keys);
    state.counters["load"] = load_average();
}

void BM_QuadsBelowOneAnimatedXform_Floor(benchmark::State &state) { read_quads_below_chain(state, 1); }
BENCHMARK(BM_QuadsBelowOneAnimatedXform_Floor)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QuadsBelowAnimatedChainOf900(benchmark::State &state) { read_quads_below_chain(state, 900); }
BENCHMARK(BM_QuadsBelowAnimatedChainOf900)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
