// The Export: VDB and Export: Particles node types (records, pins, descriptors, layouts) and
// the output names of the three export node types.
#include "fumoraxy2/nodes/nodes_internal.h"

#include "core/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace nodes {

namespace {

// Supplies the static descriptions of the two export node types and turns node settings into
// output file names. The get_parameters functions pick, tab by tab, which field names are listed,
// partly from the node's current values. A file name is made in a fixed order: directory, name and
// extension are joined, variables are expanded, and only then are the runs of "#" replaced by a
// frame number or dropped. The render node expands its own variables before the caller's, while
// the export nodes do it the other way round. frame_numbers_in_path goes backwards, from a
// finished name to its number, and relies on apply_frame_number to confirm each guess.
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;

// Each of these three lists holds a single type id, so every pin below accepts exactly one node
// type. They have to stay above the pin tables that name them.
const graph::Type_Id export_simulation_types[] = {graph::type_id<Node_Simulation>()};
const graph::Type_Id export_volume_types[] = {graph::type_id<Node_Volume>()};
const graph::Type_Id export_import_types[] = {graph::type_id<Node_Import>()};

// The first pin takes a simulation node, the same type that node_export_particles_get_parameters
// looks for among the inputs before it offers the export entries. If the accepted type changes
// here, that lookup has to change too.
Pin_Info export_particles_inputs[] = {
    {.label = "Particles", .description = "Emitted Particles", .singleton = true, .compatible_types = export_simulation_types},
    {.label = "Transform",
     .description = "The transform of an Import node can be used to align particles to the geometry. This works by "
                    "transforming particles using the inverse transform of the Import node.",
     .singleton = true,
     .compatible_types = export_import_types},
};

// Same layout as the particles pins, but the data pin takes a volume node instead of a simulation
// node.
Pin_Info export_vdb_inputs[] = {
    {.label = "VDB", .description = "Represents VDB data.", .singleton = true, .compatible_types = export_volume_types},
    {.label = "Transform",
     .description = "The transform of an Import node can be used to align the VDB grids to the geometry. This works by "
                    "using the inverse transform of the Import node as the transform of the VDB grids.",
     .singleton = true,
     .compatible_types = export_import_types},
};

// These strings are compared letter for letter in node_export_particles_get_parameters. A tab
// renamed here but not there would come up with no entries, since an unknown tab adds nothing.
constexpr std::string_view export_particles_tabs[] = {"Export", "Controls"};
// The same match by spelling applies to node_export_vdb_get_parameters. The extra "Advanced" tab
// holds the value remapping settings.
constexpr std::string_view export_vdb_tabs[] = {"Export", "Controls", "Advanced"};

}  // namespace

// The frame rows that both export node types carry alike.
#define NODES_EXPORT_FRAME_ROWS(T) \
    {.field = GRAPH_FIELD(T, first_frame), \
     .label = "First frame", \
     .description = "First frame that will be exported.", \
     .no_overrides = true, \
     .bounds = {0, 1000}, \
     .bounds_kind = Hard_Min, \
     .default_value = graph::Integer{0.0}}, \
    {.field = GRAPH_FIELD(T, num_frames), \
     .label = "Num frames", \
     .description = "Total number of frames that will be exported.", \
     .no_overrides = true, \
     .bounds = {0, 1000}, \
     .bounds_kind = Hard_Min, \
     .default_value = graph::Integer{64.0}}, \
    {.field = GRAPH_FIELD(T, stride_frames), \
     .label = "Frame stride", \
     .description = "Number of frames between exported frames. A value of 1 means that all consecutives frames will be exported, a value of 2 means that every other frame is exported.", \
     .no_overrides = true, \
     .bounds = {1, 32}, \
     .bounds_kind = Hard_Min, \
     .default_value = graph::Integer{1.0}}, \
    {.field = GRAPH_FIELD(T, numbering_offset), \
     .label = "Numbering offset", \
     .description = "Offset applied to the frame numbers used in the resultant filenames. Eg. if this parameter is set to 10000 the first file in the sequence will use the number 10000.", \
     .no_overrides = true, \
     .bounds = {0, 10000}, \
     .bounds_kind = Hard_Min, \
     .default_value = graph::Integer{0.0}},

