// ui_parameters: the rows of the parameter panel that draw more than one parameter's value:
// voxel histograms and colour-ramp strips of the shading and VDB export nodes, the noise
// previews, the render node's capture mapping and flipbook grid, the output-path and export
// action rows of the three export nodes, and the colour-gradient node's file row.
//
// Files, in the order a panel reaches them:
//   ui_histogram.cpp               the shared bin counts (one counting pass per simulation
//                                  step) and each quantity's picture, zoom and axis labels;
//   ui_color_ramp.cpp              the colour-ramp strip, baked on the CPU when a value changed;
//   ui_parameters_render_node.cpp  the label cell of a tagged row, the noise previews, the
//                                  capture mapping table with its links, the flipbook grid;
//   ui_parameters_export.cpp       the "Directory", "Filename" and "EXR Type" rows, "Export Now"
//                                  and "Open Folder", the colour-gradient file row.
//
// The procedures are called by the panel's tag dispatcher with the node of the tag. No init or
// fini: GPU objects live in toolkit state objects whose finalizers free them when the toolkit
// context is destroyed. Main thread only, inside the UI frame, with the GL context current for
// the histograms, the ramps and the noise previews.
#pragma once

#include "color_gradient/color_gradient.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/simulator/simulator.h"
#include "kui/color_gradient/kui_color_gradient.h"
#include "kui/kui.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace main {

// The label cell in front of a tagged row: columns of 14, 184, 4 and 418 pixels on a new row,
// the label with a dashed leader in the 184-pixel cell; the 418-pixel column is the caller's
// next cell. With register_hover the label cell takes hover and clicks under the identity
// "#label", which becomes the context's last id.
void tag_label_row(kui::Context *ctx, std::string_view label, bool register_hover = true);

// --- ui_histogram.cpp ---

// Quantities of the histograms: the four channels of the simulation's voxels.
enum class Histogram_Kind : u8 { Density = 0, Temperature = 1, Fuel = 2, Flames = 3 };
inline constexpr usize HISTOGRAM_KIND_COUNT = 4;
inline constexpr i32 HISTOGRAM_IMAGE_WIDTH = 512;
inline constexpr i32 HISTOGRAM_IMAGE_HEIGHT = 128;
inline constexpr i32 HISTOGRAM_BINS = 100;  // per kind; the buffer holds four runs of them

// Shared by every histogram widget of one id scope (toolkit state, zeroed at creation).
struct Histogram_Context {
    u32 buffer;            // GL storage buffer of 400 u32 counters
    i64 computed_stamp;    // 1 + the simulator's step counter of the last count; 0: never counted
    f64 zoom[HISTOGRAM_KIND_COUNT][2];  // log10 of the horizontal and vertical magnification
};
// One kind's picture (toolkit state under the kind's id).
struct Histogram_Image {
    kui_renderer::Texture *texture;  // 512 × 128 RGBA8
    bool log_y;                      // set at creation
    bool initialized;                // log_y has been given its first value
};
static_assert(sizeof(Histogram_Context) == 80 && sizeof(Histogram_Image) == 16);

// What the histograms read besides the toolkit: the simulator whose `Advection` volume is
// counted, and the running export (nothing is counted or painted while it exports).
struct Histogram_Sources {
    fumoraxy_simulator::Context *simulator = nullptr;
    const Export_State *export_state = nullptr;
};

// Draws one quantity's histogram with [range[0], range[1]] highlighted, counting the bins first
// when the simulation advanced since the last count. A null simulator draws the last picture.
void ui_histogram(kui::Context *ctx, Histogram_Kind kind, const f64 range[2], const Histogram_Sources &sources);

// The shading node's tags "#smoke_histogram", "#temperature_histogram_for_smoke",
// "#temperature_histogram_for_flames", "#fuel_histogram" (every bin highlighted),
// "#color_ramp_output_smoke" and "#color_ramp_output_flames": the label row and the widget;
// false, drawing nothing, for any other tag.
bool ui_shading_node_tag(kui::Context *ctx, nodes::Node_Shading *node, std::string_view tag, const Histogram_Sources &sources);
// The VDB export node's "#density_histogram", "#temperature_histogram", "#fuel_histogram" and
// "#flames_histogram", each over the node's range of that quantity; false for any other tag.
bool ui_export_vdb_node_tag(kui::Context *ctx, nodes::Node_Export_VDB *node, std::string_view tag,
                            const Histogram_Sources &sources);

// Bin size of a kind at a horizontal zoom: base size / max(10^zoom_x, 0.001).
f64 histogram_bin_size(Histogram_Kind kind, f64 zoom_x);
// One tick of the horizontal axis: its offset from the picture's left edge, whether it is a
// major tick, and the major tick's label.
struct Histogram_Tick {
    i32 x = 0;
    bool major = false;
    std::string label;
};
// The ticks of a picture `width` pixels wide showing 100 bins of `bin_size`; tick_width is the
// scaled tick width (at least 1).
std::vector<Histogram_Tick> histogram_ticks(f64 bin_size, i32 width, i32 tick_width);
// The label of a tick value: "%.1fK" of value / 1000 from 1000, "%.0f" from 100, "%.1f" from 10,
// "%.2f" from 1, "%.3f" below.
std::string histogram_tick_label(f64 value);

