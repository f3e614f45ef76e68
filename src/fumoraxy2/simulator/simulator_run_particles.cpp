#include "fumoraxy2/simulator/simulator_run_particles.h"
