// Error texts, storage kinds and value-type tables.
#include "graph/graph_internal.h"

namespace graph {

namespace {
// Indexed by the numeric value of Error, so the texts must stand in the order of the enumerators.
constexpr std::string_view error_messages[] = {
    "no error",
    "unknown node type",
    "node type already registered",
    "bad parameter definition",
    "parameter index out of range",
    "exposed parameter not found",
    "component out of range",
    "value of the wrong type for the parameter",
    "unhandled generic type",
    "enumeration value out of range",
    "parameter is not numeric",
    "parameters of different types",
    "not in the context",
    "bad metadata document",
    "the parameter has no such override",
    "the graph could not be copied",
};
// Catches a missing or surplus text at compile time, but not two texts in the wrong order.
static_assert(std::size(error_messages) == ERROR_COUNT, "one message per error");

// Follows the order of Storage_Kind in the same way, and again only the number of entries is
// checked.
constexpr std::string_view storage_kind_names[] = {
    "bool", "[2]bool", "[3]bool", "[4]bool", "f64", "[2]f64", "[3]f64", "[4]f64", "string", "graph::Parameter_Enum", "other",
};
static_assert(std::size(storage_kind_names) == STORAGE_KIND_COUNT, "one name per storage kind");
}  // namespace

std::string_view error_message(Error error) {
    // The conversion to an unsigned type turns a negative value into a huge one, so a single
    // comparison covers both ends.
    auto i = static_cast<usize>(error);
    return i < ERROR_COUNT ? error_messages[i] : "unknown error";
}

std::string_view storage_kind_name(Storage_Kind kind) {
    auto i = static_cast<usize>(kind);
    return i < STORAGE_KIND_COUNT ? storage_kind_names[i] : "unknown";
}

// Follows a chain of named types down to the first type that is not Named. Null comes back for a
// null type and for a named type that stands for nothing.
Type_Id base_type(Type_Id type) {
    while (type && type->kind == Type_Kind::Named) type = type->elem;
    return type;
}

// Sees through names, so a named enumeration yields the enumeration beneath it; every other type
// gives null.
Type_Id enum_type(Type_Id type) {
    type = base_type(type);
    return type && type->kind == Type_Kind::Enum ? type : nullptr;
}

i64 enumerator_count(Type_Id type) {
    Type_Id e = enum_type(type);
    return e ? static_cast<i64>(e->enum_names.size()) : 0;
}

Storage_Kind derive_storage_kind(const Type_Info &info) {
    switch (info.kind) {
    case Type_Kind::Bool: return Storage_Kind::Bool;
    case Type_Kind::F64: return Storage_Kind::F64;
    case Type_Kind::String: return Storage_Kind::String;
    case Type_Kind::Enum: return Storage_Kind::Enum;
    // Reads the storage already recorded in the element, so the element's own kind must be set
    // before this is called.
    case Type_Kind::Named:
        // A named type is what it stands for: Integer is f64, Color_Rgb is [3]f64,
        // Image_Dimensions ([2]Integer) is [2]f64.
        return info.elem ? info.elem->storage : Storage_Kind::Other;
    case Type_Kind::Array: {
        if (!info.elem || info.count < 2 || info.count > 4) return Storage_Kind::Other;
        // The sum relies on Bool to Bool4 standing next to each other in Storage_Kind, and on F64
        // to F64_4 below. A count of 3 adds 2 to Bool and gives Bool3.
        if (info.elem->kind == Type_Kind::Bool) return static_cast<Storage_Kind>(usize(Storage_Kind::Bool) + info.count - 1);
        if (info.elem->kind == Type_Kind::F64) return static_cast<Storage_Kind>(usize(Storage_Kind::F64) + info.count - 1);
        // Arrays of Integer are numeric up to three components; [4]Integer has no generic form.
        if (info.elem->kind == Type_Kind::Named && info.elem->storage == Storage_Kind::F64 && info.count <= 3)
            return static_cast<Storage_Kind>(usize(Storage_Kind::F64) + info.count - 1);
        return Storage_Kind::Other;
    }
    default: return Storage_Kind::Other;
    }
}

// Reduces the declared type to the plain type of the same storage, so Color_Rgb comes back as
// f64[3] and its identity as a colour is lost. Only types of kind Other return unchanged.
Type_Id get_parameter_value_type(const Parameter_Info *info) {
    Type_Id type = info->default_.type;
    if (!type) return nullptr;
    switch (type->storage) {
    case Storage_Kind::Bool: return type_id<bool>();
    case Storage_Kind::Bool2: return type_id<bool[2]>();
    case Storage_Kind::Bool3: return type_id<bool[3]>();
    case Storage_Kind::Bool4: return type_id<bool[4]>();
    case Storage_Kind::F64: return type_id<f64>();
    case Storage_Kind::F64_2: return type_id<f64[2]>();
    case Storage_Kind::F64_3: return type_id<f64[3]>();
    case Storage_Kind::F64_4: return type_id<f64[4]>();
    case Storage_Kind::String: return type_id<std::string>();
    case Storage_Kind::Enum: return type_id<Parameter_Enum>();
    case Storage_Kind::Other: return type;
    }
    return type;
}

// Matches the exact type, not its storage: Color_Rgb gets R, G, B while f64[3] gets X, Y, Z. Pass
// the declared type, as the result of get_parameter_value_type would give a colour the wrong
// letters.
std::span<const std::string_view> default_component_labels(Type_Id value_type) {
    // The label arrays are static because the returned span points into them and has to outlive
    // the call.
    static constexpr std::string_view xy[] = {"X", "Y"};
    static constexpr std::string_view xyz[] = {"X", "Y", "Z"};
    static constexpr std::string_view wh[] = {"W", "H"};
    static constexpr std::string_view rgb[] = {"R", "G", "B"};
    static constexpr std::string_view rgba[] = {"R", "G", "B", "A"};
    static constexpr std::string_view min_max[] = {"Min", "Max"};
    struct Row {
        Type_Id type;
        std::span<const std::string_view> labels;
    };
    // Built once; the value types with labels of their own.
    static const Row table[] = {
        {type_id<f64[2]>(), xy},
        {type_id<Integer[2]>(), xy},
        {type_id<f64[3]>(), xyz},
        {type_id<Image_Dimensions>(), wh},
        {type_id<Color_Rgb>(), rgb},
        {type_id<Color_Rgb_Gradient>(), rgb},
        {type_id<Color_Rgba>(), rgba},
        {type_id<Color_Rgba_Gradient>(), rgba},
        {type_id<Min_Max_Int>(), min_max},
        {type_id<Min_Max_Float>(), min_max},
    };
    for (const Row &row : table)
        if (row.type == value_type) return row.labels;
    // Types without a row, such as a plain f64 or f64[4], give an empty span.
    return {};
}

// 0 means that the kind cannot be reached by component; the normalised getter and setter turn it
// into Unhandled_Generic_Type.
usize addressable_components(Storage_Kind kind) {
    switch (kind) {
    case Storage_Kind::Bool: return 1;
    case Storage_Kind::Bool2: return 2;
    case Storage_Kind::Bool3: return 3;
    case Storage_Kind::Bool4: return 4;
    case Storage_Kind::F64: return 1;
    case Storage_Kind::F64_2: return 2;
    case Storage_Kind::F64_3: return 3;
    case Storage_Kind::F64_4: return 4;
    // An enumeration holds one value but accepts four component numbers, and each of them reads or
    // writes that same value.
    case Storage_Kind::Enum: return 4;
    default: return 0;
    }
}

}  // namespace graph