// Finalizers of the two state objects.
void histogram_buffer_finalizer(kui::Context *ctx, void *state);
void histogram_texture_finalizer(kui::Context *ctx, void *state);

// --- ui_color_ramp.cpp ---

inline constexpr i32 COLOR_RAMP_WIDTH = 512;

// One strip's state (toolkit state under "##color_ramp_ctx" inside the strip's id).
struct Color_Ramp_State {
    kui_renderer::Texture *texture;
    f64 from[3];
    f64 to[3];
    f64 exponents[3];
};
static_assert(sizeof(Color_Ramp_State) == 80);

// The strip's pixels: for pixel i, x = i / 512, each channel t = x^exponent, value = t × to +
// (1 − t) × from, clamped to [0, 1] (NaN as 0), times 255 truncated; alpha 255.
kui_renderer::Image bake_color_ramp(const f64 from[3], const f64 to[3], const f64 exponents[3]);
// Draws the strip of a ramp in the next cell (doubled in height, the strip in its upper half);
// baked again only when a colour or exponent changed (a NaN counts as changed).
void init_color_ramp(kui::Context *ctx, std::string_view id, const f64 from[3], const f64 to[3],
                     const f64 exponents[3]);
void color_ramp_texture_finalizer(kui::Context *ctx, void *state);

// --- ui_parameters_render_node.cpp ---

// The seed hash of the noise previews: the seed as u64 (saturating; NaN as 0), its low 32 bits
// times 1622647863 modulo 2^32, shifted right by 16.
f64 noise_seed_hash(f64 seed);
// The ten preview values of a noise shape and of a noise force, in the previews' slot order.
std::array<f64, 10> noise_preview_uniforms(const nodes::Node_Shape_Noise &node);
std::array<f64, 10> noise_preview_uniforms(const nodes::Node_Force_Noise &node);
// "#noise_preview" and "#noise_force_preview": the label row and the 256 × 64 live preview.
// `ui_seconds`: the UI clock.
void ui_noise_preview(kui::Context *ctx, nodes::Node_Shape_Noise *node, fumoraxy_simulator::Context *simulator,
                      f64 ui_seconds);
void ui_noise_preview(kui::Context *ctx, nodes::Node_Force_Noise *node, fumoraxy_simulator::Context *simulator,
                      f64 ui_seconds);

// The ten preview values of modulation `index` (0 to 3) of a volume node: the seed hash,
// octaves, lacunarity, gain, 1, 0, speed, size, the index (which picks the modulation's curves
// in the curve texture) and 0.
std::array<f64, 10> modulation_noise_preview_uniforms(i64 index, const nodes::Node_Volume_Modulation &modulation);
// "#noise_preview_0" to "#noise_preview_3": the label row "Noise preview" and the 256 × 64 live
// preview of that modulation's noise. The four previews share the view's id "noise_viewer_0";
// the caller's id scope (one per layout entry) keeps them apart.
void modulation_noise_preview(kui::Context *ctx, i64 index, const nodes::Node_Volume_Modulation &modulation,
                              fumoraxy_simulator::Context *simulator, f64 ui_seconds);

// Capture types whose rows show the HDR toggle, and those that may show a background colour
// (while the blend mode is Straight_Alpha), as bit masks over the type's value.
inline constexpr u32 CAPTURE_TYPES_NOT_COLOR = 0x407ff00;
inline constexpr u32 CAPTURE_TYPES_NO_BACKGROUND = 0x607ff11;
bool capture_type_is_color(fumoraxy_simulator::Capture_Type type);
bool capture_type_offers_background(fumoraxy_simulator::Capture_Type type);
// Retypes a row: a destination name still equal to the old type's name takes the new type's
// name; links and channel count stay.
void node_render_set_source_capture_type(nodes::Node_Render_Row *row, fumoraxy_simulator::Capture_Type type);

// One connector line of the capture mapping, recorded in one frame and drawn in the next.
struct Capture_Link {
    i32 from_x = 0, from_y = 0;  // right middle of the source rectangle
    i32 to_x = 0, to_y = 0;      // left middle of the destination rectangle
    kui_renderer::Color color{};
};
// Appends the line from the right middle of `from` to the left middle of `to`; a colour of all
// zero bytes becomes the style's Text_Dim. Nothing without a list.
void add_link(kui::Context *ctx, std::vector<Capture_Link> *links, kui::Rect from, kui::Rect to,
              kui_renderer::Color color);

// The mapping's state between frames (toolkit state under "#export_image_state_object" in the
// node's id scope, zeroed at creation): the dragged channel and its side, and the links
// recorded in the last frame with the layout position they were recorded at (drawn in the next
// frame, moved by the layout's movement).
struct Capture_Mapping_State {
    nodes::Node_Render_Channel *drag_channel;
    bool drag_from_destination;
    std::vector<Capture_Link> *segments;  // made on first use, freed by the finalizer
    i32 origin[2];
};
void capture_mapping_finalizer(kui::Context *ctx, void *state);

