/*
 * Turns the emitter nodes linked to a simulation node into the flat records the simulator reads.
 * setup_particle_emitters follows the "Emitters" links and rebuilds two lists in the simulation
 * context: one with a record per emitter and enabled shape, carrying gradients and a range of
 * distance ops, and one for shaped emitters alone, carrying neither. Both get their records from
 * particles_emitter_data_from_node, which handles one shape at a time. setup_particles_data works
 * apart from the lists: it picks the rendering mode and trail settings from connection flags that
 * must already be set in the context.
 */
#include "fumoraxy2/nodes/graph_error.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_import.h"
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/nodes/node_shape.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "graph/generic_nodes.h"
#include "graph/graph.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace main {

namespace {

using E = nodes::Node_Particles_Emitter;

// Returns pins rather than nodes because callers need to know which output of the source node is
// linked: the polygon mask of an Import node is derived from it. A null node is turned into a null
// pin for collect_connected_pins.
std::vector<graph::Pin *> resolved_inputs(graph::Node *node, std::string_view label) {
    return nodes::collect_connected_pins(node ? nodes::find_input_pin_by_label(node, label) : nullptr);
}

// The gradient linked to the emitter's pin as a colour row, or false.
bool gradient_colors(graph::Node *emitter, std::string_view label, fs::Color_Gradient_Data *out) {
    // Only the first link counts. With no link, or a link from anything but a Color Gradient node,
    // `out` is left untouched and the caller stores the false result as its "has gradient" flag.
    graph::Pin *p = nodes::get_first_linked_pin(nodes::find_input_pin_by_label(emitter, label));
    if (!p || !graph::node_is<graph::Node_Color_Gradient>(p->parent)) return false;
    auto *g = graph::node_cast<graph::Node_Color_Gradient>(p->parent);
    // The cache has to be refreshed before the loop reads cached_colors, or an edited gradient
    // could yield its earlier colours.
    graph::refresh_color_gradient_cache(g);
    for (usize k = 0; k < 256; k++) {
        const std::array<f64, 4> &c = g->cached_colors[k];
        // The colour channels are raised to the power 2.2, the usual step from display values to
        // linear light, so 0.5 becomes about 0.218. Alpha is coverage, not light, and is copied
        // unchanged.
        out->colors[k] = {f32(std::pow(c[0], 2.2)), f32(std::pow(c[1], 2.2)), f32(std::pow(c[2], 2.2)), f32(c[3])};
    }
    return true;
}

// Keeps the low 32 bits and wraps instead of clamping: 2^32 + 5 becomes 5. Going through unsigned
// types keeps the bit pattern of negative values.
i32 low32(i64 v) { return i32(u32(u64(v))); }
// Names a curve by the low half of its unique id. A node with fewer curves gives 0, so 0 in a
// record means that there is no curve in that slot.
i32 curve_row(const graph::Node &node, usize k) {
    return k < node.curve_datas.size() ? low32(node.curve_datas[k].unique_id) : 0;
}
// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3. A result beyond 32 bits wraps in
// low32 and is not clamped to the i32 range.
i32 round_half_away(f64 v) { return low32(saturate_i64(std::round(v))); }

std::array<f32, 3> f32x3(const std::array<f64, 3> &v) { return {f32(v[0]), f32(v[1]), f32(v[2])}; }

// The emission geometry of a primitive shape; false for a type outside the table.
bool primitive_geometry(const nodes::Node_Shape_Primitive &p, fs::Particles_Emitter_Data *r) {
    using T = fs::Primitive_Emit_Type;
    using X = fs::Particle_Emission_Type;
    // Several shapes share part_emission_box_size as three general slots, so what a slot means
    // depends on the emission type written beside it: extents for a box, radius and length for a
    // capsule, two radii and a height for a cone. Whoever reads the slots must look at the type
    // first.
    switch (p.type) {
    case T::Sphere: r->part_emission_type = X::Sphere, r->part_emission_sphere_radius = f32(p.sphere_radius); break;
    case T::Box:
        r->part_emission_type = X::Box;
        // The node holds full edge lengths and the record half extents: an edge of 4 is stored as
        // 2.
        for (usize a = 0; a < 3; a++) r->part_emission_box_size[a] = f32(p.box_size[a] * 0.5);
        break;
    case T::Rounded_Box:
        r->part_emission_type = X::Rounded_Box;
        for (usize a = 0; a < 3; a++) r->part_emission_box_size[a] = f32(p.rounded_box_size[a] * 0.5);
        // The bevel is halved together with the edges, which keeps its proportion to the box.
        r->part_emission_box_bevel = f32(p.rounded_box_bevel * 0.5);
        break;
    case T::Capsule:
        r->part_emission_type = X::Capsule;
        // The third slot is cleared on purpose: the caller fills the same record for one shape
        // after another, so a box handled earlier would otherwise leave its depth here.
        r->part_emission_box_size = {f32(p.capsule_radius), f32(p.capsule_length), 0};
        break;
    case T::Torus:
        r->part_emission_type = X::Torus;
        r->part_emission_torus_minor_radius = f32(p.torus_inner_radius);
        r->part_emission_torus_major_radius = f32(p.torus_outer_radius);
        break;
    case T::Cylinder:
        r->part_emission_type = X::Cylinder;
        // The height is doubled here and for the tube, so 1.5 is stored as 3. The rounded cylinder
        // and the cones pass their heights on unscaled.
        r->part_emission_cylinder_height = f32(2 * p.cylinder_height);
        r->part_emission_cylinder_radius = f32(p.cylinder_radius);
        break;
    case T::Rounded_Cylinder:
        r->part_emission_type = X::Rounded_Cylinder;
        r->part_emission_box_size = {f32(p.rounded_cylinder_radius), f32(p.rounded_cylinder_height),
                                     f32(p.rounded_cylinder_bevel)};
        break;
    case T::Tube:
        r->part_emission_type = X::Tube;
        r->part_emission_cylinder_height = f32(2 * p.tube_height);
        r->part_emission_cylinder_radius = f32(p.tube_radius);
        r->part_emission_tube_thickness = f32(p.tube_thickness);
        break;
    case T::Cone:
        r->part_emission_type = X::Cone;
        r->part_emission_box_size = {f32(p.cone_radius_one), f32(p.cone_radius_two), f32(p.cone_height)};
        break;
    case T::Rounded_Cone:
        r->part_emission_type = X::Rounded_Cone;
        r->part_emission_box_size = {f32(p.rounded_cone_radius_one), f32(p.rounded_cone_radius_two),
                                     f32(p.rounded_cone_height)};
        break;
    case T::Ellipsoid:
        r->part_emission_type = X::Ellipsoid;
        r->part_emission_ellipsoid_size = f32x3(p.ellipsoid_radius);
        break;
    case T::Hemisphere:
        r->part_emission_type = X::Hemisphere, r->part_emission_sphere_radius = f32(p.hemisphere_radius);
        break;
    case T::Spiral:
        r->part_emission_type = X::Spiral;
        r->part_emission_spiral_radius = f32(p.spiral_radius);
        r->part_emission_spiral_revolutions = f32(p.spiral_revolutions);
        r->part_emission_spiral_height = f32(p.spiral_height);
        // Pinching is a percentage in the node and a fraction in the record, so 25 becomes 0.25.
        r->part_emission_spiral_pinching = f32(p.spiral_pinching * 0.01);
        break;
    default: return false;
    }
    return true;
}

}  // namespace

