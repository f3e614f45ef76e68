#include "fumoraxy2/export_vdb/export_vdb.h"


#include <algorithm>

namespace main {

namespace {

u64 blocks_of(u64 n) { return (n + 7) / 8; }

std::array<u64, 3> blocks_of(const std::array<u64, 3> &size) {
    return {blocks_of(size[0]), blocks_of(size[1]), blocks_of(size[2])};
}

// True when the job is to fill nothing: a stop was asked before it began.
bool job_stopped(Vdb_Fill_Params *params) { return !kts::task_group_go(&params->jobs); }

void job_done(Vdb_Fill_Params *params) { kts::task_group_done(&params->jobs); }

// Marks local voxel (x, y, z) of the simulation's axes in the leaf and returns its index there.
u32 activate_voxel(kam::Leaf *leaf, const std::array<u32, 3> &axis_map, u32 x, u32 y, u32 z) {
    const u32 local[3] = {x, y, z};
    const i32 p[3] = {i32(local[axis_map[0]]), i32(local[axis_map[1]]), i32(local[axis_map[2]])};
    u32 n = u32(p[0]) * 64 + u32(p[1]) * 8 + u32(p[2]);
    if (!kam::mask_test(leaf->active_mask, n)) {
        kam::mask_set(leaf->active_mask, n);
        leaf->active_count += 1;
        for (int i = 0; i < 3; ++i) {
            leaf->local_min[i] = std::min(leaf->local_min[i], p[i]);
            leaf->local_max[i] = std::max(leaf->local_max[i], p[i]);
        }
    }
    return n;
}

// The velocity voxel's three components in the output axes (y negated by the flip).
std::array<u16, 3> velocity_components(const Vdb_Fill_Params *p, u64 index) {
    std::array<u16, 3> c = {p->velocity_voxels[index * 4], p->velocity_voxels[index * 4 + 1],
                            p->velocity_voxels[index * 4 + 2]};
    if (p->flip) c[1] ^= 0x8000;  // exact negation of a half
    return {c[p->axis_map[0]], c[p->axis_map[1]], c[p->axis_map[2]]};
}

// Shared walk of the vector and component tasks: every voxel of the block is active.
template <class Store>
void fill_velocity_block(Vdb_Leaf_Job *job, kam::Grid *grid, Store store) {
    Vdb_Fill_Params *p = job->params;
    if (job_stopped(p)) return job_done(p);
    job->leaf = kam::grid_alloc_leaf(grid);
    if (job->leaf) {
        const u64 w = p->velocity_size[0], h = p->velocity_size[1], d = p->velocity_size[2];
        const u64 x0 = u64(job->origin[0]), y0 = u64(job->origin[1]), z0 = u64(job->origin[2]);
        for (u64 z = 0; z < std::min<u64>(8, d - z0); ++z)
            for (u64 y = 0; y < std::min<u64>(8, h - y0); ++y) {
                u64 row = p->flip ? h - 1 - (y0 + y) : y0 + y;
                for (u64 x = 0; x < std::min<u64>(8, w - x0); ++x) {
                    u64 index = (row + h * (z0 + z)) * w + x0 + x;
                    u32 n = activate_voxel(job->leaf, p->axis_map, u32(x), u32(y), u32(z));
                    store(reinterpret_cast<u16 *>(job->leaf->data), n, velocity_components(p, index));
                }
            }
    }
    job_done(p);
}

}  // namespace

std::string_view vdb_fill_error_text(Vdb_Fill_Error error) {
    static constexpr std::string_view texts[] = {
        "no error",
        "out of memory while building the VDB leaves",
        "the simulation grid is larger than a VDB volume can hold (8192 voxels per axis)",
        "the read-back fields do not match the simulation's size",
        "a stop was asked while the VDB leaves were built",
    };
    static_assert(std::size(texts) == usize(Vdb_Fill_Error::Stopped) + 1, "one text per error");
    return texts[usize(error)];
}

bool vdb_size_fits_tree(const std::array<u64, 3> &size) {
    for (u64 n : size)
        if (n > u64(kam::volume_coord_max) + 1) return false;
    return true;
}

void vdb_fill_set_values(Vdb_Fill_Params *params, bool remap, f64 threshold,
                         const std::array<std::array<f64, 2>, 4> &ranges) {
    for (int c = 0; c < 4; ++c) {
        if (remap) {
            params->thresholds[c] = kam::float_to_half(f32(ranges[c][0]));
            params->scales[c] = kam::float_to_half(f32(1.0 / (ranges[c][1] - ranges[c][0])));
        } else {
            params->thresholds[c] = kam::float_to_half(f32(threshold));
            params->scales[c] = kam::float_to_half(1.0f);
        }
    }
}

u8 vdb_mask_byte(std::span<const u8> mask, const std::array<u64, 3> &blocks, u64 height, bool flip, u64 x, u64 block_y,
                 u64 z) {
    auto at = [&](u64 row) -> u8 {
        u64 i = (row + z * blocks[1]) * blocks[0] + x;
        return i < mask.size() ? mask[i] : 0;
    };
    if (!flip) return at(block_y);
    // After the flip, block row b holds voxel rows 8b..8b+7, which are source rows
    // height-1-8b down to height-8-8b: two source blocks when the height is not a multiple of 8.
    u64 first = 8 * block_y;
    if (first >= height) return 0;
    u64 last = std::min(first + 8, height) - 1;
    u64 src_hi = (height - 1 - first) / 8, src_lo = (height - 1 - last) / 8;
    u8 m = 0;
    for (u64 r = src_lo; r <= src_hi; ++r) m |= at(r);
    return m;
}

void vdb_make_leaf_jobs(Vdb_Fill_Params *params, bool single_velocity_grid, std::vector<Vdb_Leaf_Job> *scalar_jobs,
                        std::vector<Vdb_Leaf_Job> *velocity_jobs) {
    const std::array<u64, 3> vb = blocks_of(params->velocity_size), sb = blocks_of(params->scalar_size);
    const u64 f = params->upscale < 1 ? 1 : params->upscale;
    const auto &g = params->grids;
    const bool velocity = single_velocity_grid ? g[VDB_GRID_VELOCITY] != nullptr
                                               : (g[VDB_GRID_VELOCITY_X] && g[VDB_GRID_VELOCITY_Y] && g[VDB_GRID_VELOCITY_Z]);
    const bool any_scalar = g[VDB_GRID_DENSITY] || g[VDB_GRID_TEMPERATURE] || g[VDB_GRID_FUEL] || g[VDB_GRID_FLAMES];
    auto add = [&](std::vector<Vdb_Leaf_Job> *list, u64 x, u64 y, u64 z, i64 channel) {
        list->push_back({params, {i64(8 * x), i64(8 * y), i64(8 * z)}, channel, nullptr});
    };
    for (u64 z = 0; z < vb[2]; ++z)
        for (u64 y = 0; y < vb[1]; ++y)
            for (u64 x = 0; x < vb[0]; ++x) {
                if (velocity &&
                    vdb_mask_byte(params->velocity_mask, vb, params->velocity_size[1], params->flip, x, y, z) != 0) {
                    if (single_velocity_grid) add(velocity_jobs, x, y, z, 0);
                    else
                        for (i64 c = 0; c < 3; ++c) add(velocity_jobs, x, y, z, c);
                }
                if (!any_scalar) continue;
                for (u64 c = 0; c < f; ++c)
                    for (u64 b = 0; b < f; ++b)
                        for (u64 a = 0; a < f; ++a) {
                            u64 sx = x * f + a, sy = y * f + b, sz = z * f + c;
                            if (sx >= sb[0] || sy >= sb[1] || sz >= sb[2]) continue;
                            u8 m = vdb_mask_byte(params->scalar_mask, sb, params->scalar_size[1], params->flip, sx, sy, sz);
                            bool smoke_or_fire = (m & 1) || (m & 8);
                            if ((m & 1) && g[VDB_GRID_DENSITY]) add(scalar_jobs, sx, sy, sz, VDB_GRID_DENSITY);
                            if (smoke_or_fire && (m & 2) && g[VDB_GRID_TEMPERATURE])
                                add(scalar_jobs, sx, sy, sz, VDB_GRID_TEMPERATURE);
                            if (smoke_or_fire && (m & 4) && g[VDB_GRID_FUEL]) add(scalar_jobs, sx, sy, sz, VDB_GRID_FUEL);
                            if ((m & 8) && g[VDB_GRID_FLAMES]) add(scalar_jobs, sx, sy, sz, VDB_GRID_FLAMES);
                        }
            }
}

void fill_vdb_leaf_scalar(void *data, i64) {
    auto *job = static_cast<Vdb_Leaf_Job *>(data);
    Vdb_Fill_Params *p = job->params;
    const usize ch = usize(job->channel);
    if (job_stopped(p)) return job_done(p);
    job->leaf = kam::grid_alloc_leaf(p->grids[ch]);
    if (job->leaf) {
        const u64 w = p->scalar_size[0], h = p->scalar_size[1], d = p->scalar_size[2];
        const u64 x0 = u64(job->origin[0]), y0 = u64(job->origin[1]), z0 = u64(job->origin[2]);
        const f32 threshold = kam::half_to_float(p->thresholds[ch]);
        const f32 scale = kam::half_to_float(p->scales[ch]);
        auto *values = reinterpret_cast<u16 *>(job->leaf->data);
        for (u64 z = 0; z < std::min<u64>(8, d - z0); ++z)
            for (u64 y = 0; y < std::min<u64>(8, h - y0); ++y) {
                u64 row = p->flip ? h - 1 - (y0 + y) : y0 + y;
                for (u64 x = 0; x < std::min<u64>(8, w - x0); ++x) {
                    u64 index = (row + h * (z0 + z)) * w + x0 + x;
                    f32 v = kam::half_to_float(p->scalar_voxels[index * 4 + ch]);
                    // The sign counts here, unlike the GPU mask, which tests magnitudes.
                    if (!(v > threshold)) continue;
                    u16 shifted = kam::float_to_half(v - threshold);
                    u16 value = kam::float_to_half(kam::half_to_float(shifted) * scale);
                    values[activate_voxel(job->leaf, p->axis_map, u32(x), u32(y), u32(z))] = value;
                }
            }
    }
    job_done(p);
}

void fill_vdb_leaf_vector(void *data, i64) {
    auto *job = static_cast<Vdb_Leaf_Job *>(data);
    fill_velocity_block(job, job->params->grids[VDB_GRID_VELOCITY], [](u16 *values, u32 n, std::array<u16, 3> c) {
        values[3 * n] = c[0];
        values[3 * n + 1] = c[1];
        values[3 * n + 2] = c[2];
    });
}

void fill_vdb_leaf_channel(void *data, i64) {
    auto *job = static_cast<Vdb_Leaf_Job *>(data);
    const usize ch = usize(job->channel);
    fill_velocity_block(job, job->params->grids[VDB_GRID_VELOCITY_X + ch],
                        [ch](u16 *values, u32 n, std::array<u16, 3> c) { values[n] = c[ch]; });
}

Vdb_Fill_Error vdb_fill_leaves(kts::Context *pool, Vdb_Fill_Params *params, bool single_velocity_grid,
                               Vdb_Timings *timings) {
    const auto &g = params->grids;
    const bool any_scalar = g[VDB_GRID_DENSITY] || g[VDB_GRID_TEMPERATURE] || g[VDB_GRID_FUEL] || g[VDB_GRID_FLAMES];
    const bool any_velocity = g[VDB_GRID_VELOCITY] || g[VDB_GRID_VELOCITY_X];
    const auto &s = params->scalar_size, &v = params->velocity_size;
    if (!vdb_size_fits_tree(s) || !vdb_size_fits_tree(v)) return Vdb_Fill_Error::Outside_Tree;
    if (any_scalar && (params->scalar_voxels.size() < s[0] * s[1] * s[2] * 4 ||
                       params->scalar_mask.size() < blocks_of(s[0]) * blocks_of(s[1]) * blocks_of(s[2])))
        return Vdb_Fill_Error::Size_Mismatch;
    if (any_velocity && (params->velocity_voxels.size() < v[0] * v[1] * v[2] * 4 ||
                         params->velocity_mask.size() < blocks_of(v[0]) * blocks_of(v[1]) * blocks_of(v[2])))
        return Vdb_Fill_Error::Size_Mismatch;

    std::vector<Vdb_Leaf_Job> scalar_jobs, velocity_jobs;
    vdb_make_leaf_jobs(params, single_velocity_grid, &scalar_jobs, &velocity_jobs);

    // Fill on the pool; this thread runs queued tasks while it waits.
    kts::task_group_begin(&params->jobs, pool, i64(scalar_jobs.size() + velocity_jobs.size()),
                          params->stop_requested);
    for (Vdb_Leaf_Job &job : scalar_jobs) kts::queue(pool, fill_vdb_leaf_scalar, &job);
    for (Vdb_Leaf_Job &job : velocity_jobs)
        kts::queue(pool, single_velocity_grid ? fill_vdb_leaf_vector : fill_vdb_leaf_channel, &job);
    const bool whole = kts::task_group_wait(&params->jobs);
    if (timings) timings_lap(timings, "Tree Build - Fill");

    // Insert on this thread; the trees need no lock. After a stop every leaf made goes: the
    // frame is written whole or not at all.
    Vdb_Fill_Error error = whole ? Vdb_Fill_Error::None : Vdb_Fill_Error::Stopped;
    auto insert = [&](kam::Grid *grid, const Vdb_Leaf_Job &job) {
        if (!job.leaf) {
            if (error == Vdb_Fill_Error::None) error = Vdb_Fill_Error::Out_Of_Memory;
            return;
        }
        const auto &m = params->axis_map;
        kam::Voxel_Coord c = {job.origin[m[0]], job.origin[m[1]], job.origin[m[2]]};
        if (error != Vdb_Fill_Error::None || !kam::grid_insert_leaf(grid, c, job.leaf)) {
            kam::leaf_free(job.leaf);
            if (error == Vdb_Fill_Error::None)
                error = kam::voxel_coord_in_range(c) ? Vdb_Fill_Error::Out_Of_Memory : Vdb_Fill_Error::Outside_Tree;
        }
    };
    for (const Vdb_Leaf_Job &job : scalar_jobs) insert(g[usize(job.channel)], job);
    for (const Vdb_Leaf_Job &job : velocity_jobs)
        insert(single_velocity_grid ? g[VDB_GRID_VELOCITY] : g[VDB_GRID_VELOCITY_X + usize(job.channel)], job);
    if (timings) timings_lap(timings, "Tree Build - Insert");
    return error;
}

}  // namespace main
