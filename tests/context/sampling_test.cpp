// Sampled global transforms: the frame-by-frame sampler against the node-by-node evaluation
// (global_transform walks every ancestor at every time) over chains built in memory, and the
// work a frame costs; the stop question of the bridge's log table ends a long bake.
#include "bridge_fixture.h"

#include "context/context_internal.h"
#include "context/fbx_scene.h"
#include "support/fbx_chain_document.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace context_test {
namespace {

using context::i64;
using context::u64;
using context::usize;

std::unique_ptr<context::Scene> chain_scene(const fumo_test::Fbx_Chain &chain) {
    const std::vector<unsigned char> bytes = fumo_test::fbx_chain_document(chain);
    context::Document document;
    std::string reason;
    std::vector<std::string> warnings;
    auto scene = std::make_unique<context::Scene>();
    if (!context::read_document(bytes, &document, &reason) ||
        !context::load_scene(std::move(document), scene.get(), &reason, &warnings)) {
        ADD_FAILURE() << reason;
        return nullptr;
    }
    context::set_current_stack(scene.get(), 0);
    return scene;
}

std::vector<const context::Object *> joints(const context::Scene &scene, int count) {
    std::vector<const context::Object *> out(usize(count), nullptr);
    for (const auto &o : scene.objects)
        if (o->kind == "Model" && o->name.starts_with("Joint")) out[usize(std::stoi(o->name.substr(5)))] = o.get();
    return out;
}

TEST(FbxSamplingTest, FramesEqualTheNodeByNodeEvaluationAndCostOneCompositionPerMovingJoint) {
    using Chain = fumo_test::Fbx_Chain;
    auto with = [](auto change) {
        Chain c;
        change(&c);
        return c;
    };
    const struct {
        const char *name;
        Chain chain;
    } cases[] = {
        {"rotation, linear keys", with([](Chain *c) { c->bones = 8; c->frames = 31; })},
        {"cubic keys, offsets, pre-rotation, pivot, ZXY order", with([](Chain *c) {
             c->bones = 12, c->frames = 61, c->keys = 7, c->cubic = true;
             c->offset = {1, 2, 0.5}, c->pre_rotation = {10, 20, 30}, c->rotation_pivot = {0.5, 0, 0};
             c->rotation_order = 4;
         })},
        {"translation, rotation and scaling, rotations and scales apart", with([](Chain *c) {
             c->bones = 5, c->frames = 40, c->keys = 5, c->inherit_type = 0;
             c->animated = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
         })},
        {"scaling without the parent's own", with([](Chain *c) {
             c->bones = 6, c->frames = 25, c->keys = 4, c->cubic = true, c->inherit_type = 2;
             c->animated = {"Lcl Rotation", "Lcl Scaling"};
         })},
        {"a still upper chain", with([](Chain *c) { c->bones = 20, c->frames = 30, c->keys = 3, c->animated_from = 15; })},
    };
    const i64 ticks_per_frame = context::ticks_per_second / 30;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto scene = chain_scene(c.chain);
        ASSERT_NE(scene, nullptr);
        const std::vector<const context::Object *> nodes = joints(*scene, c.chain.bones);
        for (const context::Object *n : nodes) ASSERT_NE(n, nullptr);
        // Every frame in order, then times that go back (the cursors search again), one before
        // the first key and one past the last.
        std::vector<i64> times;
        for (int f = 0; f < c.chain.frames; ++f) times.push_back(f * ticks_per_frame);
        for (i64 f : {i64(3), i64(c.chain.frames / 2), i64(1), i64(-5), i64(c.chain.frames + 9)})
            times.push_back(f * ticks_per_frame + ticks_per_frame / 3);
        context::Transform_Sampler sampler;
        context::begin_transform_sampler(&sampler, *scene, nodes);
        for (const i64 t : times) {
            context::sample_transforms(&sampler, t);
            for (usize b = 0; b < nodes.size(); ++b)
                ASSERT_EQ(context::sampled_global(sampler, b), context::global_transform(*scene, *nodes[b], t))
                    << "joint " << b << " at " << t;
        }
        // The first time composes every joint, each later one the joints that move: frames
        // times joints, never times the chain's depth.
        const u64 moving = u64(c.chain.bones - c.chain.animated_from);
        EXPECT_EQ(sampler.compositions, u64(c.chain.bones) + (times.size() - 1) * moving);
        EXPECT_EQ(sampler.curve_evaluations, times.size() * moving * c.chain.animated.size() * 3);
    }
}

