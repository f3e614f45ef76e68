// VDB files against OpenVDB, the format's reference library (Debian's python3-openvdb,
// vdb_print and vdb_tool, installed by scripts/setup): files written here must open there
// with the same grids, and files written there (uncompressed, active values only and blosc)
// must read here with the same voxels.
#include "kam/vdb_internal.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kam;

// Dumps every grid of a file as OpenVDB sees it: one "grid" line, "bbox", the index-to-world
// images of the origin and the three unit vectors, metadata, and every active value or tile
// as "item" lines (value bits as little-endian float hex).
// Makes grids of every kind with OpenVDB's own writer.
constexpr const char *script = R"PY(
import struct, sys
import pyopenvdb as vdb

def bits(v):
    if isinstance(v, tuple):
        return ' '.join(struct.pack('<f', c).hex() for c in v)
    return struct.pack('<f', v).hex()

def dump(path, out):
    grids, _ = vdb.readAll(path)
    for g in grids:
        out.write('grid\t%s\t%s\t%d\t%s\t%d\n' % (g.name, g.valueTypeName, 1 if g.saveFloatAsHalf else 0,
                                                 g.gridClass, g.activeVoxelCount()))
        lo, hi = g.evalActiveVoxelBoundingBox()
        out.write('bbox\t%d %d %d %d %d %d\n' % (lo + hi))
        t = g.transform
        points = [t.indexToWorld(p) for p in ((0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1))]
        out.write('xform\t%s\t%s\n' % (t.typeName, ' '.join(repr(c) for p in points for c in p)))
        for k in sorted(g.metadata.keys()):
            out.write('meta\t%s\t%r\n' % (k, g.metadata[k]))
        for it in g.iterOnValues():
            out.write('item\t%d %d %d %d %d %d\t%s\n' % (it.min + it.max + (bits(it.value),)))

def make(path):
    d = vdb.FloatGrid()
    d.name = 'density'
    d.gridClass = vdb.GridClass.FOG_VOLUME
    a = d.getAccessor()
    for i in range(3000):
        a.setValueOn(((i * 37) % 300, (i * 91) % 200, (i * 53) % 250), 0.001 * i - 1.0)
    for i in range(40):
        a.setValueOn((4100 + i * 50, 10 + i, 4096 + i * 90), 1.5 + i)
    a.setValueOn((8191, 8191, 8191), -3.0)
    d.fill((512, 0, 0), (519, 7, 7), 2.5)             # a lower-node tile
    d.fill((1024, 128, 0), (1151, 255, 127), 0.75)    # an upper-node tile
    d.transform = vdb.createLinearTransform(0.5)       # UniformScaleMap

    h = vdb.FloatGrid()
    h.name = 'heat'
    h.saveFloatAsHalf = True
    a = h.getAccessor()
    for i in range(500):
        a.setValueOn((i % 40, (i * 7) % 60, (i * 13) % 80), 1.0 + (i % 64) * 0.125)
    h.fill((64, 64, 64), (71, 71, 71), 3.5)
    h.transform = vdb.createLinearTransform([[0.25, 0, 0, 0], [0, 0.25, 0, 0], [0, 0, 0.25, 0], [1, -2, 3, 1]])

    v = vdb.Vec3SGrid()
    v.name = 'velocity'
    a = v.getAccessor()
    for i in range(800):
        a.setValueOn(((i * 3) % 100, (i * 11) % 90, (i * 17) % 70), (i * 0.5, -i * 0.25, 1.0 + i))
    v.fill((256, 0, 0), (263, 7, 7), (1.0, 2.0, 3.0))
    v.transform = vdb.createLinearTransform([[0, 0.5, 0, 0], [-0.5, 0, 0, 0], [0, 0, 0.5, 0], [4, 5, 6, 1]])

    vh = vdb.Vec3SGrid()
    vh.name = 'velocity half'
    vh.saveFloatAsHalf = True
    a = vh.getAccessor()
    for i in range(300):
        a.setValueOn((i % 20, (i * 5) % 30, 4000 + (i * 7) % 200), (0.5 * (i % 16), -2.0, 0.25 * (i % 8)))

    e = vdb.FloatGrid()
    e.name = 'empty'
    vdb.write(path, [d, h, v, vh, e])

def twins(path):
    grids = []
    for n in (1, 2):
        g = vdb.FloatGrid()
        g.name = 'density'
        a = g.getAccessor()
        for i in range(10 * n):
            a.setValueOn((i, 2 * i, 3 * i), float(n))
        grids.append(g)
    vdb.write(path, grids)

