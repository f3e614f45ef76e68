// The light types' parameter descriptors, in index order (the index is the row's position).
// An exponent left 0 means 1; bounds left {0, 0} belong to booleans and enumerations.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {
// Tables that give each light parameter its field, texts, unit, bounds and default. A row finds
// its member through GRAPH_FIELD, so the order of rows is independent of the order of members in
// the struct. The layouts in node_light.cpp refer to the same members by name, so a renamed field
// has to change in both places. Defaults are written in the type of their field: true for a bool,
// 0.5 for an f64, an enumerator for a definition. Rows that name no bounds kind take the default
// of Parameter_Info.
constexpr auto Hard_Both = graph::Parameter_Bounds_Kind::Hard_Both;
// Used by a single row, the inherited sun colour of the directional light, whose bounds are -100
// to 300. Hard_Both serves the cone and penumbra angles of the spot light.
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;
// Shared by the "active" rows of all four tables, so a change of wording reaches every light type.
// The view points at a string literal, which lives as long as the program, so the global rows can
// refer to it.
constexpr std::string_view ACTIVE_DESCRIPTION = "The light will be ignored if this is set to false.";
}  // namespace

// The array size comes from the count constant in the header. A row too many does not compile, but
// a row too few does: the last element is then left without field or label, so change the constant
// together with the rows. Percentages are stored as whole numbers: an occlusion shadow intensity
// of 50.0 means 50 %, not 0.5, and its bounds end at 200. Colours are the opposite case, with
// components from 0 to 1, so the default occlusion grey is 0.35.
graph::Parameter_Info node_light_ambient_parameters[NODE_LIGHT_AMBIENT_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Light_Ambient, active),
     .label = "Active",
     .description = ACTIVE_DESCRIPTION,
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Light_Ambient, ambient_light_intensity),
     .label = "Ambient intensity",
     .description = "The intensity/strength of the ambient lighting.",
     .bounds = {0, 10},
     .default_value = 0.5},
    // 2
    {.field = GRAPH_FIELD(Node_Light_Ambient, ambient_color),
     .label = "Ambient color",
     .description = "The color of the ambient lighting intensity.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{1.0, 1.0, 1.0}},
    // 3
    {.field = GRAPH_FIELD(Node_Light_Ambient, ambient_occlusion_color),
     .label = "Occlusion color",
     .description = "The color to be used in the occluded areas.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{0.35, 0.35, 0.35}},
    // 4
    {.field = GRAPH_FIELD(Node_Light_Ambient, ambient_shadowing),
     .label = "Occlusion shadow intensity",
     .description = "The intensity of the occlusion color. Higher values will result in more occlusion for the area "
                    "not exposed to the sky.",
     .unit = "%",
     .bounds = {0, 200},
     .default_value = 50.0},
    // 5
    {.field = GRAPH_FIELD(Node_Light_Ambient, ambient_inherit_sky),
     .label = "Inherit sky color",
     .description = "The percentage at which the sky colors are inherited from the skybox. This can help shade your "
                    "volume more realistically similar to how a HDRI map would.",
     .unit = "%",
     .bounds = {0, 300},
     .default_value = 100.0},
    // 6
    {.field = GRAPH_FIELD(Node_Light_Ambient, ambient_position),
     .label = "Position",
     .description = "The position of the light in 3D space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, -2.5}},
};

// Rows with the same field name in other light types are separate entries, and a change here does
// not reach them. The bulb size, for example, goes up to 100 m for this light and up to 50 m for
// the spot light, though both start at 1.0. The position row gives one pair of bounds, -50 to 50,
// for a field with three coordinates.
graph::Parameter_Info node_light_point_parameters[NODE_LIGHT_POINT_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Light_Point, active),
     .label = "Active",
     .description = ACTIVE_DESCRIPTION,
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Light_Point, light_position),
     .label = "Position",
     .description = "The position of the light in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 5.0}},
    // 2
    {.field = GRAPH_FIELD(Node_Light_Point, light_intensity),
     .label = "Light intensity",
     .description = "The intensity/strength of the light.",
     .bounds = {0, 50},
     .default_value = 1.0},
    // 3
    {.field = GRAPH_FIELD(Node_Light_Point, light_color),
     .label = "Light color",
     .description = "The color that the light emits.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{1.0, 1.0, 1.0}},
    // 4
    {.field = GRAPH_FIELD(Node_Light_Point, light_bulb_size),
     .label = "Bulb size",
     .description = "Size of the light bulb.",
     .unit = "m",
     .bounds = {0, 100},
     .default_value = 1.0},
};

// The current and the previous definition both start as Angles, so the first update of a new light
// converts nothing. Change the two defaults together: if they differed, that update would
// overwrite either the angles or the target. Source and target also start at the same point, (0,
// 0, 5), so the first switch to Positions places the target 10 m away along the angles unless a
// point was moved before. Of the members, only active_part has no row. The conversion writes the
// azimuth straight into the field, so it can hold a value such as -225, outside the bounds given
// here.
graph::Parameter_Info node_light_directional_parameters[NODE_LIGHT_DIRECTIONAL_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Light_Directional, active),
     .label = "Active",
     .description = ACTIVE_DESCRIPTION,
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Light_Directional, light_dir_definition),
     .label = "Direction definition",
     .description = "How is the direction determined.",
     .default_value = Dir_Light_Definition_Type::Angles},
    // 2: never listed; labelled from its name at registration
    {.field = GRAPH_FIELD(Node_Light_Directional, light_dir_definition_prev),
     .default_value = Dir_Light_Definition_Type::Angles},
    // 3
    {.field = GRAPH_FIELD(Node_Light_Directional, light_azimuth),
     .label = "Azimuth",
     .description = "The rotation of the directional light.",
     .unit = "°",
     .bounds = {-180, 180},
     .default_value = 45.0},
    // 4
    {.field = GRAPH_FIELD(Node_Light_Directional, light_elevation),
     .label = "Elevation",
     .description = "The elevation of the directional light.",
     .unit = "°",
     .bounds = {-90, 90},
     .default_value = 45.0},
    // 5
    {.field = GRAPH_FIELD(Node_Light_Directional, light_source_position),
     .label = "Source position",
     .description = "The position of the light source in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 5.0}},
    // 6
    {.field = GRAPH_FIELD(Node_Light_Directional, light_target_position),
     .label = "Target position",
     .description = "The position of the lights target in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 5.0}},
    // 7
    {.field = GRAPH_FIELD(Node_Light_Directional, light_intensity),
     .label = "Light intensity",
     .description = "The intensity/strength of the light.",
     .bounds = {0, 50},
     .default_value = 1.0},
    // 8
    {.field = GRAPH_FIELD(Node_Light_Directional, light_color),
     .label = "Light color",
     .description = "The color that the light emits.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{1.0, 1.0, 1.0}},
    // 9
    {.field = GRAPH_FIELD(Node_Light_Directional, light_inherit_sun),
     .label = "Inherit sun color",
     .description = "The percentage at which the directional light colors are inherited from the sun in the skybox. "
                    "The sun changes position as this light changes position, which in turn affects the color of the "
                    "sun due to light scattering in the atmosphere. This can help shade your volume more "
                    "realistically similar to how a HDRI map would.",
     .unit = "%",
     .bounds = {-100, 300},
     .bounds_kind = Hard_Min,
     .default_value = 50.0},
};

// Twelve of the fifteen members have a row. The previous definition, active_part and
// adopt_loaded_definition have none, so they get no default from this table; the previous
// definition travels as metadata instead. Position and target start at the same point, as for the
// directional light, so a first switch to Positions with untouched values uses the 10 m fallback.
// With both angles at 45 that puts the target near (-5, -5, -2.07). The cone and penumbra angles
// are the two rows with Hard_Both, from 0 to 180 degrees; azimuth and elevation keep the default
// kind.
graph::Parameter_Info node_light_spot_parameters[NODE_LIGHT_SPOT_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Light_Spot, active),
     .label = "Active",
     .description = ACTIVE_DESCRIPTION,
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Light_Spot, light_position),
     .label = "Position",
     .description = "The position of the light in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 5.0}},
    // 2
    {.field = GRAPH_FIELD(Node_Light_Spot, light_dir_definition),
     .label = "Direction definition",
     .description = "Method of defining the direction of the spotlight.",
     .default_value = Spot_Light_Definition_Type::Angles},
    // 3
    {.field = GRAPH_FIELD(Node_Light_Spot, light_azimuth),
     .label = "Azimuth",
     .description = "The rotation of the light.",
     .unit = "°",
     .bounds = {-180, 180},
     .default_value = 45.0},
    // 4
    {.field = GRAPH_FIELD(Node_Light_Spot, light_elevation),
     .label = "Elevation",
     .description = "The elevation of the light.",
     .unit = "°",
     .bounds = {-90, 90},
     .default_value = 45.0},
    // 5
    {.field = GRAPH_FIELD(Node_Light_Spot, light_target_position),
     .label = "Target position",
     .description = "The position of the light target in 3D space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 5.0}},
    // 6
    {.field = GRAPH_FIELD(Node_Light_Spot, light_intensity),
     .label = "Light intensity",
     .description = "The intensity/strength of the light.",
     .bounds = {0, 50},
     .default_value = 1.0},
    // 7
    {.field = GRAPH_FIELD(Node_Light_Spot, light_color),
     .label = "Light color",
     .description = "The color that the light emits.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{1.0, 1.0, 1.0}},
    // 8
    {.field = GRAPH_FIELD(Node_Light_Spot, light_cone_angle),
     .label = "Cone angle",
     .description = "The opening of the light cone in degrees.",
     .unit = "°",
     .bounds = {0, 180},
     .bounds_kind = Hard_Both,
     .default_value = 45.0},
    // 9
    {.field = GRAPH_FIELD(Node_Light_Spot, light_penumbra_angle),
     .label = "Penumbra angle",
     .description = "The angle of the penumbra.",
     .unit = "°",
     .bounds = {0, 180},
     .bounds_kind = Hard_Both,
     .default_value = 20.0},
    // 10: never listed
    {.field = GRAPH_FIELD(Node_Light_Spot, light_penumbra_ramp),
     .label = "Penumbra ramp",
     .description = "The ramp of the penumbra.",
     .bounds = {1, 10},
     .default_value = 3.0},
    // 11
    {.field = GRAPH_FIELD(Node_Light_Spot, light_bulb_size),
     .label = "Bulb size",
     .description = "Size of the light bulb.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 1.0},
};

}  // namespace nodes
