// The product's node structures. Each is `graph::Node node` followed by its parameter and
// state fields; the field lists live with each type (node_simulation.h, node_import.h,
// node_emitter.h, node_shape.h, node_force.h, node_collider.h). A type listed here with no
// fields yet has only its generic node until its own file declares it: the pin compatibility
// lists and the connectivity queries already name it.
#pragma once

#include "fumoraxy2/nodes/node.h"
#include "fumoraxy2/nodes/node_collider.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_export.h"
#include "fumoraxy2/nodes/node_force.h"
#include "fumoraxy2/nodes/node_import.h"
#include "fumoraxy2/nodes/node_light.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/nodes/node_shape.h"
#include "fumoraxy2/nodes/node_shape_particles.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_volume.h"

namespace nodes {


}  // namespace nodes

