// The Simulation node type: its information record, pins and tab descriptions, its tabs and
// layout by mode, and its update (placement and the master remap).
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {

// --- pins ---

const graph::Type_Id simulation_emitter_types[] = {graph::type_id<Node_Emitter>(),
                                                   graph::type_id<Node_Particles_Emitter>()};
const graph::Type_Id simulation_collider_types[] = {graph::type_id<Node_Collider>()};
// Node_Scene is in this list and in the particles list below, so a Scene node is a valid target
// for both outputs.
const graph::Type_Id simulation_volume_types[] = {graph::type_id<Node_Volume>(), graph::type_id<Node_Scene>()};
const graph::Type_Id simulation_particles_types[] = {graph::type_id<Node_Scene>(), graph::type_id<Node_Export_Particles>()};

// The list for forces is a shared one, while the other two are defined above for this node alone.
// The order of the rows is the one the header documents: Forces, Emitters, Colliders.
Pin_Info simulation_inputs[] = {
    {.label = "Forces",
     .description = "Represents all forces that are applied globally to the entire simulation. Multiple forces will "
                    "add to each other.",
     .compatible_types = compatible_types_force},
    {.label = "Emitters",
     .description = "Represents all active emitters which will inject voxel data into the simulation. Multiple "
                    "emitters will compound.",
     .compatible_types = simulation_emitter_types},
    {.label = "Colliders",
     .description = "Represents all active colliders which will constrain the space where fluids can exist and move "
                    "through.",
     .compatible_types = simulation_collider_types},
};

Pin_Info simulation_outputs[] = {
    {.label = "Volume",
     .description = "Represents the simulation data. Plugs into a Volume Processing or Scene node.",
     .compatible_types = simulation_volume_types},
    {.label = "Particles",
     .description = "Represents particles data. Plugs into a Scene or Export Particles node",
     .compatible_types = simulation_particles_types},
};

}  // namespace

// Unlike the shape transform record, this one sets get_tabs, so its get_parameters is asked for
// one tab at a time. The keys in tab_descriptions repeat titles from simulation_tabs, so a title
// changed there has to be changed here too. Tabs without an entry, such as Domain, have no
// description text.
Node_Info node_simulation_info = {
    .base = {.label = "Simulation",
             .vtable = {.update = node_simulation_update,
                        .get_parameters = node_simulation_get_parameters,
                        .get_tabs = node_simulation_get_tabs},
             .description = "This node represents the global simulation controls.",
             .tab_descriptions = {
                 {"Projection",
                  "Controls for enforcing the incompressibility constraint in the fluid "
                  "simulation.\n\nFailure to enforce incompressibility will result in more fluid flowing into a "
                  "region/voxel than flows out of it, or the other way around, which may result in artificial "
                  "dissipation of velocity, vorticity or smoke, or flows that poorly follow collider surfaces or worst "
                  "case bleed through them.\n\nIt is difficult to strike the perfect balance between performance and "
                  "quality in general when controlling Projection, which is why this section has a lot of "
                  "parameters.\n\nThe Projection Quality presets should give a good starting point for further "
                  "tweaking. "},
                 {"Dissipation",
                  "Controls the rate at which various quantities are reduced (dissipated) over time.\n\nThere "
                  "are two main dissipation modes:\n- Multiplicative: The reduction each time step is proportional to "
                  "the amount of each quantity that already exist. This results in a typical exponential decay, which "
                  "behaves like a smooth fade.\n- Subtractive: The amount reduces is constant each time step regardless "
                  "of the amount of each quantity that already exists. This results in a linear decay, which behaves "
                  "more like an erosion.\n\nThe parameters are specified in units of % per second, and distributed over "
                  "time such that every second the reduction is equal to the value of each parameter. This ensures "
                  "behaviors independent of time step sizes."},
                 {"Diffusion",
                  "Controls the rate at which various quantities are spread (diffused) over time.\n\nThis is "
                  "implemented by applying a 3D Gaussian blur filter on each of the quantities each time step in such a "
                  "way that a certain proportion of each voxel's original value will be spread outside of a sphere "
                  "whose radius is equal to these parameter values every single second. Doubling a parameter value will "
                  "spread twice as far in the same amount of time.\n\nTemperature (heat) and Force (viscosity) "
                  "diffusion are the most most common quantities diffused.\n\nHigh temperature diffusion will stabilize "
                  "flames similar to a candle flame and cool down explosions quickly.\nHigh force diffusion will smooth "
                  "the movement and produce silky smooth smoke."},
             },
             .max_instances = 1},
    .parameters = node_simulation_parameters,
    .input_pins = simulation_inputs,
    .output_pins = simulation_outputs,
};

