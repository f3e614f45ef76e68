// The pin compatibility lists and the registration of the product's node types.
#include "graph/generic_nodes.h"
#include "fumoraxy2/nodes/nodes_internal.h"

#include "core/format.h"
#include "core/log.h"

#include <algorithm>

namespace nodes {

using graph::type_id;

// Holds the lists of node types that pins accept and enters the product's node types into a graph
// registry. The lists are plain arrays of type ids, filled before main, which pin descriptors
// refer to. Registration runs in a fixed order: the graph's generic types, the product's types one
// by one, the pin compatibility hook, then a check of the parameter fields. The first failure ends
// the sequence, and nothing entered before it is undone here. The reason reaches the caller as
// text beside the error code.
const graph::Type_Id compatible_types_light[4] = {
    type_id<Node_Light_Point>(),
    type_id<Node_Light_Directional>(),
    type_id<Node_Light_Ambient>(),
    type_id<Node_Light_Spot>(),
};

// All six forces. The shape target list below names five of them, since Vorticles takes no shape
// there, so the two lists cannot stand in for each other.
const graph::Type_Id compatible_types_force[6] = {
    type_id<Node_Force_Point>(), type_id<Node_Force_Line>(),         type_id<Node_Force_Toroidal>(),
    type_id<Node_Force_Noise>(), type_id<Node_Force_Vector_Field>(), type_id<Node_Force_Vorticles>(),
};

// Node types that can supply a shape, used for instance by the Volume Processing input "Mask
// Shapes". Modifier, Transform and Blend are here and among the targets too, which lets shape
// nodes be chained.
const graph::Type_Id compatible_types_shape_source[8] = {
    type_id<Node_Shape_Primitive>(), type_id<Node_Shape_Burst>(),     type_id<Node_Shape_Noise>(),
    type_id<Node_Shape_Particles>(), type_id<Node_Shape_Modifier>(),  type_id<Node_Shape_Transform>(),
    type_id<Node_Shape_Blend>(),     type_id<Node_Import>(),
};

// The bound is written out, so a new entry needs a new count: too many entries fail to compile,
// while too few would leave value-initialised ids at the end.
const graph::Type_Id compatible_types_shape_target[12] = {
    type_id<Node_Shape_Modifier>(),    type_id<Node_Shape_Transform>(),  type_id<Node_Shape_Blend>(),
    type_id<Node_Emitter>(),           type_id<Node_Collider>(),         type_id<Node_Volume>(),
    type_id<Node_Particles_Emitter>(), type_id<Node_Force_Point>(),      type_id<Node_Force_Noise>(),
    type_id<Node_Force_Line>(),        type_id<Node_Force_Vector_Field>(), type_id<Node_Force_Toroidal>(),
};

// The shape targets without Shape: Transform.
const graph::Type_Id compatible_types_geometry_target[11] = {
    type_id<Node_Shape_Modifier>(),    type_id<Node_Shape_Blend>(),        type_id<Node_Emitter>(),
    type_id<Node_Collider>(),          type_id<Node_Volume>(),             type_id<Node_Particles_Emitter>(),
    type_id<Node_Force_Point>(),       type_id<Node_Force_Noise>(),        type_id<Node_Force_Line>(),
    type_id<Node_Force_Vector_Field>(), type_id<Node_Force_Toroidal>(),
};

// The Shape: Modifier output: the shape targets without Emitter: Particles, in an order of its own.
const graph::Type_Id compatible_types_modifier_target[11] = {
    type_id<Node_Shape_Transform>(), type_id<Node_Shape_Modifier>(), type_id<Node_Shape_Blend>(),
    type_id<Node_Emitter>(),         type_id<Node_Collider>(),       type_id<Node_Volume>(),
    type_id<Node_Force_Line>(),      type_id<Node_Force_Point>(),    type_id<Node_Force_Noise>(),
    type_id<Node_Force_Toroidal>(),  type_id<Node_Force_Vector_Field>(),
};

// Covers all six forces but not every shape: Modifier, Noise and Blend are absent. The transform
// list below is built from these 14 entries, so a change here carries over to it.
const graph::Type_Id compatible_types_import_control[14] = {
    type_id<Node_Collider>(),          type_id<Node_Emitter>(),           type_id<Node_Particles_Emitter>(),
    type_id<Node_Force_Line>(),        type_id<Node_Force_Noise>(),       type_id<Node_Force_Point>(),
    type_id<Node_Force_Toroidal>(),    type_id<Node_Force_Vector_Field>(), type_id<Node_Force_Vorticles>(),
    type_id<Node_Shape_Burst>(),       type_id<Node_Shape_Primitive>(),   type_id<Node_Shape_Particles>(),
    type_id<Node_Shape_Transform>(),   type_id<Node_Simulation>(),
};

const graph::Type_Id compatible_types_camera[1] = {type_id<Node_Camera>()};

namespace {

// The result is the 14 control types followed by the two export types at indices 14 and 15, which
// fills the array exactly. The indices are fixed: with a fifteenth control type, the copy would
// write index 14 and the next line would overwrite it. Growing the control list therefore means
// moving both indices and enlarging the array here and in the definition below.
std::array<graph::Type_Id, 16> make_import_transform_types() {
    std::array<graph::Type_Id, 16> out{};
    std::copy(std::begin(compatible_types_import_control), std::end(compatible_types_import_control), out.begin());
    out[14] = type_id<Node_Export_VDB>();
    out[15] = type_id<Node_Export_Particles>();
    return out;
}

}  // namespace

// Joined from the list above, which is filled first (same file, earlier definition).
const std::array<graph::Type_Id, 16> compatible_types_import_transform = make_import_transform_types();

// --- registration ---

namespace {

// Enters one type under its information record and returns whether that worked. T must be the
// structure the record describes, as the two are passed separately. The message is written on
// failure alone, so a success leaves the caller's text as it was.
template <class T>
bool add_node_type(graph::Registry *registry, Node_Info *info, std::string *message) {
    std::string why;
    graph::Error e = graph::registry_add_node<T>(registry, info, &why);
    if (e == graph::Error::None) return true;
    // The registry's own explanation is preferred; the general text for the error code fills in
    // when it gave none.
    if (message) *message = why.empty() ? std::string(graph::error_message(e)) : why;
    return false;
}

}  // namespace

// Returns Error::None when every type is entered and the field check passes. After a failure the
// registry may be partly filled, so the caller should not treat it as ready.
Error register_node_types(graph::Registry *registry, std::string *message) {
    std::string scratch;
    // A null message is redirected to a local string, because the log call at the end dereferences
    // it.
    if (!message) message = &scratch;
    // The graph's own modulator and colour nodes first: they also give the registry the shared
    // modulator, colour and colour-gradient lists.
    if (graph::register_generic_node_types(registry, message) != graph::Error::None) return Error::Registration_Failed;
    // The && chain stops at the first type that fails, so later types are not entered and the
    // message still describes that failure.
    const bool ok = add_node_type<Node_Simulation>(registry, &node_simulation_info, message) &&
                    add_node_type<Node_Emitter>(registry, &node_emitter_info, message) &&
                    add_node_type<Node_Particles_Emitter>(registry, &node_particles_emitter_info, message) &&
                    add_node_type<Node_Shape_Primitive>(registry, &node_shape_primitive_info, message) &&
                    add_node_type<Node_Shape_Transform>(registry, &node_shape_transform_info, message) &&
                    add_node_type<Node_Shape_Noise>(registry, &node_shape_noise_info, message) &&
                    add_node_type<Node_Shape_Blend>(registry, &node_shape_blend_info, message) &&
                    add_node_type<Node_Shape_Modifier>(registry, &node_shape_modifier_info, message) &&
                    add_node_type<Node_Shape_Burst>(registry, &node_shape_burst_info, message) &&
                    add_node_type<Node_Shape_Particles>(registry, &node_shape_particles_info, message) &&
                    add_node_type<Node_Import>(registry, &node_import_info, message) &&
                    add_node_type<Node_Force_Point>(registry, &node_force_point_info, message) &&
                    add_node_type<Node_Force_Line>(registry, &node_force_line_info, message) &&
                    add_node_type<Node_Force_Toroidal>(registry, &node_force_toroidal_info, message) &&
                    add_node_type<Node_Force_Vorticles>(registry, &node_force_vorticles_info, message) &&
                    add_node_type<Node_Force_Noise>(registry, &node_force_noise_info, message) &&
                    add_node_type<Node_Force_Vector_Field>(registry, &node_force_vector_field_info, message) &&
                    add_node_type<Node_Collider>(registry, &node_collider_info, message) &&
                    add_node_type<Node_Light_Ambient>(registry, &node_light_ambient_info, message) &&
                    add_node_type<Node_Light_Point>(registry, &node_light_point_info, message) &&
                    add_node_type<Node_Light_Directional>(registry, &node_light_directional_info, message) &&
                    add_node_type<Node_Light_Spot>(registry, &node_light_spot_info, message) &&
                    add_node_type<Node_Camera>(registry, &node_camera_info, message) &&
                    add_node_type<Node_Camera_Utility_Look_At>(registry, &node_camera_look_at_info, message) &&
                    add_node_type<Node_Scene>(registry, &node_scene_info, message) &&
                    add_node_type<Node_Shading>(registry, &node_shading_info, message) &&
                    add_node_type<Node_Volume>(registry, &node_volume_info, message) &&
                    add_node_type<Node_Ground>(registry, &node_ground_info, message) &&
                    add_node_type<Node_Skybox>(registry, &node_skybox_info, message) &&
                    add_node_type<Node_Render>(registry, &node_render_info, message) &&
                    add_node_type<Node_Export_VDB>(registry, &node_export_vdb_info, message) &&
                    add_node_type<Node_Export_Particles>(registry, &node_export_particles_info, message);
    if (!ok) return Error::Registration_Failed;
    // Installed once all types are in; an earlier failure returns without setting the hook.
    registry->check_pin_compatibility = check_pin_compatibility;

    // Runs last because it works on the filled registry. A failure here is logged as well as
    // returned, and leaves the types and the hook in place.
    Error e = check_parameter_fields(registry, message);
    if (e != Error::None) core::log_error("%s", *message);
    return e;
}

}  // namespace nodes
