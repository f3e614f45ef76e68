// The Emitter: Particles type's parameter descriptors, in index order (the index is the row's
// position). An exponent left 0 means 1; bounds left {0, 0} belong to booleans and
// enumerations; the colour rows' bounds become [0, 1] at registration.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {
// Short local names let the rows below pass a bounds kind without the full enumeration path. The
// unnamed namespace gives them internal linkage, so other source files can define the same names
// without a clash. This one marks rows whose two limits are both hard: the percentage range in row
// 26, the size range in row 28 and the display scale in row 29. In row 28, for instance, it
// applies to both 0.001 and 0.1. A row that sets no kind takes whatever default the descriptor
// type gives that member, so omitting it is also a choice.
constexpr auto Hard_Both = graph::Parameter_Bounds_Kind::Hard_Both;
// Only row 62 uses this kind. Its range is 0 to 100, and the upper limit of 100 is the hard one.
// Row 63 has the same numbers but the opposite kind, so the two neighbouring rows are not
// interchangeable even though their bounds and defaults match.
constexpr auto Hard_Max = graph::Parameter_Bounds_Kind::Hard_Max;
// Used where the lower limit is the hard one: rows 10, 13, 30 and 63. For the emission rate in row
// 10 the hard limit is 0, while 1000000 is the other end of its range. For the lifetimes in row 30
// the hard limit is 0.01 s, so the kind matters even when the lower limit is not zero.
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;
}  // namespace

