// The product's shared pin compatibility lists and the registration of its node types.
#pragma once

#include "fumoraxy2/nodes/node_types.h"

#include <array>
#include <span>
#include <string>

namespace nodes {

// Node types that pins accept at the other end of a link (an input pin: the types whose
// outputs may feed it; an output pin: the types whose inputs it may feed). Pin descriptors
// hold views of these arrays, not copies. The modulator, colour and colour-gradient lists that
// the registry holds name the graph's generic node types and live beside them.
extern const graph::Type_Id compatible_types_light[4];
extern const graph::Type_Id compatible_types_force[6];
extern const graph::Type_Id compatible_types_shape_source[8];
extern const graph::Type_Id compatible_types_shape_target[12];
extern const graph::Type_Id compatible_types_geometry_target[11];
// The fourteen placed node types: those with `parent_control`, whose transform an Import
// node's output can drive.
extern const graph::Type_Id compatible_types_import_control[14];
extern const graph::Type_Id compatible_types_camera[1];
// The Import node's "Transform" output: the fourteen placed types, then Export: VDB and
// Export: Particles.
extern const std::array<graph::Type_Id, 16> compatible_types_import_transform;

// Registers every product node type that has its information record with the registry
// (after registry_init and the application's hooks), installs check_pin_compatibility as the
// registry's hook, then runs check_parameter_fields.
// Registration_Failed when the graph refuses a type (a type already registered, a descriptor
// that does not fit its field), or the check's error; *message says which type and why.
// Types registered before the failure stay registered.
[[nodiscard]] Error register_node_types(graph::Registry *registry, std::string *message = nullptr);

}  // namespace nodes
