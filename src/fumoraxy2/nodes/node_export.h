// "Export: VDB" (sparse volume files of the simulation's grids) and "Export: Particles"
// (Alembic caches of the GPU particles), and the output names of every export node: a
// directory and a file-name template in which variables ("$(project)", "$(safenode)" ...) and
// runs of "#" (the frame number) stand for values known at export time.
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace alembic {
// The particle archive writer and the sample of one frame; the export pipeline opens, owns and
// closes them (the asset formats declare them).
struct Particles_Writer;
struct Particles_Sample;
}  // namespace alembic

namespace nodes {

// A record of the export pipeline held by an export node while its export runs (null
// otherwise); the pipeline creates and destroys it.
template <class T>
struct Export_Handle {
    T *ptr = nullptr;
};

// --- Export: VDB ---

// apply_imported_mesh_transform is no parameter; num_exported_frames and ready_for_export are
// the export's state.
#define NODES_NODE_EXPORT_VDB(X)                                     \
    X(bool, export_density)                                          \
    X(bool, export_temperature)                                      \
    X(bool, export_fuel)                                             \
    X(bool, export_flames)                                           \
    X(bool, export_velocity)                                         \
    X(std::string, density_name)                                     \
    X(std::string, temperature_name)                                 \
    X(std::string, fuel_name)                                        \
    X(std::string, flames_name)                                      \
    X(std::string, velocity_name)                                    \
    X(fs::VDB_Grid_Class, density_grid_class)                        \
    X(fs::VDB_Grid_Class, temperature_grid_class)                    \
    X(fs::VDB_Grid_Class, fuel_grid_class)                           \
    X(fs::VDB_Grid_Class, flames_grid_class)                         \
    X(fs::VDB_Grid_Class, velocity_grid_class)                       \
    X(bool, single_velocity_grid)                                    \
    X(bool, apply_imported_mesh_transform)                           \
    X(fs::CoordinateSystem, coordinate_system)                       \
    X(fs::Length_Units, length_units)                                \
    X(bool, remap_values)                                            \
    X(f64, threshold)                                                \
    X(graph::Min_Max_Float, density_range)                           \
    X(graph::Min_Max_Float, temperature_range)                       \
    X(graph::Min_Max_Float, fuel_range)                              \
    X(graph::Min_Max_Float, flames_range)                            \
    X(graph::Integer, first_frame)                                   \
    X(graph::Integer, num_frames)                                    \
    X(graph::Integer, stride_frames)                                 \
    X(graph::Integer, numbering_offset)                              \
    X(bool, absolute_frames)                                         \
    X(std::string, directory)                                        \
    X(std::string, filename)                                         \
    X(i64, num_exported_frames)                                      \
    X(bool, ready_for_export)
NODES_NODE_STRUCT(Node_Export_VDB, NODES_NODE_EXPORT_VDB)

// 31 parameters (all without overrides), singleton inputs "VDB" and "Transform", tabs
// "Export", "Controls", "Advanced"; an exporter.
extern Node_Info node_export_vdb_info;
inline constexpr usize NODE_EXPORT_VDB_PARAMETER_COUNT = 31;
void node_export_vdb_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Export: Particles ---

// writer and sample belong to the export in progress.
#define NODES_NODE_EXPORT_PARTICLES(X)                               \
    X(bool, export_colors)                                           \
    X(bool, export_densities)                                        \
    X(bool, export_ages)                                             \
    X(bool, export_sizes)                                            \
    X(fs::CoordinateSystem, coordinate_system)                       \
    X(bool, single_file)                                             \
    X(bool, absolute_frames)                                         \
    X(graph::Integer, first_frame)                                   \
    X(graph::Integer, num_frames)                                    \
    X(graph::Integer, stride_frames)                                 \
    X(graph::Integer, numbering_offset)                              \
    X(std::string, directory)                                        \
    X(std::string, filename)                                         \
    X(std::string, export_colors_custom_name)                        \
    X(std::string, export_densities_custom_name)                     \
    X(std::string, export_ages_custom_name)                          \
    X(std::string, export_sizes_custom_name)                         \
    X(Export_Handle<alembic::Particles_Writer>, writer)              \
    X(Export_Handle<alembic::Particles_Sample>, sample)              \
    X(i64, num_exported_frames)                                      \
    X(bool, ready_for_export)
NODES_NODE_STRUCT(Node_Export_Particles, NODES_NODE_EXPORT_PARTICLES)

// 17 parameters (all without overrides), singleton inputs "Particles" and "Transform", tabs
// "Export", "Controls"; an exporter.
extern Node_Info node_export_particles_info;
inline constexpr usize NODE_EXPORT_PARTICLES_PARAMETER_COUNT = 17;
// "Export" warns instead of offering the path and the button without a Simulation upstream.
void node_export_particles_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- output names ---

// Variable text, with its "$(" and ")", to replacement text. The caller's map holds the
// project-level and user variables; the procedures below add the node-level ones.
using Variables_Map = std::map<std::string, std::string, std::less<>>;

// One pass: each key of the map, in the map's order, replaces all its occurrences once.
std::string expand_variables(std::string_view text, const Variables_Map &variables);
// Passes while the previous one replaced something, at most eight.
std::string expand_variables_nested(std::string_view text, const Variables_Map &variables);
inline constexpr int MAX_VARIABLE_PASSES = 8;

// In the file's own name (after the last "/"; folders keep their "#"): replaces each maximal
// run of "#" by the frame with leading zeros to the run's length (a longer number is written
// whole); without any "#", inserts "_<frame>" (or "<frame>" after a "_") before the name's last
// ".".
std::string apply_frame_number(std::string_view path, i64 frame);
// The name of an output that is one file for all frames: each run of "#" in the file's own name
// goes with the one separator ("_", "-", "." or " ") before it, or after it when the run opens
// the name; a name left empty before its extension becomes "output". Folders are untouched.
std::string drop_frame_token(std::string_view path);

// The path of a Render node's output for one frame: the node's own variables ("$(name)",
// "$(safename)" of the destination name, "$(node)", "$(safenode)", "$(colrow)" in Flipbook
// mode, "$(camera)", "$(safecamera)" with a Camera upstream) then the caller's, by nested
// passes; the frame number (plus numbering_offset) in Sequence mode, the frame token dropped
// in Flipbook mode (one sheet for all frames). Without a destination name the node's variables
// are not applied.
std::string node_render_get_filename(graph::Node *node, std::optional<std::string_view> destination_name, i64 frame,
                                     const Variables_Map &variables);
// The caller's variables, then "$(node)" and "$(safenode)", one pass each; the frame number
// always (VDB) or for frames ≥ 0 (Particles; a negative frame names the single-file cache,
// whose frame token is dropped).
std::string node_export_vdb_get_filename(graph::Node *node, i64 frame, const Variables_Map &variables);
std::string node_export_particles_get_filename(graph::Node *node, i64 frame, const Variables_Map &variables);
// The paths above before their frame number goes in (the frame token still in the file's name):
// a numbered output's path for a frame is apply_frame_number(template, export_frame_number(frame,
// the node's numbering_offset)), a Render node's flipbook sheet drop_frame_token(template).
std::string node_render_get_path_template(graph::Node *node, std::optional<std::string_view> destination_name,
                                          const Variables_Map &variables);
std::string node_export_vdb_get_path_template(graph::Node *node, const Variables_Map &variables);
std::string node_export_particles_get_path_template(graph::Node *node, const Variables_Map &variables);
// The number a frame's file is named with: the frame plus the offset (rounded; none when it is no
// number, held to 10^15) for frames from 0, a negative frame as it is.
i64 export_frame_number(i64 frame, graph::Integer numbering_offset);
// Every number n for which apply_frame_number(path, n) is `candidate`, in increasing order (at
// most one per length of the number's text): how a name found on the disk is matched with the
// frame it holds, without making the name of every frame.
std::vector<i64> frame_numbers_in_path(std::string_view path, std::string_view candidate);

}  // namespace nodes

NODES_STRUCT_NAME(Node_Export_VDB)
NODES_STRUCT_NAME(Node_Export_Particles)