// In index order (the index is the row's position, not the field's).
graph::Parameter_Info node_export_particles_parameters[NODE_EXPORT_PARTICLES_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Export_Particles, export_densities),
     .label = "Export densities",
     .description = "If checked, the particle densities will be exported.",
     .no_overrides = true,
     .default_value = false},
    // 1
    {.field = GRAPH_FIELD(Node_Export_Particles, export_colors),
     .label = "Export colors",
     .description = "If checked, the particle colors will be exported.",
     .no_overrides = true,
     .default_value = false},
    // 2
    {.field = GRAPH_FIELD(Node_Export_Particles, export_ages),
     .label = "Export lifetimes",
     .description = "If checked, the particle lifetimes will be exported.",
     .no_overrides = true,
     .default_value = false},
    // 3
    {.field = GRAPH_FIELD(Node_Export_Particles, export_sizes),
     .label = "Export sizes",
     .description = "If checked, the particle display sizes will be exported.",
     .no_overrides = true,
     .default_value = false},
    // 4
    {.field = GRAPH_FIELD(Node_Export_Particles, coordinate_system),
     .label = "Coordinate system",
     .description = "Coordinate system used in the exported file.",
     .no_overrides = true,
     .default_value = fs::CoordinateSystem::Z_Up_Right_Handed},
    // 5
    {.field = GRAPH_FIELD(Node_Export_Particles, single_file),
     .label = "Single file",
     .description = "If checked, a single file will be exported instead of a sequence of files.",
     .no_overrides = true,
     .default_value = false},
    // 6 to 9
    NODES_EXPORT_FRAME_ROWS(Node_Export_Particles)
    // 10
    {.field = GRAPH_FIELD(Node_Export_Particles, absolute_frames),
     .label = "Use absolute frames",
     .description = "If checked, it uses time step instead of incrementing from 0.",
     .no_overrides = true,
     .default_value = false},
    // 11
    {.field = GRAPH_FIELD(Node_Export_Particles, filename),
     .label = "Filename",
     .description = "Filename portion of the output filepath.",
     .no_overrides = true,
     .default_value = "$(project)"},
    // 12
    {.field = GRAPH_FIELD(Node_Export_Particles, directory),
     .label = "Directory",
     .description = "Directory portion of the output filepath.",
     .no_overrides = true,
     .default_value = ""},
    // 13
    {.field = GRAPH_FIELD(Node_Export_Particles, export_densities_custom_name),
     .label = "Custom densities name",
     .description = "Custom densities attribute/property name (default is \"density\")",
     .no_overrides = true,
     .default_value = "density"},
    // 14
    {.field = GRAPH_FIELD(Node_Export_Particles, export_colors_custom_name),
     .label = "Custom colors name",
     .description = "Custom color attribute/property name (default is \"texture\")",
     .no_overrides = true,
     .default_value = "texture"},
    // 15
    {.field = GRAPH_FIELD(Node_Export_Particles, export_ages_custom_name),
     .label = "Custom lifetimes name",
     .description = "Custom lifetimes attribute/property name (default is \"age\")",
     .no_overrides = true,
     .default_value = "age"},
    // 16
    {.field = GRAPH_FIELD(Node_Export_Particles, export_sizes_custom_name),
     .label = "Custom sizes name",
     .description = "Custom sizes attribute/property name (default is \"size\")",
     .no_overrides = true,
     .default_value = "size"},
};

