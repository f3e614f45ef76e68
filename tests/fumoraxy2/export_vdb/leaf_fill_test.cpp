/*
 * Checks the step that turns read-back voxel fields and their block masks into the leaves of
 * sparse grids, on the CPU alone. A test fills a synthetic field, derives or hand-writes its mask,
 * names the target grids in a parameter block and runs the fill. It then walks the resulting tree
 * to compare single voxels and active counts. Two tests stop earlier, at the list of leaf jobs,
 * and so need neither voxels nor real grids. The worker pool is shared by the whole suite and must
 * be running before a fill, while the volume that receives the grids is renewed for each test.
 */
#include "fumoraxy2/export_vdb/export_vdb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

using core::f32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;
namespace fs = fumoraxy_simulator;

// A read-back field of four halves per voxel and the block mask the GPU would make of it
// (bit c when some voxel of the block has |channel c| above the threshold).
struct Field {
    std::array<u64, 3> size{};
    std::vector<u16> voxels;
    void init(u64 w, u64 h, u64 d) {
        size = {w, h, d};
        voxels.assign(w * h * d * 4, 0);
    }
    // x runs fastest, then y, then z, with the four channels of a voxel side by side. In an 8 x 12
    // x 16 field, channel 0 of (1, 4, 10) is at ((4 + 12 * 10) * 8 + 1) * 4 = 3972. Coordinates
    // are not checked against the size.
    void set(u64 x, u64 y, u64 z, int ch, f32 v) { voxels[((y + size[1] * z) * size[0] + x) * 4 + ch] = kam::float_to_half(v); }
    // Rounds up, so a partial block at the far edge still gets a mask byte: a height of 12 gives
    // (12 + 7) / 8 = 2 block rows.
    std::array<u64, 3> blocks() const { return {(size[0] + 7) / 8, (size[1] + 7) / 8, (size[2] + 7) / 8}; }
    // The comparison is strict and on the magnitude: a threshold of 0 leaves a block of zeros
    // unmarked, a negative value marks its block like a positive one, and a NaN marks nothing
    // because its comparison is false.
    std::vector<u8> scalar_mask(f32 threshold) const {
        auto b = blocks();
        std::vector<u8> m(b[0] * b[1] * b[2], 0);
        for (u64 z = 0; z < size[2]; ++z)
            for (u64 y = 0; y < size[1]; ++y)
                for (u64 x = 0; x < size[0]; ++x)
                    for (int c = 0; c < 4; ++c)
                        if (std::fabs(kam::half_to_float(voxels[((y + size[1] * z) * size[0] + x) * 4 + c])) > threshold)
                            m[(y / 8 + z / 8 * b[1]) * b[0] + x / 8] |= u8(1 << c);
        return m;
    }
};

// Descends from the root slot through the upper and lower nodes to the leaf that covers the voxel.
// An empty slot on the way gives null, so a block that was never filled can be asked for without a
// special case.
const kam::Leaf *find_leaf(const kam::Grid *grid, const kam::Voxel_Coord &c) {
    const kam::Upper_Node *upper = grid->root[kam::root_slot(c)];
    if (!upper) return nullptr;
    const kam::Lower_Node *lower = upper->children[kam::upper_child_index(c)];
    return lower ? lower->children[kam::lower_child_index(c)] : nullptr;
}

// Value at a grid voxel (the given component of a vector grid), NaN when inactive or absent.
f32 probe(const kam::Grid *grid, i64 x, i64 y, i64 z, int component = 0) {
    const kam::Leaf *leaf = find_leaf(grid, {x, y, z});
    if (!leaf) return NAN;
    // Inside a leaf z runs fastest, the reverse of the field's order: voxel (3, 4, 5) is number 3
    // * 64 + 4 * 8 + 5 = 229.
    u32 n = u32((x & 7) * 64 + (y & 7) * 8 + (z & 7));
    if (!kam::mask_test(leaf->active_mask, n)) return NAN;
    // A vector leaf holds its three components interleaved, so the voxel number is scaled by 3
    // before the component is added. For a scalar grid the component must stay 0, or the read
    // lands on a neighbouring voxel.
    int per = grid->voxel_type == kam::Voxel_Type::Vec3_F16 ? 3 : 1;
    return kam::half_to_float(reinterpret_cast<const u16 *>(leaf->data)[n * per + component]);
}

