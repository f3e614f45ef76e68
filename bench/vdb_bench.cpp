// bench-deps: kam openvdb tbb Imath-3_1
// Writing a VDB file of a 256^3 half-float density volume with about 20 % of its voxels active
// (a ball, as a simulation frame looks), by our writer and, on the same grid in the same run,
// by OpenVDB's own writer: uncompressed (our layout) and with its default blosc + active-values
// compression. Reading our file back is measured too.
#include "core/log.h"
#include "kam/volume.h"

#include <benchmark/benchmark.h>
#include <openvdb/io/Stream.h>
#include <openvdb/openvdb.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

using namespace kam;

// Measures writers and a reader on one shared density field that Frame builds once, as a kam
// Volume and as an OpenVDB FloatGrid with equal voxel values. The write benchmarks serialise those
// into a new memory buffer or stream per iteration, and the read benchmark parses bytes written
// before its loop. All pass their byte count to report(), which derives throughput, file size and
// the share of active voxels. No file on disk is involved.
constexpr int size = 256;
// Around the centre at 127.5 the ball covers voxels 35 to 220 on each axis, so the volume's border
// does not cut it.
constexpr f64 radius = 92.8;  // 4/3 pi r^3 = 0.2 * 256^3

u16 float_to_half(f32 f) {
    // Values here lie in [0.25, 1]: normal halves, truncated.
    u32 b = 0;
    std::memcpy(&b, &f, 4);
    // Moves the exponent from bias 127 to bias 15, hence 112. For 0.75 the field is 126, giving
    // 14, and the result is 0x3A00. A field below 113 would not give a normal half, so smaller
    // inputs need other handling.
    const u32 exp = (b >> 23) & 0xff;
    return u16(((b >> 16) & 0x8000) | ((exp - 112) << 10) | ((b >> 13) & 0x3ff));
}

f32 half_to_float(u16 h) {
    // Reverses float_to_half exactly for normal halves: 0x3A00 has exponent 14, which becomes 126,
    // and the value is 0.75 again.
    const u32 b = (u32(h & 0x8000) << 16) | ((((h >> 10) & 31) + 112) << 23) | (u32(h & 0x3ff) << 13);
    f32 f = 0;
    std::memcpy(&f, &b, 4);
    return f;
}

f32 density_at(int x, int y, int z) {
    // Sampling at voxel centres makes the ball symmetric: 127 gives -0.5 and 128 gives 0.5.
    const f64 dx = x - 128 + 0.5, dy = y - 128 + 0.5, dz = z - 128 + 0.5;
    const f64 d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Falls linearly from just under 1 near the centre to 0.25 at the radius, which keeps active
    // values in the range float_to_half needs. Zero marks a voxel outside the ball.
    return d < radius ? f32(1.0 - 0.75 * d / radius) : 0.0f;
}

struct Frame {
    Volume *volume = nullptr;
    openvdb::FloatGrid::Ptr grid;
    u64 active = 0;

