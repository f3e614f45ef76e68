// The Shape: Burst node type: its record, pin and descriptors, its curve, its update and its
// layout by tab, emission type and shape type.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {

// Shortens the one entry that uses it, element_count, whose range of 1 to 20 is marked hard at
// both ends; the other entries leave bounds_kind at its default.
constexpr auto Hard_Both = graph::Parameter_Bounds_Kind::Hard_Both;

// The only pin declared for the type. The record lists no inputs, although the node's struct has a
// control_pin for taking its placement from another node.
Pin_Info shape_burst_outputs[] = {
    {.label = "Shape",
     .description = "Represents a burst shape based on distance functions, used to construct emitter, mask and "
                    "collider shapes.",
     .compatible_types = compatible_types_shape_target},
};

// These names are compared literally in node_shape_burst_get_parameters, so each rename has to be
// made in both places; a name without a matching branch would show an empty tab.
constexpr std::string_view shape_burst_tabs[] = {"Main", "Transform", "Positions", "Shapes"};

}  // namespace

// In index order (the index is the row's position, not the field's). The three durations
// use the exponent 2.
graph::Parameter_Info node_shape_burst_parameters[NODE_SHAPE_BURST_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Shape_Burst, shape_active),
     .label = "Shape Activity",
     .description = "The shape will be ignored if this is set to false.",
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Shape_Burst, position),
     .label = "Position",
     .description = "The local position of the shape.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 1.508}},
    // 2
    {.field = GRAPH_FIELD(Node_Shape_Burst, rotation),
     .label = "Rotation",
     .description = "The rotation, in degrees, of the shape.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 3
    {.field = GRAPH_FIELD(Node_Shape_Burst, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example by an Import node).",
     .default_value = false},
    // 4
    {.field = GRAPH_FIELD(Node_Shape_Burst, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 5
    {.field = GRAPH_FIELD(Node_Shape_Burst, rotation_offset),
     .label = "Rotation offset",
     .description = "Additional world space rotation offset to the rotation from the control pin.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 6
    {.field = GRAPH_FIELD(Node_Shape_Burst, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 7
    {.field = GRAPH_FIELD(Node_Shape_Burst, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 8
    {.field = GRAPH_FIELD(Node_Shape_Burst, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 9
    {.field = GRAPH_FIELD(Node_Shape_Burst, shape_rotation),
     .label = "Shape rotation",
     .description = "The rotation, in degrees, of the shape.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 10
    {.field = GRAPH_FIELD(Node_Shape_Burst, rotation_randomness),
     .label = "Rotation randomness",
     .description = "Randomness of the rotation, in degrees, of the shape.",
     .unit = "°",
     .bounds = {0, 180},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 11
    {.field = GRAPH_FIELD(Node_Shape_Burst, burst_shape_type),
     .label = "Shape type",
     .description = "Type of shapes emitted by the burst emitter.",
     .default_value = fs::Burst_Shape_Type::Sphere},
    // 12
    {.field = GRAPH_FIELD(Node_Shape_Burst, shape_relative_thickness_on),
     .label = "Thickness is relative",
     .description = "Defines if the thickess of the shape is relative to the size of the shape or an absolute value.",
     .default_value = true},
    // 13
    {.field = GRAPH_FIELD(Node_Shape_Burst, shape_relative_thickness),
     .label = "Relative thickness",
     .description = "The relative thickness of the shape compared to its size.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 10.0},
    // 14
    {.field = GRAPH_FIELD(Node_Shape_Burst, shape_thickness),
     .label = "Absolute thickness",
     .description = "The absolute thickness of the shape.",
     .unit = "m",
     .bounds = {0, 10},
     .default_value = 0.5},
    // 15
    {.field = GRAPH_FIELD(Node_Shape_Burst, shape_relative_width_on),
     .label = "Width is relative",
     .description = "Defines if the width of the shape is relative to the size of the shape or an absolute value.",
     .default_value = true},
    // 16
    {.field = GRAPH_FIELD(Node_Shape_Burst, shape_relative_width),
     .label = "Relative width",
     .description = "The relative width of the shape compared to its size.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 10.0},
    // 17
    {.field = GRAPH_FIELD(Node_Shape_Burst, shape_width),
     .label = "Absolute width",
     .description = "The absolute width of the shape.",
     .unit = "m",
     .bounds = {0, 10},
     .default_value = 0.5},
    // 18
    {.field = GRAPH_FIELD(Node_Shape_Burst, sphere_initial_radius),
     .label = "Initial radius",
     .description = "The radius range of spawned shapes.",
     .unit = "m",
     .bounds = {0.05, 10},
     .default_value = graph::Min_Max_Float{2.0, 3.0}},
    // 19
    {.field = GRAPH_FIELD(Node_Shape_Burst, velocity_injection),
     .label = "Velocity injection",
     .description = "Injection of velocity depending on the size animation of the shape.",
     .unit = "%",
     .bounds = {-200, 200},
     .default_value = 100.0},
    // 20
    {.field = GRAPH_FIELD(Node_Shape_Burst, element_count),
     .label = "Amount of shapes",
     .description = "Amount of bursting shapes that will explode.",
     .bounds = {1, 20},
     .bounds_kind = Hard_Both,
     .default_value = graph::Integer{8.0}},
    // 21
    {.field = GRAPH_FIELD(Node_Shape_Burst, seed),
     .label = "Random seed",
     .description = "Seed used for the randomization.",
     .bounds = {0, 10000},
     .default_value = graph::Integer{0.0}},
    // 22
    {.field = GRAPH_FIELD(Node_Shape_Burst, burst_emission_type),
     .label = "Emission type",
     .description = "Define if the emission is a single shot or an endless repetition.",
     .default_value = fs::Burst_Emission_Type::Single_Burst},
    // 23
    {.field = GRAPH_FIELD(Node_Shape_Burst, distribution_shape),
     .label = "Distribution shape",
     .description = "Overall shape of the distribution of exploding shapes.",
     .default_value = fs::Burst_Distribution_Shape::Ellipsoid_Random},
    // 24
    {.field = GRAPH_FIELD(Node_Shape_Burst, extend_x_axis),
     .label = "Extend on X axis",
     .description = "Extend of the spawn area on the X axis.",
     .unit = "m",
     .bounds = {0, 25},
     .default_value = 5.0},
    // 25
    {.field = GRAPH_FIELD(Node_Shape_Burst, extend_y_axis),
     .label = "Extend on Y axis",
     .description = "Extend of the spawn area on the Y axis.",
     .unit = "m",
     .bounds = {0, 25},
     .default_value = 5.0},
    // 26
    {.field = GRAPH_FIELD(Node_Shape_Burst, extend_z_axis),
     .label = "Extend on Z axis",
     .description = "Extend of the spawn area on the Z axis.",
     .unit = "m",
     .bounds = {0, 25},
     .default_value = 0.5},
    // 27
    {.field = GRAPH_FIELD(Node_Shape_Burst, radius_distribution),
     .label = "Size distribution",
     .description = "How the size of the shapes will be distributed in space.",
     .default_value = fs::Burst_Size_Distribution_Type::Center_To_Outside},
    // 28
    {.field = GRAPH_FIELD(Node_Shape_Burst, trigger),
     .label = "Trigger",
     .description = "When changed from false to true, this will trigger the burst.",
     .default_value = true},
    // 29
    {.field = GRAPH_FIELD(Node_Shape_Burst, trigger_order),
     .label = "Trigger order",
     .description = "In which order the shapes will explode.",
     .default_value = fs::Burst_Trigger_Order::Center_To_Outside},
    // 30
    {.field = GRAPH_FIELD(Node_Shape_Burst, complete_burst_duration),
     .label = "Burst duration",
     .description = "Duration of the whole burst.",
     .unit = "s",
     .bounds = {0, 10},
     .exponent = 2,
     .default_value = 0.5},
    // 31
    {.field = GRAPH_FIELD(Node_Shape_Burst, complete_burst_interval),
     .label = "Burst interval",
     .description = "Duration of the pause between bursts.",
     .unit = "s",
     .bounds = {0, 10},
     .exponent = 2,
     .default_value = 2.0},
    // 32
    {.field = GRAPH_FIELD(Node_Shape_Burst, sphere_expansion_duration),
     .label = "Range of shapes duration",
     .description = "Minimal and maximal time to do a complete expansion of a shape.",
     .unit = "s",
     .bounds = {0.01, 2},
     .exponent = 2,
     .default_value = graph::Min_Max_Float{0.75, 2.0}},
    // 33
    {.field = GRAPH_FIELD(Node_Shape_Burst, sphere_expansion_range),
     .label = "Range of expansion",
     .description = "Minimal and maximal expansion of a shape.",
     .unit = "%",
     .bounds = {0, 250},
     .default_value = graph::Min_Max_Float{10.0, 100.0}},
};

// Unlike the Shading node, the tabs are a fixed list, because the choices made in this node change
// the rows inside a tab and never the set of tabs. Init is needed here for the curve, which is not
// one of the parameters and so has no entry in the descriptor array.
Node_Info node_shape_burst_info = {
    .base = {.label = "Shape: Burst",
             .vtable = {.init = node_shape_burst_init,
                        .delete_ = node_shape_burst_delete,
                        .update = node_shape_burst_update,
                        .get_parameters = node_shape_burst_get_parameters},
             .description = "This node represents a shape burst.",
             .tabs = shape_burst_tabs,
             .toggleable = true},
    .parameters = node_shape_burst_parameters,
    .output_pins = shape_burst_outputs,
};

// Gives a new node its single curve, starting from the rising preset. The "Shapes" tab refers to
// it by number, as "#curve_data0", so a curve added before this one would shift the numbering and
// make that row show the wrong curve.
void node_shape_burst_init(graph::Node *node) {
    (void)graph::node_cast<Node_Shape_Burst>(node);
    (void)graph::add_curve(node, "sphere_scale", "Sphere scale", curve::Curve_Preset::Ramp_up);
}

// Does nothing beyond the cast: neither the curve added by init nor any field is touched here.
void node_shape_burst_delete(graph::Node *node) { (void)graph::node_cast<Node_Shape_Burst>(node); }

// Only the placement is brought up to date. The trigger state (previous_trigger, previous_time,
// last_trigger_time) is left alone, so an update caused by an edit neither fires a burst nor
// forgets one.
void node_shape_burst_update(graph::Node *node) { update_node_transform(graph::node_cast<Node_Shape_Burst>(node)); }

// Appends the rows of one tab to res, in display order and without clearing it; an unknown tab
// adds nothing. Settings that the current choices make meaningless are left out of the list, but
// their fields keep their values and come back unchanged when the choice is reversed.
void node_shape_burst_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    using S = fs::Burst_Shape_Type;
    Node_Shape_Burst *b = graph::node_cast<Node_Shape_Burst>(node);
    // Holds the timing of the burst as a whole. With Repeated_Bursts the rows are shape_active,
    // element_count, seed, burst_emission_type, complete_burst_duration, complete_burst_interval,
    // sphere_expansion_duration.
    if (tab == "Main") {
        append_all(res, {"shape_active", "element_count", "seed", "burst_emission_type"});
        // A single burst is started by the trigger, while a repeating one is paced by its
        // interval, so just one of the two rows is shown. They are tested separately because the
        // duration row sits between them.
        if (b->burst_emission_type == fs::Burst_Emission_Type::Single_Burst) res->emplace_back("trigger");
        res->emplace_back("complete_burst_duration");
        // The interval is the pause between bursts, which has no meaning for a single one.
        if (b->burst_emission_type == fs::Burst_Emission_Type::Repeated_Bursts) res->emplace_back("complete_burst_interval");
        res->emplace_back("sphere_expansion_duration");
    } else if (tab == "Transform") {
        // The helper receives the typed node, as update_node_transform does, since it works on the
        // placement fields of the struct itself. Those fields have to keep the names and types
        // shared with the other placed shapes.
        append_transform_params(b, res);
    } else if (tab == "Positions") {
        // The three extents are listed for each distribution shape, without a test. Their defaults
        // of 5, 5 and 0.5 m describe a wide, flat spawn area.
        append_all(res, {"distribution_shape", "extend_x_axis", "extend_y_axis", "extend_z_axis"});
    } else if (tab == "Shapes") {
        // The common rows come first and end with the shape type, so that the rows depending on it
        // follow directly below. The trigger order is found here and not beside the trigger in
        // "Main".
        append_all(res, {"trigger_order", "sphere_initial_radius", "radius_distribution", "sphere_expansion_range",
                         "#curve_data0", "burst_shape_type"});
        // The type decides three independent groups: thickness, width and rotation. A Ring gets
        // all three, a Hollow_Sphere only the width, a plain Sphere none of them.
        const S s = b->burst_shape_type;
        // Lists the types that have a thickness by name, so a type added later shows no thickness
        // rows until it is included here.
        if (s == S::Cylinder || s == S::Ring || s == S::Spike) {
            res->emplace_back("shape_relative_thickness_on");
            // The switch picks one of two separate fields, because the units differ: percent of
            // the shape's size (default 10) or metres (default 0.5). Flipping it converts nothing;
            // each field keeps its own number.
            res->emplace_back(b->shape_relative_thickness_on ? "shape_relative_thickness" : "shape_thickness");
        }
        // Ring is in both lists, so it shows thickness and then width. With relative thickness on
        // and relative width off, its rows are shape_relative_thickness_on,
        // shape_relative_thickness, shape_relative_width_on, shape_width.
        if (s == S::Ring || s == S::Hollow_Sphere) {
            res->emplace_back("shape_relative_width_on");
            // Works like the thickness pair above, with its own switch, so one measure can be
            // relative while the other is absolute.
            res->emplace_back(b->shape_relative_width_on ? "shape_relative_width" : "shape_width");
        }
        // Applies to every type, since it depends on the size animation and not on the form.
        res->emplace_back("velocity_injection");
        // Turning a sphere about its centre changes nothing, so the two round types get no
        // rotation rows. The test excludes instead of listing, so a type added later shows them
        // without a change here, unlike the thickness and width rows.
        if (s != S::Sphere && s != S::Hollow_Sphere) append_all(res, {"shape_rotation", "rotation_randomness"});
    }
}

}  // namespace nodes
