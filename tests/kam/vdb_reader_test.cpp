// The VDB reader over hand-built files: every value-block kind, tiles, transforms, and every
// kind of bad input (each must fail with its error and message, never read past the buffer).
#include "kam/vdb_internal.h"

#include "core/log.h"

#include <blosc.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kam {
// googletest finds this through the argument's namespace, so it has to live in kam, beside
// Vdb_Error. Failures then print the error's text and not a bare number.
inline void PrintTo(Vdb_Error error, std::ostream *os) { *os << vdb_error_text(error); }
}  // namespace kam

namespace {

using namespace kam;

// --- a small VDB file builder, independent of the writer ---

struct Bytes {
    // Its size is the offset of the next write, which is what Marks records.
    std::vector<u8> b;
    template <class T>
    void put(const T &v) {
        // Copies the object's bytes in host order, which matches the little-endian file on a
        // little-endian machine. T must be a plain type without padding.
        const auto *p = reinterpret_cast<const u8 *>(&v);
        b.insert(b.end(), p, p + sizeof(T));
    }
    void raw(const void *p, usize n) { b.insert(b.end(), static_cast<const u8 *>(p), static_cast<const u8 *>(p) + n); }
    // A string is its length as a u32 and then the characters, with no terminator.
    void str(std::string_view s) {
        put(u32(s.size()));
        raw(s.data(), s.size());
    }
    void zeros(usize n) { b.insert(b.end(), n, 0); }
    template <class T>
    void patch(usize at, const T &v) {
        std::memcpy(b.data() + at, &v, sizeof(T));
    }
};

// One leaf to be written. Its mask and values use the position order of the reader's leaves, so
// expect_grid_matches() can compare them with memcmp.
struct Test_Leaf {
    Voxel_Coord corner;      // multiple of 8
    u64 mask[8] = {};
    std::vector<u8> values;  // 512 * v; inactive voxels zero
};

// One active tile: a single value for 8x8x8 voxels in a lower node, or for 128x128x128 in an upper
// node.
struct Test_Tile {
    Voxel_Coord corner;  // lower-node tile: multiple of 8; upper-node tile: multiple of 128
    bool upper = false;
    std::vector<u8> value;  // v bytes
};

// The defaults describe a valid, empty, uncompressed float grid, so a test sets just what it is
// about.
struct Test_Grid {
    std::string name = "density";
    std::string tree_type = "Tree_float_5_4_3";
    u32 flags = 0;  // file compression flags: 0x2 active values only, 0x4 blosc
    std::string map = "AffineMap";
    // Row-major, with scales 2, 3, 4 and translation 5, 6, 7 in the last row. All six differ, so a
    // swapped axis or a transposed matrix shows.
    std::vector<f64> map_data = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
    std::vector<Test_Leaf> leaves;
    std::vector<Test_Tile> tiles;
    bool reverse_roots = false;  // list the root children's topology last slot first
    bool empty_blosc = false;    // every blosc block says "no data" (n = 0)
    std::string parent;          // the instance parent's name
};

// Bytes per value: 4 or 12 for floats and vectors, 2 or 6 for their halves. An unknown tree type
// counts as 4, so that a file with such a grid can still be built for the reader to refuse.
u32 value_size(const std::string &tree_type) {
    for (u32 t = 0; t < voxel_type_count; t++) {
        if (tree_type == vdb_tree_type(Voxel_Type(t))) return voxel_size(Voxel_Type(t));
    }
    return 4;
}

bool is_half(const std::string &tree_type) { return tree_type.ends_with("_HalfFloat"); }

// Offsets of interesting places in a built file.
struct Marks {
    // Zero means not seen yet; it cannot be a real mark because the magic is at offset 0. The
    // first_ marks are set once and so point into the first grid that has such a place.
    usize first_blosc = 0;        // the i64 size of the first compressed blosc block
    usize first_raw_blosc = 0;    // the i64 size of the first uncompressed (negative) block
    usize first_leaf_buffer = 0;  // the first leaf mask of the buffer pass
    usize first_lower_value_mask = 0;
    usize first_mask_compression = 0;
    // Set anew by each grid, unlike the others, so with several grids it belongs to the last.
    usize root_count = 0;
    usize first_origin = 0;
};

// Writes one block in the form the flags ask for. Without blosc it is the bare bytes. With blosc
// an i64 size comes first: positive before compressed data, negative before raw data, zero for no
// data.
void put_block(Bytes *out, const Test_Grid &g, const std::vector<u8> &data, Marks *marks) {
    if (!(g.flags & 0x4)) {
        out->raw(data.data(), data.size());
        return;
    }
    if (data.empty() && is_half(g.tree_type)) return;  // half-float grids store no empty block
    if (g.empty_blosc) {
        out->put(i64(0));
        return;
    }
    // Short blocks are stored raw with their size negated: two floats are written as -8 and 8
    // bytes. An empty block of a full-float grid also lands here and becomes a size of 0, which is
    // why it is kept out of the mark below.
    if (data.size() < 48) {
        if (!marks->first_raw_blosc && !data.empty()) marks->first_raw_blosc = out->b.size();
        out->put(-i64(data.size()));
        out->raw(data.data(), data.size());
        return;
    }
    // The overhead leaves room for data that does not compress, so the call has no reason to run
    // out of space.
    std::vector<u8> c(data.size() + BLOSC_MAX_OVERHEAD);
    // Level 5 with byte shuffle, an automatic block size and one thread. The ctx call keeps no
    // global state, so blosc_init is not needed.
    const int n = blosc_compress_ctx(5, 1, value_size(g.tree_type), data.size(), data.data(), c.data(), c.size(),
                                     "lz4", 0, 1);
    ASSERT_GT(n, 0);
    if (!marks->first_blosc) marks->first_blosc = out->b.size();
    out->put(i64(n));
    out->raw(c.data(), usize(n));
}

// Node values: the mask-compression byte and the block (only active values with flag 0x2).
void put_values(Bytes *out, const Test_Grid &g, const std::vector<u8> &values, const u64 *value_mask, u32 positions,
                Marks *marks) {
    const u32 v = value_size(g.tree_type);
    // The first values written belong to an upper node, so this mark is the byte after the first
    // upper node's two masks.
    if (!marks->first_mask_compression) marks->first_mask_compression = out->b.size();
    if (g.flags & 0x2) {
        out->put(u8(0));
        std::vector<u8> active;
        for (u32 i = 0; i < positions; i++) {
            // Active values are packed in ascending position order, so the mask alone tells where
            // each one belongs.
            if (mask_test(value_mask, i)) active.insert(active.end(), values.begin() + i * v, values.begin() + (i + 1) * v);
        }
        put_block(out, g, active, marks);
    } else {
        // The byte 6 announces a value for every position, inactive ones included; 0 above goes
        // with active values alone.
        out->put(u8(6));
        put_block(out, g, values, marks);
    }
}

// The maps keep children in ascending index order, the order in which set mask bits are met and so
// the order the file needs. They point into the Test_Grid, which must stay unchanged while
// put_grid() runs.
struct Lower_Plan {
    std::map<u32, const Test_Leaf *> leaves;
    std::map<u32, const Test_Tile *> tiles;
};
struct Upper_Plan {
    Voxel_Int3 origin{};
    std::map<u32, Lower_Plan> lowers;
    std::map<u32, const Test_Tile *> tiles;
};

// Sorts leaves and tiles into a tree by index, then writes the header and metadata, the topology
// (masks and tile values of the nodes, masks of the leaves) and last the leaf values.
void put_grid(Bytes *out, const Test_Grid &g, Marks *marks) {
    const u32 v = value_size(g.tree_type);
    std::map<u32, Upper_Plan> uppers;
    for (const Test_Leaf &l : g.leaves) {
        Upper_Plan &u = uppers[root_slot(l.corner)];
        // Upper nodes start at multiples of 4096: a leaf at (4232, 8, 4000) gives the origin
        // (4096, 0, 0).
        for (int a = 0; a < 3; a++) u.origin[a] = i32(l.corner[a] & ~4095);
        // Indexing the maps creates the nodes on the way down, so a leaf or tile needs no parent
        // prepared for it.
        u.lowers[upper_child_index(l.corner)].leaves[lower_child_index(l.corner)] = &l;
    }
    for (const Test_Tile &t : g.tiles) {
        Upper_Plan &u = uppers[root_slot(t.corner)];
        for (int a = 0; a < 3; a++) u.origin[a] = i32(t.corner[a] & ~4095);
        if (t.upper) {
            u.tiles[upper_child_index(t.corner)] = &t;
        } else {
            u.lowers[upper_child_index(t.corner)].tiles[lower_child_index(t.corner)] = &t;
        }
    }

    out->str(g.name);
    out->str(g.tree_type);
    out->str(g.parent);
    // Three stream offsets, left at zero: a read that succeeds cannot have used them to find the
    // data.
    out->put(i64(0));
    out->put(i64(0));
    out->put(i64(0));
    out->put(g.flags);
    // Metadata that the reader skips.
    out->put(u32(2));
    out->str("class");
    out->str("string");
    out->str("fog volume");
    out->str("file_voxel_count");
    out->str("int64");
    // A metadata value carries its size in bytes, which lets a reader step over types it does not
    // know. A wrong size would shift all that follows.
    out->put(u32(8));
    out->put(i64(12345));
    // The map's numbers follow its name without a count, so the name alone decides how many a
    // reader must take.
    out->str(g.map);
    for (f64 d : g.map_data) out->put(d);

    // The tree starts with a buffer count of 1, the background value, the number of root tiles and
    // the number of root children. bad_cases() patches these by their distance from root_count.
    out->put(u32(1));
    // The background is stored as full floats for half grids as well: 4 bytes for value sizes 2
    // and 4, 12 for sizes 6 and 12.
    out->zeros(v >= 6 ? 12 : 4);
    out->put(u32(0));
    marks->root_count = out->b.size();
    out->put(u32(uppers.size()));
    // A separate list, so that reverse_roots turns round the topology only; the buffer pass below
    // goes through uppers in slot order again.
    std::vector<const Upper_Plan *> order;
    for (auto &[slot, u] : uppers) order.push_back(&u);
    if (g.reverse_roots) std::reverse(order.begin(), order.end());
    for (const Upper_Plan *u : order) {
        if (!marks->first_origin) marks->first_origin = out->b.size();
        out->raw(u->origin.data(), 12);
        // 512 words hold one bit for each of the 32 * 32 * 32 = 32768 positions of an upper node.
        // A lower node has 16 * 16 * 16 = 4096 positions, hence 64 words.
        u64 child[512] = {}, value[512] = {};
        // Positions without a tile stay zero, including those that hold a child.
        std::vector<u8> tiles(usize(32768) * v);
        for (auto &[i, l] : u->lowers) mask_set(child, i);
        for (auto &[i, t] : u->tiles) {
            mask_set(value, i);
            std::memcpy(tiles.data() + usize(i) * v, t->value.data(), v);
        }
        out->raw(child, sizeof(child));
        out->raw(value, sizeof(value));
        put_values(out, g, tiles, value, 32768, marks);
        // Depth first: each lower node follows its upper node directly, and its leaf masks come
        // right after its own values.
        for (auto &[i, l] : u->lowers) {
            u64 lchild[64] = {}, lvalue[64] = {};
            std::vector<u8> ltiles(usize(4096) * v);
            for (auto &[j, leaf] : l.leaves) mask_set(lchild, j);
            for (auto &[j, t] : l.tiles) {
                mask_set(lvalue, j);
                std::memcpy(ltiles.data() + usize(j) * v, t->value.data(), v);
            }
            out->raw(lchild, sizeof(lchild));
            if (!marks->first_lower_value_mask) marks->first_lower_value_mask = out->b.size();
            out->raw(lvalue, sizeof(lvalue));
            put_values(out, g, ltiles, lvalue, 4096, marks);
            for (auto &[j, leaf] : l.leaves) out->raw(leaf->mask, 64);
        }
    }
    // The buffer pass: each leaf's mask once more, then its values. It comes after the whole
    // topology, so a reader has to have its leaves in place by now.
    for (auto &[slot, u] : uppers) {
        for (auto &[i, l] : u.lowers) {
            for (auto &[j, leaf] : l.leaves) {
                if (!marks->first_leaf_buffer) marks->first_leaf_buffer = out->b.size();
                out->raw(leaf->mask, 64);
                put_values(out, g, leaf->values, leaf->mask, 512, marks);
            }
        }
    }
}

// Builds a whole file: header, one metadata entry, then the grids one after the other. Pass marks
// to learn where to damage the result.
std::vector<u8> build_file(const std::vector<Test_Grid> &grids, Marks *marks = nullptr, u32 version = 224) {
    Marks local;
    // put_grid() writes through the pointer without a test, so there must be an object behind it.
    if (!marks) marks = &local;
    Bytes out;
    out.put(vdb_magic);
    out.put(version);
    out.put(u32(10));
    out.put(u32(0));
    // Says that grid offsets are present, which is why put_grid() writes three of them.
    out.put(u8(1));
    // The file's UUID as 36 characters, with no length in front, unlike the strings.
    out.raw("0123abcd-0000-4000-8000-00000000beef", 36);
    out.put(u32(1));  // one file metadata entry, skipped
    out.str("creator");
    out.str("string");
    out.str("test");
    out.put(u32(grids.size()));
    for (const Test_Grid &g : grids) put_grid(&out, g, marks);
    return out.b;
}

// A value of v bytes that differs per voxel and is never zero.
std::vector<u8> voxel_value(u32 v, u64 seed) {
    std::vector<u8> out(v);
    // The remainder is 0 to 250, so bytes run from 1 to 251 and a voxel left at zero cannot pass
    // for a value. The seed / 7 term keeps seeds 251 apart from repeating: seed 0 starts with 1,
    // seed 251 with 36.
    for (u32 b = 0; b < v; b++) out[b] = u8(1 + (seed * 131 + b * 17 + seed / 7) % 251);
    return out;
}

// v must be the value size of the grid's tree type, or the positions no longer line up with what
// put_values() writes.
Test_Leaf make_leaf(const Voxel_Coord &corner, u32 v, std::initializer_list<u32> active) {
    Test_Leaf leaf{corner};
    leaf.values.assign(usize(512) * v, 0);
    for (u32 n : active) {
        mask_set(leaf.mask, n);
        // The corner goes into the seed, so equal positions in different leaves get different
        // seeds and values put into the wrong leaf are noticed. Position 5 of the leaf at (4232,
        // 8, 4000) has seed 5 + 12696 + 40 + 28000 = 40741.
        const std::vector<u8> value = voxel_value(v, n + u64(corner[0]) * 3 + u64(corner[1]) * 5 + u64(corner[2]) * 7);
        std::memcpy(leaf.values.data() + usize(n) * v, value.data(), v);
    }
    return leaf;
}

// Reads on construction and frees on destruction, so a failed ASSERT leaks nothing. The volume is
// null after a failed read and is passed on all the same. A copy would free the same volume twice,
// so a Read must stay where it was made.
struct Read {
    Volume_Read_Result r;
    explicit Read(const std::vector<u8> &bytes, const Volume_Read_Limits &limits = {}) : r(vdb_read_bytes(bytes, limits)) {}
    ~Read() { volume_free(r.volume); }
};

// The voxel's value bytes, or empty when it is inactive.
std::vector<u8> voxel_at(const Grid *grid, const Voxel_Coord &c) {
    const Leaf *leaf = grid_find_leaf(grid, c);
    const u32 n = u32((c[0] & 7) * 64 + (c[1] & 7) * 8 + (c[2] & 7));
    // An empty vector cannot equal a tile's value, which has at least two bytes, so an inactive
    // voxel fails the comparison in expect_grid_matches().
    if (!leaf || !mask_test(leaf->active_mask, n)) return {};
    const u32 v = voxel_size(grid->voxel_type);
    return std::vector<u8>(leaf->data + usize(n) * v, leaf->data + usize(n + 1) * v);
}

// Checks every leaf and tile of the plan against the grid, and the grid's totals.
void expect_grid_matches(const Grid *grid, const Test_Grid &plan) {
    const u32 v = value_size(plan.tree_type);
    u64 count = 0;
    for (const Test_Leaf &l : plan.leaves) {
        const Leaf *leaf = grid_find_leaf(grid, l.corner);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(std::memcmp(leaf->active_mask, l.mask, 64), 0);
        // Compares all 512 positions, so inactive voxels have to be zero as well.
        EXPECT_EQ(std::memcmp(leaf->data, l.values.data(), usize(512) * v), 0) << "leaf " << l.corner[0];
        for (u64 w : l.mask) count += u64(std::popcount(w));
    }
    for (const Test_Tile &t : plan.tiles) {
        const i64 span = t.upper ? 128 : 8;
        // A lower tile is checked voxel by voxel, an upper one in steps of 7, 5 and 3: 19 * 26 *
        // 43 = 21242 of its 2097152 voxels. Each step is below 8, so each of the 4096 leaves it
        // expands to is still touched.
        for (i64 x = 0; x < span; x += t.upper ? 7 : 1) {
            for (i64 y = 0; y < span; y += t.upper ? 5 : 1) {
                for (i64 z = 0; z < span; z += t.upper ? 3 : 1) {
                    ASSERT_EQ(voxel_at(grid, {t.corner[0] + x, t.corner[1] + y, t.corner[2] + z}), t.value);
                }
            }
        }
        count += u64(span * span * span);
    }
    // Catches voxels outside the plan, which the loops above do not visit. The sum is right only
    // if the plan's leaves and tiles do not overlap.
    EXPECT_EQ(grid->active_voxel_count, count);
}

// Leaves in root slots 0 and 4, a lower-node tile and an upper-node tile.
Test_Grid rich_grid(const std::string &tree_type, u32 flags) {
    Test_Grid g;
    g.tree_type = tree_type;
    g.flags = flags;
    const u32 v = value_size(tree_type);
    g.leaves.push_back(make_leaf({0, 0, 0}, v, {0, 1, 2, 100, 511}));
    // 511 active voxels with one hole at 77: a block far over the 48-byte limit, next to the few
    // values of the other leaves. With flags 6 a float grid thus has both compressed and raw leaf
    // blocks.
    Test_Leaf dense{{8, 16, 24}};
    dense.values.assign(usize(512) * v, 0);
    for (u32 n = 0; n < 512; n++) {
        if (n == 77) continue;
        mask_set(dense.mask, n);
        const std::vector<u8> value = voxel_value(v, n * 13);
        std::memcpy(dense.values.data() + usize(n) * v, value.data(), v);
    }
    g.leaves.push_back(dense);
    g.leaves.push_back(make_leaf({4096 + 136, 8, 4000}, v, {5, 6, 300}));
    // Shares a lower node with the leaf at the origin, so that node has children and a tile at
    // once.
    g.tiles.push_back({{64, 0, 0}, false, voxel_value(v, 999)});
    // Shares an upper node with the third leaf. It has to stay the last tile: a test drops it with
    // pop_back().
    g.tiles.push_back({{4096, 128, 256}, true, voxel_value(v, 4242)});
    return g;
}

TEST(Vdb_Reader, reads_every_tree_type_and_value_block_kind) {
    const char *types[] = {"Tree_float_5_4_3", "Tree_float_5_4_3_HalfFloat", "Tree_vec3s_5_4_3",
                           "Tree_vec3s_5_4_3_HalfFloat"};
    const Voxel_Type voxel_types[] = {Voxel_Type::F32, Voxel_Type::F16, Voxel_Type::Vec3_F32, Voxel_Type::Vec3_F16};
    for (int t = 0; t < 4; t++) {
        // Neither flag, active values only, blosc alone, and both.
        for (u32 flags : {0u, 2u, 4u, 6u}) {
            SCOPED_TRACE(testing::Message() << types[t] << " flags " << flags);
            Test_Grid plan = rich_grid(types[t], flags);
            // Upper-node tiles expand to 4096 leaves; two block kinds suffice for them.
            if (flags == 2 || flags == 4) plan.tiles.pop_back();
            Read read(build_file({plan}));
            ASSERT_NE(read.r.volume, nullptr) << read.r.message;
            const Volume &volume = *read.r.volume;
            // The file says nothing of these three, so they are the values the reader fills in
            // itself.
            EXPECT_EQ(volume.owned, 1);
            EXPECT_EQ(volume.version, "1.0.1");
            EXPECT_EQ(volume.timestep, 0u);
            EXPECT_TRUE(volume.compressed_scratch.empty() && volume.values_scratch.empty());
            ASSERT_EQ(volume.grids.size(), 1u);
            const Grid *grid = volume.grids[0];
            EXPECT_EQ(grid->name, "density");
            EXPECT_EQ(grid->voxel_type, voxel_types[t]);
            // The file's metadata names the class "fog volume"; the reader passes over it and
            // leaves the class at 0.
            EXPECT_EQ(grid->grid_class, 0);
            // The grid numbers compression differently from the file: blosc moves from 0x4 to 1
            // while 0x2 stays, so flags 6 become 3.
            EXPECT_EQ(grid->compression, ((flags >> 2) & 1) | (flags & 2));
            EXPECT_EQ(grid->original_texture_resolution, (Voxel_Int3{0, 0, 0}));
            EXPECT_EQ(grid->transform, (Grid_Transform{{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}}}));
            expect_grid_matches(grid, plan);
            EXPECT_EQ(grid->bbox_min, (Voxel_Int3{0, 0, 0}));
            // The leaf at (4232, 8, 4000) sets x and z: position 300 is (4, 5, 4), so x ends at
            // 4236, and position 6 takes z to 4006. In y the upper tile reaches 128 + 127 = 255;
            // without it the dense leaf ends at 16 + 7 = 23.
            EXPECT_EQ(grid->bbox_max, (Voxel_Int3{4236, plan.tiles.size() == 2 ? 255 : 23, 4006}));
            // Tile values and masks are gone once the read is over.
            for (const Upper_Node *upper : grid->root) {
                // Root slots without a node are null.
                if (!upper) continue;
                EXPECT_TRUE(upper->tile_values.empty());
                for (u64 w : upper->value_mask) EXPECT_EQ(w, 0u);
            }
        }
    }
}

