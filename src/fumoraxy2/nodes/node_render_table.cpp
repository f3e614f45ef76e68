// The Render type's parameter descriptors, in index order (the index is the row's position,
// not the field's), and the table of capture types. expanded has no label of its own
// (registration makes it).
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {

// Holds two static tables that describe a Render node's settings and the images it can capture. A
// capture row carries a display name, a small number, optional names and the dotted paths of the
// settings that go with it. Those paths spell the same fields that the parameter rows bind through
// GRAPH_FIELD, so the two tables are tied together by text alone. Other code reaches a capture row
// through get_capture_type_info, which uses the enum value as an array index, while the parameter
// array is visible to it by name. Row order is therefore part of the contract in both tables.
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;
// Hard_Both is used on four parameter rows: the two image sizes, bounded {1, 16384}, and the two
// motion vector blur radii, {0.1, 8} and {0.1, 4}. The other rows that set a kind use Hard_Min,
// for example Frame Stride with {1, 32}. Some rows give bounds but no kind, such as First Frame
// with {0, 256} and the six-point exposure with {-1, 1}; those take whatever default the member
// declares.
constexpr auto Hard_Both = graph::Parameter_Bounds_Kind::Hard_Both;

// Fills the names column of rows whose components have no names of their own. It is a
// default-constructed span, so its size is 0 and its data pointer is null: looping over it does
// nothing, but element 0 must not be read. The size of this list cannot replace the row's number,
// since Albedo has 4 there and no names.
constexpr std::span<const std::string_view> no_names{};
// Has the same type as no_names, so the compiler accepts either one in either column and only the
// position tells them apart. An empty list means that no path is named in the row. The two Six
// Point rows use it although the parameter table has a render.six_point group at indices 45 to 59.
constexpr std::span<const std::string_view> no_settings{};
// Shared by the Alpha and Alpha Shapes rows, so a change of the text here shows up in both. One
// name goes with the 1 in those rows.
constexpr std::string_view names_alpha[] = {"Alpha"};
// Shared by four rows with one component: Depth, Smoke Mask, Flames Mask and Temperature. Renaming
// it for one of them needs a separate array, or the other three change too.
constexpr std::string_view names_mask[] = {"Mask"};
// Paths of parameters 40 and 41. The strings are plain text that the compiler does not compare
// with the fields, so renaming a field means editing the path here as well. The defaults are 150
// and 450 cells; by the descriptors' own text, a depth of 100 is then clamped to 0 and a depth of
// 500 to 1.
constexpr std::string_view settings_depth[] = {"render.depth.depth_min", "render.depth.depth_max"};
// Three names for the three components of Motion Vector, in component order. Where a row has
// names, there are as many of them as the row's number says, and that has to stay so when either
// is edited.
constexpr std::string_view names_x_y_z[] = {"X", "Y", "Z"};
// Parameters 25 and 26, with the outer radius first, as in the parameter table. Both are in
// pixels, with defaults of 4 and 2, and have different upper bounds, 8 and 4.
constexpr std::string_view settings_motion_vector[] = {"render.motion_vector.outer_blur_radius", "render.motion_vector.inner_blur_radius"};
// The first three of the six directions; names_bottom_back_front has the rest. The order here is
// Top, Left, Right, which differs from the per-direction shadowing parameters at indices 53 to 58:
// Top, Bottom, Right, Left, Back, Front. An index into one order must not be used in the other.
constexpr std::string_view names_top_left_right[] = {"Top", "Left", "Right"};
// The other half of the six directions, used by the second Six Point row. Moving a name between
// the two arrays would change which image is said to hold that direction.
constexpr std::string_view names_bottom_back_front[] = {"Bottom", "Back", "Front"};
// Parameters 33 to 36, from the render.normal group. The list mixes types: the first three are
// percentages with defaults of 150, 150 and 100, and the last is a flag that defaults to true, so
// code that walks the list cannot assume numbers.
constexpr std::string_view settings_sixpoint_normal_map[] = {"render.normal.normal_global_att_pc", "render.normal.normal_density_boost", "render.normal.normal_intensity", "render.normal.normal_normalize"};
// Parameters 37 to 39, from render.derivative_normal, which is a group apart from the
// render.normal one used by the Six Point normal map. They run from low to high frequencies with
// defaults of 100, 300 and 600 percent, share the bounds {0, 2500}, and are the three rows of the
// Render table that set an exponent, 3.
constexpr std::string_view settings_gradient_normal_map[] = {"render.derivative_normal.derivative_normal_low", "render.derivative_normal.derivative_normal_med", "render.derivative_normal.derivative_normal_high"};
// Parameters 29 and 30, minimum before maximum. The values are held as percentages and not as
// fractions: the defaults are 0.0 and 100.0, and the bounds of {0, 200} let the slider range pass
// 100.
constexpr std::string_view settings_smoke_mask[] = {"render.smoke.smoke_range_min_pc", "render.smoke.smoke_range_max_pc"};
// Parameters 31 and 32. They have the same unit, bounds and defaults as the smoke range but are
// separate fields, so changing one range leaves the other as it was.
constexpr std::string_view settings_flames_mask[] = {"render.flames.flames_range_min_pc", "render.flames.flames_range_max_pc"};
// Parameters 27 and 28, in kelvin, with defaults of 400 and 5000 inside the bounds {0, 8000}.
// Nothing in the two descriptors ties them to each other: each has its own bounds, and neither
// states that the minimum must stay below the maximum.
constexpr std::string_view settings_temperature[] = {"render.temperature.temperature_range_min", "render.temperature.temperature_range_max"};
// Parameter 44. It is a single path, yet still an array, because the settings column is filled
// with lists. The Scattering Shapes row names it; the combined Emissive + Scattering Shapes row
// has an empty list.
constexpr std::string_view settings_shapes_scattering[] = {"render.shapes_scattering.ground_receives_scattering"};
// Parameters 42 and 43, two flags that both default to true. One concerns the shapes as casters of
// shadow and the other the ground as receiver, so they can be switched independently.
constexpr std::string_view settings_shapes_shadow_rgb[] = {"render.shapes_shadow.shapes_cast_shadows", "render.shapes_shadow.ground_receives_shadows"};

// The row at index i must describe the enum value i, because the lookup does no search. The names
// in the trailing comments are not checked by the compiler: if two rows were swapped the file
// would still build, and both types would get the wrong label, names and settings. The columns are
// positional too, so a new row must give its values in the same order. For example, Depth is value
// 9 and has the number 1, the one name Mask and the two depth range paths.
const Capture_Type_Info capture_types[CAPTURE_TYPE_COUNT] = {
    {"Render Viewport", 4, no_names, true, no_settings},  // 0 Render_Viewport
    {"Render All", 4, no_names, true, no_settings},  // 1 Render_All
    {"Smoke", 4, no_names, true, no_settings},  // 2 Smoke
    {"Emissive + Scattering", 4, no_names, true, no_settings},  // 3 Emissive_Scattering
    {"Emissive", 4, no_names, true, no_settings},  // 4 Emissive
    {"Scattering", 4, no_names, true, no_settings},  // 5 Scattering
    {"Direct Light", 4, no_names, true, no_settings},  // 6 Direct_Light
    {"Ambient Light", 4, no_names, true, no_settings},  // 7 Ambient_Light
    {"Alpha", 1, names_alpha, false, no_settings},  // 8 Alpha
    {"Depth", 1, names_mask, false, settings_depth},  // 9 Depth
    {"Motion Vector", 3, names_x_y_z, false, settings_motion_vector},  // 10 Motion_Vector
    {"Six Point 1 (TLR)", 3, names_top_left_right, false, no_settings},  // 11 Sixpoint_TLR
    {"Six Point 2 (BBF)", 3, names_bottom_back_front, false, no_settings},  // 12 Sixpoint_BBF
    {"Six Point Normal Map", 3, no_names, false, settings_sixpoint_normal_map},  // 13 Sixpoint_Normal_Map
    {"Gradient Based Normal Map", 3, no_names, false, settings_gradient_normal_map},  // 14 Gradient_Normal_Map
    {"Albedo", 4, no_names, false, no_settings},  // 15 Albedo
    {"Smoke Mask", 1, names_mask, false, settings_smoke_mask},  // 16 Smoke_Mask
    {"Flames Mask", 1, names_mask, false, settings_flames_mask},  // 17 Flames_Mask
    {"Temperature", 1, names_mask, false, settings_temperature},  // 18 Temperature
    {"Render Shapes", 4, no_names, true, no_settings},  // 19 Shapes_All
    {"Direct Light Shapes", 4, no_names, true, no_settings},  // 20 Shapes_Direct_Light
    {"Ambient Light Shapes", 4, no_names, true, no_settings},  // 21 Shapes_Ambient_Light
    {"Emissive Shapes", 4, no_names, true, no_settings},  // 22 Shapes_Emissive
    {"Scattering Shapes", 4, no_names, true, settings_shapes_scattering},  // 23 Shapes_Scattering
    {"Emissive + Scattering Shapes", 4, no_names, true, no_settings},  // 24 Shapes_Emissive_Scattering
    {"Shadow Shapes", 3, no_names, true, settings_shapes_shadow_rgb},  // 25 Shapes_Shadow_RGB
    {"Alpha Shapes", 1, names_alpha, false, no_settings},  // 26 Shapes_Alpha
};
// The array's size is CAPTURE_TYPE_COUNT however many rows are written, so this compares that
// constant with the number of enum values. It catches a constant that has fallen out of step with
// the enum. It does not look at the rows: their order, and a row for a newly added type, remain
// the editor's job, since elements without an initializer are filled with default values and not
// reported.
static_assert(std::size(capture_types) == std::size(fumoraxy_simulator::Enum_Traits<fs::Capture_Type>::values),
              "one row per capture type");

}  // namespace

