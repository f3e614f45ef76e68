// Import of scenes, meshes, animation, cameras, lights and skins, from files made by a real
// tool (fixtures/, written by Blender from make_fixtures.py; ascii_cube.fbx by assimp) and from
// small documents built here where a case needs a file no tool writes.
#include "bridge_fixture.h"

#include "context/fbx_document.h"
#include "support/fbx_chain_document.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <thread>

namespace context_test {
namespace {

using namespace kam;

constexpr std::uint64_t positions_only = FBX_IMPORT_MESHES;
constexpr std::uint64_t with_normals = FBX_IMPORT_MESHES | FBX_IMPORT_NORMALS;
constexpr std::uint64_t everything = 0x7df;  // all but the require-elements bit

const FBX_Model &model_of(const Imported &i) { return i.scene->models.data[0]; }

TEST(FbxImportTest, CubeVertexCountsFollowTheAttributesRead) {
    struct Case {
        const char *file;
        std::uint64_t options;
        std::uint64_t vertices;
    } cases[] = {
        {"cube.fbx", positions_only, 8},          {"cube.fbx", with_normals, 24},
        {"ascii_cube.fbx", positions_only, 24},   {"ascii_cube.fbx", with_normals, 24},  // 24 unshared control points
        {"assimp_binary.fbx", with_normals, 24},  {"uv_colors.fbx", positions_only | FBX_IMPORT_UVS, 14},
    };
    for (const Case &c : cases) {
        Imported i;
        import_fixture(&i, c.file, c.options);
        ASSERT_NE(i.scene, nullptr) << c.file << "\n" << i.log.dump();
        ASSERT_EQ(i.scene->models.count, 1u);
        const FBX_Model &model = model_of(i);
        ASSERT_EQ(model.meshes.count, 1u) << c.file;
        const FBX_Mesh &mesh = model.meshes.data[0];
        EXPECT_EQ(mesh.indices.count, 36u) << c.file;
        EXPECT_EQ(mesh.vertices->positions.count, c.vertices) << c.file << " " << c.options;
        EXPECT_EQ(mesh.vertices->normals.count, (c.options & FBX_IMPORT_NORMALS) ? c.vertices : 0) << c.file;
        EXPECT_EQ(mesh.skinned, 0u);
        for (std::uint32_t index : span_of(mesh.indices)) ASSERT_LT(index, c.vertices);
    }
    // The log of the cube, line by line.
    Imported i;
    import_fixture(&i, "cube.fbx", with_normals);
    EXPECT_EQ(i.log.dump(),
              "2 rd_mesh_prep: Triangulating mesh \"Cube\"\n"
              "2 rd_all_meshes: Detected 1 meshes\n"
              "2 rd_all_meshes:   Cube\n"
              "2 rd_mesh_data: Mesh \"Cube\" has 12 polygons\n");
}

TEST(FbxImportTest, InstancesCopyTheirMeshAndTakeTheUnitFactor) {
    Imported inst;
    import_fixture(&inst, "instanced.fbx", with_normals);
    ASSERT_NE(inst.scene, nullptr) << inst.log.dump();
    const FBX_Model &model = model_of(inst);
    ASSERT_EQ(model.meshes.count, 3u);
    const char *names[] = {"Hull", "Hull.001", "Hull.002"};
    for (int k = 0; k < 3; ++k) {
        const FBX_Mesh &m = model.meshes.data[k];
        EXPECT_EQ(string_of(m.name), names[k]);
        EXPECT_EQ(m.vertices->positions.count, 24u);
        EXPECT_NEAR(m.transform.translation.v[0], 3.0f * float(k), 1e-5);  // metres
        if (k > 0) { EXPECT_NE(m.vertices->positions.data, model.meshes.data[0].vertices->positions.data); }
    }
    // Centimetres: translation and scale are a hundredth of the file's, positions the file's.
    Imported cm;
    import_fixture(&cm, "centimetres.fbx", positions_only);
    ASSERT_NE(cm.scene, nullptr);
    const FBX_Mesh &m = model_of(cm).meshes.data[0];
    EXPECT_NEAR(m.transform.translation.v[0], 2.0f, 1e-5);
    EXPECT_NEAR(m.transform.scale.v[0], 0.01f, 1e-7);
    EXPECT_NEAR(m.transform.scale.v[3], 0.01f, 1e-7);  // all four components are scaled
    float extent = 0;
    for (const FBX_Vector &p : span_of(m.vertices->positions)) extent = std::max(extent, std::fabs(p.v[0]));
    EXPECT_NEAR(extent, 1.0f, 1e-5);
}

TEST(FbxImportTest, AnimationStacksSampleEveryFrame) {
    Imported i;
    import_fixture(&i, "animated.fbx", everything);
    ASSERT_NE(i.scene, nullptr) << i.log.dump();
    ASSERT_EQ(i.scene->animations.count, 1u);
    const FBX_Animation &a = i.scene->animations.data[0];
    EXPECT_EQ(a.frame_rate, 30.0f);
    EXPECT_EQ(a.frame_count, 61u);
    EXPECT_EQ(a.time_range.beg, 0.0f);
    EXPECT_EQ(a.time_range.end, 2.0f);
    EXPECT_EQ(a.duration, 2.0f);
    EXPECT_TRUE(i.log.has(2, "  Scene (2.000000s @ 30.000000 fps)")) << i.log.dump();
    const FBX_Mesh &mover = model_of(i).meshes.data[0];
    ASSERT_EQ(mover.keyframe_animations.count, 1u);
    const FBX_Keyframe_Animation &k = mover.keyframe_animations.data[0];
    EXPECT_EQ(k.id, 0u);
    // The frames are sampled when asked, not held in the record.
    EXPECT_EQ(k.frames.count, 0u);
    std::uint64_t width = 0;
    const std::vector<kam::FBX_Transform> frames = take_frames(k, &width);
    EXPECT_EQ(width, 1u);
    ASSERT_EQ(frames.size(), 61u);
    // The linear move from x = 0 to x = 4 m: frame 15 is at 1 m.
    EXPECT_NEAR(frames[0].translation.v[0], 0.0f, 1e-4);
    EXPECT_NEAR(frames[15].translation.v[0], 1.0f, 1e-3);
    EXPECT_NEAR(frames[60].translation.v[0], 4.0f, 1e-4);
    EXPECT_NEAR(frames[60].translation.v[3], 0.01f, 1e-7);  // w is 1 before this centimetre file's unit factor
    // Without the animation bit nothing is sampled.
    Imported still;
    import_fixture(&still, "animated.fbx", with_normals);
    EXPECT_EQ(still.scene->animations.count, 0u);
    EXPECT_EQ(model_of(still).meshes.data[0].keyframe_animations.count, 0u);
}

TEST(FbxImportTest, CameraFilmFieldOfViewAndFrames) {
    Imported i;
    import_fixture(&i, "camera.fbx", everything);
    ASSERT_NE(i.scene, nullptr) << i.log.dump();
    ASSERT_EQ(i.scene->cameras.count, 1u);
    const FBX_Camera &c = i.scene->cameras.data[0];
    EXPECT_EQ(string_of(c.name), "Lens50");
    EXPECT_NEAR(c.film_dimensions[0], 36.0f, 0.01);
    EXPECT_NEAR(c.film_dimensions[1], 24.0f, 0.01);
    // 50 mm over a 36 mm film back: 2 atan(18 / 50).
    EXPECT_NEAR(c.fov, 39.5978f, 1e-3);
    EXPECT_NEAR(c.near_plane, 0.5f, 1e-5);
    EXPECT_NEAR(c.far_plane, 250.0f, 1e-3);
    ASSERT_EQ(c.animations.count, 1u);
    const FBX_Keyframe_Animation &k = c.animations.data[0];
    EXPECT_EQ(k.frames.count, 0u);
    std::uint64_t width = 0;
    const std::vector<kam::FBX_Transform> frames = take_frames(k, &width);
    EXPECT_EQ(width, 2u);
    ASSERT_EQ(frames.size(), 122u);  // two transforms per frame
    for (std::uint64_t f = 0; f < 61; ++f) EXPECT_NEAR(frames[2 * f + 1].translation.v[0], 39.5978f, 1e-3) << f;
    EXPECT_NEAR(frames[0].translation.v[1], -10.0f, 0.05);
    EXPECT_NEAR(frames[120].translation.v[1], -20.0f, 0.05);
    // Cameras not asked for are not read.
    Imported none;
    import_fixture(&none, "camera.fbx", everything & ~FBX_IMPORT_CAMERAS);
    EXPECT_EQ(none.scene->cameras.count, 0u);
}

TEST(FbxImportTest, LightsByTypeWithAreaLightsSkipped) {
    struct Case {
        std::uint64_t options;
        std::vector<FBX_Light_Type> types;
    } cases[] = {
        {everything, {FBX_Light_Type::POINT, FBX_Light_Type::SPOT, FBX_Light_Type::DIRECTIONAL}},
        {FBX_IMPORT_SPOT_LIGHTS, {FBX_Light_Type::SPOT}},
        {FBX_IMPORT_POINT_LIGHTS | FBX_IMPORT_DIRECTIONAL_LIGHTS, {FBX_Light_Type::POINT, FBX_Light_Type::DIRECTIONAL}},
        {FBX_IMPORT_MESHES, {}},
    };
    for (const Case &c : cases) {
        Imported i;
        import_fixture(&i, "lights.fbx", c.options);
        ASSERT_NE(i.scene, nullptr) << i.log.dump();
        std::vector<FBX_Light_Type> types;
        for (const FBX_Light &l : span_of(i.scene->lights)) types.push_back(l.type);
        EXPECT_EQ(types, c.types) << c.options;
        EXPECT_EQ(i.log.count("Skipping unsupported light \"AreaLight\""), c.types.empty() ? 0 : 1) << c.options;
    }
    Imported i;
    import_fixture(&i, "lights.fbx", everything);
    const FBX_Light &point = i.scene->lights.data[0];
    EXPECT_EQ(string_of(point.name), "PointLight");
    // The static position stays in the file's unit (centimetres here).
    EXPECT_NEAR(point.position.v[0], 100.0f, 1e-3);
    EXPECT_NEAR(point.position.v[2], 300.0f, 1e-3);
    EXPECT_NEAR(point.color[1], 0.5f, 1e-5);
    const FBX_Light &spot = i.scene->lights.data[1];
    EXPECT_NEAR(spot.outer_angle, 60.0f, 1e-3);
    EXPECT_NE(spot.rotation.v[3], 0.0f);
    const FBX_Light &sun = i.scene->lights.data[2];
    const float len = std::sqrt(sun.position.v[0] * sun.position.v[0] + sun.position.v[1] * sun.position.v[1] +
                                sun.position.v[2] * sun.position.v[2] + sun.position.v[3] * sun.position.v[3]);
    EXPECT_NEAR(len, 1.0f, 1e-5);  // a rotation in `position`
    EXPECT_EQ(sun.rotation.v, (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(FbxImportTest, RequiredElementsThatAreMissingFailTheImport) {
    const struct {
        const char *file;
        std::uint64_t options;
        const char *error;  // empty: the import succeeds
    } cases[] = {
        {"cube.fbx", FBX_IMPORT_MESHES, "No skinning data found for mesh \"Cube\""},
        {"skinned.fbx", FBX_IMPORT_MESHES, ""},
        {"cube.fbx", FBX_IMPORT_ANIMATIONS, "Scene contains no animations"},
        // Logged as an error, and the import stops, whatever the text says.
        {"animated.fbx", FBX_IMPORT_ANIMATIONS,
         "Model does not contain a skeleton. Continuing but ignoring model for skinning."},
        {"cube.fbx", FBX_IMPORT_CAMERAS, "Scene does not contain any cameras"},
        {"cube.fbx", FBX_IMPORT_POINT_LIGHTS, "Scene does not contain any lights"},
        {"lights.fbx", FBX_IMPORT_SPOT_LIGHTS, ""},  // meshes not asked for: no skeleton needed
    };
    for (const auto &c : cases) {
        Imported i;
        import_fixture(&i, c.file, c.options | FBX_IMPORT_REQUIRE_ELEMENTS);
        if (c.error[0] == 0) {
            EXPECT_NE(i.scene, nullptr) << c.file << "\n" << i.log.dump();
            continue;
        }
        EXPECT_EQ(i.scene, nullptr) << c.file << " " << c.error;
        ASSERT_FALSE(i.log.lines.empty());
        EXPECT_EQ(i.log.lines.back().text, c.error) << c.file;
        EXPECT_EQ(i.log.lines.back().level, 0);
    }
}

TEST(FbxImportTest, SkinKeepsFourInfluencesAndSamplesBonesFrameMajor) {
    Imported i;
    import_fixture(&i, "skinned.fbx", everything);
    ASSERT_NE(i.scene, nullptr) << i.log.dump();
    EXPECT_TRUE(i.log.has(1,
                          "Too many skinning influences (6) per control point in mesh \"Column\". Continuing but "
                          "influences have been reduced to a maximum of 4 per control point."))
        << i.log.dump();
    const FBX_Model &model = model_of(i);
    ASSERT_NE(model.skeleton, nullptr);
    const FBX_Skeleton &sk = *model.skeleton;
    ASSERT_EQ(sk.bones.count, 6u);
    for (int b = 0; b < 6; ++b) {
        EXPECT_EQ(string_of(sk.bones.data[b].name), "Bone" + std::to_string(b));
        EXPECT_EQ(sk.bones.data[b].parent, b - 1);
        EXPECT_NEAR(sk.bones.data[b].global_transform.translation.v[2], float(b), 1e-4);
    }
    const FBX_Mesh &mesh = model.meshes.data[0];
    EXPECT_EQ(mesh.skinned, 1u);
    const FBX_Vertices &v = *mesh.vertices;
    ASSERT_EQ(v.bone_weights.count, v.positions.count);
    int four = 0;
    for (std::uint64_t k = 0; k < v.positions.count; ++k) {
        float sum = 0;
        int used = 0;
        for (int s = 0; s < 4; ++s) {
            sum += v.bone_weights.data[k][s];
            used += v.bone_weights.data[k][s] > 0;
            EXPECT_LT(v.bone_indices.data[k][s], 6);
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5);
        four += used == 4;
    }
    EXPECT_GT(four, 0);  // the six-influence vertex kept four
    // Skeletal frames are sampled when asked, a frame of all six bones at a time; only Bone5 turns.
    ASSERT_EQ(sk.animations.count, 1u);
    std::uint64_t frames = 0, width = 0;
    FBX_Take *take = fbx_shim_take_open(&sk.animations.data[0], nullptr, &frames, &width, nullptr);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(frames, 61u);
    ASSERT_EQ(width, 6u);
    std::vector<kam::FBX_Transform> first(6), last(6);
    ASSERT_TRUE(fbx_shim_take_sample(take, 0, first.data(), 6, transform_size));
    ASSERT_TRUE(fbx_shim_take_sample(take, 60, last.data(), 6, transform_size));
    fbx_shim_take_close(take);
    EXPECT_NEAR(last[5].translation.v[2], 5.0f, 1e-3);
    EXPECT_GT(std::fabs(first[5].rotation.v[3] - last[5].rotation.v[3]), 0.01f);
    EXPECT_NEAR(first[4].rotation.v[3], last[4].rotation.v[3], 1e-5);
}

// A vertex take of an imported mesh's record, closed with its holder.
struct Vertex_Take {
    FBX_Take *take = nullptr;
    FBX_Take_Kind kind = FBX_Take_Kind::Keyframe;
    std::uint64_t frames = 0, corners = 0, bytes = 0;
    explicit Vertex_Take(const FBX_Vertex_Animation &a) {
        take = fbx_shim_take_open(&a, &kind, &frames, &corners, &bytes);
    }
    ~Vertex_Take() { fbx_shim_take_close(take); }
    Vertex_Take(const Vertex_Take &) = delete;
    Vertex_Take &operator=(const Vertex_Take &) = delete;
    std::vector<FBX_Vector> frame(std::uint64_t f) const {
        std::vector<FBX_Vector> out(corners);
        EXPECT_TRUE(fbx_shim_take_sample(take, f, out.data(), corners, position_size)) << "frame " << f;
        return out;
    }
};

// The vertex animation of blend shapes keeps the shapes and their weights, not a frame each: the
// record's frames view is empty and a frame's corner positions are made when they are asked, in
// any order, also after the scene is freed; the corners keep the other attributes of a vertex of
// their control point, and their reach covers every frame.
TEST(FbxImportTest, BlendShapesMakeAFramesVerticesWhenTheyAreAsked) {
    Imported i;
    import_fixture(&i, "shapes.fbx", everything);
    ASSERT_NE(i.scene, nullptr) << i.log.dump();
    EXPECT_TRUE(i.log.has(2, "Keeping 61 frames of vertex animation for mesh \"Morph\" as its blend shapes and their "
                             "weights"))
        << i.log.dump();
    const FBX_Mesh &mesh = model_of(i).meshes.data[0];
    ASSERT_EQ(mesh.vertex_animations.count, 1u);
    const FBX_Vertex_Animation &va = mesh.vertex_animations.data[0];
    EXPECT_EQ(va.frames.count, 0u);
    Vertex_Take t(va);
    ASSERT_NE(t.take, nullptr);
    EXPECT_EQ(t.kind, FBX_Take_Kind::Vertex);
    EXPECT_EQ(t.frames, 61u);
    ASSERT_EQ(t.corners, mesh.indices.count);  // one per triangle corner
    ASSERT_EQ(t.corners, 6u);
    std::vector<std::uint32_t> sources(t.corners);
    ASSERT_TRUE(fbx_shim_take_sources(t.take, sources.data(), t.corners));
    for (std::uint64_t c = 0; c < t.corners; ++c) {
        ASSERT_LT(sources[c], mesh.vertices->positions.count);
        EXPECT_EQ(mesh.vertices->positions.data[sources[c]].v, mesh.vertices->positions.data[mesh.indices.data[c]].v);
    }
    std::vector<FBX_Vector> lo(t.corners), hi(t.corners);
    ASSERT_TRUE(fbx_shim_take_reach(t.take, lo.data(), hi.data(), t.corners));
    for (std::uint64_t c = 0; c < t.corners; ++c) {
        EXPECT_NEAR(lo[c].v[2], 0.0f, 1e-3);
        EXPECT_NEAR(hi[c].v[2], 1.0f, 1e-3);
    }
    fbx_shim_free(i.scene);
    i.scene = nullptr;
    for (std::uint64_t f : {0u, 30u, 60u, 30u, 0u}) {
        const std::vector<FBX_Vector> frame = t.frame(f);
        for (std::uint64_t c = 0; c < t.corners; ++c) {
            EXPECT_NEAR(frame[c].v[2], float(f) / 60.0f, 1e-3) << f;
            EXPECT_EQ(frame[c].v[3], 1.0f);
            for (int x = 0; x < 2; ++x) EXPECT_EQ(frame[c].v[x], lo[c].v[x]) << f;  // only z moves
        }
    }
    // Two threads asking at once get what one gets alone.
    const std::vector<FBX_Vector> at10 = t.frame(10), at50 = t.frame(50);
    std::atomic<int> differ{0};
    const auto ask = [&](std::uint64_t f, const std::vector<FBX_Vector> &want) {
        std::vector<FBX_Vector> got(t.corners);
        for (int k = 0; k < 200; ++k)
            if (!fbx_shim_take_sample(t.take, f + std::uint64_t(k % 2), got.data(), t.corners, position_size) ||
                (k % 2 == 0 && std::memcmp(got.data(), want.data(), got.size() * sizeof(FBX_Vector)) != 0))
                differ.fetch_add(1);
    };
    std::thread other([&] { ask(50, at50); });
    ask(10, at10);
    other.join();
    EXPECT_EQ(differ.load(), 0);
    std::vector<FBX_Vector> out(t.corners);
    EXPECT_FALSE(fbx_shim_take_sample(t.take, 61, out.data(), t.corners, position_size)) << "past the last frame";
    EXPECT_FALSE(fbx_shim_take_sample(t.take, 0, out.data(), t.corners - 1, position_size))
        << "a list of another length";
    EXPECT_FALSE(fbx_shim_take_sample(t.take, 0, out.data(), t.corners, transform_size)) << "transforms of positions";
}

// Constant keys that cycle through `values`, one key a frame for `frames` frames (half a frame
// early: no rounding).
std::vector<Shape_Key> alternating(int frames, std::vector<float> values) {
    std::vector<Shape_Key> keys;
    for (int f = 0; f < frames; ++f) keys.push_back({f == 0 ? 0.0 : f - 0.5, values[std::size_t(f) % values.size()]});
    keys.push_back({199, values[std::size_t(frames - 1) % values.size()]});
    return keys;
}

// Every frame shows its weights, whatever their pattern, played in turn or asked out of order:
// each corner is its point moved by every channel's shape (channel c moves z by c + 1) times the
// channel's weight at the frame. The reach of a corner is what it spans over the frames, a
// cubic curve's overshoot too.
TEST(FbxImportTest, EveryFrameOfABlendShapeShowsItsWeights) {
    const struct {
        const char *name;
        std::vector<std::vector<Shape_Key>> channels;  // keys half a frame early: no rounding
        std::int32_t flags = 0x02;                     // constant keys
        float slope = 0;                               // of a cubic curve's keys, percent per second
    } cases[] = {
        {"three steps", {{{0, 0}, {4.5, 40}, {9.5, 70}, {60.5, 100}, {199, 100}}}},
        {"a second channel's step between them",
         {{{0, 0}, {4.5, 40}, {9.5, 70}, {60.5, 100}, {199, 100}}, {{0, 0}, {29.5, 50}, {199, 50}}}},
        {"no change", {{{0, 50}, {199, 50}}}},
        {"weights that alternate every frame", {alternating(200, {0, 100})}},
        {"two channels whose pairs come back", {alternating(200, {0, 100, 0}), alternating(200, {0, 0, 100})}},
        {"a linear run", {{{0, 0}, {199, 100}}}, 0x04},
        {"a cubic run that overshoots", {{{0, 0}, {199, 100}}}, 0x08, 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Imported i;
        import_bytes(&i, shape_document(c.channels, c.flags, 0, c.slope), everything);
        ASSERT_NE(i.scene, nullptr) << i.log.dump();
        const FBX_Mesh &mesh = model_of(i).meshes.data[0];
        ASSERT_EQ(mesh.vertex_animations.count, 1u);
        Vertex_Take t(mesh.vertex_animations.data[0]);
        ASSERT_NE(t.take, nullptr);
        ASSERT_EQ(t.frames, 200u);
        ASSERT_EQ(t.corners, 3u);
        std::vector<FBX_Vector> lo(3), hi(3);
        ASSERT_TRUE(fbx_shim_take_reach(t.take, lo.data(), hi.data(), 3));
        // The scene's unit scales every position alike: x of point 1 is one file unit.
        const float unit = std::max({lo[0].v[0], lo[1].v[0], lo[2].v[0]});
        ASSERT_GT(unit, 0.0f);
        // The weights at frame f as the keys give them (an independent evaluation of the curve).
        const auto weight = [&](const std::vector<Shape_Key> &keys, double f) {
            if (f <= keys.front().frame) return double(keys.front().percent);
            for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
                if (f >= keys[k + 1].frame) continue;
                const double v0 = keys[k].percent, v1 = keys[k + 1].percent,
                             s = (f - keys[k].frame) / (keys[k + 1].frame - keys[k].frame);
                if (c.flags == 0x02) return v0;
                if (c.flags == 0x04) return v0 + (v1 - v0) * s;
                const double dt = (keys[k + 1].frame - keys[k].frame) / 30, m = c.slope * dt;
                return (2 * s * s * s - 3 * s * s + 1) * v0 + (s * s * s - 2 * s * s + s) * m +
                       (-2 * s * s * s + 3 * s * s) * v1 + (s * s * s - s * s) * m;
            }
            return double(keys.back().percent);
        };
        float low = 1e30f, high = -1e30f;
        std::vector<int> asked(200);
        for (int f = 0; f < 200; ++f) asked[std::size_t(f)] = f;
        asked.insert(asked.end(), {150, 3, 199, 0, 0, 120});
        for (const int f : asked) {
            double z = 0;
            for (std::size_t k = 0; k < c.channels.size(); ++k) z += weight(c.channels[k], f) * 0.01 * double(k + 1);
            const std::vector<FBX_Vector> frame = t.frame(std::uint64_t(f));
            for (std::size_t corner = 0; corner < 3; ++corner) {
                EXPECT_NEAR(frame[corner].v[2] / unit, z, 1e-4) << "frame " << f;
                EXPECT_EQ(frame[corner].v[0], lo[corner].v[0]) << "frame " << f;
                EXPECT_GE(frame[corner].v[2], lo[corner].v[2]) << "frame " << f;
                EXPECT_LE(frame[corner].v[2], hi[corner].v[2]) << "frame " << f;
                low = std::min(low, frame[corner].v[2]);
                high = std::max(high, frame[corner].v[2]);
            }
        }
        // The reach of one channel is what the frames span, to a small part of a frame's step
        // (that of channels whose highs come at other frames holds more).
        for (std::size_t corner = 0; c.channels.size() == 1 && corner < 3; ++corner) {
            EXPECT_NEAR(lo[corner].v[2], low, 2e-3 * unit);
            EXPECT_NEAR(hi[corner].v[2], high, 2e-3 * unit);
        }
        if (c.slope) {
            EXPECT_GT(high / unit, 1.05f) << "the cubic run overshoots its last key";
        }
    }
}

TEST(FbxImportTest, ColoursAndUvsComeWithTheirVertices) {
    Imported i;
    import_fixture(&i, "uv_colors.fbx", everything);
    ASSERT_NE(i.scene, nullptr) << i.log.dump();
    const FBX_Vertices &v = *model_of(i).meshes.data[0].vertices;
    ASSERT_EQ(v.colors.count, v.positions.count);
    ASSERT_EQ(v.uvs[0].count, v.positions.count);
    EXPECT_EQ(v.uvs[1].count, 0u);
    for (std::uint64_t k = 0; k < v.positions.count; ++k) {
        const bool top = v.positions.data[k].v[2] > 0;
        EXPECT_NEAR(v.colors.data[k].v[0], top ? 1.0f : 0.0f, 1e-2) << k;
        EXPECT_NEAR(v.colors.data[k].v[2], top ? 0.0f : 1.0f, 1e-2) << k;
        EXPECT_GE(v.uvs[0].data[k][1], 0.0f);
        EXPECT_LE(v.uvs[0].data[k][1], 1.0f);
    }
}

// --- small documents for cases no tool writes ---

struct Doc_Mesh {
    std::string node;
    std::vector<double> points;
    std::vector<int> polygons;  // last corner of each polygon as ~index
    int uv_sets = 0;
    double visibility = 1;
    std::string parent;  // empty: the root
};

std::vector<unsigned char> document_of(const std::vector<Doc_Mesh> &meshes, bool dangling = false) {
    context::Binary_Writer w;
    w.begin("GlobalSettings");
    w.begin("Properties70");
    for (const auto &[name, value] : {std::pair{"UpAxis", 2}, {"UpAxisSign", 1}, {"FrontAxis", 1},
                                      {"FrontAxisSign", -1}, {"CoordAxis", 0}, {"CoordAxisSign", 1}}) {
        w.begin("P");
        w.add_string(name);
        w.add_string("int");
        w.add_string("Integer");
        w.add_string("");
        w.add_i32(value);
        w.end();
    }
    w.end();
    w.end();
    w.begin("Objects");
    for (std::size_t k = 0; k < meshes.size(); ++k) {
        const Doc_Mesh &m = meshes[k];
        w.begin("Geometry");
        w.add_i64(100 + std::int64_t(k));
        w.add_string(m.node + std::string("\0\1Geometry", 10));
        w.add_string("Mesh");
        w.begin("Vertices");
        w.add_array(std::span<const double>(m.points));
        w.end();
        w.begin("PolygonVertexIndex");
        w.add_array(std::span<const int>(m.polygons));
        w.end();
        for (int j = 0; j < m.uv_sets; ++j) {
            w.begin("LayerElementUV");
            w.add_i32(j);
            w.begin("MappingInformationType");
            w.add_string("ByControlPoint");
            w.end();
            w.begin("ReferenceInformationType");
            w.add_string("Direct");
            w.end();
            std::vector<double> uv(m.points.size() / 3 * 2, 0.25 * j);
            w.begin("UV");
            w.add_array(std::span<const double>(uv));
            w.end();
            w.end();
        }
        w.end();
        w.begin("Model");
        w.add_i64(200 + std::int64_t(k));
        w.add_string(m.node + std::string("\0\1Model", 7));
        w.add_string("Mesh");
        w.begin("Properties70");
        w.begin("P");
        w.add_string("Visibility");
        w.add_string("Visibility");
        w.add_string("");
        w.add_string("A");
        w.add_f64(m.visibility);
        w.end();
        w.end();
        w.end();
    }
    w.end();
    w.begin("Connections");
    auto connect = [&](std::int64_t child, std::int64_t parent) {
        w.begin("C");
        w.add_string("OO");
        w.add_i64(child);
        w.add_i64(parent);
        w.end();
    };
    for (std::size_t k = 0; k < meshes.size(); ++k) {
        std::int64_t parent = 0;
        for (std::size_t p = 0; p < meshes.size(); ++p)
            if (meshes[p].node == meshes[k].parent) parent = 200 + std::int64_t(p);
        connect(200 + std::int64_t(k), parent);
        connect(100 + std::int64_t(k), 200 + std::int64_t(k));
    }
    if (dangling) connect(999, 200);
    w.end();
    return w.finish();
}

// An L-shaped hexagon in the z = 0 plane: concave at (1, 1).
const std::vector<double> l_shape = {0, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0};

TEST(FbxImportTest, PolygonsAreCleanedAndTriangulatedInsideTheirOutline) {
    Imported i;
    import_bytes(&i,
                 document_of({{"L", l_shape, {0, 1, 2, 3, 4, ~5}},
                              {"Broken", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, ~2, 0, ~1, 0, 1, ~7}},
                              {"Hidden", l_shape, {0, 1, 2, 3, 4, ~5}, 0, 0},
                              {"Empty", l_shape, {}},
                              {"Five", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, ~2}, 5}},
                             true),
                 FBX_IMPORT_MESHES | FBX_IMPORT_UVS);
    ASSERT_NE(i.scene, nullptr) << i.log.dump();
    EXPECT_TRUE(i.log.has(1, "connection of 999 to 200 names a missing object and is skipped")) << i.log.dump();
    EXPECT_TRUE(i.log.has(1, "Mesh \"Broken\" contains 2 bad polygon(s). Continuing but ignoring the bad polygons."));
    EXPECT_TRUE(i.log.has(2, "Mesh \"Hidden\" is disabled in the scene. Continuing but mesh is being ignored."));
    EXPECT_TRUE(i.log.has(2, "Mesh \"Empty\" contains no polygons. Continuing but mesh is being ignored."));
    EXPECT_EQ(i.log.count("Mesh \"Five\" has too many UV channels (5), only 4 channels are supported. Continuing but "
                          "ignoring the other channels"),
              1);  // once per mesh, not per corner
    const FBX_Model &model = model_of(i);
    ASSERT_EQ(model.meshes.count, 3u);
    const FBX_Mesh &l = model.meshes.data[0];
    EXPECT_EQ(l.vertices->positions.count, 6u);  // the distinct corners
    ASSERT_EQ(l.indices.count, 12u);            // four triangles
    float area = 0;
    for (std::uint64_t t = 0; t < 4; ++t) {
        const FBX_Vector *p = l.vertices->positions.data;
        const auto &a = p[l.indices.data[3 * t]].v, &b = p[l.indices.data[3 * t + 1]].v, &c = p[l.indices.data[3 * t + 2]].v;
        const float cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        EXPECT_GT(cross, 0.0f) << t;  // same winding as the outline
        area += cross / 2;
        const float cx = (a[0] + b[0] + c[0]) / 3, cy = (a[1] + b[1] + c[1]) / 3;
        EXPECT_FALSE(cx > 1 && cy > 1) << "triangle " << t << " lies in the notch";
    }
    EXPECT_NEAR(area, 3.0f, 1e-5);
    EXPECT_EQ(string_of(model.meshes.data[1].name), "Broken");
    EXPECT_EQ(model.meshes.data[1].indices.count, 3u);
    const FBX_Vertices &five = *model.meshes.data[2].vertices;
    EXPECT_EQ(five.uvs[3].count, 3u);
    EXPECT_NEAR(five.uvs[3].data[0][1], 1.0f - 0.75f, 1e-6);  // v is flipped
}

TEST(FbxImportTest, AMeshJudgedOnItsFirstNodeAndNamesMadeUnique) {
    // Normals generated for a mesh without any.
    Imported i;
    import_bytes(&i, document_of({{"Box (2)", l_shape, {0, 1, 2, 3, 4, ~5}}, {"Box (2)", l_shape, {0, 1, 2, ~3}}}),
                 with_normals);
    ASSERT_NE(i.scene, nullptr) << i.log.dump();
    EXPECT_TRUE(i.log.has(2, "Generating normals for mesh \"Box (2)\""));
    const FBX_Model &model = model_of(i);
    ASSERT_EQ(model.meshes.count, 2u);
    EXPECT_EQ(string_of(model.meshes.data[0].name), "Box [2]");
    EXPECT_EQ(string_of(model.meshes.data[1].name), "Box [2] (1)");
    for (const FBX_Vector &n : span_of(model.meshes.data[0].vertices->normals))
        EXPECT_EQ(n.v, (std::array<float, 4>{0, 0, 1, 0}));
}

// A parent scaled (2, 1, 1) and a child mesh one unit along x turned 90 degrees about z: how
// the child inherits the parent's scale decides its global translation and scale.
TEST(FbxImportTest, InheritTypesComposeTheParentsScaleTheirWay) {
    auto vector_property = [](context::Binary_Writer *w, const char *name, double x, double y, double z) {
        w->begin("P");
        for (const char *s : {name, name, "", "A"}) w->add_string(s);
        for (double v : {x, y, z}) w->add_f64(v);
        w->end();
    };
    const struct {
        int type;
        std::array<float, 3> translation, scale;
    } cases[] = {
        {1, {2, 0, 0}, {1, 2, 1}},  // the product: the parent's x scale shears into the child's y
        {0, {2, 0, 0}, {2, 1, 1}},  // rotation and scale apart
        {2, {1, 0, 0}, {1, 1, 1}},  // the parent's own scale left out
    };
    for (const auto &c : cases) {
        context::Binary_Writer w;
        w.begin("GlobalSettings");
        w.begin("Properties70");
        for (const auto &[name, value] : {std::pair{"UpAxis", 2}, {"FrontAxis", 1}, {"FrontAxisSign", -1}}) {
            w.begin("P");
            for (const char *s : {name, "int", "Integer", ""}) w.add_string(s);
            w.add_i32(value);
            w.end();
        }
        w.begin("P");
        for (const char *s : {"UnitScaleFactor", "double", "Number", ""}) w.add_string(s);
        w.add_f64(100);
        w.end();
        w.end();
        w.end();
        w.begin("Objects");
        w.begin("Model");
        w.add_i64(10);
        w.add_string(std::string("Parent\0\1Model", 13));
        w.add_string("Null");
        w.begin("Properties70");
        vector_property(&w, "Lcl Scaling", 2, 1, 1);
        w.end();
        w.end();
        w.begin("Model");
        w.add_i64(11);
        w.add_string(std::string("Child\0\1Model", 12));
        w.add_string("Mesh");
        w.begin("Properties70");
        vector_property(&w, "Lcl Translation", 1, 0, 0);
        vector_property(&w, "Lcl Rotation", 0, 0, 90);
        w.begin("P");
        for (const char *s : {"InheritType", "enum", "", ""}) w.add_string(s);
        w.add_i32(c.type);
        w.end();
        w.end();
        w.end();
        w.begin("Geometry");
        w.add_i64(12);
        w.add_string(std::string("Child\0\1Geometry", 15));
        w.add_string("Mesh");
        const std::vector<double> points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const std::vector<int> polygon = {0, 1, ~2};
        w.begin("Vertices");
        w.add_array(std::span<const double>(points));
        w.end();
        w.begin("PolygonVertexIndex");
        w.add_array(std::span<const int>(polygon));
        w.end();
        w.end();
        w.end();
        fumo_test::add_fbx_links(&w, std::vector<std::pair<std::int64_t, std::int64_t>>{{10, 0}, {11, 10}, {12, 11}});
        Imported i;
        import_bytes(&i, w.finish(), positions_only);
        ASSERT_NE(i.scene, nullptr) << i.log.dump();
        ASSERT_EQ(model_of(i).meshes.count, 1u);
        const FBX_Transform &t = model_of(i).meshes.data[0].transform;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(t.translation.v[k], c.translation[k], 1e-5) << "inherit type " << c.type;
            EXPECT_NEAR(t.scale.v[k], c.scale[k], 1e-5) << "inherit type " << c.type;
        }
    }
}

// Scenes built to exhaust the importer: a node chain deeper than the walks allow, and a stack
// whose timeline spans more frames than any scene holds. Both fail with a reason, nothing kept.
TEST(FbxImportTest, HostileScenesFailWithAReason) {
    std::vector<Doc_Mesh> chain;
    for (int k = 0; k < 1002; ++k)
        chain.push_back({"n" + std::to_string(k), {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, ~2}, 0, 1,
                         k ? "n" + std::to_string(k - 1) : std::string()});
    Imported deep;
    import_bytes(&deep, document_of(chain), with_normals);
    EXPECT_EQ(deep.scene, nullptr);
    EXPECT_TRUE(deep.log.has(0, "it passes a limit of the FBX reader: the node tree is deeper than 1000 levels"))
        << deep.log.dump();

    Imported long_stack;
    import_bytes(&long_stack, fumo_test::fbx_timeline_document(std::int64_t(1) << 62), everything);
    EXPECT_EQ(long_stack.scene, nullptr);
    ASSERT_FALSE(long_stack.log.lines.empty());
    EXPECT_EQ(long_stack.log.lines.back().text.rfind("its animation \"Long\" spans ", 0), 0u) << long_stack.log.dump();
}

}  // namespace
}  // namespace context_test

