#include "fumoraxy2/export_simulation/export_simulation.h"

namespace main {

f64 last_export_end_time = 0;

}  // namespace main
