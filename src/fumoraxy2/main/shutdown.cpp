// The shutdown after the loop: the project and the configuration while every service runs,
// the GPU objects before the window and its context go, the core services last.
#include "fumoraxy2/main/main_internal.h"

#include "core/log.h"
#include "fumoraxy2/project.h"
#include "fumoraxy2/simulator/simulator.h"
#include "graph/graph.h"
#include "kui/kprofiler/kprofiler.h"
#include "kui/sdl/kui_sdl.h"

namespace main {

void shutdown() {
    // 2. The current project.
    if (current_project) delete_project(current_project);
    current_project = nullptr;
    // 6.-7. The simulator's GPU objects, then the record.
    if (simulator) {
        fumoraxy_simulator::fini_context(simulator);
        delete simulator;
        simulator = nullptr;
    }
    // 9. Toolkit, window, OpenGL context and SDL. No GL call may follow.
    kprofiler::fini();
    kui_sdl::fini(platform);
    platform = nullptr;
    // 11. Node registry.
    graph::registry_fini(node_registry());
    // 12.-13.
    core::log_info("Exiting ...");
    stop_core_services();
}

}  // namespace main
