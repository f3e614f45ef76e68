// Imported models on the GPU: the arena and the model buffer (upload, growth, release), the
// animation maths, keyframe, bone and vertex-cache playback through the transform pass, its
// masks, and the voxelization of closed meshes into distance, velocity and mask volumes.
#include "simulator_gl_fixture.h"

#include "context/context.h"
#include "support/fbx_scene_builder.h"
#include "kam/abc/ogawa_builder.h"

#include "fumoraxy2/simulator/simulation_model.h"
#include "fumoraxy2/simulator/simulator_run_voxelization.h"

#define ALLOC_COUNTER_READ_ONLY
#include "alloc_counter.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim_test {
namespace {

using fs::FBX_Transform;
using fumo_test::Test_Mesh;
using fumo_test::Test_Scene;
using fs::Texture_Name;

fs::FBX_Transform translation(float x, float y, float z) {
    fs::FBX_Transform t;
    t.translation.v = {x, y, z, 0};
    return t;
}

// Triangles as three positions each; normals point +z, colour white.
Test_Mesh triangle_mesh(const std::vector<std::array<float, 3>> &corners, std::string name = "mesh") {
    Test_Mesh mesh;
    mesh.name = std::move(name);
    for (const auto &p : corners) {
        mesh.vertices.positions.push_back({p[0], p[1], p[2], 1});
        mesh.vertices.normals.push_back({0, 0, 1, 0});
        mesh.vertices.colors.push_back({1, 1, 1, 1});
    }
    return mesh;
}

// A closed box from lo to hi, twelve outward-facing triangles, indexed.
Test_Mesh box_mesh(std::array<float, 3> lo, std::array<float, 3> hi) {
    Test_Mesh mesh;
    mesh.name = "box";
    for (int i = 0; i < 8; ++i) {
        mesh.vertices.positions.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2], 1});
        mesh.vertices.normals.push_back({0, 0, 1, 0});
        mesh.vertices.colors.push_back({1, 1, 1, 1});
    }
    mesh.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return mesh;
}

Test_Scene scene_of(std::vector<Test_Mesh> meshes) {
    Test_Scene scene;
    scene.models.emplace_back();
    scene.models[0].meshes = std::move(meshes);
    return scene;
}

std::vector<fs::Model_Vertex> read_model_vertices(const fs::Context &ctx, const fs::Model &model) {
    std::vector<fs::Model_Vertex> out(core::usize(model.vertices));
    gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    gl::api.GetNamedBufferSubData(ctx.sim_ctx.ssbo_model, GLintptr(model.vertices_offset),
                                  GLsizeiptr(out.size() * sizeof(fs::Model_Vertex)), out.data());
    return out;
}

// The four vec4 of each transformed vertex.
struct Transformed {
    std::array<float, 4> pos_nx, vel_ny, masks, color_nz;
};

std::vector<Transformed> read_transformed(const fs::Context &ctx) {
    const core::i64 bytes = ctx.sim_ctx.ssbo_transformed_vertices_size;
    std::vector<Transformed> out(core::usize(bytes) / sizeof(Transformed));
    gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    if (bytes > 0)
        gl::api.GetNamedBufferSubData(ctx.sim_ctx.ssbo_transformed_vertices, 0, GLsizeiptr(bytes), out.data());
    return out;
}

class ModelsTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.voxel_size = 1;
        sim.zero_position_in_units = {0, 0, 0};
        sim.simulation_time = 1;
    }
    void TearDown() override {
        fs::models_fini(ctx);
        Simulator_Gl_Test::TearDown();
    }
    fs::Model *model_of(const fs::Asset *asset) { return ctx->sim_ctx.models[core::usize(asset->model_index)]; }
    // The published records are gone once the upload returns: the asset keeps copies.
    fs::Asset *import(const Test_Scene &scene) {
        fs::Asset *asset = fs::asset_create(ctx);
        fumo_test::Scene_Publisher publisher;
        EXPECT_TRUE(fs::asset_upload_scene(asset, publisher.publish(scene), nullptr));
        return asset;
    }
};

TEST(ModelArenaTest, FirstFitSplitsAndFreedRegionsMerge) {
    fs::Arena arena;
    EXPECT_EQ(fs::arena_allocate(&arena, 256), 0u);
    EXPECT_EQ(fs::arena_allocate(&arena, 512), 256u);
    EXPECT_EQ(fs::arena_allocate(&arena, 256), 768u);
    EXPECT_EQ(fs::arena_allocate(&arena, 256), 1024u);
    // Freeing the middle two merges them into one free region of 768 bytes.
    fs::arena_free(&arena, 256);
    fs::arena_free(&arena, 768);
    ASSERT_EQ(arena.regions.size(), 3u);
    EXPECT_EQ(arena.regions[1].offset, 256u);
    EXPECT_EQ(arena.regions[1].size, 768u);
    EXPECT_TRUE(arena.regions[1].free);
    // A smaller request reuses it and leaves the remainder free right after.
    EXPECT_EQ(fs::arena_allocate(&arena, 512), 256u);
    ASSERT_EQ(arena.regions.size(), 4u);
    EXPECT_EQ(arena.regions[2].offset, 768u);
    EXPECT_EQ(arena.regions[2].size, 256u);
    EXPECT_TRUE(arena.regions[2].free);
    // Freeing the region before a free one merges forward; a larger request goes to the end.
    fs::arena_free(&arena, 256);
    ASSERT_EQ(arena.regions.size(), 3u);
    EXPECT_EQ(arena.regions[1].offset, 256u);
    EXPECT_EQ(arena.regions[1].size, 768u);
    EXPECT_EQ(fs::arena_allocate(&arena, 1024), 1280u);
    // Freeing everything leaves one free region covering the used part.
    for (core::u64 offset : {0u, 1024u, 1280u}) fs::arena_free(&arena, offset);
    ASSERT_EQ(arena.regions.size(), 1u);
    EXPECT_EQ(arena.regions[0].size, 2304u);
}

