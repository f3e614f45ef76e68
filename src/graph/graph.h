// graph: the node graph model. A graph context holds nodes, comment groups and notes; nodes
// are instances of node types registered once in the registry, connect through pins and links,
// and expose their parameters (fields of the node structure, described by parameter
// descriptors) to generic code as typed values and as normalised numbers in [0, 1].
//
// Node types. A node type is a standard-layout structure whose first field is `graph::Node
// node`, followed by its parameter fields and private state. It names itself once with
// GRAPH_TYPE_NAME(ns::Node_X) and describes itself with a `graph::Node_Info` record: the
// type's base information, its parameter descriptors (each bound to its field with
// GRAPH_FIELD(Node_X, field.path)) and its pin descriptors. `registry_add_node<Node_X>`
// completes the record and enters the type; `new_node` then makes nodes of it.
//
//   struct Node_Fader { graph::Node node; f64 level; graph::Color_Rgb tint; };
//   GRAPH_TYPE_NAME(demo::Node_Fader)
//   graph::Parameter_Info fader_parameters[] = {
//       {.field = GRAPH_FIELD(Node_Fader, level), .unit = "%", .bounds = {0, 100}, .default_value = 50.0},
//       {.field = GRAPH_FIELD(Node_Fader, tint), .default_value = graph::Color_Rgb{1, 1, 1}},
//   };
//   graph::Node_Info fader_info = {.base = {.label = "Fader"}, .parameters = fader_parameters};
//
// On top of the parameters: overrides (keyframe automation, parameter pins driven by modulator
// nodes, randomisation ranges), the per-frame evaluation that applies them in dependency
// order (`evaluate_graph_at_time`), and the named curves a node carries (`Curve_Data`),
// sampled for the simulator and stored as node metadata.
//
// Init/fini: `registry_init` (defaults and the standard hooks; the application may change any
// of them before registering), `registry_add_node` per type, `check_registry_for_bad_parameter_names`,
// then contexts and nodes; `registry_fini` after the last context is deleted.
//
// Threads: everything runs on the main thread, except `clone_node_info`, which may be called
// from any thread (its arena is made once under a lock), and `thread_random_generator`, which
// gives each thread its own generator.
#pragma once

#include "core/core.h"
#include "core/random.h"
#include "curve/curve.h"
#include "graph/signal/signal.h"
#include "graph/type_info.h"
#include "kse/kse.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace graph {

// --- errors ---

enum class Error : u8 {
    None = 0,
    Unknown_Node_Type,
    Already_Registered,
    Bad_Parameter_Definition,
    Bad_Parameter_Index,
    Exposed_Parameter_Not_Found,
    Bad_Component,
    Wrong_Value_Type,
    Unhandled_Generic_Type,
    Enum_Value_Out_Of_Range,
    Not_Numeric,
    Node_Type_Mismatch,
    Not_In_Context,
    Bad_Metadata,
    No_Override,  // the parameter has no override of the kind asked for
    Copy_Failed,  // a graph could not be copied, or the copy does not hold its nodes
};
inline constexpr usize ERROR_COUNT = 16;
std::string_view error_message(Error error);

struct Node;
struct Context;
struct Registry;
struct Node_Info_Base;
struct Pin_Info_Base;
struct Input_Pin;
struct Output_Pin;
struct Metadata_Handler;

using Bounds = std::array<f64, 2>;
// Per component, a normalised [min, max] range.
using Component_Ranges = std::array<std::array<f64, 2>, 4>;

// Parameter indices from here up address parameters exposed by a subgraph node.
inline constexpr i64 FIRST_EXPOSED_PARAMETER_INDEX = 100000;

// --- node procedure table ---

struct Node_Vtable {
    void (*init)(Node *node) = nullptr;
    void (*delete_)(Node *node) = nullptr;  // frees what the type allocated
    void (*update)(Node *node) = nullptr;
    void (*update_from_time)(Node *node, f64 t) = nullptr;
    // Appends the layout of one tab: parameter names, group titles and "#" entries.
    void (*get_parameters)(Node *node, std::string_view tab, std::vector<std::string> *res) = nullptr;
    void (*get_tabs)(Node *node, std::vector<std::string> *res) = nullptr;
    void (*read_data)(Node *node, kse::Reader *r, kse::Object obj) = nullptr;
    void (*write_data)(Node *node, kse::Writer *w) = nullptr;
    // Set only on modulators; callers test for it.
    std::array<f64, 3> (*modulator_output)(Node *node, f64 t) = nullptr;
    void (*add_transient_input_pins)(Node *node, Output_Pin *output_pin) = nullptr;
    void (*remove_transient_input_pins)(Node *node) = nullptr;
    // Set only by types with metadata; callers test for them.
    void (*read_metadata)(Node *node, Metadata_Handler *handler) = nullptr;
    void (*write_metadata)(Node *node, Metadata_Handler *handler) = nullptr;
};
static_assert(sizeof(Node_Vtable) == 13 * sizeof(void *), "the node procedure table has 13 slots");

// The graph's default procedures: nothing, except get_parameters (every parameter name in
// index order, whatever the tab) and get_tabs (the type's `tabs`); modulator_output,
// read_metadata and write_metadata are empty.
Node_Vtable default_node_vtable();

// --- pins ---

struct Pin;

// Where each pin of a pin's `links` stands in that list, so that a link is found, replaced or
// removed without walking the list: a pin with many links (a file may hold tens of thousands
// into one input) is linked and unlinked in time that grows with its links, not their square.
// The link procedures below keep it beside the list, once the list has grown past a few links
// (a short list is walked); nothing else changes either.
struct Link_Index {
    // One entry per entry of `links`: the linked pin and its position there (a pin linked
    // twice, which only a passthrough input allows, has two).
    std::unordered_multimap<Pin *, usize> positions;
    // The linked pins that had a passthrough when linked or were given one since (through
    // set_pin_passthrough), each once: the links whose effective pin can change.
    std::unordered_set<Pin *> with_passthrough;
};

struct Pin {
    // The pins at the other end of this pin's links (output pins of an input pin, input pins
    // of an output pin). Changed only by the link procedures, which keep `link_index` with it.
    std::vector<Pin *> links;
    Node *parent = nullptr;
    Pin_Info_Base *info = nullptr;
    // A pin with a passthrough stands for the pins linked to its passthrough pin. Set it before
    // the pin is linked, or with set_pin_passthrough.
    Pin *passthrough = nullptr;
    // Made once the list grows long (a short list is walked), released when it is empty.
    std::unique_ptr<Link_Index> link_index;
};
struct Input_Pin : Pin {};
struct Output_Pin : Pin {};

inline Output_Pin *input_link(const Input_Pin *pin, usize i) { return static_cast<Output_Pin *>(pin->links[i]); }
inline Input_Pin *output_link(const Output_Pin *pin, usize i) { return static_cast<Input_Pin *>(pin->links[i]); }

