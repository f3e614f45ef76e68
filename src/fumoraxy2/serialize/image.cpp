// The image: its hash, the checks before reading, and content resolved against the image.
#include "fumoraxy2/serialize/serialize_internal.h"

#include "core/hash.h"

#include <algorithm>

namespace serialize {

namespace {

constexpr std::string_view reader_error_messages[] = {
    "no error",
    "the file could not be read",
    "the project data is cut short",
    "not a project file (wrong magic)",
    "the project data is damaged (hash mismatch)",
    "the project file has a version this program does not read",
    "unknown node type",
    "invalid project data",
};
static_assert(std::size(reader_error_messages) == READER_ERROR_COUNT, "one message per error");


u32 read_u32_at(std::span<const u8> data, usize offset) {
    u32 v;
    std::memcpy(&v, data.data() + offset, 4);
    return v;
}

template <class T>
T from_payload(const Parameter_Value &value) {
    T v;
    std::memcpy(&v, value.payload, sizeof(T));
    return v;
}

// Booleans are read byte by byte: any non-zero byte is true (a byte other than 0 or 1 must
// not reach a bool).
template <usize N>
std::array<bool, N> bools_from_payload(const Parameter_Value &value) {
    std::array<bool, N> v;
    for (usize i = 0; i < N; i++) v[i] = value.payload[i] != 0;
    return v;
}

}  // namespace

std::string_view reader_error_message(Reader_Error error) {
    auto i = static_cast<usize>(error);
    return i < READER_ERROR_COUNT ? reader_error_messages[i] : "unknown error";
}

u32 fnv1a_32(std::span<const u8> bytes) { return core::fnv1a_32(bytes); }

Reader_Error reader_init_from_bytes(Reader *reader, std::span<const u8> data) {
    *reader = Reader{};
    // 1. the fixed fields
    if (data.size() < MIN_IMAGE_SIZE) return Reader_Error::Short_Read;
    // 2. the magic
    if (std::memcmp(data.data(), MAGIC, sizeof MAGIC) != 0) return Reader_Error::Invalid_Header;
    // 3. the whole image (the fixed fields are read before the cut: total_size may be tiny)
    const u32 total_size = read_u32_at(data, offsetof(File_Header, total_size));
    const u32 header_size = read_u32_at(data, offsetof(File_Header, header_size));
    const u32 hash = read_u32_at(data, offsetof(File_Header, hash));
    const u32 version = read_u32_at(data, offsetof(File_Header, version));
    if (data.size() < total_size) return Reader_Error::Short_Read;
    data = data.first(total_size);
    // 4. the hash of everything after the header
    if (hash != 0) {
        std::span<const u8> body = header_size < total_size ? data.subspan(header_size) : std::span<const u8>{};
        if (fnv1a_32(body) != hash) return Reader_Error::Hash_Corruption;
    }
    // 5. the version
    if (version != FORMAT_VERSION && version != FORMAT_VERSION_OLDER) return Reader_Error::Old_Format;
    // 6. the header copy: what the header holds, the rest zero
    reader->data = data;
    const usize copied = std::min<usize>({header_size, sizeof(File_Header), data.size()});
    std::memcpy(&reader->header, data.data(), copied);
    return Reader_Error::None;
}

std::string_view read_string(const Reader *reader, String s) {
    if (s.length == 0 || !range_inside(s.offset, s.length, 1, reader->data.size())) return {};
    return {reinterpret_cast<const char *>(reader->data.data() + s.offset), s.length};
}

std::span<const u8> read_bytes(const Reader *reader, Array<u8> a) {
    if (a.length == 0 || !range_inside(a.offset, a.length, 1, reader->data.size())) return {};
    return reader->data.subspan(a.offset, a.length);
}

graph::Metadata_Entry_Value entry_value_from_stored(const Reader *reader, const Parameter_Value &value) {
    using V = graph::Metadata_Entry_Value;
    if (value.tag >= VALUE_TAG_COUNT) return V{};
    switch (static_cast<Value_Tag>(value.tag)) {
    case Value_Tag::None: return V{};
    case Value_Tag::Bool: return V{value.payload[0] != 0};
    case Value_Tag::Bool2: return V{bools_from_payload<2>(value)};
    case Value_Tag::Bool3: return V{bools_from_payload<3>(value)};
    case Value_Tag::Bool4: return V{bools_from_payload<4>(value)};
    case Value_Tag::I64: return V{from_payload<i64>(value)};
    case Value_Tag::I64_2: return V{from_payload<std::array<i64, 2>>(value)};
    case Value_Tag::I64_3: return V{from_payload<std::array<i64, 3>>(value)};
    case Value_Tag::I64_4: return V{from_payload<std::array<i64, 4>>(value)};
    case Value_Tag::F64: return V{from_payload<f64>(value)};
    case Value_Tag::F64_2: return V{from_payload<std::array<f64, 2>>(value)};
    case Value_Tag::F64_3: return V{from_payload<std::array<f64, 3>>(value)};
    case Value_Tag::F64_4: return V{from_payload<std::array<f64, 4>>(value)};
    case Value_Tag::String: return V{read_string(reader, from_payload<String>(value))};
    case Value_Tag::Bytes: return V{read_bytes(reader, from_payload<Array<u8>>(value))};
    }
    return V{};
}

void read_metadata(const Reader *reader, Array<Metadata_Entry> a, std::vector<graph::Metadata_Entry> *out) {
    if (a.length == 0 || !range_inside(a.offset, a.length, sizeof(Metadata_Entry), reader->data.size())) return;
    out->reserve(out->size() + a.length);
    for (u32 i = 0; i < a.length; i++) {
        Metadata_Entry e;
        std::memcpy(&e, reader->data.data() + a.offset + u64(i) * sizeof(Metadata_Entry), sizeof e);
        out->push_back(graph::Metadata_Entry{read_string(reader, e.key), entry_value_from_stored(reader, e.value)});
    }
}

}  // namespace serialize
