// "Volume Processing": the post-processing the solver applies to its grids after each step
// (motion blur, sharpening or dilation), four post modulations that rewrite one grid from
// another through curves, and a slicing mask near the domain walls. One per graph; it takes
// the Simulation node's volume and feeds the Scene node and Export: VDB.
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <string>
#include <string_view>
#include <vector>

namespace nodes {

// One post modulation: parameters "modulations.<k>.<field>". noise_adv is never shown.
#define NODES_NODE_VOLUME_MODULATION(X)                                  \
    X(bool, active)                                                      \
    X(fs::Modulation_Source_Elements_Combustion, source_combustion)      \
    X(fs::Modulation_Target_Elements_Combustion, target_combustion)      \
    X(fs::Modulation_Operator_Combustion, operator_combustion)           \
    X(graph::Min_Max_Float, source_range)                                \
    X(graph::Min_Max_Float, target_range)                                \
    X(fs::Masking_Source_Elements_Combustion, mask_source)               \
    X(graph::Min_Max_Float, mask_source_range)                           \
    X(graph::Min_Max_Float, mask_target_range)                           \
    X(F64x3, noise_position)                                             \
    X(f64, noise_adv)                                                    \
    X(f64, noise_size)                                                   \
    X(f64, noise_speed)                                                  \
    X(graph::Integer, noise_octaves)                                     \
    X(graph::Integer, noise_seed)                                        \
    X(f64, noise_lacunarity)                                             \
    X(f64, noise_gain)                                                   \
    X(f64, constant_amplitude)
NODES_STRUCT(Node_Volume_Modulation, NODES_NODE_VOLUME_MODULATION)

inline constexpr usize VOLUME_MODULATION_COUNT = 4;
using Volume_Modulations = Node_Volume_Modulation[VOLUME_MODULATION_COUNT];

// toggle_sharpening_technique is a parameter no tab shows; motionblur_min_intensity is none.
#define NODES_NODE_VOLUME(X)                                             \
    X(f64, x_minus_border)                                               \
    X(f64, x_plus_border)                                                \
    X(f64, y_minus_border)                                               \
    X(f64, y_plus_border)                                                \
    X(f64, z_minus_border)                                               \
    X(f64, z_plus_border)                                                \
    X(f64, x_minus_width)                                                \
    X(f64, x_plus_width)                                                 \
    X(f64, y_minus_width)                                                \
    X(f64, y_plus_width)                                                 \
    X(f64, z_minus_width)                                                \
    X(f64, z_plus_width)                                                 \
    X(f64, border_mask_ramp)                                             \
    X(bool, toggle_sharpening_technique)                                 \
    X(f64, motionblur_intensity)                                         \
    X(f64, motionblur_min_intensity)                                     \
    X(fs::MotionBlur_Style, smoke_mb_style)                              \
    X(fs::MotionBlur_Style, temperature_mb_style)                        \
    X(fs::MotionBlur_Style, fuel_mb_style)                               \
    X(fs::MotionBlur_Style, flames_mb_style)                             \
    X(fs::MotionBlur_Style, colored_smoke_mb_style)                      \
    X(f64, sharpen_smoke_intensity)                                      \
    X(f64, sharpen_fuel_intensity)                                       \
    X(f64, sharpen_flames_intensity)                                     \
    X(f64, sharpen_temperature_intensity)                                \
    X(f64, sharpen_colored_smoke_intensity)                              \
    X(f64, dilate_smoke)                                                 \
    X(f64, dilate_temperature)                                           \
    X(f64, dilate_flames)                                                \
    X(f64, dilate_fuel)                                                  \
    X(f64, dilate_colored_smoke)                                         \
    X(fs::Volume_Post_Process_Type, volume_post_process)                 \
    X(f64, dilate_softness)                                              \
    X(Volume_Modulations, modulations)
NODES_NODE_STRUCT(Node_Volume, NODES_NODE_VOLUME)

// 104 parameters; the descriptors of a modulation slot stand at irregular indices (slot 0's
// noise rows in another order, its switches apart from the other slots'). Singleton input
// "Volume" and input "Mask Shapes"; outputs "Volume" (Scene) and "VDB" (Export: VDB).
extern Node_Info node_volume_info;
inline constexpr usize NODE_VOLUME_PARAMETER_COUNT = 104;

// Twelve curves, three per modulation k at positions 3k ("per_octave_curve_<k>"), 3k + 1
// ("remapping_curve_<k>") and 3k + 2 ("masking_curve_<k>"), preset Ramp_up.
void node_volume_init(graph::Node *node);
// "Post Process", "Post Modulation 1", then "Post Modulation <n>" for n = 2..4 while
// modulation n − 2 or n − 1 (from 0) is active, then "Slicing Mask".
void node_volume_get_tabs(graph::Node *node, std::vector<std::string> *res);
// The post-process rows follow the mode of the Simulation node upstream (none: combustion).
void node_volume_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);
// The rows of modulation k (from 0).
void append_modulation(const Node_Volume_Modulation &modulation, i64 k, std::vector<std::string> *res);

}  // namespace nodes

NODES_STRUCT_NAME(Node_Volume_Modulation)
NODES_STRUCT_NAME(Node_Volume)
