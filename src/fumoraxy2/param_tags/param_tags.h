// param_tags: the rows that "#" entries of a node type's layout stand for. The parameter
// panels hand every such entry to `ui_parameters_param_tag` through their host record
// (custom_widget); it matches the generic prefixes first ("#warning ", "#label ",
// "#curve_data", "#subgraph_parameters", "#modulator_output", "#space", "#locked ", "#text ",
// "#attention ", "#info "), then the tags of the node's own type, and ends with a full-width
// row.
//
// Files, in the order a tag flows through them: param_tag.cpp (the dispatcher, its node-type
// table and the small row helpers), subgraph_rows.cpp (exposed-entry references),
// simulation_rows.cpp (voxel counts, the resolution hash, the projection presets, loop
// bounds), camera_rows.cpp (activation, the backplate), modulator_rows.cpp (envelope
// preview, MIDI learn, colour swatches), curve_rows.cpp (curve editors, pop-out windows,
// by-life value curves), import_rows.cpp (the Import node's file, animation, pins, masks and
// fitting tools; the vector-field file).
//
// No init or fini. UI thread only, inside the toolkit frame; the rows edit the nodes and the
// current project (project_commands' `current_project`) directly.
#pragma once

#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/ui_parameters/ui_parameters.h"
#include "graph/generic_nodes.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"
#include "kam/kam.h"
#include "kui/kui.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace main {

using core::f64;
using core::i32;
using core::usize;
using core::i64;
using core::u16;
using core::u32;
using core::u64;

// --- param_tag.cpp ---

struct Export_State;
// The program's running export, which the export rows start and the histograms wait for; set
// at start-up. Null: the export rows draw no action row.
extern Export_State *param_tag_export_state;

// Draws the row or rows of one tag for one node in the panel's current layout; always true
// (the signature of the host's custom_widget). A tag naming a parameter the node's type lacks
// draws nothing and is logged once per tag text.
bool ui_parameters_param_tag(kui::Context *ctx, parameter_editor::Parameters_Host *host, graph::Node *node,
                             const std::string *tag);

// The tagged row's label cell is ui_parameters' tag_label_row; these rows draw it without the
// label's hover. The same four columns on a new row with the first three cells taken and nothing drawn.
void tag_empty_label_row(kui::Context *ctx);
// When the tag begins with the prefix: an empty label row and the rest of the tag in the
// colour; true. Otherwise nothing and false.
bool tag_prefix_text_row(kui::Context *ctx, std::string_view prefix, std::string_view tag, kui::Color_Id color);
// A button outlined and filled in the attention colour, pulsing at the UI clock; its bits.
u32 pulsing_button(kui::Context *ctx, std::string_view label, std::string_view icon);
// The pulse of pulsing_button at UI time t: between 0.1 and 0.6.
f64 pulse_strength(f64 t);
// Seconds on the simulation's frame clock (timestep frames per second, 60 without a node),
// rounded half away from zero.
f64 simulation_seconds_to_frame(const nodes::Node_Simulation *simulation, f64 seconds);
// When the tag begins with the prefix: the named parameter's row, then the icon right of it
// with the annotation as tooltip; true. The rest is "name annotation", split at the first
// blank. A name the node's type lacks draws nothing (logged once) and still claims the tag.
bool annotated_param_row(kui::Context *ctx, std::string_view prefix, std::string_view icon,
                         parameter_editor::Parameters_Host *host, graph::Node *node, std::string_view tag);
// A text centred in Text_Dim over the next cell, widened by 2 Spacing_X on either side.
void component_letter_label(kui::Context *ctx, std::string_view text);
// The parameter index of a name of the node's type; none (logged once per name and type)
// when the type has no such parameter.
std::optional<i64> tag_parameter_index(graph::Node *node, std::string_view name);

// --- subgraph_rows.cpp ---

inline constexpr std::string_view SUBGRAPH_PARAM_TAG_REF_PREFIX = "#:SUBGRAPH_PARAM_TAG_REF:";
// The exposed-entry number of "#:SUBGRAPH_PARAM_TAG_REF:<n>" truncated to 16 bits; none for
// any other text or a number the integer parser refuses.
std::optional<u16> parse_subgraph_param_tag_ref(std::string_view name);
// "#subgraph_parameters": every exposed entry of the subgraph node in list order (a parameter's
// row, or the exposed tag through the host's custom widget), drag handles while the host shows
// them, and at most one entry unexposed per frame (the last one asked for).
void subgraph_parameters_list(kui::Context *ctx, parameter_editor::Parameters_Host *host, graph::Node *node);