TEST(Vdb_Reader, several_grids_and_root_children_out_of_slot_order) {
    Test_Grid a = rich_grid("Tree_float_5_4_3", 0);
    a.reverse_roots = true;  // topology lists slot 4 first; the buffers still come in slot order
    // Another value size and compression than the grid before it, so a reader that consumed a
    // wrong number of bytes of the first grid would misread this one.
    Test_Grid b = rich_grid("Tree_vec3s_5_4_3_HalfFloat", 6);
    b.name = "velocity";
    Test_Grid c;
    c.name = "empty";
    Read read(build_file({a, b, c}));
    ASSERT_NE(read.r.volume, nullptr) << read.r.message;
    ASSERT_EQ(read.r.volume->grids.size(), 3u);
    expect_grid_matches(read.r.volume->grids[0], a);
    expect_grid_matches(read.r.volume->grids[1], b);
    const Grid *empty = read.r.volume->grids[2];
    EXPECT_EQ(empty->name, "empty");
    EXPECT_EQ(empty->active_voxel_count, 0u);
    // With no voxel to grow it, the box keeps its empty marker values.
    EXPECT_EQ(empty->bbox_min, empty_box_min);
    EXPECT_EQ(empty->bbox_max, empty_box_max);
}

TEST(Vdb_Reader, active_values_only_reads_exactly_those_values) {
    Test_Grid g;
    g.flags = 0x2;
    g.leaves.push_back(make_leaf({0, 0, 0}, 4, {3, 200, 450}));
    Marks marks;
    // The size check that follows proves the input: no bytes come after the three values, so a
    // reader that took more would run off the end.
    const std::vector<u8> bytes = build_file({g}, &marks);
    // The leaf buffer: 64-byte mask, the byte 0, then 3 values of 4 bytes, then the file ends.
    EXPECT_EQ(bytes.size(), marks.first_leaf_buffer + 64 + 1 + 12);
    Read read(bytes);
    ASSERT_NE(read.r.volume, nullptr) << read.r.message;
    const Leaf *leaf = grid_find_leaf(read.r.volume->grids[0], {0, 0, 0});
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->active_count, 3);
    // 2048 is 512 floats: the three values are back at their positions and the other 509 are zero.
    EXPECT_EQ(std::memcmp(leaf->data, g.leaves[0].values.data(), 2048), 0);
}