// Every animation record keeps its keys and samples a frame when it is asked: a skeleton's (all
// its joints a frame), a mesh node's (below a chain: it composes the chain above it) and a
// camera's (its transform and its field of view). Each frame equals what the node-by-node
// evaluation gives at the frame's time, in any order of asking, also after the scene is freed;
// and a long take costs its keys, not its frames times what moves (a chain of 200 joints over
// 300,000 frames held 2.9 GB of baked joint frames, a node below it 14 MB).
TEST(FbxSamplingTest, EveryTakeIsSampledFromTheKeysWhenAsked) {
    enum class Kind { Skeleton, Node, Camera };
    auto chain = [](int bones, int frames, int keys, bool cubic, bool skinned) {
        fumo_test::Fbx_Chain c;
        c.bones = bones, c.frames = frames, c.keys = keys, c.cubic = cubic, c.offset = {0.5, 0, 1};
        c.skinned = skinned;
        return c;
    };
    auto with_camera = [](fumo_test::Fbx_Chain c) {
        c.camera = true;
        return c;
    };
    const struct {
        const char *name;
        Kind kind;
        std::vector<unsigned char> file;
        std::vector<int> asked;  // frames, in the order asked
        std::uint64_t most;      // bytes the import may charge
    } cases[] = {
        {"a skeleton's short take, every frame in turn and some again", Kind::Skeleton,
         fumo_test::fbx_chain_document(chain(10, 45, 6, true, true)), {0, 1, 2, 11, 22, 33, 44, 43, 5, 0, 44}, 4u << 20},
        {"a skeleton's long take of a long chain", Kind::Skeleton,
         fumo_test::fbx_chain_document(chain(200, 300000, 2, false, true)),
         {0, 1, 150000, 299999, 4096, 4095, 4096, 4097, 77777, 0}, 16u << 20},
        {"a node below a short chain", Kind::Node, fumo_test::fbx_chain_document(chain(10, 45, 6, true, false)),
         {0, 1, 1, 2, 11, 22, 33, 44, 43, 5, 0, 44}, 4u << 20},
        {"a node below a long chain over a long take", Kind::Node,
         fumo_test::fbx_chain_document(chain(200, 300000, 2, false, false)),
         {0, 1, 2, 2, 3, 150000, 299999, 4096, 4095, 4096, 4097, 77777, 0}, 16u << 20},
        {"a camera below a short chain", Kind::Camera, fumo_test::fbx_chain_document(with_camera(chain(10, 45, 6, true, false))),
         {0, 1, 1, 2, 30, 44, 43, 7, 0}, 4u << 20},
        {"a camera below a long chain over a long take", Kind::Camera,
         fumo_test::fbx_chain_document(with_camera(chain(200, 300000, 2, false, false))),
         {0, 1, 2, 2, 150000, 299999, 4096, 4095, 77777, 0}, 16u << 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Host_Log host;
        Memory_Stream stream;
        stream.bytes = c.file;
        kam::FBX_Scene *scene = fbx_shim_import(Host_Log::table(), &host, Memory_Stream::table(), &stream,
                                                kam::FBX_IMPORT_MESHES | kam::FBX_IMPORT_ANIMATIONS |
                                                    kam::FBX_IMPORT_CAMERAS);
        ASSERT_NE(scene, nullptr) << host.log.dump();
        EXPECT_LE(host.charged, c.most);  // what stays with the scene
        kam::FBX_View<kam::FBX_Keyframe_Animation> records;
        switch (c.kind) {
        case Kind::Skeleton:
            ASSERT_NE(scene->models.data[0].skeleton, nullptr);
            records = scene->models.data[0].skeleton->animations;
            break;
        case Kind::Node:
            ASSERT_EQ(scene->models.data[0].meshes.count, 1u);
            records = scene->models.data[0].meshes.data[0].keyframe_animations;
            break;
        case Kind::Camera:
            ASSERT_EQ(scene->cameras.count, 1u);
            records = scene->cameras.data[0].animations;
            break;
        }
        ASSERT_EQ(records.count, 1u);
        EXPECT_EQ(records.data[0].frames.count, 0u);  // nothing baked
        std::uint64_t frames = 0, width = 0, bytes = 0;
        kam::FBX_Take_Kind kind = kam::FBX_Take_Kind::Vertex;
        FBX_Take *take = fbx_shim_take_open(&records.data[0], &kind, &frames, &width, &bytes);
        ASSERT_NE(take, nullptr);
        EXPECT_EQ(kind, c.kind == Kind::Skeleton ? kam::FBX_Take_Kind::Skeletal : kam::FBX_Take_Kind::Keyframe);
        EXPECT_LE(bytes, c.most);
        // The handle outlives its scene; a record of no scene has no take.
        const kam::FBX_Keyframe_Animation record = records.data[0];
        fbx_shim_free(scene);
        EXPECT_EQ(fbx_shim_take_open(&record, nullptr, nullptr, nullptr, nullptr), nullptr);

        // The reference: the document's own nodes, evaluated one by one at each frame's time.
        context::Document document;
        std::string reason;
        std::vector<std::string> warnings;
        context::Scene reference;
        ASSERT_TRUE(context::read_document(c.file, &document, &reason) &&
                    context::load_scene(std::move(document), &reference, &reason, &warnings))
            << reason;
        context::set_current_stack(&reference, 0);
        std::vector<const context::Object *> nodes;
        const context::Object *camera = nullptr;
        for (const auto &o : reference.objects) {
            if (o->kind != "Model") continue;
            if (c.kind == Kind::Skeleton && o->name.starts_with("Joint")) {
                const usize j = usize(std::stoi(o->name.substr(5)));
                if (nodes.size() <= j) nodes.resize(j + 1);
                nodes[j] = o.get();
            }
            if ((c.kind == Kind::Node && o->name == "Body") || (c.kind == Kind::Camera && o->name == "Camera"))
                nodes = {o.get()};
        }
        for (const context::Object *n : nodes) ASSERT_NE(n, nullptr);
        ASSERT_FALSE(nodes.empty());
        if (c.kind == Kind::Camera) {
            ASSERT_EQ(nodes[0]->attributes.size(), 1u);
            camera = nodes[0]->attributes[0];
        }
        EXPECT_EQ(width, c.kind == Kind::Skeleton ? nodes.size() : c.kind == Kind::Node ? 1u : 2u);
        const double unit = float(reference.settings.unit_scale / 100.0);
        kam::FBX_Animation stack;
        stack.frame_rate = 30, stack.frame_count = std::uint32_t(frames);
        // Frame times accumulate in f32 from the stack's start, one step of 1 / rate a frame.
        std::vector<float> times(frames);
        for (float t = stack.time_range.beg, step = 1.0f / stack.frame_rate; float &at : times) {
            at = t;
            t += step;
        }
        std::vector<kam::FBX_Transform> out(width);
        for (const int m : c.asked) {
            ASSERT_TRUE(fbx_shim_take_sample(take, std::uint64_t(m), out.data(), width, transform_size)) << m;
            // A node's and a camera's times keep to the stack's span, as their bake did.
            const std::int64_t t = c.kind == Kind::Skeleton ? context::ticks_of(double(times[usize(m)]))
                                                            : context::clamped_ticks(reference, times[usize(m)]);
            for (usize b = 0; b < nodes.size(); b += nodes.size() > 20 ? 37 : 1) {
                const context::Mat4 g = context::global_transform(reference, *nodes[b], t);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(out[b].translation.v[k], g[12 + k] * unit, 1e-4) << b << " at " << m;
            }
            if (camera) {
                // Its field of view at the frame's time: the lens runs from 20 mm to 80 mm over
                // the take, on 36 mm film.
                const double focal =
                    20 + 60 * double(t) / double(std::int64_t(frames - 1) * (context::ticks_per_second / 30));
                EXPECT_NEAR(out[1].translation.v[0], 2 * std::atan(18 / focal) * 180 / M_PI, 1e-3) << m;
            }
        }
        EXPECT_FALSE(fbx_shim_take_sample(take, frames, out.data(), width, transform_size));  // past the last frame
        EXPECT_FALSE(fbx_shim_take_sample(take, 0, out.data(), width + 1, transform_size));   // the wrong width
        EXPECT_FALSE(fbx_shim_take_sample(take, 0, out.data(), width, position_size));    // positions of transforms
        // What only a vertex take has, a keyframe or skeletal one refuses.
        std::vector<std::uint32_t> sources(width);
        std::vector<kam::FBX_Vector> lo(width), hi(width);
        EXPECT_FALSE(fbx_shim_take_sources(take, sources.data(), width));
        EXPECT_FALSE(fbx_shim_take_reach(take, lo.data(), hi.data(), width));
        // Two threads asking at once, one forward and one back, get what one asking alone gets.
        const std::vector<int> &asked = c.asked;
        std::vector<std::vector<kam::FBX_Transform>> alone;
        for (const int m : asked) {
            ASSERT_TRUE(fbx_shim_take_sample(take, std::uint64_t(m), out.data(), width, transform_size));
            alone.push_back(out);
        }
        auto ask = [&](bool back, int *wrong) {
            std::vector<kam::FBX_Transform> mine(width);
            for (int round = 0; round < 20; ++round)
                for (usize k = 0; k < asked.size(); ++k) {
                    const usize i = back ? asked.size() - 1 - k : k;
                    if (!fbx_shim_take_sample(take, std::uint64_t(asked[i]), mine.data(), width, transform_size) ||
                        std::memcmp(mine.data(), alone[i].data(), width * sizeof(kam::FBX_Transform)) != 0)
                        ++*wrong;
                }
        };
        int wrong_forward = 0, wrong_back = 0;
        std::thread other(ask, true, &wrong_back);
        ask(false, &wrong_forward);
        other.join();
        EXPECT_EQ(wrong_forward + wrong_back, 0);
        fbx_shim_take_close(take);
    }
}

struct Stop_After {
    Log_Capture log;
    int asked = 0, stop_at = 0;
    static bool stop_requested(void *user) {
        auto *s = static_cast<Stop_After *>(user);
        return ++s->asked > s->stop_at;
    }
    static const FBX_Log_Table *table() {
        static const FBX_Log_Table t{[](void *user, std::int32_t level, const FBX_Log_Location *at,
                                        const kam::FBX_String *message) {
                                         Log_Capture::log(&static_cast<Stop_After *>(user)->log, level, at, message);
                                     },
                                     stop_requested};
        return &t;
    }
};

// A stop is seen where it is asked, in any phase of an import (the document, the mesh, its
// blend shapes and their take): asked to stop at its n-th question, the import asks no more and
// ends with nothing returned and no error, the caller having asked for it.
TEST(FbxSamplingTest, AStopAskedAtAnyQuestionEndsTheImportThere) {
    Memory_Stream stream;
    stream.bytes = shape_document({{{0, 0}, {99999, 100}}, {{0, 100}, {99999, 0}}}, 0x04, 200);
    Stop_After whole;
    whole.stop_at = 1 << 30;
    kam::FBX_Scene *all = fbx_shim_import(Stop_After::table(), &whole, Memory_Stream::table(), &stream,
                                          kam::FBX_IMPORT_MESHES | kam::FBX_IMPORT_ANIMATIONS);
    ASSERT_NE(all, nullptr) << whole.log.dump();
    fbx_shim_free(all);
    ASSERT_GT(whole.asked, 20);
    for (const int at : {0, 1, whole.asked / 4, whole.asked / 2, whole.asked - 2, whole.asked - 1}) {
        SCOPED_TRACE(at);
        Stop_After stop;
        stop.stop_at = at;
        kam::FBX_Scene *scene = fbx_shim_import(Stop_After::table(), &stop, Memory_Stream::table(), &stream,
                                                kam::FBX_IMPORT_MESHES | kam::FBX_IMPORT_ANIMATIONS);
        EXPECT_EQ(scene, nullptr);
        fbx_shim_free(scene);
        EXPECT_EQ(stop.asked, at + 1);
        EXPECT_TRUE(stop.log.has(2, "Import stopped")) << stop.log.dump();
        for (const Log_Line &l : stop.log.lines) EXPECT_NE(l.level, 0) << l.text;
    }
}

}  // namespace
}  // namespace context_test
