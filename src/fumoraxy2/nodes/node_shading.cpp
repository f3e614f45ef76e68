// The Shading node type: its record and pins, its update (the simple mode's derived values)
// and its layout by simulation mode, colouring source and colour pins.
#include "fumoraxy2/nodes/nodes_internal.h"

#include "graph/generic_nodes.h"

#include <algorithm>

namespace nodes {

namespace {

// Only the label, description and accepted types are set; singleton is left out here but given on
// the output below.
Pin_Info shading_inputs[] = {
    {.label = "Lights", .description = "Lights contribution to the shading.", .compatible_types = compatible_types_light},
};

// The output side matters to the layout too: node_shading_get_parameters follows this node's
// outputs to a Scene node, and from there finds the simulation whose mode decides which rows
// appear.
Pin_Info shading_outputs[] = {
    {.label = "Shading", .description = "Represents shading data.", .singleton = true},
};

}  // namespace

// The tabs come from a function instead of a fixed list because one of them exists only in
// advanced mode. There is no init or delete entry; the derived values are filled by the update.
Node_Info node_shading_info = {
    .base = {.label = "Shading",
             .vtable = {.update = node_shading_update,
                        .get_parameters = node_shading_get_parameters,
                        .get_tabs = node_shading_get_tabs},
             .description = "This node contains all parameters related to the shading/lighting.",
             .max_instances = 1},
    .parameters = node_shading_parameters,
    .input_pins = shading_inputs,
    .output_pins = shading_outputs,
};

// Turns the handful of master controls into the full advanced set, so both modes end in the same
// kind of record. It reads only the master_ fields and has no side effects. Outputs that no master
// drives get fixed numbers.
Node_Shading_adv_parameters derive_shading_parameters(const Node_Shading &s) {
    // 64-bit arithmetic in the written order: the products by 0.01 come before those by 100.
    const f64 a = s.master_ao * 0.01;
    // Sharpness is inverted into a softness factor and floored at 0, so a value above 100 cannot
    // make the two results below negative. A sharpness of 40 gives 0.6, hence a scattering of 1.5
    // and a softness of 120; 100 gives 0 for both.
    const f64 sharp = std::max(1.0 - s.master_shadowing_sharpness * 0.01, 0.0);
    // No initializer here: a field added to the struct needs its own assignment below, or it holds
    // only what the struct's definition gives it.
    Node_Shading_adv_parameters p;
    p.shadowing_intensity = s.master_shadowing_intensity;
    p.shapes_shadowing_intensity = 100;
    p.shadowing_scattering = sharp * 2.5;
    p.shadow_softness = sharp * 200;
    // The added 0.01 keeps the density above zero when the thickness is 0. A thickness of 50 gives
    // 0.5 * 0.5 + 0.01 = 0.26.
    p.max_shadow_density = s.master_smoke_thickness * 0.01 * 0.5 + 0.01;
    // One master colour feeds three outputs: this one, scattering_tinting and ao_extinction. In
    // advanced mode they can be edited apart.
    p.extinction_color = s.master_extinction_color;
    p.mopf_attenuation = 95;
    p.mopf_contribution = 85;
    p.mopf_phase_attenuation = 10;
    p.mopf_octaves = 15.0;
    // The two factors cancel on paper, but each product is rounded, so dropping them could change
    // the last bits of the result.
    p.mopf_phase_excentricity = s.master_lighting_anisotropy * 0.01 * 100;
    p.scattering_intensity = 150;
    p.scattering_intensity_shapes = 100;
    p.scattering_intensity_ground = 25;
    p.scattering_attenuation = 0;
    p.scattering_tinting = s.master_extinction_color;
    p.powder_intensity = 0;
    // A master of 0 switches occlusion off altogether rather than leaving it running at zero
    // intensity.
    p.ao_active = a > 0;
    p.ao_intensity = a * 100;
    p.ao_intensity_dl = 100;
    p.ao_intensity_em = 100;
    // Grows with the square of the master, from 35 at 0 to 95 at 100; a master of 50 gives 60 *
    // 0.25 + 35 = 50. The _dl value below uses the same formula.
    p.ao_max_attenuation_em = 60 * a * a + 35;
    p.ao_max_attenuation_dl = 60 * a * a + 35;
    p.ao_radius = 1;
    p.ao_extinction = s.master_extinction_color;
    return p;
}

// remap_parameters holds the derived values and adv_parameters the editable copy. The copy is made
// once, on the update that first sees adv_mode on; later updates in advanced mode leave the edits
// alone. Going back to simple mode and then to advanced again overwrites them, which is what the
// "#attention" row in the Lighting tab announces.
void node_shading_update(graph::Node *node) {
    Node_Shading *s = graph::node_cast<Node_Shading>(node);
    // Skipped in advanced mode, so the values copied below are those of the last update that ran
    // in simple mode.
    if (!s->adv_mode) s->remap_parameters = derive_shading_parameters(*s);
    // Advanced mode starts from what the masters gave.
    if (s->adv_mode && !s->previous_mode) s->adv_parameters = s->remap_parameters;
    // Must stay after the comparison above: stored earlier, it would equal adv_mode, the change
    // would never be seen and the copy never made.
    s->previous_mode = s->adv_mode;
    // Only the exposed-gradient source asks for a pin. Nothing here takes the pin away when
    // another source is chosen, so the layout has to cope with a pin that is present but ignored.
    if (s->flames_coloring_source == fs::Flames_Coloring_Type::Exposed_Color_Gradient)
        ensure_parameter_pin(node, "flames_Ramp_color");
    if (s->smoke_coloring_source == fs::Smoke_Coloring_Type::Exposed_Color_Gradient)
        ensure_parameter_pin(node, "color_single_smoke");
}

// Rebuilt for each call, with "AO (adv)" in third place when advanced mode is on. These names are
// compared literally in node_shading_get_parameters, so a rename has to be made in both, or the
// tab lists no rows.
void node_shading_get_tabs(graph::Node *node, std::vector<std::string> *res) {
    Node_Shading *s = graph::node_cast<Node_Shading>(node);
    append_all(res, {"Lighting", "Scattering"});
    if (s->adv_mode) res->emplace_back("AO (adv)");
    append_all(res, {"Emissive masking", "Flames", "Smoke", "Fuel", "Rendering"});
}

namespace {

using Res = std::vector<std::string>;

// A colour parameter's pin and the pin its first link resolves to (each possibly null).
struct Color_Pin {
    graph::Input_Pin *pin = nullptr;
    graph::Pin *linked = nullptr;
    // The null test comes first, so a missing pin or an unlinked one simply answers false.
    bool linked_to_gradient() const { return linked && graph::node_is<graph::Node_Color_Gradient>(linked->parent); }
};

// The search goes by the pin's label, not by the parameter's field name. Since linked is looked up
// only when a pin was found, a non-null linked implies a non-null pin, and callers may test linked
// alone.
Color_Pin find_color_pin(graph::Node *node, std::string_view label) {
    Color_Pin c;
    c.pin = find_input_pin_by_label(node, label);
    if (c.pin) c.linked = get_first_linked_pin(c.pin);
    return c;
}

// The exposed-gradient row: asks for the pin, then for its link.
std::string_view exposed_gradient_warning(const Color_Pin &c, std::string_view expose, std::string_view connect) {
    // The order follows what the user has to do: a link cannot be asked for before the pin exists.
    // With both in place the view is empty, meaning there is nothing to warn about.
    if (!c.pin) return expose;
    if (!c.linked) return connect;
    return {};
}

// Rows are appended in display order; entries starting with '#' are directives, not plain field
// names. Without combustion the tab shrinks to one hidden entry.
void append_flames(Node_Shading *s, bool combustion, Res *res) {
    if (!combustion) {
        res->emplace_back("#hidden flames_Ramp_color");
        return;
    }
    res->emplace_back("element_flames_level");
    // Offered only while the flames level is off, as another way to bring up the remapping rows
    // below.
    if (!s->element_flames_level) res->emplace_back("flames_scattering_contribution");
    const Color_Pin fire = find_color_pin(&s->node, "Fire color");
    // Any one of the three is enough. With both switches off but the "Fire color" pin linked, the
    // remapping and colouring rows still appear.
    if (s->element_flames_level || s->flames_scattering_contribution || fire.linked) {
        append_all(res, {"#temperature_histogram_for_flames", "flames_remap_range", "flames_remap_ramp",
                         "flames_remap_clamp", "flames_masking_by_flames", "flames_masking_by_density",
                         "flames_coloring_source"});
        switch (s->flames_coloring_source) {
        case fs::Flames_Coloring_Type::Blackbody:
            if (fire.pin && fire.linked) res->emplace_back("#label Fire color is ignored when using blackbody coloring scheme");
            res->emplace_back("blackbody_scale");
            break;
        case fs::Flames_Coloring_Type::Color_Ramp:
            append_with_optional_warning(res, "flames_Ramp_color",
                                         fire.linked_to_gradient()
                                             ? "Gradients are ignored when using color ramp coloring scheme"
                                             : "");
            append_all(res, {"flames_R_ramp", "flames_G_ramp", "flames_B_ramp", "#color_ramp_output_flames"});
            break;
        case fs::Flames_Coloring_Type::Exposed_Color_Gradient:
            // The same parameter row as for the colour ramp, but here the message asks for the
            // missing pin or link, where the ramp warns of a gradient that is there.
            append_with_optional_warning(res, "flames_Ramp_color",
                                         exposed_gradient_warning(fire, "Expose the fire color to use a color gradient",
                                                                  "Connect the fire color pin to a gradient, color or "
                                                                  "modulator node"));
            break;
        default: break;
        }
    }
    // Outside the condition above, so the translucency, density and alpha rows stay available in
    // combustion mode even with the flames level off.
    res->emplace_back("flames_translucency_active");
    if (s->flames_translucency_active) append_all(res, {"flames_translucency_level", "flames_translucency_width"});
    append_all(res, {"flames_density_min", "flames_density_scale", "flames_alpha"});
}

// Differs from the flames in that the level row comes first in every simulation mode, and a
// simulation without combustion still gets the density rows at the end.
void append_smoke(Node_Shading *s, bool combustion, Res *res) {
    res->emplace_back("element_smoke_level");
    const Color_Pin smoke = find_color_pin(&s->node, "Smoke color");
    // A linked "Smoke color" pin keeps the tab open with the level off; only when both are absent
    // does it stop at a hidden entry.
    if (!s->element_smoke_level && !smoke.linked) {
        res->emplace_back("#hidden color_single_smoke");
        return;
    }
    if (combustion) {
        res->emplace_back("smoke_remap_by_temp");
        // The histogram and the range are switched as a pair, so the range edited is always the
        // one belonging to the histogram shown above it.
        if (s->smoke_remap_by_temp) append_all(res, {"#temperature_histogram_for_smoke", "smoke_remap_range_temp"});
        else append_all(res, {"#smoke_histogram", "smoke_remap_range"});
        append_all(res, {"smoke_remap_ramp", "smoke_coloring_source"});
        switch (s->smoke_coloring_source) {
        case fs::Smoke_Coloring_Type::Single_Color:
            append_with_optional_warning(res, "color_single_smoke",
                                         smoke.linked_to_gradient()
                                             ? "Gradients are ignored when using single color coloring scheme"
                                             : "");
            break;
        case fs::Smoke_Coloring_Type::Color_Ramp:
            // The stored text names the fire colour pin.
            if (smoke.pin && smoke.linked)
                res->emplace_back("#label Fire color pin is ignored when using color ramp coloring scheme");
            append_all(res, {"color_thin_smoke", "color_dense_smoke", "smoke_R_ramp", "smoke_G_ramp", "smoke_B_ramp",
                             "#color_ramp_output_smoke"});
            break;
        case fs::Smoke_Coloring_Type::Exposed_Color_Gradient:
            append_with_optional_warning(res, "color_single_smoke",
                                         exposed_gradient_warning(smoke, "Expose the smoke color to use a color gradient",
                                                                  "Connect the smoke color pin to a gradient, color "
                                                                  "or modulator node"));
            break;
        default: break;
        }
    }
    append_all(res, {"smoke_density_min", "smoke_density_clamp", "smoke_density_scale"});
}

}  // namespace

// Appends the rows of one tab to res without clearing it; an unknown tab name adds nothing. The
// rows depend on adv_mode and on the simulation, which is looked up again on each call.
void node_shading_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Shading *s = graph::node_cast<Node_Shading>(node);
    // The governing Simulation node: upstream of the Scene node this one feeds.
    Node_Simulation *sim = nullptr;
    if (graph::Node *scene = find_connected_node(node, Direction::Outputs, graph::type_id<Node_Scene>()))
        sim = find_connected_node<Node_Simulation>(scene, Direction::Inputs);
    // False when no Scene or no Simulation is connected, as well as for any other mode. The null
    // test has to come first because sim may still be null.
    const bool combustion = sim && sim->simulation_mode == fs::Simulation_Mode::Combustion;

