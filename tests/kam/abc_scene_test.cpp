// The "ABC" reader: archives built by hand (tests/kam/abc/ogawa_builder.h) read through the
// registry into scene records: animations, transform operations and their composition,
// cameras, and poly meshes with their validation, triangulation and attributes.
#include "kam/abc/ogawa_builder.h"
#include "abc_test_support.h"
#include "kam_test.h"

#define ALLOC_COUNTER_READ_ONLY
#include "alloc_counter.h"

#include <cmath>
#include <functional>
#include <set>

namespace {

using namespace alembic_test;
using namespace abc_test;
using kam::FBX_Scene;
using P = alembic::Plain_Old_Data_Type;

class Abc_Scene : public kam_test::Kam_Test {
  protected:
    // Writes the archive and reads it through the registry with the content tests choosing.
    const FBX_Scene *read(const std::vector<u8> &bytes, kam::Status *status = nullptr) {
        const std::string name = "f" + std::to_string(files++) + ".abc";
        EXPECT_TRUE(write_file(name, bytes));
        kam::Resource *r = kam::read_file(&ctx, file(name), kam::Model_Kind::SCENE, "", 0);
        resources.push_back(r);
        const kam::Status s = kam::resource_wait_status(r);
        if (status) *status = s;
        return kam::resource_scene(r);
    }
    void TearDown() override {
        for (kam::Resource *r : resources) kam::dispose(r);
        Kam_Test::TearDown();
    }
    std::vector<kam::Resource *> resources;
    int files = 0;
};

// --- archive pieces ---

Prop_Spec scalar(std::string name, P pod, u8 extent, std::vector<std::vector<u8>> samples, u32 ts = 0) {
    Prop_Spec p;
    p.name = std::move(name);
    p.type = SCALAR;
    p.pod = pod;
    p.extent = extent;
    p.samples = std::move(samples);
    p.time_sampling = ts;
    return p;
}
Prop_Spec array(std::string name, P pod, u8 extent, std::vector<std::vector<u8>> samples, std::string metadata = "",
                u32 ts = 0) {
    Prop_Spec p = scalar(std::move(name), pod, extent, std::move(samples), ts);
    p.type = ARRAY;
    p.metadata = std::move(metadata);
    return p;
}
Prop_Spec compound(std::string name, std::vector<Prop_Spec> children) {
    Prop_Spec p;
    p.name = std::move(name);
    p.children = std::move(children);
    return p;
}

// An ".xform" compound with one ops list and the values of each sample.
Prop_Spec xform(std::vector<u8> ops, std::vector<std::vector<f64>> vals, u32 ts = 0) {
    std::vector<std::vector<u8>> samples;
    u8 extent = 0;
    for (const auto &v : vals) {
        std::vector<u8> b(v.size() * 8);
        std::memcpy(b.data(), v.data(), b.size());
        samples.push_back(b);
        extent = u8(v.size());
    }
    return compound(".xform", {scalar(".vals", P::Float64, extent, samples, ts), scalar(".ops", P::Uint8, 1, {ops})});
}
Obj_Spec xform_object(std::string name, Prop_Spec x, std::vector<Obj_Spec> children = {}) {
    return {std::move(name), "schema=AbcGeom_Xform_v3", {std::move(x)}, std::move(children)};
}

std::vector<u8> f32s(std::initializer_list<f32> v) { return values<f32>(v); }
std::vector<u8> i32s(std::initializer_list<i32> v) { return values<i32>(v); }
template <class T>
std::vector<u8> bytes_of(const std::vector<T> &v) {
    std::vector<u8> out(v.size() * sizeof(T));
    if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
    return out;
}
std::vector<u8> f32s(const std::vector<f32> &v) { return bytes_of(v); }
std::vector<u8> i32s(const std::vector<i32> &v) { return bytes_of(v); }

struct Mesh_Parts {
    std::vector<std::vector<u8>> counts = {i32s({4})};
    std::vector<std::vector<u8>> indices = {i32s({0, 1, 2, 3})};
    std::vector<std::vector<u8>> positions = {f32s({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0})};
    std::vector<Prop_Spec> extra;  // more properties of ".geom"
    P positions_pod = P::Float32;
    u32 ts = 0;
};
Obj_Spec mesh_object(std::string name, const Mesh_Parts &m, std::string schema = "AbcGeom_PolyMesh_v1") {
    std::vector<Prop_Spec> geom = {array(".faceCounts", P::Int32, 1, m.counts, "", m.ts),
                                   array(".faceIndices", P::Int32, 1, m.indices, "", m.ts),
                                   array("P", m.positions_pod, 3, m.positions, "geoScope=vtx", m.ts)};
    geom.insert(geom.end(), m.extra.begin(), m.extra.end());
    return {std::move(name), "schema=" + schema, {compound(".geom", geom)}, {}};
}

std::vector<u8> uniform_samplings(u32 extra, u32 max_samples = 48, f64 rate = 24) {
    std::vector<u8> s = sampling(1, 1.0, {0.0});
    for (u32 i = 0; i < extra; i++) s = cat({s, sampling(max_samples, 1.0 / rate, {0.0})});
    return s;
}

// --- registry and animations ---

TEST_F(Abc_Scene, RegistryRowAndLoadFailures) {
    Log_Capture log;
    kam::Status status;
    const FBX_Scene *scene = read(write_archive({}), &status);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(status, kam::Status::COMPLETED);
    EXPECT_EQ(scene->models.count, 1u);
    EXPECT_EQ(scene->models.data[0].meshes.count, 0u);
    EXPECT_EQ(scene->models.data[0].skeleton, nullptr);
    EXPECT_EQ(scene->unit, kam::FBX_Unit::METERS);
    EXPECT_EQ(scene->animations.count, 0u) << "only time sampling 0 gives no animations";

    std::vector<u8> bad = write_archive({});
    Bytes b{bad};
    b.set(8, u64(bad.size() + 8));
    EXPECT_EQ(read(b.b, &status), nullptr);
    EXPECT_EQ(status, kam::Status::MALFORMED);
    EXPECT_TRUE(log.has("Failed to load Ogawa archive Corrupted_Data"));

    b.b[2] = 'x';
    EXPECT_EQ(read(b.b, &status), nullptr);
    EXPECT_EQ(status, kam::Status::UNSUPPORTED) << "no reader's test accepts it";
}

TEST_F(Abc_Scene, AnimationsFromTimeSamplings) {
    const std::vector<u8> samplings =
        cat({uniform_samplings(2), sampling(7, 1.0, {0.0, 0.5}), sampling(3, ACYCLIC_TIME_PER_CYCLE, {0, 1, 3})});
    const Animation_Row rows[] = {
        {"animation1", 24, 48, 0, 2},
        {"animation2", 24, 48, 0, 2},
        {"animation3", 2, 7, 0, 1},         // 0.5 + 1 / 2
        {"animation4", 0, 3, 0, INFINITY},  // acyclic: infinite time per cycle in f32
    };
    expect_animations(read(write_archive({}, samplings)), rows);
}

// --- transforms ---

TEST(Abc_Transforms, OperationsBuildTheLocalMatrix) {
    const f64 h = std::sqrt(0.5);
    const struct {
        const char *label;
        std::vector<u8> ops;
        std::vector<f64> vals;
        kam::Abc_Matrix want;
    } rows[] = {
        {"translate", {0x10}, {5, 6, 7}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}},
        {"translate then scale: S . T", {0x10, 0x00}, {1, 2, 3, 2, 2, 2}, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}},
        {"rotate X 90", {0x40}, {90}, {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
        {"rotate Y 90", {0x50}, {90}, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"rotate Z 90", {0x60}, {90}, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"rotate 90 about the axis (0, 0, 2)", {0x20}, {0, 0, 2, 90}, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"rotate 180 about (1, 1, 0)", {0x20}, {1, 1, 0, 180}, {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {"matrix", {0x30}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"unknown kinds and low bits", {0x7F, 0x1A}, {4, 5, 6}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}},
        {"values missing past the extent", {0x10, 0x10}, {1, 2, 3, 4}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 2, 3, 1}},
    };
    (void)h;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        Loaded_Archive l(write_archive({"", "", {}, {xform_object("x", xform(row.ops, {row.vals}))}}));
        ASSERT_EQ(l.error, alembic::Error::None);
        const kam::Abc_Xform_Track m = kam::read_local_xform(l.child(0));
        ASSERT_EQ(m.samples, 1u);
        for (int i = 0; i < 16; i++) EXPECT_NEAR(m[0][i], row.want[i], 1e-12) << "entry " << i;
    }
}

