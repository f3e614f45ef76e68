// The volume model: grids of 5-4-3 trees, their leaf arenas, insertion, counts and freeing.
#include "kam/volume.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kam {

namespace {

// Builds, measures and frees the sparse trees that hold a volume's voxels. A coordinate leads from
// a root slot through an upper and a lower node to a leaf, with nodes created on the way, and a
// set child-mask bit promises a valid child pointer. Leaf records are separate heap objects, while
// their voxel data comes from the grid's arena and lives until grid_fini. Builders allocate a
// leaf, fill it and insert it; a leaf made by leaf_new is counted later through
// leaf_compute_bounds.
constexpr usize arena_min_block = usize(1) << 20;
constexpr usize leaf_data_align = 64;

// Min and max are tested separately, not with else: an empty box starts at the extreme values, and
// its first point must set both ends.
void box_include(Voxel_Int3 *min, Voxel_Int3 *max, i32 x, i32 y, i32 z) {
    if (x < (*min)[0]) (*min)[0] = x;
    if (y < (*min)[1]) (*min)[1] = y;
    if (z < (*min)[2]) (*min)[2] = z;
    if (x > (*max)[0]) (*max)[0] = x;
    if (y > (*max)[1]) (*max)[1] = y;
    if (z > (*max)[2]) (*max)[2] = z;
}

bool box_is_empty(const Voxel_Int3 &min, const Voxel_Int3 &max) {
    return min[0] > max[0] || min[1] > max[1] || min[2] > max[2];
}

// Grows the grid's box by a leaf's local box placed at the voxel corner (32-bit per axis).
void grid_include_leaf_box(Grid *grid, const Voxel_Coord &corner, const Leaf *leaf) {
    // An empty leaf box holds the extreme 32-bit values; adding the corner to them would overflow
    // and spoil the grid's box.
    if (box_is_empty(leaf->local_min, leaf->local_max)) return;
    const i32 cx = i32(corner[0]), cy = i32(corner[1]), cz = i32(corner[2]);
    // Including the two opposite corners covers the whole box: corner 16 with local x 2..5 extends
    // the grid to 18..21.
    box_include(&grid->bbox_min, &grid->bbox_max, cx + leaf->local_min[0], cy + leaf->local_min[1],
                cz + leaf->local_min[2]);
    box_include(&grid->bbox_min, &grid->bbox_max, cx + leaf->local_max[0], cy + leaf->local_max[1],
                cz + leaf->local_max[2]);
}

}  // namespace

// One calloc'd block of the leaf arena; its usable bytes follow the header.
struct Leaf_Arena_Block {
    Leaf_Arena_Block *next = nullptr;
};

namespace {

// Zeroed, aligned memory from the arena; null when a new block cannot be had.
u8 *arena_alloc(Leaf_Arena *arena, usize size, usize align) {
    // Held for the whole call, so threads neither receive overlapping bytes nor add blocks at the
    // same time.
    kts::Scoped_Lock<kts::Mutex> guard(&arena->mutex);
    auto aligned_cursor = [&]() -> usize {
        if (!arena->cursor) return 0;
        // Bytes up to the next multiple of align, which must be a power of two. With align 64, an
        // address ending in 0x10 gives 48; the outer mask turns 64 into 0 when already aligned.
        const usize pad = (align - (reinterpret_cast<uintptr_t>(arena->cursor) & (align - 1))) & (align - 1);
        return pad;
    };
    usize pad = aligned_cursor();
    // When the block cannot fit the request, its tail stays unused until the arena is freed.
    if (!arena->cursor || arena->left < pad + size) {
        // The extra align bytes leave room for the worst padding. An F32 leaf needs 2048 + 64,
        // well under the minimum, so one block serves many leaves.
        const usize usable = size + align > arena_min_block ? size + align : arena_min_block;
        // calloc hands out fresh zero pages for blocks this large without writing them.
        void *raw = std::calloc(1, sizeof(Leaf_Arena_Block) + usable);
        if (!raw) return nullptr;
        auto *block = new (raw) Leaf_Arena_Block{};
        block->next = arena->blocks;
        arena->blocks = block;
        arena->cursor = reinterpret_cast<u8 *>(block + 1);
        arena->left = usable;
        // The cursor moved to just behind the new header, so the old padding no longer applies.
        pad = aligned_cursor();
    }
    // The memory is still zero here, because calloc cleared the block and handed-out bytes are not
    // reused.
    u8 *out = arena->cursor + pad;
    arena->cursor += pad + size;
    arena->left -= pad + size;
    return out;
}

// Takes no lock, so no thread may still be allocating. All voxel data pointers from this arena
// become invalid; the reset fields make a second call harmless.
void arena_fini(Leaf_Arena *arena) {
    Leaf_Arena_Block *block = arena->blocks;
    while (block) {
        Leaf_Arena_Block *next = block->next;
        block->~Leaf_Arena_Block();
        std::free(block);
        block = next;
    }
    arena->blocks = nullptr;
    arena->cursor = nullptr;
    arena->left = 0;
}

}  // namespace