// --- simulation_rows.cpp ---

// One row per Projection_Quality value, in value order.
extern const nodes::Projection_Controls projection_quality_presets[4];
// The Upscaler_Setting's factor: 1 to 4; 0 for a value outside the enumeration.
f64 upscaling_factor(fumoraxy_simulator::Upscaler_Setting upscaling);
// "128 x 64 x 32 = 262144 (0.26 million) voxels": each count rounded up to a multiple of 32
// (at least 32), the factor's cube in the total.
std::string voxel_count_text(std::array<f64, 3> counts, fumoraxy_simulator::Upscaler_Setting upscaling);
// The label row and voxel_count_text in Text_Dim.
void voxel_count_row(kui::Context *ctx, std::string_view label, std::array<f64, 3> counts,
                     fumoraxy_simulator::Upscaler_Setting upscaling);
// FNV-1a 64 over the raw bytes of the named parameters' fields (through subgraph exposure);
// the offset basis for an empty list. A name the type lacks adds nothing (logged once).
u64 hash_parameter_values(graph::Node *node, std::span<const std::string_view> names);
// The preset the controls equal byte for byte (first match in value order); -1: "Custom".
i64 find_projection_preset(const nodes::Projection_Controls &controls);
// The preset dropdown under "#projection_quality_preset": the current preset's label or
// "Custom". Returns the chosen index; *flags bit 0: chosen this frame, bit 1: a different one.
i64 dropdown_preset(kui::Context *ctx, const nodes::Projection_Controls &value, u32 *flags);
// The "#loop_bounds" rule: the bounds derived from the loop region (seconds), and the region
// an edit of the bounds writes back.
std::array<f64, 2> loop_bounds_of_region(const nodes::Node_Simulation *simulation, std::array<f64, 2> region);
std::array<f64, 2> loop_region_of_bounds(const nodes::Node_Simulation *simulation, std::array<f64, 2> bounds);
// "61 Frames total", "1 Frame total".
std::string loop_frames_text(std::array<f64, 2> bounds);
// The Simulation group of the dispatcher; true when the tag was its own.
bool simulation_tag(kui::Context *ctx, parameter_editor::Parameters_Host *host, graph::Node *node,
                    std::string_view tag);

// --- camera_rows.cpp ---

// A file made the camera's backplate: its name, its folder as the last backplate directory,
// first frame 0, shown, and the simulator's image loaded again.
void load_camera_node_backplate(nodes::Node_Camera *camera, std::string_view path);
// The width and height of the first layer of an image file, read through the asset package
// (waiting for it); none for a file that is not a readable image.
std::optional<std::array<f64, 2>> read_image_size(kam::Context *assets, std::string_view path);
// The Camera group of the dispatcher; true when the tag was its own.
bool camera_tag(kui::Context *ctx, graph::Node *node, std::string_view tag);

// --- modulator_rows.cpp ---

// The envelope of "#envelope_preview": 512 samples of 2 v - 1 over `total` seconds.
struct Envelope_Samples {
    std::array<f64, 512> values{};
    f64 total = 0;  // seconds: attack + decay + 0.5 s hold + release, at least 3
};
Envelope_Samples sample_envelope(const graph::Node_Adsr &adsr);
// Seconds into the graph where the node's state stands; none in state None.
std::optional<f64> envelope_marker_position(const graph::Node_Adsr &adsr);
// The modulator and colour groups of the dispatcher; true when the tag was theirs.
bool adsr_tag(kui::Context *ctx, graph::Node *node, std::string_view tag);
bool midi_tag(kui::Context *ctx, parameter_editor::Parameters_Host *host, graph::Node *node, std::string_view tag);
bool color_selector_tag(kui::Context *ctx, graph::Node *node, std::string_view tag);
void color_gradient_tag(kui::Context *ctx, graph::Node *node, std::string_view tag);

// --- modulator_output_rows.cpp ---

