// bench-deps: context
// The FBX bridge on a scene of one mesh of about a million triangles (a 708 x 708 grid of
// quads with per-vertex normals), written by our own writer at the start of the run.
// Import (with the options the simulator reads scenes with) beside a bare zlib inflate of the
// same arrays at the writer's level; export beside a bare write of the same number of bytes
// and beside a bare deflate of the same arrays (the writer deflates every large array).
#include "context/context.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int grid = 708;  // quads per side: 2 * 708^2 = 1,002,528 triangles

// A growable in-memory file behind the stream callbacks. `size` is the file's length and never
// exceeds `bytes.size()`; `bytes` may be longer, so that a buffer can be kept while `size` goes
// back to 0.
struct Memory {
    std::vector<unsigned char> bytes;
    std::uint64_t size = 0;
};
std::uint64_t read_at(void *u, void *b, std::uint64_t n, std::uint64_t at) {
    auto *m = static_cast<Memory *>(u);
    // Besides reporting the end of the file as 0 bytes, this keeps the unsigned `m->size - at`
    // below from wrapping. With size 100, a read of 64 at 90 yields 10 bytes and one at 100 yields
    // 0.
    if (at >= m->size) return 0;
    n = std::min<std::uint64_t>(n, m->size - at);
    std::memcpy(b, m->bytes.data() + at, n);
    return n;
}
std::uint64_t write_at(void *u, const void *b, std::uint64_t n, std::uint64_t at) {
    auto *m = static_cast<Memory *>(u);
    if (m->bytes.size() < at + n) m->bytes.resize(at + n);
    std::memcpy(m->bytes.data() + at, b, n);
    // The maximum keeps a write into earlier bytes from shortening the file: after 100 bytes,
    // rewriting 4 at offset 20 leaves the size at 100.
    m->size = std::max(m->size, at + n);
    return n;
}
std::uint64_t size_of(void *u) { return static_cast<Memory *>(u)->size; }
const FBX_Stream_Table streams{read_at, write_at, size_of};

// The scene given to the exporter and the byte arrays for the zlib floors. `scene`, `model`,
// `mesh` and `vertices` point at one another and into the vectors here, so a copied or moved
// Source would still point into the old one, and the vectors must not grow once the constructor
// has linked them.
struct Source {
    std::vector<kam::FBX_Vector> positions, normals;
    std::vector<std::uint32_t> indices;
    kam::FBX_Vertices vertices{};
    kam::FBX_Mesh mesh{};
    kam::FBX_Model model{};
    kam::FBX_Scene scene{};
    std::vector<unsigned char> file;
    std::vector<std::vector<unsigned char>> raw;       // the writer's three large arrays
    std::vector<std::vector<unsigned char>> deflated;  // the same, deflated alike
    std::vector<std::size_t> inflated_sizes;

    Source() {
        const int n = grid + 1;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float fx = float(x) / grid, fy = float(y) / grid;
                positions.push_back({{fx, fy, 0.1f * std::sin(6 * fx) * std::cos(6 * fy), 1}});
                normals.push_back({{0, 0, 1, 0}});
            }
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x) {
                // Vertices lie row by row, n = 709 to a row. For x = 1, y = 0: a = 1, b = 2, c =
                // 710, d = 711, giving triangles (1, 2, 711) and (1, 711, 710). Both wind
                // counter-clockwise seen from +z, the side the normals face.
                const std::uint32_t a = std::uint32_t(y * n + x), b = a + 1, c = a + std::uint32_t(n), d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        // Pointers are taken only now that the vectors are full, as a push_back could move their
        // storage.
        vertices.positions = {positions.data(), positions.size()};
        vertices.normals = {normals.data(), normals.size()};
        mesh.vertices = &vertices;
        mesh.indices = {indices.data(), indices.size()};
        mesh.name = {"grid", 4};
        model.meshes = {&mesh, 1};
        scene.models = {&model, 1};
        Memory out;
        fbx_shim_export(nullptr, nullptr, &streams, &out, &scene, 0);
        file.assign(out.bytes.begin(), out.bytes.begin() + std::ptrdiff_t(out.size));
        // The three large arrays as the writer stores them: doubles, ints, doubles.
        std::vector<double> xyz(3 * positions.size()), nxyz(3 * normals.size());
        for (std::size_t i = 0; i < positions.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                xyz[3 * i + k] = positions[i].v[k];
                nxyz[3 * i + k] = normals[i].v[k];
            }
        std::vector<std::int32_t> polygons(indices.begin(), indices.end());
        // FBX marks the last corner of a polygon by storing its index complemented, so every third
        // entry changes: 711 becomes -712.
        for (std::size_t i = 2; i < polygons.size(); i += 3) polygons[i] = ~polygons[i];
        for (const auto &[data, bytes] : {std::pair<const void *, std::size_t>{xyz.data(), xyz.size() * 8},
                                          {polygons.data(), polygons.size() * 4},
                                          {nxyz.data(), nxyz.size() * 8}}) {
            // The arrays are locals of this constructor, so their bytes are copied to outlive it.
            raw.emplace_back(static_cast<const unsigned char *>(data), static_cast<const unsigned char *>(data) + bytes);
            // `bound` goes into compress2 as the room in `z` and comes back as the compressed
            // length, to which `z` is then cut.
            uLongf bound = compressBound(uLong(bytes));
            std::vector<unsigned char> z(bound);
            compress2(z.data(), &bound, static_cast<const Bytef *>(data), uLong(bytes), 1);
            z.resize(bound);
            deflated.push_back(std::move(z));
            inflated_sizes.push_back(bytes);
        }
    }
};