struct Any_Pin_Ptr {
    enum class Tag : u8 { None = 0, Input = 1, Output = 2 };
    Tag tag = Tag::None;
    Pin *pin = nullptr;
    Any_Pin_Ptr() = default;
    Any_Pin_Ptr(Input_Pin *p) : tag(p ? Tag::Input : Tag::None), pin(p) {}
    Any_Pin_Ptr(Output_Pin *p) : tag(p ? Tag::Output : Tag::None), pin(p) {}
    Input_Pin *input() const { return tag == Tag::Input ? static_cast<Input_Pin *>(pin) : nullptr; }
    Output_Pin *output() const { return tag == Tag::Output ? static_cast<Output_Pin *>(pin) : nullptr; }
};

struct Pin_Info_Storage;

// A pin descriptor: shared by every pin of a node type, or owned by one pin (`unique`).
struct Pin_Info_Base {
    std::string_view label;
    std::string_view description;
    bool singleton = false;  // keeps at most one link: linking it first removes its links
    bool unique = false;     // belongs to one pin and is freed with it
    // Node types allowed at the other end (empty: any).
    std::span<const Type_Id> compatible_types;
    // For a pin that drives a parameter: the parameter index plus one; 0 otherwise.
    i64 param_idx = 0;
    bool mandatory = false;
    bool transient = false;
    // The texts and type list of a descriptor made by new_pin_info; null in tables.
    Pin_Info_Storage *owned = nullptr;
};

// --- parameters ---

enum class Parameter_Bounds_Kind : i64 { Soft = 0, Hard_Both = 1, Hard_Max = 2, Hard_Min = 3 };

struct Parameter_Flags {
    enum : u8 {
        Enum_Buttons = 1,
        Integer_Steppers = 2,
        Label_Owned = 4,  // registration made the label; released with the registry
    };
};

// Where a parameter's value lives in its node structure: written GRAPH_FIELD(Node_X, path).
struct Field_Ref {
    std::string_view path;  // the member as written ("adv_parameters.gain", "waveforms[0]")
    usize offset = 0;
    Type_Id type = nullptr;   // null: the field is found from the name at registration
    Type_Id owner = nullptr;  // the structure the offset is in
};

#define GRAPH_FIELD(T, member)                                                             \
    ::graph::Field_Ref {                                                                   \
        #member, offsetof(T, member),                                                      \
            ::graph::type_id<std::remove_cvref_t<decltype((std::declval<T &>().member))>>(), \
            ::graph::type_id<T>()                                                          \
    }

namespace detail {
template <class T>
constexpr bool is_default_value_type() {
    using C = canonical_t<T>;
    if constexpr (std::is_same_v<C, bool> || std::is_same_v<C, f64>) {
        return true;
    } else if constexpr (std::is_array_v<C>) {
        using E = std::remove_extent_t<C>;
        constexpr usize n = std::extent_v<C>;
        return (std::is_same_v<E, bool> || std::is_same_v<E, f64> || std::is_same_v<E, Integer>) && n >= 2 && n <= 4;
    } else if constexpr (std::is_enum_v<C> || Named_Type<C>::is_named) {
        return true;
    } else {
        return std::is_class_v<C> && std::is_trivially_copyable_v<C>;  // bit sets and plain records
    }
}
}  // namespace detail

// The default value of a parameter: one value of one of the parameter value types.
struct Default_Value {
    Type_Id type = nullptr;  // null: no default
    alignas(8) u8 bytes[32] = {};
    std::string_view text;  // the default of a string parameter

    Default_Value() = default;
    Default_Value(const char *s) : type(type_id<std::string>()), text(s) {}
    Default_Value(std::string_view s) : type(type_id<std::string>()), text(s) {}
    template <class T>
        requires(!std::is_convertible_v<const T &, std::string_view>)
    Default_Value(const T &value) : type(type_id<T>()) {
        static_assert(!std::is_integral_v<T> || std::is_same_v<T, bool>,
                      "integers are not parameter values: write 5.0 or graph::Integer{5}");
        static_assert(detail::is_default_value_type<T>(), "not a parameter value type");
        static_assert(sizeof(T) <= sizeof(bytes), "a default value holds at most 32 bytes");
        std::memcpy(bytes, &value, sizeof(T));
    }
};

// The default as the rest of the graph sees it: where its value is and its (value) type.
struct Typed_Default {
    const void *value = nullptr;  // null: the zero value
    Type_Id type = nullptr;       // the parameter's value type
};

// A parameter descriptor, one per parameter of a node type, in parameter order.
struct Parameter_Info {
    Field_Ref field;  // set by the table; `offset` and the value type come from it
    std::string_view name;  // field path ("a.b.0"); empty in a table: made from `field.path`
    std::string_view label; // empty in a table: made from the name at registration
    std::string_view description;
    std::string_view unit;
    usize offset = 0;  // set at registration
    bool no_overrides = false;
    Typed_Default default_;  // set at registration
    Bounds bounds = {0, 0};
    Parameter_Bounds_Kind bounds_kind = Parameter_Bounds_Kind::Soft;
    f64 exponent = 0;  // 0 means 1
    // Display strings of single enumerators, keyed by enumerator value (= position).
    std::unordered_map<i64, std::string_view> enum_names;
    std::span<const std::string_view> component_labels;
    u8 flags = 0;  // Parameter_Flags
    Default_Value default_value;
};

// The storage kind of a descriptor's value type, as a type id: f64[N] for the numeric kinds,
// bool[N], std::string, Parameter_Enum for every enumeration, else the value type itself.
Type_Id get_parameter_value_type(const Parameter_Info *info);
// The labels of a value type's components when a descriptor gives none (may be empty).
std::span<const std::string_view> default_component_labels(Type_Id value_type);

// --- node types and the registry ---

struct Node_Info_Base {
    Type_Id type = nullptr;  // set at registration
    std::string_view label;
    Node_Vtable vtable;
    std::string_view description;
    std::string_view known_issues;
    std::unordered_map<std::string_view, i64> parameter_name_map;  // filled at registration
    std::span<const std::string_view> tabs;
    std::unordered_map<std::string_view, std::string_view> tab_descriptions;
    i64 max_instances = 0;  // 0: unlimited
    bool unique = false;    // belongs to one node (a heap Node_Info freed with it)
    bool toggleable = false;
    bool exporter = false;
    std::span<const std::string_view> import_file_ext;  // lower case, without the dot
    i64 parameter_count = 0;  // set at registration
    Registry *registry = nullptr;  // set at registration
};

// A node type's information record: the base, then its descriptors.
struct Node_Info {
    Node_Info_Base base;
    std::span<Parameter_Info> parameters;
    std::span<Pin_Info_Base> input_pins;
    std::span<Pin_Info_Base> output_pins;
};

struct Node_Traits {
    Node_Info_Base *info = nullptr;
    std::string name;  // the registered name ("Node_Camera")
    Type_Id pointer_type = nullptr;
};

struct Pin_Compatibility {
    bool can_link = true;
    std::string reason;
};