// The modulator's three components at time + 3 i / 48 (i / 48 in 32-bit float), i = 0..47;
// zeros for a node that is no modulator.
std::array<std::array<f64, 48>, 3> sample_modulator_output(graph::Node *node, f64 time);
// How many components the parameters linked to the first output take (1 to 4; 3 when a link
// ends at a pin that drives no parameter; 0 without links).
i64 modulator_component_count(graph::Node *node);
// Same node by parameter index, else by the node's y position, then by node id.
void sort_modulated_parameters(std::vector<graph::Parameter_Ref> *list);
// The values a normalised modulation range (m0, m1) sweeps within the parameter's bounds and
// exponent (0 read as 1), and back; a range across zero maps zero's place to 0.
std::array<f64, 2> modulation_range_to_values(graph::Bounds bounds, f64 exponent, std::array<f64, 2> m);
std::array<f64, 2> modulation_values_to_range(graph::Bounds bounds, f64 exponent, std::array<f64, 2> d);
// "#modulator_output": the "Signal" graphs and the driven parameters with their ranges.
void modulator_output_panel(kui::Context *ctx, parameter_editor::Parameters_Host *host, graph::Node *node);

// --- curve_rows.cpp ---

// The node-type colour of the host's style table; the text colour without one.
kui::Color node_type_color(const kui::Context *ctx, const parameter_editor::Parameters_Host *host, const graph::Node *node);
// The pop-out editor of a curve (window label "<curve label>##curve_editor_window"), drawn
// while its window is open: 800 x 400 at scale 1, editor with pan and zoom, rulers, presets.
void curve_editor_window(kui::Context *ctx, std::string_view window_label, curve::Key_Array *keys, u32 colour);
// The index of the node's curve that "#curve_data<i>" names ("%v" of the index, so a leading
// zero names none); none for any other tag or an index the node lacks.
std::optional<usize> curve_data_index(const graph::Node *node, std::string_view tag);
// The row of that curve: label, editor, rulers, pop-out button and window, preset row.
void curve_data_row(kui::Context *ctx, parameter_editor::Parameters_Host *host, graph::Node *node, std::string_view tag);
// The oscillator's custom waveform in the same row, 20 pixels taller.
void custom_waveform_row(kui::Context *ctx, graph::Node_Oscillator *oscillator);
// The particle shape's five by-life value curves; true when the tag was one of them.
bool by_life_curve_tag(kui::Context *ctx, nodes::Node_Shape_Particles *particles, std::string_view tag);

// --- import_rows.cpp ---

// A listed mesh or bone: its name, " (skinned)" after a skinned mesh's; "(unnamed)" without one.
std::string model_part_label(std::string_view name, bool skinned);
// The checklist of one of the four masks of the node's model (bones or meshes by the mask's
// mode); afterwards every listed part has an entry in the mask's map. Nothing without an asset.
void model_mask(kui::Context *ctx, nodes::Node_Import *node, usize mask);
// The placement that scales the model uniformly into the domain (sizes and zero position in
// world units) and moves its centre as close to the zero position as the domain allows; pivot
// and rotation kept. None when the bounds have no extent or are not numbers.
std::optional<nodes::Node_Import_Transform> scale_and_center_to_fit(const nodes::Node_Import_Transform &xform,
                                                                   const fumoraxy_simulator::AABB &bounds,
                                                                   std::array<core::f32, 3> domain,
                                                                   std::array<core::f32, 3> zero);
// The placement with the pivot at the bounds' centre and the model where it was.
nodes::Node_Import_Transform auto_pivot(const nodes::Node_Import_Transform &xform, const fumoraxy_simulator::AABB &bounds);
// The two tools on the node's uploaded model; nothing without one.
void import_node_scale_and_center_to_fit(nodes::Node_Import *node);
void import_node_auto_pivot(nodes::Node_Import *node);
// The largest length of a vector over its four components; 0 for none.
f64 vector_field_max_magnitude(std::span<const nodes::F32x4> vectors);
// Reads an FGA file into the node (waiting for it): counts, bounds, vectors, their hash and
// largest magnitude. A file that cannot be read empties the file name and the vectors, sets the
// counts to 1 and the bounds to 0, and is logged; false then.
bool load_vector_field_file(kam::Context *assets, nodes::Node_Force_Vector_Field *vf, std::string_view path);
// The Import and vector-field groups of the dispatcher; true when the tag was theirs.
bool import_tag(kui::Context *ctx, graph::Node *node, std::string_view tag);
bool vector_field_tag(kui::Context *ctx, graph::Node *node, std::string_view tag);

}  // namespace main
