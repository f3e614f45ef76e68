// The Import type's parameter descriptors, in index order (the index is the row's position):
// the placement, playback, thickness and rendering rows, then per mask its render switch, its
// mode, its four vertex-colour switches and their reference values. An exponent left 0 means
// 1; bounds left {0, 0} belong to booleans, enumerations and the file name.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {
// Describes the 58 user-editable settings of the Import node as one static table, where a row ties
// a field of Node_Import to its label, help text, unit, limits and default. The scale row takes
// its value names from a small helper that runs while the table is being initialised. The
// placement rows bind to curr_xform only; prev_xform, the mask selections, the pin lists and the
// asset have no row, so they are not parameters. The mask rows are grouped by kind rather than by
// mask, so the settings of one mask lie apart in the table and are found by index arithmetic.
constexpr auto Hard_Both = graph::Parameter_Bounds_Kind::Hard_Both;

// What the master scale's values are shown as.
std::unordered_map<i64, std::string_view> master_scale_labels() {
    // A key v names the factor 10^(v − 4): key 4 is 10^0, "× 1", key 2 is 10^-2, "× 0.01", and key
    // 8 is 10^4, "× 10000". The keys run from 0 to 8 without a gap and must stay in step with the
    // values of fs::Master_Scale. An unordered_map has no defined iteration order, so the
    // ascending order written here is not kept; a list in order of size has to be sorted by key.
    // The values are views of string literals, which live as long as the program; a view of a
    // temporary std::string would dangle once this returns.
    return {{0, "× 0.0001"}, {1, "× 0.001"}, {2, "× 0.01"},  {3, "× 0.1"},    {4, "× 1"},
            {5, "× 10"},     {6, "× 100"},   {7, "× 1000"}, {8, "× 10000"}};
}
}  // namespace

