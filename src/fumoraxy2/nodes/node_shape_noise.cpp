// The Shape: Noise node type: its record, pin, descriptors and layout.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {

// Short names for the bounds kinds used in the table: octaves and bias take Hard_Both, scale and
// seed take Hard_Min. Rows that set no bounds_kind keep the default of Parameter_Info.
constexpr auto Hard_Both = graph::Parameter_Bounds_Kind::Hard_Both;
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;

Pin_Info shape_noise_outputs[] = {
    {.label = "Shape",
     .description = "Represents a primitive shape based on a noise field, used to construct emitter and collider shapes.",
     .compatible_types = compatible_types_shape_target},
};

}  // namespace

// In index order (the index is the row's position).
graph::Parameter_Info node_shape_noise_parameters[NODE_SHAPE_NOISE_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Shape_Noise, shape_active),
     .label = "Shape activity",
     .description = "The shape will be ignored if this is set to false.",
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Shape_Noise, scale),
     .label = "Scale",
     .description = "Scale of the noise. Higher values gives bigger shapes/details.",
     .bounds = {0, 100},
     .bounds_kind = Hard_Min,
     .default_value = 1.0},
    // 2
    {.field = GRAPH_FIELD(Node_Shape_Noise, seed),
     .label = "Seed",
     .description = "Each seed is giving a unique noise.",
     .bounds = {0, 65536},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{0.0}},
    // 3
    {.field = GRAPH_FIELD(Node_Shape_Noise, octaves),
     .label = "Octaves",
     .description = "Number of layers of noise, more octaves gives more detailed noise.",
     .bounds = {1, 8},
     .bounds_kind = Hard_Both,
     .default_value = graph::Integer{1.0}},
    // 4
    {.field = GRAPH_FIELD(Node_Shape_Noise, lacunarity),
     .label = "Lacunarity",
     .description = "Ratio of scale between two consecutive octaves.",
     .bounds = {0, 10},
     .default_value = 2.0},
    // 5
    {.field = GRAPH_FIELD(Node_Shape_Noise, gain),
     .label = "Gain",
     .description = "Ratio of amplitude between two consecutive octaves.",
     .bounds = {0, 2},
     .default_value = 0.5},
    // 6
    {.field = GRAPH_FIELD(Node_Shape_Noise, amplitude),
     .label = "Amplitude",
     .description = "Amplitude of the resulting noise.",
     .bounds = {0, 10},
     .default_value = 1.0},
    // 7
    {.field = GRAPH_FIELD(Node_Shape_Noise, bias),
     .label = "Bias",
     .description = "Bias of the noise surface. Negative value gives more holes, Positive values is fuller.",
     .bounds = {-10, 10},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 8
    {.field = GRAPH_FIELD(Node_Shape_Noise, animation_speed),
     .label = "Animation speed",
     .description = "Animation speed of the noise. Zero is a static noise.",
     .bounds = {-2, 2},
     .default_value = 0.0},
};

// With no tabs and no input pins given, the node is described by its parameter table and one
// output. Row order matters in that table: the layout function walks it from index 0, so moving a
// row also moves it in the list.
Node_Info node_shape_noise_info = {
    .base = {.label = "Shape: Noise",
             .vtable = {.get_parameters = node_shape_noise_get_parameters},
             .description = "This node represents an emitter shape based on a noise field.",
             .toggleable = true},
    .parameters = node_shape_noise_parameters,
    .output_pins = shape_noise_outputs,
};

// Lists the whole table whatever the current values are, then adds one extra item. res is appended
// to, not cleared, and the tab argument is unused.
void node_shape_noise_get_parameters(graph::Node *node, std::string_view, std::vector<std::string> *res) {
    // Names are looked up by index through get_parameter_info, so a new table row is listed
    // without a change here, provided parameter_count covers it. The nine rows above run from
    // shape_active to animation_speed.
    for (i64 i = 0; i < node->info->parameter_count; i++) res->emplace_back(graph::get_parameter_info(node, i)->name);
    // The # prefix marks an item with no row in the parameter table, which is why the loop cannot
    // produce it and it is added by hand. After nine rows it is the tenth item.
    res->emplace_back("#noise_preview");
}

}  // namespace nodes
