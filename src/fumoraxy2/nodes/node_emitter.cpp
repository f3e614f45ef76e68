// The Emitter: Volume node type: its record and pins, its update and its layout by mode.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {

// Registers the volume emitter type and builds its parameter layout. Placement goes to the shared
// transform update, while the layout is worked out from the node's own settings and, on the
// Emission tab, from the Simulation node found through its outputs. That tab goes through
// append_emission, which picks the components that suit the simulation mode and lets
// append_component add the rows for each. Nothing is cached, so a changed link, mode or emission
// type shows up at the next layout call.
const graph::Type_Id emitter_output_types[] = {graph::type_id<Node_Simulation>()};

Pin_Info emitter_inputs[] = {
    {.label = "Shapes",
     .description = "Represents incoming shape data for this emitter.",
     .compatible_types = compatible_types_shape_source},
    {.label = "Forces",
     .description = "Represents incoming force data that will be applied to this emitter.",
     .compatible_types = compatible_types_force},
};

Pin_Info emitter_outputs[] = {
    {.label = "Emitter",
     .description = "Represents Flames, Fuel, Smoke, Temperature, and Velocity emission data to be passed to the next "
                    "node.",
     .compatible_types = emitter_output_types},
};

// Each name is compared literally in node_emitter_get_parameters, so the two places must change
// together.
constexpr std::string_view emitter_tabs[] = {"Activity", "Transform", "Emission", "Pressure", "Forces", "Visuals"};

}  // namespace

Node_Info node_emitter_info = {
    .base = {.label = "Emitter: Volume",
             .vtable = {.update = node_emitter_update, .get_parameters = node_emitter_get_parameters},
             .description = "This node represents an emitter that can inject Flames, Fuel, Smoke, Temperature, and "
                            "Velocity into the simulation based on a volumetric shape.",
             .tabs = emitter_tabs,
             .max_instances = 8,
             .toggleable = true},
    .parameters = node_emitter_parameters,
    .input_pins = emitter_inputs,
    .output_pins = emitter_outputs,
};

void node_emitter_update(graph::Node *node) { update_node_transform(graph::node_cast<Node_Emitter>(node)); }

namespace {

using Res = std::vector<std::string>;

// A component's emission type row, then its rows for that type.
void append_component(Res *res, std::string_view type_name, fs::Component_Emission_Type type, std::string_view target,
                      std::string_view rate, std::string_view max) {
    // The type row comes first and is added even for No_Emission, since it is the control that
    // switches the component back on.
    res->emplace_back(type_name);
    // There is no default case, so an enumerator added later would show its type row alone until
    // it is handled here.
    switch (type) {
    case fs::Component_Emission_Type::No_Emission: break;
    case fs::Component_Emission_Type::Add: res->emplace_back(rate); break;
    // Add_Clamped needs the ceiling as well as the rate: for smoke this gives smoke_emission_type,
    // simple_smoke_rate, smoke_max. The target value belongs to Replace alone.
    case fs::Component_Emission_Type::Add_Clamped: append_all(res, {rate, max}); break;
    case fs::Component_Emission_Type::Replace: res->emplace_back(target); break;
    }
}

void append_emission(Node_Emitter *e, Res *res) {
    // The result is null when no Simulation node is found downstream. The tests below check for
    // that first, and treat it as every mode at once, so an unlinked emitter shows fuel, smoke,
    // colour and temperature together.
    const Node_Simulation *sim = find_connected_node<Node_Simulation>(&e->node, Direction::Outputs);
    const bool combustion = !sim || sim->simulation_mode == fs::Simulation_Mode::Combustion;
    const bool colored_smoke = !sim || sim->simulation_mode == fs::Simulation_Mode::Colored_Smoke;
    // Fuel is hidden under Colored_Smoke alone, whereas temperature below requires Combustion.
    if (!sim || sim->simulation_mode != fs::Simulation_Mode::Colored_Smoke)
        append_component(res, "fuel_emission_type", e->fuel_emission_type, "simple_fuel", "simple_fuel_rate", "fuel_max");
    append_component(res, "smoke_emission_type", e->smoke_emission_type, "simple_smoke", "simple_smoke_rate",
                     "smoke_max");
    if (colored_smoke) res->emplace_back("smoke_primary_color");
    if (combustion)
        append_component(res, "temperature_emission_type", e->temperature_emission_type, "simple_temperature",
                         "simple_temperature_rate", "temperature_max");
    // Shown in every mode. Under Colored_Smoke with smoke set to Replace, the whole tab is
    // smoke_emission_type, simple_smoke, smoke_primary_color, emission_smoothness.
    res->emplace_back("emission_smoothness");
}

}  // namespace

// Appends field names to res without clearing it, so the caller decides whether rows accumulate. A
// name outside the tab list falls through and adds nothing.
void node_emitter_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Emitter *e = graph::node_cast<Node_Emitter>(node);
    if (tab == "Activity") {
        append_all(res, {"active", "burst_duration", "burst_interval"});
    } else if (tab == "Transform") {
        append_transform_params(e, res);
    } else if (tab == "Emission") {
        append_emission(e, res);
    } else if (tab == "Pressure") {
        append_all(res, {"divergence_rate", "divergence_rnd_intensity", "divergence_rnd_scale", "divergence_rnd_seed",
                         "divergence_rnd_speed"});
    } else if (tab == "Forces") {
        res->emplace_back("velocity_transfer");
    } else if (tab == "Visuals") {
        res->emplace_back("show_emitter");
        // The shadow row appears only for a hidden emitter, directly below the switch that reveals
        // it.
        if (!e->show_emitter) res->emplace_back("shadow_caster");
        append_all(res, {"emitter_albedo", "emitter_emit_light", "emitter_emissive", "emitter_emissive_intensity"});
    }
}

}  // namespace nodes