TEST(Vdb_Reader, empty_blosc_blocks_leave_values_zero) {
    for (u32 flags : {0x4u, 0x6u}) {
        Test_Grid g;
        g.flags = flags;
        // Each block has size 0, but the masks still mark three voxels, so they must come out
        // active with the value zero.
        g.empty_blosc = true;
        g.leaves.push_back(make_leaf({0, 0, 0}, 4, {1, 2, 3}));
        Read read(build_file({g}));
        ASSERT_NE(read.r.volume, nullptr) << read.r.message;
        const Leaf *leaf = grid_find_leaf(read.r.volume->grids[0], {0, 0, 0});
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->active_count, 3);
        for (u32 b = 0; b < 2048; b++) ASSERT_EQ(leaf->data[b], 0) << b;
    }
}

TEST(Vdb_Reader, transforms) {
    struct Case {
        std::string map;
        std::vector<f64> data;
        Grid_Transform want;
    };
    std::vector<f64> uniform = {0.5, 0.5, 0.5};
    // A uniform scale map stores 15 numbers, of which the first three are the scale. The filler
    // 9.0 would show in the matrix if one of the others were used.
    uniform.resize(15, 9.0);  // derived values, dropped
    // Translation first, then scale. The filler below brings it to the 18 numbers these two map
    // types store.
    std::vector<f64> scale_translate = {1, 2, 3, 0.25, 0.5, 0.75};
    scale_translate.resize(18, 9.0);
    const Case cases[] = {
        {"UniformScaleMap", uniform, {{{0.5, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 0.5, 0}, {0, 0, 0, 1}}}},
        {"ScaleTranslateMap", scale_translate, {{{0.25, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 0.75, 0}, {1, 2, 3, 1}}}},
        {"UniformScaleTranslateMap", scale_translate, {{{0.25, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 0.75, 0}, {1, 2, 3, 1}}}},
        {"AffineMap", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.map);
        Test_Grid g;
        g.map = k.map;
        g.map_data = k.data;
        g.leaves.push_back(make_leaf({0, 0, 0}, 4, {9}));
        Test_Grid second = g;  // a second grid shows that exactly the map's bytes were consumed
        second.name = "second";
        Read read(build_file({g, second}));
        ASSERT_NE(read.r.volume, nullptr) << read.r.message;
        ASSERT_EQ(read.r.volume->grids.size(), 2u);
        EXPECT_EQ(read.r.volume->grids[0]->transform, k.want);
        EXPECT_EQ(read.r.volume->grids[1]->transform, k.want);
        // The one voxel arrives only if the second grid's tree was read from the right place.
        EXPECT_EQ(read.r.volume->grids[1]->active_voxel_count, 1u);
    }
}

