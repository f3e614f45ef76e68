// The node registry: registration of node types and their descriptors.
#include "graph/graph_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "kts/kts.h"

#include <algorithm>
#include <new>
#include <unordered_set>

namespace graph {

// --- standard hooks over Node_Info records ---

Parameter_Info *node_info_get_parameter_info(Node_Info_Base *info, i64 index) {
    // The cast back to the whole record holds only for a `base` that sits inside a Node_Info; a
    // Node_Info_Base allocated on its own must not reach these hooks.
    auto *record = reinterpret_cast<Node_Info *>(info);
    if (index < 0 || static_cast<usize>(index) >= record->parameters.size()) return nullptr;
    return &record->parameters[static_cast<usize>(index)];
}

// The result points into the descriptor array itself, so the pointers hold only as long as that
// array stays where it is.
std::vector<Pin_Info_Base *> get_pin_infos(std::span<Pin_Info_Base> pins) {
    std::vector<Pin_Info_Base *> out;
    out.reserve(pins.size());
    for (Pin_Info_Base &p : pins) out.push_back(&p);
    return out;
}

std::vector<Pin_Info_Base *> node_info_get_input_pins(Node_Info_Base *info) {
    return get_pin_infos(reinterpret_cast<Node_Info *>(info)->input_pins);
}

std::vector<Pin_Info_Base *> node_info_get_output_pins(Node_Info_Base *info) {
    return get_pin_infos(reinterpret_cast<Node_Info *>(info)->output_pins);
}

// The three hooks above cast a Node_Info_Base pointer to Node_Info. That is valid only while
// `base` sits at offset 0 of a standard-layout record, so moving the field must stop the build.
static_assert(std::is_standard_layout_v<Node_Info> && offsetof(Node_Info, base) == 0,
              "a record's base information is its first field");

// Call this before adding node types: registration copies the default procedures and calls
// get_parameter_info. `resolve_field` is not set here, and without it a parameter given only by
// name is refused.
void registry_init(Registry *registry) {
    registry->node_traits.clear();
    registry->node_string_type_map.clear();
    registry->type_order.clear();
    registry->node_default_vtable = default_node_vtable();
    registry->pin_info_type = type_id<Pin_Info_Base>();
    registry->get_parameter_info = node_info_get_parameter_info;
    registry->get_input_pin_info_bases = node_info_get_input_pins;
    registry->get_output_pin_info_bases = node_info_get_output_pins;
}

void registry_fini(Registry *registry) {
    // Generated labels and names die here; empty the descriptor fields that showed them so a
    // later registration (a new registry over the same static tables) makes them again.
    for (Generated_Text &g : registry->generated_texts) {
        // The descriptor must still be alive here, since `g.parameter` is written through. An
        // emptied label or name is what makes bind_checked generate a new one next time.
        if (g.is_label) {
            g.parameter->label = {};
            g.parameter->flags &= static_cast<u8>(~Parameter_Flags::Label_Owned);
        } else {
            g.parameter->name = {};
        }
    }
    // The name maps are reached through node_traits, so they are emptied before that map is
    // cleared.
    for (auto &[type, traits] : registry->node_traits) traits.info->parameter_name_map.clear();
    registry->generated_texts.clear();
    registry->node_traits.clear();
    registry->node_string_type_map.clear();
    registry->type_order.clear();
}

// --- names ---

std::string registered_name_of(std::string_view declared) {
    // Arguments are cut off before the scope is looked for, or a "::" inside them would be taken
    // for the last one: "ns::Box<a::B>" becomes "ns::Box", then "Box".
    usize cut = declared.find_first_of("(<");
    if (cut != std::string_view::npos) declared = declared.substr(0, cut);
    usize sep = declared.rfind("::");
    if (sep != std::string_view::npos) declared = declared.substr(sep + 2);
    while (!declared.empty() && declared.back() == ' ') declared.remove_suffix(1);
    return std::string(declared);
}

Type_Id find_node_type(Registry *registry, std::string_view name) {
    auto it = registry->node_string_type_map.find(name);
    return it == registry->node_string_type_map.end() ? nullptr : it->second;
}

namespace {

// "waveforms[0]" -> "waveforms.0", "a.b[1][2]" -> "a.b.1.2".
std::string field_path_to_name(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == ' ') continue;
        if (c == '[') out += '.';
        else if (c != ']') out += c;
    }
    return out;
}