// One stored sample that the header declares 200000 times, with a list of operations: each
// logical sample has the stored one's matrix, and the list is composed once, not once per logical
// sample (with a long list and many samples that takes hours).
TEST(Abc_Transforms, LogicalSamplesOfOneStoredSampleShareItsMatrix) {
    Prop_Spec x = xform(std::vector<u8>(4, 0x10), {{1, 2, 3}});
    x.children[0].declared_samples = 200000;
    Loaded_Archive l(write_archive({"", "", {}, {xform_object("x", x)}}));
    ASSERT_EQ(l.error, alembic::Error::None);
    u64 composed = 0;
    const kam::Abc_Xform_Track m = kam::read_local_xform(l.child(0), &composed);
    EXPECT_EQ(composed, 1u);
    ASSERT_EQ(m.samples, 200000u);
    EXPECT_EQ(m.frames(), 1u) << "samples that never change need no entry of their own";
    EXPECT_EQ(m.matrices.size(), 1u);
    const kam::Abc_Matrix want = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    EXPECT_EQ(m[0], want) << "translations past the three values move by nothing";
    EXPECT_EQ(m[199999], want);
}

TEST(Abc_Transforms, MatrixToTranslationRotationScale) {
    const f32 h = f32(std::sqrt(0.5));
    const struct {
        const char *label;
        kam::Abc_Matrix m;
        bool camera;
        std::array<f32, 4> t, r, s;
    } rows[] = {
        {"identity", kam::ABC_IDENTITY, false, {0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 0}},
        {"identity, camera", kam::ABC_IDENTITY, true, {0, 0, 0, 1}, {0.5, 0.5, 0.5, 0.5}, {1, 1, 1, 0}},
        {"quarter turn about x", {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}, false, {0, 0, 0, 1}, {h, 0, 0, h},
         {1, 1, 1, 0}},
        {"half turn, x = y", {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, false, {0, 0, 0, 1}, {h, 0, h, 0},
         {1, 1, 1, 0}},
        {"translated and scaled", {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}, false, {1, -3, 2, 1}, {0, 0, 0, 1},
         {2, 4, 3, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        const kam::FBX_Transform t = kam::xform_to_transform(row.m, row.camera);
        expect_near4(t.translation, row.t, "translation");
        expect_near4(t.rotation, row.r, "rotation");
        expect_near4(t.scale, row.s, "scale");
    }
}

TEST(Abc_Transforms, GlobalTransformsComposeDownTheTree) {
    Log_Capture log;
    std::vector<std::vector<f64>> ten, three;
    for (int i = 0; i < 10; i++) ten.push_back({f64(i), 0, 0});
    for (int i = 0; i < 3; i++) three.push_back({0, f64(i), 0});
    const Obj_Spec top = {"", "", {}, {
        xform_object("ten", xform({0x10}, ten), {xform_object("three", xform({0x10}, three))}),
        xform_object("one", xform({0x10}, {{5, 0, 0}}), {xform_object("three", xform({0x10}, three))}),
        xform_object("still", xform({0x00}, {{2, 2, 2}}), {{"bare", "", {}, {}}}),
    }};
    Loaded_Archive l(write_archive(top));
    ASSERT_EQ(l.error, alembic::Error::None);
    const auto *ten_child = l.child(0)->children[0].object;
    kam::Abc_Xform_Track g = kam::read_global_xform(ten_child);
    ASSERT_EQ(g.samples, 3u);
    EXPECT_EQ(g[2][13], 2.0) << "the child's own samples alone";
    EXPECT_EQ(g[2][12], 0.0);
    EXPECT_TRUE(log.has("parent and child transform lengths are non-congruent: parent 10 != child 3"));

    g = kam::read_global_xform(l.child(1)->children[0].object);
    ASSERT_EQ(g.samples, 3u);
    EXPECT_EQ(g[2][12], 5.0);
    EXPECT_EQ(g[2][13], 2.0);
    g = kam::read_global_xform(l.child(2)->children[0].object);
    ASSERT_EQ(g.samples, 1u) << "an object without .xform takes its parent's";
    EXPECT_EQ(g[0][0], 2.0);
}

// An archive of one chain of `chain` objects from `top` down, its deepest object, and a read of
// it under a budget of 1 GiB.
struct Chain_Read {
    Chain_Read(const Obj_Spec &top, u32 chain) : archive(write_archive({"", "", {}, {top}})) {
        kam::budget_init(&budget, 1u << 30);
        if (archive.error != alembic::Error::None) return;
        deepest = archive.child(0);
        for (u32 i = 1; i < chain; i++) deepest = deepest->children[0].object;
    }
    Loaded_Archive archive;
    const alembic::Object *deepest = nullptr;
    kam::Memory_Budget budget{};
    kam::Budget_Charge charge{&budget};
    kam::Abc_Read read{nullptr, &charge, "the/file.abc"};
};

// Each of the first `leaves` objects below the chain's deepest, its global transform read twice:
// through the read's cache (charged to a scratch charge given back after `check`) and composed up
// the whole chain without it; `check(k, cached, walked)` looks at the pair. A fatal failure in
// `check` ends the walk, as it would end the test.
template <class Check> void check_leaves(Chain_Read *c, u32 leaves, Check check) {
    for (u32 k = 0; k < leaves; k++) {
        SCOPED_TRACE(k);
        kam::Budget_Charge scratch{};
        const alembic::Object *leaf = c->deepest->children[k].object;
        const kam::Abc_Xform_Track cached = kam::read_global_xform(leaf, &c->read, &scratch);
        const kam::Abc_Xform_Track walked = kam::read_global_xform(leaf);
        check(k, cached, walked);
        if (::testing::Test::HasFatalFailure()) return;
        kam::charge_release(&scratch);
    }
}

// Many objects below one long still chain (100 below the deepest of 300 xforms, each moving by
// (0, 1, 0)): each object's own transform is read once for them all (the top object's too), not
// once per object below it, and each global transform equals the one composed up the whole
// chain without the read's cache. The cache's charge is given back at the read's end.
TEST(Abc_Transforms, ObjectsBelowALongChainReadItOnce) {
    constexpr u32 chain = 300, leaves = 100;
    Obj_Spec o = xform_object("bottom", xform({0x10}, {{0, 1, 0}}));
    for (u32 k = 0; k < leaves; k++)
        o.children.push_back(xform_object("leaf" + std::to_string(k), xform({0x10}, {{f64(k), 0, 0}})));
    for (u32 i = 1; i < chain; i++) o = xform_object("x" + std::to_string(i), xform({0x10}, {{0, 1, 0}}), {o});
    Chain_Read c(o, chain);
    ASSERT_EQ(c.archive.error, alembic::Error::None);
    kam::Memory_Budget &budget = c.budget;
    kam::Abc_Read &read = c.read;
    check_leaves(&c, leaves, [](u32 k, const kam::Abc_Xform_Track &cached, const kam::Abc_Xform_Track &walked) {
        ASSERT_EQ(cached.samples, 1u);
        EXPECT_EQ(cached[0], walked[0]);
        EXPECT_EQ(cached[0][12], f64(k));
        EXPECT_EQ(cached[0][13], f64(chain));
    });
    if (HasFatalFailure()) return;
    EXPECT_EQ(read.local_reads, u64(chain + 1 + leaves));
    EXPECT_GT(kam::budget_charged(&budget), 0u) << "the cache is charged while the read holds it";
    kam::abc_read_fini(&read);
    EXPECT_EQ(kam::budget_charged(&budget), 0u);
}

// Many objects below one long animated chain (100 below the deepest of 300 xforms, two samples
// each; from the top two still levels, then by turns an animated level, a still one and one with
// no transform): each object's own transform is read once for them all, not once per object
// below it; each global transform, every sample, equals the one composed up the whole chain
// without the read's cache; and the cache keeps a few tracks at a time (a level's goes once its
// one child has composed its own, the deepest's after its last leaf), charged while it holds
// them and given back by the read's end.
TEST(Abc_Transforms, ObjectsBelowALongAnimatedChainComposeItOnce) {
    constexpr u32 chain = 300, leaves = 100;
    const auto level = [](u32 i, std::vector<Obj_Spec> children) {
        const std::string name = "x" + std::to_string(i);
        if (i >= chain - 2 || i % 3 == 1) return xform_object(name, xform({0x10}, {{0, 1, 0}}), std::move(children));
        if (i % 3 == 0) return xform_object(name, xform({0x10}, {{0, 1, 0}, {1, 2, 0}}), std::move(children));
        return Obj_Spec{name, "schema=AbcGeom_Xform_v3", {}, std::move(children)};
    };
    std::vector<Obj_Spec> bottom;
    for (u32 k = 0; k < leaves; k++)
        bottom.push_back(xform_object("leaf" + std::to_string(k), xform({0x10}, {{f64(k), 0, 0}, {0, 0, f64(k)}})));
    Obj_Spec o = level(0, std::move(bottom));
    for (u32 i = 1; i < chain; i++) o = level(i, {o});
    Chain_Read c(o, chain);
    ASSERT_EQ(c.archive.error, alembic::Error::None);
    kam::Memory_Budget &budget = c.budget;
    kam::Abc_Read &read = c.read;
    check_leaves(&c, leaves, [&](u32 k, const kam::Abc_Xform_Track &cached, const kam::Abc_Xform_Track &walked) {
        ASSERT_EQ(cached.samples, 2u);
        ASSERT_EQ(walked.samples, 2u);
        for (u64 i = 0; i < 2; i++) EXPECT_EQ(cached[i], walked[i]) << "sample " << i;
        EXPECT_NE(cached[0], cached[1]);
        if (k + 1 < leaves) {
            EXPECT_EQ(read.animated_globals.size(), 1u) << "the deepest level's track, kept for its other leaves";
            EXPECT_GT(read.animated_charge.bytes, 0u);
        }
    });
    if (HasFatalFailure()) return;
    EXPECT_EQ(read.local_reads, u64(chain + 1 + leaves));
    EXPECT_TRUE(read.animated_globals.empty());
    EXPECT_EQ(read.animated_charge.bytes, 0u);
    kam::abc_read_fini(&read);
    EXPECT_EQ(kam::budget_charged(&budget), 0u);
}

// --- cameras ---

std::vector<u8> core_sample(f64 focal, f64 aperture_h, f64 near_plane, f64 far_plane) {
    std::vector<f64> c(16, 0);
    c[0] = focal;
    c[1] = aperture_h;
    c[3] = 2.4;
    c[14] = near_plane;
    c[15] = far_plane;
    std::vector<u8> b(128);
    std::memcpy(b.data(), c.data(), 128);
    return b;
}

TEST_F(Abc_Scene, CameraUnderATranslatedParent) {
    std::vector<u8> f32_core(64);
    const f32 c32[16] = {50, 3.6f, 0, 2.4f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 50};
    std::memcpy(f32_core.data(), c32, 64);
    Prop_Spec animated_core = scalar(".core", P::Float64, 16,
                                     {core_sample(35, 3.6, 0, 100000), core_sample(70, 3.6, 0, 100000)}, 2);
    const Obj_Spec top = {"", "", {}, {
        xform_object("A", xform({0x10}, {{1, 2, 3}}), {
            {"B", "schema=AbcGeom_Camera_v1", {compound(".geom", {animated_core})}, {}},
        }),
        {"C", "schema=AbcGeom_Camera_v1", {compound(".geom", {scalar(".core", P::Float32, 16, {f32_core})})}, {}},
        {"no geom", "schema=AbcGeom_Camera_v1", {}, {}},
        {"no core", "schema=AbcGeom_Camera_v1", {compound(".geom", {})}, {}},
    }};
    const FBX_Scene *scene = read(write_archive(top, uniform_samplings(2)));
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->cameras.count, 3u) << "a camera without .geom is skipped";

    const kam::FBX_Camera &b = scene->cameras.data[0];
    EXPECT_EQ(kam::string_of(b.name), "B");
    expect_near4(b.global_transform.translation, {1, -3, 2, 1}, "translation");
    expect_near4(b.global_transform.rotation, {0.5, 0.5, 0.5, 0.5}, "rotation");
    EXPECT_NEAR(b.fov, 2 * std::atan(36.0 / 70.0) * 57.29577951308232, 1e-4);
    EXPECT_NEAR(b.fov, 54.43, 0.01);
    EXPECT_FLOAT_EQ(b.film_dimensions[0], 36);
    EXPECT_FLOAT_EQ(b.film_dimensions[1], 24);
    EXPECT_FLOAT_EQ(b.near_plane, 0.1f);
    EXPECT_FLOAT_EQ(b.far_plane, 1000);
    // Time sampling 2 gives animation 1; two frames of (transform, field of view).
    ASSERT_EQ(b.animations.count, 3u);
    EXPECT_EQ(b.animations.data[0].frames.count, 0u);
    const kam::FBX_Keyframe_Animation &k = b.animations.data[1];
    EXPECT_EQ(k.id, 1u);
    ASSERT_EQ(k.frames.count, 4u);
    expect_near4(k.frames.data[2].translation, {1, -3, 2, 1}, "frame 1 keeps the one transform");
    EXPECT_NEAR(k.frames.data[1].translation.v[0], b.fov, 1e-4);
    EXPECT_NEAR(k.frames.data[3].translation.v[0], 2 * std::atan(36.0 / 140.0) * 57.29577951308232, 1e-4);

    const kam::FBX_Camera &c = scene->cameras.data[1];
    EXPECT_NEAR(c.fov, 2 * std::atan(36.0 / 100.0) * 57.29577951308232, 1e-4) << "16 f32 read like 16 f64";
    EXPECT_FLOAT_EQ(c.near_plane, 0.05f);
    EXPECT_FLOAT_EQ(c.far_plane, 0.5f);
    expect_near4(c.global_transform.rotation, {0.5, 0.5, 0.5, 0.5}, "a camera without transforms");

    const kam::FBX_Camera &none = scene->cameras.data[2];
    EXPECT_EQ(none.fov, 0);
    EXPECT_EQ(none.near_plane, 0);
    EXPECT_EQ(none.film_dimensions[0], 0);
}

// --- meshes ---

std::vector<std::array<f32, 4>> list_of(kam::FBX_View<kam::FBX_Vector> v) {
    std::vector<std::array<f32, 4>> out;
    for (const auto &x : kam::span_of(v)) out.push_back(x.v);
    return out;
}

TEST_F(Abc_Scene, MeshTriangulationAndAttributes) {
    Mesh_Parts quad;
    Mesh_Parts mixed;  // faces of 3, 2 and 4 corners
    mixed.counts = {i32s({3, 2, 4})};
    mixed.indices = {i32s({0, 1, 2, 3, 4, 0, 1, 3, 4})};
    mixed.positions = {f32s({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 2, 3, 2, 2, 2})};
    Mesh_Parts normals = mixed;
    normals.extra = {array("N", P::Float32, 3, {f32s({0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0})}, "geoScope=vtx")};
    Mesh_Parts indexed = normals;
    indexed.extra.push_back(compound(".arbGeomParams", {
        array("Cd", P::Uint8, 4, {values<u8>({255, 128, 0, 255, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3})},
              "geoScope=var;interpretation=rgba")}));
    Mesh_Parts per_corner_n = quad;
    per_corner_n.extra = {array("N", P::Float32, 3, {f32s({1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0})}, "geoScope=fvr")};
    Mesh_Parts con_n = quad;
    con_n.extra = {array("N", P::Float32, 3, {f32s({1, 0, 0})}, "geoScope=con")};
    // Attributes shorter than the mesh indexes are dropped, never read past.
    Mesh_Parts short_n = quad;
    short_n.extra = {array("N", P::Float32, 3, {f32s({1, 0, 0, 1, 0, 0})}, "geoScope=vtx"),
                     compound(".arbGeomParams", {array("Cd", P::Float32, 3, {f32s({1, 0, 0, 1, 0, 0, 1, 0, 0})},
                                                       "geoScope=fvr;interpretation=rgb")})};
    Mesh_Parts half = quad;
    const u16 one = kam::float_to_half(1.0f), quarter = kam::float_to_half(0.25f);
    half.extra = {compound(".arbGeomParams", {
        compound("nested", {array("c1", P::Float16, 3, {values<u16>({quarter, one, one, one, one, one, one, one, one,
                                                                      one, one, one})}, "geoScope=vtx;interpretation=rgb")}),
        array("c2", P::Float32, 3, {f32s({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, "geoScope=vtx;interpretation=rgb")})};

    const Obj_Spec top = {"", "", {}, {
        mesh_object("quad", quad), mesh_object("mixed", mixed), mesh_object("normals", normals),
        mesh_object("indexed", indexed), mesh_object("per corner N", per_corner_n), mesh_object("con N", con_n),
        mesh_object("half", half), mesh_object("blank", quad, "AbcGeom_PolyMesh_v1 "),
        mesh_object("short", short_n),
    }};
    Log_Capture log;
    const FBX_Scene *scene = read(write_archive(top));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->models.data[0].meshes.count, 8u) << "the schema match is exact";
    EXPECT_EQ(mesh_named(scene, "blank"), nullptr);

    // The quad: triangles (2, 1, 0) and (3, 2, 0), per corner with flat normals and white.
    const kam::FBX_Mesh *q = mesh_named(scene, "quad");
    ASSERT_TRUE(q && q->vertices);
    EXPECT_EQ(q->indices.count, 0u);
    EXPECT_EQ(q->vertex_animations.count, 0u) << "all three properties are constant";
    EXPECT_EQ(list_of(q->vertices->positions), (std::vector<std::array<f32, 4>>{
        {1, 0, 1, 1}, {1, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}, {0, 0, 0, 1}}));
    for (const auto &n : list_of(q->vertices->normals)) EXPECT_EQ(n, (std::array<f32, 4>{0, 1, 0, 0}));
    for (const auto &c : list_of(q->vertices->colors)) EXPECT_EQ(c, (std::array<f32, 4>{1, 1, 1, 1}));
    expect_near4(q->transform.scale, {1, 1, 1, 0}, "identity scale");

    // Faces of 3, 2, 4 corners: one triangle, none, two from cursor 5; H = 9.
    const kam::FBX_Mesh *m = mesh_named(scene, "mixed");
    ASSERT_TRUE(m && m->vertices);
    ASSERT_EQ(m->vertices->positions.count, 9u);
    const std::vector<std::array<f32, 4>> want_mixed = {
        {0, 0, 1, 1}, {1, 0, 0, 1}, {0, 0, 0, 1},   // 2, 1, 0
        {1, -3, 2, 1}, {1, 0, 0, 1}, {0, 0, 0, 1},  // faceIndices[7], [6], [5] = 3, 1, 0
        {2, -2, 2, 1}, {1, -3, 2, 1}, {0, 0, 0, 1}, // [8], [7], [5] = 4, 3, 0
    };
    EXPECT_EQ(list_of(m->vertices->positions), want_mixed);
    expect_near4(m->vertices->normals.data[0], {0, 1, 0, 0}, "flat normal of (0,1,0), (1,0,0), (0,0,0)");

    // Per-vertex N without colours: per corner; with per-vertex colours too: indexed.
    const kam::FBX_Mesh *n = mesh_named(scene, "normals");
    ASSERT_TRUE(n && n->vertices);
    EXPECT_EQ(n->vertices->positions.count, 9u);
    EXPECT_EQ(n->indices.count, 0u);
    expect_near4(n->vertices->normals.data[4], {0, 0, 1, 0}, "file normal (0, 1, 0)");
    expect_near4(n->vertices->colors.data[4], {1, 1, 1, 1}, "white");
    const kam::FBX_Mesh *ix = mesh_named(scene, "indexed");
    ASSERT_TRUE(ix && ix->vertices);
    EXPECT_EQ(ix->vertices->positions.count, 5u);
    EXPECT_EQ(ix->vertices->colors.count, 5u);
    ASSERT_EQ(ix->indices.count, 9u);
    EXPECT_EQ(std::vector<u32>(ix->indices.data, ix->indices.data + 9), (std::vector<u32>{2, 1, 0, 3, 1, 0, 4, 3, 0}));
    expect_near4(ix->vertices->colors.data[0], {1, 128.0f / 255, 0, 1}, "rgba bytes");
    expect_near4(ix->vertices->positions.data[3], {1, -3, 2, 1}, "position (1, 2, 3)");

    // Per-corner N: element j of the corner's place; "con" drops the normals with a warning.
    const kam::FBX_Mesh *pc = mesh_named(scene, "per corner N");
    ASSERT_TRUE(pc && pc->vertices);
    EXPECT_EQ(pc->vertices->normals.data[0].v[0], 3) << "corner position 2";
    EXPECT_EQ(pc->vertices->normals.data[3].v[0], 4) << "corner position 3";
    const kam::FBX_Mesh *cn = mesh_named(scene, "con N");
    ASSERT_TRUE(cn && cn->vertices);
    expect_near4(cn->vertices->normals.data[0], {0, 1, 0, 0}, "generated");
    EXPECT_TRUE(log.has("Unsupported mesh normals geoScope 'con'. Ignoring normals..."));

    const kam::FBX_Mesh *sh = mesh_named(scene, "short");
    ASSERT_TRUE(sh && sh->vertices);
    expect_near4(sh->vertices->normals.data[0], {0, 1, 0, 0}, "two normals for four vertices: generated");
    expect_near4(sh->vertices->colors.data[0], {1, 1, 1, 1}, "three colours for four corners: white");
    EXPECT_TRUE(log.has("Mesh normals hold fewer values than the mesh indexes. Ignoring normals..."));
    EXPECT_TRUE(log.has("Mesh colors hold fewer values than the mesh indexes. Ignoring colors..."));

    // The nested rgb compound comes first and wins; half floats get alpha 1.
    const kam::FBX_Mesh *hf = mesh_named(scene, "half");
    ASSERT_TRUE(hf && hf->vertices);
    expect_near4(hf->vertices->colors.data[2], {0.25, 1, 1, 1}, "vertex 0 of the nested colours");
}

TEST_F(Abc_Scene, MeshValidationMessages) {
    const auto with = [](auto change) {
        Mesh_Parts m;
        change(m);
        return m;
    };
    const auto no_geom = Obj_Spec{"m", "schema=AbcGeom_PolyMesh_v1", {}, {}};
    const auto geom_without = [](const char *missing) {
        Mesh_Parts m;
        Obj_Spec o = mesh_object("m", m);
        auto &props = o.props[0].children;
        std::erase_if(props, [&](const Prop_Spec &p) { return p.name == missing; });
        return o;
    };
    const auto retyped = [](const char *name, P pod, u8 extent) {
        Obj_Spec o = mesh_object("m", Mesh_Parts{});
        for (Prop_Spec &p : o.props[0].children) {
            if (p.name == name) {
                p.pod = pod;
                p.extent = extent;
            }
        }
        return o;
    };
    const struct {
        Obj_Spec object;
        const char *message;
    } rows[] = {
        {no_geom, "Mesh object missing '.geom' compound property"},
        {geom_without(".faceCounts"), "'.geom' missing '.faceCounts' array property"},
        {geom_without(".faceIndices"), "'.geom' missing '.faceIndices' array property"},
        {geom_without("P"), "'.geom' missing 'P' array property"},
        {retyped(".faceCounts", P::Uint32, 1), "Unsupported mesh face counts data type: Uint32"},
        {retyped(".faceIndices", P::Int64, 1), "Unsupported mesh face indices data type: Int64"},
        {mesh_object("m", with([](Mesh_Parts &m) { m.positions_pod = P::Float64; })),
         "Unsuported mesh positions data type: Float64"},
        {retyped(".faceCounts", P::Int32, 2), "Unsupported mesh face counts extent: 2"},
        {retyped(".faceIndices", P::Int32, 3), "Unsupported mesh face indices extent: 3"},
        {retyped("P", P::Float32, 4), "Unsupported mesh positions extent: 4"},
        {mesh_object("m", with([](Mesh_Parts &m) { m.indices.push_back(m.indices[0]); })),
         "Mesh face counts and indices samples do not match in size: 1 != 2"},
        {mesh_object("m", with([](Mesh_Parts &m) { m.positions.push_back(m.positions[0]); })),
         "Mesh face counts and positions samples do not match in size: 1 != 2"},
        // Topology is checked before anything is triangulated.
        {mesh_object("m", with([](Mesh_Parts &m) { m.indices = {i32s({0, 1, 2, 4})}; })),
         "Mesh face index 4 is not below the 4 positions"},
        {mesh_object("m", with([](Mesh_Parts &m) { m.indices = {i32s({0, -1, 2, 3})}; })),
         "Mesh face index -1 is not below the 4 positions"},
        {mesh_object("m", with([](Mesh_Parts &m) { m.counts = {i32s({4, 3})}; })),
         "Mesh face counts add up to 7 corners, more than the 4 face indices"},
        {mesh_object("m", with([](Mesh_Parts &m) { m.counts = {i32s({5, -2})}; })),
         "Mesh face 1 has a negative corner count -2"},
        // A stored first dimension beyond the sample's bytes does not make more positions.
        {[&] {
             Obj_Spec o = mesh_object("m", with([](Mesh_Parts &m) { m.indices = {i32s({0, 1, 2, 50})}; }));
             o.props[0].children[2].dims = {{100}};
             return o;
         }(),
         "Mesh face index 50 is not below the 4 positions"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.message);
        Log_Capture log;
        const FBX_Scene *scene = read(write_archive({"", "", {}, {row.object, mesh_object("good", Mesh_Parts{})}}));
        ASSERT_NE(scene, nullptr) << "a bad mesh never fails the read";
        EXPECT_EQ(scene->models.data[0].meshes.count, 1u);
        EXPECT_NE(mesh_named(scene, "good"), nullptr);
        EXPECT_TRUE(log.has(row.message));
    }
}

TEST_F(Abc_Scene, AnimatedMeshesAndKeyframedTransforms) {
    // Ten samples of a triangle moving along x; N with nine samples is dropped.
    Mesh_Parts a;
    a.counts.clear();
    a.indices.clear();
    a.positions.clear();
    for (int i = 0; i < 10; i++) {
        a.counts.push_back(i32s({3}));
        a.indices.push_back(i32s({0, 1, 2}));
        a.positions.push_back(f32s({f32(i), 1, 0, f32(i) + 1, 0, 0, f32(i), 0, 0}));
    }
    a.ts = 2;
    std::vector<std::vector<u8>> nine(9, f32s({0, 1, 0, 0, 1, 0, 0, 1, 0}));
    a.extra = {array("N", P::Float32, 3, nine, "geoScope=vtx")};
    std::vector<std::vector<f64>> moves;
    for (int i = 0; i < 24; i++) moves.push_back({0, 0, f64(i)});
    const Obj_Spec top = {"", "", {}, {
        mesh_object("animated", a),
        xform_object("moving", xform({0x10}, moves, 1), {mesh_object("keyed", Mesh_Parts{})}),
        xform_object("placed", xform({0x10}, {{1, 2, 3}}), {mesh_object("placed", Mesh_Parts{})}),
    }};
    Log_Capture log;
    const FBX_Scene *scene = read(write_archive(top, uniform_samplings(2)));
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(log.has("Mesh normals and positions samples do not match in size: 9 != 10. Ignoring normals..."));

    const kam::FBX_Mesh *m = mesh_named(scene, "animated");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->vertex_animations.count, 1u);
    const kam::FBX_Vertex_Animation &va = m->vertex_animations.data[0];
    EXPECT_EQ(va.id, 1u) << "time sampling 2";
    ASSERT_EQ(va.frames.count, 10u);
    EXPECT_EQ(m->vertices, &va.frames.data[0]);
    EXPECT_EQ(m->indices.count, 0u);
    for (u64 f = 0; f < 10; f++) {
        ASSERT_EQ(va.frames.data[f].positions.count, 3u);
        EXPECT_EQ(va.frames.data[f].positions.data[0].v[0], f32(f)) << "corner 0 is vertex 2 of frame " << f;
        // Emitted as (0, 0, 0), (1, 0, 0), (0, 1, 0) (plus the frame's offset): normal (0, 0, 1).
        expect_near4(va.frames.data[f].normals.data[0], {0, -1, 0, 0}, "generated in every frame");
    }

    const kam::FBX_Mesh *k = mesh_named(scene, "keyed");
    ASSERT_TRUE(k);
    expect_near4(k->transform.translation, {0, 0, 0, 1}, "the identity with a keyframe list");
    ASSERT_EQ(k->keyframe_animations.count, 3u);
    const kam::FBX_Keyframe_Animation &kf = k->keyframe_animations.data[0];
    EXPECT_EQ(kf.id, 0u) << "the faceCounts' time sampling 0";
    ASSERT_EQ(kf.frames.count, 24u);
    expect_near4(kf.frames.data[23].translation, {0, -23, 0, 1}, "frame 23");

    const kam::FBX_Mesh *p = mesh_named(scene, "placed");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->keyframe_animations.count, 0u);
    expect_near4(p->transform.translation, {1, -3, 2, 1}, "one transform sample");
}

// A triangle whose header declares `declared` samples, of which `stored` positions are stored:
// logical samples `first` to `last` change (sample 0 before them, the last stored one after).
// Stored sample j lies j along x.
Obj_Spec declared_mesh(std::string name, u32 declared, u32 stored, u32 first, u32 last) {
    Mesh_Parts a;
    a.counts = {i32s({3})};
    a.indices = {i32s({0, 1, 2})};
    a.positions.clear();
    for (u32 j = 0; j < stored; j++) a.positions.push_back(f32s({f32(j), 1, 0, f32(j) + 1, 0, 0, f32(j), 0, 0}));
    Obj_Spec o = mesh_object(std::move(name), a);
    for (Prop_Spec &p : o.props[0].children) p.declared_samples = declared;
    o.props[0].children[2].first_changed = first;
    o.props[0].children[2].last_changed = last;
    return o;
}

// The lists an animated mesh's frames hold: distinct position lists are the frames made.
u64 frames_made(const kam::FBX_Vertex_Animation &va) {
    std::set<const void *> lists;
    for (const kam::FBX_Vertices &f : kam::span_of(va.frames)) lists.insert(f.positions.data);
    return lists.size();
}

// Logical samples that read one stored sample share its frame: what the mesh costs follows the
// stored samples, and samples after the last change show the last frame without a record.
TEST_F(Abc_Scene, DeclaredSamplesShareTheFramesOfTheStoredOnes) {
    const struct {
        u32 declared, stored, first, last;
        u64 frames;  // records: up to the last change
        u64 made;    // lists
    } rows[] = {
        {10, 10, 1, 9, 10, 10},                  // every sample stored
        {10000, 2, 1, 1, 2, 2},                  // a static mesh over a long range, after one change
        {1000000, 2, 1, 1, 2, 2},
        {10000, 2, 9999, 9999, 10000, 2},        // still until the very end
        {100, 4, 10, 12, 13, 4},                 // still, three changes, still
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.declared << " declared, " << row.stored << " stored");
        const FBX_Scene *scene =
            read(write_archive({"", "", {}, {declared_mesh("m", row.declared, row.stored, row.first, row.last)}}));
        const kam::FBX_Mesh *m = mesh_named(scene, "m");
        ASSERT_TRUE(m);
        ASSERT_EQ(m->vertex_animations.count, 1u);
        const kam::FBX_Vertex_Animation &va = m->vertex_animations.data[0];
        ASSERT_EQ(va.frames.count, row.frames);
        EXPECT_EQ(frames_made(va), row.made);
        EXPECT_EQ(m->vertices, &va.frames.data[0]);
        for (u64 i = 0; i < va.frames.count; i++) {
            const u64 j = alembic::stored_sample_index(row.first, row.last, i);
            ASSERT_EQ(va.frames.data[i].positions.count, 3u) << "frame " << i;
            ASSERT_EQ(va.frames.data[i].positions.data[0].v[0], f32(j)) << "frame " << i << " shows stored sample " << j;
            EXPECT_EQ(va.frames.data[i].normals.count, 3u);
            EXPECT_EQ(va.frames.data[i].colors.count, 3u);
        }
    }
}

// A mesh whose frames would pass what is left of the read's budget is refused with words naming
// it, the file and the figure that passed the bound; the meshes before and after it are read,
// and what the kept meshes hold stays charged until they are freed.
TEST(Abc_Meshes, AMeshPastTheBudgetIsRefusedInWords) {
    Loaded_Archive l(write_archive({"", "", {}, {declared_mesh("small", 10, 2, 1, 1), declared_mesh("large", 1000, 1000, 1, 999),
                                                  declared_mesh("after", 10, 2, 1, 1)}}));
    ASSERT_EQ(l.error, alembic::Error::None);
    kam::Abc_Animation_Map map;
    // Two frames of three corners: the name, two records and two sets of three lists.
    const u64 small = 5 + 2 * sizeof(kam::FBX_Vertices) + 2 * 3 * 3 * sizeof(kam::FBX_Vector);
    const u64 limit = 64 * 1024;
    kam::Memory_Budget budget;
    kam::budget_init(&budget, limit);
    kam::Budget_Charge charge{&budget};
    kam::Abc_Read read{nullptr, &charge, "the/file.abc"};
    Log_Capture log;
    std::vector<kam::FBX_Mesh> meshes = kam::find_all_meshes(&l.a, map, &read);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(kam::string_of(meshes[0].name), "small");
    EXPECT_EQ(kam::string_of(meshes[1].name), "after");
    EXPECT_EQ(kam::budget_charged(&budget), 2 * small) << "what the two meshes hold, the scratch given back";
    EXPECT_EQ(charge.bytes, 2 * small);
    EXPECT_TRUE(log.has("Could not read the mesh \"large\" of the ABC file the/file.abc: its "));
    EXPECT_TRUE(log.has(core::format("more than the %v left of the import memory budget of 65.5 KB, the limit this "
                                     "budget was given",
                                     core::byte_size_text(limit - small))));
    EXPECT_EQ(read.refusal.rfind("the mesh \"large\": its ", 0), 0u) << read.refusal;
    for (kam::FBX_Mesh &m : meshes) kam::delete_mesh(&m);
    kam::charge_release(&charge);
    EXPECT_EQ(kam::budget_charged(&budget), 0u);

    // A mesh's keyframes are charged with its lists, one transform per sample up to the last
    // change: under a transform of 24 samples that move it, 24.
    std::vector<std::vector<f64>> moves;
    for (int i = 0; i < 24; i++) moves.push_back({f64(i), 0, 1});
    Loaded_Archive keyed(write_archive(
        {"", "", {}, {xform_object("moving", xform({0x10}, moves), {declared_mesh("keyed", 10, 2, 1, 1)})}}));
    ASSERT_EQ(keyed.error, alembic::Error::None);
    const u64 with_keys = 5 + 2 * sizeof(kam::FBX_Vertices) + 2 * 3 * 3 * sizeof(kam::FBX_Vector) +
                          map.count * sizeof(kam::FBX_Keyframe_Animation) + 24 * sizeof(kam::FBX_Transform);
    for (const u64 bound : {with_keys - 1, u64(1) << 20}) {
        SCOPED_TRACE(bound);
        kam::Memory_Budget b;
        kam::budget_init(&b, bound);
        kam::Budget_Charge c{&b};
        kam::Abc_Read r{nullptr, &c, "k.abc"};
        std::vector<kam::FBX_Mesh> got = kam::find_all_meshes(&keyed.a, map, &r);
        EXPECT_EQ(got.size(), bound == with_keys - 1 ? 0u : 1u);
        EXPECT_EQ(kam::budget_charged(&b), bound == with_keys - 1 ? 0 : with_keys);
        ASSERT_EQ(got.size() == 1 ? got[0].keyframe_animations.data[0].frames.count : 24, 24u);
        for (kam::FBX_Mesh &m : got) kam::delete_mesh(&m);
        kam::charge_release(&c);
    }
}

// A mesh refused for its lists is refused before they are made: a 100,000-corner face (14 MB of
// lists once triangulated) under a budget of 8 MiB, which its plan and its triangulation's
// scratch would fit, takes no more of the heap at its peak than a small part of the budget.
TEST(Abc_Meshes, AMeshRefusedForItsListsAllocatesNone) {
    Mesh_Parts fan;
    fan.counts = {i32s({100000})};
    fan.indices = {std::vector<u8>(100000 * 4, 0)};
    Loaded_Archive l(write_archive({"", "", {}, {mesh_object("fan", fan)}}));
    ASSERT_EQ(l.error, alembic::Error::None);
    kam::Abc_Animation_Map map;
    kam::Memory_Budget budget;
    kam::budget_init(&budget, u64(8) << 20);
    kam::Budget_Charge charge{&budget};
    kam::Abc_Read read{nullptr, &charge, "fan.abc"};
    std::vector<kam::FBX_Mesh> meshes;
    long long grew = 0;
    {
        Log_Capture log;
        alloc_counter::Peak_Watch watch;
        meshes = kam::find_all_meshes(&l.a, map, &read);
        grew = watch.grew();
        EXPECT_TRUE(log.has("Could not read the mesh \"fan\" of the ABC file fan.abc: its 1 frames"));
    }
    EXPECT_TRUE(meshes.empty());
    EXPECT_LT(grew, 1 << 20) << "bytes held at the peak of the refused read";
    EXPECT_EQ(kam::budget_charged(&budget), 0u);
}

// Through the registry the budget is the asset context's, and the refusal names the file: a fan
// of 200000 corners whose one moving position makes 200 stored samples needs 200 frames of
// 599994 corners (over 5 GB), from a file of under a megabyte.
TEST_F(Abc_Scene, AFileWhoseMeshPassesTheReadBudgetSaysSo) {
    kam::budget_init(kam::import_budget(&ctx), u64(1) << 30);
    Mesh_Parts fan;
    fan.counts = {i32s({200000})};
    fan.indices = {std::vector<u8>(200000 * 4, 0)};
    fan.positions.clear();
    for (int j = 0; j < 200; j++) fan.positions.push_back(f32s({f32(j), 0, 0}));
    Obj_Spec o = mesh_object("fan", fan);
    for (Prop_Spec &p : o.props[0].children) p.declared_samples = 200;
    Log_Capture log;
    const FBX_Scene *scene = read(write_archive({"", "", {}, {o, mesh_object("quad", Mesh_Parts{})}}));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(mesh_named(scene, "fan"), nullptr);
    EXPECT_NE(mesh_named(scene, "quad"), nullptr);
    const u64 bytes = 3 + 200 * (sizeof(kam::FBX_Vertices) + 3 * 599994 * sizeof(kam::FBX_Vector));
    EXPECT_TRUE(log.has(core::format("Could not read the mesh \"fan\" of the ABC file %v: its 200 frames (200 of them "
                                     "distinct) need %v (%v bytes), more than the ",
                                     file("f0.abc"), core::byte_size_text(bytes), bytes)));
    EXPECT_TRUE(log.has("left of the import memory budget of 1.1 GB, the limit this budget was given"));
}

// Samples that come back share their frames whatever their order: a frame's identity is the
// stored data it reads, not the place of its stored sample. A writer may store the array once
// and point each repeat at it (shared), or write it again; either way the frames made follow the
// distinct samples, and each frame shows its own sample.
TEST_F(Abc_Scene, SamplesThatComeBackShareTheirFrames) {
    const struct {
        const char *pattern;  // the stored position of each logical sample
        u64 made;
    } rows[] = {
        {"AABB", 2}, {"ABAB", 2}, {"ABCABC", 3}, {"ABCDEF", 6}, {"ABBA", 2}, {"AAAA", 1},
    };
    for (const bool shared : {false, true}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(::testing::Message() << row.pattern << (shared ? ", repeats pointing at one block" : ", written again"));
            const std::string pattern = row.pattern;
            Mesh_Parts a;
            a.counts = {i32s({3})};
            a.indices = {i32s({0, 1, 2})};
            a.positions.clear();
            for (char c : pattern) {
                const f32 x = f32(c - 'A');
                a.positions.push_back(f32s({x, 1, 0, x + 1, 0, 0, x, 0, 0}));
            }
            Obj_Spec o = mesh_object("m", a);
            for (Prop_Spec &p : o.props[0].children) p.declared_samples = u32(pattern.size());
            o.props[0].children[2].first_changed = 1;
            o.props[0].children[2].last_changed = u32(pattern.size()) - 1;
            o.props[0].children[2].share_equal = shared;
            const FBX_Scene *scene = read(write_archive({"", "", {}, {o}}));
            const kam::FBX_Mesh *m = mesh_named(scene, "m");
            ASSERT_TRUE(m);
            ASSERT_EQ(m->vertex_animations.count, 1u);
            const kam::FBX_Vertex_Animation &va = m->vertex_animations.data[0];
            EXPECT_EQ(frames_made(va), row.made);
            // Frames after the last change show the last one and need no record.
            usize kept = pattern.size();
            while (kept > 1 && pattern[kept - 1] == pattern[kept - 2]) --kept;
            ASSERT_EQ(va.frames.count, kept);
            for (u64 i = 0; i < va.frames.count; i++) {
                ASSERT_EQ(va.frames.data[i].positions.count, 3u);
                EXPECT_EQ(va.frames.data[i].positions.data[0].v[0], f32(pattern[i] - 'A')) << "frame " << i;
                for (u64 j = 0; j < i; j++) {
                    EXPECT_EQ(va.frames.data[i].positions.data == va.frames.data[j].positions.data,
                              pattern[i] == pattern[j])
                        << "frames " << j << " and " << i;
                }
            }
        }
    }
}

