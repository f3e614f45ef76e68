// bench-deps: context fumo_test_support
// The FBX bridge's skeletal animation: skinned joint chains (support/fbx_chain_document.h)
// imported with their animation and every frame of the take asked for in turn, 200 joints over
// 1,000 frames and 60 joints over 10,000, and a 6-joint chain over 999,999 frames (the shape of
// the skinned fixture asked for that many). Each beside
// its floor: the same frames x joints of bare products of 4 x 4 double matrices (one per joint
// and frame, parent times local, as a bake composes them). Counters: joint-frames per second.
// Then stretched takes (two keys a curve, a long take), of the skeleton and of a mesh below the
// chain, and blend-shape weights that alternate.
#include "context/context.h"
#include "support/fbx_chain_document.h"
#include "support/fbx_shape_document.h"
#include "load_average.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace {

struct Memory {
    std::vector<unsigned char> bytes;
};
std::uint64_t read_at(void *u, void *b, std::uint64_t n, std::uint64_t at) {
    auto *m = static_cast<Memory *>(u);
    if (at >= m->bytes.size()) return 0;
    n = std::min<std::uint64_t>(n, m->bytes.size() - at);
    std::memcpy(b, m->bytes.data() + at, n);
    return n;
}
std::uint64_t write_at(void *, const void *, std::uint64_t, std::uint64_t) { return 0; }
std::uint64_t size_of(void *u) { return static_cast<Memory *>(u)->bytes.size(); }
const FBX_Stream_Table streams{read_at, write_at, size_of};

// The chain's document, made once per shape: `keys` keys a curve, cubic or linear; unskinned,
// the mesh hangs below the last joint.
Memory &chain_file(int bones, int frames, int keys = 8, bool cubic = true, bool skinned = true) {
    static std::map<std::tuple<int, int, int, bool, bool>, Memory> files;
    Memory &m = files[{bones, frames, keys, cubic, skinned}];
    if (m.bytes.empty()) {
        fumo_test::Fbx_Chain chain;
        chain.bones = bones;
        chain.frames = frames;
        chain.keys = keys;
        chain.cubic = cubic;
        chain.skinned = skinned;
        m.bytes = fumo_test::fbx_chain_document(chain);
    }
    return m;
}

