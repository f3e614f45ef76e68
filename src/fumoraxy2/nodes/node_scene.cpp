// The Scene node type: its record, pins, descriptors and layout.
#include "fumoraxy2/nodes/nodes_internal.h"

#include "graph/generic_nodes.h"

namespace nodes {

namespace {

// Describes the Scene node to the graph and decides which of its settings appear under which tab.
// The node record at the centre ties together the pins, the descriptor table, the tab names and a
// callback. The callback is given a tab name and appends field names to a list, and for the Style
// tab it also reads the node's current rendering and remapping styles, so the list changes with
// the values. Fields are referred to by their text, which must match the names bound in the
// descriptor table, and tabs by the text in scene_tabs.
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;

// These lists hold the ids of node types, not of data types, and say which nodes may be at the
// other end of a pin. They have static storage, so pin records can refer to them for the whole
// run.
const graph::Type_Id scene_shading_types[] = {graph::type_id<Node_Shading>()};
const graph::Type_Id scene_skybox_types[] = {graph::type_id<Node_Skybox>()};
const graph::Type_Id scene_ground_types[] = {graph::type_id<Node_Ground>()};
// The one pin here that accepts two kinds of node: volume data may come from a Volume node or
// straight from a Simulation node.
const graph::Type_Id scene_volume_types[] = {graph::type_id<Node_Volume>(), graph::type_id<Node_Simulation>()};
// Simulation is listed here as well as for the volume pin, while a Volume node is not accepted as
// a source of particles.
const graph::Type_Id scene_particles_types[] = {graph::type_id<Node_Simulation>()};
// The Scene output may feed Render nodes and no other type. A new consumer of scenes has to be
// added here.
const graph::Type_Id scene_output_types[] = {graph::type_id<Node_Render>()};

// The five fixed inputs, all marked singleton, unlike the output below. The array takes its size
// from its rows, so a new pin needs no count to be changed. None of them is labelled "Color ramp",
// the label by which append_remap_color looks up a pin; a fixed pin with that label would make the
// lookup ambiguous.
Pin_Info scene_inputs[] = {
    {.label = "Shading", .description = "Represents shading data.", .singleton = true, .compatible_types = scene_shading_types},
    {.label = "Skybox", .description = "Represents skybox data.", .singleton = true, .compatible_types = scene_skybox_types},
    {.label = "Ground", .description = "Represents ground data.", .singleton = true, .compatible_types = scene_ground_types},
    {.label = "Volume", .description = "Represents volume data.", .singleton = true, .compatible_types = scene_volume_types},
    {.label = "Particles",
     .description = "Particle data from simulation node",
     .singleton = true,
     .compatible_types = scene_particles_types},
};

// The singleton flag is left at its default here, in contrast to the inputs.
Pin_Info scene_outputs[] = {
    {.label = "Scene", .description = "Represents scene data.", .compatible_types = scene_output_types},
};

// These texts are also the keys that node_scene_get_parameters compares against. Renaming a tab
// here without changing the comparison there leaves that tab with no rows, and no error is
// reported.
constexpr std::string_view scene_tabs[] = {"Tonemapping", "Colors", "Vignetting", "Style"};

}  // namespace

// In index order (the index is the row's position, not the field's).
graph::Parameter_Info node_scene_parameters[NODE_SCENE_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_AKF_radius),
     .label = "Kuwahara radius",
     .description = "Radius of the Kuwahara filter.",
     .bounds = {1, 25},
     .default_value = 6.0},
    // 1
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_AKF_aniso),
     .label = "Kuwahara anisotropy",
     .description = "Anisotropy of the Kuwahara filter.",
     .unit = "%",
     .bounds = {0, 100},
     .exponent = 0.25,
     .default_value = 50.0},
    // 2
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_FDOG_sigma_m),
     .label = "Strokes length",
     .description = "FDOG_sigma_m.",
     .bounds = {0, 15},
     .default_value = 3.0},
    // 3
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_FDOG_phi),
     .label = "Contrast",
     .description = "Contrast of the strokes.",
     .bounds = {0, 5},
     .default_value = 2.0},
    // 4
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_FXDOG_sigma_m),
     .label = "Strokes length",
     .description = "Length of the strokes.",
     .bounds = {0, 10},
     .default_value = 4.4},
    // 5
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_FXDOG_contrast),
     .label = "Contrast",
     .description = "Contrast of the strokes.",
     .bounds = {0, 1},
     .exponent = 4,
     .default_value = 0.017},
    // 6
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_FXDOG_luminosity),
     .label = "Luminosity",
     .description = "Luminosity of the strokes.",
     .bounds = {0, 1},
     .default_value = 0.3},
    // 7
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_GAU_sigma),
     .label = "Flow smoothness",
     .description = "Smoothness of the flow, higher value will align the flow on a larger scale, lower value will do that more locally.",
     .bounds = {1, 15},
     .default_value = 6.0},
    // 8
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_AKF_sharpness),
     .label = "Sharpness",
     .description = "Sharpness of the Kuwahara filter.",
     .unit = "%",
     .bounds = {0, 99},
     .default_value = 70.0},
    // 9
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_LIC_sigma),
     .label = "Strokes length",
     .description = "Length of the strokes/lines. Higer values will increase the length/extension of the lines, lower value will shorten them.",
     .bounds = {0, 15},
     .default_value = 8.0},
    // 10
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_P_FDOG_sigma_e),
     .label = "P_FDOG_sigma_e",
     .description = "P_FDOG_sigma_e.",
     .bounds = {0, 15},
     .default_value = 1.0},
    // 11
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_P_FDOG_sigma_r),
     .label = "Strokes thickness",
     .description = "Thickness of the strokes.",
     .bounds = {0, 10},
     .default_value = 1.6},
    // 12
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_P_FDOG_tau),
     .label = "P_FDOG_tau",
     .description = "P_FDOG_tau.",
     .bounds = {0, 15},
     .default_value = 0.99},
    // 13
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_P_FXDOG_sigma),
     .label = "Strokes width",
     .description = "P_FXDOG_sigma.",
     .bounds = {0, 8},
     .default_value = 1.4},
    // 14
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_P_FXDOG_k),
     .label = "P_FXDOG_k",
     .description = "P_FXDOG_k.",
     .bounds = {0, 15},
     .default_value = 1.6},
    // 15
    {.field = GRAPH_FIELD(Node_Scene, post_proc_extra_P_FXDOG_p),
     .label = "P_FXDOG_p",
     .description = "P_FXDOG_p.",
     .bounds = {0, 50},
     .default_value = 21.7},
    // 16
    {.field = GRAPH_FIELD(Node_Scene, real_gamma),
     .label = "Gamma",
     .description = "Gamma correction applied to convert the image from HDR to LDR.",
     .bounds = {0.5, 4},
     .bounds_kind = Hard_Min,
     .default_value = 2.2},
    // 17
    {.field = GRAPH_FIELD(Node_Scene, exposure),
     .label = "Exposure",
     .description = "Exposure of the scene. Default value is 1.0, you can under or overexpose depending on your scene global lightness.",
     .bounds = {0.1, 5},
     .bounds_kind = Hard_Min,
     .default_value = 1.0},
    // 18
    {.field = GRAPH_FIELD(Node_Scene, color_vibrance),
     .label = "Color vibrance",
     .description = "Vibrance of the colors. Higher than zero values will emphasis the tint of the colors. Lower than zero values can desaturate and even invert the colors.",
     .bounds = {-1, 1},
     .default_value = 0.0},
    // 19
    {.field = GRAPH_FIELD(Node_Scene, channels_swizzling),
     .label = "Channels swizzling",
     .description = "Swizzling of the channels of the rendering, basically changing the order of the R, G and B components.",
     .default_value = fs::Swizzle_Components::RGB},
    // 20
    {.field = GRAPH_FIELD(Node_Scene, hdr_tonemapping_mode),
     .label = "HDR Tonemapping",
     .description = "Tonemapping curve used to convert from HDR to LDR range of colors.",
     .default_value = fs::Tonemapping_Mode::Lottes},
    // 21
    {.field = GRAPH_FIELD(Node_Scene, tonemap_dithering),
     .label = "Tonemap dithering",
     .description = "Intensity of the tonemap dithering. Increasing this value will help to get rid of color banding in the scene.",
     .unit = "%",
     .bounds = {0, 2},
     .default_value = 0.0},
    // 22
    {.field = GRAPH_FIELD(Node_Scene, contrast),
     .label = "Contrast",
     .description = "Contrast of the scene colors.",
     .bounds = {-1, 1},
     .default_value = 0.0},
    // 23
    {.field = GRAPH_FIELD(Node_Scene, brightness),
     .label = "Brightness",
     .description = "Brightness of the scene colors.",
     .bounds = {-1, 1},
     .default_value = 0.0},
    // 24
    {.field = GRAPH_FIELD(Node_Scene, saturation),
     .label = "Saturation",
     .description = "Saturation of the scene colors.",
     .bounds = {-1, 1},
     .default_value = 0.0},
    // 25
    {.field = GRAPH_FIELD(Node_Scene, quantization_RGB),
     .label = "RGB quantization",
     .description = "Number of possible values for the RGB components of the scene colors. A value of 64 means no quantization.",
     .bounds = {1, 64},
     .default_value = graph::Integer{64.0}},
    // 26
    {.field = GRAPH_FIELD(Node_Scene, quantization_Hue),
     .label = "Hue quantization",
     .description = "Number of possible values for the hue of the scene colors. A value of 64 means no quantization.",
     .bounds = {1, 64},
     .default_value = graph::Integer{64.0}},
    // 27
    {.field = GRAPH_FIELD(Node_Scene, quantization_Value),
     .label = "Value quantization",
     .description = "Number of possible values for the value (luminosity) of the scene colors. A value of 64 means no quantization.",
     .bounds = {1, 64},
     .default_value = graph::Integer{64.0}},
    // 28
    {.field = GRAPH_FIELD(Node_Scene, quantization_Saturation),
     .label = "Saturation quantization",
     .description = "Number of possible values for the saturation of the scene colors. A value of 64 means no quantization.",
     .bounds = {1, 64},
     .default_value = graph::Integer{64.0}},
    // 29
    {.field = GRAPH_FIELD(Node_Scene, quantization_dithering),
     .label = "Quantization dither",
     .description = "Amount of dithering used to compensate the action of the quantization.",
     .bounds = {0, 1},
     .default_value = 0.15},
    // 30
    {.field = GRAPH_FIELD(Node_Scene, dither_type),
     .label = "Dithering mode",
     .description = "Dithering pattern used with the quantization.",
     .default_value = fs::Dither_Mode::Bayer_2x2},
    // 31
    {.field = GRAPH_FIELD(Node_Scene, bloom_intensity),
     .label = "Bloom Intensity",
     .description = "Intensity of the bloom post effect. This will blur the brightest pixels in the scene, blur them and add them back in the scene.",
     .bounds = {0, 5},
     .bounds_kind = Hard_Min,
     .default_value = 1.0},
    // 32
    {.field = GRAPH_FIELD(Node_Scene, bloom_radius),
     .label = "Bloom Radius",
     .description = "Radius of the bloom post effect.",
     .bounds = {0.01, 1},
     .bounds_kind = Hard_Min,
     .default_value = 0.5},
    // 33
    {.field = GRAPH_FIELD(Node_Scene, rendering_style),
     .label = "Rendering style",
     .description = "Style of rendering used in the scene. Realistic : no filtering is applied, Kuwahara : a kuwahara filter is applied which makes blobs of similar colors, Pixelized : reduce the rendering resolution of the scene, Edge detect : emphasis on the edges of the rendering, Stylized : Extract differences between the original colors and a blurred version of the scene.",
     .default_value = fs::Rendering_Style::Realistic},
    // 34
    {.field = GRAPH_FIELD(Node_Scene, translucency_limit),
     .label = "Translucency limit",
     .description = "Limitation of the translucency of the cells during the raymarching process.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 35
    {.field = GRAPH_FIELD(Node_Scene, translucency_sharpen),
     .label = "Translucency sharpening",
     .description = "Sharpening of the translucency of smoke/flames/fluel during the raymarching process. 0% is regular, 100% is sharper.",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 36
    {.field = GRAPH_FIELD(Node_Scene, pixel_size),
     .label = "Pixel size",
     .description = "Size of the pixels of the pixelized style.",
     .bounds = {2, 16},
     .default_value = graph::Integer{8.0}},
    // 37
    {.field = GRAPH_FIELD(Node_Scene, edge_detect_color),
     .label = "Edge color",
     .description = "Color of the detected edges.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{1.0, 1.0, 1.0}},
    // 38
    {.field = GRAPH_FIELD(Node_Scene, edge_detect_ramp),
     .label = "Edge ramp",
     .description = "Limit of the edge detection, higher values will detect more edges.",
     .bounds = {0.1, 10},
     .default_value = 1.0},
    // 39
    {.field = GRAPH_FIELD(Node_Scene, edge_detect_style),
     .label = "Detection type",
     .description = "Edge detection method. Alpha based method will only detect outer borders.",
     .default_value = fs::Edge_Detect_Style::Sobel_Color},
    // 40
    {.field = GRAPH_FIELD(Node_Scene, edge_detect_base),
     .label = "Base color",
     .description = "Intensity of the base color. The edges will be added on top of this.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 80.0},
    // 41
    {.field = GRAPH_FIELD(Node_Scene, kuwahara_intensity),
     .label = "Kuwahara intensity",
     .description = "Intensity of the Kuwahara filter.",
     .unit = "%",
     .bounds = {0, 500},
     .default_value = 150.0},
    // 42
    {.field = GRAPH_FIELD(Node_Scene, remap_ramp),
     .label = "Remap ramp",
     .description = "Gamma of the remapping of the greyscale to the color ramp.",
     .bounds = {0.1, 10},
     .default_value = 1.0},
    // 43
    {.field = GRAPH_FIELD(Node_Scene, remap_color),
     .label = "Color ramp",
     .description = "Color ramp used when remapping style is not none.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgba_Gradient{1.0, 1.0, 1.0, 1.0}},
    // 44
    {.field = GRAPH_FIELD(Node_Scene, remap_style),
     .label = "Remapping style",
     .description = "Remapping style (done after all post process).",
     .default_value = fs::Color_Remap_Style::None},
    // 45
    {.field = GRAPH_FIELD(Node_Scene, remap_weight_channels),
     .label = "Weight channels",
     .description = "If active, this will weight the RGB channels according to their luminosity.",
     .default_value = false},
    // 46
    {.field = GRAPH_FIELD(Node_Scene, remap_dither_type),
     .label = "Dithering type",
     .description = "Dithering used in palette mode to compensate for the low color count.",
     .default_value = fs::Color_Remap_Dither_type::None},
    // 47
    {.field = GRAPH_FIELD(Node_Scene, remap_dither_intensity),
     .label = "Dithering intensity",
     .description = "Intensity of the palette dithering.",
     .bounds = {0, 2},
     .default_value = 1.0},
    // 48
    {.field = GRAPH_FIELD(Node_Scene, remap_dither_size),
     .label = "Pattern size",
     .description = "Size of the palette dithering pattern.",
     .bounds = {2, 32},
     .default_value = graph::Integer{4.0}},
    // 49
    {.field = GRAPH_FIELD(Node_Scene, chromatic_abb_distort),
     .label = "Distortion",
     .description = "Distortion of the chromatic aberration.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 40.0},
    // 50
    {.field = GRAPH_FIELD(Node_Scene, chromatic_abb_iterations),
     .label = "iterations",
     .description = "Number of iterations of the chromatic aberration.",
     .unit = "%",
     .bounds = {3, 100},
     .default_value = graph::Integer{12.0}},
    // 51
    {.field = GRAPH_FIELD(Node_Scene, vignette_width),
     .label = "Width",
     .description = "Width of the vignetting in pixels.",
     .unit = "pixels",
     .bounds = {1, 400},
     .default_value = graph::Integer{300.0}},
    // 52
    {.field = GRAPH_FIELD(Node_Scene, vignette_offset),
     .label = "Offset",
     .description = "Offset toward outside of pictur for the vignetting,  in pixels.",
     .unit = "pixels",
     .bounds = {0, 1500},
     .default_value = graph::Integer{100.0}},
    // 53
    {.field = GRAPH_FIELD(Node_Scene, vignette_roundness),
     .label = "Roundness",
     .description = "Roundness of the vignetting.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 50.0},
    // 54
    {.field = GRAPH_FIELD(Node_Scene, vignette_intensity),
     .label = "Intensity",
     .description = "Intensity of the vignetting.",
     .unit = "%",
     .bounds = {0, 100},
     .bounds_kind = Hard_Min,
     .default_value = 0.0},
};

// Ties the parts of the node type together. The callback is defined further down, so it must
// already be declared by the header at this point. max_instances is set to 1. The record refers to
// the tables above, so they need static storage, which namespace scope gives them.
Node_Info node_scene_info = {
    .base = {.label = "Scene",
             .vtable = {.get_parameters = node_scene_get_parameters},
             .description = "This node represent a scene.",
             .tabs = scene_tabs,
             .max_instances = 1},
    .parameters = node_scene_parameters,
    .input_pins = scene_inputs,
    .output_pins = scene_outputs,
};

namespace {

using Res = std::vector<std::string>;

// Appends the settings that belong to one rendering style, in the order they should be listed, and
// leaves earlier entries of res in place. A style without a case adds nothing. Several descriptors
// share a label, for example three are called "Strokes length", so work from the field names and
// not from the labels when editing these lists.
void append_style_rows(fs::Rendering_Style style, Res *res) {
    using S = fs::Rendering_Style;
    switch (style) {
    case S::Pixelized: res->emplace_back("pixel_size"); break;
    // The four edge settings appear for this style alone, with the colour first and the strength
    // of the underlying image last.
    case S::Edge_detect_filter:
        append_all(res, {"edge_detect_color", "edge_detect_ramp", "edge_detect_style", "edge_detect_base"});
        break;
    case S::Chromatic_abberation: append_all(res, {"chromatic_abb_distort", "chromatic_abb_iterations"}); break;
    // The radius is the same field that the anisotropic and the colored thick styles list. A value
    // set under one of these styles is therefore still there after switching to another.
    case S::Kuwahara: append_all(res, {"kuwahara_intensity", "post_proc_extra_AKF_radius"}); break;
    // post_proc_extra_GAU_sigma, labelled "Flow smoothness", comes first here and in the four
    // stroke styles below. It is one shared field, so tuning it for one style affects the other
    // four.
    case S::Anisotropic_Kuwahara:
        append_all(res, {"post_proc_extra_GAU_sigma", "post_proc_extra_AKF_radius", "post_proc_extra_AKF_aniso",
                         "post_proc_extra_AKF_sharpness"});
        break;
    // The length of these strokes is the LIC field, not the FDOG or FXDOG one, although all three
    // carry the label "Strokes length".
    case S::Colored_thin_strokes: append_all(res, {"post_proc_extra_GAU_sigma", "post_proc_extra_LIC_sigma"}); break;
    // This style takes the FXDOG fields. They differ by one letter from the FDOG fields of the
    // high contrast style, and a mix-up would still compile because these are strings.
    case S::Thick_strokes:
        append_all(res, {"post_proc_extra_GAU_sigma", "post_proc_extra_P_FXDOG_sigma", "post_proc_extra_FXDOG_sigma_m",
                         "post_proc_extra_FXDOG_contrast", "post_proc_extra_FXDOG_luminosity"});
        break;
    // The FDOG counterpart of the list above, with its own scales: the contrast here is
    // post_proc_extra_FDOG_phi, bounded {0, 5} with a default of 2.0, while the FXDOG contrast is
    // bounded {0, 1} with a default of 0.017.
    case S::High_contrast_strokes:
        append_all(res, {"post_proc_extra_GAU_sigma", "post_proc_extra_P_FDOG_sigma_r", "post_proc_extra_FDOG_sigma_m",
                         "post_proc_extra_FDOG_phi"});
        break;
    // Combines the four anisotropic Kuwahara settings with the five of the thick strokes. The flow
    // smoothness is common to both and is listed once, which gives 4 + 5 - 1 = 8 rows without a
    // duplicate. A setting added to either of those styles may need adding here too.
    case S::Colored_thick_strokes:
        append_all(res, {"post_proc_extra_GAU_sigma", "post_proc_extra_AKF_radius", "post_proc_extra_AKF_aniso",
                         "post_proc_extra_AKF_sharpness", "post_proc_extra_FXDOG_sigma_m",
                         "post_proc_extra_FXDOG_contrast", "post_proc_extra_FXDOG_luminosity",
                         "post_proc_extra_P_FXDOG_sigma"});
        break;
    // Because of this branch a newly added style compiles without a case and simply shows no
    // settings of its own.
    default: break;  // Realistic: no filter settings
    }
}

// The remap_color row: plain while its "Color ramp" pin's first resolving link comes from a
// Color Gradient node.
void append_remap_color(graph::Node *node, Res *res) {
    // The label is the one that descriptor 43, remap_color, carries, so the two texts have to be
    // kept alike. The pin can be absent, and the null result is a normal case that selects the
    // first warning.
    graph::Input_Pin *pin = find_input_pin_by_label(node, "Color ramp");
    // The warning starts with the earliest missing step and is replaced as the later conditions
    // are met: no pin gives this text, a pin without a gradient gives the next, and a gradient
    // gives none. Both texts are literals, so the view never outlives its characters.
    std::string_view warning = "Expose the Color ramp to use a color gradient";
    if (pin) {
        warning = "Connect the Color ramp pin to a gradient node";
        // Looks for the first link that resolves and judges by that one alone. With links to a
        // dead end and then a gradient the warning is cleared; with links to some other node and
        // then a gradient it stays. With no links the loop does not run and the warning also
        // stays.
        for (graph::Pin *linked : pin->links) {
            graph::Pin *resolved = graph::resolve_passthrough_pin(linked, false);
            // A null result is passed over and the search goes on. The test has to come before
            // resolved->parent is read.
            if (!resolved) continue;
            // An empty view stands for no warning.
            if (graph::node_is<graph::Node_Color_Gradient>(resolved->parent)) warning = {};
            // The break stands outside the condition on purpose: the first resolved link settles
            // the matter whether or not it is a gradient.
            break;
        }
    }
    // Reached on every path, so the row is added in all three states and only its warning differs.
    append_with_optional_warning(res, "remap_color", warning);
}

}  // namespace

// Appends the rows of one tab to res without clearing it, so the caller supplies the list and
// decides what is in it beforehand. An unknown tab name leaves res as it was. The node must be a
// Scene node, since the Style branch reads its fields through s. The result depends on current
// values, so it has to be asked for again after rendering_style, remap_style or the links of the
// ramp pin change.
void node_scene_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Scene *s = graph::node_cast<Node_Scene>(node);
    if (tab == "Tonemapping") {
        // The order here is the display order and is independent of the descriptor table's. For
        // instance, descriptor 19, channels_swizzling, sits between color_vibrance and
        // hdr_tonemapping_mode in the table but is listed under Colors.
        append_all(res, {"real_gamma", "exposure", "color_vibrance", "hdr_tonemapping_mode", "tonemap_dithering",
                         "contrast", "brightness", "saturation"});
    } else if (tab == "Colors") {
        append_all(res, {"channels_swizzling", "bloom_intensity", "bloom_radius"});
    } else if (tab == "Vignetting") {
        // The intensity defaults to 0 percent, while width, offset and roundness start at 300, 100
        // and 50. These rows are listed whatever the intensity is.
        append_all(res, {"vignette_width", "vignette_offset", "vignette_roundness", "vignette_intensity"});
    } else if (tab == "Style") {
        // The selector goes first, so that the settings which depend on it follow directly below.
        res->emplace_back("rendering_style");
        append_style_rows(s->rendering_style, res);
        // Nine rows that are listed for every rendering style. With the Pixelized style and no
        // remapping the tab has 1 + 1 + 9 = 11 rows; with Realistic it has 10.
        append_all(res, {"quantization_RGB", "quantization_Hue", "quantization_Value", "quantization_Saturation",
                         "quantization_dithering", "dither_type", "translucency_limit", "translucency_sharpen",
                         "remap_style"});
        // The test comes after remap_style has been appended. If it came earlier, a node set to
        // None would not list the selector, and there would be no row from which to turn remapping
        // on.
        if (s->remap_style == fs::Color_Remap_Style::None) return;
        append_remap_color(node, res);
        // Listed for any remapping style other than None, although the descriptor of
        // remap_dither_type speaks of palette mode.
        append_all(res, {"remap_dither_type", "remap_dither_intensity", "remap_dither_size"});
        // At most one of these two rows is added; a further remapping style would get neither.
        // With the Pixelized style and Use_as_palette, the 11 rows above grow by the ramp, three
        // dithering rows and remap_weight_channels to 16.
        if (s->remap_style == fs::Color_Remap_Style::Greyscale_to_colorramp) res->emplace_back("remap_ramp");
        else if (s->remap_style == fs::Color_Remap_Style::Use_as_palette) res->emplace_back("remap_weight_channels");
    }
}

}  // namespace nodes