// Stores generated text in the registry and returns a view of it. The string sits behind a
// unique_ptr because a short string keeps its characters inside the object: growing
// `generated_texts` moves the pointers, not the strings, so earlier views stay valid.
std::string_view keep_text(Registry *registry, Parameter_Info *info, bool is_label, std::string text) {
    Generated_Text g;
    g.parameter = info;
    g.is_label = is_label;
    g.text = std::make_unique<std::string>(std::move(text));
    std::string_view view = *g.text;
    registry->generated_texts.push_back(std::move(g));
    return view;
}

bool is_colour_type(Type_Id t) {
    return t == type_id<Color_Rgb>() || t == type_id<Color_Rgb_Gradient>() || t == type_id<Color_Rgba>() ||
           t == type_id<Color_Rgba_Gradient>();
}

// Everything bind_parameter_info checks, without changing the descriptor.
bool check_parameter_info(Registry *registry, Type_Id node_type, usize type_size, const Parameter_Info *info,
                          Field_Ref *field, std::string *message) {
    *field = info->field;
    // Messages show the name if there is one, else the field path.
    std::string_view shown = !info->name.empty() ? info->name : info->field.path;
    if (!field->type) {
        if (info->name.empty()) {
            *message = "a parameter has neither a name nor a field";
            return false;
        }
        // With only a name, the registry's optional hook has to find the field. Both its answer
        // and the type it filled in are checked, since the tests below read `field->type`.
        if (!registry->resolve_field || !registry->resolve_field(node_type, info->name, field) || !field->type) {
            *message = core::format("parameter %q does not name a field of the node structure", shown);
            return false;
        }
    } else if (!info->name.empty() && info->name != field_path_to_name(field->path)) {
        *message = core::format("parameter %q is bound to the field %q", info->name, field_path_to_name(field->path));
        return false;
    }
    // A field without an owner passes this test and is held only to the range check below.
    if (field->owner && field->owner != node_type) {
        *message = core::format("parameter %q is a field of another structure (%s)", shown, field->owner->name);
        return false;
    }
    // The field must start after the Node part and end within the structure. For a `type_size` of
    // 400, a 4-byte field at offset 396 ends at 400 and fits; at offset 398 it would end at 402
    // and is refused.
    if (field->offset < sizeof(Node) || field->offset + field->type->size > type_size) {
        *message = core::format("parameter %q lies outside the node's own fields", shown);
        return false;
    }
    // The types must be identical; no conversion is made. A missing default is accepted, and
    // bind_checked then uses the field's type with a null value.
    if (info->default_value.type && info->default_value.type != field->type) {
        *message = core::format("parameter %q has a default of type %s for a field of type %s", shown,
                                info->default_value.type->name, field->type->name);
        return false;
    }
    // Enumeration labels are keyed by value and shown by position: the two must agree.
    if (!info->enum_names.empty()) {
        Type_Id e = enum_type(field->type);
        if (!e) {
            *message = core::format("parameter %q has enumerator labels but is no enumeration", shown);
            return false;
        }
        // Values 0, 1, 2 pass. Values 1, 2, 3 fail at once, because position 0 holds 1.
        for (usize i = 0; i < e->enum_values.size(); i++) {
            if (e->enum_values[i] != static_cast<i64>(i)) {
                *message = core::format("parameter %q: labelled enumerators must be numbered by position", shown);
                return false;
            }
        }
    }
    return true;
}