TEST_F(ModelsTest, UploadLaysOutMeshesAndReleaseFreesEverything) {
    Test_Mesh plain = triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "plain");
    plain.global_transform = translation(10, 0, 0);
    Test_Mesh indexed = box_mesh({0, 0, 0}, {1, 1, 1});
    Test_Scene scene = scene_of({plain, indexed});
    scene.animations.push_back({"Take 1", 30, 61, {0, 2}, 2});
    scene.cameras.push_back({"Cam", {36, 24}, 40, 0.1f, 100, translation(1, 2, 3), {}});

    fs::Asset *asset = import(scene);
    ASSERT_GE(asset->model_index, 0);
    fs::Model *model = model_of(asset);
    ASSERT_TRUE(model->uploaded);
    ASSERT_TRUE(asset->uploaded);
    ASSERT_EQ(asset->animations.size(), 1u);
    EXPECT_EQ(asset->animation_names, (std::vector<std::string>{"Take 1"}));
    EXPECT_EQ(asset->animations[0].frame_count, 61u);
    ASSERT_EQ(asset->cameras.size(), 1u);
    EXPECT_EQ(asset->cameras[0].name, "Cam");

    // The indexed box occupies one vertex per index.
    ASSERT_EQ(model->meshes.size(), 2u);
    EXPECT_EQ(model->meshes[0].length, 3);
    EXPECT_EQ(model->meshes[1].length, 36);
    EXPECT_EQ(model->meshes[1].curr_offset, 3);
    EXPECT_EQ(model->meshes[1].transformed_vertices_offset, 3);
    EXPECT_EQ(model->vertices, 39);
    EXPECT_EQ(model->vertices_transformed, 39);
    EXPECT_EQ(model->vertices_offset % 256, 0);
    EXPECT_EQ(ctx->sim_ctx.ssbo_transformed_vertices_size, 39 * 64 / 256 * 256 + 256);
    // Bounds take the mesh transform into account.
    EXPECT_EQ(model->bounds.min_extent, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(model->bounds.max_extent, (std::array<float, 3>{11, 1, 1}));

    const std::vector<fs::Model_Vertex> stored = read_model_vertices(*ctx, *model);
    EXPECT_EQ(stored[1].position, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(stored[3 + 1].position, (std::array<float, 4>{0, 1, 0, 1}));  // index 2 of the box
    EXPECT_EQ(stored[3 + 35].position, (std::array<float, 4>{1, 0, 1, 1}));  // index 5

    const core::usize slot = core::usize(asset->model_index);
    const core::u64 offset = core::u64(model->vertices_offset);
    fs::asset_unimport(asset);
    EXPECT_EQ(ctx->sim_ctx.models[slot], nullptr);
    EXPECT_EQ(ctx->sim_ctx.ssbo_transformed_vertices_size, 0);
    for (const fs::Arena_Region &r : ctx->sim_ctx.model_arena.regions)
        if (r.offset == offset) {
            EXPECT_TRUE(r.free);
        }
    EXPECT_EQ(std::count(ctx->sim_ctx.assets.begin(), ctx->sim_ctx.assets.end(), nullptr),
              std::ptrdiff_t(ctx->sim_ctx.assets.size()));
}

TEST_F(ModelsTest, IndicesPastTheFileLeaveTheirMeshOut) {
    // A model of a good triangle and one faulty mesh over two bones: the faulty mesh keeps its
    // place (its id) but no vertex, with an Error line; the good one is uploaded as usual.
    struct Case {
        const char *name;
        void (*spoil)(Test_Mesh *mesh);
        const char *error;  // nullptr: nothing wrong, the mesh stays
    };
    const Case cases[] = {
        {"vertex index past the vertices", [](Test_Mesh *m) { m->indices = {0, 1, 3}; }, "vertex index 3"},
        {"bone index past the bones",
         [](Test_Mesh *m) { m->vertices.bone_indices[1] = {0, 2, 0, 0}; }, "bone index 2"},
        {"bone index past the bones in a cached frame",
         [](Test_Mesh *m) {
             fumo_test::Test_Vertex_Animation anim;
             anim.frames.push_back(m->vertices);
             anim.frames[0].bone_indices[2] = {0, 0, 0, 7};
             m->vertex_animations.push_back(anim);
         },
         "bone index 7"},
        {"every index in range", [](Test_Mesh *m) { m->indices = {0, 1, 2}; }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Test_Mesh good = triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "good");
        Test_Mesh faulty = triangle_mesh({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, "faulty");
        faulty.skinned = true;
        faulty.vertices.bone_weights.assign(3, {1, 0, 0, 0});
        faulty.vertices.bone_indices.assign(3, {1, 0, 0, 0});
        c.spoil(&faulty);
        Test_Scene scene = scene_of({good, faulty});
        scene.models[0].skeleton.bones.resize(2);
        Log_Capture log;
        fs::Asset *asset = import(scene);
        ASSERT_GE(asset->model_index, 0);
        const fs::Model *model = model_of(asset);
        ASSERT_EQ(model->meshes.size(), 2u);
        EXPECT_EQ(model->meshes[0].length, 3);
        EXPECT_EQ(model->meshes[1].id, 1u);
        if (c.error) {
            EXPECT_EQ(model->meshes[1].length, 0);
            EXPECT_TRUE(log.has_error_with(c.error));
            EXPECT_TRUE(log.has_error_with("faulty"));
            EXPECT_EQ(model->vertices, 3);
            // The left-out mesh widens nothing.
            EXPECT_EQ(model->bounds.max_extent, (std::array<float, 3>{1, 1, 0}));
        } else {
            EXPECT_EQ(model->meshes[1].length, 3);
            EXPECT_FALSE(log.has_error_with("faulty"));
        }
        fs::asset_unimport(asset);
    }
}

// A scene the FBX bridge read from a Blender file: the skinned column with its six bones and
// its animation, uploaded as the simulator's import reads scenes.
TEST_F(ModelsTest, SceneReadFromAnFbxFileUploadsItsMeshesAndBones) {
    struct Stream {
        std::vector<unsigned char> bytes;
        static std::uint64_t read_at(void *u, void *b, std::uint64_t n, std::uint64_t at) {
            auto &bytes = static_cast<Stream *>(u)->bytes;
            if (at >= bytes.size()) return 0;
            n = std::min<std::uint64_t>(n, bytes.size() - at);
            std::memcpy(b, bytes.data() + at, n);
            return n;
        }
        static std::uint64_t write_at(void *, const void *, std::uint64_t, std::uint64_t) { return 0; }
        static std::uint64_t size(void *u) { return static_cast<Stream *>(u)->bytes.size(); }
    } stream;
    std::ifstream in(std::string(FBX_FIXTURE_DIR) + "/skinned.fbx", std::ios::binary);
    stream.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const FBX_Stream_Table table{Stream::read_at, Stream::write_at, Stream::size};
    kam::FBX_Scene *scene = fbx_shim_import(nullptr, nullptr, &table, &stream, 1575);
    ASSERT_NE(scene, nullptr);
    const kam::FBX_Mesh &column = scene->models.data[0].meshes.data[0];
    fs::Asset *asset = fs::asset_create(ctx);
    ASSERT_TRUE(fs::asset_upload_scene(asset, *scene, nullptr));
    const std::uint64_t indices = column.indices.count;
    fbx_shim_free(scene);  // the asset keeps copies

    fs::Model *model = model_of(asset);
    ASSERT_TRUE(model->uploaded);
    ASSERT_EQ(model->meshes.size(), 1u);
    EXPECT_EQ(model->meshes[0].name, "Column");
    EXPECT_TRUE(model->meshes[0].skinned);
    EXPECT_EQ(model->meshes[0].length, std::int64_t(indices));  // one vertex per index
    EXPECT_EQ(model->bones.size(), 6u);
    ASSERT_EQ(asset->animations.size(), 1u);
    EXPECT_EQ(asset->animations[0].frame_count, 61u);
    asset->curr_anim_index = 0;
    fs::asset_select_animation(asset, 0);
    EXPECT_EQ(model->skeleton_frames, 61);
    fs::do_update_animations(ctx, 1.0);
    fs::do_transform_models(ctx, 1.0);
    const std::vector<Transformed> t = read_transformed(*ctx);
    ASSERT_GE(t.size(), indices);
    for (std::uint64_t k = 0; k < indices; ++k) ASSERT_TRUE(std::isfinite(t[k].pos_nx[0])) << k;
}

TEST_F(ModelsTest, ScenesWithoutGeometryAndAFifthModelKeepOnlyCamerasAndStacks) {
    Test_Scene empty;
    empty.animations.push_back({"Only", 24, 10, {0, 1}, 1});
    fs::Asset *no_model = import(empty);
    EXPECT_EQ(no_model->model_index, -1);
    EXPECT_EQ(no_model->animations.size(), 1u);

    Test_Scene no_vertices = scene_of({Test_Mesh{}});
    fs::Asset *no_vertex = import(no_vertices);
    EXPECT_EQ(no_vertex->model_index, -1);

    const Test_Scene tri = scene_of({triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(import(tri)->model_index, i);
    Test_Scene fifth = tri;
    fifth.cameras.push_back({"Fifth", {1, 1}, 30, 1, 10, {}, {}});
    fs::Asset *extra = import(fifth);
    EXPECT_EQ(extra->model_index, -1);
    EXPECT_EQ(extra->cameras.size(), 1u);
    // Released slots are reused first-free.
    fs::asset_unimport(ctx->sim_ctx.models[1]->asset);
    EXPECT_EQ(import(tri)->model_index, 1);
}

TEST_F(ModelsTest, ModelBufferGrowsByDoublingAndKeepsOtherModelsInPlace) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    // A small buffer so that the second model does not fit.
    gl::api.DeleteBuffers(1, &sim.ssbo_model);
    gl::api.CreateBuffers(1, &sim.ssbo_model);
    gl::api.NamedBufferData(sim.ssbo_model, 1024, nullptr, GL_DYNAMIC_DRAW);
    sim.ssbo_model_size = 1024;

    fs::Asset *first = import(scene_of({triangle_mesh({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})}));
    const std::vector<fs::Model_Vertex> before = read_model_vertices(*ctx, *model_of(first));
    fs::Asset *second = import(scene_of({box_mesh({0, 0, 0}, {2, 2, 2}), box_mesh({0, 0, 0}, {3, 3, 3})}));
    // 72 vertices (5760 bytes, 5888 with alignment) after the first region of 256 bytes.
    EXPECT_EQ(sim.ssbo_model_size, 8192);
    EXPECT_EQ(buffer_size(sim.ssbo_model), 8192);
    const std::vector<fs::Model_Vertex> after = read_model_vertices(*ctx, *model_of(first));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(fs::Model_Vertex)), 0);
    EXPECT_EQ(read_model_vertices(*ctx, *model_of(second))[71].position, (std::array<float, 4>{3, 0, 3, 1}));
}

// The machine's figures a test gives the simulator in place of the system's: `machine_room` is
// what the process may still map.
core::u64 machine_room = 0;
core::Memory_Limits read_stand_in_machine() {
    core::Memory_Limits m;
    m.address_space_used = core::u64(3) << 30;
    m.address_space_limit = m.address_space_used + machine_room;
    return m;
}

// Bytes of every chain of the table that the driver holds now.
core::i64 texture_bytes_held(const fs::Context &ctx) {
    core::i64 bytes = 0;
    for (const fs::Texture_Swap_Chain &chain : ctx.textures) bytes += chain.data_size;
    return bytes;
}

// What a model makes the driver hold once it is uploaded (its slot's volumes and the models'
// voxelization at the grid in use, its transformed vertices, a model buffer grown for it) is held
// to what the machine can still give before any of it is made. A refused model leaves nothing:
// its slot is free, the buffers and volumes keep their sizes, and both the import and the
// simulation's refusal say why in words. Where the storage is the GPU's own nothing is asked.
TEST_F(ModelsTest, AModelWhoseStorageTheMachineCannotGiveIsRefusedBeforeAnyIsMade) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    const fs::Memory_Reader system_reader = ctx->read_machine;
    // A mesh of `corners` corners in triangles of the unit square's corner.
    const auto fan = [](core::i64 corners) {
        std::vector<std::array<float, 3>> points;
        for (core::i64 i = 0; i < corners; ++i) points.push_back({float(i % 3 == 1), float(i % 3 == 2), 0});
        return triangle_mesh(points, "fan");
    };
    const auto set_grid = [&](core::i64 side) {
        sim.num_voxels = {side, side, side};
        ASSERT_TRUE(fs::resize_volume_textures(ctx, fs::models_uploaded(sim)));
    };

    // What a box's volumes at 32³ take, as the driver made them.
    ctx->read_machine = nullptr;
    set_grid(32);
    const core::i64 before = texture_bytes_held(*ctx);
    fs::Asset *box = import(scene_of({box_mesh({0, 0, 0}, {2, 2, 2})}));
    ASSERT_TRUE(fs::resize_volume_textures(ctx, fs::models_uploaded(sim)));
    const core::i64 volumes_32 = texture_bytes_held(*ctx) - before;
    ASSERT_GT(volumes_32, 0);
    fs::asset_unimport(box);
    ASSERT_TRUE(fs::resize_volume_textures(ctx, fs::models_uploaded(sim)));
    ASSERT_EQ(texture_bytes_held(*ctx), before);

    // 15000 corners take 1.2 MB of the model buffer (1 MiB at first, 2 MiB grown) and 960 kB of
    // transformed vertices.
    const core::i64 grown_room = (volumes_32 + 960000 + (core::i64(1) << 20)) / 3 * 4;
    struct Case {
        const char *what;
        core::i64 grid;
        core::i64 corners;       // 0: a box of 36 corners
        bool machine_asked;      // the driver keeps its storage in the process's memory
        core::i64 room;          // what the process may still map
        const char *refusal;     // the start of the simulation's refusal; null: the model is made
    };
    const Case cases[] = {
        {"room enough", 128, 0, true, core::i64(1) << 30, nullptr},
        {"the volumes at the grid in use do not fit", 128, 0, true, 64 << 10,
         "the imported model of 36 vertices at the 128 x 128 x 128 grid needs "},
        {"the GPU's own memory", 128, 0, false, 64 << 10, nullptr},
        {"a model buffer grown for it does not fit", 32, 15000, true, grown_room,
         "the imported model of 15000 vertices at the 32 x 32 x 32 grid needs "},
        {"the same model with room for its grown buffer", 32, 15000, true, grown_room + (core::i64(2) << 20), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ctx->read_machine = nullptr;
        set_grid(c.grid);
        const core::i64 held = texture_bytes_held(*ctx);
        const core::i64 model_buffer = sim.ssbo_model_size, transformed = sim.ssbo_transformed_vertices_size;
        machine_room = core::u64(c.room);
        ctx->read_machine = c.machine_asked ? &read_stand_in_machine : nullptr;
        fs::Asset *asset = fs::asset_create(ctx);
        fumo_test::Scene_Publisher publisher;
        std::string why;
        const bool made = fs::asset_upload_scene(
            asset, publisher.publish(scene_of({c.corners == 0 ? box_mesh({0, 0, 0}, {2, 2, 2}) : fan(c.corners)})),
            &why);
        const std::string refused = fs::take_storage_refusal(ctx);
        if (c.refusal) {
            EXPECT_FALSE(made);
            EXPECT_EQ(why.rfind("its model needs ", 0), 0u) << why;
            EXPECT_EQ(refused.rfind(c.refusal, 0), 0u) << refused;
            for (const std::string &words : {why, refused})
                EXPECT_NE(words.find(" of graphics memory, more than three quarters of the "), std::string::npos)
                    << words;
            EXPECT_EQ(asset->model_index, -1);
            for (const fs::Model *model : sim.models) EXPECT_EQ(model, nullptr);
            EXPECT_EQ(sim.ssbo_model_size, model_buffer);
            EXPECT_EQ(sim.ssbo_transformed_vertices_size, transformed);
            EXPECT_TRUE(fs::resize_volume_textures(ctx, fs::models_uploaded(sim)));
            EXPECT_EQ(texture_bytes_held(*ctx), held) << "no volume was made for the model";
        } else {
            EXPECT_TRUE(made) << why;
            EXPECT_EQ(refused, "");
            ASSERT_GE(asset->model_index, 0);
            EXPECT_TRUE(fs::resize_volume_textures(ctx, fs::models_uploaded(sim)));
            EXPECT_GT(texture_bytes_held(*ctx), held) << "the model's volumes are made";
        }
        fs::asset_unimport(asset);
    }
    ctx->read_machine = system_reader;
}

TEST(AnimationMathsTest, FrameAtTimeFollowsRateLoopAndOffsets) {
    const fs::FBX_Animation two_seconds{{}, 30, 61, {0, 2}, 2};
    const fs::FBX_Animation no_frames{{}, 30, 0, {0, 2}, 2};
    struct Case {
        const char *what;
        double time;
        bool loop, override_fps;
        float fps, frame_offset, duration_offset;
        const fs::FBX_Animation *stack;
        core::i64 current, next;
        float factor;
    };
    const Case cases[] = {
        {"clamped inside", 1.0, false, false, 0, 0, 0, &two_seconds, 30, 31, 0},
        {"clamped past the end", 5.0, false, false, 0, 0, 0, &two_seconds, 60, 60, 0},
        {"between frames", 1.0 / 60, false, false, 0, 0, 0, &two_seconds, 0, 1, 0.5f},
        {"looping", 2.5, true, false, 0, 0, 0, &two_seconds, 14, 15, 0},
        {"looping at the wrap", 2.0, true, false, 0, 0, 0, &two_seconds, 60, 0, 0},
        {"backwards at zero", 0.0, false, true, -30, 0, 0, &two_seconds, 60, 60, 0},
        {"backwards", 1.0, false, true, -30, 0, 0, &two_seconds, 31, 32, 0},
        {"rate zero", 1.3, false, true, 0, 0, 0, &two_seconds, 0, 0, 0},
        {"rate zero looping", 1.3, true, true, 0, 0, 0, &two_seconds, 0, 0, 0},
        {"override doubles the speed", 0.5, false, true, 60, 0, 0, &two_seconds, 30, 31, 0},
        {"frame offset delays", 1.0, false, false, 0, 15, 0, &two_seconds, 15, 16, 0},
        {"no stack", 3.0, true, false, 0, 0, 0, nullptr, 0, 0, 0},
        {"no frames", 1.0, false, false, 0, 0, 0, &no_frames, -1, -1, 0},
    };
    for (const Case &c : cases) {
        core::i64 current = 7, next = 7;
        const float f = fs::animation_frame_at_time(c.time, c.loop, c.override_fps, c.fps, c.frame_offset,
                                                    c.duration_offset, c.stack, &current, &next);
        EXPECT_EQ(current, c.current) << c.what;
        EXPECT_EQ(next, c.next) << c.what;
        EXPECT_NEAR(f, c.factor, 1e-4) << c.what;
    }
    // With 10 extra frames the loop spans 71 frames.
    core::i64 current = 0, next = 0;
    fs::animation_frame_at_time(70.5 / 30, true, false, 0, 0, 10, &two_seconds, &current, &next);
    EXPECT_EQ(current, 60);  // frame 70 of 71, clamped to the stack
    fs::animation_frame_at_time(71.5 / 30, true, false, 0, 0, 10, &two_seconds, &current, &next);
    EXPECT_EQ(current, 0);  // wrapped after 71 frames, not 61
}

TEST(AnimationMathsTest, TransformsBlendOnTheShortArcAndBecomeMatrices) {
    const float h = std::sqrt(0.5f);
    FBX_Transform a, b;
    a.rotation.v = {0, 0, 0, 1};
    b.rotation.v = {0, 0, -h, -h};  // 90 degrees about z, written in the opposite hemisphere
    b.translation.v = {2, 4, 6, 0};
    b.scale.v = {3, 3, 3, 0};
    const FBX_Transform m = fs::interpolate_fbx_transforms(a, b, 0.5f);
    EXPECT_NEAR(m.rotation.v[2], std::sin(0.3926991f), 1e-5);  // 45 degrees, not 135
    EXPECT_NEAR(m.rotation.v[3], std::cos(0.3926991f), 1e-5);
    EXPECT_FLOAT_EQ(m.translation.v[1], 2);
    EXPECT_FLOAT_EQ(m.scale.v[0], 2);
    // Nearly equal quaternions blend linearly and come back unit length.
    FBX_Transform c = a;
    c.rotation.v = {0, 0, 1e-4f, 1};
    const FBX_Transform n = fs::interpolate_fbx_transforms(a, c, 0.5f);
    const auto &q = n.rotation.v;
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6);

    // translation × rotation × scale, column-major: x maps to 3·(rotated x) + t.
    FBX_Transform r;
    r.rotation.v = {0, 0, h, h};
    r.translation.v = {1, 2, 3, 0};
    r.scale.v = {3, 1, 1, 0};
    const fs::Mat4 mat = fs::fbx_transform_to_matrix(r);
    EXPECT_NEAR(mat[0], 0, 1e-6);
    EXPECT_NEAR(mat[1], 3, 1e-6);  // x axis turned onto y and scaled
    EXPECT_NEAR(mat[4], -1, 1e-6);
    EXPECT_EQ((std::array<float, 4>{mat[12], mat[13], mat[14], mat[15]}), (std::array<float, 4>{1, 2, 3, 1}));
}