// The shared macro stands for four rows, 24 to 27, and already ends in a comma, which is why none
// follows the call. A row added to the macro would shift the later indices of both export tables.
// Field names matter beyond this table, because node_export_vdb_get_parameters lists them as
// strings. The filename and directory rows are the two that no tab lists by name; the Export tab
// has "#filepath" instead.
graph::Parameter_Info node_export_vdb_parameters[NODE_EXPORT_VDB_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Export_VDB, export_density),
     .label = "Export density",
     .description = "If checked, the smoke density will be exported.",
     .no_overrides = true,
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Export_VDB, export_temperature),
     .label = "Export temperature",
     .description = "If checked, the temperature will be exported.",
     .no_overrides = true,
     .default_value = false},
    // 2
    {.field = GRAPH_FIELD(Node_Export_VDB, export_fuel),
     .label = "Export fuel",
     .description = "If checked, the fuel density will be exported.",
     .no_overrides = true,
     .default_value = false},
    // 3
    {.field = GRAPH_FIELD(Node_Export_VDB, export_flames),
     .label = "Export flames",
     .description = "If checked, the flames density will be exported.",
     .no_overrides = true,
     .default_value = true},
    // 4
    {.field = GRAPH_FIELD(Node_Export_VDB, export_velocity),
     .label = "Export velocity",
     .description = "If checked, the velocities will be exported.",
     .no_overrides = true,
     .default_value = false},
    // 5
    {.field = GRAPH_FIELD(Node_Export_VDB, density_name),
     .label = "Density name",
     .description = "The name of the density grid in the VDB file.",
     .no_overrides = true,
     .default_value = "density"},
    // 6
    {.field = GRAPH_FIELD(Node_Export_VDB, temperature_name),
     .label = "Temperature name",
     .description = "The name of the temperature grid in the VDB file.",
     .no_overrides = true,
     .default_value = "temperature"},
    // 7
    {.field = GRAPH_FIELD(Node_Export_VDB, fuel_name),
     .label = "Fuel name",
     .description = "The name of the fuel grid in the VDB file.",
     .no_overrides = true,
     .default_value = "fuel"},
    // 8
    {.field = GRAPH_FIELD(Node_Export_VDB, flames_name),
     .label = "Flames name",
     .description = "The name of the flames grid in the VDB file.",
     .no_overrides = true,
     .default_value = "flames"},
    // 9
    {.field = GRAPH_FIELD(Node_Export_VDB, velocity_name),
     .label = "Velocity name",
     .description = "The name of the velocity grid in the VDB file.",
     .no_overrides = true,
     .default_value = "velocity"},
    // 10
    {.field = GRAPH_FIELD(Node_Export_VDB, density_grid_class),
     .label = "Density grid class",
     .description = "Grid class to use for VDB grid",
     .no_overrides = true,
     .default_value = fs::VDB_Grid_Class::Unknown},
    // 11
    {.field = GRAPH_FIELD(Node_Export_VDB, temperature_grid_class),
     .label = "Temperature grid class",
     .description = "Grid class to use for the temperature VDB grid",
     .no_overrides = true,
     .default_value = fs::VDB_Grid_Class::Unknown},
    // 12
    {.field = GRAPH_FIELD(Node_Export_VDB, fuel_grid_class),
     .label = "Fuel grid class",
     .description = "Grid class to use for the fuel VDB grid",
     .no_overrides = true,
     .default_value = fs::VDB_Grid_Class::Unknown},
    // 13
    {.field = GRAPH_FIELD(Node_Export_VDB, flames_grid_class),
     .label = "Flames grid class",
     .description = "Grid class to use for the flames VDB grid",
     .no_overrides = true,
     .default_value = fs::VDB_Grid_Class::Unknown},
    // 14
    {.field = GRAPH_FIELD(Node_Export_VDB, velocity_grid_class),
     .label = "Velocity grid class",
     .description = "Grid class to use for the velocity VDB grids",
     .no_overrides = true,
     .default_value = fs::VDB_Grid_Class::Unknown},
    // 15
    {.field = GRAPH_FIELD(Node_Export_VDB, single_velocity_grid),
     .label = "Single velocity grid",
     .description = "If checked, only one vector grid will be used for velocity. Otherwise, three scalar grids will be used, one for each component.",
     .no_overrides = true,
     .default_value = false},
    // 16
    {.field = GRAPH_FIELD(Node_Export_VDB, coordinate_system),
     .label = "Coordinate system",
     .description = "Coordinate system used in the file.",
     .no_overrides = true,
     .default_value = fs::CoordinateSystem::Z_Up_Right_Handed},
    // 17
    {.field = GRAPH_FIELD(Node_Export_VDB, length_units),
     .label = "Length unit",
     .description = "Length units of the exported file. Defaults to meters.",
     .no_overrides = true,
     .default_value = fs::Length_Units::Meters},
    // 18
    {.field = GRAPH_FIELD(Node_Export_VDB, remap_values),
     .label = "Remap values",
     .description = "If checked, values in the specified min/max ranges will be remaped to the range [0, 1].",
     .no_overrides = true,
     .default_value = false},
    // 19
    {.field = GRAPH_FIELD(Node_Export_VDB, threshold),
     .label = "Threshold",
     .description = "Minimum density value for a cell to be exported, any cell containing less than that threshold will not be exported.",
     .no_overrides = true,
     .bounds = {0, 1},
     .bounds_kind = Hard_Min,
     .default_value = 0.002},
    // 20
    {.field = GRAPH_FIELD(Node_Export_VDB, density_range),
     .label = "Density Range",
     .no_overrides = true,
     .bounds = {0, 1},
     .default_value = graph::Min_Max_Float{0.002, 1.0}},
    // 21
    {.field = GRAPH_FIELD(Node_Export_VDB, temperature_range),
     .label = "Temperature Range",
     .no_overrides = true,
     .bounds = {0, 10000},
     .default_value = graph::Min_Max_Float{0.002, 5000.0}},
    // 22
    {.field = GRAPH_FIELD(Node_Export_VDB, fuel_range),
     .label = "Fuel Range",
     .no_overrides = true,
     .bounds = {0, 1},
     .default_value = graph::Min_Max_Float{0.002, 1.0}},
    // 23
    {.field = GRAPH_FIELD(Node_Export_VDB, flames_range),
     .label = "Flames Range",
     .no_overrides = true,
     .bounds = {0, 1},
     .default_value = graph::Min_Max_Float{0.002, 1.0}},
    // 24 to 27
    NODES_EXPORT_FRAME_ROWS(Node_Export_VDB)
    // 28
    {.field = GRAPH_FIELD(Node_Export_VDB, absolute_frames),
     .label = "Absolute frames",
     .description = "If checked, the absolute timeline frame number is used instead of starting at 0 and incrementing.",
     .no_overrides = true,
     .default_value = false},
    // 29
    {.field = GRAPH_FIELD(Node_Export_VDB, filename),
     .label = "Filename",
     .description = "Filename portion of the output filepath.",
     .no_overrides = true,
     .default_value = "$(project)"},
    // 30
    {.field = GRAPH_FIELD(Node_Export_VDB, directory),
     .label = "Directory",
     .description = "Directory portion of the output filepath.",
     .no_overrides = true,
     .default_value = ""},
};