u32 voxel_size(Voxel_Type type) {
    // Indexed by the enumeration's value, so the order must follow Voxel_Type. Other values give
    // 0, which vdb_write uses to reject a grid.
    static constexpr u32 sizes[] = {2, 4, 6, 12};
    static_assert(sizeof(sizes) / sizeof(sizes[0]) == voxel_type_count);
    const u32 i = u32(type);
    return i < voxel_type_count ? sizes[i] : 0;
}

Volume *volume_new(u32 timestep, f32 simulation_time, std::string_view version) {
    auto *volume = new (std::nothrow) Volume{};
    if (!volume) return nullptr;
    volume->timestep = timestep;
    volume->simulation_time = simulation_time;
    volume_init(volume, version);
    return volume;
}

void volume_init(Volume *volume, std::string_view version) {
    try {
        volume->version.assign(version);
    } catch (const std::bad_alloc &) {
        // A version that cannot be copied is left empty; the volume is still usable.
        volume->version.clear();
    }
    // Drops the pointers without freeing the grids, so a volume that holds any must go through
    // volume_fini first.
    volume->grids.clear();
    volume->owned = 1;
}

void grid_init(Grid *grid, std::string_view name, Voxel_Type voxel_type, u8 grid_class,
               const Voxel_Int3 &original_texture_resolution, const Grid_Transform &transform, u8 compression) {
    try {
        grid->name.assign(name);
    } catch (const std::bad_alloc &) {
        grid->name.clear();
    }
    grid->voxel_type = voxel_type;
    grid->grid_class = grid_class;
    grid->compression = compression;
    grid->active_voxel_count = 0;
    grid->bbox_min = empty_box_min;
    grid->bbox_max = empty_box_max;
    grid->original_texture_resolution = original_texture_resolution;
    grid->transform = transform;
    // Overwrites the slots, and the arena below, without releasing anything: a grid already in use
    // needs grid_fini first.
    for (Upper_Node *&slot : grid->root) slot = nullptr;
    grid->arena = Leaf_Arena{};
}

Grid *volume_add_grid(Volume *volume, std::string_view name, Voxel_Type voxel_type, u8 grid_class,
                      const Voxel_Int3 &original_texture_resolution, const Grid_Transform &transform) {
    // Names are unique within a volume; the check comes before any allocation, so a duplicate
    // costs nothing.
    for (const Grid *g : volume->grids) {
        if (g->name == name) return nullptr;
    }
    auto *grid = new (std::nothrow) Grid{};
    if (!grid) return nullptr;
    grid_init(grid, name, voxel_type, grid_class, original_texture_resolution, transform, 0);
    try {
        volume->grids.push_back(grid);
    } catch (const std::bad_alloc &) {
        // The grid has no nodes or arena blocks yet, so deleting the record is enough.
        delete grid;
        return nullptr;
    }
    return grid;
}

Upper_Node *grid_find_node(Grid *grid, const Voxel_Coord &c) {
    if (!voxel_coord_in_range(c)) return nullptr;
    Upper_Node *&slot = grid->root[root_slot(c)];
    if (!slot) {
        slot = new (std::nothrow) Upper_Node{};
        if (!slot) return nullptr;
        // Clearing the low 12 bits gives the corner of the 4096-voxel cell: 5000 becomes 4096.
        for (int a = 0; a < 3; a++) slot->origin[a] = i32(c[a] & ~i64(4095));
    }
    return slot;
}

Lower_Node *node_find_child(Upper_Node *node, u32 index) {
    CORE_ASSERT(index < 32768, "upper-node child index out of range");
    // The mask bit, not the pointer, decides whether a child exists. It is set after the pointer
    // is stored, so a failed allocation leaves the node as it was.
    if (!mask_test(node->child_mask, index)) {
        auto *child = new (std::nothrow) Lower_Node{};
        if (!child) return nullptr;
        node->children[index] = child;
        mask_set(node->child_mask, index);
    }
    return node->children[index];
}

u8 *grid_alloc_leaf_data(Grid *grid) {
    const usize size = leaf_data_size(grid->voxel_type);
    CORE_ASSERT(size != 0, "grid with a voxel type outside the enumeration");
    return arena_alloc(&grid->arena, size, leaf_data_align);
}

Leaf *grid_alloc_leaf(Grid *grid) {
    u8 *data = grid_alloc_leaf_data(grid);
    if (!data) return nullptr;
    auto *leaf = new (std::nothrow) Leaf{};
    // The voxel data taken above stays in the arena, which has no way to return single pieces,
    // until the grid is freed.
    if (!leaf) return nullptr;
    leaf->data = data;
    return leaf;
}

void leaf_free(Leaf *leaf) { delete leaf; }