// Expects a field that check_parameter_info accepted and cannot fail itself. The steps depend on
// each other: the label is made from the name, and the colour test reads the default's type.
void bind_checked(Registry *registry, Parameter_Info *info, const Field_Ref &field) {
    // 1. the field
    info->field = field;
    info->offset = field.offset;
    if (info->name.empty()) {
        std::string name = field_path_to_name(field.path);
        // A path that needs no rewriting is used as it stands. Only a changed one, such as
        // "waveforms.0" from "waveforms[0]", needs text kept by the registry.
        info->name = name == field.path ? field.path : keep_text(registry, info, false, std::move(name));
    }
    // 2. the typed default; without one, the field type's zero value
    if (info->default_value.type) {
        // `default_.value` points into this same descriptor, so a bound descriptor must not be
        // moved or copied without pointing it again, as clone_node_info does.
        info->default_.type = info->default_value.type;
        info->default_.value = info->default_value.type->storage == Storage_Kind::String
                                   ? static_cast<const void *>(&info->default_value.text)
                                   : static_cast<const void *>(info->default_value.bytes);
    } else {
        // A null value with a type set stands for the type's zero value.
        info->default_.type = field.type;
        info->default_.value = nullptr;
    }
    // 3. the label
    if (info->label.empty()) {
        // The registry owns this text, and registry_fini empties the label and clears the flag
        // before the text goes.
        info->label = keep_text(registry, info, true, prettify_names(info->name));
        info->flags |= Parameter_Flags::Label_Owned;
    }
    // 4. the exponent
    if (info->exponent == 0) info->exponent = 1;
    // 5. colours map through [0, 1]
    if (is_colour_type(info->default_.type)) info->bounds = {0, 1};
}

}  // namespace

// Binds one descriptor outside a full registration; a refused one is left unchanged. The name map
// and parameter count are not touched.
bool bind_parameter_info(Registry *registry, Type_Id node_type, Parameter_Info *info, std::string *message) {
    std::string scratch;
    if (!message) message = &scratch;
    Field_Ref field;
    // A null node type gives size 0, which no field can fit, so the descriptor is refused.
    usize size = node_type ? node_type->size : 0;
    if (!check_parameter_info(registry, node_type, size, info, &field, message)) return false;
    bind_checked(registry, info, field);
    return true;
}

void init_node_info(Node_Info_Base *info) {
    // Only empty slots are filled, so a procedure the node type supplies itself is kept.
    // `info->registry` must be set first.
    Node_Vtable &v = info->vtable;
    const Node_Vtable &d = info->registry->node_default_vtable;
    if (!v.init) v.init = d.init;
    if (!v.delete_) v.delete_ = d.delete_;
    if (!v.update) v.update = d.update;
    if (!v.update_from_time) v.update_from_time = d.update_from_time;
    if (!v.get_parameters) v.get_parameters = d.get_parameters;
    if (!v.get_tabs) v.get_tabs = d.get_tabs;
    if (!v.read_data) v.read_data = d.read_data;
    if (!v.write_data) v.write_data = d.write_data;
    if (!v.add_transient_input_pins) v.add_transient_input_pins = d.add_transient_input_pins;
    if (!v.remove_transient_input_pins) v.remove_transient_input_pins = d.remove_transient_input_pins;
    // This reads `default_.type`, which bind_checked sets, so parameters must be bound and counted
    // before this runs. String parameters then get `no_overrides`, whatever the descriptor said.
    for (i64 i = 0; i < info->parameter_count; i++) {
        Parameter_Info *p = info->registry->get_parameter_info(info, i);
        if (p && p->default_.type && p->default_.type->storage == Storage_Kind::String) p->no_overrides = true;
    }
}

