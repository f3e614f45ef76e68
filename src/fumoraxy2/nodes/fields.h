// Field tables of the product's structures and the resolution of parameter names.
//
// A product structure is declared once, as a list of (type, name) pairs:
//
//   #define NODES_TRANSFORM_FIELDS(X) X(F64x3, position) X(F64x3, rotation)
//   NODES_STRUCT(Node_Transform, NODES_TRANSFORM_FIELDS)         // in namespace nodes
//   NODES_STRUCT_NAME(Node_Transform)                            // at global scope, in the header
//   NODES_STRUCT_TABLE(Node_Transform, NODES_TRANSFORM_FIELDS)   // at global scope, in fields.cpp
//
// NODES_STRUCT declares the structure (every field value-initialised); NODES_STRUCT_NAME gives it
// its declared name; NODES_STRUCT_TABLE defines its field table (names, offsets and types from
// the compiler) and enters it in the list that find_struct_fields searches. Node structures use
// NODES_NODE_STRUCT / NODES_NODE_STRUCT_TABLE, which put `graph::Node node` first.
// The tables are defined once, in fields.cpp, and not in the headers: as inline definitions
// every unit that includes a node header compiled every table, the type records of all their
// fields and the start-up code that enters them (about three quarters of such a unit's compile
// time in the sanitizer build). The unit that resolves fields thus links every table.
// Arrays that a descriptor indexes are best declared as C arrays (using Mask_Colors =
// bool[4][4]), so that GRAPH_FIELD(Node_X, mask_colors[0][3]) is a constant offset; a
// descriptor may also give only its name, which resolve_node_field resolves.
//
// A parameter name is a field path: fields joined by ".", an array element by its index
// ("adv_parameters.fuel_OIF", "mask_colors.0.3", "modulations.2.noise_seed").
#pragma once

#include "core/core.h"
#include "graph/graph.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace nodes {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

// --- errors ---

enum class Error : u8 {
    None = 0,
    Registration_Failed,      // the graph refused a node type (the message says why)
    No_Such_Field,            // a path component names no field of its structure
    Bad_Field_Path,           // an empty component, an index that is no number or out of range
    Field_Mismatch,           // a parameter's bound field is not the field its name resolves to
    Duplicate_Parameter_Name,
    Enum_Value_Out_Of_Range,  // an enumeration default that names no enumerator
    Count,
};
std::string_view error_message(Error error);

// --- field tables ---

struct Field_Info {
    std::string_view name;
    usize offset = 0;  // from the start of the structure that declares the field
    graph::Type_Id type = nullptr;
    // The field table of the structure this field holds (through any arrays), or null.
    std::span<const Field_Info> (*nested)() = nullptr;
};

namespace detail {

template <class T>
struct Strip_Arrays {
    using type = T;
};
template <class T, usize N>
struct Strip_Arrays<T[N]> {
    using type = typename Strip_Arrays<T>::type;
};
template <class T, usize N>
struct Strip_Arrays<std::array<T, N>> {
    using type = typename Strip_Arrays<T>::type;
};

template <class T>
concept Has_Field_Table = requires {
    { T::struct_fields() } -> std::same_as<std::span<const Field_Info>>;
};

template <class T>
Field_Info make_field_info(std::string_view name, usize offset) {
    using Inner = typename Strip_Arrays<std::remove_cv_t<T>>::type;
    Field_Info f{name, offset, graph::type_id<T>(), nullptr};
    if constexpr (Has_Field_Table<Inner>) f.nested = &Inner::struct_fields;
    return f;
}

// Adds a structure's table to the list that find_struct_fields searches; true.
bool enter_field_table(graph::Type_Id (*type)(), std::span<const Field_Info> (*fields)());

template <usize N>
constexpr bool values_are_positions(const i64 (&values)[N]) {
    for (usize i = 0; i < N; i++)
        if (values[i] != static_cast<i64>(i)) return false;
    return true;
}

}  // namespace detail

