// The VDB reader: file header, grids, transforms and 5-4-3 trees with raw or blosc value blocks.
//
// Every size and coordinate in the file is checked before it is used: blocks may not claim
// more bytes than the file has left, root children must fall in the root table, tiles may not
// sit where children are, and the tree may not outgrow the read's memory budget, which is
// checked from the masks before any tile is expanded.
#include "kam/vdb_internal.h"
#include "kam/kam.h"

#include "core/format.h"
#include "core/log.h"

#include <blosc.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kam {

// read_value copies file bytes straight into integers and floats with no byte swap, so a
// big-endian build would misread every size, mask and voxel.
static_assert(std::endian::native == std::endian::little, "the VDB reader copies little-endian numbers as they are");

namespace {

// Nodes, leaves, tiles and metadata entries between two looks at the read's stop.
constexpr u32 STEPS_PER_STOP_CHECK = 1024;

// State of one read, passed to every function below. Bytes are consumed strictly forward through
// pos, so a field the reader has no use for must still be read or skipped at its exact length, or
// everything after it is misparsed. Once failed is set, read_bytes, skip_bytes and stop_due refuse
// to go on, and callers unwind by returning false.
struct Vdb_In {
    const Vdb_Source *source = nullptr;
    u64 pos = 0;
    bool failed = false;
    // The first cause of failure; fail and stop_due write it only while it is None, so a later
    // failure during unwinding cannot replace it.
    Vdb_Error error = Vdb_Error::None;
    std::string message;
    Volume *volume = nullptr;
    u64 tree_bytes = 0;  // charged against max_tree_bytes
    u64 import_charged = 0;  // of the read in flight (read_charge), in pieces ahead of tree_bytes
    u64 max_tree_bytes = 0;
    std::string budget_bound;  // which bound max_tree_bytes is, in words (volume_tree_budget_text)
    bool large_read_logged = false;  // the log has said that the read needs a lot of memory
    Context *stop = nullptr;         // whose stop ends the read; null: never
    u32 steps_to_stop_check = 1;     // the first step asks

};

// Records and logs only the first error, then returns false so that callers can write "return
// fail(...)". A call after an error or a stop merely sets failed again, which gives at most one
// error line per read.
template <class... A>
bool fail(Vdb_In *r, Vdb_Error error, core::Log_Format f, const A &...args) {
    if (r->error == Vdb_Error::None) {
        r->error = error;
        r->message = core::format(f.text, args...);
        core::log_message(core::Log_Level::Error, f.loc,
                          r->source->path.empty()
                              ? r->message
                              : core::format("Could not read the VDB file %v: %v", r->source->path, r->message));
    }
    r->failed = true;
    return false;
}

// Counts one step of the read and, every STEPS_PER_STOP_CHECK steps, asks whether the process
// is stopping. Once it is, the read fails with Stopped: that is no fault of the file, so the
// log gets no error line (the asset context says that the read was stopped).
bool stop_due(Vdb_In *r) {
    // True means the caller must unwind, either for a new stop or for an earlier failure. The
    // counter starts at 1, so call 1 asks, then calls 1025, 2049 and so on.
    if (r->failed) return true;
    if (--r->steps_to_stop_check != 0) return false;
    r->steps_to_stop_check = STEPS_PER_STOP_CHECK;
    if (!read_stop_requested(r->stop)) return false;
    if (r->error == Vdb_Error::None) {
        r->error = Vdb_Error::Stopped;
        r->message = std::string(vdb_error_text(Vdb_Error::Stopped));
    }
    r->failed = true;
    return true;
}

// Yields 0 instead of wrapping around if pos is ever at or past the end, which lets callers
// compare a claimed size against it directly.
u64 bytes_left(const Vdb_In *r) { return r->pos < r->source->size ? r->source->size - r->pos : 0; }

bool fail_truncated(Vdb_In *r, u64 needed) {
    return fail(r, Vdb_Error::Truncated, "Truncated VDB file: %v bytes needed at offset %v, %v left", needed, r->pos,
                bytes_left(r));
}

// Reads exactly size bytes or fails. The size is compared with what is left rather than added to
// pos, since a huge size from the file could overflow that sum. Memory sources are copied in one
// go, others through the read_at callback.
bool read_bytes(Vdb_In *r, void *dst, u64 size) {
    if (r->failed) return false;
    if (size > bytes_left(r)) return fail_truncated(r, size);
    if (r->source->bytes) {
        // An empty block may come with a null dst, which memcpy must not be given even for zero
        // bytes.
        if (size) std::memcpy(dst, r->source->bytes + r->pos, size);
        r->pos += size;
        return true;
    }
    auto *out = static_cast<u8 *>(dst);
    // A callback may deliver less than was asked, so the loop continues from where it stopped. A
    // return of 0 ends the read, and a count above size is refused because the unsigned
    // subtraction would wrap.
    while (size) {
        const usize got = r->source->read_at(r->source->user, r->pos, out, usize(size));
        if (got == 0 || got > size) return fail(r, Vdb_Error::Truncated, "Reading the VDB file failed at offset %v", r->pos);
        out += got;
        size -= got;
        r->pos += got;
    }
    return true;
}

bool skip_bytes(Vdb_In *r, u64 size) {
    if (r->failed) return false;
    if (size > bytes_left(r)) return fail_truncated(r, size);
    r->pos += size;
    return true;
}

template <class T>
bool read_value(Vdb_In *r, T *out) {
    return read_bytes(r, out, sizeof(T));
}

bool read_string(Vdb_In *r, std::string *out) {
    u32 length = 0;
    if (!read_value(r, &length)) return false;
    // Checked before the resize: the length is a raw u32, so a corrupt file of a few bytes could
    // otherwise ask for a string of almost 4 GiB.
    if (length > bytes_left(r)) return fail_truncated(r, length);
    out->resize(length);
    return read_bytes(r, out->data(), length);
}

// Every entry consists of three length-prefixed pieces, which are passed over without being
// decoded. The count needs no limit of its own, as each entry takes at least 12 bytes and a false
// count soon runs into the end of the file.
bool skip_metadata(Vdb_In *r) {
    u32 count = 0;
    if (!read_value(r, &count)) return false;
    for (u32 i = 0; i < count; i++) {
        if (stop_due(r)) return false;
        for (int part = 0; part < 3; part++) {
            u32 length = 0;
            if (!read_value(r, &length) || !skip_bytes(r, length)) return false;
        }
    }
    return true;
}

// Reads a map name, then the fixed number of doubles that belongs to it. The translation sits in
// row 3 of the matrix. An unknown name has to fail, because its length is unknown and the tree
// that follows could not be found.
bool read_transform(Vdb_In *r, Grid_Transform *m) {
    std::string type;
    if (!read_string(r, &type)) {
        *m = {};
        return false;
    }
    *m = grid_transform_identity;
    // Sized for the longest map, 18 doubles; a new map type with more values needs a larger array.
    f64 values[18] = {};
    if (type == "AffineMap") {
        if (!read_bytes(r, values, 16 * sizeof(f64))) return false;
        for (int row = 0; row < 4; row++) {
            for (int col = 0; col < 4; col++) (*m)[row][col] = values[row * 4 + col];
        }
        return true;
    }
    if (type == "UniformScaleMap") {
        // Scale, then the voxel size, inverse scale and two further derived vectors.
        if (!read_bytes(r, values, 15 * sizeof(f64))) return false;
        // Only the first three doubles are used. The other twelve are read to bring pos to the
        // start of the tree.
        for (int a = 0; a < 3; a++) (*m)[a][a] = values[a];
        return true;
    }
    if (type == "ScaleTranslateMap" || type == "UniformScaleTranslateMap") {
        if (!read_bytes(r, values, 18 * sizeof(f64))) return false;
        // Translation comes first, then scale: values starting 1, 2, 3, 0.5, 0.5, 0.5 give row 3 =
        // (1, 2, 3) and a diagonal of 0.5. The remaining twelve doubles are ignored.
        for (int a = 0; a < 3; a++) {
            (*m)[3][a] = values[a];
            (*m)[a][a] = values[3 + a];
        }
        return true;
    }
    return fail(r, Vdb_Error::Unsupported_Transform, "Unsupported transform: %v", type);
}

constexpr u64 IMPORT_CHARGE_PIECE = u64(64) << 20;

// Accounts for memory before it is allocated, against two limits: this read's max_tree_bytes and
// the import budget behind read_charge. On failure tree_bytes stays unchanged.
bool charge(Vdb_In *r, u64 bytes) {
    // tree_bytes never exceeds max_tree_bytes, so the subtraction cannot wrap, whereas adding
    // bytes to tree_bytes first could overflow.
    if (bytes > r->max_tree_bytes - r->tree_bytes) {
        return fail(r, Vdb_Error::Too_Large,
                    "The volume needs at least %v bytes (%v), more than the memory budget of one read: %v bytes "
                    "(%v; %v)",
                    r->tree_bytes + bytes, core::byte_size_text(r->tree_bytes + bytes), r->max_tree_bytes,
                    core::byte_size_text(r->max_tree_bytes), r->budget_bound);
    }
    // The import budget is charged in pieces that grow with the tree (up to 64 MiB), so that a
    // tree of many leaves costs few charges; what the tree did not take is given back at the end.
    if (r->tree_bytes + bytes > r->import_charged) {
        const u64 need = r->tree_bytes + bytes - r->import_charged;
        // With 10 MiB charged and used, a need of 1 MiB asks for min(10, 64) = 10 MiB, doubling
        // the charge. The first charge has nothing to grow from, so its piece equals the need.
        const u64 piece = std::max(need, std::min(r->import_charged, IMPORT_CHARGE_PIECE));
        std::string words;
        // The larger piece is only a convenience. If it is refused, the exact need is tried next,
        // and only that refusal fails the read and supplies the reason in words.
        if (piece > need && read_charge(r->stop, piece, "its tree needs")) {
            r->import_charged += piece;
        } else if (read_charge(r->stop, need, core::format("its tree of at least %v needs", core::byte_size_text(r->tree_bytes + bytes)), &words)) {
            r->import_charged += need;
        } else {
            return fail(r, Vdb_Error::Too_Large, "The volume is refused: %v", words);
        }
    }
    r->tree_bytes += bytes;
    return true;
}

// A zeroed tile-value array; the caller charges it.
bool alloc_tiles(Vdb_In *r, std::span<u8> *tiles, usize positions, u32 v) {
    // The zeros matter: read_node_values writes only active positions when a block leaves the
    // others out, and a blosc block of size 0 writes nothing.
    void *p = std::calloc(positions, v);
    if (!p) return fail(r, Vdb_Error::Out_Of_Memory, "Out of memory for %v tile values", positions);
    *tiles = std::span<u8>(static_cast<u8 *>(p), positions * v);
    return true;
}

// Resets the span as well, so that freeing the node later does not free the same array again.
void free_tiles(std::span<u8> *tiles) {
    std::free(tiles->data());
    *tiles = {};
}

// One blosc block into dst (d bytes): an i64 size n, then n compressed bytes, -n raw bytes or
// nothing at all.
bool read_blosc(Vdb_In *r, std::span<u8> dst) {
    i64 n = 0;
    if (!read_value(r, &n)) return false;
    const u64 d = dst.size();
    // dst keeps what the caller put there. For tile arrays and the values scratch that is zeros,
    // so an absent block reads as all zero.
    if (n == 0) return true;
    if (n < 0) {
        // Negating the smallest i64 directly would overflow, so 1 is added before the sign change
        // and again afterwards: n = -4096 gives 4095 + 1 = 4096.
        const u64 raw = u64(-(n + 1)) + 1;
        if (raw != d) {
            return fail(r, Vdb_Error::Bad_Block_Size, "Uncompressed block of %v bytes at offset %v where %v belong",
                        raw, r->pos, d);
        }
        return read_bytes(r, dst.data(), d);
    }
    const u64 size = u64(n);
    // A node without active values can still carry a block here. Its bytes are stepped over, as
    // there is nowhere to put a result.
    if (d == 0) return skip_bytes(r, size);
    // Must precede the resize below, or a corrupt size would decide how much memory is allocated.
    if (size > bytes_left(r)) {
        return fail(r, Vdb_Error::Bad_Block_Size, "BLOSC block of %v bytes at offset %v runs past the end of the file",
                    size, r->pos);
    }
    // This has to be a different buffer from values_scratch: dst often points into that one, and
    // resizing it here would leave dst dangling.
    std::vector<u8> &scratch = r->volume->compressed_scratch;
    scratch.resize(usize(size));
    if (!read_bytes(r, scratch.data(), size)) return false;
    // The decompressor trusts the block's own header, so check it against what was read.
    if (size < BLOSC_MIN_HEADER_LENGTH) {
        return fail(r, Vdb_Error::Blosc_Failed, "BLOSC block of %v bytes is shorter than its header", size);
    }
    size_t nbytes = 0, cbytes = 0, block_size = 0;
    blosc_cbuffer_sizes(scratch.data(), &nbytes, &cbytes, &block_size);
    // cbytes may be smaller than size, in which case the trailing bytes are ignored. It may not be
    // larger, since the decompressor would then read past the scratch buffer.
    if (cbytes > size || cbytes < BLOSC_MIN_HEADER_LENGTH) {
        return fail(r, Vdb_Error::Blosc_Failed, "BLOSC block of %v bytes claims to hold %v", size, u64(cbytes));
    }
    // The unpacked size must match exactly, for example 512 * 4 = 2048 bytes for all values of a
    // leaf with 4-byte voxels.
    if (nbytes != d) {
        return fail(r, Vdb_Error::Blosc_Failed, "BLOSC decompression failed, expected %v, got %v", d, u64(nbytes));
    }
    // The ctx variant with one thread keeps no global blosc state, so no library setup is needed
    // and reads on several threads do not contend for it.
    const int got = blosc_decompress_ctx(scratch.data(), dst.data(), d, 1);
    if (got < 0 || u64(got) != d) {
        return fail(r, Vdb_Error::Blosc_Failed, "BLOSC decompression failed, expected %v, got %v", d, got);
    }
    return true;
}

bool read_block(Vdb_In *r, bool blosc, std::span<u8> dst) {
    return blosc ? read_blosc(r, dst) : read_bytes(r, dst.data(), dst.size());
}

bool read_mask_compression(Vdb_In *r, Mask_Compression *out) {
    u8 byte = 0;
    if (!read_value(r, &byte)) return false;
    // The range test comes before the cast, so no Mask_Compression outside the enumeration is ever
    // made from file data.
    if (byte >= mask_compression_count) return fail(r, Vdb_Error::Unknown_Mask_Compression, "Unknown mask compression flag: %v", byte);
    *out = Mask_Compression(byte);
    // The other five layouts involve inactive values, for which read_node_values has no decoding.
    // Accepting one would leave pos in the wrong place.
    if (*out != Mask_Compression::No_Mask_Or_Inactive_Vals && *out != Mask_Compression::No_Mask_And_All_Vals) {
        return fail(r, Vdb_Error::Unsupported_Mask_Compression, "Unsupported mask compression flag: %v", *out);
    }
    return true;
}

// The values of a node's `positions` positions into dst (positions * v bytes), either all of
// them or only those whose bit in value_mask is set. Half-float grids store no block at all,
// not even a blosc size, for a node without active values.
bool read_node_values(Vdb_In *r, bool blosc, bool half, u32 v, u32 positions, std::span<u8> dst,
                      const u64 *value_mask) {
    Mask_Compression mc{};
    if (!read_mask_compression(r, &mc)) return false;
    // All positions are present in order, so the block goes directly into dst and value_mask plays
    // no part.
    if (mc == Mask_Compression::No_Mask_And_All_Vals) return read_block(r, blosc, dst);
    u64 k = 0;
    // The number of set bits fixes the block's size, as the file does not repeat it for raw
    // blocks. The loop covers whole words, so positions must be a multiple of 64.
    for (u32 w = 0; w < positions / 64; w++) k += u64(std::popcount(value_mask[w]));
    if (k == 0 && half) return true;
    std::vector<u8> &scratch = r->volume->values_scratch;
    // assign clears leftovers of the previous node, which would otherwise show up as values when a
    // blosc block is stored with size 0.
    scratch.assign(usize(k * v), 0);
    if (!read_block(r, blosc, scratch)) return false;
    const u8 *src = scratch.data();
    for (u32 w = 0; w < positions / 64; w++) {
        // Visits set bits from lowest to highest, clearing one per round. With value_mask[0] =
        // 0b1010, the first packed value goes to position 1 and the second to position 3.
        for (u64 bits = value_mask[w]; bits; bits &= bits - 1) {
            const u32 pos = w * 64 + u32(std::countr_zero(bits));
            std::memcpy(dst.data() + usize(pos) * v, src, v);
            src += v;
        }
    }
    return true;
}

// Returns the lowest position set in both masks, or all ones if they are disjoint. All ones cannot
// be mistaken for a position, since the largest one here is 32767.
u32 first_common_bit(const u64 *a, const u64 *b, u32 words) {
    for (u32 w = 0; w < words; w++) {
        if (const u64 both = a[w] & b[w]) return w * 64 + u32(std::countr_zero(both));
    }
    return ~u32(0);
}

// Gives the leaf's position counted in leaves of 8 voxels. i packs three 5-bit and j three 4-bit
// coordinates, x highest. With origin 0, i = 1057 is (1, 1, 1) and j = 273 is (1, 1, 1), so the
// result is 16 + 1 = 17 on each axis, voxel 136.
Voxel_Coord leaf_coord_of(const Upper_Node *upper, u32 i, u32 j) {
    return {i64(upper->origin[0] / 8) + 16 * i64(i >> 10) + i64(j >> 8),
            i64(upper->origin[1] / 8) + 16 * i64((i >> 5) & 31) + i64((j >> 4) & 15),
            i64(upper->origin[2] / 8) + 16 * i64(i & 31) + i64(j & 15)};
}

// Makes the leaf at j of a lower node fully active with every voxel equal to value.
bool expand_tile(Vdb_In *r, Grid *grid, Upper_Node *upper, u32 i, Lower_Node *lower, u32 j, const u8 *value,
                 u32 v) {
    Leaf *leaf = leaf_new(lower, j, grid);
    if (!leaf) return fail(r, Vdb_Error::Out_Of_Memory, "Out of memory for a leaf");
    for (u64 &word : leaf->active_mask) word = ~u64(0);
    leaf_compute_bounds(leaf, grid, leaf_coord_of(upper, i, j));
    bool zero = true;
    for (u32 b = 0; b < v; b++) zero = zero && value[b] == 0;
    // A tile of zero bytes skips the copy and relies on a new leaf's data being zero already.
    if (!zero) {
        for (u32 n = 0; n < 512; n++) std::memcpy(leaf->data + usize(n) * v, value, v);
    }
    return true;
}

// Works in three passes whose order matters: topology builds nodes and leaves, buffers fill the
// leaves, and tiles are expanded last. The buffer pass walks every leaf in the tree, and the file
// holds no buffers for leaves made from tiles, so expanding earlier would make it read bytes that
// are not there.
bool read_tree(Vdb_In *r, Grid *grid) {
    const u32 v = voxel_size(grid->voxel_type);
    const bool blosc = grid->compression & grid_compression_blosc;
    const bool half = grid->voxel_type == Voxel_Type::F16 || grid->voxel_type == Voxel_Type::Vec3_F16;
    const u64 leaf_cost = sizeof(Leaf) + leaf_data_size(grid->voxel_type);
    const u64 lower_cost = sizeof(Lower_Node) + u64(4096) * v;
    // Leaves out a tile value array, because a lower node made from an upper tile is filled with
    // leaves at once and gets none.
    const u64 upper_tile_cost = sizeof(Lower_Node) + 4096 * leaf_cost;

    u32 buffer_count = 0;
    if (!read_value(r, &buffer_count)) return false;
    if (buffer_count != 1) return fail(r, Vdb_Error::Bad_Buffer_Count, "Expected to read a 1 at the start of a tree");
    f32 background[3] = {};
    // The background is read only to move past it. It is stored in full floats even for half-float
    // grids: a 6-byte voxel still has 12 bytes here.
    if (!read_bytes(r, background, v >= 6 ? 12 : 4)) return false;
    u32 tile_count = 0;
    if (!read_value(r, &tile_count)) return false;
    if (tile_count != 0) return fail(r, Vdb_Error::Root_Tiles, "File has top-level tiles, which are not supported");
    u32 child_count = 0;
    if (!read_value(r, &child_count)) return false;
    if (child_count > 8) {
        return fail(r, Vdb_Error::Bad_Root_Child, "Grid has %v root children, more than the 8 its root table holds",
                    child_count);
    }

    // Topology: each upper node with its lower nodes and their leaves' active masks.
    for (u32 p = 0; p < child_count; p++) {
        i32 origin[3] = {};
        if (!read_bytes(r, origin, sizeof(origin))) return false;
        const Voxel_Coord c = {origin[0], origin[1], origin[2]};
        if (!voxel_coord_in_range(c)) {
            return fail(r, Vdb_Error::Bad_Root_Child, "Root child origin (%v, %v, %v) lies outside 0..8191", c[0], c[1],
                        c[2]);
        }
        // Two children in one slot would share a node, and the second alloc_tiles would overwrite
        // the span of the first array.
        if (grid->root[root_slot(c)]) {
            return fail(r, Vdb_Error::Bad_Root_Child, "Root child origin (%v, %v, %v) repeats an earlier child's slot",
                        c[0], c[1], c[2]);
        }
        if (!charge(r, sizeof(Upper_Node) + u64(32768) * v)) return false;
        Upper_Node *upper = grid_find_node(grid, c);
        if (!upper) return fail(r, Vdb_Error::Out_Of_Memory, "Out of memory for an upper node");
        if (!alloc_tiles(r, &upper->tile_values, 32768, v)) return false;
        // This mask tells which children follow in the file. The later passes walk
        // upper->child_mask instead, which reflects the nodes actually made.
        u64 child_mask[512];
        if (!read_bytes(r, child_mask, sizeof(child_mask)) ||
            !read_bytes(r, upper->value_mask, sizeof(upper->value_mask))) {
            return false;
        }
        // A position must be one or the other. With both, the tile would later be expanded over a
        // child that already holds data.
        if (const u32 both = first_common_bit(child_mask, upper->value_mask, 512); both != ~u32(0)) {
            return fail(r, Vdb_Error::Mask_Mismatch, "Upper node (%v, %v, %v) has both a child and a tile at %v",
                        c[0], c[1], c[2], both);
        }
        // Each active tile becomes a lower node of 4096 full leaves: charge them now, while all
        // that exists of them is a mask bit.
        u64 upper_tiles = 0;
        for (u64 word : upper->value_mask) upper_tiles += u64(std::popcount(word));
        // One bit can stand for a lot: with 4-byte voxels a single upper tile becomes 4096 * 512 *
        // 4 bytes, or 8 MiB of voxel data.
        if (!charge(r, upper_tiles * upper_tile_cost)) return false;
        if (!read_node_values(r, blosc, half, v, 32768, upper->tile_values, upper->value_mask)) return false;

        // The file is depth first: each lower node is followed directly by the masks of its own
        // leaves. Word 16, bit 33 means child i = 16 * 64 + 33 = 1057.
        for (u32 w = 0; w < 512; w++) {
            for (u64 bits = child_mask[w]; bits; bits &= bits - 1) {
                const u32 i = w * 64 + u32(std::countr_zero(bits));
                if (stop_due(r) || !charge(r, lower_cost)) return false;
                Lower_Node *lower = node_find_child(upper, i);
                if (!lower) return fail(r, Vdb_Error::Out_Of_Memory, "Out of memory for a lower node");
                if (!alloc_tiles(r, &lower->tile_values, 4096, v)) return false;
                u64 lower_mask[64];
                if (!read_bytes(r, lower_mask, sizeof(lower_mask)) ||
                    !read_bytes(r, lower->value_mask, sizeof(lower->value_mask))) {
                    return false;
                }
                if (const u32 both = first_common_bit(lower_mask, lower->value_mask, 64); both != ~u32(0)) {
                    return fail(r, Vdb_Error::Mask_Mismatch, "Lower node %v of (%v, %v, %v) has both a child and a tile at %v",
                                i, c[0], c[1], c[2], both);
                }
                u64 lower_tiles = 0;
                for (u64 word : lower->value_mask) lower_tiles += u64(std::popcount(word));
                if (!charge(r, lower_tiles * leaf_cost)) return false;
                if (!read_node_values(r, blosc, half, v, 4096, lower->tile_values, lower->value_mask)) return false;
                for (u32 lw = 0; lw < 64; lw++) {
                    for (u64 lbits = lower_mask[lw]; lbits; lbits &= lbits - 1) {
                        const u32 j = lw * 64 + u32(std::countr_zero(lbits));
                        if (stop_due(r) || !charge(r, leaf_cost)) return false;
                        Leaf *leaf = leaf_new(lower, j, grid);
                        if (!leaf) return fail(r, Vdb_Error::Out_Of_Memory, "Out of memory for a leaf");
                        if (!read_bytes(r, leaf->active_mask, sizeof(leaf->active_mask))) return false;
                        // Comes after the mask is read, as the bounds are those of the active
                        // voxels.
                        leaf_compute_bounds(leaf, grid, leaf_coord_of(upper, i, j));
                    }
                }
            }
        }
    }

    // Buffers: every leaf's mask again, then its voxel values, in root-slot order.
    for (Upper_Node *upper : grid->root) {
        if (!upper) continue;
        for (u32 w = 0; w < 512; w++) {
            for (u64 bits = upper->child_mask[w]; bits; bits &= bits - 1) {
                const u32 i = w * 64 + u32(std::countr_zero(bits));
                Lower_Node *lower = upper->children[i];
                for (u32 lw = 0; lw < 64; lw++) {
                    for (u64 lbits = lower->child_mask[lw]; lbits; lbits &= lbits - 1) {
                        const u32 j = lw * 64 + u32(std::countr_zero(lbits));
                        Leaf *leaf = lower->children[j];
                        u64 mask[8];
                        if (stop_due(r) || !read_bytes(r, mask, sizeof(mask))) return false;
                        // The mask decides how many values are read next, so a difference between
                        // the two copies means that the value block cannot be relied on to line
                        // up.
                        if (std::memcmp(mask, leaf->active_mask, sizeof(mask)) != 0) {
                            const Voxel_Coord lc = leaf_coord_of(upper, i, j);
                            return fail(r, Vdb_Error::Mask_Mismatch,
                                        "Leaf at (%v, %v, %v) has another active mask in its buffer than in the topology",
                                        lc[0] * 8, lc[1] * 8, lc[2] * 8);
                        }
                        if (!read_node_values(r, blosc, half, v, 512, std::span<u8>(leaf->data, usize(512) * v),
                                              leaf->active_mask)) {
                            return false;
                        }
                    }
                }
            }
        }
    }

    // Tiles: every active tile becomes fully active leaves carrying its value (their memory was
    // charged with the topology). A small file can ask for gigabytes here, and take seconds.
    if (r->tree_bytes > VOLUME_LARGE_READ_BYTES && !r->large_read_logged) {
        r->large_read_logged = true;
        const std::string_view file = r->source->path.empty() ? std::string_view("in memory") : r->source->path;
        core::log_warning("The VDB file %v needs %v to read; reading", file, core::byte_size_text(r->tree_bytes));
    }
    for (Upper_Node *upper : grid->root) {
        if (!upper) continue;
        for (u32 w = 0; w < 512; w++) {
            // Lower nodes that came from the file are handled before the upper tiles below, so
            // this loop does not meet the ones those tiles create.
            for (u64 bits = upper->child_mask[w]; bits; bits &= bits - 1) {
                const u32 i = w * 64 + u32(std::countr_zero(bits));
                Lower_Node *lower = upper->children[i];
                for (u32 lw = 0; lw < 64; lw++) {
                    for (u64 lbits = lower->value_mask[lw]; lbits; lbits &= lbits - 1) {
                        const u32 j = lw * 64 + u32(std::countr_zero(lbits));
                        if (stop_due(r) ||
                            !expand_tile(r, grid, upper, i, lower, j, lower->tile_values.data() + usize(j) * v, v)) {
                            return false;
                        }
                    }
                    // These positions are leaves now, and clearing the word keeps the rule that no
                    // position is both child and tile. The inner loop ran on a copy of the word.
                    lower->value_mask[lw] = 0;
                }
                free_tiles(&lower->tile_values);
            }
        }
        for (u32 w = 0; w < 512; w++) {
            for (u64 bits = upper->value_mask[w]; bits; bits &= bits - 1) {
                const u32 i = w * 64 + u32(std::countr_zero(bits));
                Lower_Node *lower = node_find_child(upper, i);
                if (!lower) return fail(r, Vdb_Error::Out_Of_Memory, "Out of memory for a lower node");
                // Points into upper->tile_values, so that array may be freed only after all 512
                // words are done.
                const u8 *value = upper->tile_values.data() + usize(i) * v;
                for (u32 j = 0; j < 4096; j++) {
                    if (stop_due(r) || !expand_tile(r, grid, upper, i, lower, j, value, v)) return false;
                }
            }
            upper->value_mask[w] = 0;
        }
        free_tiles(&upper->tile_values);
    }
    return true;
}

// Reads one grid from its name to the end of its tree. Unsupported features are refused before the
// grid is allocated.
bool read_grid(Vdb_In *r) {
    std::string name, tree_type;
    if (!read_string(r, &name)) return false;
    // A file with several grids of one name stores them as "name\x1e0", "name\x1e1", ...: the
    // suffix from the record separator on only keeps the names apart in the file.
    if (const usize sep = name.find('\x1e'); sep != std::string::npos) name.resize(sep);
    core::log_info("Grid name: %v", name);
    if (!read_string(r, &tree_type)) return false;
    u32 parent_length = 0;
    if (!read_value(r, &parent_length)) return false;
    if (parent_length != 0) return fail(r, Vdb_Error::Instance_Parent, "Grid has instance parent, which is not supported");
    // Stream positions are consumed but not followed, since the grids are read one after another.
    i64 positions[3] = {};
    if (!read_bytes(r, positions, sizeof(positions))) return false;
    u32 flags = 0;
    if (!read_value(r, &flags)) return false;
    // Flags 0x6 pass, while 0x1 or any other extra bit is reported and refused.
    if (const u32 other = flags & ~(vdb_flag_active_mask | vdb_flag_blosc)) {
        return fail(r, Vdb_Error::Unsupported_Compression, "Grid has compression (%v), which is not supported", other);
    }
    if (!skip_metadata(r)) return false;
    Grid_Transform transform{};
    if (!read_transform(r, &transform)) return false;

    Voxel_Type type{};
    bool known = false;
    for (u32 t = 0; t < voxel_type_count && !known; t++) {
        if (tree_type == vdb_tree_type(Voxel_Type(t))) {
            type = Voxel_Type(t);
            known = true;
        }
    }
    if (!known) return fail(r, Vdb_Error::Unknown_Grid_Type, "Unknown grid type: %v", tree_type);

    auto *grid = new (std::nothrow) Grid{};
    if (!grid) return fail(r, Vdb_Error::Out_Of_Memory, "Out of memory for a grid");
    // Moves the blosc bit from 0x4 to 0x1 and keeps the active mask bit at 0x2: file flags 0x6
    // become 3, and 0x4 becomes 1.
    const u8 compression = u8(((flags >> 2) & 1) | (flags & 2));
    grid_init(grid, name, type, grid_class_unknown, {0, 0, 0}, transform, compression);
    // The volume owns the grid from here on, so a failing tree is freed with it.
    r->volume->grids.push_back(grid);
    return read_tree(r, grid);
}

bool read_file(Vdb_In *r) {
    u64 magic = 0;
    if (!read_value(r, &magic)) return false;
    if (magic != vdb_magic) return fail(r, Vdb_Error::Bad_Magic, "Invalid magic number, is this really a VDB file?");
    u32 version = 0;
    if (!read_value(r, &version)) return false;
    if (version != vdb_file_version) return fail(r, Vdb_Error::Unsupported_Version, "Unsupported file version %v", version);
    u32 major = 0, minor = 0;
    if (!read_value(r, &major) || !read_value(r, &minor)) return false;
    core::log_info("Library version: %v.%v", major, minor);
    u8 grid_offsets = 0;
    char guid[36];
    if (!read_value(r, &grid_offsets) || !read_bytes(r, guid, sizeof(guid))) return false;
    // The 36 characters have no terminating zero, so the length is given explicitly.
    core::log_info("GUID: %s", std::string_view(guid, sizeof(guid)));
    if (!skip_metadata(r)) return false;
    u32 grid_count = 0;
    if (!read_value(r, &grid_count)) return false;
    core::log_info("File has %v grid(s)", grid_count);
    r->volume->compressed_scratch.reserve(65536);
    r->volume->values_scratch.reserve(65536);
    // grid_count sizes no allocation. A count that is too high ends in a truncation error when the
    // next grid's name cannot be read.
    for (u32 g = 0; g < grid_count; g++) {
        if (stop_due(r) || !read_grid(r)) return false;
    }
    return true;
}

}  // namespace