TEST_F(ModelsTest, KeyframedMeshMovesWithItsAnimationAndHasVelocity) {
    Test_Mesh mesh = triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    fumo_test::Test_Keyframes anim;
    anim.id = 0;
    for (int f = 0; f < 11; ++f) anim.frames.push_back(translation(float(f), 0, 0));
    mesh.keyframe_animations.push_back(anim);
    Test_Scene scene = scene_of({mesh});
    scene.animations.push_back({"move", 10, 11, {0, 1}, 1});
    fs::Asset *asset = import(scene);
    fs::Model *model = model_of(asset);
    asset->curr_anim_index = 0;
    fs::asset_select_animation(asset, 0);
    ASSERT_EQ(model->meshes[0].keyframe_anim_index, 0);
    model->curr_mat = model->prev_mat = fs::fbx_transform_to_matrix(translation(0, 0, 5));
    ctx->sim_ctx.voxel_size = 0.5f;

    // The first animated frame: previous matrix = current one, so no velocity.
    fs::do_update_animations(ctx, 0.25);  // frame 2.5 -> x offset 2.5
    fs::do_transform_models(ctx, 0.25);
    std::vector<Transformed> t = read_transformed(*ctx);
    EXPECT_NEAR(t[1].pos_nx[0], 3.5f, 1e-4);
    EXPECT_NEAR(t[1].pos_nx[2], 5.0f, 1e-4);
    EXPECT_NEAR(t[1].vel_ny[0], 0.0f, 1e-4);
    EXPECT_NEAR(t[0].color_nz[3], 1.0f, 1e-5);  // the normal's z

    // The next frame: moved by 1 unit = 2 voxels.
    fs::do_update_animations(ctx, 0.35);
    fs::do_transform_models(ctx, 0.35);
    t = read_transformed(*ctx);
    EXPECT_NEAR(t[1].pos_nx[0], 4.5f, 1e-4);
    EXPECT_NEAR(t[1].vel_ny[0], 2.0f, 1e-3);

    // At simulation time 0 the model's previous matrix is its current one, and the mesh's own
    // change of matrix still gives velocity.
    model->prev_mat = fs::mat4_identity();
    ctx->sim_ctx.simulation_time = 0;
    fs::do_update_animations(ctx, 0.45);
    fs::do_transform_models(ctx, 0.45);
    t = read_transformed(*ctx);
    EXPECT_NEAR(t[1].vel_ny[0], 2.0f, 1e-3);
    EXPECT_NEAR(t[1].vel_ny[2], 0.0f, 1e-4);
}

