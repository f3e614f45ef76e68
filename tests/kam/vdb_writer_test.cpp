// The VDB writer: the exact layout of its output, its metadata, and round trips through the
// reader.
#include "kam/vdb_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kam {
// Writes volumes to bytes and takes the result apart, so that a change in field order, size or
// offset fails a test. Layout tests walk the output with a Cursor that starts at 65, right behind
// the file header; read_grid_head consumes a grid's descriptor and metadata, and the test
// continues from the transform. Leaves are filled with repeatable non-zero bytes, which lets the
// round trip compare the reader's volume with the source byte by byte. The failure test replaces
// the buffer with a sink that refuses writes beyond a limit.
inline void PrintTo(Vdb_Error error, std::ostream *os) { *os << vdb_error_text(error); }
}  // namespace kam

namespace {

using namespace kam;

struct Volume_Guard {
    Volume *volume = nullptr;
    // Takes ownership of the volume passed in, which is how the round trip frees the reader's
    // result. Without an argument a new volume is made for this guard.
    explicit Volume_Guard(Volume *v = volume_new(42, 1.25f, "2.5.7")) : volume(v) {}
    ~Volume_Guard() { volume_free(volume); }
};

// Inserts a leaf at corner whose listed voxels are active, with values from the seed.
void put_leaf(Grid *grid, const Voxel_Coord &corner, std::initializer_list<u32> active, u32 seed = 1) {
    Leaf *leaf = grid_alloc_leaf(grid);
    const u32 v = voxel_size(grid->voxel_type);
    for (u32 n : active) {
        mask_set(leaf->active_mask, n);
        // Bytes stay within 1 to 250, so an active voxel never looks like zeroed memory. For n =
        // 9, b = 1, seed = 1 the sum is 63 + 3 + 11 = 77 and the byte 78. They are compared as
        // bytes, not as meaningful numbers.
        for (u32 b = 0; b < v; b++) leaf->data[n * v + b] = u8(1 + (n * 7 + b * 3 + seed * 11) % 250);
        // Splits the index back into x, y, z: 100 = 1 * 64 + 4 * 8 + 4 gives (1, 4, 4).
        const i32 p[3] = {i32(n >> 6), i32((n >> 3) & 7), i32(n & 7)};
        for (int a = 0; a < 3; a++) {
            leaf->local_min[a] = std::min(leaf->local_min[a], p[a]);
            leaf->local_max[a] = std::max(leaf->local_max[a], p[a]);
        }
        leaf->active_count++;
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(grid_insert_leaf(grid, corner, leaf));
}

// A sequential reader of the written bytes.
struct Cursor {
    // Only a reference, so the byte vector must outlive the cursor and stay unchanged while it is
    // read.
    const std::vector<u8> &b;
    usize pos = 0;
    template <class T>
    T get() {
        T v{};
        EXPECT_LE(pos + sizeof(T), b.size());
        // Fields are not aligned in the file, hence the copy. A read past the end is reported,
        // yields zero and still moves the position, so later reads fail too instead of returning
        // misplaced data.
        if (pos + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + pos, sizeof(T));
        pos += sizeof(T);
        return v;
    }
    std::string str() {
        // Strings carry a u32 length and no terminator. If the length runs past the end, the
        // result is empty and the position still advances.
        const u32 n = get<u32>();
        std::string s;
        if (pos + n <= b.size()) s.assign(reinterpret_cast<const char *>(b.data() + pos), n);
        pos += n;
        return s;
    }
    bool zeros(usize n) {
        bool all = pos + n <= b.size();
        for (usize i = 0; all && i < n; i++) all = b[pos + i] == 0;
        // Advances by the full n even after a mismatch, which keeps the following checks at their
        // proper offsets.
        pos += n;
        return all;
    }
};

// The value is kept as raw bytes beside its type name; meta_as turns it into a number where a test
// needs one.
struct Meta_Value {
    std::string type;
    std::string bytes;
};

// Reads the grid descriptor and metadata; leaves the cursor at the transform.
std::map<std::string, Meta_Value> read_grid_head(Cursor *c, std::string *name, u64 *grid_pos, u64 *end_pos,
                                                 std::vector<std::string> *order = nullptr) {
    *name = c->str();
    c->str();  // tree type
    EXPECT_EQ(c->get<u32>(), 0u);
    *grid_pos = c->get<u64>();
    EXPECT_EQ(c->get<u64>(), 0u);
    *end_pos = c->get<u64>();
    // Offsets count from the start of the file. This one names the byte right behind the three u64
    // offsets, where the compression flags begin.
    EXPECT_EQ(*grid_pos, c->pos);
    EXPECT_EQ(c->get<u32>(), 0u);  // compression flags
    std::map<std::string, Meta_Value> meta;
    const u32 count = c->get<u32>();
    for (u32 i = 0; i < count; i++) {
        const std::string key = c->str();
        Meta_Value m;
        m.type = c->str();
        // Values of any type have a u32 byte length in front, so str() can read a bool or a vec3i
        // without knowing the type.
        m.bytes = c->str();
        meta[key] = m;
        // The map sorts by key, so the order in which entries were written has to be recorded
        // separately.
        if (order) order->push_back(key);
    }
    return meta;
}

template <class T>
T meta_as(const Meta_Value &m) {
    T v{};
    EXPECT_EQ(m.bytes.size(), sizeof(T));
    // Copies no more than the entry holds; a wrong size is reported above and the rest of v stays
    // zero.
    std::memcpy(&v, m.bytes.data(), std::min(sizeof(T), m.bytes.size()));
    return v;
}

TEST(Vdb_Writer, empty_volume_is_the_65_byte_header) {
    Volume_Guard g;
    std::vector<u8> a, b;
    ASSERT_EQ(vdb_write_bytes(*g.volume, &a), Vdb_Error::None);
    // The same volume is written twice because the identifier must differ between files even when
    // the content does not.
    ASSERT_EQ(vdb_write_bytes(*g.volume, &b), Vdb_Error::None);
    // The sum is 8 + 4 + 4 + 4 + 1 = 21 bytes, then 36 for the identifier, which ends at 57, then
    // two u32.
    ASSERT_EQ(a.size(), 65u);
    Cursor c{a};
    EXPECT_EQ(c.get<u64>(), 0x56444220u);
    EXPECT_EQ(c.get<u32>(), 224u);
    EXPECT_EQ(c.get<u32>(), 8u);
    EXPECT_EQ(c.get<u32>(), 1u);
    EXPECT_EQ(c.get<u8>(), 0);  // no grid offsets
    const std::string uuid(reinterpret_cast<const char *>(a.data() + 21), 36);
    // xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx in lowercase hexadecimal.
    bool shaped = true;
    for (usize i = 0; i < uuid.size(); i++) {
        const char ch = uuid[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            shaped = shaped && ch == '-';
        } else {
            shaped = shaped && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'));
        }
    }
    EXPECT_TRUE(shaped && uuid[14] == '4' && std::string_view("89ab").find(uuid[19]) != std::string_view::npos)
        << uuid;
    EXPECT_NE(std::memcmp(a.data() + 21, b.data() + 21, 36), 0) << "two files got the same identifier";
    c.pos = 57;
    EXPECT_EQ(c.get<u32>(), 0u);
    EXPECT_EQ(c.get<u32>(), 0u);
}

TEST(Vdb_Writer, one_half_float_leaf_layout) {
    Volume_Guard g;
    Grid *grid = volume_add_grid(g.volume, "density", Voxel_Type::F16, grid_class_fog_volume, {8, 8, 8},
                                 grid_transform_identity);
    put_leaf(grid, {0, 0, 0}, {0, 9, 511});
    std::vector<u8> out;
    ASSERT_EQ(vdb_write_bytes(*g.volume, &out), Vdb_Error::None);

    Cursor c{out, 65};
    std::string name;
    u64 grid_pos = 0, end_pos = 0;
    read_grid_head(&c, &name, &grid_pos, &end_pos);
    EXPECT_EQ(name, "density");
    EXPECT_EQ(end_pos, out.size());
    EXPECT_EQ(c.str(), "AffineMap");
    // Skips the 4 x 4 matrix of f64; its values are checked in transform_and_empty_tree.
    c.pos += 16 * 8;
    EXPECT_EQ(c.get<u32>(), 1u);    // buffer count
    EXPECT_EQ(c.get<f32>(), 0.0f);  // background
    EXPECT_EQ(c.get<u32>(), 0u);    // root tiles
    EXPECT_EQ(c.get<u32>(), 1u);    // root children
    EXPECT_EQ(c.get<i32>(), 0);
    EXPECT_EQ(c.get<i32>(), 0);
    EXPECT_EQ(c.get<i32>(), 0);
    EXPECT_EQ(c.get<u64>(), 1u);  // upper child mask: bit 0
    // An upper node has 32768 children, so a bit mask takes 4096 bytes. Two masks are stored, and
    // beyond the first word both are zero.
    EXPECT_TRUE(c.zeros(4096 - 8 + 4096));
    EXPECT_EQ(c.get<u8>(), 6);
    // The node's value array is written in full: 32768 half floats of 2 bytes. The lower node does
    // the same with 4096 values, 8192 bytes.
    EXPECT_TRUE(c.zeros(65536));
    EXPECT_EQ(c.get<u64>(), 1u);  // lower child mask: bit 0
    EXPECT_TRUE(c.zeros(512 - 8 + 512));
    EXPECT_EQ(c.get<u8>(), 6);
    EXPECT_TRUE(c.zeros(8192));
    // Voxels 0 and 9 share word 0, while 511 = 7 * 64 + 63 is the top bit of word 7.
    const u64 mask[8] = {(1u << 0) | (1u << 9), 0, 0, 0, 0, 0, 0, u64(1) << 63};
    for (u64 w : mask) EXPECT_EQ(c.get<u64>(), w);  // topology
    // The leaf mask appears twice because the tree's topology is written first and the leaf
    // buffers follow in a second pass.
    for (u64 w : mask) EXPECT_EQ(c.get<u64>(), w);  // buffer
    EXPECT_EQ(c.get<u8>(), 6);
    const Leaf *leaf = grid_find_leaf(grid, {0, 0, 0});
    // Inactive voxels are stored too: 512 values of 2 bytes, copied unchanged from the leaf.
    EXPECT_EQ(std::memcmp(out.data() + c.pos, leaf->data, 1024), 0);
    EXPECT_EQ(c.pos + 1024, out.size());
}

TEST(Vdb_Writer, grid_metadata) {
    Volume_Guard g;
    const Voxel_Type types[] = {Voxel_Type::Vec3_F16, Voxel_Type::Vec3_F32, Voxel_Type::F32, Voxel_Type::F16};
    // Class 7 has no name, so its metadata entry is present with an empty value.
    const u8 classes[] = {grid_class_level_set, grid_class_staggered, 7, grid_class_unknown};
    const char *class_names[] = {"level set", "staggered", "", "unknown"};
    for (int i = 0; i < 4; i++) {
        Grid *grid = volume_add_grid(g.volume, std::string("g") + char('0' + i), types[i], classes[i], {i, 20, 30},
                                     grid_transform_identity);
        if (i == 0) put_leaf(grid, {16, 8, 0}, {0, 511});  // box (16, 8, 0)..(23, 15, 7): written
        if (i == 1) put_leaf(grid, {16, 8, 0}, {0});       // a single voxel: no box
        if (i == 2) put_leaf(grid, {16, 8, 0}, {0, 7});    // one voxel thick in x and y: no box
    }
    std::vector<u8> out;
    ASSERT_EQ(vdb_write_bytes(*g.volume, &out), Vdb_Error::None);
    Cursor c{out, 65};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        std::string name;
        u64 grid_pos = 0, end_pos = 0;
        std::vector<std::string> order;
        auto meta = read_grid_head(&c, &name, &grid_pos, &end_pos, &order);
        const std::vector<std::string> base = {"class", "creator", "file_compression", "is_saved_as_half_float",
                                               "name", "original_texture_resolution", "timestep", "simulation_time",
                                               "fumoraxy_version", "file_voxel_count"};
        std::vector<std::string> want = base;
        // The box entries appear only if the box has extent on x, y and z. Grid 3 has no leaf at
        // all and so gets none either.
        if (i == 0) {
            want.push_back("file_bbox_min");
            want.push_back("file_bbox_max");
        }
        // This check also proves that the keys exist: meta["class"] below would create a missing
        // key with an empty value, which is just what grid 2 expects.
        EXPECT_EQ(order, want);
        EXPECT_EQ(meta["class"].bytes, class_names[i]);
        EXPECT_EQ(meta["creator"].bytes, "Fumoraxy");
        EXPECT_EQ(meta["file_compression"].bytes, "none");
        EXPECT_EQ(meta["is_saved_as_half_float"].type, "bool");
        // True for the two half float types, scalar and vector alike.
        EXPECT_EQ(meta_as<u8>(meta["is_saved_as_half_float"]), i == 0 || i == 3 ? 1 : 0);
        EXPECT_EQ(meta["name"].bytes, name);
        EXPECT_EQ(meta["original_texture_resolution"].type, "vec3i");
        EXPECT_EQ((meta_as<std::array<i32, 3>>(meta["original_texture_resolution"])), (std::array<i32, 3>{i, 20, 30}));
        EXPECT_EQ(meta["timestep"].type, "int32");
        EXPECT_EQ(meta_as<i32>(meta["timestep"]), 42);
        EXPECT_EQ(meta["simulation_time"].type, "float");
        EXPECT_EQ(meta_as<f32>(meta["simulation_time"]), 1.25f);
        EXPECT_EQ(meta["fumoraxy_version"].bytes, "2.5.7");
        EXPECT_EQ(meta["file_voxel_count"].type, "int64");
        EXPECT_EQ(meta_as<i64>(meta["file_voxel_count"]), i64(g.volume->grids[i]->active_voxel_count));
        if (i == 0) {
            EXPECT_EQ((meta_as<std::array<i32, 3>>(meta["file_bbox_min"])), (std::array<i32, 3>{16, 8, 0}));
            EXPECT_EQ((meta_as<std::array<i32, 3>>(meta["file_bbox_max"])), (std::array<i32, 3>{23, 15, 7}));
        }
        // Jumps over transform and tree. The next pass only parses if end_pos is exactly where the
        // following grid starts.
        c.pos = end_pos;
    }
    EXPECT_EQ(c.pos, out.size());
}

TEST(Vdb_Writer, transform_and_empty_tree) {
    Volume_Guard g;
    const Grid_Transform m = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    ASSERT_NE(volume_add_grid(g.volume, "empty", Voxel_Type::Vec3_F32, 0, {}, m), nullptr);
    std::vector<u8> out;
    ASSERT_EQ(vdb_write_bytes(*g.volume, &out), Vdb_Error::None);
    Cursor c{out, 65};
    std::string name;
    u64 grid_pos = 0, end_pos = 0;
    read_grid_head(&c, &name, &grid_pos, &end_pos);
    EXPECT_EQ(c.str(), "AffineMap");
    // The last column of the source (4, 8, 12, 16) is not stored as given: an affine map has 0, 0,
    // 0, 1 there.
    const f64 want[16] = {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 15, 1};
    for (f64 w : want) EXPECT_EQ(c.get<f64>(), w);
    EXPECT_EQ(c.get<u32>(), 1u);
    EXPECT_TRUE(c.zeros(12));  // vector background
    EXPECT_EQ(c.get<u32>(), 0u);
    EXPECT_EQ(c.get<u32>(), 0u);  // no root children
    // Without leaves the grid ends right after the root's two counts; no node or buffer follows.
    EXPECT_EQ(end_pos, c.pos);
    EXPECT_EQ(c.pos, out.size());
}

TEST(Vdb_Writer, round_trip_through_the_reader) {
    Volume_Guard g;
    // The last column is already 0, 0, 0, 1, so the writer changes nothing and the transform can
    // be compared for equality.
    const Grid_Transform m = {{{0.5, 0.1, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 0.25, 0}, {-1, 2, 3.5, 1}}};
    const Voxel_Type types[] = {Voxel_Type::F16, Voxel_Type::F32, Voxel_Type::Vec3_F16, Voxel_Type::Vec3_F32};
    for (int t = 0; t < 4; t++) {
        Grid *grid = volume_add_grid(g.volume, std::string("grid ") + char('a' + t), types[t], grid_class_fog_volume,
                                     {64, 64, 64}, m);
        put_leaf(grid, {0, 0, 0}, {0, 1, 2, 3}, u32(t));
        // Shares root slot 0 with the first leaf but sits under upper child 1, since z = 128
        // starts the next lower node. The two leaves below go to slots 6 and 5. The seed differs
        // per grid, so data swapped between grids would show.
        put_leaf(grid, {8, 0, 128}, {511}, u32(t));
        put_leaf(grid, {4096, 4096, 8}, {100, 200, 300}, u32(t));
        put_leaf(grid, {8184, 0, 8184}, {7, 56}, u32(t));
    }
    ASSERT_NE(volume_add_grid(g.volume, "none", Voxel_Type::F32, 0, {}, grid_transform_identity), nullptr);
    std::vector<u8> out;
    ASSERT_EQ(vdb_write_bytes(*g.volume, &out), Vdb_Error::None);
    Volume_Read_Result r = vdb_read_bytes(out);
    // Must come before the guard is built, so that the guard gets a real volume.
    ASSERT_NE(r.volume, nullptr) << r.message;
    Volume_Guard back(r.volume);
    ASSERT_EQ(back.volume->grids.size(), g.volume->grids.size());
    for (usize i = 0; i < g.volume->grids.size(); i++) {
        const Grid *a = g.volume->grids[i], *b = back.volume->grids[i];
        SCOPED_TRACE(a->name);
        EXPECT_EQ(b->name, a->name);
        EXPECT_EQ(b->voxel_type, a->voxel_type);
        EXPECT_EQ(b->transform, a->transform);
        EXPECT_EQ(b->active_voxel_count, a->active_voxel_count);
        EXPECT_EQ(b->bbox_min, a->bbox_min);
        EXPECT_EQ(b->bbox_max, a->bbox_max);
        for (u32 s = 0; s < 8; s++) {
            // Fatal on purpose: the comparison below reads through both pointers.
            ASSERT_EQ(a->root[s] != nullptr, b->root[s] != nullptr);
            if (!a->root[s]) continue;
            EXPECT_EQ(std::memcmp(a->root[s]->child_mask, b->root[s]->child_mask, 4096), 0);
        }
        const usize size = leaf_data_size(a->voxel_type);
        for (const Voxel_Coord &c : {Voxel_Coord{0, 0, 0}, Voxel_Coord{8, 0, 128}, Voxel_Coord{4096, 4096, 8},
                                     Voxel_Coord{8184, 0, 8184}}) {
            const Leaf *la = grid_find_leaf(a, c), *lb = grid_find_leaf(b, c);
            // Skips the grid "none", which has no leaves; for the others a leaf missing on the
            // reader's side fails below.
            if (!la) continue;
            ASSERT_NE(lb, nullptr);
            EXPECT_EQ(std::memcmp(la->active_mask, lb->active_mask, 64), 0);
            EXPECT_EQ(std::memcmp(la->data, lb->data, size), 0);
            EXPECT_EQ(la->active_count, lb->active_count);
        }
    }
}

// A sink that takes the first `limit` bytes and then refuses.
struct Short_Sink {
    std::vector<u8> bytes;
    usize limit = 0;
};

TEST(Vdb_Writer, failures) {
    Volume_Guard g;
    Grid *grid = volume_add_grid(g.volume, "d", Voxel_Type::F32, 0, {}, grid_transform_identity);
    put_leaf(grid, {0, 0, 0}, {1});
    // The limits stop the writer at different depths: 0, 10 and 64 inside the 65-byte header, 200
    // in the grid's metadata, and 150000 past the upper node (about 139 KB for F32) within the
    // lower node.
    for (usize limit : {usize(0), usize(10), usize(64), usize(200), usize(150000)}) {
        SCOPED_TRACE(limit);
        Short_Sink user;
        user.limit = limit;
        Vdb_Sink sink;
        sink.user = &user;
        sink.write_at = [](void *u, u64 offset, const void *src, usize size) -> usize {
            auto *s = static_cast<Short_Sink *>(u);
            // A write is taken whole or not at all: with a limit of 64, 10 bytes at offset 60
            // would end at 70 and return 0.
            if (offset + size > s->limit) return 0;
            // Only grows the buffer, so a write at a lower offset keeps what lies behind it.
            if (s->bytes.size() < offset + size) s->bytes.resize(offset + size);
            std::memcpy(s->bytes.data() + offset, src, size);
            return size;
        };
        sink.size = [](void *u) -> u64 { return static_cast<Short_Sink *>(u)->bytes.size(); };
        std::string message;
        EXPECT_EQ(vdb_write(*g.volume, sink, 0, &message), Vdb_Error::Write_Failed);
        EXPECT_FALSE(message.empty());
    }

    // A voxel type outside the enumeration is refused before anything is written.
    Grid *bad = volume_add_grid(g.volume, "bad", Voxel_Type::F32, 0, {}, grid_transform_identity);
    bad->voxel_type = Voxel_Type(9);
    // Starts with content to show that a refused volume leaves the output empty, even though the
    // first grid alone could have been written.
    std::vector<u8> out = {1, 2, 3};
    std::string message;
    EXPECT_EQ(vdb_write_bytes(*g.volume, &out, &message), Vdb_Error::Unsupported_Grid_Format);
    EXPECT_EQ(message, "Unsupported grid format");
    EXPECT_TRUE(out.empty());
    bad->voxel_type = Voxel_Type::F32;
}

}  // namespace