namespace detail {

// Registers one node type in two passes: check every parameter, then bind them all. On any error
// the record and the maps stay as they were and `message` says why.
Error registry_add_node_internal(Registry *registry, Type_Id type, Type_Id pointer_type, usize type_size,
                                 Node_Info *record, std::string *message) {
    std::string scratch;
    if (!message) message = &scratch;
    // 1. the first registration stays
    if (registry->node_traits.contains(type)) {
        *message = core::format("node type %s is already registered", type->name);
        return Error::Already_Registered;
    }
    Node_Info_Base *info = &record->base;
    // Check every descriptor before anything changes, so a refused type leaves no trace.
    std::vector<Field_Ref> fields(record->parameters.size());
    // The resolved fields are kept by index for the second pass, so nothing is looked up twice.
    // The first bad parameter ends the registration.
    for (usize i = 0; i < record->parameters.size(); i++) {
        std::string why;
        if (!check_parameter_info(registry, type, type_size, &record->parameters[i], &fields[i], &why)) {
            *message = core::format("node type %s (%q), parameter %d: %s", type->name, info->label, i, why);
            core::log_error("%s", *message);
            return Error::Bad_Parameter_Definition;
        }
    }
    // 2. count and registry
    info->parameter_count = static_cast<i64>(record->parameters.size());
    // init_node_info reaches the default procedures and the parameter hook through this pointer,
    // so it is set before step 6.
    info->registry = registry;
    // 3. descriptors and the name map (a later name replaces an earlier one)
    info->parameter_name_map.clear();
    for (usize i = 0; i < record->parameters.size(); i++) {
        bind_checked(registry, &record->parameters[i], fields[i]);
        // The name is read after binding, because an unnamed parameter gets its name there. If
        // parameters 1 and 4 share a name, the map gives 4.
        info->parameter_name_map[record->parameters[i].name] = static_cast<i64>(i);
    }
    // 4. the registered name
    std::string name = registered_name_of(type->name);
    // 5. the type
    info->type = type;
    // 6. the procedure table and string parameters
    init_node_info(info);
    // 7, 8. the maps
    registry->node_traits[type] = Node_Traits{info, name, pointer_type};
    // Two types whose names differ only in scope share this key. The later one takes over the
    // lookup by name, while both stay in node_traits.
    registry->node_string_type_map[name] = type;
    // find_importing_type relies on this order to let the earlier registration win.
    registry->type_order.push_back(type);
    return Error::None;
}

}  // namespace detail

// Matches "previous" anywhere in a name and stops at the first hit. The exemption needs both the
// exact parameter name and one of the two listed node names.
bool find_bad_parameter_name(Registry *registry, std::string *message) {
    for (auto &[type, traits] : registry->node_traits) {
        Node_Info_Base *info = traits.info;
        for (i64 i = 0; i < info->parameter_count; i++) {
            Parameter_Info *p = registry->get_parameter_info(info, i);
            if (!p || p->name.find("previous") == std::string_view::npos) continue;
            if (p->name == "previous_mode" && (traits.name == "Node_Simulation" || traits.name == "Node_Shading"))
                continue;
            if (message)
                *message = core::format(
                    "serializing parameter %s on node %s -- this has been a cause of bugs. If you actually want to "
                    "do this, either rename the parameter or add it to the whitelist",
                    p->name, info->label);
            return true;
        }
    }
    return false;
}

// Panics on a hit, so it belongs after all node types are registered; types added later are not
// covered.
void check_registry_for_bad_parameter_names(Registry *registry) {
    std::string message;
    if (find_bad_parameter_name(registry, &message)) core::panic("graph", message);
}

// Each extension is listed once, in the iteration order of node_traits rather than in order of
// registration.
std::vector<std::string_view> get_all_importable_file_extensions(Registry *registry) {
    std::vector<std::string_view> out;
    std::unordered_set<std::string_view> seen;
    for (auto &[type, traits] : registry->node_traits)
        for (std::string_view ext : traits.info->import_file_ext)
            if (seen.insert(ext).second) out.push_back(ext);
    return out;
}

bool can_import_file(const Node_Info_Base *info, std::string_view file_name) {
    usize dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return false;
    // The text after the last dot is copied so it can be lowered: "Scan.PNG" gives "png",
    // "a.tar.gz" gives "gz". Only A to Z change. The listed extensions are compared as they are,
    // so they must be lower case and without a dot.
    std::string ext(file_name.substr(dot + 1));
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view e : info->import_file_ext)
        if (e == ext) return true;
    return false;
}

// When several types accept the extension, the one registered first is returned; null means none
// does.
Type_Id find_importing_type(const Registry *registry, std::string_view file_name) {
    for (Type_Id type : registry->type_order) {
        auto it = registry->node_traits.find(type);
        if (it != registry->node_traits.end() && it->second.info && can_import_file(it->second.info, file_name)) return type;
    }
    return nullptr;
}

