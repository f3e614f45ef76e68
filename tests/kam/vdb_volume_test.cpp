// The volume model: grids, root slots, leaf insertion, counts, bounds, the leaf arena, freeing.
#include "kam/vdb_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace kam;

// Builds small volumes in memory and checks the tree behind them: where a coordinate lands, what
// an insertion changes in a grid's count and box, and who must free a leaf. Most tests take a
// volume from the guard, which frees it at scope end, add grids, and fill leaves by hand before
// passing them to grid_insert_leaf. An accepted leaf belongs to the grid from then on, while a
// refused one stays with the test, which has to free it. The ownership test works without the
// guard because it flips the owned flag and frees the volume itself.
struct Volume_Guard {
    Volume *volume = volume_new(3, 0.5f, "1.2.3");
    ~Volume_Guard() { volume_free(volume); }
};

Grid *add_grid(Volume *volume, std::string_view name, Voxel_Type type = Voxel_Type::F32) {
    return volume_add_grid(volume, name, type, grid_class_fog_volume, {64, 32, 16}, grid_transform_identity);
}

// A leaf with the given local voxels active, counted and bounded as a builder would.
Leaf *make_leaf(Grid *grid, std::initializer_list<Voxel_Int3> voxels) {
    // The min and max below only work if a new leaf starts with an inverted box. With an empty
    // list the leaf keeps that box and a count of 0.
    Leaf *leaf = grid_alloc_leaf(grid);
    for (const Voxel_Int3 &p : voxels) {
        // x is the slowest axis and z the fastest: (1, 2, 3) becomes bit 64 + 16 + 3 = 83.
        // Coordinates are local, 0 to 7.
        mask_set(leaf->active_mask, u32(p[0] * 64 + p[1] * 8 + p[2]));
        for (int a = 0; a < 3; a++) {
            leaf->local_min[a] = std::min(leaf->local_min[a], p[a]);
            leaf->local_max[a] = std::max(leaf->local_max[a], p[a]);
        }
        // Counts list entries, not mask bits, so a voxel listed twice would make the count
        // disagree with the mask.
        leaf->active_count++;
    }
    return leaf;
}

Leaf *make_full_leaf(Grid *grid) {
    Leaf *leaf = grid_alloc_leaf(grid);
    // Eight words of 64 bits give the 512 active voxels. Box and count are then set by hand and
    // have to agree with this mask.
    for (u64 &w : leaf->active_mask) w = ~u64(0);
    leaf->local_min = {0, 0, 0};
    leaf->local_max = {7, 7, 7};
    leaf->active_count = 512;
    return leaf;
}

TEST(Vdb_Volume, new_volume_and_grids) {
    Volume_Guard g;
    ASSERT_NE(g.volume, nullptr);
    EXPECT_EQ(g.volume->owned, 1);
    EXPECT_EQ(g.volume->timestep, 3u);
    EXPECT_EQ(g.volume->simulation_time, 0.5f);
    EXPECT_EQ(g.volume->version, "1.2.3");

    Grid *density = add_grid(g.volume, "density", Voxel_Type::F16);
    ASSERT_NE(density, nullptr);
    EXPECT_EQ(density->name, "density");
    EXPECT_EQ(density->voxel_type, Voxel_Type::F16);
    EXPECT_EQ(density->grid_class, grid_class_fog_volume);
    EXPECT_EQ(density->compression, 0);
    EXPECT_EQ(density->original_texture_resolution, (Voxel_Int3{64, 32, 16}));
    // An empty grid holds the empty box, not zeros: from (0, 0, 0) a merge by minimum could not
    // reach (8, 16, 24), which a later test expects after one insertion.
    EXPECT_EQ(density->bbox_min, empty_box_min);
    EXPECT_EQ(density->bbox_max, empty_box_max);
    EXPECT_EQ(density->active_voxel_count, 0u);

    // A second grid of the same name (empty names included) is refused.
    EXPECT_EQ(add_grid(g.volume, "density"), nullptr);
    ASSERT_NE(add_grid(g.volume, ""), nullptr);
    EXPECT_EQ(add_grid(g.volume, ""), nullptr);
    // The two refused grids left no entry behind.
    ASSERT_EQ(g.volume->grids.size(), 2u);
    EXPECT_EQ(g.volume->grids[0], density);
}