TEST(Vdb_Reader, test_recognises_only_the_magic) {
    const std::vector<u8> good = build_file({});
    EXPECT_TRUE(vdb_test_bytes(good));
    // The eight magic bytes in reverse order, then 224 as the version, so that nothing but the
    // magic is wrong.
    const u8 swapped[] = {0, 0, 0, 0, 0x56, 0x44, 0x42, 0x20, 0xe0, 0, 0, 0};
    EXPECT_FALSE(vdb_test_bytes(swapped));
    // Seven bytes, one short of the magic: too little data must give false and not a read past the
    // end.
    EXPECT_FALSE(vdb_test_bytes(std::span<const u8>(good.data(), 7)));
    Read read(std::vector<u8>(std::begin(swapped), std::end(swapped)));
    EXPECT_EQ(read.r.error, Vdb_Error::Bad_Magic);
    EXPECT_EQ(read.r.message, "Invalid magic number, is this really a VDB file?");
    // A file without grids is valid and gives an empty volume, not an error.
    Read none(build_file({}));
    ASSERT_NE(none.r.volume, nullptr);
    EXPECT_TRUE(none.r.volume->grids.empty());
}

// A file with one full F32 leaf whose values are the only blosc-compressed block.
std::vector<u8> blosc_leaf_file(Marks *marks) {
    Test_Grid g;
    // With active values only, the nodes have no tile values and write blocks of size 0, so the
    // leaf's 2048 bytes are the only block over the 48-byte limit and first_blosc points at it.
    g.flags = 0x6;
    Test_Leaf leaf{{0, 0, 0}};
    leaf.values.assign(2048, 0);
    for (u32 n = 0; n < 512; n++) {
        mask_set(leaf.mask, n);
        // Small whole numbers that repeat every 17 voxels and have zero low bytes, which compress
        // well.
        const f32 f = f32(n % 17);
        std::memcpy(leaf.values.data() + n * 4, &f, 4);
    }
    g.leaves.push_back(leaf);
    return build_file({g}, marks);
}

