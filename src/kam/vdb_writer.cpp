// The VDB writer: file version 224 without grid offsets, file metadata or compression; every
// node stores all of its values, every transform is an "AffineMap".
#include "kam/vdb_internal.h"

#include "core/format.h"

#include <bit>
#include <cstring>

namespace kam {

// Encodes a volume's grids as one VDB byte stream and hands it to a caller's sink piece by piece.
// vdb_write checks the voxel types, writes the header and runs write_grid per grid, which emits
// descriptor, metadata, transform and tree in that order. A shared Vdb_Out carries the running
// offset and the first error through the helpers, so after a failure later writes do nothing and
// callers can chain them with &&. Output runs forward except for one jump back per grid to fill in
// its end position. vdb_write_bytes wraps the same path around a growing vector.
static_assert(std::endian::native == std::endian::little, "the VDB writer copies little-endian numbers as they are");

namespace {

// State of one write: pos is the sink offset of the next byte, and failed, once set, stays set and
// makes write_bytes refuse further output.
struct Vdb_Out {
    const Vdb_Sink *sink = nullptr;
    u64 pos = 0;
    bool failed = false;
    Vdb_Error error = Vdb_Error::None;
    std::string message;
};

// Keeps the first error and its text, so a follow-up failure cannot hide the cause; returns false
// so that callers can return the call itself.
template <class... A>
bool fail(Vdb_Out *w, Vdb_Error error, std::string_view fmt, const A &...args) {
    if (w->error == Vdb_Error::None) {
        w->error = error;
        w->message = core::format(fmt, args...);
    }
    w->failed = true;
    return false;
}

bool write_bytes(Vdb_Out *w, const void *src, usize size) {
    if (w->failed) return false;
    const auto *in = static_cast<const u8 *>(src);
    while (size) {
        // The sink may store fewer bytes than asked, in which case the loop offers the rest at the
        // advanced offset.
        const usize put = w->sink->write_at(w->sink->user, w->pos, in, size);
        // A count above size would make the unsigned subtraction below wrap around, so it counts
        // as a failure just like 0.
        if (put == 0 || put > size) return fail(w, Vdb_Error::Write_Failed, "Writing the VDB file failed at offset %v", w->pos);
        in += put;
        size -= put;
        w->pos += put;
    }
    return true;
}

// Zero runs come from one constant block, so nothing is allocated for them.
bool write_zeros(Vdb_Out *w, u64 size) {
    static const u8 zeros[4096] = {};
    while (size) {
        const usize n = size < sizeof(zeros) ? usize(size) : sizeof(zeros);
        if (!write_bytes(w, zeros, n)) return false;
        size -= n;
    }
    return true;
}

// Copies the value's memory as it is, so the argument's type decides the field's width in the
// file; the u32(...) and u8(...) casts at the calls are part of the format.
template <class T>
bool write_value(Vdb_Out *w, const T &value) {
    return write_bytes(w, &value, sizeof(T));
}

// A 32-bit length, then the characters without a terminator; an empty string is just four zero
// bytes.
bool write_string(Vdb_Out *w, std::string_view s) {
    return write_value(w, u32(s.size())) && write_bytes(w, s.data(), s.size());
}

// --- grid metadata ---

enum class Entry_Kind : u8 { String, Bool, Vec3i, Float, Int32, Int64 };

// One metadata value; kind selects which of text, integer, real or vec is written. The views do
// not own their characters, so the grid and volume must outlive the list.
struct Entry {
    std::string_view name;
    Entry_Kind kind = Entry_Kind::String;
    std::string_view text;
    i64 integer = 0;
    f32 real = 0;
    Voxel_Int3 vec{};
};

// The capacity matches write_metadata exactly: ten fixed entries plus two for the box. Another
// entry there needs a larger array, because add_entry does not check the count.
struct Entry_List {
    Entry entries[12];
    u32 count = 0;
};

void add_entry(Entry_List *list, Entry entry) { list->entries[list->count++] = entry; }

std::string_view grid_class_name(u8 grid_class) {
    switch (grid_class) {
        case grid_class_unknown: return "unknown";
        case grid_class_level_set: return "level set";
        case grid_class_fog_volume: return "fog volume";
        case grid_class_staggered: return "staggered";
        default: return "";
    }
}

// Layout: name, type name, payload size in bytes, payload. An Int32 "timestep" takes 12 bytes for
// the name, 9 for "int32" and 4 + 4 for size and value, 29 in all.
bool write_entry(Vdb_Out *w, const Entry &e) {
    if (!write_string(w, e.name)) return false;
    switch (e.kind) {
        case Entry_Kind::String:
            // The length that write_string puts in front doubles as the payload size.
            return write_string(w, "string") && write_string(w, e.text);
        case Entry_Kind::Bool:
            return write_string(w, "bool") && write_value(w, u32(1)) && write_value(w, u8(e.integer != 0));
        case Entry_Kind::Vec3i:
            return write_string(w, "vec3i") && write_value(w, u32(12)) && write_bytes(w, e.vec.data(), 12);
        case Entry_Kind::Float:
            return write_string(w, "float") && write_value(w, u32(4)) && write_value(w, e.real);
        case Entry_Kind::Int32:
            return write_string(w, "int32") && write_value(w, u32(4)) && write_value(w, i32(e.integer));
        case Entry_Kind::Int64:
            return write_string(w, "int64") && write_value(w, u32(8)) && write_value(w, e.integer);
    }
    return false;
}

bool write_metadata(Vdb_Out *w, const Volume &volume, const Grid &grid, bool half_float) {
    Entry_List list;
    add_entry(&list, {.name = "class", .kind = Entry_Kind::String, .text = grid_class_name(grid.grid_class)});
    add_entry(&list, {.name = "creator", .kind = Entry_Kind::String, .text = "Fumoraxy"});
    add_entry(&list, {.name = "file_compression", .kind = Entry_Kind::String, .text = "none"});
    add_entry(&list, {.name = "is_saved_as_half_float", .kind = Entry_Kind::Bool, .integer = half_float ? 1 : 0});
    add_entry(&list, {.name = "name", .kind = Entry_Kind::String, .text = grid.name});
    add_entry(&list, {.name = "original_texture_resolution", .kind = Entry_Kind::Vec3i,
                      .vec = grid.original_texture_resolution});
    add_entry(&list, {.name = "timestep", .kind = Entry_Kind::Int32, .integer = i32(volume.timestep)});
    add_entry(&list, {.name = "simulation_time", .kind = Entry_Kind::Float, .real = volume.simulation_time});
    add_entry(&list, {.name = "fumoraxy_version", .kind = Entry_Kind::String, .text = volume.version});
    add_entry(&list, {.name = "file_voxel_count", .kind = Entry_Kind::Int64, .integer = i64(grid.active_voxel_count)});
    // The box goes out only when it is at least two voxels thick on every axis.
    if (grid.bbox_min[0] < grid.bbox_max[0] && grid.bbox_min[1] < grid.bbox_max[1] &&
        grid.bbox_min[2] < grid.bbox_max[2]) {
        add_entry(&list, {.name = "file_bbox_min", .kind = Entry_Kind::Vec3i, .vec = grid.bbox_min});
        add_entry(&list, {.name = "file_bbox_max", .kind = Entry_Kind::Vec3i, .vec = grid.bbox_max});
    }
    // The count precedes the entries in the file, which is why they are collected first: the box
    // entries make it 10 or 12.
    if (!write_value(w, list.count)) return false;
    for (u32 i = 0; i < list.count; i++) {
        if (!write_entry(w, list.entries[i])) return false;
    }
    return true;
}

// Sixteen doubles, row by row. The last column is written as 0, 0, 0, 1 whatever the grid holds
// there; the translation in row 3 is kept.
bool write_transform(Vdb_Out *w, const Grid_Transform &m) {
    f64 values[16];
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 3; col++) values[row * 4 + col] = m[row][col];
        values[row * 4 + 3] = row == 3 ? 1.0 : 0.0;
    }
    return write_string(w, "AffineMap") && write_bytes(w, values, sizeof(values));
}