if sys.argv[1] == 'dump':
    with open(sys.argv[3], 'w') as out:
        dump(sys.argv[2], out)
elif sys.argv[1] == 'twins':
    twins(sys.argv[2])
else:
    make(sys.argv[2])
)PY";

// An absolute path, so that another python3 earlier in PATH, such as a virtual environment's, is
// not picked up in place of the system's.
constexpr const char *python = "/usr/bin/python3";

// One value of the dump with the box of voxels it covers. Both corners are inclusive: a single
// voxel has lo equal to hi, and the tile filled from 512 to 519 is one item of 512 voxels.
struct Item {
    i64 lo[3] = {}, hi[3] = {};
    std::vector<u32> bits;  // one per component
};

// One grid as the script's dump describes it, filled line by line in dump(). A field whose line is
// absent keeps its default.
struct Dump_Grid {
    std::string name, value_type, grid_class, map_type;
    bool half = false;
    u64 count = 0;
    i64 bbox[6] = {};
    // Four points of three coordinates: the origin's image at 0 to 2, then the image of unit
    // vector r at 3 + 3r. expect_same() relies on this layout.
    f64 points[12] = {};
    // Values are Python's repr of the metadata, so strings keep their quotes ('3.1.4') while
    // numbers and tuples have none.
    std::map<std::string, std::string> meta;
    std::vector<Item> items;
};

// An empty line gives no fields at all, and a separator at the end of the line adds no empty last
// field, because getline reports neither.
std::vector<std::string> split(const std::string &line, char sep) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, sep)) out.push_back(field);
    return out;
}

// The command goes through the shell, which the redirections and the quoted import check need.
// Paths are pasted in unquoted, so they must hold no spaces or shell characters. Any exit status
// but 0, or death by a signal, counts as failure.
bool run(const std::string &command) {
    const int rc = std::system(command.c_str());
    return rc == 0;
}

struct Vdb_Interop : testing::Test {
    fumo_test::Temp_Dir dir;
    // Initialised from dir, so dir has to stay declared before it: members are built in
    // declaration order.
    std::string script_path = dir.file("vdb.py");

    void SetUp() override {
        ASSERT_TRUE(fumo_test::write_native_file(script_path, script));
        // Probed before each test. A failed ASSERT in SetUp keeps the test body from running, so a
        // missing module shows as this one message and not as a string of refused files.
        ASSERT_TRUE(run(std::string(python) + " -c 'import pyopenvdb' 2>/dev/null"))
            << "python3-openvdb is missing: run scripts/setup";
    }

    // Runs the script on one file and parses the text it writes. A refused file is a non-fatal
    // failure that returns no grids, since ASSERT cannot be used in a function that returns a
    // value; callers therefore check the number of grids before they index or compare.
    std::vector<Dump_Grid> dump(const std::string &vdb_path) {
        const std::string out = dir.file("dump.txt"), err = dir.file("dump.err");
        std::vector<Dump_Grid> grids;
        const bool ok = run(std::string(python) + " " + script_path + " dump " + vdb_path + " " + out + " 2>" + err);
        EXPECT_TRUE(ok) << "OpenVDB refused the file: " << fumo_test::read_native_file(err);
        if (!ok) return grids;
        std::istringstream text(fumo_test::read_native_file(out));
        std::string line;
        while (std::getline(text, line)) {
            const std::vector<std::string> f = split(line, '\t');
            // A "grid" line opens a new entry and the other kinds fill the last one, so the script
            // has to write a grid's "grid" line before the rest.
            if (f[0] == "grid") {
                Dump_Grid g;
                g.name = f[1];
                g.value_type = f[2];
                g.half = f[3] == "1";
                g.grid_class = f[4];
                g.count = std::stoull(f[5]);
                grids.push_back(g);
            } else if (f[0] == "bbox") {
                std::istringstream in(f[1]);
                for (i64 &b : grids.back().bbox) in >> b;
            } else if (f[0] == "xform") {
                grids.back().map_type = f[1];
                std::istringstream in(f[2]);
                // Python's repr of a float reads back as the same double, so the text costs the
                // transform no precision.
                for (f64 &p : grids.back().points) in >> p;
            } else if (f[0] == "meta") {
                grids.back().meta[f[1]] = f[2];
            } else if (f[0] == "item") {
                Item item;
                std::istringstream box(f[1]);
                for (i64 &c : item.lo) box >> c;
                for (i64 &c : item.hi) box >> c;
                for (const std::string &hex : split(f[2], ' ')) {
                    // The eight digits are parsed as one big-endian number and then byte-swapped.
                    // 1.0f is packed as 00 00 80 3f, parses as 0x0000803f and becomes 0x3f800000.
                    const u32 le = u32(std::stoul(hex, nullptr, 16));
                    // The hex text is the little-endian byte order of the float.
                    item.bits.push_back(((le & 0xff) << 24) | ((le & 0xff00) << 8) | ((le >> 8) & 0xff00) | (le >> 24));
                }
                grids.back().items.push_back(item);
            }
        }
        return grids;
    }
};

