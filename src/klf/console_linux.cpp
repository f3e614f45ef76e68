// The console on Linux: standard error, coloured when it is a terminal.
#include "klf/klf_internal.h"

#include <unistd.h>

namespace klf {

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace klf
