// The "ABC" reader over the committed fixtures of the independent fixture writer
// (tests/tools/ogawa_make.py, files in tests/kam/data/abc/): animations, transform operations,
// a camera under a translated parent, static and animated meshes, and a particle cache found
// by the object search; and the writer's own particle caches found the same way.
#include "kam/abc/particle_frames.h"
#include "abc_test_support.h"
#include "kam_test.h"

#include <cmath>

namespace {

using namespace abc_test;
using kam::FBX_Scene;

// Checks take one of two paths. Scene tests call read(), which loads a fixture through the asset
// registry and yields the finished scene; transform and object-search tests hand the raw bytes
// from fixture_bytes() to a Loaded_Archive and look at the archive's objects directly. Expected
// scene values are in the reader's output axes, where a file point (x, y, z) becomes (x, -z, y)
// and each triangle's corners come out in reverse order. Expected matrices from read_local_xform
// are still in file axes.
std::string fixture(const char *name) { return std::string(KAM_TEST_DATA_DIR "/abc/") + name + ".abc"; }

// Keeps each resource that read() makes until the test ends, so scene pointers stay usable through
// the whole test body. A scene may come back null, so tests assert on it before they look inside.
class Abc_Fixtures : public kam_test::Kam_Test {
  protected:
    const FBX_Scene *read(const char *name) {
        kam::Resource *r = kam::read_file(&ctx, fixture(name), kam::Model_Kind::SCENE, "", 0);
        resources.push_back(r);
        return kam::resource_scene(r);
    }
    void TearDown() override {
        // Resources were read through ctx, which comes from the base class, so they are disposed
        // of before the base teardown runs.
        for (kam::Resource *r : resources) kam::dispose(r);
        Kam_Test::TearDown();
    }
    std::vector<kam::Resource *> resources;
};

std::vector<u8> fixture_bytes(const char *name) {
    const std::string s = fumo_test::read_native_file(fixture(name));
    return {s.begin(), s.end()};
}

TEST_F(Abc_Fixtures, TimeSamplingsGiveAnimations) {
    // The end time depends on the kind of sampling. 48 samples at rate 24 end at 48 / 24 = 2. The
    // second row ends at 1, not 4 / 2, as a cycle with stored times 0 and 0.5 does: 0.5 + 1 / 2.
    // An acyclic sampling has rate 0 and no finite end.
    const Animation_Row rows[] = {
        {"animation1", 24, 48, 0, 2}, {"animation2", 2, 4, 0, 1}, {"animation3", 0, 3, 0, INFINITY}};
    expect_animations(read("time_samplings"), rows);
}

TEST(Abc_Fixture_Transforms, EachOperationKind) {
    Loaded_Archive l(fixture_bytes("xform_ops"));
    ASSERT_EQ(l.error, alembic::Error::None);
    // Matrices are laid out for row vectors, with the translation in entries 12 to 14. In
    // scale_translate the scale acts first and leaves the translation alone: (1, 0, 0) goes to (2
    // * 1 + 1, 2, 3) = (3, 2, 3).
    const struct {
        const char *name;
        kam::Abc_Matrix want;
    } rows[] = {
        {"translate", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}},
        {"scale_translate", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}},
        {"scale", {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {"rotate", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"matrix", {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 4, 5, 6, 1}},
        {"rotate_x", {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
        {"rotate_y", {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"rotate_z", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const kam::Abc_Xform_Track m = kam::read_local_xform(l.child(row.name));
        ASSERT_EQ(m.samples, 1u);
        // The tolerance is needed because the cosine of a quarter turn is not exactly 0 in f64.
        for (int i = 0; i < 16; i++) EXPECT_NEAR(m[0][i], row.want[i], 1e-12) << "entry " << i;
    }
    // The quarter turn about x as a mesh transform.
    const kam::FBX_Transform t = kam::xform_to_transform(kam::read_global_xform(l.child("matrix"))[0], false);
    // File translation (4, 5, 6) becomes (4, -6, 5); the fourth component of a point is 1.
    expect_near4(t.translation, {4, -6, 5, 1}, "translation");
    expect_near4(t.rotation, {f32(std::sqrt(0.5)), 0, 0, f32(std::sqrt(0.5))}, "rotation");
}

TEST_F(Abc_Fixtures, CameraUnderATranslatedTransform) {
    const FBX_Scene *scene = read("camera_under_xform");
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->cameras.count, 1u);
    const kam::FBX_Camera &c = scene->cameras.data[0];
    EXPECT_EQ(kam::string_of(c.name), "B");
    expect_near4(c.global_transform.translation, {1, -3, 2, 1}, "translation");
    // The parent only translates, so this rotation is the fixed turn given to cameras: an identity
    // matrix converted as a camera gives the same four halves.
    expect_near4(c.global_transform.rotation, {0.5, 0.5, 0.5, 0.5}, "rotation");
    // In degrees: 2 * atan(36 / (2 * 35)), the view across a film 36 wide at focal length 35.
    EXPECT_NEAR(c.fov, 54.43, 0.01);
    EXPECT_FLOAT_EQ(c.near_plane, 0.1f);
    EXPECT_FLOAT_EQ(c.far_plane, 1000);
    EXPECT_FLOAT_EQ(c.film_dimensions[0], 36);
    EXPECT_FLOAT_EQ(c.film_dimensions[1], 24);
    ASSERT_EQ(scene->animations.count, 2u);
    ASSERT_EQ(c.animations.count, 3u);
    // The slot is the animation's id. Time sampling 0 has no animation of its own, so sampling 2
    // is animation 1.
    const kam::FBX_Keyframe_Animation &k = c.animations.data[1];
    EXPECT_EQ(k.id, 1u) << ".core is on time sampling 2";
    // One camera sample takes two entries: the transform, then a record whose translation x
    // carries the field of view.
    ASSERT_EQ(k.frames.count, 2u);
    EXPECT_NEAR(k.frames.data[1].translation.v[0], c.fov, 1e-4);
}

TEST_F(Abc_Fixtures, StaticMeshes) {
    Log_Capture log;
    const FBX_Scene *scene = read("meshes_static");
    ASSERT_NE(scene, nullptr);
    std::string names;
    for (const kam::FBX_Mesh &m : kam::span_of(scene->models.data[0].meshes)) names += std::string(kam::string_of(m.name)) + " ";
    EXPECT_EQ(names, "quad normals_vtx normals_colors_vtx colors_fvr_rgba colors_half normals_fvr normals_con "
                     "colors_nested ");
    // The first four messages each refuse a mesh, which is then absent from the names above. The
    // last drops only the normals, so normals_con is still listed.
    for (const char *line : {"Unsuported mesh positions data type: Float64",
                             "Mesh object missing '.geom' compound property",
                             "'.geom' missing '.faceIndices' array property",
                             "Mesh face index 7 is not below the 4 positions",
                             "Unsupported mesh normals geoScope 'con'. Ignoring normals..."}) {
        EXPECT_TRUE(log.has(line)) << line;
    }

    const kam::FBX_Mesh *quad = mesh_named(scene, "quad");
    ASSERT_TRUE(quad && quad->vertices);
    ASSERT_EQ(quad->vertices->positions.count, 6u);
    // The four-corner face is split as a fan from its first corner and reversed, giving vertices
    // 2, 1, 0 and 3, 2, 0. Corner 0 is therefore file vertex (1, 1, 0), shown as (1, 0, 1).
    const std::array<f32, 4> corners[6] = {{1, 0, 1, 1}, {1, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1},
                                           {0, 0, 0, 1}};
    for (int i = 0; i < 6; i++) expect_near4(quad->vertices->positions.data[i], corners[i], "quad corner");
    // Generated normals follow the reversed winding and point to +y, while a stored (0, 0, 1)
    // becomes (0, -1, 0). The sign thus tells the later checks whether a normal was read or
    // generated.
    expect_near4(quad->vertices->normals.data[0], {0, 1, 0, 0}, "flat normal");
    expect_near4(quad->vertices->colors.data[0], {1, 1, 1, 1}, "white");

    const kam::FBX_Mesh *nv = mesh_named(scene, "normals_vtx");
    ASSERT_TRUE(nv && nv->vertices);
    EXPECT_EQ(nv->vertices->positions.count, 9u) << "per-vertex normals without colours: per corner";
    EXPECT_EQ(nv->indices.count, 0u);
    expect_near4(nv->vertices->normals.data[8], {0, -1, 0, 0}, "file normal (0, 0, 1)");

    const kam::FBX_Mesh *ix = mesh_named(scene, "normals_colors_vtx");
    ASSERT_TRUE(ix && ix->vertices);
    EXPECT_EQ(ix->vertices->positions.count, 6u);
    ASSERT_EQ(ix->indices.count, 9u);
    // With both normals and colours per vertex, the six vertices are kept and indexed. The
    // triangle 0, 1, 2 gives 2, 1, 0; the quad 0, 3, 4, 5 gives 4, 3, 0 and 5, 4, 0.
    EXPECT_EQ(std::vector<u32>(ix->indices.data, ix->indices.data + 9), (std::vector<u32>{2, 1, 0, 4, 3, 0, 5, 4, 0}));
    expect_near4(ix->vertices->colors.data[5], {0, 0.5, 1, 1}, "colour");
    expect_near4(ix->vertices->positions.data[5], {2, -1, 2, 1}, "position (2, 2, 1)");

    const struct {
        const char *mesh;
        std::array<f32, 4> color;
    } colors[] = {{"colors_fvr_rgba", {1, 128.0f / 255, 0, 1}}, {"colors_half", {0.5, 0.25, 1, 1}},
                  {"colors_nested", {1, 0, 0, 1}}};
    for (const auto &row : colors) {
        const kam::FBX_Mesh *m = mesh_named(scene, row.mesh);
        ASSERT_TRUE(m && m->vertices) << row.mesh;
        EXPECT_EQ(m->vertices->colors.count, 6u) << row.mesh;
        // Entry 3 opens the second triangle and so shows the quad's corner 3.
        expect_near4(m->vertices->colors.data[3], row.color, row.mesh);
    }
    const kam::FBX_Mesh *fvr = mesh_named(scene, "normals_fvr");
    ASSERT_TRUE(fvr && fvr->vertices);
    expect_near4(fvr->vertices->normals.data[0], {0, -1, 0, 0}, "per-corner normal");
    const kam::FBX_Mesh *con = mesh_named(scene, "normals_con");
    ASSERT_TRUE(con && con->vertices);
    expect_near4(con->vertices->normals.data[0], {0, 1, 0, 0}, "generated");
}

TEST_F(Abc_Fixtures, AnimatedMeshes) {
    Log_Capture log;
    const FBX_Scene *scene = read("meshes_animated");
    ASSERT_NE(scene, nullptr);
    // Two normal samples cannot be paired with three position samples, so short_normals keeps its
    // frames and gets generated normals.
    EXPECT_TRUE(log.has("Mesh normals and positions samples do not match in size: 2 != 3. Ignoring normals..."));
    for (const char *name : {"moving", "short_normals"}) {
        SCOPED_TRACE(name);
        const kam::FBX_Mesh *m = mesh_named(scene, name);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->vertex_animations.count, 1u);
        const kam::FBX_Vertex_Animation &va = m->vertex_animations.data[0];
        EXPECT_EQ(va.id, 0u) << "time sampling 1";
        ASSERT_EQ(va.frames.count, 3u);
        // The mesh's own vertices are the first frame's record itself, not a copy.
        EXPECT_EQ(m->vertices, &va.frames.data[0]);
        for (u32 f = 0; f < 3; f++) {
            ASSERT_EQ(va.frames.data[f].positions.count, 3u);
            expect_near4(va.frames.data[f].positions.data[0], {f32(f), 0, 1, 1}, "corner 0 is vertex 2");
            // The stored per-corner normal (0, 0, 1), or the generated flat one.
            expect_near4(va.frames.data[f].normals.data[0], std::string(name) == "moving" ? std::array<f32, 4>{0, -1, 0, 0}
                                                                                   : std::array<f32, 4>{0, 1, 0, 0},
                  "normal");
        }
        // The parent's three samples become a keyframe list.
        ASSERT_EQ(m->keyframe_animations.count, 2u);
        const kam::FBX_Keyframe_Animation &k = m->keyframe_animations.data[0];
        ASSERT_EQ(k.frames.count, 3u);
        expect_near4(k.frames.data[2].translation, {2, 0, 0, 1}, "frame 2");
    }
}

// Points objects found by the object search, in a fixture and in the writer's own archive.
TEST_F(Abc_Fixtures, ParticleCachesThroughTheObjectSearch) {
    Loaded_Archive l(fixture_bytes("particles"));
    ASSERT_EQ(l.error, alembic::Error::None);
    // These headers point into the loaded archive, which must outlive the list.
    std::vector<const alembic::Object_Header *> found;
    kam::find_all_objects_by_schema(l.a.root, &found, "AbcGeom_Points_v1", 0);
    ASSERT_EQ(found.size(), 1u);
    const auto *geom = kam::find_compound_property(&found[0]->object->properties, ".geom");
    const auto *ids = kam::find_array_property(geom, ".pointIds");
    const auto *density = kam::find_array_property(kam::find_compound_property(geom, ".arbGeomParams"), "density");
    ASSERT_TRUE(ids && density);
    ASSERT_EQ(ids->samples.size(), 3u);
    // Copies the bytes out because a byte span promises no u64 alignment. The length must be a
    // multiple of 8: 24 bytes give 3 ids. An empty sample skips the copy, since its pointers may
    // be null.
    const auto u64s = [](std::span<const u8> d) {
        std::vector<u64> v(d.size() / 8);
        if (!v.empty()) std::memcpy(v.data(), d.data(), d.size());
        return v;
    };
    EXPECT_EQ(u64s(ids->samples[1].data), (std::vector<u64>{1, 2, 4}));
    EXPECT_TRUE(ids->samples[2].data.empty());
    f32 d2 = 0;
    // Byte 8 is the third f32, the same place that id 4 has among the ids.
    std::memcpy(&d2, density->samples[1].data.data() + 8, 4);
    EXPECT_EQ(d2, 2.0f);

    // The writer's archive: two systems, found in order with their frames.
    alembic::Particles_Writer pw;
    std::vector<alembic::Particles_Object_Info> systems(2);
    systems[0].name = "fire";
    systems[1].name = "smoke";
    ASSERT_TRUE(alembic::particles_open_writer(&pw, &kio_ctx, file("w.abc"), 24, 2, systems));
    const alembic::Particles_Sample s = alembic_test::make_frame(5, 0, 0);
    ASSERT_TRUE(alembic_test::write_frame(&pw, "smoke", s, 1));
    // The writer is closed before the file is read back, so that the archive is complete on disk.
    alembic::particles_close_writer(&pw);
    Loaded_Archive w(read_file("w.abc"));
    ASSERT_EQ(w.error, alembic::Error::None);
    // The list still holds the match from the first archive; emptied, its count speaks for the
    // second alone.
    found.clear();
    kam::find_all_objects_by_schema(w.a.root, &found, "AbcGeom_Points_v1", 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1]->name, "smoke");
    const auto *p = kam::find_array_property(kam::find_compound_property(&found[1]->object->properties, ".geom"), "P");
    // Both frames exist although only frame 1 of smoke was written, because the writer was opened
    // for two.
    ASSERT_TRUE(p && p->samples.size() == 2);
    EXPECT_TRUE(p->samples[0].data.empty()) << "sample 0 was never written";
    // Five positions of three 4-byte floats make 60 bytes, while the dimension below counts
    // points, not floats.
    EXPECT_EQ(p->samples[1].data.size(), 5u * 12);
    EXPECT_EQ(p->samples[1].dims[0], 5u);
    u64 count = 0;
    kam::count_objects_by_schema(w.a.root, &count, "AbcGeom_Xform_v3");
    // One transform object for each of the two systems, fire included although no frame of it was
    // written.
    EXPECT_EQ(count, 2u);
}

}  // namespace