struct Bad_Case {
    const char *what;
    std::vector<u8> bytes;
    Vdb_Error error;
    std::string message;  // empty: not checked
};

std::vector<Bad_Case> bad_cases() {
    std::vector<Bad_Case> out;
    // Builds a file with a single leaf after one change to an otherwise valid grid, so the change
    // is the reason for the error.
    auto with = [](auto change) {
        Test_Grid g;
        g.leaves.push_back(make_leaf({0, 0, 0}, 4, {1}));
        change(&g);
        return build_file({g});
    };
    out.push_back({"file version 223", build_file({}, nullptr, 223), Vdb_Error::Unsupported_Version,
                   "Unsupported file version 223"});
    out.push_back({"instance parent", with([](Test_Grid *g) { g->parent = "density"; }), Vdb_Error::Instance_Parent,
                   "Grid has instance parent, which is not supported"});
    out.push_back({"compression 0x1", with([](Test_Grid *g) { g->flags = 0x1; }), Vdb_Error::Unsupported_Compression,
                   "Grid has compression (1), which is not supported"});
    // The message names the unsupported bits alone: 0x7 without the supported 0x6 is 1, and 0x18
    // below is 24.
    out.push_back({"compression 0x7", with([](Test_Grid *g) { g->flags = 0x7; }), Vdb_Error::Unsupported_Compression,
                   "Grid has compression (1), which is not supported"});
    out.push_back({"compression 0x18", with([](Test_Grid *g) { g->flags = 0x18; }), Vdb_Error::Unsupported_Compression,
                   "Grid has compression (24), which is not supported"});
    // The name is refused, so it does not matter that the builder wrote this tree with 4-byte
    // values.
    out.push_back({"bool tree", with([](Test_Grid *g) { g->tree_type = "Tree_bool_5_4_3"; }), Vdb_Error::Unknown_Grid_Type,
                   "Unknown grid type: Tree_bool_5_4_3"});
    out.push_back({"scale map", with([](Test_Grid *g) {
                       g->map = "ScaleMap";
                       g->map_data.assign(15, 1.0);
                   }),
                   Vdb_Error::Unsupported_Transform, "Unsupported transform: ScaleMap"});
    {
        Marks m;
        Test_Grid g;
        g.leaves.push_back(make_leaf({0, 0, 0}, 4, {1}));
        const std::vector<u8> bytes = build_file({g}, &m);
        std::vector<u8> count = bytes, tiles = bytes;
        // Three u32-sized fields lie before the child count in a float grid: buffer count,
        // background and tile count, hence 12 back for the first and 4 back for the last.
        std::memcpy(count.data() + m.root_count - 12, "\2\0\0\0", 4);  // buffer count (before background)
        out.push_back({"buffer count 2", count, Vdb_Error::Bad_Buffer_Count, "Expected to read a 1 at the start of a tree"});
        std::memcpy(tiles.data() + m.root_count - 4, "\1\0\0\0", 4);
        out.push_back({"root tile", tiles, Vdb_Error::Root_Tiles, "File has top-level tiles, which are not supported"});

        std::vector<u8> mc = bytes;
        // 3 is a code the reader knows by name but does not support; 9 further down is no code at
        // all, and the two have separate errors.
        mc[m.first_mask_compression] = 3;
        out.push_back({"mask compression 3", mc, Vdb_Error::Unsupported_Mask_Compression,
                       "Unsupported mask compression flag: MASK_AND_NO_INACTIVE_VALS"});
        mc[m.first_mask_compression] = 9;
        out.push_back({"mask compression 9", mc, Vdb_Error::Unknown_Mask_Compression, "Unknown mask compression flag: 9"});

        std::vector<u8> nine = bytes;
        // Voxels run from 0 to 8191 on each axis, two upper nodes of 4096 each way, so a grid has
        // at most eight root children.
        std::memcpy(nine.data() + m.root_count, "\x09\0\0\0", 4);
        out.push_back({"nine root children", nine, Vdb_Error::Bad_Root_Child, ""});
        // Just past the end, just below zero, and far out.
        for (const Voxel_Int3 &origin : {Voxel_Int3{8192, 0, 0}, Voxel_Int3{0, -4096, 0}, Voxel_Int3{0, 0, 1 << 30}}) {
            std::vector<u8> far = bytes;
            std::memcpy(far.data() + m.first_origin, origin.data(), 12);
            out.push_back({"root child outside the table", far, Vdb_Error::Bad_Root_Child, ""});
        }
        std::vector<u8> lie = bytes;
        // Flips the bit of voxel 7 in the buffer pass, where only voxel 1 is active, so the mask
        // no longer agrees with the one in the topology.
        lie[m.first_leaf_buffer] ^= 0x80;
        out.push_back({"leaf buffer mask differs", lie, Vdb_Error::Mask_Mismatch, ""});
        std::vector<u8> overlap = bytes;
        // Bit 0 is the position of the leaf at the origin, which then is both child and tile.
        overlap[m.first_lower_value_mask] |= 1;  // a tile where the leaf is
        out.push_back({"tile over a child", overlap, Vdb_Error::Mask_Mismatch, ""});
    }
    {
        Test_Grid g;  // two root children in one slot: origins 0 and 8 both fall into slot 0
        g.leaves.push_back(make_leaf({0, 0, 0}, 4, {1}));
        g.leaves.push_back(make_leaf({4096, 0, 0}, 4, {1}));
        Marks m;
        // The sum below walks over the first root child: origin, two upper masks, the compression
        // byte, 32768 floats, two lower masks, another byte, 4096 floats and one leaf mask, 156750
        // bytes in all. It holds for an uncompressed float grid with one leaf per root child.
        std::vector<u8> bytes = build_file({g}, &m);
        // The second root child's origin follows the first's topology.
        const usize second = m.first_origin + 12 + 4096 * 2 + 1 + 32768 * 4 + 512 * 2 + 1 + 4096 * 4 + 64;
        std::memcpy(bytes.data() + second, Voxel_Int3{8, 0, 0}.data(), 12);
        out.push_back({"two root children in one slot", bytes, Vdb_Error::Bad_Root_Child, ""});
    }
    {
        Marks m;
        const std::vector<u8> bytes = blosc_leaf_file(&m);
        std::vector<u8> past = bytes;
        // The size of the whole file is more than can be left after the block's own size field.
        const i64 huge = i64(past.size());
        std::memcpy(past.data() + m.first_blosc, &huge, 8);
        out.push_back({"blosc size past the end", past, Vdb_Error::Bad_Block_Size, ""});

        // The blosc header: version, versionlz, flags, typesize, nbytes (u32), blocksize, cbytes.
        std::vector<u8> claims = bytes;
        u32 cbytes = 0;
        // 8 skips the block's i64 size and 12 is the place of cbytes in the blosc header. The
        // header then claims 4096 bytes more than the block has, while the i64 size still fits the
        // file.
        std::memcpy(&cbytes, claims.data() + m.first_blosc + 8 + 12, 4);
        cbytes += 4096;
        std::memcpy(claims.data() + m.first_blosc + 8 + 12, &cbytes, 4);
        out.push_back({"blosc header claims more bytes", claims, Vdb_Error::Blosc_Failed, ""});

        std::vector<u8> bigger = bytes;
        // Twice the 2048 bytes of a float leaf, so decompressing on the header's word would
        // overrun a buffer made for one leaf.
        const u32 nbytes = 4096;
        std::memcpy(bigger.data() + m.first_blosc + 8 + 4, &nbytes, 4);
        out.push_back({"blosc header decompresses to more", bigger, Vdb_Error::Blosc_Failed,
                       "BLOSC decompression failed, expected 2048, got 4096"});

        std::vector<u8> tiny = bytes;
        // The blosc header has 16 bytes, so with 8 the size fields at 4 and 12 are not all inside
        // the block.
        const i64 eight = 8;
        std::memcpy(tiny.data() + m.first_blosc, &eight, 8);
        out.push_back({"blosc block shorter than its header", tiny, Vdb_Error::Blosc_Failed, ""});

        std::vector<u8> garbage = bytes;
        // Starts after the header, which stays plausible, so the failure has to come from the
        // data. The leaf's block ends the file, so nothing else is overwritten.
        for (usize i = m.first_blosc + 8 + 16; i < garbage.size(); i++) garbage[i] = u8(i * 37);
        out.push_back({"blosc data garbage", garbage, Vdb_Error::Blosc_Failed, ""});
    }
    {
        Test_Grid g;  // a leaf with a few active values: blocks under 48 bytes are stored raw
        g.flags = 0x6;
        g.leaves.push_back(make_leaf({0, 0, 0}, 4, {1, 2}));
        Marks m;
        std::vector<u8> bytes = build_file({g}, &m);
        // Two floats are stored as -8; -4 is a valid raw size but not the one the mask calls for.
        const i64 wrong = -4;
        std::memcpy(bytes.data() + m.first_raw_blosc, &wrong, 8);
        out.push_back({"raw block size differs", bytes, Vdb_Error::Bad_Block_Size, ""});
        // The lowest i64 has no positive counterpart, so negating it to get a length would
        // overflow.
        const i64 lowest = INT64_MIN;
        std::memcpy(bytes.data() + m.first_raw_blosc, &lowest, 8);
        out.push_back({"raw block size minimum", bytes, Vdb_Error::Bad_Block_Size, ""});
    }
    return out;
}

