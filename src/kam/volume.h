// kam volumes: sparse voxel volumes of named grids, and their VDB reader and writer.
//
// A `kam::Volume` is a list of grids; a grid is a fixed-depth tree in the VDB "5-4-3" layout:
// a root table of 2 x 2 x 2 upper nodes (4096^3 voxels each), 32^3 lower nodes per upper node
// (128^3 voxels each), 16^3 leaves per lower node, 8^3 voxels per leaf. Voxel coordinates are
// 0..8191 on each axis; the root table covers nothing else. Leaf voxel data lives in a growing
// arena per grid and is released with the grid.
//
// The VDB reader decodes the supported subset of VDB files (file version 224, the four float
// and vec3 5-4-3 tree types, uncompressed or blosc-compressed value blocks) from any byte
// source; the writer encodes a volume uncompressed into any byte sink. Both also fill the "VDB"
// rows of the asset registries (volume_test, volume_read, volume_write, volume_clone and
// volume_free_untyped, which work on kio streams).
//
// Thread rules: a volume is changed by one thread at a time, except that several threads may
// take leaf voxel data from one grid's arena at once (grid_alloc_leaf_data). Reads and writes of
// different volumes run in parallel; a volume being written must not change.
#pragma once

#include "core/core.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kam {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

struct Context;

// --- the model ---

enum class Voxel_Type : u8 { F16 = 0, F32 = 1, Vec3_F16 = 2, Vec3_F32 = 3 };
constexpr u32 voxel_type_count = 4;

// Bytes per voxel: 2, 4, 6 or 12; 0 for a value outside the enumeration.
u32 voxel_size(Voxel_Type type);
// Bytes of voxel data of one leaf (512 voxels).
inline usize leaf_data_size(Voxel_Type type) { return usize(voxel_size(type)) * 512; }

// Grid classes as stored in the grid's class byte.
constexpr u8 grid_class_unknown = 0;
constexpr u8 grid_class_level_set = 1;
constexpr u8 grid_class_fog_volume = 2;
constexpr u8 grid_class_staggered = 3;

// Bits of a grid's compression byte (set only by the reader).
constexpr u8 grid_compression_blosc = 1;        // value blocks were blosc-compressed
constexpr u8 grid_compression_active_mask = 2;  // nodes stored only their active values

using Voxel_Coord = std::array<i64, 3>;  // a voxel (or leaf, in units of 8 voxels) coordinate
using Voxel_Int3 = std::array<i32, 3>;
// Index-to-world transform, row by row: points are row vectors, the translation is row 3.
using Grid_Transform = std::array<std::array<f64, 4>, 4>;

constexpr Grid_Transform grid_transform_identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr Voxel_Int3 empty_box_min = {2147483647, 2147483647, 2147483647};
constexpr Voxel_Int3 empty_box_max = {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1};

// The highest voxel coordinate the root table covers on each axis.
constexpr i64 volume_coord_max = 8191;

// 8 x 8 x 8 voxels. Voxel n = x * 64 + y * 8 + z (local x, y, z in 0..7) is active when bit
// n % 64 of active_mask[n / 64] is set, and its value is at data + n * voxel_size.
struct Leaf {
    u64 active_mask[8] = {};
    u8 *data = nullptr;  // 512 voxels from the grid's arena, 64-byte aligned; not owned
    Voxel_Int3 local_min = empty_box_min;  // inclusive box of the active voxels, 0..7
    Voxel_Int3 local_max = empty_box_max;
    u16 active_count = 0;
};

// 16 x 16 x 16 children of 8^3 voxels each; its place follows from its parent and index.
struct Lower_Node {
    u64 child_mask[64] = {};
    Leaf *children[4096] = {};
    u64 value_mask[64] = {};      // active tiles; only while reading, zero afterwards
    std::span<u8> tile_values{};  // one value per position; only while reading
};

