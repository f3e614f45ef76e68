/*
 * Copies the values of a Shading node, and of the light, sky and ground nodes linked around it,
 * into the shading and simulation contexts as f32. setup_shading drives the rest: it walks the
 * graph's links to find the nodes that belong to one scene, and light_data_from_node turns each
 * light node, the sky's sun included, into one alternative of fs::Light_Data. Colours take one of
 * two routes, either copied as they are or decoded to linear by lin. The simulation context is
 * both read and written here: its vol_connect must hold this frame's value before setup_shading
 * runs.
 */
#include "fumoraxy2/nodes/node_light.h"
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "graph/graph.h"

#include <cmath>
#include <string>

namespace main {

namespace {

std::array<f32, 3> f32x3(const graph::Component_Array<f64, 3> &c) { return to_f32x3(c); }
std::array<f32, 3> f32x3(const std::array<f64, 3> &c) { return {f32(c[0]), f32(c[1]), f32(c[2])}; }
// Copies the four channels with no gamma decoding; linear_rgb_alpha is the variant that decodes.
std::array<f32, 4> f32x4(const graph::Component_Array<f64, 4> &c) {
    return {f32(c[0]), f32(c[1]), f32(c[2]), f32(c[3])};
}
// Decodes a colour channel with a plain 2.2 power: 0 and 1 stay put and 0.5 becomes about 0.218.
// The input must not be negative, since std::pow of a negative base with a fractional exponent is
// NaN.
f32 lin(f64 x) { return std::pow(f32(x), 2.2f); }

// Azimuth and elevation of a light aimed from `source` at `target`, as the renderer reads them.
void angles_from_positions(const std::array<f64, 3> &source, const std::array<f64, 3> &target, f32 *azimuth, f32 *elevation) {
    // Azimuth 0 faces -y and the result is not wrapped: a target along +x gives -90, one along +y
    // gives -180. Elevation is positive when the light points down, so a source at (0, 0, 10)
    // aimed at the origin gives 90. Coinciding points still give numbers, because atan2(0, 0) is
    // 0: azimuth -90, elevation 0.
    const f64 dx = target[0] - source[0], dy = target[1] - source[1], dz = target[2] - source[2];
    constexpr f64 degrees_per_radian = 57.29577951308232;
    *azimuth = f32(-degrees_per_radian * std::atan2(dy, dx) - 90);
    *elevation = f32(-degrees_per_radian * std::atan2(dz, std::sqrt(dx * dx + dy * dy)));
}

// The light's "active" parameter, found by name as every light type declares it.
bool light_is_active(graph::Node *node) {
    const auto &names = node->info->parameter_name_map;
    const auto it = names.find("active");
    // A node that declares no such parameter counts as inactive, as does one whose value cannot be
    // read.
    if (it == names.end()) return false;
    graph::Parameter_Value value;
    if (graph::get_parameter_value(node, it->second, &value) != graph::Error::None) return false;
    // get_if yields null when the value holds another type, so a parameter that is not a bool also
    // reads as inactive.
    const bool *b = std::get_if<bool>(&value);
    return b && *b;
}

// Keep this list in step with the branches of light_data_from_node: a type accepted here but not
// handled there ends in its panic.
bool is_light_node(const graph::Node *node) {
    return graph::node_is<nodes::Node_Light_Point>(node) || graph::node_is<nodes::Node_Light_Directional>(node) ||
           graph::node_is<nodes::Node_Light_Ambient>(node) || graph::node_is<nodes::Node_Light_Spot>(node);
}

}  // namespace

std::array<f32, 3> to_f32x3(const graph::Component_Array<f64, 3> &c) { return {f32(c[0]), f32(c[1]), f32(c[2])}; }

// Only the three colour channels are decoded; alpha is a coverage-like fourth value and passes
// through unchanged.
std::array<f32, 4> linear_rgb_alpha(const graph::Component_Array<f64, 4> &c) {
    return {lin(c[0]), lin(c[1]), lin(c[2]), f32(c[3])};
}

// Single_Color takes the single smoke colour; every other colouring source takes the dense one.
std::array<f32, 4> shading_dense_smoke_color(const nodes::Node_Shading &s) {
    return s.smoke_coloring_source != fs::Smoke_Coloring_Type::Single_Color ? linear_rgb_alpha(s.color_dense_smoke)
                                                                            : linear_rgb_alpha(s.color_single_smoke);
}

// Gives the offset and scale for which x * scale + offset runs from 0 at range[0] to 1 at
// range[1]. For [2, 6] the span is 4, so offset is -0.5 and scale 0.25: 2 maps to 0 and 6 to 1. A
// reversed range gives a negative scale and still maps its first end to 0.
Range_Remap range_remap(const graph::Min_Max_Float &range) {
    const f64 span = range[1] - range[0];
    // An empty range would divide by zero, so it gets the default Range_Remap instead.
    if (span == 0) return {};
    return {.offset = f32(-range[0] / span), .scale = f32(1 / span)};
}

// Each branch tests the node's type before casting to it, and the returned struct becomes the
// matching alternative of Light_Data.
fs::Light_Data light_data_from_node(graph::Node *node) {
    if (graph::node_is<nodes::Node_Light_Point>(node)) {
        const auto *l = graph::node_cast<nodes::Node_Light_Point>(node);
        return fs::Point_Light_Data{.position = f32x3(l->light_position),
                                    .intensity = f32(l->light_intensity),
                                    .bulb_size = f32(l->light_bulb_size),
                                    .color = f32x3(l->light_color)};
    }
    if (graph::node_is<nodes::Node_Light_Directional>(node)) {
        const auto *l = graph::node_cast<nodes::Node_Light_Directional>(node);
        fs::Directional_Light_Data d{.azimuth = f32(l->light_azimuth),
                                     .elevation = f32(l->light_elevation),
                                     .intensity = f32(l->light_intensity),
                                     .color = f32x3(l->light_color),
                                     .inherit_sun = f32(l->light_inherit_sun)};
        // The node's own angles, copied just above, stand unless the light is defined by
        // positions; then both are replaced by the direction from source to target.
        if (l->light_dir_definition_prev == nodes::Dir_Light_Definition_Type::Positions)
            angles_from_positions(l->light_source_position, l->light_target_position, &d.azimuth, &d.elevation);
        return d;
    }
    if (graph::node_is<nodes::Node_Light_Ambient>(node)) {
        const auto *l = graph::node_cast<nodes::Node_Light_Ambient>(node);
        return fs::Ambient_Light_Data{.light_intensity = f32(l->ambient_light_intensity),
                                      .color = f32x3(l->ambient_color),
                                      .shadowing = f32(l->ambient_shadowing),
                                      .occlusion_color = f32x3(l->ambient_occlusion_color),
                                      .inherit_sky = f32(l->ambient_inherit_sky)};
    }
    if (graph::node_is<nodes::Node_Light_Spot>(node)) {
        const auto *l = graph::node_cast<nodes::Node_Light_Spot>(node);
        fs::Spot_Light_Data s{.position = f32x3(l->light_position),
                              .azimuth = f32(l->light_azimuth),
                              .elevation = f32(l->light_elevation),
                              .cone_angle = f32(l->light_cone_angle),
                              .penumbra_ramp = f32(l->light_penumbra_ramp),
                              .penumbra_angle = f32(l->light_penumbra_angle),
                              .intensity = f32(l->light_intensity),
                              .bulb_size = f32(l->light_bulb_size),
                              .color = f32x3(l->light_color)};
        // A spot light has a real position, so that serves as the source of the direction, where a
        // directional light carries a separate source position.
        if (l->light_dir_definition_prev == nodes::Spot_Light_Definition_Type::Positions)
            angles_from_positions(l->light_position, l->light_target_position, &s.azimuth, &s.elevation);
        return s;
    }
    // No return follows, so this call must not come back. The message allows for a null node or
    // one without type info.
    core::panic("Should not happen",
                std::string("Unknown light node type: ") + std::string(node && node->info ? node->info->label : "nil"));
}

void setup_shading(fs::Context *ctx, Project *project, graph::Node *scene, graph::Node *shading_node) {
    const auto *s = graph::node_cast<nodes::Node_Shading>(shading_node);
    // The node holds two sets of these parameters and adv_mode picks one. Only fields read through
    // p follow that choice; those read through s are the same in both modes.
    const nodes::Node_Shading_adv_parameters &p = s->adv_mode ? s->adv_parameters : s->remap_parameters;
    fs::Shading_Context &sh = ctx->shading_ctx;
    fs::Simulation_Context &sc = ctx->sim_ctx;
    const bool vol = sc.vol_connect;

    // 1. The shading values.
    sh.has_shading = true;
    sh.extinction_color = f32x3(p.extinction_color);
    // The 0.001 is added rather than used as a minimum: a node value of 0.5 gives 0.501, and
    // without a connected volume the result is exactly 0.001.
    sh.max_shadow_density = vol ? 0.001f + f32(p.max_shadow_density) : 0.001f;
    sh.shadow_softness = f32(p.shadow_softness);
    sh.scattering_radius = f32(s->scattering_radius);
    sh.scattering_occlusion = f32(s->scattering_occlusion);
    sh.scattering_intensity = f32(p.scattering_intensity);
    sh.scattering_intensity_shapes = f32(p.scattering_intensity_shapes);
    sh.scattering_intensity_ground = f32(p.scattering_intensity_ground);
    sh.scattering_attenuation = f32(p.scattering_attenuation);
    sh.scattering_tinting = f32x3(p.scattering_tinting);
    // Without a connected volume there is no smoke to cast this shadow, so its intensity is forced
    // to 0.
    sh.shadowing_intensity = vol ? f32(p.shadowing_intensity) : 0.0f;
    sh.shadowing_scattering = f32(p.shadowing_scattering);
    sh.shapes_shadowing_intensity = f32(p.shapes_shadowing_intensity);
    sh.powder_intensity = f32(p.powder_intensity);
    sh.mopf_attenuation = f32(p.mopf_attenuation);
    sh.mopf_contribution = f32(p.mopf_contribution);
    sh.mopf_phase_attenuation = f32(p.mopf_phase_attenuation);
    sh.mopf_phase_excentricity = f32(p.mopf_phase_excentricity);
    sh.mopf_octaves = saturate_i64(f64(p.mopf_octaves));
    sh.masking_low_freq = f32(s->masking_low_freq);
    sh.masking_med_freq = f32(s->masking_med_freq);
    sh.masking_hi_freq = f32(s->masking_hi_freq);
    // The fuel, smoke and thin smoke colours are decoded to linear here, whereas extinction_color
    // and scattering_tinting above are copied undecoded.
    sh.color_fuel = {lin(s->color_fuel[0]), lin(s->color_fuel[1]), lin(s->color_fuel[2])};
    sh.color_dense_smoke = shading_dense_smoke_color(*s);
    sh.color_thin_smoke = linear_rgb_alpha(s->color_thin_smoke);
    sh.blackbody_intensity = f32(s->blackbody_intensity);

    // 2. The active lights that feed this Shading node, which feeds this Scene node.
    sh.lights_data.clear();
    // The list was emptied first, so lights do not pile up over repeated calls; they end up in the
    // order of the graph's nodes.
    for (graph::Node *n : project->graph->nodes) {
        if (!is_light_node(n)) continue;
        graph::Node *to_shading = nodes::find_connected_node(n, nodes::Direction::Outputs, graph::type_id<nodes::Node_Shading>());
        // A light with no Shading node on its outputs gives null here and is dropped too, so the
        // next search starts from a real node.
        if (to_shading != shading_node) continue;
        if (nodes::find_connected_node(to_shading, nodes::Direction::Outputs, graph::type_id<nodes::Node_Scene>()) != scene)
            continue;
        if (!light_is_active(n)) continue;
        sh.lights_data.push_back(light_data_from_node(n));
    }

    // 3. Sky, with its sun.
    const auto *sky = nodes::find_connected_node<nodes::Node_Skybox>(scene, nodes::Direction::Inputs);
    sh.has_skybox = sky != nullptr;
    fs::Skybox_Data &k = sh.skybox_data;
    // Without a sky only the sun flag and the style are reset; the other sky fields keep their
    // earlier values, so has_sun and background_style decide whether they mean anything.
    if (!sky) {
        k.has_sun = false;
        k.background_style = fs::Background_Style::None;
    } else {
        k.background_style = sky->background_style;
        k.background_color = f32x3(sky->background_color);
        k.background_secondary_color = f32x3(sky->background_secondary_color);
        k.background_atm_color = f32x3(sky->background_atm_color);
        k.background_intensity = f32(sky->background_intensity);
        k.background_atm_MIE = f32(sky->background_atm_MIE);
        k.background_atm_RAYLEIGH = f32(sky->background_atm_RAYLEIGH);
        k.background_shade_min = f32(sky->background_shade_min);
        k.background_shade_max = f32(sky->background_shade_max);
        // The sun is the directional light linked into the sky node itself, found separately from
        // the lights gathered above. The const_cast is needed because the search takes a mutable
        // node.
        graph::Node *sun = nodes::find_connected_node(const_cast<graph::Node *>(&sky->node), nodes::Direction::Inputs,
                                                      graph::type_id<nodes::Node_Light_Directional>());
        k.has_sun = sun != nullptr;
        if (sun) {
            const fs::Light_Data d = light_data_from_node(sun);
            const auto *dir = std::get_if<fs::Directional_Light_Data>(&d);
            // Holds because the search above asked for Node_Light_Directional only. dir points
            // into the local d, hence the copy of the whole struct on the next line.
            CORE_ASSERT(dir, "the sun of a skybox is a directional light");
            k.sun_light_data = *dir;
        } else {
            // Zero intensity backs up has_sun: an earlier sun's colour and angles may remain, but
            // they carry no light.
            k.sun_light_data.intensity = 0;
        }
    }

    // 4. Ground; its grid colours and line widths are the record's fixed values.
    const auto *ground = nodes::find_connected_node<nodes::Node_Ground>(scene, nodes::Direction::Inputs);
    sh.has_ground = ground != nullptr;
    fs::Ground_Data &g = sh.ground_data;
    if (!ground) {
        g.ground_style = fs::Ground_Style::None;
    } else {
        // Starting from a fresh record puts the fields not assigned below back to their defaults.
        // With no ground node just the style changes.
        g = fs::Ground_Data{};
        g.ground_style = ground->ground_style;
        g.ground_distance = f32(ground->ground_distance);
        g.ground_scale = f32(ground->ground_scale);
        g.ground_lit_radius = f32(ground->ground_lit_radius);
        g.ground_shadow = f32(ground->ground_shadow);
        g.ground_primary = f32x3(ground->ground_primary);
        g.ground_secondary = f32x3(ground->ground_secondary);
    }

    // 5. The smoke and flame values the simulation passes read.
    sc.fuel_density_scale = f32(s->fuel_density_scale);
    sc.fuel_density_min = f32(s->fuel_density_min);
    sc.smoke_density_scale = f32(s->smoke_density_scale);
    sc.smoke_density_min = f32(s->smoke_density_min);
    sc.smoke_density_clamp = f32(s->smoke_density_clamp);
    sc.flames_density_scale = f32(s->flames_density_scale);
    sc.flames_density_min = f32(s->flames_density_min);
    // These two are the node's raw colours, unlike the linear ones in the shading context. The
    // dense colour is also taken whatever the colouring source, which is passed on separately as
    // an integer.
    sc.color_thin_smoke = f32x4(s->color_thin_smoke);
    sc.color_dense_smoke = f32x4(s->color_dense_smoke);
    sc.smoke_coloring_source = i32(s->smoke_coloring_source);
    // The offset and scale are worked out once here, so a pass needs no division or check for an
    // empty range.
    const Range_Remap remap = range_remap(s->smoke_remap_range);
    sc.smoke_remap_offset = remap.offset;
    sc.smoke_remap_scale = remap.scale;
    sc.smoke_remap_ramp = f32(s->smoke_remap_ramp);
    // The temperature range gets its own pair, and both pairs are filled whichever way
    // smoke_remap_by_temp is set.
    const Range_Remap remap_temp = range_remap(s->smoke_remap_range_temp);
    sc.smoke_remap_offset_temp = remap_temp.offset;
    sc.smoke_remap_scale_temp = remap_temp.scale;
    sc.smoke_remap_by_temp = s->smoke_remap_by_temp;
    sc.smoke_R_ramp = f32(s->smoke_R_ramp);
    sc.smoke_G_ramp = f32(s->smoke_G_ramp);
    sc.smoke_B_ramp = f32(s->smoke_B_ramp);
    sc.element_fuel_level = s->element_fuel_level;
    sc.element_smoke_level = s->element_smoke_level;
}

}  // namespace main
