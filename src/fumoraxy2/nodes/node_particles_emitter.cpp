// The Emitter: Particles node type: its record and pins, its curves, its update and its layout
// by mode and by what drives its emission shape.
#include "fumoraxy2/nodes/nodes_internal.h"

#include <cmath>

namespace nodes {

namespace {

// Defines the particle emitter node: its pins, its seven curves and the parameter rows shown on
// each of its ten tabs. Init creates the curves once, in table order, and the layout later refers
// to them by position. The layout is worked out afresh on every call from the current parameter
// values, the node linked to "Shape" and the links of the exposed colour pins. It only appends
// names to the result and changes nothing in the node. Entries starting with "#" are curve or text
// rows rather than parameter names.
const graph::Type_Id particles_shape_types[] = {graph::type_id<Node_Shape_Primitive>(), graph::type_id<Node_Import>()};
const graph::Type_Id particles_output_types[] = {graph::type_id<Node_Simulation>()};

// The labels are lookup keys as well as texts: emission_shape_kind searches for "Shape", so
// renaming that pin here alone would make every emitter look unconnected.
Pin_Info particles_emitter_inputs[] = {
    {.label = "Shape",
     .description = "Represents the shape for this emitter - only primitives and import are permitted.",
     .compatible_types = particles_shape_types},
    {.label = "Mask Shapes",
     .description = "Represents the shape mask for this emitter.",
     .compatible_types = compatible_types_shape_source},
};

Pin_Info particles_emitter_outputs[] = {
    {.label = "Particle Emitter",
     .description = "Represents particle emitter data.",
     .compatible_types = particles_output_types},
};

struct Curve_Row {
    std::string_view name;
    std::string_view label;
    curve::Curve_Preset preset;
};
// The position in this table is the number in the "#curve_dataN" rows: 0 is size by life in the
// Shape tab, 3 is the smoke fade in the Injection tab. Inserting or moving a row shifts those
// numbers, so the layout has to change with it.
constexpr Curve_Row particles_emitter_curves[] = {
    {"size_by_life_modulation", "Size by life modulation", curve::Curve_Preset::All_on},
    {"temperature_ramp", "Temperature ramp", curve::Curve_Preset::Ramp_up},
    {"temperature_fade_over_life", "Temperature fade over life", curve::Curve_Preset::Ramp_down},
    {"smoke_fade_over_life", "Smoke fade over life", curve::Curve_Preset::Ramp_down},
    {"fuel_fade_over_life", "Fuel fade over life", curve::Curve_Preset::Ramp_down},
    {"flames_fade_over_life", "Flames fade over life", curve::Curve_Preset::Ramp_down},
    {"velocity_fade_over_life", "Velocity fade over life", curve::Curve_Preset::Ramp_down},
};
// Catches a changed number of curves, but not a changed order.
static_assert(std::size(particles_emitter_curves) == PARTICLES_EMITTER_CURVE_COUNT);

// These names come back as the tab argument of node_particles_emitter_get_parameters, which
// compares them letter for letter. A tab renamed only here would be empty.
constexpr std::string_view particles_emitter_tabs[] = {"Emission",      "Transform",  "Freeze", "Life",
                                                       "Initial forces", "Active forces", "Collisions", "Shape",
                                                       "Rendering",     "Injection"};

}  // namespace

Node_Info node_particles_emitter_info = {
    .base = {.label = "Emitter: Particles",
             .vtable = {.init = node_particles_emitter_init,
                        .update = node_particles_emitter_update,
                        .get_parameters = node_particles_emitter_get_parameters,
                        .get_tabs = node_particles_emitter_get_tabs},
             .description = "This node represents an emitter that can spawn GPU particles. It can also inject Flames, "
                            "Fuel, Smoke, Temperature, and Velocity into the simulation based on the position and size "
                            "of the emitted particles.",
             .toggleable = true},
    .parameters = node_particles_emitter_parameters,
    .input_pins = particles_emitter_inputs,
    .output_pins = particles_emitter_outputs,
};

void node_particles_emitter_init(graph::Node *node) {
    (void)graph::node_cast<Node_Particles_Emitter>(node);
    // The order of these calls gives each curve its index.
    for (const Curve_Row &c : particles_emitter_curves) (void)graph::add_curve(node, c.name, c.label, c.preset);
}

void node_particles_emitter_update(graph::Node *node) {
    update_node_transform(graph::node_cast<Node_Particles_Emitter>(node));
}

void node_particles_emitter_get_tabs(graph::Node *node, std::vector<std::string> *res) {
    (void)graph::node_cast<Node_Particles_Emitter>(node);
    for (std::string_view tab : particles_emitter_tabs) res->emplace_back(tab);
}

// --- layout ---

namespace {

using Res = std::vector<std::string>;
using fs::Particle_Color_Filter_Type;
using fs::Particle_Initial_Color_Type;
using fs::Particle_Initial_Temperature_Type;

// A spiral primitive is kept apart because the emission surface row is offered for the other
// primitives only.
enum class Shape_Kind : u8 { None, Primitive, Spiral_Primitive, Import };

bool is_enabled(const graph::Node *n) { return !n->disabled && n->on; }

// What drives the emission shape: the node of the "Shape" input's first resolved link.
Shape_Kind emission_shape_kind(graph::Node *node) {
    graph::Input_Pin *shape = find_input_pin_by_label(node, "Shape");
    graph::Pin *source = shape ? get_first_linked_pin(shape) : nullptr;
    graph::Node *n = source ? source->parent : nullptr;
    // A source that is disabled or switched off counts as no shape at all, so the layout is the
    // same as for an unconnected pin.
    if (!n || !is_enabled(n)) return Shape_Kind::None;
    if (graph::node_is<Node_Shape_Primitive>(n))
        return graph::node_cast<Node_Shape_Primitive>(n)->type == fs::Primitive_Emit_Type::Spiral
                   ? Shape_Kind::Spiral_Primitive
                   : Shape_Kind::Primitive;
    if (graph::node_is<Node_Import>(n)) return Shape_Kind::Import;
    // Reached for a source of any other type, which is treated like an unconnected pin.
    return Shape_Kind::None;
}

// An amount that shows its curve: not 0, and a number.
bool is_nonzero(f64 v) { return v != 0 && !std::isnan(v); }

// The hint row about a colour parameter's pin: whether it is exposed (present) and whether
// its source is a Color: Gradient node.
struct Color_Hint_Texts {
    // Has to equal the label of the colour parameter's pin, since the pin is looked up by it.
    std::string_view pin_label;
    std::string_view connect_gradient;
    std::string_view connect_single;
    std::string_view expose;
};

// Adds one hint at most. A non-uniform type without a pin asks to expose it; with a pin but no
// gradient linked, it asks for a gradient. A uniform type with a gradient linked asks for a single
// colour. When type and link agree, nothing is added.
void append_color_hint(graph::Node *node, const Color_Hint_Texts &texts, bool non_uniform, Res *res) {
    graph::Input_Pin *pin = find_input_pin_by_label(node, texts.pin_label);
    if (!pin) {
        if (non_uniform) res->emplace_back(texts.expose);
        return;
    }
    graph::Pin *source = get_first_linked_pin(pin);
    // The generic colour gradient type, found by its registered name.
    const graph::Type_Id gradient_type = graph::find_node_type(node->info->registry, "Node_Color_Gradient");
    // An unlinked pin leaves source null and counts as no gradient. The id is tested as well, so
    // that a zero id from the lookup never matches. Whether the source is switched on plays no
    // part here, unlike for the shape.
    const bool gradient = source && source->parent && source->parent->info && gradient_type &&
                          source->parent->info->type == gradient_type;
    if (non_uniform && !gradient) res->emplace_back(texts.connect_gradient);
    else if (!non_uniform && gradient) res->emplace_back(texts.connect_single);
}

// The texts are assigned by position and all have the same type, so two swapped lines would still
// compile and show the wrong hint.
constexpr Color_Hint_Texts initial_color_hints = {
    "Initial color",
    "#label Connect initial color to a gradient to use non uniform color",
    "#label Connect initial color to a single color node type (not a gradient)",
    "#label Expose the initial color to use non uniform color",
};
constexpr Color_Hint_Texts modulation_color_hints = {
    "Modulation color",
    "#label Connect modulation color to a gradient to use non uniform color",
    "#label Connect modulation color to a single color node type (not a gradient)",
    "#label Expose the modulation color to use non uniform color",
};

// The extra rows of the position, time and velocity based colour and temperature types.
template <class Type>
void append_type_settings(Type type, Res *res) {
    // A template because colour and temperature have separate enumerations that share these
    // enumerator names. Both uses list the same parameters, so a noise speed set in the Rendering
    // tab is also the one shown in the Injection tab. Other types add no row.
    if (type == Type::Position_Based) append_all(res, {"particles_noise_frequency", "particles_noise_speed"});
    else if (type == Type::Cycle_With_Time || type == Type::Ping_Pong_With_Time) res->emplace_back("particles_cycle_duration");
    else if (type == Type::Velocity_Based) res->emplace_back("particles_max_speed");
}

// With an enabled import linked and the condition Velocity_Lower_Than, the result is the five
// fixed rows, the jitter, the condition and the reference velocity: eight rows, with neither
// surface nor style.
void append_emission(Node_Particles_Emitter *p, Res *res) {
    append_all(res, {"part_emitter_active", "seed", "part_emission_rate", "part_emitter_burst", "part_emission_burst_size"});
    const Shape_Kind kind = emission_shape_kind(&p->node);
    if (kind == Shape_Kind::Primitive) res->emplace_back("part_emission_surface");
    res->emplace_back("part_emission_jitter");
    // No shape and a spiral still offer the style; only an import hides it and its settings.
    if (kind != Shape_Kind::Import) {
        res->emplace_back("part_emission_style");
        if (p->part_emission_style == fs::Particle_Emission_Style::Entangled)
            res->emplace_back("part_style_entangled_count");
        else if (p->part_emission_style == fs::Particle_Emission_Style::Clumped)
            append_all(res, {"part_style_clumped_count", "part_style_clumped_size"});
    }
    res->emplace_back("part_emission_cond");
    if (p->part_emission_cond == fs::Particle_Emission_Condition::Velocity_Higher_Than ||
        p->part_emission_cond == fs::Particle_Emission_Condition::Velocity_Lower_Than)
        res->emplace_back("part_emission_velocity_ref");
}

void append_initial_forces(Node_Particles_Emitter *p, Res *res) {
    res->emplace_back("part_initial_velocity_type");
    // There is no default branch, so a value outside these four cases would get just the type row
    // and the common rows below.
    switch (p->part_initial_velocity_type) {
    case fs::Particles_Initial_Velocity_Type::Velocity_None: break;
    case fs::Particles_Initial_Velocity_Type::Velocity_Range:
        append_all(res, {"part_min_speed", "part_max_speed", "part_extreme_speed"});
        break;
    case fs::Particles_Initial_Velocity_Type::Velocity_Cone:
        res->emplace_back("part_cone_inherited");
        // The direction is shown only while it is not inherited.
        if (!p->part_cone_inherited) res->emplace_back("part_cone_direction");
        append_all(res, {"part_cone_spread", "part_cone_filled", "part_emit_limits", "part_cone_rounding"});
        break;
    case fs::Particles_Initial_Velocity_Type::Velocity_From_Position:
        append_all(res, {"part_emit_limits", "pos_force_offset"});
        break;
    }
    // Common to all types, Velocity_None included.
    append_all(res, {"part_speed_scale", "particles_velocity_transfer", "particles_force_rnd_coherent"});
}

void append_shape(Node_Particles_Emitter *p, Res *res) {
    append_all(res, {"part_display_scale", "particles_size_limits", "#curve_data0", "particles_sharpness",
                     "particles_roundness", "particles_render_type"});
    if (p->particles_render_type == fs::Particle_Render_Type::Velocity_Aligned ||
        p->particles_render_type == fs::Particle_Render_Type::Velocity_Aligned_Fixed_Size)
        append_all(res, {"particles_blur_type", "particles_velocity_scale", "particles_velocity_limit"});
}

void append_rendering(Node_Particles_Emitter *p, Res *res) {
    // 1. what the particles are
    append_all(res, {"part_render", "part_type", "part_blend_type"});
    // Particle types other than these two get neither row.
    if (p->part_type == fs::Particle_Type::Emissive) res->emplace_back("part_inject_light");
    else if (p->part_type == fs::Particle_Type::Lit) append_all(res, {"part_inject_occlusion", "particles_occlusion"});
    // 2-4. the initial colour
    append_all(res, {"particles_initial_color_type", "particles_initial_color"});
    if (p->part_type == fs::Particle_Type::Emissive) res->emplace_back("particles_color_boost");
    const Particle_Initial_Color_Type color_type = p->particles_initial_color_type;
    // Called right after the colour rows so that the hint stands below them, ahead of the settings
    // of the type.
    append_color_hint(&p->node, initial_color_hints, color_type != Particle_Initial_Color_Type::Uniform_Color, res);
    append_type_settings(color_type, res);
    // 5, 6. the colour modulation
    append_all(res, {"particles_color_filter_type", "particles_modulation_color"});
    const Particle_Color_Filter_Type filter = p->particles_color_filter_type;
    // Every filter but the uniform one counts, also one without a limits row below; it still gets
    // the gradient hint and the flip.
    const bool filtered = filter != Particle_Color_Filter_Type::Uniform_Color_Modulation;
    append_color_hint(&p->node, modulation_color_hints, filtered, res);
    if (filter == Particle_Color_Filter_Type::Modulation_Over_Life) res->emplace_back("particles_filter_life_limits");
    else if (filter == Particle_Color_Filter_Type::Modulation_Over_Size) res->emplace_back("particles_filter_size_limits");
    else if (filter == Particle_Color_Filter_Type::Modulation_Over_Speed)
        res->emplace_back("particles_filter_speed_limits");
    if (filtered) res->emplace_back("particles_color_filter_flip");
    // 7. opacity
    if (p->part_blend_type != fs::Particle_Blend_Type::Additive) append_all(res, {"particles_alpha", "particles_alpha_att"});
    // Shown for every blend type, whereas the two alpha rows are left out for additive blending.
    res->emplace_back("particles_color_att");
}

// The fade curve of an amount appears only while the amount is not 0; a negative amount shows it
// too. With a uniform temperature, fuel at 2 and the other amounts at 0, only curves 2 and 4 are
// listed.
void append_injection(Node_Particles_Emitter *p, Res *res) {
    append_all(res, {"part_injection", "part_inject_smoke"});
    if (is_nonzero(p->part_inject_smoke)) res->emplace_back("#curve_data3");
    res->emplace_back("particles_initial_temperature_type");
    const Particle_Initial_Temperature_Type type = p->particles_initial_temperature_type;
    // A uniform temperature replaces the injected amount and has no use for the ramp, curve 1.
    if (type == Particle_Initial_Temperature_Type::Uniform_Temperature) {
        res->emplace_back("part_uniform_temperature");
    } else {
        res->emplace_back("part_inject_temperature");
        append_type_settings(type, res);
        res->emplace_back("#curve_data1");
    }
    // The temperature fade does not depend on any amount, unlike the fades of smoke, fuel, flames
    // and velocity.
    res->emplace_back("#curve_data2");
    res->emplace_back("part_inject_fuel");
    if (is_nonzero(p->part_inject_fuel)) res->emplace_back("#curve_data4");
    res->emplace_back("part_inject_flames");
    if (is_nonzero(p->part_inject_flames)) res->emplace_back("#curve_data5");
    res->emplace_back("part_inject_velocity");
    if (is_nonzero(p->part_inject_velocity)) res->emplace_back("#curve_data6");
}

}  // namespace

// Rows are appended to whatever res already holds. The branches cover the ten names in
// particles_emitter_tabs, and any other tab name, an empty one included, adds nothing.
void node_particles_emitter_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Particles_Emitter *p = graph::node_cast<Node_Particles_Emitter>(node);
    if (tab == "Emission") {
        append_emission(p, res);
    } else if (tab == "Transform") {
        append_transform_params(p, res);
    } else if (tab == "Freeze") {
        append_all(res, {"part_emission_frozen", "part_pause_until_unfreeze", "part_unfreeze_min_simulation_force",
                         "part_unfreeze_min_particles_force", "part_unfreeze_with_collision", "part_unfreeze_with_mask"});
    } else if (tab == "Life") {
        append_all(res, {"particles_lifetime_limits", "particles_time_rnd"});
    } else if (tab == "Initial forces") {
        append_initial_forces(p, res);
    } else if (tab == "Active forces") {
        append_all(res, {"particles_physics_limits", "particles_mass_limits", "part_tightness", "part_gravity_intensity",
                         "part_velocity_damping"});
    } else if (tab == "Collisions") {
        append_all(res, {"particles_bounciness_limits", "particles_friction_limits", "part_bounce_randomization",
                         "part_colliders_repulsion_distance", "part_colliders_repulsion_intensity", "part_bound_type",
                         "part_ground_type"});
    } else if (tab == "Shape") {
        append_shape(p, res);
    } else if (tab == "Rendering") {
        append_rendering(p, res);
    } else if (tab == "Injection") {
        append_injection(p, res);
    }
}

}  // namespace nodes
