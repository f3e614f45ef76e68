#include "fumoraxy2/export_vdb/export_vdb.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace main {

namespace {

u64 blocks_of(u64 n) { return (n + 7) / 8; }

constexpr u16 half_magnitude = 0x7fff;
constexpr u16 half_infinity = 0x7c00;  // larger magnitudes are NaNs

// Half magnitudes order like their values, so "|v| > threshold" becomes "bits > limit" with
// limit the largest magnitude whose value is not above the threshold (-1 when every value is:
// a negative threshold). NaNs never pass, as in a float comparison.
i32 magnitude_limit(f32 threshold) {
    if (std::isnan(threshold)) return half_infinity;
    if (threshold < 0) return -1;
    i32 lo = 0, hi = half_infinity;  // value(lo) <= threshold holds for lo = 0
    if (kam::half_to_float(u16(hi)) <= threshold) return hi;
    while (hi - lo > 1) {
        const i32 mid = (lo + hi) / 2;
        if (kam::half_to_float(u16(mid)) <= threshold) lo = mid;
        else hi = mid;
    }
    return lo;
}

// Sets bit 15 of each 16-bit lane whose half magnitude passes its lane's limit: a voxel's four
// channels at once. A lane adds 0x7fff - limit, which reaches bit 15 exactly when the magnitude
// is above the limit (no carry leaves a lane: the sum stays below 0x10000), and the same test
// against the infinity drops NaNs.
struct Lane_Test {
    static_assert(std::endian::native == std::endian::little, "channel c is lane c of the loaded word");
    u64 above_limit = 0, above_infinity = 0;
    explicit Lane_Test(const std::array<i32, 4> &limit) {
        for (u32 c = 0; c < 4; ++c) {
            above_limit |= u64(0x7fff - limit[c]) << (16 * c);
            above_infinity |= u64(0x7fff - half_infinity) << (16 * c);
        }
    }
    u64 operator()(u64 voxel) const {
        const u64 m = voxel & 0x7fff7fff7fff7fffull;
        return (m + above_limit) & ~(m + above_infinity) & 0x8000800080008000ull;
    }
};

// One layer of blocks (eight voxel slices, fewer at the far end).
void scalar_mask_layer(void *data, i64) {
    auto *t = static_cast<Vdb_Mask_Layer *>(data);
    if (!kts::task_group_go(&t->work->tasks)) return kts::task_group_done(&t->work->tasks);
    const u64 w = t->size[0], h = t->size[1], d = t->size[2];
    const u64 bw = blocks_of(w), bh = blocks_of(h);
    u8 *layer = t->mask.data() + t->block_z * bh * bw;
    std::fill(layer, layer + bh * bw, u8(0));
    const Lane_Test test(t->limit);
    for (u64 z = 8 * t->block_z; z < std::min(d, 8 * t->block_z + 8); ++z)
        for (u64 y = 0; y < h; ++y) {
            const u16 *row = t->voxels.data() + (z * h + y) * w * 4;
            u8 *cells = layer + (y / 8) * bw;
            for (u64 bx = 0; bx < bw; ++bx) {
                u64 passed = 0;
                for (u64 x = 8 * bx; x < std::min(w, 8 * bx + 8); ++x) {
                    u64 voxel;
                    std::memcpy(&voxel, row + 4 * x, 8);
                    passed |= test(voxel);
                }
                cells[bx] |= u8(((passed >> 15) & 1) | ((passed >> 30) & 2) | ((passed >> 45) & 4) | ((passed >> 60) & 8));
            }
        }
    kts::task_group_done(&t->work->tasks);
}

}  // namespace

void vdb_scalar_block_mask_queue(Vdb_Mask_Work *work, kts::Context *pool, std::span<const u16> voxels,
                                 const std::array<u64, 3> &size, const std::array<f32, 4> &threshold,
                                 std::span<u8> mask, bool (*stop_requested)()) {
    const u64 layers = blocks_of(size[2]);
    CORE_ASSERT(voxels.size() >= size[0] * size[1] * size[2] * 4, "the scalar voxels cover the grid");
    CORE_ASSERT(mask.size() >= blocks_of(size[0]) * blocks_of(size[1]) * layers, "the mask covers the grid");
    CORE_ASSERT(work->tasks.remaining == 0, "one mask in flight per work record");
    std::array<i32, 4> limit;
    for (usize c = 0; c < 4; ++c) limit[c] = magnitude_limit(threshold[c]);
    kts::task_group_begin(&work->tasks, pool, i64(layers), stop_requested);
    work->layers.resize(layers);
    for (u64 z = 0; z < layers; ++z) {
        work->layers[z] = {voxels, size, limit, mask, z, work};
        kts::queue(pool, scalar_mask_layer, &work->layers[z]);
    }
}

bool vdb_block_mask_wait(Vdb_Mask_Work *work) { return kts::task_group_wait(&work->tasks); }

void vdb_scalar_block_mask(kts::Context *pool, std::span<const u16> voxels, const std::array<u64, 3> &size,
                           const std::array<f32, 4> &threshold, std::span<u8> mask) {
    Vdb_Mask_Work work;
    vdb_scalar_block_mask_queue(&work, pool, voxels, size, threshold, mask);
    (void)vdb_block_mask_wait(&work);  // nothing asks for the stop: the mask is whole
}

void vdb_velocity_block_mask(std::span<const u8> scalar_mask, const std::array<u64, 3> &scalar_blocks,
                             const std::array<u64, 3> &velocity_blocks, u64 upscale, std::span<u8> mask) {
    const u64 f = std::clamp<u64>(upscale, 1, 4);
    const u64 w = velocity_blocks[0], h = velocity_blocks[1], d = velocity_blocks[2];
    CORE_ASSERT(mask.size() >= w * h * d, "the velocity mask covers the grid");
    // Cells under smoke or flames ...
    std::vector<u8> marked(w * h * d, 0);
    for (u64 z = 0; z < d; ++z)
        for (u64 y = 0; y < h; ++y)
            for (u64 x = 0; x < w; ++x) {
                u8 any = 0;
                for (u64 c = 0; c < f && !any; ++c)
                    for (u64 b = 0; b < f && !any; ++b)
                        for (u64 a = 0; a < f; ++a) {
                            const u64 sx = f * x + a, sy = f * y + b, sz = f * z + c;
                            if (sx >= scalar_blocks[0] || sy >= scalar_blocks[1] || sz >= scalar_blocks[2]) continue;
                            if (scalar_mask[(sz * scalar_blocks[1] + sy) * scalar_blocks[0] + sx] & 9) {
                                any = 1;
                                break;
                            }
                        }
                marked[(z * h + y) * w + x] = any;
            }
    // ... and their neighbours: every cell within one cell of a marked one.
    for (u64 z = 0; z < d; ++z)
        for (u64 y = 0; y < h; ++y)
            for (u64 x = 0; x < w; ++x) {
                u8 any = 0;
                for (u64 c = z ? z - 1 : 0; c <= std::min(z + 1, d - 1) && !any; ++c)
                    for (u64 b = y ? y - 1 : 0; b <= std::min(y + 1, h - 1) && !any; ++b)
                        for (u64 a = x ? x - 1 : 0; a <= std::min(x + 1, w - 1); ++a)
                            if (marked[(c * h + b) * w + a]) {
                                any = 1;
                                break;
                            }
                mask[(z * h + y) * w + x] = any;
            }
}

}  // namespace main