// "#capture_types": the mapping table of a render node (rows, links, "Add Render Pass").
void ui_parameters_export_image_capture_types(kui::Context *ctx, nodes::Node_Render *node);

// The flipbook grid's box for a flipbook of width × height pixels: 300 pixels on the long side,
// the aspect clamped to [0.1, 10].
std::array<i32, 2> flipbook_grid_box(f64 width, f64 height);
// "#flipbook_col_row": the grid of frame cells; a click sets the frame count, the buttons beside
// and below add and remove columns and rows.
void flipbook_col_row_grid(kui::Context *ctx, nodes::Node_Render *node);

// --- ui_parameters_export.cpp ---

// The default file-name template of a render node of that file type and EXR type.
std::string_view render_default_filename(nodes::Exported_Image_File_Type file_type, nodes::EXR_Type exr_type);
// The default-template rule: a file name equal to the default of (before) becomes the default
// of (after); any other stays.
void apply_default_filename_rule(std::string *filename, nodes::Exported_Image_File_Type type_before,
                                 nodes::EXR_Type exr_before, nodes::Exported_Image_File_Type type_after,
                                 nodes::EXR_Type exr_after);
// The variables the path menus offer for a node; the "Directory" box takes the entries
// before the first frame-number preset.
struct Export_Templates {
    std::vector<kui::Text_Template> entries;
    usize directory_count = 0;
};
Export_Templates export_path_templates(const nodes::Node_Render *node, const Export_Name_Sources &sources);
Export_Templates export_path_templates(const nodes::Node_Export_VDB *node, const Export_Name_Sources &sources);
Export_Templates export_path_templates(const nodes::Node_Export_Particles *node, const Export_Name_Sources &sources);
// The example beside the file name: the last element of the node's output path for frame 1
// (a particle node with single_file: without a frame number); empty when the path names no
// mount.
std::string export_example_filename(nodes::Node_Render *node, const Export_Name_Sources &sources);
std::string export_example_filename(nodes::Node_Export_VDB *node, const Export_Name_Sources &sources);
std::string export_example_filename(nodes::Node_Export_Particles *node, const Export_Name_Sources &sources);

// "#filepath": the "Directory", "Filename" and (render node with EXR) "EXR Type" rows.
void ui_parameters_export_filepath(kui::Context *ctx, nodes::Node_Render *node);
void ui_parameters_export_filepath(kui::Context *ctx, nodes::Node_Export_VDB *node);
void ui_parameters_export_filepath(kui::Context *ctx, nodes::Node_Export_Particles *node);

// "Export Now" and "Open Folder" in the next cell; returns the interaction bits of "Export Now"
// (Clicked: start the export of this node). "Open Folder" opens the node's expanded output
// folder of frame 0.
u32 ui_parameters_export_now(kui::Context *ctx, nodes::Node_Render *node);
u32 ui_parameters_export_now(kui::Context *ctx, nodes::Node_Export_VDB *node);
u32 ui_parameters_export_now(kui::Context *ctx, nodes::Node_Export_Particles *node);
// "#export_now": the "Export to file" label row and the buttons; a press starts an export of
// this node alone with the overwrite check.
void ui_parameters_export_now_row(kui::Context *ctx, graph::Node *node, Export_State *state, f64 ui_seconds);

// Why a folder was not opened.
enum class Open_Folder_Error : u8 { None, Unresolved, Not_A_Directory, Spawn_Failed, COUNT };
inline constexpr std::string_view open_folder_error_messages[] = {
    "", "the path names no folder of the file system", "not a directory", "the file browser did not start"};
static_assert(std::size(open_folder_error_messages) == usize(Open_Folder_Error::COUNT));
// The native absolute folder of a path of the file system (empty: the current directory),
// cleaned; false when it lies on no native folder.
[[nodiscard]] bool resolve_native_folder(std::string_view path, std::string *native);
// Shows a folder in the file browser: the path resolved to a native folder, opened only when
// it is a directory, by the configured handler program (`app.file_browser`) given the folder as
// its one argument, started detached without a shell. Failures are logged and returned.
Open_Folder_Error open_in_file_browser(std::string_view path);

// The file requests of the colour-gradient editor, as the editor reports them.
using Gradient_Request = kui_color_gradient::Gradient_Request;
// Carries out a request through the file dialogs: each dialog starts in its kind's last
// directory ("exe://" when none) and updates it before the file is touched. Import replaces the
// gradient's colour space and keys (a failed read leaves it); Export_File writes the gradient
// text; Export_Image the 512 × 16 PNG through the assets' "PNG" writer. Failures are logged as
// warnings.
void perform_color_gradient_request(color_gradient::Color_Gradient *gradient, Gradient_Request request,
                                    kam::Context *assets);
// The gradient row of "#color_gradient" in the next cell: the gradient editor with its presets
// (label "color_gradient"), then the file request it made this frame carried out.
void ui_parameters_color_gradient_row(kui::Context *ctx, color_gradient::Color_Gradient *gradient,
                                      kam::Context *assets);

}  // namespace main
