// The generic node types' shared pin lists, their registration, and what their procedures
// share: the modulator description, input reading with its cycle guard, default procedures.
#include "graph/generic_nodes_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace graph {

// Defines which node types the shared pins accept, registers the generic types and supplies
// helpers for their procedures. Registration copies the three lists into the registry, then adds
// the types one by one until one is refused. The helpers build a modulator's information record,
// forward to the registry's default procedures, sum the signals linked to an input and convert
// floats to integers. Reading an input calls the source's modulator_output, which may read its own
// inputs in turn; the per-thread stack behind Direct_Read_Guard lets such a chain detect that it
// has returned to a node already being computed.
const Type_Id compatible_types_modulator[8] = {
    type_id<graph::Node_Constant>(), type_id<graph::Node_Oscillator>(), type_id<graph::Node_Adsr>(),
    type_id<graph::Node_Cycle>(),    type_id<graph::Node_Combine>(),    type_id<graph::Node_Math>(),
    type_id<graph::Node_Time_Shift>(), type_id<graph::Node_Midi>(),
};

const Type_Id compatible_types_color[10] = {
    type_id<graph::Node_Constant>(), type_id<graph::Node_Oscillator>(), type_id<graph::Node_Adsr>(),
    type_id<graph::Node_Cycle>(),    type_id<graph::Node_Combine>(),    type_id<graph::Node_Math>(),
    type_id<graph::Node_Time_Shift>(), type_id<graph::Node_Color>(),    type_id<graph::Node_Color_Selector>(),
    type_id<graph::Node_Midi>(),
};

// Differs from the colour list only in the ninth entry, Node_Color_Gradient in place of
// Node_Color_Selector.
const Type_Id compatible_types_color_gradient[10] = {
    type_id<graph::Node_Constant>(), type_id<graph::Node_Oscillator>(), type_id<graph::Node_Adsr>(),
    type_id<graph::Node_Cycle>(),    type_id<graph::Node_Combine>(),    type_id<graph::Node_Math>(),
    type_id<graph::Node_Time_Shift>(), type_id<graph::Node_Color>(),    type_id<graph::Node_Color_Gradient>(),
    type_id<graph::Node_Midi>(),
};

namespace {

// Returns a bool so that calls can be chained with ||, while the actual error is left in *error
// for the caller to return.
template <class T>
bool add_type(Registry *registry, Node_Info *info, std::string *message, Error *error) {
    *error = registry_add_node<T>(registry, info, message);
    return *error == Error::None;
}

}  // namespace

Error register_generic_node_types(Registry *registry, std::string *message) {
    std::string scratch;
    if (!message) message = &scratch;
    // assign replaces the previous contents, so calling this again does not duplicate entries.
    registry->compatible_types_modulator.assign(std::begin(compatible_types_modulator),
                                                std::end(compatible_types_modulator));
    registry->compatible_types_color.assign(std::begin(compatible_types_color), std::end(compatible_types_color));
    registry->compatible_types_color_gradient.assign(std::begin(compatible_types_color_gradient),
                                                     std::end(compatible_types_color_gradient));
    Error e = Error::None;
    // The chain stops at the first refusal, leaving its error in e. Each template argument has to
    // match the record beside it, as both describe the same type.
    if (!add_type<graph::Node_Oscillator>(registry, node_oscillator_info(), message, &e) ||
        !add_type<graph::Node_Adsr>(registry, node_adsr_info(), message, &e) ||
        !add_type<graph::Node_Midi>(registry, node_midi_info(), message, &e) ||
        !add_type<graph::Node_Cycle>(registry, node_cycle_info(), message, &e) ||
        !add_type<graph::Node_Constant>(registry, node_constant_info(), message, &e) ||
        !add_type<graph::Node_Combine>(registry, node_combine_info(), message, &e) ||
        !add_type<graph::Node_Math>(registry, node_math_info(), message, &e) ||
        !add_type<graph::Node_Time_Shift>(registry, node_time_shift_info(), message, &e) ||
        !add_type<graph::Node_Color>(registry, node_color_info(), message, &e) ||
        !add_type<graph::Node_Color_Gradient>(registry, node_color_gradient_info(), message, &e) ||
        !add_type<graph::Node_Color_Selector>(registry, node_color_selector_info(), message, &e))
        return e;
    return Error::None;
}