#define NODES_DECLARE_FIELD_(type, name) type name{};
#define NODES_FIELD_INFO_(type, name) \
    ::nodes::detail::make_field_info<decltype(Self_::name)>(#name, offsetof(Self_, name)),

// In namespace nodes: the structure.
#define NODES_STRUCT(Name, FIELDS)                                  \
    struct Name {                                                   \
        FIELDS(NODES_DECLARE_FIELD_)                                \
        static std::span<const ::nodes::Field_Info> struct_fields(); \
    };
#define NODES_NODE_STRUCT(Name, FIELDS)                             \
    struct Name {                                                   \
        ::graph::Node node;                                         \
        FIELDS(NODES_DECLARE_FIELD_)                                \
        static std::span<const ::nodes::Field_Info> struct_fields(); \
    };
// A field list with no fields (node types whose fields come with their tables).
#define NODES_NO_FIELDS(X)

// At global scope, in the header after the structure: its declared name.
#define NODES_STRUCT_NAME(Name) GRAPH_TYPE_NAME(nodes::Name)

// At global scope, in one source file: the field table, which is also entered in the list that
// find_struct_fields searches (during static initialisation, before main). A node structure's
// table begins with its graph node.
#define NODES_STRUCT_TABLE(Name, FIELDS) NODES_STRUCT_TABLE_(Name, , FIELDS)
#define NODES_NODE_STRUCT_TABLE(Name, FIELDS) NODES_STRUCT_TABLE_(Name, NODES_FIELD_INFO_(::graph::Node, node), FIELDS)
#define NODES_STRUCT_TABLE_(Name, LEADING, FIELDS)                                            \
    std::span<const ::nodes::Field_Info> nodes::Name::struct_fields() {                        \
        using Self_ [[maybe_unused]] = ::nodes::Name;                                         \
        static const ::nodes::Field_Info table[] = {LEADING FIELDS(NODES_FIELD_INFO_)};       \
        return table;                                                                         \
    }                                                                                         \
    NODES_ENTER_FIELD_TABLE_(Name)
#define NODES_ENTER_FIELD_TABLE_(Name)                                                        \
    namespace nodes::detail {                                                                 \
    [[maybe_unused]] const bool Name##_field_table_entered_ =                                 \
        enter_field_table(&::graph::type_id<::nodes::Name>, &::nodes::Name::struct_fields);  \
    }

// In namespace nodes: an enumeration from a list of (name, value) pairs, with the enumerator
// names the graph reads. Values are their positions.
//   #define NODES_EXR_TYPE(X) X(Single_Layer, 0) X(Multi_Layer, 1) X(Multi_Part, 2)
//   NODES_ENUM(EXR_Type, u8, NODES_EXR_TYPE)
#define NODES_ENUM_VALUE_(name, number) name = number,
#define NODES_ENUM_NAME_(name, number) #name,
#define NODES_ENUM_NUMBER_(name, number) number,
#define NODES_ENUM(Name, storage, VALUES)                                                      \
    enum class Name : ::core::storage { VALUES(NODES_ENUM_VALUE_) };                           \
    inline constexpr std::string_view Name##_enumerator_names_[] = {VALUES(NODES_ENUM_NAME_)}; \
    inline constexpr ::core::i64 Name##_enumerator_numbers_[] = {VALUES(NODES_ENUM_NUMBER_)};  \
    static_assert(::nodes::detail::values_are_positions(Name##_enumerator_numbers_),           \
                  #Name ": enumerator values are their positions");                           \
    constexpr std::span<const std::string_view> enumerator_names(Name) { return Name##_enumerator_names_; }

// --- resolution ---

// The field table of a structure defined with NODES_STRUCT_TABLE or NODES_NODE_STRUCT_TABLE;
// empty for any other type.
std::span<const Field_Info> find_struct_fields(graph::Type_Id type);

// Resolves a field path of structure `root` (a type with a field table): on success `out`
// holds the path, the offset from the start of `root`, the field's type and `root` as owner.
// No_Such_Field or Bad_Field_Path otherwise, with a message that names the type and the path.
[[nodiscard]] Error resolve_field_path(graph::Type_Id root, std::span<const Field_Info> root_fields,
                                       std::string_view path, graph::Field_Ref *out, std::string *message = nullptr);
[[nodiscard]] Error resolve_field_path(graph::Type_Id root, std::string_view path, graph::Field_Ref *out,
                                       std::string *message = nullptr);
template <class T>
[[nodiscard]] Error resolve_field_path(std::string_view path, graph::Field_Ref *out, std::string *message = nullptr) {
    return resolve_field_path(graph::type_id<T>(), T::struct_fields(), path, out, message);
}

// The registry's field resolver (graph::Registry::resolve_field) for descriptors that give only
// a name: resolves it through the node type's field table.
bool resolve_node_field(graph::Type_Id node_type, std::string_view path, graph::Field_Ref *out);

// The value of an enumeration stored at `value` (its width and signedness from the type).
i64 read_enum_value(graph::Type_Id enum_type, const void *value);
// Whether `value` names an enumerator of the enumeration type.
bool is_enum_value_valid(graph::Type_Id enum_type, i64 value);

// The start-up check over every registered node type that has a field table: each parameter
// name resolves to a field of the node structure, that field is the one the descriptor is
// bound to (same offset, same type), no two parameters share a name, and an enumeration
// default names an enumerator. The first failure is returned with a message that names the
// type, the parameter index and its name. Types without a field table (the graph's own) are
// bound by their descriptors alone and are skipped.
[[nodiscard]] Error check_parameter_fields(graph::Registry *registry, std::string *message = nullptr);

}  // namespace nodes