// Null tells the caller that the type cannot be created at run time; new_pin_info then falls back
// to a plain Pin_Info_Base.
void *alloc_from_typeid(Type_Id type) {
    if (!type || !type->create) return nullptr;
    return type->create();
}

// --- clone_node_info ---

namespace {

// Grows in blocks of 2 MiB; never freed (the records it holds live as long as the program).
struct Clone_Arena {
    static constexpr usize block_size = 2u << 20;
    std::vector<std::unique_ptr<u8[]>> blocks;
    // Starts as if a block were full, so no space is on offer before the first block exists.
    usize used = block_size;

    void *allocate(usize size, usize align) {
        if (size > block_size) {
            blocks.push_back(std::unique_ptr<u8[]>(new (std::nothrow) u8[size + align]));
            if (!blocks.back()) return nullptr;
            auto p = reinterpret_cast<uintptr_t>(blocks.back().get());
            return reinterpret_cast<void *>((p + align - 1) & ~(uintptr_t(align) - 1));
        }
        // Rounds up to the next multiple of `align`, which must be a power of two: used 13 with
        // align 8 gives (13 + 7) & ~7 = 16.
        usize start = (used + align - 1) & ~(align - 1);
        // A request that does not fit the rest of the block starts a new one, and the remainder
        // stays unused.
        if (blocks.empty() || start + size > block_size) {
            std::unique_ptr<u8[]> block(new (std::nothrow) u8[block_size]);
            if (!block) return nullptr;
            blocks.push_back(std::move(block));
            start = 0;
        }
        // Blocks from new[] are aligned for any fundamental type.
        used = start + size;
        return blocks.back().get() + start;
    }

    // Copy-constructs each element in arena memory; their destructors never run. Spans inside an
    // element still point at the source until the caller copies them too. An empty source and a
    // failed allocation both give an empty span.
    template <class T>
    std::span<T> copy_array(std::span<const T> src) {
        if (src.empty()) return {};
        void *mem = allocate(sizeof(T) * src.size(), alignof(T));
        if (!mem) return {};
        T *dst = static_cast<T *>(mem);
        for (usize i = 0; i < src.size(); i++) new (dst + i) T(src[i]);
        return {dst, src.size()};
    }
};

// Guards both the creation of the arena and every allocation from it, as the arena has no locking
// of its own.
kts::Mutex clone_lock{};
Clone_Arena *clone_arena = nullptr;

}  // namespace

// Copies a record together with its arrays, so changing the clone's parameters, tabs or pins
// leaves the source alone. The clone is not registered, and it must not be deleted, since its
// memory belongs to the arena.
Node_Info *clone_node_info(const Node_Info &src) {
    kts::Scoped_Lock guard(&clone_lock);
    if (!clone_arena) clone_arena = new Clone_Arena();
    Clone_Arena *arena = clone_arena;

    void *mem = arena->allocate(sizeof(Node_Info), alignof(Node_Info));
    if (!mem) return nullptr;
    // After this copy the spans still refer to the source's arrays; the steps below replace them
    // one by one.
    auto *out = new (mem) Node_Info(src);
    out->parameters = arena->copy_array<Parameter_Info>(src.parameters);
    for (Parameter_Info &p : out->parameters) {
        // The typed default pointed into the source descriptor.
        if (p.default_.value && p.default_value.type)
            p.default_.value = p.default_value.type->storage == Storage_Kind::String
                                   ? static_cast<const void *>(&p.default_value.text)
                                   : static_cast<const void *>(p.default_value.bytes);
    }
    out->base.tabs = arena->copy_array<std::string_view>(src.base.tabs);
    out->input_pins = arena->copy_array<Pin_Info_Base>(src.input_pins);
    // The copied pins still share the source's type lists, so each list is copied in turn.
    for (Pin_Info_Base &p : out->input_pins) p.compatible_types = arena->copy_array<Type_Id>(p.compatible_types);
    out->output_pins = arena->copy_array<Pin_Info_Base>(src.output_pins);
    for (Pin_Info_Base &p : out->output_pins) p.compatible_types = arena->copy_array<Type_Id>(p.compatible_types);
    return out;
}

}  // namespace graph