namespace generic {

const std::string_view modulator_tabs[2] = {OUTPUT_TAB, MAIN_TAB};

Node_Info modulator_info(std::string_view label, std::string_view description, Node_Vtable vtable,
                         std::span<Parameter_Info> parameters, std::span<Pin_Info_Base> inputs,
                         std::span<Pin_Info_Base> outputs) {
    Node_Info info;
    info.base.label = label;
    info.base.vtable = vtable;
    info.base.description = description;
    info.base.tabs = modulator_tabs;
    info.base.toggleable = true;
    info.parameters = parameters;
    info.input_pins = inputs;
    info.output_pins = outputs;
    return info;
}

// True tells the caller to append its own rows. The output tab is completed here and gives false,
// as does an unknown tab, which gets no rows.
bool begin_modulator_rows(std::string_view tab, std::vector<std::string> *res) {
    if (tab == OUTPUT_TAB) {
        res->emplace_back(MODULATOR_OUTPUT_ROW);
        return false;
    }
    return tab == MAIN_TAB;
}

namespace {

// Null when the node has no information record or the record has no registry; the run_default_
// functions then do nothing.
const Node_Vtable *defaults_of(const Node *node) {
    return node->info && node->info->registry ? &node->info->registry->node_default_vtable : nullptr;
}

}  // namespace

// This and the functions below call the registry's default entry if it is set, so a node type with
// its own procedure can still run the shared part.
void run_default_update(Node *node) {
    if (const Node_Vtable *d = defaults_of(node); d && d->update) d->update(node);
}

void run_default_init(Node *node) {
    if (const Node_Vtable *d = defaults_of(node); d && d->init) d->init(node);
}

void run_default_delete(Node *node) {
    if (const Node_Vtable *d = defaults_of(node); d && d->delete_) d->delete_(node);
}

void run_default_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res) {
    if (const Node_Vtable *d = defaults_of(node); d && d->get_parameters) d->get_parameters(node, tab, res);
}

void run_default_read_data(Node *node, kse::Reader *reader, kse::Object object) {
    if (const Node_Vtable *d = defaults_of(node); d && d->read_data) d->read_data(node, reader, object);
}

void run_default_write_data(Node *node, kse::Writer *writer) {
    if (const Node_Vtable *d = defaults_of(node); d && d->write_data) d->write_data(node, writer);
}

namespace {

// The nodes whose outputs are being computed from direct reads, innermost last.
thread_local std::vector<const Node *> direct_reads;

}  // namespace

// If A reads B and B reads A, the stack is [A, B] when the second guard for A is built; it finds A
// and returns without pushing or setting entered_.
Direct_Read_Guard::Direct_Read_Guard(const Node *node) {
    if (std::find(direct_reads.begin(), direct_reads.end(), node) != direct_reads.end()) return;
    direct_reads.push_back(node);
    entered_ = true;
}

// A guard that did not enter must not pop, or it would remove another node's entry. Popping the
// last element is right only while guards end in reverse order of creation, as scoped locals do.
Direct_Read_Guard::~Direct_Read_Guard() {
    if (entered_) direct_reads.pop_back();
}

std::vector<Pin *> resolved_sources(const Input_Pin *pin) {
    std::vector<Pin *> out;
    if (!pin) return out;
    for (Pin *linked : pin->links) collect_resolved_pins(&out, linked);
    return out;
}

// Sources add up per component without clamping: 0.75 and 0.5 give 1.25. A null pin or one without
// usable sources gives zeros.
std::array<f64, 3> read_input_signal(const Input_Pin *pin, f64 t) {
    std::array<f64, 3> sum = {0, 0, 0};
    for (Pin *p : resolved_sources(pin)) {
        Node *source = p->parent;
        // Either flag silences a source, and a node type without modulator_output adds nothing.
        if (!source || source->disabled || !source->on || !source->vtable || !source->vtable->modulator_output)
            continue;
        const std::array<f64, 3> s = source->vtable->modulator_output(source, t);
        for (usize c = 0; c < 3; c++) sum[c] += s[c];
    }
    return sum;
}

// The index counts the type's declared input pins, not node->inputs. The match is by the address
// of the pin's information record, so the order of the node's pins does not matter.
Input_Pin *type_input_pin(Node *node, usize i) {
    if (!node->info) return nullptr;
    // The cast relies on node->info pointing at the start of a complete Node_Info.
    const auto *record = reinterpret_cast<const Node_Info *>(node->info);
    if (i >= record->input_pins.size()) return nullptr;
    const Pin_Info_Base *wanted = &record->input_pins[i];
    for (Input_Pin *p : node->inputs)
        if (p->info == wanted) return p;
    return nullptr;
}

namespace {

// 2^63 is exact as a double, whereas the largest i64, 2^63 - 1, is not and would round up to it.
constexpr f64 two_63 = 9223372036854775808.0;

i64 to_i64_in_range(f64 v) {
    // Casting an out-of-range double is undefined, so both ends saturate first. The upper test
    // includes 2^63, which does not fit; the lower excludes -2^63, which does. NaN fails both
    // tests, so callers handle it beforehand.
    if (v >= two_63) return std::numeric_limits<i64>::max();
    if (v < -two_63) return std::numeric_limits<i64>::min();
    return static_cast<i64>(v);
}

}  // namespace

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN gives -1 here but 0 in
// trunc_to_i64.
i64 round_to_i64(f64 v) {
    if (std::isnan(v)) return -1;
    return to_i64_in_range(std::round(v));
}

// Drops the fraction towards zero, so -2.7 gives -2; infinities end at the i64 limits.
i64 trunc_to_i64(f64 v) {
    if (std::isnan(v)) return 0;
    return to_i64_in_range(std::trunc(v));
}

}  // namespace generic

}  // namespace graph
