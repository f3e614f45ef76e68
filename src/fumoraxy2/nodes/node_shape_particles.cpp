// The Shape: Particles node type: its record, pins and descriptors, its layout by tab and
// mode, and the metadata of its five "by life" curves.
#include "fumoraxy2/nodes/nodes_internal.h"

#include "core/log.h"

#include <bit>
#include <cstring>

namespace nodes {

namespace {

// Used by the rows whose values have a meaningful floor: spawn_rate, time_between_bursts,
// burst_size and seed. For example, time_between_bursts has the range 0.01 to 10, so its lower
// bound stays above zero. Rows without a bounds_kind keep the default of Parameter_Info.
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;

// Two outputs with the same compatible types: the particles themselves come first, their impacts
// second. Where a description is split over two literals the compiler joins them, so the space
// before the closing quote is what keeps the words apart.
Pin_Info shape_particles_outputs[] = {
    {.label = "Shape",
     .description = "Represents a primitive shape based on a particle system, used to construct emitter and collider "
                    "shapes.",
     .compatible_types = compatible_types_shape_target},
    {.label = "Impact shape",
     .description = "Represents a primitive shape based on the impacts of a particle system, used to construct "
                    "emitter and collider shapes.",
     .compatible_types = compatible_types_shape_target},
};

// The layout function compares its tab argument with these same strings, so a tab renamed here
// must be renamed there too; otherwise that tab matches no branch and gets no parameters. The
// order here is independent of the order of the branches.
constexpr std::string_view shape_particles_tabs[] = {"Main", "Transform", "Emission", "Motion", "Shape", "Collisions"};

}  // namespace

// In index order (the index is the row's position, not the field's): the five interpolation
// rows and the five "by life" switches come first.
graph::Parameter_Info node_shape_particles_parameters[NODE_SHAPE_PARTICLES_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Shape_Particles, size_scale_life_interpolation),
     .label = "Interpolation mode",
     .default_value = graph::Curve_Interpolation::Linear},
    // 1
    {.field = GRAPH_FIELD(Node_Shape_Particles, advection_scale_life_interpolation),
     .label = "Interpolation mode",
     .default_value = graph::Curve_Interpolation::Linear},
    // 2
    {.field = GRAPH_FIELD(Node_Shape_Particles, tightness_scale_life_interpolation),
     .label = "Interpolation mode",
     .default_value = graph::Curve_Interpolation::Linear},
    // 3
    {.field = GRAPH_FIELD(Node_Shape_Particles, drag_scale_life_interpolation),
     .label = "Interpolation mode",
     .default_value = graph::Curve_Interpolation::Linear},
    // 4
    {.field = GRAPH_FIELD(Node_Shape_Particles, chaos_scale_life_interpolation),
     .label = "Interpolation mode",
     .default_value = graph::Curve_Interpolation::Linear},
    // 5
    {.field = GRAPH_FIELD(Node_Shape_Particles, size_scale_by_life),
     .label = "Modulate size by life",
     .description = "Modulate the size of particles according to their life.",
     .default_value = false},
    // 6
    {.field = GRAPH_FIELD(Node_Shape_Particles, advection_scale_by_life),
     .label = "Modulate advection by life",
     .description = "Modulate the advection of particles according to their life.",
     .default_value = false},
    // 7
    {.field = GRAPH_FIELD(Node_Shape_Particles, tightness_scale_by_life),
     .label = "Modulate tightness by life",
     .description = "Modulate the tightness of particles according to their life.",
     .default_value = false},
    // 8
    {.field = GRAPH_FIELD(Node_Shape_Particles, drag_scale_by_life),
     .label = "Modulate drag by life",
     .description = "Modulate the dragging of particles according to their life.",
     .default_value = false},
    // 9
    {.field = GRAPH_FIELD(Node_Shape_Particles, chaos_scale_by_life),
     .label = "Modulate chaos by life",
     .description = "Modulate the chaotic mouvements of particles according to their life.",
     .default_value = false},
    // 10
    {.field = GRAPH_FIELD(Node_Shape_Particles, shape_active),
     .label = "Shape activity",
     .description = "The shape will be ignored if this is set to false.",
     .default_value = true},
    // 11
    {.field = GRAPH_FIELD(Node_Shape_Particles, position),
     .label = "Position",
     .description = "The position of the particle emitter.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 12
    {.field = GRAPH_FIELD(Node_Shape_Particles, rotation),
     .label = "Rotation",
     .description = "The rotation, in degrees, of the particle emitter.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 13
    {.field = GRAPH_FIELD(Node_Shape_Particles, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example by an Import node).",
     .default_value = false},
    // 14
    {.field = GRAPH_FIELD(Node_Shape_Particles, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 15
    {.field = GRAPH_FIELD(Node_Shape_Particles, rotation_offset),
     .label = "Rotation offset",
     .description = "Additional world space rotation offset to the rotation from the control pin.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 16
    {.field = GRAPH_FIELD(Node_Shape_Particles, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 17
    {.field = GRAPH_FIELD(Node_Shape_Particles, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 18
    {.field = GRAPH_FIELD(Node_Shape_Particles, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 19
    {.field = GRAPH_FIELD(Node_Shape_Particles, spawn_type),
     .label = "Spawn type",
     .description = "Single burst : need a toggle Off/On of the emission to start. Multi burst : restart the particle system at a given time interval. Continuous : continuously emit particles.",
     .default_value = fs::Particles_Spawn_Type::Single_Burst},
    // 20
    {.field = GRAPH_FIELD(Node_Shape_Particles, spawn_rate),
     .label = "Spawn rate",
     .description = "Emission rate in particles per second.",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 5.0},
    // 21
    {.field = GRAPH_FIELD(Node_Shape_Particles, time_between_bursts),
     .label = "Time between bursts",
     .description = "Time between two consecutive bursts in multi burst mode.",
     .bounds = {0.01, 10},
     .bounds_kind = Hard_Min,
     .default_value = 1.0},
    // 22
    {.field = GRAPH_FIELD(Node_Shape_Particles, burst_size),
     .label = "Burst size",
     .description = "How many particles will be spawned per burst.",
     .bounds = {0, 64},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{10.0}},
    // 23
    {.field = GRAPH_FIELD(Node_Shape_Particles, emission),
     .label = "Emission",
     .description = "Triggering the emission in burst mode requires going from off to on.",
     .default_value = true},
    // 24
    {.field = GRAPH_FIELD(Node_Shape_Particles, seed),
     .label = "Seed",
     .description = "A unique seed will give a unique randomization of the particles.",
     .bounds = {0, 1000},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{100.0}},
    // 25
    {.field = GRAPH_FIELD(Node_Shape_Particles, min_speed),
     .label = "Min speed",
     .description = "Minimal initial speed of the particles on each axis.",
     .unit = "m/s",
     .bounds = {-20, 20},
     .default_value = F64x3{-3.0, -3.0, 8.0}},
    // 26
    {.field = GRAPH_FIELD(Node_Shape_Particles, max_speed),
     .label = "Max speed",
     .description = "Maximal initial speed of the particles on each axis.",
     .unit = "m/s",
     .bounds = {-20, 20},
     .default_value = F64x3{3.0, 3.0, 12.0}},
    // 27
    {.field = GRAPH_FIELD(Node_Shape_Particles, speed_scale),
     .label = "Speed scale",
     .description = "Scale applied to the initial speed of the particles.",
     .bounds = {0, 10},
     .default_value = 1.0},
    // 28
    {.field = GRAPH_FIELD(Node_Shape_Particles, capsules),
     .label = "Render with capsules",
     .description = "Render particles with capsules to fill inbetweens.",
     .default_value = true},
    // 29
    {.field = GRAPH_FIELD(Node_Shape_Particles, capsules_stretching),
     .label = "Capsules stretching",
     .description = "Stretching of the capsule according to the velocity.",
     .unit = "%",
     .bounds = {100, 1000},
     .default_value = 150.0},
    // 30
    {.field = GRAPH_FIELD(Node_Shape_Particles, extreme_speed),
     .label = "Extreme speed",
     .description = "Use extreme speeds only. If you consider the min and max speed as the limit of a cube, this will take values only on the surface of that cube, not the inside.",
     .default_value = false},
    // 31
    {.field = GRAPH_FIELD(Node_Shape_Particles, initial_speed_type),
     .label = "Initial speed Type",
     .description = "Initial speed randomization type. Range : speed between a min and a max value. Cone : randomly inside a cone in a direction and opening. From position : Velocity from the initial position of the particle.",
     .default_value = fs::Particles_Initial_Speed_Type::Velocity_Range},
    // 32
    {.field = GRAPH_FIELD(Node_Shape_Particles, initial_pos_type),
     .label = "Initial position Type",
     .description = "Initial position randomization type.",
     .default_value = fs::Particles_Initial_Position_Type::Center_Position},
    // 33
    {.field = GRAPH_FIELD(Node_Shape_Particles, pos_range),
     .label = "Initial pos range",
     .description = "Extent of the box in which particles are spawned.",
     .bounds = {0, 5},
     .default_value = F64x3{1.5, 1.5, 1.5}},
    // 34
    {.field = GRAPH_FIELD(Node_Shape_Particles, pos_radius),
     .label = "Initial pos radius",
     .description = "Radius of the sphere in which particles are spawned.",
     .unit = "m",
     .bounds = {0, 5},
     .default_value = 0.5},
    // 35
    {.field = GRAPH_FIELD(Node_Shape_Particles, pos_surface),
     .label = "Position on surface",
     .description = "If on, initial position is only the surface of the shape, otherwise position is inside the shape.",
     .default_value = false},
    // 36
    {.field = GRAPH_FIELD(Node_Shape_Particles, cone_direction),
     .label = "Cone direction",
     .description = "Direction of the cone of initial velocities.",
     .bounds = {-1, 1},
     .default_value = F64x3{0.0, 0.0, 1.0}},
    // 37
    {.field = GRAPH_FIELD(Node_Shape_Particles, cone_spread),
     .label = "Cone spreading",
     .description = "Opening angle of the cone of initial velocities, in degrees.",
     .bounds = {0, 180},
     .default_value = 45.0},
    // 38
    {.field = GRAPH_FIELD(Node_Shape_Particles, emit_min),
     .label = "Min speed",
     .description = "Minimal initial speed of the particles.",
     .bounds = {0, 15},
     .default_value = 2.0},
    // 39
    {.field = GRAPH_FIELD(Node_Shape_Particles, emit_max),
     .label = "Max speed",
     .description = "Maximal initial speed of the particles.",
     .bounds = {0, 15},
     .default_value = 5.0},
    // 40
    {.field = GRAPH_FIELD(Node_Shape_Particles, size_range),
     .label = "Size range",
     .description = "The size of each particle is randomly picked within this range.",
     .unit = "m",
     .bounds = {0, 1.5},
     .default_value = graph::Min_Max_Float{0.3, 0.6}},
    // 41
    {.field = GRAPH_FIELD(Node_Shape_Particles, life_range),
     .label = "Life range",
     .description = "The lifetime of each particle is randomly picked within this range.",
     .unit = "s",
     .bounds = {0, 5},
     .default_value = graph::Min_Max_Float{1.5, 3.0}},
    // 42
    {.field = GRAPH_FIELD(Node_Shape_Particles, dragging_pc_range),
     .label = "Dragging range",
     .description = "The dragging of each particle is randomly picked within this range.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = graph::Min_Max_Float{0.0, 0.0}},
    // 43
    {.field = GRAPH_FIELD(Node_Shape_Particles, chaos_range),
     .label = "Chaos range",
     .description = "The amount of added chaotic motion to the particles is randomly picked within this range. Higher values mean more chaotic motion.",
     .unit = "m/s",
     .bounds = {0, 100},
     .default_value = graph::Min_Max_Float{0.0, 0.0}},
    // 44
    {.field = GRAPH_FIELD(Node_Shape_Particles, force_pc),
     .label = "Force injection",
     .description = "Percentage of particles velocity injection in simulation. This value works together like a multiplier with the *Velocity transfer* parameter in the *Forces* tab in the *Emitter* node.",
     .unit = "%",
     .bounds = {-1000, 1000},
     .default_value = 100.0},
    // 45
    {.field = GRAPH_FIELD(Node_Shape_Particles, gravity),
     .label = "Gravity",
     .description = "Gravity applied to the particles.",
     .bounds = {-15, 15},
     .default_value = -6.0},
    // 46
    {.field = GRAPH_FIELD(Node_Shape_Particles, min_init_rotation_speed),
     .label = "Min init rotational speed",
     .description = "Minimal intial rotation speed in degrees/seconds",
     .unit = "°/s",
     .bounds = {-3600, 3600},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 47
    {.field = GRAPH_FIELD(Node_Shape_Particles, max_init_rotation_speed),
     .label = "Max init rotational speed",
     .description = "Maximal intial rotation speed in degrees/seconds",
     .unit = "°/s",
     .bounds = {-3600, 3600},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 48
    {.field = GRAPH_FIELD(Node_Shape_Particles, impact_decay),
     .label = "Impact decay time",
     .description = "Duration of the impact shape animation",
     .unit = "s",
     .bounds = {0, 2},
     .default_value = 0.1},
    // 49
    {.field = GRAPH_FIELD(Node_Shape_Particles, impact_velocity_scale_life_reduction),
     .label = "Impact life reduction by velocity",
     .description = "Higher speed particles will lose more life expectancy when an impact happens.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 50
    {.field = GRAPH_FIELD(Node_Shape_Particles, impact_velocity_scale_size),
     .label = "Impact scale by velocity",
     .description = "Higher speed particles will generate bigger impacts when colliding. The scale is multiplied with the velocity. This means the impact scale can get quite big and you might need to adjust the Impact scale parameter down to compensate.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 51
    {.field = GRAPH_FIELD(Node_Shape_Particles, impact_life_reduction),
     .label = "Impact life reduction",
     .description = "Percentage of remaining particle life to be removed upon impact. A value of 100% means partciles will die on collision.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 52
    {.field = GRAPH_FIELD(Node_Shape_Particles, impact_scale),
     .label = "Impact scale",
     .description = "Scale of the impact shapes compared to the particle size.",
     .unit = "%",
     .bounds = {100, 500},
     .default_value = 300.0},
    // 53
    {.field = GRAPH_FIELD(Node_Shape_Particles, advection),
     .label = "Advection intensity",
     .description = "Advection intensity of the particles by the simulation's velocity field.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 54
    {.field = GRAPH_FIELD(Node_Shape_Particles, tightness),
     .label = "Tightness intensity",
     .description = "Tightness intensity of the particles. High tightness uses the velocity field as velocity, low tightness uses it as acceleration.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 55
    {.field = GRAPH_FIELD(Node_Shape_Particles, collisions_friction),
     .label = "Friction",
     .description = "Friction of the particles on the colliders. Higher values will slow the particles down when interacting with a collision surface.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 15.0},
    // 56
    {.field = GRAPH_FIELD(Node_Shape_Particles, collisions_transfer),
     .label = "Velocity transfer",
     .description = "Transfer of the velocity from the collider to the particles. This can give more realistic results when using moving colliders.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 57
    {.field = GRAPH_FIELD(Node_Shape_Particles, collisions_bounce),
     .label = "Bounciness",
     .description = "Bounciness of the particles. Higher values will bounce more.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 80.0},
    // 58
    {.field = GRAPH_FIELD(Node_Shape_Particles, collisions_shapes),
     .label = "Collisions with colliders",
     .description = "Type of collision handling with colliders.",
     .default_value = fs::Particles_Collision_Type::Ignore},
    // 59
    {.field = GRAPH_FIELD(Node_Shape_Particles, collisions_z_minus),
     .label = "Collisions Z- ground",
     .description = "Type of collision handling for Z- axis (ground).",
     .default_value = fs::Particles_Collision_Type::Ignore},
    // 60
    {.field = GRAPH_FIELD(Node_Shape_Particles, collisions_z_plus),
     .label = "Collisions Z+ ceiling",
     .description = "Type of collision handling for Z+ axis (ceiling).",
     .default_value = fs::Particles_Collision_Type::Ignore},
    // 61
    {.field = GRAPH_FIELD(Node_Shape_Particles, collisions_y_minus),
     .label = "Collisions Y- front",
     .description = "Type of collision handling for Y- axis (front).",
     .default_value = fs::Particles_Collision_Type::Ignore},
    // 62
    {.field = GRAPH_FIELD(Node_Shape_Particles, collisions_y_plus),
     .label = "Collisions Y+ back",
     .description = "Type of collision handling for Y+ axis (back).",
     .default_value = fs::Particles_Collision_Type::Ignore},
    // 63
    {.field = GRAPH_FIELD(Node_Shape_Particles, collisions_x_minus),
     .label = "Collisions X- left",
     .description = "Type of collision handling for X- axis (left).",
     .default_value = fs::Particles_Collision_Type::Ignore},
    // 64
    {.field = GRAPH_FIELD(Node_Shape_Particles, collisions_x_plus),
     .label = "Collisions X+ right",
     .description = "Type of collision handling for X+ axis (right).",
     .default_value = fs::Particles_Collision_Type::Ignore},
};

// Besides the layout, this node sets callbacks for deletion, update and metadata, because it holds
// data that the parameter table does not describe: the key arrays of the five curves and the
// simulated particles. It declares two outputs and no input pins.
Node_Info node_shape_particles_info = {
    .base = {.label = "Shape: Particles",
             .vtable = {.delete_ = node_shape_particles_delete,
                        .update = node_shape_particles_update,
                        .get_parameters = node_shape_particles_get_parameters,
                        .read_metadata = node_shape_particles_read_metadata,
                        .write_metadata = node_shape_particles_write_metadata},
             .description = "This node represents an emitter shape based on a particle system.",
             .tabs = shape_particles_tabs,
             .toggleable = true},
    .parameters = node_shape_particles_parameters,
    .output_pins = shape_particles_outputs,
};

namespace {

// The key arrays in metadata order: SHAPE_PARTICLES_METADATA_KEYS[k] names arrays(p)[k].
std::array<Curve_Key_Values *, 10> key_arrays(Node_Shape_Particles *p) {
    // Positions and values alternate, so an even index is a position array, the next index holds
    // its values, and k / 2 is the curve. Drag sits at 6 and 7, and both divide to 3. The metadata
    // reader relies on this pairing, and a reordering that is not repeated in
    // SHAPE_PARTICLES_METADATA_KEYS would load one curve's keys into another. The pointers lead
    // into the node, so writes through them change the node, and they must not outlive it.
    return {&p->size_scale_life_key_positions,      &p->size_scale_life_key_values,
            &p->advection_scale_life_key_positions, &p->advection_scale_life_key_values,
            &p->tightness_scale_life_key_positions, &p->tightness_scale_life_key_values,
            &p->drag_scale_life_key_positions,      &p->drag_scale_life_key_values,
            &p->chaos_scale_life_key_positions,     &p->chaos_scale_life_key_values};
}

// Stops the build on a big-endian target, because the reader below copies metadata bytes straight
// into f64 arrays with no byte swapping. Supporting such a target would need a conversion on both
// the writing and the reading side.
static_assert(std::endian::native == std::endian::little, "the metadata bytes are the arrays' own memory");

// The switch of a "by life" curve, then while it is on its interpolation row and its editor.
void append_by_life(std::vector<std::string> *res, bool on, std::string_view prefix) {
    // A std::string is built first because a string_view cannot be joined to a literal with +. For
    // the prefix "drag" with the switch on, the three names are drag_scale_by_life,
    // drag_scale_life_interpolation and #drag_scale_life.
    std::string p(prefix);
    // Appended before the test, so the switch stays listed while it is off and the curve can be
    // turned on again.
    res->push_back(p + "_scale_by_life");
    if (!on) return;
    res->push_back(p + "_scale_life_interpolation");
    // The # marks the curve editor, which has no row in the parameter table. Its keys live in the
    // node's key arrays and are stored as metadata, not as a parameter value.
    res->push_back("#" + p + "_scale_life");
}

}  // namespace

// Releases what the node's containers hold and leaves them empty; the node object itself is not
// freed here. A second call finds empty containers and has nothing more to release. A further
// curve is covered once its two arrays are added to key_arrays.
void node_shape_particles_delete(graph::Node *node) {
    Node_Shape_Particles *p = graph::node_cast<Node_Shape_Particles>(node);
    // Swapping with an empty temporary moves the old storage into that temporary, which frees it
    // at the end of the statement. clear() would drop the values but could keep the capacity
    // allocated.
    for (Curve_Key_Values *a : key_arrays(p)) Curve_Key_Values().swap(*a);
    // The particle list is not among the key arrays and is not written as metadata, so it needs a
    // line of its own.
    Particle_List().swap(p->simulation_particles);
}

// The update callback deals with the node's transform and does nothing else itself. The cast is
// needed because the callback receives a plain graph::Node, while the transform fields belong to
// the concrete type.
void node_shape_particles_update(graph::Node *node) {
    update_node_transform(graph::node_cast<Node_Shape_Particles>(node));
}

// Appends the names for one tab, in display order, without clearing res. The choice depends on the
// node's current values, so the list goes out of date when a mode or a "by life" switch changes
// and has to be built again. A tab name that matches no branch leaves res as it was.
void node_shape_particles_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Shape_Particles *p = graph::node_cast<Node_Shape_Particles>(node);
    if (tab == "Main") {
        // Layout order is set here and not by the table: shape_active is row 10 and seed is row
        // 24, yet they are neighbours in this tab.
        append_all(res, {"shape_active", "seed"});
    } else if (tab == "Transform") {
        // The helper receives the node as well as the list, and the transform rows are not spelled
        // out in this function. A change to a transform parameter's name therefore has to be
        // followed into that helper.
        append_transform_params(p, res);
    } else if (tab == "Emission") {
        using S = fs::Particles_Spawn_Type;
        using P = fs::Particles_Initial_Position_Type;
        // emission and spawn_type come before the mode-dependent rows, so they stay in place when
        // the spawn type changes.
        append_all(res, {"emission", "spawn_type"});
        // burst_size is shared by the two burst modes, and the interval is added for Multi_Burst
        // alone. The default, Single_Burst, lists burst_size; Continuous replaces it with
        // spawn_rate. A value outside the three adds nothing. Hidden parameters keep their values,
        // since this function writes only to res.
        if (p->spawn_type == S::Single_Burst) res->emplace_back("burst_size");
        else if (p->spawn_type == S::Multi_Burst) append_all(res, {"burst_size", "time_between_bursts"});
        else if (p->spawn_type == S::Continuous) res->emplace_back("spawn_rate");
        // The type row precedes the fields it selects, so it remains available in each mode.
        res->emplace_back("initial_pos_type");
        // Range is sized by a vector and Sphere by a single radius, but both share the pos_surface
        // switch. Any other type, including the default Center_Position, adds no row here.
        if (p->initial_pos_type == P::Range) append_all(res, {"pos_range", "pos_surface"});
        else if (p->initial_pos_type == P::Sphere) append_all(res, {"pos_radius", "pos_surface"});
        // life_range applies to all spawn and position modes, so it stands outside both chains of
        // tests.
        res->emplace_back("life_range");
    } else if (tab == "Motion") {
        using V = fs::Particles_Initial_Speed_Type;
        res->emplace_back("initial_speed_type");
        // Two pairs of rows carry the labels Min speed and Max speed. min_speed and max_speed are
        // per-axis vectors, by default from (-3, -3, 8) to (3, 3, 12), while emit_min and emit_max
        // are single numbers, by default 2 and 5. The branches exclude each other, so one pair at
        // most is listed.
        if (p->initial_speed_type == V::Velocity_Range) append_all(res, {"min_speed", "max_speed", "extreme_speed"});
        else if (p->initial_speed_type == V::Velocity_Cone)
            append_all(res, {"cone_direction", "cone_spread", "emit_min", "emit_max"});
        else if (p->initial_speed_type == V::Velocity_From_Position) append_all(res, {"emit_min", "emit_max"});
        // The scale follows whichever initial speed rows were chosen. dragging_pc_range is placed
        // last because the next call adds the curve that modulates it.
        append_all(res, {"speed_scale", "dragging_pc_range"});
        // The prefix is "drag", not "dragging": it must match the drag_scale_... fields, not the
        // name of the range above. A wrong prefix would still compile and would produce names that
        // match no row.
        append_by_life(res, p->drag_scale_by_life, "drag");
        // advection ends this group on purpose of order: the curve rows added next then stand
        // directly below the value they modulate. A new motion parameter belongs before advection,
        // not after it.
        append_all(res, {"force_pc", "gravity", "min_init_rotation_speed", "max_init_rotation_speed", "advection"});
        append_by_life(res, p->advection_scale_by_life, "advection");
        // Tightness and chaos follow the same pattern, the base value first and then its curve
        // rows. With both switches off, this part adds four names; each switch turned on adds two
        // more.
        res->emplace_back("tightness");
        append_by_life(res, p->tightness_scale_by_life, "tightness");
        res->emplace_back("chaos_range");
        append_by_life(res, p->chaos_scale_by_life, "chaos");
    } else if (tab == "Shape") {
        append_all(res, {"capsules", "capsules_stretching", "size_range"});
        // The same helper serves the size curve, which sits here and not under Motion. With the
        // switch off the tab holds four names, with it on six.
        append_by_life(res, p->size_scale_by_life, "size");
    } else if (tab == "Collisions") {
        // This list is fixed and does not depend on the collision types chosen. Its order also
        // differs from the table, where collisions_transfer comes before collisions_bounce.
        append_all(res, {"collisions_shapes", "collisions_z_minus", "collisions_z_plus", "collisions_y_minus",
                         "collisions_y_plus", "collisions_x_minus", "collisions_x_plus", "collisions_friction",
                         "collisions_bounce", "collisions_transfer", "impact_decay", "impact_scale",
                         "impact_velocity_scale_size", "impact_life_reduction",
                         "impact_velocity_scale_life_reduction"});
    }
}

// Writes ten entries, two per curve, and does so even for curves that are empty or switched off,
// so the keys of a disabled curve are not dropped. The switches and interpolation modes are
// ordinary parameters, rows 0 to 9 of the table, and are not written here.
void node_shape_particles_write_metadata(graph::Node *node, graph::Metadata_Handler *handler) {
    Node_Shape_Particles *p = graph::node_cast<Node_Shape_Particles>(node);
    const auto arrays = key_arrays(p);
    // The index k picks the key and the array together, so the key list must have a name for each
    // of the ten arrays, in the same order. The span passes the array's f64 values without making
    // a copy at this point.
    for (usize k = 0; k < arrays.size(); k++)
        graph::add_metadata_entry_for_slice(handler, SHAPE_PARTICLES_METADATA_KEYS[k], std::span<const f64>(*arrays[k]));
}

// Works in two passes. The first copies the recognised entries into the key arrays in whatever
// order they arrive; the second evens out the lengths. The check cannot be made during the first
// pass, because the positions and values of a curve are separate entries and one may still be to
// come.
void node_shape_particles_read_metadata(graph::Node *node, graph::Metadata_Handler *handler) {
    Node_Shape_Particles *p = graph::node_cast<Node_Shape_Particles>(node);
    // Without an entry list the node is left untouched, so existing keys are kept and not cleared.
    if (!handler->entries) return;
    // The const covers the array of pointers, not what they point to, so the vectors in the node
    // can still be changed through it.
    const auto arrays = key_arrays(p);
    // One flag per curve, all false at the start, so the second pass can leave alone the curves
    // for which nothing was read.
    bool read[5] = {};
    for (const graph::Metadata_Entry &e : *handler->entries) {
        // get_if gives null when the entry holds another kind of value. Such an entry is skipped
        // even if its key matches, and the array keeps what it had.
        const auto *bytes = std::get_if<std::span<const u8>>(&e.value);
        if (!bytes) continue;
        for (usize k = 0; k < arrays.size(); k++) {
            // Matching goes by name, so the order of entries does not matter and unknown keys are
            // ignored. If a key occurs twice, the later entry replaces the earlier one.
            if (e.key != SHAPE_PARTICLES_METADATA_KEYS[k]) continue;
            // Either half marks the curve as read: k = 6 and k = 7 both set read[3]. The flag is
            // also set for an entry with no bytes, so a curve with one empty half still has its
            // lengths checked.
            read[k / 2] = true;
            Curve_Key_Values &a = *arrays[k];
            // The division rounds down, so trailing bytes that do not fill a value are dropped:
            // with 8-byte values, 28 bytes give 3 values and leave 4 bytes unused. assign replaces
            // the old contents and sets the size that the copy below needs.
            a.assign(bytes->size() / sizeof(f64), 0.0);
            // memcpy is used because a byte span need not be aligned for f64, and reading it
            // through an f64 pointer would break the aliasing rules. The length comes from the
            // rounded-down count, so it stays within the source. The empty case is skipped because
            // data() may then be null, which memcpy must not be given.
            if (!a.empty()) std::memcpy(a.data(), bytes->data(), a.size() * sizeof(f64));
        }
    }
    // Positions and values pair up index by index: a curve read here keeps only whole pairs.
    for (usize k = 0; k < arrays.size(); k += 2) {
        // k advances by two and is therefore even here, which makes k the position array and k + 1
        // the values of the same curve.
        Curve_Key_Values &positions = *arrays[k];
        Curve_Key_Values &values = *arrays[k + 1];
        // Curves with no entry are passed over even if their lengths differ. If just one half was
        // read, the other still holds the node's earlier array and is compared as it is: 4
        // positions read against 2 old values leaves 2 pairs.
        if (!read[k / 2] || positions.size() == values.size()) continue;
        // Logged before the resizes below, so the message shows the lengths as they were found.
        // The key is cut at "_key" to name the curve and not one of its arrays; if that text were
        // absent, find would return npos and the whole key would be printed. Loading goes on after
        // the message.
        core::log_error("node %q: %s has %d key positions but %d key values; the curve keeps %d keys", node->label,
                        SHAPE_PARTICLES_METADATA_KEYS[k].substr(0, SHAPE_PARTICLES_METADATA_KEYS[k].find("_key")),
                        positions.size(), values.size(), std::min(positions.size(), values.size()));
        // The shorter length is taken once, before either array changes. With 5 positions and 3
        // values, n is 3: the last two positions go and the values stay as they are. resize can
        // only shrink here, so no zero keys are made up, and if one half is empty the curve ends
        // up with no keys.
        const usize n = std::min(positions.size(), values.size());
        positions.resize(n);
        values.resize(n);
    }
}

}  // namespace nodes
