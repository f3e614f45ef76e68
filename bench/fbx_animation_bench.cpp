// bench-deps: context fumo_test_support
// The FBX bridge's animation bake: skinned joint chains (support/fbx_chain_document.h) imported
// with their animation, 200 joints over 1,000 frames and 60 joints over 10,000, and a 6-joint
// chain over 999,999 frames (the shape of the skinned fixture asked for that many). Each beside
// its floor: the same frames x joints of bare products of 4 x 4 double matrices (one per joint
// and frame, parent times local, as a bake composes them). Counters: joint-frames per second.
#include "context/context.h"
#include "support/fbx_chain_document.h"
#include "load_average.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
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

Memory &chain_file(int bones, int frames) {
    static std::map<std::pair<int, int>, Memory> files;
    Memory &m = files[{bones, frames}];
    if (m.bytes.empty()) {
        fumo_test::Fbx_Chain chain;
        chain.bones = bones;
        chain.frames = frames;
        chain.keys = 8;
        chain.cubic = true;
        m.bytes = fumo_test::fbx_chain_document(chain);
    }
    return m;
}

void BM_Bake(benchmark::State &state) {
    const int bones = int(state.range(0)), frames = int(state.range(1));
    Memory &file = chain_file(bones, frames);
    for (auto _ : state) {
        kam::FBX_Scene *scene = fbx_shim_import(nullptr, nullptr, &streams, &file,
                                                kam::FBX_IMPORT_MESHES | kam::FBX_IMPORT_ANIMATIONS);
        const kam::FBX_Skeleton *skeleton = scene ? scene->models.data[0].skeleton : nullptr;
        if (!skeleton || skeleton->animations.data[0].frames.count != std::uint64_t(bones) * std::uint64_t(frames)) {
            state.SkipWithError("import failed");
            fbx_shim_free(scene);
            break;
        }
        fbx_shim_free(scene);
    }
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

}  // namespace

BENCHMARK_MAIN();