// Built on the first call and shared by all the benchmarks. Each calls it before its timed loop,
// so building the scene is not measured; they must leave its contents unchanged.
Source &source() {
    static Source s;
    return s;
}

void BM_Import(benchmark::State &state) {
    Source &s = source();
    Memory in;
    in.bytes = s.file;
    in.size = s.file.size();
    for (auto _ : state) {
        kam::FBX_Scene *scene = fbx_shim_import(nullptr, nullptr, &streams, &in, 1575);
        // The index count is compared so that an import that lost triangles is not timed as a
        // success.
        if (!scene || scene->models.data[0].meshes.data[0].indices.count != s.indices.size()) {
            state.SkipWithError("import failed");
            break;
        }
        // Inside the loop, so the import's time includes freeing the scene.
        fbx_shim_free(scene);
    }
    // Every benchmark here counts the file's size per iteration, whatever it really processes, so
    // their byte rates compare directly as times.
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.file.size()));
    state.counters["triangles"] = double(s.indices.size() / 3);
}

void BM_Inflate_Floor(benchmark::State &state) {
    Source &s = source();
    // One buffer with room for the largest array serves all three, which keeps allocation out of
    // the loop.
    std::vector<unsigned char> out(*std::max_element(s.inflated_sizes.begin(), s.inflated_sizes.end()));
    for (auto _ : state) {
        for (std::size_t k = 0; k < s.deflated.size(); ++k) {
            // uncompress overwrites `n` with the length it produced, so it is reset for each
            // array. Left at the 12,030,336 bytes of the indices, it would be too small for the
            // 12,064,344 of the normals.
            uLongf n = uLongf(out.size());
            uncompress(out.data(), &n, s.deflated[k].data(), uLong(s.deflated[k].size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.file.size()));
}

void BM_Export(benchmark::State &state) {
    Source &s = source();
    Memory out;
    // Sized beforehand so that write_at need not grow the buffer while timed, as long as the
    // export is no longer than the first one.
    out.bytes.resize(s.file.size());
    for (auto _ : state) {
        // Only the length is reset; the storage stays for the next pass.
        out.size = 0;
        if (!fbx_shim_export(nullptr, nullptr, &streams, &out, &s.scene, 0)) {
            state.SkipWithError("export failed");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.file.size()));
}

void BM_Deflate_Floor(benchmark::State &state) {
    Source &s = source();
    // The bound for the largest array also covers the smaller ones.
    std::vector<unsigned char> out(compressBound(uLong(*std::max_element(s.inflated_sizes.begin(), s.inflated_sizes.end()))));
    for (auto _ : state) {
        for (const std::vector<unsigned char> &r : s.raw) {
            uLongf n = uLongf(out.size());
            compress2(out.data(), &n, r.data(), uLong(r.size()), 1);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.file.size()));
}

void BM_Write_Floor(benchmark::State &state) {
    Source &s = source();
    Memory out;
    out.bytes.resize(s.file.size());
    for (auto _ : state) {
        out.size = 0;
        // The whole file goes in one call, leaving little more than a single memcpy to measure.
        write_at(&out, s.file.data(), s.file.size(), 0);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.file.size()));
}

// Real time is used since the default, the main thread's CPU time, would leave out work done on
// other threads.
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Inflate_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Deflate_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