// Widens a half to the bits of the equal float. Each finite half has an exact float, so the result
// can be compared bit for bit. 0x3c00 has exponent 15 and mantissa 0; 15 + 112 = 127 gives
// 0x3f800000, which is 1.0.
u32 half_to_float_bits(u16 h) {
    const u32 sign = u32(h >> 15) << 31;
    u32 exp = (h >> 10) & 31, mant = h & 0x3ff;
    // Infinity and NaN: the exponent becomes all ones at the wider size, and a NaN keeps its
    // payload in the top mantissa bits.
    if (exp == 31) return sign | 0x7f800000u | (mant << 13);
    if (exp == 0) {
        if (mant == 0) return sign;
        exp = 1;
        // A subnormal half is a normal float, so the mantissa is shifted up until its leading one
        // reaches the implicit bit. For 0x0001 that takes ten shifts and exp goes from 1 to -9;
        // the unsigned wrap is undone by adding 112, which gives 103, the exponent of 2^-24.
        while (!(mant & 0x400)) {
            mant <<= 1;
            exp--;
        }
        mant &= 0x3ff;
        return sign | ((exp + 112) << 23) | (mant << 13);
    }
    return sign | ((exp + 112) << 23) | (mant << 13);
}

// The float bits of each component of a voxel; false when it is inactive.
bool voxel_bits(const Grid *grid, const Voxel_Coord &c, u32 out[3]) {
    const Leaf *leaf = grid_find_leaf(grid, c);
    // Position inside the 8x8x8 leaf with x slowest and z fastest: (1, 2, 3) is 64 + 16 + 3 = 83.
    // The same number selects the mask bit and the value.
    const u32 n = u32((c[0] & 7) * 64 + (c[1] & 7) * 8 + (c[2] & 7));
    if (!leaf || !mask_test(leaf->active_mask, n)) return false;
    const bool half = grid->voxel_type == Voxel_Type::F16 || grid->voxel_type == Voxel_Type::Vec3_F16;
    const u32 components = grid->voxel_type == Voxel_Type::F16 || grid->voxel_type == Voxel_Type::F32 ? 1 : 3;
    // Leaf data has a place for each of the 512 positions, active or not, so the position indexes
    // it directly without counting mask bits.
    const u8 *p = leaf->data + usize(n) * voxel_size(grid->voxel_type);
    for (u32 k = 0; k < components; k++) {
        // The dump gives half grids as floats too, so halves are widened here to let both sides be
        // compared as float bits.
        if (half) {
            u16 h = 0;
            std::memcpy(&h, p + k * 2, 2);
            out[k] = half_to_float_bits(h);
        } else {
            std::memcpy(&out[k], p + k * 4, 4);
        }
    }
    return true;
}