// Returns an existing leaf unchanged. A new one is linked at once with an empty mask, and the
// grid's count and box are not touched here.
Leaf *leaf_new(Lower_Node *node, u32 index, Grid *grid) {
    CORE_ASSERT(index < 4096, "lower-node child index out of range");
    if (mask_test(node->child_mask, index)) return node->children[index];
    Leaf *leaf = grid_alloc_leaf(grid);
    if (!leaf) return nullptr;
    node->children[index] = leaf;
    mask_set(node->child_mask, index);
    return leaf;
}

bool grid_insert_leaf(Grid *grid, const Voxel_Coord &c, Leaf *leaf) {
    if (!voxel_coord_in_range(c)) return false;
    // For corner (4104, 136, 8), the root slot is 4, the upper child index 32 and the lower child
    // index 256 + 16 + 1 = 273.
    const u32 slot = root_slot(c);
    // Must be read before grid_find_node fills the slot; it tells the failure path below whether
    // this call created the upper node and may delete it.
    const bool new_upper = grid->root[slot] == nullptr;
    Upper_Node *upper = grid_find_node(grid, c);
    if (!upper) return false;
    const u32 ui = upper_child_index(c);
    Lower_Node *lower = node_find_child(upper, ui);
    if (!lower) {
        if (new_upper) {
            delete upper;
            grid->root[slot] = nullptr;
        }
        return false;
    }
    const u32 li = lower_child_index(c);
    // Nothing is linked or counted yet, so the caller keeps the offered leaf.
    if (mask_test(lower->child_mask, li)) return false;
    lower->children[li] = leaf;
    mask_set(lower->child_mask, li);
    // Box and count are taken from the leaf as given, so both must be filled in before insertion.
    grid_include_leaf_box(grid, c, leaf);
    grid->active_voxel_count += leaf->active_count;
    return true;
}

void leaf_compute_bounds(Leaf *leaf, Grid *grid, const Voxel_Coord &leaf_coord) {
    for (u32 x = 0; x < 8; x++) {
        u64 word = leaf->active_mask[x];
        const u32 count = u32(std::popcount(word));
        leaf->active_count = u16(leaf->active_count + count);
        grid->active_voxel_count += count;
        for (; word; word &= word - 1) {
            const u32 b = u32(std::countr_zero(word));
            // Word x holds one 8 x 8 slice, with y in the upper three bits of the bit number and z
            // in the lower three: bit 19 is y = 2, z = 3.
            box_include(&leaf->local_min, &leaf->local_max, i32(x), i32(b >> 3), i32(b & 7));
        }
    }
    // Leaf units become voxels, so leaf coordinate 3 has its corner at 24.
    const Voxel_Coord corner = {leaf_coord[0] * 8, leaf_coord[1] * 8, leaf_coord[2] * 8};
    grid_include_leaf_box(grid, corner, leaf);
}

void grid_fini(Grid *grid) {
    // Leaves do not own their data, so the arena can go first: the deletes below free the records
    // without reading voxel data.
    arena_fini(&grid->arena);
    for (Upper_Node *&upper : grid->root) {
        if (!upper) continue;
        for (u32 w = 0; w < 512; w++) {
            // Follows the mask bits, so a child whose pointer is stored without its bit would not
            // be freed.
            for (u64 bits = upper->child_mask[w]; bits; bits &= bits - 1) {
                Lower_Node *lower = upper->children[w * 64 + u32(std::countr_zero(bits))];
                for (u32 lw = 0; lw < 64; lw++) {
                    for (u64 lbits = lower->child_mask[lw]; lbits; lbits &= lbits - 1) {
                        delete lower->children[lw * 64 + u32(std::countr_zero(lbits))];
                    }
                }
                // Without tile values the span's pointer is null, which free accepts.
                std::free(lower->tile_values.data());
                delete lower;
            }
        }
        std::free(upper->tile_values.data());
        delete upper;
        // Clearing the slot keeps a later grid_fini from walking freed nodes.
        upper = nullptr;
    }
}

void volume_fini(Volume *volume) {
    volume->version.clear();
    volume->version.shrink_to_fit();
    // The list holds plain pointers, so each tree and then its record is freed by hand before the
    // list is cleared.
    for (Grid *grid : volume->grids) {
        grid_fini(grid);
        delete grid;
    }
    volume->grids.clear();
    volume->grids.shrink_to_fit();
    volume->compressed_scratch = {};
    volume->values_scratch = {};
}

void volume_free(Volume *volume) {
    if (!volume) return;
    volume_fini(volume);
    delete volume;
}

void volume_free_untyped(Context *ctx, void *data) {
    auto *volume = static_cast<Volume *>(data);
    // A volume with owned at 0 is left alone here; whoever took it over frees it with volume_free.
    if (!volume || !volume->owned) return;
    volume_free(volume);
}

}  // namespace kam