// A leaf spans 8 voxels per axis, a lower node 16 leaves (128 voxels), an upper node 32 lower
// nodes (4096 voxels), and the root 2 upper nodes. Coordinates therefore run from 0 to 8191.
TEST(Vdb_Volume, index_arithmetic) {
    struct Case {
        Voxel_Coord c;
        u32 slot, upper, lower;
    };
    // The last row traced: x = 4232 and y = 5000 lie in the second half, so the slot is 4 + 2 = 6.
    // Within the upper node x gives 1 and y gives 39 % 32 = 7, so 1024 + 224 = 1248. Within the
    // lower node x gives 1 and y gives 625 % 16 = 1, so 256 + 16 = 272.
    const Case cases[] = {
        {{0, 0, 0}, 0, 0, 0},
        {{4096, 0, 0}, 4, 0, 0},
        {{0, 4096, 0}, 2, 0, 0},
        {{0, 0, 4096}, 1, 0, 0},
        {{8191, 8191, 8191}, 7, 32767, 4095},
        {{128, 256, 384}, 0, 1 * 1024 + 2 * 32 + 3, 0},
        {{8, 16, 24}, 0, 0, 1 * 256 + 2 * 16 + 3},
        {{4096 + 136, 5000, 7}, 6, 1 * 1024 + ((5000 / 128) % 32) * 32, 1 * 256 + ((5000 / 8) % 16) * 16},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.c[0] << "," << k.c[1] << "," << k.c[2]);
        EXPECT_TRUE(voxel_coord_in_range(k.c));
        EXPECT_EQ(root_slot(k.c), k.slot);
        EXPECT_EQ(upper_child_index(k.c), k.upper);
        EXPECT_EQ(lower_child_index(k.c), k.lower);
    }
}

TEST(Vdb_Volume, insert_fills_root_slots_by_coordinate) {
    Volume_Guard g;
    Grid *grid = add_grid(g.volume, "d");
    ASSERT_TRUE(grid_insert_leaf(grid, {0, 0, 0}, make_leaf(grid, {{1, 2, 3}})));
    ASSERT_TRUE(grid_insert_leaf(grid, {4096, 0, 0}, make_leaf(grid, {{0, 0, 0}})));
    ASSERT_TRUE(grid_insert_leaf(grid, {0, 0, 4096}, make_leaf(grid, {{7, 7, 7}})));
    // 8184 is the last valid leaf corner; its local voxel 7 is coordinate 8191.
    ASSERT_TRUE(grid_insert_leaf(grid, {8184, 8184, 8184}, make_leaf(grid, {{7, 7, 7}})));
    for (u32 s = 0; s < 8; s++) EXPECT_EQ(grid->root[s] != nullptr, s == 0 || s == 1 || s == 4 || s == 7) << s;
    EXPECT_EQ(grid->root[4]->origin, (Voxel_Int3{4096, 0, 0}));
    EXPECT_EQ(grid->root[1]->origin, (Voxel_Int3{0, 0, 4096}));
    EXPECT_EQ(grid->root[7]->origin, (Voxel_Int3{4096, 4096, 4096}));
    EXPECT_EQ(grid->active_voxel_count, 4u);
    // The minimum is taken per axis: x = 1 comes from the first leaf, y = 0 and z = 0 from the
    // second. No active voxel sits at that corner.
    EXPECT_EQ(grid->bbox_min, (Voxel_Int3{1, 0, 0}));
    EXPECT_EQ(grid->bbox_max, (Voxel_Int3{8191, 8191, 8191}));
    EXPECT_NE(grid_find_leaf(grid, {4096, 0, 0}), nullptr);
    // This place lies in the same lower node as the leaf above, yet a lookup reports it as
    // missing.
    EXPECT_EQ(grid_find_leaf(grid, {4096, 8, 0}), nullptr);
}

TEST(Vdb_Volume, insert_refuses_coordinates_outside_the_root_table) {
    Volume_Guard g;
    Grid *grid = add_grid(g.volume, "d");
    // The last entry guards against narrowing: cut to 32 bits, 2^40 becomes 0 and would look
    // valid.
    const Voxel_Coord outside[] = {{-8, 0, 0}, {0, -1, 0}, {0, 0, 8192}, {8192, 0, 0}, {i64(1) << 40, 0, 0}};
    for (const Voxel_Coord &c : outside) {
        Leaf *leaf = make_full_leaf(grid);
        EXPECT_FALSE(grid_insert_leaf(grid, c, leaf));
        // For coordinates in range grid_find_node creates the path, so the root slots are checked
        // after the loop to show that a refusal created nothing.
        EXPECT_EQ(grid_find_node(grid, c), nullptr);
        leaf_free(leaf);
    }
    for (Upper_Node *slot : grid->root) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(grid->active_voxel_count, 0u);
}

TEST(Vdb_Volume, insert_counts_bounds_and_keeps_the_first_leaf) {
    Volume_Guard g;
    Grid *grid = add_grid(g.volume, "d");
    Leaf *full = make_full_leaf(grid);
    ASSERT_TRUE(grid_insert_leaf(grid, {8, 16, 24}, full));
    EXPECT_EQ(grid->bbox_min, (Voxel_Int3{8, 16, 24}));
    EXPECT_EQ(grid->bbox_max, (Voxel_Int3{15, 23, 31}));
    EXPECT_EQ(grid->active_voxel_count, 512u);

    // A second leaf at the same corner is not taken; the caller keeps it.
    Leaf *again = make_leaf(grid, {{0, 0, 0}});
    EXPECT_FALSE(grid_insert_leaf(grid, {8, 16, 24}, again));
    leaf_free(again);
    // Any voxel of the leaf finds it, not just its corner: 9, 17 and 25 divided by 8 give the same
    // 1, 2, 3 as 8, 16 and 24.
    EXPECT_EQ(grid_find_leaf(grid, {9, 17, 25}), full);
    EXPECT_EQ(grid->active_voxel_count, 512u);

    // An empty leaf occupies its place without counting or widening the box.
    ASSERT_TRUE(grid_insert_leaf(grid, {800, 800, 800}, make_leaf(grid, {})));
    EXPECT_EQ(grid->active_voxel_count, 512u);
    EXPECT_EQ(grid->bbox_max, (Voxel_Int3{15, 23, 31}));
    Leaf *late = make_full_leaf(grid);
    EXPECT_FALSE(grid_insert_leaf(grid, {800, 800, 800}, late));
    leaf_free(late);
}

