// The nodes that give the rendered picture its look: "Scene" (tone mapping, colour
// adjustments, vignetting and the stylised filters with the colour remap; it gathers the
// shading, skybox, ground, volume and particles and feeds a Render node), "Shading" (the
// lighting and colouring of the volume, with simple master values from which its update
// derives the advanced set), "Ground" and "Skybox" (the surroundings). Scene and Shading allow
// one instance per graph.
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <string>
#include <string_view>
#include <vector>

namespace nodes {

// --- Scene ---

#define NODES_NODE_SCENE(X)                                      \
    X(f64, real_gamma)                                           \
    X(f64, exposure)                                             \
    X(f64, color_vibrance)                                       \
    X(fs::Swizzle_Components, channels_swizzling)                \
    X(fs::Tonemapping_Mode, hdr_tonemapping_mode)                \
    X(f64, tonemap_dithering)                                    \
    X(f64, contrast)                                             \
    X(f64, brightness)                                           \
    X(f64, saturation)                                           \
    X(graph::Integer, quantization_RGB)                          \
    X(graph::Integer, quantization_Hue)                          \
    X(graph::Integer, quantization_Value)                        \
    X(graph::Integer, quantization_Saturation)                   \
    X(f64, quantization_dithering)                               \
    X(fs::Dither_Mode, dither_type)                              \
    X(f64, bloom_intensity)                                      \
    X(f64, bloom_radius)                                         \
    X(fs::Rendering_Style, rendering_style)                      \
    X(f64, translucency_limit)                                   \
    X(f64, translucency_sharpen)                                 \
    X(graph::Integer, pixel_size)                                \
    X(graph::Color_Rgb, edge_detect_color)                       \
    X(f64, edge_detect_ramp)                                     \
    X(fs::Edge_Detect_Style, edge_detect_style)                  \
    X(f64, edge_detect_base)                                     \
    X(f64, kuwahara_intensity)                                   \
    X(f64, post_proc_extra_AKF_sharpness)                        \
    X(f64, post_proc_extra_AKF_radius)                           \
    X(f64, post_proc_extra_AKF_aniso)                            \
    X(f64, post_proc_extra_FDOG_sigma_m)                         \
    X(f64, post_proc_extra_FDOG_phi)                             \
    X(f64, post_proc_extra_FXDOG_sigma_m)                        \
    X(f64, post_proc_extra_FXDOG_contrast)                       \
    X(f64, post_proc_extra_FXDOG_luminosity)                     \
    X(f64, post_proc_extra_GAU_sigma)                            \
    X(f64, post_proc_extra_LIC_sigma)                            \
    X(f64, post_proc_extra_P_FDOG_sigma_e)                       \
    X(f64, post_proc_extra_P_FDOG_sigma_r)                       \
    X(f64, post_proc_extra_P_FDOG_tau)                           \
    X(f64, post_proc_extra_P_FXDOG_sigma)                        \
    X(f64, post_proc_extra_P_FXDOG_k)                            \
    X(f64, post_proc_extra_P_FXDOG_p)                            \
    X(fs::Color_Remap_Style, remap_style)                        \
    X(graph::Color_Rgba_Gradient, remap_color)                   \
    X(f64, remap_ramp)                                           \
    X(bool, remap_weight_channels)                               \
    X(fs::Color_Remap_Dither_type, remap_dither_type)            \
    X(f64, remap_dither_intensity)                               \
    X(graph::Integer, remap_dither_size)                         \
    X(f64, chromatic_abb_distort)                                \
    X(graph::Integer, chromatic_abb_iterations)                  \
    X(graph::Integer, vignette_width)                            \
    X(graph::Integer, vignette_offset)                           \
    X(f64, vignette_roundness)                                   \
    X(f64, vignette_intensity)
NODES_NODE_STRUCT(Node_Scene, NODES_NODE_SCENE)

// 55 parameters, five singleton inputs ("Shading", "Skybox", "Ground", "Volume", "Particles"),
// output "Scene", tabs "Tonemapping", "Colors", "Vignetting", "Style"; one per graph.
extern Node_Info node_scene_info;
inline constexpr usize NODE_SCENE_PARAMETER_COUNT = 55;
// "Style" lists the rows of the rendering style and of the colour remap; without a "Color
// ramp" pin linked to a Color Gradient node, remap_color comes as an attention row.
void node_scene_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Shading ---

// The advanced lighting values (percentages in percent).
#define NODES_NODE_SHADING_ADV_PARAMETERS(X)      \
    X(f64, shadowing_intensity)                   \
    X(f64, shapes_shadowing_intensity)            \
    X(f64, shadowing_scattering)                  \
    X(f64, shadow_softness)                       \
    X(f64, max_shadow_density)                    \
    X(graph::Color_Rgb, extinction_color)         \
    X(f64, mopf_attenuation)                      \
    X(f64, mopf_contribution)                     \
    X(f64, mopf_phase_attenuation)                \
    X(graph::Integer, mopf_octaves)               \
    X(f64, mopf_phase_excentricity)               \
    X(f64, scattering_intensity)                  \
    X(f64, scattering_intensity_shapes)           \
    X(f64, scattering_intensity_ground)           \
    X(f64, scattering_attenuation)                \
    X(graph::Color_Rgb, scattering_tinting)       \
    X(f64, powder_intensity)                      \
    X(bool, ao_active)                            \
    X(f64, ao_intensity)                          \
    X(f64, ao_intensity_dl)                       \
    X(f64, ao_intensity_em)                       \
    X(f64, ao_max_attenuation_em)                 \
    X(f64, ao_max_attenuation_dl)                 \
    X(f64, ao_radius)                             \
    X(graph::Color_Rgb, ao_extinction)
NODES_STRUCT(Node_Shading_adv_parameters, NODES_NODE_SHADING_ADV_PARAMETERS)

// adv_parameters holds the user's advanced values (parameters "adv_parameters.<field>");
// remap_parameters, state, the values the update derives from the masters while adv_mode is
// off; previous_mode is adv_mode as of the last update. color_temp_mix, blackbody_intensity and
// smoke_blackbody_intensity are no parameters.
#define NODES_NODE_SHADING(X)                                     \
    X(Node_Shading_adv_parameters, adv_parameters)                \
    X(Node_Shading_adv_parameters, remap_parameters)              \
    X(bool, adv_mode)                                             \
    X(bool, previous_mode)                                        \
    X(f64, particles_scattering_contribution)                     \
    X(f64, direct_scattering_contribution)                        \
    X(f64, flames_scattering_contribution_intensity)              \
    X(f64, scattering_radius)                                     \
    X(f64, scattering_occlusion)                                  \
    X(graph::Color_Rgb, master_extinction_color)                  \
    X(f64, master_shadowing_intensity)                            \
    X(f64, master_shadowing_sharpness)                            \
    X(f64, master_smoke_thickness)                                \
    X(f64, master_lighting_anisotropy)                            \
    X(f64, master_ao)                                             \
    X(bool, raymarch_sharpening)                                  \
    X(f64, raymarch_sharpening_intensityS)                        \
    X(f64, raymarch_sharpening_intensityF)                        \
    X(f64, raymarch_sharpening_intensityT)                        \
    X(bool, masking_active)                                       \
    X(f64, masking_reference)                                     \
    X(f64, masking_width)                                         \
    X(f64, masking_low_freq)                                      \
    X(f64, masking_med_freq)                                      \
    X(f64, masking_hi_freq)                                       \
    X(f64, masking_ramp)                                          \
    X(f64, masking_intensity)                                     \
    X(f64, color_temp_mix)                                        \
    X(bool, element_flames_level)                                 \
    X(fs::Flames_Coloring_Type, flames_coloring_source)           \
    X(graph::Min_Max_Float, flames_remap_range)                   \
    X(f64, flames_remap_ramp)                                     \
    X(bool, flames_remap_clamp)                                   \
    X(f64, flames_masking_by_flames)                              \
    X(f64, flames_masking_by_density)                             \
    X(graph::Color_Rgba_Gradient, flames_Ramp_color)              \
    X(f64, flames_R_ramp)                                         \
    X(f64, flames_G_ramp)                                         \
    X(f64, flames_B_ramp)                                         \
    X(bool, flames_translucency_active)                           \
    X(f64, flames_translucency_level)                             \
    X(f64, flames_translucency_width)                             \
    X(f64, blackbody_scale)                                       \
    X(bool, flames_scattering_contribution)                       \
    X(f64, flames_density_scale)                                  \
    X(f64, flames_density_min)                                    \
    X(f64, blackbody_intensity)                                   \
    X(f64, flames_alpha)                                          \
    X(bool, element_smoke_level)                                  \
    X(graph::Color_Rgba_Gradient, color_single_smoke)             \
    X(graph::Color_Rgba, color_dense_smoke)                       \
    X(graph::Color_Rgba, color_thin_smoke)                        \
    X(f64, smoke_R_ramp)                                          \
    X(f64, smoke_G_ramp)                                          \
    X(f64, smoke_B_ramp)                                          \
    X(f64, smoke_density_scale)                                   \
    X(f64, smoke_density_min)                                     \
    X(f64, smoke_density_clamp)                                   \
    X(fs::Smoke_Coloring_Type, smoke_coloring_source)             \
    X(graph::Min_Max_Float, smoke_remap_range)                    \
    X(graph::Min_Max_Float, smoke_remap_range_temp)               \
    X(f64, smoke_remap_ramp)                                      \
    X(bool, smoke_remap_by_temp)                                  \
    X(f64, smoke_blackbody_intensity)                             \
    X(bool, element_fuel_level)                                   \
    X(graph::Color_Rgb, color_fuel)                               \
    X(f64, fuel_density_scale)                                    \
    X(f64, fuel_density_min)
NODES_NODE_STRUCT(Node_Shading, NODES_NODE_SHADING)

// 88 parameters, input "Lights" (the four lights), singleton output "Shading"; one per graph.
extern Node_Info node_shading_info;
inline constexpr usize NODE_SHADING_PARAMETER_COUNT = 88;

// The advanced values the master values give (the simple mode's values).
Node_Shading_adv_parameters derive_shading_parameters(const Node_Shading &shading);
// While adv_mode is off, remap_parameters = derive_shading_parameters; on the first update in
// advanced mode adv_parameters starts as a copy of them; an exposed gradient colouring source
// turns its colour parameter into a pin.
void node_shading_update(graph::Node *node);
// "Lighting", "Scattering", "AO (adv)" while adv_mode is set, "Emissive masking", "Flames",
// "Smoke", "Fuel", "Rendering".
void node_shading_get_tabs(graph::Node *node, std::vector<std::string> *res);
// The flames, smoke and fuel rows follow the mode of the Simulation node upstream of the Scene
// node this one feeds (no such node: not combustion) and the links of the colour pins.
void node_shading_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Ground and Skybox ---

#define NODES_NODE_GROUND(X)                     \
    X(fs::Ground_Style, ground_style)            \
    X(f64, ground_distance)                      \
    X(f64, ground_lit_radius)                    \
    X(f64, ground_shadow)                        \
    X(f64, ground_scale)                         \
    X(graph::Color_Rgb, ground_primary)          \
    X(graph::Color_Rgb, ground_secondary)
NODES_NODE_STRUCT(Node_Ground, NODES_NODE_GROUND)

#define NODES_NODE_SKYBOX(X)                               \
    X(fs::Background_Style, background_style)              \
    X(graph::Color_Rgb, background_color)                  \
    X(graph::Color_Rgb, background_secondary_color)        \
    X(f64, background_intensity)                           \
    X(f64, background_atm_MIE)                             \
    X(f64, background_atm_RAYLEIGH)                        \
    X(graph::Color_Rgb, background_atm_color)              \
    X(f64, background_shade_min)                           \
    X(f64, background_shade_max)
NODES_NODE_STRUCT(Node_Skybox, NODES_NODE_SKYBOX)

// Ground: 7 parameters, singleton output "Ground". Skybox: 9 parameters, input "Sun"
// (directional lights only), singleton output "Skybox". Both toggleable, without tabs.
extern Node_Info node_ground_info;
extern Node_Info node_skybox_info;
inline constexpr usize NODE_GROUND_PARAMETER_COUNT = 7;
inline constexpr usize NODE_SKYBOX_PARAMETER_COUNT = 9;
// The style row, then the rows of the style, whatever the tab.
void node_ground_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);
void node_skybox_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

}  // namespace nodes

NODES_STRUCT_NAME(Node_Scene)
NODES_STRUCT_NAME(Node_Shading_adv_parameters)
NODES_STRUCT_NAME(Node_Shading)
NODES_STRUCT_NAME(Node_Ground)
NODES_STRUCT_NAME(Node_Skybox)
