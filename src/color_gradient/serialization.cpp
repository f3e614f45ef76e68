// The gradient as a tagged serialised object (the gradient node's data) and as the compact
// record with its base64 text (gradient files, saved gradients).
#include "color_gradient/color_gradient.h"

#include "core/log.h"

#include <sodium.h>

#include <bit>
#include <cmath>
#include <limits>
#include <variant>

namespace color_gradient {

namespace {

void write_tag(kse::Writer *w, kse::Value_Tag tag) {
    const u8 byte = static_cast<u8>(tag);
    kse::write_raw_bytes(w, std::span<const u8>(&byte, 1));
}

// Reads one key Object (just opened, its level `level`) to its End.
bool read_key(kse::Reader *r, core::i64 level, Key *key) {
    for (;;) {
        if (!kse::skip_to_level(r, level)) return false;
        const kse::Value name = kse::read(r);
        if (std::holds_alternative<kse::End>(name)) return true;
        const auto *text = std::get_if<std::string_view>(&name);
        if (!text) return false;
        const kse::Value value = kse::read(r);
        // Either name sets the colour, though write_color_gradient writes only "color". A repeated
        // name overwrites, and an absent one leaves the field as Key has it.
        if (*text == "color" || *text == "value") {
            const auto *c = std::get_if<kse::Float4>(&value);
            if (!c) return false;
            key->color = *c;
        } else if (*text == "position") {
            const auto *p = std::get_if<f64>(&value);
            if (!p) return false;
            key->position = *p;
        } else if (std::holds_alternative<kse::Error>(value)) {
            // The known names catch an Error through their type test; a value under an unknown
            // name has to be tested here.
            return false;
        }
        // Other names are skipped; a nested value is dropped by the next skip_to_level.
    }
}

// Starts after the Array's opening was read and consumes its End. Keys are appended in stored
// order, without sorting.
bool read_keys(kse::Reader *r, const kse::Array &array, Color_Gradient *gradient) {
    for (;;) {
        if (!kse::skip_to_level(r, array.level)) return false;
        const kse::Value element = kse::read(r);
        if (std::holds_alternative<kse::End>(element)) return true;
        const auto *object = std::get_if<kse::Object>(&element);
        if (!object) return false;
        Key key;
        if (!read_key(r, object->level, &key)) return false;
        gradient->keys.push_back(key);
    }
}

}  // namespace

// A gradient of one key comes out as Object, "color_space", its name, "keys", Array, Object,
// "position", number, "color", four components, End, End, End. The loader goes by name, so pairs
// may change places, but a value must directly follow its name.
void write_color_gradient(kse::Writer *w, const Color_Gradient &gradient) {
    write_tag(w, kse::Value_Tag::Object);
    kse::write(w, std::string_view("color_space"));
    const auto space = static_cast<usize>(gradient.color_space);
    // A colour space outside the enumeration has no name; it is stored as the default.
    kse::write(w, space < COLOR_SPACE_COUNT ? color_space_names[space] : color_space_names[0]);
    kse::write(w, std::string_view("keys"));
    write_tag(w, kse::Value_Tag::Array);
    for (const Key &k : gradient.keys) {
        write_tag(w, kse::Value_Tag::Object);
        kse::write(w, std::string_view("position"));
        kse::write(w, k.position);
        kse::write(w, std::string_view("color"));
        kse::write(w, kse::Float4(k.color));
        write_tag(w, kse::Value_Tag::End);
    }
    // This End closes the keys array, the next one the gradient object.
    write_tag(w, kse::Value_Tag::End);
    write_tag(w, kse::Value_Tag::End);
}

// The caller has read the opening of `object`; on true its End is consumed too. Fields are stored
// as they are met, so a false return can leave the gradient half filled, and without a
// "color_space" the former one stays.
bool load_color_gradient(kse::Reader *r, const kse::Object &object, Color_Gradient *gradient) {
    const kse::Enum_Type space_type{color_space_names, {}};
    gradient->keys.clear();
    for (;;) {
        if (!kse::skip_to_level(r, object.level)) return false;
        const kse::Value name = kse::read(r);
        if (std::holds_alternative<kse::End>(name)) return true;
        const auto *text = std::get_if<std::string_view>(&name);
        if (!text) return false;
        const kse::Value value = kse::read(r);
        if (*text == "color_space") {
            Color_Space space;
            if (!kse::enum_from_name_any(space_type, value, &space)) return false;
            gradient->color_space = space;
        } else if (*text == "keys") {
            const auto *array = std::get_if<kse::Array>(&value);
            if (!array || !read_keys(r, *array, gradient)) return false;
        } else if (std::holds_alternative<kse::Error>(value)) {
            return false;
        }
    }
}

// --- the compact record ---

namespace {

// Indexed by the value of Error, so the order must follow the enumeration; the assertion below
// checks only the number of entries.
constexpr std::string_view error_messages[] = {
    "no error",
    "the gradient text is not valid base64",
    "the gradient record is shorter than its 4-byte head",
    "the gradient record names no known colour space",
};
static_assert(std::size(error_messages) == ERROR_COUNT, "one message per error");

// Rebuilds the float's 8-bit exponent and 23-bit mantissa in 5 and 10 bits. For 1.0 the stored
// exponent is 127, so e is 0 and the result is 15 << 10 = 0x3c00.
u16 f32_to_half(float value) {
    const auto bits = std::bit_cast<core::u32>(value);
    const auto sign = static_cast<u16>((bits >> 16) & 0x8000u);
    const core::u32 exponent = (bits >> 23) & 0xffu;
    const core::u32 mantissa = bits & 0x7fffffu;
    if (exponent == 0xff) {  // infinity, or NaN kept quiet
        // Without the 0x200 bit, a NaN whose set bits all lie in the 13 dropped ones would turn
        // into infinity.
        return static_cast<u16>(sign | 0x7c00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    }
    const int e = static_cast<int>(exponent) - 127;
    if (e > 15) return static_cast<u16>(sign | 0x7c00u);
    if (e >= -14) {
        // Normal: keep 10 mantissa bits, round the 13 dropped ones half away from zero. A carry
        // runs into the exponent, and past the largest finite value into infinity.
        core::u32 half = (static_cast<core::u32>(e + 15) << 10) | (mantissa >> 13);
        // 65520 shows the carry: 0x7bff with 0x1000 dropped becomes 0x7c00, infinity.
        if ((mantissa & 0x1fffu) >= 0x1000u) half++;
        return static_cast<u16>(sign | half);
    }
    // Subnormal (or zero): the value in units of 2^-24 is m * 2^(e + 1) with the implicit bit.
    const int shift = -e - 1;  // 14 and up
    // Less than half a unit is left here, so only the sign survives. Zero takes this way too, with
    // e = -127 and shift 126.
    if (shift > 24) return sign;
    const core::u32 m = mantissa | 0x800000u;
    core::u32 half = m >> shift;
    // 2^-15 gives shift 14 and 0x800000 >> 14 = 512 units. 2^-25 gives shift 24 and a remainder of
    // exactly half, which rounds up to 1. A carry from 1023 to 1024 lands on the smallest normal
    // value, 0x0400.
    if ((m & ((1u << shift) - 1)) >= (1u << (shift - 1))) half++;
    return static_cast<u16>(sign | half);
}

void put_u16(std::vector<u8> *out, usize at, u16 v) {
    (*out)[at] = static_cast<u8>(v & 0xff);
    (*out)[at + 1] = static_cast<u8>(v >> 8);
}

// Low byte first whatever the machine's byte order, as put_u16 stores it: 0x3c00 is the bytes 00
// 3c. Neither function checks `at`.
u16 get_u16(std::span<const u8> in, usize at) { return static_cast<u16>(in[at] | (in[at + 1] << 8)); }

}  // namespace

std::string_view error_message(Error error) {
    const auto i = static_cast<usize>(error);
    return i < std::size(error_messages) ? error_messages[i] : "unknown error";
}

u16 f64_to_half(f64 value) { return f32_to_half(static_cast<float>(value)); }

// Every finite half is exact in an f64, so only the way into a half rounds. For 0x3c00 the
// exponent is 15 and the result 1024 * 2^-10 = 1. Exponent 0 has no implicit bit, and a NaN loses
// its sign and payload.
f64 half_to_f64(u16 half) {
    const f64 sign = (half & 0x8000u) ? -1.0 : 1.0;
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    if (exponent == 0) return sign * std::ldexp(mantissa, -24);
    if (exponent == 31) return mantissa ? std::numeric_limits<f64>::quiet_NaN() : sign * HUGE_VAL;
    return sign * std::ldexp(1024 + mantissa, exponent - 25);
}

// Byte 0 is the colour space, byte 1 stays zero, bytes 2 and 3 are the key count. Each key is five
// halves: the position, then the four colour components.
std::vector<u8> encode_compact_record(const Color_Gradient &gradient) {
    usize n = gradient.keys.size();
    if (n > COMPACT_MAX_KEYS) {
        core::log_warning("colour gradient of %v keys: only the first %v are written", n, COMPACT_MAX_KEYS);
        // Capped before the buffer is sized, so the stored count, the size and the loop agree.
        n = COMPACT_MAX_KEYS;
    }
    std::vector<u8> out(COMPACT_HEADER_SIZE + COMPACT_KEY_SIZE * n, 0);
    const auto space = static_cast<usize>(gradient.color_space);
    out[0] = static_cast<u8>(space < COLOR_SPACE_COUNT ? space : 0);
    put_u16(&out, 2, static_cast<u16>(n));
    for (usize k = 0; k < n; k++) {
        const Key &key = gradient.keys[k];
        const usize at = COMPACT_HEADER_SIZE + COMPACT_KEY_SIZE * k;
        put_u16(&out, at, f64_to_half(key.position));
        for (usize c = 0; c < 4; c++) put_u16(&out, at + 2 + 2 * c, f64_to_half(key.color[c]));
    }
    return out;
}

// Both checks come before the first assignment, so an error leaves the gradient as it was.
Error decode_compact_record(Color_Gradient *gradient, std::span<const u8> record) {
    if (record.size() < COMPACT_HEADER_SIZE) return Error::Record_Too_Short;
    if (record[0] >= COLOR_SPACE_COUNT) return Error::Unknown_Color_Space;
    // Only the whole keys that are present, whatever the count says.
    const usize n = std::min<usize>(get_u16(record, 2), (record.size() - COMPACT_HEADER_SIZE) / COMPACT_KEY_SIZE);
    gradient->color_space = static_cast<Color_Space>(record[0]);
    gradient->keys.clear();
    // The bytes present bound n: a count of 3 with room for two whole keys reserves and reads two.
    gradient->keys.reserve(n);
    for (usize k = 0; k < n; k++) {
        const usize at = COMPACT_HEADER_SIZE + COMPACT_KEY_SIZE * k;
        Key key;
        key.position = half_to_f64(get_u16(record, at));
        for (usize c = 0; c < 4; c++) key.color[c] = half_to_f64(get_u16(record, at + 2 + 2 * c));
        gradient->keys.push_back(key);
    }
    return Error::None;
}

std::string to_string(const Color_Gradient &gradient) {
    const std::vector<u8> record = encode_compact_record(gradient);
    constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
    // The length includes the NUL that sodium_bin2base64 writes: a 14-byte record makes 20
    // characters and needs 21.
    std::string text(sodium_base64_ENCODED_LEN(record.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), record.data(), record.size(), variant);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

Error from_string(Color_Gradient *gradient, std::string_view text) {
    // Four characters hold at most three bytes, and the extra 3 cover a length that is no multiple
    // of four. `size` receives the number really decoded, and only those bytes are passed on.
    std::vector<u8> record(text.size() / 4 * 3 + 3);
    usize size = 0;
    // No characters are ignored and no end pointer is taken, so anything but exact padded
    // base64 of the whole text fails.
    if (sodium_base642bin(record.data(), record.size(), text.data(), text.size(), nullptr, &size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return Error::Invalid_Base64;
    return decode_compact_record(gradient, std::span<const u8>(record.data(), size));
}

}  // namespace color_gradient