// A long alternating mesh costs its distinct samples: 100000 logical samples of a 10 x 10 grid
// alternating two stored arrays (each stored once) make two frames of lists, and the scene holds
// no more than its frame records and those two frames.
TEST_F(Abc_Scene, ALongAlternatingMeshCostsItsTwoSamples) {
    const u32 n = 10, declared = 100000;
    Mesh_Parts grid;
    std::vector<i32> counts, indices;
    for (u32 y = 0; y < n; y++)
        for (u32 x = 0; x < n; x++) {
            counts.push_back(4);
            const i32 v = i32(y * (n + 1) + x);
            for (i32 i : {v, v + 1, v + i32(n) + 2, v + i32(n) + 1}) indices.push_back(i);
        }
    grid.counts = {i32s(counts)};
    grid.indices = {i32s(indices)};
    grid.positions.clear();
    for (int k = 0; k < 2; k++) {
        std::vector<f32> p;
        for (u32 y = 0; y <= n; y++)
            for (u32 x = 0; x <= n; x++) p.insert(p.end(), {f32(x), f32(y), f32(k)});
        grid.positions.push_back(f32s(p));
    }
    Obj_Spec o = mesh_object("grid", grid);
    for (Prop_Spec &p : o.props[0].children) p.declared_samples = declared;
    // Stored sample j of `declared` repeats A (j even) or B (j odd): one block each.
    Prop_Spec &positions = o.props[0].children[2];
    for (u32 j = 2; j < declared; j++) positions.samples.push_back(positions.samples[j % 2]);
    positions.first_changed = 1;
    positions.last_changed = declared - 1;
    positions.share_equal = true;
    kam::Memory_Budget *budget = kam::import_budget(&ctx);
    const FBX_Scene *scene = read(write_archive({"", "", {}, {o}}));
    const kam::FBX_Mesh *m = mesh_named(scene, "grid");
    ASSERT_TRUE(m);
    const kam::FBX_Vertex_Animation &va = m->vertex_animations.data[0];
    ASSERT_EQ(va.frames.count, declared);
    EXPECT_EQ(frames_made(va), 2u);
    EXPECT_EQ(va.frames.data[99999].positions.data, va.frames.data[1].positions.data);
    const u64 corners = n * n * 6;
    EXPECT_EQ(kam::budget_charged(budget), 4 + declared * sizeof(kam::FBX_Vertices) + 2 * corners * 3 * sizeof(kam::FBX_Vector))
        << "the scene's charge: its name, its frame records and two frames of lists";
}

