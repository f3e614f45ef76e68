// Stored forms of key arrays: raw 72-byte key records (node metadata) and the tagged
// serialisation (curve files, the oscillator's waveform).
#include "curve/curve_internal.h"

#include <bit>
#include <cstring>
#include <variant>

namespace curve {

// Converts key arrays to and from bytes in two independent ways. The raw path copies each key
// field by field to fixed offsets in a 72-byte record, and reading reverses this while forcing
// enumeration values into range. The tagged path writes nested Array and Object values closed by
// End tags, and its loader matches fields by name, using the reader's nesting level to stay in
// step. Both key array loaders empty the target first and append in stored order, so sorting and
// automatic tangents are left to the caller. The raw path copies memory unchanged, which is why it
// needs a little-endian host.
static_assert(std::endian::native == std::endian::little, "raw key records are copied as little-endian memory");

namespace {

// Record layout: left tangent at 0, right tangent at 24, handle type at 48, value at 56,
// position at 64. Each 32-bit field is followed by 4 zero bytes.
constexpr usize tangent_offsets[2] = {0, 24};
constexpr usize handle_type_offset = 48;
constexpr usize value_offset = 56;
constexpr usize position_offset = 64;

// Writes 8 bytes, not 4. Clearing the upper half makes the record depend on the key's fields alone
// and not on what the buffer held before, which matters because key hashes are taken over these
// records.
void put_u32(u8 *out, u32 v) {
    std::memcpy(out, &v, 4);
    std::memset(out + 4, 0, 4);
}
void put_f64(u8 *out, f64 v) { std::memcpy(out, &v, 8); }
// Uses memcpy because a record may start at any address in the caller's bytes, while reading
// through a cast pointer would need an aligned one.
u32 get_u32(const u8 *in) {
    u32 v;
    std::memcpy(&v, in, 4);
    return v;
}
f64 get_f64(const u8 *in) {
    f64 v;
    std::memcpy(&v, in, 8);
    return v;
}

// The range test comes before the cast: 2 stays Linear, while 7 becomes Constant. It relies on
// Constant remaining the highest enumerator.
Tangent_Mode checked_mode(u32 raw) {
    // Any mode outside the enumeration evaluates like Constant; keep the enumeration closed.
    return raw <= u32(Tangent_Mode::Constant) ? Tangent_Mode(raw) : Tangent_Mode::Constant;
}

// Works like checked_mode: 3 stays Auto_Vectored, while 4 and above become Free. Auto_Vectored
// must remain the highest enumerator.
Tangent_Handle_Type checked_handle_type(u32 raw) {
    // Any other value is left alone by the automatic tangents, as a Free key is.
    return raw <= u32(Tangent_Handle_Type::Auto_Vectored) ? Tangent_Handle_Type(raw) : Tangent_Handle_Type::Free;
}

}  // namespace

// Fills all 72 bytes at `out`, which the caller must provide. Enumeration values are written
// unchecked, since range correction happens on reading. A change of layout here needs the same
// change in serialize_slice_to_keys, and it also alters key hashes and the meaning of records
// already stored.
void encode_raw_key(const Key &key, u8 *out) {
    for (usize side = 0; side < 2; side++) {
        const Tangent &t = key.tangents[side];
        u8 *p = out + tangent_offsets[side];
        put_u32(p, u32(t.mode));
        put_f64(p + 8, t.delta_time);
        put_f64(p + 16, t.delta_value);
    }
    put_u32(out + handle_type_offset, u32(key.handle_type));
    put_f64(out + value_offset, key.value);
    put_f64(out + position_offset, key.position);
}

// Sizes the buffer once and lets encode_raw_key fill each slot in place: three keys give 216
// bytes, with records at 0, 72 and 144. Every element must be non-null, as it is dereferenced.
std::vector<u8> serialize_keys_to_slice(const Key_Array &keys) {
    std::vector<u8> bytes(keys.size() * raw_key_record_size);
    for (usize i = 0; i < keys.size(); i++) encode_raw_key(*keys[i], bytes.data() + i * raw_key_record_size);
    return bytes;
}

// Appends directly instead of calling add_key_to_array, which would sort the array and recompute
// automatic tangents; the stored order and tangents therefore survive.
usize serialize_slice_to_keys(std::span<const u8> bytes, Key_Array *keys) {
    CORE_ASSERT(keys != nullptr, "serialize_slice_to_keys needs a key array");
    clear_keys_array(keys);
    // Integer division drops a partial record: 150 bytes hold two records, and the last 6 bytes
    // are not read.
    const usize count = bytes.size() / raw_key_record_size;
    keys->reserve(count);
    for (usize i = 0; i < count; i++) {
        const u8 *in = bytes.data() + i * raw_key_record_size;
        auto key = std::make_unique<Key>();
        for (usize side = 0; side < 2; side++) {
            const u8 *p = in + tangent_offsets[side];
            key->tangents[side].mode = checked_mode(get_u32(p));
            key->tangents[side].delta_time = get_f64(p + 8);
            key->tangents[side].delta_value = get_f64(p + 16);
        }
        key->handle_type = checked_handle_type(get_u32(in + handle_type_offset));
        key->value = get_f64(in + value_offset);
        key->position = get_f64(in + position_offset);
        keys->push_back(std::move(key));
    }
    return count;
}

// --- Tagged serialisation ---

namespace {

constexpr u8 tag_array = u8(kse::Value_Tag::Array);
constexpr u8 tag_object = u8(kse::Value_Tag::Object);
constexpr u8 tag_end = u8(kse::Value_Tag::End);

// Emits a bare tag byte. No element count is stored, so every Array or Object tag needs its own
// End.
void write_tag(kse::Writer *writer, u8 tag) { kse::write_raw_bytes(writer, std::span<const u8>(&tag, 1)); }

void write_float_field(kse::Writer *writer, std::string_view name, f64 value) {
    kse::write_tag_and_string(writer, name);
    kse::write(writer, kse::Value(value));
}

const kse::Enum_Type tangent_mode_type{tangent_mode_names, {}};
const kse::Enum_Type handle_type_type{handle_type_names, {}};

// Before reading the next key of an object at `level`: drop the rest of a nested value that was
// not wanted. False when the document is damaged (an Error, or a value that closed the object
// early).
bool settle_at(kse::Reader *reader, i64 level) {
    // A level below the wanted one means the container has already closed. Skipping forward cannot
    // undo that, so it is refused before skip_to_level is called.
    if (reader->level < level) return false;
    return kse::skip_to_level(reader, level);
}

// Accepts only the f64 alternative, without converting other numeric kinds, and leaves *out
// untouched on a mismatch.
bool read_float(const kse::Value &value, f64 *out) {
    const f64 *f = std::get_if<f64>(&value);
    if (f == nullptr) return false;
    *out = *f;
    return true;
}

}  // namespace

void write_tangent(kse::Writer *writer, const Tangent &tangent) {
    write_tag(writer, tag_object);
    std::string_view mode = usize(tangent.mode) < std::size(tangent_mode_names) ? tangent_mode_names[usize(tangent.mode)]
                                                                                : std::string_view("Constant");
    // A mode outside the enumeration evaluates as Constant; store it as that.
    kse::write_tag_and_string(writer, "mode");
    // The enumerator name is the field's value, written in the same string form as the field name
    // before it.
    kse::write_tag_and_string(writer, mode);
    write_float_field(writer, "delta_time", tangent.delta_time);
    write_float_field(writer, "delta_value", tangent.delta_value);
    write_tag(writer, tag_end);
}

void write_curve_keys(kse::Writer *writer, const Key_Array &keys) {
    write_tag(writer, tag_array);
    for (const auto &key : keys) {
        write_tag(writer, tag_object);
        write_float_field(writer, "value", key->value);
        write_float_field(writer, "position", key->position);
        // A handle type outside the enumeration is left alone like a Free one; store it as that.
        const usize type = usize(key->handle_type);
        kse::write_tag_and_string(writer, "handle_type");
        kse::write_tag_and_string(writer, type < std::size(handle_type_names) ? handle_type_names[type] : "Free");
        // The name goes first, then write_tangent supplies the whole nested Object as the value,
        // including its End.
        kse::write_tag_and_string(writer, "tangent_left");
        write_tangent(writer, key->tangents[tangent_left]);
        kse::write_tag_and_string(writer, "tangent_right");
        write_tangent(writer, key->tangents[tangent_right]);
        write_tag(writer, tag_end);
    }
    write_tag(writer, tag_end);
}

// Reads name and value pairs until the object's End. Settling at object.level before each name
// skips the contents of an unknown field that held a nested value. Fields are stored as they are
// met, so a repeated field overwrites the earlier one, and after a failure *tangent may be partly
// changed.
bool load_tangent(kse::Reader *reader, const kse::Object &object, Tangent *tangent) {
    CORE_ASSERT(reader != nullptr && tangent != nullptr, "load_tangent needs a reader and a tangent");
    for (;;) {
        if (!settle_at(reader, object.level)) return false;
        const kse::Value name_value = kse::read(reader);
        if (std::holds_alternative<kse::End>(name_value)) return true;
        const std::string_view *name = std::get_if<std::string_view>(&name_value);
        if (name == nullptr) return false;
        const kse::Value value = kse::read(reader);
        // An End here would be a name without a value. Testing before the names are compared
        // catches this, and read errors, for unknown fields too.
        if (std::holds_alternative<kse::End>(value) || std::holds_alternative<kse::Error>(value)) return false;
        if (*name == "mode") {
            if (!kse::enum_from_name_any(tangent_mode_type, value, &tangent->mode)) return false;
        } else if (*name == "delta_time") {
            if (!read_float(value, &tangent->delta_time)) return false;
        } else if (*name == "delta_value") {
            if (!read_float(value, &tangent->delta_value)) return false;
        }
    }
}

// The outer loop takes the array's elements, the inner one a key's fields. A key joins the array
// only once its Object has closed, so an early return frees the half-read key and keeps the
// finished ones.
bool load_curve_keys(kse::Reader *reader, const kse::Array &array, Key_Array *keys) {
    CORE_ASSERT(reader != nullptr && keys != nullptr, "load_curve_keys needs a reader and a key array");
    clear_keys_array(keys);
    for (;;) {
        if (!settle_at(reader, array.level)) return false;
        const kse::Value element = kse::read(reader);
        if (std::holds_alternative<kse::End>(element)) return true;
        const kse::Object *object = std::get_if<kse::Object>(&element);
        if (object == nullptr) return false;

        auto key = std::make_unique<Key>();  // every field zero: Aligned, tangents Bezier 0 0
        for (;;) {
            if (!settle_at(reader, object->level)) return false;
            const kse::Value name_value = kse::read(reader);
            if (std::holds_alternative<kse::End>(name_value)) break;
            const std::string_view *name = std::get_if<std::string_view>(&name_value);
            if (name == nullptr) return false;
            const kse::Value value = kse::read(reader);
            if (std::holds_alternative<kse::End>(value) || std::holds_alternative<kse::Error>(value)) return false;
            if (*name == "value") {
                if (!read_float(value, &key->value)) return false;
            } else if (*name == "position") {
                if (!read_float(value, &key->position)) return false;
            } else if (*name == "handle_type") {
                if (!kse::enum_from_name_any(handle_type_type, value, &key->handle_type)) return false;
            } else if (*name == "tangent_left" || *name == "tangent_right") {
                const kse::Object *tangent = std::get_if<kse::Object>(&value);
                if (tangent == nullptr) return false;
                const usize side = *name == "tangent_left" ? tangent_left : tangent_right;
                // load_tangent reads through the tangent's End, so the inner loop resumes with the
                // key's next field name.
                if (!load_tangent(reader, *tangent, &key->tangents[side])) return false;
            }
        }
        keys->push_back(std::move(key));
    }
}

}  // namespace curve
