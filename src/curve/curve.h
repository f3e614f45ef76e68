// curve: keyframe curves. A curve is an array of keys, each a (position, value) point with a
// left and a right tangent; the same key type serves automation lanes (positions in seconds,
// values normalised), the named curves of nodes (positions in [0, 1]) and the oscillator's
// custom waveform.
//
// This package keeps key arrays in position order, computes automatic tangents, evaluates a
// curve at a position (loop modes, exact Bezier segments), fills arrays from presets, samples
// a curve into the fixed table the simulator reads (with a hash that tells when to resample),
// and stores key arrays in three forms: the tagged serialisation (curve files, the oscillator),
// raw 72-byte key records (node metadata) and the older positions-and-values form.
//
// No init or fini. Procedures keep no state of their own; a key array is used by one thread at
// a time (in practice the main thread), and read-only procedures may run on any thread.
#pragma once

#include "core/core.h"
#include "kse/kse.h"

#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace curve {

using core::f32;
using core::f64;
using core::i64;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

// How the segment that starts at a key is interpolated; only the right tangent's mode is read.
enum class Tangent_Mode : u32 { Bezier = 0, Smooth = 1, Linear = 2, Constant = 3 };
// How a key's tangents are maintained. The two automatic types are recomputed by
// update_auto_tangents; Aligned and Free keys keep what they are given.
enum class Tangent_Handle_Type : u32 { Aligned = 0, Free = 1, Auto_Clamped = 2, Auto_Vectored = 3 };
// What a curve does beyond its last key. Stored by the owner of a key array, not by the keys.
enum class Key_Loop_Mode : u8 { None = 0, Loop = 1, Ping_Pong = 2 };

enum class Curve_Preset : u8 {
    All_on = 0,
    All_off = 1,
    All_halfway = 2,
    Ramp_up = 3,
    Ramp_up_smooth = 4,
    Ramp_down = 5,
    Ramp_down_smooth = 6,
    Ramp_up_down = 7,
    Ramp_up_down_smooth = 8,
    Ramp_down_up = 9,
    Ramp_down_up_smooth = 10,
    Ramp_up_short_left = 11,
    Ramp_down_short_left = 12,
    Ramp_up_short_right = 13,
    Ramp_down_short_right = 14,
    Ramp_up_short_middle = 15,
    Ramp_down_short_middle = 16,
    Ramp_slow_rising = 17,
    Ramp_fast_rising = 18,
};
inline constexpr usize curve_preset_count = 19;

// One handle of a key: offsets from the key along the position and value axes.
struct Tangent {
    Tangent_Mode mode = Tangent_Mode::Bezier;
    f64 delta_time = 0;
    f64 delta_value = 0;
};

inline constexpr usize tangent_left = 0;   // the incoming handle, normally delta_time < 0
inline constexpr usize tangent_right = 1;  // the outgoing handle; its mode rules the segment

struct Key {
    Tangent tangents[2] = {};
    Tangent_Handle_Type handle_type = Tangent_Handle_Type::Aligned;
    f64 value = 0;
    f64 position = 0;
};

// A curve: separately allocated keys owned by the array. A key's address is its identity (the
// editors' selections hold addresses), so keys are never copied to move them. Every procedure
// here that inserts a key leaves the array sorted by position; readers append in file order.
using Key_Array = std::vector<std::unique_ptr<Key>>;

// --- Key arrays ---

// Allocates a key at (position, value), inserts it, sorts the array and recomputes automatic
// tangents; returns the new key. `constant` makes both tangent modes Constant (boolean and
// enumeration lanes step from key to key); otherwise the modes come from the last key at or
// before `position`, exchanged. A position or value that is not finite is refused: nothing is
// added and the result is nullptr.
Key *add_key_to_array(Key_Array *keys, f64 position, f64 value, bool constant);
// Removes and frees the first element that is `key`, keeping the order of the others. False
// when the array does not hold it.
bool remove_key_from_array(Key_Array *keys, const Key *key);
// Frees every key; the array's storage stays allocated.
void clear_keys_array(Key_Array *keys);
// Frees every key and the array's storage.
void delete_keys_array(Key_Array *keys);
// Recomputes the tangents of every Auto_Clamped and Auto_Vectored key (modes stay as they are).
// Nothing happens below two keys.
void update_auto_tangents(Key_Array *keys);

