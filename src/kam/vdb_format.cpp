// Names and texts shared by the VDB reader and writer.
#include "kam/vdb_internal.h"

namespace kam {

// The error's value is the index, so a new error needs its text at the same position. The views
// refer to string literals and do not expire.
std::string_view vdb_error_text(Vdb_Error error) {
    static constexpr std::string_view texts[] = {
        "no error",
        "truncated file",
        "not a VDB file",
        "unsupported file version",
        "instanced grids are not supported",
        "unsupported grid compression",
        "unknown grid type",
        "unsupported transform",
        "malformed tree header",
        "top-level tiles are not supported",
        "malformed root child",
        "unknown mask compression",
        "unsupported mask compression",
        "value block size does not match",
        "blosc decompression failed",
        "node masks do not match",
        "volume too large",
        "out of memory",
        "unsupported grid format",
        "write failed",
        "the read was stopped",
    };
    // Compares counts alone; two texts in swapped places would still compile.
    static_assert(sizeof(texts) / sizeof(texts[0]) == vdb_error_count);
    const u32 i = u32(error);
    return i < vdb_error_count ? texts[i] : "unknown error";
}

// Appends to out and keeps what it already holds.
void format_value(std::string &out, Vdb_Error error) { out += vdb_error_text(error); }

// Indexed by value like the error texts: 3 gives "MASK_AND_NO_INACTIVE_VALS", and 7 or more gives
// "UNKNOWN".
std::string_view mask_compression_name(Mask_Compression value) {
    static constexpr std::string_view names[] = {
        "NO_MASK_OR_INACTIVE_VALS",  "NO_MASK_AND_MINUS_BG",      "NO_MASK_AND_ONE_INACTIVE_VAL",
        "MASK_AND_NO_INACTIVE_VALS", "MASK_AND_ONE_INACTIVE_VAL", "MASK_AND_TWO_INACTIVE_VALS",
        "NO_MASK_AND_ALL_VALS",
    };
    static_assert(sizeof(names) / sizeof(names[0]) == mask_compression_count);
    const u32 i = u32(value);
    return i < mask_compression_count ? names[i] : "UNKNOWN";
}

void format_value(std::string &out, Mask_Compression value) { out += mask_compression_name(value); }

// The 5_4_3 in the names are the log2 sides of the upper, lower and leaf nodes: 32, 16 and 8. Half
// and full precision alternate, floats before vectors. An unknown type gives an empty view, not a
// placeholder name.
std::string_view vdb_tree_type(Voxel_Type type) {
    static constexpr std::string_view names[] = {
        "Tree_float_5_4_3_HalfFloat",
        "Tree_float_5_4_3",
        "Tree_vec3s_5_4_3_HalfFloat",
        "Tree_vec3s_5_4_3",
    };
    static_assert(sizeof(names) / sizeof(names[0]) == voxel_type_count);
    const u32 i = u32(type);
    return i < voxel_type_count ? names[i] : std::string_view();
}

// Walks root, upper and lower node down to the leaf. Null means the voxel is out of range or a
// node on its path is absent. The leaf still belongs to the grid, and finding it does not say that
// the voxel itself is active.
const Leaf *grid_find_leaf(const Grid *grid, const Voxel_Coord &voxel) {
    // Must come first: root_slot's result indexes the root without a further check.
    if (!voxel_coord_in_range(voxel)) return nullptr;
    const Upper_Node *upper = grid->root[root_slot(voxel)];
    if (!upper) return nullptr;
    const u32 ui = upper_child_index(voxel);
    // The mask decides whether a child exists, so its pointer is not read before the test. A set
    // bit must come with a non-null child, since lower is dereferenced unchecked.
    if (!mask_test(upper->child_mask, ui)) return nullptr;
    const Lower_Node *lower = upper->children[ui];
    const u32 li = lower_child_index(voxel);
    if (!mask_test(lower->child_mask, li)) return nullptr;
    return lower->children[li];
}

}  // namespace kam
