// A new Simulation node for the benchmarks that take its defaults through the set-up's own steps
// (`setup_advection_modes`, `setup_vorticity`, `fill_simulation_record` in simulation_setup.h),
// so that a changed default changes what they run.
#pragma once

#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/nodes.h"

#include <cstdlib>

namespace bench_nodes {

// A new Simulation node with its defaults, handed to `use` and deleted after.
template <class F>
void with_new_simulation_node(F &&use) {
    graph::Registry registry;
    graph::registry_init(&registry);
    if (nodes::register_node_types(&registry) != nodes::Error::None) std::abort();
    nodes::Node_Simulation *node = graph::new_node<nodes::Node_Simulation>(&registry);
    use(*node);
    graph::delete_node(&node->node);
    graph::registry_fini(&registry);
}

}  // namespace bench_nodes