TEST_F(ModelsTest, SkinnedMeshFollowsItsBonesAndBlendsBetweenFrames) {
    Test_Mesh mesh = triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mesh.skinned = true;
    // Vertex 0 follows bone 1 alone, the others share bones 0 and 1 equally.
    mesh.vertices.bone_weights = {{1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}};
    mesh.vertices.bone_indices = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};
    Test_Scene scene = scene_of({mesh});
    fumo_test::Test_Skeleton &skeleton = scene.models[0].skeleton;
    skeleton.bones.resize(2);
    skeleton.bones[0].name = "root";
    skeleton.bones[1].name = "arm";
    skeleton.bones[1].transforms[0] = translation(0, -1, 0);  // inverse bind pose
    fumo_test::Test_Keyframes anim;
    anim.id = 0;
    for (int f = 0; f < 3; ++f) {
        anim.frames.push_back(translation(0, 0, 0));                 // root stays
        anim.frames.push_back(translation(0, 1, float(2 * f)));      // arm rises 2 per frame
    }
    skeleton.animations.push_back(anim);
    scene.animations.push_back({"wave", 10, 3, {0, 0.2f}, 0.2f});
    fs::Asset *asset = import(scene);
    fs::Model *model = model_of(asset);
    ASSERT_EQ(model->bones.size(), 2u);
    EXPECT_EQ(model->bone_matrices[1], fs::mat4_identity());
    asset->curr_anim_index = 0;
    fs::asset_select_animation(asset, 0);
    ASSERT_EQ(model->skeleton_frames, 3);
    // A frame holds the animated transform, and it times the inverse bind pose.
    const fs::Bone_Frame *last = fs::model_bone_frame(*model, 2);
    ASSERT_NE(last, nullptr);
    EXPECT_FLOAT_EQ(last->tracks[1][13], 0.0f);
    EXPECT_FLOAT_EQ(last->tracks[1][14], 4.0f);
    EXPECT_FLOAT_EQ(last->xforms[1][13], 1.0f);
    // Frames past the last are the last.
    EXPECT_EQ(fs::model_bone_frame(*model, 7), last);

    fs::do_update_animations(ctx, 0.05);  // halfway between frames 0 and 1
    EXPECT_FLOAT_EQ(model->bone_matrices[1][14], 1.0f);
    fs::do_transform_models(ctx, 0.05);
    std::vector<Transformed> t = read_transformed(*ctx);
    EXPECT_NEAR(t[0].pos_nx[2], 1.0f, 1e-5);
    EXPECT_NEAR(t[1].pos_nx[2], 0.5f, 1e-5);
    EXPECT_NEAR(t[0].vel_ny[2], 0.0f, 1e-5);  // the first bone upload fills both ranges

    fs::do_update_animations(ctx, 0.15);
    fs::do_transform_models(ctx, 0.15);
    t = read_transformed(*ctx);
    EXPECT_NEAR(t[0].pos_nx[2], 3.0f, 1e-5);
    EXPECT_NEAR(t[0].vel_ny[2], 2.0f, 1e-5);
    EXPECT_NEAR(t[2].vel_ny[2], 1.0f, 1e-5);

    // Without a selected animation the skinned mesh is drawn by the static program.
    fs::asset_select_animation(asset, -1);
    EXPECT_EQ(fs::model_bone_frame(*model, 0), nullptr);
    fs::do_update_animations(ctx, 0.15);
    fs::do_transform_models(ctx, 0.15);
    t = read_transformed(*ctx);
    EXPECT_NEAR(t[0].pos_nx[2], 0.0f, 1e-5);
}

TEST_F(ModelsTest, VertexCacheBlendsFramesAndShortFramesRepeatTheirLastVertex) {
    Test_Mesh mesh = triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    fumo_test::Test_Vertex_Animation cache;
    cache.id = 0;
    for (int f = 0; f < 2; ++f)
        cache.frames.push_back(triangle_mesh({{0, 0, float(4 * f)}, {1, 0, float(4 * f)}, {0, 1, float(4 * f)}}).vertices);
    cache.frames[1].positions.pop_back();  // frame 1 is one vertex short
    mesh.vertex_animations.push_back(cache);
    Test_Scene scene = scene_of({mesh});
    scene.animations.push_back({"cache", 10, 2, {0, 0.1f}, 0.1f});
    fs::Asset *asset = import(scene);
    fs::Model *model = model_of(asset);
    const fs::Mesh &m = model->meshes[0];
    EXPECT_EQ(model->vertices, 9);  // current, previous and scratch ranges
    EXPECT_EQ(m.prev_offset, 3);
    EXPECT_EQ(m.temp_offset, 6);
    EXPECT_EQ(m.vertex_animations[0].vertices[5].position, (std::array<float, 4>{1, 0, 4, 1}));
    asset->curr_anim_index = 0;
    fs::asset_select_animation(asset, 0);
    ASSERT_EQ(m.vertex_anim_index, 0);

    fs::do_update_animations(ctx, 0.025);  // a quarter of the way to frame 1
    fs::do_transform_models(ctx, 0.025);
    std::vector<Transformed> t = read_transformed(*ctx);
    EXPECT_NEAR(t[0].pos_nx[2], 1.0f, 1e-5);
    EXPECT_NEAR(t[2].pos_nx[0], 0.25f, 1e-5);  // towards the repeated last vertex (1, 0, 4)
    EXPECT_NEAR(t[0].vel_ny[2], 0.0f, 1e-5);
    fs::do_update_animations(ctx, 0.075);
    fs::do_transform_models(ctx, 0.075);
    t = read_transformed(*ctx);
    EXPECT_NEAR(t[0].pos_nx[2], 3.0f, 1e-5);
    EXPECT_NEAR(t[0].vel_ny[2], 2.0f, 1e-5);
}

// Frames that share their lists (a reader's logical samples of one stored sample) are held once
// and each plays the lists it names: frames 1 and 2 share theirs, frame 3 shares frame 0's.
TEST_F(ModelsTest, FramesThatShareTheirListsAreHeldOnce) {
    Test_Mesh mesh = triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    fumo_test::Test_Vertex_Animation cache;
    for (int f = 0; f < 4; ++f)
        cache.frames.push_back(triangle_mesh({{0, 0, float(4 * f)}, {1, 0, float(4 * f)}, {0, 1, float(4 * f)}}).vertices);
    mesh.vertex_animations.push_back(cache);
    Test_Scene scene = scene_of({mesh});
    scene.animations.push_back({"cache", 10, 4, {0, 0.3f}, 0.3f});
    fumo_test::Scene_Publisher publisher;
    kam::FBX_Scene published = publisher.publish(scene);
    kam::FBX_Vertices *frames = published.models.data[0].meshes.data[0].vertex_animations.data[0].frames.data;
    frames[2] = frames[1];
    frames[3] = frames[0];
    fs::Asset *asset = fs::asset_create(ctx);
    ASSERT_TRUE(fs::asset_upload_scene(asset, published, nullptr));
    const fs::Mesh &m = model_of(asset)->meshes[0];
    ASSERT_EQ(m.vertex_animations.size(), 1u);
    const fs::Vertex_Animation &anim = m.vertex_animations[0];
    EXPECT_EQ(anim.n_frames, 4);
    EXPECT_EQ(anim.vertices.size(), 2u * 3) << "two distinct frames of three vertices";
    EXPECT_EQ(anim.frames, (std::vector<core::u32>{0, 1, 1, 0}));
    asset->curr_anim_index = 0;
    fs::asset_select_animation(asset, 0);
    // Halfway from frame 2 (frame 1's z = 4) to frame 3 (frame 0's z = 0).
    fs::do_update_animations(ctx, 0.25);
    fs::do_transform_models(ctx, 0.25);
    const std::vector<Transformed> t = read_transformed(*ctx);
    EXPECT_NEAR(t[0].pos_nx[2], 2.0f, 1e-5);
}

// A file's mesh read and uploaded as an Import node does it: 10000 declared samples of which only
// the last changes hold two vertex lists, on the reader's side and on the simulator's.
class Model_Files_Test : public Simulator_Files_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Files_Gl_Test::SetUp();
        start_files();
    }
    void TearDown() override {
        fs::models_fini(ctx);
        stop_files();
        Simulator_Files_Gl_Test::TearDown();
    }
    fs::Model *model_of(const fs::Asset *asset) { return ctx->sim_ctx.models[core::usize(asset->model_index)]; }
};

TEST_F(Model_Files_Test, DeclaredSamplesOfOneStoredSampleCostOneFrame) {
    using namespace alembic_test;
    using Pod = alembic::Plain_Old_Data_Type;
    const auto array = [](std::string name, Pod pod, core::u8 extent, std::vector<std::vector<core::u8>> samples) {
        Prop_Spec p;
        p.name = std::move(name);
        p.type = ARRAY;
        p.pod = pod;
        p.extent = extent;
        p.samples = std::move(samples);
        p.metadata = "geoScope=vtx";
        p.declared_samples = 10000;
        return p;
    };
    Prop_Spec positions = array("P", Pod::Float32, 3, {values<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}),
                                                       values<float>({0, 0, 5, 1, 0, 5, 0, 1, 5})});
    positions.first_changed = positions.last_changed = 9999;  // still until the last sample
    Prop_Spec geom;
    geom.name = ".geom";
    geom.children = {array(".faceCounts", Pod::Int32, 1, {values<core::i32>({3})}),
                     array(".faceIndices", Pod::Int32, 1, {values<core::i32>({0, 1, 2})}), positions};
    const std::vector<core::u8> bytes =
        write_archive({"", "", {}, {{"m", "schema=AbcGeom_PolyMesh_v1", {geom}, {}}}}, sampling(1, 1.0, {0.0}));
    std::string path;
    ASSERT_TRUE(kio::link_memory_file(&kio_ctx, bytes, true, &path));

    fs::Asset *asset = fs::asset_reimport(ctx, nullptr, path);
    ASSERT_NE(asset->resource, nullptr);
    const kam::FBX_Scene *scene = kam::resource_scene(asset->resource);
    ASSERT_NE(scene, nullptr);
    const kam::FBX_Vertex_Animation &read = scene->models.data[0].meshes.data[0].vertex_animations.data[0];
    ASSERT_EQ(read.frames.count, 10000u);
    EXPECT_EQ(read.frames.data[0].positions.data, read.frames.data[9998].positions.data);
    EXPECT_NE(read.frames.data[0].positions.data, read.frames.data[9999].positions.data);
    ASSERT_TRUE(fs::asset_poll_read(asset));

    const fs::Mesh &m = model_of(asset)->meshes[0];
    ASSERT_EQ(m.vertex_animations.size(), 1u);
    const fs::Vertex_Animation &anim = m.vertex_animations[0];
    EXPECT_EQ(anim.n_frames, 10000);
    EXPECT_EQ(anim.vertices.size(), 2u * 3);
    ASSERT_EQ(anim.frames.size(), 10000u);
    EXPECT_EQ(anim.frames[9998], 0u);
    EXPECT_EQ(anim.frames[9999], 1u);
    EXPECT_EQ(anim.vertices[3 + 1].position, (std::array<float, 4>{1, -5, 0, 1})) << "(1, 0, 5) in the system's axes";
}