TEST(Vdb_Reader, bad_input_fails_with_its_error) {
    for (const Bad_Case &k : bad_cases()) {
        SCOPED_TRACE(k.what);
        // An exact-size copy, so that the sanitizer sees any read past the end.
        const std::vector<u8> bytes = k.bytes;
        Read read(bytes);
        EXPECT_EQ(read.r.volume, nullptr);
        EXPECT_EQ(read.r.error, k.error) << read.r.message;
        EXPECT_FALSE(read.r.message.empty());
        // An empty expected message leaves the wording open, but the check above still wants some
        // message.
        if (!k.message.empty()) {
            EXPECT_EQ(read.r.message, k.message);
        }
    }
}

TEST(Vdb_Reader, tiles_beyond_the_memory_budget_are_refused) {
    Test_Grid g;
    g.flags = 0x6;
    // Two upper-node tiles: 8192 leaves (16 MiB of voxels) from a few hundred bytes of values.
    for (i64 x = 0; x < 2; x++) g.tiles.push_back({{x * 128, 0, 0}, true, voxel_value(4, u64(x))});
    const std::vector<u8> bytes = build_file({g});
    Volume_Read_Limits small;
    // Exactly the 8192 * 2048 bytes of voxels, so it is the nodes and the rest of each leaf that
    // take the tree over the budget.
    small.max_tree_bytes = 16 << 20;
    Read refused(bytes, small);
    EXPECT_EQ(refused.r.volume, nullptr);
    EXPECT_EQ(refused.r.error, Vdb_Error::Too_Large);
    // The reason names the budget and where it comes from.
    EXPECT_NE(refused.r.message.find(", more than the memory budget of one read: 16777216 bytes (16.8 MB; the budget "
                                     "this read asked for, within a quarter of this machine's memory)"),
              std::string::npos)
        << refused.r.message;
    Volume_Read_Limits enough;
    enough.max_tree_bytes = 32 << 20;
    Read read(bytes, enough);
    ASSERT_NE(read.r.volume, nullptr) << read.r.message;
    EXPECT_EQ(read.r.volume->grids[0]->active_voxel_count, u64(2) * 128 * 128 * 128);
}