class Vdb_Leaf_Fill : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(kts::init(4)); }
    static void TearDownTestSuite() { kts::fini(); }
    void SetUp() override { volume = kam::volume_new(0, 0, "1.2.3"); }
    void TearDown() override { kam::volume_free(volume); }

    kam::Grid *add(const char *name, kam::Voxel_Type type) {
        return kam::volume_add_grid(volume, name, type, kam::grid_class_fog_volume, {}, kam::grid_transform_identity);
    }
    // The scalar field doubles as the velocity field: one resolution, no upscaling.
    main::Vdb_Fill_Error fill(main::Vdb_Fill_Params *p, const Field &scalar, const std::vector<u8> &mask,
                              const Field *velocity = nullptr, const std::vector<u8> *velocity_mask = nullptr,
                              bool single = true) {
        // The sizes are taken from the fields themselves, so a fill made through this helper
        // cannot disagree with its voxels. Without a velocity field the velocity size still has to
        // be set, here to the scalar one. When a velocity field is given its mask must be given
        // too, since it is dereferenced unconditionally.
        p->scalar_size = scalar.size;
        p->scalar_voxels = scalar.voxels;
        p->scalar_mask = mask;
        p->velocity_size = velocity ? velocity->size : scalar.size;
        if (velocity) {
            p->velocity_voxels = velocity->voxels;
            p->velocity_mask = *velocity_mask;
        }
        return main::vdb_fill_leaves(kts::context(), p, single, &timings);
    }

    kam::Volume *volume = nullptr;
    main::Vdb_Timings timings;
};

// Without the remap the threshold is subtracted from what is kept: 0.5 - 0.01 = 0.49. With it the
// range 0 to 2 maps onto 0 to 1, so 0.5 becomes 0.25. Subtracting the threshold there as well
// would give about 0.245, which the tolerance of 1e-3 tells apart.
TEST_F(Vdb_Leaf_Fill, threshold_and_remap) {
    struct Case {
        bool remap;
        f32 density;
        f32 expected;  // NaN: inactive
    };
    const Case cases[] = {
        {false, 0.5f, 0.49f}, {false, 0.01f, NAN}, {false, 0.0f, NAN},
        {true, 0.5f, 0.25f},  {true, 0.0f, NAN},   {true, -0.5f, NAN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "remap " << c.remap << " density " << c.density);
        // The volume is emptied in place, so the next case adds its grid to a fresh one and
        // TearDown still frees the same pointer.
        kam::volume_fini(volume);
        kam::volume_init(volume, "1.2.3");
        Field f;
        f.init(8, 8, 8);
        f.set(3, 4, 5, 0, c.density);
        f.set(0, 0, 0, 0, 1.0f);  // keeps the block marked whatever the case
        main::Vdb_Fill_Params p;
        p.grids[main::VDB_GRID_DENSITY] = add("density", kam::Voxel_Type::F16);
        main::vdb_fill_set_values(&p, c.remap, 0.01, {{{0, 2}, {0, 1}, {0, 1}, {0, 1}}});
        ASSERT_EQ(fill(&p, f, f.scalar_mask(0)), main::Vdb_Fill_Error::None);
        f32 v = probe(p.grids[main::VDB_GRID_DENSITY], 3, 4, 5);
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(v)) << v;
        else EXPECT_NEAR(v, c.expected, 1e-3);
    }
    // The timings member outlives the loop and the six fills report into it, yet each phase name
    // must be present as one entry.
    EXPECT_EQ(timings.phases.count("Tree Build - Fill"), 1u);
    EXPECT_EQ(timings.phases.count("Tree Build - Insert"), 1u);
}

