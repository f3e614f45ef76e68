// Internals shared by the VDB reader, the writer and their tests.
#pragma once

#include "kam/volume.h"

#include <string_view>

namespace kam {

// The file magic, the 64-bit integer 0x56444220: bytes 20 42 44 56 00 00 00 00.
constexpr u64 vdb_magic = 0x56444220;
constexpr u32 vdb_file_version = 224;

// Bits of a grid's compression flags in the file.
constexpr u32 vdb_flag_active_mask = 0x2;
constexpr u32 vdb_flag_blosc = 0x4;

// What a node-values block holds, by the byte that precedes it.
enum class Mask_Compression : u8 {
    No_Mask_Or_Inactive_Vals = 0,  // only the active positions' values
    No_Mask_And_Minus_Bg = 1,
    No_Mask_And_One_Inactive_Val = 2,
    Mask_And_No_Inactive_Vals = 3,
    Mask_And_One_Inactive_Val = 4,
    Mask_And_Two_Inactive_Vals = 5,
    No_Mask_And_All_Vals = 6,  // every position's value
};
constexpr u32 mask_compression_count = 7;
// The name as in the file format's own sources: "NO_MASK_AND_MINUS_BG" and so on.
std::string_view mask_compression_name(Mask_Compression value);
void format_value(std::string &out, Mask_Compression value);

// The tree type string of a voxel type ("Tree_float_5_4_3_HalfFloat", ...); empty outside
// the enumeration.
std::string_view vdb_tree_type(Voxel_Type type);

// The leaf that holds a voxel, or null.
const Leaf *grid_find_leaf(const Grid *grid, const Voxel_Coord &voxel);

}  // namespace kam