// An animated mesh of `frames` distinct frames of a fan of `corners` triangle corners, as an
// Alembic file in memory: its path.
std::string animated_fan_file(kio::Context *kio_ctx, core::u32 frames, core::u32 corners) {
    using namespace alembic_test;
    using Pod = alembic::Plain_Old_Data_Type;
    const auto array = [&](std::string name, Pod pod, core::u8 extent, std::vector<std::vector<core::u8>> samples) {
        Prop_Spec p;
        p.name = std::move(name);
        p.type = ARRAY;
        p.pod = pod;
        p.extent = extent;
        p.samples = std::move(samples);
        p.declared_samples = frames;
        return p;
    };
    const core::u32 fan = corners / 3 + 2;
    std::vector<core::i32> indices(fan);
    for (core::u32 i = 0; i < fan; ++i) indices[i] = core::i32(i);
    std::vector<std::vector<core::u8>> positions;
    for (core::u32 f = 0; f < frames; ++f) {
        std::vector<float> p;
        for (core::u32 i = 0; i < fan; ++i) p.insert(p.end(), {float(i), float(f), 0});
        positions.push_back(std::vector<core::u8>(reinterpret_cast<const core::u8 *>(p.data()),
                                                  reinterpret_cast<const core::u8 *>(p.data() + p.size())));
    }
    std::vector<core::u8> index_bytes(reinterpret_cast<const core::u8 *>(indices.data()),
                                      reinterpret_cast<const core::u8 *>(indices.data() + indices.size()));
    Prop_Spec p = array("P", Pod::Float32, 3, positions);
    p.first_changed = 1;
    p.last_changed = frames - 1;
    Prop_Spec geom;
    geom.name = ".geom";
    geom.children = {array(".faceCounts", Pod::Int32, 1, {values<core::i32>({core::i32(fan)})}),
                     array(".faceIndices", Pod::Int32, 1, {index_bytes}), p};
    const std::vector<core::u8> bytes =
        write_archive({"", "", {}, {{"fan", "schema=AbcGeom_PolyMesh_v1", {geom}, {}}}}, sampling(1, 1.0, {0.0}));
    std::string path;
    EXPECT_TRUE(kio::link_memory_file(kio_ctx, bytes, true, &path));
    return path;
}

// The upload is charged to the budget the reader's scene is charged to, before it allocates:
// when the reader's scene fits but its copies on the simulator's side do not, the import is
// refused in words, nothing of it stays, and its charges are given back.
TEST_F(Model_Files_Test, AnUploadPastTheImportBudgetIsRefusedInWords) {
    kam::Memory_Budget *budget = kam::import_budget(&kam_ctx);
    // The reader's scene alone, read with room to spare.
    kam::budget_init(budget, core::u64(1) << 30);
    fs::Asset *asset = fs::asset_reimport(ctx, nullptr, animated_fan_file(&kio_ctx, 8, 3000));
    ASSERT_NE(kam::resource_scene(asset->resource), nullptr) << kam::resource_failure(asset->resource);
    const core::u64 scene_bytes = kam::budget_charged(budget);
    ASSERT_GT(scene_bytes, 8u * 3000 * 48);
    ASSERT_TRUE(fs::asset_poll_read(asset));
    EXPECT_GT(asset->charged, 8u * 3000 * 80) << "eight frames of 3000 vertices of 80 bytes on the simulator's side";
    fs::asset_unimport(asset);
    kam::wait_for_requests(&kam_ctx);
    EXPECT_EQ(kam::budget_charged(budget), 0u) << "the scene and the copies gave back what they held";

    // Room for the scene, not for the copies as well.
    kam::budget_init(budget, scene_bytes + 8 * 3000 * 48);
    asset = fs::asset_reimport(ctx, nullptr, animated_fan_file(&kio_ctx, 8, 3000));
    ASSERT_NE(kam::resource_scene(asset->resource), nullptr) << kam::resource_failure(asset->resource);
    EXPECT_FALSE(fs::asset_poll_read(asset));
    EXPECT_FALSE(asset->uploaded);
    EXPECT_EQ(asset->model_index, -1);
    EXPECT_EQ(asset->charged, 0u);
    EXPECT_EQ(asset->failure.rfind("its model's copies and transformed vertices need ", 0), 0u) << asset->failure;
    EXPECT_NE(asset->failure.find("left of the import memory budget of"), std::string::npos) << asset->failure;
    // The frames would go without the model: the host is told as of any storage refused.
    EXPECT_EQ(fs::take_storage_refusal(ctx), "an imported scene is refused: " + asset->failure);
    for (const fs::Model *model : ctx->sim_ctx.models) EXPECT_EQ(model, nullptr);
    fs::asset_unimport(asset);
    kam::wait_for_requests(&kam_ctx);
    EXPECT_EQ(kam::budget_charged(budget), 0u);
}

// The most the import budget held while watched.
core::u64 most_charged = 0;
void note_charge(core::u64, core::u64 after) { most_charged = std::max(most_charged, after); }

// The upload's lists are made no longer than they were charged for: a mesh of 40 distinct
// frames of 3000 corners (its frames' list grown a frame at a time took up to three times its
// length while it moved) peaks on the heap within what the upload charged beyond the scene.
TEST_F(Model_Files_Test, AnUploadHoldsNoMoreThanItsCharge) {
    kam::Memory_Budget *budget = kam::import_budget(&kam_ctx);
    kam::budget_init(budget, core::u64(1) << 30);
    fs::Asset *asset = fs::asset_reimport(ctx, nullptr, animated_fan_file(&kio_ctx, 40, 30000));
    ASSERT_NE(kam::resource_scene(asset->resource), nullptr) << kam::resource_failure(asset->resource);
    const core::u64 scene_bytes = kam::budget_charged(budget);
    most_charged = scene_bytes;
    budget->watch = &note_charge;
    const alloc_counter::Peak_Watch watch;
    const bool uploaded = fs::asset_poll_read(asset);
    const long long grew = watch.grew();
    budget->watch = nullptr;
    ASSERT_TRUE(uploaded) << asset->failure;
    EXPECT_GT(asset->charged, 40u * 30000 * 48) << "forty frames of 30000 vertices";
    EXPECT_LE(grew, (long long)(most_charged - scene_bytes) + (4 << 20))
        << "the upload's heap peak against the most it charged beyond the scene";
    fs::asset_unimport(asset);
    kam::wait_for_requests(&kam_ctx);
}

// The budget being watched, and the most it lets the next charge be once a charge is made.
kam::Memory_Budget *tight_budget = nullptr;
core::u64 tight_room = 0;
void hold_to_room(core::u64, core::u64 after) { tight_budget->limit = after + tight_room; }

// A model that needs the model buffer to grow past what the budget has left is refused in words
// that give the grown size once, and nothing of it stays: once the scene is read, each charge
// leaves room for less than the least the buffer can grow by (twice the size it has). The
// model's 40 frames take twice that size (16 bytes and more a vertex), whatever earlier models
// grew the buffer to.
TEST_F(Model_Files_Test, AModelBufferThatCannotGrowIsRefusedInWords) {
    kam::Memory_Budget *budget = kam::import_budget(&kam_ctx);
    kam::budget_init(budget, core::u64(1) << 30);
    const core::u64 first_size = core::u64(ctx->sim_ctx.ssbo_model_size);
    const core::u32 corners = 3 * core::u32(2 * first_size / (40 * 16) + 1);
    fs::Asset *asset = fs::asset_reimport(ctx, nullptr, animated_fan_file(&kio_ctx, 40, corners));
    ASSERT_NE(kam::resource_scene(asset->resource), nullptr) << kam::resource_failure(asset->resource);
    tight_budget = budget;
    tight_room = 2 * first_size - 1;
    budget->watch = &hold_to_room;
    EXPECT_FALSE(fs::asset_poll_read(asset));
    budget->watch = nullptr;
    budget->limit = core::u64(1) << 30;
    const std::string_view words = "its model needs the model buffer to grow to ";
    ASSERT_EQ(asset->failure.rfind(words, 0), 0u) << asset->failure;
    // "... grow to 4.2 MB (4194304 bytes), more than ...": the figure once.
    const std::string rest = asset->failure.substr(words.size());
    const std::string figure = rest.substr(0, rest.find(' '));
    EXPECT_NE(rest.find(" bytes), more than "), std::string::npos) << asset->failure;
    EXPECT_EQ(rest.find(figure, 1), std::string::npos) << asset->failure;
    EXPECT_EQ(fs::take_storage_refusal(ctx), "an imported scene is refused: " + asset->failure)
        << "the host is told, as of any storage the frames need and cannot have";
    EXPECT_EQ(asset->model_index, -1);
    EXPECT_EQ(asset->charged, 0u);
    fs::asset_unimport(asset);
    kam::wait_for_requests(&kam_ctx);
}

// The host's stop, asked as an upload goes; `stop_after` answers no that many times first.
int stop_asked = 0, stop_after = 0;
bool stop_when_asked_enough() { return stop_asked++ >= stop_after; }