TEST_F(Vdb_Leaf_Fill, mask_bits_decide_the_scalar_jobs) {
    // Temperature and fuel leaves only in blocks that also hold density or flames.
    struct Case {
        u8 mask;
        const char *jobs;  // channels of the jobs made, in order: D T F L
    };
    const Case cases[] = {{0x0, ""},  {0x1, "D"},   {0x2, ""},    {0x4, ""},  {0x3, "DT"},
                          {0x5, "DF"}, {0xa, "TL"}, {0xc, "FL"},  {0x8, "L"}, {0xf, "DTFL"}};
    // Any non-null pointer will do: the job maker may test whether a grid is wanted but must not
    // dereference it.
    kam::Grid *dummy = reinterpret_cast<kam::Grid *>(16);
    for (const Case &c : cases) {
        main::Vdb_Fill_Params p;
        p.scalar_size = p.velocity_size = {8, 8, 8};
        std::vector<u8> mask = {c.mask};
        p.scalar_mask = mask;
        // Relies on the four scalar grids having the indices 0 to 3, in the same order as the mask
        // bits.
        for (int i = 0; i < 4; ++i) p.grids[usize(i)] = dummy;
        std::vector<main::Vdb_Leaf_Job> scalar, velocity;
        main::vdb_make_leaf_jobs(&p, true, &scalar, &velocity);
        std::string got;
        for (const auto &j : scalar) got += "DTFL"[j.channel];
        EXPECT_EQ(got, c.jobs) << int(c.mask);
        EXPECT_TRUE(velocity.empty());
    }
}

// The mask looks at magnitudes, so -0.5 sets the temperature bit, and with the density bit beside
// it a temperature job is made. The fill then compares the signed value, which is not above 0.01,
// and activates nothing. The leaf is inserted all the same, so code that walks a grid must accept
// leaves with an active count of 0.
TEST_F(Vdb_Leaf_Fill, negative_temperature_marks_the_block_but_its_leaf_stays_empty) {
    Field f;
    f.init(8, 8, 8);
    f.set(1, 1, 1, 0, 0.5f);
    f.set(2, 2, 2, 1, -0.5f);
    main::Vdb_Fill_Params p;
    p.grids[main::VDB_GRID_DENSITY] = add("density", kam::Voxel_Type::F16);
    p.grids[main::VDB_GRID_TEMPERATURE] = add("temperature", kam::Voxel_Type::F16);
    main::vdb_fill_set_values(&p, false, 0.01, {});
    ASSERT_EQ(fill(&p, f, f.scalar_mask(0.01f)), main::Vdb_Fill_Error::None);
    const kam::Leaf *leaf = find_leaf(p.grids[main::VDB_GRID_TEMPERATURE], {0, 0, 0});
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->active_count, 0);
    EXPECT_EQ(p.grids[main::VDB_GRID_DENSITY]->active_voxel_count, 1u);
}

TEST_F(Vdb_Leaf_Fill, axis_map_and_flip_with_a_height_not_a_multiple_of_8) {
    // Y up, right handed: grid (x, y, z) = simulation (x, z, flipped y). Height 12: the flipped
    // block row 0 holds source rows 11..4, which span source blocks 1 and 0.
    Field f;
    // The first two voxels lie in different source block rows but both land in flipped block row
    // 0, at different depths. Each leaf must therefore be made when just one of the two source
    // blocks it spans is marked; looking at a single source block would lose one of them.
    f.init(8, 12, 16);
    f.set(1, 4, 10, 0, 0.75f);   // source block row 0, flipped row 7
    f.set(6, 11, 3, 0, 0.25f);   // source block row 1, flipped row 0
    f.set(2, 0, 0, 0, 0.5f);     // flipped row 11
    const main::Vdb_Axes &axes = main::vdb_axes(fs::CoordinateSystem::Y_Up_Right_Handed);
    main::Vdb_Fill_Params p;
    p.axis_map = axes.axis_map;
    p.flip = axes.flip;
    p.grids[main::VDB_GRID_DENSITY] = add("density", kam::Voxel_Type::F16);
    main::vdb_fill_set_values(&p, false, 0, {});
    ASSERT_EQ(fill(&p, f, f.scalar_mask(0)), main::Vdb_Fill_Error::None);
    const kam::Grid *g = p.grids[main::VDB_GRID_DENSITY];
    EXPECT_EQ(g->active_voxel_count, 3u);
    // Source (1, 4, 10) flips to row 11 - 4 = 7, and the swap of the last two axes puts it at (1,
    // 10, 7).
    EXPECT_NEAR(probe(g, 1, 10, 7), 0.75f, 1e-3);
    EXPECT_NEAR(probe(g, 6, 3, 0), 0.25f, 1e-3);
    EXPECT_NEAR(probe(g, 2, 0, 11), 0.5f, 1e-3);
}