bool vdb_test_bytes(std::span<const u8> bytes) {
    if (bytes.size() < 8) return false;
    u64 magic = 0;
    std::memcpy(&magic, bytes.data(), 8);
    return magic == vdb_magic;
}

// Takes the smaller of the requested budget and a quarter of physical memory. On a 16 GiB machine
// a configured 8 GiB gives 4 GiB. A configured 0 means the default, and unknown memory, passed as
// 0, sets no bound.
u64 volume_tree_budget(u64 physical_memory, u64 configured) {
    const u64 asked = configured ? configured : VOLUME_TREE_BUDGET;
    const u64 quarter = physical_memory / 4;
    return quarter ? std::min(quarter, asked) : asked;
}

u64 volume_default_tree_budget() { return volume_tree_budget(core::physical_memory_bytes(), 0); }

// Repeats the choice made in volume_tree_budget to name the bound that won, so the two must change
// together. On a tie the requested budget is named.
std::string volume_tree_budget_text(u64 physical_memory, u64 configured) {
    const u64 asked = configured ? configured : VOLUME_TREE_BUDGET;
    const u64 quarter = physical_memory / 4;
    if (quarter && quarter < asked)
        return core::format("a quarter of this machine's %v of memory", core::byte_size_text(physical_memory));
    const std::string_view bound = configured ? "the budget this read asked for" : "the limit of one read";
    return core::format("%v, %v", bound,
                        quarter ? "within a quarter of this machine's memory" : "as this machine's memory is not known");
}

