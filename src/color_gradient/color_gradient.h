// color_gradient: colour gradients. A gradient maps a position in [0, 1] to an RGBA colour
// through a list of keys (colour and position) and the colour space in which neighbouring
// keys are blended (sRGB, RGB, HSV, Constant, OKLab). The "Color: Gradient" node holds one;
// the simulation set-up samples it into a table of colours, using its hash to tell when the
// table is stale; the node stores it as a tagged serialised object in its data; gradient files
// (".fumocg") and the configuration's saved gradients hold it as the base64 text of a compact
// record (to_string / from_string).
//
// The key array need not be in position order (readers keep the stored order): evaluation
// works on a copy sorted by position, which callers that evaluate many positions make once
// with get_keys_sorted and pass in.
//
// No init or fini and no state. A gradient is used by one thread at a time; the read-only
// procedures may run on any thread.
#pragma once

#include "core/core.h"
#include "kse/kse.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace color_gradient {

using core::f64;
using core::u16;
using core::u64;
using core::u8;
using core::usize;

// Stored as one byte, by name in serialised objects.
enum class Color_Space : u8 { sRGB = 0, RGB = 1, HSV = 2, Constant = 3, OKLab = 4 };
inline constexpr usize COLOR_SPACE_COUNT = 5;
inline constexpr std::string_view color_space_names[] = {"sRGB", "RGB", "HSV", "Constant", "OKLab"};
static_assert(std::size(color_space_names) == COLOR_SPACE_COUNT, "one name per colour space");
// The enumerator names, for the runtime type information of parameters.
constexpr std::span<const std::string_view> enumerator_names(Color_Space) { return color_space_names; }

// Red, green, blue, alpha; nominally in [0, 1].
using Color = std::array<f64, 4>;

struct Key {
    Color color = {};
    f64 position = 0;  // nominally in [0, 1]
};

struct Color_Gradient {
    Color_Space color_space = Color_Space::sRGB;
    std::vector<Key> keys;  // in no particular order
};

// --- evaluation ---

// The colour at position x. `sorted_keys`: the gradient's keys already sorted by position
// (get_keys_sorted); without it a sorted copy is made for this call. No keys: (x, x, x, 1).
// At or before the first key, and for an x that is not a number, the first key's colour; at
// or after the last key the last key's colour. Between keys the blend of the colour space; a
// colour space outside the enumeration gives (0, 0, 0, 0) there.
Color get_color_at(const Color_Gradient &gradient, f64 x, std::optional<std::span<const Key>> sorted_keys = {});
// Fills every element of `out` with the colour at evenly spaced positions from 0 to 1 (a
// single element: at 0).
void sample_to_array(const Color_Gradient &gradient, std::span<Color> out);

// --- keys ---

// Ascending orders of keys, by position, by luminance (0.2126 r + 0.7152 g + 0.0722 b), by
// HSV hue in [0, 1) and by HSV saturation (max - min) / max of the stored red, green, blue
// (hue and saturation 0 for grey keys). Quantities that are not numbers sort after all others.
bool key_less_by_position(const Key &a, const Key &b);
bool key_less_by_luminance(const Key &a, const Key &b);
bool key_less_by_hue(const Key &a, const Key &b);
bool key_less_by_saturation(const Key &a, const Key &b);
// A copy of the keys sorted by one of the orders (keys that compare equal keep their order).
// The gradient editor's sort commands use the last three.
std::vector<Key> get_keys_sorted(const Color_Gradient &gradient);
std::vector<Key> get_keys_sorted_by_luminance(const Color_Gradient &gradient);
std::vector<Key> get_keys_sorted_by_hue(const Color_Gradient &gradient);
std::vector<Key> get_keys_sorted_by_saturation(const Color_Gradient &gradient);
// The positions, or the colours, of all keys in array order.
std::vector<f64> get_positions(const Color_Gradient &gradient);
std::vector<Color> get_colors(const Color_Gradient &gradient);
// Resize the key array to the number of values given (keys added at the end are all zero) and
// set each key's position, or colour, in order.
void set_positions(Color_Gradient *gradient, std::span<const f64> positions);
void set_colors(Color_Gradient *gradient, std::span<const Color> colors);
// Frees the key array.
void delete_color_gradient(Color_Gradient *gradient);

// 64-bit FNV-1 (multiply by the prime, then XOR) over the colour-space byte and then each key
// as 40 bytes (red, green, blue, alpha, position as little-endian f64), in array order. The
// simulation set-up resamples a gradient's cached colours when this changes.
u64 hash_color_gradient(const Color_Gradient &gradient);

// --- the serialised object ---

// Writes the gradient as an Object: "color_space" (the enumerator's name), "keys" (an Array
// of Objects "position" Float, "color" Float4, in array order), closed by End.
void write_color_gradient(kse::Writer *writer, const Color_Gradient &gradient);
// Reads the Object value `object` (just read) into the gradient, replacing its keys. The
// colour space comes by name ("sRGB" ...), the keys from the "keys" Array; a key object may
// name its colour "value" instead of "color"; missing fields stay 0, unknown names are
// skipped. A colour-space name that names no enumerator, a "keys" value that is not an Array,
// an element that is not an Object, a field of the wrong kind or a damaged document abandons
// the rest: what was read stays, the result is false, and the reader stands somewhere inside
// the object (the caller skips back to its own level). True when read to the object's End.
[[nodiscard]] bool load_color_gradient(kse::Reader *reader, const kse::Object &object, Color_Gradient *gradient);

// --- the compact record and its text ---
//
// The record, little-endian: byte 0 the colour space, byte 1 zero (not read), bytes 2-3 the
// key count N, then per key in array order five IEEE binary16 values at 4 + 10 k: position,
// red, green, blue, alpha. Each f64 is narrowed to f32 (to nearest, ties to even) and then to
// binary16 (to nearest, ties away from zero; beyond the range an infinity, NaN stays NaN).
// The text is the record in standard base64 ("=" padding, no line breaks).

inline constexpr usize COMPACT_MAX_KEYS = 1024;  // the most a record is written with
inline constexpr usize COMPACT_HEADER_SIZE = 4;
inline constexpr usize COMPACT_KEY_SIZE = 10;

enum class Error : u8 {
    None = 0,
    Invalid_Base64,       // the text is not standard padded base64
    Record_Too_Short,     // fewer than the 4 bytes of the record's head
    Unknown_Color_Space,  // byte 0 names no colour space
};
inline constexpr int ERROR_COUNT = 4;
std::string_view error_message(Error error);

// The record of the gradient. A gradient of more than COMPACT_MAX_KEYS keys keeps its first
// COMPACT_MAX_KEYS (a warning is logged); a colour space outside the enumeration is written
// as sRGB, as in the serialised object.
std::vector<u8> encode_compact_record(const Color_Gradient &gradient);
// Replaces the gradient's colour space and keys by the record's, keys in record order. A
// record shorter than its count promises gives the whole keys that are present. On an error
// the gradient is left as it was.
[[nodiscard]] Error decode_compact_record(Color_Gradient *gradient, std::span<const u8> record);

// The gradient text: base64 of encode_compact_record.
std::string to_string(const Color_Gradient &gradient);
// Decodes a gradient text into the gradient, as decode_compact_record; text that is not valid
// base64 (empty text decodes to a record too short) leaves the gradient as it was.
[[nodiscard]] Error from_string(Color_Gradient *gradient, std::string_view text);

// binary16 conversions of the record: f64 -> f32 -> binary16 as above; back exactly.
u16 f64_to_half(f64 value);
f64 half_to_f64(u16 half);

}  // namespace color_gradient
