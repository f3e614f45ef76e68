// The sixteen categories of the node palette, in the order they are offered.
#include "fumoraxy2/main_palette/node_palette.h"

#include "fumoraxy2/nodes/nodes.h"
#include "graph/generic_nodes.h"

namespace main {

namespace {

using graph::type_id;

// Each table is a plain array whose length comes from its initialiser, and the category rows
// further down view these arrays without copying them. The arrays therefore need static storage
// and must be defined before the rows. Entry order is the order offered, so moving a line here
// changes what the user sees.
const graph::Type_Id shape_types[] = {
    type_id<nodes::Node_Shape_Primitive>(), type_id<nodes::Node_Shape_Burst>(),     type_id<nodes::Node_Shape_Particles>(),
    type_id<nodes::Node_Shape_Noise>(),     type_id<nodes::Node_Shape_Transform>(), type_id<nodes::Node_Shape_Blend>(),
    type_id<nodes::Node_Shape_Modifier>(),
};
const graph::Type_Id emitter_types[] = {type_id<nodes::Node_Emitter>(), type_id<nodes::Node_Particles_Emitter>()};
const graph::Type_Id collider_types[] = {type_id<nodes::Node_Collider>()};
const graph::Type_Id force_types[] = {
    type_id<nodes::Node_Force_Line>(),  type_id<nodes::Node_Force_Toroidal>(),     type_id<nodes::Node_Force_Noise>(),
    type_id<nodes::Node_Force_Point>(), type_id<nodes::Node_Force_Vector_Field>(), type_id<nodes::Node_Force_Vorticles>(),
};
const graph::Type_Id light_types[] = {type_id<nodes::Node_Light_Ambient>(), type_id<nodes::Node_Light_Directional>(),
                                      type_id<nodes::Node_Light_Point>(), type_id<nodes::Node_Light_Spot>()};
const graph::Type_Id camera_types[] = {type_id<nodes::Node_Camera>(), type_id<nodes::Node_Camera_Utility_Look_At>()};
const graph::Type_Id import_types[] = {type_id<nodes::Node_Import>()};
// The render node is listed here and not beside the camera types, since a node type belongs to one
// category only.
const graph::Type_Id export_types[] = {type_id<nodes::Node_Render>(), type_id<nodes::Node_Export_VDB>(),
                                       type_id<nodes::Node_Export_Particles>()};
// These types and the colour ones come from the graph library's generic nodes, not from the
// product's own.
const graph::Type_Id modulator_types[] = {
    type_id<graph::Node_Constant>(),   type_id<graph::Node_Oscillator>(), type_id<graph::Node_Cycle>(), type_id<graph::Node_Math>(),
    type_id<graph::Node_Time_Shift>(), type_id<graph::Node_Combine>(),    type_id<graph::Node_Adsr>(),  type_id<graph::Node_Midi>(),
};
const graph::Type_Id color_types[] = {type_id<graph::Node_Color>(), type_id<graph::Node_Color_Gradient>(), type_id<graph::Node_Color_Selector>()};
// A category with a single type still gets an array, because a row holds a span over one.
const graph::Type_Id skybox_types[] = {type_id<nodes::Node_Skybox>()};
const graph::Type_Id ground_types[] = {type_id<nodes::Node_Ground>()};
const graph::Type_Id scene_types[] = {type_id<nodes::Node_Scene>()};
const graph::Type_Id simulation_types[] = {type_id<nodes::Node_Simulation>()};
const graph::Type_Id shading_types[] = {type_id<nodes::Node_Shading>()};
const graph::Type_Id volume_types[] = {type_id<nodes::Node_Volume>()};

// Each span takes its size from its array: the Shape row covers 7 types, Modulator 8, Skybox 1. A
// type added to a table thus shows up here with no count to update. Icon names need not follow the
// label, as Import and Modulator show.
const Node_Category categories[] = {
    {"Shape", "shape_node_small", shape_types},
    {"Emitter", "emitter_node_group", emitter_types},
    {"Collider", "collider_node_small", collider_types},
    {"Force", "force_node_small", force_types},
    {"Light", "light_node_small", light_types},
    {"Camera", "camera_node_small", camera_types},
    {"Import", "animation_node_small", import_types},
    {"Export", "export_node_group", export_types},
    {"Modulator", "oscillator_node_small", modulator_types},
    {"Color", "color", color_types},
    {"Skybox", "sky_node_small", skybox_types},
    {"Ground", "ground_node_small", ground_types},
    {"Scene", "scene_node_small", scene_types},
    {"Simulation", "simulation_node_small", simulation_types},
    {"Shading", "shading_node_small", shading_types},
    {"Volume", "volume_node_small", volume_types},
};
// Counts rows, not types: adding or removing a category stops the build until the number is
// changed too.
static_assert(std::size(categories) == 16, "the palette has sixteen categories");

}  // namespace

// The header's extern declaration gives this const external linkage; without it the name would be
// local to this file.
const std::span<const Node_Category> node_categories = categories;

}  // namespace main
