// The image: its hash, the checks before reading, and content resolved against the image.
#include "fumoraxy2/serialize/serialize_internal.h"

#include "core/format.h"
#include "core/hash.h"
#include "kio/kio.h"
#include "kse/kse.h"

#include <algorithm>

namespace serialize {

namespace {

constexpr std::string_view reader_error_messages[] = {
    "no error",
    "the file could not be read",
    "the project data is cut short",
    "not a project file (wrong magic)",
    "the project data is damaged (hash mismatch)",
    "the project was made with an earlier version of Fumoraxy that this version does not read",
    "unknown node type",
    "invalid project data",
    "the project's header is damaged",
    "the project was made with a newer version of Fumoraxy, or its version field is damaged",
    "the read was stopped",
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

// --- the header's slots ---

// The record sections in the order the writer lays them out, with the names the damage texts use.
struct Section_Slot {
    Section File_Header::*slot;
    u32 record_size;
    std::string_view name;
};
constexpr Section_Slot record_sections[] = {
    {&File_Header::nodes, NODE_SIZE, "node table"},
    {&File_Header::automations, AUTOMATION_SIZE, "automation table"},
    {&File_Header::keys, KEY_SIZE, "key table"},
    {&File_Header::parameters, PARAMETER_SIZE, "parameter table"},
    {&File_Header::links, LINK_SIZE, "link table"},
    {&File_Header::groups, GROUP_SIZE, "group table"},
    {&File_Header::parameter_indices, PARAMETER_INDEX_SIZE, "parameter index table"},
    {&File_Header::assets, ASSET_SIZE, "asset table"},
};

std::string damage_text(std::string_view what, std::string_view how) {
    return core::format("the project's %v %v: the file is damaged", what, how);
}

// [begin, end) of the image that the header and the record sections take; pool data the
// header points at lies outside it.
struct Taken_Range {
    u64 header_end = 0;
    u64 sections_begin = 0;
    u64 sections_end = 0;
};

bool outside_taken(const Taken_Range &taken, u64 offset, u64 size) {
    if (offset < taken.header_end) return false;
    if (taken.sections_begin == taken.sections_end) return true;
    return offset + size <= taken.sections_begin || offset >= taken.sections_end;
}

// A pool string: inside the image, outside the header and sections, followed by its zero
// byte; `no_zero_inside`: the text itself holds no zero byte (names and tags never do).
bool whole_string(std::span<const u8> data, const Taken_Range &taken, String s, bool no_zero_inside) {
    if (!range_inside(s.offset, u64(s.length) + 1, 1, data.size())) return false;
    if (!outside_taken(taken, s.offset, u64(s.length) + 1)) return false;
    if (data[usize(s.offset) + s.length] != 0) return false;
    if (no_zero_inside && std::memchr(data.data() + s.offset, 0, s.length) != nullptr) return false;
    return true;
}

// The record sections: inside the image, after the header, one after another.
bool check_record_sections(std::span<const u8> data, const File_Header &h, Taken_Range *taken, std::string *damage) {
    const Section_Slot *previous = nullptr;
    u64 previous_end = 0;
    for (const Section_Slot &slot : record_sections) {
        const Section s = h.*slot.slot;
        if (s.offset == 0 && s.count == 0) continue;  // absent
        if (!range_inside(s.offset, s.count, slot.record_size, data.size())) {
            *damage = damage_text(slot.name, "reaches past its end");
            return false;
        }
        if (s.offset < taken->header_end) {
            *damage = damage_text(slot.name, "overlaps its header");
            return false;
        }
        if (previous && s.offset != previous_end) {
            *damage = damage_text(slot.name, core::format("does not begin where the %v ends", previous->name));
            return false;
        }
        if (!previous) taken->sections_begin = s.offset;
        previous = &slot;
        previous_end = u64(s.offset) + u64(s.count) * slot.record_size;
    }
    taken->sections_end = previous ? previous_end : taken->sections_begin;
    return true;
}

bool check_metadata(std::span<const u8> data, const Taken_Range &taken, Array<Metadata_Entry> a, std::string *damage) {
    if (a.offset == 0 && a.length == 0) return true;
    const u64 end = u64(a.offset) + u64(a.length) * sizeof(Metadata_Entry);
    if (!range_inside(a.offset, a.length, sizeof(Metadata_Entry), data.size()) ||
        !outside_taken(taken, a.offset, end - a.offset)) {
        *damage = damage_text("settings table", "lies outside its data");
        return false;
    }
    for (u32 i = 0; i < a.length; i++) {
        Metadata_Entry e;
        std::memcpy(&e, data.data() + a.offset + u64(i) * sizeof e, sizeof e);
        const bool key_in_array = e.key.offset >= a.offset && e.key.offset < end;
        // The writer reserves the array, then writes each entry's key: a key not written
        // before lands right after the array, so the first one lies before it or there.
        const bool first_key_placed = i != 0 || e.key.offset < a.offset || e.key.offset == end;
        if (e.key.length == 0 || key_in_array || !first_key_placed || !whole_string(data, taken, e.key, true) ||
            e.value.tag >= VALUE_TAG_COUNT) {
            *damage = damage_text("settings table", "does not end where its header says");
            return false;
        }
    }
    return true;
}

// The notes: one tagged document that ends at its last byte.
bool whole_document(std::span<const u8> doc) {
    kse::Reader r = kse::make_memory_reader(doc);
    const kse::Value first = kse::read(&r);
    if (std::holds_alternative<kse::Error>(first) || std::holds_alternative<kse::End>(first)) return false;
    if (!kse::skip_to_level(&r, 0)) return false;
    return r.offset == i64(doc.size());
}

// The thumbnail slot: none (0, 0), or one record inside the pool that reads as one: version 1,
// its reserved bytes zero, its flipbook flag 0 or 1. What the record says about its picture
// is the project loader's to check (a bad one drops the thumbnail).
bool check_preview(std::span<const u8> data, const Taken_Range &taken, Section preview) {
    if (preview.count == 0) return preview.offset == 0;
    if (preview.count > 1) return false;
    if (!range_inside(preview.offset, 1, sizeof(Thumbnail_Preview), data.size()) ||
        !outside_taken(taken, preview.offset, sizeof(Thumbnail_Preview)))
        return false;
    Thumbnail_Preview t;
    std::memcpy(&t, data.data() + preview.offset, sizeof t);
    const auto zero = [](std::span<const u8> bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](u8 b) { return b == 0; });
    };
    return t.version == 1 && t.flipbook <= 1 && zero(t._reserved) && zero(t._reserved2);
}

bool check_pool_slots(std::span<const u8> data, const File_Header &h, const Taken_Range &taken, std::string *damage) {
    if (!check_metadata(data, taken, h.metadata, damage)) return false;
    if ((h.tags.offset != 0 || h.tags.length != 0) && !whole_string(data, taken, h.tags, true)) {
        *damage = damage_text("tag text", "does not end where its header says");
        return false;
    }
    if (h.notes.offset != 0 || h.notes.length != 0) {
        const bool inside = range_inside(h.notes.offset, h.notes.length, 1, data.size()) &&
                            outside_taken(taken, h.notes.offset, h.notes.length);
        if (!inside || !whole_document(data.subspan(h.notes.offset, h.notes.length))) {
            *damage = damage_text("notes", inside ? "do not end where its header says" : "lie outside its data");
            return false;
        }
    }
    if (!check_preview(data, taken, h.preview)) {
        *damage = damage_text("thumbnail record", "lies outside its data");
        return false;
    }
    return true;
}

}  // namespace