using Parameter_Info_Getter = Parameter_Info *(*)(Node_Info_Base *info, i64 index);
using Node_Pin_Info_Base_Getter = std::vector<Pin_Info_Base *> (*)(Node_Info_Base *info);
using Pin_Compatibility_Checker = Pin_Compatibility (*)(Output_Pin *output, Input_Pin *input);
using Root_Graph_Context_Getter = Context *(*)();
// Finds a field of a node structure by its path, for descriptors that give no GRAPH_FIELD.
using Field_Resolver = bool (*)(Type_Id node_type, std::string_view path, Field_Ref *out);

struct String_Hash {
    using is_transparent = void;
    usize operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A text that registration made (a label or a name) and the descriptor field that shows it.
struct Generated_Text {
    Parameter_Info *parameter = nullptr;
    bool is_label = false;
    std::unique_ptr<std::string> text;
};

struct Registry {
    std::unordered_map<Type_Id, Node_Traits> node_traits;
    std::unordered_map<std::string, Type_Id, String_Hash, std::equal_to<>> node_string_type_map;
    std::vector<Type_Id> type_order;  // the registered types in registration order
    Parameter_Info_Getter get_parameter_info = nullptr;
    Node_Pin_Info_Base_Getter get_input_pin_info_bases = nullptr;
    Node_Pin_Info_Base_Getter get_output_pin_info_bases = nullptr;
    Pin_Compatibility_Checker check_pin_compatibility = nullptr;  // may be empty
    Root_Graph_Context_Getter get_root_graph_context = nullptr;
    Node_Vtable node_default_vtable;
    Type_Id pin_info_type = nullptr;  // the concrete pin descriptor type new_pin_info makes
    std::vector<Type_Id> compatible_types_modulator;
    std::vector<Type_Id> compatible_types_color;
    std::vector<Type_Id> compatible_types_color_gradient;
    Field_Resolver resolve_field = nullptr;  // may be empty
    std::vector<Generated_Text> generated_texts;
};

// The standard hooks over Node_Info records.
Parameter_Info *node_info_get_parameter_info(Node_Info_Base *info, i64 index);
std::vector<Pin_Info_Base *> node_info_get_input_pins(Node_Info_Base *info);
std::vector<Pin_Info_Base *> node_info_get_output_pins(Node_Info_Base *info);

// Empties the maps and installs the default procedure table, Pin_Info_Base as the pin
// descriptor type and the standard hooks.
void registry_init(Registry *registry);
// Frees the labels and names that registration made (their descriptors' fields are emptied
// again), the name maps and the type maps. The records stay.
void registry_fini(Registry *registry);

// Registers a node type with its record: completes the descriptors (offsets, typed defaults,
// labels, exponents, colour bounds), the name map and the procedure table, then enters the
// type under its registered name. Already_Registered when T is known (nothing changes);
// Bad_Parameter_Definition when a descriptor does not fit its field (nothing changes; the
// message names the type and the parameter and is logged as an error).
template <class T>
[[nodiscard]] Error registry_add_node(Registry *registry, Node_Info *info, std::string *message = nullptr);

// Completes one descriptor of node type `node_type` (registry_add_node does this for each).
[[nodiscard]] bool bind_parameter_info(Registry *registry, Type_Id node_type, Parameter_Info *info,
                                       std::string *message);
// Fills the empty slots of the type's table from the registry's defaults (all but
// modulator_output, read_metadata and write_metadata) and marks string parameters no_overrides.
void init_node_info(Node_Info_Base *info);
// The first parameter name that contains "previous" (other than "previous_mode" on the
// Node_Simulation and Node_Shading types); false when there is none.
[[nodiscard]] bool find_bad_parameter_name(Registry *registry, std::string *message);
// Stops the program with the message when find_bad_parameter_name finds a name.
void check_registry_for_bad_parameter_names(Registry *registry);

// The registered type of a name stored in project files, or null.
Type_Id find_node_type(Registry *registry, std::string_view name);
// The registered name of a declared structure name: without its package, cut before "(" or "<".
std::string registered_name_of(std::string_view declared_name);

std::vector<Pin_Info_Base *> get_pin_infos(std::span<Pin_Info_Base> pins);
// Every extension some registered type imports, each once, in no defined order.
std::vector<std::string_view> get_all_importable_file_extensions(Registry *registry);
bool can_import_file(const Node_Info_Base *info, std::string_view file_name);
// The first type in registration order that imports the file; null when none does.
Type_Id find_importing_type(const Registry *registry, std::string_view file_name);
// A copy of a record, its descriptor arrays copied into an arena that lives until the
// program ends (the record's texts are not copied: they must be constants).
Node_Info *clone_node_info(const Node_Info &info);

// A zero-initialised (value-initialised) instance of a structure type; null for other types.
void *alloc_from_typeid(Type_Id type);

// --- parameter overrides' data (their procedures follow the parameter values below) ---

// One keyframe lane of an automation.
struct Lane {
    curve::Key_Array keys;  // positions in seconds, values normalised
    bool visible = false;   // the timeline shows the lane
    curve::Key_Loop_Mode loop_mode = curve::Key_Loop_Mode::None;
};

// Keyframe automation of one parameter. An empty one has four lanes without keys.
struct Automation {
    Lane lanes[4];  // lane i drives component i
    bool disabled = false;  // kept with its keys but not applied
    bool ignored = false;   // not applied until an evaluation clears the flag (a hand edit)
};

// A named curve of a node, sampled into the fixed table the simulator reads.
struct Curve_Data {
    std::string name;       // identifier ("per_octave_curve_3")
    curve::Key_Array keys;  // positions in [0, 1]
    u64 values_hash = 0;    // hash of the keys `values` was sampled from; 0: never sampled
    f32 values[curve::curve_sample_count] = {};  // the curve at j / 255
    i64 unique_id = 0;      // row in the simulator's curve table, set by each refresh
    std::string label;      // "Per octave curve"
    curve::Curve_Preset default_preset = curve::Curve_Preset::All_on;  // applied when a node is made
};

// --- nodes ---

// The node's concrete type: the address of its `self` field and the type id of the pointer
// to its concrete structure.
struct Node_Variant {
    void *data = nullptr;
    Type_Id type = nullptr;
};

struct Node_Preset {
    std::string name;
    u64 hash = 0;
};

struct Node {
    const Node_Vtable *vtable = nullptr;  // the vtable inside `info`
    u64 id = 0;
    std::string label;
    Node_Info_Base *info = nullptr;
    std::vector<Input_Pin *> inputs;
    std::vector<Output_Pin *> outputs;
    std::unordered_map<i64, Input_Pin *> parameter_pins;
    std::unordered_map<i64, Automation> parameter_automation;
    std::unordered_map<i64, Component_Ranges> parameter_randomization;
    std::unordered_map<i64, Component_Ranges> parameter_modulation_bounds;
    std::unordered_map<i64, bool> parameter_favorites;
    std::unordered_map<i64, std::string> parameter_label_overrides;
    std::unordered_map<i64, Bounds> parameter_bounds_overrides;
    std::array<f64, 2> pos = {0, 0};
    i32 z_index = 0;
    Node_Variant variant;
    f64 export_progress = 0;
    bool disabled = false;
    bool on = false;
    std::vector<Curve_Data> curve_datas;
    Node_Preset node_preset;
    Node *self = nullptr;
};

// Whether the node is of concrete type T: its type information says so and it was made as one
// (new_node sets both). A record with only `info` set is no node of the type, so that node_as
// on it gives null where node_cast would stop the program.
template <class T>
bool node_is(const Node *node) {
    return node && node->info && node->info->type == type_id<T>() && node->variant.type == type_id<T *>();
}
// The node as its concrete type; converting to a type the node is not stops the program.
template <class T>
T *node_cast(Node *node) {
    CORE_ASSERT(node && node->variant.type == type_id<T *>(), "node converted to a type it is not");
    return reinterpret_cast<T *>(node);
}
// The node as its concrete type T, or null when it is of another type (or no node).
template <class T>
T *node_as(Node *node) {
    return node_is<T>(node) ? node_cast<T>(node) : nullptr;
}

// Makes a node of a registered type (outside any context): defaults, pins, init, curve
// presets, a fresh id, update. Null when the type is not registered.
[[nodiscard]] Node *new_node(Registry *registry, Type_Id type);
template <class T>
[[nodiscard]] T *new_node(Registry *registry) {
    Node *n = new_node(registry, type_id<T>());
    return n ? reinterpret_cast<T *>(n) : nullptr;
}
// Frees a node that its context no longer holds, with its pins (unlinked) and its data.
void delete_node(Node *node);
void regenerate_node_ids(Node *node);
std::vector<std::string> get_node_tabs(Node *node, bool add_empty_tab);

// --- contexts ---

inline constexpr i64 EVENT_NODE_ADDED = 1;
inline constexpr i64 EVENT_NODE_REMOVED = 2;

struct Group;
struct Note;

struct Context {
    u64 id = 0;
    std::vector<Node *> nodes;  // insertion order: the order of evaluation and of every search
    std::vector<Group *> groups;
    std::vector<Note *> notes;
    u64 active_node_id = 0;
    i32 top_z_index = 0;
    graph_signal::Context signal_ctx;
    Registry *registry = nullptr;
};

Context *new_context(Registry *registry);
// Frees the context; with delete_contents, first its nodes, groups and notes.
void delete_context(Context *ctx, bool delete_contents);
void add_node_without_selecting(Context *ctx, Node *node);
void add_node(Context *ctx, Node *node);
void set_active_node(Context *ctx, Node *node);
// Takes the node out of the context and deletes it. False (and nothing done) when the
// context does not hold it.
[[nodiscard]] bool remove_node(Context *ctx, Node *node);
// remove_node for each entry of a snapshot of the list; entries the context does not hold
// are skipped.
void remove_nodes(Context *ctx, std::span<Node *const> nodes);

// --- pins and links ---

Input_Pin *add_input_pin(Node *node, Pin_Info_Base *info);
Output_Pin *add_output_pin(Node *node, Pin_Info_Base *info);
// A descriptor owned by its pin, of the registry's pin_info_type, with copies of the texts.
Pin_Info_Base *new_pin_info(Registry *registry, std::string_view label, std::string_view description,
                            std::span<const Type_Id> compatible_types, bool singleton);
void delete_pin_info(Pin_Info_Base *info);
// Unlinks and frees a pin that its node has already dropped.
void delete_pin(Any_Pin_Ptr pin);
// Drops the pin from the node's lists (and a parameter_pins entry that refers to it) and
// deletes it. False (nothing done) when the node does not hold the pin.
[[nodiscard]] bool remove_pin(Node *node, Any_Pin_Ptr pin);
// Makes a link (no validation: see validate_link). Singleton pins lose their links first; a
// link between the same effective pins is never doubled.
void link_pin(Output_Pin *output, Input_Pin *input);
void unlink_pin(Any_Pin_Ptr pin);
// Sets (or, with null, clears) the pin's passthrough, also while it is linked.
void set_pin_passthrough(Pin *pin, Pin *passthrough);
Pin *resolve_passthrough_pin(Pin *pin, bool keep_self);
void collect_resolved_pins(std::vector<Pin *> *list, Pin *pin);
bool is_pin_singleton(const Pin *pin);
// Registered types with a pin that could link to this pin, sorted by type label.
std::vector<Type_Id> get_pins_compatible_types(Registry *registry, Any_Pin_Ptr pin);

inline constexpr i64 DIRECTION_UPSTREAM = 1;
inline constexpr i64 DIRECTION_DOWNSTREAM = 2;
void get_all_connected_graph_nodes_no_duplicate(Node *node, i64 direction, std::vector<Node *> *list,
                                                bool include_all);

struct Link_Check {
    bool ok = true;
    std::string message;  // why the link is refused
};
// Whether a user may link the pins, and why not (the editor's rules: existing and effective
// connections, shared parent, single connections unless lenient, compatible types, cycles,
// then the registry's check).
Link_Check validate_link(Output_Pin *output, Input_Pin *input, bool lenient);
// validate_link, then link_pin when it accepts. The graph is unchanged when it refuses.
Link_Check link_pins_checked(Output_Pin *output, Input_Pin *input, bool lenient);

// --- groups, notes and queries ---

struct Group {
    std::string comment;
    std::array<f64, 2> pos = {0, 0};
    std::array<f64, 2> size = {0, 0};
    i64 color_idx = 0;
};

struct Note {
    std::string text;
    std::array<f64, 2> pos = {0, 0};
    std::array<f64, 2> size = {0, 0};
};

struct Entity_Ptr {
    enum class Tag : u8 { None = 0, Node = 1, Group = 2, Note = 3 };
    Tag tag = Tag::None;
    void *ptr = nullptr;
    Entity_Ptr() = default;
    Entity_Ptr(graph::Node *p) : tag(Tag::Node), ptr(p) {}
    Entity_Ptr(graph::Group *p) : tag(Tag::Group), ptr(p) {}
    Entity_Ptr(graph::Note *p) : tag(Tag::Note), ptr(p) {}
    graph::Node *node() const { return tag == Tag::Node ? static_cast<graph::Node *>(ptr) : nullptr; }
    graph::Group *group() const { return tag == Tag::Group ? static_cast<graph::Group *>(ptr) : nullptr; }
    graph::Note *note() const { return tag == Tag::Note ? static_cast<graph::Note *>(ptr) : nullptr; }
};

Group *new_group(std::string comment);
void add_existing_group(Context *ctx, Group *group);
// False (nothing freed) when the context does not hold the group.
[[nodiscard]] bool delete_group(Context *ctx, Group *group);
void remove_groups(Context *ctx, std::span<Group *const> groups);
Note *new_note();
void add_existing_note(Context *ctx, Note *note);
Note *create_and_add_note(Context *ctx);
[[nodiscard]] bool delete_note(Context *ctx, Note *note);
void remove_notes(Context *ctx, std::span<Note *const> notes);

Node *find_node_by_id(Context *ctx, u64 id);
std::vector<Node *> node_ids_to_nodes(Context *ctx, std::span<const u64> ids);
void collect_all_nodes(Context *ctx, std::vector<Node *> *list);
bool get_subgraph_path_to_node(Context *ctx, Node *node, std::vector<Node *> *list);
// The one enabled (not disabled, on) node of the type in the whole graph; null when there is
// none or more than one.
Node *find_unique_node(Context *ctx, Type_Id type);
// Appends every enabled node of the type (subgraphs are searched whatever their own state).
void get_all_enabled_nodes(Context *ctx, Type_Id type, std::vector<Node *> *list);
// Enabled nodes of the type, through enabled subgraphs (the max_instances check).
i64 count_enabled_nodes_of_type(Context *ctx, Type_Id type);

template <class T>
T *find_unique_node(Context *ctx) {
    Node *n = find_unique_node(ctx, type_id<T>());
    return n ? node_cast<T>(n) : nullptr;
}
template <class T>
void get_all_enabled_nodes(Context *ctx, std::vector<T *> *list) {
    std::vector<Node *> nodes;
    get_all_enabled_nodes(ctx, type_id<T>(), &nodes);
    for (Node *n : nodes) list->push_back(node_cast<T>(n));
}

// Whether the node is a subgraph node (its type declares "subgraph_sentinel").
bool is_subgraph(const Node *node);

// --- subgraphs and exposed parameters ---
//
// A subgraph node holds a graph context of its own and presents chosen parameters of the
// nodes inside it as its own. Its type declares, as parameter 0 named "subgraph_sentinel", a
// field of type Subgraph_Sentinel: that field holds the inner context (owned: deleting the
// subgraph node deletes it with its contents) and the exposed entries. On a subgraph node Q,
// index 100000 + id addresses Q's entry with that id; an entry names an inner node and its
// index, which may itself be an exposed index of an inner subgraph node (nested exposure).
// An outer subgraph node that exposes an inner one's entry again listens on the inner one's
// signal context, so removing the inner entry removes the outer ones too.
//
// The reserved parameter is no value: the parameter operations refuse index 0 of a subgraph
// node (Bad_Parameter_Index).

inline constexpr std::string_view SUBGRAPH_SENTINEL_NAME = "subgraph_sentinel";
// Events on a subgraph node's signal context. Data of EVENT_EXPOSED_PARAMETER_REMOVED: an
// Exposed_Parameter_Event; EVENT_SUBGRAPH_SUBSCRIPTION_END: none (the handler unsubscribes).
inline constexpr i64 EVENT_SUBGRAPH_SUBSCRIPTION_END = 0;
inline constexpr i64 EVENT_EXPOSED_PARAMETER_REMOVED = 1;
// Nested exposures are followed at most this many levels; deeper chains (a cycle of
// exposures can only come from damaged data) resolve like an unknown id.
inline constexpr i64 MAX_EXPOSURE_DEPTH = 64;
// The label of a tag of an inner subgraph node exposed again: this prefix and the inner id.
inline constexpr std::string_view SUBGRAPH_PARAM_TAG_REF_PREFIX = "#:SUBGRAPH_PARAM_TAG_REF:";

struct Exposed_Parameter {
    u16 id = 0;            // random, never 0, unique within its subgraph node
    Node *node = nullptr;  // an inner node, or an inner subgraph node for a nested exposure
    i64 param_idx = 0;     // index on `node`; 100000 and up for an entry of `node` itself
    std::string label;     // empty for a parameter; a tag (a heading that exposes no value) otherwise
};

struct Subgraph_Sentinel {
    u64 reserved = 0;  // not used by the graph core
    Context *inner_graph = nullptr;
    std::vector<Exposed_Parameter> exposed_parameters;  // display order
    graph_signal::Context signal_ctx;                   // exposure events of this node
};

struct Exposed_Parameter_Event {
    Node *node = nullptr;  // the subgraph node whose entry is gone
    i64 param_idx = 0;     // 100000 + the entry's id
};

struct Exposed_Parameter_Target {
    Node *node = nullptr;
    i64 param_idx = 0;
    bool operator==(const Exposed_Parameter_Target &) const = default;
};

struct Exposed_Parameter_Label {
    Node *node = nullptr;
    std::string_view label;
    bool is_tag = false;
};

// The subgraph record of a subgraph node, or null for any other node.
Subgraph_Sentinel *get_subgraph_sentinel(Node *node);
// Gives a subgraph node that has no inner context a new empty one (of the node's registry)
// and answers it; answers the existing one otherwise; null for other nodes.
Context *ensure_subgraph_inner_context(Node *node);
// Resolves an exposed index to the node and index that hold the value; indices below 100000
// come back unchanged. An id that is not in the list (or a chain deeper than
// MAX_EXPOSURE_DEPTH) stops the program with "failed to find exposed parameter of id %v".
Exposed_Parameter_Target get_exposed_parameter_by_id(Node *node, i64 index);
// The same resolution without stopping: Exposed_Parameter_Not_Found instead (for readers of
// outside data, which drop what does not resolve).
[[nodiscard]] Error find_exposed_parameter(Node *node, i64 index, Exposed_Parameter_Target *out);
// Follows nested exposures to the innermost entry: its node and label when the label is not
// empty (a tag); {null, "", false} otherwise. Stops the program like get_exposed_parameter_by_id.
Exposed_Parameter_Label get_exposed_parameter_label(const Exposed_Parameter &entry);
// Appends an entry with a fresh id and answers the id; for an exposed index, the subgraph
// node starts listening on `node` for the removal of that entry. Callers clear the
// parameter's overrides first. 0 (nothing added) when `subgraph` is no subgraph node or all
// ids are taken.
[[nodiscard]] u16 add_raw_exposed_parameter(Node *subgraph, Node *node, i64 index, std::string_view label);
// Removes the first entry exposing (node, index): emits EVENT_EXPOSED_PARAMETER_REMOVED, stops
// listening on an inner subgraph node, and drops the favourite, automation and label override
// kept under its index. Removal cascades to outer subgraph nodes that exposed the entry
// again. False (nothing done) when there is no such entry.
[[nodiscard]] bool unexpose_parameter_from_subgraph(Node *subgraph, Node *node, i64 index);
// Removes a tag entry: for a tag reference label the entry exposing that inner id, otherwise
// the entry of `node` with an equal label. False (nothing done) when there is none.
[[nodiscard]] bool unexpose_parameter_tag_from_subgraph(Node *subgraph, Node *node, std::string_view label);
// The handler an outer subgraph node (udata) subscribes on an inner one.
void exposed_parameter_signal_handler(graph_signal::Context *ctx, i64 event_id, void *event_data, void *udata);
// Whether a label is a tag reference, and its number.
bool parse_tag_reference(std::string_view label, i64 *out);
std::string make_tag_reference_label(u16 id);

// --- metadata ---

using Metadata_Entry_Value =
    std::variant<std::monostate, bool, std::array<bool, 2>, std::array<bool, 3>, std::array<bool, 4>, i64,
                 std::array<i64, 2>, std::array<i64, 3>, std::array<i64, 4>, f64, std::array<f64, 2>,
                 std::array<f64, 3>, std::array<f64, 4>, std::string_view, std::span<const u8>>;
inline constexpr usize METADATA_TAG_STRING = 13;
inline constexpr usize METADATA_TAG_BYTES = 14;
// The stored tag of a value: 0 for none, else the variant's position plus one.
inline usize metadata_tag(const Metadata_Entry_Value &value) { return value.index(); }

// Keys and string or byte values are borrowed (see the handler).
struct Metadata_Entry {
    std::string_view key;
    Metadata_Entry_Value value;
};

struct Metadata_Vtable {
    // Newly allocated keys from a value that write_keys answered; none for any other value.
    curve::Key_Array (*read_keys)(Metadata_Handler *handler, const Metadata_Entry_Value &value) = nullptr;
    Metadata_Entry_Value (*write_keys)(Metadata_Handler *handler, const curve::Key_Array &keys) = nullptr;
};

// Passed to read_metadata and write_metadata. In write_metadata the entries refer to memory
// of the node that stays valid until the writer is done; in read_metadata to the reader's
// memory, so a node copies what it keeps.
struct Metadata_Handler {
    const Metadata_Vtable *vtable = nullptr;
    std::vector<Metadata_Entry> *entries = nullptr;
    void *user_data = nullptr;
};

void add_metadata_entry(Metadata_Handler *handler, std::string_view key, Metadata_Entry_Value value);
template <class T>
void add_metadata_entry_for_slice(Metadata_Handler *handler, std::string_view key, std::span<const T> slice) {
    static_assert(std::is_trivially_copyable_v<T>, "metadata bytes are the slice's own memory");
    add_metadata_entry(handler, key,
                       std::span<const u8>(reinterpret_cast<const u8 *>(slice.data()), slice.size_bytes()));
}
// The first entry with exactly this key, or null.
const Metadata_Entry *find_metadata_entry(const Metadata_Handler *handler, std::string_view key);

// The entries as one object of the tagged serialisation: each key followed by its value
// (an entry without a value as an empty array).
void write_metadata_entries(kse::Writer *writer, std::span<const Metadata_Entry> entries);
// Reads an object that write_metadata_entries wrote; appends its entries, whose keys and
// values refer to the reader's bytes. Values of kinds an entry cannot hold are skipped.
// Bad_Metadata when the document is not such an object or is cut short (nothing appended).
[[nodiscard]] Error read_metadata_entries(kse::Reader *reader, std::vector<Metadata_Entry> *out,
                                          std::string *message = nullptr);

// --- parameter values ---

struct Enum_Value {
    i64 value = 0;
    bool operator==(const Enum_Value &) const = default;
};
// A value type that has no generic form ([4]graph::Integer, bit sets): its bytes.
struct Raw_Value {
    std::vector<u8> bytes;
    bool operator==(const Raw_Value &) const = default;
};

// A parameter's value by storage kind.
using Parameter_Value =
    std::variant<std::monostate, bool, std::array<bool, 2>, std::array<bool, 3>, std::array<bool, 4>, f64,
                 std::array<f64, 2>, std::array<f64, 3>, std::array<f64, 4>, std::string, Enum_Value, Raw_Value>;

// The descriptor of a parameter (after resolving an exposed index), or null.
const Parameter_Info *get_parameter_info(Node *node, i64 index);
Storage_Kind get_parameter_storage_kind(Node *node, i64 index);  // Other for a bad index
bool is_parameter_numeric(Node *node, i64 index);
// 4 for [4]f64, 3 for [3]f64, 2 for [2]f64, 1 for every other kind; 0 for a bad index.
i64 get_parameter_component_count(Node *node, i64 index);

[[nodiscard]] Error get_parameter_value(Node *node, i64 index, Parameter_Value *out);
// Stores a value of the parameter's storage kind (numbers as given: bounds limit editing,
// not storage). Enumeration values outside the enumerators are refused.
[[nodiscard]] Error set_parameter_value(Node *node, i64 index, const Parameter_Value &value);

[[nodiscard]] Error get_parameter_enum_value(Node *node, i64 index, i64 *out);
// Refuses values that name no enumerator (Enum_Value_Out_Of_Range; the field keeps its value).
[[nodiscard]] Error set_parameter_enum_value(Node *node, i64 index, i64 value);
// The enumerator names of an enumeration parameter (empty for other parameters).
std::span<const std::string_view> get_parameter_enum_names(Node *node, i64 index);
std::vector<std::string> get_parameter_enum_strings(Node *node, i64 index);
// The display string of one value; the value's number as text when it names no enumerator.
std::string get_parameter_enum_string(Node *node, i64 index, i64 value);
[[nodiscard]] Error set_parameter_to_default(Node *node, i64 index);
bool is_parameter_default(Node *node, i64 index);
// Copies one parameter's value to another node; nothing when both are the same node.
// Node_Type_Mismatch when the two parameters do not have the same value type.
[[nodiscard]] Error copy_parameter(Node *source, Node *destination, i64 index);
std::vector<i64> get_all_param_idxs(Node *node);

// --- bounds and normalised values ---

// The mappings between values and [0, 1] for given bounds and exponent (0 read as 1).
f64 normalize_value(Bounds bounds, f64 exponent, f64 value);
f64 denormalize_value(Bounds bounds, f64 exponent, f64 normalized);

[[nodiscard]] Error get_parameter_bounds(Node *node, i64 index, Bounds *out);
bool has_parameter_bounds_override(Node *node, i64 index);
// Sets the override (or, without bounds, resets it to the descriptor's); with clamp the
// values and keys are clamped first; keys keep their values. *result: the bounds in force.
[[nodiscard]] Error set_parameter_bounds(Node *node, i64 index, std::optional<Bounds> bounds, bool clamp,
                                         Bounds *result = nullptr);
[[nodiscard]] Error clamp_parameter_to_bounds(Node *node, i64 index, Bounds bounds);
void widen_bounds_to_values(Node *node);
// Replaces every key value of the parameter's four automation lanes by fn(node, index, value).
void remap_automation_key_values(Node *node, i64 index, const std::function<f64(Node *, i64, f64)> &fn);
[[nodiscard]] Error normalize_parameter_value(Node *node, i64 index, f64 value, f64 *out);
[[nodiscard]] Error denormalize_parameter_value(Node *node, i64 index, f64 normalized, f64 *out);
[[nodiscard]] Error get_component_as_normalized_f64(Node *node, i64 index, i64 component, f64 *out);
[[nodiscard]] Error set_component_from_normalized_f64(Node *node, i64 index, i64 component, f64 normalized);
[[nodiscard]] Error get_parameter_normalized_components(Node *node, i64 index, std::array<f64, 4> *out);
[[nodiscard]] Error set_parameter_from_normalized_components(Node *node, i64 index, std::span<const f64> values);

// --- names ---

// "scale_to_fit" -> "Scale To Fit".
std::string prettify_names(std::string_view name);
// "Render 1 & 2" -> "render_1_and_2".
std::string safe_name(std::string_view text);
// The parameter name inside a "#attention" or "#hidden" layout entry; other entries as they are.
std::string_view strip_description_tags(std::string_view entry);

// --- parameter overrides ---
//
// A parameter's value is normally what the user set. An override hands it to something else:
// automation plays keyframe lanes over time, a pin takes the summed outputs of the modulators
// linked to it, randomisation gives each component a range the parameter panel draws from.
// The per-parameter maps of Node are keyed by the index as passed.

// Project files store these numbers.
enum class Parameter_Override_Kind : u8 { None = 0, Automation = 1, Pin = 2, Randomization = 3 };

// One parameter of one node.
struct Parameter_Ref {
    Node *node = nullptr;
    i64 param_idx = 0;
    bool operator==(const Parameter_Ref &) const = default;
};
struct Parameter_Ref_Hash {
    usize operator()(const Parameter_Ref &r) const {
        return std::hash<const void *>{}(r.node) ^ (std::hash<i64>{}(r.param_idx) * 0x9e3779b97f4a7c15ull);
    }
};
using Parameter_Ref_Set = std::unordered_set<Parameter_Ref, Parameter_Ref_Hash>;

// Pin when the parameter has a pin, else Automation, else Randomization, else None.
Parameter_Override_Kind get_parameter_override(Node *node, i64 index);
// One step None -> Automation -> Pin -> None (Randomization -> None), or two with `twice`. An
// automation under a pin survives the step that removes the pin.
[[nodiscard]] Error cycle_parameter_override(Node *node, i64 index, bool twice);
// Gives the parameter an input pin that accepts the registry's modulator, colour or gradient
// types by the parameter's value type (colour gradients: a singleton; value types outside the
// three groups: an empty list); the node's own inputs stay first, then its parameter pins in
// parameter order. A parameter that already has a pin keeps it. *out: the pin.
[[nodiscard]] Error add_parameter_pin(Node *node, i64 index, Input_Pin **out = nullptr);
// Unlinks and frees the parameter's pin and its descriptor. False when it has none.
bool remove_parameter_pin(Node *node, i64 index);
// Gives the parameter an empty automation; one it already has keeps its keys.
[[nodiscard]] Error add_parameter_automation(Node *node, i64 index);
// Frees the automation's keys and drops it. False when the parameter has none.
bool remove_parameter_automation(Node *node, i64 index);
void remove_all_automation(Node *node);
// Frees the keys of the four lanes.
void delete_automation(Automation *automation);
// Appends the keys of lanes 0 to 3 of the parameter's automation, lane by lane in key order.
void get_all(Node *node, i64 index, std::vector<curve::Key *> *list);

// The generator randomisation draws from (seeded, it repeats its draws), and the calling
// thread's own, seeded once from the operating system's source.
using core::Random_Generator;
using core::thread_random_generator;

// Ranges {0, 1} for the four components (earlier ranges are replaced).
[[nodiscard]] Error add_parameter_randomization(Node *node, i64 index);
// Stops the program when the parameter has no ranges (callers ask get_parameter_override).
void remove_parameter_randomization(Node *node, i64 index);
// The normalised value that the draw r gives in (lo, hi): lo + (hi - lo) * u with u the top
// 53 bits' worth of r in [0, 1); a result that rounds to hi or above is moved just below hi.
f64 random_value_in_range(u64 r, f64 lo, f64 hi);
// Draws one component (every component, each with its own draw, for -1) from its range and
// stores it as a normalised value. Without a generator every draw is 0. No_Override when the
// parameter has no ranges (nothing changes).
[[nodiscard]] Error randomize_parameter(Node *node, i64 index, i64 component, Random_Generator *rng);

// The normalised range (lo, hi) onto which modulation maps the component; {0, 1} without an
// entry. The index is used as passed.
Bounds get_component_modulation_bounds(Node *node, i64 index, i64 component);
// Stores the component's range; a new entry starts at {0, 1} for every component.
[[nodiscard]] Error set_component_modulation_bounds(Node *node, i64 index, i64 component, Bounds bounds);

// --- evaluation ---
//
// evaluate_graph_at_time runs every frame over a context's nodes, each step over all nodes in
// list order before the next: clear the automations' ignored flags (unless keep_ignored),
// apply automation, modulate every pinned parameter, call update and update_from_time, drop
// the pins of parameters the node's layout no longer lists. Modulation runs in dependency
// order: a modulator's own pinned parameters are modulated before its output is computed, and
// each output is computed once per evaluation. A cycle of links (which link validation
// refuses, but a damaged file may hold) ends where it meets a modulator whose output is being
// computed: that source gives its cached output, or 0.

// Modulator outputs of one evaluation.
struct Modulation_Cache {
    std::unordered_map<Node *, std::array<f64, 3>> outputs;
    std::unordered_set<Node *> in_evaluation;  // outputs being computed, for cycles
};
// Empties the cache for a new evaluation.
void init_node_modulation_cache(Modulation_Cache *cache);

// Evaluates every node of the context (not of its subgraphs) at time t in seconds.
void evaluate_graph_at_time(Context *ctx, f64 t, bool keep_ignored);
// Writes the parameter's components from the lanes that have keys, each value clamped to
// [0, 1] (not a number: 0). Lanes past the parameter's component count are ignored.
void apply_automation(Node *node, i64 index, const Automation &automation, f64 t);
// Drives one pinned parameter from the enabled modulators linked to its pin: their outputs
// summed s, then n = (s + 1) / 2 mapped onto each component's modulation bounds. Without
// sources the parameter keeps its value. Without a cache it makes its own.
void modulate_parameter(Node *node, i64 index, f64 t, Modulation_Cache *cache);
// The modulator's output at t, from the cache or computed (its pinned parameters first);
// {0, 0, 0} for a node without a modulator_output procedure.
std::array<f64, 3> get_modulator_output(Node *node, f64 t, Modulation_Cache *cache);
// Removes the pins of parameters that no tab of the node's layout lists (tagged entries count).
void remove_non_visible_parameter_pins(Node *node);
// Adds to the set the parameters the modulator drives, directly or through other modulators.
void traverse(Node *node, Parameter_Ref_Set *set);
// traverse into a new set, as a list in no particular order.
std::vector<Parameter_Ref> get_modulated_parameters(Node *node);

// --- changed parameters ---
//
// The parameters of the first graph that differ from the second: the project settings export
// them, and the parameter panel marks them as favourites against another project file. Each
// node A of the first context's list (not of its subgraphs) is paired with a counterpart in
// the second: the node with A's id (searched in subgraphs too), which must also have A's type,
// or else none; failing that, for a type allowed once (max_instances 1), the first node of
// that type in the second context's list; otherwise the first node of that type whose
// position lies within 5 of A's in x and in y. With a counterpart, each entry of A's layout,
// tab by tab (one unnamed tab when the node has none), that names a parameter without an
// override is compared with the counterpart's value: strings by length and bytes, every other
// value byte by byte. A parameter listed under two tabs is compared, and listed, twice;
// tagged entries and group titles name no parameter and are passed over. Without a
// counterpart, every parameter of A that has no override and is not at its default is listed.
//
// The graphs are compared as they stand at time 0 after a full evaluation, hand edits dropped
// (automation, modulation, the nodes' updates). Evaluation rewrites values, time-based node
// state and the automations' flags, so it never runs on the contexts passed in: `copy` makes
// a throwaway copy of a context, and only the copies are evaluated and compared; the result
// then names the first context's own nodes. A copier returns a new context holding the same
// nodes in the same order, with their ids, types, positions, parameter values, overrides and
// links (null when it cannot); graph deletes each copy with delete_context(copy, true).
// Copy_Failed, with an empty list and both contexts untouched, when a copier returns null or
// a copy whose nodes differ from the original's in number, order, type or id.
//
// The project image package makes the copies by writing the graph's image and reading it
// back, which keeps ids and order:
//
//   graph::Context_Copier copy = [registry](graph::Context *g) -> graph::Context * {
//       std::vector<u8> image;
//       serialize::Reader reader;
//       graph::Context *result = nullptr;
//       if (!serialize::graph_context_to_bytes(g, true, &image) ||
//           serialize::reader_init_from_bytes(&reader, image) != serialize::Reader_Error::None ||
//           serialize::reader_to_graph_context(&reader, registry, {0, 0}, nullptr, &result) !=
//               serialize::Reader_Error::None)
//           return nullptr;
//       return result;
//   };
//   std::vector<graph::Parameter_Ref> changed;
//   if (graph::get_all_changed_parameters(project, other, copy, &changed) != graph::Error::None) ...

// Makes a throwaway copy of a context (see above); null when it cannot.
using Context_Copier = std::function<Context *(Context *source)>;

// Replaces *out by the changed parameters of `first`, as (node of `first`, index), in the
// order of first's node list and of each node's layout. Neither context is changed.
[[nodiscard]] Error get_all_changed_parameters(Context *first, Context *second, const Context_Copier &copy,
                                               std::vector<Parameter_Ref> *out);
// Marks each changed parameter of `first` as a favourite (others keep their marks).
[[nodiscard]] Error favorite_all_changed_parameters(Context *first, Context *second, const Context_Copier &copy);

// --- curve data ---

// The interpolation of the older stored form of node curves.
enum class Curve_Interpolation : u8 { Constant = 0, Linear = 1, Cosine = 2, Cubic = 3 };
GRAPH_ENUMERATOR_NAMES(Curve_Interpolation, "Constant", "Linear", "Cosine", "Cubic")

// Appends a curve to the node (from its type's init; node creation then applies the preset).
// The pointer is valid until the next add_curve on the node.
Curve_Data *add_curve(Node *node, std::string_view name, std::string_view label, curve::Curve_Preset default_preset);
// Frees every curve's keys and texts and the list (node deletion does this).
void deinit_curve_datas(Node *node);
// Sets the curve's unique_id and, when its keys changed since the last sampling, resamples
// the 256 values (a sample that is not a number is stored as 0). True when resampled.
bool refresh_curve_data(Curve_Data *curve, i64 unique_id);

inline constexpr std::string_view CURVEDATA_KEYS_VERSION = "curvedata_keys_version";

// Owns the keys and bytes of the entries write_curvedata_metadata adds; keep it until the
// entries are written.
struct Curve_Metadata_Storage {
    std::deque<std::string> keys;
    std::deque<std::vector<u8>> bytes;
};
// Adds "curvedata_keys_version" = 1 and, for each curve i, "curvedata_keys_ver_<i>": its keys
// as 72-byte raw records.
void write_curvedata_metadata(Node *node, Metadata_Handler *handler, Curve_Metadata_Storage *storage);
// Rebuilds the keys of each curve from a node's metadata: the raw records of
// "curvedata_keys_ver_<i>" when "curvedata_keys_version" is present (a missing entry keeps the
// curve's keys), else the older "curvedata_key_positions_<i>", "curvedata_key_values_<i>" and
// "curve_data_interpolation_<i>" (which replace the keys; no entries: no keys). False,
// with what went wrong in *message, when an entry was of the wrong kind, cut short or held
// values that are not numbers; the curves then hold what could be read.
[[nodiscard]] bool read_curvedata_metadata(Node *node, std::span<const Metadata_Entry> entries,
                                           std::string *message = nullptr);

// --- registration (templates) ---

namespace detail {
[[nodiscard]] Error registry_add_node_internal(Registry *registry, Type_Id type, Type_Id pointer_type,
                                               usize type_size, Node_Info *info, std::string *message);
template <class T>
concept Has_Node_Base = requires(T t) {
    { t.node } -> std::same_as<Node &>;
};
}  // namespace detail

template <class T>
Error registry_add_node(Registry *registry, Node_Info *info, std::string *message) {
    static_assert(std::is_standard_layout_v<T>, "a node type is a standard-layout structure");
    static_assert(std::is_default_constructible_v<T>, "nodes are made value-initialised");
    static_assert(detail::Has_Node_Base<T>, "a node type's first field is `graph::Node node`");
    static_assert(offsetof(T, node) == 0, "a node type's first field is `graph::Node node`");
    static_assert(!Type_Name<T>::value.empty(), "a node type names itself with GRAPH_TYPE_NAME");
    return detail::registry_add_node_internal(registry, type_id<T>(), type_id<T *>(), sizeof(T), info, message);
}

// --- enumerations declared with the parameter model ---

enum class Combine_Mode : u8 { Add = 0, Subtract = 1, Multiply = 2 };
GRAPH_ENUMERATOR_NAMES(Combine_Mode, "Add", "Subtract", "Multiply")
enum class Cycle_Mode : u8 { None = 0, Normal = 1, Inverted = 2 };
GRAPH_ENUMERATOR_NAMES(Cycle_Mode, "None", "Normal", "Inverted")
enum class Waveform : u8 { None = 0, Sine = 1, Saw = 2, Pulse = 3, Noise = 4, Random_Saw = 5, Random_Pulse = 6, Random_Step = 7, Custom = 8 };
GRAPH_ENUMERATOR_NAMES(Waveform, "None", "Sine", "Saw", "Pulse", "Noise", "Random_Saw", "Random_Pulse",
                       "Random_Step", "Custom")
enum class Ease_Function : u8 { Linear = 0, Sine = 1, Quad = 2, Cubic = 3, Quart = 4, Quint = 5, Expo = 6, Circ = 7, Back = 8, Elastic = 9, Bounce = 10 };
GRAPH_ENUMERATOR_NAMES(Ease_Function, "Linear", "Sine", "Quad", "Cubic", "Quart", "Quint", "Expo", "Circ", "Back",
                       "Elastic", "Bounce")
enum class Ease_Mode : u8 { In = 0, Out = 1, In_Out = 2 };
GRAPH_ENUMERATOR_NAMES(Ease_Mode, "In", "Out", "In_Out")
enum class Ease_Range : u8 { Signed = 0, Unsigned = 1 };
GRAPH_ENUMERATOR_NAMES(Ease_Range, "Signed", "Unsigned")

}  // namespace graph

GRAPH_TYPE_NAME(graph::Pin_Info_Base)
GRAPH_TYPE_NAME(graph::Curve_Interpolation)