// Binds the particles table, pins, tab names and tab function into one type description. The four
// belong together: the field rows are taken from Node_Export_Particles, and the tab function casts
// the node to that same record.
Node_Info node_export_particles_info = {
    .base = {.label = "Export: Particles",
             .vtable = {.get_parameters = node_export_particles_get_parameters},
             .description = "This node represents the ability to export particles to .abc Alembic files.",
             .tabs = export_particles_tabs,
             .exporter = true},
    .parameters = node_export_particles_parameters,
    .input_pins = export_particles_inputs,
};

// The VDB counterpart. Its parts must likewise all be the VDB ones, as the rows describe fields of
// Node_Export_VDB and would not fit another record.
Node_Info node_export_vdb_info = {
    .base = {.label = "Export: VDB",
             .vtable = {.get_parameters = node_export_vdb_get_parameters},
             .description = "This node represents the ability to export VDB files to other packages.",
             .tabs = export_vdb_tabs,
             .exporter = true},
    .parameters = node_export_vdb_parameters,
    .input_pins = export_vdb_inputs,
};

// Appends the entries of one tab to res in display order and does not clear what res already
// holds. Plain names are fields of the parameter table, while names that start with "#" have no
// row there. An unknown tab leaves res as it was.
void node_export_vdb_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    // The result is used without a null check, so the node passed in has to be a VDB export node.
    Node_Export_VDB *v = graph::node_cast<Node_Export_VDB>(node);
    if (tab == "Export") {
        // The order of the names is the order of the entries, so the path and the export action
        // come ahead of the frame range.
        append_all(res, {"#filepath", "#export_now", "#space", "first_frame", "num_frames", "stride_frames",
                         "numbering_offset", "absolute_frames"});
    } else if (tab == "Controls") {
        // The grid names and grid classes are listed whether or not their grid is switched on,
        // unlike the particles node, which lists a custom name only for an enabled attribute.
        append_all(res, {"export_density", "export_temperature", "export_fuel", "export_flames", "export_velocity",
                         "density_name", "temperature_name", "fuel_name", "flames_name", "velocity_name",
                         "density_grid_class", "temperature_grid_class", "fuel_grid_class", "flames_grid_class",
                         "velocity_grid_class", "single_velocity_grid", "coordinate_system", "length_units"});
    } else if (tab == "Advanced") {
        // Listed first and in both states, so the switch stays reachable after it has been turned
        // on or off.
        res->emplace_back("remap_values");
        // The ranges and the threshold exclude each other. With remapping on, the tab has nine
        // entries: the switch and four pairs of histogram and range. With it off, there are two:
        // the switch and the threshold.
        if (v->remap_values)
            append_all(res, {"#density_histogram", "density_range", "#temperature_histogram", "temperature_range",
                             "#fuel_histogram", "fuel_range", "#flames_histogram", "flames_range"});
        else res->emplace_back("threshold");
    }
}