    Frame() {
        // The reader's progress lines would pile up in the early log buffer.
        core::set_log_sink([](void *, const core::Log_Message &) {}, nullptr);
        openvdb::initialize();
        volume = volume_new(1, 0.5f, "1.0.0");
        const Grid_Transform m = {{{0.1, 0, 0, 0}, {0, 0.1, 0, 0}, {0, 0, 0.1, 0}, {0, 0, 0, 1}}};
        Grid *g = volume_add_grid(volume, "density", Voxel_Type::F16, grid_class_fog_volume, {size, size, size}, m);
        grid = openvdb::FloatGrid::create(0.0f);
        grid->setName("density");
        grid->setGridClass(openvdb::GRID_FOG_VOLUME);
        // The grid holds floats in memory and writes halves, to match the F16 grid.
        grid->setSaveFloatAsHalf(true);
        // The same 0.1 voxel size as the diagonal of the matrix above.
        grid->setTransform(openvdb::math::Transform::createLinearTransform(0.1));
        auto acc = grid->getAccessor();
        for (int lx = 0; lx < size; lx += 8) {
            for (int ly = 0; ly < size; ly += 8) {
                for (int lz = 0; lz < size; lz += 8) {
                    Leaf *leaf = nullptr;
                    for (u32 n = 0; n < 512; n++) {
                        // Within an 8 x 8 x 8 leaf z varies fastest and x slowest: n = 83 is 64 +
                        // 2 * 8 + 3, so the offset is (1, 2, 3).
                        const int x = lx + int(n >> 6), y = ly + int((n >> 3) & 7), z = lz + int(n & 7);
                        const f32 d = density_at(x, y, z);
                        if (d <= 0) continue;
                        // Allocated at the first active voxel, so a block wholly outside the ball
                        // gets no leaf.
                        if (!leaf) leaf = grid_alloc_leaf(g);
                        const u16 h = float_to_half(d);
                        std::memcpy(leaf->data + n * 2, &h, 2);
                        mask_set(leaf->active_mask, n);
                        const i32 p[3] = {i32(n >> 6), i32((n >> 3) & 7), i32(n & 7)};
                        for (int a = 0; a < 3; a++) {
                            leaf->local_min[a] = std::min(leaf->local_min[a], p[a]);
                            leaf->local_max[a] = std::max(leaf->local_max[a], p[a]);
                        }
                        leaf->active_count++;
                        // Stores the value after its round trip through half, so both grids hold
                        // the same truncated number and OpenVDB's half output loses nothing more.
                        acc.setValueOn(openvdb::Coord(x, y, z), half_to_float(h));
                    }
                    // A leaf the grid does not accept is still owned here and must be freed; an
                    // accepted one is left to the grid.
                    if (leaf && !grid_insert_leaf(g, {lx, ly, lz}, leaf)) leaf_free(leaf);
                }
            }
        }
        active = g->active_voxel_count;
    }
    ~Frame() { volume_free(volume); }
};

Frame &frame() {
    static Frame f;
    return f;
}

void report(benchmark::State &state, usize bytes) {
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes));
    state.counters["file_MiB"] = f64(bytes) / (1 << 20);
    state.counters["active_pct"] = 100.0 * f64(frame().active) / (f64(size) * size * size);
}

void BM_vdb_write_ours(benchmark::State &state) {
    Frame &f = frame();
    usize bytes = 0;
    for (auto _ : state) {
        std::vector<u8> out;  // a fresh buffer, as OpenVDB's writer gets a fresh stream
        if (vdb_write_bytes(*f.volume, &out) != Vdb_Error::None) state.SkipWithError("write failed");
        // The size is the same each time, so report() can multiply the last one by the iteration
        // count.
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, bytes);
}
BENCHMARK(BM_vdb_write_ours)->Unit(benchmark::kMillisecond);

void write_openvdb(benchmark::State &state, u32 compression) {
    Frame &f = frame();
    // Copies the shared pointer, not the grid, so the loop writes the voxels Frame built.
    openvdb::GridPtrVec grids{f.grid};
    usize bytes = 0;
    for (auto _ : state) {
        std::ostringstream os(std::ios_base::binary);
        openvdb::io::Stream stream(os);
        stream.setCompression(compression);
        stream.write(grids);
        bytes = usize(os.tellp());
        benchmark::DoNotOptimize(bytes);
    }
    report(state, bytes);
}

void BM_vdb_write_openvdb_uncompressed(benchmark::State &state) { write_openvdb(state, openvdb::io::COMPRESS_NONE); }
BENCHMARK(BM_vdb_write_openvdb_uncompressed)->Unit(benchmark::kMillisecond);

void BM_vdb_write_openvdb_blosc(benchmark::State &state) {
    write_openvdb(state, openvdb::io::COMPRESS_BLOSC | openvdb::io::COMPRESS_ACTIVE_MASK);
}
BENCHMARK(BM_vdb_write_openvdb_blosc)->Unit(benchmark::kMillisecond);

void BM_vdb_read_ours(benchmark::State &state) {
    std::vector<u8> bytes;
    if (vdb_write_bytes(*frame().volume, &bytes) != Vdb_Error::None) state.SkipWithError("write failed");
    for (auto _ : state) {
        Volume_Read_Result r = vdb_read_bytes(bytes);
        if (!r.volume) state.SkipWithError("read failed");
        // Freeing happens inside the timed loop, so the result covers parsing plus release of the
        // volume.
        volume_free(r.volume);
    }
    report(state, bytes.size());
}
BENCHMARK(BM_vdb_read_ours)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