// --- the tree ---

template <class F>
void for_each_bit(const u64 *mask, u32 words, F &&f) {
    for (u32 i = 0; i < words; i++) {
        // bits & (bits - 1) clears the lowest set bit, so indices come in ascending order: bits 1
        // and 3 of word 1 give 65 and 67. Both passes of write_tree depend on this order being the
        // same.
        for (u64 bits = mask[i]; bits; bits &= bits - 1) f(i * 64 + u32(std::countr_zero(bits)));
    }
}

// Writes the tree in two passes, first the structure of all nodes and then the voxel data of all
// leaves, since the format keeps the two apart.
bool write_tree(Vdb_Out *w, const Grid &grid) {
    const u32 v = voxel_size(grid.voxel_type);
    const u8 all_values = u8(Mask_Compression::No_Mask_And_All_Vals);
    u32 occupied = 0;
    // The number of upper nodes stands before the nodes themselves, so it is counted up front.
    for (const Upper_Node *upper : grid.root) occupied += upper ? 1 : 0;
    // Buffer count, background value, root tile count and root child count. The zero background
    // has full float width even for half types: voxel sizes 2 and 4 take 4 bytes, 6 and 12 take
    // 12.
    if (!write_value(w, u32(1)) || !write_zeros(w, v >= 6 ? 12 : 4) || !write_value(w, u32(0)) ||
        !write_value(w, occupied)) {
        return false;
    }

    // Topology: internal nodes with zero tile values, then each leaf's mask.
    for (const Upper_Node *upper : grid.root) {
        if (!upper) continue;
        // Origin, child mask, empty value mask, then a value for each of the 32768 positions,
        // those with children included. With F32 voxels the values alone are 131072 bytes.
        if (!write_bytes(w, upper->origin.data(), 12) || !write_bytes(w, upper->child_mask, 4096) ||
            !write_zeros(w, 4096) || !write_value(w, all_values) || !write_zeros(w, u64(32768) * v)) {
            return false;
        }
        for_each_bit(upper->child_mask, 512, [&](u32 i) {
            const Lower_Node *lower = upper->children[i];
            CORE_ASSERT(lower, "upper node child bit without a child");
            if (!write_bytes(w, lower->child_mask, 512) || !write_zeros(w, 512) || !write_value(w, all_values) ||
                !write_zeros(w, u64(4096) * v)) {
                // Ends this child's visit, not the loop. The remaining visits write nothing
                // because w->failed is set, and the check after the loop reports it.
                return;
            }
            for_each_bit(lower->child_mask, 64, [&](u32 j) {
                const Leaf *leaf = lower->children[j];
                CORE_ASSERT(leaf, "lower node child bit without a leaf");
                write_bytes(w, leaf->active_mask, 64);
            });
        });
        if (w->failed) return false;
    }

    // Leaf buffers: mask, all-values byte and the voxel data straight from the arena.
    const usize data_size = leaf_data_size(grid.voxel_type);
    for (const Upper_Node *upper : grid.root) {
        if (!upper) continue;
        // Leaf buffers carry no index or origin, so a reader can match them to the topology by
        // order alone; this walk must visit the leaves exactly as the first one did.
        for_each_bit(upper->child_mask, 512, [&](u32 i) {
            const Lower_Node *lower = upper->children[i];
            for_each_bit(lower->child_mask, 64, [&](u32 j) {
                const Leaf *leaf = lower->children[j];
                CORE_ASSERT(leaf->data, "leaf without voxel data");
                if (write_bytes(w, leaf->active_mask, 64) && write_value(w, all_values)) {
                    write_bytes(w, leaf->data, data_size);
                }
            });
        });
        if (w->failed) return false;
    }
    return true;
}