// Position alone ties a row to its index, so inserting, removing or swapping a row renumbers those
// after it, and the number comments must follow by hand. Too many rows for the count fail to
// compile, but too few leave value-initialized entries at the end without an error. Designators
// must keep the member order of the descriptor type. Labels are not unique: rows 86 and 87 are
// both "Temperature", one a range and one a single value. Percentages are stored as whole numbers,
// so opacity 80.0 means 80%, not 0.8. The array is not const, so its entries can be changed at run
// time.
graph::Parameter_Info node_particles_emitter_parameters[NODE_PARTICLES_EMITTER_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_gravity_intensity),
     .label = "Gravity intensity",
     .description = "The intensity of gravity applied when the tightness is less than 100% or when "
                    "the particles are out of bounds.",
     .bounds = {-100, 100},
     .default_value = 10.0},
    // 1
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_velocity_damping),
     .label = "Velocity damping",
     .description = "Percentage of velocity lost per second.",
     .unit = "%/s",
     .bounds = {0, 250},
     .default_value = 10.0},
    // 2
    {.field = GRAPH_FIELD(Node_Particles_Emitter, position),
     .label = "Position",
     .description = "The position of the emitter root in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 3
    {.field = GRAPH_FIELD(Node_Particles_Emitter, rotation),
     .label = "Rotation",
     .description = "The orientation of the emitter root, in degrees per axis of rotation.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 4
    {.field = GRAPH_FIELD(Node_Particles_Emitter, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example "
                    "by an Import node).",
     .default_value = false},
    // 5
    {.field = GRAPH_FIELD(Node_Particles_Emitter, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 6
    {.field = GRAPH_FIELD(Node_Particles_Emitter, rotation_offset),
     .label = "Rotation offset",
     .description = "Additional world space rotation offset to the rotation from the control pin.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 7
    {.field = GRAPH_FIELD(Node_Particles_Emitter, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 8
    {.field = GRAPH_FIELD(Node_Particles_Emitter, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 9
    {.field = GRAPH_FIELD(Node_Particles_Emitter, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 10
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emission_rate),
     .label = "Emission rate",
     .description = "Particles emitted every second.",
     .unit = "part/s",
     .bounds = {0, 1000000},
     .bounds_kind = Hard_Min,
     .exponent = 4,
     .default_value = 125000.0},
    // 11
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emitter_active),
     .label = "Continuous emission",
     .description = "When active, the continuous emission will be turned off.",
     .default_value = true},
    // 12
    {.field = GRAPH_FIELD(Node_Particles_Emitter, seed),
     .label = "Seed",
     .description = "Seed of the random numbers drawn for the emitted particles.",
     .bounds = {0, 1000000},
     .default_value = graph::Integer{0.0}},
    // 13
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emission_burst_size),
     .label = "Burst size",
     .description = "Number of particles released by one burst.",
     .bounds = {0, 5000000},
     .bounds_kind = Hard_Min,
     .exponent = 4,
     .default_value = 1000000.0},
    // 14
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emitter_burst),
     .label = "Burst emission",
     .description = "When going from false to true, a burst of particles is released.",
     .default_value = false},
    // 15
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emitter_burst_reset),
     .label = "Dummy",
     .description = "Dummy.",
     .default_value = false},
    // 16
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_type),
     .label = "Particles type",
     .description = "Chose how to display the particles, either lit by the lights (only in the "
                    "simulation area) or self emissive.",
     .default_value = fs::Particle_Type::Lit},
    // 17
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_blend_type),
     .label = "Particles blend type",
     .description = "How the particles are blended when they are drawn: translucent, additive or both.",
     .default_value = fs::Particle_Blend_Type::Translucent},
    // 18
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emission_cond),
     .label = "Emission condition",
     .description = "Condition that a particle must meet to be emitted.",
     .default_value = fs::Particle_Emission_Condition::Always},
    // 19
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emission_style),
     .label = "Emission style",
     .description = "How the emitted particles are grouped: regular, entangled strings or clumps.",
     .default_value = fs::Particle_Emission_Style::Regular},
    // 20
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_style_entangled_count),
     .label = "Entanglement count",
     .description = "Number of particles in one entangled string.",
     .unit = "particles",
     .bounds = {1, 20000},
     .default_value = graph::Integer{5000.0}},
    // 21
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_style_clumped_count),
     .label = "Clumped count",
     .description = "Number of particles in one clump.",
     .unit = "particles",
     .bounds = {1, 20000},
     .default_value = graph::Integer{5000.0}},
    // 22
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_style_clumped_size),
     .label = "Clump size",
     .description = "Size of the clumps relative to the size of the inputted shape.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 10.0},
    // 23
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emission_density),
     .label = "Emission density",
     .description = "How dense is the entangled or clustered emission, higher values means less "
                    "spaces between particles.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 50.0},
    // 24
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emission_cluster_size),
     .label = "Cluster size",
     .description = "Size of the clusters of clustered emission.",
     .bounds = {0, 0.75},
     .default_value = 0.3},
    // 25
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emission_velocity_ref),
     .label = "Reference velocity",
     .description = "Velocity threshold used for the comparison",
     .bounds = {0, 15},
     .default_value = 0.3},
    // 26
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_physics_limits),
     .label = "Volume",
     .description = "Range for the physics type of particles. Particles with a value of 100% will "
                    "completely follow the simulation flow, particles with a value of 0% will "
                    "completely ignore the simulation flow.",
     .unit = "%",
     .bounds = {0, 100},
     .bounds_kind = Hard_Both,
     .default_value = graph::Min_Max_Float{55.0, 75.0}},
    // 27
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_mass_limits),
     .label = "Gravity multiplier",
     .description = "Range of gravity multipliers.\nEvery particle will get a multiplier randomly "
                    "assigned from within this range.\nHigher values mean that the particles "
                    "move down faster with gravity.",
     .bounds = {0, 1},
     .default_value = graph::Min_Max_Float{0.8, 1.0}},
    // 28
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_size_limits),
     .label = "Size limits",
     .description = "Range of particle sizes; every particle gets a size randomly assigned from "
                    "within this range.",
     .bounds = {0.001, 0.1},
     .bounds_kind = Hard_Both,
     .default_value = graph::Min_Max_Float{0.015, 0.025}},
    // 29
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_display_scale),
     .label = "Display scale multiplier",
     .description = "Global scale of the particle display size. (doesn't affect injection)",
     .unit = "%",
     .bounds = {1, 500},
     .bounds_kind = Hard_Both,
     .exponent = 4,
     .default_value = 100.0},
    // 30
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_lifetime_limits),
     .label = "Lifetime limits",
     .description = "Range of particle lifetimes; every particle gets a lifetime randomly assigned "
                    "from within this range.",
     .unit = "s",
     .bounds = {0.01, 20},
     .bounds_kind = Hard_Min,
     .default_value = graph::Min_Max_Float{3.0, 4.0}},
    // 31
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_initial_color_type),
     .label = "Initial color type",
     .description = "How the initial color of every particle is chosen.",
     .default_value = fs::Particle_Initial_Color_Type::Uniform_Color},
    // 32
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_initial_temperature_type),
     .label = "Initial temperature type",
     .description = "How the temperature that every particle injects is chosen.",
     .default_value = fs::Particle_Initial_Temperature_Type::Uniform_Temperature},
    // 33
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_color_filter_type),
     .label = "Modulation type",
     .description = "How the color of the particles is modulated over their life, size or speed.",
     .default_value = fs::Particle_Color_Filter_Type::Uniform_Color_Modulation},
    // 34
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_color_filter_flip),
     .label = "Flip modulation gradient",
     .description = "Reverses the direction of the modulation gradient.",
     .default_value = false},
    // 35
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_filter_life_limits),
     .label = "Modulation over life limits",
     .bounds = {0, 1},
     .default_value = graph::Min_Max_Float{0.0, 1.0}},
    // 36
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_filter_size_limits),
     .label = "Modulation over size limits",
     .bounds = {0, 0.1},
     .default_value = graph::Min_Max_Float{0.001, 0.015}},
    // 37
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_filter_speed_limits),
     .label = "Modulation over speed limits",
     .bounds = {0, 20},
     .default_value = graph::Min_Max_Float{0.0, 10.0}},
    // 38
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_initial_color),
     .label = "Initial color",
     .description = "Initial color of the particles.",
     .bounds = {0, 10},
     .default_value = graph::Color_Rgba_Gradient{0.75, 0.75, 0.75, 1.0}},
    // 39
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_modulation_color),
     .label = "Modulation color",
     .description = "Color by which the particles are modulated.",
     .bounds = {0, 0},
     .default_value = graph::Color_Rgba_Gradient{1.0, 1.0, 1.0, 1.0}},
    // 40
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_color_boost),
     .label = "Emissive boost",
     .description = "Brightness boost of emissive particles.",
     .unit = "%",
     .bounds = {1, 50000},
     .exponent = 4,
     .default_value = 500.0},
    // 41
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_alpha),
     .label = "Opacity",
     .description = "Opacity of the particles.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 80.0},
    // 42
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_alpha_att),
     .label = "Alpha attenuation over life",
     .description = "Alpha attentuation of the particles over their lifetime, 100% will make the "
                    "particles disappear completely by the end of their life.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 43
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_color_att),
     .label = "Color attenuation over life",
     .description = "Color attenuation of the particles over their lifetime, 100% will make the "
                    "particles go black by the end of their life.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 44
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_time_rnd),
     .label = "Timing randomness",
     .description = "Randomness of emission timing between 2 consecutive frames.",
     .unit = "%",
     .bounds = {0, 200},
     .default_value = 0.0},
    // 45
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_cycle_duration),
     .label = "Cycle duration",
     .description = "Duration of one color or temperature cycle.",
     .unit = "s",
     .bounds = {0.001, 10},
     .default_value = 1.0},
    // 46
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_max_speed),
     .label = "Max speed",
     .description = "Speed at which the velocity based color or temperature reaches its end.",
     .bounds = {0.01, 3},
     .default_value = 1.0},
    // 47
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_noise_frequency),
     .label = "Noise frequency",
     .description = "Frequency of the noise used for position based color or temperature.",
     .bounds = {0.001, 25},
     .default_value = 1.0},
    // 48
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_noise_speed),
     .label = "Noise speed",
     .description = "Animation speed of the noise. A value of zero is non animated noise.",
     .bounds = {0, 10},
     .default_value = 0.0},
    // 49
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_fading_rate),
     .label = "Embers fading rate",
     .description = "Fading rate of particles, a value of 100% will take a second to fade "
                    "temperature, flames, smoke and fuel content of the particle.",
     .unit = "%/s",
     .bounds = {0, 250},
     .default_value = 100.0},
    // 50
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_smoke_fading_rate),
     .label = "Smoke fading rate",
     .description = "Percentage of injection reduction per second.",
     .unit = "%/s",
     .bounds = {0, 500},
     .default_value = 0.0},
    // 51
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_flames_fading_rate),
     .label = "Flames fading rate",
     .description = "Percentage of injection reduction per second.",
     .unit = "%/s",
     .bounds = {0, 500},
     .default_value = 0.0},
    // 52
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_temperature_fading_rate),
     .label = "Temperature fading rate",
     .description = "Percentage of injection reduction per second.",
     .unit = "k/s",
     .bounds = {0, 500},
     .default_value = 0.0},
    // 53
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_fuel_fading_rate),
     .label = "Fuel fading rate",
     .description = "Percentage of injection reduction per second.",
     .unit = "%/s",
     .bounds = {0, 500},
     .default_value = 0.0},
    // 54
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_bounce_randomization),
     .label = "Bounce randomization",
     .description = "Randomization of the direction of the particles after a bounce.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 55
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_tightness),
     .label = "Forces tightness",
     .description = "When set to 100%, forces will be used as velocities. When set to 0%, forces will "
                    "be used as accelerations.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 56
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_velocity_fading_rate),
     .label = "Velocity fading rate",
     .description = "Percentage of injection reduction per second.",
     .unit = "%/s",
     .bounds = {0, 500},
     .default_value = 0.0},
    // 57
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_fading_probability),
     .label = "Embers chance",
     .description = "Chance for a particle to become an ember that fades out.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 58
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_velocity_scale),
     .label = "Velocity scale",
     .description = "Stretch of velocity aligned particles along their velocity.",
     .unit = "%",
     .bounds = {0, 500},
     .default_value = 100.0},
    // 59
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_render_type),
     .label = "Particles render type",
     .description = "How the particles are oriented and sized when they are drawn.",
     .default_value = fs::Particle_Render_Type::Camera_Aligned},
    // 60
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_blur_type),
     .label = "Blur type",
     .description = "How velocity aligned particles are blurred along their velocity.",
     .default_value = fs::Particle_Blur_Type::Uniform},
    // 61
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_velocity_limit),
     .label = "Velocity limit",
     .description = "Velocity above which velocity aligned particles stop stretching.",
     .bounds = {0, 100},
     .default_value = 25.0},
    // 62
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_sharpness),
     .label = "Sharpness",
     .description = "Sharpness of the edges of the particles.",
     .unit = "%",
     .bounds = {0, 100},
     .bounds_kind = Hard_Max,
     .default_value = 0.0},
    // 63
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_roundness),
     .label = "Roundness",
     .description = "Roundness of the particles.",
     .unit = "%",
     .bounds = {0, 100},
     .bounds_kind = Hard_Min,
     .default_value = 0.0},
    // 64
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emission_jitter),
     .label = "Jitter distance",
     .description = "Maximum distance in meters a particle can be emitted away from the emission "
                    "shape.",
     .unit = "m",
     .bounds = {0, 2},
     .default_value = 0.0},
    // 65
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emission_frozen),
     .label = "Emit frozen particles",
     .description = "Particles will be frozen by default, a collision or mask intersection is "
                    "required to unfreeze them.",
     .default_value = false},
    // 66
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_unfreeze_with_collision),
     .label = "Unfreeze on collisions",
     .description = "Frozen particles will unfreeze on collisions.",
     .default_value = false},
    // 67
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_pause_until_unfreeze),
     .label = "Pause until unfreeze",
     .description = "Pause particle life until unfreeze occurs.",
     .default_value = false},
    // 68
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_unfreeze_with_mask),
     .label = "Unfreeze on mask",
     .description = "Frozen particles will unfreeze when intersecting the shape mask area.",
     .default_value = false},
    // 69
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_unfreeze_min_simulation_force),
     .label = "Unfreeze min simulation force",
     .description = "Minimal volumetric force required to unfreeze particles.",
     .bounds = {0, 5},
     .default_value = 5.0},
    // 70
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_unfreeze_min_particles_force),
     .label = "Unfreeze min particles force",
     .description = "Minimal force created by force nodes required to unfreeze particles.",
     .bounds = {0, 5},
     .default_value = 5.0},
    // 71
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emission_surface),
     .label = "Spawn on surface",
     .description = "Emit particles from the surface of the connected primitive only.",
     .default_value = false},
    // 72
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_cone_inherited),
     .label = "Inherit direction",
     .description = "Inherit the cone direction from the animation.",
     .default_value = false},
    // 73
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_cone_direction),
     .label = "Cone direction",
     .description = "Direction of the emission cone.",
     .bounds = {-1, 1},
     .default_value = F64x3{0.0, 0.0, 1.0}},
    // 74
    {.field = GRAPH_FIELD(Node_Particles_Emitter, pos_force_offset),
     .label = "Center position offset",
     .description = "Offset of the center from which the initial velocity points outwards.",
     .bounds = {-5, 5},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 75
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_cone_spread),
     .label = "Cone spreading",
     .description = "Opening angle of the emission cone.",
     .unit = "°",
     .bounds = {0, 180},
     .default_value = 45.0},
    // 76
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_cone_filled),
     .label = "Cone filling",
     .description = "How much of the emission cone is filled; lower values emit closer to its edge.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 77
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_cone_rounding),
     .label = "Ellipsoid distribution",
     .description = "Higher values give a rounder distribution. This is especially visible when using "
                    "clumped or entangled.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 78
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_emit_limits),
     .label = "Emission speed limits",
     .description = "Range of the initial speeds of the particles.",
     .bounds = {0, 15},
     .default_value = graph::Min_Max_Float{2.0, 5.0}},
    // 79
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_min_speed),
     .label = "Min speed",
     .description = "Minimum initial speed of the particles, per axis.",
     .unit = "m/s",
     .bounds = {-20, 20},
     .default_value = F64x3{-3.0, -3.0, 8.0}},
    // 80
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_max_speed),
     .label = "Max speed",
     .description = "Maximum initial speed of the particles, per axis.",
     .unit = "m/s",
     .bounds = {-20, 20},
     .default_value = F64x3{3.0, 3.0, 12.0}},
    // 81
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_speed_scale),
     .label = "Speed scale",
     .description = "Multiplier of the initial speed of the particles.",
     .bounds = {0, 10},
     .default_value = 1.0},
    // 82
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_velocity_transfer),
     .label = "Velocity transfer",
     .description = "Velocity transfer from the particle emitter to the particles when spawned.",
     .unit = "%",
     .bounds = {-250, 250},
     .default_value = 100.0},
    // 83
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_colliders_repulsion_distance),
     .label = "Repulsion distance",
     .description = "Distance of the repulsion field around colliders (avoid too big distance on "
                    "animated meshes).",
     .unit = "m",
     .bounds = {0, 5},
     .default_value = 0.0},
    // 84
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_colliders_repulsion_intensity),
     .label = "Repulsion intensity",
     .description = "Particle repulsion intensity. Negative values will attract particles on the "
                    "surface of colliders.",
     .unit = "%",
     .bounds = {-250, 250},
     .default_value = 0.0},
    // 85
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_inject_smoke),
     .label = "Smoke",
     .description = "Injection of smoke in the simulation.",
     .unit = "%",
     .bounds = {0, 100},
     .exponent = 4,
     .default_value = 0.0},
    // 86
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_inject_temperature),
     .label = "Temperature",
     .description = "Injection of temperature in the simulation.",
     .unit = "k",
     .bounds = {0, 8000},
     .exponent = 4,
     .default_value = graph::Min_Max_Float{2000.0, 6000.0}},
    // 87
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_uniform_temperature),
     .label = "Temperature",
     .description = "Injection of temperature in the simulation.",
     .unit = "k",
     .bounds = {0, 8000},
     .exponent = 4,
     .default_value = 4000.0},
    // 88
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_inject_fuel),
     .label = "Fuel",
     .description = "Injection of fuel in the simulation.",
     .unit = "%",
     .bounds = {0, 100},
     .exponent = 4,
     .default_value = 0.0},
    // 89
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_inject_flames),
     .label = "Flames",
     .description = "Injection of flames in the simulation.",
     .unit = "%",
     .bounds = {0, 100},
     .exponent = 4,
     .default_value = 0.0},
    // 90
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_inject_velocity),
     .label = "Velocity",
     .description = "Injection of velocity in the simulation.",
     .unit = "%",
     .bounds = {0, 200},
     .exponent = 4,
     .default_value = 0.0},
    // 91
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_bounciness_limits),
     .label = "Particles bounciness",
     .description = "Particles bounciness range (will be used only if the bounce mode is activated in "
                    "the collisions).",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = graph::Min_Max_Float{50.0, 75.0}},
    // 92
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_friction_limits),
     .label = "Particles friction",
     .description = "Particles friction range (more friction = stickier particles).",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = graph::Min_Max_Float{20.0, 30.0}},
    // 93
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_occlusion),
     .label = "Particles occlusion",
     .description = "How much lit particles occlude the volume's light.",
     .unit = "%",
     .bounds = {0, 200},
     .default_value = 100.0},
    // 94
    {.field = GRAPH_FIELD(Node_Particles_Emitter, particles_force_rnd_coherent),
     .label = "Localized force",
     .description = "Amount of randomization for the initial force of particles within a clump or "
                    "entangled string. 0% will give every particle a random velocity and 100% "
                    "will give every particle within a clump or entangled string the same random "
                    "velocity.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 95
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_render),
     .label = "Render particles",
     .description = "If checked, the particles are drawn.",
     .default_value = true},
    // 96
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_inject_light),
     .label = "Inject light in scattering",
     .description = "Particles will contribute to the volumetric lighting.",
     .default_value = true},
    // 97
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_inject_occlusion),
     .label = "Cast shadows",
     .description = "Particles will contribute to the volumetric occlusion.",
     .default_value = true},
    // 98
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_extreme_speed),
     .label = "Extreme speed",
     .description = "Use extreme speeds only. If you consider the min and max speed as the limit of a "
                    "cube, this will take values only on the surface of that cube, not the "
                    "inside.",
     .default_value = false},
    // 99
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_initial_velocity_type),
     .label = "Initial speed Type",
     .description = "Initial speed randomization type.\nRange: speed between a min and a max "
                    "value.\nCone: randomly inside a cone.\nFrom position : Velocity from the "
                    "initial position of the particle.",
     .default_value = fs::Particles_Initial_Velocity_Type::Velocity_None},
    // 100
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_injection),
     .label = "Inject velocities & components",
     .description = "If active, the particles will inject velocities and component densities into the "
                    "simulation.",
     .default_value = true},
    // 101
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_bound_type),
     .label = "Non ground bounds",
     .description = "Define the behavior of the particles when hitting a bound.",
     .default_value = fs::Particle_OOB_Type::Ignore},
    // 102
    {.field = GRAPH_FIELD(Node_Particles_Emitter, part_ground_type),
     .label = "Ground bound",
     .description = "Define the behavior of the particles when hitting the ground.",
     .default_value = fs::Particle_OOB_Type::Bounce},
};

}  // namespace nodes