// An upload asks for the host's stop as it goes (a model of millions of corners takes seconds to
// stage), at its start and within its lists; once asked it ends there, leaving nothing of the
// model and giving back its charge, as a refusal does.
TEST_F(Model_Files_Test, AStopAskedDuringAnUploadLeavesNothingOfTheModel) {
    for (const int after : {0, 1, 2}) {
        SCOPED_TRACE(after);
        fs::Asset *asset = fs::asset_reimport(ctx, nullptr, animated_fan_file(&kio_ctx, 8, 30000));
        ASSERT_NE(kam::resource_scene(asset->resource), nullptr) << kam::resource_failure(asset->resource);
        stop_asked = 0, stop_after = after;
        ctx->stop_requested = stop_when_asked_enough;
        EXPECT_FALSE(fs::asset_poll_read(asset));
        ctx->stop_requested = nullptr;
        EXPECT_EQ(stop_asked, after + 1);
        EXPECT_FALSE(asset->uploaded);
        EXPECT_EQ(asset->model_index, -1);
        EXPECT_EQ(asset->charged, 0u);
        EXPECT_EQ(asset->failure, "its upload was stopped");
        EXPECT_EQ(fs::take_storage_refusal(ctx), "") << "a stop refuses nothing";
        for (const fs::Model *model : ctx->sim_ctx.models) EXPECT_EQ(model, nullptr);
        fs::asset_unimport(asset);
        kam::wait_for_requests(&kam_ctx);
    }
}

TEST_F(ModelsTest, MasksComeFromMeshesBonesAndVertexColours) {
    Test_Mesh a = triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "a");
    a.vertices.colors = {{0.02f, 0, 0, 0}, {0.005f, 0, 0, 0}, {0.01f, 0, 0, 0}};
    fs::Asset *asset = import(scene_of({a}));
    fs::Model *model = model_of(asset);
    // Mask 0: mesh 0, red above 0.01; mask 1: red above 0; mask 2: bones (mesh not skinned);
    // mask 3: mesh 0, no colour channel.
    model->masks[0].meshes[0] = true;
    model->masks[0].colors = {true, false, false, false};
    model->masks[0].refs = {0.01f, 0, 0, 0};
    model->masks[1].meshes[0] = true;
    model->masks[1].colors = {true, false, false, false};
    model->masks[2].mode = fs::Model_Mask_Mode::Bones;
    model->masks[3].meshes[0] = true;
    fs::do_update_animations(ctx, 0);
    fs::do_transform_models(ctx, 0);
    const std::vector<Transformed> t = read_transformed(*ctx);
    EXPECT_NEAR(t[0].masks[0], 1.0f, 1e-5);
    EXPECT_NEAR(t[1].masks[0], 0.0f, 1e-5);
    EXPECT_NEAR(t[2].masks[0], 0.0f, 1e-5);  // at its reference
    EXPECT_NEAR(t[1].masks[1], 0.5f, 1e-5);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(t[v].masks[2], 0.0f);
        EXPECT_EQ(t[v].masks[3], 1.0f);
    }
}

// The transform pass's dispatches, counted through the driver's table.
struct Dispatch_Count {
    static inline int count = 0;
    decltype(gl::api.DispatchCompute) saved = gl::api.DispatchCompute;
    static inline decltype(gl::api.DispatchCompute) real = nullptr;
    Dispatch_Count() {
        count = 0;
        real = saved;
        gl::api.DispatchCompute = [](GLuint x, GLuint y, GLuint z) {
            ++count;
            real(x, y, z);
        };
    }
    ~Dispatch_Count() { gl::api.DispatchCompute = saved; }
};

// The transformed vertices of every mesh with each dispatch reading at most `rows` rows of the
// transform table, and the dispatches that took; the buffer is filled with NaN first, so a
// vertex no dispatch wrote shows.
struct Transform_Pass {
    int dispatches = 0;
    std::vector<Transformed> vertices;
};
Transform_Pass transform_with_rows(fs::Context *ctx, core::usize rows) {
    const GLuint nan = 0xFFFFFFFFu;
    gl::api.ClearNamedBufferData(ctx->sim_ctx.ssbo_transformed_vertices, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT,
                                 &nan);
    ctx->transform_rows_per_dispatch = rows;
    Transform_Pass pass;
    {
        Dispatch_Count dispatches;
        fs::do_transform_models(ctx, 0);
        pass.dispatches = dispatches.count;
    }
    ctx->transform_rows_per_dispatch = fs::max_transform_rows_per_dispatch;
    pass.vertices = read_transformed(*ctx);
    return pass;
}

bool same_bits(const std::vector<Transformed> &a, const std::vector<Transformed> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Transformed)) == 0;
}

// What the pass gives vertex `j` of a mesh placed by `curr` and `prev` (the model's matrix
// times the mesh's, or times the skinning), worked on the CPU.
void expect_transformed(const Transformed &v, const fs::Mat4 &curr, const fs::Mat4 &prev,
                        const std::array<float, 4> &position, const std::array<float, 4> &normal, float voxel_size) {
    const auto apply = [](const fs::Mat4 &m, const std::array<float, 4> &p) {
        std::array<float, 4> r{};
        for (int i = 0; i < 4; ++i) r[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i] * p[3];
        return r;
    };
    const std::array<float, 4> p{position[0], position[1], position[2], 1};
    const std::array<float, 4> c = apply(curr, p), q = apply(prev, p);
    std::array<float, 4> n = apply(fs::mat4_transpose(fs::mat4_inverse(curr)), {normal[0], normal[1], normal[2], 0});
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(v.pos_nx[i], c[i], 1e-4f * (1 + std::fabs(c[i]))) << "position " << i;
        EXPECT_NEAR(v.vel_ny[i], (c[i] - q[i]) / voxel_size, 1e-3f) << "velocity " << i;
    }
    EXPECT_NEAR(v.pos_nx[3], n[0] / length, 1e-5f);
    EXPECT_NEAR(v.vel_ny[3], n[1] / length, 1e-5f);
    EXPECT_NEAR(v.color_nz[3], n[2] / length, 1e-5f);
}

fs::FBX_Transform placement(int m) {
    fs::FBX_Transform t = translation(float(m), 0.5f * float(m % 7), -float(m % 5));
    const float half = 0.005f * float(m);  // turned about x by m / 100 radians
    t.rotation.v = {std::sin(half), 0, 0, std::cos(half)};
    t.scale.v = {1.0f + float(m % 3), 1, 2, 1};
    return t;
}

// A file of many groups, one triangle each (an OBJ's groups are meshes), each placed, turned and
// scaled apart and some of them moving: every mesh's matrices, normal matrix, masks and ranges
// are read from the transform table, so however many meshes differ the model costs one dispatch
// (a few when a dispatch may read fewer rows), and each vertex gets what a dispatch of its mesh
// alone gives it, bit for bit.
TEST_F(ModelsTest, DifferentlyPlacedMeshesAreTransformedInOneDispatch) {
    constexpr int meshes = 300;
    std::vector<Test_Mesh> groups;
    for (int m = 0; m < meshes; ++m) {
        Test_Mesh mesh = triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "group" + std::to_string(m));
        mesh.vertices.normals = {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 1, 0}};
        mesh.global_transform = placement(m);
        if (m % 4 == 1) {  // keyframed: rises m % 3 + 1 a frame from its place
            fumo_test::Test_Keyframes anim;
            for (int f = 0; f < 11; ++f) {
                fs::FBX_Transform t = placement(m);
                t.translation.v[1] += float(f * (m % 3 + 1));
                anim.frames.push_back(t);
            }
            mesh.keyframe_animations.push_back(anim);
        }
        groups.push_back(mesh);
    }
    groups[150].vertices = {};  // a group without vertices has no row
    Test_Scene scene = scene_of(groups);
    scene.animations.push_back({"move", 10, 11, {0, 1}, 1});
    fs::Asset *asset = import(scene);
    fs::Model *model = model_of(asset);
    ASSERT_EQ(model->meshes.size(), core::usize(meshes));
    asset->curr_anim_index = 0;
    fs::asset_select_animation(asset, 0);
    // Mask 1 holds meshes 100 to 199 (and names 200 as left out); mask 2 holds the skinned ones.
    for (core::u64 m = 100; m < 200; ++m) model->masks[1].meshes[m] = true;
    model->masks[1].meshes[200] = false;
    model->masks[2].mode = fs::Model_Mask_Mode::Bones;
    ctx->sim_ctx.voxel_size = 0.5f;
    fs::do_update_animations(ctx, 0.25);
    fs::do_update_animations(ctx, 0.35);  // the keyframed meshes moved since the last frame
    model->prev_mat = fs::fbx_transform_to_matrix(translation(0, 0, 4));
    model->curr_mat = fs::fbx_transform_to_matrix(translation(1, 0, 5));

    const Transform_Pass mesh_by_mesh = transform_with_rows(ctx, 1);
    EXPECT_EQ(mesh_by_mesh.dispatches, meshes - 1);
    const struct {
        core::usize rows;
        int dispatches;
    } cases[] = {{fs::max_transform_rows_per_dispatch, 1}, {128, 3}, {299, 1}, {298, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        const Transform_Pass pass = transform_with_rows(ctx, c.rows);
        EXPECT_EQ(pass.dispatches, c.dispatches);
        EXPECT_TRUE(same_bits(pass.vertices, mesh_by_mesh.vertices));
    }

    const std::vector<Transformed> &t = mesh_by_mesh.vertices;
    for (int m = 0; m < meshes; ++m) {
        SCOPED_TRACE(m);
        const fs::Mesh &mesh = model->meshes[core::usize(m)];
        ASSERT_EQ(mesh.length, m == 150 ? 0 : 3);
        if (m % 4 == 1) {
            EXPECT_NE(mesh.curr_mat, mesh.prev_mat);
        }
        const fs::Mat4 curr = fs::mat4_mul(model->curr_mat, mesh.curr_mat);
        const fs::Mat4 prev = fs::mat4_mul(model->prev_mat, mesh.prev_mat);
        for (int j = 0; j < mesh.length; ++j) {
            SCOPED_TRACE(j);
            const Transformed &v = t[core::usize(model->transformed_vertices_offset + mesh.transformed_vertices_offset + j)];
            expect_transformed(v, curr, prev, groups[core::usize(m)].vertices.positions[core::usize(j)],
                               groups[core::usize(m)].vertices.normals[core::usize(j)], 0.5f);
            EXPECT_EQ(v.masks[1], m >= 100 && m < 200 ? 1.0f : 0.0f);
            EXPECT_EQ(v.masks[2], 0.0f) << "no mesh is skinned";
        }
    }
}

