#include "fumoraxy2/simulator/context.h"

#include <SDL.h>

namespace fumoraxy_simulator {

void pump_window_events() { SDL_PumpEvents(); }

}  // namespace fumoraxy_simulator