std::string_view reader_error_message(Reader_Error error) {
    auto i = static_cast<usize>(error);
    return i < READER_ERROR_COUNT ? reader_error_messages[i] : "unknown error";
}

u32 fnv1a_32(std::span<const u8> bytes) { return core::fnv1a_32(bytes); }

bool write_given_up(kio::Context *stop, core::i64 give_up_at_ns) {
    return (stop && kio::stop_requested(stop)) || (give_up_at_ns != 0 && core::now_ns() >= give_up_at_ns);
}

bool hash_unless_stopped(std::span<const u8> bytes, kio::Context *stop, u32 *hash, core::i64 give_up_at_ns,
                         u32 from) {
    u32 h = from;
    for (usize done = 0; done < bytes.size(); done += READ_STOP_PIECE) {
        if (write_given_up(stop, give_up_at_ns)) return false;
        h = core::fnv1a_32(bytes.subspan(done, std::min(READ_STOP_PIECE, bytes.size() - done)), h);
    }
    *hash = h;
    return true;
}

u32 header_check(std::span<const u8> header) {
    CORE_ASSERT(header.size() >= HEADER_SIZE, "a header check covers 128 bytes");
    u8 copy[HEADER_SIZE];
    std::memcpy(copy, header.data(), HEADER_SIZE);
    std::memset(copy + offsetof(File_Header, check), 0, sizeof(File_Header::check));
    const u32 h = fnv1a_32(copy);
    return h != 0 ? h : 1;
}

