// The Emitter: Volume type's parameter descriptors, in index order (the index is the row's
// position). An exponent left 0 means 1; bounds left {0, 0} belong to booleans and
// enumerations.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {
// Describes the adjustable values of the emitter node as one static table: each row ties a field
// of the Node_Emitter record to its label, help text and default, and, for numeric and color
// fields, to bounds and sometimes a unit. The table holds data only, and no code here reads or
// checks it. Rows that name the alias below as their bounds_kind opt in to that kind, while the
// others, such as position or the two max density rows, keep the default kind of the descriptor
// type. The alias sits in an unnamed namespace, so another source file can define the same name
// without a clash.
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;
}  // namespace

// A row inserted or removed in the middle shifts the index of every later row, so the number
// comments must move with it. The size is explicit: one row too many does not compile, while one
// too few leaves an empty descriptor at the end. Numbers are in the row's own unit, so 100.0 with
// "%" means one hundred percent, not 1.0. The type of the default has to suit the field: F64x3 for
// vectors, Bool3 for per-axis switches, graph::Integer for the seed. Adjacent string pieces are
// joined without a gap, so each piece carries its own trailing space.
graph::Parameter_Info node_emitter_parameters[NODE_EMITTER_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Emitter, simple_temperature),
     .label = "Temperature",
     .description = "The target emission temperature in Kelvin.",
     .unit = "K",
     .bounds = {0, 10000},
     .bounds_kind = Hard_Min,
     .default_value = 4100.0},
    // 1
    {.field = GRAPH_FIELD(Node_Emitter, simple_fuel_rate),
     .label = "Fuel rate",
     .description = "Specifies the rate at which fuel is injected into the simulation.",
     .unit = "%/s",
     .bounds = {0, 1500},
     .bounds_kind = Hard_Min,
     .default_value = 25.0},
    // 2
    {.field = GRAPH_FIELD(Node_Emitter, simple_smoke_rate),
     .label = "Smoke rate",
     .description = "Specifies the rate at which smoke is injected into the simulation.",
     .unit = "%/s",
     .bounds = {0, 1500},
     .bounds_kind = Hard_Min,
     .default_value = 10.0},
    // 3
    {.field = GRAPH_FIELD(Node_Emitter, temperature_emission_type),
     .label = "Temperature emission",
     .description = "Determines whether this emitter will inject temperature and if it is by addition "
                    "or by replacement.",
     .default_value = fs::Component_Emission_Type::Replace},
    // 4
    {.field = GRAPH_FIELD(Node_Emitter, fuel_emission_type),
     .label = "Fuel emission",
     .description = "Determines whether this emitter will inject fuel and if it is by addition or by "
                    "replacement.",
     .default_value = fs::Component_Emission_Type::Add},
    // 5
    {.field = GRAPH_FIELD(Node_Emitter, smoke_emission_type),
     .label = "Smoke emission",
     .description = "Determines whether this emitter will inject smoke and if it is by addition or by "
                    "replacement.",
     .default_value = fs::Component_Emission_Type::Add},
    // 6
    {.field = GRAPH_FIELD(Node_Emitter, simple_temperature_rate),
     .label = "Temperature rate",
     .description = "Specifies the temperature, in kelvin, that is injected into simulation.",
     .unit = "K",
     .bounds = {0, 10000},
     .bounds_kind = Hard_Min,
     .default_value = 6000.0},
    // 7
    {.field = GRAPH_FIELD(Node_Emitter, simple_fuel),
     .label = "Fuel",
     .description = "The target fuel strength.",
     .unit = "%",
     .bounds = {0, 120},
     .bounds_kind = Hard_Min,
     .default_value = 30.0},
    // 8
    {.field = GRAPH_FIELD(Node_Emitter, simple_smoke),
     .label = "Smoke",
     .description = "The target smoke strength.",
     .unit = "%",
     .bounds = {0, 120},
     .bounds_kind = Hard_Min,
     .default_value = 100.0},
    // 9
    {.field = GRAPH_FIELD(Node_Emitter, temperature_max),
     .label = "Max temperature",
     .description = "Max temperature in Kelvin, accumulated value will never be above that threshold.",
     .unit = "K",
     .bounds = {0, 10000},
     .default_value = 6000.0},
    // 10
    {.field = GRAPH_FIELD(Node_Emitter, fuel_max),
     .label = "Max fuel",
     .description = "Max fuel density, accumulated value will never be above that threshold",
     .unit = "%",
     .bounds = {0, 200},
     .default_value = 60.0},
    // 11
    {.field = GRAPH_FIELD(Node_Emitter, smoke_max),
     .label = "Max smoke",
     .description = "Max smoke density, accumulated value will never be above that threshold",
     .unit = "%",
     .bounds = {0, 1000},
     .default_value = 500.0},
    // 12
    {.field = GRAPH_FIELD(Node_Emitter, position),
     .label = "Position",
     .description = "The position of the emitter in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 13
    {.field = GRAPH_FIELD(Node_Emitter, rotation),
     .label = "Rotation",
     .description = "The world space orientation of the emitter, in degrees, per axis of rotation.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 14
    {.field = GRAPH_FIELD(Node_Emitter, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example "
                    "by an Import node).",
     .default_value = false},
    // 15
    {.field = GRAPH_FIELD(Node_Emitter, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 16
    {.field = GRAPH_FIELD(Node_Emitter, rotation_offset),
     .label = "Rotation offset",
     .description = "Additional world space rotation offset to the rotation from the control pin.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 17
    {.field = GRAPH_FIELD(Node_Emitter, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 18
    {.field = GRAPH_FIELD(Node_Emitter, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 19
    {.field = GRAPH_FIELD(Node_Emitter, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 20
    {.field = GRAPH_FIELD(Node_Emitter, divergence_rate),
     .label = "Additional pressure rate",
     .description = "Injection of positive or negative pressure into the simulation. Positive values "
                    "will explode, negative values will implode.",
     .unit = "%/s",
     .bounds = {-1000, 1000},
     .default_value = 0.0},
    // 21
    {.field = GRAPH_FIELD(Node_Emitter, velocity_transfer),
     .label = "Velocity transfer",
     .description = "When the emitter is moving, transfer a percentage of the velocity of the emitter "
                    "to the simulation. Works by moving both the emitter itself or the "
                    "individual shape connected to this emitter.",
     .unit = "%",
     .bounds = {-200, 200},
     .default_value = 100.0},
    // 22
    {.field = GRAPH_FIELD(Node_Emitter, divergence_rnd_scale),
     .label = "Pressure random scale",
     .description = "Higher values equates to smaller details and more variation in pressure "
                    "injection.",
     .bounds = {0, 1},
     .bounds_kind = Hard_Min,
     .default_value = 0.1},
    // 23
    {.field = GRAPH_FIELD(Node_Emitter, divergence_rnd_intensity),
     .label = "Pressure random intensity",
     .description = "Higher values are more chaotic and reduce the overall effect of pressure "
                    "injection.",
     .unit = "%",
     .bounds = {0, 100},
     .bounds_kind = Hard_Min,
     .default_value = 75.0},
    // 24
    {.field = GRAPH_FIELD(Node_Emitter, divergence_rnd_seed),
     .label = "Pressure random seed",
     .description = "Different seeds generate unique random pressure patterns.",
     .bounds = {0, 65536},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{0.0}},
    // 25
    {.field = GRAPH_FIELD(Node_Emitter, divergence_rnd_speed),
     .label = "Pressure random speed",
     .description = "The speed at which the random pressure force evolves. Low values are slower, "
                    "higher values are more chaotic.",
     .bounds = {0, 20},
     .default_value = 0.0},
    // 26
    {.field = GRAPH_FIELD(Node_Emitter, temperature_tightness),
     .label = "Temperature tightness",
     .description = "Low value (near 0) of tightness favors rate by constantly increasing temperature "
                    "until the max value is reached, High values (near 100%) of tightness favors "
                    "replacement of the current content by the target temperature.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 27
    {.field = GRAPH_FIELD(Node_Emitter, smoke_tightness),
     .label = "Smoke tightness",
     .description = "Low value (near 0) of tightness favors rate by constantly increasing smoke "
                    "density  until the max value is reached, High values (near 100%) of "
                    "tightness favors replacement of the current content by the target smoke "
                    "density",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 28
    {.field = GRAPH_FIELD(Node_Emitter, fuel_tightness),
     .label = "Fuel tightness",
     .description = "Low value (near 0) of tightness favors rate by constantly increasing fuel "
                    "density  until the max value is reached, High values (near 100%) of "
                    "tightness favors replacement of the current content by the target fuel "
                    "density",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 29
    {.field = GRAPH_FIELD(Node_Emitter, emission_smoothness),
     .label = "Emission gradient",
     .description = "Allows for a more natural diffuse emission. Small values will cause the emitted "
                    "components to match the shape closely, while larger values will emit more "
                    "diffusely around the shape seemingly growing the emission area. When paired "
                    "with a Noise force, it allows for a more natural emission.",
     .bounds = {0, 100},
     .default_value = 0.5},
    // 30
    {.field = GRAPH_FIELD(Node_Emitter, burst_duration),
     .label = "Duration of burst",
     .description = "Duration of the emission in seconds during the emitter cycle.",
     .unit = "s",
     .bounds = {0, 10},
     .default_value = 0.5},
    // 31
    {.field = GRAPH_FIELD(Node_Emitter, burst_interval),
     .label = "Time between bursts",
     .description = "Duration of the pause in seconds during the emitter cycle.",
     .unit = "s",
     .bounds = {0, 10},
     .default_value = 0.0},
    // 32
    {.field = GRAPH_FIELD(Node_Emitter, active),
     .label = "Emitter activity",
     .description = "If unchecked, the emitter will stop all emission and turn off completely.",
     .default_value = true},
    // 33
    {.field = GRAPH_FIELD(Node_Emitter, smoke_primary_color),
     .label = "Smoke color",
     .description = "Color of the emitted smoke.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{1.0, 0.5, 0.0}},
    // 34
    {.field = GRAPH_FIELD(Node_Emitter, show_emitter),
     .label = "Show emitter",
     .description = "If checked, this renders the emitter shape in the scene.",
     .default_value = false},
    // 35
    {.field = GRAPH_FIELD(Node_Emitter, shadow_caster),
     .label = "Shadow caster",
     .description = "If checked, this renders the shadow of the emitter in the scene.",
     .default_value = false},
    // 36
    {.field = GRAPH_FIELD(Node_Emitter, emitter_albedo),
     .label = "Emitter color",
     .description = "The albedo color of the surface of the emitter.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{0.5, 0.5, 0.5}},
    // 37
    {.field = GRAPH_FIELD(Node_Emitter, emitter_emit_light),
     .label = "Emit light",
     .description = "If checked, this causes the emitter shape to become an emissive light source "
                    "within the scene.",
     .default_value = true},
    // 38
    {.field = GRAPH_FIELD(Node_Emitter, emitter_emissive),
     .label = "Emissive light color",
     .description = "Emissive color of the emitter.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{0.5, 0.5, 1.0}},
    // 39
    {.field = GRAPH_FIELD(Node_Emitter, emitter_emissive_intensity),
     .label = "Emissive light intensity",
     .description = "Intensity of the emissive lighting.",
     .bounds = {0, 50},
     .default_value = 0.0},
};

}  // namespace nodes
