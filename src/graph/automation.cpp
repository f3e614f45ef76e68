// Parameter overrides: automation, parameter pins, randomisation and modulation bounds.
#include "graph/graph_internal.h"

#include <algorithm>

namespace graph {

// The order of the tests is the precedence when several maps hold the same index: a pin hides an
// automation, and an automation hides a randomisation. The maps are only read here, so a hidden
// entry stays where it is.
Parameter_Override_Kind get_parameter_override(Node *node, i64 index) {
    if (node->parameter_pins.contains(index)) return Parameter_Override_Kind::Pin;
    if (node->parameter_automation.contains(index)) return Parameter_Override_Kind::Automation;
    if (node->parameter_randomization.contains(index)) return Parameter_Override_Kind::Randomization;
    return Parameter_Override_Kind::None;
}

namespace {

// One step of the cycle None, Automation, Pin, None. Randomization lies outside the cycle and
// steps straight to None.
Error cycle_once(Node *node, i64 index) {
    switch (get_parameter_override(node, index)) {
    case Parameter_Override_Kind::None: return add_parameter_automation(node, index);
    case Parameter_Override_Kind::Automation:
        // Removing the automation deletes its keys, so cycling round to Automation again starts
        // with a fresh entry rather than the old curve.
        remove_parameter_automation(node, index);
        return add_parameter_pin(node, index);
    case Parameter_Override_Kind::Pin: remove_parameter_pin(node, index); return Error::None;
    case Parameter_Override_Kind::Randomization: remove_parameter_randomization(node, index); return Error::None;
    }
    return Error::None;
}

// The link types a parameter pin accepts, and whether it keeps one link, by value type.
std::span<const Type_Id> pin_types_for(Registry *registry, Type_Id value_type, bool *singleton) {
    *singleton = false;
    // A null registry or value type gives an empty list with singleton false.
    if (!registry || !value_type) return {};
    if (value_type == type_id<Color_Rgb_Gradient>() || value_type == type_id<Color_Rgba_Gradient>()) {
        *singleton = true;
        return registry->compatible_types_color_gradient;
    }
    // Colours must be tested before the switch: Color_Rgb is stored as three f64, so by storage
    // kind alone it would get the modulator list.
    if (value_type == type_id<Color_Rgb>() || value_type == type_id<Color_Rgba>()) return registry->compatible_types_color;
    switch (value_type->storage) {
    case Storage_Kind::F64:
    case Storage_Kind::F64_2:
    case Storage_Kind::F64_3:
    case Storage_Kind::F64_4:
    case Storage_Kind::Bool:
    case Storage_Kind::Enum: return registry->compatible_types_modulator;
    default: return {};
    }
}

// The node's own inputs first, in their order, then its parameter pins in parameter order.
void reorder_parameter_pins(Node *node) {
    // The map decides which inputs are parameter pins. erase_if keeps the order of what remains,
    // so the node's own inputs are not shuffled.
    std::erase_if(node->inputs, [node](Input_Pin *p) {
        for (const auto &[index, pin] : node->parameter_pins)
            if (pin == p) return true;
        return false;
    });
    std::vector<i64> order = get_all_param_idxs(node);
    // Indices the list does not give (none today) follow in index order, so no pin is lost.
    std::vector<i64> rest;
    for (const auto &[index, pin] : node->parameter_pins)
        if (std::find(order.begin(), order.end(), index) == order.end()) rest.push_back(index);
    // Sorting makes the order of these pins independent of the map's iteration order.
    std::sort(rest.begin(), rest.end());
    order.insert(order.end(), rest.begin(), rest.end());
    for (i64 index : order)
        if (auto it = node->parameter_pins.find(index); it != node->parameter_pins.end()) node->inputs.push_back(it->second);
}

}  // namespace

// With twice set, two steps are taken: None ends at Pin, Automation at None and Pin at Automation.
// If the first step fails, its error is returned and the second is not tried.
Error cycle_parameter_override(Node *node, i64 index, bool twice) {
    if (Error e = cycle_once(node, index); e != Error::None) return e;
    return twice ? cycle_once(node, index) : Error::None;
}

// --- pins ---

Error add_parameter_pin(Node *node, i64 index, Input_Pin **out) {
    // 1.
    const Parameter_Info *info = get_parameter_info(node, index);
    // A null descriptor only says that the lookup failed; resolve_parameter is called for the more
    // exact error, with Bad_Parameter_Index when it reports none.
    if (!info) {
        Param_Ref p;
        Error e = resolve_parameter(node, index, &p);
        return e != Error::None ? e : Error::Bad_Parameter_Index;
    }
    // Adding a pin twice is no error: the caller gets the existing pin and its links are left
    // alone.
    if (auto it = node->parameter_pins.find(index); it != node->parameter_pins.end()) {
        if (out) *out = it->second;
        return Error::None;
    }
    // 2, 3.
    Registry fallback;  // a node outside any registry: plain descriptors, no type lists
    Registry *registry = node->info->registry ? node->info->registry : &fallback;
    bool singleton = false;
    std::span<const Type_Id> types = pin_types_for(registry, info->default_.type, &singleton);
    Pin_Info_Base *pin_info = new_pin_info(registry, info->label, "Parameter override", types, singleton);
    // The index is stored one higher, so parameter 0 is written as 1 and a reader has to subtract
    // one.
    pin_info->param_idx = index + 1;
    // 4, 5.
    Input_Pin *pin = add_input_pin(node, pin_info);
    // The map entry must exist before the reordering, which recognises parameter pins by this map
    // alone. Without it the new pin would count as one of the node's own inputs.
    node->parameter_pins[index] = pin;
    // 6.
    reorder_parameter_pins(node);
    if (out) *out = pin;
    return Error::None;
}

// Returns false when the parameter has no pin.
bool remove_parameter_pin(Node *node, i64 index) {
    auto it = node->parameter_pins.find(index);
    if (it == node->parameter_pins.end()) return false;
    // The pointer is copied out first because erase invalidates the iterator. The entry goes
    // before the pin does, so the map does not refer to a deleted pin.
    Input_Pin *pin = it->second;
    node->parameter_pins.erase(it);
    if (pin && !remove_pin(node, Any_Pin_Ptr(pin))) delete_pin(Any_Pin_Ptr(pin));  // a pin no longer in inputs
    return true;
}

// --- automation ---

Error add_parameter_automation(Node *node, i64 index) {
    if (!get_parameter_info(node, index)) {
        Param_Ref p;
        Error e = resolve_parameter(node, index, &p);
        return e != Error::None ? e : Error::Bad_Parameter_Index;
    }
    // try_emplace leaves an existing automation and its keys untouched, so a repeated call is
    // harmless.
    node->parameter_automation.try_emplace(index);
    return Error::None;
}

bool remove_parameter_automation(Node *node, i64 index) {
    auto it = node->parameter_automation.find(index);
    if (it == node->parameter_automation.end()) return false;
    // The keys are released while the entry still exists; after the erase the lanes could no
    // longer be reached.
    delete_automation(&it->second);
    node->parameter_automation.erase(it);
    return true;
}

void remove_all_automation(Node *node) {
    // The indices are collected first, since each removal erases from the map and would invalidate
    // an iterator walking over it.
    std::vector<i64> indices;
    indices.reserve(node->parameter_automation.size());
    for (const auto &[index, a] : node->parameter_automation) indices.push_back(index);
    for (i64 index : indices) remove_parameter_automation(node, index);
}

// Empties the key arrays only. The lanes and the map entry stay, and remove_parameter_automation
// erases the entry afterwards.
void delete_automation(Automation *automation) {
    for (Lane &lane : automation->lanes) curve::delete_keys_array(&lane.keys);
}

// Appends to the list without clearing it, lane by lane. The pointers are borrowed: the lanes keep
// ownership, so they dangle once the automation is removed.
void get_all(Node *node, i64 index, std::vector<curve::Key *> *list) {
    auto it = node->parameter_automation.find(index);
    if (it == node->parameter_automation.end()) return;
    for (Lane &lane : it->second.lanes)
        for (auto &key : lane.keys) list->push_back(key.get());
}

// --- randomisation ---

Error add_parameter_randomization(Node *node, i64 index) {
    if (!get_parameter_info(node, index)) {
        Param_Ref p;
        Error e = resolve_parameter(node, index, &p);
        return e != Error::None ? e : Error::Bad_Parameter_Index;
    }
    // Unlike adding an automation, adding again resets the ranges: an existing entry goes back to
    // {0, 1} in every component. The ranges are in normalised units, not in the parameter's own.
    Component_Ranges &r = node->parameter_randomization[index];
    for (auto &c : r) c = {0, 1};
    return Error::None;
}

// The entry must exist, or the assertion fires; the removals for pins and automation return false
// instead.
void remove_parameter_randomization(Node *node, i64 index) {
    const usize erased = node->parameter_randomization.erase(index);
    CORE_ASSERT(erased == 1, "Tried to remove randomization mapping that doesn't exist");
}

f64 random_value_in_range(u64 r, f64 lo, f64 hi) {
    // The low 53 bits fit an f64 exactly, so u lies in [0, 1). With r = 2^52, u is 0.5, and the
    // range 0.2 to 0.6 gives 0.4.
    const f64 u = static_cast<f64>(r & ((u64{1} << 53) - 1)) * 0x1p-53;
    f64 v = lo + (hi - lo) * u;
    // An empty range also lands here: with both ends at 0.5, lo is above the reduced upper end and
    // 0.5 is returned.
    if (v >= hi) {
        // Rounding reached the upper end, which the range excludes.
        const f64 below = hi * 0.9999999999999998;
        v = lo > below ? lo : below;
    }
    return v;
}

Error randomize_parameter(Node *node, i64 index, i64 component, Random_Generator *rng) {
    auto it = node->parameter_randomization.find(index);
    if (it == node->parameter_randomization.end()) return Error::No_Override;
    // Component -1 means all components, each with its own draw from the generator. The first
    // failure stops the loop, and components already set keep their new values.
    if (component == -1) {
        i64 count = get_parameter_component_count(node, index);
        if (count == 0) {
            Param_Ref p;
            return resolve_parameter(node, index, &p);
        }
        for (i64 c = 0; c < count; c++)
            if (Error e = randomize_parameter(node, index, c, rng); e != Error::None) return e;
        return Error::None;
    }
    // Guards the index into the stored ranges. A component below 4 that the parameter itself lacks
    // is rejected later, by set_component_from_normalized_f64.
    if (component < 0 || component >= 4) return Error::Bad_Component;
    const auto [lo, hi] = it->second[static_cast<usize>(component)];
    // Without a generator r is 0, which gives the lower end of a range such as 0.2 to 0.6.
    const u64 r = rng ? (*rng)() : 0;
    return set_component_from_normalized_f64(node, index, component, random_value_in_range(r, lo, hi));
}

// --- modulation bounds ---

Bounds get_component_modulation_bounds(Node *node, i64 index, i64 component) {
    auto it = node->parameter_modulation_bounds.find(index);
    // Reading is lenient: a missing entry or a bad component gives the full range, where the
    // setter returns Bad_Component.
    if (it == node->parameter_modulation_bounds.end() || component < 0 || component >= 4) return {0, 1};
    return it->second[static_cast<usize>(component)];
}

Error set_component_modulation_bounds(Node *node, i64 index, i64 component, Bounds bounds) {
    if (component < 0 || component >= 4) return Error::Bad_Component;
    auto [it, inserted] = node->parameter_modulation_bounds.try_emplace(index);
    // A new entry needs {0, 1} in every component, so that the ones not being set still read as
    // they did before the entry existed.
    if (inserted)
        for (auto &c : it->second) c = {0, 1};
    it->second[static_cast<usize>(component)] = bounds;
    return Error::None;
}

}  // namespace graph