// --- tabs and layout ---

namespace {

using Res = std::vector<std::string>;

// The tab list and the Dissipation, Diffusion and Force layouts share this test, so the Combustion
// tab and the fuel and flame entries appear and disappear together.
bool is_combustion(const Node_Simulation *s) { return s->simulation_mode == fs::Simulation_Mode::Combustion; }

// One layout entry, not three: the adjacent literals join into a single string. It consists of a
// directive, a parameter name and then free text, the same form as the adv_mode notice in
// append_combustion. The spaces after the first two words separate these parts and must stay.
constexpr std::string_view LOOP_SIMULATION_NOTE =
    "#attention looping_mode Note: The following functionality does not work with the Loop Simulation mode: "
    "upscaling, GPU-particles, shape particles.\nThis mode is slower to compute and uses more memory; using sharp "
    "gradients can cause flickering. Consume at your own risk";

// Lists the requested_ fields and not the applied num_voxels, voxel_size and upscaling, so edits
// here stay apart from the resolution in use. Entries with a leading # such as #current_size name
// no field of the node.
void append_domain(Node_Simulation *s, Res *res) {
    append_all(res, {"#current_size", "requested_num_voxels", "requested_voxel_size", "requested_upscaling",
                     "#apply_new_resolution", "fast_upscaler", "zero_position_x", "zero_position_y", "zero_position_z"});
    append_transform_params(s, res);
}

// Each limiting switch follows its own advection mode and depends on that mode alone. With Cubic
// for velocity and another mode for voxels the tab has six entries, with Cubic for both it has
// seven. Hiding a switch does not change its stored value.
void append_simulation(Node_Simulation *s, Res *res) {
    append_all(res, {"simulation_mode", "velocity_advection_mode"});
    if (s->velocity_advection_mode == fs::Advection_Mode::Cubic) res->emplace_back("velocity_limiting");
    res->emplace_back("voxel_advection_mode");
    if (s->voxel_advection_mode == fs::Advection_Mode::Cubic) res->emplace_back("voxel_limiting");
    append_all(res, {"advection_accuracy", "advection_offset"});
}

// The order of the calls is the order of the entries. Loop_Simulation gives the note,
// #loop_bounds, blending_mode, blending_curve, freeze_simulation and timestep.
void append_time_control(Node_Simulation *s, Res *res) {
    // The note already carries looping_mode as its second word, so the plain entry is added only
    // in the other modes. Adding it in both cases would name the parameter twice.
    if (s->looping_mode == fs::Simulation_Looping_Mode::Loop_Simulation) append_all(res, {LOOP_SIMULATION_NOTE, "#loop_bounds"});
    else res->emplace_back("looping_mode");
    // There is no default case, which lets a compiler warn when a new looping mode is not handled
    // here. A value that matches no case adds nothing in this step, and timestep still follows.
    switch (s->looping_mode) {
    case fs::Simulation_Looping_Mode::No_Looping: res->emplace_back("freeze_simulation"); break;
    case fs::Simulation_Looping_Mode::Loop_Simulation:
        append_all(res, {"blending_mode", "blending_curve", "freeze_simulation"});
        break;
    case fs::Simulation_Looping_Mode::Repeat_Simulation: append_all(res, {"repeat_frames", "freeze_simulation"}); break;
    }
    res->emplace_back("timestep");
}

// The Simple mode gives six entries and the Advanced mode fourteen, the extra eight being the
// members of projection_controls.
void append_projection(Node_Simulation *s, Res *res) {
    append_all(res, {"hourglass_filter_strength", "reuse_pressure_solution", "prevent_velocity_leakage",
                     "collision_fudge", "projection_control_mode", "#projection_controls_quality"});
    if (s->projection_control_mode != Projection_Control_Mode::Advanced) return;
    // The leakage-proof solver fixes these four controls: shown, not editable.
    bool locked = s->prevent_velocity_leakage;
    // A dotted name reaches a member of a nested struct, here projection_controls, as
    // adv_parameters does in the tabs below.
    res->emplace_back("projection_controls.projection_iterations");
    // Both branches add the same entries in the same place and differ only in the #locked prefix,
    // so rows do not move when prevent_velocity_leakage is toggled.
    if (locked)
        append_all(res, {"#locked projection_controls.multigrid_iterations", "#locked projection_controls.solve_iterations"});
    else append_all(res, {"projection_controls.multigrid_iterations", "projection_controls.solve_iterations"});
    append_all(res, {"projection_controls.sor_iterations", "projection_controls.correction_iterations"});
    // The second locked pair. The sor_omega entry after it, like the three remaining iteration
    // counts, is never locked.
    if (locked) append_all(res, {"#locked projection_controls.smooth_omega", "#locked projection_controls.solve_omega"});
    else append_all(res, {"projection_controls.smooth_omega", "projection_controls.solve_omega"});
    res->emplace_back("projection_controls.sor_omega");
}

// Shows either the three master controls or the thirteen values that node_simulation_update
// derives from them. The two lists must stay in step: a value derived there but absent here could
// not be tuned in advanced mode.
void append_combustion(Node_Simulation *s, Res *res) {
    if (!s->adv_mode) {
        append_all(res, {"adv_mode", "master_smoke", "master_flame", "master_expansion"});
        return;
    }
    // Unchecking adv_mode leaves adv_parameters as it is. The user's values are replaced when the
    // mode is checked again, because the update then copies remap_parameters over them.
    append_all(res, {"#attention adv_mode Unchecking \"Advanced parameters\" will reset your changes",
                     "adv_parameters.advect_fuel", "adv_parameters.fuel_OIF", "adv_parameters.flames_oxygen_weight",
                     "adv_parameters.combustion_ignition_temperature", "adv_parameters.combustion_temperature_gain",
                     "adv_parameters.combustion_flames_gain", "adv_parameters.combustion_fuel_loss",
                     "adv_parameters.combustion_gas_release", "adv_parameters.extinction_flames_loss",
                     "adv_parameters.extinction_smoke_temperature", "adv_parameters.extinction_smoke_gain",
                     "adv_parameters.combustion_prog_combustion", "adv_parameters.combustion_prog_extinction"});
}

// These entries edit adv_parameters whether adv_mode is on or off. With it off they still take
// effect, since the update copies the whole struct into remap_parameters before it derives the
// combustion values.
void append_dissipation(Node_Simulation *s, Res *res) {
    if (!is_combustion(s)) {
        append_all(res, {"adv_parameters.force_dissipation_rate", "adv_parameters.smoke_dissipation_rate",
                         "adv_parameters.smoke_dissipation"});
        return;
    }
    append_all(res, {"adv_parameters.temperature_cooling", "adv_parameters.force_dissipation_rate",
                     "adv_parameters.smoke_dissipation_rate", "adv_parameters.flames_dissipation_rate",
                     "adv_parameters.fuel_dissipation_rate", "adv_parameters.smoke_dissipation",
                     "adv_parameters.flames_dissipation", "adv_parameters.fuel_dissipation"});
}

// Color diffusion gives way to temperature, fuel and flames in the Combustion mode, so the tab has
// five entries there and three otherwise. As in Dissipation, adv_mode plays no part.
void append_diffusion(Node_Simulation *s, Res *res) {
    res->emplace_back("adv_parameters.smoke_diffusion_speed");
    if (is_combustion(s))
        append_all(res, {"adv_parameters.temperature_diffusion_speed", "adv_parameters.fuel_diffusion_speed",
                         "adv_parameters.flames_diffusion_speed"});
    else res->emplace_back("adv_parameters.color_diffusion_speed");
    res->emplace_back("adv_parameters.force_diffusion_speed");
}

void append_force(Node_Simulation *s, Res *res) {
    append_all(res, {"force_tightness_pc", "buoyancy", "smoke_weight"});
    if (is_combustion(s)) res->emplace_back("fuel_weight");
    append_all(res, {"overall_gravity", "blocking_floor", "blocking_ceiling", "blocking_minus_x", "blocking_plus_x",
                     "blocking_minus_y", "blocking_plus_y"});
}

// While the display is off, only its switch is listed, so the user can turn it back on.
void append_visual(Node_Simulation *s, Res *res) {
    res->emplace_back("visual_enable");
    if (!s->visual_enable) return;
    append_all(res, {"persistent_gizmo", "visual_mode"});
    // The else branch serves every mode other than _3D_Grid. Density and the two sizes appear in
    // both branches, though in a different order.
    if (s->visual_mode == fs::Vector_Grid_Vis_Mode::_3D_Grid)
        append_all(res, {"visual_arrow_type", "visual_density", "visual_min_size", "visual_size", "visual_arrow_color",
                         "visual_arrow_thiccness"});
    else
        append_all(res, {"visual_density", "visual_axis", "visual_offset_x", "visual_offset_y", "visual_offset_z",
                         "visual_size", "visual_min_size", "visual_heatmap"});
    res->emplace_back("visual_limit");
}

void append_particles(Node_Simulation *s, Res *res) {
    append_all(res, {"part_HQ_rendering", "part_trail_size"});
    // At trail size _1 the tab ends after two entries, and the trail type and its options keep
    // their values unseen.
    if (s->part_trail_size == fs::Particles_Trail_Size::_1) return;
    res->emplace_back("part_trail_type");
    if (s->part_trail_type == fs::Particles_Trail_Type::Follow)
        append_all(res, {"part_trail_folding", "part_trail_color_attenuation", "part_trail_inertia",
                         "part_trail_inverted_ramp"});
    else append_all(res, {"part_trail_sphere_radius", "part_trail_sphere_stretch"});
}

// One row of the tab table: the title is both the text shown and the key that get_parameters looks
// up.
struct Simulation_Tab {
    std::string_view title;
    void (*append)(Node_Simulation *s, Res *res);
};

// The layout is fixed, so the node goes unnamed. The parameter stays because the function must fit
// the append pointer in Simulation_Tab, and the same holds for the three functions below.
void append_vorticity(Node_Simulation *, Res *res) {
    append_all(res, {"vorticity", "large_vorticity", "vorticity_velocity", "vorticity_temperature", "vorticity_smoke",
                     "vorticity_constant", "vorticity_temperature_range", "vorticity_smoke_range", "vorticity_ramp"});
}
void append_wind(Node_Simulation *, Res *res) {
    append_all(res, {"wind_direction", "wind_randomization", "wind_speed", "wind_chaos"});
}
void append_shredding(Node_Simulation *, Res *res) {
    append_all(res, {"shredding_intensity", "shredding_temp_threshold", "shredding_threshold_width"});
}
void append_mask(Node_Simulation *, Res *res) { append_all(res, {"mask_shape", "mask_intensity", "mask_distance"}); }

// In display order; "Combustion" is shown only in the Combustion mode.
constexpr Simulation_Tab simulation_tabs[] = {
    {"Domain", append_domain},         {"Simulation", append_simulation}, {"Time Control", append_time_control},
    {"Projection", append_projection}, {"Combustion", append_combustion}, {"Dissipation", append_dissipation},
    {"Diffusion", append_diffusion},   {"Vorticity", append_vorticity},   {"Force", append_force},
    {"Wind", append_wind},             {"Shredding", append_shredding},   {"Mask", append_mask},
    {"Visual", append_visual},         {"Particles", append_particles},
};

}  // namespace