// 32 x 32 x 32 children of 128^3 voxels each; spans 4096^3 voxels.
struct Upper_Node {
    Voxel_Int3 origin = {};  // voxel corner: the creating coordinate with the low 12 bits clear
    u64 child_mask[512] = {};
    Lower_Node *children[32768] = {};
    u64 value_mask[512] = {};     // active tiles; only while reading, zero afterwards
    std::span<u8> tile_values{};  // one value per position; only while reading
};

// The growing arena that holds a grid's leaf voxel data: blocks of at least 1 MiB, handed out
// zeroed, released all together. Allocation takes the arena's lock.
struct Leaf_Arena_Block;
struct Leaf_Arena {
    kts::Mutex mutex{};
    Leaf_Arena_Block *blocks = nullptr;  // newest first
    u8 *cursor = nullptr;
    usize left = 0;
};

struct Grid {
    std::string name;
    Voxel_Type voxel_type = Voxel_Type::F32;
    u8 grid_class = grid_class_unknown;  // written as the metadata "class"
    u8 compression = 0;                  // grid_compression_* bits
    u64 active_voxel_count = 0;
    Voxel_Int3 bbox_min = empty_box_min;  // inclusive box of the active voxels
    Voxel_Int3 bbox_max = empty_box_max;
    Voxel_Int3 original_texture_resolution = {};
    Upper_Node *root[8] = {};  // slot 4*[x >= 4096] + 2*[y >= 4096] + [z >= 4096]
    Grid_Transform transform = grid_transform_identity;
    Leaf_Arena arena{};
};

struct Volume {
    u8 owned = 0;  // 1 once initialised; 0 once the writer's clone took it over
    u32 timestep = 0;
    f32 simulation_time = 0;
    std::string version;      // product version text, written as "fumoraxy_version"
    std::vector<Grid *> grids;  // owned, in insertion (or file) order
    std::vector<u8> compressed_scratch;  // reader scratch, empty outside a read
    std::vector<u8> values_scratch;      // reader scratch, empty outside a read
};

// Index arithmetic of the tree, for coordinates in 0..volume_coord_max.
inline bool voxel_coord_in_range(const Voxel_Coord &c) {
    return c[0] >= 0 && c[0] <= volume_coord_max && c[1] >= 0 && c[1] <= volume_coord_max && c[2] >= 0 &&
           c[2] <= volume_coord_max;
}
inline u32 root_slot(const Voxel_Coord &c) {
    return u32((c[2] >> 12) | ((c[1] >> 11) & ~i64(1)) | ((c[0] >> 10) & ~i64(3)));
}
inline u32 upper_child_index(const Voxel_Coord &c) {
    return u32(((c[0] & 0xf80) << 3) | ((c[1] >> 2) & 0x3e0) | ((c[2] >> 7) & 0x1f));
}
inline u32 lower_child_index(const Voxel_Coord &c) {
    return u32(((c[0] & 0x78) << 5) | ((c[1] & 0x78) << 1) | ((c[2] >> 3) & 0xf));
}
inline bool mask_test(const u64 *mask, u32 bit) { return (mask[bit >> 6] >> (bit & 63)) & 1; }
inline void mask_set(u64 *mask, u32 bit) { mask[bit >> 6] |= u64(1) << (bit & 63); }

// Allocates a volume with the given frame data and version; null when out of memory.
[[nodiscard]] Volume *volume_new(u32 timestep, f32 simulation_time, std::string_view version);
void volume_init(Volume *volume, std::string_view version);
// Frees everything the volume owns, not the record.
void volume_fini(Volume *volume);
// volume_fini and the record (from volume_new). Null is allowed.
void volume_free(Volume *volume);

// Appends a new empty grid. Null when a grid of the same name exists or memory ran out; the
// volume is then unchanged.
[[nodiscard]] Grid *volume_add_grid(Volume *volume, std::string_view name, Voxel_Type voxel_type, u8 grid_class,
                                    const Voxel_Int3 &original_texture_resolution,
                                    const Grid_Transform &transform);