TEST_F(Vdb_Leaf_Fill, velocity_blocks_flip_y_and_follow_the_axis_map) {
    // Z up, left handed: same axes, y reversed and negated.
    Field v;
    v.init(8, 12, 8);
    for (u64 z = 0; z < 8; ++z)
        for (u64 y = 0; y < 12; ++y)
            for (u64 x = 0; x < 8; ++x) {
                v.set(x, y, z, 0, 1.0f);
                v.set(x, y, z, 1, f32(y));
                v.set(x, y, z, 2, 3.0f);
            }
    // One block wide and deep, two high. Both velocity blocks are marked while the scalar mask
    // stays zero, so the velocity leaves have to come from their own mask.
    std::vector<u8> vmask = {1, 1};
    Field s;  // nothing in the scalar field
    s.init(8, 12, 8);
    std::vector<u8> smask(2, 0);
    const main::Vdb_Axes &axes = main::vdb_axes(fs::CoordinateSystem::Z_Up_Left_Handed);
    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "single grid" : "three grids");
        kam::volume_fini(volume);
        kam::volume_init(volume, "1.2.3");
        main::Vdb_Fill_Params p;
        p.axis_map = axes.axis_map;
        p.flip = axes.flip;
        if (single) p.grids[main::VDB_GRID_VELOCITY] = add("v", kam::Voxel_Type::Vec3_F16);
        else
            for (int c = 0; c < 3; ++c)
                p.grids[main::VDB_GRID_VELOCITY_X + usize(c)] = add(c == 0 ? "v_x" : c == 1 ? "v_y" : "v_z", kam::Voxel_Type::F16);
        ASSERT_EQ(fill(&p, s, smask, &v, &vmask, single), main::Vdb_Fill_Error::None);
        // Grid row 0 is source row 11: y component -11.
        for (int c = 0; c < 3; ++c) {
            const kam::Grid *g = single ? p.grids[main::VDB_GRID_VELOCITY] : p.grids[main::VDB_GRID_VELOCITY_X + usize(c)];
            int comp = single ? c : 0;
            // The second leaf covers rows 8 to 15 but the field ends at row 11, so rows 12 to 15
            // must stay inactive.
            EXPECT_EQ(g->active_voxel_count, 8u * 12 * 8);
            EXPECT_FLOAT_EQ(probe(g, 5, 0, 4, comp), c == 0 ? 1.0f : c == 1 ? -11.0f : 3.0f);
            // Grid row 11 is source row 0, whose negated y component is a zero. The float
            // comparison accepts either sign of it, and the voxel must be active even so.
            EXPECT_FLOAT_EQ(probe(g, 5, 11, 4, comp), c == 0 ? 1.0f : c == 1 ? -0.0f : 3.0f);
        }
    }
}

TEST_F(Vdb_Leaf_Fill, upscaled_scalar_blocks_are_visited_with_their_velocity_block) {
    main::Vdb_Fill_Params p;
    p.upscale = 2;
    p.scalar_size = {32, 16, 16};
    p.velocity_size = {16, 8, 8};
    std::vector<u8> smask(4 * 2 * 2, 0);
    // The index is (1 + 1 * 2) * 4 + 3 = 15, the last of the 16 blocks. Halving (3, 1, 1) gives
    // velocity block (1, 0, 0), the second byte of the velocity mask.
    smask[(1 + 1 * 2) * 4 + 3] = 1;  // scalar block (3, 1, 1), under velocity block (1, 0, 0)
    std::vector<u8> vmask = {0, 1};
    p.scalar_mask = smask;
    p.velocity_mask = vmask;
    kam::Grid *dummy = reinterpret_cast<kam::Grid *>(16);
    p.grids[main::VDB_GRID_DENSITY] = dummy;
    p.grids[main::VDB_GRID_VELOCITY] = dummy;
    std::vector<main::Vdb_Leaf_Job> scalar, velocity;
    main::vdb_make_leaf_jobs(&p, true, &scalar, &velocity);
    ASSERT_EQ(scalar.size(), 1u);
    // Each origin counts voxels of its own grid: 3 * 8 = 24 along x for the scalar leaf, 1 * 8 = 8
    // for the coarser velocity leaf.
    EXPECT_EQ(scalar[0].origin, (std::array<i64, 3>{24, 8, 8}));
    ASSERT_EQ(velocity.size(), 1u);
    EXPECT_EQ(velocity[0].origin, (std::array<i64, 3>{8, 0, 0}));
}

