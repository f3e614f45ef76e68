// The Volume Processing node type: its record and pins, its curves, its computed tabs and its
// layout by simulation mode and modulation source.
#include "fumoraxy2/nodes/nodes_internal.h"

#include "core/format.h"

namespace nodes {

namespace {

// Describes the volume node to the graph: which node types its pins accept, which curves a new
// node gets, and which tabs and parameter rows its panel shows for its current state. The record
// ties these together by pointing at the three procedures below. Init adds the curves in a fixed
// order and the row layout refers to them by position, so the two must change together. The tab
// procedure likewise emits names that the row procedure matches by text. Both layout procedures
// append to the caller's list without clearing it.
const graph::Type_Id volume_input_types[] = {graph::type_id<Node_Simulation>()};
const graph::Type_Id volume_output_types[] = {graph::type_id<Node_Scene>()};
const graph::Type_Id volume_vdb_types[] = {graph::type_id<Node_Export_VDB>()};

Pin_Info volume_inputs[] = {
    {.label = "Volume", .description = "Represents simulation data.", .singleton = true, .compatible_types = volume_input_types},
    {.label = "Mask Shapes",
     .description = "Represents the shapes used to mask the rendering volume.",
     .compatible_types = compatible_types_shape_source},
};

Pin_Info volume_outputs[] = {
    {.label = "Volume", .description = "Represents volume data.", .compatible_types = volume_output_types},
    {.label = "VDB", .description = "VDB data for `Export: VDB` export node", .compatible_types = volume_vdb_types},
};

// Shared by the tab list and the row lookup, so that title k stands for modulations[k] in both.
// The lookup compares text, which needs the four titles to stay distinct.
constexpr std::string_view modulation_tabs[VOLUME_MODULATION_COUNT] = {"Post Modulation 1", "Post Modulation 2",
                                                                       "Post Modulation 3", "Post Modulation 4"};

}  // namespace

Node_Info node_volume_info = {
    .base = {.label = "Volume Processing",
             .vtable = {.init = node_volume_init,
                        .get_parameters = node_volume_get_parameters,
                        .get_tabs = node_volume_get_tabs},
             .description = "This node represents a volume",
             .max_instances = 1},
    .parameters = node_volume_parameters,
    .input_pins = volume_inputs,
    .output_pins = volume_outputs,
};

void node_volume_init(graph::Node *node) {
    (void)graph::node_cast<Node_Volume>(node);
    // The order of creation matters: append_modulation refers to modulation k's curves as 3k, 3k +
    // 1 and 3k + 2. For k = 2 these are 6, 7 and 8; a curve added before or between them would
    // shift every later reference.
    for (usize k = 0; k < VOLUME_MODULATION_COUNT; k++) {
        (void)graph::add_curve(node, core::format("per_octave_curve_%d", k), "Per octave curve",
                               curve::Curve_Preset::Ramp_up);
        (void)graph::add_curve(node, core::format("remapping_curve_%d", k), "Remapping curve",
                               curve::Curve_Preset::Ramp_up);
        (void)graph::add_curve(node, core::format("masking_curve_%d", k), "Masking curve", curve::Curve_Preset::Ramp_up);
    }
}

void node_volume_get_tabs(graph::Node *node, std::vector<std::string> *res) {
    Node_Volume *v = graph::node_cast<Node_Volume>(node);
    res->emplace_back("Post Process");
    // n counts from 1, so n - 1 is the tab's own modulation and n - 2 the one before it. Testing n
    // == 1 first keeps the unsigned n - 2 from wrapping. With only modulations[2] active, the
    // modulation tabs are 1, 3 and 4: tab 2 is left out because modulations[0] and modulations[1]
    // are both off.
    for (usize n = 1; n <= VOLUME_MODULATION_COUNT; n++) {
        // The first tab always; an active modulation opens the next one and keeps its own.
        if (n == 1 || v->modulations[n - 2].active || v->modulations[n - 1].active)
            res->emplace_back(modulation_tabs[n - 1]);
    }
    res->emplace_back("Slicing Mask");
}

void append_modulation(const Node_Volume_Modulation &m, i64 k, std::vector<std::string> *res) {
    auto row = [&](std::string_view field) { res->push_back(core::format("modulations.%d.%s", k, field)); };
    auto curve = [&](i64 position) { res->push_back(core::format("#curve_data%d", position)); };
    row("active");
    // An inactive modulation keeps its switch row, so that the panel can still turn it on.
    if (!m.active) return;
    row("source_combustion");
    row("target_combustion");
    row("operator_combustion");
    if (m.source_combustion == fs::Modulation_Source_Elements_Combustion::Constant) row("constant_amplitude");
    // One set of noise rows serves both the source and the mask: either choice brings it in, and
    // choosing Noise for both still lists it once. The per-octave curve at 3k is shown just with
    // this group.
    if (m.source_combustion == fs::Modulation_Source_Elements_Combustion::Noise ||
        m.mask_source == fs::Masking_Source_Elements_Combustion::Noise) {
        for (std::string_view f : {"noise_seed", "noise_size", "noise_position", "noise_speed", "noise_octaves",
                                   "noise_lacunarity", "noise_gain"})
            row(f);
        res->push_back(core::format("#noise_preview_%d", k));
        curve(3 * k);
    }
    row("source_range");
    row("target_range");
    curve(3 * k + 1);
    row("mask_source");
    if (m.mask_source != fs::Masking_Source_Elements_Combustion::None) {
        row("mask_source_range");
        row("mask_target_range");
        curve(3 * k + 2);
    }
}

void node_volume_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Volume *v = graph::node_cast<Node_Volume>(node);
    if (tab == "Post Process") {
        // Without a Simulation node upstream the layout is that of combustion.
        Node_Simulation *sim = find_connected_node<Node_Simulation>(node, Direction::Inputs);
        // sim is also null when the Simulation node upstream is disabled, since the search ignores
        // such nodes; colored is then false.
        const bool colored = sim && sim->simulation_mode == fs::Simulation_Mode::Colored_Smoke;
        res->emplace_back("volume_post_process");
        switch (v->volume_post_process) {
        case fs::Volume_Post_Process_Type::Motion_Blur:
            res->emplace_back("motionblur_intensity");
            if (colored) append_all(res, {"smoke_mb_style", "colored_smoke_mb_style"});
            else append_all(res, {"smoke_mb_style", "temperature_mb_style", "fuel_mb_style", "flames_mb_style"});
            break;
        case fs::Volume_Post_Process_Type::Sharpen:
            res->emplace_back("sharpen_smoke_intensity");
            if (colored) res->emplace_back("sharpen_colored_smoke_intensity");
            else append_all(res, {"sharpen_temperature_intensity", "sharpen_flames_intensity", "sharpen_fuel_intensity"});
            break;
        case fs::Volume_Post_Process_Type::Dilate:
            res->emplace_back("dilate_smoke");
            if (colored) res->emplace_back("dilate_colored_smoke");
            else append_all(res, {"dilate_temperature", "dilate_flames", "dilate_fuel"});
            res->emplace_back("dilate_softness");
            break;
        // Other types add no settings, leaving the selector row alone.
        default: break;
        }
    } else if (tab == "Slicing Mask") {
        append_all(res, {"x_minus_border", "x_minus_width", "x_plus_border", "x_plus_width", "y_minus_border",
                         "y_minus_width", "y_plus_border", "y_plus_width", "z_minus_border", "z_minus_width",
                         "z_plus_border", "z_plus_width", "border_mask_ramp"});
    } else {
        // At most one title matches; an unknown tab name appends nothing.
        for (usize k = 0; k < VOLUME_MODULATION_COUNT; k++)
            if (tab == modulation_tabs[k]) append_modulation(v->modulations[k], static_cast<i64>(k), res);
    }
}

}  // namespace nodes