Reader_Error check_header_start(std::span<const u8> header, u32 *total_size, std::string *damage) {
    *total_size = 0;
    // 1. the fixed fields
    if (header.size() < MIN_IMAGE_SIZE) return Reader_Error::Short_Read;
    // 2. the magic
    if (std::memcmp(header.data(), MAGIC, sizeof MAGIC) != 0) return Reader_Error::Invalid_Header;
    // 3. the check value, which a header written before it does not have: a moved slot or a
    // changed size is refused here, before anything it points at is looked at
    if (const u32 check = read_u32_at(header, offsetof(File_Header, check)); check != 0) {
        if (header.size() < HEADER_SIZE) return Reader_Error::Short_Read;
        if (header_check(header) != check) {
            *damage = damage_text("header", "does not match its check value");
            return Reader_Error::Damaged_Header;
        }
    }
    *total_size = read_u32_at(header, offsetof(File_Header, total_size));
    return Reader_Error::None;
}

Reader_Error reader_init_from_bytes(Reader *reader, std::span<const u8> data, kio::Context *stop) {
    *reader = Reader{};
    // 1-3. the fixed fields, the magic, the header's check value
    u32 total_size = 0;
    if (Reader_Error e = check_header_start(data, &total_size, &reader->damage); e != Reader_Error::None) return e;
    // 4. the whole image (the fixed fields are read before the cut: total_size may be tiny)
    const u32 header_size = read_u32_at(data, offsetof(File_Header, header_size));
    const u32 hash = read_u32_at(data, offsetof(File_Header, hash));
    const u32 version = read_u32_at(data, offsetof(File_Header, version));
    if (data.size() < total_size) return Reader_Error::Short_Read;
    data = data.first(total_size);
    // 5. the hash of everything after the header
    if (hash != 0) {
        std::span<const u8> body = header_size < total_size ? data.subspan(header_size) : std::span<const u8>{};
        u32 body_hash = 0;
        if (!hash_unless_stopped(body, stop, &body_hash)) return Reader_Error::Stopped;
        if (body_hash != hash) return Reader_Error::Hash_Corruption;
    }
    // 6. the version
    if (version != FORMAT_VERSION && version != FORMAT_VERSION_OLDER)
        return __builtin_bswap32(version) < __builtin_bswap32(FORMAT_VERSION) ? Reader_Error::Old_Format
                                                                              : Reader_Error::Newer_Format;
    // 7. the header copy: what the header holds, the rest zero
    File_Header h;
    const usize copied = std::min<usize>({header_size, sizeof(File_Header), data.size()});
    std::memcpy(&h, data.data(), copied);
    // 8. the slots the hash does not cover
    Taken_Range taken;
    taken.header_end = copied;
    std::string damage;
    if (!check_record_sections(data, h, &taken, &damage) || !check_pool_slots(data, h, taken, &damage)) {
        reader->damage = std::move(damage);
        return Reader_Error::Damaged_Header;
    }
    reader->data = data;
    reader->header = h;
    reader->stop = stop;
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
