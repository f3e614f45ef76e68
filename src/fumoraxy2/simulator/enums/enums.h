// fumoraxy_simulator enums: the settings enumerations of the simulator and the shader constants
// that mirror them.
//
// Every choice that a node parameter offers and a pass acts on is one enumeration here (modes,
// shape and emitter types, particle options, masking sources, rendering styles, capture layers),
// with a name table per enumeration: value -> name, name -> value, the count, the storage width.
// Values are written into uniforms and GPU records as their integers. The shaders see the same
// numbers under upper-case names in "shaders/Common/enums.glinc", which the build generates
// from the same list (types_enums.def), together with a few numberings of the shaders' own;
// namespace `glsl` gives C++ code those constants under the same names.
//
// No init or fini: everything is constant data. Safe from any thread.
#pragma once

#include "core/core.h"

#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace fumoraxy_simulator {

// --- the enumerations ---

#define FUMO_ENUM(name, storage) enum class name : core::storage {
#define FUMO_VALUE(name, number) name = number,
#define FUMO_ENUM_END(name) };
#include "fumoraxy2/simulator/enums/types_enums.def"

// Names every enumeration above, in declaration order.
enum class Enum_Id : core::u16 {
#define FUMO_ENUM(name, storage) name,
#include "fumoraxy2/simulator/enums/types_enums.def"
    Count
};

// --- name tables ---

struct Enum_Value {
    std::string_view name;  // letter for letter as declared
    core::i64 value = 0;
};

struct Enum_Info {
    std::string_view name;
    core::u32 size = 0;  // bytes of storage
    bool is_signed = false;
    std::span<const Enum_Value> values;  // in declaration order
};

// Specialised for every enumeration of this package; nothing else has traits.
template <class E>
struct Enum_Traits;

#define FUMO_ENUM(name, storage)                                            \
    template <>                                                             \
    struct Enum_Traits<name> {                                              \
        static constexpr std::string_view type_name = #name;                \
        static constexpr Enum_Id id = Enum_Id::name;                        \
        static constexpr Enum_Value values[] = {
#define FUMO_VALUE(name, number) {#name, number},
#define FUMO_ENUM_END(name) }; };
#include "fumoraxy2/simulator/enums/types_enums.def"

template <class E>
concept Settings_Enum = std::is_enum_v<E> && requires { Enum_Traits<E>::values; };

// Every enumeration, indexed by Enum_Id.
inline constexpr Enum_Info enum_infos[] = {
#define FUMO_ENUM(name, storage)                                                                \
    {#name, sizeof(core::storage), std::is_signed_v<core::storage>,                             \
     std::span<const Enum_Value>(Enum_Traits<name>::values)},
#include "fumoraxy2/simulator/enums/types_enums.def"
};
static_assert(std::size(enum_infos) == core::usize(Enum_Id::Count), "one row per enumeration");

template <Settings_Enum E>
constexpr const Enum_Info &enum_info() {
    return enum_infos[core::usize(Enum_Traits<E>::id)];
}

// Number of values of E.
template <Settings_Enum E>
constexpr core::usize enum_count() {
    return std::size(Enum_Traits<E>::values);
}

// The row of `value` in `info`, or null when it is not one of its values.
constexpr const Enum_Value *find_enum_value(const Enum_Info &info, core::i64 value) {
    // Values are their positions in every table today; the scan keeps any later gap correct.
    if (value >= 0 && core::u64(value) < info.values.size() && info.values[core::usize(value)].value == value)
        return &info.values[core::usize(value)];
    for (const Enum_Value &v : info.values)
        if (v.value == value) return &v;
    return nullptr;
}

// The row named `name` (exact, case-sensitive), or null.
constexpr const Enum_Value *find_enum_value(const Enum_Info &info, std::string_view name) {
    for (const Enum_Value &v : info.values)
        if (v.name == name) return &v;
    return nullptr;
}

// The value's name; empty when `value` holds a number that is not one of E's values.
template <Settings_Enum E>
constexpr std::string_view enum_name(E value) {
    const Enum_Value *row = find_enum_value(enum_info<E>(), core::i64(value));
    return row ? row->name : std::string_view{};
}

// The value named `name`, exactly as declared. False (and *out untouched) for any other text.
template <Settings_Enum E>
[[nodiscard]] constexpr bool enum_from_name(std::string_view name, E *out) {
    const Enum_Value *row = find_enum_value(enum_info<E>(), name);
    if (!row) return false;
    *out = E(row->value);
    return true;
}

// The value whose number is `number` (as read from a file or a record). False (and *out
// untouched) when no value of E has that number.
template <Settings_Enum E>
[[nodiscard]] constexpr bool enum_from_number(core::i64 number, E *out) {
    if (!find_enum_value(enum_info<E>(), number)) return false;
    *out = E(number);
    return true;
}

// The enumeration named `name`, or null.
const Enum_Info *find_enum(std::string_view name);

// "%v" text of a value: its name, or "<Type>(<number>)" for a number that is no value of E.
void append_enum_text(std::string &out, const Enum_Info &info, core::i64 value);

template <Settings_Enum E>
void format_value(std::string &out, const E &value) {
    append_enum_text(out, enum_info<E>(), core::i64(value));
}

// --- shader constants ---

// The constants of "shaders/Common/enums.glinc", for C++ code that fills uniforms and records.
namespace glsl {
#define FUMO_GLSL_MIRROR(glsl_name, E, V, offset) \
    inline constexpr core::i32 glsl_name = (offset) + core::i32(E::V);
#define FUMO_GLSL_CONST(glsl_name, number) inline constexpr core::i32 glsl_name = (number);
#include "fumoraxy2/simulator/enums/types_enums.def"
}  // namespace glsl

enum class Shader_Constant_Kind : core::u8 {
    Heading,  // a comment line; `name` holds its text
    Mirror,   // value = offset + the value `mirror_value` of the enumeration `mirror_enum`
    Own,      // a numbering of the shaders' own
    Skipped,  // a value of a mirrored enumeration that has no constant; `name` is empty
};

struct Shader_Constant {
    Shader_Constant_Kind kind = Shader_Constant_Kind::Own;
    std::string_view name;
    core::i32 value = 0;
    std::string_view mirror_enum;
    std::string_view mirror_value;
    core::i32 offset = 0;
};

// Every line of the shader include, in its order.
inline constexpr Shader_Constant shader_constants[] = {
#define FUMO_GLSL_HEADING(text) {Shader_Constant_Kind::Heading, text},
#define FUMO_GLSL_MIRROR(glsl_name, E, V, offset) \
    {Shader_Constant_Kind::Mirror, #glsl_name, glsl::glsl_name, #E, #V, (offset)},
#define FUMO_GLSL_SKIP(E, V) {Shader_Constant_Kind::Skipped, {}, core::i32(E::V), #E, #V},
#define FUMO_GLSL_CONST(glsl_name, number) {Shader_Constant_Kind::Own, #glsl_name, glsl::glsl_name},
#include "fumoraxy2/simulator/enums/types_enums.def"
};

// The text of "shaders/Common/enums.glinc": one "#define NAME value" line per constant, with
// the headings as comments. Lines end in "\n".
std::string build_glsl_enums_text();

}  // namespace fumoraxy_simulator