// A stop asked while the leaves are filled: the jobs left fill nothing, the fill gives up and
// no leaf of the frame stays in its grid (the frame is written whole or not at all). The stop
// comes from the job itself, after the first few asks, so the cut is deterministic.
std::atomic<int> asks_before_stop{0};
// fetch_sub returns the value before the decrement: starting at 3, three asks get 3, 2 and 1 and
// go on, and the fourth gets 0 and stops. Later asks see negative values and stop too. The counter
// is atomic because the jobs ask from several workers.
bool stop_after_asks() { return asks_before_stop.fetch_sub(1) <= 0; }

TEST_F(Vdb_Leaf_Fill, a_stop_gives_the_fill_up_and_keeps_no_leaf) {
    for (int asks : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "asks before the stop " << asks);
        kam::volume_fini(volume);
        kam::volume_init(volume, "1.2.3");
        Field f;
        f.init(64, 64, 64);
        // One voxel in the corner of each block marks all 8 * 8 * 8 = 512 of them, far more jobs
        // than the asks allowed, so the stop falls inside the fill.
        for (u64 z = 0; z < 64; z += 8)
            for (u64 y = 0; y < 64; y += 8)
                for (u64 x = 0; x < 64; x += 8) f.set(x, y, z, 0, 1.0f);
        main::Vdb_Fill_Params p;
        p.grids[main::VDB_GRID_DENSITY] = add("density", kam::Voxel_Type::F16);
        main::vdb_fill_set_values(&p, false, 0.01, {{{0, 1}, {0, 1}, {0, 1}, {0, 1}}});
        // Has to be set again for each round, since the round before leaves the counter at or
        // below zero.
        asks_before_stop = asks;
        p.stop_requested = stop_after_asks;
        ASSERT_EQ(fill(&p, f, f.scalar_mask(0)), main::Vdb_Fill_Error::Stopped);
        for (u64 z = 0; z < 64; z += 8)
            for (u64 y = 0; y < 64; y += 8)
                for (u64 x = 0; x < 64; x += 8)
                    ASSERT_EQ(find_leaf(p.grids[main::VDB_GRID_DENSITY], {i64(x), i64(y), i64(z)}), nullptr);
    }
    // Without a stop the same fill keeps every block.
    kam::volume_fini(volume);
    kam::volume_init(volume, "1.2.3");
    Field f;
    f.init(16, 16, 16);
    f.set(9, 9, 9, 0, 1.0f);
    main::Vdb_Fill_Params p;
    p.grids[main::VDB_GRID_DENSITY] = add("density", kam::Voxel_Type::F16);
    main::vdb_fill_set_values(&p, false, 0.01, {{{0, 1}, {0, 1}, {0, 1}, {0, 1}}});
    p.stop_requested = [] { return false; };
    ASSERT_EQ(fill(&p, f, f.scalar_mask(0)), main::Vdb_Fill_Error::None);
    EXPECT_NE(find_leaf(p.grids[main::VDB_GRID_DENSITY], {8, 8, 8}), nullptr);
}

// Calls the fill directly, because the fixture's helper would copy the sizes from the field and
// hide the mismatch.
TEST_F(Vdb_Leaf_Fill, sizes_the_tree_cannot_hold_or_short_readbacks_fail) {
    main::Vdb_Fill_Params p;
    p.grids[main::VDB_GRID_DENSITY] = add("density", kam::Voxel_Type::F16);
    p.scalar_size = p.velocity_size = {8200, 8, 8};
    // No voxels or mask are set yet, but the expected error is the one about the tree, so the
    // extent must be checked before the read-back's length. The timings pointer may be null here.
    EXPECT_EQ(main::vdb_fill_leaves(kts::context(), &p, true, nullptr), main::Vdb_Fill_Error::Outside_Tree);
    Field f;
    f.init(8, 8, 8);
    std::vector<u8> mask = {1};
    // A 16 x 8 x 8 grid needs 4096 halves and 2 mask bytes, while the field holds 2048 and the
    // mask 1. The fill has to refuse before it reads past either.
    p.scalar_size = p.velocity_size = {16, 8, 8};  // larger than what was read back
    p.scalar_voxels = f.voxels;
    p.scalar_mask = mask;
    EXPECT_EQ(main::vdb_fill_leaves(kts::context(), &p, true, nullptr), main::Vdb_Fill_Error::Size_Mismatch);
}

}  // namespace
