// The Import node: an external mesh or scene file ("fbx", "abc", "obj") in the graph. The file
// is read, uploaded and animated by the asset side, which sets `asset` (or `failed`); the node
// holds the user's settings (placement, playback, thickness, rendering, four masks), its fixed
// outputs "Geometry", "Mask 1" to "Mask 4" and "Transform", and outputs made at run time: one
// per camera of the asset and one per bone or sub-mesh the user exposes. Linked into the
// "Import control" pin of a placed node, the "Transform", bone and sub-mesh outputs drive that
// node's transform. The run-time pins and the mask selections are kept as node metadata.
#pragma once

#include "fumoraxy2/simulator/records/model_records.h"
#include "fumoraxy2/nodes/node.h"

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nodes {

// The placement of the imported model: rotation in degrees about x, y, z; master_scale v is a
// factor of 10^(v − 4); scale in percent.
#define NODES_NODE_IMPORT_TRANSFORM(X) \
    X(F64x3, pivot)                    \
    X(F64x3, position)                 \
    X(F64x3, rotation)                 \
    X(fs::Master_Scale, master_scale)  \
    X(f64, scale)
NODES_STRUCT(Node_Import_Transform, NODES_NODE_IMPORT_TRANSFORM)

inline constexpr usize IMPORT_MASK_COUNT = 4;

using Import_Mask_Modes = fs::Model_Mask_Mode[IMPORT_MASK_COUNT];
using Import_Mask_Colors = bool[IMPORT_MASK_COUNT][4];  // per mask: red, green, blue, alpha
using Import_Mask_Refs = f64[IMPORT_MASK_COUNT][4];
using Import_Rendered_Masks = bool[IMPORT_MASK_COUNT];
// Per mask, the sub-meshes (or bones) by identifier and whether each is included.
using Import_Mask_Selection = std::unordered_map<u64, bool>[IMPORT_MASK_COUNT];
using Output_Pin_List = std::vector<graph::Output_Pin *>;
using Index_List = std::vector<i64>;

// Fields that are no parameters: prev_xform (curr_xform as it was one application step
// before), mask_meshes, mask_bones, animation_index, the run-time pin lists (bone_indices[i]
// is the model's bone of bone_pins[i], mesh_indices likewise), asset (the loaded asset or
// null), failed (loading failed) and metadata_keys (the keys of the last write_metadata, which
// its entries borrow).
#define NODES_NODE_IMPORT(X)                          \
    X(Node_Import_Transform, curr_xform)              \
    X(Node_Import_Transform, prev_xform)              \
    X(bool, loop_animation)                           \
    X(bool, override_fps)                             \
    X(f64, fps)                                       \
    X(f64, frame_offset)                              \
    X(f64, duration_offset)                           \
    X(f64, thickness_emission)                        \
    X(f64, thickness_collision)                       \
    X(graph::Color_Rgb, albedo)                       \
    X(bool, volumetric_shading)                       \
    X(f64, lighting_bias)                             \
    X(std::string, filename)                          \
    X(Import_Mask_Modes, mask_modes)                  \
    X(Import_Mask_Colors, mask_colors)                \
    X(Import_Mask_Refs, mask_refs)                    \
    X(Import_Mask_Selection, mask_meshes)             \
    X(Import_Mask_Selection, mask_bones)              \
    X(bool, render_all)                               \
    X(Import_Rendered_Masks, rendered_masks)          \
    X(bool, animated)                                 \
    X(i64, animation_index)                           \
    X(Output_Pin_List, camera_pins)                   \
    X(Output_Pin_List, bone_pins)                     \
    X(Output_Pin_List, mesh_pins)                     \
    X(Index_List, mesh_indices)                       \
    X(Index_List, bone_indices)                       \
    X(fs::Asset *, asset)                             \
    X(bool, failed)                                   \
    X(std::deque<std::string>, metadata_keys)
NODES_NODE_STRUCT(Node_Import, NODES_NODE_IMPORT)

// The type's information record: 58 parameters, no inputs, six outputs.
extern Node_Info node_import_info;
inline constexpr usize NODE_IMPORT_PARAMETER_COUNT = 58;

inline constexpr std::string_view IMPORT_UNNAMED_CAMERA = "Unnamed camera";
inline constexpr std::string_view IMPORT_UNNAMED_PART = "(unnamed)";

// The import transform: a uniform scale, the rotation (X applied first, then Y, then Z) and the
// translation position + R · (scale · pivot); 32-bit arithmetic.
struct Import_Transform {
    F32x3 scale{};
    F32x3 translation{};
    F32x4 rotation{0, 0, 0, 1};
};
Import_Transform get_import_transform(const Node_Import_Transform &transform);

// The animated matrix of the Import output that the control pin's first resolved link comes
// from, at the asset's timeline time: a sub-mesh's global transform or blended keyframes, a
// bone's global transform or blended per-frame matrix. False (matrix zeroed) for other outputs,
// an Import node without a loaded, uploaded model, or a bone or sub-mesh the model lacks.
[[nodiscard]] bool get_control_pin_import_matrix(graph::Input_Pin *control_pin, fs::Mat4 *out);

void node_import_init(graph::Node *node);
void node_import_delete(graph::Node *node);
// get_parameters over the tabs "Asset", "Animations", "Transform", "Playback", "Simulation",
// "Rendering", "Control", "Mask 1" to "Mask 4".
void node_import_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// Run-time outputs, appended after the others, each with a descriptor of its own. An empty
// name gives "Unnamed camera" (camera) or "(unnamed)" (bone, sub-mesh).
graph::Output_Pin *node_import_add_camera_pin(graph::Node *node, std::string_view name);
graph::Output_Pin *node_import_add_bone_pin(graph::Node *node, i64 bone_index, std::string_view name);
graph::Output_Pin *node_import_add_mesh_pin(graph::Node *node, i64 mesh_index, std::string_view name);
// Removes the output at `position` of bone_pins (mesh_pins) with its index and its links;
// false (nothing changed) for a position outside the list.
bool node_import_remove_bone_pin(graph::Node *node, usize position);
bool node_import_remove_mesh_pin(graph::Node *node, usize position);

// The metadata: per mask the sub-mesh and bone selections ("masks.<m>.meshes.<id>",
// "masks.<m>.bones.<id>", booleans, by identifier), the camera pins' labels
// ("camera_pins.<i>"), the bone and sub-mesh pins' labels and indices ("bone_pins.<i>.name",
// "bone_pins.<i>.index", "mesh_pins.<i>.…"), then "animation_index". Reading skips malformed
// entries one by one and recreates the pins: cameras in entry order, then bones, then
// sub-meshes, each in the order of their numbers.
void node_import_write_metadata(graph::Node *node, graph::Metadata_Handler *handler);
void node_import_read_metadata(graph::Node *node, graph::Metadata_Handler *handler);

}  // namespace nodes

NODES_STRUCT_NAME(Node_Import_Transform)
NODES_STRUCT_NAME(Node_Import)