void grid_init(Grid *grid, std::string_view name, Voxel_Type voxel_type, u8 grid_class,
               const Voxel_Int3 &original_texture_resolution, const Grid_Transform &transform, u8 compression);
// Frees the grid's tree and arena (not the record).
void grid_fini(Grid *grid);

// The upper node of the coordinate's root slot, created on first use. Null when the
// coordinate lies outside the root table or memory ran out.
[[nodiscard]] Upper_Node *grid_find_node(Grid *grid, const Voxel_Coord &c);
// The lower node at a child index (0..32767), created on first use; null when out of memory.
[[nodiscard]] Lower_Node *node_find_child(Upper_Node *node, u32 index);
// The leaf at a child index (0..4095), created on first use with zeroed voxel data from the
// grid's arena; null when out of memory.
[[nodiscard]] Leaf *leaf_new(Lower_Node *node, u32 index, Grid *grid);

// For builders outside the reader: a zeroed leaf record with zeroed voxel data from the grid's
// arena (safe from several threads at once), not yet in the tree; null when out of memory.
// Fill its mask, values, local box and count, then hand it to grid_insert_leaf.
[[nodiscard]] Leaf *grid_alloc_leaf(Grid *grid);
// Zeroed, 64-byte aligned voxel data for one leaf of the grid (safe from several threads).
[[nodiscard]] u8 *grid_alloc_leaf_data(Grid *grid);
// Frees a leaf record that never went into a tree (its voxel data stays with the arena).
void leaf_free(Leaf *leaf);

// Places a leaf whose voxel corner is c (multiples of 8) and adds its count and box to the
// grid. False, with nothing changed, when c lies outside the root table, memory ran out, or a
// leaf already sits there: the offered leaf then still belongs to the caller.
bool grid_insert_leaf(Grid *grid, const Voxel_Coord &c, Leaf *leaf);
// Adds the population and box of a freshly loaded active mask to the leaf (whose count is 0)
// and to the grid. leaf_coord is in units of 8 voxels.
void leaf_compute_bounds(Leaf *leaf, Grid *grid, const Voxel_Coord &leaf_coord);

// The registry rows' free procedure: frees an owned volume, leaves one the writer adopted.
void volume_free_untyped(Context *ctx, void *volume);

// --- the VDB reader and writer over bytes ---

enum class Vdb_Error : u8 {
    None,
    Truncated,                     // the file ends (or the source fails) before the data does
    Bad_Magic,
    Unsupported_Version,
    Instance_Parent,
    Unsupported_Compression,
    Unknown_Grid_Type,
    Unsupported_Transform,
    Bad_Buffer_Count,
    Root_Tiles,
    Bad_Root_Child,                // origin outside the root table, more than 8, two in a slot
    Unknown_Mask_Compression,
    Unsupported_Mask_Compression,
    Bad_Block_Size,                // a value block whose size disagrees with its node or the file
    Blosc_Failed,
    Mask_Mismatch,                 // masks that contradict each other
    Too_Large,                     // the tree would exceed the read's memory budget
    Out_Of_Memory,
    Unsupported_Grid_Format,       // the writer met a voxel type outside the enumeration
    Write_Failed,
    Stopped,                       // the process's stop cut the read short (not the file's fault)
};
constexpr u32 vdb_error_count = 21;
// A short fixed text per error ("no error", "truncated file", ...).
std::string_view vdb_error_text(Vdb_Error error);
void format_value(std::string &out, Vdb_Error error);

// Where the reader takes its bytes: either `bytes` (size bytes in memory) or, when that is
// null, read_at, which copies up to size bytes from offset and returns how many it copied
// (0 = failure).
struct Vdb_Source {
    const u8 *bytes = nullptr;
    u64 size = 0;
    void *user = nullptr;
    usize (*read_at)(void *user, u64 offset, void *dst, usize size) = nullptr;
    std::string_view path;  // named in the failure's log line when given
};

