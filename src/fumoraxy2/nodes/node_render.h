// "Render": what an image export produces. Its rows each take one capture of the renderer (a
// source) and route its channels into the channels of one output image (a destination); a
// destination channel may take its data from any source channel of any row of the node. The
// node also holds the export mode, sizes, frame range, output templates and the renderer
// settings of its captures. Rows and links are no parameters: they travel as metadata
// ("row.<i>.<key>" entries and the packed "channel_links" records).
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nodes {

using Integer2 = std::array<graph::Integer, 2>;

#define NODES_NODE_EXPORT2_IMAGE_SIZES(X)      \
    X(Integer2, flipbook_col_row)              \
    X(graph::Image_Dimensions, sprite_size)    \
    X(graph::Image_Dimensions, flipbook_size)
NODES_STRUCT(Node_Export2_Image_Sizes, NODES_NODE_EXPORT2_IMAGE_SIZES)

// --- the renderer settings of the captures: parameters "render.<group>.<field>" ---

#define NODES_RENDER_COMMON(X)                                  \
    X(fs::Blend_Mode, blend_mode)                               \
    X(fs::Emissive_Alpha_Mode, emissive_alpha_mode)             \
    X(bool, invert_render_alpha)                                \
    X(bool, invert_shapes_alpha)                                \
    X(fs::Shape_Rendering_Mode, shapes_rendering)               \
    X(fs::Shape_Masking_Mode, shapes_masking)                   \
    X(bool, volume_occludes_particles)                          \
    X(bool, particles_occlude_volume)                           \
    X(bool, render_volume)                                      \
    X(bool, render_particles)
#define NODES_RENDER_MOTION_VECTOR(X) X(f64, outer_blur_radius) X(f64, inner_blur_radius)
#define NODES_RENDER_TEMPERATURE(X) X(f64, temperature_range_min) X(f64, temperature_range_max)
#define NODES_RENDER_SMOKE(X) X(f64, smoke_range_min_pc) X(f64, smoke_range_max_pc)
#define NODES_RENDER_FLAMES(X) X(f64, flames_range_min_pc) X(f64, flames_range_max_pc)
#define NODES_RENDER_NORMAL(X) \
    X(f64, normal_global_att_pc) X(f64, normal_density_boost) X(f64, normal_intensity) X(bool, normal_normalize)
#define NODES_RENDER_DERIVATIVE_NORMAL(X) \
    X(f64, derivative_normal_low) X(f64, derivative_normal_med) X(f64, derivative_normal_high)
#define NODES_RENDER_DEPTH(X) X(f64, depth_min) X(f64, depth_max)
#define NODES_RENDER_SHAPES_SHADOW(X) X(bool, shapes_cast_shadows) X(bool, ground_receives_shadows)
#define NODES_RENDER_SHAPES_SCATTERING(X) X(bool, ground_receives_scattering)
#define NODES_RENDER_SIX_POINT(X)                 \
    X(bool, six_points_world_space)               \
    X(bool, six_points_black_background)          \
    X(f64, six_points_density_boost)              \
    X(f64, six_points_exposure)                   \
    X(f64, six_points_gamma)                      \
    X(f64, six_points_blacks)                     \
    X(f64, six_points_whites)                     \
    X(bool, six_points_per_direction_params)      \
    X(f64, six_points_global_att_pc)              \
    X(f64, six_points_global_att_pc_up)           \
    X(f64, six_points_global_att_pc_dn)           \
    X(f64, six_points_global_att_pc_rg)           \
    X(f64, six_points_global_att_pc_lt)           \
    X(f64, six_points_global_att_pc_bk)           \
    X(f64, six_points_global_att_pc_fr)
NODES_STRUCT(Render_Common_Settings, NODES_RENDER_COMMON)
NODES_STRUCT(Render_Motion_Vector_Settings, NODES_RENDER_MOTION_VECTOR)
NODES_STRUCT(Render_Temperature_Settings, NODES_RENDER_TEMPERATURE)
NODES_STRUCT(Render_Smoke_Settings, NODES_RENDER_SMOKE)
NODES_STRUCT(Render_Flames_Settings, NODES_RENDER_FLAMES)
NODES_STRUCT(Render_Normal_Settings, NODES_RENDER_NORMAL)
NODES_STRUCT(Render_Derivative_Normal_Settings, NODES_RENDER_DERIVATIVE_NORMAL)
NODES_STRUCT(Render_Depth_Settings, NODES_RENDER_DEPTH)
NODES_STRUCT(Render_Shapes_Shadow_Settings, NODES_RENDER_SHAPES_SHADOW)
NODES_STRUCT(Render_Shapes_Scattering_Settings, NODES_RENDER_SHAPES_SCATTERING)
NODES_STRUCT(Render_Six_Point_Settings, NODES_RENDER_SIX_POINT)

#define NODES_RENDER_SETTINGS(X)                                 \
    X(Render_Common_Settings, common)                            \
    X(Render_Motion_Vector_Settings, motion_vector)              \
    X(Render_Temperature_Settings, temperature)                  \
    X(Render_Smoke_Settings, smoke)                              \
    X(Render_Flames_Settings, flames)                            \
    X(Render_Normal_Settings, normal)                            \
    X(Render_Derivative_Normal_Settings, derivative_normal)      \
    X(Render_Depth_Settings, depth)                              \
    X(Render_Shapes_Shadow_Settings, shapes_shadow)              \
    X(Render_Shapes_Scattering_Settings, shapes_scattering)      \
    X(Render_Six_Point_Settings, six_point)
NODES_STRUCT(Render_Settings, NODES_RENDER_SETTINGS)

// --- rows ---

enum class Node_Render_Channel_Type : u8 { R = 0, G = 1, B = 2, A = 3 };
enum class Node_Render_Channel_Mode : u8 { R = 0, RG = 1, RGB = 2, RGBA = 3 };

// A channel's links go to channels of the same node and are held on both ends: a source
// channel lists the destination channels it feeds, a destination channel its one source.
struct Node_Render_Channel {
    std::vector<Node_Render_Channel *> links;
};

struct Node_Render_Source {
    fs::Capture_Type type = fs::Capture_Type::Render_Viewport;
    Node_Render_Channel channels[4];
    F64x3 background_color{};
    bool hdr = false;
};

struct Node_Render_Destination {
    std::string name;
    Node_Render_Channel channels[4];
    i64 channel_count = 0;  // channels of the output image, 1 to 4
};

struct Node_Render_Row {
    Node_Render_Source src;
    Node_Render_Destination dst;
};
using Render_Row_List = std::vector<std::unique_ptr<Node_Render_Row>>;

// The fields that are no parameters: preview_capture_type, cached_sizes (the sizes an export
// started with), scale_to_fit, display_scale_multiplier, export_preview_idx, rows,
// ready_for_export, num_exported_frames (the frames captured, which drive the export's
// progress and its end) and num_written_frames (those whose files reached the disk, a flipbook
// sheet's once the sheet is written); metadata_keys and metadata_channel_links hold what the
// entries of the last write_metadata point at.
#define NODES_NODE_RENDER(X)                                    \
    X(fs::Capture_Type, preview_capture_type)                   \
    X(Node_Export2_Image_Sizes, cached_sizes)                   \
    X(bool, scale_to_fit)                                       \
    X(f64, display_scale_multiplier)                            \
    X(i64, export_preview_idx)                                  \
    X(Render_Row_List, rows)                                    \
    X(bool, expanded)                                           \
    X(Export_Image_Mode, export_mode)                           \
    X(Node_Export2_Image_Sizes, sizes)                          \
    X(bool, auto_frames)                                        \
    X(graph::Integer, first_frame)                              \
    X(graph::Integer, unbounded_num_frames)                     \
    X(graph::Integer, stride_frames)                            \
    X(graph::Integer, numbering_offset)                         \
    X(bool, absolute_frames)                                    \
    X(std::string, directory)                                   \
    X(std::string, filename)                                    \
    X(Exported_Image_File_Type, file_type)                      \
    X(EXR_Type, exr_type)                                       \
    X(Render_Settings, render)                                  \
    X(bool, ready_for_export)                                   \
    X(i64, num_exported_frames)                                 \
    X(i64, num_written_frames)                                  \
    X(std::deque<std::string>, metadata_keys)                   \
    X(std::vector<u8>, metadata_channel_links)
NODES_NODE_STRUCT(Node_Render, NODES_NODE_RENDER)

// 60 parameters, singleton inputs "Camera" and "Scene", no outputs, tabs "Render Passes",
// "Export", "Render Settings"; an exporter.
extern Node_Info node_render_info;
inline constexpr usize NODE_RENDER_PARAMETER_COUNT = 60;

// What the table of capture types gives per type.
struct Capture_Type_Info {
    std::string_view destination_name;  // a new row's destination name
    i64 channel_count = 0;
    std::span<const std::string_view> channel_names;  // display text; may be empty
    bool color = false;  // colour captures share one hdr setting
    std::span<const std::string_view> render_settings;
};
inline constexpr usize CAPTURE_TYPE_COUNT = 27;
// Null for a value outside the enumeration.
const Capture_Type_Info *get_capture_type_info(fs::Capture_Type type);

// A new row: the capture's destination name, min(channel count, 3) destination channels each
// fed by its own source channel, hdr taken from the last colour row when the capture is a
// colour capture; at the front or appended.
Node_Render_Row *node_render_add_row(graph::Node *node, fs::Capture_Type type, bool at_front);
// Removes a row of the node with every link of its channels (on both ends);
// export_preview_idx becomes the last row's index (0 when none is left).
void node_render_remove_row(graph::Node *node, Node_Render_Row *row);
// d's only source becomes s (d's previous sources lose their link to d).
void node_render_link_channels(Node_Render_Channel *source, Node_Render_Channel *destination);
// Removes every link of the channel on both ends.
void node_render_unlink_channel(Node_Render_Channel *channel);
// The row index and channel index (0 to 3) of a source or destination channel of the node; a
// channel of no row stops the program.
void node_render_channel_to_indices(graph::Node *node, const Node_Render_Channel *channel, i64 *row, i64 *index);
// Frames to export: the rounded number of frames, in Flipbook mode limited to columns × rows
// (of cached_sizes and always that product with use_cached_sizes).
f64 node_render_get_num_frames(graph::Node *node, bool use_cached_sizes);
// A flipbook asked for more frames than its page has cells (the frames past them are not
// exported).
bool node_render_flipbook_truncated(graph::Node *node);
// The render-settings names of a capture type (the six-point ones by the per-direction rule).
std::vector<std::string_view> node_render_render_parameter_names(graph::Node *node, fs::Capture_Type type,
                                                                 bool include_common);

// Whether the row's destination takes at least one channel: such a row is written as an output
// of its own.
bool node_render_row_is_written(const Node_Render_Row &row);

// Whether the node's destinations can be exported: every row with a linked destination
// channel needs a unique, non-empty destination name (a multi-layer or multi-part EXR may
// share and leave out names), at least one such row, and several of them need "$(name)" or
// "$(safename)" in the file name. False with the reason for the user.
bool node_render_can_export_with_reason(const Node_Render *render, std::string *reason);

// init: a "Render All" row of four channels whose alpha comes from an "Alpha" row.
void node_render_init(graph::Node *node);
// Drops the links beyond the capture's channel count and the destination's channel_count.
void node_render_update(graph::Node *node);
void node_render_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);
void node_render_write_metadata(graph::Node *node, graph::Metadata_Handler *handler);
// Rebuilds the rows and links. A capture type outside the enumeration, a channel count outside
// 1 to 4, more than RENDER_MAX_ROWS rows or a link record that names no row or channel (or
// feeds a source channel) is refused with one Error log line naming the node.
void node_render_read_metadata(graph::Node *node, graph::Metadata_Handler *handler);
inline constexpr i64 RENDER_MAX_ROWS = 1000;
inline constexpr usize RENDER_CHANNEL_LINK_BYTES = 32;

// The aspect of one output image (sprite, or one flipbook cell) against the camera's
// display resolution: whether they differ by 0.01 or more.
bool render_aspect_differs(const Node_Render &render, const graph::Image_Dimensions &camera_resolution);

}  // namespace nodes

NODES_STRUCT_NAME(Node_Export2_Image_Sizes)
NODES_STRUCT_NAME(Render_Common_Settings)
NODES_STRUCT_NAME(Render_Motion_Vector_Settings)
NODES_STRUCT_NAME(Render_Temperature_Settings)
NODES_STRUCT_NAME(Render_Smoke_Settings)
NODES_STRUCT_NAME(Render_Flames_Settings)
NODES_STRUCT_NAME(Render_Normal_Settings)
NODES_STRUCT_NAME(Render_Derivative_Normal_Settings)
NODES_STRUCT_NAME(Render_Depth_Settings)
NODES_STRUCT_NAME(Render_Shapes_Shadow_Settings)
NODES_STRUCT_NAME(Render_Shapes_Scattering_Settings)
NODES_STRUCT_NAME(Render_Six_Point_Settings)
NODES_STRUCT_NAME(Render_Settings)
NODES_STRUCT_NAME(Node_Render)