TEST(Vdb_Volume, leaf_compute_bounds_adds_the_mask) {
    Volume_Guard g;
    Grid *grid = add_grid(g.volume, "d");
    Upper_Node *upper = grid_find_node(grid, {16, 0, 8});
    ASSERT_NE(upper, nullptr);
    // Child 0 is right because 16, 0 and 8 are all below 128. The leaf then goes to index 2 * 256
    // + 0 + 1 = 513 of that lower node.
    Lower_Node *lower = node_find_child(upper, 0);
    Leaf *leaf = leaf_new(lower, lower_child_index({16, 0, 8}), grid);
    ASSERT_NE(leaf, nullptr);
    // Unlike grid_insert_leaf, a second call for an occupied index hands back the leaf already
    // there.
    EXPECT_EQ(leaf_new(lower, lower_child_index({16, 0, 8}), grid), leaf);
    mask_set(leaf->active_mask, 1 * 64 + 2 * 8 + 3);
    mask_set(leaf->active_mask, 6 * 64 + 0 * 8 + 7);
    mask_set(leaf->active_mask, 6 * 64 + 1 * 8 + 0);
    // The position is given in leaves, not voxels: (16, 0, 8) / 8 = (2, 0, 1). Count and box come
    // from the mask alone and are merged into the grid, so local x 1 to 6 becomes 17 to 22.
    leaf_compute_bounds(leaf, grid, {2, 0, 1});
    EXPECT_EQ(leaf->active_count, 3);
    EXPECT_EQ(leaf->local_min, (Voxel_Int3{1, 0, 0}));
    EXPECT_EQ(leaf->local_max, (Voxel_Int3{6, 2, 7}));
    EXPECT_EQ(grid->active_voxel_count, 3u);
    EXPECT_EQ(grid->bbox_min, (Voxel_Int3{17, 0, 8}));
    EXPECT_EQ(grid->bbox_max, (Voxel_Int3{22, 2, 15}));
}

TEST(Vdb_Volume, arena_hands_out_aligned_zeroed_data_to_many_threads) {
    Volume_Guard g;
    Grid *grid = add_grid(g.volume, "v", Voxel_Type::Vec3_F32);
    constexpr int threads = 4, per_thread = 600;  // 600 * 6 KiB: several arena blocks each
    std::vector<std::vector<u8 *>> taken(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < per_thread; i++) {
                u8 *data = grid_alloc_leaf_data(grid);
                // A failing thread just stops; its short list is reported after the join.
                if (!data) return;
                bool zero = true;
                for (usize b = 0; b < leaf_data_size(Voxel_Type::Vec3_F32); b++) zero = zero && data[b] == 0;
                if (!zero) return;
                // The value stays within 1 to 236, so it never wraps or equals zero, and the
                // threads use separate ranges (1 to 53, 62 to 114, and so on). An overlap between
                // threads therefore shows as a foreign value.
                std::memset(data, t * 61 + i % 53 + 1, leaf_data_size(Voxel_Type::Vec3_F32));
                taken[t].push_back(data);
            }
        });
    }
    for (std::thread &th : pool) th.join();
    for (int t = 0; t < threads; t++) {
        ASSERT_EQ(taken[t].size(), usize(per_thread)) << "allocation failed or memory was not zero";
        for (int i = 0; i < per_thread; i++) {
            const u8 *data = taken[t][i];
            EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 64, 0u);
            const u8 want = u8(t * 61 + i % 53 + 1);
            EXPECT_TRUE(data[0] == want && data[6143] == want) << "leaf data overlapped another thread's";
        }
    }
}

TEST(Vdb_Volume, free_untyped_leaves_adopted_volumes) {
    Volume *volume = volume_new(0, 0, "v");
    Grid *grid = add_grid(volume, "d");
    ASSERT_TRUE(grid_insert_leaf(grid, {0, 0, 0}, make_full_leaf(grid)));
    volume->owned = 0;
    volume_free_untyped(nullptr, volume);
    // Still alive (the sanitizer would catch a use after free here).
    EXPECT_EQ(volume->grids.size(), 1u);
    EXPECT_EQ(volume->grids[0]->active_voxel_count, 512u);
    // Ownership has to be restored first, or the next call would leave the volume alive again.
    volume->owned = 1;
    volume_free_untyped(nullptr, volume);  // frees it; the leak checker would see it otherwise
    volume_free_untyped(nullptr, nullptr);
}

}  // namespace