// The budget a read gets: a quarter of the machine's memory, never more than asked for (the
// default when nothing is asked), and what is asked when the machine's size is unknown; and the
// words that say which of these bounds it.
TEST(Vdb_Reader, the_budget_is_bounded_by_the_machine) {
    constexpr u64 GiB = u64(1) << 30;
    const std::string limit = "the limit of one read, within a quarter of this machine's memory";
    const std::string asked = "the budget this read asked for, within a quarter of this machine's memory";
    // Sizes are in GiB but the texts use decimal gigabytes, so 8 GiB reads as 8.6 GB. At 16 GiB
    // the quarter equals the 4 GiB limit and the limit is named. With a memory size of 3 bytes the
    // quarter rounds down to 0, which counts as not known.
    struct Case {
        u64 physical, configured, effective;
        std::string bound;
    } cases[] = {
        {64 * GiB, 0, 4 * GiB, limit},
        {24 * GiB, 0, 4 * GiB, limit},
        {16 * GiB, 0, 4 * GiB, limit},
        {8 * GiB, 0, 2 * GiB, "a quarter of this machine's 8.6 GB of memory"},
        {2 * GiB, 0, GiB / 2, "a quarter of this machine's 2.1 GB of memory"},
        {0, 0, 4 * GiB, "the limit of one read, as this machine's memory is not known"},
        {64 * GiB, 32 * GiB, 16 * GiB, "a quarter of this machine's 68.7 GB of memory"},
        {64 * GiB, GiB, GiB, asked},
        {8 * GiB, 16 << 20, 16 << 20, asked},
        {8 * GiB, 3 * GiB, 2 * GiB, "a quarter of this machine's 8.6 GB of memory"},
        {0, 3 * GiB, 3 * GiB, "the budget this read asked for, as this machine's memory is not known"},
        {3, 0, 4 * GiB, "the limit of one read, as this machine's memory is not known"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(volume_tree_budget(c.physical, c.configured), c.effective) << c.physical << " " << c.configured;
        EXPECT_EQ(volume_tree_budget_text(c.physical, c.configured), c.bound) << c.physical << " " << c.configured;
    }
    EXPECT_EQ(volume_default_tree_budget(), volume_tree_budget(core::physical_memory_bytes(), 0));
    EXPECT_LE(volume_default_tree_budget(), VOLUME_TREE_BUDGET);
}

// Every log line while it lives.
struct Log_Lines {
    // The sink holds a pointer to this object, so it must not be copied or moved while it lives,
    // and just one can listen at a time.
    std::vector<std::string> lines;
    Log_Lines() {
        (void)core::set_log_sink(
            [](void *user, const core::Log_Message &m) { static_cast<Log_Lines *>(user)->lines.push_back(m.text); },
            this);
    }
    // Clears the sink, so that no later message is written to an object that is gone.
    ~Log_Lines() { (void)core::set_log_sink(nullptr, nullptr); }
    std::vector<std::string> containing(std::string_view text) const {
        std::vector<std::string> out;
        for (const std::string &line : lines)
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }
};

// A file whose tiles need more than a few hundred megabytes says so before it expands them,
// with the size the tree takes; a small one says nothing of the kind.
TEST(Vdb_Reader, a_read_that_needs_much_memory_says_so_first) {
    for (const i64 tiles : {2, 40}) {
        SCOPED_TRACE(tiles);
        Test_Grid g;
        g.flags = 0x6;
        // An upper node has 32 tiles along x, so tiles 32 to 39 start a second row in y and all 40
        // stay within one upper node.
        for (i64 x = 0; x < tiles; x++)
            g.tiles.push_back({{(x % 32) * 128, (x / 32) * 128, 0}, true, voxel_value(4, 1)});
        const std::vector<u8> bytes = build_file({g});
        // Made after the file is built, so the lines it collects come from the read.
        Log_Lines log;
        Volume_Read_Result r = vdb_read_bytes(bytes);
        ASSERT_NE(r.volume, nullptr) << r.message;
        volume_free(r.volume);
        const std::vector<std::string> lines = log.containing("to read; reading");
        // Two tiles hold 16.8 MB of voxels, well under the size worth a message.
        if (tiles == 2) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        // 40 tiles of 128^3 floats hold 335.5 MB of voxels; the nodes and leaves add a little.
        const std::string prefix = "The VDB file in memory needs ";
        ASSERT_TRUE(lines[0].starts_with(prefix)) << lines[0];
        EXPECT_TRUE(lines[0].ends_with(" MB to read; reading")) << lines[0];
        // stod stops at the first character that is not part of a number, so the text after the
        // figure does no harm.
        const f64 megabytes = std::stod(lines[0].substr(prefix.size()));
        EXPECT_GE(megabytes, 335.5) << lines[0];
        EXPECT_LT(megabytes, 335.5 * 1.1) << lines[0];
    }
}

u64 peak_rss_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is a high-water mark that does not fall again, so the
    // difference of two calls is the growth beyond the earlier peak, not the memory in use.
    return u64(usage.ru_maxrss) * 1024;
}

