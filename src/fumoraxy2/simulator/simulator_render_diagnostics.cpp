#include "fumoraxy2/simulator/simulator_render_diagnostics.h"