// A dispatch numbers its invocations in 32 bits: meshes whose vertices would pass 2^32 - 1 in one
// dispatch start another, each row's first invocation counted from its own dispatch's start.
TEST(TransformTableTest, ADispatchHoldsFewerThan2To32Invocations) {
    const struct {
        std::vector<core::i64> lengths;
        std::vector<core::u64> dispatch_vertices;
        std::vector<core::u32> first_invocations;
    } cases[] = {
        {{core::i64(1) << 31, core::i64(1) << 31, 5}, {core::u64(1) << 31, (core::u64(1) << 31) + 5}, {0, 0, 1u << 31}},
        {{0xFFFFFFFF, 0, 1}, {0xFFFFFFFF, 1}, {0, 0}},
        {{7, 0xFFFFFFF8}, {0xFFFFFFFF}, {0, 7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lengths.size());
        fs::Model model;
        model.curr_mat = model.prev_mat = fs::mat4_identity();
        for (core::i64 length : c.lengths) {
            fs::Mesh mesh;
            mesh.id = model.meshes.size();
            mesh.length = length;
            mesh.curr_mat = mesh.prev_mat = fs::mat4_identity();
            model.meshes.push_back(mesh);
        }
        model.transform_table.reserve(model.meshes.size());
        const std::vector<fs::Transform_Dispatch> got =
            fs::fill_transform_table(&model, true, fs::max_transform_rows_per_dispatch);
        std::vector<core::u64> vertices;
        for (const fs::Transform_Dispatch &d : got) vertices.push_back(d.vertices);
        EXPECT_EQ(vertices, c.dispatch_vertices);
        std::vector<core::u32> firsts;
        for (const fs::Mesh_Transform &row : model.transform_table) firsts.push_back(row.ranges[3]);
        EXPECT_EQ(firsts, c.first_invocations);
    }
}

// Skinned meshes between still ones in a posed model: each program takes its meshes in one
// dispatch, the skinned ones placed by their bones and the model alone, the others by their
// own matrices too, as each mesh alone would be.
TEST_F(ModelsTest, SkinnedAndStillMeshesTakeADispatchPerProgram) {
    constexpr int meshes = 40;
    std::vector<Test_Mesh> list;
    for (int m = 0; m < meshes; ++m) {
        Test_Mesh mesh = triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "part" + std::to_string(m));
        mesh.global_transform = placement(m);
        if (m % 2 == 0) {  // follows bone 1 alone
            mesh.skinned = true;
            mesh.vertices.bone_weights.assign(3, {1, 0, 0, 0});
            mesh.vertices.bone_indices.assign(3, {1, 0, 0, 0});
        }
        list.push_back(mesh);
    }
    Test_Scene scene = scene_of(list);
    fumo_test::Test_Skeleton &skeleton = scene.models[0].skeleton;
    skeleton.bones.resize(2);
    skeleton.bones[0].name = "root";
    skeleton.bones[1].name = "arm";
    fumo_test::Test_Keyframes anim;
    for (int f = 0; f < 3; ++f) {
        anim.frames.push_back(translation(0, 0, 0));
        anim.frames.push_back(translation(0, 1, float(2 * f)));  // the arm rises 2 a frame
    }
    skeleton.animations.push_back(anim);
    scene.animations.push_back({"wave", 10, 3, {0, 0.2f}, 0.2f});
    fs::Asset *asset = import(scene);
    fs::Model *model = model_of(asset);
    asset->curr_anim_index = 0;
    fs::asset_select_animation(asset, 0);
    model->masks[0].mode = fs::Model_Mask_Mode::Bones;
    model->masks[0].bones[1] = true;
    fs::do_update_animations(ctx, 0.05);
    fs::do_update_animations(ctx, 0.15);
    model->prev_mat = fs::fbx_transform_to_matrix(translation(0, 0, 4));
    model->curr_mat = fs::fbx_transform_to_matrix(translation(1, 0, 5));

    const Transform_Pass mesh_by_mesh = transform_with_rows(ctx, 1);
    EXPECT_EQ(mesh_by_mesh.dispatches, meshes);
    const Transform_Pass pass = transform_with_rows(ctx, fs::max_transform_rows_per_dispatch);
    EXPECT_EQ(pass.dispatches, 2);
    EXPECT_TRUE(same_bits(pass.vertices, mesh_by_mesh.vertices));

    // The arm halfway between frames 1 and 2 (up 3), and before that between 0 and 1 (up 1).
    const fs::Mat4 arm_curr = fs::mat4_mul(model->curr_mat, fs::fbx_transform_to_matrix(translation(0, 1, 3)));
    const fs::Mat4 arm_prev = fs::mat4_mul(model->prev_mat, fs::fbx_transform_to_matrix(translation(0, 1, 1)));
    for (int m = 0; m < meshes; ++m) {
        SCOPED_TRACE(m);
        const fs::Mesh &mesh = model->meshes[core::usize(m)];
        const bool skinned = m % 2 == 0;
        const fs::Mat4 curr = skinned ? arm_curr : fs::mat4_mul(model->curr_mat, mesh.curr_mat);
        const fs::Mat4 prev = skinned ? arm_prev : fs::mat4_mul(model->prev_mat, mesh.prev_mat);
        for (int j = 0; j < 3; ++j) {
            SCOPED_TRACE(j);
            const Transformed &v = pass.vertices[core::usize(model->transformed_vertices_offset +
                                                             mesh.transformed_vertices_offset + j)];
            expect_transformed(v, curr, prev, list[core::usize(m)].vertices.positions[core::usize(j)],
                               list[core::usize(m)].vertices.normals[core::usize(j)], 1.0f);
            EXPECT_EQ(v.masks[0], skinned ? 1.0f : 0.0f);
        }
    }
}

// A box from 4.3 to 11.7 voxels on each axis in slot 0 of a 32^3 grid, voxelized once.
class VoxelizationTest : public ModelsTest {
protected:
    static constexpr int n = 32;
    static constexpr float lo = 4.3f, hi = 11.7f;
    void SetUp() override {
        ModelsTest::SetUp();
        set_grid(ctx, n, n, n);
        asset = import(scene_of({box_mesh({lo, lo, lo}, {hi, hi, hi})}));
        model = model_of(asset);
        model->masks[0].meshes[0] = true;
        model->thickness_collision = 1;
        fs::resize_volume_textures(ctx, fs::models_uploaded(ctx->sim_ctx));
    }
    void TearDown() override {
        ModelsTest::TearDown();
        set_grid(ctx, 8, 8, 8);
    }
    void voxelize() {
        fs::do_update_animations(ctx, 0);
        fs::do_transform_models(ctx, 0);
        fs::do_voxelize_models(ctx);
    }
    // The unsigned distance from the centre of voxel (x, y, z) to the box's surface.
    static float box_distance(int x, int y, int z) {
        const std::array<float, 3> p{x + 0.5f, y + 0.5f, z + 0.5f};
        float outside = 0, inside = 1e9f;
        for (float c : p) {
            const float d = std::max({lo - c, c - hi, 0.0f});
            outside += d * d;
            inside = std::min({inside, c - lo, hi - c});
        }
        return outside > 0 ? std::sqrt(outside) : inside;
    }
    fs::Asset *asset = nullptr;
    fs::Model *model = nullptr;
};

TEST_F(VoxelizationTest, ClosedMeshGivesDistancesVelocityMasksAndCollisionCells) {
    // The model moves by one voxel along x per frame.
    model->prev_mat = fs::fbx_transform_to_matrix(translation(-1, 0, 0));
    model->curr_mat = fs::mat4_identity();
    voxelize();

    const Field sdf = read_field(*ctx, Texture_Name::Animation_SDF_Velocity0, 0);
    ASSERT_EQ(sdf.w, n);
    int near = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float expected = std::min(box_distance(x, y, z), 17.0f);
                const float d = sdf.at(x, y, z, 3);
                SCOPED_TRACE(core::format("voxel %d %d %d", x, y, z));
                if (expected < 12) {
                    // Within reach of the flooding: the distance to the nearest face, inside or out.
                    ASSERT_NEAR(d, expected, 0.6f);
                    ASSERT_NEAR(sdf.at(x, y, z, 0), 1.0f, 1e-3);
                    ASSERT_NEAR(sdf.at(x, y, z, 1), 0.0f, 1e-3);
                    ++near;
                } else if (expected >= 17) {
                    ASSERT_EQ(d, 17.0f);
                    ASSERT_EQ(sdf.at(x, y, z, 0), 0.0f);
                }
            }
    EXPECT_GT(near, 1000);
    // Exactly the plane distance where a face is nearest.
    EXPECT_NEAR(sdf.at(8, 8, 8, 3), 3.2f, 0.01f);
    EXPECT_NEAR(sdf.at(14, 8, 8, 3), 2.8f, 0.01f);
    EXPECT_NEAR(sdf.at(11, 7, 8, 3), 0.2f, 0.01f);

    // Mask 0 selects the mesh: weight 1 on the surface and up to two voxels from the seeds.
    const Field mask = read_field(*ctx, Texture_Name::Animation_Mask0, 0);
    EXPECT_NEAR(mask.at(11, 8, 8, 0), 1.0f, 1e-3);
    EXPECT_NEAR(mask.at(13, 8, 8, 0), 1.0f, 1e-3);
    EXPECT_NEAR(mask.at(9, 8, 8, 0), 1.0f, 1e-3);
    EXPECT_EQ(mask.at(15, 8, 8, 0), 0.0f);
    EXPECT_EQ(mask.at(8, 8, 8, 0), 0.0f);
    EXPECT_EQ(mask.at(11, 8, 8, 1), 0.0f);

    // Collision cells within one voxel of the surface, and the 8^3 tiles near them.
    const Field cells = read_field(*ctx, Texture_Name::Mip0_Adv, 0);
    EXPECT_EQ(cells.at(5, 4, 4, 0), 1.0f);
    EXPECT_EQ(cells.at(4, 4, 4, 0), 0.0f);
    EXPECT_EQ(cells.at(12, 12, 12, 0), 0.0f);
    const Field tiles = read_field(*ctx, Texture_Name::JFA_8x8x8_Combined_Collision_Mask, 0);
    EXPECT_EQ(tiles.at(1, 1, 1, 0), 1.0f);
    EXPECT_EQ(tiles.at(0, 0, 0, 0), 1.0f);
    EXPECT_EQ(tiles.at(3, 3, 3, 0), 0.0f);
}

