#include "fumoraxy2/simulator/simulation_model.h"
