// What only the nodes package's own files share.
#pragma once

#include "fumoraxy2/nodes/nodes.h"

namespace nodes {

// The Simulation type's parameter descriptors, in index order.
extern graph::Parameter_Info node_simulation_parameters[NODE_SIMULATION_PARAMETER_COUNT];

}  // namespace nodes