// Fills `r` for one emitter and one linked shape; a null shape_pin stands for an emitter without
// shapes. The record is updated in place and not reset, so the gradients and shape range that the
// caller stored before the call survive it, as do geometry fields that the current shape doesn't
// write. shape_count is the number of shapes among which the emitter's output is split. `e` and
// `sim` must not be null.
void particles_emitter_data_from_node(const Scan_Context &scan, E *e, fs::Particles_Emitter_Data *r,
                                      nodes::Node_Simulation *sim, graph::Pin *shape_pin, i64 shape_count) {
    using namespace nodes;
    // 1. The Simulation node's particles reach the scene.
    bool to_scene = false;
    // One Scene node among the links of the "Particles" output is enough. The search ends at the
    // first output with that label, and the result decides below whether the particles may be
    // rendered.
    for (graph::Output_Pin *out : sim->node.outputs) {
        if (!out->info || out->info->label != "Particles") continue;
        for (graph::Pin *p : nodes::collect_connected_pins(out)) to_scene |= graph::node_is<Node_Scene>(p->parent);
        break;
    }
    // 2. The shape.
    bool active = true;
    const Node_Shape_Primitive *primitive = nullptr;
    // Without a shape the emitter works as a point at its own position.
    if (!shape_pin) {
        r->part_emission_type = fs::Particle_Emission_Type::Point;
    } else if (graph::node_is<Node_Shape_Primitive>(shape_pin->parent)) {
        primitive = graph::node_cast<Node_Shape_Primitive>(shape_pin->parent);
        // An inactive primitive still writes its geometry and placement. Only the rate and burst
        // size drop to zero further down, so the record keeps its place in the list.
        active = primitive->shape_active;
        primitive_geometry(*primitive, r);
    } else if (graph::node_is<Node_Import>(shape_pin->parent)) {
        graph::Node *import = shape_pin->parent;
        if (fs::Asset *asset = get_node_asset(scan.project, import)) {
            // The index is stored even when negative, but the switch to polygon emission waits for
            // a valid one. An Import node whose model isn't uploaded yet therefore doesn't change
            // the emission type.
            const i64 model = uploaded_model_index(scan.project, scan.ctx, import);
            r->part_polygons_model_index = model;
            (void)asset;
            if (model >= 0) {
                r->part_emission_type = fs::Particle_Emission_Type::From_Polygons;
                const auto it = std::find(import->outputs.begin(), import->outputs.end(), shape_pin);
                // The mask is the position of the linked pin among the Import node's outputs,
                // counted from zero: a link from the third output gives 2. Reordering those
                // outputs would change which part of the model emits.
                if (it != import->outputs.end()) r->part_polygons_emission_mask = i64(it - import->outputs.begin());
            }
        }
    }
    // 3. Placement through a primitive, for this frame and the two before.
    r->position = f32x3(e->transform.position);
    // The emitter's own placement goes in first, with rotations as Euler angles. A primitive shape
    // then replaces the three positions and adds combined rotations as quaternions, while these
    // Euler fields go on describing the emitter alone.
    r->rotation = f32x3(e->transform.rotation);
    r->previous_position = f32x3(e->previous_transform.position);
    r->previous_rotation = f32x3(e->previous_transform.rotation);
    r->penultimate_position = f32x3(e->penultimate_transform.position);
    r->penultimate_rotation = f32x3(e->penultimate_transform.rotation);
    if (primitive) {
        const auto place = [](const Node_Transform &te, const Node_Transform &ts, std::array<f32, 3> *pos,
                              std::array<f32, 4> *rot) {
            // Treats the emitter as the parent of the shape: the shape's position is rotated by
            // the emitter, then shifted by the emitter's position. With the emitter at (1, 0, 0)
            // turned 180 degrees about the third axis and the shape at (2, 0, 0), the offset
            // becomes (-2, 0, 0) and the result (-1, 0, 0). Scale plays no part.
            const std::array<f32, 4> qe = euler_degrees_to_quaternion(te.rotation);
            const std::array<f32, 3> moved = quaternion_rotate(qe, f32x3(ts.position));
            for (usize a = 0; a < 3; a++) (*pos)[a] = f32(te.position[a]) + moved[a];
            *rot = quaternion_multiply(qe, euler_degrees_to_quaternion(ts.rotation));
        };
        // Each call pairs transforms of the same frame. Mixing frames would show up as motion that
        // neither node made.
        place(e->transform, primitive->transform, &r->position, &r->rotation_q);
        place(e->previous_transform, primitive->previous_transform, &r->previous_position, &r->previous_rotation_q);
        place(e->penultimate_transform, primitive->penultimate_transform, &r->penultimate_position,
              &r->penultimate_rotation_q);
    }
    // 4. The colour filter's range.
    const graph::Min_Max_Float *range = nullptr;
    // Only the filters over life, size and speed have limits in the node. For the other types the
    // range stays null and the filter's minimum and maximum are not written.
    switch (e->particles_color_filter_type) {
    case fs::Particle_Color_Filter_Type::Modulation_Over_Life: range = &e->particles_filter_life_limits; break;
    case fs::Particle_Color_Filter_Type::Modulation_Over_Size: range = &e->particles_filter_size_limits; break;
    case fs::Particle_Color_Filter_Type::Modulation_Over_Speed: range = &e->particles_filter_speed_limits; break;
    default: break;
    }
    if (range) {
        // Flipping swaps the ends, so limits of 2 and 8 become a minimum of 8 and a maximum of 2.
        // Code that reads these must not assume that the minimum is the smaller one.
        r->particles_filter_min = f32(e->particles_color_filter_flip ? (*range)[1] : (*range)[0]);
        r->particles_filter_max = f32(e->particles_color_filter_flip ? (*range)[0] : (*range)[1]);
    }
    // The rest, field by field.
    const bool emits = e->node.on && active;
    // Divides the emitter's output evenly among its shapes: a rate of 300 over three shapes gives
    // each record 100. The setup passes the number of linked shapes, disabled ones included, so
    // switching one of the three off leaves the others at 100. The lower bound of 1 prevents a
    // division by zero.
    const f64 share = 1.0 / f64(std::max<i64>(shape_count, 1));
    r->part_emission_rate = emits ? f32(e->part_emission_rate * share) : 0;
    r->part_emitter_active = e->part_emitter_active;
    r->part_emission_burst_size = emits ? f32(e->part_emission_burst_size * share) : 0;
    r->part_emitter_burst = e->part_emitter_burst;
    r->part_blend_type = e->part_blend_type;
    r->part_type = e->part_type;
    r->part_emission_style = e->part_emission_style;
    r->part_emission_cond = e->part_emission_cond;
    r->part_emission_density = f32(e->part_emission_density);
    r->part_style_entangled_count = round_half_away(e->part_style_entangled_count);
    r->part_style_clumped_count = round_half_away(e->part_style_clumped_count);
    r->part_style_clumped_size = f32(e->part_style_clumped_size);
    r->part_emission_cluster_size = f32(e->part_emission_cluster_size);
    r->particles_min_size = f32(e->particles_size_limits[0]);
    r->particles_max_size = f32(e->particles_size_limits[1]);
    r->particles_min_mass = f32(e->particles_mass_limits[0]);
    r->particles_max_mass = f32(e->particles_mass_limits[1]);
    // The percentage is inverted, so the limits also trade places to keep the minimum below the
    // maximum: limits of 20 and 70 become 0.3 and 0.8.
    r->particles_min_physics = f32(1 - e->particles_physics_limits[1] * 0.01);
    r->particles_max_physics = f32(1 - e->particles_physics_limits[0] * 0.01);
    r->particles_min_lifetime = f32(e->particles_lifetime_limits[0]);
    r->particles_max_lifetime = f32(e->particles_lifetime_limits[1]);
    r->particles_initial_color_type = e->particles_initial_color_type;
    r->particles_initial_temperature_type = e->particles_initial_temperature_type;
    r->particles_color_filter_type = e->particles_color_filter_type;
    r->part_emission_velocity_ref = e->part_emission_velocity_ref;
    r->part_emission_surface = e->part_emission_surface;
    r->part_emission_jitter = f32(e->part_emission_jitter);
    r->part_initial_velocity_type = e->part_initial_velocity_type;
    r->part_cone_direction = f32x3(e->part_cone_direction);
    r->pos_force_offset = f32x3(e->pos_force_offset);
    r->part_min_speed = f32x3(e->part_min_speed);
    r->part_max_speed = f32x3(e->part_max_speed);
    r->part_extreme_speed = e->part_extreme_speed;
    r->part_cone_inherited = e->part_cone_inherited;
    // The node holds the spread in degrees and the record in radians: 90 becomes about 1.571.
    r->part_cone_spread = f32(e->part_cone_spread * std::numbers::pi / 180);
    r->part_cone_filled = f32(e->part_cone_filled * 0.01);
    r->part_cone_rounding = f32(e->part_cone_rounding * 0.01);
    r->part_emit_min = f32(e->part_emit_limits[0]);
    r->part_emit_max = f32(e->part_emit_limits[1]);
    r->part_speed_scale = f32(e->part_speed_scale);
    r->part_inject_smoke = f32(e->part_inject_smoke * 0.01);
    r->part_inject_flames = f32(e->part_inject_flames * 0.01);
    // Curves are found by their position in the node: 0 is the size curve, 1 this temperature ramp
    // and 2 the fade curve. Changing their order in the node requires the same change in these
    // three calls.
    r->part_inject_temperature_ramp = curve_row(e->node, 1);
    // A uniform temperature is expressed as a range with equal ends, so the same two fields serve
    // both modes.
    const bool uniform = e->particles_initial_temperature_type == fs::Particle_Initial_Temperature_Type::Uniform_Temperature;
    r->part_inject_temperature_min = f32(uniform ? e->part_uniform_temperature : e->part_inject_temperature[0]);
    r->part_inject_temperature_max = f32(uniform ? e->part_uniform_temperature : e->part_inject_temperature[1]);
    r->part_inject_fuel = f32(e->part_inject_fuel * 0.01);
    r->part_inject_velocity = f32(e->part_inject_velocity * 0.01);
    r->particles_velocity_transfer = f32(e->particles_velocity_transfer * 0.01);
    r->part_colliders_repulsion_distance = f32(e->part_colliders_repulsion_distance);
    r->part_colliders_repulsion_intensity = f32(e->part_colliders_repulsion_intensity * 0.01);
    r->particles_force_rnd_coherent = f32(e->particles_force_rnd_coherent * 0.01);
    r->particles_bounciness_min = f32(e->particles_bounciness_limits[0] * 0.01);
    r->particles_bounciness_max = f32(e->particles_bounciness_limits[1] * 0.01);
    r->particles_friction_min = f32(e->particles_friction_limits[0] * 0.01);
    r->particles_friction_max = f32(e->particles_friction_limits[1] * 0.01);
    r->particles_occlusion = f32(e->particles_occlusion);
    r->particles_color_filter_flip = e->particles_color_filter_flip;
    for (usize c = 0; c < 4; c++) {
        r->particles_initial_color[c] = f32(e->particles_initial_color[c]);
        r->particles_modulation_color[c] = f32(e->particles_modulation_color[c]);
    }
    r->part_display_scale = f32(e->part_display_scale * 0.01);
    r->particles_color_boost = f32(e->particles_color_boost);
    r->particles_alpha = f32(e->particles_alpha);
    r->particles_alpha_att = f32(e->particles_alpha_att);
    r->particles_color_att = f32(e->particles_color_att);
    r->particles_size_curve = curve_row(e->node, 0);
    r->particles_time_rnd = f32(e->particles_time_rnd);
    r->particles_cycle_duration = f32(e->particles_cycle_duration);
    r->particles_max_speed = f32(e->particles_max_speed);
    r->particles_noise_frequency = f32(e->particles_noise_frequency);
    r->particles_noise_speed = f32(e->particles_noise_speed);
    r->particles_fading_rate = f32(e->particles_fading_rate);
    r->part_smoke_fading_rate = f32(e->part_smoke_fading_rate);
    r->part_flames_fading_rate = f32(e->part_flames_fading_rate);
    r->part_temperature_fading_rate = f32(e->part_temperature_fading_rate);
    r->part_fuel_fading_rate = f32(e->part_fuel_fading_rate);
    r->part_velocity_fading_rate = f32(e->part_velocity_fading_rate);
    r->part_bounce_randomization = f32(e->part_bounce_randomization);
    r->part_tightness = f32(e->part_tightness);
    r->part_gravity_intensity = f32(e->part_gravity_intensity);
    r->part_velocity_damping = f32(e->part_velocity_damping);
    r->particles_fading_probability = f32(e->particles_fading_probability);
    r->particles_velocity_scale = f32(e->particles_velocity_scale);
    r->particles_render_type = e->particles_render_type;
    r->particles_blur_type = e->particles_blur_type;
    r->particles_velocity_limit = f32(e->particles_velocity_limit);
    r->particles_sharpness = f32(e->particles_sharpness);
    r->particles_roundness = f32(e->particles_roundness);
    r->part_emission_frozen = e->part_emission_frozen;
    r->part_injection = e->part_injection && nodes::are_nodes_linked(&sim->node, &e->node);
    r->part_bound_type = e->part_bound_type;
    r->part_ground_type = e->part_ground_type;
    // A particle type is a single value, so at most one of these holds. Light injection needs an
    // emissive emitter and occlusion a lit one; a setting left on from another type has no effect
    // on the record.
    const bool lit = e->part_type == fs::Particle_Type::Lit, emissive = e->part_type == fs::Particle_Type::Emissive;
    r->part_render = e->part_render && to_scene;
    r->part_inject_light = e->part_inject_light && emissive;
    r->part_inject_occlusion = e->part_inject_occlusion && lit;
    r->part_unfreeze_min_simulation_force = f32(e->part_unfreeze_min_simulation_force);
    r->part_unfreeze_min_particles_force = f32(e->part_unfreeze_min_particles_force);
    r->part_unfreeze_with_collision = e->part_unfreeze_with_collision;
    r->part_unfreeze_with_mask = e->part_unfreeze_with_mask;
    r->part_curve_fade = curve_row(e->node, 2);
    // The seed is wrapped to 32 bits, not clamped, so large seeds that differ in their low bits
    // stay different.
    r->seed = low32(saturate_i64(e->seed.value));
    // The render, light and occlusion bits are read from the record, not the node, to pick up the
    // conditions applied above. Those assignments must therefore come before this one.
    r->flags = (r->part_render ? fs::particles_emitter_flag_render : 0) |
               (r->part_inject_light ? fs::particles_emitter_flag_inject_light : 0) |
               (r->part_inject_occlusion ? fs::particles_emitter_flag_inject_occlusion : 0) |
               (e->part_injection ? fs::particles_emitter_flag_injection : 0) |
               (lit ? fs::particles_emitter_flag_lit : 0) | (emissive ? fs::particles_emitter_flag_emissive : 0) |
               (e->part_pause_until_unfreeze ? fs::particles_emitter_flag_pause_until_unfreeze : 0) |
               (e->part_unfreeze_with_collision ? fs::particles_emitter_flag_unfreeze_with_collision : 0) |
               (e->part_unfreeze_with_mask ? fs::particles_emitter_flag_unfreeze_with_mask : 0);
}

