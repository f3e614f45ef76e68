// What only the serialize package's own files share.
#pragma once

#include "core/hash.h"
#include "fumoraxy2/serialize/serialize.h"

#include <bit>
#include <cstring>
#include <optional>

namespace serialize {

static_assert(std::endian::native == std::endian::little, "image records are copied as little-endian memory");

// Record sizes, in section order.
inline constexpr u32 NODE_SIZE = sizeof(Node);
inline constexpr u32 AUTOMATION_SIZE = sizeof(Automation);
inline constexpr u32 KEY_SIZE = sizeof(Key);
inline constexpr u32 PARAMETER_SIZE = sizeof(Parameter);
inline constexpr u32 LINK_SIZE = sizeof(Link);
inline constexpr u32 GROUP_SIZE = sizeof(Group);
inline constexpr u32 PARAMETER_INDEX_SIZE = sizeof(Parameter_Index);
inline constexpr u32 ASSET_SIZE = sizeof(Asset);

// Whether [offset, offset + count * size) lies inside the first `total` bytes.
inline bool range_inside(u64 offset, u64 count, u64 size, u64 total) {
    if (offset > total) return false;
    if (size != 0 && count > (total - offset) / size) return false;
    return true;
}

// The checks of reader_init_from_bytes that need only the header, in its order: at least 28
// bytes, the magic, a non-zero check value; then *total_size holds the size the header states.
// After Damaged_Header `damage` says what is damaged.
[[nodiscard]] Reader_Error check_header_start(std::span<const u8> header, u32 *total_size, std::string *damage);

// Whether a write that may be given up is: the stop check (never with a null stop) says yes, or
// core::now_ns() has passed `give_up_at_ns` (never with 0).
[[nodiscard]] bool write_given_up(kio::Context *stop, core::i64 give_up_at_ns);

// FNV-1a 32 of the bytes a piece of READ_STOP_PIECE at a time, asking write_given_up before each
// piece: false once it says yes. `from` is the state to go on from (the hash of bytes before).
[[nodiscard]] bool hash_unless_stopped(std::span<const u8> bytes, kio::Context *stop, u32 *hash,
                                       core::i64 give_up_at_ns = 0, u32 from = core::FNV32_OFFSET_BASIS);

// The record at `offset`, or false (and *out untouched) when it does not lie inside the image.
template <class T>
bool load_record(std::span<const u8> data, u64 offset, T *out) {
    if (!range_inside(offset, 1, sizeof(T), data.size())) return false;
    std::memcpy(out, data.data() + offset, sizeof(T));
    return true;
}

// The number of whole records of a section inside the image, 0 when it reaches past the end
// (reader_init_from_bytes refuses such an image; this guards a reader made some other way).
inline u32 resolve_section(std::span<const u8> data, Section s, u32 record_size) {
    return range_inside(s.offset, s.count, record_size, data.size()) ? s.count : 0;
}

// What the metadata handlers' user_data points at: the reader during reading, the writer
// during writing (the other is null, and its procedure then does nothing).
struct Handler_Context {
    const Reader *reader = nullptr;
    Writer *writer = nullptr;
    // Bytes the reader may still allocate for what the document asks it to make (keys,
    // copied texts); null: no limit.
    i64 *allocation_budget = nullptr;
};
// The procedure table of both handlers: read_keys is convert_key, write_keys the writer's.
const graph::Metadata_Vtable *metadata_vtable();

// --- values ---

// A stored value as an entry value; strings and bytes point into the image (empty when they
// lie outside it); an unknown tag gives no value.
graph::Metadata_Entry_Value entry_value_from_stored(const Reader *reader, const Parameter_Value &value);

// --- the parameter model's pieces the image needs ---

// The value types that are stored as one i64: integers and small plain records (bit sets).
bool is_bit_set_type(graph::Type_Id type);
// [4]graph::Integer: a numeric value of four components without a generic form.
bool is_integer_quad(graph::Type_Id type);

// --- older documents ---

// The registered name of a stored node-type name.
std::string_view rename_node_type(std::string_view stored);
// The current name of a stored parameter name of a node of the registered type.
std::string rename_parameter(std::string_view type_name, std::string_view stored);

}  // namespace serialize