TEST(Vdb_Reader, a_small_file_of_tiles_fails_before_it_expands) {
    // One upper node whose every position is an active tile: some ten kilobytes of file that
    // would expand to hundreds of gigabytes of leaves. The default budget must refuse it from
    // the masks alone, quickly and without touching that memory.
    Test_Grid g;
    g.flags = 0x6;
    const std::vector<u8> value = voxel_value(4, 3);
    for (i64 x = 0; x < 32; x++) {
        for (i64 y = 0; y < 32; y++) {
            for (i64 z = 0; z < 32; z++) g.tiles.push_back({{x * 128, y * 128, z * 128}, true, value});
        }
    }
    const std::vector<u8> bytes = build_file({g});
    // All tiles are alike, so the node's 131072 bytes of values shrink to little and most of the
    // file is the two 4096-byte masks. The check proves that the input really is small.
    EXPECT_LT(bytes.size(), 64u << 10);
    const u64 rss_before = peak_rss_bytes();
    const i64 start = core::now_ns();
    Read read(bytes);
    const f64 seconds = f64(core::now_ns() - start) * 1e-9;
    EXPECT_EQ(read.r.volume, nullptr);
    EXPECT_EQ(read.r.error, Vdb_Error::Too_Large);
    EXPECT_LT(seconds, 1.0);
    EXPECT_LT(peak_rss_bytes() - rss_before, u64(64) << 20);
    // The message names the size the tiles need: at least every voxel's 4 bytes.
    const usize at = read.r.message.find("at least ");
    ASSERT_NE(at, std::string::npos) << read.r.message;
    // Skips the nine characters of "at least " and takes the number that follows.
    const u64 needed = std::stoull(read.r.message.substr(at + 9));
    // 4096^3 voxels of 4 bytes are 274877906944 bytes, a figure that needs 64-bit arithmetic from
    // the first factor on.
    EXPECT_GE(needed, u64(4096) * 4096 * 4096 * 4) << read.r.message;
    EXPECT_NE(read.r.message.find(std::to_string(volume_default_tree_budget())), std::string::npos) << read.r.message;
}

TEST(Vdb_Reader, every_truncation_fails_cleanly) {
    // The grid with tiles goes last: its tiles are expanded only once its whole tree is in.
    std::vector<Test_Grid> grids = {rich_grid("Tree_float_5_4_3", 2), rich_grid("Tree_vec3s_5_4_3_HalfFloat", 6)};
    grids[0].name = "first";
    // Without tiles the first grid is cheap to read, which matters because most of the cuts below
    // read it again in full.
    grids[0].tiles.clear();
    const std::vector<u8> bytes = build_file(grids);
    {
        // The whole file has to be valid, or the failures below would say nothing about the cuts.
        // The block frees this volume before the loop starts.
        Read whole(bytes);
        ASSERT_NE(whole.r.volume, nullptr) << whole.r.message;
    }
    // Every prefix near the start and the end, and a stride through the middle.
    std::vector<usize> cuts;
    // Goes byte by byte below 512 and near the end, and in steps of 61 between. The odd step lands
    // on changing alignments, so cuts fall inside fields as well as between them. n stays below
    // the size, so the complete file is not among the cuts.
    for (usize n = 0; n < bytes.size(); n += (n < 512 || n + 256 > bytes.size()) ? 1 : 61) cuts.push_back(n);
    for (usize n : cuts) {
        // A vector of exactly n bytes, not a view into the whole file, so a read past the cut
        // leaves the allocation.
        const std::vector<u8> prefix(bytes.begin(), bytes.begin() + n);
        Read read(prefix);
        ASSERT_EQ(read.r.volume, nullptr) << n;
        // A cut through a compressed block shows as a block longer than the file.
        ASSERT_TRUE(read.r.error == Vdb_Error::Truncated || read.r.error == Vdb_Error::Bad_Block_Size)
            << n << ": " << read.r.message;
    }
}

}  // namespace
