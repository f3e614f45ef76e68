#include "fumoraxy2/preferences/app_state.h"

namespace main {

App_State app{};

}  // namespace main