TEST_F(VoxelizationTest, StaticMeshVoxelizesTheSameTwice) {
    ctx->sim_ctx.simulation_time = 0;
    voxelize();
    const Field sdf = read_field(*ctx, Texture_Name::Animation_SDF_Velocity0, 0);
    const Field mask = read_field(*ctx, Texture_Name::Animation_Mask0, 0);
    EXPECT_EQ(sdf.at(8, 8, 8, 0), 0.0f);
    // The second run clears only the tiles of the first.
    voxelize();
    EXPECT_EQ(read_field(*ctx, Texture_Name::Animation_SDF_Velocity0, 0).texels, sdf.texels);
    EXPECT_EQ(read_field(*ctx, Texture_Name::Animation_Mask0, 0).texels, mask.texels);

    // Moved away, the old surface is cleared: the volumes near the old box go back to 17.
    model->curr_mat = model->prev_mat = fs::fbx_transform_to_matrix(translation(16, 16, 16));
    voxelize();
    const Field moved = read_field(*ctx, Texture_Name::Animation_SDF_Velocity0, 0);
    EXPECT_EQ(moved.at(0, 0, 0, 3), 17.0f);
    EXPECT_NEAR(moved.at(24, 24, 24, 3), 3.2f, 0.01f);
    EXPECT_EQ(read_field(*ctx, Texture_Name::Animation_Mask0, 0).at(11, 8, 8, 0), 0.0f);
    // The collision marks of the old place are gone from both normalised masks.
    EXPECT_EQ(read_field(*ctx, Texture_Name::Mip0_Adv, 0).at(5, 4, 4, 0), 0.0f);
    EXPECT_EQ(read_field(*ctx, Texture_Name::JFA_8x8x8_Combined_Collision_Mask, 0).at(0, 0, 0, 0), 0.0f);
    EXPECT_EQ(read_field(*ctx, Texture_Name::Mip0_Adv, 0).at(13, 12, 12, 0), 1.0f);  // the new place, 8 cells on
}

// Flat triangles in the plane z = const: one voxel layer of seeds, from which the flooding
// reaches 15 voxels along an axis.
TEST_F(VoxelizationTest, FlatTriangleFloodsItsColumnWithinReachAndKeepsHalfMasks) {
    fs::asset_unimport(asset);
    Test_Mesh flat = triangle_mesh({{1, 1, 8.25f}, {31, 1, 8.25f}, {1, 31, 8.25f}});
    flat.vertices.colors.assign(3, {0.005f, 0, 0, 0});
    fs::Asset *a = import(scene_of({flat}));
    fs::Model *m = model_of(a);
    m->masks[0].meshes[0] = true;
    m->masks[0].colors = {true, false, false, false};  // weight 0.005 × 100 = 0.5
    m->thickness_collision = 0.1f;                      // below half a voxel: counts as 0.5
    ctx->sim_ctx.simulation_time = 0;
    voxelize();

    const Field sdf = read_field(*ctx, Texture_Name::Animation_SDF_Velocity0, 0);
    for (int z = 0; z < n; ++z) {
        const float along = std::fabs(z + 0.5f - 8.25f);
        const float expected = z - 8 <= 15 ? along : 17.0f;  // z = 24 lies out of reach
        EXPECT_NEAR(sdf.at(6, 6, z, 3), expected, 0.01f) << "z " << z;
    }
    const Field mask = read_field(*ctx, Texture_Name::Animation_Mask0, 0);
    EXPECT_NEAR(mask.at(6, 6, 8, 0), 127.0f / 255.0f, 1e-3);
    const Field cells = read_field(*ctx, Texture_Name::Mip0_Adv, 0);
    EXPECT_EQ(cells.at(3, 3, 4, 0), 1.0f);  // voxel layer 8 lies 0.25 from the plane
    EXPECT_EQ(cells.at(3, 3, 3, 0), 0.0f);  // layer 7 lies 0.75 away
}

TEST_F(VoxelizationTest, OverlappingTrianglesLeaveTheCloserOneInTheVoxel) {
    fs::asset_unimport(asset);
    const fs::Asset *a = import(scene_of({triangle_mesh({{1, 1, 8.2f}, {31, 1, 8.2f}, {1, 31, 8.2f},
                                                         {1, 1, 8.6f}, {31, 1, 8.6f}, {1, 31, 8.6f}})}));
    ASSERT_EQ(a->model_index, 0);
    voxelize();
    const std::vector<GLuint> codes = read_red_uint(chain_slot(*ctx, Texture_Name::Voxelization_Dist_Tri, 0));
    const GLuint code = codes[(8u * n + 6u) * n + 6u];
    // The voxel centre at z = 8.5 lies 0.1 from the second triangle, 0.3 from the first.
    EXPECT_EQ(code & 0xFFFFFFu, 1u);
    EXPECT_EQ(code >> 24, GLuint(256 * (1 - 0.1f * 0.1f)));
    EXPECT_NEAR(read_field(*ctx, Texture_Name::Animation_SDF_Velocity0, 0).at(6, 6, 8, 3), 0.1f, 0.01f);
}

TEST_F(VoxelizationTest, EachSlotVoxelizesItsOwnTrianglesIntoItsOwnVolumes) {
    const fs::Asset *second = import(scene_of({triangle_mesh({{1, 1, 20.25f}, {31, 1, 20.25f}, {1, 31, 20.25f}})}));
    ASSERT_EQ(second->model_index, 1);
    fs::resize_volume_textures(ctx, fs::models_uploaded(ctx->sim_ctx));
    ctx->sim_ctx.simulation_time = 0;
    voxelize();
    const Field box = read_field(*ctx, Texture_Name::Animation_SDF_Velocity0, 0);
    const Field flat = read_field(*ctx, Texture_Name::Animation_SDF_Velocity1, 0);
    EXPECT_NEAR(box.at(8, 8, 8, 3), 3.2f, 0.01f);
    EXPECT_NEAR(box.at(8, 8, 20, 3), 8.8f, 0.01f);
    EXPECT_NEAR(flat.at(8, 8, 20, 3), 0.25f, 0.01f);
    EXPECT_NEAR(flat.at(8, 8, 8, 3), 11.75f, 0.01f);
}

// A voxelization runs again only when something it reads changed: the same inputs again run
// nothing and leave the volumes as they were; a model that moves, another grid and a hard reset
// run it again, and what it then writes is what a run of every pass writes.
TEST_F(VoxelizationTest, RunsAgainOnlyWhenWhatItReadsChanged) {
    const auto sdf = [&] { return read_field(*ctx, Texture_Name::Animation_SDF_Velocity0, 0).texels; };
    const auto collision = [&] { return read_field(*ctx, Texture_Name::JFA_8x8x8_Combined_Collision_Mask, 0).texels; };
    model->prev_mat = model->curr_mat = fs::mat4_identity();
    voxelize();
    const fs::i64 runs = ctx->voxelization_runs;
    const std::vector<float> still = sdf();
    const std::vector<float> still_collision = collision();
    voxelize();
    EXPECT_EQ(ctx->voxelization_runs, runs) << "nothing changed";
    EXPECT_EQ(sdf(), still);
    EXPECT_EQ(collision(), still_collision);

    // One voxel along x since the last frame.
    model->curr_mat = fs::fbx_transform_to_matrix(translation(1, 0, 0));
    voxelize();
    EXPECT_EQ(ctx->voxelization_runs, runs + 1) << "the model moved";
    const std::vector<float> moved = sdf();
    EXPECT_NE(moved, still);
    ctx->plain_passes = true;
    voxelize();
    ctx->plain_passes = false;
    EXPECT_EQ(sdf(), moved) << "the same inputs, every pass run";
    // Standing still again: its velocity goes back to zero, once.
    model->prev_mat = model->curr_mat;
    voxelize();
    voxelize();
    EXPECT_EQ(ctx->voxelization_runs, runs + 3);

    set_grid(ctx, n, n, 2 * n);
    fs::resize_volume_textures(ctx, fs::models_uploaded(ctx->sim_ctx));
    voxelize();
    EXPECT_EQ(ctx->voxelization_runs, runs + 4) << "another grid";

    // A hard reset fills every volume with its initial value.
    ctx->sim_ctx.should_hard_reset = true;
    fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0.0);
    ctx->sim_ctx.should_hard_reset = false;
    EXPECT_EQ(ctx->voxelization_runs, runs + 5) << "after a hard reset";
}

TEST_F(VoxelizationTest, MeshWithoutATriangleKeepsItsVolumes) {
    voxelize();
    const Field before = read_field(*ctx, Texture_Name::Animation_SDF_Velocity0, 0);
    fs::asset_unimport(asset);
    fs::Asset *line = import(scene_of({triangle_mesh({{1, 1, 1}, {2, 2, 2}})}));
    ASSERT_EQ(line->model_index, 0);
    fs::do_update_animations(ctx, 0);
    fs::do_transform_models(ctx, 0);
    fs::do_voxelize_models(ctx);
    EXPECT_EQ(read_field(*ctx, Texture_Name::Animation_SDF_Velocity0, 0).texels, before.texels);
}

}  // namespace
}  // namespace sim_test
