// Nodes: the default procedures, creation, deletion and identity.
#include "graph/graph_internal.h"

namespace graph {

namespace {

void default_nothing(Node *) {}
void default_update_from_time(Node *, f64) {}
void default_read_data(Node *, kse::Reader *, kse::Object) {}
void default_write_data(Node *, kse::Writer *) {}
void default_add_transient_input_pins(Node *, Output_Pin *) {}

void default_get_parameters(Node *node, std::string_view, std::vector<std::string> *res) {
    for (i64 i = 0; i < node->info->parameter_count; i++) {
        const Parameter_Info *p = own_parameter_info(node, i);
        if (p) res->emplace_back(p->name);
    }
}

void default_get_tabs(Node *node, std::vector<std::string> *res) {
    for (std::string_view tab : node->info->tabs) res->emplace_back(tab);
}

}  // namespace

Node_Vtable default_node_vtable() {
    Node_Vtable v;
    v.init = default_nothing;
    v.delete_ = default_nothing;
    v.update = default_nothing;
    v.update_from_time = default_update_from_time;
    v.get_parameters = default_get_parameters;
    v.get_tabs = default_get_tabs;
    v.read_data = default_read_data;
    v.write_data = default_write_data;
    v.modulator_output = nullptr;
    v.add_transient_input_pins = default_add_transient_input_pins;
    v.remove_transient_input_pins = default_nothing;
    v.read_metadata = nullptr;
    v.write_metadata = nullptr;
    return v;
}

Node *new_node(Registry *registry, Type_Id type) {
    auto it = registry->node_traits.find(type);
    if (it == registry->node_traits.end()) return nullptr;
    const Node_Traits &traits = it->second;

    // 1. a value-initialised instance
    auto *node = static_cast<Node *>(alloc_from_typeid(type));
    if (!node) return nullptr;
    // 2. type information and identity of the concrete type
    node->info = traits.info;
    node->vtable = &traits.info->vtable;
    node->on = true;
    node->self = node;
    node->variant = Node_Variant{&node->self, traits.pointer_type};
    // A step that runs out of memory takes the node made so far with it.
    try {
        // 3. defaults
        for (i64 i = 0; i < traits.info->parameter_count; i++) (void)set_parameter_to_default(node, i);
        // 4, 5. the type's pins, on its shared descriptors
        if (registry->get_input_pin_info_bases)
            for (Pin_Info_Base *p : registry->get_input_pin_info_bases(traits.info)) add_input_pin(node, p);
        if (registry->get_output_pin_info_bases)
            for (Pin_Info_Base *p : registry->get_output_pin_info_bases(traits.info)) add_output_pin(node, p);
        // 6. the type's own initialisation
        if (node->vtable->init) node->vtable->init(node);
        // 7. curves start from their presets
        for (Curve_Data &c : node->curve_datas) curve::apply_preset(&c.keys, c.default_preset);
        // 8. identity
        regenerate_node_ids(node);
        // 9. derived values
        if (node->vtable->update) node->vtable->update(node);
    } catch (...) {
        delete_node(node);
        throw;
    }
    return node;
}

void delete_node(Node *node) {
    if (!node) return;
    Node_Info_Base *info = node->info;
    Type_Id type = info->type;
    // 1. the type's own data
    if (node->vtable && node->vtable->delete_) node->vtable->delete_(node);
    // 1b. a subgraph node's entries and inner context
    free_subgraph(node);
    // 2. curve data
    deinit_curve_datas(node);
    // 3. pins, which unlinks them at the other ends
    for (Input_Pin *p : node->inputs) delete_pin(Any_Pin_Ptr(p));
    for (Output_Pin *p : node->outputs) delete_pin(Any_Pin_Ptr(p));
    node->inputs.clear();
    node->outputs.clear();
    // 4 to 6. automation and the other per-parameter maps
    remove_all_automation(node);
    node->parameter_pins.clear();
    // 7. a type information that belonged to this node alone
    if (info->unique) delete reinterpret_cast<Node_Info *>(info);
    // 8. the node (its remaining fields go with it)
    type->destroy(node);
}

void regenerate_node_ids(Node *node) {
    node->id = core::random_u64();
    if (Context *inner = subgraph_inner_context(node))
        for (Node *n : inner->nodes) regenerate_node_ids(n);
}

std::vector<std::string> get_node_tabs(Node *node, bool add_empty_tab) {
    std::vector<std::string> tabs;
    if (node->vtable->get_tabs) node->vtable->get_tabs(node, &tabs);
    if (tabs.empty() && add_empty_tab) tabs.emplace_back();
    return tabs;
}

bool is_subgraph(const Node *node) {
    return node && node->info && node->info->parameter_name_map.contains("subgraph_sentinel");
}

}  // namespace graph