// Every loop whose trip count comes from the file asks for the stop: a transform of 1000000
// samples alternating two stored values (each stored once), a camera and a mesh of as many
// alternating samples under it. Asked to stop, the read gives up at the first item of each
// loop and holds nothing of the budget; the transform's own loop gives up too.
TEST_F(Abc_Scene, LongLoopsGiveUpAtAStop) {
    const u32 declared = 1000000;
    Prop_Spec x = xform({0x10}, {{1, 0, 0}, {2, 0, 0}});
    Prop_Spec &vals = x.children[0];
    for (u32 j = 2; j < declared; j++) vals.samples.push_back(vals.samples[j % 2]);
    vals.share_equal = true;
    vals.constant = false;
    Prop_Spec core = scalar(".core", P::Float64, 16, {std::vector<u8>(128, 0)});
    core.declared_samples = declared;
    const Obj_Spec cam = {"cam", "schema=AbcGeom_Camera_v1", {compound(".geom", {core})}, {}};
    Obj_Spec mesh = declared_mesh("m", declared, 2, 0, 0);
    Prop_Spec &positions = mesh.props[0].children[2];
    for (u32 j = 2; j < declared; j++) positions.samples.push_back(positions.samples[j % 2]);
    positions.share_equal = true;
    const std::vector<u8> bytes = write_archive({"", "", {}, {xform_object("x", x, {cam, mesh})}});

    kam::stop_reads(&ctx);
    void *model = nullptr;
    const core::i64 t0 = core::now_ns();
    EXPECT_FALSE(read_direct(kam::abc_read, kam::abc_free, bytes, 0, &model));
    EXPECT_LT(core::now_ns() - t0, core::i64(2'000'000'000)) << "the read gave up soon";
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(kam::budget_charged(kam::import_budget(&ctx)), 0u);

    Loaded_Archive l(bytes);
    ASSERT_EQ(l.error, alembic::Error::None);
    kam::Abc_Read read{&ctx, nullptr, "f.abc"};
    kam::Budget_Charge scratch{};
    const kam::Abc_Xform_Track g = kam::read_global_xform(l.child(0)->children[0].object, &read, &scratch);
    EXPECT_TRUE(g.empty());
    EXPECT_TRUE(read.stopped);
    kam::Abc_Read meshes{&ctx, nullptr, "f.abc"};
    EXPECT_TRUE(kam::find_all_meshes(&l.a, kam::Abc_Animation_Map{}, &meshes).empty());
    EXPECT_TRUE(meshes.stopped);
}

// What a file costs is what it stores: files of a few kilobytes declaring 10,000,000
// samples of one or a few stored ones read under a budget of 8 MiB (which a record, an entry or
// a frame per declared sample would pass many times over), with records for the stored samples
// alone, and each logical sample shows what it reads: sample 0, the last that changes and the
// last declared.
TEST_F(Abc_Scene, TenMillionDeclaredSamplesCostWhatIsStored) {
    constexpr u32 declared = 10000000;
    // Every sample of the property declared, the stored ones changing from `first` to `last`
    // (0, 0: one stored sample for all).
    const auto declare = [](Prop_Spec *p, u32 first = 0, u32 last = 0) {
        p->declared_samples = declared;
        p->first_changed = first;
        p->last_changed = last;
        p->constant = first == 0 && last == 0;
    };
    // A 10 x 10 grid; stored sample k lies 100 k along x.
    const auto grid = [&](u32 stored, u32 first, u32 last) {
        const u32 n = 10;
        Mesh_Parts g;
        std::vector<i32> counts, indices;
        for (u32 y = 0; y < n; y++) {
            for (u32 x = 0; x < n; x++) {
                counts.push_back(4);
                const i32 v = i32(y * (n + 1) + x);
                for (i32 i : {v, v + 1, v + i32(n) + 2, v + i32(n) + 1}) indices.push_back(i);
            }
        }
        g.counts = {i32s(counts)};
        g.indices = {i32s(indices)};
        g.positions.clear();
        for (u32 k = 0; k < stored; k++) {
            std::vector<f32> p;
            for (u32 y = 0; y <= n; y++)
                for (u32 x = 0; x <= n; x++) p.insert(p.end(), {f32(x + 100 * k), f32(y), 0});
            g.positions.push_back(f32s(p));
        }
        Obj_Spec o = mesh_object("m", g);
        for (Prop_Spec &p : o.props[0].children) declare(&p);
        declare(&o.props[0].children[2], first, last);
        return o;
    };
    // A transform of translations along x, one stored sample per value.
    const auto moving = [&](std::vector<f64> xs, u32 first, u32 last) {
        std::vector<std::vector<f64>> vals;
        for (f64 x : xs) vals.push_back({x, 0, 0});
        Prop_Spec x = xform({0x10}, vals);
        declare(&x.children[0], first, last);
        declare(&x.children[1]);
        return xform_object("x", x, {mesh_object("quad", Mesh_Parts{})});
    };
    // Ten of those, each the parent of the next: their translations add up.
    const auto chain = [&](std::vector<f64> xs, u32 first, u32 last) {
        Obj_Spec o = moving(xs, first, last);
        for (int k = 1; k < 10; k++) {
            Obj_Spec parent = moving(xs, first, last);
            parent.name = "x" + std::to_string(k);
            parent.children = {std::move(o)};
            o = std::move(parent);
        }
        return o;
    };
    // What logical sample i shows: the quad's translation under the transform, the first
    // corner of the grid along x, or the camera's field of view.
    const auto translation = [](const FBX_Scene *scene, u64 i) -> f64 {
        const kam::FBX_Mesh *m = mesh_named(scene, "quad");
        if (!m || m->keyframe_animations.count == 0) return NAN;
        const kam::FBX_Keyframe_Animation &k = m->keyframe_animations.data[0];
        return k.frames.count ? k.frames.data[std::min<u64>(i, k.frames.count - 1)].translation.v[0] : NAN;
    };
    const auto translation_frames = [](const FBX_Scene *scene) -> u64 {
        const kam::FBX_Mesh *m = mesh_named(scene, "quad");
        return m && m->keyframe_animations.count ? m->keyframe_animations.data[0].frames.count : 0;
    };
    const auto corner = [](const FBX_Scene *scene, u64 i) -> f64 {
        const kam::FBX_Mesh *m = mesh_named(scene, "m");
        if (!m) return NAN;
        const kam::FBX_Vertices *v = m->vertices;
        if (m->vertex_animations.count) {
            const kam::FBX_Vertex_Animation &va = m->vertex_animations.data[0];
            v = &va.frames.data[std::min<u64>(i, va.frames.count - 1)];
        }
        return v && v->positions.count ? v->positions.data[0].v[0] : NAN;
    };
    const auto corner_frames = [](const FBX_Scene *scene) -> u64 {
        const kam::FBX_Mesh *m = mesh_named(scene, "m");
        return !m ? 0 : m->vertex_animations.count ? m->vertex_animations.data[0].frames.count : 1;
    };
    const auto fov = [](const FBX_Scene *scene, u64 i) -> f64 {
        if (!scene || scene->cameras.count != 1 || scene->cameras.data[0].animations.count == 0) return NAN;
        const kam::FBX_Keyframe_Animation &k = scene->cameras.data[0].animations.data[0];
        return k.frames.count ? k.frames.data[2 * std::min<u64>(i, k.frames.count / 2 - 1) + 1].translation.v[0] : NAN;
    };
    const auto fov_frames = [](const FBX_Scene *scene) -> u64 {
        if (!scene || scene->cameras.count != 1 || scene->cameras.data[0].animations.count == 0) return 0;
        return scene->cameras.data[0].animations.data[0].frames.count / 2;
    };
    Prop_Spec core = scalar(".core", P::Float64, 16, {core_sample(35, 3.6, 0, 100000), core_sample(70, 3.6, 0, 100000)});
    declare(&core, 1, 1);
    const f64 fov35 = 2 * std::atan(36.0 / 70.0) * 57.29577951308232, fov70 = 2 * std::atan(36.0 / 140.0) * 57.29577951308232;

    const struct {
        const char *label;
        Obj_Spec object;
        u64 last_change;  // the last logical sample that reads another stored one
        std::array<f64, 3> want;  // what samples 0, last_change and declared - 1 show
        std::function<f64(const FBX_Scene *, u64)> shown;
        std::function<u64(const FBX_Scene *)> frames;
    } rows[] = {
        {"a constant transform", moving({1}, 0, 0), 0, {1, 1, 1}, translation, translation_frames},
        {"a transform that changes in its first 3 samples", moving({0, 1, 2}, 1, 2), 2, {0, 2, 2}, translation,
         translation_frames},
        {"a chain of 10 transforms that change once", chain({1, 2}, 1, 1), 1, {10, 20, 20}, translation,
         translation_frames},
        {"a 10 x 10 mesh", grid(1, 0, 0), 0, {1, 1, 1}, corner, corner_frames},
        {"a mesh whose positions change twice", grid(3, 1, 2), 2, {1, 201, 201}, corner, corner_frames},
        {"a camera whose field of view changes once", {"cam", "schema=AbcGeom_Camera_v1", {compound(".geom", {core})}, {}},
         1, {fov35, fov70, fov70}, fov, fov_frames},
    };
    kam::Memory_Budget *budget = kam::import_budget(&ctx);
    kam::budget_init(budget, u64(8) << 20);
    // Each row on its own, so that a row that fails leaves the next ones to run.
    const auto check = [&](const auto &row) {
        const std::vector<u8> bytes = write_archive({"", "", {}, {row.object}});
        EXPECT_LT(bytes.size(), 8000u);
        // The archive's records: what the file stores.
        Loaded_Archive l(bytes);
        ASSERT_EQ(l.error, alembic::Error::None);
        EXPECT_LT(l.a.arena.used, u64(64) << 10);

        kam::Status status{};
        Log_Capture log;
        const FBX_Scene *scene = read(bytes, &status);
        ASSERT_EQ(status, kam::Status::COMPLETED) << kam::resource_failure_reason(resources.back());
        ASSERT_NE(scene, nullptr);
        EXPECT_LT(kam::budget_charged(budget), u64(1) << 20) << "the file and the scene it gave";
        EXPECT_EQ(row.frames(scene), row.last_change + 1) << "frames up to the last change";
        const u64 at[3] = {0, row.last_change, declared - 1};
        for (int k = 0; k < 3; k++) EXPECT_NEAR(row.shown(scene, at[k]), row.want[k], 1e-4) << "logical sample " << at[k];
        kam::dispose(resources.back());
        resources.pop_back();
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        check(row);
    }
}

// The records stay bounded by what the file stores: archive metadata of 6,000,000 empty
// entries (6 MB of ";") would need a map of 16,777,216 slots, more than the limit for a file of
// that size. It is refused in words naming the figure and the limit, not as damage, before
// the map is allocated.
TEST_F(Abc_Scene, AFilePastTheRecordsLimitIsRefusedInWords) {
    Builder b;
    Parts parts;
    parts.metadata = std::string(6000000, ';');
    parts.top = write_object(b, {"", "", {}, {xform_object("x", xform({0x10}, {{1, 2, 3}}))}});
    const std::vector<u8> bytes = b.finish(parts);
    const u64 slots = u64(1) << 24;
    Loaded_Archive l(bytes);
    EXPECT_EQ(l.error, alembic::Error::Corrupted_Data);
    EXPECT_TRUE(l.a.arena.over_limit);
    EXPECT_EQ(l.a.arena.limit, alembic::ARENA_RECORD_ALLOWANCE + alembic::ARENA_RECORD_BYTES_PER_FILE_BYTE * bytes.size());
    EXPECT_GE(l.a.arena.wanted, slots * sizeof(alembic::Archive_Metadata::Slot));
    EXPECT_LT(l.a.arena.used, u64(1) << 20) << "nothing of the map was handed out";

    kam::Status status{};
    Log_Capture log;
    EXPECT_EQ(read(bytes, &status), nullptr);
    EXPECT_EQ(status, kam::Status::MALFORMED);
    const std::string_view failure = kam::resource_failure_reason(resources.back());
    EXPECT_NE(failure.find(core::format("what its %v bytes store needs records of at least %v (%v bytes), more than %v, "
                                        "the limit for the records of a file of this size",
                                        bytes.size(), core::byte_size_text(l.a.arena.wanted), l.a.arena.wanted,
                                        core::byte_size_text(l.a.arena.limit))),
              std::string::npos)
        << failure;
    EXPECT_EQ(failure.find("damaged"), std::string::npos) << failure;
    EXPECT_EQ(kam::budget_charged(kam::import_budget(&ctx)), 0u);
}

// The layout sets no limit to nesting; the reader's, for its walks that recurse, lies past what
// scenes hold: 256 xforms above a quad import with their transforms composed, and a chain past
// the limit is refused in words that name it, not as damage.
TEST_F(Abc_Scene, DeepObjectsImportAndPastTheNestingLimitAreRefusedInWords) {
    auto chain = [](u32 xforms) {
        Obj_Spec o = mesh_object("bottom", Mesh_Parts{});
        for (u32 i = 0; i < xforms; i++) o = xform_object("x" + std::to_string(i), xform({0x10}, {{0, 1, 0}}), {o});
        return write_archive({"", "", {}, {o}});
    };
    // The top object is level 0: the quad below n xforms is at level n + 1.
    for (u32 xforms : {256u, alembic::MAX_NESTING - 1}) {
        SCOPED_TRACE(xforms);
        kam::Status status{};
        Log_Capture log;
        const FBX_Scene *scene = read(chain(xforms), &status);
        ASSERT_NE(scene, nullptr) << kam::resource_failure_reason(resources.back());
        const kam::FBX_Mesh *m = mesh_named(scene, "bottom");
        ASSERT_TRUE(m);
        expect_near4(m->transform.translation, {0, 0, f32(xforms), 1}, "every level's move");
    }
    const std::vector<u8> past = chain(alembic::MAX_NESTING);
    EXPECT_EQ(Loaded_Archive(past).error, alembic::Error::Objects_Too_Deep);
    kam::Status status{};
    Log_Capture log;
    EXPECT_EQ(read(past, &status), nullptr);
    EXPECT_EQ(status, kam::Status::MALFORMED);
    const std::string_view failure = kam::resource_failure_reason(resources.back());
    EXPECT_NE(failure.find("it passes a limit of the ABC reader: its objects nest deeper than 1000 levels"),
              std::string::npos)
        << failure;
    EXPECT_EQ(failure.find("damaged"), std::string::npos) << failure;
}

// A file that another program's writer made of a 32 x 32 mesh declaring 10000 samples, two of
// them stored (the second after one change): two frames of 31 x 31 x 2 triangles, not 10000.
TEST_F(Abc_Scene, TheDeclaredSamplesOfAWrittenFileCostTheStoredOnes) {
    const FBX_Scene *scene = read(kam_test::read_native(std::string(KAM_TEST_DATA_DIR) + "/abc/mesh_32_10000.abc"));
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->models.count, 1u);
    ASSERT_EQ(scene->models.data[0].meshes.count, 1u);
    const kam::FBX_Mesh &m = scene->models.data[0].meshes.data[0];
    ASSERT_EQ(m.vertex_animations.count, 1u);
    const kam::FBX_Vertex_Animation &va = m.vertex_animations.data[0];
    ASSERT_EQ(va.frames.count, 2u);
    EXPECT_EQ(frames_made(va), 2u);
    for (const kam::FBX_Vertices &f : kam::span_of(va.frames)) EXPECT_EQ(f.positions.count, 31u * 31 * 2 * 3);
}

// The same for a mesh whose 10000 samples alternate two stored arrays (another program's Alembic
// library stores each array once and points every repeat at it): two frames made, each logical
// sample showing its own.
TEST_F(Abc_Scene, AWrittenAlternatingMeshMakesTwoFrames) {
    const FBX_Scene *scene =
        read(kam_test::read_native(std::string(KAM_TEST_DATA_DIR) + "/abc/mesh_alternating_10000.abc"));
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->models.data[0].meshes.count, 1u);
    const kam::FBX_Mesh &m = scene->models.data[0].meshes.data[0];
    ASSERT_EQ(m.vertex_animations.count, 1u);
    const kam::FBX_Vertex_Animation &va = m.vertex_animations.data[0];
    EXPECT_EQ(va.frames.count, 10000u);
    EXPECT_EQ(frames_made(va), 2u);
    EXPECT_NE(va.frames.data[0].positions.data, va.frames.data[1].positions.data);
    EXPECT_EQ(va.frames.data[0].positions.data, va.frames.data[9998].positions.data);
    EXPECT_EQ(va.frames.data[1].positions.data, va.frames.data[9999].positions.data);
}