// Writes the settings that hold for the simulation's particles as a whole. sim_connect,
// vol_connect and part_connect must be up to date in `sc`; `renders` and `injects` are the
// caller's answers for the emitters taken together.
void setup_particles_data(nodes::Node_Simulation *sim, fs::Simulation_Context *sc, bool renders, bool injects) {
    using R = fs::Main_Rendering_Mode;
    fs::Particles_Data &d = sc->particles_data;
    d.has_particles = (sc->sim_connect || sc->vol_connect) && sc->part_connect;
    const bool both = sc->sim_connect && sc->part_connect;
    // Without both a simulation and particles connected the mode is Volumetric. Otherwise
    // rendering wins over injection: with both true and no volume connected the result is
    // Particles_Experimental, and a connected volume turns that into Hybrid_Experimental.
    // Volumetric_Inject is reached only when nothing renders.
    d.main_rendering_mode = both && renders   ? (sc->vol_connect ? R::Hybrid_Experimental : R::Particles_Experimental)
                            : both && injects ? R::Volumetric_Inject
                                              : R::Volumetric;
    if (sc->part_connect) {
        d.part_HQ_rendering = sim->part_HQ_rendering;
        d.part_simulation_connected = 1;
        d.part_trail_inertia = f32(sim->part_trail_inertia) * 0.01f;
        d.part_trail_inverted_ramp = sim->part_trail_inverted_ramp ? 1.0f : 0.0f;
        // Stored as the part that remains: an attenuation of 30 percent becomes 0.7, and 0 becomes
        // 1, which is also the value used when no particles are connected.
        d.part_trail_color_attenuation = f32(1 - sim->part_trail_color_attenuation * 0.01);
        d.part_trail_sphere_radius = f32(sim->part_trail_sphere_radius * 0.01);
        d.part_trail_sphere_stretch = f32(sim->part_trail_sphere_stretch * 0.01);
        d.part_trail_type = sim->part_trail_type;
        static constexpr i64 folding[] = {1, 2, 4, 8, 16, 32};
        static constexpr i64 group[] = {1, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
        // The node stores a list position, and the tables turn it into the actual count: position
        // 3 means a folding of 8 and a group of 16. A position outside a table, including a
        // negative one, which the cast makes huge, leaves the previous value in place.
        if (usize(sim->part_trail_folding) < std::size(folding)) d.part_trail_folding = folding[usize(sim->part_trail_folding)];
        if (usize(sim->part_trail_size) < std::size(group)) d.part_trail_group = group[usize(sim->part_trail_size)];
    } else {
        // The context outlives a single setup, so neutral values are written out when particles
        // are disconnected; otherwise the trail settings of the last connected state would remain.
        d.part_HQ_rendering = false;
        d.part_trail_type = fs::Particles_Trail_Type{};
        d.part_display_scale = 1;
        d.part_simulation_connected = 0;
        d.part_trail_group = 1;
        d.part_trail_folding = 1;
        d.part_trail_color_attenuation = 1;
        d.part_trail_sphere_radius = 10;
        d.part_trail_sphere_stretch = 1;
        d.part_trail_inertia = 0;
        d.part_trail_inverted_ramp = 0;
    }
}

// Rebuilds the emitter lists from the graph, so record indices are valid only until the next call.
// The order follows the links of the "Emitters" pin, then the links of each emitter's "Shape" pin.
void setup_particle_emitters(const Scan_Context &scan, nodes::Node_Simulation *sim) {
    fs::Simulation_Context &sc = scan.ctx->sim_ctx;
    // P2. One record per emitter and enabled shape, with the shape range and gradients.
    sc.particles_emitters_data.clear();
    // Cleared together with the records because each record's start_shape is an index into this
    // list.
    sc.uniforms_distance_ops_particles.clear();
    // Lets the first emitter overwrite the stored maximum depth, which would otherwise only ever
    // grow: after a run that ended at 5, emitters of depth 2 and 3 give 3.
    bool first = true;
    const std::vector<graph::Pin *> emitters = resolved_inputs(&sim->node, "Emitters");
    for (usize i = 0; i < emitters.size(); i++) {
        graph::Node *node = emitters[i]->parent;
        if (!graph::node_is<E>(node)) continue;
        E *e = graph::node_cast<E>(node);
        fs::Particles_Emitter_Data record{};
        // Gradients are read only for the first five links. The index counts linked pins, so a
        // node of another type among them uses up a place even though it is skipped.
        if (i < 5) {
            record.has_initial_color_gradient = gradient_colors(node, "Initial color", &record.initial_color_gradient_data);
            record.has_color_over_life_gradient =
                gradient_colors(node, "Modulation color", &record.color_over_life_gradient_data);
        }
        std::vector<fs::Distance_Op> &ops = sc.uniforms_distance_ops_particles;
        const usize from = ops.size();
        distance_op_scan_node_tree(scan, node, &ops, nullptr, Scan_Transform{});
        // Converts only the ops this emitter has just added. The earlier ones are already in
        // voxels and would be scaled a second time. With 3 ops present and 2 added, the record
        // gets start_shape 3 and num_shapes 2.
        convert_distance_ops_to_voxels(std::span(ops).subspan(from), sim);
        record.start_shape = i32(from);
        record.num_shapes = i32(ops.size() - from);
        const i64 depth = nodes::get_shape_node_stack_depth(node);
        sc.uniforms_distance_ops_particles_max_depth =
            first ? depth : std::max(sc.uniforms_distance_ops_particles_max_depth, depth);
        first = false;
        const std::vector<graph::Pin *> shapes = resolved_inputs(node, "Shape");
        // An emitter with nothing linked still gets one record, as a point emitter with its full
        // rate.
        if (shapes.empty()) {
            particles_emitter_data_from_node(scan, e, &record, sim, nullptr, 1);
            sc.particles_emitters_data.push_back(record);
            continue;
        }
        for (graph::Pin *shape : shapes) {
            // A shape that is disabled or off yields no record, unlike an inactive primitive,
            // which yields one that emits nothing. If this skips every linked shape the emitter
            // has no record at all; it doesn't fall back to a point.
            if (shape->parent->disabled || !shape->parent->on) continue;
            // The same record is refilled for each shape and copied into the list, which is how
            // the gradients and the shape range set above reach each of the emitter's records.
            particles_emitter_data_from_node(scan, e, &record, sim, shape, i64(shapes.size()));
            sc.particles_emitters_data.push_back(record);
        }
    }
    // P3. The simulation's records: only emitters with linked shapes.
    sc.particles_emitters_sim_data.clear();
    // Indices in this list don't match those of the first. With an unshaped emitter followed by
    // one with two enabled shapes, the first list has three records and this one two, so the
    // second emitter starts at 1 there and at 0 here.
    for (graph::Pin *pin : emitters) {
        if (!graph::node_is<E>(pin->parent)) continue;
        const std::vector<graph::Pin *> shapes = resolved_inputs(pin->parent, "Shape");
        // Starts from a fresh record, so gradients and the shape range keep their defaults here.
        fs::Particles_Emitter_Data record{};
        for (graph::Pin *shape : shapes) {
            if (shape->parent->disabled || !shape->parent->on) continue;
            particles_emitter_data_from_node(scan, graph::node_cast<E>(pin->parent), &record, sim, shape, i64(shapes.size()));
            sc.particles_emitters_sim_data.push_back(record);
        }
    }
}

}  // namespace main