// Gives the description of a capture type by direct indexing, or nullptr when the value lies
// outside the table, so a caller with a value from storage or from a cast must test the result.
// The pointer refers to an element of a static const array: it stays valid for the life of the
// program, must not be freed, and is the same for repeated calls with one type.
const Capture_Type_Info *get_capture_type_info(fs::Capture_Type type) {
    // The cast to an unsigned type lets a single comparison cover both ends, because a negative
    // enum value turns into a very large index and fails the same test as one past the end.
    const usize i = static_cast<usize>(type);
    // The strict less-than keeps the last valid index at CAPTURE_TYPE_COUNT - 1. For example, 9
    // yields the Depth row, while CAPTURE_TYPE_COUNT itself yields nullptr.
    return i < CAPTURE_TYPE_COUNT ? &capture_types[i] : nullptr;
}

// Inserting or removing a row shifts every later index, so the numbers in the comments and
// NODE_RENDER_PARAMETER_COUNT must follow. Designated initializers must keep the members'
// declaration order, and omitted members take their defaults. Some defaults belong together: 8
// columns of 256-pixel images give the 2048-pixel flipbook, and 8 by 8 cells hold the 64 frames,
// so change them as a set. The expanded, filename, directory and file_type rows leave no_overrides
// unset; the others set it.
graph::Parameter_Info node_render_parameters[NODE_RENDER_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Render, expanded),
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Render, export_mode),
     .label = "Export Mode",
     .description = "Whether to export as a single flipbook image or a sequence of image files",
     .no_overrides = true,
     .flags = graph::Parameter_Flags::Enum_Buttons,
     .default_value = Export_Image_Mode::Flipbook},
    // 2
    {.field = GRAPH_FIELD(Node_Render, sizes.flipbook_col_row),
     .label = "Flipbook Columns / Rows",
     .description = "The number of columns (X) and rows (Y) in the flipbook.",
     .no_overrides = true,
     .bounds = {1, 16},
     .bounds_kind = Hard_Min,
     .default_value = Integer2{8.0, 8.0}},
    // 3
    {.field = GRAPH_FIELD(Node_Render, sizes.sprite_size),
     .label = "Image Size",
     .description = "Individual image size.",
     .no_overrides = true,
     .bounds = {1, 16384},
     .bounds_kind = Hard_Both,
     .default_value = graph::Image_Dimensions{256.0, 256.0}},
    // 4
    {.field = GRAPH_FIELD(Node_Render, sizes.flipbook_size),
     .label = "Flipbook Size",
     .description = "Global flipbook size.",
     .no_overrides = true,
     .bounds = {1, 16384},
     .bounds_kind = Hard_Both,
     .default_value = graph::Image_Dimensions{2048.0, 2048.0}},
    // 5
    {.field = GRAPH_FIELD(Node_Render, auto_frames),
     .label = "Automatic Frames",
     .no_overrides = true,
     .default_value = true},
    // 6
    {.field = GRAPH_FIELD(Node_Render, first_frame),
     .label = "First Frame",
     .description = "First frame that will be exported.",
     .no_overrides = true,
     .bounds = {0, 256},
     .default_value = graph::Integer{0.0}},
    // 7
    {.field = GRAPH_FIELD(Node_Render, unbounded_num_frames),
     .label = "Number of Frames",
     .description = "Total number of frames that will be exported.",
     .no_overrides = true,
     .bounds = {0, 256},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{64.0}},
    // 8
    {.field = GRAPH_FIELD(Node_Render, stride_frames),
     .label = "Frame Stride",
     .description = "Number of frames between exported frames. A value of 1 means that all consecutives frames will be exported, a value of 2 means that every other frame is exported.",
     .no_overrides = true,
     .bounds = {1, 32},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{1.0}},
    // 9
    {.field = GRAPH_FIELD(Node_Render, numbering_offset),
     .label = "Numbering offset",
     .description = "Offset applied to the frame numbers used in the resultant filenames. Eg. if this parameter is set to 10000 the first file in the sequence will use the number 10000.",
     .no_overrides = true,
     .bounds = {0, 10000},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{0.0}},
    // 10
    {.field = GRAPH_FIELD(Node_Render, absolute_frames),
     .label = "Absolute Frames",
     .description = "When enabled the absolute timeline frame number is used instead of starting at 0 and incrementing",
     .no_overrides = true,
     .default_value = false},
    // 11
    {.field = GRAPH_FIELD(Node_Render, filename),
     .label = "Filename",
     .description = "Filename portion of the output filepath",
     .default_value = "$(project)_$(safename)"},
    // 12
    {.field = GRAPH_FIELD(Node_Render, directory),
     .label = "Directory",
     .description = "Directory portion of the output filepath",
     .default_value = ""},
    // 13
    {.field = GRAPH_FIELD(Node_Render, file_type),
     .label = "File Type",
     .description = "File type of the resultant file",
     .default_value = Exported_Image_File_Type::Png},
    // 14
    {.field = GRAPH_FIELD(Node_Render, exr_type),
     .label = "EXR Type",
     .description = "Single layer will store each layer in a separate EXR file. Multi-layer will store each layer as a layer in one EXR file. Multi-part will store each layer as a part in one EXR file.",
     .no_overrides = true,
     .default_value = EXR_Type::Single_Layer},
    // 15
    {.field = GRAPH_FIELD(Node_Render, render.common.blend_mode),
     .label = "Alpha Blending Mode",
     .description = "Premultiplied alpha is expected to be blended in the following way:\n\nfinal_color = exported_color + background_color * (1 - exported_alpha)\n\nStraight alpha is expected to be blended as such:\n\nfinal_color = exported_color * exported_alpha + background_color * (1 - exported_alpha)\n\nIn premultiplied mode the alpha value is already multiplied into exported_color. It is recommended to use premultiplied alpha because it is the output directly produced by the renderer and ensures more correct compositing.",
     .no_overrides = true,
     .default_value = fs::Blend_Mode::Premultiplied_Alpha},
    // 16
    {.field = GRAPH_FIELD(Node_Render, render.common.emissive_alpha_mode),
     .label = "Emissive Alpha Mode",
     .description = "Determines how alpha values for emissive pixels are generated.\n\nNone - alpha is left unmodified.\n\nBlack to alpha - converts the black component of pixels to alpha.\n\nLuminance - computes an alpha value based on the luminance of the pixel.",
     .no_overrides = true,
     .default_value = fs::Emissive_Alpha_Mode::Black_To_Alpha},
    // 17
    {.field = GRAPH_FIELD(Node_Render, render.common.invert_render_alpha),
     .label = "Invert Render Alpha",
     .description = "Invert the alpha channel, so you can use it as mask and multiply by the background color before adding the render layer in RGB, giving you a premultiplied alpha blending",
     .no_overrides = true,
     .default_value = false},
    // 18
    {.field = GRAPH_FIELD(Node_Render, render.common.shapes_rendering),
     .label = "Shapes Rendering",
     .description = "Rendering mode of the shapes(Ignore = not rendered, Regular = blocking smoke/flames and opaque, Holdout= blocking smoke/flames and translucent.)",
     .no_overrides = true,
     .default_value = fs::Shape_Rendering_Mode::Ignore},
    // 19
    {.field = GRAPH_FIELD(Node_Render, render.common.shapes_masking),
     .label = "Shapes Masking",
     .description = "When rendering shapes, masking of the parts covered by the volumetric.",
     .no_overrides = true,
     .default_value = fs::Shape_Masking_Mode::No_masking},
    // 20
    {.field = GRAPH_FIELD(Node_Render, render.common.volume_occludes_particles),
     .label = "Volume Occludes Particles",
     .description = "Determines if particles are occluded by volume.",
     .no_overrides = true,
     .default_value = true},
    // 21
    {.field = GRAPH_FIELD(Node_Render, render.common.particles_occlude_volume),
     .label = "Particles Occlude Volume",
     .description = "Determines if volume is occluded by particles.",
     .no_overrides = true,
     .default_value = true},
    // 22
    {.field = GRAPH_FIELD(Node_Render, render.common.invert_shapes_alpha),
     .label = "Invert Shapes Alpha",
     .description = "Invert the alpha channel, so you can use it as mask and multiply by the background color before adding the render layer in RGB, giving you a premultiplied alpha blending.",
     .no_overrides = true,
     .default_value = false},
    // 23
    {.field = GRAPH_FIELD(Node_Render, render.common.render_volume),
     .label = "Render Volume",
     .description = "Determines if volume is rendered.\"; 24 `render.common.render_particles`: \"Determines if particles are rendered.",
     .no_overrides = true,
     .default_value = true},
    // 24
    {.field = GRAPH_FIELD(Node_Render, render.common.render_particles),
     .label = "Render Particles",
     .description = "Determines if particles are rendered.",
     .no_overrides = true,
     .default_value = true},
    // 25
    {.field = GRAPH_FIELD(Node_Render, render.motion_vector.outer_blur_radius),
     .label = "MV outer blur radius",
     .description = "Outer blur radius of the motion vector, used to expand the area covered by the motion vectors.",
     .unit = "pixels",
     .no_overrides = true,
     .bounds = {0.1, 8},
     .bounds_kind = Hard_Both,
     .default_value = 4.0},
    // 26
    {.field = GRAPH_FIELD(Node_Render, render.motion_vector.inner_blur_radius),
     .label = "MV inner blur radius",
     .description = "Inner blur radius of the motion vector, used to remove unwanted details.",
     .unit = "pixels",
     .no_overrides = true,
     .bounds = {0.1, 4},
     .bounds_kind = Hard_Both,
     .default_value = 2.0},
    // 27
    {.field = GRAPH_FIELD(Node_Render, render.temperature.temperature_range_min),
     .label = "Temperature range min",
     .description = "Minimum temperature used by the exported range",
     .unit = "K",
     .no_overrides = true,
     .bounds = {0, 8000},
     .bounds_kind = Hard_Min,
     .default_value = 400.0},
    // 28
    {.field = GRAPH_FIELD(Node_Render, render.temperature.temperature_range_max),
     .label = "Temperature range max",
     .description = "Maximum temperature used by the exported range",
     .unit = "K",
     .no_overrides = true,
     .bounds = {0, 8000},
     .bounds_kind = Hard_Min,
     .default_value = 5000.0},
    // 29
    {.field = GRAPH_FIELD(Node_Render, render.smoke.smoke_range_min_pc),
     .label = "Smoke range min",
     .description = "Minimum smoke density used by the exported range.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 200},
     .bounds_kind = Hard_Min,
     .default_value = 0.0},
    // 30
    {.field = GRAPH_FIELD(Node_Render, render.smoke.smoke_range_max_pc),
     .label = "Smoke range max",
     .description = "Maximum smoke density used by the exported range.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 200},
     .bounds_kind = Hard_Min,
     .default_value = 100.0},
    // 31
    {.field = GRAPH_FIELD(Node_Render, render.flames.flames_range_min_pc),
     .label = "Flames range min",
     .description = "Minimum flames density used by the exported range.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 200},
     .bounds_kind = Hard_Min,
     .default_value = 0.0},
    // 32
    {.field = GRAPH_FIELD(Node_Render, render.flames.flames_range_max_pc),
     .label = "Flames range max",
     .description = "Maximum flames density used by the exported range.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 200},
     .bounds_kind = Hard_Min,
     .default_value = 100.0},
    // 33
    {.field = GRAPH_FIELD(Node_Render, render.normal.normal_global_att_pc),
     .label = "Normal shadowing intensity",
     .description = "Global intensity of the shadowing, used to reconstruct the normals. Be aware that too strong shadowing will concentrate all the details only on the edges and too weak shadowing will create areas that will cancel each others.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 500},
     .bounds_kind = Hard_Min,
     .default_value = 150.0},
    // 34
    {.field = GRAPH_FIELD(Node_Render, render.normal.normal_density_boost),
     .label = "Normal smoke density boost",
     .description = "Smoke density multiplier (same as the density scale in volume, just more accessible).",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 500},
     .bounds_kind = Hard_Min,
     .default_value = 150.0},
    // 35
    {.field = GRAPH_FIELD(Node_Render, render.normal.normal_intensity),
     .label = "Normal intensity",
     .description = "Intensity of the reconstructed normal.\"; 36 `render.normal.normal_normalize`: \"Normalization of the normal or not.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 500},
     .bounds_kind = Hard_Min,
     .default_value = 100.0},
    // 36
    {.field = GRAPH_FIELD(Node_Render, render.normal.normal_normalize),
     .label = "Normalize normal",
     .description = "Normalization of the normal or not.",
     .no_overrides = true,
     .default_value = true},
    // 37
    {.field = GRAPH_FIELD(Node_Render, render.derivative_normal.derivative_normal_low),
     .label = "Low frequencies",
     .description = "Low frequencies details contribution to masking",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 2500},
     .bounds_kind = Hard_Min,
     .exponent = 3,
     .default_value = 100.0},
    // 38
    {.field = GRAPH_FIELD(Node_Render, render.derivative_normal.derivative_normal_med),
     .label = "Medium frequencies",
     .description = "Medium frequencies details contribution to masking",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 2500},
     .bounds_kind = Hard_Min,
     .exponent = 3,
     .default_value = 300.0},
    // 39
    {.field = GRAPH_FIELD(Node_Render, render.derivative_normal.derivative_normal_high),
     .label = "High frequencies",
     .description = "High frequencies details contribution to masking",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 2500},
     .bounds_kind = Hard_Min,
     .exponent = 3,
     .default_value = 600.0},
    // 40
    {.field = GRAPH_FIELD(Node_Render, render.depth.depth_min),
     .label = "Depth Min",
     .description = "Minimal depth used by the exported range. Every depth under this value will be clamped to 0.",
     .unit = "cells",
     .no_overrides = true,
     .bounds = {0, 1000},
     .bounds_kind = Hard_Min,
     .default_value = 150.0},
    // 41
    {.field = GRAPH_FIELD(Node_Render, render.depth.depth_max),
     .label = "Depth Max",
     .description = "Maximal depth used by the exported range. Every depth above this value will be clamped to 1.",
     .unit = "cells",
     .no_overrides = true,
     .bounds = {0, 1000},
     .bounds_kind = Hard_Min,
     .default_value = 450.0},
    // 42
    {.field = GRAPH_FIELD(Node_Render, render.shapes_shadow.shapes_cast_shadows),
     .label = "Shapes cast shadows",
     .description = "globally control shape shadow casting",
     .no_overrides = true,
     .default_value = true},
    // 43
    {.field = GRAPH_FIELD(Node_Render, render.shapes_shadow.ground_receives_shadows),
     .label = "Ground receives shadow",
     .description = "globally show ground shadow",
     .no_overrides = true,
     .default_value = true},
    // 44
    {.field = GRAPH_FIELD(Node_Render, render.shapes_scattering.ground_receives_scattering),
     .label = "Ground receives scattering",
     .description = "globally show scattering on the ground",
     .no_overrides = true,
     .default_value = true},
    // 45
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_density_boost),
     .label = "Smoke density boost",
     .description = "Smoke density multiplier (same as the density scale in volume, just more accessible).",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 500},
     .bounds_kind = Hard_Min,
     .default_value = 0.0},
    // 46
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_world_space),
     .label = "Six points world space",
     .description = "When true, the light directions will be in world space and not relative to camera orientation.",
     .no_overrides = true,
     .default_value = false},
    // 47
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_black_background),
     .label = "Six points black background",
     .description = "When true, the background is black and the light is multiplied with the alpha of the smoke. When false, the light is adjusted to be independant of the alpha of the smoke.",
     .no_overrides = true,
     .default_value = false},
    // 48
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_exposure),
     .label = "Exposure adjustment",
     .description = "Exposure adjustment.",
     .no_overrides = true,
     .bounds = {-1, 1},
     .default_value = 0.0},
    // 49
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_gamma),
     .label = "Gamma adjustment",
     .description = "Gamma adjustment.",
     .no_overrides = true,
     .bounds = {-1, 1},
     .default_value = 0.0},
    // 50
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_blacks),
     .label = "Blacks adjustment",
     .description = "Blacks adjustment.",
     .no_overrides = true,
     .bounds = {-5, 5},
     .default_value = 0.0},
    // 51
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_whites),
     .label = "Whites adjustment",
     .description = "Whites adjustment.",
     .no_overrides = true,
     .bounds = {-5, 5},
     .default_value = 0.0},
    // 52
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_global_att_pc),
     .label = "Shadowing intensity",
     .description = "Global intensity of the shadowing, used to reconstruct the normals.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 1000},
     .bounds_kind = Hard_Min,
     .default_value = 150.0},
    // 53
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_global_att_pc_up),
     .label = "Top shadowing intensity",
     .description = "Global intensity of the shadowing, used to reconstruct the normals.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 1000},
     .bounds_kind = Hard_Min,
     .default_value = 150.0},
    // 54
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_global_att_pc_dn),
     .label = "Bottom shadowing intensity",
     .description = "Global intensity of the shadowing, used to reconstruct the normals.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 1000},
     .bounds_kind = Hard_Min,
     .default_value = 150.0},
    // 55
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_global_att_pc_rg),
     .label = "Right shadowing intensity",
     .description = "Global intensity of the shadowing, used to reconstruct the normals.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 1000},
     .bounds_kind = Hard_Min,
     .default_value = 150.0},
    // 56
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_global_att_pc_lt),
     .label = "Left shadowing intensity",
     .description = "Global intensity of the shadowing, used to reconstruct the normals.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 1000},
     .bounds_kind = Hard_Min,
     .default_value = 150.0},
    // 57
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_global_att_pc_bk),
     .label = "Back shadowing intensity",
     .description = "Global intensity of the shadowing, used to reconstruct the normals.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 1000},
     .bounds_kind = Hard_Min,
     .default_value = 150.0},
    // 58
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_global_att_pc_fr),
     .label = "Front shadowing intensity",
     .description = "Global intensity of the shadowing, used to reconstruct the normals.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 1000},
     .bounds_kind = Hard_Min,
     .default_value = 150.0},
    // 59
    {.field = GRAPH_FIELD(Node_Render, render.six_point.six_points_per_direction_params),
     .label = "Per direction parameters",
     .description = "Parameters can be defined per direction.",
     .no_overrides = true,
     .default_value = false},
};

}  // namespace nodes