TEST(Abc_Search, CountAndFindBySchema) {
    const Obj_Spec top = {"", "", {}, {
        {"a", "schema=S", {}, {{"b", "schema=S", {}, {}}, {"c", "", {}, {{"d", "schema=S", {}, {}}}}}},
        {"e", "schema=T;schema=S", {}, {}},
        {"f", "schema=", {}, {}},
    }};
    Loaded_Archive l(write_archive(top));
    ASSERT_EQ(l.error, alembic::Error::None);
    const struct {
        const char *schema;
        u64 count;
        const char *found;
    } rows[] = {{"S", 3, "abd"}, {"T", 1, "e"}, {"", 2, "f"}, {"s", 0, ""}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.schema);
        u64 count = 0;
        kam::count_objects_by_schema(l.a.root, &count, row.schema);
        EXPECT_EQ(count, row.count);
        std::vector<const alembic::Object_Header *> list;
        kam::find_all_objects_by_schema(l.a.root, &list, row.schema, 0);
        std::string names;
        for (const auto *h : list) names += std::string(h->name);
        EXPECT_EQ(names, row.found) << "pre-order; a missing schema is not a match when searching";
    }
    u64 none = 0;
    kam::count_objects_by_schema(nullptr, &none, "S");
    EXPECT_EQ(none, 0u);
}

}  // namespace