// Failures come back in the result, with error and message set and the partly built volume freed;
// running out of memory in a container is turned into such a failure too. On success the caller
// receives the volume.
Volume_Read_Result vdb_read(const Vdb_Source &source, const Volume_Read_Limits &limits) {
    Volume_Read_Result result;
    Vdb_In r;
    r.source = &source;
    const u64 physical_memory = core::physical_memory_bytes();
    r.max_tree_bytes = volume_tree_budget(physical_memory, limits.max_tree_bytes);
    r.budget_bound = volume_tree_budget_text(physical_memory, limits.max_tree_bytes);
    r.stop = limits.stop;
    r.volume = volume_new(0, 0, "1.0.1");
    if (!r.volume) {
        result.error = Vdb_Error::Out_Of_Memory;
        result.message = "Out of memory for a volume";
        core::log_error("%s", result.message);
        return result;
    }
    bool ok = false;
    try {
        ok = read_file(&r);
    } catch (const std::bad_alloc &) {
        read_out_of_memory();
        ok = fail(&r, Vdb_Error::Out_Of_Memory, "Out of memory reading the VDB file at offset %v", r.pos);
    }
    r.volume->compressed_scratch = {};
    r.volume->values_scratch = {};
    // The volume keeps the charge of its tree; the rest of the last piece goes back.
    read_release(ok ? r.import_charged - std::min(r.import_charged, r.tree_bytes) : r.import_charged);
    if (!ok) {
        volume_free(r.volume);
        result.error = r.error;
        result.message = std::move(r.message);
        return result;
    }
    result.volume = r.volume;
    return result;
}

Volume_Read_Result vdb_read_bytes(std::span<const u8> bytes, const Volume_Read_Limits &limits) {
    Vdb_Source source;
    source.bytes = bytes.data();
    source.size = bytes.size();
    return vdb_read(source, limits);
}

}  // namespace kam
