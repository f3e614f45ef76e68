#include "fumoraxy2/simulator/render_backplate.h"
