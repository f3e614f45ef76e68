// Type identities and the little runtime type information the graph needs: for a value type,
// its size and alignment, what it is built from (array element and length, the underlying type
// of a named type), and for an enumeration its enumerator names and backing width; for a
// structure (node types, pin descriptor types), how to make and free a value-initialised one.
//
// A type id is the address of one Type_Info record per type; `type_id<T>()` hands it out (made
// on first use, thread-safe). `std::array<T, N>` and `T[N]` are the same type here.
//
// Declaring the types that the graph learns about:
// - an enumeration used as a parameter value declares its enumerator names, in value order,
//   beside itself:  GRAPH_ENUMERATOR_NAMES(Waveform, "None", "Sine", ...)  (in the enum's
//   namespace; the names are found through argument-dependent lookup). An enumeration whose
//   values are not its positions may also declare `enumerator_values(E)` returning a span of
//   i64, one per name.
// - a node structure or a pin descriptor structure names itself once, at global scope, in
//   the header that declares it, right after it (every file must see the same name):
//   GRAPH_TYPE_NAME(nodes::Node_Camera)
// Included by graph.h; not used on its own.
#pragma once

#include "core/core.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace graph {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

struct Type_Info;
using Type_Id = const Type_Info *;

enum class Type_Kind : u8 {
    Bool,
    F64,
    Int,     // any other integer (width and signedness in size / int_signed)
    String,  // std::string
    Array,   // `count` elements of `elem`
    Named,   // a distinct type over `elem` (graph::Integer over f64, graph::Color_Rgb over f64[3])
    Enum,
    Struct,  // a class type; `create` and `destroy` when it can be value-initialised
    Pointer, // pointer to `elem`
    Opaque,  // anything else (bit sets): only copied as bytes
};

// What generic code treats a value type as (the storage kind): every named and array type
// reduces to one of these; `Other` is a type with no generic numeric form (strings excepted).
enum class Storage_Kind : u8 {
    Bool,
    Bool2,
    Bool3,
    Bool4,
    F64,
    F64_2,
    F64_3,
    F64_4,
    String,
    Enum,
    Other,
};
inline constexpr usize STORAGE_KIND_COUNT = 11;
std::string_view storage_kind_name(Storage_Kind kind);

struct Type_Info {
    std::string_view name;  // declared name when known ("f64", "graph::Integer", "nodes::Node_Camera")
    usize size = 0;
    usize align = 0;
    Type_Kind kind = Type_Kind::Opaque;
    Type_Id elem = nullptr;  // Array: element; Named: underlying type; Pointer: pointee
    usize count = 0;         // Array: length
    bool int_signed = false; // Int and Enum: whether the (backing) integer is signed
    // Enum: enumerator names in value order; values (one per name) when they are not 0, 1, 2...
    std::span<const std::string_view> enum_names;
    std::span<const i64> enum_values;
    // Struct: a value-initialised (all fields zero, then member initialisers) instance on the
    // heap, and its release. Empty for types that cannot be made that way.
    void *(*create)() = nullptr;
    void (*destroy)(void *) = nullptr;
    Storage_Kind storage = Storage_Kind::Other;  // derived when the record is made
};

// The storage kind of a type from its parts; used when the record is made.
Storage_Kind derive_storage_kind(const Type_Info &info);

// --- names of structure types ---

template <class T>
struct Type_Name {
    static constexpr std::string_view value{};
};

// --- named value types (distinct types over f64 and f64 arrays) ---

template <class T>
struct Named_Type {
    static constexpr bool is_named = false;
};

// A number that holds an integer, stored as f64.
struct Integer {
    f64 value = 0;
    constexpr Integer() = default;
    constexpr Integer(f64 v) : value(v) {}
    constexpr operator f64() const { return value; }
};

// Fixed arrays of components with element access; the base of the named array types.
template <class E, usize N>
struct Component_Array {
    E v[N]{};
    constexpr E &operator[](usize i) { return v[i]; }
    constexpr const E &operator[](usize i) const { return v[i]; }
    bool operator==(const Component_Array &) const = default;
};

struct Min_Max_Int : Component_Array<f64, 2> {};
struct Min_Max_Float : Component_Array<f64, 2> {};
struct Image_Dimensions : Component_Array<Integer, 2> {};
struct Color_Rgb : Component_Array<f64, 3> {};
struct Color_Rgba : Component_Array<f64, 4> {};
struct Color_Rgb_Gradient : Component_Array<f64, 3> {};
struct Color_Rgba_Gradient : Component_Array<f64, 4> {};

// The storage kind of every enumeration, as a type id (get_parameter_value_type).
struct Parameter_Enum {
    i64 value = 0;
};

#define GRAPH_NAMED_TYPE_(T, U)                              \
    template <>                                              \
    struct Named_Type<T> {                                   \
        static constexpr bool is_named = true;               \
        using underlying = U;                                \
        static constexpr std::string_view name = "graph::" #T; \
    };
GRAPH_NAMED_TYPE_(Integer, f64)
GRAPH_NAMED_TYPE_(Min_Max_Int, f64[2])
GRAPH_NAMED_TYPE_(Min_Max_Float, f64[2])
GRAPH_NAMED_TYPE_(Image_Dimensions, Integer[2])
GRAPH_NAMED_TYPE_(Color_Rgb, f64[3])
GRAPH_NAMED_TYPE_(Color_Rgba, f64[4])
GRAPH_NAMED_TYPE_(Color_Rgb_Gradient, f64[3])
GRAPH_NAMED_TYPE_(Color_Rgba_Gradient, f64[4])
#undef GRAPH_NAMED_TYPE_