// A row's position is its index, so inserting or moving a row shifts those after it, and the
// number comments do not enforce anything. With mask m and channel c counted from 0, the render
// switch is at 18 + m, the mode at 22 + m, the colour switch at 26 + 4m + c and its reference
// value at 42 + 4m + c: blue of mask 3 (m = 2, c = 2) is at 36 and 52. Labels such as "Mode"
// repeat, so they cannot identify a row. Too many rows fail to compile, but too few leave empty
// ones at the end. Designators must follow the member order of Parameter_Info.
graph::Parameter_Info node_import_parameters[NODE_IMPORT_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Import, curr_xform.pivot),
     .label = "Pivot",
     .description = "Offset of the origin of the mesh in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 1
    {.field = GRAPH_FIELD(Node_Import, curr_xform.master_scale),
     .label = "Master scale",
     .description = "Coarse-grained scale in powers of 10. It is recommended to use this first before "
                    "making finer adjustments to the scale.",
     .enum_names = master_scale_labels(),
     .default_value = fs::Master_Scale::X_1},
    // 2
    {.field = GRAPH_FIELD(Node_Import, curr_xform.scale),
     .label = "Scale",
     .description = "It is recommended to use this after setting the master scale for finer scale "
                    "adjustments.",
     .unit = "%",
     .bounds = {10, 1000},
     .default_value = 100.0},
    // 3
    {.field = GRAPH_FIELD(Node_Import, curr_xform.position),
     .label = "Position",
     .description = "Position of the mesh.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 4
    {.field = GRAPH_FIELD(Node_Import, curr_xform.rotation),
     .label = "Rotation",
     .description = "Rotation of the mesh.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 5
    {.field = GRAPH_FIELD(Node_Import, thickness_emission),
     .label = "Thickness emission",
     .description = "Thickness of the mesh used for emission.",
     .unit = "m",
     .bounds = {0, 1},
     .default_value = 0.2},
    // 6
    {.field = GRAPH_FIELD(Node_Import, thickness_collision),
     .label = "Thickness collision",
     .description = "Thickness of the mesh used for collisions.",
     .unit = "m",
     .bounds = {0, 1},
     .default_value = 0.2},
    // 7
    {.field = GRAPH_FIELD(Node_Import, albedo),
     .label = "Albedo",
     .description = "Main color of the polygons.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{0.2, 0.2, 0.2}},
    // 8
    {.field = GRAPH_FIELD(Node_Import, volumetric_shading),
     .label = "Volumetric shading",
     .description = "If on, the meshes will be displayed using the volumetric shading used for the "
                    "smoke, otherwise a more classical shading is used.",
     .default_value = true},
    // 9
    {.field = GRAPH_FIELD(Node_Import, filename),
     .label = "Filename",
     .description = "The filename",
     .default_value = ""},
    // 10
    {.field = GRAPH_FIELD(Node_Import, lighting_bias),
     .label = "Lighting bias (vol.)",
     .description = "Lighting bias is the offset used from the surface to access the lighting map, "
                    "working like the shadow bias you have in realtime engines.",
     .bounds = {0, 5},
     .default_value = 1.5},
    // 11
    {.field = GRAPH_FIELD(Node_Import, frame_offset),
     .label = "Frame delay",
     .description = "The number of frames by which to delay the animation. A negative value will "
                    "advance the animation.",
     .bounds = {-250, 250},
     .default_value = 0.0},
    // 12
    {.field = GRAPH_FIELD(Node_Import, duration_offset),
     .label = "Duration offset",
     .description = "The number of frames by which to modify the duration of the animation. It can be "
                    "useful for getting perfectly looping animations.",
     .bounds = {-250, 250},
     .default_value = 0.0},
    // 13
    {.field = GRAPH_FIELD(Node_Import, loop_animation),
     .label = "Loop animation",
     .description = "If checked, the animation will loop forever.",
     .default_value = true},
    // 14
    {.field = GRAPH_FIELD(Node_Import, override_fps),
     .label = "Override FPS",
     .description = "If checked, the original FPS of the animation will be overriden by the custom "
                    "value.",
     .default_value = false},
    // 15
    {.field = GRAPH_FIELD(Node_Import, fps),
     .label = "FPS",
     .description = "The FPS to use for the animation. A negative value will play the animation in "
                    "reverse.",
     .bounds = {-250, 250},
     .default_value = 60.0},
    // 16
    {.field = GRAPH_FIELD(Node_Import, animated),
     .label = "Animate",
     .description = "If checked, the selected animation will be played provided the model contains "
                    "animations.",
     .default_value = true},
    // 17
    {.field = GRAPH_FIELD(Node_Import, render_all),
     .label = "Render all",
     .description = "If checked, all triangles will be rendered.",
     .default_value = true},
    // 18
    {.field = GRAPH_FIELD(Node_Import, rendered_masks[0]),
     .label = "Render mask 1",
     .description = "If checked, triangles belonging to mask 1 will be rendered.",
     .default_value = true},
    // 19
    {.field = GRAPH_FIELD(Node_Import, rendered_masks[1]),
     .label = "Render mask 2",
     .description = "If checked, triangles belonging to mask 2 will be rendered.",
     .default_value = true},
    // 20
    {.field = GRAPH_FIELD(Node_Import, rendered_masks[2]),
     .label = "Render mask 3",
     .description = "If checked, triangles belonging to mask 3 will be rendered.",
     .default_value = true},
    // 21
    {.field = GRAPH_FIELD(Node_Import, rendered_masks[3]),
     .label = "Render mask 4",
     .description = "If checked, triangles belonging to mask 4 will be rendered.",
     .default_value = true},
    // 22
    {.field = GRAPH_FIELD(Node_Import, mask_modes[0]),
     .label = "Mode",
     .description = "\"Meshes\" will mask meshes in the model. \"Bones\" will mask bones of the "
                    "skeleton if there is one.",
     .flags = graph::Parameter_Flags::Enum_Buttons,
     .default_value = fs::Model_Mask_Mode::Meshes},
    // 23
    {.field = GRAPH_FIELD(Node_Import, mask_modes[1]),
     .label = "Mode",
     .description = "\"Meshes\" will mask meshes in the model. \"Bones\" will mask bones of the "
                    "skeleton if there is one.",
     .flags = graph::Parameter_Flags::Enum_Buttons,
     .default_value = fs::Model_Mask_Mode::Meshes},
    // 24
    {.field = GRAPH_FIELD(Node_Import, mask_modes[2]),
     .label = "Mode",
     .description = "\"Meshes\" will mask meshes in the model. \"Bones\" will mask bones of the "
                    "skeleton if there is one.",
     .flags = graph::Parameter_Flags::Enum_Buttons,
     .default_value = fs::Model_Mask_Mode::Meshes},
    // 25
    {.field = GRAPH_FIELD(Node_Import, mask_modes[3]),
     .label = "Mode",
     .description = "\"Meshes\" will mask meshes in the model. \"Bones\" will mask bones of the "
                    "skeleton if there is one.",
     .flags = graph::Parameter_Flags::Enum_Buttons,
     .default_value = fs::Model_Mask_Mode::Meshes},
    // 26
    {.field = GRAPH_FIELD(Node_Import, mask_colors[0][0]),
     .label = "Vertex color - red",
     .description = "If checked, the red component of vertices will be used for masking.",
     .default_value = false},
    // 27
    {.field = GRAPH_FIELD(Node_Import, mask_colors[0][1]),
     .label = "Vertex color - green",
     .description = "If checked, the green component of vertices will be used for masking.",
     .default_value = false},
    // 28
    {.field = GRAPH_FIELD(Node_Import, mask_colors[0][2]),
     .label = "Vertex color - blue",
     .description = "If checked, the blue component of vertices will be used for masking.",
     .default_value = false},
    // 29
    {.field = GRAPH_FIELD(Node_Import, mask_colors[0][3]),
     .label = "Vertex color - alpha",
     .description = "If checked, the alpha component of vertices will be used for masking.",
     .default_value = false},
    // 30
    {.field = GRAPH_FIELD(Node_Import, mask_colors[1][0]),
     .label = "Vertex color - red",
     .description = "If checked, the red component of vertices will be used for masking.",
     .default_value = false},
    // 31
    {.field = GRAPH_FIELD(Node_Import, mask_colors[1][1]),
     .label = "Vertex color - green",
     .description = "If checked, the green component of vertices will be used for masking.",
     .default_value = false},
    // 32
    {.field = GRAPH_FIELD(Node_Import, mask_colors[1][2]),
     .label = "Vertex color - blue",
     .description = "If checked, the blue component of vertices will be used for masking.",
     .default_value = false},
    // 33
    {.field = GRAPH_FIELD(Node_Import, mask_colors[1][3]),
     .label = "Vertex color - alpha",
     .description = "If checked, the alpha component of vertices will be used for masking.",
     .default_value = false},
    // 34
    {.field = GRAPH_FIELD(Node_Import, mask_colors[2][0]),
     .label = "Vertex color - red",
     .description = "If checked, the red component of vertices will be used for masking.",
     .default_value = false},
    // 35
    {.field = GRAPH_FIELD(Node_Import, mask_colors[2][1]),
     .label = "Vertex color - green",
     .description = "If checked, the green component of vertices will be used for masking.",
     .default_value = false},
    // 36
    {.field = GRAPH_FIELD(Node_Import, mask_colors[2][2]),
     .label = "Vertex color - blue",
     .description = "If checked, the blue component of vertices will be used for masking.",
     .default_value = false},
    // 37
    {.field = GRAPH_FIELD(Node_Import, mask_colors[2][3]),
     .label = "Vertex color - alpha",
     .description = "If checked, the alpha component of vertices will be used for masking.",
     .default_value = false},
    // 38
    {.field = GRAPH_FIELD(Node_Import, mask_colors[3][0]),
     .label = "Vertex color - red",
     .description = "If checked, the red component of vertices will be used for masking.",
     .default_value = false},
    // 39
    {.field = GRAPH_FIELD(Node_Import, mask_colors[3][1]),
     .label = "Vertex color - green",
     .description = "If checked, the green component of vertices will be used for masking.",
     .default_value = false},
    // 40
    {.field = GRAPH_FIELD(Node_Import, mask_colors[3][2]),
     .label = "Vertex color - blue",
     .description = "If checked, the blue component of vertices will be used for masking.",
     .default_value = false},
    // 41
    {.field = GRAPH_FIELD(Node_Import, mask_colors[3][3]),
     .label = "Vertex color - alpha",
     .description = "If checked, the alpha component of vertices will be used for masking.",
     .default_value = false},
    // 42
    {.field = GRAPH_FIELD(Node_Import, mask_refs[0][0]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 43
    {.field = GRAPH_FIELD(Node_Import, mask_refs[0][1]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 44
    {.field = GRAPH_FIELD(Node_Import, mask_refs[0][2]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 45
    {.field = GRAPH_FIELD(Node_Import, mask_refs[0][3]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 46
    {.field = GRAPH_FIELD(Node_Import, mask_refs[1][0]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 47
    {.field = GRAPH_FIELD(Node_Import, mask_refs[1][1]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 48
    {.field = GRAPH_FIELD(Node_Import, mask_refs[1][2]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 49
    {.field = GRAPH_FIELD(Node_Import, mask_refs[1][3]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 50
    {.field = GRAPH_FIELD(Node_Import, mask_refs[2][0]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 51
    {.field = GRAPH_FIELD(Node_Import, mask_refs[2][1]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 52
    {.field = GRAPH_FIELD(Node_Import, mask_refs[2][2]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 53
    {.field = GRAPH_FIELD(Node_Import, mask_refs[2][3]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 54
    {.field = GRAPH_FIELD(Node_Import, mask_refs[3][0]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 55
    {.field = GRAPH_FIELD(Node_Import, mask_refs[3][1]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 56
    {.field = GRAPH_FIELD(Node_Import, mask_refs[3][2]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 57
    {.field = GRAPH_FIELD(Node_Import, mask_refs[3][3]),
     .label = "Reference value",
     .description = "Color values below the reference value are not included in the mask.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
};

}  // namespace nodes