    if (tab == "Lighting") {
        // In advanced mode adv_mode has no plain row; its name travels inside the "#attention"
        // entry together with the warning text.
        if (s->adv_mode)
            append_all(res, {"#attention adv_mode Unchecking \"Advanced parameters\" will reset your changes",
                             "adv_parameters.shadowing_intensity", "adv_parameters.shapes_shadowing_intensity",
                             "adv_parameters.max_shadow_density", "adv_parameters.extinction_color"});
        else
            append_all(res, {"adv_mode", "master_shadowing_sharpness", "master_lighting_anisotropy", "master_ao",
                             "master_extinction_color", "master_shadowing_intensity", "master_smoke_thickness"});
    } else if (tab == "Scattering") {
        // The five rows of the simple list also appear in the advanced one, so a new row common to
        // both modes must be added twice. The shadow scattering and softness rows sit here,
        // although the sharpness master they derive from is in the Lighting tab.
        if (s->adv_mode)
            append_all(res, {"adv_parameters.mopf_attenuation", "adv_parameters.mopf_contribution",
                             "adv_parameters.mopf_phase_attenuation", "adv_parameters.mopf_phase_excentricity",
                             "adv_parameters.mopf_octaves", "adv_parameters.shadowing_scattering",
                             "adv_parameters.shadow_softness", "direct_scattering_contribution",
                             "flames_scattering_contribution_intensity", "particles_scattering_contribution",
                             "adv_parameters.scattering_intensity", "adv_parameters.scattering_intensity_shapes",
                             "adv_parameters.scattering_intensity_ground", "scattering_radius", "scattering_occlusion",
                             "adv_parameters.scattering_attenuation", "adv_parameters.scattering_tinting",
                             "adv_parameters.powder_intensity"});
        else
            append_all(res, {"direct_scattering_contribution", "flames_scattering_contribution_intensity",
                             "particles_scattering_contribution", "scattering_radius", "scattering_occlusion"});
    } else if (tab == "AO (adv)") {
        // Does not test adv_mode itself: it relies on node_shading_get_tabs offering this tab in
        // advanced mode only.
        append_all(res, {"adv_parameters.ao_active", "adv_parameters.ao_intensity", "adv_parameters.ao_intensity_dl",
                         "adv_parameters.ao_max_attenuation_dl", "adv_parameters.ao_intensity_em",
                         "adv_parameters.ao_max_attenuation_em", "adv_parameters.ao_extinction",
                         "adv_parameters.ao_radius"});
    } else if (tab == "Emissive masking") {
        append_all(res, {"masking_active", "masking_reference", "masking_width", "masking_ramp", "masking_intensity",
                         "masking_low_freq", "masking_med_freq", "masking_hi_freq"});
    } else if (tab == "Flames") {
        append_flames(s, combustion, res);
    } else if (tab == "Smoke") {
        append_smoke(s, combustion, res);
    } else if (tab == "Fuel") {
        res->emplace_back("element_fuel_level");
        // The level row is always there, but the colour and density rows need both the level and a
        // combustion simulation.
        if (s->element_fuel_level && combustion)
            append_all(res, {"#fuel_histogram", "color_fuel", "fuel_density_min", "fuel_density_scale"});
    } else if (tab == "Rendering") {
        append_all(res, {"raymarch_sharpening", "raymarch_sharpening_intensityS", "raymarch_sharpening_intensityF",
                         "raymarch_sharpening_intensityT"});
    }
}

}  // namespace nodes