// A version-4 UUID in its 36-character text form.
void make_uuid(char out[36]) {
    u8 bytes[16];
    const u64 a = core::random_u64(), b = core::random_u64();
    std::memcpy(bytes, &a, 8);
    std::memcpy(bytes + 8, &b, 8);
    // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 become the
    // variant, binary 10; the other 122 bits stay random.
    bytes[6] = u8((bytes[6] & 0x0f) | 0x40);
    bytes[8] = u8((bytes[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    usize n = 0;
    for (u32 i = 0; i < 16; i++) {
        out[n++] = hex[bytes[i] >> 4];
        out[n++] = hex[bytes[i] & 15];
        // Dashes after 4, 6, 8 and 10 bytes give the 8-4-4-4-12 grouping.
        if (i == 3 || i == 5 || i == 7 || i == 9) out[n++] = '-';
    }
}

bool write_grid(Vdb_Out *w, const Volume &volume, const Grid &grid) {
    // The final zero is an empty string's length: the grid has no instance parent.
    if (!write_string(w, grid.name) || !write_string(w, vdb_tree_type(grid.voxel_type)) || !write_value(w, u32(0))) {
        return false;
    }
    // Three 8-byte positions come first, so the grid's data starts 24 bytes on. If w->pos is 100,
    // they sit at 100, 108 and 116, and the stored grid position is 124.
    const u64 grid_position = w->pos + 24;
    if (!write_value(w, grid_position) || !write_value(w, u64(0))) return false;
    const u64 end_offset = w->pos;
    // The end position is unknown until the tree is written, so a zero holds its place; the 32-bit
    // zero after it is the grid's compression flags.
    if (!write_value(w, u64(0)) || !write_value(w, u32(0))) return false;
    const bool half = grid.voxel_type == Voxel_Type::F16 || grid.voxel_type == Voxel_Type::Vec3_F16;
    if (!write_metadata(w, volume, grid, half) || !write_transform(w, grid.transform) || !write_tree(w, grid)) {
        return false;
    }
    // Fill in where the grid ends, then carry on from there.
    const u64 end = w->pos;
    // The eight bytes to be patched must already be in the output, so that the jump back
    // overwrites the placeholder and does not extend the file.
    if (end_offset + 8 > w->sink->size(w->sink->user)) {
        return fail(w, Vdb_Error::Write_Failed, "The end position of grid %q lies beyond the written file", grid.name);
    }
    w->pos = end_offset;
    if (!write_value(w, end)) return false;
    // Without this the next grid would start right behind the patched field and overwrite this
    // one.
    w->pos = end;
    return true;
}

struct Vector_Sink {
    std::vector<u8> *out;
};

// Always stores the full size or throws std::bad_alloc, which vdb_write_bytes catches.
usize vector_write_at(void *user, u64 offset, const void *src, usize size) {
    std::vector<u8> &out = *static_cast<Vector_Sink *>(user)->out;
    if (offset + size > out.size()) {
        // Reserving at least double the old capacity keeps many small writes from reallocating
        // each time: with capacity 100 and 101 bytes needed it reserves 200.
        if (out.capacity() < offset + size) out.reserve(std::max<usize>(usize(offset + size), out.capacity() * 2));
        out.resize(usize(offset + size));
    }
    std::memcpy(out.data() + offset, src, size);
    return size;
}

u64 vector_size(void *user) { return static_cast<Vector_Sink *>(user)->out->size(); }

}  // namespace

Vdb_Error vdb_write(const Volume &volume, const Vdb_Sink &sink, u64 start, std::string *message) {
    Vdb_Out w;
    w.sink = &sink;
    w.pos = start;
    // All grids are checked before the first byte goes out, so an unsupported voxel type leaves
    // the sink untouched.
    for (const Grid *grid : volume.grids) {
        if (voxel_size(grid->voxel_type) == 0) {
            fail(&w, Vdb_Error::Unsupported_Grid_Format, "Unsupported grid format");
            break;
        }
    }
    if (!w.failed) {
        char uuid[36];
        make_uuid(uuid);
        const bool header_ok = write_value(&w, vdb_magic) && write_value(&w, vdb_file_version) &&
                               write_value(&w, u32(8)) && write_value(&w, u32(1)) && write_value(&w, u8(0)) &&
                               write_bytes(&w, uuid, sizeof(uuid)) && write_value(&w, u32(0)) &&
                               write_value(&w, u32(volume.grids.size()));
        for (const Grid *grid : volume.grids) {
            if (!header_ok || !write_grid(&w, volume, *grid)) break;
        }
    }
    // On success *message keeps whatever it held before.
    if (w.failed && message) *message = w.message;
    return w.error;
}

namespace {

// The file's size, give or take the descriptors and metadata, so the output grows only once.
usize estimate_file_size(const Volume &volume) {
    // The fixed header: 8 + 4 bytes for magic and version, 4 + 4 + 1 for the next three fields, 36
    // for the UUID, and 4 + 4 for the metadata and grid counts.
    usize total = 65;
    for (const Grid *grid : volume.grids) {
        const usize v = voxel_size(grid->voxel_type);
        // The name counts twice because it appears in the descriptor and again in the metadata.
        total += 1024 + grid->name.size() * 2 + volume.version.size();
        for (const Upper_Node *upper : grid->root) {
            if (!upper) continue;
            total += 12 + 8192 + 1 + 32768 * v;
            for_each_bit(upper->child_mask, 512, [&](u32 i) {
                const Lower_Node *lower = upper->children[i];
                total += 1024 + 1 + 4096 * v;
                // Each leaf costs its mask twice, once per pass of write_tree, plus the all-values
                // byte and 512 voxels: 2177 bytes for F32. The count of set bits is enough, so no
                // leaf is visited.
                for (u64 w : lower->child_mask) total += usize(std::popcount(w)) * (64 + 64 + 1 + 512 * v);
            });
        }
    }
    return total;
}

}  // namespace

Vdb_Error vdb_write_bytes(const Volume &volume, std::vector<u8> *out, std::string *message) {
    out->clear();
    Vector_Sink user{out};
    Vdb_Sink sink;
    sink.user = &user;
    sink.write_at = vector_write_at;
    sink.size = vector_size;
    // Covers the reservation as well as the growth and message text inside vdb_write, so running
    // out of memory becomes an error code.
    try {
        out->reserve(estimate_file_size(volume));
        return vdb_write(volume, sink, 0, message);
    } catch (const std::bad_alloc &) {
        if (message) *message = "Out of memory writing a VDB file";
        return Vdb_Error::Out_Of_Memory;
    }
}

}  // namespace kam