// Works like the VDB version, appending to res by tab, but its content also depends on what is
// connected to the node and not just on the node's own fields.
void node_export_particles_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Export_Particles *p = graph::node_cast<Node_Export_Particles>(node);
    if (tab == "Export") {
        // Without a simulation on the inputs there is nothing to export, so a warning entry takes
        // the place of the path and the export action.
        if (find_connected_node(node, Direction::Inputs, graph::type_id<Node_Simulation>()))
            append_all(res, {"#filepath", "#export_now"});
        else res->emplace_back("#warning No simulation node attached");
        // Added with or without a simulation, so the frame range can be set up before anything is
        // connected.
        append_all(res, {"#space", "single_file", "absolute_frames", "first_frame", "num_frames", "stride_frames",
                         "numbering_offset"});
    } else if (tab == "Controls") {
        // Pairs each switch's current value with its field name. The table is built anew on each
        // call because the values come from the node. Its order, colors before densities, is the
        // order of the entries and differs from the order of the parameter rows.
        const std::pair<bool, std::string_view> optional[] = {
            {p->export_colors, "export_colors"},
            {p->export_densities, "export_densities"},
            {p->export_ages, "export_ages"},
            {p->export_sizes, "export_sizes"},
        };
        // With only colors switched on, the result is export_colors, export_colors_custom_name,
        // export_densities, export_ages, export_sizes and then coordinate_system.
        for (const auto &[on, name] : optional) {
            res->emplace_back(name);
            // The name is put together from the switch's field name, so each custom name field
            // must be called exactly that plus "_custom_name". Renaming one of the two fields
            // alone would list a name that has no row.
            if (on) res->push_back(std::string(name) + "_custom_name");
        }
        // Kept outside the loop, as it applies whichever attributes are enabled.
        res->emplace_back("coordinate_system");
    }
}

// --- output names ---