template <>
struct Type_Name<Parameter_Enum> {
    static constexpr std::string_view value = "graph::Parameter_Enum";
};

// --- type ids ---

template <class T>
Type_Id type_id();

namespace detail {

template <class T>
struct Canonical {
    using type = T;
};
template <class T, usize N>
struct Canonical<std::array<T, N>> {
    using type = typename Canonical<T>::type[N];
};
template <class T, usize N>
struct Canonical<T[N]> {
    using type = typename Canonical<T>::type[N];
};
template <class T>
using canonical_t = typename Canonical<std::remove_cv_t<T>>::type;

template <class E>
concept Has_Enumerator_Names = requires(E e) {
    { enumerator_names(e) } -> std::convertible_to<std::span<const std::string_view>>;
};
template <class E>
concept Has_Enumerator_Values = requires(E e) {
    { enumerator_values(e) } -> std::convertible_to<std::span<const i64>>;
};

template <class T>
std::string_view builtin_name() {
    if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_same_v<T, f64>) return "f64";
    else if constexpr (std::is_same_v<T, f32>) return "f32";
    else if constexpr (std::is_same_v<T, i64>) return "i64";
    else if constexpr (std::is_same_v<T, i32>) return "i32";
    else if constexpr (std::is_same_v<T, u64>) return "u64";
    else if constexpr (std::is_same_v<T, u32>) return "u32";
    else if constexpr (std::is_same_v<T, u8>) return "u8";
    else if constexpr (std::is_same_v<T, std::string>) return "string";
    else return Type_Name<T>::value;
}

template <class T>
Type_Info make_type_info() {
    Type_Info info;
    info.size = sizeof(T);
    info.align = alignof(T);
    info.name = builtin_name<T>();
    if constexpr (std::is_same_v<T, bool>) {
        info.kind = Type_Kind::Bool;
    } else if constexpr (std::is_same_v<T, f64>) {
        info.kind = Type_Kind::F64;
    } else if constexpr (std::is_integral_v<T>) {
        info.kind = Type_Kind::Int;
        info.int_signed = std::is_signed_v<T>;
    } else if constexpr (std::is_same_v<T, std::string>) {
        info.kind = Type_Kind::String;
    } else if constexpr (std::is_array_v<T>) {
        info.kind = Type_Kind::Array;
        info.elem = type_id<std::remove_extent_t<T>>();
        info.count = std::extent_v<T>;
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(Has_Enumerator_Names<T>,
                      "an enumeration used by the graph declares its names with GRAPH_ENUMERATOR_NAMES");
        info.kind = Type_Kind::Enum;
        info.int_signed = std::is_signed_v<std::underlying_type_t<T>>;
        info.enum_names = enumerator_names(T{});
        if constexpr (Has_Enumerator_Values<T>) info.enum_values = enumerator_values(T{});
    } else if constexpr (Named_Type<T>::is_named) {
        static_assert(sizeof(T) == sizeof(typename Named_Type<T>::underlying), "a named type has its underlying layout");
        info.kind = Type_Kind::Named;
        info.name = Named_Type<T>::name;
        info.elem = type_id<typename Named_Type<T>::underlying>();
    } else if constexpr (std::is_pointer_v<T>) {
        info.kind = Type_Kind::Pointer;
        info.elem = type_id<std::remove_pointer_t<T>>();
    } else if constexpr (std::is_class_v<T> && !std::is_trivially_copyable_v<T>) {
        info.kind = Type_Kind::Struct;
        if constexpr (std::is_default_constructible_v<T>) {
            info.create = []() -> void * { return new T(); };
            info.destroy = [](void *p) { delete static_cast<T *>(p); };
        }
    } else if constexpr (std::is_class_v<T> && !Type_Name<T>::value.empty()) {
        // A declared structure made only of plain data still gets its factory.
        info.kind = Type_Kind::Struct;
        info.create = []() -> void * { return new T(); };
        info.destroy = [](void *p) { delete static_cast<T *>(p); };
    } else {
        info.kind = Type_Kind::Opaque;
    }
    info.storage = derive_storage_kind(info);
    return info;
}

}  // namespace detail

template <class T>
Type_Id type_id() {
    using C = detail::canonical_t<T>;
    if constexpr (!std::is_same_v<C, T>) {
        return type_id<C>();
    } else {
        static const Type_Info info = detail::make_type_info<T>();
        return &info;
    }
}

// The type that a named type stands for, through every level (Integer -> f64); others as they are.
Type_Id base_type(Type_Id type);
// The enumeration behind a type (through named types), or null.
Type_Id enum_type(Type_Id type);
// Number of enumerators of an enumeration type (0 for other types).
i64 enumerator_count(Type_Id type);

}  // namespace graph

// Declares the enumerator names of an enumeration (in its own namespace), in value order.
#define GRAPH_ENUMERATOR_NAMES(Enum, ...)                                                        \
    inline constexpr std::string_view Enum##_enumerator_names_[] = {__VA_ARGS__};              \
    constexpr std::span<const std::string_view> enumerator_names(Enum) { return Enum##_enumerator_names_; }

// Gives a structure its declared name (node types register under it, without the package).
// At global scope, with the fully qualified name.
#define GRAPH_TYPE_NAME(...)                                     \
    template <>                                                  \
    struct graph::Type_Name<__VA_ARGS__> {                       \
        static constexpr std::string_view value = #__VA_ARGS__;  \
    };