// Gives fourteen titles in the Combustion mode and thirteen otherwise, so the list has to be
// fetched again after simulation_mode changes.
void node_simulation_get_tabs(graph::Node *node, std::vector<std::string> *res) {
    Node_Simulation *s = graph::node_cast<Node_Simulation>(node);
    for (const Simulation_Tab &tab : simulation_tabs) {
        // The tab is recognised by its text. Renaming its row in the table without changing this
        // literal would show the tab in every mode.
        if (tab.title == "Combustion" && !is_combustion(s)) continue;
        res->emplace_back(tab.title);
    }
}

// An unknown title leaves res unchanged. The mode is not checked here, so asking for "Combustion"
// in another mode still returns that tab's entries.
void node_simulation_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Simulation *s = graph::node_cast<Node_Simulation>(node);
    for (const Simulation_Tab &t : simulation_tabs) {
        if (t.title != tab) continue;
        t.append(s, res);
        return;
    }
}

// --- update ---

void node_simulation_update(graph::Node *node) {
    Node_Simulation *s = graph::node_cast<Node_Simulation>(node);
    update_node_transform(s);

    // Advanced mode just switched on: the user starts from what the master controls gave.
    if (s->adv_mode && !s->previous_mode) s->adv_parameters = s->remap_parameters;
    // Runs on each update while advanced mode is off, so a moved master control takes effect at
    // the next one. With advanced mode on, remap_parameters keeps its last derived values.
    if (!s->adv_mode) {
        Node_Simulation_adv_parameters &r = s->remap_parameters;
        // The copy has to come before the assignments below, or it would overwrite them. It
        // carries over the fourteen values that the masters do not drive, such as the dissipation
        // and diffusion rates, so these also survive the copy back when advanced mode is switched
        // on.
        r = s->adv_parameters;
        // The masters are percentages and become factors here: 100 gives 1.0 and 50 gives 0.5.
        f64 smoke = s->master_smoke * 0.01;
        f64 flame = s->master_flame * 0.01;
        f64 expansion = s->master_expansion * 0.01;
        r.advect_fuel = true;
        r.fuel_OIF = 100 * flame;
        // Values without a factor, like this one, are the same at any master setting. They are
        // still assigned, so that earlier advanced edits do not show through from the copy.
        r.combustion_ignition_temperature = 2600;
        // Grows in proportion to the flame control: 50 percent gives 6000, 100 percent gives
        // 12000.
        r.combustion_temperature_gain = 12000 * flame;
        r.combustion_flames_gain = 100;
        // Falls as the flame control rises, by 40 in total per 1.0 of flame: 60 at 0 percent, 40
        // at 50 percent, 20 at 100 percent.
        r.combustion_fuel_loss = 60 - 20 * flame - 20 * flame;
        r.combustion_gas_release = 300 * expansion;
        r.extinction_smoke_temperature = 2160;
        r.extinction_flames_loss = 100;
        r.extinction_smoke_gain = 100 * smoke;
        r.combustion_prog_combustion = 50;
        r.combustion_prog_extinction = 50;
        r.flames_oxygen_weight = 100;
    }
    // Must stay last, because the test for a fresh switch compares adv_mode with its value at the
    // previous update. The first update after switching on copies the values once, and later ones
    // find previous_mode true and leave the user's edits alone. Stored before the test, the switch
    // would never be noticed.
    s->previous_mode = s->adv_mode;
}

}  // namespace nodes
