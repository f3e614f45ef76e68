// The console on Linux: standard output, coloured when it is a terminal.
#include "klf/klf_internal.h"

#include <unistd.h>

namespace klf {

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace klf
