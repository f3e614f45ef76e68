#include "fumoraxy2/app_state.h"

namespace main {

App_State app{};

}  // namespace main
