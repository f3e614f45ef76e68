// Settings of a new project that the simulator's tests and benchmarks start from.
#pragma once

#include "fumoraxy2/simulator/simulation_context.h"

namespace fumo_test {

// The projection controls of a new Simulation node: one projection of one multigrid cycle with
// 24 solve, 4 SOR and 2 correction iterations, and no recipe.
inline void set_default_projection(fumoraxy_simulator::Simulation_Context *sim) {
    sim->projection_recipe.clear();
    sim->projection_iterations = 1;
    sim->multigrid_iterations = 1;
    sim->solve_iterations = 24;
    sim->sor_iterations = 4;
    sim->correction_iterations = 2;
    sim->smooth_omega = 1.2f;
    sim->solve_omega = 1.7f;
    sim->sor_omega = 1.8f;
}

}  // namespace fumo_test