namespace context_test {
namespace {

std::vector<unsigned char> timeline_document(std::int64_t frames) { return fumo_test::fbx_timeline_document_of_frames(frames); }

fumo_test::Fbx_Chain chain_of(int bones, int frames, bool skinned) {
    fumo_test::Fbx_Chain c;
    c.bones = bones, c.frames = frames, c.skinned = skinned;
    return c;
}


// A chain of nodes two levels deeper than the scene's walks allow.
std::vector<unsigned char> deep_document() {
    std::vector<Doc_Mesh> chain;
    for (int k = 0; k < 1002; ++k)
        chain.push_back({"n" + std::to_string(k), {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, ~2}, 0, 1,
                         k ? "n" + std::to_string(k - 1) : std::string()});
    return document_of(chain);
}

// A file refused for a reason that is not damage says which, with its figures: the frame limit
// and the span that passes it, or what a bake would need beyond the caller's budget, which is
// asked before anything is allocated. The reason is logged and told to the caller once, and
// nothing is returned.
TEST(FbxImportTest, RefusalsNameTheLimitOrTheMemoryAndItsFigures) {
    const std::string over = FBX_OVER_BUDGET;
    const struct {
        const char *name;
        std::vector<unsigned char> file;
        std::uint64_t limit;                // the caller's budget, bytes
        std::vector<std::string> words;     // in the reason, in order
        std::uint64_t refused_charge;       // the charge asked last, 0 for none
        // With no budget given: the charge refused, counted from the import's last one, by a
        // budget one byte short of it and those before it.
        std::size_t from_end = 0;
    } cases[] = {
        {"a span past the frame limit", timeline_document(1000001), ~std::uint64_t(0),
         {"its animation \"Long\" spans 1000001 frames (", " s at 30 frames per second), more than the 1000000 frames one "
                                                          "animation may span"},
         0},
        // The skeleton keeps its keys, the import's last charge: a budget one byte short of the
        // whole import refuses it.
        {"a skeleton whose keys pass the budget", fumo_test::fbx_chain_document(chain_of(20, 1000, true)), 0,
         {"its animation \"Take\" moves 20 bones over 1000 frames from ", " curves: they need ", " bytes (", "), " + over},
         0},
        // So does a node's (the mesh below an unskinned chain): it composes the chain above it.
        {"a node whose keys pass the budget", fumo_test::fbx_chain_document(chain_of(4, 5000, false)), 0,
         {"the animation \"Take\" of node \"Body\" over 5000 frames from ", " curves: they need ", " bytes (",
          "), " + over},
         0},
        // A blend shape keeps its shapes, its weights' keys and per corner its control point.
        // It is charged before its mesh's copy for its node and the node's take, the import's
        // last charges.
        {"a blend shape whose moves pass the budget", shape_document({{{0, 0}, {299, 100}}}, 0x04, 20), 0,
         {"the vertex animation of mesh \"Morph\" in animation \"Take\" over 300 frames (2166 corners; its blend "
          "shapes, 1, move 400 points): ",
          " bytes (", "), " + over},
         0, 2},
        // The lists a mesh's read builds are charged before they are (every corner a vertex of
        // its own at most), ahead of its node's copy, the import's last charge.
        {"a mesh whose lists pass the budget", shape_document({}, 0x02, 20), 0,
         {"the lists of mesh \"Morph\" (2166 corners) need ", " bytes (", "), " + over},
         0, 1},
        // Every node that holds a mesh holds a copy of its lists: a still mesh under 50 nodes,
        // the last copy (the import's last charge) one byte past the budget.
        {"a mesh whose copies pass the budget", shape_document({}, 0x02, 20, 0, 50), 0,
         {"the copy of mesh \"Morph\" for node \"Morph49\" needs ", " bytes (", "), " + over},
         0, 0},
        // A few kilobytes of deflated zeros that decode to 1.6 MB: the document's arrays and
        // records are charged before they are inflated.
        {"arrays past the budget", fumo_test::fbx_zero_array_document(200000), 1000000,
         {"its arrays and records need ", " bytes), " + over},
         0},
        {"the file's bytes past the budget", fumo_test::fbx_zero_array_document(200000), 1000, {"bytes need ", " bytes), " + over}, 0},
        {"a node tree past its depth", deep_document(), ~std::uint64_t(0),
         {"it passes a limit of the FBX reader: the node tree is deeper than 1000 levels"},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Host_Log host;
        host.limit = c.limit;
        Memory_Stream stream;
        stream.bytes = c.file;
        std::uint64_t last_charge = 0;
        if (c.limit == 0) {
            Host_Log whole;
            kam::FBX_Scene *all = fbx_shim_import(Host_Log::table(), &whole, Memory_Stream::table(), &stream, everything);
            ASSERT_NE(all, nullptr) << whole.log.dump();
            fbx_shim_free(all);
            ASSERT_GT(whole.charge_sizes.size(), c.from_end);
            const std::size_t refused = whole.charge_sizes.size() - 1 - c.from_end;
            for (std::size_t k = 0; k <= refused; ++k) host.limit += whole.charge_sizes[k];
            host.limit -= 1;
            last_charge = whole.charge_sizes[refused];
        }
        kam::FBX_Scene *scene = fbx_shim_import(Host_Log::table(), &host, Memory_Stream::table(), &stream, everything);
        EXPECT_EQ(scene, nullptr);
        fbx_shim_free(scene);
        ASSERT_EQ(host.refusals.size(), 1u) << host.log.dump();
        const std::string &reason = host.refusals[0];
        std::size_t at = 0;
        for (const std::string &w : c.words) {
            const std::size_t found = reason.find(w, at);
            ASSERT_NE(found, std::string::npos) << "\"" << w << "\" in " << reason;
            at = found + w.size();
        }
        EXPECT_TRUE(host.log.has(0, reason)) << host.log.dump();
        EXPECT_EQ(host.log.count("Out of memory"), 0) << host.log.dump();
        if (c.refused_charge || last_charge) {
            EXPECT_EQ(host.charge_sizes.back(), c.refused_charge ? c.refused_charge : last_charge);
        }
    }
    // The limit itself is no refusal.
    Host_Log host;
    Memory_Stream stream;
    stream.bytes = timeline_document(1000000);
    kam::FBX_Scene *scene = fbx_shim_import(Host_Log::table(), &host, Memory_Stream::table(), &stream, everything);
    EXPECT_NE(scene, nullptr) << host.log.dump();
    fbx_shim_free(scene);
    EXPECT_TRUE(host.refusals.empty());
}

// What the file, its document and its scene took is given back when the import ends, whether
// it succeeds or not; only what the scene keeps stays charged (here, without animation, the
// lists of its mesh instances).
TEST(FbxImportTest, TheDocumentsChargeIsGivenBackWhenTheImportEnds) {
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        Host_Log host;
        Memory_Stream stream;
        stream.bytes = read_fixture("cube.fbx");
        if (damaged) stream.bytes.resize(stream.bytes.size() / 2);
        kam::FBX_Scene *scene = fbx_shim_import(Host_Log::table(), &host, Memory_Stream::table(), &stream, positions_only);
        EXPECT_EQ(scene != nullptr, !damaged) << host.log.dump();
        std::uint64_t kept = 0;
        for (const kam::FBX_Model &model : span_of(scene ? scene->models : kam::FBX_View<kam::FBX_Model>{}))
            for (const FBX_Mesh &mesh : span_of(model.meshes))
                kept += mesh.name.count + mesh.label.count + mesh.indices.count * 4 +
                        (mesh.vertices->positions.count + mesh.vertices->normals.count) * sizeof(FBX_Vector);
        EXPECT_EQ(kept == 0, damaged);
        fbx_shim_free(scene);
        EXPECT_GE(host.released, stream.bytes.size()) << "the file's bytes at least";
        EXPECT_EQ(host.charged, kept);
    }
}

// A long blend-shape animation costs what its file stores, whatever the pattern of its weights:
// weights that alternate over 2,000 frames, or that change every frame over 999,999 frames (a
// bake of every frame was gigabytes), charge the shapes, the keys and the corners of the mesh,
// and every frame is still made when it is asked.
TEST(FbxImportTest, ALongBlendShapeAnimationCostsWhatItsFileStores) {
    std::vector<Shape_Key> alternate;
    for (int f = 0; f < 2000; ++f) alternate.push_back({f == 0 ? 0.0 : f - 0.5, f % 2 ? 100.0f : 0.0f});
    const struct {
        const char *name;
        std::vector<Shape_Key> keys;
        std::int32_t flags;
        std::uint64_t frames;
        std::array<float, 3> weights;  // at frames 0, 1 and the last
    } cases[] = {
        // The take ends at its last key, frame 1998.
        {"weights that alternate over 2,000 frames", alternate, 0x02, 1999, {0, 100, 0}},
        {"weights that change every frame over 999,999 frames", {{0, 0}, {999998, 100}}, 0x04, 999999,
         {0, 100.0f / 999998, 100}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Host_Log host;
        Memory_Stream stream;
        stream.bytes = shape_document({c.keys}, c.flags, 40);
        kam::FBX_Scene *scene = fbx_shim_import(Host_Log::table(), &host, Memory_Stream::table(), &stream, everything);
        ASSERT_NE(scene, nullptr) << host.log.dump();
        const FBX_Mesh &mesh = scene->models.data[0].meshes.data[0];
        Vertex_Take t(mesh.vertex_animations.data[0]);
        ASSERT_NE(t.take, nullptr);
        EXPECT_EQ(t.frames, c.frames);
        EXPECT_EQ(t.corners, 6u * 39u * 39u);
        // 1,600 points, 9,126 corners and at most 2,000 keys: some 200 KB, charged with the take.
        EXPECT_LE(host.charged, 400000u);
        EXPECT_GE(host.charged, t.bytes);
        EXPECT_EQ(host.log.count("Out of memory"), 0);
        const std::uint64_t asked[3] = {0, 1, c.frames - 1};
        const std::vector<FBX_Vector> rest = t.frame(0);
        float unit = 0;  // x of the grid's last column is one file unit
        for (const FBX_Vector &p : rest) unit = std::max(unit, p.v[0]);
        ASSERT_GT(unit, 0.0f);
        for (int k = 0; k < 3; ++k) {
            const std::vector<FBX_Vector> frame = t.frame(asked[k]);
            // Frame times accumulate in f32: a millionth frame's is some milliseconds off.
            for (const FBX_Vector &p : frame)
                EXPECT_NEAR(p.v[2] / unit, c.weights[std::size_t(k)] * 0.01f, k < 2 ? 1e-6 : 5e-3) << asked[k];
        }
        fbx_shim_free(scene);
    }
}

// A host that asks the import to stop from inside it, at one moment: when the bridge logs a line
// that starts with `at`, or at the first charge (the file's bytes, before the document is read)
// when `at` is empty.
struct Stop_At {
    Host_Log host;
    std::string at;
    std::size_t lines_before = 0;  // the lines logged when the stop was asked
    std::chrono::steady_clock::time_point asked;

    void ask() {
        if (host.stop.exchange(true)) return;
        lines_before = host.log.lines.size();
        asked = std::chrono::steady_clock::now();
    }
    static const FBX_Log_Table *table() {
        static const FBX_Log_Table t{
            [](void *user, std::int32_t level, const FBX_Log_Location *where, const kam::FBX_String *message) {
                auto *s = static_cast<Stop_At *>(user);
                Host_Log::log_line(&s->host, level, where, message);
                if (!s->at.empty() && std::string_view(message->data, message->count).starts_with(s->at)) s->ask();
            },
            [](void *user) { return Host_Log::stop_requested(&static_cast<Stop_At *>(user)->host); },
            [](void *user, std::uint64_t bytes) {
                auto *s = static_cast<Stop_At *>(user);
                if (s->at.empty()) s->ask();
                return Host_Log::reserve_memory(&s->host, bytes);
            },
            [](void *user, const kam::FBX_String *reason) { Host_Log::refused(&static_cast<Stop_At *>(user)->host, reason); },
            [](void *user, std::uint64_t bytes) { Host_Log::release_memory(&static_cast<Stop_At *>(user)->host, bytes); }};
        return &t;
    }
};

// Every step of a large still mesh's read asks for the stop as it goes: the document's records
// and arrays (inflated a piece at a time), the scene's conversion of them, the triangulation, the
// generated normals and the welded vertices. A stop asked as a step begins ends the import
// before the next step: the bridge's next line is its word that the import stopped, nothing is
// returned and nothing is logged as an error.
TEST(FbxImportTest, AStopAskedAsAMeshReadsStepBeginsEndsTheImportInThatStep) {
    // A grid of 400 x 400 points in quads, without blend shapes or animation.
    const std::vector<unsigned char> file = shape_document({}, 0x04, 400);
    const struct {
        const char *name;
        const char *at;
    } cases[] = {
        {"the document", ""},
        {"the triangulation", "Triangulating mesh \"Morph\""},
        {"the normals", "Generating normals for mesh \"Morph\""},
        {"the welded vertices", "Mesh \"Morph\" has 318402 polygons"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Stop_At stop;
        stop.at = c.at;
        Memory_Stream stream;
        stream.bytes = file;
        kam::FBX_Scene *scene = fbx_shim_import(Stop_At::table(), &stop, Memory_Stream::table(), &stream, everything);
        const auto ended = std::chrono::steady_clock::now();
        EXPECT_EQ(scene, nullptr);
        fbx_shim_free(scene);
        const std::vector<Log_Line> &lines = stop.host.log.lines;
        ASSERT_TRUE(stop.host.stop.load()) << "the moment never came\n" << stop.host.log.dump();
        ASSERT_LT(stop.lines_before, lines.size()) << stop.host.log.dump();
        EXPECT_EQ(lines[stop.lines_before].text, "Import stopped") << stop.host.log.dump();
        EXPECT_LT(std::chrono::duration<double>(ended - stop.asked).count(), 1.0);
        for (const Log_Line &l : lines) EXPECT_NE(l.level, 0) << l.text;
        EXPECT_EQ(stop.host.charged, 0u) << "what the read took is given back";
    }
}

// Geometry 100 "Pole" of `points` and the triangles `corners`, with a UV of `uvs` per corner, and
// its node, Model 200: objects of the Objects section, which the caller links.
void add_pole(context::Binary_Writer *w, const std::vector<double> &points, const std::vector<std::int32_t> &corners,
              const std::vector<double> &uvs) {
    fumo_test::begin_fbx_object(w, "Geometry", 100, "Pole", "Mesh");
    fumo_test::add_fbx_array_child(w, "Vertices", points);
    fumo_test::add_fbx_array_child(w, "PolygonVertexIndex", corners);
    w->begin("LayerElementUV");
    w->add_i32(0);
    w->begin("MappingInformationType");
    w->add_string("ByPolygonVertex");
    w->end();
    w->begin("ReferenceInformationType");
    w->add_string("Direct");
    w->end();
    fumo_test::add_fbx_array_child(w, "UV", uvs);
    w->end();
    w->end();
    fumo_test::begin_fbx_object(w, "Model", 200, "Pole", "Mesh");
    w->end();
}

// A skin's influences are those of the control points, each keeping its four greatest (of equal
// weights, the later ones) in the order they came, then weighed to sum to one; every vertex of a
// control point has them. One control point listed many times by the clusters and carrying many
// vertices costs the entries plus the vertices, where each entry had gone to every vertex and
// the vertices' lists had been cut down one smallest at a time (200,000 entries on 40,000
// vertices: eight billion).
TEST(FbxImportTest, SkinInfluencesAreGatheredPerControlPoint) {
    constexpr int triangles = 20000, joints = 3, entries = 200000;
    context::Binary_Writer w;
    w.begin("Objects");
    std::vector<std::int32_t> corners;
    std::vector<double> uvs;
    for (int t = 0; t < triangles; ++t) {
        corners.insert(corners.end(), {0, 1, ~2});
        uvs.insert(uvs.end(), {double(t), 0, 0, 0, 0, 0});  // point 0's corners each a vertex of their own
    }
    add_pole(&w, {0, 0, 0, 1, 0, 0, 0, 1, 0}, corners, uvs);
    fumo_test::begin_fbx_object(&w, "Deformer", 300, "Skin", "Skin");
    w.end();
    // Joint 0 gives point 0 the weights 0.5, 0.2, 0.2, 0.9, 0.2, then 0.1 many times, and point
    // 1 one weight of 1; joint 1 gives point 0 the weight 0.2 once more; joint 2 gives point 2
    // its only weight, 3 (weighed to one).
    std::vector<std::int32_t> indexes[joints];
    std::vector<double> weights[joints];
    for (const double x : {0.5, 0.2, 0.2, 0.9, 0.2}) indexes[0].push_back(0), weights[0].push_back(x);
    for (int k = 0; k < entries; ++k) indexes[0].push_back(0), weights[0].push_back(0.1);
    indexes[0].push_back(1), weights[0].push_back(1);
    indexes[1].push_back(0), weights[1].push_back(0.2);
    indexes[2].push_back(2), weights[2].push_back(3);
    const std::vector<double> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int j = 0; j < joints; ++j) {
        fumo_test::begin_fbx_object(&w, "Model", 400 + j, "Joint" + std::to_string(j), "LimbNode");
        w.end();
        fumo_test::begin_fbx_object(&w, "Deformer", 500 + j, "Joint" + std::to_string(j), "Cluster");
        fumo_test::add_fbx_array_child(&w, "Indexes", indexes[j]);
        fumo_test::add_fbx_array_child(&w, "Weights", weights[j]);
        fumo_test::add_fbx_array_child(&w, "Transform", identity);
        fumo_test::add_fbx_array_child(&w, "TransformLink", identity);
        w.end();
    }
    w.end();
    std::vector<std::pair<std::int64_t, std::int64_t>> links{{200, 0}, {100, 200}, {300, 100}};
    for (int j = 0; j < joints; ++j) links.insert(links.end(), {{400 + j, 0}, {500 + j, 300}, {400 + j, 500 + j}});
    fumo_test::add_fbx_links(&w, links);
    Host_Log host;
    Memory_Stream stream;
    stream.bytes = w.finish();
    kam::FBX_Scene *scene = fbx_shim_import(Host_Log::table(), &host, Memory_Stream::table(), &stream,
                                            FBX_IMPORT_MESHES | FBX_IMPORT_UVS);
    ASSERT_NE(scene, nullptr) << host.log.dump();
    EXPECT_TRUE(host.log.has(1, "Too many skinning influences (" + std::to_string(entries + 6) +
                                    ") per control point in mesh \"Pole\". Continuing but influences have been reduced "
                                    "to a maximum of 4 per control point."))
        << host.log.dump();
    const FBX_Mesh &mesh = scene->models.data[0].meshes.data[0];
    ASSERT_EQ(mesh.skinned, 1u);
    const FBX_Vertices &v = *mesh.vertices;
    ASSERT_EQ(v.positions.count, std::uint64_t(triangles + 2));
    // Point 0 keeps 0.5, 0.9, 0.2 (joint 0's last) and 0.2 (joint 1's), in that order.
    const float sum = 0.5f + 0.9f + 0.2f + 0.2f, inv = float(1.0 / double(sum));
    const std::array<std::int32_t, 4> bones0{0, 0, 0, 1};
    const std::array<float, 4> weights0{0.5f * inv, 0.9f * inv, 0.2f * inv, 0.2f * inv};
    int point0 = 0, wrong = 0;
    for (std::uint64_t c = 0; c < mesh.indices.count; ++c) {
        const std::uint32_t k = mesh.indices.data[c];
        const std::array<std::int32_t, 4> &b = v.bone_indices.data[k];
        const std::array<float, 4> &x = v.bone_weights.data[k];
        if (c % 3 == 0) {
            ++point0;
            wrong += b != bones0 || x != weights0;
        } else if (c % 3 == 1) {
            wrong += b != std::array<std::int32_t, 4>{0, 0, 0, 0} || x != std::array<float, 4>{1, 0, 0, 0};
        } else {
            wrong += b != std::array<std::int32_t, 4>{2, 0, 0, 0} || x != std::array<float, 4>{1, 0, 0, 0};
        }
    }
    EXPECT_EQ(point0, triangles);
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(host.stop_asks.load(), 4 * (entries + 3 * triangles) / 4096 + 200) << "the stop is asked per piece of work";
    fbx_shim_free(scene);
}

// Clusters whose joints hang below one deep chain of nodes that are neither skeleton nor null
// (2,000 joints below 990 such levels, below a skeleton joint at the top, and 500 more below a
// null at the chain's foot): each joint's bone takes the top joint's bone as its parent, or none
// past the null, with the chain walked once for them all where each joint had walked it (two
// million steps): the work counted toward the stop follows the nodes.
TEST(FbxImportTest, ClustersBelowADeepChainWalkItOnce) {
    constexpr int levels = 990, joints = 2000, past_null = 500;
    constexpr std::int64_t top = 1000, chain = 3000, null_node = 9000, leaf = 10000, cluster = 20000;
    context::Binary_Writer w;
    w.begin("Objects");
    add_pole(&w, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, ~2}, {0, 0, 0, 0, 0, 0});
    fumo_test::begin_fbx_object(&w, "Deformer", 300, "Skin", "Skin");
    w.end();
    std::vector<std::pair<std::int64_t, std::int64_t>> links{{200, 0}, {100, 200}, {300, 100}};
    const std::vector<double> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A joint: its model, a skeleton attribute, and its cluster giving control point n mod 3 a weight.
    int clusters = 0;
    const auto add_joint = [&](std::int64_t id, std::int64_t parent, const char *attribute) {
        fumo_test::begin_fbx_object(&w, "Model", id, "J" + std::to_string(id), "LimbNode");
        w.end();
        fumo_test::begin_fbx_object(&w, "NodeAttribute", id + 100000, "J" + std::to_string(id), attribute);
        w.end();
        fumo_test::begin_fbx_object(&w, "Deformer", cluster + clusters, "C" + std::to_string(id), "Cluster");
        fumo_test::add_fbx_array_child(&w, "Indexes", std::vector<std::int32_t>{clusters % 3});
        fumo_test::add_fbx_array_child(&w, "Weights", std::vector<double>{1});
        fumo_test::add_fbx_array_child(&w, "Transform", identity);
        fumo_test::add_fbx_array_child(&w, "TransformLink", identity);
        w.end();
        links.insert(links.end(), {{id, parent}, {id + 100000, id}, {cluster + clusters, 300}, {id, cluster + clusters}});
        ++clusters;
    };
    add_joint(top, 0, "LimbNode");
    for (int k = 0; k < levels; ++k) {
        fumo_test::begin_fbx_object(&w, "Model", chain + k, "L" + std::to_string(k), "Null");
        w.end();
        links.push_back({chain + k, k ? chain + k - 1 : top});
    }
    const std::int64_t foot = chain + levels - 1;
    fumo_test::begin_fbx_object(&w, "Model", null_node, "Stop", "Null");
    w.end();
    fumo_test::begin_fbx_object(&w, "NodeAttribute", null_node + 100000, "Stop", "Null");
    w.end();
    links.insert(links.end(), {{null_node, foot}, {null_node + 100000, null_node}});
    for (int j = 0; j < joints + past_null; ++j) add_joint(leaf + j, j < joints ? foot : null_node, "LimbNode");
    w.end();
    fumo_test::add_fbx_links(&w, links);
    Host_Log host;
    Memory_Stream stream;
    stream.bytes = w.finish();
    kam::FBX_Scene *scene =
        fbx_shim_import(Host_Log::table(), &host, Memory_Stream::table(), &stream, FBX_IMPORT_MESHES);
    ASSERT_NE(scene, nullptr) << host.log.dump();
    const FBX_Skeleton *sk = scene->models.data[0].skeleton;
    ASSERT_NE(sk, nullptr);
    ASSERT_EQ(sk->bones.count, std::uint64_t(1 + joints + past_null));
    EXPECT_EQ(sk->bones.data[0].parent, -1);
    int wrong = 0;
    for (int j = 1; j <= joints + past_null; ++j) wrong += sk->bones.data[j].parent != (j <= joints ? 0 : -1);
    EXPECT_EQ(wrong, 0);
    // The file's objects, links and array entries, and the walk's nodes, are some 100,000 items.
    EXPECT_LT(host.stop_asks.load(), 60) << "the stop is asked per piece of work";
    fbx_shim_free(scene);
}

// A control point that carries many vertices welds them by their attributes in one pass, as a
// short list does by walking it: 40,000 triangles whose corners all lie on one control point (a
// pole of a sphere is the same pattern, one corner a polygon), each corner with a UV that is its
// own, that comes back, or that is -0, 0 or not a number (-0 welds with 0, a NaN with nothing).
// The work counted toward the stop follows the corners, where every corner's weld had tried
// every vertex made before it (the file's 120,000 corners: some 7 billion tries).
TEST(FbxImportTest, AControlPointOfManyVerticesWeldsThemInOnePass) {
    constexpr int triangles = 40000, corners_count = 3 * triangles;
    const struct {
        const char *name;
        std::function<double(int)> u;  // of corner c
        std::function<int(int)> vertex;  // the vertex corner c welds to, as the first corner of its UV
        int vertices;
    } cases[] = {
        {"every corner a UV of its own", [](int c) { return double(c); }, [](int c) { return c; }, corners_count},
        {"UVs that come back", [](int c) { return double(c % 1000); }, [](int c) { return c % 1000; }, 1000},
        {"-0, 0 and not a number",
         [](int c) { return c % 7 == 3 ? std::nan("") : c % 2 ? -0.0 : 0.0; },
         [](int c) { return c % 7 == 3 ? -1 : 0; }, 1 + (corners_count + 3) / 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        context::Binary_Writer w;
        w.begin("Objects");
        std::vector<std::int32_t> corners;
        std::vector<double> uvs;
        for (int t = 0; t < triangles; ++t) {
            corners.insert(corners.end(), {0, 0, ~0});
            for (int k = 0; k < 3; ++k) uvs.insert(uvs.end(), {c.u(3 * t + k), 0});
        }
        add_pole(&w, {0, 0, 0}, corners, uvs);
        w.end();
        fumo_test::add_fbx_links(&w, std::vector<std::pair<std::int64_t, std::int64_t>>{{200, 0}, {100, 200}});
        Host_Log count;
        Memory_Stream stream;
        stream.bytes = w.finish();
        kam::FBX_Scene *scene = fbx_shim_import(Host_Log::table(), &count, Memory_Stream::table(), &stream,
                                                FBX_IMPORT_MESHES | FBX_IMPORT_UVS);
        ASSERT_NE(scene, nullptr) << count.log.dump();
        const FBX_Mesh &mesh = scene->models.data[0].meshes.data[0];
        ASSERT_EQ(mesh.indices.count, std::uint64_t(corners_count));
        EXPECT_EQ(mesh.vertices->positions.count, std::uint64_t(c.vertices));
        // A corner welds to the vertex made at the first corner of its UV; a NaN's makes its own.
        std::vector<std::uint32_t> made_at(corners_count, ~0u);
        int wrong = 0;
        for (int k = 0; k < corners_count; ++k) {
            const std::uint32_t v = mesh.indices.data[k];
            if (made_at[v] == ~0u) made_at[v] = std::uint32_t(k);
            const int first = c.vertex(k) < 0 ? k : c.vertex(k);
            wrong += made_at[v] != std::uint32_t(first);
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_LT(count.stop_asks.load(), 4 * corners_count / 4096 + 200) << "the stop is asked per piece of work";
        fbx_shim_free(scene);
    }
}

}  // namespace
}  // namespace context_test