// Imports the chain file once an iteration and, with `every_frame`, asks for each frame of its
// skeleton's take (unskinned: of the mesh's own take, which composes the chain above it) in turn
// (what playing the take through costs, the bake of before); an import without that take ends
// the benchmark with an error.
void import_chain_each_iteration(benchmark::State &state, Memory *file, int bones, int frames, bool every_frame,
                                 bool skinned = true) {
    const std::uint64_t wanted = skinned ? std::uint64_t(bones) : 1;
    std::vector<kam::FBX_Transform> out(static_cast<std::size_t>(wanted));
    for (auto _ : state) {
        kam::FBX_Scene *scene = fbx_shim_import(nullptr, nullptr, &streams, file,
                                                kam::FBX_IMPORT_MESHES | kam::FBX_IMPORT_ANIMATIONS);
        const kam::FBX_Keyframe_Animation *record = nullptr;
        if (scene && skinned && scene->models.data[0].skeleton)
            record = &scene->models.data[0].skeleton->animations.data[0];
        if (scene && !skinned && scene->models.data[0].meshes.count == 1)
            record = &scene->models.data[0].meshes.data[0].keyframe_animations.data[0];
        std::uint64_t count = 0, width = 0;
        FBX_Take *take = record ? fbx_shim_take_open(record, nullptr, &count, &width, nullptr) : nullptr;
        fbx_shim_free(scene);
        bool ok = take && count == std::uint64_t(frames) && width == wanted;
        for (std::uint64_t m = 0; ok && every_frame && m < count; ++m)
            ok = fbx_shim_take_sample(take, m, out.data(), width, sizeof(kam::FBX_Transform));
        fbx_shim_take_close(take);
        if (!ok) {
            state.SkipWithError("import failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Bake(benchmark::State &state) {
    const int bones = int(state.range(0)), frames = int(state.range(1));
    Memory &file = chain_file(bones, frames);
    import_chain_each_iteration(state, &file, bones, frames, true);
    state.counters["load"] = load_average();
    state.counters["joint_frames/s"] =
        benchmark::Counter(double(bones) * double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

using Mat4 = std::array<double, 16>;

Mat4 multiply(const Mat4 &a, const Mat4 &b) {
    Mat4 r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = s;
        }
    return r;
}

// One product per joint and frame down the chain, into a frame array of the bake's size.
void BM_Bake_Floor(benchmark::State &state) {
    const int bones = int(state.range(0)), frames = int(state.range(1));
    Mat4 local{};
    for (int i = 0; i < 16; ++i) local[i] = i % 5 == 0 ? 0.999 : 0.001 * i;
    std::vector<Mat4> out(std::size_t(bones) * std::size_t(frames));
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) {
            Mat4 g = local;
            for (int b = 0; b < bones; ++b) {
                g = multiply(g, local);
                out[std::size_t(f) * std::size_t(bones) + std::size_t(b)] = g;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["load"] = load_average();
    state.counters["joint_frames/s"] =
        benchmark::Counter(double(bones) * double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

#define CHAINS ->Args({200, 1000})->Args({60, 10000})->Args({6, 999999})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_Bake) CHAINS->Iterations(3);
BENCHMARK(BM_Bake_Floor) CHAINS->Iterations(3);

// Stretched takes: two keys a curve, the last one far out, so that a small file declares a long
// take (a real rig's 100 joints over 72,000 frames, 200 joints over 300,000). The import alone
// (a take keeps its keys: what it costs does not follow its frames), then the import with every
// frame asked in turn, beside the floor above.
// The stretched chain (skinned, or its mesh unskinned below it: the mesh's own take composes the
// whole chain a frame), imported alone or with every frame of the take asked in turn.
void run_stretched(benchmark::State &state, bool every_frame, bool skinned) {
    const int bones = int(state.range(0)), frames = int(state.range(1));
    Memory &file = chain_file(bones, frames, 2, false, skinned);
    import_chain_each_iteration(state, &file, bones, frames, every_frame, skinned);
    state.counters["load"] = load_average();
    state.counters["file_bytes"] = double(file.bytes.size());
    if (every_frame)
        state.counters["joint_frames/s"] =
            benchmark::Counter(double(bones) * double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Import_Stretched(benchmark::State &state) { run_stretched(state, false, true); }
void BM_Bake_Stretched(benchmark::State &state) { run_stretched(state, true, true); }

#define STRETCHED ->Args({100, 72000})->Args({200, 300000})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)
BENCHMARK(BM_Import_Stretched) STRETCHED;
BENCHMARK(BM_Bake_Stretched) STRETCHED;
BENCHMARK(BM_Bake_Floor) STRETCHED;

// A mesh below the stretched chain, unskinned: the import alone, then with every frame of the
// mesh's take asked in turn, beside the same floor (one product per joint and frame).
void BM_Import_Stretched_Node(benchmark::State &state) { run_stretched(state, false, false); }
void BM_Bake_Stretched_Node(benchmark::State &state) { run_stretched(state, true, false); }

BENCHMARK(BM_Import_Stretched_Node) STRETCHED;
BENCHMARK(BM_Bake_Stretched_Node) STRETCHED;

// Blend-shape weights that alternate A, B, A, B ... over a grid of 40 x 40 points (2000 and
// 100,000 frames): the import keeps the shape and the weight's keys, and every frame's corner
// positions are made in turn as a player asks for them. Beside it the floor of that work: per
// frame the weight looked up and each corner's point moved by the shape times it. Counters:
// frames played per second, and the bytes the take holds.
Memory &alternating_file(int frames) {
    static std::map<int, Memory> files;
    Memory &m = files[frames];
    if (m.bytes.empty()) {
        std::vector<fumo_test::Shape_Key> keys;
        for (int f = 0; f < frames; ++f) keys.push_back({f == 0 ? 0.0 : f - 0.5, f % 2 ? 100.0f : 0.0f});
        m.bytes = fumo_test::shape_document({keys}, 0x02, 40);
    }
    return m;
}

void BM_Play_Alternating_Weights(benchmark::State &state) {
    const int frames = int(state.range(0));
    Memory &file = alternating_file(frames);
    double held = 0;
    for (auto _ : state) {
        kam::FBX_Scene *scene = fbx_shim_import(nullptr, nullptr, &streams, &file, kam::FBX_IMPORT_MESHES |
                                                kam::FBX_IMPORT_NORMALS | kam::FBX_IMPORT_ANIMATIONS);
        if (!scene || scene->models.data[0].meshes.count != 1 ||
            scene->models.data[0].meshes.data[0].vertex_animations.count != 1) {
            state.SkipWithError("import failed");
            fbx_shim_free(scene);
            break;
        }
        std::uint64_t made = 0, corners = 0, bytes = 0;
        FBX_Take *take = fbx_shim_take_open(&scene->models.data[0].meshes.data[0].vertex_animations.data[0], nullptr,
                                                          &made, &corners, &bytes);
        fbx_shim_free(scene);
        std::vector<kam::FBX_Vector> positions(corners);
        for (std::uint64_t f = 0; take && f < made; ++f) {
            if (!fbx_shim_take_sample(take, f, positions.data(), corners, sizeof(kam::FBX_Vector))) break;
            benchmark::DoNotOptimize(positions.data());
        }
        fbx_shim_take_close(take);
        if (!take || made != std::uint64_t(frames - 1)) {
            state.SkipWithError("no take of every frame");
            break;
        }
        held = double(bytes);
    }
    state.counters["load"] = load_average();
    state.counters["file_bytes"] = double(file.bytes.size());
    state.counters["held_bytes"] = held;
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Play_Alternating_Weights_Floor(benchmark::State &state) {
    const int frames = int(state.range(0));
    const int corners = 6 * 39 * 39;
    std::vector<float> weights(static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f) weights[std::size_t(f)] = f % 2 ? 100.0f : 0.0f;
    std::vector<std::array<float, 4>> points(static_cast<std::size_t>(corners)), made(points.size());
    for (int c = 0; c < corners; ++c) points[std::size_t(c)] = {float(c % 40), float(c / 40), 0, 1};
    for (auto _ : state) {
        for (int f = 0; f + 1 < frames; ++f) {
            const float w = weights[std::size_t(f)];
            for (std::size_t c = 0; c < made.size(); ++c) {
                made[c] = points[c];
                made[c][2] += 1.0f * w * 0.01f;
            }
            benchmark::DoNotOptimize(made.data());
            benchmark::ClobberMemory();
        }
    }
    state.counters["load"] = load_average();
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

#define ALTERNATING ->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
BENCHMARK(BM_Play_Alternating_Weights) ALTERNATING;
BENCHMARK(BM_Play_Alternating_Weights_Floor) ALTERNATING;

}  // namespace

BENCHMARK_MAIN();