// Where the writer puts its bytes: write_at stores size bytes at offset (growing the output)
// and returns how many it stored (0 = failure); size gives the output's current size.
struct Vdb_Sink {
    void *user = nullptr;
    usize (*write_at)(void *user, u64 offset, const void *src, usize size) = nullptr;
    u64 (*size)(void *user) = nullptr;
};

struct Volume_Read_Limits {
    // Memory the read may give to nodes, leaves, voxel data and tile values; a file whose tree
    // would need more fails with Too_Large. Active tiles expand to full leaves, so a small file
    // can describe a huge tree. Zero: VOLUME_TREE_BUDGET. Either way the machine bounds it (see
    // volume_tree_budget).
    u64 max_tree_bytes = 0;
    // The asset context of the read: once its reads are stopped (read_stop_requested) the read
    // gives up at its next node, leaf or block with Stopped, logging nothing. Null: never.
    Context *stop = nullptr;
};

// The budget of a read that names none, before the machine bounds it.
inline constexpr u64 VOLUME_TREE_BUDGET = u64(4) << 30;
// A read whose tree needs more than this says so in the log before it expands its tiles.
inline constexpr u64 VOLUME_LARGE_READ_BYTES = u64(256) << 20;
// The budget a read gets on a machine of `physical_memory` bytes (0: not known) when it asks
// for `configured` (0: VOLUME_TREE_BUDGET): a quarter of the machine's memory, never more than
// asked for.
u64 volume_tree_budget(u64 physical_memory, u64 configured);
// volume_tree_budget on this machine for a read that names no budget.
u64 volume_default_tree_budget();
// Which bound volume_tree_budget applied, in words for a refusal: "a quarter of this machine's
// 8.6 GB of memory", or the budget asked for ("the budget this read asked for", "the limit of
// one read") and why the machine did not lower it.
std::string volume_tree_budget_text(u64 physical_memory, u64 configured);

struct Volume_Read_Result {
    Volume *volume = nullptr;  // owned by the caller (volume_free); null on failure
    Vdb_Error error = Vdb_Error::None;
    std::string message;  // what failed, as logged
};

// True when the bytes start with the VDB magic.
[[nodiscard]] bool vdb_test_bytes(std::span<const u8> bytes);
// Decodes a whole VDB file. Logs its progress at information level and a failure at error
// level; a failure frees everything it built.
[[nodiscard]] Volume_Read_Result vdb_read(const Vdb_Source &source, const Volume_Read_Limits &limits = {});
[[nodiscard]] Volume_Read_Result vdb_read_bytes(std::span<const u8> bytes, const Volume_Read_Limits &limits = {});

// Encodes the volume as an uncompressed VDB file starting at offset start of the sink. On
// failure returns the error (and its text in *message when given); the output is left as far
// as it got.
[[nodiscard]] Vdb_Error vdb_write(const Volume &volume, const Vdb_Sink &sink, u64 start,
                                  std::string *message = nullptr);
// The same into a byte vector, which is replaced by the file.
[[nodiscard]] Vdb_Error vdb_write_bytes(const Volume &volume, std::vector<u8> *out, std::string *message = nullptr);

// --- the "VDB" registry rows (kio streams) ---

// Reads 8 bytes at the stream's position: are they the VDB magic?
[[nodiscard]] bool volume_test(Context *ctx, kio::Stream *stream);
// Reads the whole file from offset 0; the flags are not used. The volume and true, or null
// and false.
[[nodiscard]] bool volume_read(Context *ctx, kio::Stream *stream, u64 flags, void **out_volume);
// Writes the whole file from the stream's position; the flags are not used.
[[nodiscard]] bool volume_write(Context *ctx, kio::Stream *stream, void *volume, u64 flags);
// With flag bit 0 the caller hands the volume over for the write: its owned flag is cleared
// and the same volume returned (its creator frees it with volume_free after the write has
// finished). Without the bit: null.
[[nodiscard]] void *volume_clone(Context *ctx, void *volume, u64 flags);

}  // namespace kam