// The grid and OpenVDB's dump of it hold the same voxels, transform and totals.
void expect_same(const Grid *grid, const Dump_Grid &d) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(grid->name, d.name);
    const bool vec = grid->voxel_type == Voxel_Type::Vec3_F16 || grid->voxel_type == Voxel_Type::Vec3_F32;
    EXPECT_EQ(d.value_type, vec ? "vec3s" : "float");
    EXPECT_EQ(d.half, grid->voxel_type == Voxel_Type::F16 || grid->voxel_type == Voxel_Type::Vec3_F16);
    EXPECT_EQ(grid->active_voxel_count, d.count);
    // The box is compared only when there are active voxels, as an empty grid has none to bound.
    if (d.count) {
        for (int a = 0; a < 3; a++) {
            EXPECT_EQ(grid->bbox_min[a], d.bbox[a]);
            EXPECT_EQ(grid->bbox_max[a], d.bbox[3 + a]);
        }
    }
    // Index-to-world: the origin's image is row 3, each unit vector's image adds its row.
    for (int a = 0; a < 3; a++) EXPECT_NEAR(grid->transform[3][a], d.points[a], 1e-12);
    // A point p maps to p * M plus the translation, so taking the origin's image away leaves row
    // r. With scale 0.5 and translation -10 the x vector lands at -9.5, and -9.5 + 10 is 0.5. The
    // tolerance covers the rounding of that subtraction.
    for (int r = 0; r < 3; r++) {
        for (int a = 0; a < 3; a++) {
            EXPECT_NEAR(grid->transform[r][a], d.points[3 + r * 3 + a] - d.points[a], 1e-12) << r << "," << a;
        }
    }
    // Walks the voxels the dump lists, with tiles expanded. A voxel active only in grid is not
    // visited here; it shows in the comparison of active_voxel_count above, because seen must
    // equal the same d.count.
    u64 seen = 0, wrong = 0;
    for (const Item &item : d.items) {
        for (i64 x = item.lo[0]; x <= item.hi[0]; x++) {
            for (i64 y = item.lo[1]; y <= item.hi[1]; y++) {
                for (i64 z = item.lo[2]; z <= item.hi[2]; z++) {
                    seen++;
                    u32 bits[3] = {};
                    // Bits are compared, not floats, so 0.0 and -0.0 differ and a NaN equals
                    // itself. The dump's own component count sets the length: 4 bytes for a float,
                    // 12 for a vector.
                    const bool same = voxel_bits(grid, {x, y, z}, bits) &&
                                      std::memcmp(bits, item.bits.data(), item.bits.size() * 4) == 0;
                    // The counter rises for each mismatch, but only the first five are printed, so
                    // a wholly wrong grid does not flood the log.
                    if (!same && wrong++ < 5) {
                        ADD_FAILURE() << "voxel (" << x << ", " << y << ", " << z << ") differs";
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(seen, d.count);
}

std::vector<u8> read_bytes(const std::string &path) {
    const std::string s = fumo_test::read_native_file(path);
    return std::vector<u8>(s.begin(), s.end());
}

// Inserts a leaf at corner with the active voxels of `pick` and values from `value`.
template <class Pick, class Value>
void put_leaf(Grid *grid, const Voxel_Coord &corner, Pick pick, Value value) {
    Leaf *leaf = grid_alloc_leaf(grid);
    const u32 v = voxel_size(grid->voxel_type);
    for (u32 n = 0; n < 512; n++) {
        if (!pick(n)) continue;
        mask_set(leaf->active_mask, n);
        value(leaf->data + usize(n) * v, n);
        // The reverse of the position formula: 83 gives 83 >> 6 = 1, (83 >> 3) & 7 = 2 and 83 & 7
        // = 3.
        const i32 p[3] = {i32(n >> 6), i32((n >> 3) & 7), i32(n & 7)};
        for (int a = 0; a < 3; a++) {
            // Values are written straight into the leaf, so its mask, box and count have to be
            // kept in step by hand before the leaf goes into the grid.
            leaf->local_min[a] = std::min(leaf->local_min[a], p[a]);
            leaf->local_max[a] = std::max(leaf->local_max[a], p[a]);
        }
        leaf->active_count++;
    }
    ASSERT_TRUE(grid_insert_leaf(grid, corner, leaf));
}

TEST_F(Vdb_Interop, openvdb_accepts_our_files) {
    Volume *volume = volume_new(7, 1.25f, "3.1.4");
    // Frees the volume on each way out, including the early return of a failed ASSERT.
    struct Free {
        Volume *v;
        ~Free() { volume_free(v); }
    } free_volume{volume};
    const Grid_Transform scale = {{{0.5, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 0.5, 0}, {-10, 20, 0.125, 1}}};
    // A quarter turn about z with scale 0.25 and a translation in row 3. Its off-diagonal terms of
    // opposite sign would show swapped rows and columns, which a pure scale cannot.
    const Grid_Transform rotate = {{{0, 0.25, 0, 0}, {-0.25, 0, 0, 0}, {0, 0, 0.25, 0}, {1, 2, 3, 1}}};
    Grid *density = volume_add_grid(volume, "density", Voxel_Type::F32, grid_class_fog_volume, {64, 32, 16}, scale);
    Grid *heat = volume_add_grid(volume, "heat", Voxel_Type::F16, grid_class_level_set, {8, 8, 8}, rotate);
    Grid *velocity = volume_add_grid(volume, "velocity", Voxel_Type::Vec3_F32, grid_class_unknown, {}, rotate);
    Grid *color = volume_add_grid(volume, "smoke color", Voxel_Type::Vec3_F16, grid_class_staggered, {}, scale);
    ASSERT_NE(volume_add_grid(volume, "empty", Voxel_Type::F32, grid_class_fog_volume, {}, grid_transform_identity),
              nullptr);

    auto f32_value = [](u8 *p, u32 n) {
        const f32 f = 0.01f * f32(n) - 2.0f;
        std::memcpy(p, &f, 4);
    };
    auto half_value = [](u8 *p, u32 n) {
        const u16 h = u16(0x3c00 + n * 3);  // normal halves in [1, 2)
        std::memcpy(p, &h, 2);
    };
    auto vec_value = [](u8 *p, u32 n) {
        const f32 f[3] = {f32(n), -0.5f * f32(n), 1e-3f * f32(n)};
        std::memcpy(p, f, 12);
    };
    auto vec_half_value = [](u8 *p, u32 n) {
        // Three ranges of normal halves: upwards from 1.0, downwards from -1.0, and from 2^-14,
        // the smallest normal half, where a wrong exponent bias would show.
        const u16 h[3] = {u16(0x3c00 + n), u16(0xbc00 + n), u16(0x0400 + n)};
        std::memcpy(p, h, 6);
    };
    auto all = [](u32) { return true; };
    // Positions 0, 7, 14 up to 511: 74 voxels, among them the first and last of the leaf.
    auto some = [](u32 n) { return n % 7 == 0 || n == 511; };
    // Leaves spread over root slots 0, 4 and 7 and over several internal nodes.
    const Voxel_Coord corners[] = {{0, 0, 0}, {8, 0, 0}, {128, 256, 384}, {4096, 8, 16}, {8184, 8184, 8184}};
    for (const Voxel_Coord &c : corners) {
        // One density leaf is full and the other four are sparse, so one grid mixes both: 512 + 4
        // * 74 = 808 voxels. The std::function gives the two lambdas a common type for the
        // conditional.
        put_leaf(density, c, c[0] == 8 ? std::function<bool(u32)>(all) : some, f32_value);
        put_leaf(heat, c, some, half_value);
        put_leaf(velocity, c, all, vec_value);
        put_leaf(color, c, some, vec_half_value);
    }

    const std::string path = dir.file("ours.vdb");
    std::vector<u8> bytes;
    ASSERT_EQ(vdb_write_bytes(*volume, &bytes), Vdb_Error::None);
    ASSERT_TRUE(fumo_test::write_native_file(path, std::string(bytes.begin(), bytes.end())));

    // vdb_print opens it and lists every grid with its voxel count.
    const std::string listing = dir.file("listing.txt");
    ASSERT_TRUE(run("vdb_print -l " + path + " >" + listing + " 2>&1")) << fumo_test::read_native_file(listing);
    const std::string text = fumo_test::read_native_file(listing);
    for (const Grid *g : volume->grids) {
        std::string count = std::to_string(g->active_voxel_count);
        // vdb_print groups digits in thousands, so commas go in from the right: velocity's 5 * 512
        // = 2560 becomes "2,560", while "808" stays as it is.
        for (int i = int(count.size()) - 3; i > 0; i -= 3) count.insert(usize(i), ",");
        EXPECT_NE(text.find("Name: " + g->name + "\n"), std::string::npos) << g->name << "\n" << text;
        if (g->active_voxel_count) {
            EXPECT_NE(text.find("Number of active voxels:       " + count + "\n"), std::string::npos) << count;
        }
    }

    const std::vector<Dump_Grid> grids = dump(path);
    // Grids are paired by index below, so the counts must agree first and the dump must list them
    // in the order they were added.
    ASSERT_EQ(grids.size(), volume->grids.size());
    const char *classes[] = {"fog volume", "level set", "unknown", "staggered", "fog volume"};
    for (usize i = 0; i < grids.size(); i++) {
        expect_same(volume->grids[i], grids[i]);
        EXPECT_EQ(grids[i].grid_class, classes[i]);
        // Grids with a pure scale come back as an AffineMap too, not just the rotated ones.
        EXPECT_EQ(grids[i].map_type, "AffineMap");
        EXPECT_EQ(grids[i].meta.at("creator"), "'Fumoraxy'");
        EXPECT_EQ(grids[i].meta.at("timestep"), "7");
        EXPECT_EQ(grids[i].meta.at("simulation_time"), "1.25");
        EXPECT_EQ(grids[i].meta.at("fumoraxy_version"), "'3.1.4'");
    }
    EXPECT_EQ(grids[0].meta.at("original_texture_resolution"), "(64, 32, 16)");
}

TEST_F(Vdb_Interop, we_read_openvdb_files) {
    const std::string blosc = dir.file("blosc.vdb"), none = dir.file("none.vdb"), active = dir.file("active.vdb");
    const std::string err = dir.file("make.err");
    ASSERT_TRUE(run(std::string(python) + " " + script_path + " make " + blosc + " 2>" + err))
        << fumo_test::read_native_file(err);
    // vdb_tool rewrites the grids with OpenVDB's other codecs.
    ASSERT_TRUE(run("vdb_tool -read " + blosc + " -write codec=none " + none + " >/dev/null 2>" + err))
        << fumo_test::read_native_file(err);
    ASSERT_TRUE(run("vdb_tool -read " + blosc + " -write codec=active " + active + " >/dev/null 2>" + err))
        << fumo_test::read_native_file(err);

    struct File {
        std::string path;
        u8 compression;
    };
    // The number is the compression the reader must report: 1 stands for blosc and 2 for active
    // values only, so 3 is both.
    for (const File &file : {File{blosc, 3}, File{none, 0}, File{active, 2}}) {
        SCOPED_TRACE(file.path);
        const std::vector<Dump_Grid> want = dump(file.path);
        ASSERT_EQ(want.size(), 5u);
        Volume_Read_Result r = vdb_read_bytes(read_bytes(file.path));
        ASSERT_NE(r.volume, nullptr) << r.message;
        struct Free {
            Volume *v;
            ~Free() { volume_free(v); }
        } free_volume{r.volume};
        ASSERT_EQ(r.volume->grids.size(), want.size());
        // OpenVDB lists the grids of a file with grid offsets by name, not in file order.
        std::map<std::string, std::string> maps;
        for (const Dump_Grid &d : want) {
            const Grid *grid = nullptr;
            // Takes the last grid of that name, which is enough here because make() gives its five
            // grids different names.
            for (const Grid *g : r.volume->grids) grid = g->name == d.name ? g : grid;
            ASSERT_NE(grid, nullptr) << d.name;
            expect_same(grid, d);
            EXPECT_EQ(grid->compression, file.compression);
            maps[grid->name] = d.map_type;
        }
        // The three map types OpenVDB chose for these transforms are all covered.
        EXPECT_EQ(maps["density"], "UniformScaleMap");
        EXPECT_EQ(maps["heat"], "UniformScaleTranslateMap");
        // This transform turns the x and y axes, which no scale map can express.
        EXPECT_EQ(maps["velocity"], "AffineMap");
    }
}

}  // namespace

namespace {

TEST_F(Vdb_Interop, grids_of_one_name_keep_the_name) {
    // OpenVDB keeps two grids of one name apart in the file with a suffix after a record
    // separator; both come back under the name the user gave them.
    const std::string path = dir.file("twins.vdb"), err = dir.file("twins.err");
    ASSERT_TRUE(run(std::string(python) + " " + script_path + " twins " + path + " 2>" + err))
        << fumo_test::read_native_file(err);
    const std::vector<u8> bytes = read_bytes(path);
    // Checks the input itself: without the suffix in the file, the names compared below would
    // prove nothing about removing it.
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("density\x1e"), std::string::npos);
    Volume_Read_Result r = vdb_read_bytes(bytes);
    ASSERT_NE(r.volume, nullptr) << r.message;
    std::vector<std::pair<std::string, u64>> grids;
    for (const Grid *g : r.volume->grids) grids.emplace_back(g->name, g->active_voxel_count);
    // Names and counts have been copied by now, so the volume can go before the last check.
    volume_free(r.volume);
    // Both names are equal, so the pairs sort by voxel count and the result does not depend on the
    // order in the file.
    std::sort(grids.begin(), grids.end());
    const std::vector<std::pair<std::string, u64>> want = {{"density", 10}, {"density", 20}};
    EXPECT_EQ(grids, want);
}

}  // namespace
