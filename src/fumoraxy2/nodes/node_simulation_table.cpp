// The Simulation type's parameter descriptors, in index order (the index is the row's
// position). An exponent left 0 means 1; bounds left {0, 0} belong to booleans and
// enumerations.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {
// Short name for the enumerator so that rows can write `.bounds_kind = Hard_Both` without the full
// qualification. The unnamed namespace gives it internal linkage, so the short name cannot clash
// with one in another translation unit. The rows that use it are percentages with a range starting
// at 0: 119 stops at 100, while 120, 126, 127 and 128 stop at 200. The three relaxation weights
// among them have defaults above 100 (120, 170 and 180), so an upper bound of 100 would exclude
// their own defaults.
constexpr auto Hard_Both = graph::Parameter_Bounds_Kind::Hard_Both;
// Companion alias for rows whose lower bound is the one marked hard, for example the voxel size
// with {0.001, 2} or the timestep with {0, 300}. The lower bound differs by row: the voxel sizes
// and the ignition temperature start just above zero, projection_iterations starts at 1, and the
// other rows using this kind start at 0. A row that names neither alias keeps whatever default
// Parameter_Info gives bounds_kind, so the kind has to be written out wherever it matters.
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;
}  // namespace

// Inserting, removing or moving a row shifts the index of every later row, so the numbered
// comments and anything that stores an index must follow. The rows run from 0 to 130, so the count
// must be 131: a smaller count fails to compile, while a larger one silently leaves
// default-initialized rows at the end. Designated initializers must keep the member order of
// Parameter_Info. Rows 0 to 2 and 3 to 5 describe separate fields with identical texts, bounds and
// defaults, so edit them together. Their defaults give a box of 128 x 0.1 = 12.8 m by 12.8 m by
// 25.6 m.
graph::Parameter_Info node_simulation_parameters[NODE_SIMULATION_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Simulation, upscaling),
     .label = "Upscaling",
     .description = "Upscaling factor of the simulation : This will increase the simulation "
                    "but will keep the shape of the original. Options are size by x2 (8x memory usage for data & "
                    "velocity), x3 (27x memory usage) and x4(64x memory usage).",
     .no_overrides = true,
     .default_value = fs::Upscaler_Setting::None},
    // 1
    {.field = GRAPH_FIELD(Node_Simulation, num_voxels),
     .label = "Voxel count",
     .description = "This determines both the voxel resolution of your simulation and how "
                    "large the bounding box will be. The space occupied by a voxel is defined by the voxel size "
                    "parameter.",
     .no_overrides = true,
     .bounds = {0, 512},
     .bounds_kind = Hard_Min,
     .default_value = Integer3{128.0, 128.0, 256.0}},
    // 2
    {.field = GRAPH_FIELD(Node_Simulation, voxel_size),
     .label = "Voxel size",
     .description = "Size of a voxel cell in meter.",
     .unit = "m",
     .no_overrides = true,
     .bounds = {0.001, 2},
     .bounds_kind = Hard_Min,
     .default_value = 0.1},
    // 3
    {.field = GRAPH_FIELD(Node_Simulation, requested_upscaling),
     .label = "Upscaling",
     .description = "Upscaling factor of the simulation : This will increase the simulation "
                    "but will keep the shape of the original. Options are size by x2 (8x memory usage for data & "
                    "velocity), x3 (27x memory usage) and x4(64x memory usage).",
     .no_overrides = true,
     .default_value = fs::Upscaler_Setting::None},
    // 4
    {.field = GRAPH_FIELD(Node_Simulation, requested_num_voxels),
     .label = "Voxel count",
     .description = "This determines both the voxel resolution of your simulation and how "
                    "large the bounding box will be. The space occupied by a voxel is defined by the voxel size "
                    "parameter.",
     .no_overrides = true,
     .bounds = {0, 512},
     .bounds_kind = Hard_Min,
     .default_value = Integer3{128.0, 128.0, 256.0}},
    // 5
    {.field = GRAPH_FIELD(Node_Simulation, requested_voxel_size),
     .label = "Voxel size",
     .description = "Size of a voxel cell in meter.",
     .unit = "m",
     .no_overrides = true,
     .bounds = {0.001, 2},
     .bounds_kind = Hard_Min,
     .default_value = 0.1},
    // 6
    {.field = GRAPH_FIELD(Node_Simulation, zero_position_x),
     .label = "Zero position on X",
     .description = "Where the bounds sit on the X axis relative to the zero position: at "
                    "their minimum, their center or their maximum.",
     .no_overrides = true,
     .default_value = fs::Zero_Positioning::Center},
    // 7
    {.field = GRAPH_FIELD(Node_Simulation, zero_position_y),
     .label = "Zero position on Y",
     .description = "Where the bounds sit on the Y axis relative to the zero position: at "
                    "their minimum, their center or their maximum.",
     .no_overrides = true,
     .default_value = fs::Zero_Positioning::Center},
    // 8
    {.field = GRAPH_FIELD(Node_Simulation, zero_position_z),
     .label = "Zero position on Z",
     .no_overrides = true,
     .default_value = fs::Zero_Positioning::Min},
    // 9
    {.field = GRAPH_FIELD(Node_Simulation, position),
     .label = "Bounds Position",
     .description = "The position of the simulation bounds, relative to the \"zero "
                    "position\" as defined by the previous set of parameters.",
     .bounds = {-512, 512},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 10
    {.field = GRAPH_FIELD(Node_Simulation, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node "
                    "(for example by an Import node).",
     .default_value = false},
    // 11
    {.field = GRAPH_FIELD(Node_Simulation, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the "
                    "control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 12
    {.field = GRAPH_FIELD(Node_Simulation, position_inherit),
     .label = "Position Inherit",
     .description = "Which position components (X, Y, Z) are taken from the controlling "
                    "node.",
     .default_value = Bool3{true, true, true}},
    // 13
    {.field = GRAPH_FIELD(Node_Simulation, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Which rotation components (X, Y, Z) are taken from the controlling "
                    "node.",
     .default_value = Bool3{true, true, true}},
    // 14
    {.field = GRAPH_FIELD(Node_Simulation, scale_inherit),
     .label = "Scale Inherit",
     .description = "Which scale components (X, Y, Z) are taken from the controlling node.",
     .default_value = Bool3{true, true, true}},
    // 15
    {.field = GRAPH_FIELD(Node_Simulation, adv_mode),
     .label = "Advanced parameters",
     .description = "Shows the advanced combustion parameters instead of the simple "
                    "controls.",
     .no_overrides = true,
     .default_value = false},
    // 16
    {.field = GRAPH_FIELD(Node_Simulation, previous_mode),
     .label = ".",
     .description = ".",
     .default_value = false},
    // 17
    {.field = GRAPH_FIELD(Node_Simulation, master_smoke),
     .label = "Generated smoke",
     .description = "Amount of smoke generated by the combustion.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 15.0},
    // 18
    {.field = GRAPH_FIELD(Node_Simulation, master_smoke_dissipation),
     .label = "Smoke dissipation",
     .description = "How fast the generated smoke dissipates.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 30.0},
    // 19
    {.field = GRAPH_FIELD(Node_Simulation, master_flame),
     .label = "Flame intensity",
     .description = "Intensity of the flames produced by the combustion.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 40.0},
    // 20
    {.field = GRAPH_FIELD(Node_Simulation, master_expansion),
     .label = "Expansion",
     .description = "How much the combustion expands the volume of flames and smoke.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 20.0},
    // 21
    {.field = GRAPH_FIELD(Node_Simulation, fast_upscaler),
     .label = "Fast upscaler",
     .description = "Upscaling without advection, just rough upscale from low res. Only the "
                    "masking phase is done in high res.",
     .no_overrides = true,
     .default_value = false},
    // 22
    {.field = GRAPH_FIELD(Node_Simulation, looping_mode),
     .label = "Looping Mode",
     .description = "How the simulation behaves over time: no looping, a seamless loop "
                    "between the loop bounds, or a restart at the repeat frame.",
     .no_overrides = true,
     .default_value = fs::Simulation_Looping_Mode::No_Looping},
    // 23
    {.field = GRAPH_FIELD(Node_Simulation, blending_mode),
     .label = "Blending Mode",
     .description = "Looping simulation is blending between 2 consecutive time intervals. "
                    "1st interval and 2nd interval allows you to see those intervals isolated, Dynamic blend continues "
                    "simulation after the inject, Static blend is doing a simpler blendof the two intervals.",
     .no_overrides = true,
     .default_value = fs::Blending_Mode::Dynamic_Blend},
    // 24
    {.field = GRAPH_FIELD(Node_Simulation, blending_curve),
     .label = "Blending Curve",
     .description = "Curve used to weight first and second interval in the blend. Linear is "
                    "recommended for static blend, Quintic is recommended for dynamic blend.",
     .no_overrides = true,
     .default_value = fs::Blending_Curve::Quintic},
    // 25
    {.field = GRAPH_FIELD(Node_Simulation, loop_bounds),
     .label = "Loop Bounds",
     .description = "Defines the frame at which the loop starts and ends.",
     .no_overrides = true,
     .bounds = {0, 5000},
     .default_value = graph::Min_Max_Int{64.0, 127.0}},
    // 26
    {.field = GRAPH_FIELD(Node_Simulation, freeze_simulation),
     .label = "Freeze Simulation",
     .description = "Enabling this parameter will freeze the simulation state while still "
                    "rendering and progressing the timeline.",
     .default_value = false},
    // 27
    {.field = GRAPH_FIELD(Node_Simulation, repeat_frames),
     .label = "Repeat Frame",
     .description = "What frame to reset the simulation at in Repeat Simulation looping "
                    "mode.",
     .no_overrides = true,
     .bounds = {0, 300},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{128.0}},
    // 28
    {.field = GRAPH_FIELD(Node_Simulation, timestep),
     .label = "Timestep",
     .description = "The inverse of the simulation time step, or the number of time steps "
                    "per second. Larger values might help with extreme speeds, like rapid explosions and fast moving "
                    "colliders, but might end up changing the overall behavior significantly in certain cases.",
     .unit = "Hz",
     .bounds = {0, 300},
     .bounds_kind = Hard_Min,
     .default_value = 60.0},
    // 29
    {.field = GRAPH_FIELD(Node_Simulation, velocity_advection_mode),
     .label = "Velocity Advection method",
     .description = "Determines how the velocity is advected.\nThe available options are "
                    "Linear and Cubic.\n\nLinear will be faster than Cubic, but will result in smearing and smoothing of "
                    "the velocity, which manifests as artificial dissipation of velocity and a suppression of "
                    "vortices.\n\nCubic will be slower than Linear, but will be much higher quality, reducing artificial "
                    "dissipation and preserves vortices better.\n\nThere might be some artifacts in the Cubic mode if "
                    "there is a lot of noise or high frequency injection patterns (e.g. Particles), or if Vorticity is "
                    "cranked up too high, or if Advection Accuracy is first order.",
     .default_value = fs::Advection_Mode::Cubic},
    // 30
    {.field = GRAPH_FIELD(Node_Simulation, voxel_advection_mode),
     .label = "Voxel Advection method",
     .description = "Determines how the voxel quantities (smoke, flames, fuel and "
                    "temperature) is advected.\nThe available options are Linear and Cubic.\n\nLinear will be faster than "
                    "Cubic, but will result in a lot of visible smearing and smoothing of each quantity.\n\nCubic will be "
                    "slower than Linear, but will be much higher quality, preserving details and keeps things sharp and "
                    "crisp.\n\nThere might be some artifacts in the Cubic mode if there is a lot of noise or high "
                    "frequency injection patterns (e.g. Particles), or if Vorticity is cranked up too high, or if "
                    "Advection Accuracy is first order.",
     .default_value = fs::Advection_Mode::Cubic},
    // 31
    {.field = GRAPH_FIELD(Node_Simulation, voxel_limiting),
     .label = "Prevent Voxel Overshoots",
     .description = "Cubic interpolation might cause the interpolated advection data to "
                    "overshoot the range of the local sample values (ringing), particularly when there are sharp "
                    "transitions. This options prevents this from happening by clipping the values using the closest "
                    "samples during the interpolation. Make sure it's off if you want to prevent the voxel values to not "
                    "exceed the amount injected.\n\nHas a slight performance cost.",
     .default_value = false},
    // 32
    {.field = GRAPH_FIELD(Node_Simulation, velocity_limiting),
     .label = "Prevent Velocity Overshoots",
     .description = "Cubic interpolation might cause the interpolated advection data to "
                    "overshoot the range of the local sample values (ringing), particularly when there are sharp "
                    "transitions. This options prevents this from happening by clipping the values using the closest "
                    "samples during the interpolation, and potentially produce a slightly more stable result. Keeping it "
                    "off might reduce dissipation, but cause some noisy patterns to arise, which might even be useful in "
                    "some situations.\n\nHas a slight performance cost.",
     .default_value = false},
    // 33
    {.field = GRAPH_FIELD(Node_Simulation, advection_accuracy),
     .label = "Advection accuracy",
     .description = "Determines what order of accuracy to use when backtracing during "
                    "advection. Lower orders are faster than higher orders, but less accurate.\n\nSecond order is a good "
                    "balanced default, but Fourth order might be necessary with a very fast movement. First order should "
                    "only be used in edge cases, or for artistic effect.",
     .default_value = fs::Advection_Accuracy::Second_Order},
    // 34
    {.field = GRAPH_FIELD(Node_Simulation, advection_offset),
     .label = "Advection offset",
     .description = "Allows the advection part of the simulation to scroll the data with a "
                    "constant velocity. Values that scroll outside the bounds are deleted.",
     .unit = "m/s",
     .bounds = {-15, 15},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 35
    {.field = GRAPH_FIELD(Node_Simulation, simulation_mode),
     .label = "Simulation Mode",
     .description = "The simulation mode: Basic or Combustion. The basic mode only has "
                    "density and temperature. The combustion mode has smoke, fuel, temperature, and flames (burn). Fuel "
                    "is burnt to produce heat/temperature and incomplete combustion produces smoke. Colored smoke has "
                    "only density and RGB color, no temperature",
     .default_value = fs::Simulation_Mode::Combustion},
    // 36
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.advect_fuel),
     .label = "Advect fuel",
     .description = "Defines if the fuel will be advected like the smoke and temperature or "
                    "will just stay on the emitter.",
     .default_value = true},
    // 37
    {.field = GRAPH_FIELD(Node_Simulation, force_tightness_pc),
     .label = "Force Tightness",
     .description = "With a tightness of 0%, extra force are added to the current "
                    "simulation, with a tightness of 100% the extra forces are replacing completely the existing forces.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 38
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.fuel_OIF),
     .label = "Oxygen in fuel",
     .description = "Percentage of oxygen pre-mixed in the fuel. The combustion requires an "
                    "equal part of fuel and oxygen to ignite the fuel, the premix will ensure that the fuel will always "
                    "be able to partly burn.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 45.0},
    // 39
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.combustion_ignition_temperature),
     .label = "Combustion ignition temp",
     .description = "Temperature (in Kelvin) at which the will ignite, if there is enough "
                    "fuel and enough oxygen available.",
     .unit = "K",
     .bounds = {0.0001, 6000},
     .bounds_kind = Hard_Min,
     .default_value = 2600.0},
    // 40
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.combustion_temperature_gain),
     .label = "Combustion temp gain",
     .description = "Temperature (in Kelvin) generated by the combustion of the fuel.",
     .unit = "K/unit consumed",
     .bounds = {0, 10000},
     .default_value = 1700.0},
    // 41
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.combustion_flames_gain),
     .label = "Combustion flames gain",
     .description = "The amount of flames generated for each unit of fuel that burns.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 42
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.combustion_fuel_loss),
     .label = "Combustion fuel loss",
     .description = "For each unit of fuel that burns, how much fuel should disappear per "
                    "frame.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 39.583},
    // 43
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.combustion_gas_release),
     .label = "Combustion gas relase",
     .description = "Gas released at combustion increasing locally the pressure and "
                    "expanding the volume of flames/smoke.",
     .unit = "%",
     .bounds = {0, 250},
     .default_value = 70.833},
    // 44
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.extinction_smoke_temperature),
     .label = "Extinction smoke temp",
     .description = "Temperature under which flames are converted to smoke.",
     .unit = "K",
     .bounds = {0, 6000},
     .default_value = 2160.0},
    // 45
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.extinction_flames_loss),
     .label = "Extinction flames loss",
     .description = "Amount of flames lost for each unit of flames reaching extinction "
                    "temperature.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 46
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.extinction_smoke_gain),
     .label = "Extinction smoke gain",
     .description = "Amount of smoke gained for each unit of flames reaching extinction "
                    "temperature.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 30.0},
    // 47
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.combustion_prog_combustion),
     .label = "Progressive ignition",
     .description = "A value of 0% will enforce a strict test of the combustion "
                    "temperature, higher values will spread the combustion over a wider range of temperatures.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 50.0},
    // 48
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.combustion_prog_extinction),
     .label = "Progressive extinction",
     .description = "A value of 0% will enforce a strict test of the extinction "
                    "temperature, higher values will spread the extinction over a wider range of temperatures.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 50.0},
    // 49
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.temperature_cooling),
     .label = "Temperature dissipation (*)",
     .description = "The rate at which temperature is reduced per second.\nA value of 50% "
                    "means half the temperature remain after 1 second, 25% of it remain after 2 seconds, etc.",
     .unit = "%/s",
     .bounds = {0, 99.9999},
     .default_value = 11.0},
    // 50
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.flames_oxygen_weight),
     .label = "Oxygen in flames (*)",
     .description = "Percentage of oxygen present in the flames.",
     .unit = "%/s",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 51
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.force_dissipation_rate),
     .label = "Velocity dissipation (*)",
     .description = "The rate at which velocity is reduced per second.\nA value of 50% "
                    "means half the velocity remain after 1 second, 25% of it remain after 2 seconds, etc.",
     .unit = "%/s",
     .bounds = {0, 99.9999},
     .default_value = 0.0},
    // 52
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.smoke_dissipation_rate),
     .label = "Smoke dissipation (*)",
     .description = "The rate at which smoke is reduced per second.\nA value of 50% means "
                    "half the smoke remain after 1 second, 25% of it remain after 2 seconds, etc.",
     .unit = "%/s",
     .bounds = {0, 99.9999},
     .default_value = 85.833},
    // 53
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.flames_dissipation_rate),
     .label = "Flames dissipation (*)",
     .description = "The rate at which flames is reduced per second.\nA value of 50% means "
                    "half the flames remain after 1 second, 25% of it remain after 2 seconds, etc.",
     .unit = "%/s",
     .bounds = {0, 99.9999},
     .default_value = 0.0},
    // 54
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.fuel_dissipation_rate),
     .label = "Fuel dissipation (*)",
     .description = "The rate at which fuel is reduced per second.\nA value of 50% means "
                    "half the fuel remain after 1 second, 25% of it remain after 2 seconds, etc.",
     .unit = "%/s",
     .bounds = {0, 99.9999},
     .default_value = 0.0},
    // 55
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.smoke_dissipation),
     .label = "Smoke dissipation (-)",
     .description = "The quantity of smoke removed per second.",
     .unit = "units/s",
     .bounds = {0, 1},
     .default_value = 0.0},
    // 56
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.flames_dissipation),
     .label = "Flames dissipation (-)",
     .description = "The quantity of flames removed per second.",
     .unit = "units/s",
     .bounds = {0, 1},
     .default_value = 0.0},
    // 57
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.fuel_dissipation),
     .label = "Fuel dissipation (-)",
     .description = "The quantity of fuel removed per second.",
     .unit = "units/s",
     .bounds = {0, 1},
     .default_value = 0.0},
    // 58
    {.field = GRAPH_FIELD(Node_Simulation, buoyancy),
     .label = "Buoyancy",
     .description = "Add a force going up according to the temperature of the cell, "
                    "expressed in percentage of gravity per 1000 Kelvin.",
     .unit = "% of gravity per 1000K",
     .bounds = {0, 250},
     .bounds_kind = Hard_Min,
     .default_value = 100.0},
    // 59
    {.field = GRAPH_FIELD(Node_Simulation, smoke_weight),
     .label = "Smoke weight",
     .description = "Add a force going down according to the density of smoke in the cell, "
                    "expressed in percentage of gravity per unit.",
     .unit = "% of gravity",
     .bounds = {-250, 250},
     .default_value = 0.0},
    // 60
    {.field = GRAPH_FIELD(Node_Simulation, fuel_weight),
     .label = "Fuel weight",
     .description = "Add a force going down according to the density of fuel in the cell, "
                    "expressed in percentage of gravity per unit.",
     .unit = "% of gravity",
     .bounds = {-250, 250},
     .default_value = 0.0},
    // 61
    {.field = GRAPH_FIELD(Node_Simulation, vorticity),
     .label = "Vorticity intensity",
     .description = "Intensity of the vorticity confinement, which preserves and amplifies "
                    "small swirls.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 5.0},
    // 62
    {.field = GRAPH_FIELD(Node_Simulation, vorticity_velocity),
     .label = "Velocity mask",
     .description = "How much the velocity drives the vorticity injection.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 63
    {.field = GRAPH_FIELD(Node_Simulation, vorticity_temperature),
     .label = "Temperature mask",
     .description = "How much the temperature drives the vorticity injection.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 64
    {.field = GRAPH_FIELD(Node_Simulation, vorticity_smoke),
     .label = "Smoke mask",
     .description = "How much the smoke density drives the vorticity injection.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 65
    {.field = GRAPH_FIELD(Node_Simulation, vorticity_constant),
     .label = "Constant mask",
     .description = "Vorticity injected everywhere, independently of velocity, temperature "
                    "and smoke.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 20.0},
    // 66
    {.field = GRAPH_FIELD(Node_Simulation, vorticity_temperature_range),
     .label = "Temperature Range",
     .description = "Range of Temperature values where the vorticity injection will be "
                    "applied. Regions with temperatures outside this range will experience no vorticity confinement.",
     .unit = "K",
     .bounds = {0, 10000},
     .default_value = graph::Min_Max_Float{0.0, 10000.0}},
    // 67
    {.field = GRAPH_FIELD(Node_Simulation, vorticity_smoke_range),
     .label = "Smoke Range",
     .description = "Range of Smoke Density values where the vorticity injection will be "
                    "applied. Regions with smoke densities outside this range will experience no vorticity confinement.",
     .unit = "%",
     .bounds = {0, 300},
     .default_value = graph::Min_Max_Float{0.0, 300.0}},
    // 68
    {.field = GRAPH_FIELD(Node_Simulation, large_vorticity),
     .label = "Large vorticity intensity",
     .description = "Intensity of the vorticity confinement on large swirls.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 69
    {.field = GRAPH_FIELD(Node_Simulation, vorticity_ramp),
     .label = "Vorticity ramp",
     .description = "Spreading of the vorticity confinement, higher values reduces the "
                    "vorticity on lower curl amount area.",
     .bounds = {0.001, 5},
     .default_value = 0.001},
    // 70
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.force_diffusion_speed),
     .label = "Velocity Diffusion Speed",
     .description = "Controls the diffusion rate of the velocity, mimicking the effects of "
                    "viscosity. Larger values will smear out the movement, resulting in a very smooth smoke.",
     .unit = "m/s",
     .bounds = {0, 3},
     .default_value = 0.0},
    // 71
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.smoke_diffusion_speed),
     .label = "Smoke Diffusion Speed",
     .description = "Controls the diffusion rate of the smoke density. Larger values will "
                    "smear out the smoke, quickly thinning the smoke.",
     .unit = "m/s",
     .bounds = {0, 3},
     .default_value = 0.0},
    // 72
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.color_diffusion_speed),
     .label = "Color Diffusion Speed",
     .description = "Controls the diffusion rate of the smoke color. Larger values will "
                    "smear out the color, making neighboring colors bleed into each other.",
     .unit = "m/s",
     .bounds = {0, 3},
     .default_value = 0.0},
    // 73
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.temperature_diffusion_speed),
     .label = "Temperature Diffusion Speed",
     .description = "Controls the diffusion rate of the temperature. Larger values will "
                    "stabilize flames and cool explosions.",
     .unit = "m/s",
     .bounds = {0, 3},
     .default_value = 0.77},
    // 74
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.flames_diffusion_speed),
     .label = "Flames Diffusion Speed",
     .description = "Controls the diffusion rate of the flames. Larger values will smooth "
                    "out the flames.",
     .unit = "m/s",
     .bounds = {0, 3},
     .default_value = 0.0},
    // 75
    {.field = GRAPH_FIELD(Node_Simulation, adv_parameters.fuel_diffusion_speed),
     .label = "Fuel Diffusion Speed",
     .description = "Controls the diffusion rate of the fuel. Larger values will spread and "
                    "thin the fuel over larger distances.",
     .unit = "m/s",
     .bounds = {0, 3},
     .default_value = 0.0},
    // 76
    {.field = GRAPH_FIELD(Node_Simulation, mask_shape),
     .label = "Mask shape",
     .description = "The shape that will be used to mask out the simulation. What is masked "
                    "here is removed from the simulation.",
     .default_value = fs::Mask_Shape::Sphere},
    // 77
    {.field = GRAPH_FIELD(Node_Simulation, mask_intensity),
     .label = "Mask intensity",
     .description = "The intensity of the mask. Higher value will remove more "
                    "smoke/fuel/flame/temperature per frame.",
     .bounds = {0, 1},
     .default_value = 0.0},
    // 78
    {.field = GRAPH_FIELD(Node_Simulation, mask_distance),
     .label = "Mask distance",
     .description = "Thickness of the mask. Higher values will remove "
                    "smoke/fuel/flame/temperature deeper in the simulation.",
     .bounds = {0, 1},
     .default_value = 0.25},
    // 79
    {.field = GRAPH_FIELD(Node_Simulation, overall_gravity),
     .label = "Gravity multiplier",
     .description = "Multiplier of the gravity applied to the simulation.",
     .unit = "%",
     .bounds = {-200, 200},
     .default_value = 100.0},
    // 80
    {.field = GRAPH_FIELD(Node_Simulation, blocking_floor),
     .label = "Solid Ground",
     .description = "Toggle to make the ground solid and divert the flow",
     .default_value = false},
    // 81
    {.field = GRAPH_FIELD(Node_Simulation, blocking_ceiling),
     .label = "Solid Ceiling",
     .description = "Toggle to make the ceiling solid and divert the flow",
     .default_value = false},
    // 82
    {.field = GRAPH_FIELD(Node_Simulation, blocking_minus_x),
     .label = "Solid Wall -X",
     .description = "Toggle to make the -X side of the bounding box solid and divert the "
                    "flow",
     .default_value = false},
    // 83
    {.field = GRAPH_FIELD(Node_Simulation, blocking_plus_x),
     .label = "Solid Wall +X",
     .description = "Toggle to make the +X side of the bounding box solid and divert the "
                    "flow",
     .default_value = false},
    // 84
    {.field = GRAPH_FIELD(Node_Simulation, blocking_minus_y),
     .label = "Solid Wall -Y",
     .description = "Toggle to make the -Y side of the bounding box solid and divert the "
                    "flow",
     .default_value = false},
    // 85
    {.field = GRAPH_FIELD(Node_Simulation, blocking_plus_y),
     .label = "Solid Wall +Y",
     .description = "Toggle to make the +Y side of the bounding box solid and divert the "
                    "flow",
     .default_value = false},
    // 86
    {.field = GRAPH_FIELD(Node_Simulation, wind_direction),
     .label = "Wind direction",
     .description = "Direction of the wind blowing through the simulation.",
     .bounds = {-1, 1},
     .default_value = F64x3{0.0, 1.0, 0.0}},
    // 87
    {.field = GRAPH_FIELD(Node_Simulation, wind_randomization),
     .label = "Wind dir randomization",
     .description = "Wind direction randomization range. A value of 0 has no randomization.",
     .bounds = {0, 1},
     .default_value = F64x3{0.2, 0.2, 0.0}},
    // 88
    {.field = GRAPH_FIELD(Node_Simulation, wind_speed),
     .label = "Wind speed",
     .description = "Speed of the wind.",
     .unit = "m/s * length of final direction",
     .bounds = {0, 10},
     .default_value = 0.0},
    // 89
    {.field = GRAPH_FIELD(Node_Simulation, wind_chaos),
     .label = "Wind chaos",
     .description = "Amount of chaotic variation of the wind.",
     .unit = "m/s",
     .bounds = {0, 2},
     .bounds_kind = Hard_Min,
     .default_value = 0.0},
    // 90
    {.field = GRAPH_FIELD(Node_Simulation, shredding_intensity),
     .label = "Shredding intensity",
     .description = "Intensity of the shredding. Flames under a given temperature are sped "
                    "up and flames above a given temperature are slown down, resulting in small flames detaching for the "
                    "main burning area.",
     .unit = "%",
     .bounds = {0, 200},
     .default_value = 0.0},
    // 91
    {.field = GRAPH_FIELD(Node_Simulation, shredding_temp_threshold),
     .label = "Shredding temp threshold",
     .description = "Shredding temperature threshold. Flames above that temperature are "
                    "slown down, flames under that temperature are sped up.",
     .unit = "K",
     .bounds = {0, 8000},
     .default_value = 1400.0},
    // 92
    {.field = GRAPH_FIELD(Node_Simulation, shredding_threshold_width),
     .label = "Shredding threshold width",
     .description = "Shredding neutral zone width. Flames within that neutral zone centered "
                    "around the temperature threshold are not affected by shredding.",
     .unit = "K",
     .bounds = {0, 1000},
     .default_value = 200.0},
    // 93
    {.field = GRAPH_FIELD(Node_Simulation, visual_enable),
     .label = "Enable gizmo",
     .description = "Shows the velocity grid gizmo in the viewport.",
     .default_value = false},
    // 94
    {.field = GRAPH_FIELD(Node_Simulation, persistent_gizmo),
     .label = "Persistent Gizmo",
     .description = "Always display the gizmo when enabled, even if the Simulation node is "
                    "not selected",
     .default_value = false},
    // 95
    {.field = GRAPH_FIELD(Node_Simulation, visual_mode),
     .label = "Visual Mode",
     .description = "Displays the velocity as a 3D grid of arrows or as a 2D slice.",
     .default_value = fs::Vector_Grid_Vis_Mode::_3D_Grid},
    // 96
    {.field = GRAPH_FIELD(Node_Simulation, visual_arrow_type),
     .label = "Arrow Type",
     .description = "Draws the velocity as arrows or as lines.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Type::Arrow},
    // 97
    {.field = GRAPH_FIELD(Node_Simulation, visual_density),
     .label = "Density",
     .description = "Density of the displayed arrows.",
     .bounds = {0, 0.5},
     .default_value = 0.5},
    // 98
    {.field = GRAPH_FIELD(Node_Simulation, visual_voxels_per_arrow),
     .label = "Voxels per arrow",
     .description = "Number of voxels covered by one arrow.",
     .bounds = {2, 32},
     .default_value = 4.0},
    // 99
    {.field = GRAPH_FIELD(Node_Simulation, visual_min_size),
     .label = "Arrow size scaling",
     .description = "How should the arrow size change according to force magnitude.",
     .bounds = {0, 1},
     .default_value = 0.0},
    // 100
    {.field = GRAPH_FIELD(Node_Simulation, visual_size),
     .label = "Arrow size",
     .description = "Size of the displayed arrows.",
     .bounds = {0, 3},
     .default_value = 1.0},
    // 101
    {.field = GRAPH_FIELD(Node_Simulation, visual_offset_x),
     .label = "X Plane offset",
     .description = "Position of the displayed slice along the X axis, as a fraction of the "
                    "bounds.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 102
    {.field = GRAPH_FIELD(Node_Simulation, visual_offset_y),
     .label = "Y Plane offset",
     .description = "Position of the displayed slice along the Y axis, as a fraction of the "
                    "bounds.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 103
    {.field = GRAPH_FIELD(Node_Simulation, visual_offset_z),
     .label = "Z Plane offset",
     .description = "Position of the displayed slice along the Z axis, as a fraction of the "
                    "bounds.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 104
    {.field = GRAPH_FIELD(Node_Simulation, visual_heatmap),
     .label = "Heatmap",
     .description = "Colors the displayed slice by velocity magnitude.",
     .default_value = true},
    // 105
    {.field = GRAPH_FIELD(Node_Simulation, visual_axis),
     .label = "Axis",
     .description = "Axis perpendicular to the displayed slice.",
     .default_value = fs::Vector_Grid_Vis_Axis::X},
    // 106
    {.field = GRAPH_FIELD(Node_Simulation, visual_arrow_color),
     .label = "Arrow Color",
     .description = "How the arrows are colored: a single color, the direction as RGB, or a "
                    "magnitude heatmap.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Color::RGB},
    // 107
    {.field = GRAPH_FIELD(Node_Simulation, visual_arrow_thiccness),
     .label = "Arrow Thickness",
     .description = "Thickness of the displayed arrows.",
     .bounds = {0, 1},
     .default_value = 1.0},
    // 108
    {.field = GRAPH_FIELD(Node_Simulation, visual_limit),
     .label = "Limit arrow count",
     .description = "Limit the displayed arrow count to be a maximum of 250000 to render in "
                    "a reasonable time.",
     .default_value = true},
    // 109
    {.field = GRAPH_FIELD(Node_Simulation, part_trail_type),
     .label = "Grouping Type",
     .description = "How trail particles are grouped: following the particle path or around "
                    "it as a sphere.",
     .default_value = fs::Particles_Trail_Type::Follow},
    // 110
    {.field = GRAPH_FIELD(Node_Simulation, part_trail_size),
     .label = "Grouping size",
     .description = "Number of particles in each trail group.",
     .default_value = fs::Particles_Trail_Size::_1},
    // 111
    {.field = GRAPH_FIELD(Node_Simulation, part_trail_folding),
     .label = "Trail supersampling",
     .description = "Supersampling of the trail, divides the distance between particles.",
     .default_value = fs::Particles_Trail_Folding::_1},
    // 112
    {.field = GRAPH_FIELD(Node_Simulation, part_HQ_rendering),
     .label = "Particles HQ rendering",
     .description = "Quality of the rendering, HQ adds antialiasing and is significantly "
                    "slower.",
     .default_value = false},
    // 113
    {.field = GRAPH_FIELD(Node_Simulation, part_trail_inertia),
     .label = "Trail inertia",
     .description = "Trail particles will continue moving along their initial speed using "
                    "that intensity.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 114
    {.field = GRAPH_FIELD(Node_Simulation, part_trail_inverted_ramp),
     .label = "Trails inverted ramp",
     .description = "Inverts the color ramp along the trails.",
     .default_value = false},
    // 115
    {.field = GRAPH_FIELD(Node_Simulation, part_trail_color_attenuation),
     .label = "Trail color attenuation",
     .description = "How much the color fades along the trail.",
     .unit = "%",
     .bounds = {0, 50},
     .default_value = 12.0},
    // 116
    {.field = GRAPH_FIELD(Node_Simulation, part_trail_sphere_radius),
     .label = "Sphere scale",
     .description = "Scale of the sphere from the original particle size.",
     .unit = "%",
     .bounds = {100, 3000},
     .default_value = 1000.0},
    // 117
    {.field = GRAPH_FIELD(Node_Simulation, part_trail_sphere_stretch),
     .label = "Sphere stretch",
     .description = "Stretch of the sphere along the particle motion.",
     .unit = "%",
     .bounds = {0, 300},
     .default_value = 100.0},
    // 118
    {.field = GRAPH_FIELD(Node_Simulation, projection_control_mode),
     .label = "Control Mode",
     .description = "Advanced mode exposes more of the underlying Projection control "
                    "parameters.",
     .no_overrides = true,
     .default_value = Projection_Control_Mode::Simple},
    // 119
    {.field = GRAPH_FIELD(Node_Simulation, collision_fudge),
     .label = "Collider Removal Amplifier",
     .description = "Higher values will more aggressively remove voxel data that happen to "
                    "end up inside colliders.\n\nToo small values might end up amplifying smoke data near collider walls, "
                    "while large values will result in excess dissipation\n\nUsually there's a nice tradeoff inbetween "
                    "that's hard to automatically detect, but is possible to adjust by hand when appropriate.",
     .unit = "%",
     .bounds = {0, 100},
     .bounds_kind = Hard_Both,
     .default_value = 14.0},
    // 120
    {.field = GRAPH_FIELD(Node_Simulation, hourglass_filter_strength),
     .label = "Hourglass Filter Strength",
     .description = "The hourglass filter will attempt to remove spurious noise patterns "
                    "that might arise in the velocity field, such as checkerboard or alternating patterns that might "
                    "arise in the presence of strong noise and vorticity injections.\n\nThese patterns are generally "
                    "removed without impacting the overall large scale velocity, and should result in a higher quality "
                    "baseline to layer forces and vorticity on top of.\n\nIn some cases it might be preferable to leave "
                    "this off, as the artificial noise patterns that this filter will attempt to remove might offer some "
                    "kind of \"detail\", but it is generally recommended to keep this on before add details from other "
                    "sources.",
     .unit = "%",
     .bounds = {0, 200},
     .bounds_kind = Hard_Both,
     .default_value = 0.0},
    // 121
    {.field = GRAPH_FIELD(Node_Simulation, projection_controls.projection_iterations),
     .label = "Projection Iterations",
     .description = "The number of times the projection algorithm is applied in succession.",
     .bounds = {1, 4},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{1.0}},
    // 122
    {.field = GRAPH_FIELD(Node_Simulation, projection_controls.multigrid_iterations),
     .label = "Multigrid Cycles",
     .description = "The number of Multigrid V-cycles used in each projection iteration.",
     .bounds = {0, 4},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{1.0}},
    // 123
    {.field = GRAPH_FIELD(Node_Simulation, projection_controls.solve_iterations),
     .label = "Solve Iterations",
     .description = "The number of iterations to use on the coarsest multigrid level. This "
                    "spreads the incompressibility information across the simulation bounds.",
     .bounds = {0, 64},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{24.0}},
    // 124
    {.field = GRAPH_FIELD(Node_Simulation, projection_controls.sor_iterations),
     .label = "SOR Iterations",
     .description = "The number of SOR iterations performed after the multigrid part of "
                    "each projection iteration. This helps enforcing the collider boundary conditions near the collider "
                    "surfaces.",
     .bounds = {0, 20},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{4.0}},
    // 125
    {.field = GRAPH_FIELD(Node_Simulation, projection_controls.correction_iterations),
     .label = "Correction Iterations",
     .description = "The number of Vertex-stencil correction iterations performed at the "
                    "end of each projection iteration. This helps reduce some divergence hotspots that are otherwise not "
                    "targeted by either the multigrid or SOR parts of each projection iteration.",
     .bounds = {0, 5},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{2.0}},
    // 126
    {.field = GRAPH_FIELD(Node_Simulation, projection_controls.smooth_omega),
     .label = "Smooth weight",
     .description = "The (over) relaxation weight used by the pre and post smooth "
                    "iterations during the multigrid part of the projection. A value slightly bigger than 100% improves "
                    "convergence somewhat.",
     .unit = "%",
     .bounds = {0, 200},
     .bounds_kind = Hard_Both,
     .default_value = 120.0},
    // 127
    {.field = GRAPH_FIELD(Node_Simulation, projection_controls.solve_omega),
     .label = "Solve weight",
     .description = "The (over) relaxation weight used by the solver iterations at the "
                    "coarsest part of the multigrid part of the projection. Values closer to 200% will converge faster, "
                    "but too large values might be unstable. ",
     .unit = "%",
     .bounds = {0, 200},
     .bounds_kind = Hard_Both,
     .default_value = 170.0},
    // 128
    {.field = GRAPH_FIELD(Node_Simulation, projection_controls.sor_omega),
     .label = "SOR weight",
     .description = "The (over) relaxation weight used by the SOR iterations. Values closer "
                    "to 200% will converge faster, but too large values might be unstable.",
     .unit = "%",
     .bounds = {0, 200},
     .bounds_kind = Hard_Both,
     .default_value = 180.0},
    // 129
    {.field = GRAPH_FIELD(Node_Simulation, reuse_pressure_solution),
     .label = "Reuse Projection Solution",
     .description = "Reuses the projection result from the previous time step, generally "
                    "resulting in a much more efficient solver when it can be appropriately applied.\n\nCan generally be "
                    "safely toggled for setups where there are no abrupt or extreme divergence variations. Situations "
                    "where it will NOT be appropriate include:\n- Powerful combustion/explosions\n- Rapid changes in "
                    "pressure injection\n- Fast colliders\n\nA good sign to turn it off is if the fluid as a whole starts "
                    "\"wobbling\"",
     .default_value = false},
    // 130
    {.field = GRAPH_FIELD(Node_Simulation, prevent_velocity_leakage),
     .label = "Prevent Velocity Leakage",
     .description = "Prevents the velocity from leaking outside of closed containers and "
                    "pipe-like shapes with thin walls.\n\nToggling this will switch to a more expensive algorithm that "
                    "always accurately resolves the colliders, but at a fairly high computational cost.",
     .default_value = false},
};

}  // namespace nodes