// --- Evaluation ---

// The value of the segment keys[index] -> keys[index + 1] at fraction u of its position span.
// `index` must be below size() - 1.
f64 interpolate_segment(const Key_Array &keys, usize index, f64 u);
// The value of the curve at position t. Before the first key, and with a single key, it is the
// first key's value; `loop_mode` folds positions beyond the last key. A position within
// `tolerance` before a key takes that key's value (automation passes 0). An empty array
// yields 0.
f64 evaluate(const Key_Array &keys, f64 t, Key_Loop_Mode loop_mode, f64 tolerance);

// --- Presets ---

// Replaces the array's content by the preset's keys; a value outside the enumeration leaves
// the array empty.
void apply_preset(Key_Array *keys, Curve_Preset preset);

// --- Sampled tables (the simulator's curve rows) ---

inline constexpr usize curve_sample_count = 256;

// 64-bit FNV-1a over the keys' raw 72-byte records in array order; an empty array hashes to
// the offset basis. Any change of any key field changes it.
u64 hash_keys(const Key_Array &keys);
// The sampled value at x in [0, 1]: 0 with no keys, the end values at or beyond the end keys,
// else the segment containing x.
f64 sample_keys_at(const Key_Array &keys, f64 x);
// Fills values[j] with the curve at j / 255 unless *values_hash already equals the keys' hash;
// updates *values_hash. True when the values were recomputed.
bool refresh_samples(const Key_Array &keys, u64 *values_hash, std::span<f32, curve_sample_count> values);

// --- Tagged serialisation (curve files, the oscillator's waveform) ---

// Writes the keys as an Array of key Objects ("value", "position", "handle_type",
// "tangent_left", "tangent_right"; enumerations by enumerator name), closed by End.
void write_curve_keys(kse::Writer *writer, const Key_Array &keys);
// Writes one tangent Object ("mode", "delta_time", "delta_value").
void write_tangent(kse::Writer *writer, const Tangent &tangent);
// Replaces the keys by the key Objects of the Array value `array` that the caller has just
// read, in file order (neither sorted nor given automatic tangents). A missing field stays zero
// (position 0, value 0, Aligned, tangents Bezier 0 0); unknown fields are skipped. A field of
// the wrong kind, an unknown enumerator name, an element that is not an Object or a damaged
// document stops the reading: the keys read before stay, the key being read is dropped, and
// the result is false (the reader then stands somewhere inside the array). True when the
// array was read to its End.
[[nodiscard]] bool load_curve_keys(kse::Reader *reader, const kse::Array &array, Key_Array *keys);
// Reads the tangent Object value `object` that the caller has just read, to its End. Fields
// missing stay as *tangent holds them. False as for load_curve_keys.
[[nodiscard]] bool load_tangent(kse::Reader *reader, const kse::Object &object, Tangent *tangent);

// --- Raw key records (node metadata) ---

inline constexpr usize raw_key_record_size = 72;

// The keys as consecutive 72-byte little-endian records in array order.
std::vector<u8> serialize_keys_to_slice(const Key_Array &keys);
// Replaces the keys by one key per whole record of `bytes`, in record order (not sorted); a
// trailing partial record is ignored. A mode or handle type outside its enumeration is read as
// Constant (which evaluates the same) or Free. Returns the number of keys read.
usize serialize_slice_to_keys(std::span<const u8> bytes, Key_Array *keys);

// --- Older stored form (positions and values) ---

// Replaces the keys by the older form's curve: n = the smaller of the f64 counts of the two
// byte arrays, each key added with add_key_to_array; an interpolation of 0, 1 or 2 (Constant,
// Linear, Cosine) sets both tangent modes of every key to Constant, Linear or Smooth, any other
// value keeps the modes add_key_to_array gives. Pairs with a value that is not finite are
// skipped with a warning. Returns the number of keys added.
usize load_old_keys(std::span<const u8> positions, std::span<const u8> values, i64 interpolation,
                    Key_Array *keys);

}  // namespace curve