namespace {

// Through the asset context under a small import budget: an archive whose one mesh passes it is
// refused in the budget's words and leaves nothing charged; one that fits holds its charge
// until its asset is freed.
TEST_F(Abc_Scene, TheContextsBudgetIsGivenBackAfterARefusalAndAfterTheAssetGoes) {
    kam::Memory_Budget *budget = kam::import_budget(&ctx);
    kam::budget_init(budget, u64(1) << 20);
    kam::Status status = kam::Status::PENDING;
    EXPECT_EQ(read(write_archive({"", "", {}, {declared_mesh("large", 8000, 8000, 1, 7999)}}), &status), nullptr);
    EXPECT_EQ(status, kam::Status::MALFORMED);
    const std::string failure(kam::resource_failure_reason(resources.back()));
    EXPECT_NE(failure.find(" bytes), more than the "), std::string::npos) << failure;
    EXPECT_NE(failure.find("left of the import memory budget of " + kam::budget_bound_text(budget)), std::string::npos)
        << failure;
    for (kam::Resource *r : resources) kam::dispose(r);
    resources.clear();
    kam::wait_for_requests(&ctx);
    EXPECT_EQ(kam::budget_charged(budget), 0u);

    EXPECT_NE(read(write_archive({"", "", {}, {declared_mesh("small", 10, 2, 1, 1)}})), nullptr);
    EXPECT_GT(kam::budget_charged(budget), 0u);
    for (kam::Resource *r : resources) kam::dispose(r);
    resources.clear();
    kam::wait_for_requests(&ctx);
    EXPECT_EQ(kam::budget_charged(budget), 0u);
}

}  // namespace
