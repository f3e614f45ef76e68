// The parameter model: descriptors, typed values, enumerations, defaults and copies.
#include "graph/graph_internal.h"

#include "core/format.h"

#include <algorithm>

namespace graph {

// Finds a descriptor among the node's own parameters through its registry; exposed indices are not
// followed here. Null covers a missing node, an index out of range and a registry without the
// callback.
const Parameter_Info *own_parameter_info(Node *node, i64 index) {
    if (!node || !node->info || index < 0 || index >= node->info->parameter_count) return nullptr;
    Registry *registry = node->info->registry;
    if (!registry || !registry->get_parameter_info) return nullptr;
    return registry->get_parameter_info(node->info, index);
}

// The common entry of the functions below: it turns a node and an index into the field's address,
// type and storage. *out is written just before success, so after an error it holds nothing
// usable.
Error resolve_parameter(Node *node, i64 index, Param_Ref *out) {
    if (!node || !node->info) return Error::Bad_Parameter_Index;
    if (index >= FIRST_EXPOSED_PARAMETER_INDEX) {
        // Only a subgraph node has exposed entries; on one, an id missing from its list means
        // corrupt data and stops the program inside the resolution.
        if (!get_subgraph_sentinel(node)) return Error::Exposed_Parameter_Not_Found;
        // From here on node and index mean the inner node and its own parameter, so the remaining
        // checks and the field address apply to the node that really holds the value.
        Exposed_Parameter_Target target = get_exposed_parameter_by_id(node, index);
        node = target.node;
        index = target.param_idx;
        if (!node || !node->info) return Error::Bad_Parameter_Index;
    }
    const Parameter_Info *info = own_parameter_info(node, index);
    // The type is taken from the default's description, even when there is no default value;
    // without it, neither size nor storage would be known.
    if (!info || !info->default_.type) return Error::Bad_Parameter_Index;
    // The subgraph record is no value.
    if (index == 0 && get_subgraph_sentinel(node)) return Error::Bad_Parameter_Index;
    out->node = node;
    out->index = index;
    out->info = info;
    out->field = reinterpret_cast<u8 *>(node) + info->offset;
    out->type = info->default_.type;
    out->storage = info->default_.type->storage;
    return Error::None;
}

const Parameter_Info *get_parameter_info(Node *node, i64 index) {
    Param_Ref p;
    return resolve_parameter(node, index, &p) == Error::None ? p.info : nullptr;
}

// Other has two meanings: a parameter handled as raw bytes, or an index that did not resolve.
// Callers that must tell them apart need resolve_parameter.
Storage_Kind get_parameter_storage_kind(Node *node, i64 index) {
    Param_Ref p;
    return resolve_parameter(node, index, &p) == Error::None ? p.storage : Storage_Kind::Other;
}

bool is_parameter_numeric(Node *node, i64 index) {
    switch (get_parameter_storage_kind(node, index)) {
    case Storage_Kind::F64:
    case Storage_Kind::F64_2:
    case Storage_Kind::F64_3:
    case Storage_Kind::F64_4: return true;
    default: return false;
    }
}

// 0 means that the index did not resolve. Just the F64 vectors count more than one component; all
// other storages give 1.
i64 get_parameter_component_count(Node *node, i64 index) {
    Param_Ref p;
    if (resolve_parameter(node, index, &p) != Error::None) return 0;
    switch (p.storage) {
    case Storage_Kind::F64_2: return 2;
    case Storage_Kind::F64_3: return 3;
    case Storage_Kind::F64_4: return 4;
    default: return 1;
    }
}

// --- enumerations ---

namespace {

// Widens an enumerator of 1, 2, 4 or 8 bytes to i64. Signedness matters for the narrow sizes: the
// byte 0xFF is -1 in a signed enumeration and 255 in an unsigned one. memcpy reads the field
// without assuming the C++ type stored there.
i64 read_enum_field(const u8 *field, Type_Id e) {
    switch (e->size) {
    case 1: {
        u8 v;
        std::memcpy(&v, field, 1);
        return e->int_signed ? static_cast<i64>(static_cast<core::i8>(v)) : static_cast<i64>(v);
    }
    case 2: {
        u16 v;
        std::memcpy(&v, field, 2);
        return e->int_signed ? static_cast<i64>(static_cast<core::i16>(v)) : static_cast<i64>(v);
    }
    case 4: {
        u32 v;
        std::memcpy(&v, field, 4);
        return e->int_signed ? static_cast<i64>(static_cast<i32>(v)) : static_cast<i64>(v);
    }
    case 8: {
        i64 v;
        std::memcpy(&v, field, 8);
        return v;
    }
    default: return 0;
    }
}

// Keeps just the low bytes that fit: 300 in a one-byte field would become 44.
// set_parameter_enum_value therefore checks for a known enumerator before calling this.
void write_enum_field(u8 *field, Type_Id e, i64 value) {
    switch (e->size) {
    case 1: {
        auto v = static_cast<u8>(value);
        std::memcpy(field, &v, 1);
        break;
    }
    case 2: {
        auto v = static_cast<u16>(value);
        std::memcpy(field, &v, 2);
        break;
    }
    case 4: {
        auto v = static_cast<u32>(value);
        std::memcpy(field, &v, 4);
        break;
    }
    case 8: std::memcpy(field, &value, 8); break;
    default: break;
    }
}

// The position of an enumerator value; -1 when no enumerator has it.
i64 enum_position(Type_Id e, i64 value) {
    i64 n = static_cast<i64>(e->enum_names.size());
    // Without an explicit value list the enumerators count up from 0, so value and position are
    // the same.
    if (e->enum_values.empty()) return value >= 0 && value < n ? value : -1;
    // With values 1, 2, 4 the value 4 is at position 2 and 3 gives -1. If two enumerators share a
    // value, the first one wins.
    for (usize i = 0; i < e->enum_values.size(); i++)
        if (e->enum_values[i] == value) return static_cast<i64>(i);
    return -1;
}

}  // namespace

// The reverse of enum_position_of_value. The position is not checked, so callers have to keep it
// within the enumeration's names.
i64 enum_value_at_position(Type_Id e, i64 position) {
    if (e->enum_values.empty()) return position;
    return e->enum_values[static_cast<usize>(position)];
}

i64 enum_position_of_value(Type_Id e, i64 value) { return enum_position(e, value); }

// *out is untouched on an error, and a parameter that is no enumeration gives Wrong_Value_Type.
Error get_parameter_enum_value(Node *node, i64 index, i64 *out) {
    Param_Ref p;
    if (Error e = resolve_parameter(node, index, &p); e != Error::None) return e;
    Type_Id e = enum_type(p.type);
    if (!e) return Error::Wrong_Value_Type;
    *out = read_enum_field(p.field, e);
    return Error::None;
}

Error set_parameter_enum_value(Node *node, i64 index, i64 value) {
    Param_Ref p;
    if (Error e = resolve_parameter(node, index, &p); e != Error::None) return e;
    Type_Id e = enum_type(p.type);
    if (!e) return Error::Wrong_Value_Type;
    // Refused before anything is written, so the field keeps its old value.
    if (enum_position(e, value) < 0) return Error::Enum_Value_Out_Of_Range;
    write_enum_field(p.field, e, value);
    return Error::None;
}

// The names as declared, not prettified. An empty span stands for an unresolved index as well as
// for a parameter that is no enumeration.
std::span<const std::string_view> get_parameter_enum_names(Node *node, i64 index) {
    Param_Ref p;
    if (resolve_parameter(node, index, &p) != Error::None) return {};
    Type_Id e = enum_type(p.type);
    return e ? e->enum_names : std::span<const std::string_view>{};
}

std::vector<std::string> get_parameter_enum_strings(Node *node, i64 index) {
    std::vector<std::string> out;
    Param_Ref p;
    if (resolve_parameter(node, index, &p) != Error::None) return out;
    Type_Id e = enum_type(p.type);
    if (!e) return out;
    // One string per enumerator, in position order; enum_value_at_position turns an entry's place
    // in the list into the value to store.
    for (usize i = 0; i < e->enum_names.size(); i++) {
        auto it = p.info->enum_names.find(static_cast<i64>(i));
        out.push_back(it != p.info->enum_names.end() ? std::string(it->second) : prettify_names(e->enum_names[i]));
    }
    return out;
}

std::string get_parameter_enum_string(Node *node, i64 index, i64 value) {
    Param_Ref p;
    if (resolve_parameter(node, index, &p) != Error::None) return {};
    Type_Id e = enum_type(p.type);
    if (!e) return {};
    auto it = p.info->enum_names.find(value);
    // A display name from the descriptor wins over the prettified enumerator name.
    if (it != p.info->enum_names.end()) return std::string(it->second);
    i64 pos = enum_position(e, value);
    // A value that names no enumerator is shown as its number rather than read past the names.
    if (pos < 0) return core::format("%d", value);
    return prettify_names(e->enum_names[static_cast<usize>(pos)]);
}

// --- typed values ---

Error get_parameter_value(Node *node, i64 index, Parameter_Value *out) {
    Param_Ref p;
    if (Error e = resolve_parameter(node, index, &p); e != Error::None) return e;
    const u8 *f = p.field;
    // N appears in no argument, so it cannot be deduced; that is why the calls below spell out
    // operator()<N>().
    auto bools = [&]<usize N>() {
        std::array<bool, N> v;
        std::memcpy(v.data(), f, N);
        *out = v;
    };
    auto numbers = [&]<usize N>() {
        std::array<f64, N> v;
        std::memcpy(v.data(), f, N * sizeof(f64));
        *out = v;
    };
    switch (p.storage) {
    case Storage_Kind::Bool: {
        bool v;
        std::memcpy(&v, f, 1);
        *out = v;
        break;
    }
    case Storage_Kind::Bool2: bools.operator()<2>(); break;
    case Storage_Kind::Bool3: bools.operator()<3>(); break;
    case Storage_Kind::Bool4: bools.operator()<4>(); break;
    case Storage_Kind::F64: {
        f64 v;
        std::memcpy(&v, f, sizeof v);
        *out = v;
        break;
    }
    case Storage_Kind::F64_2: numbers.operator()<2>(); break;
    case Storage_Kind::F64_3: numbers.operator()<3>(); break;
    case Storage_Kind::F64_4: numbers.operator()<4>(); break;
    // The field is a live std::string, so it is copied as an object; its bytes alone would be a
    // second claim on the same buffer.
    case Storage_Kind::String: *out = *reinterpret_cast<const std::string *>(f); break;
    case Storage_Kind::Enum: *out = Enum_Value{read_enum_field(f, enum_type(p.type))}; break;
    // Everything without a typed form leaves as a copy of its bytes, type->size of them, which
    // set_parameter_value takes back.
    case Storage_Kind::Other: *out = Raw_Value{std::vector<u8>(f, f + p.type->size)}; break;
    }
    return Error::None;
}

// The alternative held by value has to match the field's storage exactly: an f64 for an
// enumeration or a two-component value for a three-component field gives Wrong_Value_Type and
// changes nothing. The descriptor's bounds are not applied here.
Error set_parameter_value(Node *node, i64 index, const Parameter_Value &value) {
    Param_Ref p;
    if (Error e = resolve_parameter(node, index, &p); e != Error::None) return e;
    u8 *f = p.field;
    // The argument just names the type T; its value is ignored.
    auto put = [&]<class T>(const T &) -> Error {
        const T *v = std::get_if<T>(&value);
        if (!v) return Error::Wrong_Value_Type;
        std::memcpy(f, v, sizeof(T));
        return Error::None;
    };
    switch (p.storage) {
    case Storage_Kind::Bool: return put(bool{});
    case Storage_Kind::Bool2: return put(std::array<bool, 2>{});
    case Storage_Kind::Bool3: return put(std::array<bool, 3>{});
    case Storage_Kind::Bool4: return put(std::array<bool, 4>{});
    case Storage_Kind::F64: return put(f64{});
    case Storage_Kind::F64_2: return put(std::array<f64, 2>{});
    case Storage_Kind::F64_3: return put(std::array<f64, 3>{});
    case Storage_Kind::F64_4: return put(std::array<f64, 4>{});
    // Assigned as an object, so the old text is released and the new one copied. memcpy would
    // leave two strings owning one buffer.
    case Storage_Kind::String: {
        const auto *s = std::get_if<std::string>(&value);
        if (!s) return Error::Wrong_Value_Type;
        *reinterpret_cast<std::string *>(f) = *s;
        return Error::None;
    }
    case Storage_Kind::Enum: {
        const auto *v = std::get_if<Enum_Value>(&value);
        if (!v) return Error::Wrong_Value_Type;
        // Goes through the checked setter, which resolves the index again and refuses values
        // without an enumerator.
        return set_parameter_enum_value(node, index, v->value);
    }
    case Storage_Kind::Other: {
        const auto *v = std::get_if<Raw_Value>(&value);
        // The size has to match exactly; longer data would run into the fields behind this one.
        if (!v || v->bytes.size() != p.type->size) return Error::Wrong_Value_Type;
        std::memcpy(f, v->bytes.data(), v->bytes.size());
        return Error::None;
    }
    }
    return Error::Wrong_Value_Type;
}

// --- defaults and copies ---

Error set_parameter_to_default(Node *node, i64 index) {
    Param_Ref p;
    if (Error e = resolve_parameter(node, index, &p); e != Error::None) return e;
    // What this points to depends on the storage: a string_view for strings, otherwise an image of
    // the value with type->size bytes. Null means an empty string or all zero bytes.
    const void *def = p.info->default_.value;
    if (p.storage == Storage_Kind::String) {
        auto *s = reinterpret_cast<std::string *>(p.field);
        *s = def ? std::string(*static_cast<const std::string_view *>(def)) : std::string();
    } else if (def) {
        std::memcpy(p.field, def, p.type->size);
    } else {
        std::memset(p.field, 0, p.type->size);
    }
    return Error::None;
}

// Mirrors set_parameter_to_default, case by case, so a field just reset there compares as default
// here. An index that does not resolve gives false.
bool is_parameter_default(Node *node, i64 index) {
    Param_Ref p;
    if (resolve_parameter(node, index, &p) != Error::None) return false;
    const void *def = p.info->default_.value;
    if (p.storage == Storage_Kind::String) {
        const auto *s = reinterpret_cast<const std::string *>(p.field);
        std::string_view d = def ? *static_cast<const std::string_view *>(def) : std::string_view{};
        return *s == d;
    }
    // Compares bytes, not numbers, just as the default is copied.
    if (def) return std::memcmp(p.field, def, p.type->size) == 0;
    return std::all_of(p.field, p.field + p.type->size, [](u8 b) { return b == 0; });
}

Error copy_parameter(Node *source, Node *destination, i64 index) {
    // Comes before any resolving, so copying a node onto itself succeeds whatever the index.
    if (source == destination) return Error::None;
    Param_Ref from, to;
    if (Error e = resolve_parameter(source, index, &from); e != Error::None) return e;
    if (Error e = resolve_parameter(destination, index, &to); e != Error::None) return e;
    // Only a value of the same type may go into the field: anything else would overwrite
    // memory that belongs to other fields.
    if (from.type != to.type) return Error::Node_Type_Mismatch;
    // Strings are assigned so that each field owns its text. The other types go through memmove,
    // which allows source and destination to be the same memory, as when exposed entries of two
    // nodes lead to one inner field.
    if (from.storage == Storage_Kind::String)
        *reinterpret_cast<std::string *>(to.field) = *reinterpret_cast<const std::string *>(from.field);
    else
        std::memmove(to.field, from.field, from.type->size);
    return Error::None;
}

// Own parameters first, then the exposed ones with their ids moved into the range that
// resolve_parameter redirects. The indices are not resolved here, so a caller still has to handle
// an error for one of them.
std::vector<i64> get_all_param_idxs(Node *node) {
    std::vector<i64> out;
    if (!node || !node->info) return out;
    for (i64 i = 0; i < node->info->parameter_count; i++) out.push_back(i);
    // then the exposed entries that are parameters, not headings
    if (Subgraph_Sentinel *s = get_subgraph_sentinel(node))
        for (const Exposed_Parameter &e : s->exposed_parameters)
            if (!get_exposed_parameter_label(e).is_tag) out.push_back(FIRST_EXPOSED_PARAMETER_INDEX + e.id);
    return out;
}

}  // namespace graph