namespace {

// Replaces every occurrence of key; whether anything was replaced.
bool replace_all(std::string *text, std::string_view key, std::string_view value) {
    // An empty key is found at every position, so the loop below would go on without end.
    if (key.empty()) return false;
    bool replaced = false;
    // The search resumes behind the inserted value, so a value that contains its own key is not
    // expanded again here. With key "$(a)" and value "x$(a)", the text "$(a)" becomes "x$(a)"
    // after one replacement and the loop ends.
    for (usize at = text->find(key); at != std::string::npos; at = text->find(key, at + value.size())) {
        text->replace(at, key.size(), value);
        replaced = true;
    }
    // Reports that a key was found, not that the text differs: a value equal to its key also gives
    // true. expand_variables_nested needs its pass limit for that reason.
    return replaced;
}

// Runs each variable over the whole text once, in the map's own order. A value put in by one key
// can be expanded by a key that comes later in the same pass, but not by one that came earlier.
bool expand_pass(std::string *text, const Variables_Map &variables) {
    bool replaced = false;
    // The call stands on the left of "||" on purpose. The other way round, the first successful
    // replacement would stop all later keys from being tried.
    for (const auto &[key, value] : variables) replaced = replace_all(text, key, value) || replaced;
    return replaced;
}


// "$(node)" and "$(safenode)".
void add_node_variables(const graph::Node *node, Variables_Map *map) {
    // Both variables come from the same label, once as it is and once passed through
    // graph::safe_name. Entries of the same name already in the map are overwritten.
    const std::string_view label = display_label(node);
    (*map)["$(node)"] = std::string(label);
    (*map)["$(safenode)"] = graph::safe_name(label);
}

// Gives the number that appears in a file name. The offset is stored as a floating-point value, so
// it is rounded to a whole number first: frame 5 with offset 10000 gives 10005.
i64 offset_frame(i64 frame, graph::Integer numbering_offset) {
    // An offset that is no number counts as none; one beyond any frame number is held to
    // 10^15, so that the sum stays a 64-bit number.
    const f64 offset = std::isnan(numbering_offset.value) ? 0 : std::clamp(std::round(numbering_offset.value), -1e15, 1e15);
    // A negative frame is a marker rather than a position on the timeline, so it passes through
    // without the offset: -1 with offset 100 stays -1.
    return frame >= 0 ? frame + static_cast<i64>(offset) : frame;
}

// The export nodes: the caller's variables, then the node's, one pass each.
std::string export_path(graph::Node *node, std::string_view directory, std::string_view filename, std::string_view ext,
                        const Variables_Map &variables) {
    // Joining comes before expansion, so variables work in the directory as well as in the file
    // name. The slash and the dot are added here, which is why callers pass the extension without
    // a dot.
    std::string path = core::format("%s/%s.%s", directory, filename, ext);
    (void)expand_pass(&path, variables);
    // As the node's variables run second, a caller's "$(node)" wins over the node's own, and a
    // "$(node)" brought in by a caller's value is still expanded. Variables of the caller that
    // appear in the node's label are left as they are, since that pass is over.
    Variables_Map own;
    add_node_variables(node, &own);
    (void)expand_pass(&path, own);
    // Any run of "#" is still in the text at this point, including one that came from a variable's
    // value.
    return path;
}

// Where the file's own name begins: after the last "/".
usize file_name_start(std::string_view path) {
    // Only the forward slash counts as a separator. "out/a.vdb" gives 4, a path without a slash
    // gives 0, and a path that ends in a slash gives its length, so the name is then empty.
    const usize slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// The characters that may join a frame number to the rest of a name. drop_frame_token removes one
// of them along with the number.
bool is_name_separator(char c) { return c == '_' || c == '-' || c == '.' || c == ' '; }

}  // namespace

// Makes a single pass, so a variable inside another variable's value is expanded only if its key
// comes later in the map. Names that are not in the map stay in the text unchanged.
std::string expand_variables(std::string_view text, const Variables_Map &variables) {
    std::string out(text);
    (void)expand_pass(&out, variables);
    return out;
}

// Repeats the pass so that values may refer to other variables in whatever order the map holds
// them. With "$(a)" set to "$(b)" and "$(b)" set to "x", the text "$(a)" ends as "x".
std::string expand_variables_nested(std::string_view text, const Variables_Map &variables) {
    std::string out(text);
    // Stops at the first pass that finds no key. The limit is for variables that lead back to
    // themselves, which would be found again on every pass and, with a longer value, make the text
    // grow each time.
    for (int pass = 0; pass < MAX_VARIABLE_PASSES; pass++)
        if (!expand_pass(&out, variables)) break;
    return out;
}

// Puts the number in place of every run of "#" in the file name, or before the extension if there
// is none. With frame 7, "shot_###.vdb" becomes "shot_007.vdb" and "shot.vdb" becomes
// "shot_7.vdb". frame_numbers_in_path repeats the placement rules, so a change to them has to be
// made in both.
std::string apply_frame_number(std::string_view path, i64 frame) {
    const usize start = file_name_start(path);
    // Only the file name is scanned, so a "#" in a directory name is kept and the folder does not
    // change from frame to frame.
    const std::string_view name = path.substr(start);
    std::string out(path.substr(0, start));
    bool any = false;
    // The loop has no step of its own: an ordinary character advances by one, and a run advances
    // by its full length.
    for (usize i = 0; i < name.size();) {
        if (name[i] != '#') {
            out.push_back(name[i++]);
            continue;
        }
        // The length of the run is the least number of digits.
        usize run = 0;
        while (i + run < name.size() && name[i + run] == '#') run++;
        // Shorter numbers are padded with zeros and longer ones are not cut, so "##" gives "07"
        // for 7 and "12345" for 12345. Separate runs get the same number, each with its own width:
        // "##_#" becomes "07_7".
        out += core::format("%0*d", static_cast<int>(run), frame);
        i += run;
        any = true;
    }
    // If no run was found, out is now a plain copy of the whole path, and the "_" form below can
    // build on it.
    if (any) return out;
    // The last dot counts, so "a.b.vdb" becomes "a.b_7.vdb".
    const usize dot = name.rfind('.');
    if (dot == std::string_view::npos) return out + core::format("_%d", frame);
    // The dot was found within the file name, so the start of the name is added to get its place
    // in the whole path.
    const usize at = start + dot;
    // An underscore that already stands before the dot is reused: "shot_.vdb" becomes "shot_7.vdb"
    // without a doubled "_". The test for dot > 0 keeps the index valid for a name such as ".vdb".
    const bool underscore = dot > 0 && name[dot - 1] == '_';
    return core::format(underscore ? "%s%d%s" : "%s_%d%s", path.substr(0, at), frame, path.substr(at));
}

// Makes the name for output that is one file and not a sequence. "shot_###.abc" and "###_shot.abc"
// both become "shot.abc", and "a_##_b.abc" becomes "a_b.abc".
std::string drop_frame_token(std::string_view path) {
    const usize start = file_name_start(path);
    const std::string_view name = path.substr(start);
    // A name without a token is returned untouched, so neither the trimming nor the fallback name
    // below applies to it.
    if (name.find('#') == std::string_view::npos) return std::string(path);
    const usize dot = name.rfind('.');
    // The extension is set aside before trimming because the dot counts as a separator. For
    // "###.abc" it would otherwise be removed together with the run, leaving "abc".
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    std::string kept;
    for (usize i = 0; i < stem.size();) {
        if (stem[i] != '#') {
            kept.push_back(stem[i++]);
            continue;
        }
        while (i < stem.size() && stem[i] == '#') i++;
        // One separator goes with each run, the one before it if there is one. The one after it is
        // taken only when nothing has been kept yet, so that the name does not begin with a stray
        // "_". Removing both sides would join the parts of "a_##_b" into "ab".
        if (!kept.empty() && is_name_separator(kept.back()))
            kept.pop_back();
        else if (kept.empty() && i < stem.size() && is_name_separator(stem[i]))
            i++;
    }
    // A stem made only of "#" leaves nothing over, so "###.abc" becomes "output.abc".
    if (kept.empty()) kept = "output";
    return core::format("%s%s%s", path.substr(0, start), kept, extension);
}

// Builds the render node's path with variables expanded but runs of "#" still in place. Without a
// destination name, the node's own variables are skipped altogether and only the caller's are
// applied.
std::string node_render_get_path_template(graph::Node *node, std::optional<std::string_view> destination_name,
                                          const Variables_Map &variables) {
    Node_Render *r = graph::node_cast<Node_Render>(node);
    // Indexed by the numeric value of file_type, so the order must follow that enumeration.
    static constexpr std::string_view extensions[] = {"png", "tga", "exr"};
    const usize type = static_cast<usize>(r->file_type);
    // A value outside the list falls back to "png". A negative one does too, since it turns into a
    // very large unsigned number.
    const std::string_view ext = type < std::size(extensions) ? extensions[type] : "png";
    std::string path = core::format("%s/%s.%s", r->directory, r->filename, ext);
    const bool flipbook = r->export_mode == Export_Image_Mode::Flipbook;
    // The node's own variables first, so they win over user variables of the same name.
    if (destination_name) {
        // Held in a separate map, so the caller's variables are neither changed nor mixed with the
        // node's.
        Variables_Map own;
        own["$(name)"] = std::string(*destination_name);
        own["$(safename)"] = graph::safe_name(*destination_name);
        add_node_variables(node, &own);
        // Set for flipbooks only. For other modes "$(colrow)" stays in the text and can still be
        // filled in by the caller's variables. Both counts are stored as floating-point values and
        // rounded first, so 8 and 4 give "8x4".
        if (flipbook)
            own["$(colrow)"] = core::format("%dx%d", static_cast<i64>(std::round(r->sizes.flipbook_col_row[0].value)),
                                            static_cast<i64>(std::round(r->sizes.flipbook_col_row[1].value)));
        // Without a connected camera the two camera variables are not defined, so they too stay in
        // the text for the caller's pass.
        if (Node_Camera *camera = find_connected_node<Node_Camera>(node, Direction::Inputs)) {
            const std::string_view label = display_label(&camera->node);
            own["$(camera)"] = std::string(label);
            own["$(safecamera)"] = graph::safe_name(label);
        }
        // Expanded to the end before the caller's variables are looked at, which is what gives the
        // node's names priority.
        path = expand_variables_nested(path, own);
    }
    // A caller's variable inside a node or camera label is still expanded here. The reverse does
    // not hold: a "$(node)" that comes in through a caller's value is looked up only in the
    // caller's own map.
    return expand_variables_nested(path, variables);
}

// The final name of a rendered image. The variables are expanded first, so a "#" that comes from a
// variable's value counts as part of the frame token as well.
std::string node_render_get_filename(graph::Node *node, std::optional<std::string_view> destination_name, i64 frame,
                                     const Variables_Map &variables) {
    Node_Render *r = graph::node_cast<Node_Render>(node);
    const std::string path = node_render_get_path_template(node, destination_name, variables);
    // A flipbook drops the token and ignores the frame. Other modes number the file: frame 3 with
    // offset 100 turns "img_####.png" into "img_0103.png".
    return r->export_mode == Export_Image_Mode::Flipbook ? drop_frame_token(path)
                                                         : apply_frame_number(path, offset_frame(frame, r->numbering_offset));
}

// Leaves the runs of "#" in place, so one template serves every frame and can be handed to
// frame_numbers_in_path.
std::string node_export_vdb_get_path_template(graph::Node *node, const Variables_Map &variables) {
    Node_Export_VDB *v = graph::node_cast<Node_Export_VDB>(node);
    return export_path(node, v->directory, v->filename, "vdb", variables);
}

// Same steps as the VDB template, with the particles node's own directory and file name and the
// "abc" extension.
std::string node_export_particles_get_path_template(graph::Node *node, const Variables_Map &variables) {
    Node_Export_Particles *p = graph::node_cast<Node_Export_Particles>(node);
    return export_path(node, p->directory, p->filename, "abc", variables);
}

// Adds a number for every frame, also for a path without "#": frame 5 with offset 10000 turns
// "out/a.vdb" into "out/a_10005.vdb".
std::string node_export_vdb_get_filename(graph::Node *node, i64 frame, const Variables_Map &variables) {
    Node_Export_VDB *v = graph::node_cast<Node_Export_VDB>(node);
    return apply_frame_number(node_export_vdb_get_path_template(node, variables), offset_frame(frame, v->numbering_offset));
}

// Unlike the VDB version, a negative frame here asks for a name without a number.
std::string node_export_particles_get_filename(graph::Node *node, i64 frame, const Variables_Map &variables) {
    Node_Export_Particles *p = graph::node_cast<Node_Export_Particles>(node);
    const std::string path = node_export_particles_get_path_template(node, variables);
    // The sign is tested on the frame as passed in, before the offset is added, so a large offset
    // cannot turn the marker -1 into an ordinary number.
    return frame >= 0 ? apply_frame_number(path, offset_frame(frame, p->numbering_offset)) : drop_frame_token(path);
}

// Makes the offset rule available to other source files, so a number shown elsewhere can agree
// with the one in the file name.
i64 export_frame_number(i64 frame, graph::Integer numbering_offset) { return offset_frame(frame, numbering_offset); }

// Finds the numbers for which apply_frame_number(path, n) gives exactly candidate. They are the
// numbers as written in the name, with any numbering offset still included. The result is empty if
// candidate does not fit the template.
std::vector<i64> frame_numbers_in_path(std::string_view path, std::string_view candidate) {
    std::vector<i64> numbers;
    // What every path made from `path` holds before its number: all before its file name's
    // first run of "#", or where apply_frame_number puts the number without one (after a "_").
    const usize start = file_name_start(path);
    // Only the file name is searched for a run, as in apply_frame_number, so a "#" in a directory
    // is plain text that candidate has to match.
    const std::string_view name = path.substr(start);
    std::string lead;
    // For "out/a_##.vdb" the lead is "out/a_".
    if (const usize run = name.find('#'); run != std::string_view::npos) {
        lead = path.substr(0, start + run);
    } else {
        // Without a run the lead follows the rules of apply_frame_number: "out/a.vdb" and
        // "out/a_.vdb" both give "out/a_". A name without a dot gets a "_" even if it already ends
        // in one, as it does there.
        const usize dot = name.rfind('.');
        const usize end = start + (dot == std::string_view::npos ? name.size() : dot);
        lead = path.substr(0, end);
        if (dot == std::string_view::npos || dot == 0 || name[dot - 1] != '_') lead += '_';
    }
    // Rejects unrelated names before any number is tried.
    if (!candidate.starts_with(lead)) return numbers;
    const usize at = lead.size();
    // Nothing follows the lead, so there is no number, and reading the next character would go
    // past the end.
    if (at >= candidate.size()) return numbers;
    // The number's text: a sign and at most 19 digits, each length of it tried (the text after
    // the number may begin with a digit), each one confirmed by making the path again.
    usize digits = candidate[at] == '-' ? 1 : 0;
    // Remembers whether a minus was seen, so that the limit of 19 applies to digits alone. That is
    // as many digits as the largest 64-bit value has.
    const usize sign = digits;
    while (at + digits < candidate.size() && digits < sign + 19 && candidate[at + digits] >= '0' &&
           candidate[at + digits] <= '9')
        ++digits;
    // Starts with at least one digit, so a lone "-" is not tried at all. For the template
    // "a_#2.vdb" and the name "a_72.vdb", length 1 gives 7 and rebuilds the name, while length 2
    // gives 72 and would make "a_722.vdb".
    for (usize length = sign + 1; length <= digits; ++length) {
        i64 n = 0;
        const auto [end, ec] = std::from_chars(candidate.data() + at, candidate.data() + at + length, n);
        // Nineteen digits can still exceed the 64-bit range, as nineteen nines do. Such a length
        // is skipped, as is one that was not read in full.
        if (ec != std::errc{} || end != candidate.data() + at + length) continue;
        // Rebuilding the whole name also checks the padding, any further runs and the text after
        // the number. With "a_##.vdb", the name "a_007.vdb" is turned down, because 7 would be
        // written as "07".
        if (apply_frame_number(path, n) == candidate) numbers.push_back(n);
    }
    return numbers;
}

}  // namespace nodes
